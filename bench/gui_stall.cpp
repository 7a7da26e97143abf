// How long the window stops answering: a timer on the GUI thread ticks every
// 5 ms and the longest gap between two ticks is taken while each operator
// action runs in the real window (offscreen), from the event that starts it
// until its work is done, on a school of 40 portraits of 24 MP.
//
//   bench_gui_stall [repeats]
//
// repeats (default 3): runs of each action; the median and the worst of the
// runs' longest gaps are shown, with the action's median wall time and the
// load average. Goal: no gap over 50 ms. Questions are answered at once by
// the window's dialog hooks (a modal question waiting for the operator is
// not a stall).
//
// The school (two classes of 20, each portrait obama.jpg enlarged to
// 4000 x 6000 with grain, JPEG 92) and two 6000 x 4000 backgrounds are made
// once in $BRINDLECAST_BENCH_SCHOOL or the temporary folder and kept.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "bench/bench_images.h"
#include "bench/bench_support.h"
#include "core/project/project.h"
#include "ui/controls/path_row.h"
#include "ui/main_window.h"
#include "ui/pages/layout_page.h"
#include "ui/pages/review_page.h"
#include "ui/pages/source_page.h"

namespace {

using bc::bench::median;

constexpr int PORTRAITS = 40;
constexpr int PER_CLASS = 20;

QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

// The school and two backgrounds, made once.
QString school_root() {
    QString root = qEnvironmentVariable("BRINDLECAST_BENCH_SCHOOL");
    if (root.isEmpty()) root = QDir::tempPath() + QStringLiteral("/brindlecast-bench-gui-stall-v1");
    if (QFileInfo::exists(root + "/.complete")) return root;
    std::printf("making the school: %d portraits of 4000 x 6000 and two backgrounds in %s (once)...\n", PORTRAITS,
                qPrintable(root));
    std::fflush(stdout);
    std::vector<std::pair<QString, QSize>> jobs;
    for (int i = 0; i < PORTRAITS; ++i) {
        const QString dir = root + QStringLiteral("/School/6%1").arg(QChar('A' + i / PER_CLASS));
        QDir().mkpath(dir);
        jobs.push_back({dir + QStringLiteral("/Learner %1.jpg").arg(i + 1, 2, 10, QChar('0')), QSize(4000, 6000)});
    }
    QDir().mkpath(root + "/Backgrounds");
    jobs.push_back({root + "/Backgrounds/hall.jpg", QSize(6000, 4000)});
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    bc::set_image_threads(1);
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency() / 2); ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();)
                bc::bench::make_photo_jpeg(jobs[i].first, jobs[i].second.width(), jobs[i].second.height());
        });
    for (auto& t : pool) t.join();
    bc::set_image_threads(0);
    // A big PNG background, the slowest kind to decode.
    QImage(root + "/Backgrounds/hall.jpg").save(root + "/Backgrounds/stage.png");
    QFile marker(root + "/.complete");
    marker.open(QIODevice::WriteOnly);
    return root;
}

