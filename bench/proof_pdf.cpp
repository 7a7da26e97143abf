// The name-check proof of a school: write_proof_pdf over the class job
// records of CLASSES classes of PER_CLASS crops (1120 x 1400 JPEGs, as the
// default crop settings make them) on the default A4 landscape sheet.
//
//   bench_proof_pdf [CLASSES] [PER_CLASS] [ROUNDS] [--keep FILE]
//
// Defaults: 8 classes of 25, 5 rounds. Prints the median wall time of
// write_proof_pdf, its CPU time (user + system, every thread) and the peak
// resident memory. The crops are made once in $BRINDLECAST_BENCH_PROOF (or
// the temporary folder) and kept for the next run. --keep writes the last
// round's PDF to FILE, to compare the pages of two builds (pdftoppm).
#include "core/sheets/proof_pdf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "bench/bench_support.h"
#include "core/project/project.h"
#include "core/project/settings.h"
#include "core/sheets/class_job_record.h"

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int CROP_W = 1120;
constexpr int CROP_H = 1400;

// A crop-like picture: a gradient with a face-sized disc and some detail,
// saved as JPEG like an exported crop.
void make_crop(const QString& path, int i) {
    QImage image(CROP_W, CROP_H, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, CROP_W, CROP_H);
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 80, 220));
    g.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 120, 120));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(230, 190, 160));
    p.drawEllipse(QPoint(CROP_W / 2, 600), 300, 380);
    p.setPen(QPen(QColor(40, 30, 20), 3));
    for (int k = 0; k < 60; ++k) p.drawLine(200 + k * 12, 150, 260 + k * 10, 330 + (k * 7) % 40);
    p.end();
    image.save(path, "JPEG", 95);
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    QString keep;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--keep") {
            keep = QString::fromStdString(args[i + 1]);
            args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
            break;
        }
    const int classes = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 8;
    const int per_class = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 25;
    const int rounds = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 5;

    const QString root =
        qEnvironmentVariable("BRINDLECAST_BENCH_PROOF", QDir::temp().filePath("brindlecast-bench-proof-v1"));
    QDir().mkpath(root);
    bc::AppSettings settings;
    settings.layout.labels.enabled = true;
    settings.output.folder = root + "/out";
    std::vector<json> records;
    for (int c = 0; c < classes; ++c) {
        bc::ClassJob job;
        job.name = QString("Class %1").arg(c + 1);
        QStringList crops;
        for (int i = 0; i < per_class; ++i) {
            const QString path = QString("%1/c%2_%3.jpg").arg(root).arg(c).arg(i);
            if (!QFileInfo(path).isFile()) make_crop(path, c * per_class + i);
            crops << path;
            bc::CropItem item;
            item.path = path;
            item.name = item.name_override = QString("Learner %1 of %2").arg(i + 1).arg(c + 1);
            item.analysed = true;
            job.items.push_back(item);
        }
        records.push_back(bc::build_class_job(job, crops, settings.layout.artboard.size_px(), settings, 2.0,
                                              QSizeF(4000, 2800), QString("class")));
    }

    QTemporaryDir out;
    std::vector<double> wall, cpu;
    for (int r = 0; r < rounds; ++r) {
        const QString path = out.filePath(QString("Proof%1.pdf").arg(r));
        const double cpu0 = cpu_seconds();
        const auto start = Clock::now();
        const auto written = bc::write_proof_pdf(records, path);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back((cpu_seconds() - cpu0) * 1000.0);
        if (!written) {
            std::printf("no proof was written\n");
            return 1;
        }
        if (r == rounds - 1 && !keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(path, keep);
        }
    }
    std::printf("proof of %d classes x %d crops (%d x %d JPEG), %d rounds\n", classes, per_class, CROP_W, CROP_H,
                rounds);
    std::printf("write_proof_pdf: median %.0f ms wall, %.0f ms CPU, %.1f ms per crop; peak %.0f MiB\n",
                bc::bench::median(wall), bc::bench::median(cpu), bc::bench::median(wall) / (classes * per_class),
                bc::bench::peak_rss_kib() / 1024.0);
    return 0;
}
