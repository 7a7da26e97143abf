#include "core/faces/detector_yunet.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "core/imaging/image.h"
#include "core/imaging/image_cv.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

// Raw outputs of a padded_w x padded_h input with every score zero.
std::vector<cv::Mat> blank_outputs(int padded_w, int padded_h) {
    std::vector<cv::Mat> outs;
    const int widths[4] = {1, 1, 4, 10};
    for (int kind = 0; kind < 4; ++kind)
        for (int s : {8, 16, 32}) {
            const int sizes[3] = {1, (padded_w / s) * (padded_h / s), widths[kind]};
            outs.emplace_back(3, sizes, CV_32F, cv::Scalar(0));
        }
    return outs;
}

// Sets the raw values of cell (r, c) of stride index si (0: 8, 1: 16, 2: 32).
void set_cell(std::vector<cv::Mat>& outs, int padded_w, int si, int r, int c, float cls, float obj,
              std::array<float, 4> bbox, std::array<float, 10> kps) {
    const int s = 8 << si;
    const int idx = r * (padded_w / s) + c;
    outs[0 + si].ptr<float>()[idx] = cls;
    outs[3 + si].ptr<float>()[idx] = obj;
    for (int k = 0; k < 4; ++k) outs[6 + si].ptr<float>()[idx * 4 + k] = bbox[k];
    for (int k = 0; k < 10; ++k) outs[9 + si].ptr<float>()[idx * 10 + k] = kps[k];
}

TEST(YuNetDecode, GridCellsBecomeResultRows) {
    const int W = 128, H = 96;
    auto outs = blank_outputs(W, H);
    // Stride 16, row 2, column 3: score sqrt(0.81 x 1) = 0.9, centre
    // ((3 + 0.5) x 16, (2 + 0.25) x 16) = (56, 36), size (2 x 16, 3 x 16).
    set_cell(outs, W, 1, 2, 3, 0.81f, 1.0f, {0.5f, 0.25f, std::log(2.0f), std::log(3.0f)},
             {0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, -0.25f, 1.5f, 1.25f, 1.5f});
    // Out-of-range raw scores are clamped: obj below 0 makes the score 0.
    set_cell(outs, W, 0, 1, 1, 1.7f, -0.2f, {0, 0, 0, 0}, {});
    // Stride 8, row 0, column 10: cls above 1 counts as 1; score sqrt(0.49) = 0.7.
    set_cell(outs, W, 0, 0, 10, 1.5f, 0.49f, {0.0f, 0.0f, 0.0f, 0.0f}, {});
    // Stride 32, row 2, column 1: below the threshold.
    set_cell(outs, W, 2, 2, 1, 0.3f, 0.3f, {0, 0, 0, 0}, {});

    const cv::Mat rows = decode_yunet_outputs(outs, W, H, 0.6f, 0.3f, 5000);
    ASSERT_EQ(rows.rows, 2);
    ASSERT_EQ(rows.cols, YUNET_ROW);
    const float expected_first[YUNET_ROW] = {40, 12, 32, 48, 48, 32, 64, 40, 56, 48, 44, 56, 68, 56, 0.9f};
    for (int j = 0; j < YUNET_ROW; ++j) EXPECT_NEAR(rows.at<float>(0, j), expected_first[j], 1e-4) << "column " << j;
    // Second best: an 8 x 8 box centred on the cell's corner (80, 0).
    const float expected_second[5] = {76, -4, 8, 8};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(rows.at<float>(1, j), expected_second[j], 1e-4) << "column " << j;
    EXPECT_NEAR(rows.at<float>(1, 14), 0.7f, 1e-5);
    EXPECT_NEAR(rows.at<float>(1, 4), 80.0f, 1e-4);  // landmark 0 at the cell corner
}

TEST(YuNetDecode, OverlappingBoxesKeepTheBestAndTopKLimits) {
    const int W = 64, H = 64;
    auto outs = blank_outputs(W, H);
    // Two stride-8 cells one column apart with 32 x 32 boxes: IoU 0.6 > 0.3.
    const float big = std::log(4.0f);
    set_cell(outs, W, 0, 3, 3, 0.64f, 1.0f, {0, 0, big, big}, {});  // score 0.8
    set_cell(outs, W, 0, 3, 4, 0.81f, 1.0f, {0, 0, big, big}, {});  // score 0.9
    set_cell(outs, W, 0, 0, 0, 0.49f, 1.0f, {0, 0, 0, 0}, {});      // score 0.7, apart
    cv::Mat rows = decode_yunet_outputs(outs, W, H, 0.5f, 0.3f, 5000);
    ASSERT_EQ(rows.rows, 2);
    EXPECT_NEAR(rows.at<float>(0, 14), 0.9f, 1e-5);
    EXPECT_NEAR(rows.at<float>(0, 0), 4 * 8 - 16, 1e-4);
    EXPECT_NEAR(rows.at<float>(1, 14), 0.7f, 1e-5);

    rows = decode_yunet_outputs(outs, W, H, 0.5f, 0.3f, 1);
    ASSERT_EQ(rows.rows, 1);
    EXPECT_NEAR(rows.at<float>(0, 14), 0.9f, 1e-5);

    outs.pop_back();
    EXPECT_THROW(decode_yunet_outputs(outs, W, H, 0.5f, 0.3f, 5000), std::exception);
}

