#pragma once
// Canvas geometry of a composite: the content area inside the margins and the
// clear bands, the nine-point anchors used by the title, the logo and a
// custom-sized background, and the background fit modes.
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

// An anchor point on the canvas and the anchor's two words.
struct AnchorPoint {
    double x = 0.0;
    double y = 0.0;
    QString h;  // "left", "center" or "right"
    QString v;  // "top", "middle" or "bottom"
};

// Where the class title goes.
struct TitlePosition {
    double x = 0.0;         // the anchor point's x
    double baseline = 0.0;  // y of the text baseline
    double size = 0.0;      // font size in pixels
    QString justification;  // "LEFT", "CENTER" or "RIGHT"
};

// The rectangle inside the margins and the top and bottom bands; at least
// 1 pixel wide and high.
Rect content_area(double canvas_w, double canvas_h, const LayoutSettings& ls);

// The point of anchor (one of ANCHORS) inside the margins, moved by the
// offsets (percent of width and height). An unknown word counts as the
// middle or centre.
AnchorPoint anchor_point(const QString& anchor, double canvas_w, double canvas_h, const LayoutSettings& ls,
                         double off_x_pct, double off_y_pct);

// The logo's rectangle, or none when the logo is off or has no path.
// logo_aspect is the logo image's width / height.
std::optional<Rect> logo_rect(double canvas_w, double canvas_h, const LayoutSettings& ls, double logo_aspect);

// Where the background image lies for bg_fit; may reach beyond the canvas.
Rect background_rect(double canvas_w, double canvas_h, double image_w, double image_h, const LayoutSettings& ls);

// Anchor point, baseline, size and justification of the class title.
TitlePosition title_position(double canvas_w, double canvas_h, const LayoutSettings& ls);

// A box of w x h whose own corner or edge named by the anchor sits on the
// anchor point.
Rect _place_at_anchor(const AnchorPoint& p, double w, double h);

}  // namespace bc
