// The two-step YuNet detection (locate at 640 pixels, measure again at the
// 1400-pixel scale around the face) gives the heads and frames the pass over
// the whole picture gives, and finds the same faces.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/crops/crop_geometry.h"
#include "core/faces/detector.h"
#include "core/faces/detector_yunet.h"
#include "core/faces/faces_internal.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::native;
using vips::VImage;

const char* const MODEL = "models/face_detection_yunet_2023mar.onnx";

CropSettings yunet_only() {
    CropSettings s;
    s.detector = "yunet";
    s.model_path = test::test_data_file(MODEL);
    return s;
}

// How far the two-step head and its frame lie from the whole-picture ones.
struct Deviation {
    bool found_by_passes = false;
    bool found_two_step = false;
    double head = 0.0;       // largest of |d cx|, |d top|, |d width|, |d height|
    double frame = 0.0;      // largest of |d x|, |d y|, |d w|, |d h| of compute_crop
    bool same_face = false;  // the face boxes overlap (intersection over union 0.3 or more)
    double score_by_passes = 0.0;
    double score_two_step = 0.0;
};

Deviation compare(Detector& detector, const FitResult& reduced, const std::optional<Head>& passes) {
    const std::optional<Head> two_step = detector.detect(reduced).head;
    Deviation d;
    d.found_by_passes = passes.has_value();
    d.found_two_step = two_step.has_value();
    if (!passes || !two_step) return d;
    d.same_face = passes->box && two_step->box && _overlap(*passes->box, *two_step->box) >= 0.3;
    d.score_by_passes = passes->score;
    d.score_two_step = two_step->score;
    d.head = std::max({std::fabs(passes->cx - two_step->cx), std::fabs(passes->top - two_step->top),
                       std::fabs(passes->width - two_step->width), std::fabs(passes->height - two_step->height)});
    const CropSettings defaults;
    const Rect a = compute_crop(*passes, reduced.full_width, reduced.full_height, defaults);
    const Rect b = compute_crop(*two_step, reduced.full_width, reduced.full_height, defaults);
    d.frame = std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.w - b.w), std::fabs(a.h - b.h)});
    return d;
}

Deviation compare(Detector& detector, const QString& path) {
    const FitResult reduced = open_upright_reduced(path, DETECT_MAX_SIDE);
    return compare(detector, reduced, detector.detect_by_passes(reduced).head);
}

TEST(RefineWindow, OnTheStrideGridAroundTheGrownBox) {
    struct Case {
        Rect box;
        int width, height;
    };
    const Case cases[] = {
        {{400, 300, 200, 240}, 933, 1400},  // a portrait's face, well inside
        {{5, 7, 60, 70}, 1400, 933},        // small face at the corner: at least 256 each way
        {{850, 1300, 80, 90}, 933, 1400},   // at the far corner: cut to the picture
        {{100, 50, 120, 150}, 200, 180},    // a picture smaller than the least window
        {{333.7, 201.2, 99.9, 120.4}, 1400, 1050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.x << "," << c.box.y << " in " << c.width << "x" << c.height);
        const cv::Rect w = _refine_window(c.box, c.width, c.height, 1.0, 256, 32);
        EXPECT_EQ(w.x % 32, 0);
        EXPECT_EQ(w.y % 32, 0);
        EXPECT_TRUE(w.width % 32 == 0 || w.x + w.width == c.width) << w.width;
        EXPECT_TRUE(w.height % 32 == 0 || w.y + w.height == c.height) << w.height;
        EXPECT_GE(w.x, 0);
        EXPECT_GE(w.y, 0);
        EXPECT_LE(w.x + w.width, c.width);
        EXPECT_LE(w.y + w.height, c.height);
        // The box grown by its longer side, as far as the picture goes.
        const double grow = std::max(c.box.w, c.box.h);
        EXPECT_LE(w.x, std::max(0.0, c.box.x - grow));
        EXPECT_LE(w.y, std::max(0.0, c.box.y - grow));
        EXPECT_GE(w.x + w.width, std::min<double>(c.width, c.box.right() + grow));
        EXPECT_GE(w.y + w.height, std::min<double>(c.height, c.box.bottom() + grow));
        EXPECT_GE(w.width, std::min(256, c.width));
        EXPECT_GE(w.height, std::min(256, c.height));
    }
}

