#pragma once
// Rendering a crop without opening more of the picture than the frame needs:
// the frame is mapped into the picture's stored orientation (as the file
// holds it, before its EXIF orientation), only that area is decoded, cut and
// resampled (from a JPEG decoded at half size when the frame is large
// enough), and only the small result is turned upright. The result is the one
// render_crop gives on the upright picture (see render_crop_stored).
//
// Free of state and safe on any thread; edits nothing, emits nothing. Files
// that cannot be read throw ImageReadError with the texts open_for_crop uses.
#include <QString>

#include "core/base/rect.h"
#include "core/imaging/image.h"

namespace bc {

// A frame at least this many times the output on both sides is rendered from
// a JPEG decoded at half size (the decoder's DCT scaling, almost free).
// Measured on the 1120 x 1400 crops of a school of 200 portraits of 24 MP
// with sensor grain, the crop files made this way against the files made
// from the full decode: 42.8 dB at 2.25x, 43.5 at 2.5x, 44.0 at 2.75x, 45.5
// from 3x up (single pictures without grain: 45.2 dB at 2.14x). A
// quarter-size decode gave 33.6 dB even at 3.1x, so nothing smaller than half
// is ever used.
inline constexpr double HALF_DECODE_MIN_RATIO = 3.0;

// 2 when the frame (full-size pixels) is at least HALF_DECODE_MIN_RATIO times
// out_w x out_h on both sides, else 1.
int crop_decode_shrink(const Rect& rect, int out_w, int out_h);

// What render_crop(upright picture, rect, out_w, out_h, keep_alpha) gives,
// made from the picture's pixels in their stored orientation: `stored` is
// the picture as the file holds it, before EXIF orientation `orientation`
// (1..8; anything else counts as 1), decoded at 1/shrink of its stored size
// (shrink 1 or 2; the full stored size is taken as shrink x the size of
// `stored`). `rect` is in pixels of the full-size upright picture.
//
// At shrink 1 the result is render_crop's to within one level per sample:
// the same steps on turned rectangles, resampled in floating point, so only
// the summing order of a turned image differs. At shrink 2 the
// frame's edges may fall between the shrunk pixels; it is resampled from
// them with that offset, a result close to the full-size one (the quality
// HALF_DECODE_MIN_RATIO is set for). A frame beyond the canvas bound of
// render_crop (an absurd frame) is rendered at shrink 2 as render_crop on
// the shrunk picture with the frame halved.
Image render_crop_stored(const Image& stored, int shrink, int orientation, const Rect& rect, int out_w, int out_h,
                         bool keep_alpha = false);

struct CropFromFile {
    Image image;         // out_w x out_h, upright
    bool alpha = false;  // RGBA: keep_alpha was set and the file has transparency
    int shrink = 1;      // the JPEG decode scale used (1 or 2)
};

// Opens the picture file once for its header (stored size, orientation,
// format, transparency) and renders `frame` (pixels of the upright picture;
// when frame_for is set, of a picture that size, mapped onto the file's with
// rect_on_image) as render_crop does. A JPEG is decoded at the shrink
// crop_decode_shrink allows (at most max_shrink) and only down to the
// frame's last stored row, keeping only the columns and rows the frame needs;
// other formats are decoded whole. A file damaged in the rows read throws
// ImageReadError; damage below the frame goes unread.
CropFromFile render_crop_from_file(const QString& path, const Rect& frame, int out_w, int out_h,
                                   bool keep_alpha = false, ImageSize frame_for = {}, int max_shrink = 2);

}  // namespace bc
