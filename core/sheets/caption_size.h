#pragma once
// The size a caption's text prints at. The band rule (caption_text_px) keeps
// the text within its band's height; on a dense sheet a name can still be
// wider than its portrait, so the text shrinks further until the name fits
// the caption's width, but never below the legible size (5 pt at the sheet's
// resolution). The job record writes this size as each portrait's
// "label_size", which the composing script, the native render and the
// preview all read; the sheet checks warn where it stays too small or a name
// still does not fit.
#include <optional>

#include <QString>

#include "core/base/rect.h"
#include "core/project/settings.h"

namespace bc {

// The smallest caption text a print can be read at, in points.
constexpr double LEGIBLE_CAPTION_PT = 5.0;

// The sheet's resolution: the artboard's dpi, 300 when it has none.
int sheet_dpi(const LayoutSettings& ls);
// LEGIBLE_CAPTION_PT in pixels at sheet_dpi.
double legible_caption_px(const LayoutSettings& ls);

// The advance of the widest line of text set in the font label (as the
// preview and the native render resolve it) at size_px pixels, unhinted;
// none when fonts cannot be measured (no QGuiApplication).
std::optional<double> caption_advance_px(const QString& text, const QString& font, double size_px);

struct CaptionSize {
    double px = 0.0;         // the text size to set
    bool fits_width = true;  // the name fits the caption's width at that size
};

// The text size of name (set in font) in the caption rectangle label: the
// band rule's size, shrunk to the caption's width when the name is wider,
// never below legible_caption_px (nor above the band rule's size). Without
// fonts to measure with, the band rule's size.
CaptionSize caption_size_px(const Rect& label, const QString& name, const QString& font, const LayoutSettings& ls,
                            double canvas_h);

}  // namespace bc
