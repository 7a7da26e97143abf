// Encoding and writing crop files, logos and other pictures.
#include <algorithm>

#include <QDir>
#include <QFileInfo>

#include "core/base/errors.h"
#include "core/base/user_folder.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"

namespace bc {

using vips::VImage;

namespace {

// Every picture in memory is sRGB (pictures with their own profile are
// converted on opening); written files say so, so print and layout programs
// show them in those colours. The copy to save keeps none of the source's
// metadata (EXIF, XMP, comments): only libvips' built-in sRGB profile.
VImage for_saving(const VImage& pixels) {
    VImage clean = pixels.copy();
    if (gchar** fields = vips_image_get_fields(clean.get_image())) {
        for (gchar** f = fields; *f; ++f) vips_image_remove(clean.get_image(), *f);
        g_strfreev(fields);
    }
    VipsBlob* srgb = nullptr;
    if (vips_profile_load("srgb", &srgb, nullptr) == 0 && srgb) {
        size_t size = 0;
        const void* data = vips_blob_get(srgb, &size);
        vips_image_set_blob_copy(clean.get_image(), VIPS_META_ICC_NAME, data, size);
        vips_area_unref(VIPS_AREA(srgb));
    } else {
        vips_error_clear();
    }
    return clean;
}

QByteArray take_blob(VipsBlob* blob) {
    size_t size = 0;
    const void* bytes = vips_blob_get(blob, &size);
    QByteArray out(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

[[noreturn]] void write_fail(const QString& path, const QString& why) {
    throw ImageWriteError(
        QString("Cannot save the picture \u201c%1\u201d: %2").arg(QDir::toNativeSeparators(path), why));
}

void write_encoded(const QString& path, const Image& image, QByteArray (*encode)(const Image&, int), int quality) {
    if (image.empty()) write_fail(path, QStringLiteral("there is no picture to save."));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        write_fail(path, QString("the folder \u201c%1\u201d could not be created (check that the drive is "
                                 "connected and that you may write there).")
                             .arg(QDir::toNativeSeparators(folder)));
    QByteArray bytes;
    try {
        bytes = encode(image, quality);
    } catch (const vips::VError&) {
        vips_error_clear();
        write_fail(path, QStringLiteral("the picture could not be encoded (not enough free memory?)."));
    }
    QString error;
    if (!write_file_atomically(path, bytes, &error))
        write_fail(path, QString("the file could not be written (the disk may be full or the folder "
                                 "read-only). %1")
                             .arg(error)
                             .trimmed());
}

QByteArray jpeg_bytes(const Image& image, int quality) { return encode_jpeg(image, quality); }
QByteArray png_bytes(const Image& image, int) { return encode_png(image); }

}  // namespace

QByteArray encode_jpeg(const Image& image, int quality) {
    VImage pixels = vips_of(image);
    if (pixels.bands() == 4)
        pixels = pixels.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    pixels = for_saving(pixels.cast(VIPS_FORMAT_UCHAR));
    VipsBlob* blob = pixels.jpegsave_buffer(VImage::option()
                                                ->set("Q", std::clamp(quality, 1, 100))
                                                ->set("optimize_coding", true)
                                                ->set("interlace", false)
                                                ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                                ->set("strip", false));
    return take_blob(blob);
}

QByteArray encode_png(const Image& image) {
    VipsBlob* blob = for_saving(vips_of(image)).pngsave_buffer(VImage::option()->set("strip", false));
    return take_blob(blob);
}

void save_jpeg(const Image& image, const QString& path, int quality) {
    write_encoded(path, image, &jpeg_bytes, quality);
}

void save_png(const Image& image, const QString& path) { write_encoded(path, image, &png_bytes, 0); }

}  // namespace bc
