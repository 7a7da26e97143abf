#pragma once
// The application settings: every choice of the operator that is not tied to a
// single portrait, the fixed tables that give them their vocabulary, and the
// artboard unit conversions.
//
// The records are plain structs with a default for every field; a default
// constructed AppSettings is a valid configuration. Their fields are listed
// once more, in the same order, in core/base/record_fields.h, which drives the JSON
// writer, the tolerant reader _apply and the test equality. Keep the two in step
// when a field is added.
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/base/memory_budget.h"
#include "core/base/record_fields.h"
#include "core/base/user_folder.h"

namespace bc {

// The current calendar year as four digits, e.g. "2025".
QString current_year_text();

// ---------------------------------------------------------------------------
// Fixed tables. All are ordered: the order is that of every menu and combo
// box built from them.

struct AspectPreset {
    QString name;
    double aspect = 1.0;  // width / height
};
// Each name has two spaces before the parenthesis.
inline const std::vector<AspectPreset> ASPECT_PRESETS = {
    {QStringLiteral("4 : 5  (portrait)"), 0.8},  {QStringLiteral("5 : 7  (portrait)"), 5.0 / 7.0},
    {QStringLiteral("3 : 4  (portrait)"), 0.75}, {QStringLiteral("2 : 3  (portrait)"), 2.0 / 3.0},
    {QStringLiteral("1 : 1  (square)"), 1.0},    {QStringLiteral("5 : 4  (landscape)"), 1.25},
};
inline const QString DEFAULT_ASPECT = QStringLiteral("4 : 5  (portrait)");
// The preset of that exact name, or nullptr.
const AspectPreset* find_aspect_preset(const QString& name);

// One crop mode: its key, its label and the framing values it sets.
struct CropMode {
    QString key;
    QString label;
    double ear_margin = 0.0;
    double head_margin = 0.0;
    double chin_margin = 0.0;
    double eye_line_pct = 0.0;
};
inline const std::vector<CropMode> CROP_MODES = {
    {QStringLiteral("face"), QStringLiteral("Face crop"), 0.28, 0.38, 0.65, 42.0},
    {QStringLiteral("torso"), QStringLiteral("Torso and head crop"), 0.32, 0.28, 3.35, 38.0},
    {QStringLiteral("full"), QStringLiteral("Full-body crop"), 0.9, 0.4, 7.1, 16.0},
};
inline const QString DEFAULT_CROP_MODE = QStringLiteral("torso");
// The mode with that exact key in CROP_MODES, or nullptr.
const CropMode* find_crop_mode(const QString& key);

struct ArtboardPreset {
    QString name;
    QString unit;  // empty for "Custom": the record's own width, height and unit
    double width = 0.0;
    double height = 0.0;
    bool has_size() const { return !unit.isEmpty(); }
};
inline const std::vector<ArtboardPreset> ARTBOARD_PRESETS = {
    {QStringLiteral("A5 landscape"), QStringLiteral("mm"), 210, 148},
    {QStringLiteral("A5 portrait"), QStringLiteral("mm"), 148, 210},
    {QStringLiteral("A4 landscape"), QStringLiteral("mm"), 297, 210},
    {QStringLiteral("A4 portrait"), QStringLiteral("mm"), 210, 297},
    {QStringLiteral("A3 landscape"), QStringLiteral("mm"), 420, 297},
    {QStringLiteral("A3 portrait"), QStringLiteral("mm"), 297, 420},
    {QStringLiteral("A2 landscape"), QStringLiteral("mm"), 594, 420},
    {QStringLiteral("A2 portrait"), QStringLiteral("mm"), 420, 594},
    {QStringLiteral("Letter landscape"), QStringLiteral("in"), 11, 8.5},
    {QStringLiteral("Letter portrait"), QStringLiteral("in"), 8.5, 11},
    {QStringLiteral("Tabloid landscape"), QStringLiteral("in"), 17, 11},
    {QStringLiteral("Tabloid portrait"), QStringLiteral("in"), 11, 17},
    {QStringLiteral("12 × 12 in square"), QStringLiteral("in"), 12, 12},
    {QStringLiteral("1920 × 1080 px"), QStringLiteral("px"), 1920, 1080},
    {QStringLiteral("Custom"), QString(), 0, 0},
};
inline const QString DEFAULT_ARTBOARD_PRESET = QStringLiteral("A4 landscape");
inline const QStringList ARTBOARD_UNITS = {QStringLiteral("px"), QStringLiteral("mm"), QStringLiteral("cm"),
                                           QStringLiteral("in")};
// The preset of that exact name, or nullptr.
const ArtboardPreset* find_artboard_preset(const QString& name);

// The colour every colour setting starts with (titles, captions, frames).
inline const QString DEFAULT_COLOR = QStringLiteral("#ffffff");

// The nine anchor names, row by row from the top left.
inline const QStringList ANCHORS = {
    QStringLiteral("top-left"),    QStringLiteral("top-center"),    QStringLiteral("top-right"),
    QStringLiteral("middle-left"), QStringLiteral("middle-center"), QStringLiteral("middle-right"),
    QStringLiteral("bottom-left"), QStringLiteral("bottom-center"), QStringLiteral("bottom-right"),
};

// "<home>/.larkspan/settings.json".
inline QString settings_path() { return larkspan_path(QStringLiteral("settings.json")); }

// ---------------------------------------------------------------------------
// Unit conversions. The unit is lower-cased first and an empty unit counts as
// "px"; dpi is taken as at least 1. Units other than px, in and cm are read as
// mm.

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Whole pixels, rounded half to even, at least 1.
int px_from_unit(double value, const QString& unit, int dpi);
// A length in the unit; not rounded.
double unit_from_px(double px, const QString& unit, int dpi);
// The preset's own size when it is a known preset with a size, otherwise the
// given width and height in the given unit.
PixelSize artboard_pixels(const QString& preset, double width, double height, const QString& unit, int dpi);

// ---------------------------------------------------------------------------
// Records, fields in file order.

struct CropSettings {
    QString aspect_name = QStringLiteral("4 : 5  (portrait)");
    double aspect = 0.8;
    QString crop_mode = QStringLiteral("torso");
    double ear_margin = 0.32;
    double head_margin = 0.28;
    double chin_margin = 3.35;
    QString detector = QStringLiteral("auto");  // "auto", "yunet", "mediapipe" or "haar"
    double min_score = 0.45;
    double sensitivity = 0.65;
    QString model_path;  // empty: the managed model
    bool align_eyes = true;
    double eye_line_pct = 38.0;
    int out_height = 1400;
    int jpeg_quality = 95;

