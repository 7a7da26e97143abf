// Face-finding and crop export of a whole school of 24-megapixel portraits,
// against the time it takes only to open the same files reduced to the
// detection size.
//
//   bench_analysis [rounds] [threads] [portraits]
//
// rounds (default 3): runs of each phase, the median is shown; threads
// (default 0: every core): workers of the analysis engine and render threads
// of the export; portraits (default 200, at least 8): size of the school.
//
// The school is made once from the test photos (each enlarged with a random
// scale onto a 4000 x 6000 studio backdrop, with sensor grain, stored
// 6000 x 4000 with EXIF orientation 6 as a camera held upright writes it, JPEG
// quality 92) in $BRINDLECAST_BENCH_SCHOOL or the temporary folder, and kept
// there for the next run. Each phase runs in a child process of its own, so
// its peak resident memory (ru_maxrss) is its own:
//   decode  - open_upright_reduced(path, 1400) of every file on the pool
//   analyse - analyse_items over the school (one Detector per worker)
//   export  - export_classes of every class into an empty folder (all
//             rendered), then again (all reused through the crop index)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bench/bench_support.h"
#include "core/crops/analysis_engine.h"
#include "core/crops/crop_export.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "core/project/project.h"
#include "core/project/scanner.h"

namespace {

using bc::bench::data_dir;
using bc::bench::median;
using bc::bench::peak_rss_kib;

using Clock = std::chrono::steady_clock;

constexpr int UPRIGHT_W = 4000;
constexpr int UPRIGHT_H = 6000;
constexpr int PER_CLASS = 25;
const char* const PHOTOS[] = {"obama.jpg",       "obama2.jpg", "32bit.png",          "biden.jpg",
                              "obama_small.jpg", "camera.png", "alex-lacamoire.png", "astronaut.png"};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One portrait of the school: the photo enlarged onto the backdrop, grain,
// turned to the stored orientation of an upright camera.
void make_portrait(const QString& photo, const QString& target, unsigned seed) {
    using vips::VImage;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    VImage source = VImage::new_from_file(QFile::encodeName(photo).constData());
    source = source.colourspace(VIPS_INTERPRETATION_sRGB);
    if (source.bands() == 4)
        source = source.flatten(VImage::option()->set("background", std::vector<double>{200, 200, 200}));
    const double fit = std::min(double(UPRIGHT_W) / source.width(), double(UPRIGHT_H) / source.height());
    const double scale = fit * (0.8 + 0.2 * spread(random));
    VImage big = source.cast(VIPS_FORMAT_UCHAR).resize(scale);
    const int w = std::min(big.width(), UPRIGHT_W), h = std::min(big.height(), UPRIGHT_H);
    big = big.extract_area(0, 0, w, h);
    const int x = int((UPRIGHT_W - w) * spread(random));
    const int y = int((UPRIGHT_H - h) * spread(random));
    VImage upright = big.embed(
        x, y, UPRIGHT_W, UPRIGHT_H,
        VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", std::vector<double>{196, 198, 202}));
    VImage grain = VImage::gaussnoise(UPRIGHT_W, UPRIGHT_H, VImage::option()->set("sigma", 5.0)->set("mean", 0.0));
    upright = (upright.cast(VIPS_FORMAT_FLOAT) + grain).cast(VIPS_FORMAT_UCHAR);
    VImage stored =
        upright.rot(VIPS_ANGLE_D270).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    stored.set("orientation", 6);
    const QString partial = target + ".partial.jpg";
    stored.jpegsave(QFile::encodeName(partial).constData(), VImage::option()->set("Q", 92));
    QFile::remove(target);
    QFile::rename(partial, target);
}

// The school folder, made when it is not complete yet.
QString school(int portraits) {
    QString root = qEnvironmentVariable("BRINDLECAST_BENCH_SCHOOL");
    if (root.isEmpty()) root = QDir::tempPath() + QString("/brindlecast-bench-school-v1-%1").arg(portraits);
    const QString marker = root + "/.complete";
    if (QFileInfo::exists(marker)) return root;

    std::printf("making the school: %d portraits of %d x %d in %s (once)...\n", portraits, UPRIGHT_H, UPRIGHT_W,
                qPrintable(root));
    std::fflush(stdout);
    bc::ensure_vips();
    std::vector<std::pair<QString, QString>> jobs;  // photo, target
    for (int i = 0; i < portraits; ++i) {
        const QString photo = data_dir() + "/photos/" + PHOTOS[i % std::size(PHOTOS)];
        const int klass = i / PER_CLASS;
        const QString dir = root + QString("/Grade %1/%1%2").arg(5 + klass / 4).arg(QChar('A' + klass % 4));
        QDir().mkpath(dir);
        jobs.emplace_back(photo,
                          dir + QString("/%1_learner-%2.jpg").arg(i % PER_CLASS + 1, 2, 10, QChar('0')).arg(i + 1));
    }
    const auto start = Clock::now();
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    bc::set_image_threads(1);
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
                if (!QFileInfo::exists(jobs[i].second)) make_portrait(jobs[i].first, jobs[i].second, unsigned(i));
            }
        });
    for (auto& t : pool) t.join();
    bc::set_image_threads(0);
    QFile f(marker);
    f.open(QIODevice::WriteOnly);
    std::printf("made in %.1f s\n", ms_since(start) / 1000.0);
    return root;
}

struct School {
    bc::Project project;
    std::vector<bc::CropItem*> items;
};

