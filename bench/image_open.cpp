// Opening a 24-megapixel JPEG for detection (1400 pixels on the long side):
// full decode + fit_within versus open_upright_reduced (shrink-on-load).
//
//   bench_image_open [runs] [threads]
//
// Makes a 6000 x 4000 JPEG in a temporary folder (a test photo enlarged,
// with grain, or a synthetic picture when the test data is absent), then runs
// each way in a child process of its own, so that each peak resident memory
// (ru_maxrss) belongs to one way only. Prints every way's median time, the
// ratio, and the peak memory, with libvips' default thread count and with
// one thread (as when the analysis engine runs one worker per core).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <QDir>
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

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;
constexpr int SIDE = 1400;

QString test_photo() {
    const QString path = bc::bench::data_dir() + "/photos/obama.jpg";
    return QFileInfo::exists(path) ? path : QString();
}

// One way, several runs, in this (child) process. Prints one line:
// "<median ms> <peak KiB> <KiB before the first open> <width>x<height>".
int child(const std::string& way, const QString& path, int runs, int threads) {
    bc::ensure_vips();
    if (threads > 0) bc::set_image_threads(threads);
    const long before = peak_rss_kib();
    std::vector<double> times;
    int w = 0, h = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bc::FitResult fit =
            way == "full" ? bc::fit_within(bc::open_upright(path), SIDE) : bc::open_upright_reduced(path, SIDE);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        w = fit.image.width();
        h = fit.image.height();
    }
    std::printf("%.1f %ld %ld %dx%d\n", median(times), peak_rss_kib(), before, w, h);
    return 0;
}

struct Result {
    double median_ms = 0;
    long peak_kib = 0;
    long base_kib = 0;
    std::string size;
};

Result run_child(const std::string& self, const std::string& way, const QString& path, int runs, int threads) {
    Result result;
    const std::string out = bc::bench::run_child(
        self, {"--child", way, QFile::encodeName(path).toStdString(), std::to_string(runs), std::to_string(threads)});
    char size[64] = {0};
    if (std::sscanf(out.c_str(), "%lf %ld %ld %63s", &result.median_ms, &result.peak_kib, &result.base_kib, size) == 4)
        result.size = size;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "--child")
        return child(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int fixed_threads = argc > 2 ? std::atoi(argv[2]) : -1;
    const std::string me = bc::bench::own_path(argv[0]);

    QTemporaryDir dir;
    const QString path = dir.filePath("large.jpg");
    std::printf("making a %d x %d JPEG (%s)...\n", WIDTH, HEIGHT,
                test_photo().isEmpty() ? "synthetic" : "test photo enlarged, with grain");
    bc::bench::make_photo_jpeg(path, WIDTH, HEIGHT);
    std::printf("file: %.1f MB; each way: %d runs in a process of its own, median time, peak resident memory\n\n",
                QFileInfo(path).size() / 1e6, runs);

    std::vector<int> thread_counts;
    if (fixed_threads >= 0)
        thread_counts = {fixed_threads};
    else
        thread_counts = {0, 1};
    for (int threads : thread_counts) {
        const Result full = run_child(me, "full", path, runs, threads);
        const Result reduced = run_child(me, "reduced", path, runs, threads);
        std::printf("libvips threads: %s\n", threads == 0 ? "default" : std::to_string(threads).c_str());
        std::printf("  %-44s %9.1f ms  peak %7.1f MiB (%.1f MiB at start)  -> %s\n", "open_upright + fit_within(1400)",
                    full.median_ms, full.peak_kib / 1024.0, full.base_kib / 1024.0, full.size.c_str());
        std::printf("  %-44s %9.1f ms  peak %7.1f MiB (%.1f MiB at start)  -> %s\n", "open_upright_reduced(1400)",
                    reduced.median_ms, reduced.peak_kib / 1024.0, reduced.base_kib / 1024.0, reduced.size.c_str());
        if (reduced.median_ms > 0 && reduced.peak_kib > reduced.base_kib)
            std::printf("  ratio: %.1fx faster, %.1fx less peak memory (%.1fx less above the start)\n\n",
                        full.median_ms / reduced.median_ms, double(full.peak_kib) / reduced.peak_kib,
                        double(full.peak_kib - full.base_kib) / (reduced.peak_kib - reduced.base_kib));
    }
    return 0;
}
