/*
 * Runs the YuNet network on a picture and turns its result rows into heads. The model runner uses
 * either OpenCV's own face detector or a plain dnn network followed by the decoder here; both give
 * rows of the same layout, so the conversion to heads does not depend on the engine. The backend
 * loads the model once when built, hands over its current threshold before each detection, and
 * retries an odd-sized picture once with padding.
 */
#include "core/faces/detector_yunet.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFile>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#if BC_YUNET_FACE_DETECTOR_YN
#include <opencv2/objdetect/face.hpp>
#endif

#include "core/base/errors.h"
#include "core/faces/head_measure.h"
#include "core/faces/model_files.h"

namespace bc {
namespace {

// Pixels per cell side in the three output grids, in the order the outputs are listed within each
// group.
constexpr int STRIDES[3] = {8, 16, 32};
// Equal to the largest stride, so a padded side divides evenly by 8, 16 and 32 and no grid loses a
// partial cell.
constexpr int PAD_TO = 32;

// The order is a contract: forward() returns the outputs as named here, and the decoder picks them
// by position (i, 3 + i, 6 + i, 9 + i).
const std::vector<std::string>& output_names() {
    static const std::vector<std::string> names = {"cls_8",  "cls_16",  "cls_32",  "obj_8", "obj_16", "obj_32",
                                                   "bbox_8", "bbox_16", "bbox_32", "kps_8", "kps_16", "kps_32"};
    return names;
}

// The order of the arguments matters: a NaN compares false inside std::max and comes out as 0.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Number of rows an output holds ([1, N, k] or [N, k]) and its width k.
void output_shape(const cv::Mat& m, int* rows, int* width) {
    // A matrix of another dimension count reports width 0, which the decoder's shape check
    // refuses.
    if (m.dims == 3) {
        *rows = m.size[1];
        *width = m.size[2];
    } else if (m.dims == 2) {
        *rows = m.size[0];
        *width = m.size[1];
    } else {
        *rows = 0;
        *width = 0;
    }
}

}  // namespace

// ---- Decoding ---------------------------------------------------------------

cv::Mat decode_yunet_outputs(const std::vector<cv::Mat>& outputs, int padded_w, int padded_h, float score_threshold,
                             float nms_threshold, int top_k) {
    if (outputs.size() != 12) throw BrindlecastError(QStringLiteral("The face model gave unexpected outputs."));
    // boxes, scores and rows grow together, one entry per candidate, so an index returned by the
    // suppression step fits all three.
    std::vector<cv::Rect2d> boxes;
    std::vector<float> scores;
    std::vector<std::array<float, YUNET_ROW>> rows;
    for (int i = 0; i < 3; ++i) {
        const int s = STRIDES[i];
        const int cols = padded_w / s;
        const int grid_rows = padded_h / s;
        // A 320 x 256 input has 40 x 32 = 1280 cells at stride 8, 20 x 16 = 320 at stride 16 and
        // 10 x 8 = 80 at stride 32.
        const int cells = cols * grid_rows;
        const cv::Mat& cls = outputs[i];
        const cv::Mat& obj = outputs[3 + i];
        const cv::Mat& bbox = outputs[6 + i];
        const cv::Mat& kps = outputs[9 + i];
        int n = 0, k = 0;
        // The loops below read through raw float pointers, so cell count, width, element type and
        // continuity must all be right first; otherwise they would read past the data or misread
        // it.
        auto check = [&](const cv::Mat& m, int width) {
            output_shape(m, &n, &k);
            if (n != cells || k != width || m.type() != CV_32F || !m.isContinuous())
                throw BrindlecastError(QStringLiteral("The face model gave outputs of an unexpected shape."));
        };
        check(cls, 1);
        check(obj, 1);
        check(bbox, 4);
        check(kps, 10);
        const float* cls_v = cls.ptr<float>();
        const float* obj_v = obj.ptr<float>();
        const float* bbox_v = bbox.ptr<float>();
        const float* kps_v = kps.ptr<float>();
        for (int r = 0; r < grid_rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const int idx = r * cols + c;
                // Clamping keeps the root's argument within 0..1. For example, cls 0.9 and obj 0.4
                // give sqrt(0.36) = 0.6.
                const float score = std::sqrt(clamp01(cls_v[idx]) * clamp01(obj_v[idx]));
                if (score < score_threshold) continue;
                const float* b = bbox_v + idx * 4;
                // The centre is an offset from the cell's own column and row, in units of the
                // stride: column 5 with offset 0.5 at stride 16 gives x = 88.
                const float cx = (static_cast<float>(c) + b[0]) * s;
                const float cy = (static_cast<float>(r) + b[1]) * s;
                // Sizes are stored as logarithms, so the width comes out positive: 0 means one
                // stride, and about 1.386 (ln 4) at stride 16 means 64 pixels. With the centre at
                // 88 the left edge is then 56.
                const float w = std::exp(b[2]) * s;
                const float h = std::exp(b[3]) * s;
                std::array<float, YUNET_ROW> row{};
                row[0] = cx - w / 2;
                row[1] = cy - h / 2;
                row[2] = w;
                row[3] = h;
                const float* p = kps_v + idx * 10;
                for (int j = 0; j < 5; ++j) {
                    // The five points use the same cell offsets as the box centre. They fill
                    // columns 4 to 13, which leaves column 14 for the score.
                    row[4 + 2 * j] = (p[2 * j] + static_cast<float>(c)) * s;
                    row[5 + 2 * j] = (p[2 * j + 1] + static_cast<float>(r)) * s;
                }
                row[14] = score;
                rows.push_back(row);
                boxes.emplace_back(row[0], row[1], row[2], row[3]);
                scores.push_back(score);
            }
        }
    }
    std::vector<int> keep;
    // The kept indices come back by falling score, which gives the result its best-first order.
    // top_k limits the candidates before overlaps are removed, and the factor 1.0 keeps the
    // overlap limit constant.
    cv::dnn::NMSBoxes(boxes, scores, score_threshold, nms_threshold, keep, 1.0f, top_k);
    // With nothing kept this is a 0 x 15 matrix, and the copy loop does not run.
    cv::Mat result(static_cast<int>(keep.size()), YUNET_ROW, CV_32F);
    for (int i = 0; i < static_cast<int>(keep.size()); ++i)
        std::copy(rows[keep[i]].begin(), rows[keep[i]].end(), result.ptr<float>(i));
    return result;
}

