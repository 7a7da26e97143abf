/*
 * Checks how one photo per person is chosen, from scoring a face and grouping feature vectors to
 * marking the items of a class, and how the face-matching model is fetched and run. Tests that
 * measure photos run the real detector, most of them with a fake recogniser that writes what it
 * receives into a log owned by the test, so the log must outlive the matcher. Grouping tests need
 * no pictures: they build features from wanted cosine similarities and pass them in directly.
 * Deciding and applying are separate steps, and several tests compare a plan made on a copy with
 * one applied in place.
 */
#include "core/faces/best_shot.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "core/base/errors.h"
#include "core/faces/detector_yunet.h"
#include "core/faces/faces_internal.h"
#include "core/faces/head_measure.h"
#include "core/imaging/image.h"
#include "core/imaging/image_cv.h"
#include "tests/support/local_http_server.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::HttpResponse;
using test::LocalHttpServer;
using test::random_bytes;
using test::ScopedHome;
using test::write_all;

const char* const YUNET = "models/face_detection_yunet_2023mar.onnx";

QString photo_path(const char* name) { return test::test_data_file(QString("photos/") + name); }
cv::Mat photo(const char* name) { return to_bgr_mat(open_upright(photo_path(name))); }

// ---- A recogniser that records what it is given --------------------------------

struct RecognizerLog {
    // Counts calls of the factory, not faces. It shows that the recogniser is made late (0 after
    // pictures that are all refused) and then kept (1 after several photos).
    int made = 0;
    std::vector<cv::Mat> rows;       // the face rows passed to align_crop
    std::vector<cv::Size> pictures;  // the pictures they were aligned on
};

// What the fake does with a face: a full-length feature, one cut to 7 values, one whose fourth
// value is NaN, or an OpenCV error thrown during alignment, before a feature exists.
enum class Feature { normal, short7, nan, cv_error };

// The log pointer is borrowed, not owned. The two overrides depend on their order: feature() looks
// at the last picture logged by align_crop(), so calling it first would read the back of an empty
// vector.
class FakeRecognizer : public FaceRecognizer {
public:
    FakeRecognizer(RecognizerLog* log, Feature kind, std::map<int, std::vector<double>> by_width)
        : log_(log), kind_(kind), by_width_(std::move(by_width)) {}

    cv::Mat align_crop(const cv::Mat& bgr, const cv::Mat& row) override {
        // A plain copy of a cv::Mat shares its data, so the row is cloned; otherwise a later
        // change to the detector's matrix would also change the log.
        log_->rows.push_back(row.clone());
        log_->pictures.push_back(bgr.size());
        // Thrown after logging, so a test can still see that the face had reached the recogniser.
        if (kind_ == Feature::cv_error) CV_Error(cv::Error::StsError, "alignment failed");
        return cv::Mat(112, 112, CV_8UC3, cv::Scalar::all(bgr.cols % 256));
    }
    // The width comes from the log rather than from the pixels, which hold just its remainder by
    // 256: a 910-pixel picture is stored there as 142.
    cv::Mat feature(const cv::Mat& aligned) override {
        // The picture width (kept in the aligned pixels) chooses the feature,
        // so a test can say which photos show one person.
        const int width = log_->pictures.back().width;
        // A width missing from the map gives sixteen ones, so all unlisted pictures count as one
        // person. The count() test comes first because operator[] on a missing key would insert an
        // empty vector.
        std::vector<double> v = by_width_.count(width) ? by_width_[width] : std::vector<double>(16, 1.0);
        if (kind_ == Feature::short7) v.resize(7);
        if (kind_ == Feature::nan) v[3] = std::numeric_limits<double>::quiet_NaN();
        cv::Mat out(1, int(v.size()), CV_32F);
        for (int i = 0; i < out.cols; ++i) out.at<float>(0, i) = float(v[std::size_t(i)]);
        (void)aligned;
        return out;
    }

private:
    RecognizerLog* log_;
    Feature kind_;
    std::map<int, std::vector<double>> by_width_;
};

// The lambda copies the map and the pointer, so the factory may outlive its arguments but not the
// log. Each call counts itself and builds a fresh recogniser with its own copy of the map.
RecognizerFactory fake_factory(RecognizerLog* log, Feature kind = Feature::normal,
                               std::map<int, std::vector<double>> by_width = {}) {
    return [=]() -> std::unique_ptr<FaceRecognizer> {
        ++log->made;
        return std::make_unique<FakeRecognizer>(log, kind, by_width);
    };
}

// Just the recogniser is fake here. The detector is the real YuNet model, so min_score decides
// which faces are found at all, and a test that measures a picture needs the model file.
BestShotMatcher fake_matcher(RecognizerLog* log, double min_score = 0.45, Feature kind = Feature::normal,
                             std::map<int, std::vector<double>> by_width = {}) {
    return BestShotMatcher(min_score, test::test_data_file(YUNET), fake_factory(log, kind, std::move(by_width)));
}

// Covers the detector model and the one portrait that most photo tests share; other pictures are
// not checked here. The last line has no semicolon because the caller writes it.
#define REQUIRE_PHOTOS()         \
    BC_REQUIRE_TEST_DATA(YUNET); \
    BC_REQUIRE_TEST_DATA("photos/obama.jpg")

// ---- Quality --------------------------------------------------------------------

TEST(BestShot, PortraitQuality) {
    struct Case {
        double sharpness, roll, score, frac, luma;
        bool grouped;
        double quality;
    };
    // Sharpness counts on a logarithmic scale that is full at 800: 50 gives ln 51 / ln 801 =
    // 0.588, and 5000 gives no more than 800 does.
    const double sharp50 = std::log(51.0) / std::log(801.0);
    // The expected values fit the weights 0.46 sharpness, 0.22 level eyes, 0.12 detector score,
    // 0.12 size and 0.08 light, which add up to 1. Roll falls to nothing at 20 degrees, size is
    // full at 0.18, and light is best at 140 and gone at 0 or 280. The first row is 0.46 + 0.22 +
    // 0.12 * 0.9 + 0.12 + 0.08 = 0.988; the same face in a group gets 0.35 of that, 0.3458.
    const Case cases[] = {
        {800, 0, 0.9, 0.2, 140, false, 0.988},
        {800, 0, 0.9, 0.2, 140, true, 0.3458},
        {50, 5, 0.85, 0.12, 170, false, 0.46 * sharp50 + 0.22 * 0.75 + 0.102 + 0.08 + 0.08 * (1 - 30.0 / 140)},
        {5000, 0, 1, 0.5, 140, false, 1.0},                            // sharpness and size saturate
        {-3, 20, 0, 0, 0, false, 0.0},                                 // nothing left: dark, tilted 20 degrees, no face
        {800, -10, 1.7, 0.09, 280, false, 0.46 + 0.11 + 0.12 + 0.06},  // roll by size, score limited, no light
        {800, 25, -0.2, -1, 70, false, 0.46 + 0.04},  // 25 degrees scores 0 here, as does a negative score
    };
    for (const Case& c : cases)
        EXPECT_NEAR(portrait_quality(c.sharpness, c.roll, c.score, c.frac, c.luma, c.grouped), c.quality, 1e-9)
            << c.sharpness << " " << c.roll << " " << c.score << " " << c.frac << " " << c.luma;
    // The third row again as a plain number: 0.2705 + 0.165 + 0.102 + 0.08 + 0.0629 = 0.6804. It
    // does not repeat the formula, so it also guards the formula written in the table.
    EXPECT_NEAR(portrait_quality(50, 5, 0.85, 0.12, 170, false), 0.680, 5e-4);
}

