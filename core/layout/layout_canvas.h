#pragma once
// Canvas geometry of a composite: where the class title, the logo and the
// background go (nine-point anchors inside the margins, the background fit
// modes). The content area the portraits fill comes with every layout
// (Grid::area). Pure functions; no signal leaves.
//
// Percentages are of one canvas dimension: margins, logo width, background
// width and horizontal offsets of the canvas width; bands, title size and
// vertical offsets of the canvas height. The margin is the same number of
// pixels on all four sides (taken from the width).
#include <optional>

#include <QString>

#include "core/base/rect.h"
#include "core/project/settings.h"

namespace bc {

// Where the class title goes.
struct TitlePosition {
    double x = 0.0;         // the anchor point's x
    double baseline = 0.0;  // y of the text baseline
    double size = 0.0;      // font size in pixels
    QString justification;  // "LEFT", "CENTER" or "RIGHT"
};

// The logo's rectangle, or none when the logo is off or has no path.
// logo_aspect is the logo image's width / height.
std::optional<Rect> logo_rect(double canvas_w, double canvas_h, const LayoutSettings& ls, double logo_aspect);

// Where the background image lies for bg_fit; may reach beyond the canvas.
Rect background_rect(double canvas_w, double canvas_h, double image_w, double image_h, const LayoutSettings& ls);

// Anchor point, baseline, size and justification of the class title.
TitlePosition title_position(double canvas_w, double canvas_h, const LayoutSettings& ls);

}  // namespace bc
