#include "core/sheets/class_job_record.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QDir>
#include <QFileInfo>

#include "core/crops/crop_export.h"
#include "core/layout/layout.h"
#include "core/project/project.h"
#include "core/sheets/caption_size.h"
#include "core/sheets/photoshop_fonts.h"
#include "core/sheets/sheets_internal.h"

namespace bc {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

ordered_json names_json(const QStringList& names) {
    ordered_json out = ordered_json::array();
    for (const QString& n : names) out.push_back(utf8(n));
    return out;
}

double dp2(double value) { return _round_to(value, 2); }

ordered_json rect_json(const Rect& r) { return ordered_json::array({dp2(r.x), dp2(r.y), dp2(r.w), dp2(r.h)}); }

// Text of nothing but spaces counts as unset; other text is returned trimmed.
QString or_default(const QString& value, const QString& fallback) {
    const QString t = value.trimmed();
    return t.isEmpty() ? fallback : t;
}

// Case and outer spaces are ignored, and whatever is neither left nor right, empty text included,
// is centred.
QString justification_for_align(const QString& align) {
    const QString a = align.trimmed().toLower();
    if (a == QLatin1String("left")) return QStringLiteral("LEFT");
    if (a == QLatin1String("right")) return QStringLiteral("RIGHT");
    return QStringLiteral("CENTER");
}

// folder / file in the platform's own form, made absolute.
QString output_path(const QString& folder, const QString& file) {
    // absoluteFilePath leaves an already absolute file name alone, and cleanPath then resolves "."
    // and ".." parts.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absoluteFilePath(file)));
}

// A path the record hands to Photoshop: absolute (Photoshop would resolve a
// relative one against its own folder), ~ taken as the home folder, in the
// platform's own form; empty stays empty.
QString record_path(const QString& path) {
    const QString given = path.trimmed();
    if (given.isEmpty()) return {};
    // Only a lone ~ or one followed by a slash is expanded. mid(1) drops just the ~, so
    // "~/logo.png" becomes the home folder plus "/logo.png", while "~other/logo.png" is treated as
    // an ordinary relative name.
    QString expanded = given;
    if (given == QLatin1String("~"))
        expanded = QDir::homePath();
    else if (given.startsWith(QLatin1String("~/")) || given.startsWith(QLatin1String("~\\")))
        expanded = QDir::homePath() + given.mid(1);
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(expanded).absoluteFilePath()));
}