TEST(BestShot, MainFace) {
    // Builds rows in the detector's 15-column layout with the box filled in and the rest zero,
    // since choosing the main face needs just the box. An empty list gives a matrix of no rows.
    auto rows_of = [](std::vector<std::array<float, 4>> boxes) {
        cv::Mat rows(int(boxes.size()), 15, CV_32F, cv::Scalar(0));
        for (int i = 0; i < rows.rows; ++i)
            for (int k = 0; k < 4; ++k) rows.at<float>(i, k) = boxes[std::size_t(i)][std::size_t(k)];
        return rows;
    };
    // Area is weighed against distance from the middle at 500. A has an area of 12000 and its
    // centre at 500; B has 14300 and its centre at 555 + 55 = 610 in the first case, where it
    // loses, and at 485 + 55 = 540 in the second, where it wins. In the tie both areas are 10000
    // and both centres, 450 and 550, are 50 away.
    struct Case {
        const char* what;
        std::vector<std::array<float, 4>> boxes;
        // Index of the expected row, or -1 when no row has a positive width and height. Callers
        // must check for -1 before they use it as an index.
        int main;
    };
    // A picture 1000 wide: A is 100 x 120 centred; B is 110 x 130, 60 or 40
    // pixels from the middle.
    const Case cases[] = {
        {"the larger face far off centre loses", {{450, 0, 100, 120}, {555, 0, 110, 130}}, 0},
        {"the larger face near the middle wins", {{450, 0, 100, 120}, {485, 0, 110, 130}}, 1},
        {"equal keys: the first row", {{400, 0, 100, 100}, {500, 0, 100, 100}}, 0},
        {"rows without an area are passed over", {{0, 0, 0, 500}, {600, 0, 50, 60}, {100, 0, 300, -2}}, 1},
        {"no row with an area", {{0, 0, 0, 0}}, -1},
        {"no rows", {}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(_main_face(rows_of(c.boxes), 1000.0), c.main) << c.what;
}

TEST(BestShot, FaceQualityInputs) {
    // Grey 140 with one-pixel columns of 150 between: the 3 x 3 Laplacian is
    // +20 or -20 on every pixel of any patch of even width (variance 400),
    // the mean grey 145 (rows 50 to 149 are all a box covers).
    cv::Mat grey(200, 200, CV_8U, cv::Scalar(140));
    // Starts at column 1 and steps by two, so a patch of even width holds as many columns of 140
    // as of 150, whichever column it starts at. That makes the mean exactly 145.
    for (int x = 1; x < 200; x += 2) grey.col(x).setTo(150);
    grey.rowRange(160, 200).setTo(250);  // below every box: must not count
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);

    // Unlike the helper in the test above, this one fills all 15 columns, because eyes and score
    // matter here as well as the box.
    auto rows_of = [](std::vector<std::array<float, 15>> list) {
        cv::Mat rows(int(list.size()), 15, CV_32F);
        for (int i = 0; i < rows.rows; ++i)
            for (int k = 0; k < 15; ++k) rows.at<float>(i, k) = list[std::size_t(i)][std::size_t(k)];
        return rows;
    };
    // box; eyes; nose, mouth; score
    const std::array<float, 15> face{50, 50, 100, 100, 80, 90, 120, 90, 0, 0, 0, 0, 0, 0, 0.9f};
    std::array<float, 15> tilted = face;
    tilted[6] = 110, tilted[7] = 120;  // eyes 30 across and 30 down: 45 degrees
    std::array<float, 15> close = tilted;
    // The eyes are sqrt(2 * 2 + 3 * 3) = 3.6 pixels apart. Read as an angle they would give about
    // 56 degrees and cost the whole roll share, so so short a line counts as level.
    close[6] = 82, close[7] = 93;  // eyes under 4 pixels apart: no roll
    std::array<float, 15> off = face;
    off[0] = -20.4f;  // runs off the left: patch 0 ... 80
    std::array<float, 15> outside = face;
    outside[0] = 260;                                                               // wholly outside: empty patch
    std::array<float, 15> other{0, 0, 60, 59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f};  // 3540: 0.354 of 10000
    std::array<float, 15> smaller = other;
    smaller[3] = 58;  // 3480: 0.348

    // Holds the values that should be read from picture and rows, not the final quality. The size
    // share is 100 / 200 = 0.5, already past the point where size stops counting, so these cases
    // do not tell one large share from another.
    struct Case {
        const char* what;
        std::vector<std::array<float, 15>> rows;
        int main;
        double sharpness, roll, frac, luma;
        bool grouped;
    };
    // The two cases with a second face lie on either side of the group limit, measured against the
    // main face's area. The last case puts the main face second, so the other face must be looked
    // for in the rows before it as well.
    const Case cases[] = {
        {"level face", {face}, 0, 400, 0, 0.5, 145, false},
        {"tilted eyes", {face, tilted}, 1, 400, 45, 0.5, 145, true},
        {"eyes too close for a roll", {close}, 0, 400, 0, 0.5, 145, false},
        {"a box off the picture is clipped", {off}, 0, 400, 0, 0.5, 145, false},
        {"a box outside the picture has an empty patch", {outside}, 0, 0, 0, 0.5, 0, false},
        {"a second face of 0.354 of the area: a group photo", {face, other}, 0, 400, 0, 0.5, 145, true},
        {"a second face of 0.348 of the area: a portrait", {smaller, face}, 1, 400, 0, 0.5, 145, false},
    };
    for (const Case& c : cases) {
        // Turning the inputs into a quality with the function tested above leaves just the reading
        // of them under test. For the level face this is 0.412 + 0.22 + 0.108 + 0.12 + 0.077 =
        // 0.937; for the empty patch, sharpness and light drop out and 0.448 remains.
        const double expected = portrait_quality(c.sharpness, c.roll, 0.9, c.frac, c.luma, c.grouped);
        // Looser than the 1e-9 used above because the score is stored as a float, and 0.9f differs
        // from 0.9 by about 2e-8.
        EXPECT_NEAR(_face_quality(bgr, rows_of(c.rows), c.main), expected, 1e-6) << c.what;
    }
}

// ---- Measuring real photos ---------------------------------------------------------

TEST(BestShot, MeasuresThePortraitsMainFace) {
    REQUIRE_PHOTOS();
    RecognizerLog log;
    BestShotMatcher matcher = fake_matcher(&log);

    // 910 x 1137: measured on the picture padded to an even height.
    const auto obama = matcher.measure_path(photo_path("obama.jpg"));
    ASSERT_TRUE(obama.has_value());
    // The map of this matcher is empty, so the fake answers with its default of sixteen ones; the
    // values must come through unchanged.
    EXPECT_EQ(obama->feature, std::vector<double>(16, 1.0));
    ASSERT_EQ(log.pictures.size(), 1u);
    EXPECT_EQ(log.pictures[0], cv::Size(910, 1138));
    // Type and width are asserted because other tests read the logged rows with at<float> and
    // fixed column numbers, which would give nonsense on another layout.
    ASSERT_EQ(log.rows[0].type(), CV_32F);
    ASSERT_EQ(log.rows[0].cols, 15);
    EXPECT_GT(obama->quality, 0.8);  // sharp, level, well-lit, large
    EXPECT_LE(obama->quality, 1.0);

    // 970 x 2204 is reduced to 1200 pixels on the longer side first.
    BC_REQUIRE_TEST_DATA("photos/biden.jpg");
    ASSERT_TRUE(matcher.measure_path(photo_path("biden.jpg")).has_value());
    // The scale is 1200 / 2204 = 0.5445, and 970 * 0.5445 = 528.2 gives a width of 528. Both sides
    // are even, so no padding is added.
    EXPECT_EQ(log.pictures.back(), cv::Size(528, 1200));

    // An RGBA file is measured like its RGB original.
    BC_REQUIRE_TEST_DATA("photos/32bit.png");
    const auto rgba = matcher.measure_path(photo_path("32bit.png"));
    const auto rgb = matcher.measure_path(photo_path("obama2.jpg"));
    ASSERT_TRUE(rgba && rgb);
    EXPECT_NEAR(rgba->quality, rgb->quality, 0.02);
    // Four photos have been measured by now, so the recogniser must have been kept from the first
    // of them.
    EXPECT_EQ(log.made, 1);  // one recogniser for the whole run
}

// Spoils one portrait in three ways, each aimed at another part of the score, and expects a clear
// loss for each. The fake's feature is the same throughout, so the difference can come from
// nothing but the picture.
TEST(BestShot, QualityComesFromThePixels) {
    REQUIRE_PHOTOS();
    RecognizerLog log;
    BestShotMatcher matcher = fake_matcher(&log);
    const cv::Mat sharp = photo("obama.jpg");
    cv::Mat blurred, dark, tilted;
    // With a size of 0 x 0 OpenCV works out the kernel from the sigma of 3.
    cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 3.0);
    sharp.convertTo(dark, -1, 0.3, 0);
    // A positive angle turns the picture counter-clockwise. The centre lies above the middle, at 1
    // / 2.5 of the height, which keeps the head well inside the frame.
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(sharp.cols / 2.0f, sharp.rows / 2.5f), 14.0, 1.0);
    // Repeating the edge pixels fills the corners that the turn leaves bare, where the default
    // border would put black wedges.
    cv::warpAffine(sharp, tilted, turn, sharp.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    const auto q = matcher.measure_bgr(sharp);
    ASSERT_TRUE(q);
    struct Case {
        const char* what;
        cv::Mat picture;
    };
    // The tilted picture must stay last, because the check after the loop reads the last row in
    // the log.
    const Case worse[] = {{"blurred", blurred}, {"dark", dark}, {"tilted", tilted}};
    for (const Case& c : worse) {
        const auto m = matcher.measure_bgr(c.picture);
        ASSERT_TRUE(m) << c.what;
        // A fixed margin rather than a bare comparison, so rounding cannot pass the test. The tilt
        // alone is worth about 0.22 * 14 / 20 = 0.154.
        EXPECT_LT(m->quality, q->quality - 0.03) << c.what;
    }
    // The tilt is read from the eyes the recogniser was given.
    const float* eyes = log.rows.back().ptr<float>(0);
    // Columns 4 to 7 are x and y of the two eyes. Since y grows downwards, a counter-clockwise
    // turn raises the eye on the right and makes the angle negative. The 4 degrees of tolerance
    // allow for the detector's own placing of the eyes.
    EXPECT_NEAR(std::atan2(eyes[7] - eyes[5], eyes[6] - eyes[4]) * 180 / M_PI, -14.0, 4.0);
}

