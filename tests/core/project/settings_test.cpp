/*
 * Checks how the settings record is stored as JSON and read back, and the calculations around it:
 * crop width, framing modes, title text, label fonts, pixel sizes and rounding. The file tests
 * share the path from settings_path(), which lies in the home folder that test::ScopedHome sets
 * up, so a ScopedHome must exist before save, load or write_all uses that path. Loading fills the
 * fields and also moves old framing defaults to the current ones, which _apply by itself does not
 * do. The remaining tests run tables of inputs and results and need no files.
 */
#include "core/project/settings.h"

#include <functional>

#include <QDate>

#include "core/base/record_fields.h"
#include "core/base/rounding.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::read_all;
using test::write_all;

// The settings file of a default record, written out by hand.
QByteArray default_file_text(const QString& year) {
    QByteArray text = R"json({
  "crop": {
    "aspect_name": "4 : 5  (portrait)",
    "aspect": 0.8,
    "crop_mode": "torso",
    "ear_margin": 0.32,
    "head_margin": 0.28,
    "chin_margin": 3.35,
    "detector": "auto",
    "min_score": 0.45,
    "sensitivity": 0.65,
    "model_path": "",
    "align_eyes": true,
    "eye_line_pct": 38.0,
    "out_height": 1400,
    "jpeg_quality": 95
  },
  "layout": {
    "artboard": {
      "preset": "A4 landscape",
      "width": 297.0,
      "height": 210.0,
      "unit": "mm",
      "dpi": 300
    },
    "background": "",
    "apply_background_to_all": true,
    "bg_fit": "cover",
    "bg_width_pct": 100.0,
    "bg_anchor": "middle-center",
    "bg_offset_x_pct": 0.0,
    "bg_offset_y_pct": 0.0,
    "margin_pct": 6.0,
    "gutter_pct": 2.5,
    "grid_offset_x_pct": 0.0,
    "grid_offset_y_pct": 0.0,
    "grid_scale_pct": 100.0,
    "reserve_top_pct": 0.0,
    "reserve_bottom_pct": 12.0,
    "max_columns": 0,
    "staff_place": "above",
    "staff_scale": 140.0,
    "sheet_mode": "class",
    "text": {
      "enabled": true,
      "template": "{class} \u2014 {year}",
      "year": "YEAR",
      "font": "Arial",
      "size_pct": 4.5,
      "color": "#ffffff",
      "anchor": "bottom-center",
      "offset_x_pct": 0.0,
      "offset_y_pct": 0.0
    },
    "logo": {
      "enabled": false,
      "path": "",
      "width_pct": 12.0,
      "anchor": "top-right",
      "offset_x_pct": 0.0,
      "offset_y_pct": 0.0
    },
    "labels": {
      "enabled": false,
      "staff_enabled": false,
      "font": "Arial",
      "staff_font": "",
      "size_pct": 1.5,
      "color": "#ffffff",
      "gap_pct": 0.8,
      "position": "below",
      "align": "center"
    },
    "frame": {
      "enabled": false,
      "width_pct": 0.6,
      "radius_pct": 0.0,
      "color": "#ffffff"
    }
  },
  "output": {
    "folder": "",
    "save_psd": true,
    "save_jpg": true,
    "jpg_quality": 12,
    "close_after_save": true,
    "save_proof_pdf": true,
    "save_memory_mates": false,
    "save_player_posters": false
  },
  "last_source": "",
  "ui_theme": "dark",
  "ui_shell": "bench",
  "memory_limit_mb": 448
}
)json";
    // The search is case-sensitive, so the key "year" and the {year} placeholder stay as they are
    // and the one upper-case YEAR is filled in.
    return text.replace("YEAR", year.toUtf8());
}

