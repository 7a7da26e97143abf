// The unsaved-work check of the main window after an operator action while
// the job is unchanged: the record compared with its copy from the last save
// (every time), and the bytes the project file would hold (only when the
// records differ).
//
//   bench_project_bytes [portraits] [runs]   (default 3000 portraits, 25 runs)
//
// Builds a school of analysed portraits (30 per class, a head each), then
// times both. Prints the median
// and the worst run in milliseconds with the load average beside them; the
// goal is well under 50 ms for a large school, so a check never stalls the
// window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "core/project/project.h"
#include "core/project/project_file.h"

using namespace bc;

int main(int argc, char** argv) {
    const int portraits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
    Project project;
    project.source = QStringLiteral("/photos/Sunridge Primary");
    for (int i = 0; i < portraits; ++i) {
        if (i % 30 == 0) {
            ClassJob job;
            job.name = QStringLiteral("Grade %1 %1A").arg(i / 30 + 1);
            job.folder = QStringLiteral("/photos/Sunridge Primary/") + job.name;
            project.classes.push_back(job);
        }
        ClassJob& job = project.classes[project.classes.size() - 1];
        CropItem item;
        item.path = job.folder + QStringLiteral("/%1_Learner Name.jpg").arg(i);
        item.name = QStringLiteral("Learner %1").arg(i);
        item.analysed = true;
        item.rect = {120.5 + i % 7, 90.25, 1120.0, 1400.0};
        item.img_w = 4000;
        item.img_h = 6000;
        Head head;
        head.cx = 2000.0;
        head.top = 1300.0;
        head.width = 900.0;
        head.height = 1150.0;
        head.score = 0.93;
        head.eye_y = 1800.0;
        head.eye_dist = 260.0;
        head.box = Rect{1550.0, 1400.0, 900.0, 1100.0};
        item.head = head;
        job.items.push_back(item);
    }
    const QByteArray saved = project_file_bytes(project);
    std::vector<double> times;
    bool same = true;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        same = same && project_file_bytes(project) == saved;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The quick test the window makes first: the record against its copy.
    const Project copy = project;
    std::vector<double> compares;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        same = same && project == copy;
        compares.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double load[1] = {0.0};
    getloadavg(load, 1);
    std::printf(
        "project_file_bytes + compare, %d portraits (%lld bytes): median %.1f ms, worst %.1f ms, %s  "
        "(load average %.2f)\n",
        portraits, static_cast<long long>(saved.size()), bench::median(times),
        *std::max_element(times.begin(), times.end()), same ? "unchanged" : "CHANGED", load[0]);
    std::printf("project == its copy, %d portraits: median %.2f ms, worst %.2f ms  (load average %.2f)\n", portraits,
                bench::median(compares), *std::max_element(compares.begin(), compares.end()), load[0]);
    return same ? 0 : 1;
}
