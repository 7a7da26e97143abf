#pragma once
// The YuNet face detector: the model runner shared by face-finding and
// best-shot matching, and the detector backend built on it.
//
// OpenCV 4.8 and newer run the 2023mar model through cv::FaceDetectorYN.
// Older OpenCV (Debian 12 ships 4.6, whose FaceDetectorYN predates this
// model) run the same file through cv::dnn and decode its twelve outputs into
// the same result rows. Either way a result row holds 15 numbers: box x, y,
// width, height; the eye on the image's left (x, y); the eye on the image's
// right (x, y); the nose tip; the two mouth corners; the score.
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>

#include "core/faces/detector_backend.h"

#if CV_VERSION_MAJOR > 4 || (CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR >= 8)
#define BC_YUNET_FACE_DETECTOR_YN 1
#else
#define BC_YUNET_FACE_DETECTOR_YN 0
#endif

namespace bc {

inline constexpr float YUNET_NMS_THRESHOLD = 0.3f;
inline constexpr int YUNET_TOP_K = 5000;
// Numbers per result row.
inline constexpr int YUNET_ROW = 15;

enum class YuNetEngine {
    automatic,  // cv::FaceDetectorYN where OpenCV can run the model, else dnn
    dnn,        // always cv::dnn with our own decoding
};

// One loaded YuNet model. Loads the file once, in the constructor; detect()
// re-sizes the network only when the picture size changes. Not shared between
// threads: each worker builds its own.
class YuNetModel {
public:
    // Throws (cv::Exception or BrindlecastError) when the file cannot be read
    // or is not a YuNet model.
    explicit YuNetModel(const QString& model_path, float score_threshold = 0.6f,
                        float nms_threshold = YUNET_NMS_THRESHOLD, int top_k = YUNET_TOP_K,
                        YuNetEngine engine = YuNetEngine::automatic);
    ~YuNetModel();
    YuNetModel(const YuNetModel&) = delete;
    YuNetModel& operator=(const YuNetModel&) = delete;

    void set_score_threshold(float threshold);
    float score_threshold() const { return score_threshold_; }
    // Which engine actually runs: dnn on OpenCV before 4.8.
    YuNetEngine engine() const { return engine_; }

    // Faces in bgr (8-bit, 3 channels) as an N x 15 CV_32F matrix in its
    // pixels, best score first; empty when there are none. Throws on an
    // OpenCV error.
    cv::Mat detect(const cv::Mat& bgr);
    // The input size the network was last set to.
    cv::Size input_size() const { return input_size_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    float score_threshold_ = 0.6f;
    float nms_threshold_ = YUNET_NMS_THRESHOLD;
    int top_k_ = YUNET_TOP_K;
    YuNetEngine engine_ = YuNetEngine::automatic;
    cv::Size input_size_;
};

// Decodes the raw outputs of the 2023mar model for a padded_w x padded_h input
// (multiples of 32) into result rows: for each stride 8, 16, 32 the cells of
// its grid row by row; score = sqrt(cls x obj), each clamped to 0..1; rows
// below the score threshold dropped; non-maximum suppression; at most top_k.
// outputs holds cls_8, cls_16, cls_32, obj_8, obj_16, obj_32, bbox_8,
// bbox_16, bbox_32, kps_8, kps_16, kps_32 in that order.
cv::Mat decode_yunet_outputs(const std::vector<cv::Mat>& outputs, int padded_w, int padded_h, float score_threshold,
                             float nms_threshold, int top_k);

// Pads with black on the right and bottom to even width and height; the
// picture itself when both are even already.
cv::Mat pad_to_even(const cv::Mat& bgr);

// The "yunet" backend. Available when the model is ready (a custom path of
// at least the size floor, or a verified managed copy) and loads: it is
// loaded once, when the backend is built, and one that fails to load leaves
// the backend unavailable (detect() would throw). detect() throws on an
// OpenCV error that the even-size retry does not mend.
class YuNetBackend : public DetectorBackend {
public:
    explicit YuNetBackend(const QString& custom_model_path = {}, double score_threshold = 0.6);
    ~YuNetBackend() override;

    QString name() const override { return QStringLiteral("yunet"); }
    bool available() const override { return available_; }
    std::vector<Head> detect(const cv::Mat& bgr) override;

    double score_threshold = 0.6;

private:
    QString custom_model_path_;
    bool available_ = false;
    std::unique_ptr<YuNetModel> model_;
    QString load_error_;
};

// Heads of the result rows: head_from_eyes of the two eye points, or
// head_from_box of the box when the eyes are refused.
std::vector<Head> heads_from_yunet_rows(const cv::Mat& rows, const QString& source = QStringLiteral("yunet"));

}  // namespace bc
