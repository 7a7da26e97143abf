// The whole desktop job in the real window, as a photographer does it: an
// empty home, a school made of the test photos (two classes, a teacher, a
// damaged file) opened with File → Open folder…, Find faces and crop, one crop
// moved and one portrait left out on Crops, the teacher dragged into the
// group on Composite, the build (on Linux it ends in the platform message with
// crops, proof and runner on disk), the project saved, the window closed, a
// new window started and the project opened: every decision is back.
//
// Needs the three step pages and the test photos; skips without them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core/faces/model_files.h"
#include "core/project/project.h"
#include "tests/support/test_support.h"
#include "ui/controls/path_row.h"
#include "ui/main_window.h"

#if __has_include("ui/pages/source_page.h") && __has_include("ui/pages/review_page.h") && \
                                                             __has_include("ui/pages/layout_page.h")
// Walks one job through the real main window twice: a first session makes decisions and saves
// them, a second one reads them back from the file. The macro is set when all three page headers
// exist; without it a skipped test of the same name stands in. Input goes in as shortcuts, clicks,
// drags and typing, while choosers and message boxes are answered by hooks. The only things handed
// from one session to the other are the project file and the few expected values kept outside the
// two blocks.
#define BC_WHOLE_WINDOW 1
#include "bridge/runner_script.h"
#include "ui/canvases/crop_view.h"
#include "ui/canvases/preview_canvas.h"
#include "ui/pages/layout_page.h"
#include "ui/pages/review_page.h"
#include "ui/pages/source_page.h"
#endif

