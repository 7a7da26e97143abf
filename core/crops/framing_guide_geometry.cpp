#include "core/crops/framing_guide_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/crops/crop_geometry.h"
#include "core/crops/crops_internal.h"

namespace bc {
namespace {

// Where the figure's eyes lie below its head top, in head heights.
constexpr double FIGURE_EYE_LINE = 0.42;
// The figure's eye distance: a head is HEAD_WIDTH_D eye distances wide.
constexpr double FIGURE_HEAD_WIDTH_D = 2.35;
// The figure's head is 1.25 times as high as it is wide.
constexpr double FIGURE_HEAD_RATIO = 1.25;
// The figure fills this share of the canvas height.
constexpr double FIGURE_FILL = 0.9;
// The head top never lies closer than this to the canvas top.
constexpr double FIGURE_TOP_MIN = 6.0;
// One wheel notch scales the box by this.
constexpr double WHEEL_STEP_SCALE = 0.96;

// The aspect a box is held at: the settings' when it is a ratio, else the
// box's own shape (a settings file may hold anything).
double box_aspect(double aspect, const Rect& box) {
    if (std::isfinite(aspect) && aspect > 0.0) return aspect;
    if (box.w > 0.0 && box.h > 0.0) return box.w / box.h;
    return 0.8;
}

// A box w wide at the aspect, centred on the figure, its top at y, inside the
// canvas.
Rect centred_box(double w, double aspect, double y, const Head& figure, double canvas_w, double canvas_h) {
    const double h = w / aspect;
    return clamp_rect(Rect{figure.cx - w / 2.0, y, w, h}, canvas_w, canvas_h);
}

}  // namespace

GuideLimits guide_limits(const QString& crop_type) {
    GuideLimits limits;
    limits.ear_max = _EAR_MAX.of(crop_type);
    limits.head_max = _HEAD_MAX.of(crop_type);
    limits.chin_min = _CHIN_MIN.of(crop_type);
    limits.chin_max = _CHIN_MAX.of(crop_type);
    limits.eye_line_min = _EYE_LINE_MIN;
    limits.eye_line_max = _EYE_LINE_MAX;
    return limits;
}

Rect guide_canvas(double widget_w, double widget_h) {
    return Rect{GUIDE_INSET, GUIDE_INSET, std::max(1.0, widget_w - 2.0 * GUIDE_INSET),
                std::max(1.0, widget_h - 2.0 * GUIDE_INSET)};
}

Head guide_figure_head(double canvas_w, double canvas_h, const QString& crop_type) {
    const double span = _FIGURE_SPAN.of(crop_type);
    const double cap = _HEAD_WIDTH_CAP.of(crop_type) * canvas_w;
    double hh = canvas_h * FIGURE_FILL / span;
    double hw = hh / FIGURE_HEAD_RATIO;
    if (hw > cap) {
        hw = cap;
        hh = hw * FIGURE_HEAD_RATIO;
    }
    Head head;
    head.cx = canvas_w / 2.0;
    head.top = std::max(FIGURE_TOP_MIN, (canvas_h - hh * span) / 2.0);
    head.width = hw;
    head.height = hh;
    head.source = QStringLiteral("guide");
    head.score = 1.0;
    head.eye_y = head.top + FIGURE_EYE_LINE * hh;
    head.eye_dist = hw / FIGURE_HEAD_WIDTH_D;
    return head;
}

Rect guide_box(double canvas_w, double canvas_h, const CropSettings& s) {
    return compute_crop(guide_figure_head(canvas_w, canvas_h, s.mode_key()), canvas_w, canvas_h, s);
}

int guide_handle_at(const Rect& box, double x, double y) {
    const double corners[4][2] = {
        {box.x, box.y}, {box.right(), box.y}, {box.x, box.bottom()}, {box.right(), box.bottom()}};
    for (int i = 0; i < 4; ++i)
        if (std::abs(x - corners[i][0]) <= GUIDE_HANDLE && std::abs(y - corners[i][1]) <= GUIDE_HANDLE) return i;
    return -1;
}

Rect guide_dragged_box(const GuideDrag& drag, double x, double y, const Head& figure, double aspect, double canvas_w,
                       double canvas_h) {
    const Rect& start = drag.start;
    const double a = box_aspect(aspect, start);
    if (drag.handle < 0 || drag.handle > 3) {
        // A move: same size, on the figure's centre line, the top following
        // the pointer's vertical travel.
        return clamp_rect(Rect{figure.cx - start.w / 2.0, start.y + (y - drag.press_y), start.w, start.h}, canvas_w,
                          canvas_h);
    }
    // The opposite corner at the press.
    const bool left = drag.handle == 0 || drag.handle == 2;
    const bool top = drag.handle == 0 || drag.handle == 1;
    const double anchor_x = left ? start.right() : start.x;
    const double anchor_y = top ? start.bottom() : start.y;
    const double w = std::max({std::abs(x - anchor_x), std::abs(y - anchor_y) * a, GUIDE_MIN_BOX_HEADS * figure.width});
    const double h = w / a;
    return centred_box(w, a, top ? anchor_y - h : anchor_y, figure, canvas_w, canvas_h);
}

Rect guide_wheel_box(const Rect& box, double steps, const Head& figure, double aspect, double canvas_w,
                     double canvas_h) {
    const double a = box_aspect(aspect, box);
    const double w = std::max(box.w * std::pow(WHEEL_STEP_SCALE, steps), GUIDE_MIN_BOX_HEADS * figure.width);
    const double h = w / a;
    return centred_box(w, a, box.cy() - h / 2.0, figure, canvas_w, canvas_h);
}

void apply_guide_box(CropSettings& s, const Rect& box, const Head& figure) {
    const GuideLimits limits = guide_limits(s.mode_key());
    const double chin_y = figure.top + figure.height;
    s.ear_margin = std::clamp((box.w / figure.width - 1.0) / 2.0, 0.0, limits.ear_max);
    if (s.align_eyes && figure.eye_y)
        s.eye_line_pct = std::clamp((*figure.eye_y - box.y) / std::max(1.0, box.h) * 100.0, limits.eye_line_min,
                                    limits.eye_line_max);
    s.head_margin = std::clamp((figure.top - box.y) / figure.height, 0.0, limits.head_max);
    s.chin_margin = std::clamp((box.bottom() - chin_y) / figure.height, limits.chin_min, limits.chin_max);
}

}  // namespace bc
