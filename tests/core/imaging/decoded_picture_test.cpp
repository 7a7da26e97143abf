// decode_picture + reduced_whole is open_upright_reduced split in two: the
// decode keeps the stored orientation and the DCT scale, and reducing it
// gives the very pixels open_upright_reduced gives.
#include "core/imaging/decoded_picture.h"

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

TEST(DecodedPicture, ReducingTheDecodeIsOpenUprightReduced) {
    QTemporaryDir dir;
    struct Case {
        int w, h;  // stored size
        int orientation;
        const char* ext;
        int max_side;
        int shrink;  // expected DCT scale
    };
    const Case cases[] = {
        {6000, 4000, 6, "jpg", 1400, 2},  // a camera's 24 MP portrait, stored on its side
        {6000, 4000, 8, "jpg", 1400, 2}, {4000, 6000, 1, "jpg", 1400, 2},
        {4000, 6000, 1, "jpg", 640, 4},  {3001, 2003, 3, "jpg", 300, 4},  // odd sizes: the shrunk decode rounds down
        {900, 700, 6, "jpg", 1400, 1},   // no larger than max_side: whole, upright, scale 1
        {2000, 1500, 1, "png", 700, 1},  // not a JPEG: decoded whole, then reduced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " o" << c.orientation << " " << c.ext << " "
                                        << c.max_side);
        const QString path = dir.filePath(QString("p%1x%2o%3.%4").arg(c.w).arg(c.h).arg(c.orientation).arg(c.ext));
        const VImage picture = test::with_orientation(test::detail_picture(c.w, c.h), c.orientation);
        if (QString(c.ext) == "jpg")
            picture.jpegsave(native(path).c_str(), VImage::option()->set("Q", 90));
        else
            picture.pngsave(native(path).c_str());

        const DecodedPicture decoded = decode_picture(path, c.max_side);
        EXPECT_EQ(decoded.path, path);
        EXPECT_EQ(decoded.shrink, c.shrink);
        EXPECT_EQ(decoded.orientation, c.orientation);
        EXPECT_EQ(decoded.jpeg, QString(c.ext) == "jpg");
        EXPECT_EQ(decoded.stored_width, c.w);
        EXPECT_EQ(decoded.stored_height, c.h);
        EXPECT_EQ(decoded.stored.width(), c.w / c.shrink);
        EXPECT_EQ(decoded.stored.height(), c.h / c.shrink);
        EXPECT_EQ(decoded.stored.bands(), 3);
        const ImageSize upright = decoded.upright();
        EXPECT_EQ(upright, (c.orientation >= 5 ? ImageSize{c.h, c.w} : ImageSize{c.w, c.h}));
        EXPECT_EQ(upright, read_upright_size(path));

        const FitResult split = reduced_whole(decoded, c.max_side);
        const FitResult joined = open_upright_reduced(path, c.max_side);
        ASSERT_EQ(split.image.width(), joined.image.width());
        ASSERT_EQ(split.image.height(), joined.image.height());
        EXPECT_EQ(split.scale, joined.scale);
        EXPECT_EQ(split.full_width, joined.full_width);
        EXPECT_EQ(split.full_height, joined.full_height);
        EXPECT_EQ(test::difference(split.image, joined.image).max, 0);
        // And what the full decode reduced gives (the orientation applied
        // the same way), up to the DCT scaling's small differences.
        const FitResult full = fit_within(open_upright(path), c.max_side);
        ASSERT_EQ(split.image.width(), full.image.width());
        EXPECT_DOUBLE_EQ(split.scale, full.scale);
        EXPECT_LT(test::difference(split.image, full.image).mean, 2.0);
    }
}

TEST(DecodedPicture, ReadFailuresAreTheOnesOfOpeningThePicture) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.jpg");
    const QString text = dir.filePath("notes.jpg");
    ASSERT_TRUE(test::write_all(text, "not a picture at all"));
    const QString cut = dir.filePath("cut.jpg");
    test::detail_picture(3000, 2000).jpegsave(native(cut).c_str());
    const QByteArray whole = test::read_all(cut);
    ASSERT_TRUE(test::write_all(cut, whole.left(whole.size() / 2)));
    for (const QString& path : {missing, text, cut}) {
        SCOPED_TRACE(native(path));
        const QString expected = test::error_of<ImageReadError>([&] { (void)open_upright(path); });
        EXPECT_NE(expected, "(no error)");
        EXPECT_EQ(test::error_of<ImageReadError>([&] { (void)decode_picture(path, 1400); }), expected);
    }
}

}  // namespace
}  // namespace bc
