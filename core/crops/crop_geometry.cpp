#include "core/crops/crop_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bc {
namespace {

// Aspect used when neither the caller nor the frame gives a usable one.
constexpr double DEFAULT_FRAME_ASPECT = 0.8;
// The anchor is kept between these fractions of the frame height, so the
// frame never ends right at the hair or right at the anchor.
constexpr double MIN_ANCHOR_FRAC = 0.05;
constexpr double MAX_ANCHOR_FRAC = 0.9;

bool usable_aspect(double a) { return std::isfinite(a) && a > 0.0; }

}  // namespace

Head fallback_head(double img_w, double img_h) {
    Head head;
    head.width = 0.34 * img_w;
    head.cx = img_w / 2.0;
    head.top = 0.14 * img_h;
    head.height = head.width * 1.45;
    head.source = QStringLiteral("none");
    head.score = 0.0;
    head.eye_y.reset();
    head.eye_dist.reset();
    head.roll = 0.0;
    head.box.reset();
    return head;
}

Rect compute_crop(const Head& head, double img_w, double img_h, const CropSettings& s) {
    // 1. The size the margins ask for.
    const double need_w = head.width * (1.0 + 2.0 * s.ear_margin);
    const double need_h = head.height * (1.0 + s.head_margin + s.chin_margin);

    // 2. Grow to the aspect, never below the margins. A settings file may hold
    // an aspect that is no ratio at all; the frame then keeps the margins' own
    // shape instead of becoming infinitely tall.
    double w = need_w;
    double h = need_h;
    double aspect = s.aspect;
    if (usable_aspect(aspect)) {
        if (need_w / need_h >= aspect) {
            w = need_w;
            h = w / aspect;
        } else {
            h = need_h;
            w = h * aspect;
        }
    } else {
        aspect = 0.0;  // fit_frame_to_image then takes w / h of this frame
    }

    // 3. The anchor: the eye line at its fixed height when aligned, else the
    // head top with exactly the head margin above it.
    double anchor_y;
    double anchor_frac;
    if (s.align_eyes && head.has_eyes()) {
        anchor_y = *head.eye_y;
        anchor_frac = s.eye_line_pct / 100.0;
    } else {
        anchor_y = head.top;
        anchor_frac = h != 0.0 ? s.head_margin * head.height / h : 0.2;
    }

    // 4. The unconstrained frame.
    const double x = head.cx - w / 2.0;
    const double y = anchor_y - anchor_frac * h;

    // 5. Into the picture.
    return fit_frame_to_image(x, y, w, h, img_w, img_h, head.cx, anchor_y, anchor_frac, aspect);
}

Rect fit_frame_to_image(double /*x*/, double /*y*/, double w, double h, double img_w, double img_h, double anchor_x,
                        double anchor_y, double anchor_frac, double aspect) {
    const double iw = std::max(img_w, 1.0);
    const double ih = std::max(img_h, 1.0);

    double a = aspect;
    if (!(a > 0.05)) a = h != 0.0 ? w / h : DEFAULT_FRAME_ASPECT;
    if (!usable_aspect(a)) a = DEFAULT_FRAME_ASPECT;

    const double frac = std::clamp(anchor_frac, MIN_ANCHOR_FRAC, MAX_ANCHOR_FRAC);

    // Heights at which the frame would reach the top, the bottom and the
    // sides of the picture with the anchor held at frac.
    const double from_top = anchor_y > 1.0 ? anchor_y / frac : h;
    const double from_bottom = ih - anchor_y > 1.0 ? (ih - anchor_y) / (1.0 - frac) : h;
    const double from_width = iw / a;

    const double h2 = std::max(std::min({h, from_top, from_bottom, from_width}), 1.0);
    const double w2 = h2 * a;

    const double y2 = anchor_y - frac * h2;
    double x2 = anchor_x - w2 / 2.0;
    if (x2 < 0.0) x2 = 0.0;
    if (x2 + w2 > iw) x2 = std::max(0.0, iw - w2);

    // Only an anchor within a pixel of the top or bottom edge (or outside the
    // picture) gets here: slide the frame in at full size.
    if (y2 < 0.0 || y2 + h2 > ih + 0.5) return clamp_rect(Rect{x2, y2, w2, h2}, std::trunc(iw), std::trunc(ih));
    return Rect{x2, y2, w2, h2};
}

Rect clamp_rect(const Rect& rect, double img_w, double img_h) {
    Rect r = rect;
    if (r.w > img_w || r.h > img_h) {
        const double k = std::min(img_w / r.w, img_h / r.h);
        const double cx = r.x + r.w / 2.0;
        const double cy = r.y + r.h / 2.0;
        r.w *= k;
        r.h *= k;
        r.x = cx - r.w / 2.0;
        r.y = cy - r.h / 2.0;
    }
    r.x = std::min(std::max(r.x, 0.0), img_w - r.w);
    r.y = std::min(std::max(r.y, 0.0), img_h - r.h);
    return r;
}

Rect scale_rect(const Rect& rect, double factor, double img_w, double img_h) {
    const double cx = rect.x + rect.w / 2.0;
    const double cy = rect.y + rect.h / 2.0;
    const double w = rect.w * factor;
    const double h = rect.h * factor;
    return clamp_rect(Rect{cx - w / 2.0, cy - h / 2.0, w, h}, img_w, img_h);
}

}  // namespace bc
