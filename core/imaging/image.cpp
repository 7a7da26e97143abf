// bc::Image itself, libvips start-up and the conversion of any stored
// layout to 8-bit RGB / RGBA.
#include "core/imaging/image.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImageReader>

#include "core/base/errors.h"
#include "core/imaging/image_vips.h"

// After libvips' main header, which it needs.
#include <vips/vector.h>

namespace bc {

using vips::VImage;

void ensure_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("brindlecast") != 0) {
            vips_error_clear();
            throw ImageReadError(
                QStringLiteral("The image library (libvips) could not be started, so no picture can be opened. "
                               "Reinstall Brindlecast."));
        }
        // Loads are cached by file name: a photo replaced on disk would come
        // back as the old picture. Every Image is decoded into memory anyway.
        vips_cache_set_max(0);
        // libvips' run-time compiled vector code (liborc) is freed unsafely
        // when many threads end operations at once: a proof decoding crops
        // on every core crashed in orc_code_free about one run in ten. The
        // plain C paths are used instead.
        vips_vector_set_enabled(FALSE);
        // Loaders libvips itself marks as unfit for untrusted files (ImageMagick,
        // SVG, PDF, ...) are never wanted for a folder of photos.
        vips_block_untrusted_set(TRUE);
        // No upper limit on the pixel count of a picture read through Qt.
        QImageReader::setAllocationLimit(0);
        // A damaged file reaches the caller as an exception; libvips' own
        // warnings about it ("error in tile ...") would only clutter the log.
        g_log_set_handler(
            "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

void set_image_threads(int threads) {
    ensure_vips();
    vips_concurrency_set(threads > 0 ? threads : 0);
}

int image_threads() {
    ensure_vips();
    return vips_concurrency_get();
}

// ---------------------------------------------------------------- Image

Image detail::ImageData::make(VImage memory_image) {
    // Every Image is 8-bit RGB or RGBA: pixel access relies on it.
    if (memory_image.format() != VIPS_FORMAT_UCHAR || (memory_image.bands() != 3 && memory_image.bands() != 4))
        throw std::logic_error("bc::Image holds 8-bit RGB or RGBA pixels only");
    auto data = std::make_shared<ImageData>();
    data->vimage = std::move(memory_image);
    Image image;
    image.data_ = std::move(data);
    return image;
}

int Image::width() const { return data_ ? data_->vimage.width() : 0; }
int Image::height() const { return data_ ? data_->vimage.height() : 0; }
int Image::bands() const { return data_ ? data_->vimage.bands() : 0; }

const std::uint8_t* Image::data() const {
    if (!data_) return nullptr;
    return static_cast<const std::uint8_t*>(vips_image_get_data(data_->vimage.get_image()));
}

std::uint8_t Image::at(int x, int y, int band) const {
    assert(!empty() && x >= 0 && y >= 0 && x < width() && y < height() && band >= 0 && band < bands());
    return data()[static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(x) * bands() + band];
}

std::array<std::uint8_t, 4> Image::pixel(int x, int y) const {
    return {at(x, y, 0), at(x, y, 1), at(x, y, 2), has_alpha() ? at(x, y, 3) : std::uint8_t(255)};
}

Image Image::from_pixels(int width, int height, int bands, const std::uint8_t* pixels, std::size_t stride) {
    if (width < 1 || height < 1 || bands < 1 || bands > 4 || !pixels)
        throw std::invalid_argument("Image::from_pixels: bad size, band count or pixels");
    ensure_vips();
    const std::size_t row = static_cast<std::size_t>(width) * bands;
    if (stride == 0) stride = row;
    if (stride < row) throw std::invalid_argument("Image::from_pixels: stride shorter than a row");
    VImage image;
    if (stride == row) {
        VipsImage* raw = vips_image_new_from_memory_copy(pixels, row * height, width, height, bands, VIPS_FORMAT_UCHAR);
        if (!raw) throw vips::VError();
        image = VImage(raw);
    } else {
        std::vector<std::uint8_t> packed(row * height);
        for (int y = 0; y < height; ++y) std::memcpy(packed.data() + row * y, pixels + stride * y, row);
        VipsImage* raw =
            vips_image_new_from_memory_copy(packed.data(), packed.size(), width, height, bands, VIPS_FORMAT_UCHAR);
        if (!raw) throw vips::VError();
        image = VImage(raw);
    }
    if (bands == 3 || bands == 4) {
        image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        return detail::ImageData::make(image.copy_memory());
    }
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    return image_from_vips(image, true);
}

Image Image::filled(int width, int height, const std::array<std::uint8_t, 4>& rgba, bool alpha) {
    if (width < 1 || height < 1) throw std::invalid_argument("Image::filled: bad size");
    ensure_vips();
    std::vector<double> value{double(rgba[0]), double(rgba[1]), double(rgba[2])};
    if (alpha) value.push_back(rgba[3]);
    VImage image = VImage::black(width, height)
                       .new_from_image(value)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return detail::ImageData::make(image.copy_memory());
}

// ---------------------------------------------------------------- conversions

VImage vips_of(const Image& image) {
    ensure_vips();
    if (const auto* data = detail::ImageData::of(image)) return data->vimage;
    return VImage::black(1, 1, VImage::option()->set("bands", 3))
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

namespace {

bool is_cmyk(const VImage& image) { return image.interpretation() == VIPS_INTERPRETATION_CMYK && image.bands() >= 4; }

VImage cmyk_to_srgb(const VImage& image) {
    // The file's own profile when it has a usable one, else libvips' built-in
    // CMYK profile.
    try {
        return image.icc_transform(
            "srgb",
            VImage::option()->set("embedded", true)->set("input_profile", "cmyk")->set("intent", VIPS_INTENT_RELATIVE));
    } catch (const vips::VError&) {
        vips_error_clear();
        return image.icc_transform("srgb",
                                   VImage::option()->set("input_profile", "cmyk")->set("intent", VIPS_INTENT_RELATIVE));
    }
}

bool has_profile(const VImage& image) { return vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) != 0; }

VImage without_profile(const VImage& image) {
    VImage copy = image.copy();
    vips_image_remove(copy.get_image(), VIPS_META_ICC_NAME);
    return copy;
}

// An RGB or grey picture with its own profile (Adobe RGB from a camera, a
// wide-gamut monitor profile, ...) converted to sRGB values, so it prints in
// the colours it was taken in. A profile libvips cannot use leaves the values
// as they are, taken as sRGB. The result carries no profile: every picture in
// memory is sRGB.
// The text of an ICC profile's description tag ('desc' of version 2, or the
// first record of a version 4 'mluc'), as ASCII; empty when there is none.
std::string profile_description(const unsigned char* p, std::size_t size) {
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > size) return 0;
        return std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 | std::uint32_t(p[at + 2]) << 8 | p[at + 3];
    };
    constexpr std::size_t TAG_TABLE = 128;
    const std::uint32_t tags = u32(TAG_TABLE);
    for (std::uint32_t i = 0; i < tags && i < 256; ++i) {
        const std::size_t entry = TAG_TABLE + 4 + 12 * std::size_t(i);
        if (u32(entry) != 0x64657363) continue;  // 'desc'
        const std::size_t at = u32(entry + 4);
        const std::size_t length = u32(entry + 8);
        if (at + length > size || length < 12) return {};
        std::string text;
        if (u32(at) == 0x64657363) {  // textDescriptionType: count, then ASCII
            const std::size_t count = std::min<std::size_t>(u32(at + 8), length - 12);
            for (std::size_t k = 0; k < count && p[at + 12 + k]; ++k) text += char(p[at + 12 + k]);
        } else if (u32(at) == 0x6d6c7563 && length >= 28) {  // 'mluc': UTF-16BE records
            const std::size_t chars = u32(at + 20) / 2;
            const std::size_t from = at + u32(at + 24);
            for (std::size_t k = 0; k < chars && from + 2 * k + 1 < at + length; ++k)
                text += p[from + 2 * k] == 0 ? char(p[from + 2 * k + 1]) : '?';
        }
        return text;
    }
    return {};
}

