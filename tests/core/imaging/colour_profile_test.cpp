// Pictures with an embedded colour profile open converted to sRGB, and the
// files written for print say they are sRGB.
#include <array>

#include <QColor>
#include <QColorSpace>
#include <QColorTransform>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using vips::VImage;

// A flat 8-bit RGB picture of one colour, tagged with profile when given.
VImage flat_rgb(std::array<int, 3> rgb, const QByteArray& profile) {
    // libvips has to be initialised before the first VImage is built, so this comes ahead of
    // everything else here.
    ensure_vips();
    // Adding a three-element vector adds one constant to each band of the black picture. The sum
    // is floating point, hence the cast back to 8 bits; setting the interpretation labels the
    // bands as RGB and leaves the values alone.
    VImage image = (VImage::black(32, 24, VImage::option()->set("bands", 3)) +
                    std::vector<double>{double(rgb[0]), double(rgb[1]), double(rgb[2])})
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Only metadata is attached: the pixel numbers stay the same and the profile changes which
    // colour they mean. libvips copies the bytes, so the picture does not depend on the lifetime
    // of profile.
    if (!profile.isEmpty())
        vips_image_set_blob_copy(image.get_image(), "icc-profile-data", profile.constData(), size_t(profile.size()));
    return image;
}

// The ICC profile a written picture carries, or empty.
QByteArray profile_of(const VImage& image) {
    // get_blob throws when the field is absent, so its presence is tested first; a type of 0 means
    // there is no such field.
    if (vips_image_get_typeof(image.get_image(), "icc-profile-data") == 0) return {};
    size_t size = 0;
    const void* data = image.get_blob("icc-profile-data", &size);
    // The blob belongs to the image. This constructor copies it, so the result stays valid when
    // the caller passed a temporary picture.
    return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

TEST(ColourProfiles, AdobeRgbPicturesOpenInSrgb) {
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    // With an empty profile flat_rgb would write untagged files, and no conversion would be
    // tested.
    ASSERT_FALSE(adobe.isEmpty());
    // A strong green suits the test because Adobe RGB's green primary lies outside sRGB: the
    // conversion pushes red far below the stored 60.
    const std::array<int, 3> stored = {60, 180, 60};
    // What the stored Adobe RGB values are in sRGB.
    const QColor want = QColorSpace(QColorSpace::AdobeRgb)
                            .transformationToColorSpace(QColorSpace::SRgb)
                            .map(QColor(stored[0], stored[1], stored[2]));
    ASSERT_GT(std::abs(want.red() - stored[0]), 20) << "the colour must move visibly to catch a missed conversion";

    QTemporaryDir dir;
    for (const char* name : {"adobe.png", "adobe.tif", "adobe.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        flat_rgb(stored, adobe).write_to_file(test::native(path).c_str());
        // JPEG is lossy and gets a wider margin; for the lossless formats 2 levels cover rounding
        // differences between Qt's conversion and the one under test.
        const int tolerance = QString(name).endsWith(".jpg") ? 4 : 2;
        for (const Image& image :
             {open_upright(path), open_for_crop(path, false), open_upright_reduced(path, 8).image}) {
            // The picture is flat, so its centre has the same colour at 32 x 24 and when reduced
            // to fit 8 pixels.
            const auto p = image.pixel(image.width() / 2, image.height() / 2);
            EXPECT_NEAR(p[0], want.red(), tolerance);
            EXPECT_NEAR(p[1], want.green(), tolerance);
            EXPECT_NEAR(p[2], want.blue(), tolerance);
        }
    }

    // Without a profile, and with an sRGB one, the values are taken as they are.
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    for (const QByteArray& profile : {QByteArray(), srgb}) {
        const QString path = dir.filePath(profile.isEmpty() ? "plain.png" : "srgb.png");
        flat_rgb(stored, profile).write_to_file(test::native(path).c_str());
        const auto p = open_upright(path).pixel(5, 5);
        EXPECT_NEAR(p[0], stored[0], 1);
        EXPECT_NEAR(p[1], stored[1], 1);
        EXPECT_NEAR(p[2], stored[2], 1);
    }

    // A damaged profile does not stop the picture from opening.
    const QString broken = dir.filePath("broken.png");
    flat_rgb(stored, QByteArray(200, 'x')).write_to_file(test::native(broken).c_str());
    // PNG is lossless, so green must come back as exactly 180: the unusable profile must not alter
    // the values.
    EXPECT_EQ(open_upright(broken).pixel(5, 5)[1], stored[1]);
}

// sRGB profiles are recognised by their description, whichever tool wrote
// them (version 2 'desc' or version 4 'mluc'); other spaces are converted.
TEST(ColourProfiles, SrgbProfilesAreRecognisedOthersAreNot) {
    ensure_vips();
    VipsBlob* blob = nullptr;
    ASSERT_EQ(vips_profile_load("srgb", &blob, nullptr), 0);
    const QByteArray vips_srgb = take_blob(blob);
    QByteArray grey_named_srgb = vips_srgb;
    // Bytes 16 to 19 of an ICC header name the data colour space. The description still says sRGB,
    // so this case shows that the name alone is not enough.
    grey_named_srgb.replace(16, 4, "GRAY");
    QByteArray renamed = vips_srgb;
    const qsizetype at = renamed.indexOf("sRGB");
    // indexOf gives -1 when the text is missing. The replacement has the same length, so the
    // offsets in the profile's tag table still hold.
    ASSERT_GE(at, 0);
    renamed.replace(at, 4, "xRGB");
    const struct {
        const char* what;
        QByteArray profile;
        bool srgb;
    } cases[] = {
        {"Qt's sRGB (mluc)", QColorSpace(QColorSpace::SRgb).iccProfile(), true},
        {"libvips' built-in sRGB", vips_srgb, true},
        {"Adobe RGB", QColorSpace(QColorSpace::AdobeRgb).iccProfile(), false},
        {"Display P3", QColorSpace(QColorSpace::DisplayP3).iccProfile(), false},
        {"sRGB description on a grey profile", grey_named_srgb, false},
        {"the same profile under another name", renamed, false},
        {"damaged", QByteArray(200, 'x'), false},
        {"cut short", vips_srgb.left(140), false},
        {"empty", QByteArray(), false},
    };
    // The profile cut to 140 bytes keeps the 128-byte header, the 4-byte tag count and 8 bytes of
    // the first 12-byte tag entry, so no description can be reached.
    for (const auto& c : cases) EXPECT_EQ(is_srgb_profile(c.profile), c.srgb) << c.what;
}

TEST(ColourProfiles, WrittenCropsAreTaggedSrgb) {
    QTemporaryDir dir;
    const Image image = image_from_vips(flat_rgb({10, 120, 240}, {}), false);
    const QString jpeg = dir.filePath("crop.jpg");
    const QString png = dir.filePath("crop.png");
    save_jpeg(image, jpeg, 90);
    save_png(image_from_vips(flat_rgb({10, 120, 240}, {}).bandjoin_const({255.0}), true), png);
    for (const QString& path : {jpeg, png}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray profile = profile_of(VImage::new_from_file(test::native(path).c_str()));
        ASSERT_FALSE(profile.isEmpty()) << "no colour profile in the file";
        const QColorSpace space = QColorSpace::fromIccProfile(profile);
        ASSERT_TRUE(space.isValid());
        EXPECT_EQ(space.primaries(), QColorSpace::Primaries::SRgb);
        EXPECT_EQ(space.transferFunction(), QColorSpace::TransferFunction::SRgb);
        // The name Photoshop gives its own sRGB, so that composites and crops
        // carry one profile.
        EXPECT_EQ(space.description().toStdString(), "sRGB IEC61966-2.1");
        EXPECT_TRUE(is_srgb_profile(profile));
    }
    const QByteArray profile = profile_of(VImage::new_from_buffer(encode_jpeg(image, 90).toStdString(), ""));
    EXPECT_FALSE(profile.isEmpty());
}

}  // namespace
}  // namespace bc
