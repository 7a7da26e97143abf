/*
 * Turns stored settings into the values used for drawing and cropping, and moves them to and from
 * their JSON file. Loading runs in a fixed order: bytes are parsed to a JSON object, applied over
 * a default record, and only then checked for outdated crop framing. Preset and mode lookups
 * search the tables of the header, and callers choose the fallback when a name is unknown. Lengths
 * reach pixels through one conversion, so presets and custom sizes round alike.
 */
#include "core/project/settings.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QFile>

#include "core/base/record_fields.h"
#include "core/base/rounding.h"
#include "core/project/project_internal.h"

namespace bc {

QString current_year_text() { return QStringLiteral("%1").arg(QDate::currentDate().year(), 4, 10, QLatin1Char('0')); }

// The pointer refers into the constant table, so the caller must not delete it; the comparison is
// exact, including case and the double spaces.
const AspectPreset* find_aspect_preset(const QString& name) {
    for (const AspectPreset& p : ASPECT_PRESETS)
        if (p.name == name) return &p;
    return nullptr;
}

const CropMode* find_crop_mode(const QString& key) {
    for (const CropMode& m : CROP_MODES)
        if (m.key == key) return &m;
    return nullptr;
}

const ArtboardPreset* find_artboard_preset(const QString& name) {
    for (const ArtboardPreset& p : ARTBOARD_PRESETS)
        if (p.name == name) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Units

namespace {

QString normal_unit(const QString& unit) {
    const QString u = unit.trimmed().toLower();
    return u.isEmpty() ? QStringLiteral("px") : u;
}

}  // namespace

int px_from_unit(double value, const QString& unit, int dpi) {
    const double d = std::max(dpi, 1);
    const QString u = normal_unit(unit);
    double px;
    if (u == QLatin1String("px"))
        px = value;
    else if (u == QLatin1String("in"))
        px = value * d;
    else if (u == QLatin1String("cm"))
        px = value / 2.54 * d;
    else
        px = value / 25.4 * d;
    // A4 landscape at 300 dpi: 297 / 25.4 * 300 = 3507.87 gives 3508, and 210 mm gives 2480. The
    // floor of 1 keeps zero or negative lengths from producing an empty canvas.
    return std::max(1, round_half_even_int(px));
}

// Undoes px_from_unit except for its rounding: 3508 px at 300 dpi comes back as about 297.01 mm,
// not 297.
double unit_from_px(double px, const QString& unit, int dpi) {
    const double d = std::max(dpi, 1);
    const QString u = normal_unit(unit);
    if (u == QLatin1String("px")) return px;
    if (u == QLatin1String("in")) return px / d;
    if (u == QLatin1String("cm")) return px / d * 2.54;
    return px / d * 25.4;
}

PixelSize artboard_pixels(const QString& preset, double width, double height, const QString& unit, int dpi) {
    if (preset != QLatin1String("Custom")) {
        if (const ArtboardPreset* p = find_artboard_preset(preset); p && p->has_size())
            return {px_from_unit(p->width, p->unit, dpi), px_from_unit(p->height, p->unit, dpi)};
    }
    // Reached for "Custom" and also for a preset name the table does not hold, so an unknown name
    // still yields a size.
    return {px_from_unit(width, unit, dpi), px_from_unit(height, unit, dpi)};
}

PixelSize ArtboardSettings::size_px() const { return artboard_pixels(preset, width, height, unit, dpi); }

// ---------------------------------------------------------------------------
// Crop

int CropSettings::out_width() const {
    // With the defaults, 1400 * 0.8 gives 1120.
    return std::max(1, round_half_even_int(static_cast<double>(out_height) * aspect));
}

QString CropSettings::mode_key() const {
    const QString key = crop_mode.trimmed().toLower();
    return find_crop_mode(key) ? key : DEFAULT_CROP_MODE;
}

void CropSettings::apply_crop_mode(const QString& mode) {
    // Only a truly empty mode falls back to crop_mode; one made of blanks passes this test, trims
    // to nothing and ends as the default mode.
    QString key = !mode.isEmpty() ? mode : crop_mode;
    key = key.trimmed().toLower();
    const CropMode* m = find_crop_mode(key);
    if (!m) m = find_crop_mode(DEFAULT_CROP_MODE);
    crop_mode = m->key;
    ear_margin = m->ear_margin;
    head_margin = m->head_margin;
    chin_margin = m->chin_margin;
    eye_line_pct = m->eye_line_pct;
}

// Framing counts as untouched only if all four values match the earlier ones for the mode; a
// single customised value leaves the whole record as it is.
void _migrate_crop_frame(CropSettings& crop) {
    const QString mode = crop.mode_key();
    for (const CropMode& old : _PREVIOUS_CROP_FRAMES) {
        if (old.key != mode) continue;
        const auto near = [](double a, double b) { return std::fabs(a - b) < 0.001; };
        if (near(crop.ear_margin, old.ear_margin) && near(crop.head_margin, old.head_margin) &&
            near(crop.chin_margin, old.chin_margin) && near(crop.eye_line_pct, old.eye_line_pct))
            crop.apply_crop_mode(mode);
        return;
    }
}

// ---------------------------------------------------------------------------
// Title and captions

QString TextSettings::render(const QString& class_name) const {
    QString text = template_;
    text.replace(QLatin1String("{class}"), class_name);
    text.replace(QLatin1String("{year}"), year);
    // Collapsing comes after the replacements so that gaps left by empty values vanish too. With
    // class "3A" and an empty year, "{class} — {year}" becomes "3A —", and the stripping below
    // leaves "3A".
    text = text.simplified();
    static const QString strip = QStringLiteral(" -\u2013\u2014,\u00b7|");
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip.contains(text.at(begin))) ++begin;
    while (end > begin && strip.contains(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

QString LabelSettings::font_for(const QString& role) const {
    if (role == QLatin1String("staff")) {
        const QString staff = staff_font.trimmed();
        if (!staff.isEmpty()) return staff;
    }
    const QString f = font.trimmed();
    return f.isEmpty() ? QStringLiteral("Arial") : f;
}

// ---------------------------------------------------------------------------
// File

bool AppSettings::save(const QString& path, QString* error) const {
    return write_file_atomically(path, dump_json_file_text(to_json(*this)), error);
}

std::optional<AppSettings> settings_from_json(const QByteArray& bytes) {
    const std::optional<ordered_json> parsed = parse_json_object(bytes);
    if (!parsed) return std::nullopt;
    AppSettings settings;
    _apply(settings, *parsed);
    // Must follow _apply, since it compares the values read from the file.
    _migrate_crop_frame(settings.crop);
    return settings;
}

AppSettings AppSettings::load(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // readAll cannot signal a failure through its result, so the error state is checked to avoid
    // parsing a partial read.
    if (file.error() != QFileDevice::NoError) return {};
    return settings_from_json(bytes).value_or(AppSettings{});
}

}  // namespace bc
