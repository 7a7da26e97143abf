// Reducing, resampling, mapping stored crops onto pictures and rendering crop
// frames, plus the OpenCV and Qt conversions.
#include <array>
#include <cmath>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "core/imaging/image.h"
#include "core/imaging/image_cv.h"
#include "core/imaging/image_qt.h"
#include "tests/support/image_fixtures.h"

namespace bc {
namespace {

using Px = std::array<std::uint8_t, 4>;
constexpr Px WHITE{255, 255, 255, 255};
constexpr Px CLEAR{255, 255, 255, 0};

// A picture whose every pixel tells where it is: R = x, G = y, B = 77.
Image position_picture(int w, int h, bool alpha = false, std::uint8_t a = 255) {
    const int bands = alpha ? 4 : 3;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * bands);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * bands];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 77;
            if (alpha) p[3] = a;
        }
    return Image::from_pixels(w, h, bands, px.data());
}

Image solid(int w, int h, Px colour, bool alpha = false) { return Image::filled(w, h, colour, alpha); }

TEST(FitWithin, ReducesTheLongerSideAndReportsTheScale) {
    struct Case {
        int w, h, max_side;
        int out_w, out_h;
    };
    const std::vector<Case> cases = {
        {3000, 2000, 1400, 1400, 933},  {2000, 3000, 1400, 933, 1400}, {3000, 2000, 3000, 3000, 2000},  // fits already
        {1401, 1401, 1400, 1400, 1400}, {5000, 3, 1400, 1400, 1},  // a side never goes below 1
        {3, 5000, 640, 1, 640},         {4001, 2999, 960, 960, 719},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.max_side);
        const Image image = solid(c.w, c.h, {10, 20, 30, 255});
        const FitResult fit = fit_within(image, c.max_side);
        EXPECT_EQ(fit.image.width(), c.out_w);
        EXPECT_EQ(fit.image.height(), c.out_h);
        EXPECT_EQ(fit.full_width, c.w);
        EXPECT_EQ(fit.full_height, c.h);
        const bool reduced = std::max(c.w, c.h) > c.max_side;
        EXPECT_DOUBLE_EQ(fit.scale, reduced ? double(c.max_side) / std::max(c.w, c.h) : 1.0);
        if (!reduced) EXPECT_EQ(fit.image.data(), image.data()) << "not the very same image";
        EXPECT_EQ(fit.image.pixel(0, 0), (Px{10, 20, 30, 255}));  // a flat colour stays flat
    }
}

TEST(Resample, GivesExactSizesAndKeepsFlatColoursFlat) {
    const std::vector<std::array<int, 4>> sizes = {
        {800, 1000, 1120, 1400}, {803, 1000, 1120, 1400}, {7, 5, 1400, 1000},    {1000, 1000, 1, 1},
        {20000, 4, 3, 4},        {3, 20000, 3, 7},        {999, 333, 1000, 332},
    };
    for (bool alpha : {false, true}) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(testing::Message()
                         << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3] << " alpha " << alpha);
            const Image out = resample(solid(s[0], s[1], {200, 100, 50, 180}, alpha), s[2], s[3]);
            ASSERT_EQ(out.width(), s[2]);
            ASSERT_EQ(out.height(), s[3]);
            EXPECT_EQ(out.bands(), alpha ? 4 : 3);
            const Px want{200, 100, 50, static_cast<std::uint8_t>(alpha ? 180 : 255)};
            for (auto [x, y] : {std::pair{0, 0}, {s[2] / 2, s[3] / 2}, {s[2] - 1, s[3] - 1}})
                EXPECT_EQ(out.pixel(x, y), want) << "at " << x << "," << y;
        }
    }
}

TEST(Resample, ReductionAndEnlargementShareThePixelCentreGrid) {
    // A ramp resampled must stay on the ramp at the same positions; a half
    // pixel shift between the two ways would show as an offset.
    auto ramp = [](int w, double step) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * 3);
        for (int x = 0; x < w; ++x)
            px[x * 3] = px[x * 3 + 1] = px[x * 3 + 2] = static_cast<std::uint8_t>(std::lround(x * step));
        return Image::from_pixels(w, 1, 3, px.data());
    };
    struct Case {
        int in, out;
        double step;
    };
    for (const Case& c : {Case{10, 100, 25.0}, Case{1000, 100, 0.25}, Case{200, 150, 1.0}, Case{50, 70, 4.0}}) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
        const Image out = resample(ramp(c.in, c.step), c.out, 1);
        const double scale = double(c.out) / c.in;
        for (int i = c.out / 4; i < c.out * 3 / 4; ++i) {
            const double source_x = (i + 0.5) / scale - 0.5;
            EXPECT_NEAR(out.at(i, 0, 0), source_x * c.step, 1.01) << "output pixel " << i;
        }
    }
}

