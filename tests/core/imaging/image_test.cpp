// Opening pictures upright in 8-bit RGB / RGBA from every stored layout,
// transparency, logos, bad files, and writing JPEG and PNG files.
#include "core/imaging/image.h"

#include <array>
#include <atomic>
#include <sys/stat.h>
#include <thread>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "core/imaging/image_vips.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::native;
using vips::VImage;

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder,
// which QTemporaryDir removes when the fixture is destroyed.
class ImageFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Builds a path without creating anything. A name with folders in it, such as
    // "nested/out/q95.jpg", therefore points into folders that do not exist yet.
    QString file(const QString& name) const { return dir.filePath(name); }
};

// Expects the colour of a pixel within a tolerance (JPEG is lossy).
void expect_colour(const Image& image, int x, int y, std::array<int, 3> rgb, int tolerance, const char* what) {
    // pixel() gives four values whatever the band count. The loop compares the first three, so a
    // test that cares about alpha has to check p[3] itself.
    const auto p = image.pixel(x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], rgb[c], tolerance) << what << " at (" << x << ", " << y << ") band " << c;
}

// Gives the colour expected at a position of the stored picture: red top left, green top right,
// blue bottom left, white bottom right. The middle column and row belong to the right and bottom
// halves. In a 96 x 64 picture, (72, 16) is green and (48, 32) is white. Four different colours
// let a mirrored picture be told from a turned one.
std::array<int, 3> quadrant_colour(int x, int y, int w, int h) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? std::array<int, 3>{0, 255, 0} : std::array<int, 3>{255, 0, 0};
    return right ? std::array<int, 3>{255, 255, 255} : std::array<int, 3>{0, 0, 255};
}

TEST_F(ImageFiles, EveryExifOrientationOpensUprightInJpegAndTiff) {
    // The sides differ so that a forgotten quarter turn shows in the size as well as in the
    // colours.
    const int w = 96, h = 64;  // stored landscape
    for (const char* ext : {"jpg", "tif"}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(QString("%1 orientation %2").arg(ext).arg(orientation).toStdString());
            const QString path = file(QString("o%1.%2").arg(orientation).arg(ext));
            test::with_orientation(test::quadrants(w, h), orientation).write_to_file(native(path).c_str());

            const Image image = open_upright(path);
            // EXIF orientations 5 to 8 include a quarter turn, so a stored 96 x 64 picture opens
            // as 64 x 96, while 1 to 4 keep the sides as stored.
            const bool swaps = orientation >= 5;
            ASSERT_EQ(image.width(), swaps ? h : w);
            ASSERT_EQ(image.height(), swaps ? w : h);
            EXPECT_EQ(image.bands(), 3);
            EXPECT_EQ(read_upright_size(path), (ImageSize{image.width(), image.height()}));
            // The centre of each upright quadrant shows the stored colour the
            // EXIF definition maps there.
            for (auto [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
                // Sampling at quarter points keeps clear of the quadrant edges, where JPEG blurs
                // neighbouring colours. On a 64 x 96 result the first point is (16, 24).
                const int x = int(fx * image.width()), y = int(fy * image.height());
                // The check runs backwards, from the upright pixel to its stored place, so it
                // takes the stored w and h and not the swapped ones. For orientation 6, upright
                // (16, 24) comes from stored (24, 47), which lies in the blue quadrant.
                const auto [sx, sy] = test::stored_position(orientation, x, y, w, h);
                expect_colour(image, x, y, quadrant_colour(sx, sy, w, h), 40, "quadrant");
            }
        }
    }
}

