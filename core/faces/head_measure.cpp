/*
 * Turns a detector's eye centres or face box into a Head, and maps a Head between picture
 * coordinates. The eye route works in multiples of the eye distance and throws EyesTooClose when
 * that distance is unusable; the box route applies factors looked up by source name and leaves the
 * eye fields empty.
 */
#include "core/faces/head_measure.h"

#include <cmath>
#include <numbers>

#include "core/faces/faces_internal.h"

namespace bc {

BoxFactors box_calibration(const QString& source) {
    for (const auto& entry : BOX_CALIBRATION)
        if (source == QLatin1String(entry.source)) return entry.factors;
    return DEFAULT_BOX_FACTORS;
}

Head head_from_eyes(EyePoint left, EyePoint right, const QString& source, double score, std::optional<Rect> box) {
    const double dx = right.x - left.x;
    const double dy = right.y - left.y;
    const double d = std::hypot(dx, dy);
    // Written so that a distance that is not a number is refused too.
    if (!(d >= MIN_EYE_DIST) || !std::isfinite(d)) throw EyesTooClose();

    const double ex = (left.x + right.x) / 2.0;
    const double ey = (left.y + right.y) / 2.0;
    Head head;
    head.cx = ex;
    // Eyes at (100, 200) and (160, 200) give d = 60: top 200 - 105 = 95, width 141, height 216, so
    // the chin lies at 311.
    head.top = ey - EYE_TO_TOP_D * d;
    head.width = HEAD_WIDTH_D * d;
    head.height = (EYE_TO_TOP_D + EYE_TO_CHIN_D) * d;
    head.source = source;
    head.score = score;
    head.eye_y = ey;
    head.eye_dist = d;
    // In degrees; positive when the eye on the image's right is lower, since y grows downwards.
    head.roll = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    head.box = box;
    return head;
}

Head head_from_box(double x, double y, double w, double h, const QString& source, double score) {
    const BoxFactors f = box_calibration(source);
    Head head;
    head.cx = x + w / 2.0;
    // Height grows by the amount the top rises, so the bottom edge stays at y + h.
    head.top = y - h * f.hair;
    head.width = w * f.ear;
    head.height = h * (1.0 + f.hair);
    head.source = source;
    head.score = score;
    head.eye_y.reset();
    head.eye_dist.reset();
    head.roll = 0.0;
    head.box = Rect{x, y, w, h};
    return head;
}

Head _rescale(const Head& head, double factor) {
    if (factor == 1.0) return head;
    Head out = head;
    out.cx = head.cx * factor;
    out.top = head.top * factor;
    out.width = head.width * factor;
    out.height = head.height * factor;
    // Roll and score do not depend on scale and keep their copied values.
    if (head.eye_y) out.eye_y = *head.eye_y * factor;
    if (head.eye_dist && *head.eye_dist != 0.0)
        out.eye_dist = *head.eye_dist * factor;
    else
        out.eye_dist.reset();
    if (head.box) {
        const Rect& b = *head.box;
        out.box = Rect{b.x * factor, b.y * factor, b.w * factor, b.h * factor};
    }
    return out;
}

Head _shift(const Head& head, double dx, double dy) {
    Head out = head;
    out.cx = head.cx + dx;
    out.top = head.top + dy;
    // Lengths, eye distance included, are unaffected by a move.
    if (head.eye_y) out.eye_y = *head.eye_y + dy;
    if (head.box) out.box = Rect{head.box->x + dx, head.box->y + dy, head.box->w, head.box->h};
    return out;
}

}  // namespace bc
