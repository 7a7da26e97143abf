// Lanczos resampling to exact sizes, fit_within, and the rendering of crop
// rectangles into fixed-size output images.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/base/errors.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "core/imaging/imaging_internal.h"

namespace bc {

using vips::VImage;

namespace {

const std::vector<double> PAD_OPAQUE_VIPS{255, 255, 255};
const std::vector<double> PAD_TRANSPARENT_VIPS{255, 255, 255, 0};

// ------------------------------------------------ enlargement, Lanczos-3
//
// libvips reduces with a true Lanczos kernel but enlarges only by
// interpolation (bicubic at best), so enlargement along an axis is done here:
// the separable Lanczos-3 filter, one output sample from the six nearest
// input samples, weights normalised at the borders.

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<double> weights;  // count.size() rows of `stride` weights
    int stride = 0;
};

// Output sample i (0..out-1) sits at input position (i + 0.5) / scale - 0.5,
// the pixel-centre convention libvips' reduce uses too.
Taps enlarge_taps(int in, int out, double scale) {
    constexpr double SUPPORT = 3.0;
    Taps taps;
    taps.stride = static_cast<int>(2 * SUPPORT) + 2;
    taps.first.resize(out);
    taps.count.resize(out);
    taps.weights.assign(static_cast<std::size_t>(out) * taps.stride, 0.0);
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) / scale;  // in input pixel units, edges at integers
        int lo = static_cast<int>(std::floor(centre - SUPPORT + 0.5));
        int hi = static_cast<int>(std::floor(centre + SUPPORT + 0.5));
        lo = std::clamp(lo, 0, in - 1);
        hi = std::clamp(hi, lo + 1, in);
        hi = std::min(hi, lo + taps.stride);
        double* w = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
        double sum = 0.0;
        for (int k = lo; k < hi; ++k) {
            w[k - lo] = lanczos3(k + 0.5 - centre);
            sum += w[k - lo];
        }
        if (std::abs(sum) < 1e-12) {
            // Far past the last sample (a scale that overshoots the size): take it as is.
            std::fill(w, w + taps.stride, 0.0);
            w[0] = 1.0;
            hi = lo + 1;
            sum = 1.0;
        }
        for (int k = 0; k < hi - lo; ++k) w[k] /= sum;
        taps.first[i] = lo;
        taps.count[i] = hi - lo;
    }
    return taps;
}

// Enlarges along one axis to `out` samples; works on float samples and gives
// float samples (rounding happens once, at the end of resample_scaled).
VImage enlarge_axis(const VImage& input, bool horizontal, int out, double scale) {
    VImage in = input.cast(VIPS_FORMAT_FLOAT).copy_memory();
    const int w = in.width();
    const int h = in.height();
    const int b = in.bands();
    const float* src = static_cast<const float*>(vips_image_get_data(in.get_image()));
    const int ow = horizontal ? out : w;
    const int oh = horizontal ? h : out;
    const Taps taps = enlarge_taps(horizontal ? w : h, out, scale);
    std::vector<float> dst(static_cast<std::size_t>(ow) * oh * b);
    const std::size_t row = static_cast<std::size_t>(w) * b;
    if (horizontal) {
        for (int y = 0; y < h; ++y) {
            const float* s = src + row * y;
            float* d = dst.data() + static_cast<std::size_t>(ow) * b * y;
            for (int i = 0; i < ow; ++i) {
                const double* wt = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
                const float* base = s + static_cast<std::size_t>(taps.first[i]) * b;
                for (int c = 0; c < b; ++c) {
                    double acc = 0.0;
                    for (int k = 0; k < taps.count[i]; ++k) acc += wt[k] * base[k * b + c];
                    d[static_cast<std::size_t>(i) * b + c] = static_cast<float>(acc);
                }
            }
        }
    } else {
        std::vector<double> acc(row);
        for (int i = 0; i < oh; ++i) {
            std::fill(acc.begin(), acc.end(), 0.0);
            const double* wt = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
            for (int k = 0; k < taps.count[i]; ++k) {
                const float* s = src + row * (taps.first[i] + k);
                const double weight = wt[k];
                for (std::size_t j = 0; j < row; ++j) acc[j] += weight * s[j];
            }
            float* d = dst.data() + row * i;
            for (std::size_t j = 0; j < row; ++j) d[j] = static_cast<float>(acc[j]);
        }
    }
    VipsImage* raw =
        vips_image_new_from_memory_copy(dst.data(), dst.size() * sizeof(float), ow, oh, b, VIPS_FORMAT_FLOAT);
    if (!raw) throw vips::VError();
    return VImage(raw).copy(VImage::option()->set("interpretation", input.interpretation()));
}

