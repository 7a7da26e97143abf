// The build and "Export crops only…" as the main window runs them: closing
// the window during a build asks, stops the build and only then asks about
// unsaved work, with nothing of the build shown over it; "Build in
// Photoshop" during a build says why nothing starts; the crop export runs on
// a worker with a progress window whose Stop keeps what was written, and runs
// again to the end. Keys go to the window through QTest; every dialog is
// answered through the window's and the page's replaceable dialogs.
#include <deque>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPushButton>
#include <QTest>

#include "core/crops/crop_export.h"
#include "core/imaging/image.h"
#include "core/project/project.h"
#include "tests/support/test_support.h"
#include "ui/dialogs/task_progress.h"
#include "ui/main_window.h"
#include "ui/pages/layout_page.h"

namespace bc {
namespace {

QApplication* application() {
    static int argc = 1;
    static char name[] = "main_window_build_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Every box the window or the Composite page showed, in order, answered from
// one queue of question answers (Yes or Discard when it is empty).
struct Boxes {
    std::vector<QString> titles;
    std::deque<bool> answers;

    Boxes() {
        window_dialogs().message = [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString&,
                                          QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            titles.push_back(title);
            if (icon != QMessageBox::Question) return QMessageBox::Ok;
            return next() ? QMessageBox::Discard : QMessageBox::Cancel;
        };
    }
    ~Boxes() { window_dialogs() = default_window_dialogs(); }
    void answer_page(LayoutPage& page) {
        page.set_messenger([this](QWidget*, MessageKind kind, const QString& title, const QString&) {
            titles.push_back(title);
            return kind != MessageKind::Question || next();
        });
    }
    bool next() {
        if (answers.empty()) return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    long count(const QString& title) const { return std::count(titles.begin(), titles.end(), title); }
};

class MainWindowBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        project.source = home.path() + "/School";
        for (const auto& [name, n] : {std::pair("3A", 6), std::pair("3B", 4)}) {
            ClassJob job;
            job.name = name;
            job.folder = *project.source + "/" + name;
            QDir().mkpath(job.folder);
            for (int i = 0; i < n; ++i) {
                CropItem item;
                item.name = QString("Learner %1").arg(i);
                item.path = job.folder + "/" + item.name + ".jpg";
                item.img_w = 300;
                item.img_h = 375;
                item.rect = {30, 30, 240, 300};
                item.analysed = item.manual = true;
                save_jpeg(Image::filled(300, 375, {190, 170, 150, 255}, false), item.path);
                job.items.push_back(item);
            }
            project.classes.push_back(job);
        }
        out = home.path() + "/Out";
        project.settings.output.folder = out;
        project.settings.layout.background = *project.source + "/bg.jpg";
        save_jpeg(Image::filled(600, 400, {20, 40, 160, 255}, false), project.settings.layout.background);
        // Another export holds 3B's crop folder: a run waits there after 3A.
        QDir().mkpath(crop_class_dir(out, "3B"));
        held = std::make_unique<QLockFile>(crop_lock_path(crop_class_dir(out, "3B")));
        ASSERT_TRUE(held->tryLock(0));
    }
    static void press(QWidget& window, const char* keys) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
        QApplication::processEvents();
    }
    static TaskProgress* progress(QWidget& window) {
        for (TaskProgress* p : window.findChildren<TaskProgress*>())
            if (p->is_open()) return p;
        return nullptr;
    }
    int crops(const char* cls) const {
        return int(QDir(crop_class_dir(out, cls)).entryList({"*.jpg"}, QDir::Files).size());
    }
    // Waits until 3A is written and the run waits for 3B's folder.
    bool waiting_for_3b(QWidget& window) {
        return QTest::qWaitFor([&] { return crops("3A") == 6 && progress(window); }, 30000);
    }
    // A build locks every class folder before it writes a crop: waits until
    // it holds 3A's and waits for 3B's.
    bool build_waiting_for_3b(QWidget& window) {
        return QTest::qWaitFor([&] { return holds_3a() && progress(window); }, 30000);
    }
    bool holds_3a() const {
        const QString lock = crop_lock_path(crop_class_dir(out, "3A"));
        if (!QFileInfo::exists(lock)) return false;
        QLockFile probe(lock);
        if (!probe.tryLock(0)) return true;
        probe.unlock();
        return false;
    }

