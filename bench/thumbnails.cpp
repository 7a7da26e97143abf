// Thumbnails of a class of 40 portraits of 24 megapixels, as the Crops page
// makes them: time to the first and to the last thumbnail, and peak memory.
//
//   bench_thumbnails [runs] [portraits]
//
// Makes one 4000 x 6000 JPEG (a test photo enlarged with libvips, with
// grain) and copies it under 40 names, then measures each way in a child
// process of its own, so each peak resident memory belongs to one way only:
//   full        one thread, every file decoded whole, reduced to 900, cut
//   worker:1    the thumbnail worker on one render thread (shrink-on-load)
//   worker:8    the thumbnail worker on 8 render threads
//   worker:0    the thumbnail worker with its default thread count
//   preview     the crop canvas's preview of one portrait (opened on the GUI
//               thread when a row is selected), for comparison
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "bench/bench_support.h"
#include "core/imaging/image.h"
#include "core/imaging/image_qt.h"
#include "core/imaging/image_vips.h"
#include "ui/canvases/crop_view.h"
#include "ui/workers/thumb_worker.h"

namespace {

using bc::bench::median;
using bc::bench::peak_rss_kib;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 6000;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void make_large_jpeg(const QString& path) {
    using vips::VImage;
    bc::ensure_vips();
    const QString photo = bc::bench::data_dir() + "/photos/obama.jpg";
    VImage picture;
    if (QFileInfo::exists(photo)) {
        VImage source = VImage::new_from_file(QFile::encodeName(photo).constData());
        const double scale = std::max(double(WIDTH) / source.width(), double(HEIGHT) / source.height());
        picture = source.resize(scale).extract_area(0, 0, WIDTH, HEIGHT);
    } else {
        VImage xyz = VImage::xyz(WIDTH, HEIGHT);
        VImage x = xyz[0].cast(VIPS_FORMAT_FLOAT), y = xyz[1].cast(VIPS_FORMAT_FLOAT);
        picture = VImage::bandjoin(std::vector<VImage>{(x * 0.013).sin() * 100 + 128, (y * 0.01).sin() * 100 + 128,
                                                       (x * 0.003 + y * 0.007).sin() * 100 + 128});
    }
    VImage grain = VImage::gaussnoise(WIDTH, HEIGHT, VImage::option()->set("sigma", 6.0));
    picture = (picture.cast(VIPS_FORMAT_FLOAT) + grain - 128).cast(VIPS_FORMAT_UCHAR);
    picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(QFile::encodeName(path).constData(), VImage::option()->set("Q", 92));
}

std::vector<bc::CropItem> class_items(const QString& folder) {
    std::vector<bc::CropItem> items;
    for (const QString& name : QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name)) {
        bc::CropItem item;
        item.path = folder + "/" + name;
        item.name = name;
        item.img_w = WIDTH;
        item.img_h = HEIGHT;
        item.rect = {1000, 800, 2000, 2500};
        item.analysed = true;
        items.push_back(item);
    }
    return items;
}

// One way, several runs, in this (child) process. Prints
// "<median first ms> <median last ms> <thumbnails> <peak KiB> <KiB at start>".
int child(const std::string& way, const QString& folder, int runs) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_thumbnails";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    bc::ensure_vips();
    const std::vector<bc::CropItem> items = class_items(folder);
    const long before = peak_rss_kib();
    std::vector<double> firsts, lasts;
    int count = 0;
    for (int run = 0; run < runs; ++run) {
        count = 0;
        double first = 0, last = 0;
        const auto start = Clock::now();
        if (way == "full") {
            for (const bc::CropItem& item : items) {
                const bc::FitResult fit = bc::fit_within(bc::open_upright(item.path), bc::THUMB_SOURCE_MAX);
                const bc::Rect r{item.rect.x * fit.scale, item.rect.y * fit.scale, item.rect.w * fit.scale,
                                 item.rect.h * fit.scale};
                const QImage image =
                    bc::image_to_qimage(bc::render_crop(fit.image, r, bc::thumb_width(0.8), bc::THUMB_H));
                if (!image.isNull() && count++ == 0) first = ms_since(start);
            }
            last = ms_since(start);
        } else if (way == "preview") {
            bc::CACHE.clear();
            const QPixmap pixmap = bc::CACHE.get(items[size_t(run) % items.size()].path);
            first = last = ms_since(start);
            count = pixmap.isNull() ? 0 : 1;
        } else {
            bc::ThumbWorker worker(items, 0.8);
            worker.set_threads(std::atoi(way.substr(way.find(':') + 1).c_str()));
            QObject::connect(&worker, &bc::ThumbWorker::ready, &app, [&](int, const QImage&) {
                const double t = ms_since(start);
                if (count++ == 0) first = t;
                last = t;
            });
            QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);
            worker.start();
            app.exec();
        }
        firsts.push_back(first);
        lasts.push_back(last);
    }
    std::printf("%.1f %.1f %d %ld %ld\n", median(firsts), median(lasts), count, peak_rss_kib(), before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--child")
        return child(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int portraits = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const std::string me = bc::bench::own_path(argv[0]);

    QTemporaryDir dir;
    const QString first = dir.filePath("portrait_00.jpg");
    std::printf("making a %d x %d JPEG and %d copies of it...\n", WIDTH, HEIGHT, portraits);
    make_large_jpeg(first);
    for (int i = 1; i < portraits; ++i)
        QFile::copy(first, dir.filePath(QString("portrait_%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
    std::printf("file: %.1f MB; %d runs per way, medians; %d cores\n\n", QFileInfo(first).size() / 1e6, runs,
                QThread::idealThreadCount());

    for (const std::string way : {"full", "worker:1", "worker:8", "worker:0", "preview"}) {
        const std::string out = bc::bench::run_child(
            me, {"--child", way, QFile::encodeName(dir.path()).toStdString(), std::to_string(runs)});
        double first_ms = 0, last_ms = 0;
        int count = 0;
        long peak = 0, base = 0;
        if (std::sscanf(out.c_str(), "%lf %lf %d %ld %ld", &first_ms, &last_ms, &count, &peak, &base) != 5) {
            std::printf("  %-10s failed: %s\n", way.c_str(), out.c_str());
            continue;
        }
        std::printf("  %-10s first %8.1f ms   last %8.1f ms   %2d images   peak %7.1f MiB (%.1f MiB at start)\n",
                    way.c_str(), first_ms, last_ms, count, peak / 1024.0, base / 1024.0);
    }
    return 0;
}