    // out_height x aspect, rounded half to even, at least 1.
    int out_width() const;
    // crop_mode trimmed and lower-cased; "torso" when empty or unknown.
    QString mode_key() const;
    // Sets crop_mode to the key of mode (or of crop_mode when mode is empty,
    // "torso" when both are) and copies that mode's four framing values.
    void apply_crop_mode(const QString& mode = QString());

    friend bool operator==(const CropSettings&, const CropSettings&) = default;
};

template <RecordOf<CropSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("aspect_name", r.aspect_name);
    v("aspect", r.aspect);
    v("crop_mode", r.crop_mode);
    v("ear_margin", r.ear_margin);
    v("head_margin", r.head_margin);
    v("chin_margin", r.chin_margin);
    v("detector", r.detector);
    v("min_score", r.min_score);
    v("sensitivity", r.sensitivity);
    v("model_path", r.model_path);
    v("align_eyes", r.align_eyes);
    v("eye_line_pct", r.eye_line_pct);
    v("out_height", r.out_height);
    v("jpeg_quality", r.jpeg_quality);
}

struct ArtboardSettings {
    QString preset = QStringLiteral("A4 landscape");
    double width = 297.0;
    double height = 210.0;
    QString unit = QStringLiteral("mm");
    int dpi = 300;

    PixelSize size_px() const;

    friend bool operator==(const ArtboardSettings&, const ArtboardSettings&) = default;
};