    test::ScopedHome home;
    Project project;
    QString out;
    std::unique_ptr<QLockFile> held;
};

TEST_F(MainWindowBuildTest, ClosingDuringABuildAsksStopsItAndOnlyThenAsksAboutUnsavedWork) {
    Boxes boxes;
    MainWindow window(project);
    LayoutPage& page = *window.layout_page();
    boxes.answer_page(page);
    window.show();
    press(window, "Ctrl+3");
    ASSERT_EQ(window.current_step(), 2);
    QTest::mouseClick(page.render_button, Qt::LeftButton);
    ASSERT_TRUE(build_waiting_for_3b(window));

    // The operator puts the progress window away; the build goes on.
    QTest::keyClick(progress(window), Qt::Key_Escape);
    ASSERT_EQ(progress(window), nullptr);
    EXPECT_TRUE(page.build_running());
    // Another build cannot be started: the menu's and the strip's build
    // follow the page's disabled build button, so the shortcut starts nothing.
    QAction* build_action = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Build in Photoshop") build_action = action;
    ASSERT_NE(build_action, nullptr);
    EXPECT_FALSE(build_action->isEnabled());
    const std::size_t before = boxes.titles.size();
    press(window, "Ctrl+Shift+B");
    EXPECT_EQ(boxes.titles.size(), before);
    EXPECT_TRUE(page.build_running());

    // Quit, No: the window and the build stay.
    boxes.answers = {false};
    press(window, "Ctrl+Q");
    EXPECT_EQ(boxes.titles.back(), "Build running");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(page.build_running());
    EXPECT_EQ(boxes.count("Unsaved work"), 0);

    // Quit, Yes: the build stops, then the window asks about unsaved work
    // (Discard) and closes, with nothing of the build shown.
    const std::size_t asked = boxes.titles.size();
    boxes.answers = {true, true};
    press(window, "Ctrl+Q");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 30000));
    EXPECT_FALSE(page.build_running());
    ASSERT_GE(boxes.titles.size(), asked + 2);
    EXPECT_EQ(boxes.titles[asked], "Build running");
    EXPECT_EQ(boxes.titles.back(), "Unsaved work");
    EXPECT_EQ(boxes.count("Composites rendered"), 0);
    EXPECT_EQ(crops("3A"), 0);
    EXPECT_EQ(crops("3B"), 0);
    EXPECT_FALSE(holds_3a()) << "the build's folders are free once it has stopped";
    EXPECT_FALSE(QFileInfo::exists(out + "/3A.jpg"));
}

TEST_F(MainWindowBuildTest, ExportCropsOnlyRunsOnAWorkerStopsAndRunsAgain) {
    Boxes boxes;
    MainWindow window(project);
    window.show();
    QAction* export_only = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Export crops only…") export_only = action;
    ASSERT_NE(export_only, nullptr);

    export_only->trigger();
    // The window keeps answering while the crops are written behind the
    // progress window.
    ASSERT_TRUE(waiting_for_3b(window));
    TaskProgress* shown = progress(window);
    EXPECT_EQ(shown->windowTitle(), "Exporting crops");
    export_only->trigger();  // one run at a time
    EXPECT_EQ(window.findChildren<TaskProgress*>().size(), 1);
    QTest::mouseClick(shown->stop_button(), Qt::LeftButton);
    const QString folder = QDir::toNativeSeparators(out + "/_crops");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress(window) == nullptr; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.status_message().startsWith("Export stopped"); }, 30000));
    EXPECT_EQ(window.status_message(), "Export stopped: 6 cropped files saved under " + folder);
    EXPECT_EQ(boxes.count("Export crops"), 0);
    EXPECT_EQ(crops("3A"), 6);
    EXPECT_EQ(crops("3B"), 0);

    held.reset();
    export_only->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count("Export crops") == 1; }, 30000));
    EXPECT_EQ(window.status_message(), "Saved 10 cropped files under " + folder);
    EXPECT_EQ(crops("3B"), 4);
    window.mark_clean();
}

}  // namespace
}  // namespace bc
