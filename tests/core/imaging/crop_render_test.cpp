// Crops rendered from the stored orientation and from only the decoded part
// of a file agree with render_crop on the whole upright picture.
#include "core/imaging/crop_render.h"

#include <cmath>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "core/imaging/imaging_internal.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::native;
using vips::VImage;

// A stored picture whose corners all differ (red grows to the right, green
// downwards, so a wrong flip or turn moves every colour) with smooth detail in
// blue; alpha falls from left to right where there is some.
Image stored_picture(int w, int h, bool alpha) {
    const int bands = alpha ? 4 : 3;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * bands);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * bands];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<std::uint8_t>(std::lround(128 + 90 * std::sin(x * 0.45) * std::cos(y * 0.3)));
            if (alpha) p[3] = static_cast<std::uint8_t>(x < w / 3 ? 255 : 255 - (x - w / 3) * 255 / (w - w / 3));
        }
    return Image::from_pixels(w, h, bands, px.data());
}

// The same picture turned upright, pixel by pixel as EXIF defines it.
Image upright_of(const Image& stored, int orientation) {
    const int sw = stored.width(), sh = stored.height(), b = stored.bands();
    const bool swaps = orientation >= 5;
    const int uw = swaps ? sh : sw, uh = swaps ? sw : sh;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(uw) * uh * b);
    for (int y = 0; y < uh; ++y)
        for (int x = 0; x < uw; ++x) {
            const auto [sx, sy] = test::stored_position(orientation, x, y, sw, sh);
            for (int c = 0; c < b; ++c) px[(static_cast<std::size_t>(y) * uw + x) * b + c] = stored.at(sx, sy, c);
        }
    return Image::from_pixels(uw, uh, b, px.data());
}

double psnr(const Image& a, const Image& b) {
    double sum = 0;
    const std::size_t n = a.byte_size();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a.data()[i]) - double(b.data()[i]);
        sum += d * d;
    }
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct FrameCase {
    const char* what;
    Rect rect;  // upright pixels of the 61 x 97 (or 97 x 61) picture
    int out_w, out_h;
};

// Frames for an upright picture of about 60 x 100 (either way round).
const std::vector<FrameCase> FRAMES = {
    {"inside, reduced", {5.5, 7.5, 41, 51}, 20, 25},
    {"inside, own size", {3, 4, 20, 25}, 20, 25},
    {"inside, enlarged", {10.4, 12.6, 16, 20}, 40, 50},
    {"across the left edge", {-9, 10, 32, 40}, 24, 30},
    {"across the top edge", {8, -13, 32, 40}, 24, 30},
    {"across the right edge", {40, 20, 32, 40}, 24, 30},
    {"across the bottom edge", {10, 70, 32, 40}, 24, 30},
    {"larger than the picture", {-20, -30, 110, 150}, 33, 45},
    {"letterboxed, wide frame", {2, 15, 50, 20}, 30, 36},
    {"letterboxed, tall frame", {12, 3, 15, 55}, 31, 30},
    {"odd sizes", {1.5, 2.5, 37, 53}, 23, 29},
    {"outside the picture", {300, 300, 20, 25}, 20, 25},
    {"huge, absurd", {-40000, -50000, 80000, 100000}, 16, 20},
};

// Shrink 1: the same steps on turned rectangles. Within one level rather than
// exact: a turned image is resampled along the other axis first and sums in
// another order (floating point, rounded once at the end), so a sample can
// land on the other side of a .5. Frames rendered at their own size (no
// resampling) come out exact, which the corner colours check for every turn.
TEST(RenderCropStored, MatchesRenderCropOnTheUprightPictureForEveryOrientation) {
    for (const bool alpha : {false, true}) {
        const Image stored = stored_picture(61, 97, alpha);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const Image upright = upright_of(stored, orientation);
            for (const FrameCase& c : FRAMES) {
                SCOPED_TRACE(testing::Message()
                             << "orientation " << orientation << ", " << c.what << ", alpha " << alpha);
                const Image want = render_crop(upright, c.rect, c.out_w, c.out_h, alpha);
                const Image got = render_crop_stored(stored, 1, orientation, c.rect, c.out_w, c.out_h, alpha);
                ASSERT_EQ(got.width(), c.out_w);
                ASSERT_EQ(got.height(), c.out_h);
                ASSERT_EQ(got.bands(), want.bands());
                const int tolerance = c.rect.w == c.out_w && c.rect.h == c.out_h ? 0 : 1;
                EXPECT_LE(test::difference(got, want).max, tolerance);
            }
        }
    }
}

