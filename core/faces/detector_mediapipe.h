#pragma once
// The "mediapipe" backend: MediaPipe face detection (BlazeFace, full-range
// model), used only where MediaPipe is present. This build carries no
// MediaPipe, so the backend reports itself unavailable and the chain drops it.
#include <vector>

#include <QString>

#include "core/faces/detector_backend.h"

namespace bc {

class MediaPipeBackend : public DetectorBackend {
public:
    explicit MediaPipeBackend(double score_threshold = 0.5) : score_threshold(score_threshold) {}

    QString name() const override { return QStringLiteral("mediapipe"); }
    // False: MediaPipe cannot be loaded in this build.
    bool available() const override;
    // Throws BrindlecastError: there is nothing to run.
    std::vector<Head> detect(const cv::Mat& bgr) override;

    double score_threshold = 0.5;
};

// True when this build can load MediaPipe face detection.
bool mediapipe_present();

}  // namespace bc
