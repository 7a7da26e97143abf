#pragma once
// Face features for best-shot matching: a small interface (align a face,
// take its feature) with the SFace implementation on cv::FaceRecognizerSF,
// and the SFace model file, kept in the per-user model folder through the
// same procedure as the detector model.
//
// Free of OpenCV headers (cv::Mat is declared, not defined), so that
// core/faces/best_shot.h, which names the recogniser factory, stays free of
// them too; an implementation includes OpenCV itself.
#include <functional>
#include <memory>

#include <QString>

#include "core/faces/model_files.h"

namespace cv {
class Mat;
}

namespace bc {

inline constexpr char SFACE_FILE[] = "face_recognition_sface_2021dec.onnx";
inline constexpr qint64 SFACE_MIN_BYTES = 20000000;
inline constexpr char SFACE_SHA256[] = "0ba9fbfa01b5270c96627c4ef784da859931e02f04419c829e83484087c34e79";
inline constexpr const char* SFACE_URLS[] = {
    "https://github.com/opencv/opencv_zoo/raw/main/models/face_recognition_sface/"
    "face_recognition_sface_2021dec.onnx",
    "https://media.githubusercontent.com/media/opencv/opencv_zoo/main/models/face_recognition_sface/"
    "face_recognition_sface_2021dec.onnx",
};
inline constexpr int SFACE_TIMEOUT_MS = 120000;
inline constexpr char SFACE_PROGRESS[] = "Preparing face matching\u2026";

// The face-matching model: per-user folder only (never shipped, never a
// custom path), size and digest always checked, its own texts and time-out.
ModelSpec sface_spec();

// True when the per-user copy passes the size and digest checks.
bool sface_ready(const ModelSpec& model_spec = sface_spec());
// The verified per-user copy, downloaded when needed. Throws ModelMissing.
QString ensure_sface(const ModelProgress& progress = {}, const ModelSpec& model_spec = sface_spec());
// Downloads and installs the per-user copy. Throws ModelMissing.
QString download_sface(const ModelProgress& progress = {}, const ModelSpec& model_spec = sface_spec());

// Aligns a detected face and measures its feature. Used by one thread.
class FaceRecognizer {
public:
    virtual ~FaceRecognizer() = default;
    // The aligned face crop of the face described by row (1 x 15 CV_32F:
    // box, eye on the image's left, eye on the image's right, nose tip, two
    // mouth corners, score) in bgr. Throws cv::Exception on an OpenCV error.
    virtual cv::Mat align_crop(const cv::Mat& bgr, const cv::Mat& row) = 0;
    // The feature of an aligned face. Throws cv::Exception on an OpenCV error.
    virtual cv::Mat feature(const cv::Mat& aligned) = 0;
};

// cv::FaceRecognizerSF over a model file.
class SFaceRecognizer : public FaceRecognizer {
public:
    // Throws BrindlecastError when the model cannot be loaded.
    explicit SFaceRecognizer(const QString& model_path);
    ~SFaceRecognizer() override;
    cv::Mat align_crop(const cv::Mat& bgr, const cv::Mat& row) override;
    cv::Mat feature(const cv::Mat& aligned) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes the recogniser on first use; may throw (a model that cannot be
// obtained or loaded).
using RecognizerFactory = std::function<std::unique_ptr<FaceRecognizer>()>;

// SFace over the model ensure_sface() gives (downloading it if missing).
RecognizerFactory sface_factory(const ModelSpec& model_spec = sface_spec());

}  // namespace bc
