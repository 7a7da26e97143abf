// Opening picture files: upright, in 8-bit RGB or RGBA, fully decoded inside
// the call, with damaged files reported as ImageReadError in plain words.
//
// Files are read through a libvips source rather than by name, so no file
// name is ever parsed for libvips load options ("photo[1].jpg" is a name).
// Only the decoders of the formats a photographer brings are used: JPEG,
// PNG, TIFF, WebP and GIF through libvips, BMP through Qt's own reader.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/base/errors.h"
#include "core/imaging/decoded_picture.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "core/imaging/imaging_internal.h"

namespace bc {

using detail::Opened;
using vips::VImage;

namespace {

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void read_fail(const QString& path, const QString& why) {
    throw ImageReadError(QString("Cannot open the picture \u201c%1\u201d: %2").arg(shown(path), why));
}

const QString FORMATS = QStringLiteral("JPEG, PNG, TIFF, BMP or WebP");

QString damaged_reason(const char* detail) {
    if (says_out_of_memory(detail ? detail : ""))
        return QStringLiteral(
            "there is not enough free memory to open a picture this large. "
            "Close other programs and try again.");
    return QStringLiteral(
        "the file is damaged or incomplete (it may not have finished copying). "
        "Copy it again from the camera or the original folder.");
}

// What a path that is neither a folder nor an ordinary file names.
QString special_file_kind(const QString& path) {
#ifndef _WIN32
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode)) return QStringLiteral("a named pipe (FIFO)");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("a device (such as /dev/zero)");
        if (S_ISSOCK(st.st_mode)) return QStringLiteral("a socket");
    }
#else
    (void)path;
#endif
    return QStringLiteral("not an ordinary file");
}

// What the first bytes of a file say it is. A file that starts as no
// picture is refused before any decoder looks at it (some would read a large
// file of zeros to its end looking for a header).
enum class Signature { Readable, OtherPicture, None };

Signature signature_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Signature::None;
    const QByteArray head = file.read(12);
    auto starts = [&](QByteArrayView bytes) { return head.startsWith(bytes); };
    if (starts("\xFF\xD8\xFF") || starts("\x89PNG\r\n\x1A\n") || starts(QByteArrayView("II*\0", 4)) ||
        starts(QByteArrayView("MM\0*", 4)) || starts(QByteArrayView("II+\0", 4)) ||
        starts(QByteArrayView("MM\0+", 4)) || starts("GIF87a") || starts("GIF89a") || starts("BM") ||
        (starts("RIFF") && head.mid(8, 4) == "WEBP"))
        return Signature::Readable;
    // Vector drawings, PDF, Photoshop documents, HEIF / AVIF.
    if (starts("<") || starts("%PDF") || starts("8BPS") || head.mid(4, 4) == "ftyp") return Signature::OtherPicture;
    return Signature::None;
}

// The checks that need no decoder, in the order a photographer would look.
void check_file(const QString& path) {
    if (path.isEmpty()) read_fail(path, QStringLiteral("no file was named."));
    const QFileInfo info(path);
    if (!info.exists() && path.contains(QChar::ReplacementCharacter))
        // A name stored in another encoding (an old archive, a Latin-1 or
        // Mac Roman copy) cannot be spelled back to the bytes on disk.
        read_fail(path, QStringLiteral("the file name is not valid UTF-8 text (it was probably copied from an older "
                                       "system), so it cannot be opened by name. Rename the file and scan again."));
    if (!info.exists())
        read_fail(path, QStringLiteral("the file does not exist (it may have been moved, renamed or deleted)."));
    if (info.isDir()) read_fail(path, QStringLiteral("this is a folder, not a picture file."));
    if (!info.isFile()) read_fail(path, QString("this is %1, not a picture file.").arg(special_file_kind(path)));
    if (info.size() == 0)
        read_fail(path, QStringLiteral("the file is empty (0 bytes); it may not have finished copying."));
    if (!info.isReadable()) read_fail(path, QStringLiteral("the file cannot be read (check its permissions)."));
}