TEST(RenderCropStored, HalfSizePixelsGiveNearlyTheFullSizeCrop) {
    // Smooth detail decoded "at half size" by averaging 2 x 2 blocks, as the
    // JPEG decoder's DCT scaling does; frames whose edges fall between the
    // half-size pixels (odd positions) must not shift.
    const int sw = 1201, sh = 801;
    const VImage full = test::detail_picture(sw, sh);
    const Image stored = detail::ImageData::make(full.copy_memory());
    const Image half = detail::ImageData::make(
        full.embed(0, 0, sw + 1, sh + 1, VImage::option()->set("extend", VIPS_EXTEND_COPY)).shrink(2, 2).copy_memory());
    const std::vector<FrameCase> frames = {
        {"odd corner", {101, 77, 575, 719}, 200, 250},
        {"even corner", {100, 80, 600, 750}, 200, 250},
        {"letterboxed", {33, 41, 700, 600}, 200, 250},
        {"across an edge", {-41, 503, 560, 700}, 200, 250},
    };
    for (int orientation : {1, 3, 6, 7}) {
        const Image upright = upright_of(stored, orientation);
        for (const FrameCase& c : frames) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", " << c.what);
            const Image want = render_crop(upright, c.rect, c.out_w, c.out_h);
            const Image got = render_crop_stored(half, 2, orientation, c.rect, c.out_w, c.out_h);
            ASSERT_EQ(got.width(), c.out_w);
            ASSERT_EQ(got.height(), c.out_h);
            EXPECT_GE(psnr(got, want), 40.0);
        }
    }
}

TEST(CropDecodeShrink, HalfSizeOnlyWhenTheFrameIsLargeOnBothSides) {
    struct Case {
        Rect rect;
        int want;
    };
    const std::vector<Case> cases = {
        {{0, 0, 3360, 4200}, 2},    // 3 x 1120 x 1400 exactly
        {{0, 0, 3359, 4200}, 1},    // just short on one side
        {{0, 0, 4000, 4199}, 1},    // the other side
        {{0, 0, 11200, 14000}, 2},  // 10x: still half, never a quarter
        {{0, 0, 1120, 1400}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crop_decode_shrink(c.rect, 1120, 1400), c.want) << c.rect.w << "x" << c.rect.h;
}

// A portrait as a camera stores it: 6000 x 4000 turned by EXIF 6, with real
// detail (the test photo enlarged) or smooth waves, and sensor grain.
void write_portrait(const QString& path) {
    ensure_vips();
    const int w = 6000, h = 4000;
    VImage picture;
    const QString photo = test::test_data_file("photos/obama.jpg");
    if (!photo.isEmpty()) {
        VImage source = VImage::new_from_file(native(photo).c_str());
        const double scale = std::max(double(w) / source.width(), double(h) / source.height());
        picture = source.resize(scale).extract_area(0, 0, w, h);
    } else {
        picture = test::detail_picture(w, h);
    }
    VImage grain = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 4.0));
    picture = (picture.cast(VIPS_FORMAT_FLOAT) + grain - 128).cast(VIPS_FORMAT_UCHAR);
    test::with_orientation(picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)), 6)
        .jpegsave(native(path).c_str(), VImage::option()->set("Q", 92));
}

TEST(RenderCropFromFile, HalfSizeDecodeKeepsTheQualityOfTheFullDecode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("portrait.jpg");
    write_portrait(path);
    if (test::test_data_file("photos/obama.jpg").isEmpty())
        std::printf("(test photo absent: synthetic detail used instead)\n");
    const Image whole = open_upright(path);
    ASSERT_EQ(whole.width(), 4000);
    ASSERT_EQ(whole.height(), 6000);
    const std::vector<Rect> frames = {
        {313, 801, 3400, 4250},       // 3.04x 1120 x 1400, odd corner
        {300.5, 1500.5, 3380, 4225},  // halves round to even
        {-300, 2000, 3400, 4250},     // across the left and bottom edges
    };
    for (const Rect& frame : frames) {
        SCOPED_TRACE(testing::Message() << frame.x << "," << frame.y);
        const CropFromFile got = render_crop_from_file(path, frame, 1120, 1400);
        EXPECT_EQ(got.shrink, 2);
        const Image want = render_crop(whole, frame, 1120, 1400);
        ASSERT_EQ(got.image.width(), 1120);
        ASSERT_EQ(got.image.height(), 1400);
        const double db = psnr(got.image, want);
        std::printf("frame at %.1f,%.1f: %.2f dB\n", frame.x, frame.y, db);
        EXPECT_GE(db, 45.0);
    }
}

