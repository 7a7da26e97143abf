#include "core/faces/face_recognizer.h"

#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <opencv2/objdetect/face.hpp>

#include "core/base/errors.h"
#include "core/faces/faces_internal.h"

namespace bc {

ModelSpec sface_spec() {
    ModelSpec model_spec;
    model_spec.file_name = SFACE_FILE;
    model_spec.min_bytes = SFACE_MIN_BYTES;
    model_spec.sha256 = SFACE_SHA256;
    model_spec.urls = {SFACE_URLS[0], SFACE_URLS[1]};
    model_spec.timeout_ms = SFACE_TIMEOUT_MS;
    model_spec.shipped_dirs = QStringList{};  // never shipped
    model_spec.progress_text = SFACE_PROGRESS;
    model_spec.label = "Face-matching model";
    model_spec.missing_line = "Could not download the face-matching model.";
    return model_spec;
}

bool sface_ready(const ModelSpec& model_spec) { return _file_ok(cached_model_path(model_spec), true, model_spec); }

QString ensure_sface(const ModelProgress& progress, const ModelSpec& model_spec) {
    const QString cached = cached_model_path(model_spec);
    if (_file_ok(cached, true, model_spec)) return cached;
    return download_model(model_spec, progress);
}

QString download_sface(const ModelProgress& progress, const ModelSpec& model_spec) {
    return download_model(model_spec, progress);
}

struct SFaceRecognizer::Impl {
    cv::Ptr<cv::FaceRecognizerSF> sf;
};

SFaceRecognizer::SFaceRecognizer(const QString& model_path) : impl_(std::make_unique<Impl>()) {
    const QString shown = QDir::toNativeSeparators(model_path);
    if (!QFileInfo(model_path).isFile())
        throw BrindlecastError(QString("The face-matching model %1 is missing.").arg(shown));
    try {
#if CV_VERSION_MAJOR > 4 || (CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR >= 11)
        // Read through Qt, as the detector reads its model, so that a folder
        // outside ASCII (a home folder with an accented name on Windows)
        // works: OpenCV opens a narrow path in the system's code page.
        QFile file(model_path);
        if (!file.open(QIODevice::ReadOnly))
            throw BrindlecastError(
                QString("The face-matching model %1 could not be opened (%2).").arg(shown, file.errorString()));
        const QByteArray bytes = file.readAll();
        const std::vector<uchar> model(bytes.begin(), bytes.end());
        impl_->sf = cv::FaceRecognizerSF::create("onnx", model, {});
#else
        // This OpenCV takes the model only by a narrow path: a path the
        // system's code page cannot spell is refused here with a reason
        // instead of failing inside OpenCV.
        const QByteArray narrow = QFile::encodeName(model_path);
        if (QFile::decodeName(narrow) != model_path)
            throw BrindlecastError(QString("The face-matching model %1 cannot be opened: its folder name has "
                                           "characters this build of OpenCV cannot read. Move the Brindlecast "
                                           "folder to a path in plain letters.")
                                       .arg(shown));
        impl_->sf = cv::FaceRecognizerSF::create(narrow.toStdString(), "");
#endif
    } catch (const cv::Exception& e) {
        throw BrindlecastError(
            QString("The face-matching model %1 could not be loaded (%2).").arg(shown, QString::fromStdString(e.msg)));
    }
    if (impl_->sf.empty())
        throw BrindlecastError(QString("The face-matching model %1 could not be loaded.").arg(shown));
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

RecognizerFactory sface_factory(const ModelSpec& model_spec) {
    return [model_spec]() -> std::unique_ptr<FaceRecognizer> {
        return std::make_unique<SFaceRecognizer>(ensure_sface({}, model_spec));
    };
}

}  // namespace bc
