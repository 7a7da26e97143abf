// Crops rendered in the picture's stored orientation from only the pixels the
// frame needs, then turned upright.
#include "core/imaging/crop_render.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/imaging/image_vips.h"
#include "core/imaging/imaging_internal.h"

namespace bc {

using detail::FramePlan;
using detail::PixelRect;
using vips::VImage;

namespace {

// C++ division truncates towards zero, but a frame may start left of or above the picture, so
// negative values need rounding down: floor_div(-3, 2) is -((3 + 1) / 2) = -2, where plain -3 / 2
// gives -1. The divisor must be positive.
long long floor_div(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Rounds up through floor_div of the negated value: 5 over 2 becomes -floor_div(-5, 2) = 3.
long long ceil_div(long long a, long long b) { return -floor_div(-a, b); }

// Rectangles that do not meet give a width or height of 0, never a negative one; the corner then
// means nothing, so test with empty() before using it.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const long long x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const long long x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0LL, x1 - x0), std::max(0LL, y1 - y0)};
}

bool empty(const PixelRect& r) { return r.w <= 0 || r.h <= 0; }

// The part of `area` a decode of decoded_w x decoded_h holds, at least its
// last column and row when the area lies beyond them.
PixelRect within_decoded(const PixelRect& area, long long decoded_w, long long decoded_h) {
    const long long x0 = std::clamp(area.x, 0LL, decoded_w - 1);
    const long long y0 = std::clamp(area.y, 0LL, decoded_h - 1);
    const long long x1 = std::clamp(area.x + area.w, x0 + 1, decoded_w);
    const long long y1 = std::clamp(area.y + area.h, y0 + 1, decoded_h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The stored picture, or the part of it that was decoded.
struct StoredPixels {
    // Left unset by render_crop_from_file when a JPEG's frame misses the picture.
    VImage window;           // 8-bit RGB or RGBA, stored orientation, at 1/shrink
    long long x = 0, y = 0;  // where the window starts, in shrunk stored pixels
    long long stored_w = 0;  // full-size stored size
    long long stored_h = 0;
    int shrink = 1;
    int orientation = 1;
    // Orientations 5 to 8 include a quarter turn, so stored width is upright height.
    bool swaps() const { return orientation >= 5; }
    long long upright_w() const { return swaps() ? stored_h : stored_w; }
    long long upright_h() const { return swaps() ? stored_w : stored_h; }
    long long shrunk_w() const { return ceil_div(stored_w, shrink); }
    long long shrunk_h() const { return ceil_div(stored_h, shrink); }
};

// At shrink 2: the canvas in shrunk stored pixels (the frame with a margin
// for the resampling kernel, pad where it leaves the picture), and where the
// frame lies on it.
struct ShrunkCanvas {
    PixelRect area;         // shrunk stored pixels; may reach past the picture
    double x0 = 0, y0 = 0;  // the frame's top-left corner on the canvas
    double step_x = 1, step_y = 1;
    int frame_w = 1, frame_h = 1;  // the resampled frame, stored orientation
};

// Horizontal example at shrink 2, orientation 1: a frame at x 101, 3600 wide, resampled to 1000.
// The step is 3600 / 2 / 1000 = 1.8, the margin ceil(5.4) + 1 = 7, so the canvas runs from 50 - 7
// = 43 to 1851 + 7 = 1858 and the frame starts on it at 50.5 - 43 = 7.5.
ShrunkCanvas shrunk_canvas(const FramePlan& plan, int orientation, int shrink) {
    const PixelRect frame = detail::to_stored(plan.frame, plan.src_w, plan.src_h, orientation);
    const bool swaps = orientation >= 5;
    ShrunkCanvas c;
    // The plan's sizes are upright, while everything here is in stored orientation.
    c.frame_w = swaps ? plan.frame_h : plan.frame_w;
    c.frame_h = swaps ? plan.frame_w : plan.frame_h;
    c.step_x = static_cast<double>(frame.w) / shrink / c.frame_w;
    c.step_y = static_cast<double>(frame.h) / shrink / c.frame_h;
    // The reach grows with the reduction and stays at three pixels or more when enlarging; one
    // more covers rounding. With less, the frame's edges would be mixed from pixels the canvas
    // does not hold.
    const long long margin_x = static_cast<long long>(std::ceil(3.0 * std::max(1.0, c.step_x))) + 1;
    const long long margin_y = static_cast<long long>(std::ceil(3.0 * std::max(1.0, c.step_y))) + 1;
    // Start rounded down and end rounded up, so a shrunk pixel the frame only half covers is still
    // on the canvas.
    const long long x0 = floor_div(frame.x, shrink) - margin_x;
    const long long y0 = floor_div(frame.y, shrink) - margin_y;
    const long long x1 = ceil_div(frame.x + frame.w, shrink) + margin_x;
    const long long y1 = ceil_div(frame.y + frame.h, shrink) + margin_y;
    c.area = {x0, y0, x1 - x0, y1 - y0};
    // Keeps the half pixel lost by floor_div; dropping it would shift the crop against the
    // full-size render.
    c.x0 = static_cast<double>(frame.x) / shrink - static_cast<double>(x0);
    c.y0 = static_cast<double>(frame.y) / shrink - static_cast<double>(y0);
    return c;
}

// Both callers fall back to shrink 1 when plan.k is not 1, so whatever takes the other branch is
// in full-size pixels of its plan.
bool uses_shrunk_canvas(const FramePlan& plan, int shrink) { return shrink > 1 && plan.k == 1.0; }

// The shrunk stored pixels the render reads (empty when the frame misses the
// picture).
PixelRect needed_area(const FramePlan& plan, const StoredPixels& px) {
    const PixelRect picture{0, 0, px.shrunk_w(), px.shrunk_h()};
    // Has to be the same area render_turned cuts from the window, hence the same shrunk_canvas
    // call and the same clipping; a smaller area here would make extract_area fail there.
    if (uses_shrunk_canvas(plan, px.shrink))
        return intersect(shrunk_canvas(plan, px.orientation, px.shrink).area, picture);
    if (!plan.has_part) return {};
    return detail::to_stored(plan.part, plan.src_w, plan.src_h, px.orientation);
}

// Everything the image does not cover takes the pad colour, which needs one value per band.
VImage place(const VImage& image, long long left, long long top, int w, int h, const std::vector<double>& pad) {
    return image.embed(static_cast<int>(left), static_cast<int>(top), w, h,
                       VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", pad));
}

// The size and 8-bit format come from the black image, the band count from the number of values in
// colour.
VImage plain(int w, int h, const std::vector<double>& colour) {
    return VImage::black(w, h).new_from_image(colour).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The crop, stored orientation, from a plan made for the full-size picture.
VImage render_turned(const StoredPixels& px, const FramePlan& plan, const std::vector<double>& pad) {
    if (!uses_shrunk_canvas(plan, px.shrink))
        return detail::render_planned(px.window, px.x, px.y, px.orientation, plan, pad);

    const ShrunkCanvas c = shrunk_canvas(plan, px.orientation, px.shrink);
    const PixelRect inside = intersect(c.area, {0, 0, px.shrunk_w(), px.shrunk_h()});
    const int canvas_w = static_cast<int>(c.area.w);
    const int canvas_h = static_cast<int>(c.area.h);
    VImage canvas;
    // The window may hold only part of the picture, so its own start is subtracted from picture
    // coordinates before cutting.
    if (!empty(inside)) {
        const VImage piece =
            px.window.extract_area(static_cast<int>(inside.x - px.x), static_cast<int>(inside.y - px.y),
                                   static_cast<int>(inside.w), static_cast<int>(inside.h));
        canvas = place(piece, inside.x - c.area.x, inside.y - c.area.y, canvas_w, canvas_h, pad);
    } else {
        // Nothing of the picture is needed, and px.window may be unset, so it must not be touched.
        canvas = plain(canvas_w, canvas_h, pad);
    }
    VImage frame = detail::resample_offset(canvas, c.x0, c.y0, c.step_x, c.step_y, c.frame_w, c.frame_h);
    // Only a letterboxed frame is smaller than the output; its place there is planned upright and
    // has to be turned like the frame itself.
    if (plan.fit != FramePlan::Fit::LETTERBOX) return frame;
    const bool swaps = px.swaps();
    const PixelRect at = detail::to_stored({plan.frame_x, plan.frame_y, plan.frame_w, plan.frame_h}, plan.out_w,
                                           plan.out_h, px.orientation);
    return place(frame, at.x, at.y, swaps ? plan.out_h : plan.out_w, swaps ? plan.out_w : plan.out_h, pad);
}

// libvips computes lazily: copy_memory is where the pixels are really made and where most failures
// surface, so callers keep this call inside their try block.
Image finish(const VImage& turned, int orientation) {
    const VImage upright = detail::apply_orientation(turned, orientation)
                               .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return detail::ImageData::make(upright.copy_memory());
}

int valid_orientation(int orientation) { return orientation >= 1 && orientation <= 8 ? orientation : 1; }

}  // namespace

// Both sides must qualify: for 1120 x 1400 a frame of 3360 x 4200 gives 2, one of 3360 x 4199
// gives 1.
int crop_decode_shrink(const Rect& rect, int out_w, int out_h) {
    const bool large =
        rect.w >= HALF_DECODE_MIN_RATIO * std::max(1, out_w) && rect.h >= HALF_DECODE_MIN_RATIO * std::max(1, out_h);
    return large ? 2 : 1;
}

Image render_crop_stored(const Image& stored, int shrink, int orientation, const Rect& rect, int out_w, int out_h,
                         bool keep_alpha) {
    ensure_vips();
    out_w = std::max(1, out_w);
    out_h = std::max(1, out_h);
    shrink = shrink == 2 ? 2 : 1;
    orientation = valid_orientation(orientation);
    try {
        const bool transparent = keep_alpha && stored.has_alpha();
        StoredPixels px;
        px.window = vips_of(stored);
        if (!transparent && px.window.bands() != 3)
            px.window = px.window.extract_band(0, VImage::option()->set("n", 3));
        px.stored_w = stored.empty() ? 0 : static_cast<long long>(stored.width()) * shrink;
        px.stored_h = stored.empty() ? 0 : static_cast<long long>(stored.height()) * shrink;
        px.shrink = shrink;
        px.orientation = orientation;
        FramePlan plan = detail::plan_frame(px.upright_w(), px.upright_h(), rect, out_w, out_h);
        if (shrink > 1 && plan.k != 1.0) {
            // An absurd frame: as render_crop on the shrunk picture.
            px.stored_w /= shrink;
            px.stored_h /= shrink;
            px.shrink = 1;
            const Rect half{rect.x / shrink, rect.y / shrink, rect.w / shrink, rect.h / shrink};
            plan = detail::plan_frame(px.upright_w(), px.upright_h(), half, out_w, out_h);
        }
        return finish(render_turned(px, plan, detail::pad_of(transparent)), orientation);
    } catch (const vips::VError& error) {
        detail::crop_fail(out_w, out_h, error);
    }
}

CropFromFile render_crop_from_file(const QString& path, const Rect& frame, int out_w, int out_h, bool keep_alpha,
                                   ImageSize frame_for, int max_shrink) {
    ensure_vips();
    out_w = std::max(1, out_w);
    out_h = std::max(1, out_h);
    const detail::Opened header = detail::open_file(path, true);
    CropFromFile result;
    result.alpha = keep_alpha && header.image.has_alpha();
    const int up_w = header.upright_width();
    const int up_h = header.upright_height();
    const Rect rect = rect_on_image(frame, frame_for.width, frame_for.height, up_w, up_h);
    const FramePlan plan = detail::plan_frame(up_w, up_h, rect, out_w, out_h);

    StoredPixels px;
    px.stored_w = header.stored_width();
    px.stored_h = header.stored_height();
    px.orientation = header.orientation;
    px.shrink =
        header.jpeg && !result.alpha && plan.k == 1.0 && max_shrink >= 2 ? crop_decode_shrink(rect, out_w, out_h) : 1;
    result.shrink = px.shrink;

    if (header.jpeg) {
        // Only the rows down to the frame's last one are decoded, only its
        // columns and rows kept.
        const PixelRect area = needed_area(plan, px);
        if (!empty(area)) {
            const detail::Opened opened = px.shrink > 1 ? detail::open_file(path, false, px.shrink) : header;
            // Scaled down, the decoder may round an odd side down (libvips
            // does; libjpeg alone rounds up): the half-size picture then
            // lacks the last column or row the frame reaches into, which
            // repeats the decoded edge instead.
            const PixelRect have = within_decoded(area, opened.image.width(), opened.image.height());
            const VipsRect want{static_cast<int>(have.x), static_cast<int>(have.y), static_cast<int>(have.w),
                                static_cast<int>(have.h)};
            px.window = detail::plain_pixels(path, detail::decode(path, opened.image, &want), false);
            const long long right = area.x + area.w - have.x;
            const long long bottom = area.y + area.h - have.y;
            if (right > have.w || bottom > have.h)
                px.window = px.window.embed(0, 0, static_cast<int>(right), static_cast<int>(bottom),
                                            VImage::option()->set("extend", VIPS_EXTEND_COPY));
            px.x = have.x;
            px.y = have.y;
        }
    } else {
        const detail::Opened opened = detail::open_file(path, false);
        px.window = detail::plain_pixels(path, detail::decode(path, opened.image), result.alpha);
        if (!result.alpha && px.window.bands() != 3)
            px.window = px.window.extract_band(0, VImage::option()->set("n", 3));
    }
    try {
        result.image = finish(render_turned(px, plan, detail::pad_of(result.alpha)), px.orientation);
    } catch (const vips::VError& error) {
        detail::crop_fail(out_w, out_h, error);
    }
    return result;
}

}  // namespace bc
