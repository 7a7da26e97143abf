/*
 * Turns pointer, wheel and arrow-key input into a new crop rectangle. dragged_frame picks the
 * move, resize or zoom by the kind of drag and works from the frame at the press, not from the
 * last result, so repeated pointer events do not add up rounding or clamping. Moves, nudges and
 * resizes finish in clamp_rect, and the zoom reaches it through scale_rect. wheel_zoom_factor and
 * handle_at only give the caller a factor or a handle. Nothing is stored between calls.
 */
#include "core/crops/frame_drag.h"

#include <algorithm>
#include <cmath>

#include "core/crops/crop_geometry.h"
#include "core/crops/crops_internal.h"

namespace bc {
namespace {

// Below this a caller's aspect is not trusted (the same bound compute_crop uses).
constexpr double MIN_USABLE_ASPECT = 0.05;
constexpr double DEFAULT_DRAG_ASPECT = 0.8;

bool is_corner(int handle) { return handle >= HANDLE_TOP_LEFT && handle <= HANDLE_BOTTOM_RIGHT; }

// The handle's corner lies left of the frame's centre (its x moves with it).
bool is_left(int handle) { return handle == HANDLE_TOP_LEFT || handle == HANDLE_BOTTOM_LEFT; }
bool is_top(int handle) { return handle == HANDLE_TOP_LEFT || handle == HANDLE_TOP_RIGHT; }

}  // namespace

// An index outside 0 to 3 is neither left nor top and gives the bottom-right corner, so callers
// check the handle first.
_FramePoint _frame_corner(const Rect& rect, int handle) {
    return {is_left(handle) ? rect.x : rect.x + rect.w, is_top(handle) ? rect.y : rect.y + rect.h};
}

_FramePoint _frame_anchor(const Rect& rect, int handle) {
    return {is_left(handle) ? rect.x + rect.w : rect.x, is_top(handle) ? rect.y + rect.h : rect.y};
}

double _drag_aspect(double aspect, const Rect& frame) {
    // The finite test also turns away NaN and infinity, which would otherwise spread into the
    // height.
    if (std::isfinite(aspect) && aspect > MIN_USABLE_ASPECT) return aspect;
    // With aspect 0, a 300 x 400 frame gives 0.75; a frame without area falls through to 0.8.
    if (frame.h > 0.0 && frame.w > 0.0) {
        const double own = frame.w / frame.h;
        if (std::isfinite(own) && own > MIN_USABLE_ASPECT) return own;
    }
    return DEFAULT_DRAG_ASPECT;
}

Rect moved_frame(const Rect& start, double dx, double dy, double img_w, double img_h) {
    return clamp_rect(Rect{start.x + dx, start.y + dy, start.w, start.h}, img_w, img_h);
}

Rect resized_frame(const Rect& start, int handle, double x, double y, double aspect, double img_w, double img_h) {
    if (!is_corner(handle)) return clamp_rect(start, img_w, img_h);
    const double a = _drag_aspect(aspect, start);
    const _FramePoint anchor = _frame_anchor(start, handle);
    // Taking the largest makes the unclamped frame reach the pointer on both axes. With the anchor
    // at (0, 0), aspect 0.8 and the pointer at (120, 200), the candidates are 120, 160 and 40, so
    // the frame is 160 x 200.
    const double w = std::max({std::abs(x - anchor.x), std::abs(y - anchor.y) * a, FRAME_MIN_WIDTH});
    const double h = w / a;
    // The frame grows from the fixed corner towards the held one, whichever
    // side of the fixed corner the pointer is on.
    const double left = is_left(handle) ? anchor.x - w : anchor.x;
    const double top = is_top(handle) ? anchor.y - h : anchor.y;
    // Clamping comes last, so at a picture edge the whole frame may shift, its fixed corner
    // included.
    return clamp_rect(Rect{left, top, w, h}, img_w, img_h);
}

// Linear in the travel: 200 down gives 1.5, 320 up gives 0.2, and further up stays at 0.2.
double zoom_drag_factor(double travel_y) { return std::max(ZOOM_DRAG_MIN_FACTOR, 1.0 + travel_y / ZOOM_DRAG_SPAN); }

// A power makes partial turns combine exactly: two half notches multiply to one whole notch, and
// an opposite turn undoes it.
double wheel_zoom_factor(double angle_delta_y) {
    const double steps = angle_delta_y / WHEEL_NOTCH_DELTA;
    return steps == 0.0 ? 1.0 : std::pow(WHEEL_NOTCH_FACTOR, steps);
}

Rect dragged_frame(const FrameDrag& drag, double x, double y, double aspect, double img_w, double img_h) {
    switch (drag.kind) {
    case FrameDrag::Kind::MOVE:
        return moved_frame(drag.start, x - drag.grab_x, y - drag.grab_y, img_w, img_h);
    case FrameDrag::Kind::RESIZE:
        return resized_frame(drag.start, drag.handle, x, y, aspect, img_w, img_h);
    case FrameDrag::Kind::ZOOM:
        return scale_rect(drag.start, zoom_drag_factor(y - drag.grab_y), img_w, img_h);
    }
    return drag.start;
}

Rect nudged_frame(const Rect& rect, int dx, int dy, bool coarse, double img_w, double img_h) {
    // Both axes use the picture width, so vertical and horizontal steps are equally long: 20
    // pixels on a 4000-pixel-wide picture, 80 when coarse.
    const double step = (coarse ? NUDGE_FRACTION_COARSE : NUDGE_FRACTION) * img_w;
    return moved_frame(rect, std::clamp(dx, -1, 1) * step, std::clamp(dy, -1, 1) * step, img_w, img_h);
}

int handle_at(const Rect& frame, double x, double y, double reach) {
    for (int handle = HANDLE_TOP_LEFT; handle <= HANDLE_BOTTOM_RIGHT; ++handle) {
        const _FramePoint corner = _frame_corner(frame, handle);
        if (std::abs(x - corner.x) <= reach && std::abs(y - corner.y) <= reach) return handle;
    }
    return HANDLE_NONE;
}

}  // namespace bc