// JSON has no NaN or infinity and the library writes them as null, so a number needed by the
// reader is replaced beforehand.
double finite_or(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

// Accepts what QColor can parse, names included: "red" gives "#ff0000". HexRgb leaves out
// transparency, so "#80ff0000" gives the same, and unreadable text becomes white.
QString _hex_colour(const QString& colour) {
    const QColor c = QColor::fromString(colour.trimmed());
    return c.isValid() ? c.name(QColor::HexRgb) : QStringLiteral("#ffffff");
}

namespace {

// The resolution written when the artboard's is not a positive number.
constexpr int DEFAULT_DPI = 300;
// Decimals of the logo's aspect in the record (rectangles and sizes get two).
constexpr int ASPECT_DECIMALS = 6;
// The narrowest logo aspect logo_rect places.
constexpr double MIN_LOGO_ASPECT = 0.01;

// One entry per crop file while the layout has places: file, rectangle,
// printed name, role, caption font and its Photoshop names, and the caption
// rectangle when that role's captions are on and the layout gave one.
ordered_json portraits_json(const ClassJob& job, const QStringList& crop_files, const SheetInputs& in, const Grid& grid,
                            const LayoutSettings& ls, double ch) {
    const LabelSettings& labels = ls.labels;
    const RefList<const CropItem> items = job.included_items();
    const std::size_t placed =
        std::min({static_cast<std::size_t>(crop_files.size()), grid.portraits.size(), items.size()});
    ordered_json portraits = ordered_json::array();
    for (std::size_t i = 0; i < placed; ++i) {
        const QString role = in.roles[static_cast<qsizetype>(i)];
        const bool staff = role == ROLE_STAFF;
        const QString font = labels.font_for(role);
        ordered_json entry;
        entry["file"] = utf8(record_path(crop_files[static_cast<qsizetype>(i)]));
        // The crop's size as the export wrote it: Photoshop, which opens the
        // crops after this program has handed over, refuses a file of another
        // size (replaced meanwhile, perhaps by another child's crop).
        if (const QFileInfo crop(crop_files[static_cast<qsizetype>(i)]); crop.isFile())
            entry["file_size"] = qint64(crop.size());
        entry["rect"] = rect_json(grid.portraits[i]);
        entry["name"] = utf8(items[i].printed_name());
        entry["role"] = utf8(role);
        entry["font"] = utf8(font);
        entry["fonts"] = names_json(photoshop_font_candidates(font));
        const bool captions_on = staff ? labels.staff_enabled : labels.enabled;
        if (captions_on && i < grid.labels.size()) {
            const Rect& label = grid.labels[i];
            if (label.w > 1.0 && label.h > 1.0) {
                entry["label_rect"] = rect_json(label);
                // The text size this caption holds: smaller than "labels"
                // "size" when the band shrank with its sheet or the name is
                // wider than the portrait.
                entry["label_size"] = dp2(caption_size_px(label, items[i].printed_name(), font, ls, ch).px);
            }
        }
        portraits.push_back(std::move(entry));
    }
    return portraits;
}

ordered_json grid_json(const Grid& grid, const SheetInputs& in, const LayoutSettings& ls, double cw, double ch) {
    // The library reads a braced list as an object only if each element is a pair starting with a
    // string; one element of another shape would turn the whole section into an array. Gutter and
    // margin are shares of the width, the reserves shares of the height: a margin of 2 percent on
    // a canvas 6000 wide is 120.
    return {
        {"cols", grid.cols},
        {"rows", grid.rows},
        {"gutter", ls.gutter_pct / 100.0 * cw},
        {"margin", ls.margin_pct / 100.0 * cw},
        {"reserve_top", ls.reserve_top_pct / 100.0 * ch},
        {"reserve_bottom", ls.reserve_bottom_pct / 100.0 * ch},
        {"staff_place", utf8(in.staff_place)},
        {"staff_scale", in.staff_scale},
    };
}

// Frame width and radius are fractions of the portrait cell's width.
ordered_json frame_json(const FrameSettings& frame, const Grid& grid) {
    // The floor of 1 keeps the frame measures meaningful for a grid without usable cells. In a
    // cell 500 wide, a width of 2 percent gives 10.
    const double cell = std::max(1.0, grid.cell_w);
    return {
        {"enabled", frame.enabled},
        {"width", frame.width_pct / 100.0 * cell},
        {"radius", frame.radius_pct / 100.0 * cell},
        {"color", utf8(_hex_colour(frame.color))},
    };
}

// Where the background goes, for an image of background_size (1 x 1 when
// unknown, so the composing script places the real image by the same rules).
ordered_json background_place_json(const LayoutSettings& ls, std::optional<QSizeF> background_size, double cw,
                                   double ch) {
    const double iw = background_size ? finite_or(background_size->width(), 1.0) : 1.0;
    const double ih = background_size ? finite_or(background_size->height(), 1.0) : 1.0;
    // Both sides are raised to at least 1 before the call, so a zero or negative image size does
    // not reach the placement rules.
    Rect r = background_rect(cw, ch, std::max(1.0, iw), std::max(1.0, ih), ls);
    // A tiny result still gets one pixel each way, so the written rectangle has an area.
    r.w = std::max(1.0, r.w);
    r.h = std::max(1.0, r.h);
    return {
        {"fit", utf8(or_default(ls.bg_fit, QStringLiteral("cover")))},
        {"rect", rect_json(r)},
        {"image_w", dp2(iw)},
        {"image_h", dp2(ih)},
        {"width_pct", ls.bg_width_pct},
        {"anchor", utf8(ls.bg_anchor)},
        {"offset_x_pct", ls.bg_offset_x_pct},
        {"offset_y_pct", ls.bg_offset_y_pct},
        {"margin_pct", ls.margin_pct},
    };
}

ordered_json title_json(const ClassJob& job, const LayoutSettings& ls, double cw, double ch) {
    // y is the text's baseline, not the top of its box, and t.size comes from the same call, so
    // position and size belong together.
    const TitlePosition t = title_position(cw, ch, ls);
    const QString font = or_default(ls.text.font, QStringLiteral("Arial"));
    return {
        {"text", utf8(job.display_title(ls.text))},
        {"x", dp2(t.x)},
        {"y", dp2(t.baseline)},
        {"size", dp2(t.size)},
        {"font", utf8(font)},
        {"fonts", names_json(photoshop_font_candidates(font))},
        {"color", utf8(_hex_colour(ls.text.color))},
        {"justification", utf8(t.justification)},
    };
}

ordered_json logo_json(const LayoutSettings& ls, const Rect& logo, double logo_aspect) {
    // The aspect logo_rect placed the logo with.
    const double used = std::isfinite(logo_aspect) ? std::max(MIN_LOGO_ASPECT, logo_aspect) : 1.0;
    // A NaN or infinite aspect is written as 1 and one of 0.001 as 0.01. Six decimals matter for a
    // ratio: a third cut to 0.33 is 1 percent off, or 6 pixels on a side of 600.
    return {
        {"file", utf8(record_path(ls.logo.path))}, {"rect", rect_json(logo)},
        {"width_pct", ls.logo.width_pct},          {"aspect", _round_to(used, ASPECT_DECIMALS)},
        {"anchor", utf8(ls.logo.anchor)},          {"offset_x_pct", ls.logo.offset_x_pct},
        {"offset_y_pct", ls.logo.offset_y_pct},    {"margin_pct", ls.margin_pct},
    };
}

// Holds the sheet-wide caption style, with fonts for both roles even if only one has captions. The
// size is a share of the canvas height: 1.5 percent of 4000 is 60.
ordered_json labels_json(const LabelSettings& labels, double ch) {
    const QString font = labels.font_for(ROLE_LEARNER);
    const QString staff_font = labels.font_for(ROLE_STAFF);
    return {
        {"size", dp2(labels.size_pct / 100.0 * ch)},
        {"font", utf8(font)},
        {"fonts", names_json(photoshop_font_candidates(font))},
        {"staff_font", utf8(staff_font)},
        {"staff_fonts", names_json(photoshop_font_candidates(staff_font))},
        {"color", utf8(_hex_colour(labels.color))},
        {"position", utf8(or_default(labels.position, QStringLiteral("below")))},
        {"align", utf8(or_default(labels.align, QStringLiteral("center")))},
        {"justification", utf8(justification_for_align(labels.align))},
    };
}

}  // namespace

// The record's keys are written in wire order, step by step.
ordered_json build_class_job(const ClassJob& job, const QStringList& crop_files, const PixelSize& canvas,
                             const AppSettings& settings, double logo_aspect, std::optional<QSizeF> background_size,
                             std::optional<QString> layout_kind, std::optional<QString> output_stem,
                             bool include_in_proof) {
    const LayoutSettings& ls = settings.layout;
    const double cw = canvas.width;
    const double ch = canvas.height;
    const int dpi = ls.artboard.dpi > 0 ? ls.artboard.dpi : DEFAULT_DPI;

    // The same inputs and the same call as the preview.
    const SheetInputs in = sheet_inputs(job, ls);
    // A kind passed by the caller takes precedence over the sheet mode in the settings; the
    // resolved kind steers the layout and is also what "layout_kind" reports.
    const QString kind = sheet_kind(layout_kind ? *layout_kind : ls.sheet_mode);
    const double aspect = settings.crop.aspect;
    const Grid grid = layout_sheet(in, cw, ch, aspect, ls, kind);

    // The class's own background wins; a blank one falls back to the layout's.
    const QString background = job.background.trimmed().isEmpty() ? ls.background : job.background;

    ordered_json record;
    record["class"] = utf8(job.name);
    record["background"] = utf8(record_path(background));
    record["canvas"] = {{"w", canvas.width}, {"h", canvas.height}, {"dpi", dpi}};
    record["aspect"] = aspect;
    record["portraits"] = portraits_json(job, crop_files, in, grid, ls, ch);
    record["grid"] = grid_json(grid, in, ls, cw, ch);
    record["frame"] = frame_json(ls.frame, grid);

    // A blank output folder means the files go into the class's own folder.
    const QString folder =
        record_path(settings.output.folder.trimmed().isEmpty() ? job.folder : settings.output.folder);
    // An empty stem counts as none given, so the file name then comes from the class name by way
    // of _safe.
    const QString stem = output_stem && !output_stem->isEmpty() ? *output_stem : _safe(job.name);
    // The psd and jpg keys are written in either case; empty text stands for a format that is
    // switched off.
    record["psd"] = settings.output.save_psd ? utf8(output_path(folder, stem + QStringLiteral(".psd"))) : "";
    record["jpg"] = settings.output.save_jpg ? utf8(output_path(folder, stem + QStringLiteral(".jpg"))) : "";
    record["layout_kind"] = utf8(kind);
    record["include_in_proof"] = include_in_proof;

    // From here on a key is left out when its feature is unused, so a reader has to test for its
    // presence.
    if (!background.trimmed().isEmpty()) record["bg_place"] = background_place_json(ls, background_size, cw, ch);
    if (ls.text.enabled && !ls.text.template_.trimmed().isEmpty()) record["title"] = title_json(job, ls, cw, ch);
    // logo_rect decides whether there is a logo at all; without a rectangle the record has no
    // "logo" key.
    if (const std::optional<Rect> logo = logo_rect(cw, ch, ls, logo_aspect))
        record["logo"] = logo_json(ls, *logo, logo_aspect);
    // One enabled role is enough for the shared style; which portraits carry a caption is told by
    // their own label_rect.
    if (ls.labels.enabled || ls.labels.staff_enabled) record["labels"] = labels_json(ls.labels, ch);
    return record;
}

QString changed_record_crops(const ordered_json& record) {
    const auto portraits = record.find("portraits");
    if (portraits == record.end() || !portraits->is_array()) return {};
    const auto name = record.find("class");
    const QString sheet = name != record.end() && name->is_string() ? QString::fromStdString(name->get<std::string>())
                                                                    : QStringLiteral("A sheet");
    for (const ordered_json& portrait : *portraits) {
        if (!portrait.is_object()) continue;
        const auto file = portrait.find("file");
        const auto size = portrait.find("file_size");
        if (file == portrait.end() || !file->is_string() || size == portrait.end() || !size->is_number_integer())
            continue;
        const QFileInfo crop(QString::fromStdString(file->get<std::string>()));
        if (!crop.isFile() || crop.size() == size->get<qint64>()) continue;
        return QString(
                   "%1: the crop “%2” has %3 bytes, not the %4 it had when these records were made: it was "
                   "replaced since (perhaps by another run's crop of another child), so the sheet is not drawn. "
                   "Build again to make new records.")
            .arg(sheet, QDir::toNativeSeparators(crop.filePath()), QString::number(crop.size()),
                 QString::number(size->get<qint64>()));
    }
    return {};
}

}  // namespace bc