TEST(BestShot, GroupPhotosCrowdsAndTinyFaces) {
    REQUIRE_PHOTOS();
    BC_REQUIRE_TEST_DATA("photos/two_people.jpg");
    BC_REQUIRE_TEST_DATA("photos/2008_002506.jpg");
    BC_REQUIRE_TEST_DATA("photos/coffee.png");

    {
        // Three young men close together, none dominant: a crowd, never
        // handed to the recogniser.
        RecognizerLog log;
        BestShotMatcher matcher = fake_matcher(&log);
        EXPECT_FALSE(matcher.measure_path(photo_path("2008_002506.jpg")).has_value());
        EXPECT_FALSE(matcher.measure_path(photo_path("coffee.png")).has_value());
        // Both pictures were refused before a recogniser was asked for, so a class without a
        // usable face never needs the face-matching model.
        EXPECT_EQ(log.made, 0);
    }
    {
        // Two people of similar size: measured, the one nearer the middle
        // (the left one here), at no more than 0.35 of a normal score. (At
        // 0.45 the detector also reports a weak third face, which makes this
        // picture a crowd.)
        RecognizerLog log;
        BestShotMatcher matcher = fake_matcher(&log, 0.6);
        const auto two = matcher.measure_path(photo_path("two_people.jpg"));
        ASSERT_TRUE(two);
        // The best possible portrait scores 1, so a face marked as part of a group cannot rise
        // above this ratio. The last-but-one block uses the same bound the other way round.
        EXPECT_LE(two->quality, GROUP_FACE_RATIO);
        // Column 0 is the left edge of the box, so this says that the chosen face begins in the
        // left half of the picture.
        EXPECT_LT(log.rows.back().at<float>(0, 0), 1126 / 2.0f);

        // The same picture and log with a lower score limit: the limit decides how many faces are
        // counted, and so whether the picture is measured at all.
        BestShotMatcher strict = fake_matcher(&log, 0.45);
        EXPECT_FALSE(strict.measure_path(photo_path("two_people.jpg")).has_value());
    }
    {
        // One large face with two small ones beside it: three faces, but the
        // main one dominates: measured, and not a group photo.
        RecognizerLog log;
        BestShotMatcher matcher = fake_matcher(&log);
        const cv::Mat big = photo("obama.jpg");
        cv::Mat small;
        // Scaling both sides by 0.22 leaves 0.22 * 0.22 = 0.048 of the area, far below the share
        // at which a second face makes a group photo.
        cv::resize(big, small, cv::Size(), 0.22, 0.22, cv::INTER_AREA);
        // The small copies are about 200 pixels wide and stand on either side, so the large face
        // stays in the middle of a canvas of about 1310 pixels.
        cv::Mat canvas(big.rows, big.cols + 2 * small.cols, CV_8UC3, cv::Scalar(90, 90, 90));
        big.copyTo(canvas(cv::Rect(small.cols, 0, big.cols, big.rows)));
        small.copyTo(canvas(cv::Rect(0, 300, small.cols, small.rows)));
        small.copyTo(canvas(cv::Rect(small.cols + big.cols, 300, small.cols, small.rows)));
        const auto m = matcher.measure_bgr(canvas);
        ASSERT_TRUE(m);
        EXPECT_GT(m->quality, GROUP_FACE_RATIO);
    }
    {
        // The 24-pixel floor: a face about 26 pixels wide is measured, one
        // about 20 pixels wide (still detected) is not.
        RecognizerLog log;
        BestShotMatcher matcher = fake_matcher(&log);
        const cv::Mat full = photo("obama.jpg");
        // The canvas keeps its size while the portrait shrinks to about 91 or 73 pixels across, so
        // the width of the face in pixels is what separates the two results.
        for (const auto& [scale, measured] : {std::pair{0.10, true}, std::pair{0.08, false}}) {
            cv::Mat small;
            cv::resize(full, small, cv::Size(), scale, scale, cv::INTER_AREA);
            cv::Mat canvas(400, 400, CV_8UC3, cv::Scalar(128, 128, 128));
            small.copyTo(canvas(cv::Rect(150, 150, small.cols, small.rows)));
            EXPECT_EQ(matcher.measure_bgr(canvas).has_value(), measured) << scale;
        }
    }
}

