#pragma once
// Framing guide geometry: a grey figure on a small canvas, the crop box that
// the crop settings give for it, dragging and wheel-zooming that box, and the
// mapping of a box back onto the four framing settings (ear, head and chin
// margins and the eye line).
//
// The figure's head stands in for a detected head and the canvas for the
// photograph, and the box is compute_crop's own frame, so a box dragged on the
// figure frames the real portraits the same way. Within the crop type's limits
// the mapping back is the inverse of compute_crop: the box drawn after a
// change is the box that was dragged.
//
// Coordinates are floating-point pixels of the guide's canvas (origin at its
// top-left). Pure: the framing guide widget feeds it pointer positions, tests
// feed it numbers. apply_guide_box edits the settings it is given and nothing
// else.
#include <QString>

#include "core/base/rect.h"
#include "core/project/head.h"
#include "core/project/settings.h"

namespace bc {

// Side of a corner handle, and the hit distance around a corner, in pixels.
inline constexpr double GUIDE_HANDLE = 8.0;
// The canvas is the guide's rectangle inset by this on every side.
inline constexpr double GUIDE_INSET = 10.0;
// The narrowest box a drag or the wheel makes, in figure head widths.
inline constexpr double GUIDE_MIN_BOX_HEADS = 1.05;
// The drag kind of a move; corner handles are 0 top-left, 1 top-right,
// 2 bottom-left, 3 bottom-right.
inline constexpr int GUIDE_MOVE = -1;

// The ranges the guide keeps the framing settings in, for one crop type.
struct GuideLimits {
    double ear_max = 0.0;   // ear margin 0 .. ear_max
    double head_max = 0.0;  // head margin 0 .. head_max
    double chin_min = 0.0;  // chin margin chin_min .. chin_max
    double chin_max = 0.0;
    double eye_line_min = 0.0;  // eye line, percent of the frame height
    double eye_line_max = 0.0;
};

// The limits of a crop type key ("face", "torso", "full"); any other key has
// the values of "torso". Pass CropSettings::mode_key().
GuideLimits guide_limits(const QString& crop_type);

// The canvas of a guide widget_w x widget_h pixels large, in the widget's
// pixels: inset by GUIDE_INSET, and never narrower or lower than 1 pixel.
Rect guide_canvas(double widget_w, double widget_h);

// The figure's head on a canvas_w x canvas_h canvas for a crop type: sized so
// the whole figure (head and collar, head to waist, head to feet) fills 90 %
// of the canvas height, capped in width, centred; source "guide", with eyes.
Head guide_figure_head(double canvas_w, double canvas_h, const QString& crop_type);

// The crop box the settings give for the figure of their crop type:
// compute_crop on the canvas.
Rect guide_box(double canvas_w, double canvas_h, const CropSettings& s);

// The first corner handle of box (0 to 3) lying within GUIDE_HANDLE of the
// point (x, y) in both directions, or -1.
int guide_handle_at(const Rect& box, double x, double y);

// A drag on the guide: what it moves and where it began.
struct GuideDrag {
    int handle = GUIDE_MOVE;  // GUIDE_MOVE, or a corner handle 0 to 3
    double press_x = 0.0;     // the press, in canvas pixels
    double press_y = 0.0;
    Rect start;  // the box at the press
};

// The box with the pointer at (x, y) in canvas pixels. A move keeps the
// start box's size and follows the pointer's vertical travel only; a corner
// resizes about the opposite corner's y, the width taken from the pointer's
// distance to the opposite corner (horizontally, or vertically times the
// aspect, whichever is larger) and at least GUIDE_MIN_BOX_HEADS figure head
// widths. Either way the box is centred on the figure, has the aspect
// (width / height; the start box's own when the aspect is no ratio) and lies
// inside the canvas (clamp_rect).
Rect guide_dragged_box(const GuideDrag& drag, double x, double y, const Head& figure, double aspect, double canvas_w,
                       double canvas_h);

// The box after `steps` wheel notches (positive away from the operator):
// scaled by 0.96 ^ steps about its vertical centre, at least
// GUIDE_MIN_BOX_HEADS figure head widths wide, at the aspect, centred on the
// figure and inside the canvas.
Rect guide_wheel_box(const Rect& box, double steps, const Head& figure, double aspect, double canvas_w,
                     double canvas_h);

// Writes the box into the framing settings, each value limited to the range
// of the settings' crop type: ear_margin from its width, head_margin and
// chin_margin from its top and bottom, and, when align_eyes is on,
// eye_line_pct from where the figure's eyes lie in it. aspect, crop_mode and
// every other field stay as they are.
void apply_guide_box(CropSettings& s, const Rect& box, const Head& figure);

}  // namespace bc
