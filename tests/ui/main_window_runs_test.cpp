// The main window around the Photos page's runs, driven as an operator does
// it: a school found, Crops reached, back to Photos and another folder
// chosen, then the commands that reach into the pages (Ctrl+F, a preset);
// a run stopped with Escape keeps its own account on screen.
//
// Needs the three step pages, the test photos and the build's detector
// model; skips without them.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "core/project/presets.h"
#include "core/project/project.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/dialog_events.h"
#include "ui/controls/path_row.h"
#include "ui/dialogs/task_progress.h"
#include "ui/main_window.h"

#if __has_include("ui/pages/source_page.h") && __has_include("ui/pages/review_page.h") && \
                                                             __has_include("ui/pages/layout_page.h")
#define BC_WHOLE_WINDOW 1
#include "ui/pages/review_page.h"
#include "ui/pages/source_page.h"
#endif

namespace bc {
namespace {

#ifdef BC_WHOLE_WINDOW

const QString MODEL = QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models/face_detection_yunet_2023mar.onnx");

void press(QWidget& window, const char* keys) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
    QApplication::processEvents();
}

// The action of the menu bar reached by these texts, as a click would.
QAction* menu_action(QMainWindow& window, const QStringList& path) {
    QList<QAction*> actions = window.menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& text : path) {
        found = nullptr;
        for (QAction* action : actions)
            if (action->text().remove('&') == text) found = action;
        if (!found) return nullptr;
        if (found->menu()) actions = found->menu()->actions();
    }
    return found;
}

class MainWindowRunsTest : public ::testing::Test, public test::WithApplication {
protected:
    void SetUp() override {
        const QString photos = test::test_data_file("photos");
        if (!QFileInfo::exists(photos + "/obama.jpg")) GTEST_SKIP() << "test photos not found";
        if (!QFileInfo::exists(MODEL)) GTEST_SKIP() << "the build has no detector model to ship";
        photos_ = photos;
    }

    void copy(const char* from, const QString& to) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(photos_ + "/" + from, to));
    }

    RunSetup run_setup(int threads = 0) const {
        RunSetup setup = default_run_setup();
        setup.yunet.shipped_dirs = QStringList{QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models")};
        setup.yunet.urls = {};
        setup.sface.urls = {};
        setup.sface.shipped_dirs = QStringList{};
        setup.sface.model_dir = home_.path() + "/no-sface";
        setup.detect_threads = threads;
        return setup;
    }

    void choose_folder(MainWindow& window, const QString& folder) {
        window.source_page()->source_row()->set_chooser([folder](QWidget*, const PathRequest&) { return folder; });
        press(window, "Ctrl+O");
    }

    test::ScopedHome home_;
    QString photos_;
};

// Choosing a new school folder frees the old classes; every page is told, so
// nothing reaches into them afterwards.
TEST_F(MainWindowRunsTest, AnotherSchoolAfterCropsThenTheCommandsThatReachIntoThePages) {
    const QString first = home_.path() + "/Oakfield";
    copy("obama.jpg", first + "/1A/Ann Bell.jpg");
    copy("biden.jpg", first + "/1A/Mr Dane.jpg");
    copy("obama2.jpg", first + "/1B/Lee Park.jpg");
    const QString second = home_.path() + "/Riverside";
    copy("astronaut.png", second + "/2A/Tom Jones.png");
    copy("obama.jpg", second + "/2B/Sam Reed.jpg");
    AppSettings preset_settings;
    preset_settings.crop.apply_crop_mode("face");
    save_preset("Spring", preset_settings.crop, preset_settings.layout, preset_settings.output, QString(), true);
    window_dialogs().item = [](QWidget*, const QString&, const QString&, const QStringList&) {
        return std::optional<QString>(QStringLiteral("Spring"));
    };
    window_dialogs().message = [](QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                  QMessageBox::StandardButtons,
                                  QMessageBox::StandardButton) { return QMessageBox::Ok; };

    Project project;
    MainWindow window(project);
    window.source_page()->set_run_setup(run_setup());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    choose_folder(window, first);
    ASSERT_EQ(project.classes.size(), 2u);
    QTest::mouseClick(window.source_page()->find_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.current_step() == 1 && !window.source_page()->busy(); }, 120000))
        << window.status_message().toStdString();
    ASSERT_NE(window.review_page()->job(), nullptr);

    press(window, "Ctrl+1");
    ASSERT_EQ(window.current_step(), 0);
    {
        test::MessageBoxWatcher yes(QMessageBox::Yes);
        choose_folder(window, second);
        ASSERT_EQ(yes.seen.size(), 1u);
        EXPECT_EQ(yes.seen[0].title, QStringLiteral("Change school folder?"));
    }
    ASSERT_EQ(project.classes.size(), 2u);
    EXPECT_EQ(project.classes[0].name, QStringLiteral("2A"));
    // The Crops page holds nothing of the old school.
    EXPECT_EQ(window.review_page()->job(), nullptr);
    EXPECT_TRUE(window.review_page()->visible_items().empty());

    press(window, "Ctrl+F");
    QAction* load = menu_action(window, {"File", "Presets", "Load preset…"});
    ASSERT_NE(load, nullptr);
    load->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window.status_message(), QStringLiteral("Loaded preset “Spring” — applied to all classes"));
    EXPECT_EQ(project.settings.crop.mode_key(), QStringLiteral("face"));
    if (const ClassJob* shown = window.review_page()->job()) {
        bool live = false;
        for (const ClassJob& job : project.classes) live = live || &job == shown;
        EXPECT_TRUE(live);
    }

    // The new school on Crops: its own classes only.
    QTest::mouseClick(window.source_page()->find_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.current_step() == 1 && !window.source_page()->busy(); }, 120000));
    ASSERT_NE(window.review_page()->job(), nullptr);
    EXPECT_EQ(window.review_page()->job()->name, QStringLiteral("2A"));
    press(window, "Ctrl+F");
    load->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window.current_step(), 1);
    window_dialogs() = default_window_dialogs();
    window.mark_clean();
}

// Escape stops face-finding; the window stays on Photos and the status bar
// keeps the run's own account of where it stopped.
TEST_F(MainWindowRunsTest, AStoppedRunKeepsItsMessage) {
    const QString school = home_.path() + "/Forty";
    for (int i = 0; i < 40; ++i) copy("obama.jpg", school + QString("/3C/%1_child.jpg").arg(i, 2, 10, QChar('0')));
    Project project;
    MainWindow window(project);
    window.source_page()->set_run_setup(run_setup(1));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    choose_folder(window, school);
    QTest::mouseClick(window.source_page()->find_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return project.classes[0].items[0].analysed; }, 60000));
    ASSERT_TRUE(window.source_page()->task());
    test::press_key(window.source_page()->task(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(window.current_step(), 0);
    EXPECT_TRUE(window.status_message().startsWith(QStringLiteral("Stopped after ")))
        << window.status_message().toStdString();
    EXPECT_TRUE(window.status_warns());
    // The portraits analysed before the stop are the job's: it is marked changed.
    EXPECT_TRUE(window.is_dirty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.source_page()->live_workers().empty(); }, 30000));
    EXPECT_TRUE(window.status_message().startsWith(QStringLiteral("Stopped after ")));
    window.mark_clean();
}

#endif

}  // namespace
}  // namespace bc