// A face can be found and still give no usable feature. A wrong length, a NaN or an OpenCV error
// must then end as an empty result, so that one bad face does not stop a whole class.
TEST(BestShot, UnusableFeaturesGiveNothing) {
    REQUIRE_PHOTOS();
    const cv::Mat face = photo("obama.jpg");
    for (const Feature kind : {Feature::short7, Feature::nan, Feature::cv_error}) {
        RecognizerLog log;
        BestShotMatcher matcher = fake_matcher(&log, 0.45, kind);
        EXPECT_FALSE(matcher.measure_bgr(face).has_value()) << int(kind);
        // One logged row proves that the detector found the face, so the empty result comes from
        // the feature and not from an earlier refusal.
        EXPECT_EQ(log.rows.size(), 1u) << int(kind);
    }
    RecognizerLog log;
    BestShotMatcher matcher = fake_matcher(&log);
    EXPECT_FALSE(matcher.measure_bgr(cv::Mat()).has_value());
    // An empty picture and one with float pixels are answered with an empty result, not with an
    // exception.
    EXPECT_FALSE(matcher.measure_bgr(cv::Mat(50, 50, CV_32FC3, cv::Scalar::all(0.5))).has_value());
}

// Separates two kinds of failure: a picture without a usable face gives an empty result, while a
// file that cannot be read or a model that cannot be had throws. When a whole class is matched, an
// unreadable file becomes an entry in the report's errors.
TEST(BestShot, UnreadableFilesAndMissingModelsThrow) {
    REQUIRE_PHOTOS();
    ScopedHome home;
    RecognizerLog log;
    BestShotMatcher matcher = fake_matcher(&log);
    EXPECT_THROW(matcher.measure_path(home.path() + "/missing.jpg"), ImageReadError);
    write_all(home.path() + "/not_a_photo.jpg", "just text");
    EXPECT_THROW(matcher.measure_path(home.path() + "/not_a_photo.jpg"), ImageReadError);

    // A recogniser model that cannot be obtained fails the first face and
    // every later one, without asking again.
    int asked = 0;
    // The factory throws each time it is called and counts the calls through a reference, so
    // asking again would show in the count.
    BestShotMatcher no_model(0.45, test::test_data_file(YUNET), [&]() -> std::unique_ptr<FaceRecognizer> {
        ++asked;
        throw ModelMissing(QString("Could not download the face-matching model."));
    });
    const cv::Mat face = photo("obama.jpg");
    for (int i = 0; i < 2; ++i) {
        // Written as try and catch rather than EXPECT_THROW because the message must also be the
        // same the second time, when it comes from the remembered failure.
        try {
            no_model.measure_bgr(face);
            ADD_FAILURE() << "a missing model must be reported";
        } catch (const ModelMissing& e) {
            EXPECT_STREQ(e.what(), "Could not download the face-matching model.");
        }
    }
    EXPECT_EQ(asked, 1);

    // No detector model (no custom path, nothing in the per-user folder).
    BestShotMatcher no_detector(0.45, {}, fake_factory(&log));
    EXPECT_THROW(no_detector.measure_bgr(face), BrindlecastError);
}

// ---- Grouping ------------------------------------------------------------------------

// Feature rows whose pairwise cosine similarities are the given matrix (its
// Cholesky factor, padded with zeros to 16 values), each row stretched to a
// different length.
std::vector<std::vector<double>> features_for(const std::vector<std::vector<double>>& sim) {
    const std::size_t n = sim.size();
    // Fills the lower triangle row by row, each value needing the ones before it. For two rows
    // with similarity 0.7 the result is (1, 0) and (0.7, 0.714): both have length 1 and their dot
    // product is 0.7.
    std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double s = sim[i][j];
            for (std::size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
            if (i == j) {
                // A diagonal remainder of zero or less means that no set of vectors has these
                // similarities, for example when two strong links meet a very weak third. The test
                // then fails here, and the floor of 1e-12 keeps the root and the later divisions
                // finite.
                EXPECT_GT(s, 0.0) << "similarities that no vectors have";
                l[i][i] = std::sqrt(std::max(s, 1e-12));
            } else {
                l[i][j] = s / l[j][j];
            }
        }
    for (std::size_t i = 0; i < n; ++i) {
        // Rows get the lengths 0.5, 1.5, 2.5 and so on. Cosine similarity ignores length, so
        // grouping that compared plain dot products would give other results.
        for (double& v : l[i]) v *= 0.5 + double(i);
        l[i].resize(std::max<std::size_t>(n, 16), 0.0);  // as long as a real feature may be short
    }
    return l;
}

// A symmetric similarity matrix from its upper triangle, pair by pair.
std::vector<std::vector<double>> similarities(std::size_t n, std::map<std::pair<int, int>, double> pairs,
                                              double rest = 0.1) {
    // Pairs that are not named get the value of rest, low enough to keep them apart. The diagonal
    // is set afterwards, and each named pair is written to both halves because the matrix must be
    // symmetric.
    std::vector<std::vector<double>> s(n, std::vector<double>(n, rest));
    for (std::size_t i = 0; i < n; ++i) s[i][i] = 1.0;
    for (const auto& [ij, v] : pairs)
        s[std::size_t(ij.first)][std::size_t(ij.second)] = s[std::size_t(ij.second)][std::size_t(ij.first)] = v;
    return s;
}

using Groups = std::vector<std::vector<int>>;

// Two groups may join only if their least similar pair reaches the threshold, and the strongest
// link is taken first. In the first case 0 and 1 join at 0.70, then 2 joins at min(0.60, 0.65) =
// 0.60, while 3 stays out because its weakest link is 0.40. With a single strong link being
// enough, 0.62 would have pulled it in.
TEST(BestShot, CompleteLinkageGrouping) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> features;
        // The order of members counts in the comparison. It is the order of joining, not of index:
        // 0 and 3 join first at 0.95, then 1 is appended, which gives 0, 3, 1.
        Groups groups;
    };
    // The default threshold lies between 0.57 and 0.58. In the case of equal links, rows 0 and 1
    // have a similarity of 0.5625 - 0.4375 = 0.125, so whichever joins row 2 first shuts the other
    // out. A zero row has no direction, and so no cosine, and must end up alone.
    const Case cases[] = {
        {"three shots of one child and one of another: 1-3 alone is 0.62, but 2-3 is 0.40",
         features_for(similarities(
             4, {{{0, 1}, 0.70}, {{0, 2}, 0.60}, {{1, 2}, 0.65}, {{0, 3}, 0.50}, {{1, 3}, 0.62}, {{2, 3}, 0.40}})),
         {{0, 1, 2}, {3}}},
        {"look-alikes at 0.57 stay apart", features_for(similarities(2, {{{0, 1}, 0.57}})), {{0}, {1}}},
        {"0.58 is the same child", features_for(similarities(2, {{{0, 1}, 0.58}})), {{0, 1}}},
        {"a chain of look-alikes never collapses",
         features_for(similarities(3, {{{0, 1}, 0.75}, {{1, 2}, 0.75}, {{0, 2}, 0.30}})),
         {{0, 1}, {2}}},
        {"a later group appended keeps its members' order",
         features_for(similarities(4, {{{0, 3}, 0.95}, {{0, 1}, 0.80}, {{1, 3}, 0.80}})),
         {{0, 3, 1}, {2}}},
        // Mirror images about row 2: both links are exactly 0.75.
        {"equal links: the first pair",
         {{0.75, std::sqrt(0.4375)}, {0.75, -std::sqrt(0.4375)}, {1.0, 0.0}},
         {{0, 2}, {1}}},
        {"two children, shots interleaved",
         features_for(similarities(4, {{{0, 2}, 0.8}, {{1, 3}, 0.7}})),
         {{0, 2}, {1, 3}}},
        {"a zero row matches nothing", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0}, {1, 2}}},
        {"one row", {{0.3, 0.4}}, {{0}}},
        {"no rows", {}, {}},
    };
    // The call without a threshold uses the default. The check after it passes 0.363, under which
    // a similarity of 0.4 joins two rows that the default would keep apart.
    for (const Case& c : cases) EXPECT_EQ(cluster_indices(c.features), c.groups) << c.what;
    // Another threshold.
    EXPECT_EQ(cluster_indices(features_for(similarities(2, {{{0, 1}, 0.4}})), 0.363), (Groups{{0, 1}}));
}

