// Takes the operator guide's pictures from the real window: a school made of
// the test photos (two classes, a teacher, a damaged file) is scanned and its
// faces found with the same engine the Photos step runs, saved as a project,
// opened through File → Open project… as an operator would, and each step is
// shown and grabbed at the window's normal size.
//
// usage: brindlecast-guide-shots PHOTOS_DIR OUT_DIR [WIDTH]
// Writes OUT_DIR/photos.png, crops.png and composite.png (WIDTH pixels wide,
// 1000 unless given). Run it through scripts/guide_screenshots.sh.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QTest>

#include "core/crops/analysis_engine.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"
#include "ui/main_window.h"
#include "ui/theme/theme.h"

namespace {

bool copy(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
}

void settle(int ms = 400) {
    for (int i = 0; i < ms / 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: brindlecast-guide-shots PHOTOS_DIR OUT_DIR [WIDTH]\n");
        return 2;
    }
    const QString photos = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int width = argc > 3 ? std::max(320, std::atoi(argv[3])) : 1000;
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(bc::theme::bench_palette());

    // A plain folder name, as the path field shows it.
    QDir work(QDir::tempPath() + QStringLiteral("/Brindlecast guide"));
    work.removeRecursively();
    const QString school = work.path() + "/Oakfield Primary";
    const struct {
        const char* from;
        const char* to;
    } files[] = {
        {"obama.jpg", "Grade 1/1A/Ann Bell.jpg"},      {"biden.jpg", "Grade 1/1A/Mr Dane (teacher).jpg"},
        {"astronaut.png", "Grade 1/1A/Tom Jones.png"}, {"obama2.jpg", "Grade 1/1B/Lee Park.jpg"},
        {"camera.png", "Grade 1/1B/Ray Moss.png"},     {"alex-lacamoire.png", "Grade 1/1B/Sam Cho.png"},
    };
    for (const auto& f : files)
        if (!copy(photos + "/" + f.from, school + "/" + f.to)) {
            std::fprintf(stderr, "cannot copy %s from %s\n", f.from, qPrintable(photos));
            return 1;
        }
    // A damaged file: the job goes on and names it.
    QFile damaged(school + "/Grade 1/1B/Zoe Hart.jpg");
    if (damaged.open(QIODevice::WriteOnly)) damaged.write("not a picture");
    damaged.close();

    bc::Project project;
    project.source = school;
    for (const bc::ClassFolder& folder : bc::scan_source(school))
        project.classes.push_back(bc::ClassJob::from_folder(folder));
    for (bc::ClassJob& job : project.classes)
        for (bc::CropItem& item : job.items)
            if (item.path.contains(QStringLiteral("(teacher)"))) item.role = bc::ROLE_STAFF;
    bc::analyse_items(project.all_items(), project.settings);
    project.settings.output.folder = work.path() + "/Out";
    const QString job_file = bc::save_project(project, school + "/Oakfield Primary.lsproj");

    // A fresh window opens the job through its own menu.
    bc::Project shown;
    bc::MainWindow window(shown);
    bc::window_dialogs().open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return job_file; };
    bc::window_dialogs().message = [](QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                      QMessageBox::StandardButtons,
                                      QMessageBox::StandardButton) { return QMessageBox::Ok; };
    window.resize(1500, 940);
    window.show();
    window.activateWindow();
    QTest::qWaitForWindowActive(&window);
    settle();
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    settle();

    QDir().mkpath(out);
    const char* names[3] = {"photos.png", "crops.png", "composite.png"};
    const char* keys[3] = {"Ctrl+1", "Ctrl+2", "Ctrl+3"};
    int failures = 0;
    for (int step = 0; step < 3; ++step) {
        QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys[step])));
        settle(1200);
        if (window.current_step() != step) {
            std::fprintf(stderr, "step %d not reached: %s\n", step, qPrintable(window.status_message()));
            ++failures;
            continue;
        }
        const QImage shot = window.grab().toImage().scaledToWidth(width, Qt::SmoothTransformation);
        const QString path = out + "/" + names[step];
        if (!shot.convertToFormat(QImage::Format_RGB32).save(path, "PNG", 9)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    window.mark_clean();
    window.close();
    work.removeRecursively();
    return failures == 0 ? 0 : 1;
}
