#pragma once
// Building blocks shared by the files of core/crops/ and read by their tests.
// Callers outside the folder use the public headers only. Each module keeps
// its own block.
#include <QString>

#include "core/base/rect.h"

namespace bc {

// ---------------------------------------------------------------------------
// File status (crop_export.cpp).

// The file's last status change time (set by the system whenever the file is
// written, replaced, renamed or has its times set) in whole nanoseconds
// since the Unix epoch; 0 when the file cannot be examined.
qint64 _ctime_ns(const QString& path);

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

// ---------------------------------------------------------------------------
// Framing guide (framing_guide_geometry.cpp).

// One value per crop type of the framing guide: the three types of CROP_MODES
// and the value every other type uses.
struct GuideTypeValue {
    double face = 0.0;
    double torso = 0.0;
    double full = 0.0;
    double other = 0.0;

    // The value for a crop type key ("face", "torso", "full"; anything else
    // takes `other`). The key is compared as it is: callers pass mode_key().
    double of(const QString& type) const {
        if (type == QLatin1String("face")) return face;
        if (type == QLatin1String("torso")) return torso;
        if (type == QLatin1String("full")) return full;
        return other;
    }
};

// The guide's limits on the settings it writes, per crop type.
inline constexpr GuideTypeValue _EAR_MAX{1.0, 1.8, 2.8, 1.8};    // largest ear margin, head widths
inline constexpr GuideTypeValue _HEAD_MAX{1.2, 1.5, 1.8, 1.5};   // largest head margin, head heights
inline constexpr GuideTypeValue _CHIN_MAX{2.2, 5.5, 11.0, 5.5};  // largest chin margin, head heights
inline constexpr GuideTypeValue _CHIN_MIN{0.15, 0.2, 1.5, 0.2};  // smallest chin margin, head heights
// The figure: its height in head heights, and the widest its head may be as a
// share of the canvas width.
inline constexpr GuideTypeValue _FIGURE_SPAN{1.7, 3.6, 7.8, 3.6};
inline constexpr GuideTypeValue _HEAD_WIDTH_CAP{0.46, 0.34, 0.34, 0.34};
// The eye line the guide writes, percent of the frame height (any type).
inline constexpr double _EYE_LINE_MIN = 8.0;
inline constexpr double _EYE_LINE_MAX = 60.0;

}  // namespace bc