// Path and name are the same text, which lets a failing case name the item. The defaults describe
// an untouched learner: included, not an extra, in no group.
CropItem item(const char* path, bool included = true, bool extra = false, int group = 0, bool staff = false) {
    CropItem it;
    it.path = path;
    it.name = path;
    it.included = included;
    it.extra_shot = extra;
    it.group_id = group;
    if (staff) it.set_role(true);
    return it;
}

std::optional<Measured> shot(const std::vector<double>& feature, double quality) { return Measured{feature, quality}; }

// Runs the step that writes onto the items. The winner of a group is included, the others are set
// aside as extras, and the group shares a number from 1 upwards; a person with one shot gets 0.
// Staff and unmeasured items keep their inclusion.
TEST(BestShot, ApplyingMeasurements) {
    const auto f = features_for(similarities(
        4, {{{0, 1}, 0.70}, {{0, 2}, 0.60}, {{1, 2}, 0.65}, {{0, 3}, 0.50}, {{1, 3}, 0.62}, {{2, 3}, 0.40}}));
    const auto twins = features_for(similarities(2, {{{0, 1}, 0.57}}));
    struct After {
        bool included;
        bool extra;
        int group;
    };
    struct Case {
        const char* what;
        StableList<CropItem> items;
        // Runs parallel to the items by index. It may be shorter, as in the last case, where the
        // second item has no entry and counts as unmeasured.
        std::vector<std::optional<Measured>> measurements;
        std::vector<After> after;
        // The three counts add up to the number of items in each case. A teacher is left alone
        // even with a measurement: in that case he and the unreadable learner make up the 2.
        int kept, extras, left_alone;
    };
    const Case cases[] = {
        {"a class of one learner", {item("a")}, {shot(f[0], 0.5)}, {{true, false, 0}}, 1, 0, 0},
        {"the best of three shots wins; the other child is a single shot",
         {item("a1"), item("a2"), item("a3"), item("b")},
         {shot(f[0], 0.6), shot(f[1], 0.9), shot(f[2], 0.7), shot(f[3], 0.2)},
         {{false, true, 1}, {true, false, 1}, {false, true, 1}, {true, false, 0}},
         2,
         2,
         0},
        {"equal qualities: the earlier shot wins",
         {item("x"), item("a1"), item("a2")},
         {std::nullopt, shot(f[0], 0.7), shot(f[1], 0.7)},
         {{true, false, 0}, {true, false, 1}, {false, true, 1}},
         1,
         1,
         1},
        {"look-alikes at 0.57: both stay, no group",
         {item("t1"), item("t2")},
         {shot(twins[0], 0.4), shot(twins[1], 0.9)},
         {{true, false, 0}, {true, false, 0}},
         2,
         0,
         0},
        {"a teacher keeps his group number and inclusion; unmeasured learners lose theirs",
         {item("teacher", false, false, 7, true), item("a1", true, false, 3), item("a2"),
          item("gone", false, false, 4)},
         {shot(f[0], 0.9), shot(f[0], 0.2), shot(f[1], 0.5), std::nullopt},
         {{false, false, 7}, {false, true, 1}, {true, false, 1}, {false, false, 0}},
         1,
         1,
         2},
        {"an earlier extra that can no longer be measured stays set aside",
         {item("a1", true, false, 1), item("a2", false, true, 1)},
         {shot(f[0], 0.5), std::nullopt},
         {{true, false, 0}, {false, true, 0}},
         1,
         0,
         1},
        {"a single shot the operator had left out is included again",
         {item("a", false)},
         {shot(f[3], 0.1)},
         {{true, false, 0}},
         1,
         0,
         0},
        {"nothing measured: only stale group numbers go",
         {item("a", false, true, 2), item("b", true, false, 2)},
         {std::nullopt},
         {{false, true, 0}, {true, false, 0}},
         0,
         0,
         2},
    };
    for (const Case& c : cases) {
        // The table is const and applying writes to the list, so each case works on its own copy.
        StableList<CropItem> items = c.items;
        const BestShotReport report = apply_measurements(items, c.measurements);
        EXPECT_EQ(report.kept, c.kept) << c.what;
        EXPECT_EQ(report.extras, c.extras) << c.what;
        EXPECT_EQ(report.left_alone, c.left_alone) << c.what;
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(items.size(), c.after.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].included, c.after[i].included) << c.what << " #" << i;
            EXPECT_EQ(items[i].extra_shot, c.after[i].extra) << c.what << " #" << i;
            EXPECT_EQ(items[i].group_id, c.after[i].group) << c.what << " #" << i;
        }
    }
}

// A plan may be applied some time after it was made, so it has to recognise its items. If they
// have been swapped meanwhile, nothing at all is written, since half a plan could set the wrong
// child aside.
TEST(BestShot, PlansApplyOnlyToTheItemsTheyWereMadeFor) {
    const auto f = features_for(similarities(2, {{{0, 1}, 0.9}}));
    StableList<CropItem> items{item("a1"), item("a2")};
    const BestShotPlan plan = plan_best_shot(items, {shot(f[0], 0.3), shot(f[1], 0.8)});
    // Planning reads only.
    EXPECT_TRUE(items[0].included);
    EXPECT_EQ(items[0].group_id, 0);

    // The same two items in the other order. Applied by index alone, the plan would set a2 aside,
    // although a2 has the better shot.
    StableList<CropItem> moved{item("a2"), item("a1")};
    apply_plan(moved, plan);
    EXPECT_TRUE(moved[0].included && moved[1].included);
    EXPECT_EQ(moved[0].group_id + moved[1].group_id, 0);

    apply_plan(items, plan);
    // The qualities were 0.3 and 0.8, so the first item gives way to the second, and both carry
    // the number of their group.
    EXPECT_FALSE(items[0].included);
    EXPECT_TRUE(items[0].extra_shot);
    EXPECT_TRUE(items[1].included);
    EXPECT_EQ(items[0].group_id, 1);
    EXPECT_EQ(items[1].group_id, 1);
}

// Matched in place against matched on a worker's copy whose plan was applied
// to the live items: equal field for field, or the item and the field that
// differ. (StableList fields compare as a whole, hence item by item here.)
void expect_same_items(const StableList<CropItem>& in_place, const StableList<CropItem>& live) {
    // A different length ends this helper before the loop could index past the shorter list. The
    // assertion leaves just the helper, so the calling test goes on.
    ASSERT_EQ(in_place.size(), live.size());
    for (std::size_t i = 0; i < in_place.size(); ++i) {
        std::string first_difference;
        EXPECT_TRUE(fields_equal(in_place[i], live[i], &first_difference))
            << "item " << i << " (" << in_place[i].name.toStdString() << ") differs in " << first_difference;
    }
}

