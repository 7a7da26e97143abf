// Rendering one 1120 x 1400 crop from a 24-megapixel portrait JPEG: the whole
// picture opened upright (open_for_crop + render_crop) versus the frame cut
// in the stored orientation from only the rows it needs
// (render_crop_from_file), at full size and at half size.
//
//   bench_crop_render [runs]
//
// Makes the portrait (4000 x 6000 upright) twice in a temporary folder,
// stored 6000 x 4000 with EXIF orientation 6 and stored upright (1), then runs
// each way in a child process of its own so each peak resident memory belongs
// to one way. Prints the median CPU time per crop (all threads), the median
// wall time, and the peak memory.
#include "core/imaging/crop_render.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bench/bench_images.h"
#include "bench/bench_support.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"

namespace {

using bc::bench::median;
using bc::bench::peak_rss_kib;

constexpr int OUT_W = 1120;
constexpr int OUT_H = 1400;
// 3.04 x the output (the half-size decode is allowed), upright pixels of the
// 4000 x 6000 portrait.
const bc::Rect FRAME{301, 803, 3400, 4250};

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int child(const std::string& way, const QString& path, int runs) {
    bc::ensure_vips();
    std::vector<double> cpu, wall;
    int shrink = 1;
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpu_ms();
        const auto w0 = std::chrono::steady_clock::now();
        bc::Image crop;
        if (way == "old") {
            crop = bc::render_crop(bc::open_for_crop(path), FRAME, OUT_W, OUT_H);
        } else {
            const bc::CropFromFile r =
                bc::render_crop_from_file(path, FRAME, OUT_W, OUT_H, false, {}, way == "new1" ? 1 : 2);
            crop = r.image;
            shrink = r.shrink;
        }
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
        cpu.push_back(cpu_ms() - c0);
        if (crop.width() != OUT_W || crop.height() != OUT_H) return 1;
    }
    std::printf("%.1f %.1f %ld %d\n", median(cpu), median(wall), peak_rss_kib(), shrink);
    return 0;
}

struct Result {
    double cpu_ms = 0, wall_ms = 0;
    long peak_kib = 0;
    int shrink = 0;
};

Result run(const std::string& self, const std::string& way, const QString& path, int runs) {
    Result r;
    const std::string out =
        bc::bench::run_child(self, {"--child", way, QFile::encodeName(path).toStdString(), std::to_string(runs)});
    std::sscanf(out.c_str(), "%lf %lf %ld %d", &r.cpu_ms, &r.wall_ms, &r.peak_kib, &r.shrink);
    return r;
}

// The portrait, 4000 x 6000 upright: stored turned with EXIF 6, or upright.
void make_portrait(const QString& path, int orientation) {
    using vips::VImage;
    const QString plain = path + ".plain.jpg";
    const bool turned = orientation == 6;
    bc::bench::make_photo_jpeg(plain, turned ? 6000 : 4000, turned ? 4000 : 6000);
    VImage image = VImage::new_from_file(QFile::encodeName(plain).constData()).copy();
    image.set("orientation", orientation);
    image.jpegsave(QFile::encodeName(path).constData(), VImage::option()->set("Q", 92));
    QFile::remove(plain);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--child")
        return child(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string me = bc::bench::own_path(argv[0]);
    QTemporaryDir dir;
    std::printf("crop %d x %d from a frame of %.0f x %.0f (%.1fx), %d runs per way, each way in its own process\n\n",
                OUT_W, OUT_H, FRAME.w, FRAME.h, FRAME.w / OUT_W, runs);
    for (int orientation : {6, 1}) {
        const QString path = dir.filePath(QString("portrait_%1.jpg").arg(orientation));
        make_portrait(path, orientation);
        std::printf("24 MP portrait, EXIF %d, %.1f MB\n", orientation, QFileInfo(path).size() / 1e6);
        const Result old_way = run(me, "old", path, runs);
        const Result full = run(me, "new1", path, runs);
        const Result half = run(me, "new2", path, runs);
        auto line = [&](const char* name, const Result& r) {
            std::printf("  %-44s CPU %7.1f ms  wall %7.1f ms  peak %6.1f MiB", name, r.cpu_ms, r.wall_ms,
                        r.peak_kib / 1024.0);
            if (r.cpu_ms > 0 && &r != &old_way) std::printf("  (%.1fx less CPU)", old_way.cpu_ms / r.cpu_ms);
            std::printf("\n");
        };
        line("open_for_crop + render_crop", old_way);
        line("render_crop_from_file, full-size decode", full);
        line(half.shrink == 2 ? "render_crop_from_file, half-size decode" : "render_crop_from_file (no half size!)",
             half);
        std::printf("\n");
    }
    return 0;
}