TEST(Resample, TransparentPixelsDoNotBleedIntoVisibleOnes) {
    // Left half invisible red, right half opaque blue: the mixed edge of a
    // reduced or enlarged copy must stay blue, with falling alpha.
    std::vector<std::uint8_t> px(40 * 10 * 4);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = &px[(y * 40 + x) * 4];
            if (x < 20)
                p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 0;
            else
                p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
        }
    const Image image = Image::from_pixels(40, 10, 4, px.data());
    for (int width : {13, 97}) {
        const Image out = resample(image, width, 10);
        int mixed = 0;
        for (int x = 0; x < width; ++x) {
            const Px p = out.pixel(x, 5);
            if (p[3] == 0) continue;
            if (p[3] < 255) ++mixed;
            EXPECT_LE(p[0], 8) << "red showing at " << x << " of " << width << ", alpha " << int(p[3]);
        }
        EXPECT_GT(mixed, 0) << "the edge should be soft";
    }
}

TEST(RectOnImage, ScalesOnlyWhenBothSizesAreKnownAndDiffer) {
    struct Case {
        Rect rect;
        int sw, sh, tw, th;
        Rect want;
    };
    const Rect r{100, 200, 300, 400};
    const std::vector<Case> cases = {
        {r, 1000, 1400, 2000, 2800, {200, 400, 600, 800}},
        {r, 0, 0, 2000, 2800, r},
        {r, 1000, 1400, 1000, 1400, r},
        {r, 1000, 1400, 500, 1400, {50, 200, 150, 400}},
        {r, 1, 1400, 2000, 2800, r},
        {{-10, -20, 50, 60}, 100, 100, 300, 200, {-30, -40, 150, 120}},
    };
    for (const Case& c : cases) {
        const Rect got = rect_on_image(c.rect, c.sw, c.sh, c.tw, c.th);
        EXPECT_DOUBLE_EQ(got.x, c.want.x);
        EXPECT_DOUBLE_EQ(got.y, c.want.y);
        EXPECT_DOUBLE_EQ(got.w, c.want.w);
        EXPECT_DOUBLE_EQ(got.h, c.want.h);
    }
}

TEST(RenderCrop, CopiesThePictureWherePadIsNeededAndNeverShiftsIt) {
    const Image source = position_picture(200, 150);
    struct Case {
        Rect rect;
        int left, top;  // where source (0, 0) of the frame's overlap lands
    };
    // Frames of 100 x 120 rendered at their own size, so every pixel can be checked.
    const std::vector<Case> cases = {
        {{10, -50, 100, 120}, 10, -50},    // hangs 50 above the top
        {{-30, 40, 100, 120}, -30, 40},    // off the left edge
        {{150, 100, 100, 120}, 150, 100},  // past right and bottom
        {{2.5, 3.5, 100, 120}, 2, 4},      // halves round to even
        {{20.49, 9.51, 99.6, 120.4}, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y);
        const Image out = render_crop(source, c.rect, 100, 120);
        ASSERT_EQ(out.width(), 100);
        ASSERT_EQ(out.height(), 120);
        ASSERT_EQ(out.bands(), 3);
        for (int y = 0; y < 120; y += 7) {
            for (int x = 0; x < 100; x += 3) {
                const int sx = c.left + x, sy = c.top + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < 200 && sy < 150;
                const Px want = inside ? Px{std::uint8_t(sx), std::uint8_t(sy), 77, 255} : WHITE;
                ASSERT_EQ(out.pixel(x, y), want) << "at " << x << "," << y;
            }
        }
    }
}