namespace bc {
namespace {

// QApplication keeps references to argc and argv, so both are static and outlive it. The
// application is made on the first call and never deleted, and later calls return the same one.
QApplication* application() {
    static int argc = 1;
    static char name[] = "main_window_e2e_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

#ifdef BC_WHOLE_WINDOW

// Qt matches shortcuts against the active window, so the window has to be active before the keys
// are sent. The ASSERT leaves only this helper, not the test that called it.
void press(QWidget& window, const char* keys) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
    QApplication::processEvents();
}

// Selecting everything first makes the typed path replace the old one instead of being added to
// it, and Return commits the field as an operator would.
void type_path(PathRow* row, const QString& path) {
    QLineEdit* field = row->field();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, path);
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
}

// The run setup of the test: the detector model from the build's resources,
// face matching that cannot be prepared (its model is not available here).
RunSetup test_run_setup(const QString& home) {
    RunSetup setup = default_run_setup();
    setup.yunet.shipped_dirs = QStringList{QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models")};
    // With no download addresses, the shipped folder above is the place left for the detector to
    // come from, and the test needs no network for it.
    setup.yunet.urls = {};
    setup.sface.urls = {};
    setup.sface.shipped_dirs = QStringList{};
    // A folder the test never creates. Together with the empty lists above it leaves the matching
    // model no source.
    setup.sface.model_dir = home + "/no-sface";
    return setup;
}

struct Message {
    MessageKind kind;
    QString title;
    QString text;
};

// One window's session: pages' hooks answered, messages recorded.
struct Session {
    // The messenger keeps a pointer to this Session, so a Session must stay where it was built.
    // The Project is held by the window and must outlive it, which is why the test declares the
    // Project first.
    explicit Session(Project& project, const QString& home) : window(project) {
        window.source_page()->set_run_setup(test_run_setup(home));
        window.layout_page()->set_messenger(
            [this](QWidget*, MessageKind kind, const QString& title, const QString& text) {
                page_messages.push_back({kind, title, text});
                return true;  // build anyway
            });
        window.show();
        // Clicks and drags are aimed at laid out widgets, so the window has to be on screen before
        // the test starts.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    MainWindow window;
    std::vector<Message> page_messages;
};

// The first block ends by destroying both the window and the Project, so what the second block
// finds can have come only from disk.
TEST(MainWindowEndToEnd, AWholeJobAndBackAgain) {
    application();
    const QString photos = test::test_data_file("photos");
    if (!QFileInfo::exists(photos + "/obama.jpg")) GTEST_SKIP() << "test photos not found in " << photos.toStdString();
    if (!QFileInfo::exists(QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models/face_detection_yunet_2023mar.onnx")))
        GTEST_SKIP() << "the build has no detector model to ship";
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "on this system the build reaches a real Photoshop";
#endif
    test::ScopedHome home;
    const QString school = home.path() + "/Oakfield";
    // The folder part of each target becomes the class: three portraits for 1A and two for 1B,
    // with the damaged file added to 1B afterwards.
    const struct {
        const char* from;
        const char* to;
    } files[] = {
        {"obama.jpg", "1A/Ann Bell.jpg"},  {"biden.jpg", "1A/Mr Dane.jpg"},   {"astronaut.png", "1A/Tom Jones.png"},
        {"obama2.jpg", "1B/Lee Park.jpg"}, {"camera.png", "1B/Ray Moss.png"},
    };
    for (const auto& f : files) {
        // QFile::copy does not create folders, so the class folder is made first. mkpath succeeds
        // when the folder already exists, as it does for the second file of a class.
        QDir().mkpath(QFileInfo(school + "/" + f.to).absolutePath());
        ASSERT_TRUE(QFile::copy(photos + "/" + f.from, school + "/" + f.to));
    }
    // Plain text under a .jpg name, so it is listed as a portrait but cannot be decoded. Its name
    // comes last in 1B, and the checks below reach it as the last item of that class.
    ASSERT_TRUE(test::write_all(school + "/1B/Zoe Hart.jpg", "not a picture"));
    const QString background = home.path() + "/background.jpg";
    ASSERT_TRUE(QFile::copy(photos + "/obama_small.jpg", background));
    const QString out = home.path() + "/Out";
    const QString job_file = home.path() + "/Oakfield.lsproj";

    // The window's own boxes are recorded and answered with OK.
    std::vector<QString> window_boxes;
    // Set before any window exists, so no real modal box can open and block the test.
    window_dialogs().message = [&](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                   QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        window_boxes.push_back(title + ": " + text);
        return QMessageBox::Ok;
    };

    // Kept outside both blocks: the first session fills them in and the second compares against
    // them.
    Rect moved_rect;
    int teacher_row = -1, teacher_col = -1;
    {
        Project project;
        Session s(project, home.path());
        MainWindow& w = s.window;
        EXPECT_EQ(w.document_text(), QStringLiteral("No photos loaded"));

        // Photos: the school folder through File → Open folder….
        w.source_page()->source_row()->set_chooser([&](QWidget*, const PathRequest&) { return school; });
        press(w, "Ctrl+O");
        ASSERT_EQ(project.classes.size(), 2u);
        // Asks for Crops before any faces were found. The window must stay on step 0 and say why.
        press(w, "Ctrl+2");
        EXPECT_EQ(w.current_step(), 0);
        EXPECT_EQ(w.status_message(), QStringLiteral("Press Find faces and crop on Photos first."));

        QTest::mouseClick(w.source_page()->find_button(), Qt::LeftButton);
        // Waits up to two minutes for three things at once: the page is idle, its task is gone and
        // the window has moved to Crops. Waiting for the step alone could go on while the job is
        // still winding up.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !w.source_page()->busy() && !w.source_page()->task() && w.current_step() == 1; }, 120000))
            << w.status_message().toStdString();
        EXPECT_TRUE(w.is_dirty());
        EXPECT_TRUE(_crops_prepared(project));

        // Crops: the teacher is marked, one crop is moved, the damaged file is left out.
        ReviewPage* crops = w.review_page();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !crops->making_thumbnails(); }, 30000));
        // These are references into project.classes, valid as long as the list is not resized.
        // Nothing in this block loads another folder after this point.
        ClassJob& a = project.classes[0];
        ClassJob& b = project.classes[1];
        ASSERT_EQ(a.name, QStringLiteral("1A"));
        crops->load_class(&a);
        QListWidget* list = crops->list();
        // The row is scrolled into view first, because visualItemRect is in viewport coordinates
        // and a row out of sight could not be hit. The click goes to the viewport, which is the
        // widget that receives an item view's mouse events.
        auto click_row = [&](const QString& name) {
            for (int row = 0; row < list->count(); ++row)
                if (list->item(row)->text().contains(name)) {
                    list->scrollToItem(list->item(row));
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualItemRect(list->item(row)).center());
                    return true;
                }
            return false;
        };
        ASSERT_TRUE(click_row(QStringLiteral("Dane")));
        // Aims 8 pixels from the left edge, on the tick mark. A check box answers only on its mark
        // and label, so the centre of a wide one could miss.
        QTest::mouseClick(crops->staff_box(), Qt::LeftButton, {}, QPoint(8, crops->staff_box()->height() / 2));
        CropItem* teacher = crops->current_item();
        ASSERT_NE(teacher, nullptr);
        EXPECT_TRUE(teacher->is_staff());

        ASSERT_TRUE(click_row(QStringLiteral("Ann")));
        CropItem* ann = crops->current_item();
        // A copy, because the drag changes ann->rect in place and the comparison needs the old
        // value.
        const Rect before = ann->rect;
        CropView* view = crops->view();
        const ViewTransform t = view->view_transform();
        // The centre of the crop in image coordinates, turned into widget pixels by the view's own
        // transform, so the press lands inside the frame at any zoom.
        const QPoint from = t.to_widget(QPointF(before.cx(), before.y + before.h / 2)).toPoint();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from + QPoint(15, 10));
        QTest::mouseMove(view, from + QPoint(30, 20));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + QPoint(30, 20));
        EXPECT_TRUE(ann->manual);
        // Only a change is required: how many image pixels a drag of 30 by 20 widget pixels covers
        // depends on the view's scale. The exact result is kept for the second session.
        EXPECT_NE(ann->rect, before);
        moved_rect = ann->rect;

