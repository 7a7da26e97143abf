#pragma once
// Crop geometry.
//
// A head comes measured from the detectors (core/faces/head_measure.h), or
// guessed, centred, when no face was found (fallback_head). compute_crop turns
// one head and the crop settings into the crop rectangle: detection,
// re-framing, "Reset to automatic" and the framing guide all go through it, so
// they always agree.
//
// All positions and lengths are floating-point pixels of the full-resolution
// upright image. Every function is pure and may run on any thread.
#include "core/base/rect.h"
#include "core/project/head.h"
#include "core/project/settings.h"

namespace bc {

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
Rect fit_frame_to_image(double x, double y, double w, double h, double img_w, double img_h, double anchor_x,
                        double anchor_y, double anchor_frac, double aspect);

// Moves, and if needed shrinks about its centre (keeping its aspect), a
// rectangle so that it lies inside the picture.
Rect clamp_rect(const Rect& rect, double img_w, double img_h);

// Scales a rectangle about its centre by factor, then clamp_rect.
Rect scale_rect(const Rect& rect, double factor, double img_w, double img_h);

}  // namespace bc