// Converting through an embedded sRGB profile changes nothing but costs a
// colour transform per pixel, so it is skipped.
bool embedded_profile_is_srgb(const VImage& image) {
    const void* data = nullptr;
    size_t size = 0;
    if (vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &size) != 0) {
        vips_error_clear();
        return false;
    }
    return is_srgb_profile(QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(size)));
}

VImage embedded_to_srgb(const VImage& image) {
    const bool deep = image.format() == VIPS_FORMAT_USHORT;
    if (!deep && image.format() != VIPS_FORMAT_UCHAR) return without_profile(image);
    if (embedded_profile_is_srgb(image)) return without_profile(image);
    try {
        VImage converted = image.icc_transform(
            "srgb",
            VImage::option()->set("embedded", true)->set("intent", VIPS_INTENT_RELATIVE)->set("depth", deep ? 16 : 8));
        return without_profile(converted);
    } catch (const vips::VError&) {
        vips_error_clear();
        return without_profile(image);
    }
}

VImage to_uchar(const VImage& image) {
    if (image.format() == VIPS_FORMAT_UCHAR) return image;
    switch (image.format()) {
    case VIPS_FORMAT_USHORT:
        return (image >> 8).cast(VIPS_FORMAT_UCHAR);
    case VIPS_FORMAT_FLOAT:
    case VIPS_FORMAT_DOUBLE: {
        // Floating samples are taken as 0..1 when they look like it. The
        // pixels are needed twice, so they are decoded once first.
        const VImage pixels = image.copy_memory();
        VImage scaled = pixels.max() <= 1.0 ? pixels * 255.0 : pixels;
        return (scaled + 0.5).cast(VIPS_FORMAT_UCHAR);
    }
    default:
        return image.cast(VIPS_FORMAT_UCHAR);
    }
}

}  // namespace