TEST(RenderCropFromFile, AgreesWithOpeningThePictureWholeAtFullSize) {
    QTemporaryDir dir;
    struct Case {
        const char* file;
        int orientation;
        bool alpha;
        Rect rect;
        ImageSize frame_for;
    };
    const std::vector<Case> cases = {
        {"a.jpg", 6, false, {40, -20, 300, 380}, {}},
        {"b.jpg", 7, false, {80, 100, 160, 200}, {400, 600}},  // made for a larger copy: mapped
        {"c.png", 8, true, {-30, 50, 250, 300}, {}},           // transparency kept
        {"d.png", 3, false, {10, 10, 100, 200}, {}},           // letterboxed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        VImage picture = test::detail_picture(300, 200);
        if (c.alpha) picture = picture.bandjoin(VImage::xyz(300, 200)[0].cast(VIPS_FORMAT_UCHAR));
        test::with_orientation(picture, c.orientation).write_to_file(native(path).c_str());
        const CropFromFile got = render_crop_from_file(path, c.rect, 160, 200, c.alpha, c.frame_for);
        const Image whole = open_for_crop(path, c.alpha);
        const Rect rect = rect_on_image(c.rect, c.frame_for.width, c.frame_for.height, whole.width(), whole.height());
        const Image want = render_crop(whole, rect, 160, 200, c.alpha);
        EXPECT_EQ(got.alpha, c.alpha);
        EXPECT_EQ(got.shrink, 1);
        EXPECT_LE(test::difference(got.image, want).max, 1);
    }
}

// Portraits reduced to odd sizes (417 x 800, 469 x 900 and their
// neighbours): decoded at half size, the JPEG decoder rounds an odd side
// down, so a frame reaching the picture's right or bottom edge wants one
// column or row more than the half-size decode holds. Crop heights from 64
// to 2000 px, both aspects, frames along and past the edges, stored upright
// or turned (EXIF 6 makes the odd width the stored height): each renders at
// its size and, up to the heights where a half-size decode can be taken,
// matches the crop of the whole picture. Above those heights every frame is
// enlarged from the full decode (compared with the whole picture by the
// tests above), so one frame per aspect shows it renders.
TEST(RenderCropFromFile, EveryCropHeightOnPicturesOfOddSizes) {
    QTemporaryDir dir;
    const std::vector<ImageSize> sizes = {{313, 600}, {417, 800}, {417, 801}, {469, 900},
                                          {470, 900}, {521, 999}, {522, 1000}};
    const std::vector<int> heights = {64, 80, 100, 128, 160, 200, 240, 320, 480, 2000};
    constexpr int ALL_FRAMES_UP_TO = 320;  // a third of the tallest picture, and more
    struct Shape {
        const char* what;
        // The frame's left and top edges as shares of the room the picture
        // leaves (0: at the left / top edge, 1: at the right / bottom edge);
        // its width as a share of the picture's.
        double along_x, along_y, width;
    };
    const std::vector<Shape> shapes = {
        {"whole width, near the top", 0.0, 0.08, 1.0},
        {"in the bottom-right corner", 1.0, 1.0, 0.9},
        {"past the right edge", 1.4, 0.5, 0.8},
        {"inside", 0.5, 0.3, 0.7},
    };
    int half_size = 0;
    for (const ImageSize& size : sizes)
        for (const int orientation : {1, 6}) {
            const QString path =
                dir.filePath(QString("p%1x%2-%3.jpg").arg(size.width).arg(size.height).arg(orientation));
            const bool turned = orientation == 6;
            // Stored so that the upright picture is size.width x size.height.
            const VImage stored =
                test::detail_picture(turned ? size.height : size.width, turned ? size.width : size.height);
            test::with_orientation(stored, orientation).jpegsave(native(path).c_str(), VImage::option()->set("Q", 95));
            const Image whole = open_for_crop(path);
            ASSERT_EQ(whole.width(), size.width);
            ASSERT_EQ(whole.height(), size.height);
            for (const double aspect : {0.8, 1.0})
                for (const int out_h : heights)
                    for (const Shape& shape : shapes) {
                        const bool all = out_h <= ALL_FRAMES_UP_TO;
                        if (!all && (turned || &shape != &shapes.front())) continue;
                        const int out_w = int(std::lround(out_h * aspect));
                        const double w = shape.width * size.width;
                        const double h = w / aspect;
                        const Rect rect{shape.along_x * (size.width - w), shape.along_y * (size.height - h), w, h};
                        SCOPED_TRACE(testing::Message()
                                     << size.width << " x " << size.height << ", orientation " << orientation
                                     << ", aspect " << aspect << ", " << out_w << " x " << out_h << ", " << shape.what);
                        CropFromFile got;
                        try {
                            got = render_crop_from_file(path, rect, out_w, out_h);
                        } catch (const std::exception& e) {
                            ADD_FAILURE() << e.what();
                            continue;
                        }
                        ASSERT_EQ(got.image.width(), out_w);
                        ASSERT_EQ(got.image.height(), out_h);
                        if (!all) continue;
                        const Image want = render_crop(whole, rect, out_w, out_h);
                        if (got.shrink == 1) {
                            // Two levels: a turned frame enlarged from JPEG
                            // detail sums its samples in another order.
                            EXPECT_LE(test::difference(got.image, want).max, 2);
                        } else {
                            ++half_size;
                            EXPECT_GE(psnr(got.image, want), 40.0);
                        }
                    }
        }
    // The half-size decode, where the fault lay, was taken many times.
    EXPECT_GT(half_size, 100);
}

