// "Render here" of the desktop against brindlecast-batch build --render, on
// the same project of 24-megapixel portraits framed by hand (so neither way
// finds faces): crops of every class, job records, Proof.pdf, and each
// class's JPEG and print PDF.
//
//   bench_desktop_build [rounds] [portraits]
//
// rounds (default 3): runs of each way, alternated, each in a child process
// with a home folder and an output folder of its own (no crop index to
// reuse); portraits (default 60, at least 4), 20 per class.
//
//   desktop - the Composite page on the project: "Render here" pressed,
//             timed until the build has ended
//   command - brindlecast-batch build --project FILE --out DIR --render,
//             timed from start to exit
//
// The load average (1 minute) is printed beside every figure. The school is
// made once in $BRINDLECAST_BENCH_SCHOOL or the temporary folder and kept.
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
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include "bench/bench_images.h"
#include "bench/bench_support.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "ui/pages/layout_page.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PHOTO_W = 6000;
constexpr int PHOTO_H = 4000;
constexpr int PER_CLASS = 20;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double load_average() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

// The project file of the school, made once with its pictures.
QString school(int portraits) {
    QString root = qEnvironmentVariable("BRINDLECAST_BENCH_SCHOOL");
    if (root.isEmpty()) root = QDir::tempPath() + QString("/brindlecast-bench-build-24mp-v1-%1").arg(portraits);
    const QString file = root + "/School.lsproj";
    if (QFileInfo::exists(file)) return file;
    std::printf("making the school: %d portraits of %d x %d in %s (once)...\n", portraits, PHOTO_W, PHOTO_H,
                qPrintable(root));
    std::fflush(stdout);
    bc::Project project;
    project.source = root;
    std::vector<QString> paths;
    for (int i = 0; i < portraits; ++i) {
        if (i % PER_CLASS == 0) {
            bc::ClassJob job;
            job.name = QString("6%1").arg(QChar('A' + i / PER_CLASS));
            job.folder = root + "/" + job.name;
            QDir().mkpath(job.folder);
            project.classes.push_back(job);
        }
        bc::ClassJob& job = project.classes[project.classes.size() - 1];
        bc::CropItem item;
        item.name = QString("Learner %1").arg(i + 1);
        item.path = job.folder + "/" + item.name + ".jpg";
        item.img_w = PHOTO_W;
        item.img_h = PHOTO_H;
        item.rect = {2000, 400, 2000, 2500};
        item.analysed = item.manual = true;
        job.items.push_back(item);
        paths.push_back(item.path);
    }
    project.settings.layout.background = root + "/background.jpg";
    paths.push_back(project.settings.layout.background);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < paths.size();)
                bc::bench::make_photo_jpeg(paths[i], PHOTO_W, PHOTO_H);
        });
    for (auto& t : pool) t.join();
    bc::save_project(project, file);
    return file;
}

// The desktop way in this process: prints "<ms> <rendered message>".
int desktop(const QString& file, const QString& out, int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});  // offscreen notes
    QApplication app(argc, argv);
    bc::Project project = bc::load_project(file).project;
    project.settings.output.folder = out;
    bc::LayoutPage page(&project);
    QString last;
    page.set_messenger([&](QWidget*, bc::MessageKind, const QString&, const QString& text) {
        last = text;
        return true;
    });
    page._load_settings();
    page.refresh();
    page.resize(1300, 900);
    page.show();
    const auto start = Clock::now();
    page.render_button->click();
    while (page.build_running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("%.1f %s\n", ms_since(start), qPrintable(last.section('\n', 0, 0)));
    return 0;
}

struct Run {
    double ms = 0;
    double load = 0;
};

Run run_way(const std::string& self, const std::string& way, const QString& file) {
    QTemporaryDir home;
    const std::string out = QFile::encodeName(home.path() + "/Out").toStdString();
    qputenv("HOME", QFile::encodeName(home.path()));
    Run r;
    r.load = load_average();
    if (way == "desktop") {
        const std::string said = bc::bench::run_child(self, {"--child", QFile::encodeName(file).toStdString(), out});
        if (std::sscanf(said.c_str(), "%lf", &r.ms) != 1) std::fprintf(stderr, "the desktop gave no result\n");
        if (said.find(" Rendered ") == std::string::npos) std::fprintf(stderr, "desktop: %s", said.c_str());
    } else {
        const std::string batch =
            QFileInfo(QString::fromStdString(self)).dir().filePath("../brindlecast-batch").toStdString();
        const std::string command = "'" + batch + "' build --project '" + QFile::encodeName(file).toStdString() +
                                    "' --out '" + out + "' --render >/dev/null 2>&1";
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        r.ms = ms_since(start);
        if (status != 0) std::fprintf(stderr, "the command exited with %d\n", status);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child")
        return desktop(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int portraits = argc > 2 ? std::max(4, std::atoi(argv[2])) : 60;
    const std::string me = bc::bench::own_path(argv[0]);
    const QString file = school(portraits);
    std::printf("%d portraits of %d x %d, %d per class; %u cores; median of %d rounds, the two ways alternated\n\n",
                portraits, PHOTO_W, PHOTO_H, PER_CLASS, std::max(1u, std::thread::hardware_concurrency()), rounds);
    run_way(me, "command", file);  // the pictures into the page cache
    std::vector<double> desktop_ms, command_ms;
    for (int round = 0; round < rounds; ++round)
        for (const std::string way : {"desktop", "command"}) {
            const Run r = run_way(me, way, file);
            (way == "desktop" ? desktop_ms : command_ms).push_back(r.ms);
            std::printf("  %-8s %8.0f ms   (load %.2f)\n", way.c_str(), r.ms, r.load);
            std::fflush(stdout);
        }
    const double d = bc::bench::median(desktop_ms), c = bc::bench::median(command_ms);
    std::printf("\nmedian: desktop %.0f ms, command %.0f ms, desktop / command %.2f   (load %.2f)\n", d, c,
                c > 0 ? d / c : 0.0, load_average());
    return 0;
}