// The longest gap between the ticks of a 5 ms timer on the GUI thread.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        worst_ = 0;
        timer_.start();
    }
    double stop() {
        tick();
        timer_.stop();
        return worst_ / 1e6;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

struct Bench {
    bc::Project project;
    std::unique_ptr<bc::MainWindow> window;
    StallProbe probe;
    QString root;
    QString home;
    QString job_file;
    QString last_box;  // the last message box the window showed

    bool idle() const {
        bc::MainWindow& w = *window;
        if (w.source_page()->busy() || w.source_page()->task()) return false;
        if (w.review_page()->making_thumbnails()) return false;
        if (w.layout_page()->build_running()) return false;
        return true;
    }

    // Runs action repeats times; each run is measured from the action's first
    // event until the window's work is done and 100 ms more.
    void measure(const char* name, int repeats, const std::function<void(int)>& action) {
        std::vector<double> gaps, walls;
        last_box.clear();
        for (int r = 0; r < repeats; ++r) {
            QTest::qWait(50);
            QElapsedTimer wall;
            wall.start();
            probe.start();
            action(r);
            QTest::qWaitFor([this] { return idle(); }, 600000);
            QTest::qWait(100);
            gaps.push_back(probe.stop());
            walls.push_back(wall.elapsed() - 100.0);
        }
        // What the window said at the end, so an action that was refused shows.
        QString said = window->status_message();
        if (window->current_step() == 2 && !window->layout_page()->status_line->text().isEmpty())
            said = window->layout_page()->status_line->text();
        if (!last_box.isEmpty()) said = last_box;
        std::printf("%-34s %9.1f %9.1f %10.0f   %-16s %s\n", name, median(gaps),
                    *std::max_element(gaps.begin(), gaps.end()), median(walls), qPrintable(load_average()),
                    qPrintable(said.simplified().left(70)));
        std::fflush(stdout);
    }

    void press(const char* keys) {
        window->activateWindow();
        QTest::keySequence(window.get(), QKeySequence(QString::fromLatin1(keys)));
    }

    void type_path(bc::PathRow* row, const QString& path) {
        QLineEdit* field = row->field();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, path);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QAction* menu_action(const QString& text) {
        for (QAction* a : window->menuBar()->findChildren<QAction*>())
            if (a->text().startsWith(text)) return a;
        return nullptr;
    }

    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

    void click_row(QListWidget* list, int row) {
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes about window hints would bury the table.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.startsWith(QStringLiteral("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    bc::ensure_vips();

    Bench b;
    b.root = school_root();
    b.home = home.path();
    b.job_file = home.path() + "/Stall.lsproj";
    const QString school = b.root + "/School";
    const QString backgrounds[2] = {b.root + "/Backgrounds/stage.png", b.root + "/Backgrounds/hall.jpg"};

    bc::WindowDialogs& dialogs = bc::window_dialogs();
    dialogs.message = [&](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
        b.last_box = title + ": " + text;
        if (buttons & QMessageBox::Discard) return QMessageBox::Discard;
        if (buttons & QMessageBox::Yes) return QMessageBox::Yes;
        return QMessageBox::Ok;
    };
    dialogs.save_file = [&](QWidget*, const QString&, const QString&, const QString&) { return b.job_file; };
    dialogs.open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return b.job_file; };
    dialogs.text = [](QWidget*, const QString&, const QString&) -> std::optional<QString> {
        return QStringLiteral("Stall probe");
    };
    dialogs.item = [](QWidget*, const QString&, const QString&, const QStringList& items) -> std::optional<QString> {
        return items.value(0);
    };
    dialogs.open_url = [](const QUrl&) {};

    b.window = std::make_unique<bc::MainWindow>(b.project);
    bc::MainWindow& w = *b.window;
    bc::RunSetup setup = bc::default_run_setup();
    setup.yunet.shipped_dirs = QStringList{QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models")};
    setup.yunet.urls = {};
    setup.sface.urls = {};
    setup.sface.shipped_dirs = QStringList{};
    setup.sface.model_dir = home.path() + "/no-sface";
    w.source_page()->set_run_setup(setup);
    w.layout_page()->set_messenger([](QWidget*, bc::MessageKind, const QString&, const QString&) { return true; });
    w.resize(1440, 900);
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    w.source_page()->source_row()->set_chooser([&](QWidget*, const bc::PathRequest&) { return school; });

    std::printf("GUI-thread stall per action, %d runs each, 40 portraits of 24 MP (goal: no gap over 50 ms)\n",
                repeats);
    std::printf("%-34s %9s %9s %10s   %-16s %s\n", "action", "median ms", "worst ms", "wall ms", "load average",
                "the window's last message");
    b.measure("open the school folder", 1, [&](int) { b.press("Ctrl+O"); });
    b.measure("start and stop face-finding", repeats, [&](int) {
        b.click(w.source_page()->find_button());
        QTest::qWait(700);
        QWidget* modal = QApplication::activeModalWidget();
        QTest::keyClick(modal ? modal : &w, Qt::Key_Escape);
    });
    if (w.current_step() != 0) b.press("Ctrl+1");
    b.measure("find faces (the whole school)", 1, [&](int) { b.click(w.source_page()->find_button()); });
    if (!bc::_crops_prepared(b.project)) {
        std::printf("face-finding did not prepare the crops (%s); stopping here\n", qPrintable(w.status_message()));
        return 1;
    }

    b.press("Ctrl+2");
    bc::ReviewPage* crops = w.review_page();
    b.measure("Crops: select a portrait", repeats * 2,
              [&](int r) { b.click_row(crops->list(), (r * 7 + 3) % crops->list()->count()); });
    b.measure("Crops: next", repeats * 2, [&](int) { b.click(crops->next_button()); });
    b.measure("Crops: previous", repeats * 2, [&](int) { b.click(crops->previous_button()); });
    b.measure("Crops: switch class", repeats * 2, [&](int r) {
        crops->class_combo()->setFocus();
        QTest::keyClick(crops->class_combo(), r % 2 ? Qt::Key_Up : Qt::Key_Down);
    });

    b.press("Ctrl+3");
    bc::LayoutPage* sheet = w.layout_page();
    b.type_path(sheet->output_row, home.path() + "/Out");
    b.measure("Composite: switch class", repeats * 2, [&](int r) {
        sheet->class_chooser->setFocus();
        QTest::keyClick(sheet->class_chooser, r % 2 ? Qt::Key_Up : Qt::Key_Down);
    });
    b.measure("Composite: choose a background", repeats * 2,
              [&](int r) { b.type_path(sheet->background_row, backgrounds[r % 2]); });
    b.menu_action(QStringLiteral("Save current settings as preset"))->trigger();
    b.measure("load a preset", repeats, [&](int) { b.menu_action(QStringLiteral("Load preset"))->trigger(); });
    b.measure("save the project", repeats, [&](int) { b.press("Ctrl+S"); });
    b.measure("open a project", repeats, [&](int) { b.press("Ctrl+Shift+O"); });
    if (w.current_step() != 2) b.press("Ctrl+3");
    b.measure("export crops only", repeats, [&](int) { b.menu_action(QStringLiteral("Export crops only"))->trigger(); });
    b.measure("build", repeats, [&](int) { b.click(w.layout_page()->build_button); });
    b.measure("render here", repeats, [&](int) { b.click(w.layout_page()->render_button); });

    b.window->close();
    bc::window_dialogs() = bc::default_window_dialogs();
    return 0;
}
