// Native composite rendering: sheets of 40 portraits with background, frames
// with rounded corners, captions, logo and title, written as JPEG and print
// PDF, on an A4 landscape canvas at 300 dpi (3508 x 2480 px) and on a 24 x 36
// in poster at 300 dpi (7200 x 10800 px).
//
//   bench_sheet_render [SHEETS] [POSTERS] [MEMORY_LIMIT_MB]
//       (defaults 30, 15 and the settings' default, 448)
//
// Prints ms per sheet on one core (one worker) and the whole school on all
// cores, then the posters on 1, 4 and 15 workers, each measured in a child
// process of its own so its peak resident memory is its own, with the most
// the memory budget held and the load average beside every figure.
#include "core/sheets/sheet_render.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "bench/bench_support.h"
#include "core/base/memory_budget.h"
#include "core/project/project.h"
#include "core/project/settings.h"
#include "core/sheets/class_job_record.h"

namespace {

using json = nlohmann::ordered_json;

// A crop-like picture: a smooth gradient with a face-sized disc, saved as
// JPEG like an exported crop.
QString make_crop(const QString& path, int i) {
    QImage image(960, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 960, 1200);
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 80, 220));
    g.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 120, 120));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(230, 190, 160));
    p.drawEllipse(QPoint(480, 520), 260, 330);
    p.end();
    image.save(path, "JPEG", 92);
    return path;
}

std::vector<json> school(const QString& folder, int sheets, bool posters) {
    QDir().mkpath(folder + "/crops");
    QStringList crops;
    for (int i = 0; i < 40; ++i) crops << make_crop(QString("%1/crops/%2.jpg").arg(folder).arg(i), i);
    QImage bg(4000, 2800, QImage::Format_RGB32);
    {
        QPainter p(&bg);
        QRadialGradient g(2000, 1400, 2600);
        g.setColorAt(0, QColor(40, 60, 110));
        g.setColorAt(1, QColor(10, 15, 30));
        p.fillRect(bg.rect(), g);
    }
    bg.save(folder + "/background.jpg", "JPEG", 92);
    QImage logo(800, 400, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter p(&logo);
        p.setBrush(QColor(220, 180, 40));
        p.drawEllipse(20, 20, 760, 360);
    }
    logo.save(folder + "/logo.png");

    bc::AppSettings settings;
    settings.layout.background = folder + "/background.jpg";
    settings.layout.labels.enabled = true;
    settings.layout.labels.staff_enabled = true;
    settings.layout.labels.font = "DejaVu Sans";
    settings.layout.text.font = "DejaVu Sans Bold";
    settings.layout.frame.enabled = true;
    settings.layout.frame.radius_pct = 6;
    settings.layout.logo.enabled = true;
    settings.layout.logo.path = folder + "/logo.png";
    settings.output.folder = folder + "/out";
    settings.layout.artboard.dpi = 300;
    const bc::PixelSize canvas = posters ? bc::PixelSize{7200, 10800} : settings.layout.artboard.size_px();
    std::vector<json> records;
    for (int s = 0; s < sheets; ++s) {
        bc::ClassJob job;
        job.name = QString("Class %1").arg(s + 1);
        for (int i = 0; i < 40; ++i) {
            bc::CropItem item;
            item.path = crops[i];
            item.name = item.name_override = QString("Learner %1 of %2").arg(i + 1).arg(s + 1);
            item.role = i < 2 ? "staff" : "learner";
            item.analysed = true;
            job.items.push_back(item);
        }
        records.push_back(bc::build_class_job(job, crops, canvas, settings, 2.0, QSizeF(4000, 2800), QString("class")));
    }
    return records;
}

// Child: renders the sheets with the given workers and prints
// "<ms total> <peak KiB> <failed> <budget peak MiB>".
int child(int sheets, int threads, bool pdf, bool posters, int memory_mb) {
    bc::set_picture_memory_mb(memory_mb);
    QTemporaryDir dir;
    const std::vector<json> records = school(dir.path(), sheets, posters);
    bc::picture_memory().reset_peak();
    const auto start = std::chrono::steady_clock::now();
    bc::SheetOutputs outputs;
    outputs.pdf = pdf;
    const auto results = bc::render_sheets(records, outputs, threads);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int failed = 0;
    for (const auto& r : results) {
        failed += r.ok ? 0 : 1;
        if (!r.ok) std::fprintf(stderr, "%s\n", r.error.toUtf8().constData());
    }
    std::printf("%.1f %ld %d %zu\n", ms, bc::bench::peak_rss_kib(), failed, bc::picture_memory().peak() >> 20);
    return 0;
}

double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 8 && std::string(argv[1]) == "--child")
        return child(std::atoi(argv[2]), std::atoi(argv[3]), std::string(argv[4]) == "pdf",
                     std::string(argv[5]) == "poster", std::atoi(argv[6]));
    const int sheets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int posters = argc > 2 ? std::max(0, std::atoi(argv[2])) : 15;
    const int memory_mb =
        argc > 3 ? std::max(bc::MIN_MEMORY_LIMIT_MB, std::atoi(argv[3])) : bc::DEFAULT_MEMORY_LIMIT_MB;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::string self = bc::bench::own_path(argv[0]);
    std::printf("sheets of 40 portraits at 300 dpi, JPEG + print PDF, memory_limit_mb %d, %d cores\n", memory_mb,
                cores);
    const int one_core_sheets = std::min(sheets, 4);
    struct Way {
        const char* name;
        int sheets;
        int threads;
        bool pdf = true;
        bool poster = false;
    } ways[] = {{"A4 one core", one_core_sheets, 1},
                {"A4 one core, JPEG only", one_core_sheets, 1, false},
                {"A4 all cores", sheets, cores},
                {"A4 8 workers", sheets, 8},
                {"24x36 in, 1 worker", std::min(posters, 2), 1, true, true},
                {"24x36 in, 4 workers", posters, 4, true, true},
                {"24x36 in, 15 workers", posters, 15, true, true}};
    for (const Way& w : ways) {
        if (w.sheets == 0) continue;
        const double load_before = load_average();
        const std::string out = bc::bench::run_child(
            self, {"--child", std::to_string(w.sheets), std::to_string(w.threads), w.pdf ? "pdf" : "jpeg",
                   w.poster ? "poster" : "a4", std::to_string(memory_mb), "x"});
        double ms = 0;
        long kib = 0;
        int failed = 0;
        unsigned long budget = 0;
        if (std::sscanf(out.c_str(), "%lf %ld %d %lu", &ms, &kib, &failed, &budget) != 4) {
            std::printf("%-24s could not be measured\n", w.name);
            continue;
        }
        std::printf(
            "%-24s %2d workers: %3d sheets in %8.0f ms, %7.0f ms per sheet, peak %5.0f MiB (budget held at "
            "most %4lu MiB)%s  load %.1f -> %.1f\n",
            w.name, w.threads, w.sheets, ms, ms / w.sheets, kib / 1024.0, budget, failed ? " (some failed)" : "",
            load_before, load_average());
    }
    return 0;
}