double iou(const float* a, const float* b) {
    const double x0 = std::max(a[0], b[0]), y0 = std::max(a[1], b[1]);
    const double x1 = std::min(a[0] + a[2], b[0] + b[2]), y1 = std::min(a[1] + a[3], b[1] + b[3]);
    const double inter = std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0);
    return inter / (double(a[2]) * a[3] + double(b[2]) * b[3] - inter);
}

// The 2023mar model decoded by us against the 2022mar model run by OpenCV's
// own FaceDetectorYN (a different network with its own decoding): on real
// photos both must see the same confident faces in the same places.
TEST(YuNetDecode, AgreesWithOpenCvsOwnDetectorOnRealPhotos) {
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2022mar.onnx");
    YuNetModel ours(test::test_data_file("models/face_detection_yunet_2023mar.onnx"), 0.5f, 0.3f, 5000,
                    YuNetEngine::dnn);
    ASSERT_EQ(ours.engine(), YuNetEngine::dnn);
    const std::string reference_model = test::test_data_file("models/face_detection_yunet_2022mar.onnx").toStdString();

    const char* photos[] = {"obama.jpg",
                            "obama2.jpg",
                            "32bit.png",
                            "obama_small.jpg",
                            "biden.jpg",
                            "two_people.jpg",
                            "2008_002506.jpg",
                            "alex-lacamoire.png",
                            "astronaut.png",
                            "camera.png",
                            "coffee.png",
                            "chelsea.png",
                            "obama_partial_face.jpg"};
    int faces_compared = 0;
    for (const char* name : photos) {
        SCOPED_TRACE(name);
        const QString path = test::test_data_file(QString("photos/") + name);
        if (path.isEmpty()) continue;
        const cv::Mat bgr = to_bgr_mat(fit_within(open_upright(path), 1400).image);
        const cv::Mat mine = ours.detect(bgr);
        cv::Mat theirs;
        auto reference = cv::FaceDetectorYN::create(reference_model, "", bgr.size(), 0.9f, 0.3f, 5000);
        reference->detect(bgr, theirs);

        std::vector<int> confident;
        for (int i = 0; i < mine.rows; ++i)
            if (mine.at<float>(i, 14) >= 0.8f) confident.push_back(i);
        ASSERT_EQ(static_cast<int>(confident.size()), theirs.rows);
        for (int t = 0; t < theirs.rows; ++t) {
            const float* ref = theirs.ptr<float>(t);
            double best = 0.0;
            int match = -1;
            for (int i : confident) {
                const double v = iou(mine.ptr<float>(i), ref);
                if (v > best) best = v, match = i;
            }
            ASSERT_GE(match, 0);
            EXPECT_GT(best, 0.7) << "reference face " << t;
            const float* r = mine.ptr<float>(match);
            // Both eyes inside the box, the image-left eye left of the other,
            // and each within a fifth of the box width of the reference's.
            for (int e : {4, 6}) {
                EXPECT_GT(r[e], r[0]);
                EXPECT_LT(r[e], r[0] + r[2]);
                EXPECT_GT(r[e + 1], r[1]);
                EXPECT_LT(r[e + 1], r[1] + r[3]);
                EXPECT_NEAR(r[e], ref[e], 0.2 * ref[2]);
                EXPECT_NEAR(r[e + 1], ref[e + 1], 0.2 * ref[2]);
            }
            EXPECT_LT(r[4], r[6]);
            ++faces_compared;
        }
    }
    EXPECT_GE(faces_compared, 12);
}

TEST(YuNetModel, RefusesFilesThatAreNotTheModel) {
    BC_REQUIRE_TEST_DATA("models/face_detection_yunet_2023mar.onnx");
    test::ScopedHome home;
    const QString junk = home.path() + "/junk.onnx";
    ASSERT_TRUE(test::write_all(junk, QByteArray(250000, 'x')));
    EXPECT_ANY_THROW(YuNetModel(junk, 0.6f));
    EXPECT_ANY_THROW(YuNetModel(home.path() + "/missing.onnx", 0.6f));
}

}  // namespace
}  // namespace bc
