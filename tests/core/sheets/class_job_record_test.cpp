// The class job record handed to Photoshop and to the proof: keys and their
// order, presence rules, units and rounding, on real layouts.
#include "core/sheets/class_job_record.h"

#include <cmath>
#include <functional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/layout/layout.h"
#include "core/project/project.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

// Landscape A4 at 300 dpi, width first. The expected rectangles in the tests below are worked out
// from this size, for example the margin of 210.48, which is 6 % of 3508.
const PixelSize A4{3508, 2480};

// Builds one portrait as it stands after analysis, with no image file behind it. Only the path,
// names, role and geometry matter to the tests that use it.
CropItem person(const QString& file, bool staff = false) {
    CropItem item;
    item.path = "/school/Class 3A/" + file;
    // Underscores become spaces here, yet the golden class sheet expects "Learner 1" for a learner
    // and "Teacher_1" for staff. Do not assume that this name is the one that gets printed.
    item.name = QFileInfo(file).completeBaseName().replace('_', ' ');
    item.set_role(staff);
    item.analysed = true;
    item.img_w = 4000;
    item.img_h = 6000;
    // 2000 by 2500 has the ratio 0.8, the same as the "aspect" in the golden records, and it lies
    // inside the 4000 by 6000 image.
    item.rect = Rect{500, 600, 2000, 2500};
    return item;
}

// Staff go in before learners, and the tests index on that: with one teacher, items[0] is the
// teacher and items[1] is Learner 1. The default name has a slash that the source folder lacks, so
// a test can tell whether a path came from the name or from the folder.
ClassJob class_of(int learners, int staff, const QString& name = "Class 3/A") {
    ClassJob job{name, "/school/Class 3A"};
    for (int i = 0; i < staff; ++i) job.items.push_back(person(QString("Teacher_%1.jpg").arg(i + 1), true));
    for (int i = 0; i < learners; ++i) job.items.push_back(person(QString("Learner_%1.jpg").arg(i + 1)));
    return job;
}

// Makes up one crop path per included item, in sheet order. Call it after the job has been
// changed: a portrait left out gets no path and takes no number, so the numbering has no gaps and
// stays in step with the portraits in the record.
QStringList crops_for(const ClassJob& job, const QString& ext = "jpg") {
    QStringList files;
    int n = 0;
    for (const CropItem& item : job.included_items())
        files << QString("/out/_crops/Class 3A/%1_%2.%3").arg(++n, 3, 10, QChar('0')).arg(item.printed_name(), ext);
    return files;
}

AppSettings base_settings() {
    AppSettings s;
    // A fixed year keeps the expected title, "Class 3/A — 2025", the same whenever the test runs.
    s.layout.text.year = "2025";
    s.output.folder = "/out";
    return s;
}

