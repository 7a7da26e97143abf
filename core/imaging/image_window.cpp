// Part of a resampled picture, for pictures placed so large that the whole
// resampled result is not held at once (a composite's background): each
// band is resampled from only the input it needs.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/imaging/image_vips.h"
#include "core/imaging/imaging_internal.h"

namespace bc {

vips::VImage resample_window(const vips::VImage& image, int width, int height, const QRect& window) {
    ensure_vips();
    width = std::max(1, width);
    height = std::max(1, height);
    const double step_x = static_cast<double>(image.width()) / width;
    const double step_y = static_cast<double>(image.height()) / height;
    // The input an output span [first, first + count) reaches, with the
    // Lanczos-3 support (widened by a reduction) and a pixel to spare.
    auto reach = [](int first, int count, double step, int size) {
        const int margin = static_cast<int>(std::ceil(3.0 * std::max(1.0, step))) + 2;
        const int lo = std::clamp(static_cast<int>(std::floor(first * step)) - margin, 0, size - 1);
        const int hi = std::clamp(static_cast<int>(std::ceil((first + count) * step)) + margin, lo + 1, size);
        return std::pair{lo, hi};
    };
    const auto [x0, x1] = reach(window.x(), window.width(), step_x, image.width());
    const auto [y0, y1] = reach(window.y(), window.height(), step_y, image.height());
    const vips::VImage part = image.extract_area(x0, y0, x1 - x0, y1 - y0);
    return detail::resample_offset(part, window.x() * step_x - x0, window.y() * step_y - y0, step_x, step_y,
                                   std::max(1, window.width()), std::max(1, window.height()));
}

}  // namespace bc
