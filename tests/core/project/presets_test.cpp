/*
 * Saves, lists, loads and applies presets, and compares the resulting files, error texts and
 * projects with exact expectations. Without a given path, presets go to .larkspan/presets under
 * the home folder, so the tests that use that folder first create a ScopedHome and keep it alive
 * to their end. The applying tests start from sample_project, whose two classes carry both the
 * choices a preset clears and those it must keep. Refusals are read through error_of, which turns
 * a PresetError into its text, so one table can hold both failing and accepted input.
 */
#include "core/project/presets.h"

#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/crops/crop_geometry.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::read_all;
using test::write_all;

// The text of the PresetError that fn throws, or "(no error)".
constexpr auto error_of = test::error_of<PresetError>;

// A nested object as it sits one level into a file.
QByteArray block(const ordered_json& value) {
    // Trimming removes any line break at the end, which would otherwise land before the comma that
    // follows the block in the expected file.
    QByteArray text = dump_json_file_text(value).trimmed();
    // The first line follows its key and stays as it is, while each later line moves in by one
    // level: a closing brace at column 0 ends up behind two spaces.
    text.replace("\n", "\n  ");
    return text;
}

// Places the eyes in proportion to the head: with top 1200, width 900 and height 1200 the eye line
// is at 1200 + 540 = 1740 and the eye distance is 360. The source and score are those of a
// detected face, so a crop can be computed from it.
Head head_at(double cx, double top, double width, double height) {
    Head head;
    head.cx = cx;
    head.top = top;
    head.width = width;
    head.height = height;
    head.source = "yunet";
    head.score = 0.9;
    head.eye_y = top + height * 0.45;
    head.eye_dist = width * 0.4;
    return head;
}

// A project of two classes with per-class choices, an automatic, a hand-set
// and an unanalysed portrait.
Project sample_project() {
    Project project;
    for (const char* name : {"3A", "3B"}) {
        ClassJob& job = project.classes.push_back({});
        job.name = name;
        job.folder = QString("/school/%1").arg(name);
        // Applying a preset has to clear the title, the column limit and, when asked, the
        // background. The staff place and scale set below them must survive.
        job.title_override = "Our class";
        job.max_columns = 4;
        job.background = "/school/bg-" + job.name + ".jpg";
        job.staff_place = "left";
        job.staff_scale = 180.0;
        CropItem& automatic = job.items.emplace_back();
        automatic.path = job.folder + "/anna.jpg";
        automatic.analysed = true;
        automatic.img_w = 4000;
        automatic.img_h = 6000;
        automatic.head = head_at(2000, 1200, 900, 1200);
        // This needs the head and the image size set above, and gives the rectangle that belongs
        // to the project's settings at this point. Tests compare it with the one computed after a
        // preset.
        automatic.recompute(project.settings);
        // A copy, so it has a head and is analysed as well, and only the manual flag can explain
        // why its rectangle stays. The reference automatic is not used after this line, because
        // adding an element may move the earlier ones.
        CropItem& manual = job.items.emplace_back(automatic);
        manual.path = job.folder + "/ben.jpg";
        manual.manual = true;
        manual.rect = Rect{10, 20, 1000, 1250};
        // It has a path and nothing else, so there is no head from which a crop could be computed.
        CropItem& fresh = job.items.emplace_back();
        fresh.path = job.folder + "/cara.jpg";
    }
    return project;
}

