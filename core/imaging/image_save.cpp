// Encoding and writing crop files, logos and other pictures.
#include <algorithm>

#include <QDir>
#include <QtEndian>
#include <QFileInfo>

#include "core/base/errors.h"
#include "core/base/user_folder.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"

namespace bc {

using vips::VImage;

namespace {

// libvips' built-in sRGB profile describes itself as "sRGB"; Photoshop (and
// the composing script) know sRGB by the standard description, the one its
// composites carry. The copy written into files is renamed: a version 2 text
// description tag with that name is appended and the tag table's 'desc'
// entry pointed at it. Anything but a version 2 profile is left as it is.
QByteArray with_standard_description(QByteArray icc) {
    static constexpr char NAME[] = "sRGB IEC61966-2.1";
    if (icc.size() < 132 || icc.mid(36, 4) != "acsp" || icc[8] != 2) return icc;
    const quint32 count = qFromBigEndian<quint32>(icc.constData() + 128);
    if (132 + qsizetype(count) * 12 > icc.size()) return icc;
    // textDescriptionType: signature, reserved, ASCII length (with its NUL)
    // and text, then empty Unicode (language, count) and ScriptCode (code,
    // count, 67 bytes) parts.
    QByteArray tag("desc\0\0\0\0", 8);
    tag.append(4, '\0');
    qToBigEndian<quint32>(sizeof NAME, tag.data() + 8);
    tag.append(NAME, sizeof NAME);
    tag.append(4 + 4 + 2 + 1 + 67, '\0');
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (icc.mid(entry, 4) != "desc") continue;
        while (icc.size() % 4) icc.append('\0');
        qToBigEndian<quint32>(quint32(icc.size()), icc.data() + entry + 4);
        qToBigEndian<quint32>(quint32(tag.size()), icc.data() + entry + 8);
        icc.append(tag);
        qToBigEndian<quint32>(quint32(icc.size()), icc.data());
        return icc;
    }
    return icc;
}

// Every picture in memory is sRGB (pictures with their own profile are
// converted on opening); written files say so, so print and layout programs
// show them in those colours, with libvips' built-in sRGB profile under the
// standard name.
const QByteArray& srgb_profile() {
    static const QByteArray profile = [] {
        VipsBlob* blob = nullptr;
        if (vips_profile_load("srgb", &blob, nullptr) != 0 || !blob) {
            vips_error_clear();
            return QByteArray();
        }
        size_t size = 0;
        const void* data = vips_blob_get(blob, &size);
        QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
        vips_area_unref(VIPS_AREA(blob));
        return with_standard_description(bytes);
    }();
    return profile;
}

// The copy to save as PNG: none of the source's metadata (XMP, comments),
// only the sRGB profile.
VImage for_saving(const VImage& pixels) {
    // copy() gives a new image header over the same pixels, so the removals below leave the
    // caller's metadata alone.
    VImage clean = pixels.copy();
    if (gchar** fields = vips_image_get_fields(clean.get_image())) {
        // The names are a separate null-terminated list, so removing fields while walking it is
        // fine. Built-in header fields such as width are listed too, but libvips does not remove
        // those.
        for (gchar** f = fields; *f; ++f) vips_image_remove(clean.get_image(), *f);
        g_strfreev(fields);
    }
    const QByteArray& profile = srgb_profile();
    // Attached after the loop, which would otherwise remove it again.
    if (!profile.isEmpty())
        vips_image_set_blob_copy(clean.get_image(), VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
    return clean;
}

// A JPEG written without metadata, given the sRGB profile as the one APP2
// "ICC_PROFILE" segment, after the JFIF header. (Saved unstripped, libvips
// would add an EXIF block of its own.)
QByteArray with_srgb_profile(QByteArray jpeg) {
    const QByteArray& profile = srgb_profile();
    constexpr int HEADER = 2 + 12 + 2;  // length, "ICC_PROFILE\0", sequence and count
    // The segment's 16-bit length counts itself, so a profile of at most 65519 bytes fits (65519 +
    // 16 = 65535). With a larger one, or none, the JPEG is returned unchanged.
    if (profile.isEmpty() || profile.size() + HEADER > 0xFFFF || jpeg.size() < 4) return jpeg;
    auto u8 = [&](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    qsizetype at = 2;  // after SOI
    // The JFIF length counts its own two bytes but not the marker: a length of 16 puts the
    // insertion point at 4 + 16 = 20.
    if (jpeg.size() >= 6 && u8(2) == 0xFF && u8(3) == 0xE0) at = 4 + ((u8(4) << 8) | u8(5));
    if (at > jpeg.size()) return jpeg;
    const int length = int(profile.size()) + HEADER;
    QByteArray segment("\xFF\xE2", 2);
    // High byte first: a 3144-byte profile gives 3160, written as 0x0C 0x58.
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += QByteArray("ICC_PROFILE\0", 12);
    segment += char(1);
    segment += char(1);
    segment += profile;
    jpeg.insert(at, segment);
    return jpeg;
}

[[noreturn]] void write_fail(const QString& path, const QString& why) {
    throw ImageWriteError(
        QString("Cannot save the picture \u201c%1\u201d: %2").arg(QDir::toNativeSeparators(path), why));
}

void make_folder_for(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        write_fail(path, QString("the folder \u201c%1\u201d could not be created (check that the drive is "
                                 "connected and that you may write there).")
                             .arg(QDir::toNativeSeparators(folder)));
}

// trimmed() works on the whole message and drops the trailing space left when there is no error
// detail.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!write_file_atomically(path, bytes, &error))
        write_fail(path, QString("the file could not be written (the disk may be full or the folder "
                                 "read-only). %1")
                             .arg(error)
                             .trimmed());
}

// Encodes fully in memory before touching the target, so a failed encode leaves an existing file
// as it was, though the folder may already have been created. Only libvips errors are turned into
// a message here; other exceptions pass through.
void write_encoded(const QString& path, const Image& image, QByteArray (*encode)(const Image&, int), int quality) {
    if (image.empty()) write_fail(path, QStringLiteral("there is no picture to save."));
    make_folder_for(path);
    QByteArray bytes;
    try {
        bytes = encode(image, quality);
    } catch (const vips::VError&) {
        vips_error_clear();
        write_fail(path, QStringLiteral("the picture could not be encoded (not enough free memory?)."));
    }
    write_bytes(path, bytes);
}

QByteArray jpeg_bytes(const Image& image, int quality) { return encode_jpeg(image, quality); }
// The unused quality keeps the signature write_encoded expects.
QByteArray png_bytes(const Image& image, int) { return encode_png(image); }

}  // namespace

// Takes over the caller's reference: the blob must not be used afterwards.
QByteArray take_blob(VipsBlob* blob) {
    size_t size = 0;
    const void* bytes = vips_blob_get(blob, &size);
    QByteArray out(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

QByteArray encode_jpeg(const Image& image, int quality) {
    VImage pixels = vips_of(image);
    // JPEG has no alpha channel, so transparent areas are blended onto white.
    if (pixels.bands() == 4)
        pixels = pixels.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    pixels = pixels.cast(VIPS_FORMAT_UCHAR);
    // Quality is clamped, so 0 becomes 1 and 150 becomes 100.
    VipsBlob* blob = pixels.jpegsave_buffer(VImage::option()
                                                ->set("Q", std::clamp(quality, 1, 100))
                                                ->set("optimize_coding", true)
                                                ->set("interlace", false)
                                                ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                                ->set("strip", true));
    return with_srgb_profile(take_blob(blob));
}

QByteArray encode_png(const Image& image) {
    // Metadata was already removed by for_saving; stripping here would drop the sRGB profile as
    // well.
    VipsBlob* blob = for_saving(vips_of(image)).pngsave_buffer(VImage::option()->set("strip", false));
    return take_blob(blob);
}

void save_jpeg(const Image& image, const QString& path, int quality) {
    write_encoded(path, image, &jpeg_bytes, quality);
}

void save_png(const Image& image, const QString& path) { write_encoded(path, image, &png_bytes, 0); }

// Writes the bytes as given, without decoding or checking them.
void save_encoded(const QByteArray& encoded, const QString& path) {
    if (encoded.isEmpty()) write_fail(path, QStringLiteral("there is no picture to save."));
    make_folder_for(path);
    write_bytes(path, encoded);
}

}  // namespace bc