bool is_srgb_profile(const QByteArray& icc) {
    const auto* p = reinterpret_cast<const unsigned char*>(icc.constData());
    const std::size_t size = std::size_t(icc.size());
    if (size < 132 || std::memcmp(p + 16, "RGB ", 4) != 0) return false;
    return profile_description(p, size).rfind("sRGB", 0) == 0;
}

VImage to_srgb8(VImage image, bool keep_alpha) {
    ensure_vips();
    if (image.coding() != VIPS_CODING_NONE) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    const bool alpha_in = image.has_alpha();
    if (is_cmyk(image)) {
        image = without_profile(cmyk_to_srgb(image));
    } else {
        if (has_profile(image)) image = embedded_to_srgb(image);
        const VipsInterpretation interpretation = image.interpretation();
        const bool already =
            interpretation == VIPS_INTERPRETATION_sRGB && image.format() == VIPS_FORMAT_UCHAR && image.bands() >= 3;
        if (!already) {
            try {
                image = image.colourspace(VIPS_INTERPRETATION_sRGB);
            } catch (const vips::VError&) {
                // An unusual interpretation libvips cannot convert from: take
                // the samples as they are.
                vips_error_clear();
            }
        }
    }
    image = to_uchar(image);

    const int bands = image.bands();
    VImage colour;
    if (bands >= 3) {
        colour = bands == 3 ? image : image.extract_band(0, VImage::option()->set("n", 3));
    } else {
        VImage grey = image.extract_band(0);
        colour = VImage::bandjoin(std::vector<VImage>{grey, grey, grey});
    }
    VImage out = colour;
    if (keep_alpha && alpha_in && (bands == 2 || bands >= 4)) {
        out = colour.bandjoin(image.extract_band(bands == 2 ? 1 : 3));
    }
    return out.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Image image_from_vips(const VImage& image, bool keep_alpha) {
    ensure_vips();
    VImage out = to_srgb8(image, keep_alpha);
    return detail::ImageData::make(out.copy_memory());
}

Image to_rgb(const Image& image) {
    if (image.empty() || image.bands() == 3) return image;
    VImage vimage = vips_of(image).extract_band(0, VImage::option()->set("n", 3));
    return detail::ImageData::make(vimage.copy_memory());
}

Image to_rgba(const Image& image) {
    if (image.empty() || image.bands() == 4) return image;
    VImage vimage = vips_of(image).bandjoin_const({255.0});
    return detail::ImageData::make(vimage.copy_memory());
}

}  // namespace bc