// The whole text is compared, so a renamed or reordered field, a changed default, 38 written in
// place of 38.0 or different indentation fails here. A deliberate change to the record needs the
// same change in default_file_text.
TEST(SettingsFile, DefaultRecordIsWrittenFieldByFieldInOrder) {
    test::ScopedHome home;
    const QString year = QString::number(QDate::currentDate().year());
    ASSERT_EQ(year.size(), 4);
    QString error;
    // The folder .larkspan does not exist yet: save creates it.
    ASSERT_TRUE(AppSettings{}.save(settings_path(), &error)) << error.toStdString();
    EXPECT_EQ(settings_path(), home.path() + "/.larkspan/settings.json");
    // Without the ScopedHome above, this path would not lie in the test's own folder, and the save
    // would go elsewhere.
    EXPECT_EQ(QString::fromUtf8(read_all(settings_path())), QString::fromUtf8(default_file_text(year)));
}

// The fields set here differ from their defaults, so one that save leaves out or load skips comes
// back as the default and shows up as a difference.
TEST(SettingsFile, SaveAndLoadGiveBackEveryField) {
    test::ScopedHome home;
    AppSettings s;
    s.crop.aspect_name = QStringLiteral("5 : 7  (portrait)");
    // 5/7 has no finite decimal form, so it comes back equal only if enough digits are written.
    s.crop.aspect = 5.0 / 7.0;
    // This sets the mode and all four framing values, so it has to come before the chin margin
    // below, which it would otherwise overwrite.
    s.crop.apply_crop_mode(QStringLiteral("full"));
    // Neither the current chin margin of the full mode (7.1) nor the earlier one (6.8), so load
    // must not take it for an old default and move it.
    s.crop.chin_margin = 6.95;
    s.crop.detector = QStringLiteral("haar");
    s.crop.min_score = 0.1 + 0.2;  // needs all 17 digits to read back
    s.crop.model_path = QStringLiteral("/models/Gesichter \u00e4\u00f6/face.onnx");
    s.crop.align_eyes = false;
    s.crop.out_height = 2000;
    s.layout.artboard = {QStringLiteral("Custom"), 123.456, 78.9, QStringLiteral("cm"), 240};
    s.layout.background = QStringLiteral("C:\\Schule\\Hintergrund \u2013 blau.jpg");
    s.layout.max_columns = 7;
    s.layout.staff_place = QStringLiteral("left");
    s.layout.grid_offset_y_pct = -3.25;
    s.layout.text.template_ = QStringLiteral("{class}\t\u00b7 {year} \U0001F393");
    s.layout.text.year = QStringLiteral("1999");
    s.layout.logo.enabled = true;
    s.layout.labels.staff_font = QStringLiteral("Noto Serif CJK \u65e5\u672c");
    s.layout.frame.radius_pct = 12.5;
    s.output.folder = QStringLiteral("/out");
    s.output.save_psd = false;
    s.output.jpg_quality = 8;
    s.output.save_player_posters = true;
    s.last_source = QStringLiteral("/photos/\u0160kola");
    s.ui_theme = QStringLiteral("light");
    ASSERT_TRUE(s.save());
    // Only ASCII reaches the file.
    for (const char c : read_all(settings_path())) ASSERT_LT(static_cast<unsigned char>(c), 0x80);

    const AppSettings back = AppSettings::load();
    std::string difference;
    EXPECT_TRUE(fields_equal(back, s, &difference)) << difference;
}

// A file's content and the change it makes to the defaults when loaded.
struct LoadCase {
    // Shown in the failure message only; it has no part in the check.
    const char* label;
    // Written to the file byte for byte, so a case can hold invalid UTF-8 or a byte-order mark.
    QByteArray content;
    // Applied to a fresh default record to build the expected result; fields it leaves alone must
    // load as their defaults.
    std::function<void(AppSettings&)> change;
};

