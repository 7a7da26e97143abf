#pragma once
// Moving and resizing a crop frame by hand, in pixels of the full-resolution
// upright picture. The crop canvas feeds these functions pointer positions
// mapped onto the picture (and wheel and key steps); tests feed them numbers.
// Every result lies inside the img_w x img_h picture (clamp_rect), so no hand
// edit can leave a frame hanging off the photograph.
//
// Pure: no state, no Qt widgets; safe on any thread.
#include "core/base/rect.h"

namespace bc {

// Smallest frame width a corner drag leaves, in picture pixels (a picture
// narrower than that still wins: the frame is then shrunk to fit it).
inline constexpr double FRAME_MIN_WIDTH = 40.0;
// A zoom drag doubles the frame per this many widget pixels dragged down.
inline constexpr double ZOOM_DRAG_SPAN = 400.0;
// A zoom drag never shrinks the frame below this factor of the frame at the press.
inline constexpr double ZOOM_DRAG_MIN_FACTOR = 0.2;
// One arrow-key nudge, as a fraction of the picture width; with Shift, coarse.
inline constexpr double NUDGE_FRACTION = 0.005;
inline constexpr double NUDGE_FRACTION_COARSE = 0.02;
// One wheel notch (angle delta 120) scales the frame by this factor; rolling
// away from the operator tightens it.
inline constexpr double WHEEL_NOTCH_DELTA = 120.0;
inline constexpr double WHEEL_NOTCH_FACTOR = 0.96;

// Corner handles of a frame.
enum FrameHandle : int {
    HANDLE_NONE = -1,
    HANDLE_TOP_LEFT = 0,
    HANDLE_TOP_RIGHT = 1,
    HANDLE_BOTTOM_LEFT = 2,
    HANDLE_BOTTOM_RIGHT = 3,
};

// One drag by hand. A move or a corner resize works in picture pixels; a
// zoom drag reads the pointer's vertical travel in widget pixels, so its
// speed does not depend on how large the picture is drawn.
struct FrameDrag {
    enum class Kind { MOVE, RESIZE, ZOOM };
    Kind kind = Kind::MOVE;
    int handle = HANDLE_NONE;           // the corner held by a RESIZE
    double grab_x = 0.0, grab_y = 0.0;  // where the drag began (picture pixels; widget pixels for ZOOM)
    Rect start;                         // the frame when it began
};

// The frame with the pointer at (x, y), in the units of grab_x / grab_y:
// MOVE shifts the start frame by the pointer's travel; RESIZE resizes it about
// the corner opposite the handle at the fixed aspect (resized_frame); ZOOM
// scales it about its centre by the vertical travel (zoom_drag_factor).
Rect dragged_frame(const FrameDrag& drag, double x, double y, double aspect, double img_w, double img_h);

// The start frame shifted by (dx, dy) picture pixels, kept inside the picture.
Rect moved_frame(const Rect& start, double dx, double dy, double img_w, double img_h);

// The start frame resized by dragging corner `handle` to the pointer (x, y):
// the opposite corner stays put and the frame extends from it towards the
// dragged corner (it never flips, even when the pointer crosses the fixed
// corner). Its width is the larger of the pointer's horizontal distance from
// the fixed corner, its vertical distance times the aspect, and
// FRAME_MIN_WIDTH; its height is width / aspect. Then clamp_rect. An aspect
// of 0.05 or less (unusable) falls back to the start frame's shape, else 0.8.
// A handle outside 0 to 3 returns the start frame clamped.
Rect resized_frame(const Rect& start, int handle, double x, double y, double aspect, double img_w, double img_h);

// 1 + travel_y / ZOOM_DRAG_SPAN, at least ZOOM_DRAG_MIN_FACTOR.
double zoom_drag_factor(double travel_y);

// The factor for a wheel turn of angle_delta_y (0.96 per notch of 120, any
// fraction of a notch scaled alike); 1 for no turn.
double wheel_zoom_factor(double angle_delta_y);

// The frame moved by one arrow-key step: dx and dy are -1, 0 or 1 (right and
// down positive); the step is NUDGE_FRACTION of the picture width, or
// NUDGE_FRACTION_COARSE when coarse. Kept inside the picture.
Rect nudged_frame(const Rect& rect, int dx, int dy, bool coarse, double img_w, double img_h);

// The handle whose corner lies within reach of (x, y) in both directions,
// corners tested in order 0 to 3 (first match wins); HANDLE_NONE otherwise.
// Units are the caller's (the canvas passes widget pixels).
int handle_at(const Rect& frame, double x, double y, double reach);

}  // namespace bc