template <RecordOf<ArtboardSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("preset", r.preset);
    v("width", r.width);
    v("height", r.height);
    v("unit", r.unit);
    v("dpi", r.dpi);
}

struct TextSettings {
    bool enabled = true;
    // Written as "template" in files; the C++ keyword forces the underscore.
    QString template_ = QStringLiteral("{class} — {year}");
    QString year = current_year_text();
    QString font = QStringLiteral("Arial");
    double size_pct = 4.5;  // percent of canvas height
    QString color = DEFAULT_COLOR;
    QString anchor = QStringLiteral("bottom-center");
    double offset_x_pct = 0.0;
    double offset_y_pct = 0.0;

    // The title for one class: placeholders replaced, white space collapsed,
    // spaces and separators (- – — , · |) stripped from both ends.
    QString render(const QString& class_name) const;

    friend bool operator==(const TextSettings&, const TextSettings&) = default;
};

template <RecordOf<TextSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("enabled", r.enabled);
    v("template", r.template_);
    v("year", r.year);
    v("font", r.font);
    v("size_pct", r.size_pct);
    v("color", r.color);
    v("anchor", r.anchor);
    v("offset_x_pct", r.offset_x_pct);
    v("offset_y_pct", r.offset_y_pct);
}

struct LogoSettings {
    bool enabled = false;
    QString path;
    double width_pct = 12.0;  // percent of canvas width
    QString anchor = QStringLiteral("top-right");
    double offset_x_pct = 0.0;
    double offset_y_pct = 0.0;

    friend bool operator==(const LogoSettings&, const LogoSettings&) = default;
};

template <RecordOf<LogoSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("enabled", r.enabled);
    v("path", r.path);
    v("width_pct", r.width_pct);
    v("anchor", r.anchor);
    v("offset_x_pct", r.offset_x_pct);
    v("offset_y_pct", r.offset_y_pct);
}

struct LabelSettings {
    bool enabled = false;        // captions under learners
    bool staff_enabled = false;  // captions under staff
    QString font = QStringLiteral("Arial");
    QString staff_font;     // empty: staff use font
    double size_pct = 1.5;  // percent of canvas height
    QString color = DEFAULT_COLOR;
    double gap_pct = 0.8;                        // percent of canvas height
    QString position = QStringLiteral("below");  // "below", "above", "on-bottom", "on-top"
    QString align = QStringLiteral("center");    // "left", "center", "right"

    // staff_font trimmed for role "staff" when it is not blank; otherwise font
    // trimmed, or "Arial" when that is blank.
    QString font_for(const QString& role) const;

    friend bool operator==(const LabelSettings&, const LabelSettings&) = default;
};

template <RecordOf<LabelSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("enabled", r.enabled);
    v("staff_enabled", r.staff_enabled);
    v("font", r.font);
    v("staff_font", r.staff_font);
    v("size_pct", r.size_pct);
    v("color", r.color);
    v("gap_pct", r.gap_pct);
    v("position", r.position);
    v("align", r.align);
}

struct FrameSettings {
    bool enabled = false;
    double width_pct = 0.6;   // percent of the portrait cell width
    double radius_pct = 0.0;  // percent of the portrait cell width
    QString color = DEFAULT_COLOR;

    friend bool operator==(const FrameSettings&, const FrameSettings&) = default;
};

template <RecordOf<FrameSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("enabled", r.enabled);
    v("width_pct", r.width_pct);
    v("radius_pct", r.radius_pct);
    v("color", r.color);
}

struct LayoutSettings {
    ArtboardSettings artboard;
    QString background;
    bool apply_background_to_all = true;
    QString bg_fit = QStringLiteral("cover");  // "cover", "contain", "stretch", "custom"
    double bg_width_pct = 100.0;
    QString bg_anchor = QStringLiteral("middle-center");
    double bg_offset_x_pct = 0.0;
    double bg_offset_y_pct = 0.0;
    double margin_pct = 6.0;
    double gutter_pct = 2.5;
    double grid_offset_x_pct = 0.0;
    double grid_offset_y_pct = 0.0;
    double grid_scale_pct = 100.0;
    double reserve_top_pct = 0.0;
    double reserve_bottom_pct = 12.0;
    int max_columns = 0;                            // 0: automatic
    QString staff_place = QStringLiteral("above");  // "above", "below", "left", "right"
    double staff_scale = 140.0;
    QString sheet_mode = QStringLiteral("class");  // "class" or "team"
    TextSettings text;
    LogoSettings logo;
    LabelSettings labels;
    FrameSettings frame;

    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;
};