// Items the operator has worked on: every field away from its default
// somewhere, so that a plan writing more than matching decided shows.
StableList<CropItem> worked_on_items() {
    StableList<CropItem> items{item("a1"), item("a2", false, true, 4), item("teacher", false, false, 7, true),
                               item("b", true, false, 2), item("c", true, true, 5)};
    // A reference into the list, so the lines below change the stored item and not a copy.
    CropItem& a1 = items[0];
    a1.name_override = "Anna One";
    a1.manual = true;
    a1.analysed = true;
    a1.img_w = 3000;
    a1.img_h = 4000;
    a1.rect = {10, 20, 300, 400};
    a1.head = head_from_box(100, 100, 200, 250, "yunet", 0.9);
    a1.staff_scale = 120.0;
    a1.team_row = 1;
    a1.team_col = 2;
    items[2].staff_dx = 4.5;
    items[2].staff_dy = -3.0;
    return items;
}

TEST(BestShot, PlanOfACopyAppliedToTheLiveItemsEqualsMatchingInPlace) {
    const auto f = features_for(similarities(3, {{{0, 1}, 0.9}}, 0.2));
    // The teacher has a1's features and the highest quality, 0.9. If staff were not passed over,
    // he would win the group and set both learners aside. As it is, a2 wins over a1 with 0.8
    // against 0.4.
    const std::vector<std::optional<Measured>> measurements = {shot(f[0], 0.4), shot(f[1], 0.8), shot(f[0], 0.9),
                                                               std::nullopt, shot(f[2], 0.5)};
    const StableList<CropItem> start = worked_on_items();

    // All three lists are copied from one const start, so a difference at the end can come only
    // from the way the matching was applied.
    StableList<CropItem> in_place = start;
    const BestShotReport in_place_report = apply_measurements(in_place, measurements);

    const StableList<CropItem> worker_copy = start;
    const BestShotPlan plan = plan_best_shot(worker_copy, measurements);
    StableList<CropItem> live = start;
    apply_plan(live, plan);

    expect_same_items(in_place, live);
    EXPECT_EQ(plan.report.kept, in_place_report.kept);
    EXPECT_EQ(plan.report.extras, in_place_report.extras);
    EXPECT_EQ(plan.report.left_alone, in_place_report.left_alone);
    // Matching did change the class (a1 set aside for a2, stale groups gone).
    EXPECT_FALSE(in_place == start);
    EXPECT_TRUE(in_place[0].extra_shot);
    EXPECT_EQ(in_place[3].group_id, 0);
}

TEST(BestShot, MatchingACopyOfTheClassAndApplyingItsPlanEqualsMatchingInPlace) {
    REQUIRE_PHOTOS();
    BC_REQUIRE_TEST_DATA("photos/obama2.jpg");
    BC_REQUIRE_TEST_DATA("photos/biden.jpg");
    BC_REQUIRE_TEST_DATA("photos/astronaut.png");
    ScopedHome home;
    // obama.jpg (910 wide) and obama2.jpg (626) are one person to the
    // stand-in recogniser, the astronaut (512) another.
    const auto f = features_for(similarities(3, {{{0, 1}, 0.8}}, 0.2));
    RecognizerLog log;
    // Maps picture width to person. The widths must differ from photo to photo and must be those
    // of the picture that is aligned, after any reducing to 1200 pixels.
    BestShotMatcher matcher = fake_matcher(&log, 0.45, Feature::normal, {{910, f[0]}, {626, f[1]}, {512, f[2]}});

    ClassJob start;
    start.name = "3A";
    start.title_override = "Class 3A";
    start.max_columns = 6;
    // The missing file goes through the same path as the photos and has to be recorded as an error
    // without ending the run.
    for (const QString& p : {photo_path("obama2.jpg"), photo_path("biden.jpg"), home.path() + "/missing.jpg",
                             photo_path("obama.jpg"), photo_path("astronaut.png")})
        start.items.push_back(item(p.toUtf8().constData()));
    start.items[0].name_override = "Barack";
    start.items[0].manual = true;
    start.items[0].rect = {1, 2, 300, 400};
    start.items[1].set_role(true);
    start.items[1].group_id = 9;
    start.items[4].included = false;
    start.items[4].extra_shot = true;
    start.items[4].staff_scale = 90.0;

    ClassJob in_place = start;
    // match_class has finished and returned its plan before apply_class_plan is entered, so using
    // one job for both is not a matter of reading and writing at once.
    apply_class_plan(in_place, match_class(matcher, in_place));

    const ClassJob worker_copy = start;
    const BestShotPlan plan = match_class(matcher, worker_copy);
    ClassJob live = start;
    apply_class_plan(live, plan);

    std::string first_difference;
    // Emptying the items in two copies leaves the fields of the class itself to compare. The items
    // follow one by one, so that a failure can name the item and the field.
    ClassJob in_place_fields = in_place, live_fields = live;
    in_place_fields.items.clear();
    live_fields.items.clear();
    EXPECT_TRUE(fields_equal(in_place_fields, live_fields, &first_difference)) << "differs in " << first_difference;
    expect_same_items(in_place.items, live.items);
    // Matching did change the class: obama.jpg wins over obama2.jpg.
    EXPECT_TRUE(in_place.duplicates_checked);
    EXPECT_TRUE(in_place.items[0].extra_shot);
    EXPECT_EQ(in_place.items[3].group_id, 1);
}

TEST(BestShot, MatchingAClassOfRealPhotos) {
    REQUIRE_PHOTOS();
    BC_REQUIRE_TEST_DATA("photos/obama2.jpg");
    BC_REQUIRE_TEST_DATA("photos/biden.jpg");
    BC_REQUIRE_TEST_DATA("photos/astronaut.png");
    BC_REQUIRE_TEST_DATA("photos/coffee.png");
    ScopedHome home;
    // The stand-in recogniser tells persons apart by picture width: obama.jpg
    // (910) and obama2.jpg (626) show one person, the astronaut (512) another.
    const auto f = features_for(similarities(3, {{{0, 1}, 0.8}}, 0.2));
    RecognizerLog log;
    BestShotMatcher matcher = fake_matcher(&log, 0.45, Feature::normal, {{910, f[0]}, {626, f[1]}, {512, f[2]}});

    ClassJob job;
    job.name = "3A";
    for (const QString& p : {photo_path("obama2.jpg"), photo_path("biden.jpg"), home.path() + "/missing.jpg",
                             photo_path("obama.jpg"), photo_path("coffee.png"), photo_path("astronaut.png")})
        job.items.push_back(item(p.toUtf8().constData()));
    job.items[1].set_role(true);    // the teacher is never measured
    job.items[5].included = false;  // left out by the operator earlier

    QStringList seen;
    const BestShotPlan plan =
        match_class(matcher, job, [&](const CropItem& it) { seen << QFileInfo(it.path).fileName(); });
    EXPECT_EQ(seen,
              (QStringList{"obama2.jpg", "biden.jpg", "missing.jpg", "obama.jpg", "coffee.png", "astronaut.png"}));
    // The two shots of one person and the astronaut reached the recogniser. The teacher was passed
    // over, the missing file could not be read, and coffee.png was refused as a crowd.
    EXPECT_EQ(log.pictures.size(), 3u);
    ASSERT_EQ(plan.report.errors.size(), 1);
    EXPECT_TRUE(plan.report.errors[0].startsWith("missing.jpg: ")) << plan.report.errors[0].toStdString();
    EXPECT_EQ(plan.report.kept, 2);
    EXPECT_EQ(plan.report.extras, 1);
    // The teacher, the missing file and the crowd. An unreadable photo is counted here as well as
    // in the errors, so the two numbers overlap.
    EXPECT_EQ(plan.report.left_alone, 3);
    // Matching alone must not touch the class; the flag is set when the plan is applied.
    EXPECT_FALSE(job.duplicates_checked);

    apply_class_plan(job, plan);
    EXPECT_TRUE(job.duplicates_checked);
    EXPECT_TRUE(job.keep_one);
    // The sharper, larger official portrait wins over the podium photo.
    EXPECT_TRUE(job.items[3].included);
    EXPECT_FALSE(job.items[0].included);
    EXPECT_TRUE(job.items[0].extra_shot);
    EXPECT_EQ(job.items[0].group_id, 1);
    EXPECT_EQ(job.items[3].group_id, 1);
    // The operator had left this learner out, but a measured single shot is the only picture of
    // that person and is included again.
    EXPECT_TRUE(job.items[5].included);
    EXPECT_EQ(job.items[5].group_id, 0);
    EXPECT_TRUE(job.items[1].included);
    EXPECT_EQ(describe_result(plan.report),
              "Kept 2 individuals and set aside 1 extra image of the same individuals. Extra images stay in the list, "
              "marked extra, so you can put one back. Nothing is deleted. Twins can be grouped \u2014 check anyone who "
              "looks alike. 3 left as they are (teacher, group photo, or no clear face). 1 could not be read.");

    // A stop request before an item ends the class unmeasured and unchanged.
    int asked = 0;
    const ClassJob before = job;
    // The stop test answers no twice and yes from the third time on, so the run is cut short with
    // some items already dealt with. Applying what it returned must still leave the class as it
    // was.
    const BestShotPlan stopped = match_class(matcher, job, {}, [&] { return ++asked > 2; });
    EXPECT_TRUE(stopped.stopped);
    apply_class_plan(job, stopped);
    EXPECT_EQ(job, before);
}

