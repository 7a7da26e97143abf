// The Crops page in the real window, through the steps a photographer takes:
// open a school, find faces (the window moves to Crops), go back to Photos,
// choose another school folder and answer Yes, then press Ctrl+F or load a
// preset (the page must find nothing of the old school, not freed memory);
// the crop type changed on Photos shows on Crops; a retake that cannot be
// read leaves its portrait as it was, on Crops and on Composite.
//
// Needs the three step pages, the test photos and the shipped detector model;
// skips without them.
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/project/project.h"
#include "tests/support/test_support.h"
#include "ui/main_window.h"

#if __has_include("ui/pages/source_page.h") && __has_include("ui/pages/layout_page.h")
// Defined only when both page headers exist, since the fixture drives the Photos page directly.
// Without it the file compiles down to the one skipping test at its end.
#define BC_WHOLE_WINDOW 1
#include "ui/canvases/crop_view.h"
#include "ui/controls/path_row.h"
#include "ui/pages/review_page.h"
#include "ui/pages/source_page.h"
#endif

namespace bc {
namespace {

// The application is made on the first call and kept for the whole process, so tests share it.
// argc and argv are static because QApplication keeps referring to them for as long as it lives.
QApplication* application() {
    static int argc = 1;
    static char name[] = "review_page_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

#ifdef BC_WHOLE_WINDOW

const QString MODEL = QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models/face_detection_yunet_2023mar.onnx");

// Shortcuts reach only the active window, so the window is activated and waited for before the
// keys are sent. A failed assertion here leaves this helper alone; the calling test carries on.
// The last line lets work the shortcut queued run before the caller looks.
void press(QWidget& window, const char* keys) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
    QApplication::processEvents();
}

// The text must match exactly, including the single ellipsis character in menu texts. The first
// match wins, and callers must check for null.
QAction* action(QWidget& window, const QString& text) {
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

// A school of the test photos: files[i] = {test photo, path in the school}.
void make_school(const QString& root, const std::vector<std::pair<const char*, const char*>>& files) {
    for (const auto& [from, to] : files) {
        const QString target = root + "/" + to;
        // mkpath makes missing parents, and each path in the school must be new because
        // QFile::copy does not overwrite. The name "damaged" is a marker, not a test photo: it
        // writes plain text under a picture's name, so the file is listed but cannot be decoded.
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QLatin1String(from) == QLatin1String("damaged"))
            ASSERT_TRUE(test::write_all(target, "not a picture"));
        else
            ASSERT_TRUE(QFile::copy(test::test_data_file(QStringLiteral("photos/") + from), target));
    }
}

// The window with its questions answered Yes (its own boxes and the Qt boxes
// pages open), face-finding on the shipped model, matching unavailable.
class CropsInTheWindow : public ::testing::Test {
protected:
    // The application has to exist before any widget does. googletest runs TearDown even after a
    // skip here, when neither the window nor the home has been made yet.
    void SetUp() override {
        application();
        if (test::test_data_file(QStringLiteral("photos/obama.jpg")).isEmpty())
            GTEST_SKIP() << "shared test data not found: photos";
        if (!QFileInfo::exists(MODEL)) GTEST_SKIP() << "the build has no detector model to ship";
        home = std::make_unique<test::ScopedHome>();
        WindowDialogs& d = window_dialogs();
        // The answers live in a shared object that outlasts this fixture, and this one captures
        // the fixture. TearDown therefore has to put the defaults back before the fixture is gone.
        d.message = [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            boxes.push_back(title + ": " + text);
            return icon == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok;
        };
        d.text = [](QWidget*, const QString&, const QString&) -> std::optional<QString> { return "Spring"; };
        d.item = [](QWidget*, const QString&, const QString&, const QStringList& items) -> std::optional<QString> {
            // An empty list has no front element to take, so it is answered with no choice at all.
            if (items.isEmpty()) return std::nullopt;
            return items.front();
        };
        d.open_url = [](const QUrl&) {};
        // A page's own question box (a real QMessageBox) is answered Yes.
        answerer.setInterval(20);
        // A modal box runs its own event loop and holds up the test's code, but timers still fire
        // inside that loop, so the click comes from here. Boxes without a Yes button are left
        // alone.
        QObject::connect(&answerer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
        });
        answerer.start();

