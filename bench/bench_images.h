#pragma once
// Test pictures the benchmarks make for themselves.
#include <algorithm>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <vips/vips8>

#include "bench/bench_support.h"
#include "core/imaging/image_vips.h"

namespace bc::bench {

// A width x height JPEG with the detail and size of a real photo: the test
// portrait (obama.jpg) enlarged to cover the size and cut to it, or, without
// the test data, smooth colour waves; sensor grain on top; quality 92.
inline void make_photo_jpeg(const QString& path, int width, int height) {
    using vips::VImage;
    bc::ensure_vips();
    VImage picture;
    const QString photo = data_dir() + "/photos/obama.jpg";
    if (QFileInfo::exists(photo)) {
        VImage source = VImage::new_from_file(QFile::encodeName(photo).constData());
        const double scale = std::max(double(width) / source.width(), double(height) / source.height());
        picture = source.resize(scale).extract_area(0, 0, width, height);
    } else {
        VImage xyz = VImage::xyz(width, height);
        VImage x = xyz[0].cast(VIPS_FORMAT_FLOAT), y = xyz[1].cast(VIPS_FORMAT_FLOAT);
        VImage r = (x * 0.013).sin() * 60 + (y * 0.021).sin() * 60 + 128;
        VImage g = (x * 0.007 + y * 0.011).sin() * 100 + 128;
        VImage b = (x * 0.003).sin() * (y * 0.017).sin() * 110 + 128;
        picture = VImage::bandjoin(std::vector<VImage>{r, g, b});
    }
    VImage grain = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 6.0));
    picture = (picture.cast(VIPS_FORMAT_FLOAT) + grain - 128).cast(VIPS_FORMAT_UCHAR);
    picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(QFile::encodeName(path).constData(), VImage::option()->set("Q", 92));
}

}  // namespace bc::bench
