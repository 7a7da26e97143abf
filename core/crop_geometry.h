#pragma once
// Head measurement and crop geometry.
//
// A head is measured from the distance between the eyes whenever both eye
// centres are known (eye spacing varies little between people, so every crop
// of a school comes out at the same scale with the eyes on the same line);
// from a calibrated face box when only a box is known; and guessed, centred,
// when no face was found. compute_crop turns one head and the crop settings
// into the crop rectangle: detection, re-framing, "Reset to automatic" and the
// framing guide all go through it, so they always agree.
//
// All positions and lengths are floating-point pixels of the full-resolution
// upright image. Every function is pure and may run on any thread.
#include <array>
#include <optional>

#include <QString>

#include "core/errors.h"
#include "core/project.h"
#include "core/rect.h"
#include "core/settings.h"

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
Head head_from_box(double x, double y, double w, double h, const QString& source,
                   double score = 0.0);
inline Head head_from_box(const Rect& box, const QString& source, double score = 0.0) {
    return head_from_box(box.x, box.y, box.w, box.h, source, score);
}

// The head with every length and position multiplied by factor (mapping a head
// measured on a reduced image back to full resolution). A factor of exactly 1
// returns the head unchanged; otherwise a zero eye distance becomes absent.
Head _rescale(const Head& head, double factor);

// The centred guess for a picture in which no face was found (source "none",
// so it is not `found`).
Head fallback_head(double img_w, double img_h);

// The crop rectangle for a head on an img_w x img_h picture. The frame always
// holds the margins of the settings (it grows to the aspect, never shrinks
// below them) unless the picture is too small, in which case it is shrunk
// about its anchor (the eye line when aligned, else the head top) and lies
// inside the picture.
Rect compute_crop(const Head& head, double img_w, double img_h, const CropSettings& s);

// Fits a frame of height h into the picture so that the anchor point stays at
// anchor_frac of the frame's height from its top and the frame is centred on
// anchor_x where the picture allows. A frame too tall or too wide is shrunk
// about the anchor rather than slid. x and y describe the unconstrained frame
// only and do not affect the result.
Rect fit_frame_to_image(double x, double y, double w, double h, double img_w, double img_h,
                        double anchor_x, double anchor_y, double anchor_frac, double aspect);

// Moves, and if needed shrinks about its centre (keeping its aspect), a
// rectangle so that it lies inside the picture.
Rect clamp_rect(const Rect& rect, double img_w, double img_h);

// Scales a rectangle about its centre by factor, then clamp_rect.
Rect scale_rect(const Rect& rect, double factor, double img_w, double img_h);

}  // namespace bc
