#pragma once
// Head measurement: a Head from a detector's eye centres or face box.
//
// A head is measured from the distance between the eyes whenever both eye
// centres are known (eye spacing varies little between people, so every crop
// of a school comes out at the same scale with the eyes on the same line), and
// from a calibrated face box when only a box is known.
//
// All positions and lengths are floating-point pixels of the image the
// detector saw. Every function is pure and may run on any thread.
#include <array>
#include <optional>

#include <QString>

#include "core/base/errors.h"
#include "core/base/rect.h"
#include "core/project/head.h"

namespace bc {

// The eye model, in multiples of the eye distance d.
inline constexpr double HEAD_WIDTH_D = 2.35;   // head width, ear to ear
inline constexpr double EYE_TO_TOP_D = 1.75;   // eye line to the top of the head
inline constexpr double EYE_TO_CHIN_D = 1.85;  // eye line to the chin

// Eye centres closer than this (pixels) are not trusted to measure a head.
inline constexpr double MIN_EYE_DIST = 4.0;

// How a detector's face box relates to the head: the head is `ear` box widths
// wide, and its top lies `hair` box heights above the box top.
struct BoxFactors {
    double ear = 1.2;
    double hair = 0.35;
};

struct BoxCalibrationEntry {
    const char* source;
    BoxFactors factors;
};

// Calibration per detector source; any other source uses DEFAULT_BOX_FACTORS.
inline constexpr std::array<BoxCalibrationEntry, 4> BOX_CALIBRATION{{
    {"haar-frontal", {1.18, 0.3}},
    {"haar-profile", {1.3, 0.3}},
    {"yunet", {1.32, 0.55}},
    {"mediapipe", {1.25, 0.45}},
}};
inline constexpr BoxFactors DEFAULT_BOX_FACTORS{1.2, 0.35};

// The calibration row for a source, or DEFAULT_BOX_FACTORS.
BoxFactors box_calibration(const QString& source);

// An eye centre in image pixels.
struct EyePoint {
    double x = 0.0;
    double y = 0.0;
};

// head_from_eyes refuses eye points that are too close together (or not
// numbers at all); the detector backends then fall back to the face box.
class EyesTooClose : public BrindlecastError {
public:
    EyesTooClose() : BrindlecastError(QStringLiteral("eyes too close together to trust")) {}
};

// A head measured from the centres of the eye on the image's left and the eye
// on the image's right. Throws EyesTooClose when they are less than
// MIN_EYE_DIST apart.
Head head_from_eyes(EyePoint left, EyePoint right, const QString& source, double score,
                    std::optional<Rect> box = std::nullopt);

// A head from a detector's face box, widened and extended upwards by the
// source's calibration. No eye line; roll 0.
Head head_from_box(double x, double y, double w, double h, const QString& source, double score = 0.0);
inline Head head_from_box(const Rect& box, const QString& source, double score = 0.0) {
    return head_from_box(box.x, box.y, box.w, box.h, source, score);
}

}  // namespace bc