TEST(TwoStepDetection, TestPhotosGetTheHeadsAndFramesOfTheWholePicturePass) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    Detector detector(yunet_only());
    ASSERT_TRUE(dynamic_cast<YuNetBackend*>(detector.backends.front().get()));
    const QDir photos(test::test_data_file("photos"));
    const QStringList names = photos.entryList({"*.jpg", "*.png"}, QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 13);
    double worst = 0.0;
    for (const QString& name : names) {
        SCOPED_TRACE(native(name));
        const Deviation d = compare(detector, photos.filePath(name));
        std::printf("%-24s found %d/%d  head %.4f px  frame %.4f px\n", qPrintable(name), d.found_by_passes,
                    d.found_two_step, d.head, d.frame);
        EXPECT_EQ(d.found_two_step, d.found_by_passes);
        EXPECT_LE(d.frame, 0.5);
        worst = std::max(worst, d.frame);
    }
    std::printf("largest frame deviation on the test photos: %.4f px\n", worst);
    // The pictures without people stay without a face.
    for (const char* name : {"coffee.png", "chelsea.png"}) {
        const Deviation d = compare(detector, photos.filePath(name));
        EXPECT_FALSE(d.found_by_passes) << name;
        EXPECT_FALSE(d.found_two_step) << name;
    }
}

// The upright photo enlarged to cover a camera's 24 MP (4000 x 6000, or
// 6000 x 4000 for a landscape photo), centred, stored turned for the EXIF
// orientation (1, 6 or 8) so that it opens upright again.
void save_24mp(const QString& photo, int orientation, const QString& path) {
    ensure_vips();
    const VImage upright = vips_of(open_upright(photo));
    const bool tall = upright.height() >= upright.width();
    const int w = tall ? 4000 : 6000, h = tall ? 6000 : 4000;
    const double scale = std::max(double(w) / upright.width(), double(h) / upright.height());
    VImage big = upright.resize(scale);
    big = big.extract_area((big.width() - w) / 2, (big.height() - h) / 2, w, h);
    if (orientation == 6) big = big.rot(VIPS_ANGLE_D270);
    if (orientation == 8) big = big.rot(VIPS_ANGLE_D90);
    test::with_orientation(big, orientation).jpegsave(native(path).c_str(), VImage::option()->set("Q", 92));
}

TEST(TwoStepDetection, TwentyFourMegapixelPortraitsStoredEveryWay) {
    BC_REQUIRE_TEST_DATA(MODEL);
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    Detector detector(yunet_only());
    QTemporaryDir dir;
    // Neighbourhoods tried besides the default, for the record only.
    const std::vector<double> margins = {REFINE_MARGIN, 1.0, 0.75, 0.25};
    std::vector<double> worst(margins.size(), 0.0);
    for (const char* name : {"obama.jpg", "obama2.jpg", "biden.jpg", "astronaut.png", "camera.png",
                             "alex-lacamoire.png", "two_people.jpg", "2008_002506.jpg"}) {
        const QString photo = test::test_data_file(QString("photos/") + name);
        if (photo.isEmpty()) continue;
        for (const int orientation : {1, 6, 8}) {
            SCOPED_TRACE(testing::Message() << name << " orientation " << orientation);
            const QString path = dir.filePath(QString("%1_%2.jpg").arg(name).arg(orientation));
            save_24mp(photo, orientation, path);
            const ImageSize size = read_upright_size(path);
            ASSERT_EQ(size.width * size.height, 24000000);
            const FitResult reduced = open_upright_reduced(path, DETECT_MAX_SIDE);
            const std::optional<Head> passes = detector.detect_by_passes(reduced).head;
            std::printf("24 MP %-19s o%d", name, orientation);
            for (size_t m = 0; m < margins.size(); ++m) {
                detector.refine_margin = margins[m];
                const Deviation d = compare(detector, reduced, passes);
                std::printf("  margin %.2f: %s frame %.3f px", margins[m], d.same_face ? "same face" : "OTHER face",
                            d.frame);
                if (m != 0) {
                    if (d.same_face) worst[m] = std::max(worst[m], d.frame);
                    continue;
                }
                EXPECT_EQ(d.found_two_step, d.found_by_passes);
                if (d.same_face) {
                    // Within 0.5 px of full size, as on the test photos.
                    EXPECT_LE(d.frame, 0.5);
                    worst[m] = std::max(worst[m], d.frame);
                } else if (d.found_by_passes) {
                    // The one kind of difference seen: the whole-picture pass
                    // picks a large doubtful face (score just over the
                    // threshold) that the 640 pass does not see at all, and
                    // the two steps keep the clear face.
                    EXPECT_LT(d.score_by_passes, 0.5);
                    EXPECT_GT(d.score_two_step, 0.9);
                }
            }
            detector.refine_margin = REFINE_MARGIN;
            std::printf("\n");
        }
    }
    for (size_t m = 0; m < margins.size(); ++m)
        std::printf("largest frame deviation at 24 MP, margin %.2f face sizes: %.4f px\n", margins[m], worst[m]);
}

}  // namespace
}  // namespace bc