cv::Mat pad_to_even(const cv::Mat& bgr) {
    const int right = bgr.cols % 2;
    const int bottom = bgr.rows % 2;
    // The returned matrix shares the caller's pixels here. Its unchanged size tells
    // YuNetBackend::detect() that padding had nothing to offer.
    if (!right && !bottom) return bgr;
    cv::Mat padded;
    cv::copyMakeBorder(bgr, padded, 0, bottom, 0, right, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return padded;
}

// ---- The model runner ---------------------------------------------------------

struct YuNetModel::Impl {
#if BC_YUNET_FACE_DETECTOR_YN
    // When set, this detector does the work and net stays empty; detect() and
    // set_score_threshold() choose their path by it.
    cv::Ptr<cv::FaceDetectorYN> native;
#endif
    cv::dnn::Net net;
};

YuNetModel::YuNetModel(const QString& model_path, float score_threshold, float nms_threshold, int top_k,
                       YuNetEngine engine)
    : impl_(std::make_unique<Impl>()),
      score_threshold_(score_threshold),
      nms_threshold_(nms_threshold),
      top_k_(top_k),
      engine_(engine) {
#if BC_YUNET_FACE_DETECTOR_YN
    if (engine_ == YuNetEngine::automatic) {
        // A starting size only; detect() replaces it at the first picture of another size.
        input_size_ = cv::Size(320, 320);
        impl_->native = cv::FaceDetectorYN::create(model_path.toStdString(), "", input_size_, score_threshold_,
                                                   nms_threshold_, top_k_);
        if (impl_->native.empty())
            throw BrindlecastError(QString("The face model %1 could not be loaded.").arg(model_path));
        return;
    }
#endif
    // Records the engine really used, also when automatic was asked for and OpenCV is too old for
    // the native detector.
    engine_ = YuNetEngine::dnn;
    // Read through Qt so that paths outside ASCII work on every platform.
    QFile file(model_path);
    if (!file.open(QIODevice::ReadOnly))
        throw BrindlecastError(
            QString("The face model %1 could not be opened (%2).").arg(model_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    impl_->net = cv::dnn::readNetFromONNX(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (impl_->net.empty()) throw BrindlecastError(QString("The face model %1 could not be loaded.").arg(model_path));
    // A model without the YuNet outputs is refused now, not at the first picture.
    const std::vector<std::string> outs = impl_->net.getUnconnectedOutLayersNames();
    for (const std::string& name : output_names())
        if (std::find(outs.begin(), outs.end(), name) == outs.end())
            throw BrindlecastError(QString("The file %1 is not a YuNet face model.").arg(model_path));
}

YuNetModel::~YuNetModel() = default;

void YuNetModel::set_score_threshold(float threshold) {
    // The dnn path reads this member at each decode, while the native detector holds its own
    // threshold and must be told separately.
    score_threshold_ = threshold;
#if BC_YUNET_FACE_DETECTOR_YN
    if (impl_->native) impl_->native->setScoreThreshold(threshold);
#endif
}

cv::Mat YuNetModel::detect(const cv::Mat& bgr) {
    // The type must match exactly: grey, four-channel and floating-point pictures are refused.
    if (bgr.empty() || bgr.type() != CV_8UC3)
        throw BrindlecastError(QStringLiteral("Face detection needs an 8-bit colour picture."));
#if BC_YUNET_FACE_DETECTOR_YN
    if (impl_->native) {
        if (bgr.size() != input_size_) {
            impl_->native->setInputSize(bgr.size());
            // Stored only after setInputSize() succeeded, so if that throws, the next call sets
            // the size again.
            input_size_ = bgr.size();
        }
        cv::Mat faces;
        impl_->native->detect(bgr, faces);
        // Gives "no faces" the same 15-column shape that the decoder returns.
        if (faces.empty()) return cv::Mat(0, YUNET_ROW, CV_32F);
        cv::Mat rows;
        faces.convertTo(rows, CV_32F);
        return rows;
    }
#endif
    // Rounds up to a multiple of 32 by integer division: 641 becomes 672 / 32 * 32 = 672, and 640
    // stays 640.
    const int padded_w = (bgr.cols + PAD_TO - 1) / PAD_TO * PAD_TO;
    const int padded_h = (bgr.rows + PAD_TO - 1) / PAD_TO * PAD_TO;
    cv::Mat padded = bgr;
    // Padding only right and bottom leaves the origin in place, so decoded coordinates need no
    // shift back to the picture.
    if (padded_w != bgr.cols || padded_h != bgr.rows)
        cv::copyMakeBorder(bgr, padded, 0, padded_h - bgr.rows, 0, padded_w - bgr.cols, cv::BORDER_CONSTANT,
                           cv::Scalar::all(0));
    input_size_ = bgr.size();
    // The model takes raw BGR values 0..255, no scaling and no mean.
    impl_->net.setInput(cv::dnn::blobFromImage(padded));
    std::vector<cv::Mat> outputs;
    impl_->net.forward(outputs, output_names());
    return decode_yunet_outputs(outputs, padded_w, padded_h, score_threshold_, nms_threshold_, top_k_);
}

// ---- The backend ----------------------------------------------------------------

std::vector<Head> heads_from_yunet_rows(const cv::Mat& rows, const QString& source) {
    std::vector<Head> heads;
    for (int i = 0; i < rows.rows; ++i) {
        const float* r = rows.ptr<float>(i);
        const Rect box{r[0], r[1], r[2], r[3]};
        const double score = r[14];
        try {
            // Only the two eye points are used from the landmarks; the nose and mouth columns are
            // ignored.
            heads.push_back(head_from_eyes({r[4], r[5]}, {r[6], r[7]}, source, score, box));
        } catch (const EyesTooClose&) {
            // The fallback is per face: one refused pair of eyes does not affect the other rows,
            // and the score is kept.
            heads.push_back(head_from_box(box, source, score));
        }
    }
    return heads;
}

YuNetBackend::YuNetBackend(const QString& custom_model_path, double threshold)
    : score_threshold(threshold), custom_model_path_(custom_model_path) {
    // Leaves load_error_ empty, so detect() gives its general message; a failed load below keeps
    // its own reason instead.
    if (!yunet_ready(custom_model_path_)) return;
    try {
        model_ = std::make_unique<YuNetModel>(yunet_model_path(custom_model_path_), static_cast<float>(threshold));
    } catch (const std::exception& e) {
        load_error_ = QString::fromUtf8(e.what());
    }
    // A file that does not load as the model leaves YuNet out of the chain
    // from the start (and out of what the detection is known by), rather
    // than failing every picture.
    available_ = model_ != nullptr;
}

YuNetBackend::~YuNetBackend() = default;

std::vector<Head> YuNetBackend::detect(const cv::Mat& bgr) {
    if (!model_)
        throw BrindlecastError(load_error_.isEmpty() ? QStringLiteral("The face model is not available.")
                                                     : load_error_);
    // score_threshold is a public field that may have changed since the last picture, so it is
    // passed on each time.
    model_->set_score_threshold(static_cast<float>(score_threshold));
    cv::Mat rows;
    try {
        rows = model_->detect(bgr);
    } catch (const cv::Exception& e) {
        // Some OpenCV builds refuse odd sizes: one more try on the picture
        // padded to even sizes, whose boxes stay valid for the original. Any
        // other failure is the caller's to report, never "no face".
        const cv::Mat even = pad_to_even(bgr);
        // Padding cannot cure a lack of memory, and an already even picture would only repeat the
        // same call, so the original error goes on. A 641 x 480 picture is retried as 642 x 480; a
        // second failure is outside the try and reaches the caller.
        if (e.code == cv::Error::StsNoMem || even.size() == bgr.size()) throw;
        rows = model_->detect(even);
    }
    return heads_from_yunet_rows(rows);
}

}  // namespace bc