// Content that is not a JSON object gives the plain defaults, even 200000 open brackets, which
// must not exhaust the stack. Within an object each value is judged by itself: a crop of 5 is
// passed over while ui_theme beside it is still read. Values are converted where they can be:
// 1500.7 becomes 1500, the number 2025 becomes the text "2025", and "abc" for a height leaves the
// default of 1400.
TEST(SettingsFile, LoadToleratesAnythingAndKeepsWhatIsUsable) {
    const auto none = [](AppSettings&) {};
    const LoadCase cases[] = {
        {"empty object", "{}", none},
        {"array top level", "[{\"ui_theme\": \"light\"}]", none},
        {"not JSON", "ui_theme = light", none},
        {"empty file", "", none},
        {"invalid UTF-8", "{\"ui_theme\": \"li\xffght\"}", none},
        {"deep nesting", QByteArray(200000, '['), none},
        {"crop given a number", "{\"crop\": 5, \"ui_theme\": \"light\"}", [](AppSettings& s) { s.ui_theme = "light"; }},
        {"out_height as text abc", R"({"crop": {"out_height": "abc"}})", none},
        {"out_height as 1500.7", R"({"crop": {"out_height": 1500.7}})",
         [](AppSettings& s) { s.crop.out_height = 1500; }},
        {"year as a number", R"({"layout": {"text": {"year": 2025}}})",
         [](AppSettings& s) { s.layout.text.year = "2025"; }},
        {"keys of other releases", R"({"old_feature": {"x": 1}, "crop": {"removed": true}})", none},
        {"partial sections", R"({"layout": {"artboard": {"dpi": "150"}, "frame": {"enabled": 1}}})",
         [](AppSettings& s) {
             // The text "150" is read as a number and the 1 for enabled as true. The artboard's
             // width, height and unit are not in the file and keep their defaults.
             s.layout.artboard.dpi = 150;
             s.layout.frame.enabled = true;
         }},
        {"byte-order mark", "\xef\xbb\xbf{\"ui_theme\": \"light\"}", [](AppSettings& s) { s.ui_theme = "light"; }},
    };
    for (const LoadCase& c : cases) {
        // A new home for each case, so that no settings file is left over from the case before.
        test::ScopedHome home;
        ASSERT_TRUE(write_all(settings_path(), c.content));
        const AppSettings loaded = AppSettings::load();
        AppSettings expected;
        c.change(expected);
        std::string difference;
        EXPECT_TRUE(fields_equal(loaded, expected, &difference)) << c.label << ": " << difference;
    }
    // Nothing is written into this home, so the first load finds no file; the second is given a
    // folder as its path. Both must return defaults.
    test::ScopedHome home;
    EXPECT_TRUE(fields_equal(AppSettings::load(), AppSettings{})) << "missing file";
    EXPECT_TRUE(fields_equal(AppSettings::load(home.path()), AppSettings{})) << "a folder";
}

// The crop section as stored, followed by the mode and the four framing values expected after
// loading.
struct MigrationCase {
    const char* crop;  // the crop section of the file
    const char* mode;
    double ear, head, chin, eye;
};