// What the operator reads when libvips fails a crop: memory only when an
// allocation failed, else libvips' own first line.
TEST(CropFail, BlamesMemoryOnlyWhenAnAllocationFailed) {
    struct Case {
        const char* said;
        bool memory;
        const char* shown;  // part of the message
    };
    const std::vector<Case> cases = {
        {"extract_area: bad extract area\nextract_area: bad extract area\n", false, "(extract_area: bad extract area)"},
        {"embed: parameter height not set", false, "(embed: parameter height not set)"},
        {"", false, "(no reason given)"},
        {"vips_tracked: out of memory --- size == 48MB", true, "not enough free memory"},
        {"vips_image_new_memory: failed to allocate 1073741824 bytes", true, "not enough free memory"},
        {"Out of memory", true, "not enough free memory"},
    };
    ensure_vips();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const QString message =
            test::error_of<BrindlecastError>([&] { detail::crop_fail(128, 160, vips::VError(c.said)); });
        EXPECT_TRUE(message.startsWith("The crop could not be made at 128 \u00d7 160 px: ")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.shown)) << message.toStdString();
        EXPECT_EQ(message.contains("memory"), c.memory) << message.toStdString();
    }
}

TEST(RenderCropFromFile, ReadsOnlyDownToTheFramesLastStoredRow) {
    QTemporaryDir dir;
    const QString intact = dir.filePath("intact.jpg");
    const QString cut = dir.filePath("cut.jpg");
    // Stored 800 x 1200; orientation 3 puts the stored top at the upright bottom.
    test::with_orientation(test::detail_picture(800, 1200), 3).jpegsave(native(intact).c_str());
    const QByteArray bytes = test::read_all(intact);
    ASSERT_TRUE(test::write_all(cut, bytes.left(bytes.size() * 6 / 10)));

    const QString damaged = "the file is damaged or incomplete";
    struct Case {
        const char* what;
        Rect rect;  // upright
        bool readable;
    };
    const std::vector<Case> cases = {
        {"frame in the stored top rows", {100, 900, 240, 300}, true},
        {"frame crossing the cut", {100, 300, 240, 600}, false},
        {"frame below the cut", {100, 0, 240, 300}, false},
    };
    const Image whole = open_upright(intact);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readable) {
            const CropFromFile got = render_crop_from_file(cut, c.rect, 120, 150);
            EXPECT_LE(test::difference(got.image, render_crop(whole, c.rect, 120, 150)).max, 1);
        } else {
            const QString message =
                test::error_of<ImageReadError>([&] { render_crop_from_file(cut, c.rect, 120, 150); });
            EXPECT_TRUE(message.contains(damaged)) << message.toStdString();
        }
    }
    const QString missing = dir.filePath("missing.jpg");
    const QString want = test::error_of<ImageReadError>([&] { open_for_crop(missing); });
    EXPECT_TRUE(want.contains("does not exist"));
    EXPECT_EQ(test::error_of<ImageReadError>([&] { render_crop_from_file(missing, {0, 0, 10, 10}, 8, 10); }), want);
}

}  // namespace
}  // namespace bc