TEST(Presets, SafeNames) {
    // Letters and digits of any script, underscores and hyphens stay, inner spaces become
    // underscores and the rest is dropped. In the first case the dash between two spaces
    // disappears, and both spaces remain as "__". A tab is dropped rather than replaced, and a
    // name with nothing left becomes "preset".
    const std::pair<const char*, const char*> cases[] = {
        {"Spring 2025 – A4!", "Spring_2025__A4"},
        {"!!! ...", "preset"},
        {"", "preset"},
        {"A B", "A_B"},
        {"A_B", "A_B"},
        {"  Grade-7 Team  ", "Grade-7_Team"},
        {"../../etc/passwd", "etcpasswd"},
        {"C:\\Users\\x", "CUsersx"},
        {"Ünïcode Klasse", "Ünïcode_Klasse"},
        {"Τάξη Β 2025", "Τάξη_Β_2025"},
        {"名前 ２０２５", "名前_２０２５"},
        {"tab\there", "tabhere"},
        {"𝒜𝒷𝒸", "𝒜𝒷𝒸"},  // letters outside the basic plane
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(_safe_name(QString::fromUtf8(name)), QString::fromUtf8(safe)) << name;
}

TEST(Presets, FileLayout) {
    const test::ScopedHome home;
    AppSettings settings;
    settings.crop.apply_crop_mode("face");
    settings.crop.detector = "haar";  // not part of a preset
    settings.layout.text.year = "2024";
    settings.output.folder = QString::fromUtf8("/out/Schüler");
    // The outer blanks are missing from both the file name and the stored name, while the dash and
    // the exclamation mark survive in the stored name alone.
    const QString path =
        save_preset(QString::fromUtf8("  Spring 2025 – A4!  "), settings.crop, settings.layout, settings.output);
    EXPECT_EQ(path, home.path() + "/.larkspan/presets/Spring_2025__A4.json");

    QByteArray expected = R"json({
  "format": "larkspan.preset",
  "version": 2,
  "name": "Spring 2025 \u2013 A4!",
  "crop": {
    "aspect_name": "4 : 5  (portrait)",
    "aspect": 0.8,
    "crop_mode": "face",
    "ear_margin": 0.28,
    "head_margin": 0.38,
    "chin_margin": 0.65,
    "align_eyes": true,
    "eye_line_pct": 42.0,
    "out_height": 1400,
    "jpeg_quality": 95
  },
  "layout": LAYOUT,
  "output": OUTPUT
}
)json";
    // The replacement is case-sensitive and leaves the lower-case keys alone. It covers every
    // occurrence, so the sample settings must not contain these words in capitals.
    expected.replace("LAYOUT", block(to_json(settings.layout)));
    expected.replace("OUTPUT", block(to_json(settings.output)));
    EXPECT_EQ(read_all(path).toStdString(), expected.toStdString());
}

TEST(Presets, ListedByTheirNamesSortedWithoutCase) {
    const test::ScopedHome home;
    const CropSettings crop;
    const LayoutSettings layout;
    const OutputSettings output;
    save_preset(QString::fromUtf8("Spring 2025 – A4!"), crop, layout, output);
    save_preset("zebra", crop, layout, output);
    const QString dir = presets_dir();
    // A file that cannot be parsed is still listed, under its file name with underscores turned
    // into spaces. An empty name, as in unnamed_one.json below, falls back the same way.
    ASSERT_TRUE(write_all(dir + "/broken_file.json", "{\"name\": "));
    ASSERT_TRUE(write_all(dir + "/b.json", R"({"name": "alpha"})"));
    ASSERT_TRUE(write_all(dir + "/a.json", R"({"name": "Alpha"})"));
    ASSERT_TRUE(write_all(dir + "/unnamed_one.json", R"({"name": ""})"));
    // A name that is a number is shown as text, here "2025".
    ASSERT_TRUE(write_all(dir + "/numbered.json", R"({"name": 2025})"));
    ASSERT_TRUE(write_all(dir + "/notes.txt", "not a preset"));
    // Neither the hidden file nor the .txt file may appear in the list, even though the hidden one
    // holds a usable name.
    ASSERT_TRUE(write_all(dir + "/.hidden.json", R"({"name": "hidden"})"));

    std::vector<std::pair<QString, QString>> listed;
    for (const PresetEntry& e : list_presets()) listed.emplace_back(e.name, QFileInfo(e.path).fileName());
    const std::vector<std::pair<QString, QString>> expected = {
        {"2025", "numbered.json"},
        {"Alpha", "a.json"},  // equal names keep their file order
        {"alpha", "b.json"},
        {"broken file", "broken_file.json"},
        {QString::fromUtf8("Spring 2025 – A4!"), "Spring_2025__A4.json"},
        {"unnamed one", "unnamed_one.json"},
        {"zebra", "zebra.json"},
    };
    EXPECT_EQ(listed, expected);
}