School load_school(const QString& root) {
    School s;
    for (const bc::ClassFolder& folder : bc::scan_source(root))
        s.project.classes.push_back(bc::ClassJob::from_folder(folder));
    for (bc::ClassJob& job : s.project.classes)
        for (bc::CropItem& item : job.items) s.items.push_back(&item);
    s.project.settings.crop.model_path = data_dir() + "/models/face_detection_yunet_2023mar.onnx";
    return s;
}

// ---------------------------------------------------------------- phases

// Prints "<median ms per portrait> <second figure> <peak KiB> <note>".
int child(const std::string& phase, const QString& root, int rounds, int threads) {
    bc::ensure_vips();
    School s = load_school(root);
    const int n = int(s.items.size());
    std::vector<double> first, second;
    long extra = 0;

    if (phase == "decode") {
        const int workers = bc::worker_count(threads);
        const bc::ScopedThreadShare share(workers);
        for (int r = 0; r < rounds; ++r) {
            std::atomic<int> next{0};
            const auto start = Clock::now();
            std::vector<std::thread> pool;
            for (int w = 0; w < workers; ++w)
                pool.emplace_back([&] {
                    for (int i; (i = next.fetch_add(1)) < n;) {
                        const bc::FitResult fit =
                            bc::open_upright_reduced(s.items[size_t(i)]->path, bc::DETECT_MAX_SIDE);
                        if (fit.full_width != UPRIGHT_W) std::fprintf(stderr, "unexpected size\n");
                    }
                });
            for (auto& t : pool) t.join();
            first.push_back(ms_since(start) / n);
        }
    } else if (phase == "analyse") {
        bc::AnalysisOptions o;
        o.threads = threads;
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            const bc::AnalysisReport report = bc::analyse_items(s.items, s.project.settings, o);
            first.push_back(ms_since(start) / n);
            extra = report.found;
        }
    } else if (phase == "export") {
        bc::analyse_items(s.items, s.project.settings, {});
        std::vector<const bc::ClassJob*> jobs;
        for (const bc::ClassJob& job : s.project.classes) jobs.push_back(&job);
        bc::ClassExportOptions o;
        o.threads = threads;
        for (int r = 0; r < rounds; ++r) {
            QTemporaryDir home, out;
            qputenv("HOME", QFile::encodeName(home.path()));  // an empty crop index
            auto start = Clock::now();
            auto results = bc::export_classes(jobs, out.path(), s.project.settings.crop, o);
            first.push_back(ms_since(start) / n);
            start = Clock::now();
            results = bc::export_classes(jobs, out.path(), s.project.settings.crop, o);
            second.push_back(ms_since(start) / n);
            extra = 0;
            for (const auto& c : results) extra += c.stats.reused;
        }
    } else {
        return 2;
    }
    std::printf("%.3f %.3f %ld %ld\n", median(first), median(second), peak_rss_kib(), extra);
    return 0;
}

struct Result {
    double ms = 0, ms2 = 0;
    long peak_kib = 0, extra = 0;
};

Result run_child(const std::string& self, const std::string& phase, const QString& root, int rounds, int threads) {
    Result result;
    const std::string out = bc::bench::run_child(self, {"--child", phase, QFile::encodeName(root).toStdString(),
                                                        std::to_string(rounds), std::to_string(threads)});
    if (std::sscanf(out.c_str(), "%lf %lf %ld %ld", &result.ms, &result.ms2, &result.peak_kib, &result.extra) != 4)
        std::fprintf(stderr, "phase %s gave no result\n", phase.c_str());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "--child")
        return child(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int threads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const int portraits = argc > 3 ? std::max(8, std::atoi(argv[3])) : 200;
    if (!QFileInfo::exists(data_dir() + "/photos/obama.jpg") ||
        !QFileInfo::exists(data_dir() + "/models/face_detection_yunet_2023mar.onnx")) {
        std::fprintf(stderr, "test data not found in %s\n", qPrintable(data_dir()));
        return 1;
    }
    const std::string me = bc::bench::own_path(argv[0]);

    const QString root = school(portraits);
    qint64 bytes = 0;
    int files = 0;
    for (const bc::ClassFolder& f : bc::scan_source(root))
        for (const QString& p : f.images) {
            bytes += QFileInfo(p).size();
            ++files;
        }
    const int workers = bc::worker_count(threads);
    std::printf("%d portraits, %.1f MB of JPEG (%.1f MB each); %d cores, %d workers; median of %d rounds\n\n", files,
                bytes / 1e6, bytes / 1e6 / std::max(1, files), std::max(1, int(std::thread::hardware_concurrency())),
                workers, rounds);

    run_child(me, "decode", root, 1, threads);  // files into the page cache
    const Result decode = run_child(me, "decode", root, rounds, threads);
    const Result analyse = run_child(me, "analyse", root, rounds, threads);
    const Result exported = run_child(me, "export", root, rounds, threads);

    std::printf("%-52s %8.1f ms / portrait   peak %7.1f MiB\n", "decode only (open_upright_reduced 1400)", decode.ms,
                decode.peak_kib / 1024.0);
    std::printf("%-52s %8.1f ms / portrait   peak %7.1f MiB   faces found %ld of %d\n", "analysis (analyse_items)",
                analyse.ms, analyse.peak_kib / 1024.0, analyse.extra, files);
    std::printf("%-52s %8.1f ms / portrait   peak %7.1f MiB\n", "export, every crop rendered (export_classes)",
                exported.ms, exported.peak_kib / 1024.0);
    std::printf("%-52s %8.2f ms / portrait   (%ld reused)\n", "export again, every crop reused", exported.ms2,
                exported.extra);
    if (decode.ms > 0) std::printf("\nanalysis / decode only: %.2fx (goal: 1.5x or less)\n", analyse.ms / decode.ms);
    return 0;
}
