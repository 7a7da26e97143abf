// open_upright_reduced gives what fit_within(open_upright(path)) gives:
// the same size, scale and upright size, and nearly the same pixels.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::native;
using vips::VImage;

struct Shape {
    int w, h;         // stored size
    int orientation;  // EXIF
    int max_side;
    const char* ext;
};

void expect_same_as_full_decode(const QString& path, int max_side, double mean_limit) {
    const FitResult full = fit_within(open_upright(path), max_side);
    const FitResult reduced = open_upright_reduced(path, max_side);
    ASSERT_EQ(reduced.image.width(), full.image.width());
    ASSERT_EQ(reduced.image.height(), full.image.height());
    EXPECT_EQ(reduced.image.bands(), 3);
    EXPECT_DOUBLE_EQ(reduced.scale, full.scale);
    EXPECT_EQ(reduced.full_width, full.full_width);
    EXPECT_EQ(reduced.full_height, full.full_height);
    const test::Difference d = test::difference(reduced.image, full.image);
    EXPECT_LT(d.mean, mean_limit) << "largest difference " << d.max;
}

TEST(OpenUprightReduced, AgreesWithTheFullDecodeOnEveryShape) {
    QTemporaryDir dir;
    const std::vector<Shape> shapes = {
        {4000, 3000, 1, 1400, "jpg"},                               // reduced by 2 on load
        {4000, 3000, 6, 500, "jpg"},                                // by 4, rotated
        {4801, 3203, 8, 300, "jpg"},                                // by 8, odd sizes, rotated the other way
        {3001, 2000, 3, 700, "jpg"},  {2000, 3001, 5, 640, "jpg"},  // transposed
        {2400, 1800, 7, 1400, "jpg"},                               // too little to gain from shrinking
        {1400, 1000, 6, 1400, "jpg"},                               // fits already
        {90, 60, 1, 1400, "jpg"},                                   // tiny
        {9, 4, 6, 3, "jpg"},                                        // tiny and reduced
        {3000, 40, 1, 1400, "jpg"},                                 // a strip
        {2500, 1700, 6, 900, "png"},                                // no shrink-on-load for PNG
        {1800, 2500, 8, 640, "tif"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " orientation " << s.orientation << " to " << s.max_side
                                        << " " << s.ext);
        const QString path = dir.filePath(QString("%1x%2_%3.%4").arg(s.w).arg(s.h).arg(s.orientation).arg(s.ext));
        test::with_orientation(test::detail_picture(s.w, s.h), s.orientation).write_to_file(native(path).c_str());
        // Smooth content: a shift of half a pixel would already show here.
        expect_same_as_full_decode(path, s.max_side, 0.5);
    }
}

TEST(OpenUprightReduced, AgreesOnRealPhotos) {
    for (const char* name : {"photos/obama.jpg", "photos/biden.jpg", "photos/two_people.jpg", "photos/32bit.png"}) {
        SCOPED_TRACE(name);
        BC_REQUIRE_TEST_DATA(name);
        for (int side : {1400, 960, 640, 200}) expect_same_as_full_decode(test::test_data_file(name), side, 2.0);
    }
}

TEST(OpenUprightReduced, AGreatlyEnlargedPhotoStillAgrees) {
    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    QTemporaryDir dir;
    const QString path = dir.filePath("large.jpg");
    ensure_vips();
    VImage photo = VImage::new_from_file(native(test::test_data_file("photos/obama.jpg")).c_str());
    photo.resize(3.5).jpegsave(native(path).c_str(), VImage::option()->set("Q", 92));
    expect_same_as_full_decode(path, 1400, 1.5);
    expect_same_as_full_decode(path, 500, 1.5);
}

// Centre of the red pixels, in pixels of the given image.
std::pair<double, double> red_centre(const Image& image) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixel(x, y);
            if (p[0] > 180 && p[1] < 90 && p[2] < 90) sx += x + 0.5, sy += y + 0.5, ++n;
        }
    return n ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
}

TEST(OpenUprightReduced, ACropMeasuredOnAReducedPictureLandsOnTheSamePixelsInTheFullOne) {
    // Stored 4000 x 3000 with EXIF orientation 6: upright 3000 x 4000. A red
    // mark on grey stands in for a face.
    QTemporaryDir dir;
    const QString path = dir.filePath("rotated.jpg");
    ensure_vips();
    VImage xyz = VImage::xyz(4000, 3000);
    VImage mark = (xyz[0] >= 600) & (xyz[0] < 760) & (xyz[1] >= 1900) & (xyz[1] < 2140);
    VImage picture = mark.ifthenelse(std::vector<double>{230, 30, 30}, std::vector<double>{120, 120, 120})
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    test::with_orientation(picture, 6).jpegsave(native(path).c_str());

    const Image full = open_for_crop(path);
    ASSERT_EQ(full.width(), 3000);
    ASSERT_EQ(full.height(), 4000);
    const auto [fx, fy] = red_centre(full);
    // Upright position of the stored mark centre (680, 2020) under orientation 6.
    EXPECT_NEAR(fx, 3000 - 2020, 1.0);
    EXPECT_NEAR(fy, 680, 1.0);
    for (int side : {1400, 960, 900, 640}) {
        SCOPED_TRACE(side);
        const FitResult reduced = open_upright_reduced(path, side);
        const auto [rx, ry] = red_centre(reduced.image);
        EXPECT_NEAR(rx / reduced.scale, fx, 0.5 / reduced.scale + 0.5);
        EXPECT_NEAR(ry / reduced.scale, fy, 0.5 / reduced.scale + 0.5);

        // A frame around the mark, as export renders it from the full picture
        // and the thumbnails from the reduced one.
        const Rect frame{fx - 200, fy - 250, 400, 500};
        const Rect scaled{frame.x * reduced.scale, frame.y * reduced.scale, frame.w * reduced.scale,
                          frame.h * reduced.scale};
        const Image exported = render_crop(full, frame, 80, 100);
        const Image thumbnail = render_crop(reduced.image, scaled, 80, 100);
        EXPECT_LT(test::difference(exported, thumbnail).mean, 4.0);
    }
}

TEST(OpenUprightReduced, ADamagedFileFailsHereToo) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.jpg");
    test::detail_picture(3000, 2000).jpegsave(native(good).c_str());
    const QByteArray bytes = test::read_all(good);
    for (double keep : {0.9, 0.5, 0.1}) {
        const QString cut = dir.filePath(QString("cut%1.jpg").arg(keep));
        test::write_all(cut, bytes.left(int(bytes.size() * keep)));
        for (int side : {1400, 700, 300}) {  // shrink 1, 2 and 4 on load
            SCOPED_TRACE(testing::Message() << keep << " kept, side " << side);
            EXPECT_THROW(open_upright_reduced(cut, side), ImageReadError);
        }
    }
}

}  // namespace
}  // namespace bc