TEST(SettingsFile, PreviousFramingDefaultsMoveToTheCurrentOnes) {
    const MigrationCase cases[] = {
        {R"({"crop_mode": "face", "ear_margin": 0.28, "head_margin": 0.38, "chin_margin": 0.55, "eye_line_pct": 42.0})",
         "face", 0.28, 0.38, 0.65, 42.0},
        {R"({"crop_mode": "FACE ", "ear_margin": 0.28, "head_margin": 0.38, "chin_margin": 0.55, "eye_line_pct": 42.0})",
         "face", 0.28, 0.38, 0.65, 42.0},
        {R"({"crop_mode": "torso", "chin_margin": 1.15})", "torso", 0.32, 0.28, 3.35, 38.0},
        {R"({"crop_mode": "torso", "chin_margin": 1.1509})", "torso", 0.32, 0.28, 3.35, 38.0},
        {R"({"crop_mode": "torso", "chin_margin": 1.2})", "torso", 0.32, 0.28, 1.2, 38.0},
        {R"({"crop_mode": "torso", "chin_margin": 1.15, "ear_margin": 0.322})", "torso", 0.322, 0.28, 1.15, 38.0},
        {R"({"crop_mode": "full", "ear_margin": 0.9, "head_margin": 0.4, "chin_margin": 6.8, "eye_line_pct": 16.0})",
         "full", 0.9, 0.4, 7.1, 16.0},
        // An unknown mode counts as torso, and is then written as torso.
        {R"({"crop_mode": "portrait", "chin_margin": 1.15})", "torso", 0.32, 0.28, 3.35, 38.0},
        // An unknown mode that does not match stays as it was.
        {R"({"crop_mode": "portrait", "chin_margin": 2.0})", "portrait", 0.32, 0.28, 2.0, 38.0},
        // Face values under the torso mode are the operator's own.
        {R"({"crop_mode": "torso", "ear_margin": 0.28, "head_margin": 0.38, "chin_margin": 0.55, "eye_line_pct": 42.0})",
         "torso", 0.28, 0.38, 0.55, 42.0},
        {"{}", "torso", 0.32, 0.28, 3.35, 38.0},
    };
    for (const MigrationCase& c : cases) {
        test::ScopedHome home;
        ASSERT_TRUE(write_all(settings_path(), QByteArray("{\"crop\": ") + c.crop + "}"));
        const CropSettings crop = AppSettings::load().crop;
        EXPECT_EQ(crop.crop_mode, QString::fromUtf8(c.mode)) << c.crop;
        // Exact comparison works here because the stored and the expected values come from the
        // same decimal numbers.
        EXPECT_EQ(crop.ear_margin, c.ear) << c.crop;
        EXPECT_EQ(crop.head_margin, c.head) << c.crop;
        EXPECT_EQ(crop.chin_margin, c.chin) << c.crop;
        EXPECT_EQ(crop.eye_line_pct, c.eye) << c.crop;
    }
    // _apply alone (project files, presets) does not migrate.
    CropSettings crop;
    // The other three values are still the torso defaults, so load would turn this same section
    // into a chin margin of 3.35.
    _apply(crop, ordered_json::parse(R"({"chin_margin": 1.15})"));
    EXPECT_EQ(crop.chin_margin, 1.15);
}

// The command line's --settings and the desktop's import read bytes, not the
// user's file: they must get exactly what load makes of the same bytes, and
// learn when the bytes are no settings at all.
TEST(SettingsFile, SettingsFromBytesMatchLoadAndRefuseWhatIsNoObject) {
    const struct {
        const char* label;
        QByteArray bytes;
        // Whether the bytes hold a JSON object at the top level; an array or a bare number is
        // valid JSON but gives no settings.
        bool object;
    } cases[] = {
        {"empty object", "{}", true},
        {"old torso framing", R"({"crop": {"crop_mode": "torso", "chin_margin": 1.15}, "ui_theme": "light"})", true},
        {"byte-order mark", "\xef\xbb\xbf{\"ui_theme\": \"light\"}", true},
        {"array top level", "[{\"ui_theme\": \"light\"}]", false},
        {"not JSON", "ui_theme = light", false},
        {"empty", "", false},
        {"number", "12", false},
    };
    for (const auto& c : cases) {
        const std::optional<AppSettings> from_bytes = settings_from_json(c.bytes);
        EXPECT_EQ(from_bytes.has_value(), c.object) << c.label;
        // For refused bytes there is nothing to compare: load returns defaults for them and gives
        // no sign that they were unusable.
        if (!from_bytes) continue;
        test::ScopedHome home;
        ASSERT_TRUE(write_all(settings_path(), c.bytes));
        std::string difference;
        EXPECT_TRUE(fields_equal(*from_bytes, AppSettings::load(), &difference)) << c.label << ": " << difference;
    }
    // The comparison with load would also pass if neither of them moved the old values, so one
    // result is checked against a fixed number.
    EXPECT_EQ(settings_from_json(R"({"crop": {"crop_mode": "torso", "chin_margin": 1.15}})")->crop.chin_margin, 3.35)
        << "old framing defaults are moved to the current ones";
}

