// How long the GUI thread stalls while the operator steps through portraits
// and classes on the Crops page, on 24-megapixel portraits.
//
//   bench_crops_selection_stall [portraits per class] [rounds]
//
// Makes two classes of 4000 x 6000 portrait JPEGs (default 8 each; the test
// photo enlarged, with grain), shows an offscreen Crops page on them and,
// while a timer ticks on the GUI thread every millisecond, runs each
// operation `rounds` times (default 3): select the next portrait, select the
// previous one, switch class (and back). After each operation the page is
// left to settle (previews decoded, thumbnails made), and the longest gap
// between two ticks from the operation's start to its settling is its stall.
// Prints, per operation, the median and the worst stall, beside the load
// average. Goal: no stall over 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "bench/bench_images.h"
#include "bench/bench_support.h"
#include "core/crops/crop_geometry.h"
#include "core/project/project.h"
#include "ui/canvases/crop_view.h"
#include "ui/pages/review_page.h"
#if __has_include("ui/workers/preview_loader.h")
#include "ui/workers/preview_loader.h"
#define BENCH_PREVIEW_LOADER 1
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int WIDTH = 4000;
constexpr int HEIGHT = 6000;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The longest gap between ticks of a 1 ms timer on the GUI thread.
class StallProbe {
public:
    StallProbe() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            worst_ = std::max(worst_, std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
        });
        timer_.start();
    }
    void reset() {
        last_ = Clock::now();
        worst_ = 0.0;
    }
    // The gap still open counts too (an operation that blocks to its end).
    double worst() const { return std::max(worst_, ms_since(last_)); }

private:
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    double worst_ = 0.0;
};

bool settled(const bc::ReviewPage& page) {
    if (page.making_thumbnails()) return false;
#ifdef BENCH_PREVIEW_LOADER
    if (page.view()->loading() || page.view()->loader()->busy()) return false;
#endif
    return true;
}

// Runs the operation, lets the page settle, and gives the longest stall.
double stall_of(QApplication& app, StallProbe& probe, const bc::ReviewPage& page, const std::function<void()>& op) {
    probe.reset();
    op();
    const auto start = Clock::now();
    while (!settled(page) && ms_since(start) < 60000) app.processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 20; ++i) app.processEvents(QEventLoop::AllEvents, 2);
    return probe.worst();
}

void report(const char* name, const std::vector<double>& ms) {
    std::printf("  %-24s median %8.1f ms   worst %8.1f ms   (%zu runs)\n", name, bc::bench::median(ms),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int per_class = argc > 1 ? std::max(3, std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QApplication app(argc, argv);

    QTemporaryDir dir;
    bc::Project project;
    std::printf("making %d portraits of %d x %d...\n", 2 * per_class, WIDTH, HEIGHT);
    for (const char* name : {"1A", "1B"}) {
        bc::ClassJob job;
        job.name = name;
        job.folder = dir.filePath(name);
        QDir().mkpath(job.folder);
        for (int i = 0; i < per_class; ++i) {
            bc::CropItem item;
            item.path = job.folder + QString("/Learner %1.jpg").arg(i, 2, 10, QChar('0'));
            bc::bench::make_photo_jpeg(item.path, WIDTH, HEIGHT);
            item.name = QString("Learner %1").arg(i);
            item.img_w = WIDTH;
            item.img_h = HEIGHT;
            item.head = bc::fallback_head(WIDTH, HEIGHT);
            item.rect = bc::compute_crop(*item.head, WIDTH, HEIGHT, project.settings.crop);
            item.analysed = true;
            job.items.push_back(item);
        }
        project.classes.push_back(job);
    }

    bc::ReviewPage page(project);
    page.resize(1500, 950);
    page.show();
    StallProbe probe;
    bc::CACHE.clear();
    const double first = stall_of(app, probe, page, [&] { page.refresh_classes(); });

    std::vector<double> next, previous, switch_class;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 2; ++i)
            next.push_back(stall_of(app, probe, page, [&] {
                page.list()->setCurrentRow(std::min(page.list()->currentRow() + 1, page.list()->count() - 1));
            }));
        previous.push_back(stall_of(app, probe, page,
                                    [&] { page.list()->setCurrentRow(std::max(page.list()->currentRow() - 1, 0)); }));
        for (int c : {1, 0})
            switch_class.push_back(stall_of(app, probe, page, [&] { page.class_combo()->setCurrentIndex(c); }));
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("GUI-thread stall per operation (load average %.2f %.2f %.2f, %d cores):\n", load[0], load[1], load[2],
                QThread::idealThreadCount());
    report("first class shown", {first});
    report("next portrait", next);
    report("previous portrait", previous);
    report("switch class", switch_class);
    std::printf("goal: no stall over 50 ms\n");
    return 0;
}
