#pragma once
// The libvips side of bc::Image, for the imaging files and for any module
// that wants to run its own libvips operations on an Image. Everything else
// should stay with core/imaging/image.h.
#include <QByteArray>
#include <QRect>
#include <vips/vips8>

#include "core/imaging/image.h"

namespace bc {

namespace detail {
// What an Image holds: a libvips image whose pixels are in memory, 8-bit,
// 3 or 4 bands.
struct ImageData {
    vips::VImage vimage;

    static const ImageData* of(const Image& image) { return image.data_.get(); }
    static Image make(vips::VImage memory_image);
};
}  // namespace detail

// Starts libvips once per process (thread-safe; every function here calls
// it). Also disables libvips' operation cache, which would otherwise hand back
// a stale picture for a file that changed on disk, blocks the loaders libvips
// marks as unsafe for untrusted files, and lifts Qt's image allocation limit.
void ensure_vips();

// Any libvips image -> Image: converted to 8-bit sRGB (keeping alpha when
// keep_alpha is set and the image has it, else dropping it) and decoded into
// memory now. Throws vips::VError when libvips fails.
Image image_from_vips(const vips::VImage& image, bool keep_alpha);
// The in-memory libvips image of an Image (shares the pixels). An empty
// Image gives a 1 x 1 black RGB image.
vips::VImage vips_of(const Image& image);

// libvips' own conversion of any stored layout (grey, CMYK, 16-bit, Lab,
// with alpha...) to 8-bit sRGB, still lazy. Alpha is kept as a fourth band
// when keep_alpha is set and present, else dropped.
vips::VImage to_srgb8(vips::VImage image, bool keep_alpha);

// True for an RGB ICC profile whose description names sRGB ("sRGB
// IEC61966-2.1", which most cameras embed, "sRGB built-in", ...): pictures
// carrying one are taken as they are, without a colour transform.
bool is_srgb_profile(const QByteArray& icc);

// Lanczos resampling to exactly width x height (at least 1 each), lazy where
// libvips can do it. Alpha is premultiplied while resampling.
vips::VImage resample_vips(vips::VImage image, int width, int height);
// The same with the scale of each axis given (output = input x scale, as
// when the input was itself shrunk by a whole factor); the result is cut or
// extended by the last row / column to exactly width x height.
vips::VImage resample_scaled(vips::VImage image, int width, int height, double hscale, double vscale);

// The part `window` (output pixels) of `image` resampled with Lanczos-3 to
// width x height, each output pixel covering its share of the input, worked
// out from only the input that part needs: a picture placed very large is
// drawn a band at a time. 8-bit RGB or RGBA (premultiplied while resampling).
vips::VImage resample_window(const vips::VImage& image, int width, int height, const QRect& window);
// The size fit_within gives: unchanged when the longer side is at most
// max_side, else each side x max_side / longer side, truncated, at least 1.
ImageSize fit_size(int width, int height, int max_side);

// The bytes of an encoder's output blob, which is released.
QByteArray take_blob(VipsBlob* blob);

}  // namespace bc
