#pragma once
// Helpers the imaging files share and nothing else uses: opening a file for a
// streamed decode, decoding all or part of it with errors caught, converting
// to plain 8-bit pixels, EXIF orientation, and the geometry of a rendered
// crop frame. Everything else should stay with core/imaging/image.h.
#include <vector>

#include <QString>
#include <vips/vips8>

#include "core/base/rect.h"
#include "core/imaging/image.h"

namespace bc::detail {

// ---- opening and decoding (image_load.cpp) ------------------------------------

// A picture as libvips will decode it, not decoded yet (except BMP, which Qt
// decodes at once unless only the header is wanted).
struct Opened {
    vips::VImage image;
    bool jpeg = false;
    int orientation = 1;  // EXIF 1..8
    int stored_width() const { return image.width(); }
    int stored_height() const { return image.height(); }
    bool swaps() const { return orientation >= 5; }
    int upright_width() const { return swaps() ? image.height() : image.width(); }
    int upright_height() const { return swaps() ? image.width() : image.height(); }
};

// Opens the file for a sequential (top to bottom, streamed) decode; jpeg_shrink
// (1, 2, 4 or 8) asks the JPEG decoder for a picture that many times smaller.
// Throws ImageReadError for a file that is missing, not a picture, of a kind
// not read, or whose header is damaged.
Opened open_file(const QString& path, bool header_only, int jpeg_shrink = 1);

// Decodes the loader's output into memory now, on this thread, so a damaged
// file fails here (ImageReadError). With an area only those pixels are kept:
// the rows above it are still decoded (a streamed decoder cannot skip them),
// the rows below are never read.
vips::VImage decode(const QString& path, const vips::VImage& loaded, const VipsRect* area = nullptr);

// Decoded pixels -> 8-bit RGB / RGBA in memory. Throws ImageReadError for a
// layout libvips cannot convert.
vips::VImage plain_pixels(const QString& path, const vips::VImage& decoded, bool keep_alpha);

// EXIF orientation 2..8 applied as the EXIF standard defines it, lazily; 1
// (or anything else) gives the image itself.
vips::VImage apply_orientation(const vips::VImage& image, int orientation);

// ---- the geometry of a crop frame (image_resample.cpp) ------------------------

// A rectangle of whole pixels.
struct PixelRect {
    long long x = 0, y = 0, w = 0, h = 0;
};

// The same rectangle seen in the stored orientation: `rect` lies in an
// upright area of upright_w x upright_h, which the file holds turned by EXIF
// orientation `orientation`.
PixelRect to_stored(const PixelRect& rect, long long upright_w, long long upright_h, int orientation);

// How a frame is rendered from a picture of src_w x src_h (upright pixels),
// worked out once in upright terms. The canvas is the frame as rectangle, the
// picture where it covers it, pad elsewhere; it never exceeds twice the larger
// of the picture and the output on either side (a frame beyond that is built
// at scale k, the picture shrunk to match). The canvas is then resampled to
// frame_w x frame_h and placed at (frame_x, frame_y) of the output.
struct FramePlan {
    PixelRect frame;  // rounded to whole pixels, halves to even
    double k = 1.0;
    int canvas_w = 1, canvas_h = 1;
    bool has_part = false;  // the frame covers some of the picture
    PixelRect part;         // that overlap, in picture pixels
    PixelRect placed;       // where it lands on the canvas (at scale k; may reach past the canvas)
    enum class Fit { AS_IS, STRETCH, LETTERBOX } fit = Fit::STRETCH;
    int frame_x = 0, frame_y = 0, frame_w = 1, frame_h = 1;
    int out_w = 1, out_h = 1;
    long long src_w = 0, src_h = 0;
};
FramePlan plan_frame(long long src_w, long long src_h, const Rect& rect, int out_w, int out_h);

// The plan carried out on the picture held in its stored orientation: `window`
// is the part of the stored picture from (window_x, window_y) on, and covers
// plan.part mapped into stored pixels. The result is the output still in the
// stored orientation (out_w x out_h turned), not yet in memory.
vips::VImage render_planned(const vips::VImage& window, long long window_x, long long window_y, int orientation,
                            const FramePlan& plan, const std::vector<double>& pad);

// Where a crop leaves the picture, as libvips band values (PAD_COLOUR or
// PAD_TRANSPARENT).
std::vector<double> pad_of(bool transparent);

// Throws the operator's text for a crop that libvips failed to render at
// out_w x out_h: a lack of memory only when libvips says an allocation
// failed, else what it refused.
[[noreturn]] void crop_fail(int out_w, int out_h, const vips::VError& error);

// Lanczos-3 resampling of an 8-bit RGB or RGBA image to out_w x out_h where
// output pixel (i, j) covers input [x0 + i * step_x, x0 + (i + 1) * step_x] x
// [y0 + j * step_y, ...] (pixel edges at whole numbers): a scale and a
// fractional offset per axis. Alpha is premultiplied while resampling.
vips::VImage resample_offset(const vips::VImage& image, double x0, double y0, double step_x, double step_y, int out_w,
                             int out_h);

}  // namespace bc::detail