TEST(Presets, ListingAndCheckingCreateTheFolder) {
    const test::ScopedHome home;
    EXPECT_TRUE(list_presets().empty());
    EXPECT_TRUE(QFileInfo(home.path() + "/.larkspan/presets").isDir());
    // The folder is removed again so that the second check can show preset_exists creating it
    // without help from list_presets.
    QDir(home.path() + "/.larkspan/presets").removeRecursively();
    EXPECT_FALSE(preset_exists("anything"));
    EXPECT_TRUE(QFileInfo(home.path() + "/.larkspan/presets").isDir());
}

TEST(Presets, NamesThatMeetInOneFileAskBeforeOverwriting) {
    const test::ScopedHome home;
    const AppSettings settings;
    const QString first = save_preset("A B", settings.crop, settings.layout, settings.output);
    // The test is on the file name and not on the stored name: "A B", " A B " and "A_B" all lead
    // to A_B.json, while the hyphen in "A-B" is kept and leads to another file.
    EXPECT_TRUE(preset_exists("A_B"));
    EXPECT_TRUE(preset_exists(" A B "));
    EXPECT_FALSE(preset_exists("A-B"));
    // The empty argument selects the default folder and false forbids overwriting. The next check
    // reads the file back to show that the refusal left the old name in it.
    EXPECT_EQ(error_of([&] { save_preset("A_B", settings.crop, settings.layout, settings.output, {}, false); }),
              QString::fromUtf8("A preset named “A_B” already exists."));
    EXPECT_EQ(load_preset_dict(first)["name"], "A B");
    // Overwriting is the default, so a caller that wants to ask the user first has to pass false
    // or call preset_exists.
    EXPECT_EQ(save_preset("A_B", settings.crop, settings.layout, settings.output), first);
    EXPECT_EQ(load_preset_dict(first)["name"], "A_B");
    // A blank name is saved as Untitled.
    const QString untitled = save_preset("   ", settings.crop, settings.layout, settings.output);
    // A blank name is replaced before the file name is made. Otherwise the result would be
    // preset.json, as the empty name gives in SafeNames.
    EXPECT_EQ(QFileInfo(untitled).fileName(), "Untitled.json");
    EXPECT_EQ(load_preset_dict(untitled)["name"], "Untitled");
}

TEST(Presets, AGivenPathTakesTheJsonExtension) {
    const QTemporaryDir dir;
    const AppSettings settings;
    // Another extension is replaced rather than extended, and .JSON is written in lower case. The
    // folders new/folder do not exist beforehand, so saving has to create them. The second case
    // overwrites the file of the first.
    const std::pair<const char*, const char*> cases[] = {
        {"school.preset", "school.json"},
        {"school", "school.json"},
        {"new/folder/school.JSON", "new/folder/school.json"},
    };
    for (const auto& [given, written] : cases) {
        const QString path =
            save_preset("x", settings.crop, settings.layout, settings.output, dir.path() + "/" + given);
        EXPECT_EQ(path, dir.path() + "/" + written);
        EXPECT_TRUE(QFileInfo(path).isFile()) << given;
    }
    const QString existing = dir.path() + "/school.json";
    // The message quotes the name being saved, "Mine", although the existing file was stored under
    // the name "x".
    EXPECT_EQ(error_of([&] { save_preset("Mine", settings.crop, settings.layout, settings.output, existing, false); }),
              QString::fromUtf8("A preset named “Mine” already exists."));
}