TEST(BestShot, ResultSentence) {
    struct Case {
        int kept, extras, left_alone, errors;
        const char* text;
    };
    // With nothing kept the sentence is the same whatever the other counts are, as the first two
    // cases show. The others cover singular and plural, and leave out a count that is zero.
    const Case cases[] = {
        {0, 0, 0, 0, "No faces could be matched, so the selection is unchanged. Find faces and crop, then try again."},
        {0, 0, 4, 2, "No faces could be matched, so the selection is unchanged. Find faces and crop, then try again."},
        {1, 0, 0, 0, "No extra images of the same individual. 1 individual stay selected."},
        {12, 0, 1, 0,
         "No extra images of the same individual. 12 individuals stay selected. 1 left as they are (teacher, group "
         "photo, or no clear face)."},
        {3, 2, 1, 1,
         "Kept 3 individuals and set aside 2 extra images of the same individuals. Extra images stay in the list, "
         "marked extra, so you can put one back. Nothing is deleted. Twins can be grouped \u2014 check anyone who "
         "looks "
         "alike. 1 left as they are (teacher, group photo, or no clear face). 1 could not be read."},
        {5, 1, 0, 3,
         "Kept 5 individuals and set aside 1 extra image of the same individuals. Extra images stay in the list, "
         "marked extra, so you can put one back. Nothing is deleted. Twins can be grouped \u2014 check anyone who "
         "looks "
         "alike. 3 could not be read."},
    };
    for (const Case& c : cases) {
        BestShotReport r;
        r.kept = c.kept;
        r.extras = c.extras;
        r.left_alone = c.left_alone;
        // The sentence uses just the number of errors; their texts stay in the report.
        for (int i = 0; i < c.errors; ++i) r.errors << QString("p%1.jpg: broken").arg(i);
        EXPECT_EQ(describe_result(r), QString(c.text));
    }
    BestShotReport sum;
    // Reports of several classes are added up: counts are summed and error texts appended in
    // order.
    sum += BestShotReport{1, 2, 3, {"a"}};
    sum += BestShotReport{4, 5, 6, {"b", "c"}};
    EXPECT_EQ(sum.kept, 5);
    EXPECT_EQ(sum.extras, 7);
    EXPECT_EQ(sum.left_alone, 9);
    EXPECT_EQ(sum.errors, (QStringList{"a", "b", "c"}));
}

// ---- The face-matching model file -----------------------------------------------------

TEST(BestShot, FaceMatchingModelDownload) {
    ScopedHome home;
    LocalHttpServer server;
    ModelSpec model_spec = sface_spec();
    // Both addresses are replaced by the local server, so the test needs no network. Size limit
    // and digest stay those of the published file.
    model_spec.urls = {server.url("/first/" + QString(SFACE_FILE)), server.url("/second/" + QString(SFACE_FILE))};
    const QString target = home.path() + "/.larkspan/models/" + SFACE_FILE;
    EXPECT_EQ(cached_model_path(model_spec), target);
    EXPECT_FALSE(sface_ready(model_spec));

    // One mirror sends a short file, the other one of the right size with
    // the wrong digest: nothing is installed and both are named.
    const QByteArray wrong = random_bytes(SFACE_MIN_BYTES, 1);
    server.set("/first/" + QString(SFACE_FILE), {200, QByteArray(1000, 'x')});
    server.set("/second/" + QString(SFACE_FILE), {200, wrong});
    QStringList progress;
    try {
        ensure_sface([&](const QString& t) { progress << t; }, model_spec);
        FAIL() << "a bad model was accepted";
    } catch (const ModelMissing& e) {
        // The message has to be enough to install the file by hand: where it goes, which digest it
        // must have, where it comes from, and then why each mirror failed, in the order they were
        // tried.
        const QStringList expected = {
            "Could not download the face-matching model.",
            "",
            "Place the official file at:",
            QDir::toNativeSeparators(target),
            "",
            "SHA-256 must be:",
            SFACE_SHA256,
            "",
            "Source:",
            model_spec.urls[0],
            "",
            model_spec.urls[0] + ": Face-matching model too small (1000 bytes); refused to install.",
            model_spec.urls[1] + ": Face-matching model failed integrity check (SHA-256 mismatch).",
            QString("Expected ") + SFACE_SHA256,
            "Got      " + sha256_hex(wrong),
        };
        EXPECT_EQ(e.message().split('\n'), expected);
    }
    // One message for each mirror tried.
    EXPECT_EQ(progress, (QStringList{"Preparing face matching\u2026", "Preparing face matching\u2026"}));
    EXPECT_FALSE(QFileInfo::exists(target));
    // A refused download must not leave its partial file beside the target either.
    EXPECT_FALSE(QFileInfo::exists(target + ".partial"));

    // A file that passes (here: a stand-in with its own digest) is installed
    // from the second mirror and is then ready without the network.
    const QByteArray good = random_bytes(SFACE_MIN_BYTES + 10, 2);
    ModelSpec stand_in = model_spec;
    stand_in.sha256 = sha256_hex(good);
    // The first mirror still sends its 1000 bytes, so success here means that a failed mirror is
    // followed by the next one.
    server.set("/second/" + QString(SFACE_FILE), {200, good});
    EXPECT_EQ(ensure_sface({}, stand_in), target);
    EXPECT_TRUE(sface_ready(stand_in));
    // Being ready depends on the digest in the spec, not on the file being there.
    EXPECT_FALSE(sface_ready(model_spec));  // not the published file
    const int hits = server.hits("/second/" + QString(SFACE_FILE));
    EXPECT_EQ(ensure_sface({}, stand_in), target);
    // An unchanged count proves that the installed file was used without another request.
    EXPECT_EQ(server.hits("/second/" + QString(SFACE_FILE)), hits);

    // A damaged copy is not ready and is downloaded again.
    QByteArray damaged = good;
    // One flipped bit leaves the size as it was, so the digest alone can find the damage.
    damaged[5] = char(damaged[5] ^ 1);
    write_all(target, damaged);
    EXPECT_FALSE(sface_ready(stand_in));
    EXPECT_EQ(download_sface({}, stand_in), target);
    EXPECT_TRUE(sface_ready(stand_in));
}