TEST(SettingsFile, FailedSaveReportsAndKeepsThePreviousFile) {
    test::ScopedHome home;
    ASSERT_TRUE(AppSettings{}.save());
    const QByteArray before = read_all(settings_path());
    AppSettings changed;
    changed.ui_theme = QStringLiteral("light");
    QString error;
    bool saved = true;
    {
        // The settings text is far longer than 256 bytes, so the write cannot complete. The inner
        // block lifts the limit again before the checks read the files back.
        test::ScopedFileSizeLimit full_disk(256);
        saved = changed.save(settings_path(), &error);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    // This is the strict check. The theme below would also come out as dark if the file had been
    // lost, since dark is the default.
    EXPECT_EQ(read_all(settings_path()), before);
    EXPECT_EQ(AppSettings::load().ui_theme, QStringLiteral("dark"));
}

// The width is out_height times aspect, rounded. With the default height of 1400, 4 : 5 gives 1400
// x 0.8 = 1120 and 2 : 3 gives 933.33, so 933.
TEST(CropSettings, OutWidthForEveryAspectPreset) {
    const std::pair<const char*, int> cases[] = {
        {"4 : 5  (portrait)", 1120}, {"5 : 7  (portrait)", 1000}, {"3 : 4  (portrait)", 1050},
        {"2 : 3  (portrait)", 933},  {"1 : 1  (square)", 1400},   {"5 : 4  (landscape)", 1750},
    };
    // Together with the lookup by name below, this makes sure that no preset is left out: a new
    // one fails here until its width is added.
    ASSERT_EQ(std::size(cases), ASPECT_PRESETS.size());
    for (const auto& [name, width] : cases) {
        const AspectPreset* preset = find_aspect_preset(QString::fromUtf8(name));
        ASSERT_NE(preset, nullptr) << name;
        CropSettings crop;
        crop.aspect = preset->aspect;
        EXPECT_EQ(crop.out_width(), width) << name;
    }
    // Halves go to the even neighbour; never below 1.
    const std::tuple<int, double, int> more[] = {{5, 0.5, 2}, {7, 0.5, 4}, {3, 0.5, 2},
                                                 {1, 0.1, 1}, {0, 0.8, 1}, {10, -1.0, 1}};
    // 5 x 0.5 = 2.5 goes to 2 and 7 x 0.5 = 3.5 goes to 4, while 1 x 0.1 rounds to 0 and is raised
    // to 1. A zero height or a negative aspect also ends at 1.
    for (const auto& [height, aspect, width] : more) {
        CropSettings crop;
        crop.out_height = height;
        crop.aspect = aspect;
        EXPECT_EQ(crop.out_width(), width) << height << " x " << aspect;
    }
}

// Stored names are matched without regard to case or surrounding spaces, and an empty or unknown
// name counts as torso. Applying an empty name applies the stored mode again, so " Full " becomes
// full; an unknown name such as bust gives torso even when face is stored.
TEST(CropSettings, ModeKeysAndApplyingAMode) {
    const std::pair<const char*, const char*> keys[] = {
        {"face", "face"}, {" Full\t", "full"}, {"", "torso"}, {"portrait", "torso"}, {"TORSO", "torso"}};
    for (const auto& [stored, key] : keys) {
        CropSettings crop;
        crop.crop_mode = QString::fromUtf8(stored);
        EXPECT_EQ(crop.mode_key(), QString::fromUtf8(key)) << stored;
    }

    struct Case {
        const char* stored;
        const char* given;
        const char* result;
    };
    const Case cases[] = {
        {"torso", "FACE", "face"}, {"face", "", "face"},      {" Full ", "", "full"},
        {"", "", "torso"},         {"face", "bust", "torso"}, {"nothing", "", "torso"},
    };
    for (const Case& c : cases) {
        CropSettings crop;
        crop.crop_mode = QString::fromUtf8(c.stored);
        // No mode uses -1, so a framing value that apply_crop_mode fails to set is caught below.
        crop.ear_margin = crop.head_margin = crop.chin_margin = crop.eye_line_pct = -1.0;
        crop.apply_crop_mode(QString::fromUtf8(c.given));
        const CropMode* mode = find_crop_mode(QString::fromUtf8(c.result));
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(crop.crop_mode, mode->key) << c.stored << " / " << c.given;
        EXPECT_EQ(crop.ear_margin, mode->ear_margin) << c.stored << " / " << c.given;
        EXPECT_EQ(crop.head_margin, mode->head_margin) << c.stored << " / " << c.given;
        EXPECT_EQ(crop.chin_margin, mode->chin_margin) << c.stored << " / " << c.given;
        EXPECT_EQ(crop.eye_line_pct, mode->eye_line_pct) << c.stored << " / " << c.given;
    }
    // The record's framing defaults are those of the default mode.
    CropSettings defaults;
    CropSettings applied;
    applied.apply_crop_mode(DEFAULT_CROP_MODE);
    // This compares the whole record, so it also shows that applying a mode changes nothing
    // outside the framing. Changing the default mode's values in the table means changing the
    // record's defaults as well.
    EXPECT_TRUE(fields_equal(defaults, applied));
}

TEST(TextSettings, TitleTextForOneClass) {
    struct Case {
        const char* templ;
        const char* year;
        const char* class_name;
        const char* title;
    };
    const Case cases[] = {
        {"{class} \u2014 {year}", "2025", "3A", "3A \u2014 2025"},
        {"{class} \u2014 {year}", "", "3A", "3A"},
        {"{class} \u2014 {year}", "", "3A |", "3A"},
        {"{class} \u2014 {year}", "2025", "", "2025"},
        {"{year} \u00b7 {class}", "2024", "", "2024"},
        {"  Class\t{class}\n\n{year}  ", "2025", "4B", "Class 4B 2025"},
        {"{class} / {class}", "", "x", "x / x"},
        {"- \u2013 , | \u00b7 {class} \u2014", "", "Grade 5 - Blue", "Grade 5 - Blue"},
        {"{class}", "", "-|-", ""},
        {"Team {class} ({year})", "2025", "U12", "Team U12 (2025)"},
    };
    for (const Case& c : cases) {
        TextSettings text;
        text.template_ = QString::fromUtf8(c.templ);
        text.year = QString::fromUtf8(c.year);
        EXPECT_EQ(text.render(QString::fromUtf8(c.class_name)).toStdString(), std::string(c.title))
            << c.templ << " / " << c.class_name;
    }
    EXPECT_EQ(TextSettings{}.year, QString::number(QDate::currentDate().year()));
}

// Names are trimmed. Staff use staff_font unless it is blank, and then font; learners use font and
// never staff_font. A blank font gives Arial.
TEST(LabelSettings, FontForEachRole) {
    struct Case {
        const char* font;
        const char* staff_font;
        const char* role;
        const char* result;
    };
    const Case cases[] = {
        {"Arial", "", "staff", "Arial"},          {"Arial", "  Georgia ", "staff", "Georgia"},
        {"Arial", "Georgia", "learner", "Arial"}, {" Verdana ", "   ", "staff", "Verdana"},
        {"  ", "", "learner", "Arial"},           {"", "Georgia", "learner", "Arial"},
    };
    for (const Case& c : cases) {
        LabelSettings labels;
        labels.font = QString::fromUtf8(c.font);
        labels.staff_font = QString::fromUtf8(c.staff_font);
        EXPECT_EQ(labels.font_for(QString::fromUtf8(c.role)), QString::fromUtf8(c.result))
            << c.font << " / " << c.staff_font << " / " << c.role;
    }
}

TEST(Units, ArtboardSizesInPixels) {
    struct Case {
        const char* preset;
        // Used only when the preset has no size of its own, as with Custom or a name that is not
        // in the table. The odd sizes in the preset rows would show up in the result if they were
        // used.
        double width, height;
        const char* unit;
        int dpi;
        int px_width, px_height;
    };
    // A4 landscape at 300 dpi is 297 / 25.4 x 300 = 3507.87, so 3508. Presets in pixels ignore the
    // dpi, and an empty unit means pixels as well, which is why 640 x 480 survives a dpi of 0. The
    // 50 cm side is 1968.504 pixels before rounding, just over the half, so it gives 1969 and not
    // the even 1968.
    const Case cases[] = {
        {"A4 landscape", 1, 1, "px", 300, 3508, 2480},
        {"A4 portrait", 1, 1, "px", 300, 2480, 3508},
        {"Letter landscape", 0, 0, "", 300, 3300, 2550},
        {"1920 \u00d7 1080 px", 5, 5, "in", 300, 1920, 1080},
        {"1920 \u00d7 1080 px", 5, 5, "in", 72, 1920, 1080},
        {"12 \u00d7 12 in square", 0, 0, "", 150, 1800, 1800},
        // 100 cm is 39.37 in: 3937.0 x 1968.5 pixels at 100 dpi.
        {"Poster of our own", 100, 50, "cm", 100, 3937, 1969},
        {"Custom", 100, 50, "CM", 100, 3937, 1969},
        {"Poster of our own", 100, 50, "mm", 100, 394, 197},
        {"Custom", 297, 210, "mm", 300, 3508, 2480},
        {"Custom", 8.5, 11, "in", 300, 2550, 3300},
        {"Custom", 640, 480, "", 0, 640, 480},
        {"Custom", 640, 480, "furlong", 254, 6400, 4800},  // unknown units are millimetres
        {"Custom", 0, -5, "px", 300, 1, 1},
        {"a4 landscape", 10, 20, "px", 300, 10, 20},  // names match exactly
    };
    for (const Case& c : cases) {
        const PixelSize size =
            artboard_pixels(QString::fromUtf8(c.preset), c.width, c.height, QString::fromUtf8(c.unit), c.dpi);
        EXPECT_EQ(size, (PixelSize{c.px_width, c.px_height})) << c.preset << " " << c.unit << " " << c.dpi;
    }
    ArtboardSettings artboard;
    EXPECT_EQ(artboard.size_px(), (PixelSize{3508, 2480}));
    artboard.dpi = 0;  // taken as 1 dpi
    // 297 / 25.4 = 11.69 gives 12 and 210 / 25.4 = 8.27 gives 8.
    EXPECT_EQ(artboard.size_px(), (PixelSize{12, 8}));
}

TEST(Units, ConversionsBothWays) {
    struct Case {
        double value;
        const char* unit;
        int dpi;
        int px;
    };
    // Results are whole pixels, with halves going to the even neighbour: 0.5 in at 5 dpi is 2.5,
    // so 2, and 1.5 in is 7.5, so 8. They are held between 1 and the largest int, and a dpi below
    // 1 counts as 1.
    const Case to_px[] = {
        {2.5, "px", 300, 2}, {3.5, "px", 300, 4},    {0.4, "px", 300, 1},           {-20, "in", 300, 1},
        {1, "in", 300, 300}, {2.54, "cm", 100, 100}, {25.4, "mm", 72, 72},          {1, "IN", -3, 1},
        {0.5, "in", 5, 2},   {1.5, "in", 5, 8},      {1e12, "px", 300, 2147483647},
    };
    for (const Case& c : to_px)
        EXPECT_EQ(px_from_unit(c.value, QString::fromUtf8(c.unit), c.dpi), c.px)
            << c.value << " " << c.unit << " " << c.dpi;

    struct Back {
        double px;
        const char* unit;
        int dpi;
        double value;
    };
    // This direction neither rounds nor raises small values. "pt" is not a known unit and is
    // treated as millimetres, so 72 pixels at 72 dpi give 25.4.
    const Back from_px[] = {
        {3508, "px", 300, 3508.0}, {600, "in", 300, 2.0}, {100, "cm", 100, 2.54}, {72, "mm", 72, 25.4},
        {72, "pt", 72, 25.4},      {150, "", 0, 150.0},   {5, "in", 0, 5.0},
    };
    for (const Back& c : from_px)
        EXPECT_DOUBLE_EQ(unit_from_px(c.px, QString::fromUtf8(c.unit), c.dpi), c.value)
            << c.px << " " << c.unit << " " << c.dpi;
    // Unrounded: A4 width at 300 dpi and back.
    EXPECT_NEAR(unit_from_px(3508, "mm", 300), 297.0107, 1e-4);
}

// 1e15 + 0.5 can still be held exactly in a double, so it is a true half and goes to the even
// 1e15. -0.0 and 0.0 compare equal, so the sign of a zero result is not checked.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    const std::pair<double, double> cases[] = {
        {0.5, 0.0},   {1.5, 2.0},    {2.5, 2.0},    {-0.5, -0.0},       {-1.5, -2.0},
        {-2.5, -2.0}, {2.4999, 2.0}, {2.5001, 3.0}, {1e15 + 0.5, 1e15}, {7.0, 7.0},
    };
    for (const auto& [x, r] : cases) EXPECT_EQ(round_half_even(x), r) << x;
    EXPECT_EQ(round_half_even_int(3507.87), 3508);
    // Converting a double outside the range of int, or a NaN, is undefined in C++, so these must
    // be dealt with before the conversion: too small gives INT_MIN and NaN gives 0.
    EXPECT_EQ(round_half_even_int(-1e300), INT_MIN);
    EXPECT_EQ(round_half_even_int(std::nan("")), 0);
}

