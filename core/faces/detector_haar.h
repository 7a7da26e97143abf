#pragma once
// The "haar" backend: OpenCV's Haar cascades with the cascade files that come
// with OpenCV. No download, but only upright, well-lit, frontal portraits; an
// eye cascade upgrades the face boxes to eye positions where it can.
#include <vector>

#include <QString>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "core/faces/detector_backend.h"

namespace bc {

// OpenCV's folder of Haar cascade files, found the way OpenCV's own data
// lookup does (cv::samples::findFile: OPENCV_SAMPLES_DATA_PATH and the install
// prefix's share folder), then $OPENCV_DATA_PATH/haarcascades, then the usual
// install folders (/usr/share/opencv4/haarcascades first). Empty when none
// holds the frontal face cascade.
QString haar_cascade_dir();

// Minimum neighbours for a sensitivity: max(2, round(7 - sensitivity x 5)),
// halves to even (0.65 and 0.5 give 4, 0.3 gives 6, 0.9 gives 2, 0 gives 7).
int haar_min_neighbours(double sensitivity);
// Smallest face looked for: max(24, shorter side x 0.06, truncated).
int haar_smallest_face(int width, int height);

class HaarBackend : public DetectorBackend {
public:
    // Loads the three face cascades and the eye cascade from cascade_dir
    // (haar_cascade_dir() when empty); one that fails to load stays empty and
    // is skipped.
    explicit HaarBackend(double sensitivity = 0.5, const QString& cascade_dir = {});

    QString name() const override { return QStringLiteral("haar"); }
    // Only with a face cascade to look with: without OpenCV's data files
    // (the opencv-data package) it would find no face in any picture.
    bool available() const override;
    std::vector<Head> detect(const cv::Mat& bgr) override;

    // The eye upgrade of one face box on the equalised grey picture: the two
    // largest eyes in the top 60 % of the box give an eye-measured head;
    // otherwise (fewer eyes, or a pair too close to trust) the calibrated
    // box, score 0.5. OpenCV and memory failures are thrown.
    Head upgrade_with_eyes(const cv::Mat& grey, const cv::Rect& box, const QString& tag);

    double sensitivity = 0.5;

private:
    struct Cascade {
        cv::CascadeClassifier classifier;
        QString tag;
    };
    std::vector<Cascade> faces_;
    cv::CascadeClassifier eyes_;
};

}  // namespace bc
