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

namespace bc {

using vips::VImage;

namespace {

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

}  // namespace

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

namespace {

// The frame rendered to out_w x out_h as the steps of render_crop describe
// it, with one bound: the working canvas never exceeds twice the larger of
// the picture and the output on either side. A frame beyond that (a mistyped
// or hostile project: 100000 x 125000 px around a 320 x 400 photo) is built
// at a reduced scale, the picture shrunk to match, which gives the same
// image without gigabytes of pad.
VImage render_frame(const Image& source, const Rect& rect, int out_w, int out_h, bool keep_alpha) {
    const long long x = round_even(rect.x);
    const long long y = round_even(rect.y);
    const long long w = std::max<long long>(1, round_even(rect.w));
    const long long h = std::max<long long>(1, round_even(rect.h));

    const bool transparent = keep_alpha && source.has_alpha();
    const std::vector<double> pad =
        transparent ? std::vector<double>{255, 255, 255, 0} : std::vector<double>{255, 255, 255};
    VImage src = vips_of(source);
    if (!transparent && src.bands() != 3) src = src.extract_band(0, VImage::option()->set("n", 3));
    const long long src_w = source.empty() ? 0 : src.width();
    const long long src_h = source.empty() ? 0 : src.height();

    const double cap_w = 2.0 * static_cast<double>(std::max<long long>(out_w, src_w));
    const double cap_h = 2.0 * static_cast<double>(std::max<long long>(out_h, src_h));
    const double k =
        (w > cap_w || h > cap_h) ? std::min(cap_w / static_cast<double>(w), cap_h / static_cast<double>(h)) : 1.0;
    auto scaled = [k](long long v) { return k == 1.0 ? v : round_even(static_cast<double>(v) * k); };
    const int cw = static_cast<int>(std::max<long long>(1, scaled(w)));
    const int ch = static_cast<int>(std::max<long long>(1, scaled(h)));

    // The frame as rectangle: the picture where it covers it, pad elsewhere.
    // On a transparent canvas the source keeps its own pixels and alpha
    // (laying a picture over nothing leaves the picture).
    const long long sx0 = std::max(0LL, x);
    const long long sy0 = std::max(0LL, y);
    const long long sx1 = std::min(src_w, x + w);
    const long long sy1 = std::min(src_h, y + h);
    VImage canvas;
    if (!source.empty() && sx1 > sx0 && sy1 > sy0) {
        VImage part = src.extract_area(static_cast<int>(sx0), static_cast<int>(sy0), static_cast<int>(sx1 - sx0),
                                       static_cast<int>(sy1 - sy0));
        long long left = sx0 - x, top = sy0 - y;
        if (k != 1.0) {
            const int pw = static_cast<int>(std::max<long long>(1, scaled(sx1 - sx0)));
            const int ph = static_cast<int>(std::max<long long>(1, scaled(sy1 - sy0)));
            part = resample_vips(part, pw, ph);
            left = std::min<long long>(scaled(left), cw - 1);
            top = std::min<long long>(scaled(top), ch - 1);
        }
        canvas = place(part, static_cast<int>(left), static_cast<int>(top), cw, ch, pad);
    } else {
        canvas = plain(cw, ch, pad);
    }

    // Decisions on the frame as asked, sizes of the canvas as built.
    if (w == out_w && h == out_h && k == 1.0) return canvas;
    if (std::abs(static_cast<double>(w) / static_cast<double>(h) - static_cast<double>(out_w) / out_h) < 0.012)
        return resample_vips(canvas, out_w, out_h);
    const double scale = std::min(static_cast<double>(out_w) / static_cast<double>(w),
                                  static_cast<double>(out_h) / static_cast<double>(h));
    const int nw = static_cast<int>(std::clamp<long long>(round_even(static_cast<double>(w) * scale), 1, out_w));
    const int nh = static_cast<int>(std::clamp<long long>(round_even(static_cast<double>(h) * scale), 1, out_h));
    VImage frame = resample_vips(canvas, nw, nh);
    return place(frame, (out_w - nw) / 2, (out_h - nh) / 2, out_w, out_h, pad);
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
    } catch (const vips::VError&) {
        // libvips' own text ("embed: parameter height not set") means nothing
        // to the operator.
        vips_error_clear();
        throw BrindlecastError(QString("The crop could not be made at %1 \u00d7 %2 px: there is not enough free "
                                       "memory, or the frame is unusable. Check the crop height on Photos and the "
                                       "frame on Crops.")
                                   .arg(out_w)
                                   .arg(out_h));
    }
}

}  // namespace bc