        crops->load_class(&b);
        ASSERT_TRUE(click_row(QStringLiteral("Zoe")));
        QTest::mouseClick(crops->include_box(), Qt::LeftButton, {}, QPoint(8, crops->include_box()->height() / 2));
        EXPECT_FALSE(b.items[b.items.size() - 1].included);

        // Composite: output folder and background, the teacher dragged into the group.
        press(w, "Ctrl+3");
        ASSERT_EQ(w.current_step(), 2);
        LayoutPage* sheet = w.layout_page();
        type_path(sheet->output_row, out);
        type_path(sheet->background_row, background);
        sheet->class_chooser->setCurrentIndex(0);
        QApplication::processEvents();
        PreviewCanvas* canvas = sheet->preview;
        (void)canvas->grab();
        // The grid is there only after the canvas has painted, and the grab above forces a paint
        // at once without waiting for the event loop.
        ASSERT_TRUE(canvas->last_grid().has_value());
        const Grid grid = *canvas->last_grid();
        const auto included = a.included_items();
        // Items are matched by address, so included_items must give access to the project's own
        // items and not to copies. The index found is also the index of the portrait in the grid.
        int teacher_index = -1;
        for (int i = 0; i < int(included.size()); ++i)
            if (&included[i] == teacher) teacher_index = i;
        ASSERT_GE(teacher_index, 0);
        ASSERT_FALSE(grid.slots.empty());
        auto centre = [&](const Rect& r) { return canvas->last_view().to_widget(QPointF(r.cx(), r.cy())).toPoint(); };
        const QPoint grab_at = centre(grid.portraits[std::size_t(teacher_index)]);
        // Any portrait but the teacher's own will do as a target: index 0, or 1 when the teacher
        // is at 0.
        const int target = teacher_index == 0 ? 1 : 0;
        const QPoint drop_at = centre(grid.portraits[std::size_t(target)]);
        QTest::mousePress(canvas, Qt::LeftButton, {}, grab_at);
        // A stop halfway gives the canvas a real drag to follow instead of a single jump from
        // press to release.
        QTest::mouseMove(canvas, (grab_at + drop_at) / 2);
        QTest::mouseMove(canvas, drop_at);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, drop_at);
        // Both values are optional and are filled by the drop; a portrait that was never placed by
        // hand has no row or column to save.
        ASSERT_TRUE(teacher->team_row.has_value() && teacher->team_col.has_value());
        teacher_row = *teacher->team_row;
        teacher_col = *teacher->team_col;

        // Build: on this system it ends in the platform message.
        cleanup_runtime_script(runner_path());
        press(w, "Ctrl+Shift+B");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->build_running(); }, 60000));
        EXPECT_EQ(sheet->status_line->text(), "Photoshop automation is only available on Windows and macOS.");
        // Three crops for 1A (Ann, Mr Dane, Tom) and two for 1B (Lee, Ray), since Zoe was left out
        // on Crops.
        EXPECT_EQ(QDir(out + "/_crops/1A").entryList({"*.jpg"}, QDir::Files).size(), 3);
        EXPECT_EQ(QDir(out + "/_crops/1B").entryList({"*.jpg"}, QDir::Files).size(), 2);
        EXPECT_TRUE(QFileInfo(out + "/Proof.pdf").isFile());
        EXPECT_TRUE(QFileInfo(runner_path()).isFile());
        // 1A is the class on screen, so finding 1B in the runner shows that the build covers the
        // classes not being looked at too.
        EXPECT_TRUE(test::read_all(runner_path()).contains("\"class\": \"1B\""));

        // Save, then quit without a question.
        window_dialogs().save_file = [&](QWidget*, const QString&, const QString&, const QString&) { return job_file; };
        press(w, "Ctrl+S");
        EXPECT_FALSE(w.is_dirty());
        EXPECT_TRUE(QFileInfo(job_file).isFile());
        EXPECT_TRUE(w.close());
    }

    // Start again and open the job.
    {
        Project project;
        Session s(project, home.path());
        MainWindow& w = s.window;
        window_dialogs().open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return job_file; };
        // Drops what the first session recorded, so the count below is about opening the project
        // alone.
        window_boxes.clear();
        press(w, "Ctrl+Shift+O");
        EXPECT_EQ(w.current_step(), 1);
        // The background lies outside the school and output folders: a note, not a stop.
        ASSERT_EQ(window_boxes.size(), 1u);
        EXPECT_TRUE(window_boxes[0].startsWith(QStringLiteral("Project opened with notes: Background")))
            << window_boxes[0].toStdString();
        EXPECT_TRUE(w.status_message().startsWith(QStringLiteral("Opened Oakfield.lsproj  ·  ")))
            << w.status_message().toStdString();
        ASSERT_EQ(project.classes.size(), 2u);
        const ClassJob& a = project.classes[0];
        const ClassJob& b = project.classes[1];
        // Looked up again by name, because the pointers of the first session died with its
        // Project.
        const CropItem* ann = nullptr;
        const CropItem* dane = nullptr;
        for (const CropItem& item : a.items) {
            if (item.name.contains("Ann")) ann = &item;
            if (item.name.contains("Dane")) dane = &item;
        }
        ASSERT_TRUE(ann && dane);
        EXPECT_TRUE(ann->manual);
        // Exact equality: the dragged rectangle must pass through the file without being rounded.
        EXPECT_EQ(ann->rect, moved_rect);
        EXPECT_TRUE(dane->is_staff());
        EXPECT_EQ(dane->team_row, std::optional<int>(teacher_row));
        EXPECT_EQ(dane->team_col, std::optional<int>(teacher_col));
        EXPECT_FALSE(b.items[b.items.size() - 1].included);
        EXPECT_EQ(project.settings.output.folder, out);
        press(w, "Ctrl+3");
        EXPECT_EQ(w.current_step(), 2);
        EXPECT_EQ(w.layout_page()->output_row->path(), out);
        EXPECT_TRUE(w.close());
    }
    // The hooks hold references to locals of this test and are shared by the whole program, so the
    // defaults go back before those locals end.
    window_dialogs() = default_window_dialogs();
}

#else

// Keeps the same suite and test name, so a build without the pages reports a skip and the test
// does not silently vanish from the results.
TEST(MainWindowEndToEnd, AWholeJobAndBackAgain) {
    application();
    GTEST_SKIP() << "this build does not have all three step pages yet";
}

#endif

}  // namespace
}  // namespace bc
