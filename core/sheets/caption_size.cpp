#include "core/sheets/caption_size.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>

#include "core/layout/layout_grid.h"
#include "core/sheets/photoshop_fonts.h"

namespace bc {

namespace {

// The resolution of an artboard that has none, as the job record writes it.
constexpr int DEFAULT_DPI = 300;
constexpr double POINTS_PER_INCH = 72.0;
// Text is measured at this size and scaled: unhinted advances grow in
// proportion to the size, and a large size keeps the rounding of the
// font's metrics out of the result.
constexpr int MEASURE_PX = 100;

}  // namespace

int sheet_dpi(const LayoutSettings& ls) { return ls.artboard.dpi > 0 ? ls.artboard.dpi : DEFAULT_DPI; }

double legible_caption_px(const LayoutSettings& ls) { return LEGIBLE_CAPTION_PT * sheet_dpi(ls) / POINTS_PER_INCH; }

std::optional<double> caption_advance_px(const QString& text, const QString& font, double size_px) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    QFont f = qfont_from_display(font, MEASURE_PX);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    const QFontMetricsF metrics(f);
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    double widest = 0.0;
    for (const QString& line : text.split(breaks)) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest * size_px / MEASURE_PX;
}

CaptionSize caption_size_px(const Rect& label, const QString& name, const QString& font, const LayoutSettings& ls,
                            double canvas_h) {
    CaptionSize out;
    out.px = caption_text_px(label, ls, canvas_h);
    if (!(out.px > 0.0) || name.trimmed().isEmpty() || !(label.w > 0.0)) return out;
    const std::optional<double> advance = caption_advance_px(name.trimmed(), font, out.px);
    if (!advance || *advance <= label.w) return out;
    const double floor = std::min(out.px, legible_caption_px(ls));
    const double fitted = out.px * label.w / *advance;
    out.fits_width = fitted >= floor;
    out.px = std::max(fitted, floor);
    return out;
}

}  // namespace bc