TEST(Presets, AFailedWriteLeavesTheOldFileWhole) {
    const test::ScopedHome home;
    AppSettings settings;
    const QString path = save_preset("Team", settings.crop, settings.layout, settings.output);
    const QByteArray before = read_all(path);
    // The template alone is as long as the whole old file, so the new text is certain to exceed
    // the limit set below.
    settings.layout.text.template_ = QString(before.size(), u'x');
    QString message;
    {
        // The limit lasts for this block alone, so it is lifted before the checks read the folder.
        const test::ScopedFileSizeLimit limit(before.size());
        message = error_of([&] { save_preset("Team", settings.crop, settings.layout, settings.output); });
    }
    EXPECT_TRUE(message.startsWith("Could not write preset:\n")) << message.toStdString();
    EXPECT_EQ(read_all(path), before);
    // Hidden files are included in the listing, so a temporary file left behind by the failed
    // write would show up here.
    EXPECT_EQ(QDir(presets_dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Team.json"});
}

TEST(Presets, RefusedFilesGiveTheirMessages) {
    const QTemporaryDir dir;
    QString bad_json;
    // The parser's own message is fetched here, so the expected text follows its wording instead
    // of repeating it.
    ASSERT_FALSE(parse_json("{\"layout\": {", &bad_json));
    // A missing or empty format is accepted, as is the older larkspan.layout_preset, while any
    // other value is refused and quoted, even a number. The layout must be an object: an array or
    // null counts as missing, but an empty object is enough.
    const std::pair<QByteArray, QString> cases[] = {
        {"{\"layout\": {", "Could not read preset:\n" + bad_json},
        {"[]", "Preset file is not a JSON object."},
        {R"({"format": "larkspan.project", "layout": {}})", "Unrecognised preset format: larkspan.project"},
        {R"({"format": 3, "layout": {}})", "Unrecognised preset format: 3"},
        {R"({"format": "larkspan.preset"})", "Preset is missing a layout block."},
        {R"({"layout": []})", "Preset is missing a layout block."},
        {R"({"layout": null, "crop": {}})", "Preset is missing a layout block."},
        {R"({"layout": {}})", "(no error)"},
        {R"({"format": "", "layout": {}})", "(no error)"},
        {R"({"format": "larkspan.layout_preset", "version": 1, "layout": {}})", "(no error)"},
    };
    for (const auto& [bytes, message] : cases) {
        const QString path = dir.path() + "/p.json";
        ASSERT_TRUE(write_all(path, bytes));
        EXPECT_EQ(error_of([&] { load_preset_dict(path); }), message) << bytes.toStdString();
    }
    // Only the start is compared, since the reason after it depends on why the file could not be
    // opened.
    const QString missing = error_of([&] { load_preset_dict(dir.path() + "/none.json"); });
    EXPECT_TRUE(missing.startsWith("Could not read preset:\n")) << missing.toStdString();
}

TEST(Presets, ARefusedPresetLeavesTheProjectUntouched) {
    const Project before = sample_project();
    Project project = before;
    // The first two carry values that would change the project if any block were applied before
    // the checks had finished. The first fails on its format, the second on its missing layout,
    // the third because it is not an object.
    for (const char* json : {R"({"format": "other", "layout": {"margin_pct": 1}, "crop": {"aspect": 1}})",
                             R"({"crop": {"aspect": 1}, "output": {"folder": "/x"}})", "[1]"}) {
        EXPECT_NE(error_of([&] { apply_preset_to_project(project, ordered_json::parse(json)); }), "(no error)");
        EXPECT_EQ(project, before) << json;
    }
}

TEST(Presets, ApplyingChangesTheWholeProject) {
    Project project = sample_project();
    const Project before = project;
    // Several values are chosen to conflict or to need conversion: the aspect 0.3 contradicts the
    // name "1 : 1  (square)", out_height is a string, and detector, min_score and model_path are
    // not preset fields and have to be ignored.
    const ordered_json preset = ordered_json::parse(R"js({
        "format": "larkspan.preset", "version": 2, "name": "Winter",
        "crop": {"crop_mode": "face", "ear_margin": 0.5, "head_margin": 0.4, "chin_margin": 0.7,
                 "aspect_name": "1 : 1  (square)", "aspect": 0.3, "out_height": "1200",
                 "detector": "haar", "min_score": 0.1, "model_path": "/evil.onnx"},
        "layout": {"margin_pct": 3, "text": {"template": "{class} {year}", "year": "2023"},
                   "artboard": {"preset": "A3 portrait"}, "apply_background_to_all": true},
        "output": {"folder": "/out/winter", "save_psd": false}
    })js");
    EXPECT_EQ(apply_preset_to_project(project, preset), "Winter");

    const AppSettings& s = project.settings;
    EXPECT_EQ(s.layout.margin_pct, 3.0);
    EXPECT_EQ(s.layout.artboard.preset, "A3 portrait");
    EXPECT_EQ(s.layout.text.year, "2023");  // the year comes with the preset
    EXPECT_EQ(s.crop.crop_mode, "face");
    EXPECT_EQ(s.crop.ear_margin, 0.5);
    EXPECT_EQ(s.crop.chin_margin, 0.7);
    // The string "1200" is converted to a number.
    EXPECT_EQ(s.crop.out_height, 1200);
    EXPECT_EQ(s.crop.aspect, 1.0);       // follows the known aspect name
    EXPECT_EQ(s.crop.detector, "auto");  // not a preset field
    EXPECT_EQ(s.crop.min_score, CropSettings{}.min_score);
    EXPECT_EQ(s.crop.model_path, "");
    EXPECT_EQ(s.output.folder, "/out/winter");
    EXPECT_FALSE(s.output.save_psd);

    for (std::size_t c = 0; c < project.classes.size(); ++c) {
        const ClassJob& job = project.classes[c];
        EXPECT_EQ(job.title_override, "");
        // With the title override gone, the preset's template "{class} {year}" applies, so class
        // 3A reads "3A 2023".
        EXPECT_EQ(job.display_title(s.layout.text), job.name + " 2023");
        EXPECT_FALSE(job.max_columns);
        // Cleared because the preset sets apply_background_to_all. With false the class keeps its
        // own, as a case in PartialAndLegacyPresets shows.
        EXPECT_EQ(job.background, "");
        EXPECT_EQ(job.staff_place, QString("left"));
        EXPECT_EQ(job.staff_scale, 180.0);

        const CropItem& automatic = job.items[0];
        // The expected crop is computed from the same head with the new settings. The comparison
        // with the earlier rectangle below makes sure that the crop really changed.
        const Rect square = compute_crop(*automatic.head, automatic.img_w, automatic.img_h, s.crop);
        EXPECT_EQ(automatic.rect, square);
        EXPECT_NEAR(automatic.rect.w / automatic.rect.h, 1.0, 1e-9);
        EXPECT_NE(automatic.rect, before.classes[c].items[0].rect);
        // It keeps 1000 by 1250, a ratio of 0.8, although the project's aspect is now 1.
        EXPECT_EQ(job.items[1].rect, before.classes[c].items[1].rect);  // hand-set: kept
        EXPECT_EQ(job.items[2], before.classes[c].items[2]);            // never analysed
    }
}

TEST(Presets, PartialAndLegacyPresets) {
    struct Case {
        const char* json;
        std::function<void(const Project&, const QString& name)> check;
    };
    const Case cases[] = {
        {R"({"format": "larkspan.layout_preset", "layout": {"gutter_pct": 1.5}})",
         [](const Project& p, const QString& name) {
             // Without a usable name the result is "Preset". The blocks for crop and output are
             // absent, so those settings stay at the defaults that sample_project leaves in place.
             EXPECT_EQ(name, "Preset");
             EXPECT_EQ(p.settings.layout.gutter_pct, 1.5);
             EXPECT_TRUE(fields_equal(p.settings.crop, CropSettings{}));
             EXPECT_TRUE(fields_equal(p.settings.output, OutputSettings{}));
         }},
        {R"({"name": "", "layout": {}, "crop": {"aspect_name": "7 : 9", "aspect": 0.7777}})",
         [](const Project& p, const QString& name) {
             EXPECT_EQ(name, "Preset");
             EXPECT_EQ(p.settings.crop.aspect_name, "7 : 9");
             EXPECT_EQ(p.settings.crop.aspect, 0.7777);  // an unknown name keeps the stored aspect
         }},
        {R"({"name": 42, "layout": {"apply_background_to_all": false}, "crop": "face", "output": [1]})",
         [](const Project& p, const QString& name) {
             EXPECT_EQ(name, "42");
             EXPECT_EQ(p.classes[0].background, "/school/bg-3A.jpg");  // own backgrounds stay
             // A crop or output block that is not an object is ignored, and the preset is still
             // accepted because its layout is valid.
             EXPECT_EQ(p.settings.crop, CropSettings{});
             EXPECT_EQ(p.settings.output, OutputSettings{});
         }},
        {R"({"layout": {"margin_pct": "wide", "text": "title", "max_columns": 2.9, "staff_scale": true},
             "crop": {"aspect": "x", "out_height": [], "align_eyes": "", "jpeg_quality": null}})",
         [](const Project& p, const QString&) {
             // A value that cannot be converted leaves the setting as it was: "wide", "x", an
             // array or null. Others are converted: 2.9 is cut to 2, true becomes 1.0 and an empty
             // string becomes false.
             EXPECT_EQ(p.settings.layout.margin_pct, 6.0);
             EXPECT_EQ(p.settings.layout.text, TextSettings{});
             EXPECT_EQ(p.settings.layout.max_columns, 2);
             EXPECT_EQ(p.settings.layout.staff_scale, 1.0);
             EXPECT_EQ(p.settings.crop.aspect, 0.8);
             EXPECT_EQ(p.settings.crop.out_height, 1400);
             EXPECT_FALSE(p.settings.crop.align_eyes);
             EXPECT_EQ(p.settings.crop.jpeg_quality, 95);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Every case gets a new project, so settings changed by one case cannot satisfy the checks
        // of another.
        Project project = sample_project();
        const QString name = apply_preset_to_project(project, ordered_json::parse(c.json));
        c.check(project, name);
    }
}

TEST(Presets, ASavedPresetLoadsIntoAnotherProject) {
    const test::ScopedHome home;
    AppSettings settings;
    settings.crop.apply_crop_mode("full");
    settings.crop.aspect_name = "5 : 7  (portrait)";
    // The ratio has to agree with the name above, because applying a preset takes the aspect from
    // a name it knows and the comparison at the end would then differ.
    settings.crop.aspect = 5.0 / 7.0;
    settings.crop.align_eyes = false;
    settings.crop.jpeg_quality = 88;
    settings.crop.sensitivity = 0.9;  // stays behind
    settings.layout.sheet_mode = "team";
    settings.layout.logo.enabled = true;
    settings.layout.logo.path = "/logos/lions.png";
    settings.layout.text.year = "2023";
    settings.output.folder = "/out/lions";
    settings.output.save_proof_pdf = false;
    const QString path = save_preset("Lions", settings.crop, settings.layout, settings.output);

    Project project = sample_project();
    EXPECT_EQ(load_preset_into_project(project, path), "Lions");
    // On a mismatch fields_equal describes it in diff, which is printed with the failure.
    std::string diff;
    EXPECT_TRUE(fields_equal(project.settings.layout, settings.layout, &diff)) << diff;
    EXPECT_TRUE(fields_equal(project.settings.output, settings.output, &diff)) << diff;
    CropSettings expected_crop = settings.crop;
    // The sensitivity is not stored in a preset, so the loading project keeps its own, which is
    // the default. All other crop fields must match what was saved.
    expected_crop.sensitivity = CropSettings{}.sensitivity;
    EXPECT_TRUE(fields_equal(project.settings.crop, expected_crop, &diff)) << diff;
}

}  // namespace
}  // namespace bc
