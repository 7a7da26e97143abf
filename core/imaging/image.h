#pragma once
// The one image type that crosses module borders, and the functions every
// stage uses to open, reduce, crop and save pictures, so that detection,
// matching, thumbnails, previews and export agree on orientation and size.
//
// An Image is an immutable 8-bit RGB (3 bands) or RGBA (4 bands) raster held
// in memory by libvips. Copies share the pixels; nothing ever changes them.
// All functions are free of state and safe on any thread.
//
// Opening a file that is missing, empty, not a picture, damaged or cut short
// throws ImageReadError (core/base/errors.h) naming the file; the decode happens
// inside the call, so no error surfaces later. Save failures throw
// ImageWriteError naming the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

#include "core/base/rect.h"

namespace bc {

namespace detail {
struct ImageData;
}

class Image {
public:
    Image() = default;  // the empty image: 0 x 0, no bands

    bool empty() const { return !data_; }
    int width() const;
    int height() const;
    int bands() const;  // 3 (RGB) or 4 (RGBA); 0 when empty
    bool has_alpha() const { return bands() == 4; }

    // Pixels row by row from the top, bands interleaved, stride() bytes per
    // row (always width() * bands(): rows are contiguous). Null when empty.
    const std::uint8_t* data() const;
    std::size_t stride() const { return static_cast<std::size_t>(width()) * bands(); }
    std::size_t byte_size() const { return stride() * static_cast<std::size_t>(height()); }
    // One sample; no range check beyond a debug assertion.
    std::uint8_t at(int x, int y, int band) const;
    // R, G, B, A of one pixel; A is 255 for an RGB image.
    std::array<std::uint8_t, 4> pixel(int x, int y) const;

    // Copies pixels of 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA) bands
    // into a new image; grey becomes RGB. stride 0 means tightly packed.
    // Throws std::invalid_argument for a bad size or band count.
    static Image from_pixels(int width, int height, int bands, const std::uint8_t* pixels, std::size_t stride = 0);
    // A width x height image of one colour: RGBA when alpha is set, else RGB
    // (the fourth value is then ignored).
    static Image filled(int width, int height, const std::array<std::uint8_t, 4>& rgba, bool alpha);

private:
    friend struct detail::ImageData;
    std::shared_ptr<const detail::ImageData> data_;
};

// Where a rendered crop leaves the picture: white, or white with zero alpha
// for a transparent crop.
inline constexpr std::array<std::uint8_t, 4> PAD_COLOUR{255, 255, 255, 255};
inline constexpr std::array<std::uint8_t, 4> PAD_TRANSPARENT{255, 255, 255, 0};

// libvips' own worker threads used by one decode, resample or encode. The
// analysis engine lowers it when it runs many workers at once, so that
// workers x threads stays near the number of cores. 0 restores the default.
void set_image_threads(int threads);
int image_threads();

// Upright size of a picture: width and height after the EXIF orientation.
struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// A reduced picture, the factor it was reduced by (new = old x scale; 1.0
// when it was not reduced) and the upright size before the reduction. A point
// found on `image` maps to the full picture by dividing by scale.
struct FitResult {
    Image image;
    double scale = 1.0;
    int full_width = 0;
    int full_height = 0;
};

// The file, with its EXIF orientation applied, as 8-bit RGB whatever the
// stored layout (grey, palette, CMYK, 16-bit, with alpha...). Alpha is dropped,
// not composited.
Image open_upright(const QString& path);
// True when the file carries transparency (RGBA, grey with alpha, palette
// with a transparent entry). Reads the header only; never throws: an
// unreadable file has no transparency.
bool has_alpha(const QString& path);
// RGBA when keep_alpha is set and the file has transparency; else open_upright.
Image open_for_crop(const QString& path, bool keep_alpha = false);
// Upright RGBA with fully transparent borders trimmed away. A picture without
// transparent borders, or transparent everywhere, is returned whole.
Image open_logo(const QString& path);
// Upright size from the header, without decoding the pixels.
ImageSize read_upright_size(const QString& path);

// The image at most max_side on its longer side (Lanczos), each side
// truncated and at least 1. When no reduction is needed the very same image
// (shared pixels) comes back with scale 1.0.
FitResult fit_within(const Image& image, int max_side);
// What fit_within(open_upright(path), max_side) gives, the same size and
// scale (full_width / full_height are the upright size of the file), but a
// JPEG is decoded already reduced by 2, 4 or 8 (shrink-on-load), so a large
// photo is never decoded at full size; other formats are decoded whole and
// reduced. Pixels agree closely, not exactly, with the full decode.
// Detection, thumbnails and previews use this.
FitResult open_upright_reduced(const QString& path, int max_side);

// Resamples to exactly width x height with the Lanczos filter (alpha is
// premultiplied while resampling). Sizes below 1 count as 1.
Image resample(const Image& image, int width, int height);
// Drops alpha / adds an opaque alpha; returns the image itself when it
// already has the layout.
Image to_rgb(const Image& image);
Image to_rgba(const Image& image);

// A crop rectangle stored for a picture of stored_w x stored_h, mapped onto
// the picture as it is now (actual_w x actual_h). Unchanged when the sizes
// agree or any of them is 1 or less.
Rect rect_on_image(const Rect& rect, int stored_w, int stored_h, int actual_w, int actual_h);

// Renders the crop rectangle (rounded to whole pixels, ties to even) into an
// image of exactly out_w x out_h. Parts of the rectangle outside the picture
// are PAD_COLOUR; the frame is never moved to fit the picture. When the
// aspect differs from the output's by 0.012 or more the frame is letterboxed
// (centred, pad around). With keep_alpha and an RGBA source the result is
// RGBA with a transparent pad and the source's own alpha kept; otherwise RGB.
Image render_crop(const Image& source, const Rect& rect, int out_w, int out_h, bool keep_alpha = false);

// Encoded files. JPEG: baseline, no chroma subsampling (4:4:4), optimised
// Huffman tables, no metadata; an RGBA image is flattened onto white. PNG:
// the encoder's defaults, alpha kept, no metadata. quality is clamped to 1..100.
QByteArray encode_jpeg(const Image& image, int quality = 95);
QByteArray encode_png(const Image& image);
// Creates missing parent folders and replaces the file in one step (a failed
// write leaves any previous file whole). Throws ImageWriteError.
void save_jpeg(const Image& image, const QString& path, int quality = 95);
void save_png(const Image& image, const QString& path);
// Writes a picture already encoded (encode_jpeg, encode_png) the way
// save_jpeg and save_png write theirs, with the same errors.
void save_encoded(const QByteArray& encoded, const QString& path);

}  // namespace bc
