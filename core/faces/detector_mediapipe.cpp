/*
 * Answers that MediaPipe is absent and makes detect throw, so a direct call fails loudly instead
 * of returning no faces.
 */
#include "core/faces/detector_mediapipe.h"

#include "core/base/errors.h"

namespace bc {

bool mediapipe_present() { return false; }

bool MediaPipeBackend::available() const { return mediapipe_present(); }

std::vector<Head> MediaPipeBackend::detect(const cv::Mat&) {
    throw BrindlecastError(QStringLiteral("MediaPipe face detection is not available on this machine."));
}

}  // namespace bc
