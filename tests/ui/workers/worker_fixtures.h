#pragma once
// What the worker and Photos page tests share: a small school made from the
// shared test photos (with damaged files beside good ones), model
// descriptions that prepare from the test data or fail at once, and a face
// recogniser that needs no model file.
#include <memory>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/faces/face_recognizer.h"
#include "core/faces/model_files.h"
#include "tests/support/test_support.h"

namespace bc::test {

// The one application object of a worker test program (queued signals need
// an event loop), made on first use.
inline QCoreApplication* worker_app() {
    static int argc = 1;
    static char name[] = "worker_test";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QCoreApplication(argc, argv);
    return instance;
}

// Copies a shared test photo to target (creating folders); false when the
// photo is absent.
inline bool copy_photo(const QString& photo, const QString& target) {
    const QString source = test_data_file(QStringLiteral("photos/") + photo);
    if (source.isEmpty()) return false;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    return QFile::copy(source, target);
}

// The three damaged files a run must survive: a JPEG cut short, an empty
// file and a text file, all named .jpg.
inline QStringList write_damaged(const QString& folder) {
    const QByteArray jpeg = read_all(test_data_file(QStringLiteral("photos/obama.jpg")));
    const QStringList paths = {folder + "/cut_short.jpg", folder + "/empty.jpg", folder + "/notes.jpg"};
    write_all(paths[0], jpeg.left(2000));
    write_all(paths[1], QByteArray());
    write_all(paths[2], QByteArrayLiteral("class list, not a picture\n"));
    return paths;
}

// The detector model prepared from the test data's copy (as from a shipped
// one) into the per-user folder of the current HOME.
inline ModelSpec yunet_from_test_data() {
    ModelSpec model;
    model.shipped_dirs = QStringList{test_data_dir() + QStringLiteral("/models")};
    model.urls = {};
    return model;
}

// A model that cannot be obtained: nothing shipped, every location refused
// at once (nothing listens on port 9 of the loopback).
inline ModelSpec unobtainable(ModelSpec model, const QString& folder) {
    model.model_dir = folder;
    model.shipped_dirs = QStringList{};
    model.urls = {QStringLiteral("http://127.0.0.1:9/model.onnx")};
    model.timeout_ms = 2000;
    return model;
}

// A face-matching model that is ready: a small file written into folder with
// its own digest, so the checks pass without the real model.
inline ModelSpec ready_fake_model(const QString& folder) {
    ModelSpec model = sface_spec();
    model.model_dir = folder;
    model.min_bytes = 16;
    const QByteArray bytes = random_bytes(64, 7);
    model.sha256 = sha256_hex(bytes);
    write_all(folder + "/" + model.file_name, bytes);
    return model;
}

// Face features without a model: the aligned face reduced to 16 x 8 grey,
// less its mean. The same picture gives the same feature.
class PixelRecognizer : public FaceRecognizer {
public:
    cv::Mat align_crop(const cv::Mat& bgr, const cv::Mat& row) override {
        const cv::Rect box(int(row.at<float>(0, 0)), int(row.at<float>(0, 1)), int(row.at<float>(0, 2)),
                           int(row.at<float>(0, 3)));
        const cv::Rect inside = box & cv::Rect(0, 0, bgr.cols, bgr.rows);
        return inside.area() > 0 ? bgr(inside).clone() : bgr.clone();
    }
    cv::Mat feature(const cv::Mat& aligned) override {
        cv::Mat grey, small, f;
        cv::cvtColor(aligned, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, small, cv::Size(8, 16), 0, 0, cv::INTER_AREA);
        small.reshape(1, 1).convertTo(f, CV_32F);
        f -= cv::mean(f)[0];
        return f;
    }
};

inline RecognizerFactory pixel_recognizer() {
    return [] { return std::unique_ptr<FaceRecognizer>(new PixelRecognizer()); };
}

}  // namespace bc::test
