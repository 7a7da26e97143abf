// Face detection on 24-megapixel portraits, the pass over the whole picture
// at 1400, 960 and 640 pixels (Detector::detect_by_passes) against the
// two-step detection (locate at 640, measure again at the 1400 scale around
// the face: Detector::detect).
//
//   bench_detector_two_step [portraits] [rounds] [margin]
//
// The portraits (default 24) are the first files of the school bench_analysis
// makes ($BRINDLECAST_BENCH_SCHOOL or the temporary folder), or, without it,
// portraits made here from the test photo. margin (default REFINE_MARGIN)
// is the neighbourhood's growth in face sizes per side. Each is opened reduced to 1400
// pixels once, before timing; only detection is timed, with one OpenCV
// thread. Each way then runs again in a child process of its own with 15
// detectors on 15 threads, for its peak resident memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bench/bench_images.h"
#include "bench/bench_support.h"
#include "core/crops/crop_geometry.h"
#include "core/faces/detector.h"
#include "core/imaging/image.h"

namespace {

using bc::bench::median;
using Clock = std::chrono::steady_clock;

// Sets both the number of detectors and the number of threads in memory_child, where thread w uses
// only detectors[w]; the two must stay equal so that no detector is shared.
constexpr int MEMORY_WORKERS = 15;
// Set in main before any detector is built. A child process starts again from this initial value,
// so the parent hands the margin over on the command line.
double g_margin = bc::REFINE_MARGIN;

// Files made here live in the caller's temporary folder and vanish with it, so that folder must
// outlast every child that reads them. A school with fewer files than asked for gives a shorter
// list.
std::vector<QString> portraits(int count, QTemporaryDir& made) {
    QString root = qEnvironmentVariable("BRINDLECAST_BENCH_SCHOOL");
    if (root.isEmpty()) root = QDir::tempPath() + "/brindlecast-bench-school-v1-200";
    std::vector<QString> files;
    if (QFileInfo::exists(root + "/.complete")) {
        QDirIterator it(root, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files.push_back(it.next());
        // QDirIterator promises no order; sorting before the cut makes the same count pick the
        // same portraits on every run.
        std::sort(files.begin(), files.end());
        if (int(files.size()) > count) files.resize(size_t(count));
        std::printf("%zu portraits of the school in %s\n", files.size(), qPrintable(root));
        return files;
    }
    std::printf("no school in %s (bench_analysis makes one): %d portraits made here\n", qPrintable(root), count);
    for (int i = 0; i < count; ++i) {
        const QString path = made.filePath(QString("p%1.jpg").arg(i));
        bc::bench::make_photo_jpeg(path, 4000, 6000);
        files.push_back(path);
    }
    return files;
}

// Result i belongs to files[i], and time_child relies on this to name a portrait. All the reduced
// pictures stay in memory together.
std::vector<bc::FitResult> open_all(const std::vector<QString>& files) {
    std::vector<bc::FitResult> reduced;
    for (const QString& f : files) reduced.push_back(bc::open_upright_reduced(f, bc::DETECT_MAX_SIDE));
    return reduced;
}

bc::CropSettings settings() {
    bc::CropSettings s;
    s.model_path = bc::bench::data_dir() + "/models/face_detection_yunet_2023mar.onnx";
    return s;  // the default chain: YuNet first, then Haar
}

std::optional<bc::Head> run(bc::Detector& d, const bc::FitResult& r, bool two_step) {
    return two_step ? d.detect(r).head : d.detect_by_passes(r).head;
}

// One detector, one OpenCV thread: ms per portrait of each way.
int time_child(const std::vector<QString>& files, int rounds) {
    bc::set_detector_threads(1);
    const std::vector<bc::FitResult> reduced = open_all(files);
    bc::Detector detector(settings());
    detector.refine_margin = g_margin;
    // An unset, non-numeric or zero variable reads as 0 and leaves the detector's own minimum in
    // place.
    if (const int m = qEnvironmentVariableIntValue("BC_REFINE_MIN_SIDE")) detector.refine_min_side = m;
    double worst_frame = 0.0;
    int found[2] = {0, 0};
    // This untimed pass compares the results, and also gets any first-use work of the detector
    // done before the clock starts.
    for (const bc::FitResult& r : reduced) {
        const auto a = detector.detect_by_passes(r).head;
        const auto b = detector.detect(r).head;
        found[0] += a.has_value();
        found[1] += b.has_value();
        // A frame difference needs a head from both ways; a face that only one way finds shows up
        // just in the two counts.
        if (a && b) {
            const bc::Rect fa = bc::compute_crop(*a, r.full_width, r.full_height, bc::CropSettings{});
            const bc::Rect fb = bc::compute_crop(*b, r.full_width, r.full_height, bc::CropSettings{});
            // The largest of the four differences counts: 0.2, 0.1, 0.6 and 0.3 give 0.6, which is
            // over the 0.5 limit and gets a line of its own. The file name comes from the position
            // of r within reduced.
            const double dev = std::max(
                {std::fabs(fa.x - fb.x), std::fabs(fa.y - fb.y), std::fabs(fa.w - fb.w), std::fabs(fa.h - fb.h)});
            if (dev > 0.5)
                std::printf("  %s: frames %.3f px apart (scores %.3f / %.3f, head widths %.1f / %.1f)\n",
                            qPrintable(QFileInfo(files[size_t(&r - reduced.data())]).fileName()), dev, a->score,
                            b->score, a->width, b->width);
            worst_frame = std::max(worst_frame, dev);
        }
    }
    std::printf("faces found: %d whole-picture passes, %d two-step, of %zu; largest frame difference %.3f px\n",
                found[0], found[1], reduced.size(), worst_frame);
    for (const bool two_step : {false, true}) {
        std::vector<double> per_portrait;
        for (int round = 0; round < rounds; ++round) {
            const auto t0 = Clock::now();
            for (const bc::FitResult& r : reduced) (void)run(detector, r, two_step);
            // One sample is the mean over a whole round: 24 portraits in 2400 ms give 100 ms. The
            // median is then taken over the rounds, not over single portraits.
            per_portrait.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() /
                                   double(reduced.size()));
        }
        std::printf("%-28s %8.1f ms per portrait (median of %d rounds, 1 OpenCV thread)\n",
                    two_step ? "two-step (640 + window)" : "whole picture (1400/960/640)", median(per_portrait),
                    rounds);
    }
    return 0;
}

// MEMORY_WORKERS detectors on as many threads over every portrait.
int memory_child(const std::vector<QString>& files, bool two_step) {
    bc::set_detector_threads(1);
    const std::vector<bc::FitResult> reduced = open_all(files);
    // A peak never falls, so this reading already holds the cost of opening the portraits, and the
    // final peak cannot be lower. If the detectors need less than the opening did, the two figures
    // come out alike.
    const long before = bc::bench::peak_rss_kib();
    std::vector<std::unique_ptr<bc::Detector>> detectors;
    for (int w = 0; w < MEMORY_WORKERS; ++w) {
        // Built before the clock starts, so construction adds to the peak but not to the wall
        // time.
        detectors.push_back(std::make_unique<bc::Detector>(settings()));
        detectors.back()->refine_margin = g_margin;
        if (const int m = qEnvironmentVariableIntValue("BC_REFINE_MIN_SIDE")) detectors.back()->refine_min_side = m;
    }
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    // w is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and stays alive until the joins.
    for (int w = 0; w < MEMORY_WORKERS; ++w)
        pool.emplace_back([&, w] {
            // Each worker covers every portrait but starts at its own offset: with 24 portraits,
            // worker 14 takes 14 to 23, then 0 to 13.
            for (size_t i = 0; i < reduced.size(); ++i)
                (void)run(*detectors[size_t(w)], reduced[(i + size_t(w)) % reduced.size()], two_step);
        });
    for (auto& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-28s peak %7.0f MiB (%6.0f MiB before the detectors), %d detectors, %.2f s wall\n",
                two_step ? "two-step (640 + window)" : "whole picture (1400/960/640)",
                bc::bench::peak_rss_kib() / 1024.0, before / 1024.0, MEMORY_WORKERS, seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!QFileInfo::exists(settings().model_path)) {
        std::fprintf(stderr, "test data not found in %s\n", qPrintable(bc::bench::data_dir()));
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--time" || mode == "--memory") {
        // Children: the files follow the mode.
        std::vector<QString> files;
        // Child arguments are the mode, then the rounds or the way, then the margin, then the
        // files; the lists built at the end of main must keep this order.
        g_margin = std::atof(argv[3]);
        for (int i = 4; i < argc; ++i) files.push_back(QString::fromLocal8Bit(argv[i]));
        if (mode == "--time") return time_child(files, std::max(1, std::atoi(argv[2])));
        return memory_child(files, std::string(argv[2]) == "two-step");
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    g_margin = argc > 3 ? std::atof(argv[3]) : bc::REFINE_MARGIN;
    std::printf("neighbourhood: the face box grown by %.2f face sizes per side\n", g_margin);
    QTemporaryDir made;
    const std::vector<QString> files = portraits(count, made);
    std::vector<std::string> paths;
    // Encoded here and decoded with fromLocal8Bit in the child; the two must stay a matching pair.
    for (const QString& f : files) paths.push_back(QFile::encodeName(f).toStdString());
    const std::string self = bc::bench::own_path(argv[0]);

    std::vector<std::string> args = {"--time", std::to_string(rounds), std::to_string(g_margin)};
    args.insert(args.end(), paths.begin(), paths.end());
    std::fputs(bc::bench::run_child(self, args).c_str(), stdout);
    // Each way gets a fresh process, because the peak left by the first would hide that of the
    // second.
    for (const char* way : {"passes", "two-step"}) {
        args = {"--memory", way, std::to_string(g_margin)};
        args.insert(args.end(), paths.begin(), paths.end());
        std::fputs(bc::bench::run_child(self, args).c_str(), stdout);
    }
    return 0;
}
