#pragma once
// bc::Image <-> OpenCV matrices, for detection and face matching.
#include <opencv2/core/mat.hpp>

#include "core/imaging/image.h"

namespace bc {

// A new 8-bit, 3-channel BGR matrix (CV_8UC3, continuous) holding a copy of
// the colour pixels; alpha is dropped. An empty image gives an empty matrix.
cv::Mat to_bgr_mat(const Image& image);

// A CV_8UC3 (BGR), CV_8UC4 (BGRA) or CV_8UC1 (grey) matrix -> RGB, RGBA or
// RGB image, copied. Throws std::invalid_argument for any other type.
Image from_bgr_mat(const cv::Mat& mat);

}  // namespace bc
