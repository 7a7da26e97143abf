// Face-finding of the desktop against the command line's, on the same
// 24-megapixel portraits.
//
//   bench_desktop_face_finding [rounds] [portraits]
//
// rounds (default 5): runs of each way, alternated, each in a child process
// of its own so its peak resident memory (ru_maxrss) is its own; the median
// time and the median peak are shown. portraits (default 40, at least 4).
//
//   desktop - the Photos page on a project of the school: "Find faces and
//             crop" pressed, timed until analysisFinished; the page's worker
//             analyses its copies on the engine's pool and the page applies
//             every frame on the GUI thread (face matching cannot prepare
//             here and drops out at once, as on a machine without its model)
//   command - analyse_items over the project's items, as brindlecast-batch
//             crop calls it (every core, a progress callback per portrait)
//
// The school is made once from the test photos (each enlarged with libvips
// onto a 4000 x 6000 backdrop, JPEG quality 90) in $BRINDLECAST_BENCH_SCHOOL
// or the temporary folder, and kept there for the next run. Goal: the
// desktop within 5 % of the command line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include "bench/bench_support.h"
#include "core/crops/analysis_engine.h"
#include "core/faces/face_recognizer.h"
#include "core/imaging/image.h"
#include "core/imaging/image_vips.h"
#include "core/project/project.h"
#include "core/project/scanner.h"
#include "ui/pages/source_page.h"

namespace {

using bc::bench::data_dir;
using bc::bench::median;
using bc::bench::peak_rss_kib;
using Clock = std::chrono::steady_clock;

constexpr int UPRIGHT_W = 4000;
constexpr int UPRIGHT_H = 6000;
constexpr int PER_CLASS = 20;
const char* const PHOTOS[] = {"obama.jpg", "obama2.jpg", "biden.jpg", "astronaut.png", "alex-lacamoire.png"};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString model_path() { return data_dir() + "/models/face_detection_yunet_2023mar.onnx"; }

void make_portrait(const QString& photo, const QString& target) {
    using vips::VImage;
    VImage source = VImage::new_from_file(QFile::encodeName(photo).constData());
    source = source.colourspace(VIPS_INTERPRETATION_sRGB);
    if (source.bands() == 4)
        source = source.flatten(VImage::option()->set("background", std::vector<double>{200, 200, 200}));
    const double scale = std::min(double(UPRIGHT_W) / source.width(), double(UPRIGHT_H) / source.height());
    VImage big = source.cast(VIPS_FORMAT_UCHAR).resize(scale);
    const int w = std::min(big.width(), UPRIGHT_W), h = std::min(big.height(), UPRIGHT_H);
    big = big.extract_area(0, 0, w, h);
    VImage upright = big.embed(
        (UPRIGHT_W - w) / 2, (UPRIGHT_H - h) / 2, UPRIGHT_W, UPRIGHT_H,
        VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", std::vector<double>{196, 198, 202}));
    const QString partial = target + ".partial.jpg";
    upright.jpegsave(QFile::encodeName(partial).constData(), VImage::option()->set("Q", 90));
    QFile::remove(target);
    QFile::rename(partial, target);
}

QString school(int portraits) {
    QString root = qEnvironmentVariable("BRINDLECAST_BENCH_SCHOOL");
    if (root.isEmpty()) root = QDir::tempPath() + QString("/brindlecast-bench-desktop-24mp-v1-%1").arg(portraits);
    const QString marker = root + "/.complete";
    if (QFileInfo::exists(marker)) return root;
    std::printf("making the school: %d portraits of %d x %d in %s (once)...\n", portraits, UPRIGHT_W, UPRIGHT_H,
                qPrintable(root));
    std::fflush(stdout);
    bc::ensure_vips();
    std::vector<std::pair<QString, QString>> jobs;
    for (int i = 0; i < portraits; ++i) {
        const QString dir = root + QString("/Grade 6/6%1").arg(QChar('A' + i / PER_CLASS));
        QDir().mkpath(dir);
        jobs.emplace_back(data_dir() + "/photos/" + PHOTOS[i % std::size(PHOTOS)],
                          dir + QString("/%1_learner-%2.jpg").arg(i % PER_CLASS + 1, 2, 10, QChar('0')).arg(i + 1));
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    bc::set_image_threads(1);
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < jobs.size();) make_portrait(jobs[i].first, jobs[i].second);
        });
    for (auto& t : pool) t.join();
    bc::set_image_threads(0);
    QFile f(marker);
    f.open(QIODevice::WriteOnly);
    return root;
}

void load(bc::Project& project, const QString& root) {
    for (const bc::ClassFolder& folder : bc::scan_source(root))
        project.classes.push_back(bc::ClassJob::from_folder(folder));
    project.settings.crop.model_path = model_path();
}