QByteArray encoded(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();  // libvips takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

bool has_bmp_signature(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(2);
    return head == "BM";
}

// Qt's BMP reader returns whatever rows a file cut short still holds; the
// header says how long the file must be.
bool bmp_cut_short(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    const QByteArray head = file.read(54);
    if (head.size() < 26) return true;
    auto u16 = [&](int at) { return quint32(quint8(head[at])) | quint32(quint8(head[at + 1])) << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    const qint64 size = file.size();
    const qint64 declared = u32(2);
    const qint64 pixels_at = u32(10);
    const quint32 dib = u32(14);
    qint64 width = 0, height = 0, bits = 0, compression = 0;
    if (dib == 12) {
        width = u16(18), height = u16(20), bits = head.size() >= 26 ? u16(24) : 0;
    } else if (dib >= 40 && head.size() >= 34) {
        width = qint32(u32(18)), height = qint32(u32(22)), bits = u16(28), compression = u32(30);
    } else {
        return declared > size;
    }
    if (compression == 0 || compression == 3 || compression == 6) {  // rows stored as they are
        const qint64 row = (bits * std::abs(width) + 31) / 32 * 4;
        return size < pixels_at + row * std::abs(height);
    }
    return declared > size;
}

bool allowed_loader(const char* name) {
    static const char* const ALLOWED[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadTiff",
                                          "VipsForeignLoadWebp", "VipsForeignLoadNsgif"};
    for (const char* prefix : ALLOWED)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

int orientation_of(const VImage& image) {
    if (!image.get_typeof("orientation")) return 1;
    const int value = image.get_int("orientation");
    return value >= 1 && value <= 8 ? value : 1;
}

VImage qt_pixels(const QString& path, QImage picture) {
    const bool alpha = picture.hasAlphaChannel();
    picture = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (picture.isNull()) read_fail(path, damaged_reason("out of memory"));
    const int bands = alpha ? 4 : 3;
    const Image image = Image::from_pixels(picture.width(), picture.height(), bands, picture.constBits(),
                                           static_cast<std::size_t>(picture.bytesPerLine()));
    return vips_of(image);
}

Opened open_qt(const QString& path, bool header_only) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    if (!reader.canRead()) read_fail(path, damaged_reason(nullptr));
    Opened opened;
    if (header_only) {
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty()) read_fail(path, damaged_reason(nullptr));
        const QImage::Format format = reader.imageFormat();
        const bool alpha = format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied ||
                           format == QImage::Format_RGBA8888 || format == QImage::Format_RGBA64;
        opened.image = VImage::black(size.width(), size.height(), VImage::option()->set("bands", alpha ? 4 : 3))
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        return opened;
    }
    QImage picture;
    if (bmp_cut_short(path) || !reader.read(&picture) || picture.isNull()) read_fail(path, damaged_reason(nullptr));
    opened.image = qt_pixels(path, std::move(picture));
    return opened;
}

}  // namespace

namespace detail {

// Opens the file for a sequential (top to bottom, streamed) decode; jpeg_shrink
// (1, 2, 4 or 8) asks the JPEG decoder for a picture that many times smaller.
Opened open_file(const QString& path, bool header_only, int jpeg_shrink) {
    ensure_vips();
    check_file(path);
    switch (signature_of(path)) {
    case Signature::Readable:
        break;
    case Signature::OtherPicture:
        read_fail(path, QString("pictures of this kind cannot be read; save it as %1.").arg(FORMATS));
    case Signature::None:
        read_fail(path, QString("this is not a picture file in a format Brindlecast reads (%1).").arg(FORMATS));
    }
    try {
        vips::VSource source = vips::VSource::new_from_file(encoded(path).constData());
        const char* loader = vips_foreign_find_load_source(source.get_source());
        if (!loader) {
            vips_error_clear();
            if (has_bmp_signature(path)) return open_qt(path, header_only);
            read_fail(path, QString("this is not a picture file in a format Brindlecast reads (%1).").arg(FORMATS));
        }
        if (!allowed_loader(loader))
            read_fail(path, QString("pictures of this kind cannot be read; save it as %1.").arg(FORMATS));
        Opened opened;
        opened.jpeg = std::strncmp(loader, "VipsForeignLoadJpeg", 19) == 0;
        auto options = VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR);
        if (opened.jpeg && jpeg_shrink > 1) options->set("shrink", jpeg_shrink);
        opened.image = VImage::new_from_source(source, "", options);
        opened.orientation = orientation_of(opened.image);
        return opened;
    } catch (const vips::VError& error) {
        const std::string detail = error.what();
        vips_error_clear();
        read_fail(path, damaged_reason(detail.c_str()));
    }
}