// Cuts or extends (repeating the last row / column) to exactly w x h.
VImage exact_size(VImage image, int w, int h) {
    if (image.width() > w || image.height() > h)
        image = image.extract_area(0, 0, std::min(image.width(), w), std::min(image.height(), h));
    if (image.width() < w || image.height() < h)
        image = image.embed(0, 0, w, h, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return image;
}

// One axis: reduce with libvips' Lanczos-3, enlarge with ours.
VImage resample_axis(VImage image, bool horizontal, int out, double scale) {
    const int in = horizontal ? image.width() : image.height();
    if (out == in && std::abs(scale - 1.0) < 1e-12) return image;
    if (scale < 1.0) {
        double factor = 1.0 / scale;
        // libvips' kernel has a bounded width; extreme reductions (a strip of
        // thousands of pixels to a handful) first average whole blocks.
        if (factor > 100.0) {
            const int block = static_cast<int>(factor / 50.0);
            image = horizontal ? image.shrinkh(block) : image.shrinkv(block);
            factor /= block;
        }
        // libvips reduces 8-bit samples with fixed-point weights, exact
        // enough for a few dozen taps; beyond that a flat colour would drift
        // by a few levels, so large reductions work in floating point.
        if (factor > 8.0 && image.format() == VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_FLOAT);
        const auto kernel = VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3);
        image = horizontal ? image.reduceh(factor, kernel) : image.reducev(factor, kernel);
    } else {
        image = enlarge_axis(image, horizontal, out, scale);
    }
    return horizontal ? exact_size(image, out, image.height()) : exact_size(image, image.width(), out);
}

// ------------------------------------------------ resampling with an offset
//
// For a crop from a picture decoded at a reduced scale, where the frame's
// edges fall between the reduced pixels: output sample i covers input
// [start + i * step, start + (i + 1) * step]. Lanczos-3, widened by the
// reduction; samples past the input's edges repeat its edge (as libvips'
// reduce does).

struct AreaTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // out rows of `stride` weights
    int stride = 0;
};

AreaTaps area_taps(int in, int out, double start, double step) {
    const double stretch = std::max(1.0, step);
    const double support = 3.0 * stretch;
    AreaTaps taps;
    taps.stride = static_cast<int>(std::ceil(2 * support)) + 2;
    taps.first.resize(out);
    taps.count.resize(out);
    taps.weights.assign(static_cast<std::size_t>(out) * taps.stride, 0.0f);
    std::vector<double> w(taps.stride);
    for (int i = 0; i < out; ++i) {
        const double centre = start + (i + 0.5) * step;
        const int lo = static_cast<int>(std::floor(centre - support));
        const int hi = std::min(static_cast<int>(std::ceil(centre + support)), lo + taps.stride);  // exclusive
        const int first = std::clamp(lo, 0, in - 1);
        const int last = std::clamp(hi - 1, 0, in - 1);
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0.0;
        for (int k = lo; k < hi; ++k) {
            const double weight = lanczos3((k + 0.5 - centre) / stretch);
            w[std::clamp(k, 0, in - 1) - first] += weight;
            sum += weight;
        }
        if (std::abs(sum) < 1e-12) {  // cannot happen for a sane step; take the nearest sample
            std::fill(w.begin(), w.end(), 0.0);
            w[0] = 1.0;
            sum = 1.0;
        }
        float* out_w = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
        for (int k = 0; k <= last - first; ++k) out_w[k] = static_cast<float>(w[k] / sum);
        taps.first[i] = first;
        taps.count[i] = last - first + 1;
    }
    return taps;
}

