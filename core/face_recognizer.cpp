/*
 * Supplies the SFace model file and runs OpenCV's face recogniser on it. A ModelSpec describes the
 * file; the cached copy is used when it passes the check, otherwise it is downloaded, and the
 * factory joins that step to loading. Callers align a face first and pass the aligned crop on for
 * its feature.
 */
#include "core/face_recognizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/objdetect/face.hpp>

#include "core/errors.h"

namespace bc {

ModelSpec sface_spec() {
    ModelSpec spec;
    spec.file_name = SFACE_FILE;
    spec.min_bytes = SFACE_MIN_BYTES;
    spec.sha256 = SFACE_SHA256;
    spec.urls = {SFACE_URLS[0], SFACE_URLS[1]};
    spec.timeout_ms = SFACE_TIMEOUT_MS;
    spec.shipped_dirs = QStringList{};  // never shipped
    spec.progress_text = SFACE_PROGRESS;
    spec.label = "Face-matching model";
    spec.missing_line = "Could not download the face-matching model.";
    return spec;
}

bool sface_ready(const ModelSpec& spec) { return _file_ok(cached_model_path(spec), true, spec); }

QString ensure_sface(const ModelProgress& progress, const ModelSpec& spec) {
    const QString cached = cached_model_path(spec);
    // A cached file that fails the check is passed over, and the download runs instead.
    if (_file_ok(cached, true, spec)) return cached;
    return download_model(spec, progress);
}

QString download_sface(const ModelProgress& progress, const ModelSpec& spec) { return download_model(spec, progress); }

struct SFaceRecognizer::Impl {
    cv::Ptr<cv::FaceRecognizerSF> sf;
};

SFaceRecognizer::SFaceRecognizer(const QString& model_path) : impl_(std::make_unique<Impl>()) {
    const QString shown = QDir::toNativeSeparators(model_path);
    // Tested before OpenCV sees the path, so a missing file gets its own message.
    if (!QFileInfo(model_path).isFile())
        throw BrindlecastError(QString("The face-matching model %1 is missing.").arg(shown));
    try {
        impl_->sf = cv::FaceRecognizerSF::create(QFile::encodeName(model_path).toStdString(), "");
    } catch (const cv::Exception& e) {
        throw BrindlecastError(
            QString("The face-matching model %1 could not be loaded (%2).").arg(shown, QString::fromStdString(e.msg)));
    }
    // A null pointer is refused here because align_crop and feature use sf without testing it.
    if (impl_->sf.empty()) throw BrindlecastError(QString("The face-matching model %1 could not be loaded.").arg(shown));
}

SFaceRecognizer::~SFaceRecognizer() = default;

cv::Mat SFaceRecognizer::align_crop(const cv::Mat& bgr, const cv::Mat& row) {
    cv::Mat aligned;
    impl_->sf->alignCrop(bgr, row, aligned);
    return aligned;
}

cv::Mat SFaceRecognizer::feature(const cv::Mat& aligned) {
    cv::Mat out;
    impl_->sf->feature(aligned, out);
    return out.clone();  // the network's output buffer is reused by the next call
}

RecognizerFactory sface_factory(const ModelSpec& spec) {
    // The spec is captured by value, so the factory can outlive the argument. Nothing is fetched
    // or loaded until it is called.
    return [spec]() -> std::unique_ptr<FaceRecognizer> {
        return std::make_unique<SFaceRecognizer>(ensure_sface({}, spec));
    };
}

}  // namespace bc