// Decodes the loader's output into memory now, so a damaged file fails
// here. Nothing is put between the loader and this copy: operations that
// read overlapping areas (vertical resampling) can swallow a decoder error
// and carry on with grey rows.
//
// The pixels are pulled through the loader on this thread, strip by strip,
// rather than by libvips' worker pool (copy_memory): the pool loses a
// loader's error now and then (about one load in ten of a PNG cut short
// came back as a picture without an error).
//
// With an area, the rows above it are pulled too (one column of them, strip
// by strip, which makes the decoder decode and drop them, errors caught), and
// the rows below are never asked for, so a streamed decoder stops at the
// area's last row.
VImage decode(const QString& path, const VImage& loaded, const VipsRect* area) {
    try {
        VipsImage* in = loaded.get_image();
        const VipsRect whole{0, 0, in->Xsize, in->Ysize};
        VipsRect want = whole;
        if (area) vips_rect_intersectrect(area, &whole, &want);
        const int left = want.left;
        const int first = want.top;
        const int width = std::max(1, want.width);
        const int height = std::max(1, want.height);
        if (want.width <= 0 || want.height <= 0) throw std::invalid_argument("decode: empty area");
        const size_t line = VIPS_IMAGE_SIZEOF_PEL(in) * static_cast<size_t>(width);
        const size_t bytes = line * static_cast<size_t>(height);
        auto* pixels = static_cast<unsigned char*>(g_try_malloc(bytes > 0 ? bytes : 1));
        if (!pixels) read_fail(path, damaged_reason("out of memory"));
        VipsImage* memory = vips_image_new_from_memory(pixels, bytes, width, height, in->Bands, in->BandFmt);
        if (!memory) {
            g_free(pixels);
            throw vips::VError();
        }
        // The buffer lives exactly as long as the image that shows it.
        g_signal_connect(memory, "postclose", G_CALLBACK(+[](VipsImage*, gpointer data) { g_free(data); }), pixels);
        VImage out(memory);
        memory->Type = in->Type;
        memory->Coding = in->Coding;
        memory->Xres = in->Xres;
        memory->Yres = in->Yres;
        vips_image_map(
            in,
            +[](VipsImage* from, const char* name, GValue* value, void* to) -> void* {
                (void)from;
                // Size and layout fields are the image's own; only metadata
                // (EXIF, ICC profile, ...) is carried over.
                if (vips_image_get_typeof(static_cast<VipsImage*>(to), name) == 0)
                    vips_image_set(static_cast<VipsImage*>(to), name, value);
                return nullptr;
            },
            memory);

        vips::VRegion region = loaded.region();
        constexpr int STRIP = 64;
        for (int top = 0; top < first; top += STRIP) region.prepare(left, top, 1, std::min(STRIP, first - top));
        for (int top = 0; top < height; top += STRIP) {
            const int rows = std::min(STRIP, height - top);
            region.prepare(left, first + top, width, rows);
            VipsRegion* r = region.get_region();
            for (int y = 0; y < rows; ++y)
                std::memcpy(pixels + line * static_cast<size_t>(top + y), VIPS_REGION_ADDR(r, left, first + top + y),
                            line);
        }
        return out;
    } catch (const vips::VError& error) {
        const std::string detail = error.what();
        vips_error_clear();
        read_fail(path, damaged_reason(detail.c_str()));
    }
}

static bool already_plain(const VImage& image, bool keep_alpha) {
    return image.format() == VIPS_FORMAT_UCHAR && image.coding() == VIPS_CODING_NONE &&
           image.interpretation() == VIPS_INTERPRETATION_sRGB &&
           vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) == 0 &&
           (image.bands() == 3 || (image.bands() == 4 && keep_alpha));
}

// Decoded pixels -> 8-bit RGB / RGBA in memory.
VImage plain_pixels(const QString& path, const VImage& decoded, bool keep_alpha) {
    if (already_plain(decoded, keep_alpha)) return decoded;
    try {
        return to_srgb8(decoded, keep_alpha).copy_memory();
    } catch (const vips::VError& error) {  // a layout libvips cannot convert
        const std::string detail = error.what();
        vips_error_clear();
        read_fail(path, damaged_reason(detail.c_str()));
    }
}

// EXIF orientation 2..8 as the EXIF standard defines it.
VImage apply_orientation(const VImage& image, int orientation) {
    switch (orientation) {
    case 2:
        return image.flip(VIPS_DIRECTION_HORIZONTAL);
    case 3:
        return image.rot(VIPS_ANGLE_D180);
    case 4:
        return image.flip(VIPS_DIRECTION_VERTICAL);
    case 5:
        return image.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);  // transpose
    case 6:
        return image.rot(VIPS_ANGLE_D90);
    case 7:
        return image.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL);  // transverse
    case 8:
        return image.rot(VIPS_ANGLE_D270);
    default:
        return image;
    }
}

}  // namespace detail

