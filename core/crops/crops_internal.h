#pragma once
// Building blocks shared by the files of core/crops/ and read by their tests.
// Callers outside the folder use the public headers only.
#include "core/base/rect.h"

namespace bc {

// ---------------------------------------------------------------------------
// Frame drags by hand (frame_drag.cpp).

// A point in picture pixels.
struct _FramePoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const _FramePoint&, const _FramePoint&) = default;
};

// Corner `handle` (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of
// the rectangle.
_FramePoint _frame_corner(const Rect& rect, int handle);

// The corner that stays fixed while `handle` is dragged: x + w for handles 0
// and 2, else x; y + h for handles 0 and 1, else y.
_FramePoint _frame_anchor(const Rect& rect, int handle);

// The aspect a corner drag keeps: aspect when it is greater than 0.05, else
// the frame's own w / h when usable, else 0.8.
double _drag_aspect(double aspect, const Rect& frame);

}  // namespace bc