// Output rows [first, last) of the vertical pass, one after the other in dst.
template <class T>
std::vector<float> filter_rows(const T* src, std::size_t row, const AreaTaps& taps, int first, int last) {
    std::vector<float> dst(row * std::size_t(last - first));
    for (int i = first; i < last; ++i) {
        float* __restrict d = dst.data() + row * std::size_t(i - first);
        const float* wt = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
        for (int k = 0; k < taps.count[i]; ++k) {
            const T* __restrict s = src + row * (taps.first[i] + k);
            const float weight = wt[k];
            for (std::size_t j = 0; j < row; ++j) d[j] += weight * static_cast<float>(s[j]);
        }
    }
    return dst;
}

std::vector<float> filter_columns(const std::vector<float>& src, int w, int h, int bands, const AreaTaps& taps,
                                  int out) {
    std::vector<float> dst(static_cast<std::size_t>(out) * h * bands);
    for (int y = 0; y < h; ++y) {
        const float* s = src.data() + static_cast<std::size_t>(w) * bands * y;
        float* d = dst.data() + static_cast<std::size_t>(out) * bands * y;
        for (int i = 0; i < out; ++i) {
            const float* wt = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
            const float* base = s + static_cast<std::size_t>(taps.first[i]) * bands;
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < taps.count[i]; ++k)
                for (int c = 0; c < bands; ++c) acc[c] += wt[k] * base[k * bands + c];
            for (int c = 0; c < bands; ++c) d[static_cast<std::size_t>(i) * bands + c] = acc[c];
        }
    }
    return dst;
}

}  // namespace

namespace detail {

VImage resample_offset(const VImage& image, double x0, double y0, double step_x, double step_y, int out_w, int out_h) {
    ensure_vips();
    out_w = std::max(1, out_w);
    out_h = std::max(1, out_h);
    const bool alpha = image.bands() == 4;
    const VipsInterpretation interpretation = image.interpretation();
    VImage in = alpha ? image.premultiply().cast(VIPS_FORMAT_FLOAT).copy_memory() : image.copy_memory();
    const int w = in.width();
    const int h = in.height();
    const int bands = in.bands();
    const std::size_t row = static_cast<std::size_t>(w) * bands;
    const AreaTaps vertical = area_taps(h, out_h, y0, step_y);
    const AreaTaps horizontal = area_taps(w, out_w, x0, step_x);
    const void* pixels = vips_image_get_data(in.get_image());
    if (!pixels) throw vips::VError();
    // Both passes a band of output rows at a time, so the vertical pass's
    // rows (as wide as the input) are never all held at once.
    constexpr int BAND_ROWS = 64;
    std::vector<float> done(static_cast<std::size_t>(out_w) * out_h * bands);
    for (int first = 0; first < out_h; first += BAND_ROWS) {
        const int last = std::min(out_h, first + BAND_ROWS);
        const std::vector<float> rows =
            in.format() == VIPS_FORMAT_FLOAT
                ? filter_rows(static_cast<const float*>(pixels), row, vertical, first, last)
                : filter_rows(static_cast<const std::uint8_t*>(pixels), row, vertical, first, last);
        const std::vector<float> band = filter_columns(rows, w, last - first, bands, horizontal, out_w);
        std::copy(band.begin(), band.end(), done.begin() + std::ptrdiff_t(std::size_t(out_w) * bands * first));
    }
    VipsImage* raw = vips_image_new_from_memory_copy(done.data(), done.size() * sizeof(float), out_w, out_h, bands,
                                                     VIPS_FORMAT_FLOAT);
    if (!raw) throw vips::VError();
    VImage out = VImage(raw).copy(VImage::option()->set("interpretation", interpretation));
    if (alpha) out = out.unpremultiply();
    out = (out + 0.5).cast(VIPS_FORMAT_UCHAR);
    if (alpha) out = (out[3] == 0).ifthenelse(std::vector<double>{255, 255, 255, 0}, out);
    return out.copy(VImage::option()->set("interpretation", interpretation));
}

std::vector<double> pad_of(bool transparent) { return transparent ? PAD_TRANSPARENT_VIPS : PAD_OPAQUE_VIPS; }

void crop_fail(int out_w, int out_h, const vips::VError& error) {
    vips_error_clear();
    // libvips' first line ("extract_area: bad extract area"); the rest
    // repeats it from the operations that called that one.
    const QString said = QString::fromUtf8(error.what()).section('\n', 0, 0).trimmed();
    const QString crop = QString("The crop could not be made at %1 \u00d7 %2 px: ").arg(out_w).arg(out_h);
    if (says_out_of_memory(error.what()))
        throw BrindlecastError(crop + "there is not enough free memory. Close other programs and try again.");
    throw BrindlecastError(crop + QString("the image library could not cut or resample the picture (%1). Report "
                                          "this with the picture and the frame; the picture itself is readable.")
                                      .arg(said.isEmpty() ? QStringLiteral("no reason given") : said));
}

}  // namespace detail

