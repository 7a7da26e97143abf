// The printed-sheet checks: each problem a lab print would show is found and
// named for the operator; a sound sheet passes. And the caption text of the
// job record always fits its band, also when the band shrank with its sheet.
#include "core/sheets/sheet_checks.h"

#include <functional>

#include <QFileInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/project/project.h"
#include "core/sheets/caption_size.h"
#include "core/sheets/class_job_record.h"

namespace bc {
namespace {

constexpr double W = 1000, H = 800;

// Caption widths are measured with the fonts of a GUI application.
QGuiApplication* application() {
    static int argc = 1;
    static char name[] = "sheet_checks_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app;
}

// A sheet laid out from inputs (returning its kind) instead of given
// rectangles.
using Arrange = std::function<QString(SheetInputs&, LayoutSettings&)>;

struct Broken {
    const char* name;
    std::vector<Rect> portraits;
    std::vector<Rect> labels;
    bool fits;
    const char* expect;  // a piece of the one expected line
    Arrange arrange = nullptr;
};

class SheetCheck : public ::testing::TestWithParam<Broken> {};

TEST_P(SheetCheck, FindsTheProblemAndNamesTheClass) {
    ASSERT_TRUE(application());
    const Broken& b = GetParam();
    Grid g;
    g.portraits = b.portraits;
    g.labels = b.labels;
    g.fits = b.fits;
    LayoutSettings ls;
    ls.labels.enabled = true;
    ls.labels.staff_enabled = true;
    ls.labels.size_pct = 2.0;  // 16 px text on an 800 px canvas
    ls.artboard.dpi = 150;     // where 5 pt is 10.4 px
    QStringList roles{"staff", "learner"};
    QStringList names{"Ms Dlamini"};
    if (b.arrange) {
        SheetInputs in;
        const QString kind = b.arrange(in, ls);
        g = layout_sheet(in, W, H, 0.8, ls, kind);
        roles = in.roles;
        names = in.names;
    }
    const QStringList lines = check_sheet("Class 4B", g, roles, names, W, H, ls);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Class 4B: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(b.expect)) << lines[0].toStdString();
}

// Two teachers and six learners; the second teacher's offset (or the
// first's, onto a learner) moves a portrait onto someone else's.
SheetInputs staff_and_learners() {
    SheetInputs in;
    in.roles = QStringList{"staff", "staff"} + QStringList(6, "learner");
    in.names = {"Ms Dlamini", "Mr Khumalo", "Sipho", "Lerato", "Thabo", "Naledi", "Zanele", "Pieter"};
    in.staff_offsets.resize(8);
    in.staff_scales.resize(8);
    return in;
}

// The offset that puts person from's portrait's top-left corner on person
// to's.
Offset onto(const SheetInputs& in, const LayoutSettings& ls, const QString& kind, int from, int to) {
    const Grid g = layout_sheet(in, W, H, 0.8, ls, kind);
    return Offset{g.portraits[to].x - g.portraits[from].x, g.portraits[to].y - g.portraits[from].y};
}

INSTANTIATE_TEST_SUITE_P(
    Problems, SheetCheck,
    ::testing::Values(Broken{"lost", {{10, 10, 100, 125}, {}}, {}, false, "portrait 2"},
                      Broken{"tiny", {{10, 10, 100, 125}, {300, 10, 20, 25}}, {}, true, "too small to print"},
                      Broken{"off_left", {{-38, 10, 100, 125}, {300, 10, 100, 125}}, {}, true, "Ms Dlamini at x -38"},
                      Broken{"off_bottom", {{10, 750, 100, 125}, {300, 10, 100, 125}}, {}, true, "off the sheet"},
                      Broken{"over", {{10, 10, 100, 125}, {60, 60, 100, 125}}, {}, true, "Ms Dlamini and portrait 2"},
                      Broken{"caption_over",
                             {{10, 10, 100, 125}, {10, 160, 100, 125}},
                             {{10, 140, 100, 30}, {}},
                             true,
                             "Ms Dlamini over portrait 2"},
                      Broken{"not_fitting", {{10, 10, 100, 125}, {300, 10, 100, 125}}, {}, false, "usable size"},
                      // Staff offsets, however they were made, are checked where
                      // they leave the portraits.
                      Broken{"staff_offset_onto_staff", {}, {}, true, "Ms Dlamini and Mr Khumalo",
                             [](SheetInputs& in, LayoutSettings& ls) {
                                 in = staff_and_learners();
                                 ls.labels.enabled = ls.labels.staff_enabled = false;
                                 in.staff_offsets[1] = onto(in, ls, "class", 1, 0);
                                 return QStringLiteral("class");
                             }},
                      Broken{"big_teacher_onto_learner", {}, {}, true, "Ms Dlamini and Lerato",
                             [](SheetInputs& in, LayoutSettings& ls) {
                                 in = staff_and_learners();
                                 ls.labels.enabled = ls.labels.staff_enabled = false;
                                 in.staff_scales[0] = 250;
                                 in.staff_offsets[0] = onto(in, ls, "class", 0, 3);
                                 return QStringLiteral("class");
                             }},
                      Broken{"coach_offset_onto_coach", {}, {}, true, "Ms Dlamini and Mr Khumalo",
                             [](SheetInputs& in, LayoutSettings& ls) {
                                 in = staff_and_learners();
                                 ls.labels.enabled = ls.labels.staff_enabled = false;
                                 in.staff_offsets[1] = onto(in, ls, "team", 1, 0);
                                 return QStringLiteral("team");
                             }},
                      // A caption band shrunk to 8 px carries 5.7 px text.
                      Broken{"caption_illegible",
                             {{10, 10, 100, 125}, {300, 10, 100, 125}},
                             {{10, 140, 100, 8}, {}},
                             true,
                             "too small to read (first: Ms Dlamini at 5.7 px)"},
                      // Even at 5 pt the name is wider than its 30 px portrait.
                      Broken{"name_wider_than_portrait",
                             {{10, 10, 30, 40}, {300, 10, 100, 125}},
                             {{10, 54, 30, 30}, {}},
                             true,
                             "Ms Dlamini in a 30 px wide caption"}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

TEST(SheetCheck, SoundSheetsPass) {
    LayoutSettings ls;
    ls.labels.enabled = true;
    ls.labels.staff_enabled = true;
    for (const char* position : {"below", "above", "on-bottom", "on-top"}) {
        ls.labels.position = position;
        SheetInputs in;
        for (int i = 0; i < 24; ++i) in.roles << "learner";
        in.roles << "staff";
        for (const char* kind : {"class", "team"}) {
            const Grid g = layout_sheet(in, 3508, 2480, 0.8, ls, kind);
            EXPECT_EQ(check_sheet("Class 1", g, in.roles, {}, 3508, 2480, ls), QStringList{}) << position << kind;
        }
    }
}

// Operator moves are kept as they are, and warned about.
TEST(SheetCheck, OperatorMovesAreWarned) {
    LayoutSettings ls;
    SheetInputs in;
    for (int i = 0; i < 24; ++i) in.roles << "learner";
    in.roles << "staff";
    in.staff_offsets.resize(25);
    in.staff_offsets[24] = Offset{0, 2000};  // dragged past the bottom
    const Grid g = layout_sheet(in, 3508, 2480, 0.8, ls, "class");
    const QStringList lines = check_sheet("Class 1", g, in.roles, {}, 3508, 2480, ls);
    EXPECT_TRUE(lines.join('\n').contains("off the sheet")) << lines.join('\n').toStdString();

    ls.grid_offset_x_pct = -10;  // the whole block nudged off the left edge
    const Grid nudged = layout_sheet(SheetInputs{.roles = QStringList(24, "learner")}, 3508, 2480, 0.8, ls, "class");
    EXPECT_TRUE(check_sheet("Class 1", nudged, QStringList(24, "learner"), {}, 3508, 2480, ls)
                    .join('\n')
                    .contains("off the sheet"));
}

CropItem person(const QString& file, bool staff) {
    CropItem item;
    item.path = "/school/Class 3A/" + file;
    item.name = QFileInfo(file).completeBaseName();
    item.set_role(staff);
    item.analysed = true;
    item.img_w = 4000;
    item.img_h = 6000;
    item.rect = Rect{500, 600, 2000, 2500};
    return item;
}

// The pre-handoff list: selected classes only, each line naming its class;
// here the operator's grid nudge pushes one class's portraits off the left
// edge.
TEST(SheetCheck, ProjectListsTheSelectedClassesWithProblems) {
    Project project;
    for (const char* name : {"3A", "3B"}) {
        ClassJob& job = project.classes.push_back(ClassJob{name, QString("/school/") + name});
        for (int i = 0; i < 6; ++i) job.items.push_back(person(QString("Learner_%1.jpg").arg(i + 1), false));
    }
    EXPECT_EQ(collect_sheet_problems(project), QStringList{});
    project.settings.layout.grid_offset_x_pct = -40;
    project.classes[1].selected = false;
    const QStringList lines = collect_sheet_problems(project);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("3A: ") && lines[0].contains("off the sheet")) << lines[0].toStdString();
}

// The pre-handoff list follows the operator's caption settings: names set
// too small to read are listed for the class (naming the first person),
// and the line goes once the size is raised again.
TEST(SheetCheck, ProjectListsIllegibleCaptionsUntilTheyAreEnlarged) {
    Project project;
    ClassJob& job = project.classes.push_back(ClassJob{"4A", "/school/4A"});
    for (int i = 0; i < 6; ++i) job.items.push_back(person(QString("Learner_%1.jpg").arg(i + 1), false));
    project.settings.layout.labels.enabled = true;
    EXPECT_EQ(collect_sheet_problems(project), QStringList{});

    project.settings.layout.labels.size_pct = 0.6;  // 14.9 px on 2480 px: 3.6 pt at 300 dpi
    QStringList lines = collect_sheet_problems(project);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("4A: 6 captions are set smaller than 5 pt at 300 dpi")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("(first: Learner_1 at 14.9 px)")) << lines[0].toStdString();

    project.classes[0].selected = false;
    EXPECT_EQ(collect_sheet_problems(project), QStringList{});
    project.classes[0].selected = true;
    project.settings.layout.labels.size_pct = 1.0;  // 24.8 px: 6 pt
    EXPECT_EQ(collect_sheet_problems(project), QStringList{});
}

// A teacher block shrinks the learners and their caption bands with them:
// the record names a text size each band holds, and the whole sheet checks
// clean.
TEST(SheetCheck, RecordCaptionTextFitsItsBand) {
    ClassJob job{"Class 3A", "/school/Class 3A"};
    job.items.push_back(person("Teacher.jpg", true));
    for (int i = 0; i < 24; ++i) job.items.push_back(person(QString("Learner_%1.jpg").arg(i + 1), false));
    QStringList crops;
    for (int i = 0; i < 25; ++i) crops << QString("/out/%1.jpg").arg(i);
    AppSettings s;
    s.output.folder = "/out";
    s.layout.labels.enabled = true;
    s.layout.labels.staff_enabled = true;
    s.layout.labels.size_pct = 1.41;  // 35 px text
    s.layout.staff_scale = 250;
    for (double gap : {0.0, 0.5}) {
        s.layout.labels.gap_pct = gap;
        const ordered_json record = build_class_job(job, crops, PixelSize{3508, 2480}, s);
        const double sheet_size = record["labels"]["size"].get<double>();
        int shrunk = 0;
        for (const auto& p : record["portraits"]) {
            ASSERT_TRUE(p.contains("label_rect"));
            const double band = p["label_rect"][3].get<double>();
            const double text = p.value("label_size", sheet_size);
            EXPECT_LE(text, band) << p["name"].get<std::string>();
            if (text < sheet_size) ++shrunk;
        }
        EXPECT_GT(shrunk, 0);  // this sheet does shrink its bands
        EXPECT_EQ(check_class_sheet(job, s), QStringList{});
    }
}


// A dense sheet of long names: the record's caption sizes shrink each name
// to its portrait's width (the script, the render and the preview all set
// "label_size"), and only a name too long even at 5 pt is warned about.
TEST(SheetCheck, RecordCaptionNamesFitTheirWidth) {
    ASSERT_TRUE(application());
    ClassJob job{"Class 5C", "/school/Class 5C"};
    for (int i = 0; i < 40; ++i) {
        CropItem item = person(QString("Learner_%1.jpg").arg(i + 1), false);
        item.name = QString("Nomvula Dube %1").arg(i + 1);
        job.items.push_back(item);
    }
    QStringList crops;
    for (int i = 0; i < 41; ++i) crops << QString("/out/%1.jpg").arg(i);
    AppSettings s;
    s.output.folder = "/out";
    s.layout.labels.enabled = true;
    const double legible = legible_caption_px(s.layout);
    const auto check = [&](const ordered_json& record) {
        const double sheet_size = record["labels"]["size"].get<double>();
        int shrunk = 0;
        for (const auto& p : record["portraits"]) {
            const QString name = QString::fromStdString(p["name"].get<std::string>());
            const double size = p["label_size"].get<double>();
            const double width = p["label_rect"][2].get<double>();
            EXPECT_GE(size, legible - 0.01) << name.toStdString();
            if (size < sheet_size) ++shrunk;
            if (!name.contains("Wilhelmina"))
                EXPECT_LE(*caption_advance_px(name, "Arial", size), width + 0.5) << name.toStdString();
        }
        return shrunk;
    };
    EXPECT_GT(check(build_class_job(job, crops, PixelSize{3508, 2480}, s)), 0);
    EXPECT_EQ(check_class_sheet(job, s), QStringList{});

    job.items[6].name = "Wilhelmina Alexandra Oosthuizen-Vermeulen van der Merwe";
    crops << "/out/41.jpg";
    check(build_class_job(job, crops, PixelSize{3508, 2480}, s));
    const QStringList lines = check_class_sheet(job, s);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("wider than the portrait even at 5 pt (first: Wilhelmina")) << lines[0].toStdString();
}

}  // namespace
}  // namespace bc