// Gives the top-level keys only. An ordered_json object iterates in insertion order, so comparing
// two of these lists compares the order in which the keys were written.
std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(ClassJobRecord, GoldenClassSheetWithStaffCaptionsTitleLogoAndBackground) {
    AppSettings s = base_settings();
    LayoutSettings& ls = s.layout;
    ls.background = "/school/backgrounds/blue.jpg";
    ls.labels.enabled = true;
    ls.labels.staff_enabled = true;
    ls.labels.staff_font = "Montserrat Semibold";
    // The three colours set in this test use different spellings, and the record must hold each as
    // six lower-case hex digits: "#FFF" becomes "#ffffff", "#C0FFEE" becomes "#c0ffee" and "black"
    // becomes "#000000".
    ls.labels.color = "#FFF";
    ls.labels.align = "right";
    ls.logo.enabled = true;
    ls.logo.path = "/out/_crops/_logo/logo.png";
    ls.frame.enabled = true;
    ls.frame.color = "#C0FFEE";
    ls.text.color = "black";
    ClassJob job = class_of(2, 1);
    // The teacher's own scale overrides the shared one for this portrait: 745.6 * 1.2 = 894.72
    // high. The grid still records the shared 140.
    job.items[0].staff_scale = 120.0;

    // After the settings come the logo's aspect, the background's pixel size, the sheet kind, the
    // output name and the proof flag. With no kind or name given, the record falls back to the
    // sheet mode and the class name.
    const ordered_json record =
        build_class_job(job, crops_for(job), A4, s, 2.0, QSizeF(4000, 3000), std::nullopt, std::nullopt, true);
    // The background covers the sheet: 4000 by 3000 scaled to a width of 3508 is 2631 high, so y
    // is (2480 - 2631) / 2 = -75.5. The logo is 12 % of 3508 = 420.96 wide, half as high at aspect
    // 2, and its x is 3508 - 210.48 - 420.96 = 2876.56. Rectangles are rounded to hundredths, but
    // the frame width and reserve_bottom are not, so even a reordered calculation could break the
    // exact match.
    const ordered_json golden = ordered_json::parse(R"JSON(
{
  "class": "Class 3/A",
  "background": "/school/backgrounds/blue.jpg",
  "canvas": {"w": 3508, "h": 2480, "dpi": 300},
  "aspect": 0.8,
  "portraits": [
    {"file": "/out/_crops/Class 3A/001_Teacher_1.jpg", "rect": [1396.11, 210.48, 715.78, 894.72], "name": "Teacher_1", "role": "staff", "font": "Montserrat Semibold", "fonts": ["Montserrat-SemiBold", "Montserrat Semibold", "MontserratSemiBold", "Montserrat"], "label_rect": [1396.11, 1125.04, 715.78, 71.92], "label_size": 37.2},
    {"file": "/out/_crops/Class 3A/002_Learner 1.jpg", "rect": [1137.94, 1284.66, 596.48, 745.6], "name": "Learner 1", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"], "label_rect": [1137.94, 2039.13, 596.48, 32.12], "label_size": 22.94},
    {"file": "/out/_crops/Class 3A/003_Learner 2.jpg", "rect": [1773.58, 1284.66, 596.48, 745.6], "name": "Learner 2", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"], "label_rect": [1773.58, 2039.13, 596.48, 32.12], "label_size": 22.94}
  ],
  "grid": {"cols": 2, "rows": 1, "gutter": 87.7, "margin": 210.48, "reserve_top": 0.0, "reserve_bottom": 297.59999999999997, "staff_place": "above", "staff_scale": 140.0},
  "frame": {"enabled": true, "width": 3.5788921804753744, "radius": 0.0, "color": "#c0ffee"},
  "psd": "/out/Class 3A.psd",
  "jpg": "/out/Class 3A.jpg",
  "layout_kind": "class",
  "include_in_proof": true,
  "bg_place": {"fit": "cover", "rect": [0.0, -75.5, 3508.0, 2631.0], "image_w": 4000.0, "image_h": 3000.0, "width_pct": 100.0, "anchor": "middle-center", "offset_x_pct": 0.0, "offset_y_pct": 0.0, "margin_pct": 6.0},
  "title": {"text": "Class 3/A — 2025", "x": 1754.0, "y": 2269.52, "size": 111.6, "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"], "color": "#000000", "justification": "CENTER"},
  "logo": {"file": "/out/_crops/_logo/logo.png", "rect": [2876.56, 210.48, 420.96, 210.48], "width_pct": 12.0, "aspect": 2.0, "anchor": "top-right", "offset_x_pct": 0.0, "offset_y_pct": 0.0, "margin_pct": 6.0},
  "labels": {"size": 37.2, "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"], "staff_font": "Montserrat Semibold", "staff_fonts": ["Montserrat-SemiBold", "Montserrat Semibold", "MontserratSemiBold", "Montserrat"], "color": "#ffffff", "position": "below", "align": "right", "justification": "RIGHT"}
}
)JSON");
    EXPECT_EQ(record, golden) << record.dump(1);
    EXPECT_EQ(keys_of(record), keys_of(golden));  // the order too
}