VImage resample_scaled(VImage image, int width, int height, double hscale, double vscale) {
    ensure_vips();
    width = std::max(1, width);
    height = std::max(1, height);
    const bool alpha = image.bands() == 4;
    const VipsInterpretation interpretation = image.interpretation();
    if (alpha) image = image.premultiply();
    // A reducing axis goes first, so the second pass has fewer pixels to
    // work on; of two, the vertical one, which libvips runs several times
    // faster than the horizontal one.
    const bool horizontal_first = !(vscale < 1.0);
    if (horizontal_first) {
        image = resample_axis(image, true, width, hscale);
        image = resample_axis(image, false, height, vscale);
    } else {
        image = resample_axis(image, false, height, vscale);
        image = resample_axis(image, true, width, hscale);
    }
    if (alpha) image = image.unpremultiply();
    if (image.format() != VIPS_FORMAT_UCHAR) image = (image + 0.5).cast(VIPS_FORMAT_UCHAR);
    // Where nothing is left visible the colour is undefined after
    // premultiplied resampling; it reads as the transparent pad, white.
    if (alpha) image = (image[3] == 0).ifthenelse(std::vector<double>{255, 255, 255, 0}, image);
    return exact_size(image, width, height).copy(VImage::option()->set("interpretation", interpretation));
}

VImage resample_vips(VImage image, int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    const double hscale = static_cast<double>(width) / image.width();
    const double vscale = static_cast<double>(height) / image.height();
    return resample_scaled(std::move(image), width, height, hscale, vscale);
}

Image resample(const Image& image, int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (image.empty()) return Image::filled(width, height, PAD_COLOUR, false);
    if (image.width() == width && image.height() == height) return image;
    return detail::ImageData::make(resample_vips(vips_of(image), width, height).copy_memory());
}

ImageSize fit_size(int width, int height, int max_side) {
    max_side = std::max(1, max_side);
    const int longest = std::max(width, height);
    if (longest <= max_side) return {width, height};
    // Exact integer arithmetic: each side x max_side / longest, truncated.
    auto side = [&](int s) { return std::max<long long>(1, static_cast<long long>(s) * max_side / longest); };
    return {static_cast<int>(side(width)), static_cast<int>(side(height))};
}

FitResult fit_within(const Image& image, int max_side) {
    FitResult result;
    result.full_width = image.width();
    result.full_height = image.height();
    max_side = std::max(1, max_side);
    const int longest = std::max(image.width(), image.height());
    if (image.empty() || longest <= max_side) {
        result.image = image;
        return result;
    }
    const ImageSize size = fit_size(image.width(), image.height(), max_side);
    result.scale = static_cast<double>(max_side) / longest;
    result.image = resample(image, size.width, size.height);
    return result;
}

Rect rect_on_image(const Rect& rect, int stored_w, int stored_h, int actual_w, int actual_h) {
    if (stored_w > 1 && stored_h > 1 && actual_w > 1 && actual_h > 1 &&
        (stored_w != actual_w || stored_h != actual_h)) {
        const double sx = static_cast<double>(actual_w) / stored_w;
        const double sy = static_cast<double>(actual_h) / stored_h;
        return {rect.x * sx, rect.y * sy, rect.w * sx, rect.h * sy};
    }
    return rect;
}

namespace {

// Nearest whole number, halves to the even neighbour; not-a-number counts as
// 0 and the range is bounded so a damaged rectangle cannot overflow.
long long round_even(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -1e9, 1e9);
    return static_cast<long long>(std::nearbyint(v));
}