// Prints "<ms> <peak KiB> <faces found>".
int child(const std::string& way, const QString& root, int argc, char** argv) {
    bc::ensure_vips();
    double ms = 0;
    int found = 0;
    if (way == "command") {
        bc::Project project;
        load(project, root);
        std::vector<bc::CropItem*> items;
        for (bc::ClassJob& job : project.classes)
            for (bc::CropItem& item : job.items) items.push_back(&item);
        bc::AnalysisOptions options;
        int reported = 0;
        options.on_progress = [&reported](const bc::PortraitResult&) { ++reported; };
        const auto start = Clock::now();
        const bc::AnalysisReport report = bc::analyse_items(items, project.settings, options);
        ms = ms_since(start);
        found = report.found;
    } else if (way == "desktop") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});  // offscreen notes
        QApplication app(argc, argv);
        QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        bc::Project project;
        load(project, root);
        bc::RunSetup setup = bc::default_run_setup();
        setup.sface.model_dir = home.path() + "/models";
        setup.sface.urls = {QStringLiteral("http://127.0.0.1:9/no-model")};
        bc::SourcePage page(project);
        page.set_run_setup(setup);
        page.reload_from_project();
        page.resize(1200, 800);
        page.show();
        bool done = false;
        QObject::connect(&page, &bc::SourcePage::analysisFinished, [&] { done = true; });
        const auto start = Clock::now();
        page.find_button()->click();
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ms = ms_since(start);
        for (const bc::CropItem& item : project.all_items())
            if (item.found()) ++found;
    } else {
        return 2;
    }
    std::printf("%.1f %ld %d\n", ms, peak_rss_kib(), found);
    return 0;
}

struct Result {
    double ms = 0;
    long kib = 0;
    int found = 0;
};

Result run_way(const std::string& self, const std::string& way, const QString& root) {
    Result r;
    const std::string out = bc::bench::run_child(self, {"--child", way, QFile::encodeName(root).toStdString()});
    if (std::sscanf(out.c_str(), "%lf %ld %d", &r.ms, &r.kib, &r.found) != 3)
        std::fprintf(stderr, "%s gave no result\n", way.c_str());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child")
        return child(argv[2], QString::fromLocal8Bit(argv[3]), argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int portraits = argc > 2 ? std::max(4, std::atoi(argv[2])) : 40;
    if (!QFileInfo::exists(data_dir() + "/photos/obama.jpg") || !QFileInfo::exists(model_path())) {
        std::fprintf(stderr, "test data not found in %s\n", qPrintable(data_dir()));
        return 1;
    }
    const std::string me = bc::bench::own_path(argv[0]);
    const QString root = school(portraits);
    std::printf("%d portraits of %d x %d; %u cores; median of %d rounds, the two ways alternated\n\n", portraits,
                UPRIGHT_W, UPRIGHT_H, std::max(1u, std::thread::hardware_concurrency()), rounds);

    run_way(me, "command", root);  // files into the page cache
    std::vector<double> desktop_ms, command_ms, desktop_kib, command_kib;
    int desktop_found = 0, command_found = 0;
    for (int r = 0; r < rounds; ++r) {
        // Which way goes first alternates too, so neither always runs on a
        // machine the other has just warmed.
        Result c, d;
        if (r % 2 == 0) {
            c = run_way(me, "command", root);
            d = run_way(me, "desktop", root);
        } else {
            d = run_way(me, "desktop", root);
            c = run_way(me, "command", root);
        }
        command_ms.push_back(c.ms);
        command_kib.push_back(double(c.kib));
        desktop_ms.push_back(d.ms);
        desktop_kib.push_back(double(d.kib));
        command_found = c.found;
        desktop_found = d.found;
    }
    const double dm = median(desktop_ms), cm = median(command_ms);
    std::printf("%-46s %8.0f ms  (%5.1f ms / portrait)  peak %7.1f MiB  faces %d of %d\n",
                "command line (analyse_items)", cm, cm / portraits, median(command_kib) / 1024.0, command_found,
                portraits);
    std::printf("%-46s %8.0f ms  (%5.1f ms / portrait)  peak %7.1f MiB  faces %d of %d\n",
                "desktop (Photos page, DetectWorker)", dm, dm / portraits, median(desktop_kib) / 1024.0, desktop_found,
                portraits);
    std::printf("\nrounds, ms: command");
    for (double v : command_ms) std::printf(" %.0f", v);
    std::printf("; desktop");
    for (double v : desktop_ms) std::printf(" %.0f", v);
    std::printf("\n");
    if (cm > 0) std::printf("\ndesktop / command line: %.3f (goal: 1.05 or less)\n", dm / cm);
    return 0;
}