namespace {

using detail::apply_orientation;
using detail::decode;
using detail::open_file;
using detail::plain_pixels;

VImage upright(const QString& path, const VImage& memory_image, int orientation) {
    if (orientation == 1) return memory_image;
    return decode(path, apply_orientation(memory_image, orientation));
}

Image open_upright_as(const QString& path, bool keep_alpha) {
    const Opened opened = open_file(path, false);
    const VImage pixels = plain_pixels(path, decode(path, opened.image), keep_alpha);
    return detail::ImageData::make(upright(path, pixels, opened.orientation));
}

}  // namespace

Image open_upright(const QString& path) { return open_upright_as(path, false); }

bool has_alpha(const QString& path) {
    try {
        const Opened opened = open_file(path, true);
        return opened.image.has_alpha();
    } catch (...) {
        vips_error_clear();
        return false;
    }
}

Image open_for_crop(const QString& path, bool keep_alpha) {
    if (keep_alpha && has_alpha(path)) return open_upright_as(path, true);
    return open_upright(path);
}

Image open_logo(const QString& path) {
    const Image logo = to_rgba(open_upright_as(path, true));
    const int w = logo.width();
    const int h = logo.height();
    const std::uint8_t* px = logo.data();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = px + logo.stride() * y;
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            if (row[x * 4 + 3] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first < 0) continue;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (x1 < 0) return logo;  // transparent everywhere
    if (x0 == 0 && y0 == 0 && x1 == w - 1 && y1 == h - 1) return logo;
    const VImage trimmed = vips_of(logo).extract_area(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return detail::ImageData::make(trimmed.copy_memory());
}

ImageSize read_upright_size(const QString& path) {
    const Opened opened = open_file(path, true);
    return {opened.upright_width(), opened.upright_height()};
}

DecodedPicture decode_picture(const QString& path, int max_side) {
    max_side = std::max(1, max_side);
    const Opened header = open_file(path, true);
    DecodedPicture picture;
    picture.path = path;
    picture.orientation = header.orientation;
    picture.stored_width = header.stored_width();
    picture.stored_height = header.stored_height();
    picture.jpeg = header.jpeg;
    const int full_w = header.upright_width();
    const int full_h = header.upright_height();

    // The JPEG decoder scales by 1/2, 1/4 or 1/8 almost for free; take the
    // largest factor that still leaves at least twice the wanted pixels per
    // side, so the final Lanczos step has detail to work from. A picture no
    // larger than max_side is decoded whole.
    if (header.jpeg && std::max(full_w, full_h) > max_side) {
        const ImageSize target = fit_size(full_w, full_h, max_side);
        const int target_w = header.swaps() ? target.height : target.width;
        const int target_h = header.swaps() ? target.width : target.height;
        for (int factor : {8, 4, 2}) {
            const int w = (picture.stored_width + factor - 1) / factor;
            const int h = (picture.stored_height + factor - 1) / factor;
            if (w >= 2 * target_w && h >= 2 * target_h) {
                picture.shrink = factor;
                break;
            }
        }
    }
    const Opened opened = picture.shrink > 1 ? open_file(path, false, picture.shrink) : open_file(path, false);
    picture.stored = detail::ImageData::make(plain_pixels(path, decode(path, opened.image), false));
    return picture;
}

FitResult reduced_whole(const DecodedPicture& picture, int max_side) {
    max_side = std::max(1, max_side);
    const ImageSize full = picture.upright();
    const VImage stored = vips_of(picture.stored);
    if (std::max(full.width, full.height) <= max_side && picture.shrink == 1) {
        FitResult same;
        same.image = detail::ImageData::make(upright(picture.path, stored, picture.orientation));
        same.full_width = same.image.width();
        same.full_height = same.image.height();
        return same;
    }
    const ImageSize target = fit_size(full.width, full.height, max_side);
    FitResult result;
    result.scale =
        static_cast<double>(std::min(max_side, std::max(full.width, full.height))) / std::max(full.width, full.height);
    result.full_width = full.width;
    result.full_height = full.height;

    // Everything below works in the stored orientation; the small result is
    // turned upright at the end, so the pixel grid of the shrunk decode lines
    // up with the full picture's at the top-left corner.
    const bool swaps = picture.orientation >= 5;
    const int target_w = swaps ? target.height : target.width;
    const int target_h = swaps ? target.width : target.height;
    const double hscale = static_cast<double>(target_w) * picture.shrink / picture.stored_width;
    const double vscale = static_cast<double>(target_h) * picture.shrink / picture.stored_height;
    const VImage pixels = resample_scaled(stored, target_w, target_h, hscale, vscale).copy_memory();
    result.image = detail::ImageData::make(upright(picture.path, pixels, picture.orientation));
    return result;
}

FitResult open_upright_reduced(const QString& path, int max_side) {
    return reduced_whole(decode_picture(path, max_side), max_side);
}

}  // namespace bc