VImage plain(int w, int h, const std::vector<double>& colour) {
    return VImage::black(w, h).new_from_image(colour).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage place(const VImage& frame, int left, int top, int w, int h, const std::vector<double>& pad) {
    return frame.embed(left, top, w, h,
                       VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", pad));
}

}  // namespace

namespace detail {

PixelRect to_stored(const PixelRect& r, long long uw, long long uh, int orientation) {
    // Stored size of the area: upright turned back.
    const bool swaps = orientation >= 5 && orientation <= 8;
    const long long sw = swaps ? uh : uw;
    const long long sh = swaps ? uw : uh;
    switch (orientation) {
    case 2:
        return {sw - r.x - r.w, r.y, r.w, r.h};
    case 3:
        return {sw - r.x - r.w, sh - r.y - r.h, r.w, r.h};
    case 4:
        return {r.x, sh - r.y - r.h, r.w, r.h};
    case 5:
        return {r.y, r.x, r.h, r.w};
    case 6:
        return {r.y, sh - r.x - r.w, r.h, r.w};
    case 7:
        return {sw - r.y - r.h, sh - r.x - r.w, r.h, r.w};
    case 8:
        return {sw - r.y - r.h, r.x, r.h, r.w};
    default:
        return r;
    }
}

FramePlan plan_frame(long long src_w, long long src_h, const Rect& rect, int out_w, int out_h) {
    FramePlan plan;
    plan.out_w = out_w;
    plan.out_h = out_h;
    plan.src_w = src_w;
    plan.src_h = src_h;
    const long long x = round_even(rect.x);
    const long long y = round_even(rect.y);
    const long long w = std::max<long long>(1, round_even(rect.w));
    const long long h = std::max<long long>(1, round_even(rect.h));
    plan.frame = {x, y, w, h};

    const double cap_w = 2.0 * static_cast<double>(std::max<long long>(out_w, src_w));
    const double cap_h = 2.0 * static_cast<double>(std::max<long long>(out_h, src_h));
    const double k =
        (w > cap_w || h > cap_h) ? std::min(cap_w / static_cast<double>(w), cap_h / static_cast<double>(h)) : 1.0;
    plan.k = k;
    auto scaled = [k](long long v) { return k == 1.0 ? v : round_even(static_cast<double>(v) * k); };
    plan.canvas_w = static_cast<int>(std::max<long long>(1, scaled(w)));
    plan.canvas_h = static_cast<int>(std::max<long long>(1, scaled(h)));

    const long long sx0 = std::max(0LL, x);
    const long long sy0 = std::max(0LL, y);
    const long long sx1 = std::min(src_w, x + w);
    const long long sy1 = std::min(src_h, y + h);
    plan.has_part = sx1 > sx0 && sy1 > sy0;
    if (plan.has_part) {
        plan.part = {sx0, sy0, sx1 - sx0, sy1 - sy0};
        long long left = sx0 - x, top = sy0 - y;
        long long pw = plan.part.w, ph = plan.part.h;
        if (k != 1.0) {
            pw = std::max<long long>(1, scaled(pw));
            ph = std::max<long long>(1, scaled(ph));
            left = std::min<long long>(scaled(left), plan.canvas_w - 1);
            top = std::min<long long>(scaled(top), plan.canvas_h - 1);
        }
        plan.placed = {left, top, pw, ph};
    }

    // Decisions on the frame as asked, sizes of the canvas as built.
    plan.frame_w = out_w;
    plan.frame_h = out_h;
    if (w == out_w && h == out_h && k == 1.0) {
        plan.fit = FramePlan::Fit::AS_IS;
    } else if (std::abs(static_cast<double>(w) / static_cast<double>(h) - static_cast<double>(out_w) / out_h) < 0.012) {
        plan.fit = FramePlan::Fit::STRETCH;
    } else {
        plan.fit = FramePlan::Fit::LETTERBOX;
        const double scale = std::min(static_cast<double>(out_w) / static_cast<double>(w),
                                      static_cast<double>(out_h) / static_cast<double>(h));
        plan.frame_w = static_cast<int>(std::clamp<long long>(round_even(static_cast<double>(w) * scale), 1, out_w));
        plan.frame_h = static_cast<int>(std::clamp<long long>(round_even(static_cast<double>(h) * scale), 1, out_h));
        plan.frame_x = (out_w - plan.frame_w) / 2;
        plan.frame_y = (out_h - plan.frame_h) / 2;
    }
    return plan;
}

// Each step as the plan says, every rectangle and size turned into the stored
// orientation; with orientation 1 these are the upright steps themselves.
VImage render_planned(const VImage& window, long long window_x, long long window_y, int orientation,
                      const FramePlan& plan, const std::vector<double>& pad) {
    const bool swaps = orientation >= 5 && orientation <= 8;
    auto turned = [swaps](int w, int h) { return swaps ? std::pair{h, w} : std::pair{w, h}; };
    const auto [canvas_w, canvas_h] = turned(plan.canvas_w, plan.canvas_h);
    VImage canvas;
    if (plan.has_part) {
        const PixelRect part = to_stored(plan.part, plan.src_w, plan.src_h, orientation);
        VImage piece = window.extract_area(static_cast<int>(part.x - window_x), static_cast<int>(part.y - window_y),
                                           static_cast<int>(part.w), static_cast<int>(part.h));
        if (plan.k != 1.0) {
            const auto [pw, ph] = turned(static_cast<int>(plan.placed.w), static_cast<int>(plan.placed.h));
            piece = resample_vips(piece.cast(VIPS_FORMAT_FLOAT), pw, ph);
        }
        const PixelRect at = to_stored(plan.placed, plan.canvas_w, plan.canvas_h, orientation);
        canvas = place(piece, static_cast<int>(at.x), static_cast<int>(at.y), canvas_w, canvas_h, pad);
    } else {
        canvas = plain(canvas_w, canvas_h, pad);
    }
    // libvips resamples 8-bit samples with fixed-point weights, coarser in
    // its vertical pass than in its horizontal one, and rounds and clips
    // between the passes; in floating point the crop is the same, to
    // rounding, whichever way round the picture is held (stored or upright).
    if (plan.fit != FramePlan::Fit::AS_IS && canvas.format() == VIPS_FORMAT_UCHAR)
        canvas = canvas.cast(VIPS_FORMAT_FLOAT);
    const auto [out_w, out_h] = turned(plan.out_w, plan.out_h);
    switch (plan.fit) {
    case FramePlan::Fit::AS_IS:
        return canvas;
    case FramePlan::Fit::STRETCH:
        return resample_vips(canvas, out_w, out_h);
    case FramePlan::Fit::LETTERBOX:
        break;
    }
    const auto [frame_w, frame_h] = turned(plan.frame_w, plan.frame_h);
    const PixelRect at =
        to_stored({plan.frame_x, plan.frame_y, plan.frame_w, plan.frame_h}, plan.out_w, plan.out_h, orientation);
    return place(resample_vips(canvas, frame_w, frame_h), static_cast<int>(at.x), static_cast<int>(at.y), out_w, out_h,
                 pad);
}

}  // namespace detail

namespace {

// The frame rendered to out_w x out_h as the steps of render_crop describe
// it, with one bound: the working canvas never exceeds twice the larger of
// the picture and the output on either side. A frame beyond that (a mistyped
// or hostile project: 100000 x 125000 px around a 320 x 400 photo) is built
// at a reduced scale, the picture shrunk to match, which gives the same
// image without gigabytes of pad.
VImage render_frame(const Image& source, const Rect& rect, int out_w, int out_h, bool keep_alpha) {
    const bool transparent = keep_alpha && source.has_alpha();
    VImage src = vips_of(source);
    if (!transparent && src.bands() != 3) src = src.extract_band(0, VImage::option()->set("n", 3));
    const long long src_w = source.empty() ? 0 : src.width();
    const long long src_h = source.empty() ? 0 : src.height();
    const detail::FramePlan plan = detail::plan_frame(src_w, src_h, rect, out_w, out_h);
    return detail::render_planned(src, 0, 0, 1, plan, detail::pad_of(transparent));
}

}  // namespace

Image render_crop(const Image& source, const Rect& rect, int out_w, int out_h, bool keep_alpha) {
    ensure_vips();
    out_w = std::max(1, out_w);
    out_h = std::max(1, out_h);
    try {
        VImage out = render_frame(source, rect, out_w, out_h, keep_alpha);
        out = out.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        return detail::ImageData::make(out.copy_memory());
    } catch (const vips::VError& error) {
        detail::crop_fail(out_w, out_h, error);
    }
}

}  // namespace bc
