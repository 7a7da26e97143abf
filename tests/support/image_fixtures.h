#pragma once
// Picture files made on the fly for the imaging tests, written with libvips
// directly so they do not depend on the code under test.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "tests/support/test_support.h"  // read_all, write_all

namespace bc::test {

using vips::VImage;

inline std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A w x h sRGB picture of four flat quadrants: red top-left, green top-right,
// blue bottom-left, white bottom-right. Survives JPEG compression.
inline VImage quadrants(int w, int h) {
    ensure_vips();
    VImage x = VImage::xyz(w, h)[0];
    VImage y = VImage::xyz(w, h)[1];
    VImage right = x >= w / 2;
    VImage bottom = y >= h / 2;
    VImage red = VImage::black(w, h).new_from_image(std::vector<double>{255, 0, 0});
    VImage green = red.new_from_image(std::vector<double>{0, 255, 0});
    VImage blue = red.new_from_image(std::vector<double>{0, 0, 255});
    VImage white = red.new_from_image(std::vector<double>{255, 255, 255});
    VImage top_row = right.ifthenelse(green, red);
    VImage bottom_row = right.ifthenelse(white, blue);
    return bottom.ifthenelse(bottom_row, top_row)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Smooth detail: sums of sines, in all three bands, so resampling differences
// stay small but shifts of a pixel show.
inline VImage detail_picture(int w, int h) {
    ensure_vips();
    VImage xyz = VImage::xyz(w, h);
    VImage x = xyz[0].cast(VIPS_FORMAT_FLOAT);
    VImage y = xyz[1].cast(VIPS_FORMAT_FLOAT);
    const double fx = 2 * 3.14159265 / std::max(16.0, w / 23.0);
    const double fy = 2 * 3.14159265 / std::max(16.0, h / 17.0);
    VImage r = ((x * fx).sin() * 60 + (y * fy).sin() * 60) + 128;
    VImage g = ((x * (fx * 0.7) + y * (fy * 0.5)).sin() * 100) + 128;
    VImage b = ((x * (fx * 0.3)).sin() * ((y * (fy * 0.9)).sin()) * 110) + 128;
    return VImage::bandjoin(std::vector<VImage>{r, g, b})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A copy of the picture carrying an EXIF / TIFF orientation tag.
inline VImage with_orientation(const VImage& image, int orientation) {
    VImage copy = image.copy();
    copy.set("orientation", orientation);
    return copy;
}

// Where upright pixel (x, y) of a picture stored w x h with this orientation
// comes from, as the EXIF standard defines the eight values.
inline std::pair<int, int> stored_position(int orientation, int x, int y, int w, int h) {
    switch (orientation) {
    case 2:
        return {w - 1 - x, y};
    case 3:
        return {w - 1 - x, h - 1 - y};
    case 4:
        return {x, h - 1 - y};
    case 5:
        return {y, x};
    case 6:
        return {y, h - 1 - x};
    case 7:
        return {w - 1 - y, h - 1 - x};
    case 8:
        return {w - 1 - y, x};
    default:
        return {x, y};
    }
}

// Mean and largest absolute difference of two images of one size and layout.
struct Difference {
    double mean = 0.0;
    int max = 0;
};
inline Difference difference(const Image& a, const Image& b) {
    Difference d;
    if (a.width() != b.width() || a.height() != b.height() || a.bands() != b.bands()) {
        d.mean = d.max = 1000;
        return d;
    }
    long long sum = 0;
    const std::size_t n = a.byte_size();
    for (std::size_t i = 0; i < n; ++i) {
        const int diff = std::abs(int(a.data()[i]) - int(b.data()[i]));
        sum += diff;
        d.max = std::max(d.max, diff);
    }
    d.mean = n ? double(sum) / n : 0.0;
    return d;
}

}  // namespace bc::test