TEST_F(ImageFiles, EveryStoredLayoutOpensAsEightBitRgb) {
    // libvips has to be started before its operations are used, and this test calls them directly
    // to build its pictures.
    ensure_vips();
    const int w = 40, h = 30;
    // Makes a one-colour picture with as many bands as there are values. new_from_image takes over
    // the number format of the picture it is called on, and black() is 8-bit, so without the cast
    // to double a value such as 65535 would be clipped to 255. The last copy changes the
    // interpretation tag and leaves the pixels alone.
    auto flat = [&](std::vector<double> value, VipsBandFormat format, VipsInterpretation interpretation) {
        return VImage::black(w, h)
            .cast(VIPS_FORMAT_DOUBLE)
            .new_from_image(value)
            .cast(format)
            .copy(VImage::option()->set("interpretation", interpretation));
    };
    struct Case {
        const char* name;
        VImage stored;
        std::array<int, 3> rgb;
        // Zero for the lossless PNG and TIFF cases without ink conversion. JPEG loss and the CMYK
        // profile need some room.
        int tolerance;
        bool transparency;
    };
    // The 16-bit cases expect the high byte: 65535 becomes 255, 32768 becomes 128 and 16384
    // becomes 64. The transparent cases expect the stored colour unchanged, so alpha is dropped
    // and not blended: rgba.png has alpha 0 and must still give 10, 20, 30.
    const std::vector<Case> cases = {
        {"grey.jpg", flat({90}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), {90, 90, 90}, 2, false},
        {"grey.png", flat({90}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), {90, 90, 90}, 0, false},
        {"grey_alpha.png", flat({200, 100}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), {200, 200, 200}, 0, true},
        {"rgba.png", flat({10, 20, 30, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB), {10, 20, 30}, 0, true},
        {"rgb16.png", flat({65535, 32768, 0}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16), {255, 128, 0}, 0, false},
        {"rgb16.tif", flat({65535, 32768, 0}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16), {255, 128, 0}, 0, false},
        {"grey16.png", flat({16384}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16), {64, 64, 64}, 0, false},
        {"rgba16.png", flat({0, 65535, 0, 32768}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16), {0, 255, 0}, 0, true},
        // Unmixed cyan ink and bare paper, converted through a CMYK profile.
        {"cyan.jpg", flat({255, 0, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK), {0, 160, 230}, 60, false},
        {"cyan.tif", flat({255, 0, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK), {0, 160, 230}, 60, false},
        {"paper.jpg", flat({0, 0, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK), {255, 255, 255}, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name);
        // libvips picks the file format from the suffix, so the case name decides whether a JPEG,
        // PNG or TIFF is written.
        c.stored.write_to_file(native(path).c_str());
        const Image image = open_upright(path);
        ASSERT_EQ(image.width(), w);
        ASSERT_EQ(image.height(), h);
        EXPECT_EQ(image.bands(), 3);
        expect_colour(image, w / 2, h / 2, c.rgb, c.tolerance, c.name);
        // Transparency has to be asked of the file, because the opened picture has three bands in
        // every case and no longer tells.
        EXPECT_EQ(has_alpha(path), c.transparency);
    }
}

TEST_F(ImageFiles, PaletteTransparencyCountsAsAlphaAndIsKeptForCrops) {
    ensure_vips();
    // Left half opaque red, right half fully transparent; saved with a palette.
    VImage x = VImage::xyz(20, 10)[0];
    // The clear half is given blue as its hidden colour, so the two halves differ in colour as
    // well as in alpha. The constants come out in a wider format, hence the cast back to 8 bits.
    VImage rgba = (x < 10)
                      .ifthenelse(std::vector<double>{255, 0, 0, 255}, std::vector<double>{0, 0, 255, 0})
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const QString with_trns = file("palette_trns.png");
    // Dithering is off so that the flat colours are stored exactly and can be compared without a
    // tolerance.
    rgba.pngsave(native(with_trns).c_str(), VImage::option()->set("palette", true)->set("dither", 0.0));
    const QString opaque = file("palette.png");
    // Taking three bands from band 0 leaves the alpha out, which gives a palette file with no
    // transparency to compare against.
    rgba.extract_band(0, VImage::option()->set("n", 3))
        .pngsave(native(opaque).c_str(), VImage::option()->set("palette", true)->set("dither", 0.0));
    // get_typeof returns 0 for a field that is absent. This stops the test if the file was not
    // stored with a palette, as the checks below would then say nothing about palette files.
    ASSERT_TRUE(VImage::new_from_file(native(with_trns).c_str()).get_typeof("palette-bit-depth"));

    EXPECT_TRUE(has_alpha(with_trns));
    EXPECT_FALSE(has_alpha(opaque));
    EXPECT_EQ(open_upright(with_trns).bands(), 3);

    const Image crop_source = open_for_crop(with_trns, true);
    ASSERT_EQ(crop_source.bands(), 4);
    EXPECT_EQ(crop_source.pixel(2, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(crop_source.pixel(15, 5)[3], 0);
    // Four bands need both the request and transparency in the file. Taking away either one, as
    // these two lines do, gives three.
    EXPECT_EQ(open_for_crop(with_trns, false).bands(), 3);
    EXPECT_EQ(open_for_crop(opaque, true).bands(), 3);
}

TEST_F(ImageFiles, LogosLoseFullyTransparentBordersOnly) {
    ensure_vips();
    // Writes a w x h picture that is opaque inside the four given margins and fully transparent in
    // them. Each comparison gives a mask, and & keeps the pixels that pass all four.
    auto logo = [&](int w, int h, int left, int top, int right, int bottom, const char* name) {
        VImage xyz = VImage::xyz(w, h);
        VImage inside = (xyz[0] >= left) & (xyz[0] < w - right) & (xyz[1] >= top) & (xyz[1] < h - bottom);
        VImage rgba = inside.ifthenelse(std::vector<double>{0, 80, 160, 255}, std::vector<double>{0, 0, 0, 0})
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const QString path = file(name);
        rgba.write_to_file(native(path).c_str());
        return path;
    };
    struct Case {
        QString path;
        int width, height;
    };
    // The expected size is the full size less the margins: 200 - 40 - 40 = 120 by 120 - 40 - 40 =
    // 40, and for the uneven one 200 - 30 = 170 by 120 - 10 = 110. In the last case x would have
    // to be at least 100 and below 100, so no pixel is opaque.
    const std::vector<Case> cases = {
        {logo(200, 120, 40, 40, 40, 40, "margin40.png"), 120, 40},
        {logo(200, 120, 0, 10, 30, 0, "uneven.png"), 170, 110},
        {logo(200, 120, 0, 0, 0, 0, "no_margin.png"), 200, 120},
        {logo(200, 120, 100, 60, 100, 60, "all_clear.png"), 200, 120},  // nothing visible: whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Image trimmed = open_logo(c.path);
        EXPECT_EQ(trimmed.bands(), 4);
        EXPECT_EQ(trimmed.width(), c.width);
        EXPECT_EQ(trimmed.height(), c.height);
    }
    // A single faint pixel still counts as artwork.
    VImage faint = VImage::black(50, 50, VImage::option()->set("bands", 4))
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                       .copy_memory();
    // draw_rect changes the picture in place, which is why it was first copied into memory of its
    // own. One pixel at (7, 9) gets alpha 1 of 255, the weakest alpha that is not fully clear.
    faint.draw_rect({10, 10, 10, 1}, 7, 9, 1, 1);
    faint.write_to_file(native(file("faint.png")).c_str());
    const Image dot = open_logo(file("faint.png"));
    EXPECT_EQ(dot.width(), 1);
    EXPECT_EQ(dot.height(), 1);
    EXPECT_EQ(dot.pixel(0, 0)[3], 1);
    // A JPEG logo has no transparency: whole, opaque RGBA.
    test::quadrants(30, 20).write_to_file(native(file("logo.jpg")).c_str());
    const Image jpeg_logo = open_logo(file("logo.jpg"));
    EXPECT_EQ(jpeg_logo.width(), 30);
    EXPECT_EQ(jpeg_logo.pixel(3, 3)[3], 255);
}

TEST_F(ImageFiles, BmpFilesOpenThroughTheirOwnReader) {
    // Rows of 31 pixels take 93 bytes, which BMP pads to 96, so a reader that ignores the padding
    // goes wrong. The three colour values differ because BMP stores blue first, and a swap would
    // show.
    QImage picture(31, 17, QImage::Format_RGB888);
    picture.fill(QColor(12, 34, 56));
    ASSERT_TRUE(picture.save(file("plain.bmp"), "BMP"));
    const Image image = open_upright(file("plain.bmp"));
    EXPECT_EQ(image.width(), 31);
    EXPECT_EQ(image.height(), 17);
    // The last pixel of the last row is the one most displaced by a wrong row length. The fourth
    // value is 255 for a picture without alpha.
    EXPECT_EQ(image.pixel(30, 16), (std::array<std::uint8_t, 4>{12, 34, 56, 255}));
    EXPECT_FALSE(has_alpha(file("plain.bmp")));
    EXPECT_EQ(open_upright_reduced(file("plain.bmp"), 10).image.width(), 10);
}

TEST_F(ImageFiles, BadFilesRaiseAReadErrorThatNamesTheFileAndTheFault) {
    ensure_vips();
    // A real JPEG and PNG to damage.
    const QString good_jpeg = file("good.jpg");
    test::detail_picture(600, 400).jpegsave(native(good_jpeg).c_str());
    const QString good_png = file("good.png");
    test::detail_picture(300, 200).pngsave(native(good_png).c_str());
    const QByteArray jpeg = test::read_all(good_jpeg);
    const QByteArray png = test::read_all(good_png);
    // Makes sure that the 300-byte piece below is a real cut and shorter than the half file.
    ASSERT_GT(jpeg.size(), 1000);

    test::write_all(file("cut.jpg"), jpeg.left(jpeg.size() / 2));
    test::write_all(file("header_only.jpg"), jpeg.left(300));
    test::write_all(file("cut.png"), png.left(png.size() / 2));
    test::write_all(file("empty.jpg"), {});
    // The suffix promises a photo but the content is text, so the refusal has to come from the
    // bytes.
    test::write_all(file("notes.jpg"), "These are not the photos you are looking for.\n");
    test::write_all(file("vector.png"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    QImage bitmap(64, 64, QImage::Format_RGB888);
    bitmap.fill(Qt::gray);
    ASSERT_TRUE(bitmap.save(file("whole.bmp"), "BMP"));
    const QByteArray bmp = test::read_all(file("whole.bmp"));
    test::write_all(file("cut.bmp"), bmp.left(bmp.size() / 3));
    QDir(dir.path()).mkdir("folder.jpg");
    // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
    // here, so the file type has to be checked first or the test would hang.
    ASSERT_EQ(::mkfifo(native(file("pipe.jpg")).c_str(), 0600), 0);

    struct Case {
        QString name;
        const char* words;  // what the message must say
    };
    const std::vector<Case> cases = {
        {"missing.jpg", "does not exist"},
        {"empty.jpg", "empty"},
        {"notes.jpg", "not a picture"},
        {"vector.png", "cannot be read"},
        {"cut.jpg", "damaged or incomplete"},
        {"header_only.jpg", "damaged or incomplete"},
        {"cut.png", "damaged or incomplete"},
        {"cut.bmp", "damaged or incomplete"},
        {"folder.jpg", "folder"},
        {"pipe.jpg", "a named pipe (FIFO), not a picture file"},
        {"/dev/zero", "a device (such as /dev/zero), not a picture file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Names that begin with a slash are real system paths and are used as they are. The others
        // lie in the temporary folder.
        const QString path = c.name.startsWith('/') ? c.name : file(c.name);
        // Only the header is read for the size: a file cut short after it
        // still gives its size.
        const int ways = QString(c.words).startsWith("damaged") ? 4 : 5;
        // Every way of opening has to give the same kind of error. Way 4, the size, comes last so
        // that the damaged files can leave it out by running four ways instead of five.
        for (int way = 0; way < ways; ++way) {
            try {
                switch (way) {
                case 0:
                    open_upright(path);
                    break;
                case 1:
                    open_for_crop(path, true);
                    break;
                case 2:
                    open_logo(path);
                    break;
                case 3:
                    open_upright_reduced(path, 100);
                    break;
                case 4:
                    read_upright_size(path);
                    break;
                }
                // Reached when the call returned normally. An exception of another type is not
                // caught below and fails the test by itself.
                ADD_FAILURE() << "opened without an error, way " << way;
            } catch (const ImageReadError& error) {
                const QString text = error.message();
                EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
                EXPECT_TRUE(text.contains(c.words)) << text.toStdString();
            }
        }
        // For a file it cannot read, has_alpha answers false and does not throw, unlike the five
        // calls above.
        EXPECT_FALSE(has_alpha(path));  // every picture above is opaque or unreadable
    }
    // The undamaged files still open, so the errors above came from the damage.
    EXPECT_EQ(open_upright(good_jpeg).width(), 600);
    EXPECT_EQ(open_upright(good_png).width(), 300);
    EXPECT_EQ(open_upright(file("whole.bmp")).width(), 64);
}

// Bytes this process has read from files so far.
long long bytes_read() {
    // On Linux, rchar counts the bytes the whole process has asked for through read calls,
    // including those served from the page cache. Callers must treat -1 as "not known".
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) return -1;
    // "rchar:" is six characters long, so mid(6) leaves the number with its leading space, which
    // trimmed() removes.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

TEST_F(ImageFiles, AFileOfZerosIsRefusedFromItsFirstBytes) {
    // A sparse file of 2 GB of zeros named as a photo: refused without
    // reading on (a decoder looking for a header would read all of it).
    const QString zeros = file("zeros.jpg");
    QFile f(zeros);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The cast comes before the shift because 2 << 30 does not fit in a 32-bit int. Growing the
    // file by resize writes no data, so it takes hardly any disk space.
    ASSERT_TRUE(f.resize(qint64(2) << 30));
    f.close();
    const long long before = bytes_read();
    if (before < 0) GTEST_SKIP() << "/proc/self/io is not readable here";
    for (int way = 0; way < 3; ++way) {
        try {
            if (way == 0) open_upright(zeros);
            if (way == 1) read_upright_size(zeros);
            if (way == 2) open_for_crop(zeros, true);
            ADD_FAILURE() << "opened a file of zeros, way " << way;
        } catch (const ImageReadError& error) {
            EXPECT_TRUE(error.message().contains("not a picture file")) << error.message().toStdString();
        }
    }
    // The limit of 1 MiB covers all three attempts together, against 2 GiB for reading the file
    // once.
    EXPECT_LT(bytes_read() - before, 1 << 20);
}

// libvips can keep the result of an earlier load and find it again by file name. The new width
// under the same path shows whether the file itself was read.
TEST_F(ImageFiles, AFileReplacedOnDiskIsReadAgain) {
    const QString path = file("replaced.png");
    test::quadrants(40, 30).write_to_file(native(path).c_str());
    EXPECT_EQ(open_upright(path).width(), 40);
    test::quadrants(50, 30).write_to_file(native(path).c_str());
    EXPECT_EQ(open_upright(path).width(), 50);
    // After a successful open the file is cut to 100 bytes. Returning the earlier picture would
    // hide the damage, so this must throw.
    QFile::resize(path, 100);
    EXPECT_THROW(open_upright(path), ImageReadError);
}

TEST_F(ImageFiles, AFileCutShortFailsEveryTime) {
    // The decode must report the loader's error on every attempt, not only
    // on most of them.
    const QString png = file("cut.png");
    test::quadrants(50, 30).write_to_file(native(png).c_str());
    QFile::resize(png, 100);
    const QString jpeg = file("cut.jpg");
    test::quadrants(400, 300).jpegsave(native(jpeg).c_str());
    QFile::resize(jpeg, QFileInfo(jpeg).size() / 2);
    // Counts the opens that returned a picture from a cut file. One among the 400 tries is enough
    // to fail the test.
    int silent = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        for (const QString& path : {png, jpeg}) {
            try {
                open_upright(path);
                ++silent;
            } catch (const ImageReadError&) {
            }
        }
    }
    EXPECT_EQ(silent, 0);
}

TEST_F(ImageFiles, FileNamesAreNotParsedForLoaderOptions) {
    // libvips reads "name.png[...]" as options when given a name; these are
    // plain names.
    for (const char* name : {"class [3A].png", "photo.png[page=1]", "Zo\u00eb O'Neil #2.png"}) {
        SCOPED_TRACE(name);
        const QString path = file(QString::fromUtf8(name));
        // The files are written through Qt, which takes the name literally. Writing by name
        // through libvips would read the brackets as options too.
        QImage picture(21, 13, QImage::Format_RGB888);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(path, "PNG"));
        EXPECT_EQ(open_upright(path).width(), 21);
    }
}

TEST_F(ImageFiles, ConcurrentOpensOfGoodAndBadFilesKeepTheirOwnResults) {
    test::detail_picture(800, 600).jpegsave(native(file("a.jpg")).c_str());
    const QByteArray bytes = test::read_all(file("a.jpg"));
    test::write_all(file("cut.jpg"), bytes.left(bytes.size() / 2));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference, which holds because the threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                try {
                    // Each thread asks for its own width, 203 for thread 3, so a result that
                    // slipped over from another thread is noticed.
                    const FitResult r = open_upright_reduced(file("a.jpg"), 200 + t);
                    if (r.image.width() != 200 + t) ++wrong;
                } catch (...) {
                    // An exception leaving a thread function would end the whole program, so it is
                    // counted here instead.
                    ++wrong;
                }
                try {
                    open_upright(file("cut.jpg"));
                    ++wrong;
                } catch (const ImageReadError&) {
                }
            }
        });
    }
    // The count is final only after every thread has been joined.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------- saving

struct JpegFacts {
    bool baseline = false, progressive = false;
    int components = 0;
    std::vector<int> sampling;  // one byte per component: (h << 4) | v
    // -1 means that no quantisation table has been seen yet, which also makes the parser keep the
    // first table and ignore later ones.
    int first_luma_quant = -1;
    std::vector<int> first_huffman_counts;
    bool exif = false;
};

// Walks the marker segments from the start of the file up to the image data and notes what the
// header says. It expects a JPEG that has its start marker, and stops at the first byte that is
// not 0xFF where a marker should be.
JpegFacts jpeg_facts(const QByteArray& bytes) {
    JpegFacts facts;
    // QByteArray holds char, which may be signed. Without the cast 0xFF could read as -1 and no
    // marker would match.
    auto u8 = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    int i = 2;  // after SOI
    while (i + 4 <= bytes.size() && u8(i) == 0xFF) {
        const int marker = u8(i + 1);
        // Lengths are stored high byte first and count their own two bytes but not the marker. A
        // length of 67 therefore moves i on by 69 at the end of the loop.
        const int length = (u8(i + 2) << 8) | u8(i + 3);
        const int body = i + 4;
        if (marker == 0xC0 || marker == 0xC2) {
            (marker == 0xC0 ? facts.baseline : facts.progressive) = true;
            // The frame header has one byte of precision and two each for height and width, so the
            // component count is at offset 5. Three bytes per component follow, with the sampling
            // factors in the middle one.
            facts.components = u8(body + 5);
            for (int c = 0; c < facts.components; ++c) facts.sampling.push_back(u8(body + 6 + c * 3 + 1));
        } else if (marker == 0xDB && facts.first_luma_quant < 0) {
            facts.first_luma_quant = u8(body + 1);  // first value of the first table, 8-bit precision
        } else if (marker == 0xC4 && facts.first_huffman_counts.empty()) {
            // The byte at body names the table. The 16 after it say how many codes there are of
            // each length from 1 to 16 bits.
            for (int k = 0; k < 16; ++k) facts.first_huffman_counts.push_back(u8(body + 1 + k));
        } else if (marker == 0xE1) {
            // Any APP1 segment sets this, XMP as well as EXIF, so false means that neither is
            // there.
            facts.exif = true;
        } else if (marker == 0xDA) {
            // Compressed data follows the scan header and has no segment lengths to step by. The
            // tables and frame header looked for here come before it.
            break;
        }
        i += 2 + length;
    }
    return facts;
}

TEST_F(ImageFiles, JpegCropsAreBaselineFullChromaWithOptimisedTablesAndNoMetadata) {
    const QString source = file("rotated.jpg");
    test::with_orientation(test::detail_picture(120, 80), 6).jpegsave(native(source).c_str());
    const Image upright = open_upright(source);
    ASSERT_EQ(upright.width(), 80);

    // The standard DC luminance table of the JPEG standard (Annex K); an
    // optimised table for this picture differs from it.
    const std::vector<int> standard_dc{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    // The first luminance value of the usual table is 16 and is scaled by quality. Quality 50
    // keeps it at 16. Quality 95 scales to 10 percent, and 1.6 rounds to 2.
    for (auto [quality, first_quant] : {std::pair{95, 2}, {50, 16}}) {
        SCOPED_TRACE(quality);
        // The folders nested/out do not exist on the first pass, so save_jpeg has to create them.
        const QString path = file(QString("nested/out/q%1.jpg").arg(quality));
        save_jpeg(upright, path, quality);
        const JpegFacts facts = jpeg_facts(test::read_all(path));
        EXPECT_TRUE(facts.baseline);
        EXPECT_FALSE(facts.progressive);
        EXPECT_EQ(facts.components, 3);
        EXPECT_EQ(facts.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
        EXPECT_EQ(facts.first_luma_quant, first_quant);
        EXPECT_NE(facts.first_huffman_counts, standard_dc);
        EXPECT_FALSE(facts.exif);
        // Written upright with no orientation left to apply a second time.
        const Image back = open_upright(path);
        // The source was stored 120 wide with a quarter turn. An orientation tag left in the saved
        // file would turn it again and give 120 here.
        EXPECT_EQ(back.width(), 80);
        EXPECT_LT(test::difference(back, upright).mean, quality == 95 ? 1.5 : 4.0);
    }
    // Transparent pixels are flattened onto white, not black.
    const std::uint8_t clear[4] = {0, 0, 0, 0};
    save_jpeg(Image::from_pixels(1, 1, 4, clear), file("clear.jpg"));
    // A little under 255 is accepted because JPEG is lossy. Dropping the alpha without flattening
    // would leave the pixel black, near 0.
    EXPECT_GT(open_upright(file("clear.jpg")).pixel(0, 0)[0], 250);
}

TEST_F(ImageFiles, PngKeepsEveryPixelAndAlpha) {
    std::vector<std::uint8_t> pixels(7 * 5 * 4);
    // 37 is odd, so the values do not repeat within 256 steps and all 140 bytes differ. A swapped
    // band, a shifted row or a changed alpha cannot go unnoticed.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 % 256);
    const Image image = Image::from_pixels(7, 5, 4, pixels.data());
    save_png(image, file("deep/er/cut.png"));
    const Image back = open_for_crop(file("deep/er/cut.png"), true);
    ASSERT_EQ(back.bands(), 4);
    EXPECT_EQ(test::difference(back, image).max, 0);
}

TEST_F(ImageFiles, WriteFailuresRaiseAWriteErrorAndKeepThePreviousFile) {
    const Image image = Image::from_pixels(2, 2, 3, std::array<std::uint8_t, 12>{}.data());
    // A parent "folder" that is a file.
    test::write_all(file("blocker"), "x");
    try {
        save_jpeg(image, file("blocker/crop.jpg"));
        ADD_FAILURE() << "saved under a file";
    } catch (const ImageWriteError& error) {
        EXPECT_TRUE(error.message().contains("crop.jpg")) << error.what();
        EXPECT_TRUE(error.message().contains("folder")) << error.what();
    }
    // A full disk: the earlier crop file stays whole.
    const QString path = file("crop.png");
    save_png(image, path);
    const QByteArray before = test::read_all(path);
    const Image big = image_from_vips(test::detail_picture(400, 400), false);
    {
        // The limit applies inside this block alone, so the comparison and the last save below run
        // without it. The picture is made before the block, and its PNG needs far more than 512
        // bytes.
        test::ScopedFileSizeLimit limit(512);
        EXPECT_THROW(save_png(big, path), ImageWriteError);
    }
    // Byte for byte the same, so the failed save neither emptied nor partly overwrote the earlier
    // file.
    EXPECT_EQ(test::read_all(path), before);
    // A default-made Image has no pixels, and saving it must be reported like any other failed
    // write.
    EXPECT_THROW(save_png(Image(), file("nothing.png")), ImageWriteError);
}

// Plain TEST is enough here, since the pictures come from the test data and nothing is written.
TEST(ImageData, RealPhotosOpenAtTheirKnownSizes) {
    struct Case {
        const char* name;
        int width, height;
        bool transparency;
    };
    for (const Case& c :
         {Case{"photos/obama.jpg", 910, 1137, false}, Case{"photos/32bit.png", 626, 1200, true},
          Case{"photos/camera.png", 512, 512, false}, Case{"photos/alex-lacamoire.png", 424, 394, true}}) {
        SCOPED_TRACE(c.name);
        BC_REQUIRE_TEST_DATA(c.name);
        const QString path = test::test_data_file(c.name);
        const Image image = open_upright(path);
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(image.bands(), 3);
        EXPECT_EQ(has_alpha(path), c.transparency);
        // The request for alpha is made for every photo, so the band count depends on the file:
        // four for the transparent ones and three for the others.
        EXPECT_EQ(open_for_crop(path, true).bands(), c.transparency ? 4 : 3);
    }
}

}  // namespace
}  // namespace bc