// The plain pyramid of 10 players on the default A4 sheet: rows [2, 2, 3, 3],
// portrait heights 292.1763, 319.6459, 347.1154 and 374.585 from the back,
// the back row's first portrait at (1476.409, 210.48).
TEST(ClassJobRecord, GoldenTeamSheet) {
    AppSettings s = base_settings();
    // Turning the title off removes its key but not its space: reserve_bottom stays at 297.6,
    // which is 12 % of 2480.
    s.layout.text.enabled = false;
    // The "psd" key stays in the record with an empty value, so readers can rely on its presence.
    s.output.save_psd = false;
    s.layout.artboard.dpi = 0;      // written as 300
    s.layout.sheet_mode = "class";  // the kind passed in wins
    ClassJob job = class_of(10, 0, "U13 Netball");
    // The kind is trimmed and lower-cased, so " Team " is recorded as "team". The name passed in
    // replaces the class name in the JPEG path only; "class" stays "U13 Netball".
    const ordered_json record = build_class_job(job, crops_for(job, "png"), A4, s, 1.0, std::nullopt, QString(" Team "),
                                                QString("Netball 2025"), false);
    // Rows are centred and one gutter of 87.7 apart. In the back row the second portrait starts at
    // 1476.409 + 233.741 + 87.7 = 1797.85, and the next row starts at 210.48 + 292.176 + 87.7 =
    // 590.36. "cols" is the longest row, 3. The frame width is 0.6 % of the front row's portrait
    // width: 299.668 * 0.006 = 1.798008.
    const ordered_json golden = ordered_json::parse(R"JSON(
{
  "class": "U13 Netball",
  "background": "",
  "canvas": {"w": 3508, "h": 2480, "dpi": 300},
  "aspect": 0.8,
  "portraits": [
    {"file": "/out/_crops/Class 3A/001_Learner 1.png", "rect": [1476.41, 210.48, 233.74, 292.18], "name": "Learner 1", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/002_Learner 2.png", "rect": [1797.85, 210.48, 233.74, 292.18], "name": "Learner 2", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/003_Learner 3.png", "rect": [1454.43, 590.36, 255.72, 319.65], "name": "Learner 3", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/004_Learner 4.png", "rect": [1797.85, 590.36, 255.72, 319.65], "name": "Learner 4", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/005_Learner 5.png", "rect": [1249.76, 997.7, 277.69, 347.12], "name": "Learner 5", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/006_Learner 6.png", "rect": [1615.15, 997.7, 277.69, 347.12], "name": "Learner 6", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/007_Learner 7.png", "rect": [1980.55, 997.7, 277.69, 347.12], "name": "Learner 7", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/008_Learner 8.png", "rect": [1216.8, 1432.52, 299.67, 374.58], "name": "Learner 8", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/009_Learner 9.png", "rect": [1604.17, 1432.52, 299.67, 374.58], "name": "Learner 9", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]},
    {"file": "/out/_crops/Class 3A/010_Learner 10.png", "rect": [1991.53, 1432.52, 299.67, 374.58], "name": "Learner 10", "role": "learner", "font": "Arial", "fonts": ["Arial-Regular", "Arial", "Arial Regular", "ArialRegular"]}
  ],
  "grid": {"cols": 3, "rows": 4, "gutter": 87.7, "margin": 210.48, "reserve_top": 0.0, "reserve_bottom": 297.59999999999997, "staff_place": "above", "staff_scale": 140.0},
  "frame": {"enabled": false, "width": 1.7980080000000005, "radius": 0.0, "color": "#ffffff"},
  "psd": "",
  "jpg": "/out/Netball 2025.jpg",
  "layout_kind": "team",
  "include_in_proof": false
}
)JSON");
    EXPECT_EQ(record, golden) << record.dump(1);
}

// Reads a JSON array as doubles, whether its numbers were written as integers or as decimals. It
// throws if the value is not an array or an element is not a number.
std::vector<double> numbers(const ordered_json& list) { return list.get<std::vector<double>>(); }

void expect_rect_near(const ordered_json& rect, const Rect& expected, double tol, const std::string& what) {
    const std::vector<double> r = numbers(rect);
    // Guards the four index reads below. A failed ASSERT leaves only this helper, so the calling
    // test carries on; "what" tells which rectangle was wrong.
    ASSERT_EQ(r.size(), 4u) << what;
    EXPECT_NEAR(r[0], expected.x, tol) << what;
    EXPECT_NEAR(r[1], expected.y, tol) << what;
    EXPECT_NEAR(r[2], expected.w, tol) << what;
    EXPECT_NEAR(r[3], expected.h, tol) << what;
}