TEST(RenderCrop, ScalesToTheOutputOrLetterboxesByAspect) {
    const Image black = solid(3000, 3000, {0, 0, 0, 255});
    struct Case {
        double w, h;
        int bar_top, bar_left;  // pad bands of the result (0 = none)
    };
    const std::vector<Case> cases = {
        {800, 1000, 0, 0},     // same aspect
        {803, 1000, 0, 0},     // within tolerance: stretched
        {1000, 1000, 140, 0},  // square into 1120 x 1400: 1120 x 1120 with bars above and below
        {700, 1400, 0, 210},   // tall and narrow: bars left and right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Image out = render_crop(black, {100, 100, c.w, c.h}, 1120, 1400);
        ASSERT_EQ(out.width(), 1120);
        ASSERT_EQ(out.height(), 1400);
        EXPECT_EQ(out.pixel(560, 700), (Px{0, 0, 0, 255}));
        if (c.bar_top > 0) {
            EXPECT_EQ(out.pixel(560, c.bar_top - 1), WHITE);
            EXPECT_EQ(out.pixel(560, c.bar_top + 1), (Px{0, 0, 0, 255}));
            EXPECT_EQ(out.pixel(560, 1400 - c.bar_top), WHITE);
            EXPECT_EQ(out.pixel(560, 1400 - c.bar_top - 2), (Px{0, 0, 0, 255}));
        } else if (c.bar_left > 0) {
            EXPECT_EQ(out.pixel(c.bar_left - 1, 700), WHITE);
            EXPECT_EQ(out.pixel(c.bar_left + 1, 700), (Px{0, 0, 0, 255}));
            EXPECT_EQ(out.pixel(1120 - c.bar_left, 700), WHITE);
        } else {
            for (auto [x, y] : {std::pair{0, 0}, {1119, 0}, {0, 1399}, {1119, 1399}})
                EXPECT_EQ(out.pixel(x, y), (Px{0, 0, 0, 255})) << "corner " << x << "," << y;
        }
    }
}

TEST(RenderCrop, DegenerateAndOutsideFramesGivePlainPad) {
    const Image source = position_picture(100, 100);
    const Image rgba = position_picture(100, 100, true);
    struct Case {
        Rect rect;
        bool transparent;
    };
    for (const Case& c : {Case{{500, 500, 80, 100}, false}, Case{{-300, 0, 80, 100}, true}, Case{{0, 0, 0, 0}, false},
                          Case{{10, 10, -5, 40}, false}}) {
        SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.w << "x" << c.rect.h);
        const Image out = render_crop(c.transparent ? rgba : source, c.rect, 64, 80, c.transparent);
        ASSERT_EQ(out.width(), 64);
        ASSERT_EQ(out.height(), 80);
        if (c.rect.x >= 100 || c.rect.x + c.rect.w <= 0) {
            EXPECT_EQ(out.pixel(0, 0), c.transparent ? CLEAR : WHITE);
            EXPECT_EQ(out.pixel(63, 79), c.transparent ? CLEAR : WHITE);
        }
    }
    // A frame of zero width is one pixel wide, stretched into the letterbox.
    const Image thin = render_crop(source, {10, 10, 0, 40}, 64, 80);
    EXPECT_EQ(thin.pixel(32, 40)[0], 10);
    EXPECT_EQ(thin.pixel(0, 40), WHITE);
}

// A frame far larger than the picture and the output (a damaged or hostile
// project) gives the same picture as an exact render would, without building
// a canvas of the frame's full size: this ran for minutes and took gigabytes.
TEST(RenderCrop, HugeFramesAreBoundedByWhatThePictureAndOutputNeed) {
    const Image photo = solid(320, 400, {0, 0, 255, 255});
    // 100000 x 125000 centred on the photo, to 80 x 100: the photo is a
    // quarter of a pixel there, so the crop is pad.
    const Image tiny = render_crop(photo, {160 - 50000, 200 - 62500, 100000, 125000}, 80, 100);
    ASSERT_EQ(tiny.width(), 80);
    ASSERT_EQ(tiny.height(), 100);
    EXPECT_EQ(tiny.pixel(0, 0), WHITE);
    EXPECT_GT(tiny.pixel(40, 50)[0], 200);  // at most a trace of blue
    // 6400 x 8000 with the photo in the middle, to 200 x 250: the photo
    // lands as a 10 x 12.5 px block in the centre, pad all round.
    const Image out = render_crop(photo, {160 - 3200, 200 - 4000, 6400, 8000}, 200, 250);
    ASSERT_EQ(out.width(), 200);
    ASSERT_EQ(out.height(), 250);
    EXPECT_EQ(out.pixel(0, 0), WHITE);
    EXPECT_EQ(out.pixel(199, 249), WHITE);
    EXPECT_EQ(out.pixel(90, 110), WHITE);
    const Px centre = out.pixel(100, 125);
    EXPECT_LT(centre[0], 40);
    EXPECT_GT(centre[2], 220);
    // Letterboxed the same way: a square frame of that scale.
    const Image boxed = render_crop(photo, {160 - 4000, 200 - 4000, 8000, 8000}, 200, 250);
    EXPECT_EQ(boxed.width(), 200);
    EXPECT_EQ(boxed.height(), 250);
    EXPECT_LT(boxed.pixel(100, 125)[0], 80);
}

