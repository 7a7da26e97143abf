#pragma once
// The measured head of one portrait, with its field list. Detectors produce
// it, crop geometry frames from it, and CropItem stores it.
#include <optional>

#include <QString>

#include "core/base/record_fields.h"
#include "core/base/rect.h"
#include "core/project/field_kinds.h"

namespace bc {

// A head measured in pixels of the full-resolution upright image.
struct Head {
    double cx = 0.0;      // horizontal centre; for an eye-measured head, between the eyes
    double top = 0.0;     // top of the head, hair included; may be negative
    double width = 0.0;   // ear to ear
    double height = 0.0;  // top of the head to the chin
    // Who measured it: "yunet", "mediapipe", "haar-frontal", "haar-profile",
    // "guide" (the framing guide's figure), or "none" for a guess.
    QString source = QStringLiteral("none");
    double score = 0.0;              // detector confidence, 0 to 1
    std::optional<double> eye_y;     // y of the midpoint between the eyes
    std::optional<double> eye_dist;  // distance between the eye centres
    double roll = 0.0;               // tilt in degrees; positive when the eye on the image's right is lower
    std::optional<Rect> box;         // the detector's own face box

    bool found() const { return source != QLatin1String("none"); }
    bool has_eyes() const { return eye_y.has_value() && eye_dist.has_value() && *eye_dist != 0.0; }

    friend bool operator==(const Head&, const Head&) = default;
};

template <RecordOf<Head> R, class V>
void visit_fields(R& r, V&& v) {
    v("cx", r.cx);
    v("top", r.top);
    v("width", r.width);
    v("height", r.height);
    v("source", r.source);
    v("score", r.score);
    v("eye_y", r.eye_y);
    v("eye_dist", r.eye_dist);
    v("roll", r.roll);
    v("box", r.box);
}

// An object that is not empty is read as a head (missing keys take the
// defaults); null, an empty object or anything else give no head.
void field_from_json(std::optional<Head>& head, const ordered_json& value, FieldTag);

}  // namespace bc