// 24 learners and one teacher at 140 % above them on the default A4 sheet:
// the pair is too tall, so both shrink and the union hangs from the top.
TEST(ClassJobRecord, WorkedClassSheetWithTeacherAbove) {
    ClassJob job = class_of(24, 1);
    const ordered_json record = build_class_job(job, crops_for(job), A4, base_settings());
    ASSERT_EQ(record["portraits"].size(), 25u);
    // The tolerance is half a hundredth, the most that rounding can move a value, plus a little
    // slack. The teacher is 1.4 times the first learner's size (277.346 * 1.4 = 388.284) and
    // centred: 1559.858 + 388.284 / 2 = 1754.
    expect_rect_near(record["portraits"][0]["rect"], Rect{1559.858, 210.48, 388.284, 485.355}, 0.0051, "teacher");
    // The learners start one gutter below the teacher: 210.48 + 485.355 + 87.7 = 783.535.
    expect_rect_near(record["portraits"][1]["rect"], Rect{369.239, 783.535, 277.346, 346.682}, 0.0051, "first learner");
    // The grid counts learners only: 8 by 3 holds the 24, and the teacher above adds no row.
    EXPECT_EQ(record["grid"]["cols"], 8);
    EXPECT_EQ(record["grid"]["rows"], 3);
    // Every length of a rectangle is in hundredths.
    for (const ordered_json& p : record["portraits"])
        for (double v : numbers(p["rect"])) EXPECT_DOUBLE_EQ(v, std::round(v * 100.0) / 100.0) << p.dump();
}

