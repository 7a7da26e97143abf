/*
 * Swaps the red and blue channels between Image's RGB order and OpenCV's BGR, each way through
 * cvtColor into a fresh matrix, so no result shares pixels with its source.
 */
#include "core/imaging/image_cv.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace bc {

cv::Mat to_bgr_mat(const Image& image) {
    // cvtColor throws on an empty matrix, so an empty image must leave before its null data is
    // wrapped.
    if (image.empty()) return {};
    // A header over the Image's own bytes (read only), converted into a new matrix.
    const cv::Mat view(image.height(), image.width(), image.has_alpha() ? CV_8UC4 : CV_8UC3,
                       const_cast<std::uint8_t*>(image.data()), image.stride());
    cv::Mat bgr;
    cv::cvtColor(view, bgr, image.has_alpha() ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
    return bgr;
}

Image from_bgr_mat(const cv::Mat& mat) {
    if (mat.empty()) return {};
    cv::Mat rgb;
    switch (mat.type()) {
    case CV_8UC3:
        cv::cvtColor(mat, rgb, cv::COLOR_BGR2RGB);
        break;
    case CV_8UC4:
        cv::cvtColor(mat, rgb, cv::COLOR_BGRA2RGBA);
        break;
    case CV_8UC1:
        cv::cvtColor(mat, rgb, cv::COLOR_GRAY2RGB);
        break;
    default:
        throw std::invalid_argument("from_bgr_mat: only 8-bit grey, BGR or BGRA matrices");
    }
    // The copy is made before rgb frees its pixels; step[0] is the row length in bytes, 300 for
    // 100 RGB pixels.
    return Image::from_pixels(rgb.cols, rgb.rows, rgb.channels(), rgb.ptr<std::uint8_t>(0), rgb.step[0]);
}

}  // namespace bc