TEST(RenderCrop, TransparentCropsKeepTheCutoutAndPadWithNothing) {
    // A cutout: opaque middle, soft half-transparent ring, clear outside.
    std::vector<std::uint8_t> px(60 * 60 * 4);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            std::uint8_t* p = &px[(y * 60 + x) * 4];
            const int d = std::max(std::abs(x - 30), std::abs(y - 30));
            p[0] = 20, p[1] = 140, p[2] = 60;
            p[3] = d < 10 ? 255 : d < 20 ? 128 : 0;
        }
    const Image cutout = Image::from_pixels(60, 60, 4, px.data());
    const Rect frame{-20, -40, 100, 120};  // reaches past every edge

    const Image same_size = render_crop(cutout, frame, 100, 120, true);
    ASSERT_EQ(same_size.bands(), 4);
    EXPECT_EQ(same_size.pixel(0, 0), CLEAR);                          // pad
    EXPECT_EQ(same_size.pixel(50, 70), (Px{20, 140, 60, 255}));       // opaque middle
    EXPECT_EQ(same_size.pixel(50 - 15, 70), (Px{20, 140, 60, 128}));  // soft ring kept as it is
    EXPECT_EQ(same_size.pixel(50 - 25, 70)[3], 0);                    // clear part of the cutout

    const Image letterboxed = render_crop(cutout, frame, 300, 200, true);
    ASSERT_EQ(letterboxed.bands(), 4);
    EXPECT_EQ(letterboxed.pixel(5, 100), CLEAR);  // letterbox bar
    EXPECT_EQ(letterboxed.pixel(150, 5)[3], 0);   // pad inside the frame
    EXPECT_EQ(letterboxed.pixel(150, 117), (Px{20, 140, 60, 255}));

    // Without keep_alpha, or from an RGB source, the crop is RGB on white.
    const Image flat = render_crop(cutout, frame, 100, 120, false);
    EXPECT_EQ(flat.bands(), 3);
    EXPECT_EQ(flat.pixel(0, 0), WHITE);
    EXPECT_EQ(render_crop(to_rgb(cutout), frame, 100, 120, true).bands(), 3);
}

TEST(Conversions, OpenCvGetsBgrAndQtGetsOwnedCopies) {
    const Image rgb = position_picture(9, 7);
    const Image rgba = position_picture(9, 7, true, 99);

    for (const Image* image : {&rgb, &rgba}) {
        const cv::Mat bgr = to_bgr_mat(*image);
        ASSERT_EQ(bgr.type(), CV_8UC3);
        ASSERT_TRUE(bgr.isContinuous());
        EXPECT_EQ(bgr.at<cv::Vec3b>(5, 8), (cv::Vec3b(77, 5, 8)));  // row 5, column 8
        const Image back = from_bgr_mat(bgr);
        EXPECT_EQ(test::difference(back, rgb).max, 0);
    }
    EXPECT_TRUE(to_bgr_mat(Image()).empty());
    cv::Mat bgra(2, 3, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    EXPECT_EQ(from_bgr_mat(bgra).pixel(2, 1), (Px{3, 2, 1, 4}));
    cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(42));
    EXPECT_EQ(from_bgr_mat(grey).pixel(1, 1), (Px{42, 42, 42, 255}));
    EXPECT_THROW(from_bgr_mat(cv::Mat(2, 2, CV_32FC3)), std::invalid_argument);

    QImage q = image_to_qimage(rgb);
    EXPECT_EQ(q.format(), QImage::Format_RGB888);
    EXPECT_EQ(q.pixel(8, 5), qRgb(8, 5, 77));
    QImage qa = image_to_qimage(rgba);
    EXPECT_EQ(qa.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(qAlpha(qa.pixel(8, 5)), 99);
    {
        // The QImage owns its pixels: it outlives the Image it came from.
        QImage kept;
        {
            const Image temporary = position_picture(4, 4);
            kept = image_to_qimage(temporary);
        }
        EXPECT_EQ(kept.pixel(3, 2), qRgb(3, 2, 77));
    }

    int argc = 1;
    char name[] = "image_render_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const QPixmap pixmap = image_to_qpixmap(rgb);
    EXPECT_EQ(pixmap.size(), QSize(9, 7));
    EXPECT_EQ(pixmap.toImage().pixel(8, 5), qRgb(8, 5, 77));
}

}  // namespace
}  // namespace bc