        window = std::make_unique<MainWindow>(project);
        RunSetup setup = default_run_setup();
        // The detector can come only from the shipped folder, and the matching model has no
        // address, no shipped folder and a model folder that nothing here creates. No run then
        // depends on a download. The setup must be in place before faces are looked for.
        setup.yunet.shipped_dirs = QStringList{QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models")};
        setup.yunet.urls = {};
        setup.sface.urls = {};
        setup.sface.shipped_dirs = QStringList{};
        setup.sface.model_dir = home->path() + "/no-sface";
        window->source_page()->set_run_setup(setup);
        window->resize(1500, 950);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override {
        answerer.stop();
        if (window) {
            // Marked clean first, so that closing finds no unsaved changes to ask about. The
            // dialog answers are restored only after the window is gone, because closing may still
            // use them.
            window->mark_clean();
            window->close();
        }
        window.reset();
        window_dialogs() = default_window_dialogs();
        home.reset();
        CACHE.clear();
    }

    void open_school(const QString& folder) {
        // The folder is captured by value because the row keeps the chooser after this call
        // returns. If crops already exist, the question about replacing them is answered Yes by
        // the fixture.
        window->source_page()->source_row()->set_chooser([folder](QWidget*, const PathRequest&) { return folder; });
        press(*window, "Ctrl+O");
    }

    void find_faces() {
        QTest::mouseClick(window->source_page()->find_button(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Three things must hold together: the page is idle, its progress window is gone,
                // and the main window has moved on. Steps count from zero, so 1 is Crops, which
                // Ctrl+2 also reaches.
                return !window->source_page()->busy() && !window->source_page()->task() && window->current_step() == 1;
            },
            120000))
            << window->status_message().toStdString();
    }

    ReviewPage* crops() const { return window->review_page(); }

    void click_row(int row) {
        QListWidget* list = crops()->list();
        // visualItemRect is in viewport coordinates and follows the scroll position, so the row is
        // scrolled into view first and the click goes to the viewport, not to the list itself.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    std::unique_ptr<test::ScopedHome> home;
    // Declared before the window, which works on this same project, so the window is destroyed
    // first even without TearDown.
    Project project;
    std::unique_ptr<MainWindow> window;
    QTimer answerer;
    std::vector<QString> boxes;
};

TEST_F(CropsInTheWindow, AnotherSchoolFolderThenCtrlFOrAPresetFindsNothingOfTheOldSchool) {
    const QString oakfield = home->path() + "/Oakfield";
    make_school(oakfield, {{"obama.jpg", "1A/Ann Bell.jpg"},
                           {"biden.jpg", "1A/Ben Cole.jpg"},
                           {"astronaut.png", "1A/Cara Dent.png"},
                           {"obama2.jpg", "1B/Dan Earl.jpg"}});
    const QString elmwood = home->path() + "/Elmwood";
    make_school(elmwood, {{"camera.png", "2C/Eve Ford.png"}, {"alex-lacamoire.png", "2C/Gil Hart.png"}});

    // A preset to load later.
    QAction* save_preset = action(*window, QStringLiteral("Save current settings as preset…"));
    QAction* load_preset = action(*window, QStringLiteral("Load preset…"));
    ASSERT_TRUE(save_preset && load_preset);
    save_preset->trigger();

    // Each round starts from Oakfield with faces found, so the page has old state to lose. The
    // second round also replaces Elmwood, left open by the first.
    for (const bool with_preset : {false, true}) {
        SCOPED_TRACE(with_preset ? "load preset" : "Ctrl+F");
        open_school(oakfield);
        ASSERT_EQ(project.classes.size(), 2u);
        find_faces();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !crops()->making_thumbnails(); }, 30000));
        ASSERT_GE(crops()->list()->count(), 3);
        // Selecting a row makes the page hold a current portrait of Oakfield. Opening Elmwood then
        // removes the very items such a pointer refers to, which is the situation under test.
        click_row(1);
        ASSERT_NE(crops()->current_item(), nullptr);

        press(*window, "Ctrl+1");
        ASSERT_EQ(window->current_step(), 0);
        open_school(elmwood);
        ASSERT_TRUE(project.source.has_value());
        ASSERT_EQ(*project.source, elmwood);
        ASSERT_EQ(project.classes.size(), 1u);

        if (with_preset)
            load_preset->trigger();
        else
            press(*window, "Ctrl+F");
        QApplication::processEvents();
        // Nothing of Oakfield is shown or reachable.
        for (CropItem* item : crops()->visible_items())
            if (item) EXPECT_TRUE(item->path.startsWith(elmwood)) << item->path.toStdString();
        if (ClassJob* shown = crops()->job()) EXPECT_TRUE(shown->folder.startsWith(elmwood));
        if (CropItem* item = crops()->view()->item()) EXPECT_TRUE(item->path.startsWith(elmwood));
        // The window keeps working on the new school.
        press(*window, "Ctrl+F");
        press(*window, "Ctrl+R");
        // Elmwood has been scanned but no faces were looked for in it. The shortcuts must leave
        // its one class and both portraits in the project, whatever the page chooses to list.
        ASSERT_EQ(project.classes.size(), 1u);
        EXPECT_EQ(project.classes[0].items.size(), 2u);