// The defaults stand both in the records and in the preset tables; this fails when one is changed
// without the other.
TEST(Tables, RecordDefaultsAgreeWithTheTables) {
    const CropSettings crop;
    // Has to be an ASSERT, because the pointer is dereferenced two lines further on.
    ASSERT_NE(find_aspect_preset(DEFAULT_ASPECT), nullptr);
    EXPECT_EQ(crop.aspect_name, DEFAULT_ASPECT);
    EXPECT_EQ(crop.aspect, find_aspect_preset(DEFAULT_ASPECT)->aspect);
    EXPECT_EQ(crop.crop_mode, DEFAULT_CROP_MODE);

    const ArtboardSettings artboard;
    const ArtboardPreset* preset = find_artboard_preset(DEFAULT_ARTBOARD_PRESET);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(artboard.preset, preset->name);
    EXPECT_EQ(artboard.unit, preset->unit);
    EXPECT_EQ(artboard.width, preset->width);
    EXPECT_EQ(artboard.height, preset->height);
    // Having no size is what makes artboard_pixels use the width, height and unit it is given.
    EXPECT_FALSE(find_artboard_preset("Custom")->has_size());
    EXPECT_EQ(ARTBOARD_PRESETS.back().name, QStringLiteral("Custom"));

    const LayoutSettings layout;
    // The default anchors must be names from the ANCHORS table. Labels are not in this list
    // because they have a position and an alignment instead of an anchor.
    for (const QString& anchor : {layout.bg_anchor, layout.text.anchor, layout.logo.anchor})
        EXPECT_TRUE(ANCHORS.contains(anchor)) << anchor.toStdString();
}

}  // namespace
}  // namespace bc
