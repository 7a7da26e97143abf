#pragma once
// The common face of every detector backend (YuNet, MediaPipe, Haar): a name
// that is the setting value and the key of its results, whether it can run on
// this machine, and detection on one reduced picture.
#include <vector>

#include <QString>
#include <opencv2/core.hpp>

#include "core/project/project.h"

namespace bc {

class DetectorBackend {
public:
    virtual ~DetectorBackend() = default;
    // "yunet", "mediapipe" or "haar".
    virtual QString name() const = 0;
    virtual bool available() const = 0;
    // Heads found in bgr (8-bit, 3 channels, BGR order, rows top to bottom),
    // in its pixels; possibly none. Throws when it could not look (out of
    // memory, an OpenCV or model error): the detection then fails rather
    // than report no face.
    virtual std::vector<Head> detect(const cv::Mat& bgr) = 0;
};

}  // namespace bc