        // Back to Oakfield for the second round, Ctrl+F off again.
        if (crops()->attention_box()->isChecked()) crops()->attention_box()->setChecked(false);
    }
}

TEST_F(CropsInTheWindow, TheCropTypeChosenOnPhotosShowsOnCrops) {
    const QString school = home->path() + "/Oakfield";
    make_school(school, {{"obama.jpg", "1A/Ann Bell.jpg"}, {"biden.jpg", "1A/Ben Cole.jpg"}});
    open_school(school);
    find_faces();
    QComboBox* on_crops = crops()->crop_mode_combo();
    EXPECT_EQ(on_crops->currentData().toString(), project.settings.crop.mode_key());

    press(*window, "Ctrl+1");
    QComboBox* on_photos = window->source_page()->crop_type_combo();
    on_photos->setFocus();
    const int before = on_photos->currentIndex();
    // Moves one row whichever row is current. With three rows and the last one chosen, 2 + 1 < 3
    // is false, so Up is pressed and the index becomes 1.
    QTest::keyClick(on_photos, before + 1 < on_photos->count() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_NE(on_photos->currentIndex(), before);
    // Read from the project after the key press, so the Crops page is compared with the setting
    // Photos stored, not with a row number of the other box.
    const QString chosen = project.settings.crop.mode_key();
    press(*window, "Ctrl+2");
    ASSERT_EQ(window->current_step(), 1);
    EXPECT_EQ(on_crops->currentData().toString(), chosen);
}

TEST_F(CropsInTheWindow, AFailedRetakeLeavesThePortraitAsItWasAndTheJobGoesOnWithIt) {
    const QString school = home->path() + "/Oakfield";
    make_school(school, {{"obama.jpg", "1A/Ann Bell.jpg"}, {"damaged", "1A/Zoe Hart.jpg"}});
    open_school(school);
    find_faces();
    ASSERT_EQ(window->current_step(), 1);

    ReviewPage* page = crops();
    // Rows are looked up by name because the list's order is not assumed; -1 means not found and
    // stops the test below.
    int ann = -1, zoe = -1;
    for (int row = 0; row < page->list()->count(); ++row) {
        if (page->item_at(row)->name.contains("Ann")) ann = row;
        if (page->item_at(row)->name.contains("Zoe")) zoe = row;
    }
    ASSERT_GE(ann, 0);
    ASSERT_GE(zoe, 0);

    // Zoe's file cannot be read: the canvas says why, and only that.
    click_row(zoe);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->view()->loading(); }, 30000));
    EXPECT_FALSE(page->view()->preview_error().isEmpty());
    EXPECT_EQ(page->view()->shown_text(), page->view()->preview_error());
    EXPECT_FALSE(page->view()->shown_text().contains(CropView::HINT));

    // A damaged retake for Ann changes nothing: her picture, size and frame stay.
    click_row(ann);
    // A copy, not a reference, since a retake would change the item in place. The width check
    // after it makes sure there is a real analysis to lose.
    const CropItem before = *page->current_item();
    ASSERT_GT(before.img_w, 0);
    const QString broken = home->path() + "/retake.jpg";
    // The space after \xe0 also ends the hex escape; a letter from a to f directly behind it would
    // be read as part of the number.
    ASSERT_TRUE(test::write_all(broken, "\xff\xd8\xff\xe0 cut short"));
    page->choose_file = [&](QWidget*, const QString&, const QString&, const QString&) { return broken; };
    QTest::mouseClick(page->retake_button(), Qt::LeftButton);
    // The retake is read in the background, so the portrait is compared only once reading has
    // ended. The comparison covers the whole item, not only its frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->reading_retake(); }, 30000));
    EXPECT_EQ(*page->current_item(), before);
    EXPECT_TRUE(window->status_message().startsWith(QStringLiteral("Could not read that retake: ")))
        << window->status_message().toStdString();
    EXPECT_TRUE(window->status_warns());

    // On Composite Ann is the portrait she was.
    press(*window, "Ctrl+3");
    ASSERT_EQ(window->current_step(), 2);
    // Without this flag the loop would pass silently if Ann were missing from the class.
    bool found = false;
    for (const CropItem& item : project.classes[0].items)
        if (item.name.contains("Ann")) {
            found = true;
            EXPECT_EQ(item, before);
        }
    EXPECT_TRUE(found);
}

#else

// Carries the same suite and test name as the real one, so a build without the pages reports it as
// skipped instead of lacking it.
TEST(CropsInTheWindow, AnotherSchoolFolderThenCtrlFOrAPresetFindsNothingOfTheOldSchool) {
    application();
    GTEST_SKIP() << "this build does not have all three step pages yet";
}

#endif

}  // namespace
}  // namespace bc