template <RecordOf<LayoutSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("artboard", r.artboard);
    v("background", r.background);
    v("apply_background_to_all", r.apply_background_to_all);
    v("bg_fit", r.bg_fit);
    v("bg_width_pct", r.bg_width_pct);
    v("bg_anchor", r.bg_anchor);
    v("bg_offset_x_pct", r.bg_offset_x_pct);
    v("bg_offset_y_pct", r.bg_offset_y_pct);
    v("margin_pct", r.margin_pct);
    v("gutter_pct", r.gutter_pct);
    v("grid_offset_x_pct", r.grid_offset_x_pct);
    v("grid_offset_y_pct", r.grid_offset_y_pct);
    v("grid_scale_pct", r.grid_scale_pct);
    v("reserve_top_pct", r.reserve_top_pct);
    v("reserve_bottom_pct", r.reserve_bottom_pct);
    v("max_columns", r.max_columns);
    v("staff_place", r.staff_place);
    v("staff_scale", r.staff_scale);
    v("sheet_mode", r.sheet_mode);
    v("text", r.text);
    v("logo", r.logo);
    v("labels", r.labels);
    v("frame", r.frame);
}

struct OutputSettings {
    QString folder;
    bool save_psd = true;
    bool save_jpg = true;
    int jpg_quality = 12;  // Photoshop's 0 to 12 scale
    bool close_after_save = true;
    bool save_proof_pdf = true;
    bool save_memory_mates = false;
    bool save_player_posters = false;

    friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

template <RecordOf<OutputSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("folder", r.folder);
    v("save_psd", r.save_psd);
    v("save_jpg", r.save_jpg);
    v("jpg_quality", r.jpg_quality);
    v("close_after_save", r.close_after_save);
    v("save_proof_pdf", r.save_proof_pdf);
    v("save_memory_mates", r.save_memory_mates);
    v("save_player_posters", r.save_player_posters);
}

struct AppSettings {
    CropSettings crop;
    LayoutSettings layout;
    OutputSettings output;
    QString last_source;
    QString ui_theme = QStringLiteral("dark");
    QString ui_shell = QStringLiteral("bench");
    // The most memory decoded pictures may hold at once, in MiB, whatever the
    // number of cores (core/base/memory_budget.h); below 64 counts as 64.
    int memory_limit_mb = DEFAULT_MEMORY_LIMIT_MB;

    // Writes the whole record as the settings file, atomically, creating
    // missing parent folders. Returns false on a write failure, with error
    // (if given) set to the reason; the previous file is then left whole.
    bool save(const QString& path = settings_path(), QString* error = nullptr) const;
    // Never fails: the defaults for a missing, unreadable or malformed file,
    // otherwise the defaults updated from the file, with old framing
    // defaults moved to the current ones.
    static AppSettings load(const QString& path = settings_path());

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

template <RecordOf<AppSettings> R, class V>
void visit_fields(R& r, V&& v) {
    v("crop", r.crop);
    v("layout", r.layout);
    v("output", r.output);
    v("last_source", r.last_source);
    v("ui_theme", r.ui_theme);
    v("ui_shell", r.ui_shell);
    v("memory_limit_mb", r.memory_limit_mb);
}

// The settings a settings file's bytes hold: the defaults updated from the JSON
// object (tolerantly, as _apply reads), with old framing defaults moved to the
// current ones. Nothing when the bytes are not a JSON object. Shared by load,
// the command line's --settings and the desktop's settings import.
std::optional<AppSettings> settings_from_json(const QByteArray& bytes);

}  // namespace bc