// What the build flow can vary, and which keys come and go with it.
TEST(ClassJobRecord, PresenceRules) {
    // One variation on the same starting point: "change" edits fresh settings and a fresh job,
    // "check" looks at the resulting record, and "what" labels a failure.
    struct Case {
        std::string what;
        std::function<void(AppSettings&, ClassJob&)> change;
        std::function<void(const ordered_json&)> check;
    };
    const std::vector<Case> cases = {
        {"defaults: title only", [](AppSettings&, ClassJob&) {},
         [](const ordered_json& r) {
             // Without a background the key is still there, as an empty string; only "bg_place" is
             // dropped.
             EXPECT_EQ(r["background"], "");
             EXPECT_FALSE(r.contains("bg_place"));
             EXPECT_TRUE(r.contains("title"));
             EXPECT_FALSE(r.contains("logo"));
             EXPECT_FALSE(r.contains("labels"));
             for (const ordered_json& p : r["portraits"]) EXPECT_FALSE(p.contains("label_rect"));
         }},
        {"the class title wins the text, the pattern decides presence",
         [](AppSettings&, ClassJob& j) { j.title_override = "  Mrs Naidoo's Class "; },
         [](const ordered_json& r) { EXPECT_EQ(r["title"]["text"], "Mrs Naidoo's Class"); }},
        {"blank pattern: no title even with a class title",
         [](AppSettings& s, ClassJob& j) {
             // A pattern of nothing but spaces counts as blank. The class title can replace the
             // text of a title, but it cannot bring one back.
             s.layout.text.template_ = "   ";
             j.title_override = "Mrs Naidoo's Class";
         },
         [](const ordered_json& r) { EXPECT_FALSE(r.contains("title")); }},
        {"title off", [](AppSettings& s, ClassJob&) { s.layout.text.enabled = false; },
         [](const ordered_json& r) { EXPECT_FALSE(r.contains("title")); }},
        {"logo on without a path", [](AppSettings& s, ClassJob&) { s.layout.logo.enabled = true; },
         [](const ordered_json& r) { EXPECT_FALSE(r.contains("logo")); }},
        {"logo with a path but off", [](AppSettings& s, ClassJob&) { s.layout.logo.path = "/school/logo.png"; },
         [](const ordered_json& r) { EXPECT_FALSE(r.contains("logo")); }},
        {"staff captions only: labels present, only staff carry label_rect",
         [](AppSettings& s, ClassJob&) { s.layout.labels.staff_enabled = true; },
         [](const ordered_json& r) {
             // This must come before any read inside "labels": on a const JSON object, operator[]
             // with a missing key is undefined behaviour. The ASSERT leaves only the lambda, so
             // the remaining cases still run.
             ASSERT_TRUE(r.contains("labels"));
             for (const ordered_json& p : r["portraits"])
                 EXPECT_EQ(p.contains("label_rect"), p["role"] == "staff") << p.dump();
         }},
        {"learner captions only", [](AppSettings& s, ClassJob&) { s.layout.labels.enabled = true; },
         [](const ordered_json& r) {
             ASSERT_TRUE(r.contains("labels"));
             for (const ordered_json& p : r["portraits"])
                 EXPECT_EQ(p.contains("label_rect"), p["role"] == "learner") << p.dump();
         }},
        {"caption style words: empty position and alignment, other alignments",
         [](AppSettings& s, ClassJob&) {
             s.layout.labels.enabled = true;
             s.layout.labels.position = "";
             // An unfamiliar alignment is recorded as written, but the justification derived from
             // it falls back to CENTER.
             s.layout.labels.align = "justify";
             // A colour that cannot be read falls back to white for captions.
             s.layout.labels.color = "not a colour";
         },
         [](const ordered_json& r) {
             EXPECT_EQ(r["labels"]["position"], "below");
             EXPECT_EQ(r["labels"]["align"], "justify");
             EXPECT_EQ(r["labels"]["justification"], "CENTER");
             EXPECT_EQ(r["labels"]["color"], "#ffffff");
         }},
        {"PSD off, JPEG on", [](AppSettings& s, ClassJob&) { s.output.save_psd = false; },
         [](const ordered_json& r) {
             EXPECT_EQ(r["psd"], "");
             EXPECT_EQ(r["jpg"], "/out/Class 3A.jpg");
         }},
        {"no output folder: beside the class's source folder", [](AppSettings& s, ClassJob&) { s.output.folder = ""; },
         [](const ordered_json& r) {
             // The folder comes from the job's source folder, while the file name still comes from
             // the class name with its slash removed.
             EXPECT_EQ(r["psd"], "/school/Class 3A/Class 3A.psd");
             EXPECT_EQ(r["jpg"], "/school/Class 3A/Class 3A.jpg");
         }},
        {"a sheet mode other than team is a class sheet",
         [](AppSettings& s, ClassJob&) { s.layout.sheet_mode = "poster"; },
         [](const ordered_json& r) { EXPECT_EQ(r["layout_kind"], "class"); }},
        {"sheet mode team", [](AppSettings& s, ClassJob&) { s.layout.sheet_mode = " TEAM"; },
         [](const ordered_json& r) { EXPECT_EQ(r["layout_kind"], "team"); }},
        {"shared background of unknown size, cover: a square of the longer side",
         [](AppSettings& s, ClassJob&) { s.layout.background = "/school/bg.jpg"; },
         [](const ordered_json& r) {
             EXPECT_EQ(r["background"], "/school/bg.jpg");
             // The square has side 3508 and is centred, so it overhangs the top and bottom
             // equally: (2480 - 3508) / 2 = -514.
             EXPECT_EQ(numbers(r["bg_place"]["rect"]), (std::vector<double>{0, -514, 3508, 3508}));
             // An unknown image size is recorded as 1 by 1, which is what makes the placed
             // background square.
             EXPECT_EQ(r["bg_place"]["image_w"], 1.0);
             EXPECT_EQ(r["bg_place"]["image_h"], 1.0);
         }},
        {"contain: a square of the shorter side, and the fit as set",
         [](AppSettings& s, ClassJob&) {
             s.layout.background = "/school/bg.jpg";
             s.layout.bg_fit = "Contain";
         },
         [](const ordered_json& r) {
             // The square has side 2480 and is centred across the sheet: (3508 - 2480) / 2 = 514.
             EXPECT_EQ(numbers(r["bg_place"]["rect"]), (std::vector<double>{514, 0, 2480, 2480}));
             // The fit is matched whatever its case but recorded with its original spelling,
             // unlike the layout kind, which is lower-cased.
             EXPECT_EQ(r["bg_place"]["fit"], "Contain");
         }},
        {"empty fit is cover",
         [](AppSettings& s, ClassJob&) {
             s.layout.background = "/school/bg.jpg";
             s.layout.bg_fit = "";
         },
         [](const ordered_json& r) { EXPECT_EQ(r["bg_place"]["fit"], "cover"); }},
        {"the class's own background wins",
         [](AppSettings& s, ClassJob& j) {
             s.layout.background = "/school/bg.jpg";
             j.background = "/school/3A/own.jpg";
         },
         [](const ordered_json& r) {
             EXPECT_EQ(r["background"], "/school/3A/own.jpg");
             EXPECT_TRUE(r.contains("bg_place"));
         }},
        {"a class background without a shared one",
         [](AppSettings&, ClassJob& j) { j.background = "/school/3A/own.jpg"; },
         [](const ordered_json& r) { EXPECT_EQ(r["background"], "/school/3A/own.jpg"); }},
        {"class place and size are the effective ones",
         [](AppSettings& s, ClassJob& j) {
             s.layout.staff_place = "left";
             j.staff_scale = 300.0;
         },
         [](const ordered_json& r) {
             EXPECT_EQ(r["grid"]["staff_place"], "left");
             // The class's 300 replaces the shared scale and is then limited, so the record holds
             // 250, not the value that was set.
             EXPECT_EQ(r["grid"]["staff_scale"], 250.0);
         }},
        {"left-out portraits are not on the sheet", [](AppSettings&, ClassJob& j) { j.items[2].included = false; },
         [](const ordered_json& r) {
             ASSERT_EQ(r["portraits"].size(), 4u);
             // items[2] was Learner 2, behind the teacher and Learner 1. With it gone, Learner 3
             // moves up into its place.
             EXPECT_EQ(r["portraits"][2]["name"], "Learner 3");
         }},
        {"named portraits print their roster name",
         [](AppSettings&, ClassJob& j) { j.items[1].name_override = "Zoë O'Neil"; },
         [](const ordered_json& r) { EXPECT_EQ(r["portraits"][1]["name"], "Zoë O'Neil"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings and job are rebuilt for each case, so no change leaks into the next one.
        AppSettings s = base_settings();
        ClassJob job = class_of(4, 1);
        c.change(s, job);
        // The crop list is made after the change, so it leaves out the portraits that the case
        // excluded.
        c.check(build_class_job(job, crops_for(job), A4, s));
    }
}

TEST(ClassJobRecord, SlashIsDroppedFromTheFileNameOnly) {
    ClassJob job = class_of(3, 0, "Class 3/A");
    const ordered_json r = build_class_job(job, crops_for(job), A4, base_settings());
    EXPECT_EQ(r["class"], "Class 3/A");
    EXPECT_EQ(r["title"]["text"], "Class 3/A — 2025");
    // A slash kept in the file name would be read as a folder separator and point to "/out/Class
    // 3/A.psd".
    EXPECT_EQ(r["psd"], "/out/Class 3A.psd");
    EXPECT_EQ(r["jpg"], "/out/Class 3A.jpg");
}

TEST(ClassJobRecord, EveryPathInTheRecordIsAbsolute) {
    // Photoshop resolves a relative path against its own folder, so a path
    // given relative to the working folder (or with ~ for the home folder)
    // is made absolute like the PSD and JPEG paths.
    const QString here = QDir::currentPath();
    const QString home = QDir::homePath();
    ClassJob job = class_of(2, 0);
    AppSettings s = base_settings();
    // The detour through ".." checks that the path is tidied as well as made absolute.
    s.layout.background = "backgrounds/../backgrounds/field.jpg";
    s.layout.logo.enabled = true;
    s.layout.logo.path = "~/logos/crest.png";
    s.output.folder = "~/composites";
    // One relative and one absolute crop: the first gains the working folder, the second must come
    // through unchanged.
    const ordered_json r = build_class_job(job, {"_crops/a.jpg", "/out/_crops/b.jpg"}, A4, s);
    // The record uses the platform's own separators, while QDir returns forward slashes, so the
    // expected paths are converted before comparing.
    const auto native = [](const QString& path) { return QDir::toNativeSeparators(path).toStdString(); };
    EXPECT_EQ(r["background"], native(here + "/backgrounds/field.jpg"));
    EXPECT_EQ(r["logo"]["file"], native(home + "/logos/crest.png"));
    EXPECT_EQ(r["portraits"][0]["file"], native(here + "/_crops/a.jpg"));
    EXPECT_EQ(r["portraits"][1]["file"], native("/out/_crops/b.jpg"));
    EXPECT_EQ(r["psd"], native(home + "/composites/Class 3A.psd"));

    // The class's own background, relative too; no background stays empty.
    job.background = "own.jpg";
    // The shared background is still set here, so this also shows that the class's own one wins.
    EXPECT_EQ(build_class_job(job, crops_for(job), A4, s)["background"], native(here + "/own.jpg"));
    job.background.clear();
    // Both backgrounds must be cleared, or the shared one would step in. An empty path must stay
    // empty and not turn into the working folder.
    s.layout.background.clear();
    EXPECT_EQ(build_class_job(job, crops_for(job), A4, s)["background"], "");
}

TEST(ClassJobRecord, EntriesFollowTheCropFilesAndTheLayout) {
    ClassJob job = class_of(3, 0);
    QStringList files = crops_for(job);
    // Keeps the three matching paths before the extra one is added; the checks below compare
    // against this copy.
    const QStringList all = files;
    files << "/out/extra.jpg";  // more files than places: the extra gets no entry
    ordered_json r = build_class_job(job, files, A4, base_settings());
    ASSERT_EQ(r["portraits"].size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r["portraits"][i]["file"], all[i].toStdString());

    r = build_class_job(job, all.mid(0, 2), A4, base_settings());  // fewer files: fewer entries
    EXPECT_EQ(r["portraits"].size(), 2u);

    // A canvas too small for any portrait: every place is the zero rectangle,
    // and the frame is measured against a cell of 1 pixel.
    AppSettings s = base_settings();
    // Half of the 1 pixel cell gives the expected width of 0.5; measured against the zero
    // rectangle it would be 0.
    s.layout.frame.width_pct = 50.0;
    r = build_class_job(job, all, PixelSize{2, 2}, s);
    for (const ordered_json& p : r["portraits"]) EXPECT_EQ(numbers(p["rect"]), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(r["frame"]["width"], 0.5);
}

TEST(ClassJobRecord, TeacherOffsetsAndPinsReachTheLayout) {
    ClassJob job = class_of(6, 1);
    const AppSettings s = base_settings();
    const ordered_json placed = build_class_job(job, crops_for(job), A4, s);
    job.items[0].staff_dx = 40.0;
    job.items[0].staff_dy = -25.5;
    const ordered_json moved = build_class_job(job, crops_for(job), A4, s);
    const std::vector<double> a = numbers(placed["portraits"][0]["rect"]);
    const std::vector<double> b = numbers(moved["portraits"][0]["rect"]);
    // Both positions are rounded to hundredths, each by up to 0.005, so their difference can be
    // off by 0.01; the tolerance adds a little slack.
    EXPECT_NEAR(b[0] - a[0], 40.0, 0.011);
    EXPECT_NEAR(b[1] - a[1], -25.5, 0.011);
    // Moving the teacher must not shift the first learner.
    EXPECT_EQ(moved["portraits"][1], placed["portraits"][1]);

    // A pin seats the sheet: the record has the seated layout's rectangles.
    job.items[0].team_row = 0;
    job.items[0].team_col = 1;
    for (const char* kind : {"class", "team"}) {
        const ordered_json seated = build_class_job(job, crops_for(job), A4, s, 1.0, std::nullopt, QString(kind));
        // The expected rectangles come straight from the layout with the same inputs. This checks
        // that the record passes the pins and the kind on, not that the seating itself is right.
        const Grid g = layout_sheet(sheet_inputs(job, s.layout), A4.width, A4.height, s.crop.aspect, s.layout, kind);
        ASSERT_EQ(seated["portraits"].size(), g.portraits.size()) << kind;
        for (std::size_t i = 0; i < g.portraits.size(); ++i)
            expect_rect_near(seated["portraits"][i]["rect"], g.portraits[i], 0.0051, kind);
        // Guards against a comparison that proves nothing: if pins were ignored everywhere, the
        // rectangles above would still agree. The "moved" record has the same offsets but no pin.
        EXPECT_NE(seated["portraits"][0]["rect"], moved["portraits"][0]["rect"]) << kind;
    }
}

TEST(ClassJobRecord, LogoAspectAndColours) {
    AppSettings s = base_settings();
    s.layout.logo.enabled = true;
    s.layout.logo.path = "/school/logo.png";
    s.layout.text.color = "#ABCDEF";
    // The short form is expanded by doubling each digit, so "#0f0" becomes "#00ff00".
    s.layout.frame.color = "#0f0";
    ClassJob job = class_of(2, 0);
    ordered_json r = build_class_job(job, crops_for(job), A4, s, 1.2345678);
    // The aspect is recorded to six decimals. The logo keeps its width of 420.96 whatever the
    // aspect, and the height follows: 420.96 / 1.2345678 = 340.98.
    EXPECT_EQ(r["logo"]["aspect"], 1.234568);
    expect_rect_near(r["logo"]["rect"], Rect{2876.56, 210.48, 420.96, 340.98}, 0.0051, "logo");
    EXPECT_EQ(r["title"]["color"], "#abcdef");
    EXPECT_EQ(r["frame"]["color"], "#00ff00");
    // A broken aspect is placed as a square and recorded as such.
    r = build_class_job(job, crops_for(job), A4, s, std::nan(""));
    EXPECT_EQ(r["logo"]["aspect"], 1.0);
    r = build_class_job(job, crops_for(job), A4, s, 0.0);
    // Zero is a number, so it is raised to the smallest aspect, 0.01, and not replaced by 1 as NaN
    // is.
    EXPECT_EQ(r["logo"]["aspect"], 0.01);
}

// Each portrait records its crop's size as written; a crop replaced by a
// file of another size since then is named, one gone or without a recorded
// size is left to the reader.
TEST(ClassJobRecord, CropSizesAreRecordedAndAReplacedCropIsNamed) {
    // Real files are needed here because their sizes are read from disk. The folder is deleted
    // when this object goes out of scope.
    QTemporaryDir out;
    const ClassJob job = class_of(3, 0);
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << out.filePath(QString("00%1.jpg").arg(i + 1));
        // Each crop gets its own size, 1000, 1001 and 1002 bytes, so a size recorded against the
        // wrong portrait would show.
        ASSERT_TRUE(test::write_all(files.back(), QByteArray(1000 + i, 'x')));
    }
    const ordered_json record = build_class_job(job, files, A4, base_settings());
    ASSERT_EQ(record["portraits"].size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(record["portraits"][std::size_t(i)]["file_size"], 1000 + i);
    // An empty string means that no crop was found to have changed.
    EXPECT_EQ(changed_record_crops(record), QString());

    struct Case {
        const char* what;
        std::function<void(ordered_json&)> change;
        // Whether the change must be reported. The changes all concern the second crop, 002.jpg.
        bool named;
    };
    const std::vector<Case> cases = {
        {"a crop replaced by a larger file",
         [&](ordered_json&) { ASSERT_TRUE(test::write_all(files[1], QByteArray(5000, 'y'))); }, true},
        {"a crop cut short", [&](ordered_json&) { ASSERT_TRUE(test::write_all(files[1], "y")); }, true},
        {"a crop gone (the reader says so)", [&](ordered_json&) { ASSERT_TRUE(QFile::remove(files[1])); }, false},
        {"records without crop sizes",
         [&](ordered_json& r) {
             // The file is changed as well, so the empty result comes from the missing size and
             // not from an untouched crop.
             ASSERT_TRUE(test::write_all(files[1], "y"));
             for (auto& p : r["portraits"]) p.erase("file_size");
         },
         false},
        {"a size that is not a number",
         [&](ordered_json& r) {
             ASSERT_TRUE(test::write_all(files[1], "y"));
             // The same digits as the recorded size, but as text: the entry then counts as having
             // no size and is skipped.
             r["portraits"][1]["file_size"] = "1001";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so that sizes erased or altered by one case are back for the next.
        ordered_json changed = record;
        // Puts the second crop back to its recorded 1001 bytes, since the case before may have
        // resized or removed it. This must run before the change.
        ASSERT_TRUE(test::write_all(files[1], QByteArray(1001, 'x')));
        c.change(changed);
        const QString problem = changed_record_crops(changed);
        EXPECT_EQ(!problem.isEmpty(), c.named) << problem.toStdString();
        if (c.named) {
            EXPECT_TRUE(problem.startsWith("Class 3/A: the crop")) << problem.toStdString();
            EXPECT_TRUE(problem.contains("002.jpg")) << problem.toStdString();
        }
    }
    // Records without portraits, with an entry that is not an object, or with a path that is not
    // text must give an empty result and not throw.
    EXPECT_EQ(changed_record_crops(ordered_json::object()), QString());
    EXPECT_EQ(changed_record_crops(ordered_json::parse(R"({"portraits": [1, {"file": 3}]})")), QString());
}

}  // namespace
}  // namespace bc