// ---- SFace itself, over a stand-in network --------------------------------------------

// A minimal ONNX model, written field by field: 1 x 3 x 112 x 112 input,
// 28 x 28 average pooling, flattened to 48 values. Enough for
// cv::FaceRecognizerSF to load and run in place of the SFace network.
class Proto {
public:
    // Each call appends one field and returns the object, so calls can be chained and fields stand
    // in the order of the calls. A number is written as key and value, while text and nested
    // messages also need their length.
    Proto& varint(int field, quint64 v) { return key(field, 0).raw_varint(v); }
    Proto& bytes(int field, const QByteArray& b) { return key(field, 2).raw_varint(quint64(b.size())).raw(b); }
    // Copies the bytes the nested message has at this moment, so it must be complete before it is
    // added; a later change to it would not arrive here.
    Proto& msg(int field, const Proto& m) { return bytes(field, m.data_); }
    const QByteArray& data() const { return data_; }

private:
    // The key joins the field number and the kind of value: field 1 with a length is 1 * 8 + 2 =
    // 10. From field 16 on it no longer fits in seven bits, so it is itself written as a varint:
    // field 20 with a number gives 160, the bytes A0 01.
    Proto& key(int field, int wire) { return raw_varint(quint64(field) << 3 | quint64(wire)); }
    // Writes seven bits at a time, lowest first, and sets the top bit while more follow: 300
    // becomes AC 02. The loop tests at its end, so zero still gives one byte, as the format
    // requires.
    Proto& raw_varint(quint64 v) {
        do {
            char b = char(v & 0x7F);
            v >>= 7;
            if (v) b = char(b | 0x80);
            data_.append(b);
        } while (v);
        return *this;
    }
    Proto& raw(const QByteArray& b) {
        data_.append(b);
        return *this;
    }
    QByteArray data_;
};

Proto ints_attribute(const char* name, std::initializer_list<int> values) {
    // A list is written as the same field repeated once for each value.
    Proto a;
    a.bytes(1, name);
    for (int v : values) a.varint(8, quint64(v));
    a.varint(20, 7);  // INTS
    return a;
}

Proto value_info(const char* name, std::initializer_list<int> dims) {
    // Sizes, shape, tensor type and name are nested four deep, so the message is built from the
    // inside outwards.
    Proto shape;
    for (int d : dims) shape.msg(1, Proto().varint(1, quint64(d)));
    Proto tensor;
    tensor.varint(1, 1).msg(2, shape);  // FLOAT
    Proto info;
    info.bytes(1, name).msg(2, Proto().msg(1, tensor));
    return info;
}

// Pooling turns 112 x 112 into 4 x 4 for each of the three planes, and flattening from axis 1
// gives 3 * 16 = 48 values. The nodes are linked by name, "pooled" leading from the first to the
// second, and ONNX wants them listed in the order they run.
QByteArray stand_in_sface() {
    Proto pool;
    pool.bytes(1, "data").bytes(2, "pooled").bytes(3, "pool").bytes(4, "AveragePool");
    pool.msg(5, ints_attribute("kernel_shape", {28, 28})).msg(5, ints_attribute("strides", {28, 28}));
    Proto flatten;
    flatten.bytes(1, "pooled").bytes(2, "fea").bytes(3, "flat").bytes(4, "Flatten");
    Proto axis;
    axis.bytes(1, "axis").varint(3, 1).varint(20, 2);  // INT
    flatten.msg(5, axis);
    Proto graph;
    graph.msg(1, pool).msg(1, flatten).bytes(2, "stand_in");
    graph.msg(11, value_info("data", {1, 3, 112, 112})).msg(12, value_info("fea", {1, 48}));
    Proto model;
    model.varint(1, 7).msg(8, Proto().bytes(1, "").varint(2, 11)).msg(7, graph);
    return model.data();
}

TEST(BestShot, SFaceRecognizerOverAStandInNetwork) {
    REQUIRE_PHOTOS();
    ScopedHome home;
    const QString model = home.path() + "/stand_in.onnx";
    write_all(model, stand_in_sface());

    SFaceRecognizer sface(model);
    // Padded as the matcher would do it, so the face is aligned on the same 910 x 1138 picture.
    const cv::Mat picture = pad_to_even(photo("obama.jpg"));
    cv::Mat row(1, 15, CV_32F, cv::Scalar(0));
    const float points[10] = {400, 220, 520, 220, 460, 290, 415, 340, 505, 340};
    // Five points as x and y: two eyes, the nose and two corners of the mouth. They go into
    // columns 4 to 13; box and score stay zero because alignment works from the points alone.
    for (int i = 0; i < 10; ++i) row.at<float>(0, 4 + i) = points[i];
    const cv::Mat aligned = sface.align_crop(picture, row);
    EXPECT_EQ(aligned.size(), cv::Size(112, 112));
    // The stand-in's feature is the mean of each 28 x 28 block of the
    // aligned face, red plane first: the network ran on that face.
    const cv::Mat feature = sface.feature(aligned).reshape(1, 1);
    ASSERT_EQ(feature.total(), 48u);
    for (int c = 0; c < 3; ++c)
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const cv::Scalar mean = cv::mean(aligned(cv::Rect(bx * 28, by * 28, 28, 28)));
                // Values lie plane by plane, then row by row: plane 1, row 2, column 3 is 16 + 8 +
                // 3 = 27. cv::mean answers in the picture's order of blue, green, red, so plane 0,
                // the red one, is compared with mean[2].
                EXPECT_NEAR(feature.at<float>(0, c * 16 + by * 4 + bx), mean[2 - c], 1e-3) << c << by << bx;
            }

    // Through the matcher: the real detector's row, the stand-in's feature.
    BestShotMatcher matcher(0.45, test::test_data_file(YUNET),
                            [&] { return std::unique_ptr<FaceRecognizer>(std::make_unique<SFaceRecognizer>(model)); });
    const auto measured = matcher.measure_path(photo_path("obama.jpg"));
    ASSERT_TRUE(measured);
    // The matcher takes this length of 48 just as it took the fake's 16, so the length is not
    // fixed; 7 was refused in an earlier test.
    EXPECT_EQ(measured->feature.size(), 48u);

    // A model in a folder outside ASCII loads too.
    const QString accented =
        home.path() + QString::fromUtf8("/Zo\xC3\xAB \xD0\x9C\xD0\xBE\xD0\xB4\xD0\xB5\xD0\xBB\xD1\x8C");
    // The folder has accented Latin and Cyrillic letters, so no single 8-bit code page for Western
    // or Cyrillic text could carry the whole path.
    ASSERT_TRUE(QDir().mkpath(accented));
    write_all(accented + "/stand_in.onnx", stand_in_sface());
    EXPECT_NO_THROW(SFaceRecognizer{accented + "/stand_in.onnx"});

    // Files that are not a model.
    write_all(home.path() + "/garbage.onnx", random_bytes(5000, 9));
    // Bytes that cannot be parsed and a file that does not exist must both surface as the
    // program's own error type, so callers need not know OpenCV's exceptions.
    EXPECT_THROW(SFaceRecognizer(home.path() + "/garbage.onnx"), BrindlecastError);
    EXPECT_THROW(SFaceRecognizer(home.path() + "/none.onnx"), BrindlecastError);
}

}  // namespace
}  // namespace bc
