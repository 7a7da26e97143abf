// The main window's files: unsaved-work questions at close and open, project
// save, save as and open (with notes and refused files), presets, "Export
// crops only…" and the operator guide. Every dialog is answered through the
// window's dialog hooks; commands are reached through the menus' shortcuts.
#include <deque>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>

#include "core/project/presets.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"
#include "core/project/settings.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/dialog_events.h"
#include "ui/canvases/framing_guide.h"
#include "ui/controls/path_row.h"
#include "ui/dialogs/doc_viewer.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "ui/main_window_chrome.h"
#include "ui/pages/layout_page.h"
#include "ui/pages/source_page.h"

namespace bc {
namespace {

// Builds the one QApplication of the process on the first call and hands the same object back
// afterwards, so SetUp can call it before each test. argc and argv are static because QApplication
// keeps referring to them for as long as it lives. It is not deleted.
QApplication* application() {
    static int argc = 1;
    static char name[] = "main_window_files_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// One message box the window showed.
struct Shown {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    // Kept so that the tests can check what a hasty Enter would choose: Save when work is unsaved,
    // No when a preset or a project file would be replaced.
    QMessageBox::StandardButton default_button;
};

// Answers the window's dialogs from queues and records what it asked.
struct FakeDialogs {
    std::deque<QString> files;                        // open and save choosers; "" = cancel
    std::deque<QMessageBox::StandardButton> answers;  // questions; others get Ok
    std::deque<std::optional<QString>> texts, items;  // input boxes
    // Grows through the whole test and is not cleared between steps. Tests that expect silence, or
    // exactly one box, compare its size before and after.
    std::vector<Shown> shown;
    std::vector<QString> chooser_titles, chooser_starts;
    std::vector<QUrl> urls;

    // Puts lambdas that capture this object into the shared table behind window_dialogs(), so the
    // object must not be moved or copied while installed. The tests declare it before their
    // windows; locals go in reverse order, so a window being torn down still finds the hooks in
    // place.
    FakeDialogs() {
        WindowDialogs& d = window_dialogs();
        // One lambda serves both the open and the save chooser, so entries in files must be queued
        // in the order the choosers will appear, whichever kind they are.
        auto file = [this](QWidget*, const QString& title, const QString& start, const QString&) {
            chooser_titles.push_back(title);
            chooser_starts.push_back(start);
            // With nothing queued the chooser acts as cancelled, so a chooser the test did not
            // expect returns at once and doesn't block the run. The title and start path were
            // recorded first and still show that it came.
            if (files.empty()) return QString();
            QString next = files.front();
            files.pop_front();
            return next;
        };
        d.open_file = file;
        d.save_file = file;
        d.message = [this](QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons, QMessageBox::StandardButton def) {
            // Recorded before an answer is picked, so warnings and information boxes count as well
            // as questions.
            shown.push_back({icon, title, text, def});
            // Only questions take from the queue. A warning shown in between therefore can't use
            // up the answer meant for the next question. A question with nothing queued gets Ok,
            // which is neither Save, Discard nor Yes.
            if (icon != QMessageBox::Question || answers.empty()) return QMessageBox::Ok;
            auto next = answers.front();
            answers.pop_front();
            return next;
        };
        // No value stands for a cancelled input box, which differs from a box confirmed with blank
        // text; the preset test queues the blank case as a string of spaces.
        d.text = [this](QWidget*, const QString&, const QString&) -> std::optional<QString> {
            if (texts.empty()) return std::nullopt;
            auto next = texts.front();
            texts.pop_front();
            return next;
        };
        // Gives back the queued name without checking it against the offered list, so a test has
        // to queue a name that really exists.
        d.item = [this](QWidget*, const QString&, const QString&, const QStringList&) -> std::optional<QString> {
            if (items.empty()) return std::nullopt;
            auto next = items.front();
            items.pop_front();
            return next;
        };
        // Only notes the address, so no file manager or browser starts during the tests.
        d.open_url = [this](const QUrl& url) { urls.push_back(url); };
    }
    // The table outlives this object. Without the reset, the next test that opens a dialog would
    // call lambdas whose captured pointer is dangling.
    ~FakeDialogs() { window_dialogs() = default_window_dialogs(); }
    // Points into the vector, so the result is good only until the next box is recorded. Tests
    // call it afresh for each check and assert it is not null where no box may have come yet.
    const Shown* last() const { return shown.empty() ? nullptr : &shown.back(); }
};

class MainWindowFilesTest : public ::testing::Test {
protected:
    // Widgets can't be created before a QApplication exists, so it is made here, ahead of the test
    // body.
    void SetUp() override { application(); }
};

// Sends a shortcut as the operator would. Qt fires window shortcuts only in the active window, so
// the window is activated and waited for first; that also picks the right one when a test has two
// open. The closing processEvents lets posted follow-up work run before the caller checks
// anything.
void press(QWidget& window, const char* keys) {
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
    QApplication::processEvents();
}

// Types a background path on the Composite page.
void set_background(MainWindow& window, const QString& path) {
    QLineEdit* field = window.layout_page()->background_row->field();
    field->setFocus();
    field->selectAll();
    // Typing an empty string would send no key at all and leave the old path standing, so clearing
    // the field takes a Delete on the selected text.
    if (path.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, path);
    // Return finishes the edit as an operator would; the presets test reads the changed background
    // from the project right after this helper.
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
}

// Types a crop height on the Photos page.
void set_height(MainWindow& window, int height) {
    QSpinBox* spin = window.source_page()->height_spin();
    spin->setFocus();
    // The old number is selected so the digits replace it. Without this, typing 900 into a box
    // holding 1800 would add to the old digits.
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(height));
    QTest::keyClick(spin, Qt::Key_Return);
    QApplication::processEvents();
}

// A real image of 600 x 750 and a portrait framed on it.
CropItem framed_portrait(const QString& folder, const QString& name, bool staff = false) {
    // mkpath also succeeds when the folder is already there, so a second portrait, or a second
    // call for the same school, just writes into it.
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".jpg";
    QImage image(600, 750, QImage::Format_RGB32);
    image.fill(Qt::gray);
    EXPECT_TRUE(image.save(path, "JPG"));
    CropItem item;
    item.path = path;
    item.name = name;
    item.analysed = true;
    item.img_w = 600;
    item.img_h = 750;
    item.rect = {100, 100, 320, 400};
    if (staff) item.role = ROLE_STAFF;
    return item;
}

// One class, 3A, with a pupil at index 0 and a member of staff at index 1; the tests rely on those
// positions. The pictures are really written below root, so a call can also serve just to put a
// school on disk, and repeating it with the same root rewrites the same files.
Project school(const QString& root) {
    Project project;
    project.source = root + "/School";
    ClassJob job;
    job.name = "3A";
    job.folder = root + "/School/3A";
    job.items.push_back(framed_portrait(job.folder, "Ann Bell"));
    job.items.push_back(framed_portrait(job.folder, "Mrs Cole", true));
    project.classes.push_back(job);
    return project;
}

TEST_F(MainWindowFilesTest, ClosingWithChangesAsksAndCancelKeepsEverything) {
    // Declared first and so destroyed last, after the window and the dialogs that use paths below
    // it.
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    // The window works on the caller's Project itself, not on a copy: tests change it directly and
    // read results from it. The project therefore has to be declared before the window and outlive
    // it.
    MainWindow window(project);
    window.show();
    // Sets the mark without any edit, since this test is about what closing does with the mark.
    // How edits set it is tested further down.
    window.mark_dirty();

    // Cancel: still open, still dirty, nothing written.
    dialogs.answers = {QMessageBox::Cancel};
    // close() returns false when the window refuses the close event, so the same window can go on
    // to the next attempt. The four attempts build on each other in this order.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.is_dirty());
    ASSERT_NE(dialogs.last(), nullptr);
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Unsaved work"));
    EXPECT_EQ(dialogs.last()->text,
              QStringLiteral("You have unsaved changes to this job.\n\nSave the project before you quit?"));
    EXPECT_EQ(dialogs.last()->default_button, QMessageBox::Save);
    // A cancelled close must not leave the settings file behind either. It is checked again after
    // the close that succeeds, where it has to exist.
    EXPECT_FALSE(QFile::exists(settings_path()));

    // Save, then the file chooser is cancelled: still open.
    dialogs.answers = {QMessageBox::Save};
    dialogs.files = {QString()};
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(dialogs.chooser_titles.back(), QStringLiteral("Save Brindlecast project"));
    // The default name is the school folder's own, inside it.
    EXPECT_EQ(dialogs.chooser_starts.back(), home.path() + "/School/School.lsproj");

    // Save into a folder that cannot exist (its parent is a file): the
    // message, the window open, still dirty, nothing lost.
    const QString blocker = home.path() + "/not-a-folder";
    // A plain file in the place of a folder makes the write fail whoever runs the tests; a folder
    // with its write permission removed would not stop an administrator account.
    ASSERT_TRUE(test::write_all(blocker, "x"));
    dialogs.answers = {QMessageBox::Save};
    dialogs.files = {blocker + "/Spring.lsproj"};
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.is_dirty());
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Save project"));
    EXPECT_TRUE(dialogs.last()->text.startsWith(QStringLiteral("Could not write project file:\n")))
        << dialogs.last()->text.toStdString();
    // A failed save must not adopt the path that was tried, or the next Ctrl+S would go there
    // without asking.
    EXPECT_FALSE(window.project_path().has_value());
    EXPECT_EQ(project.classes.size(), 1u);

    // Save for real: the file is written and the window closes.
    dialogs.answers = {QMessageBox::Save};
    // The name is given without a suffix, and the file is expected as Spring.lsproj, so saving
    // from the close question adds the extension just as Save as does.
    dialogs.files = {home.path() + "/Spring"};
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(QFile::exists(home.path() + "/Spring.lsproj"));
    EXPECT_TRUE(QFile::exists(settings_path()));
}

TEST_F(MainWindowFilesTest, DiscardClosesWithoutSaving) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    MainWindow window(project);
    window.show();
    window.mark_dirty();
    dialogs.answers = {QMessageBox::Discard};
    EXPECT_TRUE(window.close());
    // After Discard the window counts as clean, and no chooser was opened on the way.
    EXPECT_FALSE(window.is_dirty());
    EXPECT_TRUE(dialogs.chooser_titles.empty());

    // A clean window closes without a question.
    MainWindow clean(project);
    clean.show();
    // The recorder still holds the first window's question, so the second window is judged by the
    // count staying the same, not by the list being empty.
    const size_t asked = dialogs.shown.size();
    EXPECT_TRUE(clean.close());
    EXPECT_EQ(dialogs.shown.size(), asked);
}

TEST_F(MainWindowFilesTest, AFullDiskKeepsTheWindowOpenAndThePreviousFileWhole) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    MainWindow window(project);
    window.show();
    const QString path = home.path() + "/Spring.lsproj";
    dialogs.files = {path};
    // The first save has no path yet, so Ctrl+S takes the queued one from the chooser. Later saves
    // go to that file without asking, which is why the close below needs only the Save answer.
    press(window, "Ctrl+S");
    ASSERT_EQ(window.project_path().value_or(QString()), path);
    const QByteArray before = test::read_all(path);
    ASSERT_FALSE(before.isEmpty());

    // More portraits make a longer file than the disk takes.
    for (int i = 0; i < 40; ++i) project.classes[0].items.push_back(project.classes[0].items[0]);
    window.mark_dirty();
    {
        // The limit is exactly the size of the file already there, so the longer new one can't be
        // written whole. The inner block lifts the limit again before the checks, leaving just the
        // closing save under it.
        test::ScopedFileSizeLimit full(before.size());
        dialogs.answers = {QMessageBox::Save};
        EXPECT_FALSE(window.close());
    }
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.is_dirty());
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Save project"));
    // Compared byte for byte: a save that emptied or partly overwrote the old file before noticing
    // the full disk would fail here.
    EXPECT_EQ(test::read_all(path), before);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0  —  Spring.lsproj *"));
    EXPECT_EQ(project.classes[0].items.size(), 42u);
}

TEST_F(MainWindowFilesTest, SaveAsAddsTheExtensionAndOpenBringsTheJobBack) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    // The crop and the two flags are set away from what framed_portrait gives, so a load that
    // dropped them and fell back to defaults would show. The new crop, 300 x 375, is still 4:5.
    project.classes[0].items[0].rect = {120, 90, 300, 375};
    project.classes[0].items[0].manual = true;
    project.classes[0].items[1].included = false;
    MainWindow window(project);
    window.show();

    dialogs.files = {home.path() + "/Spring"};
    press(window, "Ctrl+Shift+S");
    EXPECT_EQ(window.project_path().value_or(QString()), home.path() + "/Spring.lsproj");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0  —  Spring.lsproj"));
    EXPECT_EQ(window.status_message(),
              QStringLiteral("Saved project to %1").arg(QDir::toNativeSeparators(home.path() + "/Spring.lsproj")));
    window.mark_dirty();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0  —  Spring.lsproj *"));

    // Ctrl+S with a path writes there without asking.
    const size_t asked = dialogs.chooser_titles.size();
    press(window, "Ctrl+S");
    EXPECT_EQ(dialogs.chooser_titles.size(), asked);
    EXPECT_FALSE(window.is_dirty());

    // Another window with a new job opens the file: every decision is back,
    // and with all crops usable Photos moves on to Crops.
    Project other;
    MainWindow second(other);
    second.show();
    dialogs.files = {home.path() + "/Spring.lsproj"};
    // Both windows are showing now; press activates the second one, so the shortcut doesn't reach
    // the first.
    press(second, "Ctrl+Shift+O");
    EXPECT_EQ(dialogs.chooser_titles.back(), QStringLiteral("Open Brindlecast project"));
    ASSERT_EQ(other.classes.size(), 1u);
    EXPECT_EQ(other.classes[0].items[0].rect, (Rect{120, 90, 300, 375}));
    EXPECT_TRUE(other.classes[0].items[0].manual);
    EXPECT_FALSE(other.classes[0].items[1].included);
    EXPECT_TRUE(other.classes[0].items[1].is_staff());
    // Steps count from 0 while their shortcuts count from 1: Photos is 0, Crops is 1 and Composite
    // is 2, reached by Ctrl+1, Ctrl+2 and Ctrl+3.
    EXPECT_EQ(second.current_step(), 1);
    EXPECT_TRUE(second.findChildren<QPushButton*>("StepLink").value(1)->isChecked());
    EXPECT_EQ(second.status_message(), QStringLiteral("Opened Spring.lsproj"));
    EXPECT_EQ(second.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0  —  Spring.lsproj"));
    // The count takes in the portrait that was left out: one of the two has included set to false,
    // yet the line says 2 images.
    EXPECT_EQ(second.document_text(), QStringLiteral("1 class, 2 images. Each crop is 1120 × 1400 px."));
}

TEST_F(MainWindowFilesTest, OpeningShowsNotesAndRefusesForeignFiles) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    // A job whose second portrait is gone from disk and one crop not usable.
    Project saved = school(home.path());
    // A crop of 4 x 4 pixels is too small to use. It keeps the window on Photos, where the same
    // job with usable crops would have moved on to Crops.
    saved.classes[0].items[1].rect = {0, 0, 4, 4};
    // Saved while both pictures exist and the second deleted afterwards, so the file names a
    // portrait that is gone when it is opened.
    const QString path = save_project(saved, home.path() + "/Moved.lsproj");
    QFile::remove(saved.classes[0].items[1].path);

    Project project;
    MainWindow window(project);
    window.show();
    dialogs.files = {path};
    press(window, "Ctrl+Shift+O");
    ASSERT_EQ(project.classes.size(), 1u);
    EXPECT_EQ(window.current_step(), 0);  // a crop still needs Find faces
    ASSERT_NE(dialogs.last(), nullptr);
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Project opened with notes"));
    EXPECT_EQ(dialogs.last()->text, QStringLiteral("1 portrait file is missing on disk."))
        << dialogs.last()->text.toStdString();
    EXPECT_EQ(window.status_message(), QStringLiteral("Opened Moved.lsproj  ·  1 portrait file is missing on disk."));

    // Files of another kind, or no JSON at all: the operator's sentence (the
    // reader's detail goes to the log), the job untouched.
    const QString foreign = home.path() + "/notes.lsproj";
    const Project before = project;
    // Three ways to be the wrong file: a JSON object with another format name, bytes that are no
    // JSON, and valid JSON that is an array, not an object. In the second, the J ends the hex
    // escape before it; a letter from A to F there would be read as part of the number.
    for (const QByteArray& bytes :
         {QByteArray(R"({"format": "something.else"})"), QByteArray("\xff\xd8\xff\xe0JFIF"), QByteArray("[1, 2]")}) {
        ASSERT_TRUE(test::write_all(foreign, bytes));
        dialogs.files = {foreign};
        press(window, "Ctrl+Shift+O");
        EXPECT_EQ(dialogs.last()->title, QStringLiteral("Open project"));
        EXPECT_EQ(dialogs.last()->text,
                  QStringLiteral("This is not a Brindlecast project file:\n") + QDir::toNativeSeparators(foreign));
        EXPECT_EQ(project, before);
        // The window keeps the path of the job opened earlier, so Ctrl+S after a refused file
        // still writes to the right place.
        EXPECT_EQ(window.project_path().value_or(QString()), path);
    }
    // A file that cannot be read says why.
    dialogs.files = {home.path() + "/gone.lsproj"};
    press(window, "Ctrl+Shift+O");
    EXPECT_TRUE(dialogs.last()->text.startsWith(QStringLiteral("Could not read project file:\n")))
        << dialogs.last()->text.toStdString();

    // With unsaved changes, opening asks first; Cancel stops before the chooser.
    window.mark_dirty();
    dialogs.answers = {QMessageBox::Cancel};
    // Counted after the dirty mark is set and before the shortcut, so the check below shows that
    // the question comes ahead of the chooser and Cancel ends the command there.
    const size_t choosers = dialogs.chooser_titles.size();
    press(window, "Ctrl+Shift+O");
    EXPECT_EQ(dialogs.chooser_titles.size(), choosers);
    EXPECT_EQ(
        dialogs.last()->text,
        QStringLiteral("You have unsaved changes to this job.\n\nSave the project before you open another project?"));
}

// A project file handed over on the command line (a double-click in the file
// manager runs "brindlecast FILE") opens as File → Open project… opens it.
TEST_F(MainWindowFilesTest, AProjectGivenOnTheCommandLineOpens) {
    // Relative names are resolved against the folder the test happens to run in, so the expected
    // paths are built from it and not written out.
    const QString here = QDir::currentPath();
    const struct {
        QStringList arguments;
        std::optional<QString> file;
    } cases[] = {
        {{"brindlecast"}, std::nullopt},
        {{"brindlecast", "--version"}, std::nullopt},
        {{"brindlecast", "/jobs/Spring.lsproj"}, QString("/jobs/Spring.lsproj")},
        {{"brindlecast", "Spring.lsproj"}, here + "/Spring.lsproj"},
        {{"brindlecast", "file:///jobs/North%20Side.lsproj"}, QString("/jobs/North Side.lsproj")},
        {{"brindlecast", "--", "-odd.lsproj"}, here + "/-odd.lsproj"},
    };
    // The first argument is the program's own name and never the file. An option such as --version
    // is no file either, but after a lone -- even a name starting with a dash is. A file address
    // is turned into a plain path, %20 becoming a space. The parsing doesn't need the file to
    // exist.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(project_argument(c.arguments), c.file);
    }

    test::ScopedHome home;
    FakeDialogs dialogs;
    const QString path = save_project(school(home.path()), home.path() + "/Given.lsproj");
    Project project;
    MainWindow window(project);
    window.show();
    // Takes the path directly, without a chooser, and reports success by its return value. The
    // job, the path, the clean mark and the title are expected just as after opening from the
    // menu.
    ASSERT_TRUE(window.open_project_file(path));
    EXPECT_EQ(project.classes.size(), 1u);
    EXPECT_EQ(window.project_path().value_or(QString()), path);
    EXPECT_FALSE(window.is_dirty());
    EXPECT_TRUE(window.windowTitle().contains("Given")) << window.windowTitle().toStdString();
    // Anything else is said, and the job stays as it was.
    const Project before = project;
    // A path that can't be opened gives false and a message, and must leave the loaded job equal
    // to the copy taken just before.
    EXPECT_FALSE(window.open_project_file(home.path() + "/none.lsproj"));
    ASSERT_NE(dialogs.last(), nullptr);
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Open project"));
    EXPECT_EQ(project, before);
}

TEST_F(MainWindowFilesTest, PresetsSaveAskBeforeReplacingAndLoadIntoTheJob) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    MainWindow window(project);
    window.show();
    QAction* save = nullptr;
    QAction* load = nullptr;
    QAction* folder = nullptr;
    // The commands are found by their visible menu text, so rewording a menu entry means changing
    // it here too. The assertion after the loop stops the test before a null action could be
    // triggered.
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == "Save current settings as preset…") save = action;
        if (action->text() == "Load preset…") load = action;
        if (action->text() == "Open presets folder") folder = action;
    }
    ASSERT_TRUE(save && load && folder);

    load->trigger();
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Load preset"));
    EXPECT_EQ(dialogs.last()->text,
              QStringLiteral("No presets yet.\n\nSave one with File → Presets → Save current settings as preset…"));

    set_height(window, 1800);
    ASSERT_EQ(project.settings.crop.out_height, 1800);
    // The surrounding spaces have to be trimmed: the message and the stored preset both use plain
    // “Spring Team”.
    dialogs.texts = {QStringLiteral("  Spring Team  ")};
    save->trigger();
    EXPECT_EQ(window.status_message(), QStringLiteral("Saved preset “Spring Team”"));
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Preset saved"));
    EXPECT_TRUE(preset_exists("Spring Team"));

    // The same name again: No keeps the old file.
    set_height(window, 900);
    dialogs.texts = {QStringLiteral("Spring Team")};
    dialogs.answers = {QMessageBox::No};
    save->trigger();
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Overwrite preset?"));
    EXPECT_EQ(dialogs.last()->text, QStringLiteral("A preset named “Spring Team” already exists.\n\nReplace it?"));
    EXPECT_EQ(dialogs.last()->default_button, QMessageBox::No);
    // Blank names stop quietly.
    const size_t shown = dialogs.shown.size();
    // Spaces only, so nothing is left of the name once trimmed. That is treated like a cancelled
    // box, without a message.
    dialogs.texts = {QStringLiteral("   ")};
    save->trigger();
    EXPECT_EQ(dialogs.shown.size(), shown);

    // Loading brings the saved size back and marks the job changed.
    dialogs.items = {QStringLiteral("Spring Team")};
    load->trigger();
    EXPECT_EQ(project.settings.crop.out_height, 1800);
    EXPECT_TRUE(window.is_dirty());
    EXPECT_EQ(window.status_message(), QStringLiteral("Loaded preset “Spring Team” — applied to all classes"));
    // The width follows the height in the 4:5 shape of the default 1120 × 1400: 1800 x 4 / 5 =
    // 1440.
    EXPECT_TRUE(window.document_text().endsWith(QStringLiteral("Each crop is 1440 × 1800 px.")))
        << window.document_text().toStdString();

    // A preset pointing at a background outside the job's folders says so.
    // (set on the Composite page, whose controls a save reads)
    set_background(window, home.path() + "/elsewhere/bg.jpg");
    dialogs.texts = {QStringLiteral("Outside")};
    save->trigger();
    // Clears the path from the job again after saving it in the preset, so the warning below can
    // come only from what the preset brings in.
    set_background(window, QString());
    ASSERT_TRUE(project.settings.layout.background.isEmpty());
    dialogs.items = {QStringLiteral("Outside")};
    load->trigger();
    EXPECT_EQ(dialogs.last()->title, QStringLiteral("Preset paths outside this job"));

    folder->trigger();
    // Asserted before indexing, because reading the first entry of an empty vector would be
    // undefined.
    ASSERT_EQ(dialogs.urls.size(), 1u);
    EXPECT_EQ(dialogs.urls[0], QUrl::fromLocalFile(presets_dir()));
    EXPECT_TRUE(QFileInfo(presets_dir()).isDir());
}

TEST_F(MainWindowFilesTest, ExportCropsOnlyChecksFirstThenWritesTheFiles) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    project.classes[0].items[1].included = false;  // one file to write
    MainWindow window(project);
    window.show();
    QAction* export_only = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Export crops only…") export_only = action;
    ASSERT_NE(export_only, nullptr);

    // The checks before an export are met one at a time: first no output folder, then no usable
    // crop, then a real export, and at the end no class selected. Each setup clears the obstacle
    // before it, so the message that comes belongs to the next.
    export_only->trigger();
    EXPECT_EQ(window.current_step(), 2);
    EXPECT_EQ(dialogs.last()->text, QStringLiteral("Choose an output folder on the Composite step first."));
    EXPECT_EQ(window.status_message(), QStringLiteral("Choose an output folder first."));
    EXPECT_TRUE(window.status_warns());

    project.settings.output.folder = home.path() + "/Out";
    // With the other portrait left out, clearing both flags on this one leaves no crop at all to
    // export.
    project.classes[0].items[0].analysed = false;
    project.classes[0].items[0].manual = false;
    export_only->trigger();
    EXPECT_EQ(dialogs.last()->text,
              QStringLiteral("No crops to export yet.\n\nOn Photos, press Find faces and crop first."));

    // The export runs on a worker; its closing message ends it.
    const auto finished = [&](std::size_t before) {
        return QTest::qWaitFor([&] { return dialogs.shown.size() > before; }, 30000);
    };
    project.classes[0].items[0].analysed = true;
    std::size_t before = dialogs.shown.size();
    export_only->trigger();
    ASSERT_TRUE(finished(before));
    const QString folder = QDir::toNativeSeparators(home.path() + "/Out/_crops");
    EXPECT_EQ(dialogs.last()->icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.last()->text, QStringLiteral("Saved 1 cropped file to:\n") + folder);
    EXPECT_EQ(window.status_message(), QStringLiteral("Saved 1 cropped files under ") + folder);
    // The files are sorted into a folder per class below _crops. Only Ann Bell's is expected in
    // 3A, because the other portrait was left out at the start.
    const QStringList written = QDir(home.path() + "/Out/_crops/3A").entryList({"*.jpg"});
    EXPECT_EQ(written.size(), 1) << written.join(",").toStdString();

    // A source that vanished stops the export with the reason.
    QFile::remove(project.classes[0].items[0].path);
    // Removes the first export's output, so the second run starts without files from the run that
    // worked.
    QDir(home.path() + "/Out").removeRecursively();
    // Taken again, since the count from the first export is already exceeded and the wait would
    // end at once.
    before = dialogs.shown.size();
    export_only->trigger();
    ASSERT_TRUE(finished(before));
    EXPECT_EQ(dialogs.last()->icon, QMessageBox::Warning);
    EXPECT_TRUE(window.status_warns());

    project.classes[0].selected = false;
    export_only->trigger();
    EXPECT_EQ(dialogs.last()->text,
              QStringLiteral("No classes are selected.\n\nOpen a school folder and tick at least one class."));
}

TEST_F(MainWindowFilesTest, OperatorGuideIsFoundBesideTheProgramOrInItsDataFiles) {
    test::ScopedHome home;
    const QString bin = home.path() + "/opt/bin";
    QDir().mkpath(bin);
    // Nothing installed: the shared data folder is named.
    EXPECT_EQ(operator_guide_path_for(bin), home.path() + "/opt/share/brindlecast/docs/OPERATOR.md");
    QDir().mkpath(home.path() + "/opt/share/brindlecast/docs");
    EXPECT_EQ(operator_guide_path_for(bin), home.path() + "/opt/share/brindlecast/docs/OPERATOR.md");
    // A docs folder beside the program wins.
    QDir().mkpath(bin + "/docs");
    // The docs folder alone decides: no OPERATOR.md was written into it, and its path is still the
    // one returned.
    EXPECT_EQ(operator_guide_path_for(bin), bin + "/docs/OPERATOR.md");

    // This test program has no guide beside it: the status bar says so.
    Project project;
    MainWindow window(project);
    window.show();
    QAction* guide = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == "Operator guide") guide = action;
    ASSERT_NE(guide, nullptr);
    // The missing-guide message can't appear where a guide really is installed, so the rest is
    // skipped there; the path rules above have been checked by then.
    if (QFileInfo::exists(operator_guide_path())) GTEST_SKIP() << "a guide is installed beside the tests";
    guide->trigger();
    EXPECT_EQ(window.status_message(), QStringLiteral("Operator guide is missing from this install."));
    EXPECT_TRUE(window.status_warns());
    // No empty viewer may be left open when there is nothing to show.
    EXPECT_TRUE(open_viewers(&window).isEmpty());
}

TEST_F(MainWindowFilesTest, ToolButtonsAndToolStripFollowEachOther) {
    test::ScopedHome home;
    Project project = school(home.path());
    MainWindow window(project);
    window.show();
    // The window starts on Photos, where there is no crop to work on; the strip becomes usable
    // once Crops is open.
    EXPECT_FALSE(window.tool_strip()->isEnabled());
    press(window, "Ctrl+2");
    ASSERT_EQ(window.current_step(), 1);
    EXPECT_TRUE(window.tool_strip()->isEnabled());
    const auto tools = window.findChildren<QPushButton*>("ToolText");
    // The text buttons are used by position from here on: index 1 goes with scale and index 2 with
    // zoom.
    ASSERT_EQ(tools.size(), 3);
    QTest::mouseClick(tools[2], Qt::LeftButton);
    EXPECT_EQ(window.tool_strip()->tool(), QStringLiteral("zoom"));
    // Created after the zoom click, so it counts only the change that follows. Exactly one signal
    // shows that the text buttons following the strip don't set off a second change in return.
    QSignalSpy changed(window.tool_strip(), &ToolStrip::toolChanged);
    window.tool_strip()->button("scale")->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(tools[1]->isChecked());
    EXPECT_FALSE(tools[2]->isChecked());
    EXPECT_EQ(window.tool_strip()->button("scale")->toolTip(), QStringLiteral("Resize crop  (C)"));
}

}  // namespace
}  // namespace bc

namespace bc {
namespace {

TEST_F(MainWindowFilesTest, BuildFromTheMenuGoesToCompositeAndMarksTheJob) {
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "On this system the build reaches a real Photoshop.";
#endif
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    MainWindow window(project);
    std::vector<QString> page_messages;
    // The Composite page sends its messages through a hook of its own, apart from the window's, so
    // they are collected here. Returning true to each lets the build carry on without an operator.
    window.layout_page()->set_messenger([&](QWidget*, MessageKind, const QString&, const QString& text) {
        page_messages.push_back(text);
        return true;
    });
    window.show();
    EXPECT_FALSE(window.is_dirty());

    // Without crops the gate holds and nothing is built.
    project.classes[0].items[0].analysed = false;
    press(window, "Ctrl+Shift+B");
    EXPECT_EQ(window.current_step(), 0);
    EXPECT_FALSE(window.layout_page()->build_running());
    project.classes[0].items[0].analysed = true;

    press(window, "Ctrl+3");
    ASSERT_EQ(window.current_step(), 2);
    QLineEdit* out = window.layout_page()->output_row->field();
    out->setFocus();
    out->selectAll();
    QTest::keyClicks(out, home.path() + "/Out");
    QTest::keyClick(out, Qt::Key_Return);
    // Any real picture will do as a background, and this portrait is known to be on disk.
    set_background(window, project.classes[0].items[0].path);
    // Goes back to Photos first, so that finding the window on Composite afterwards is the build
    // command's doing.
    press(window, "Ctrl+1");
    press(window, "Ctrl+Shift+B");
    EXPECT_EQ(window.current_step(), 2);
    EXPECT_TRUE(window.layout_page()->build_running());
    // The build ends while the event loop runs, so the wait has to keep processing events; a plain
    // sleep would hold up its completion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.layout_page()->build_running(); }, 60000));
    EXPECT_TRUE(window.is_dirty());
    ASSERT_FALSE(page_messages.empty());  // the closing message
    EXPECT_EQ(window.layout_page()->status_line->text(),
              QStringLiteral("Photoshop automation is only available on Windows and macOS."));
    // The proof is written even though the Photoshop part can't run on this system.
    EXPECT_TRUE(QFileInfo(home.path() + "/Out/Proof.pdf").isFile());
    window.mark_clean();
}

}  // namespace
}  // namespace bc

namespace bc {
namespace {

TEST_F(MainWindowFilesTest, ANewSchoolFolderClearsTheDirtyMarkAndUpdatesTheStrip) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project seed = school(home.path());  // writes the school's pictures
    Project project;
    MainWindow window(project);
    window.show();
    window.mark_dirty();
    // The folder chooser belongs to the row on Photos and has its own hook, so the queue in
    // FakeDialogs doesn't reach it.
    window.source_page()->source_row()->set_chooser(
        [&](QWidget*, const PathRequest&) { return home.path() + "/School"; });
    press(window, "Ctrl+O");
    ASSERT_EQ(project.classes.size(), 1u);
    // The mark was set before the folder was chosen. A freshly scanned folder is a new job in
    // which nothing has been decided, so the old mark must not carry over.
    EXPECT_FALSE(window.is_dirty());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0"));
    EXPECT_EQ(window.document_text(), QStringLiteral("1 class, 2 images. Each crop is 1120 × 1400 px."));
    // Nothing is framed yet: Continue waits for Find faces.
    QPushButton* next = nullptr;
    for (QWidget* widget : window.options_bar()->widgets())
        if (widget->objectName() == QStringLiteral("Primary")) next = qobject_cast<QPushButton*>(widget);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isEnabled());
}

// A click on a class row's tick on Photos.
void click_class_tick(MainWindow& window, int row) {
    test::click_row_tick(window.source_page()->class_list(), row);
    QApplication::processEvents();
}

// Every change to what the project file would hold marks the job changed,
// through whichever control or page made it, and closing then asks; a job
// only opened, saved or looked at asks nothing.
TEST_F(MainWindowFilesTest, EveryEditOnPhotosMarksTheJobAndClosingAsks) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    const QString roster = home.path() + "/roster.csv";
    // Gives Ann Bell a preferred name, matched by the picture's file name, so that reading the
    // roster really changes the project.
    ASSERT_TRUE(test::write_all(roster, "filename,first,last,preferred\nAnn Bell.jpg,Ann,Bell,Annie\n"));
    struct Case {
        const char* what;
        std::function<void(MainWindow&)> act;
    };
    // Each row does one edit on Photos through the control an operator would use. To add a row,
    // make sure its action changes the bytes of the project file, because the loop asserts that
    // before it looks at the dirty mark.
    const Case cases[] = {
        {"class tick", [](MainWindow& w) { click_class_tick(w, 0); }},
        {"select none",
         [](MainWindow& w) { QTest::mouseClick(w.source_page()->select_none_button(), Qt::LeftButton); }},
        {"crop type",
         [](MainWindow& w) {
             QComboBox* combo = w.source_page()->crop_type_combo();
             combo->setFocus();
             // Steps away from the end the list is at: on the first entry Up would change nothing,
             // and on the last entry Down would not.
             QTest::keyClick(combo, combo->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
         }},
        {"aspect",
         [](MainWindow& w) {
             QComboBox* combo = w.source_page()->aspect_combo();
             combo->setFocus();
             QTest::keyClick(combo, Qt::Key_Down);
         }},
        {"crop height", [](MainWindow& w) { set_height(w, 1600); }},
        {"height step", [](MainWindow& w) { QTest::mouseClick(w.source_page()->height_up_button(), Qt::LeftButton); }},
        {"eye line",
         [](MainWindow& w) {
             QCheckBox* box = w.source_page()->align_eyes_box();
             // Clicks near the left edge, on the tick itself. A check box reacts only over its
             // tick and label, so the middle of a wide one may be empty space.
             QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
         }},
        {"framing",
         [](MainWindow& w) {
             FramingGuide* guide = w.source_page()->framing_guide();
             const Rect box = guide->crop_box();
             const Rect canvas = guide->canvas();
             // The crop box is measured from the canvas corner, so the canvas offset is added to
             // get a point on the widget. This is the middle of the box, and dragging from there
             // by 12 pixels moves the framing down.
             const QPoint from(int(canvas.x + box.cx()), int(canvas.y + box.cy()));
             QTest::mousePress(guide, Qt::LeftButton, {}, from);
             QTest::mouseMove(guide, from + QPoint(0, 12));
             QTest::mouseRelease(guide, Qt::LeftButton, {}, from + QPoint(0, 12));
         }},
        {"roster",
         [&roster](MainWindow& w) {
             w.source_page()->set_roster_chooser([&roster](QWidget*) { return roster; });
             test::MessageBoxWatcher boxes;
             QTest::mouseClick(w.source_page()->roster_button(), Qt::LeftButton);
         }},
        // A change no page announces is still seen at the next operator action.
        {"unannounced",
         [](MainWindow& w) {
             w.project().classes[0].title_override = QStringLiteral("Class of Mrs Cole");
             QTest::mouseClick(w.findChild<QLabel*>(QStringLiteral("Wordmark")), Qt::LeftButton);
         }},
    };
    // Written once and opened afresh by each row into a new project, so no row sees the edit of
    // the one before.
    const QString job = save_project(school(home.path()), home.path() + "/Job.lsproj");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project project;
        MainWindow window(project);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        dialogs.files = {job};
        press(window, "Ctrl+Shift+O");
        // All crops in this job are usable, so opening it moves on to Crops; the controls under
        // test are back on Photos.
        press(window, "Ctrl+1");
        ASSERT_EQ(window.source_page()->class_list()->count(), 1);
        EXPECT_FALSE(window.is_dirty());
        // The bytes the project file would hold are the measure of a change, taken after opening
        // and before the edit.
        const QByteArray before = project_file_bytes(project);
        c.act(window);
        QApplication::processEvents();
        // Written as a plain condition so that a failure doesn't print both files in full. It
        // stops the row, because a dirty mark says nothing if the edit never arrived.
        ASSERT_TRUE(project_file_bytes(project) != before);  // the edit reached the project
        EXPECT_TRUE(window.is_dirty());
        EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral(" *"))) << window.windowTitle().toStdString();
        dialogs.answers = {QMessageBox::Cancel};
        const size_t shown = dialogs.shown.size();
        EXPECT_FALSE(window.close());
        ASSERT_EQ(dialogs.shown.size(), shown + 1);
        EXPECT_EQ(dialogs.last()->title, QStringLiteral("Unsaved work"));
        window.mark_clean();
    }

    // Opened, looked at on every step and closed: nothing to ask.
    Project saved = school(home.path());
    saved.settings.output.folder = home.path() + "/Out";
    const QString path = save_project(saved, home.path() + "/Calm.lsproj");
    Project project;
    MainWindow window(project);
    window.show();
    dialogs.files = {path};
    press(window, "Ctrl+Shift+O");
    // Passes through all three steps and ends on Photos. Showing a page must not write anything
    // into the job that would count as a change.
    for (const char* step : {"Ctrl+2", "Ctrl+3", "Ctrl+1"}) press(window, step);
    EXPECT_FALSE(window.is_dirty());
    const size_t shown = dialogs.shown.size();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(dialogs.shown.size(), shown);
}

// Save as adds the extension before anything is replaced: a bare name that
// lands on another project asks first; another suffix is kept.
TEST_F(MainWindowFilesTest, SaveAsNeverReplacesAnotherProjectUnasked) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project other = school(home.path());
    // The class name tells the two jobs apart when a file is read back: 3A means that this
    // window's job was written.
    other.classes[0].name = QStringLiteral("Other school");
    const QString spring = save_project(other, home.path() + "/Spring.lsproj");
    const QByteArray theirs = test::read_all(spring);
    struct Case {
        const char* typed;
        std::optional<QMessageBox::StandardButton> answer;  // the replace question, when asked
        const char* written;                                // empty: nothing written
    };
    // The rows share one folder, so their order matters. The first two compare Spring.lsproj with
    // its original bytes, so the row that really replaces it has to stay last. In the middle row
    // .v2 is part of the name, not an extension to exchange.
    const Case cases[] = {
        {"Spring", QMessageBox::No, ""},
        {"Spring.v2", std::nullopt, "Spring.v2.lsproj"},
        {"Spring", QMessageBox::Yes, "Spring.lsproj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Project project = school(home.path());
        MainWindow window(project);
        window.show();
        const size_t shown = dialogs.shown.size();
        dialogs.files = {home.path() + "/" + c.typed};
        if (c.answer) dialogs.answers = {*c.answer};
        press(window, "Ctrl+Shift+S");
        // Cuts out just the boxes shown since this row began, since the recorder goes on
        // collecting over all rows.
        std::vector<Shown> asked(dialogs.shown.begin() + qsizetype(shown), dialogs.shown.end());
        if (c.answer) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].title, QStringLiteral("Replace project?"));
            EXPECT_EQ(asked[0].text,
                      QStringLiteral("“Spring.lsproj” already exists in %1.\n\nReplace it with this job?")
                          .arg(QDir::toNativeSeparators(home.path())));
            EXPECT_EQ(asked[0].default_button, QMessageBox::No);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        if (QString(c.written).isEmpty()) {
            EXPECT_FALSE(window.project_path().has_value());
            EXPECT_EQ(test::read_all(spring), theirs);
        } else {
            EXPECT_EQ(window.project_path().value_or(QString()), home.path() + "/" + c.written);
            // Reads the file back from disk, which shows that the job was written and not only
            // that the window took the path.
            EXPECT_EQ(load_project(home.path() + "/" + c.written).project.classes[0].name, QStringLiteral("3A"));
        }
        if (QString(c.written) == QStringLiteral("Spring.v2.lsproj")) EXPECT_EQ(test::read_all(spring), theirs);
    }
}

// A new school folder is a new job: the previous school's project file is
// no longer the window's (Ctrl+S asks where), its name leaves the title and
// the previous run's result leaves the page, also for a folder without pictures.
TEST_F(MainWindowFilesTest, ANewSchoolFolderLeavesThePreviousProjectFileAlone) {
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project saved = school(home.path());
    const QString first = save_project(saved, home.path() + "/School/School.lsproj");
    const QByteArray first_bytes = test::read_all(first);
    // A folder holding one subfolder and no pictures, for the case where the scan finds no class.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Empty/Nothing here"));
    // The second school's folder is also called School, so its suggested file name equals the
    // first one's and only the folder differs. A path kept from the first school would show up at
    // the end.
    Project seed = school(home.path() + "/Second");

    Project project;
    MainWindow window(project);
    window.show();
    dialogs.files = {first};
    press(window, "Ctrl+Shift+O");
    ASSERT_EQ(window.project_path().value_or(QString()), first);
    press(window, "Ctrl+1");
    // A result on the page: "Find faces" with no class ticked.
    QTest::mouseClick(window.source_page()->select_none_button(), Qt::LeftButton);
    QTest::mouseClick(window.source_page()->find_button(), Qt::LeftButton);
    ASSERT_FALSE(window.source_page()->result_label()->text().isEmpty());

    struct Case {
        QString folder;
        qsizetype classes;
        QString summary;
    };
    // Both rows run in the same window, one after the other, and the second leaves /Second/School
    // as the current folder, which the suggested save path below depends on.
    const Case cases[] = {
        {home.path() + "/Empty", 0, QStringLiteral("No images found in that folder")},
        {home.path() + "/Second/School", 1, QStringLiteral("1 class, 2 images")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // Answers a box that the queues in FakeDialogs don't serve, so it must be in place before
        // Ctrl+O and last until the command has returned.
        test::MessageBoxWatcher yes(QMessageBox::Yes);  // "Change school folder?"
        window.source_page()->source_row()->set_chooser([&](QWidget*, const PathRequest&) { return c.folder; });
        press(window, "Ctrl+O");
        EXPECT_EQ(project.classes.size(), std::size_t(c.classes));
        EXPECT_FALSE(window.project_path().has_value());
        EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0"));
        EXPECT_TRUE(window.source_page()->result_label()->text().isEmpty())
            << window.source_page()->result_label()->text().toStdString();
        EXPECT_TRUE(window.status_message().isEmpty()) << window.status_message().toStdString();
        EXPECT_EQ(window.source_page()->summary_label()->text(), c.summary);
    }
    // Ctrl+S asks where; cancelled, the first school's file is as it was.
    const size_t choosers = dialogs.chooser_titles.size();
    dialogs.files = {QString()};
    press(window, "Ctrl+S");
    ASSERT_EQ(dialogs.chooser_titles.size(), choosers + 1);
    EXPECT_EQ(dialogs.chooser_titles.back(), QStringLiteral("Save Brindlecast project"));
    // The suggestion follows the folder now open, not the project file opened earlier.
    EXPECT_EQ(dialogs.chooser_starts.back(), home.path() + "/Second/School/School.lsproj");
    EXPECT_EQ(test::read_all(first), first_bytes);
}

// "Build in Photoshop" from the Composite step builds what the operator is
// looking at: the preview stays on the class chosen. While a build runs the
// strip's button and the menu's command are disabled, and come back after.
TEST_F(MainWindowFilesTest, BuildInPhotoshopKeepsThePreviewAndWaitsVisiblyForARunningBuild) {
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "On this system the build reaches a real Photoshop.";
#endif
    test::ScopedHome home;
    FakeDialogs dialogs;
    Project project = school(home.path());
    ClassJob second;
    second.name = "3B";
    second.folder = home.path() + "/School/3B";
    second.items.push_back(framed_portrait(second.folder, "Cal Dunn"));
    project.classes.push_back(second);
    // The window's own default: inside the school.
    const QString out = home.path() + "/School/Composites";
    project.settings.output.folder = out;
    MainWindow window(project);
    window.layout_page()->set_messenger([](QWidget*, MessageKind, const QString&, const QString&) { return true; });
    window.show();
    press(window, "Ctrl+3");
    ASSERT_EQ(window.current_step(), 2);
    set_background(window, project.classes[0].items[0].path);
    QComboBox* chooser = window.layout_page()->class_chooser;
    ASSERT_EQ(chooser->count(), 2);
    chooser->setFocus();
    // Moves from 3A to 3B. The second entry is used because a preview that was reset would fall
    // back to index 0 and be noticed.
    QTest::keyClick(chooser, Qt::Key_Down);
    ASSERT_EQ(chooser->currentIndex(), 1);

    QPushButton* strip_build = window.options_bar()->findChild<QPushButton*>(QStringLiteral("Handoff"));
    ASSERT_NE(strip_build, nullptr);
    QAction* menu_build = nullptr;
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("Build in Photoshop")) menu_build = action;
    ASSERT_NE(menu_build, nullptr);
    EXPECT_TRUE(strip_build->isEnabled());

    press(window, "Ctrl+Shift+B");
    // Checked straight after the shortcut, before the long wait lets the build finish, so the
    // disabled button and menu command are seen while it runs.
    ASSERT_TRUE(window.layout_page()->build_running());
    EXPECT_EQ(chooser->currentIndex(), 1);
    EXPECT_FALSE(strip_build->isEnabled());
    EXPECT_FALSE(menu_build->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.layout_page()->build_running(); }, 60000));
    EXPECT_TRUE(strip_build->isEnabled());
    EXPECT_TRUE(menu_build->isEnabled());
    EXPECT_EQ(chooser->currentIndex(), 1);

    // The strip's button does the same.
    QTest::mouseClick(strip_build, Qt::LeftButton);
    ASSERT_TRUE(window.layout_page()->build_running());
    EXPECT_EQ(chooser->currentIndex(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.layout_page()->build_running(); }, 60000));

    window.mark_clean();

    // What the build wrote into is its own output: with the composites
    // Photoshop leaves there, it is no class when the school is scanned again.
    EXPECT_TRUE(QFileInfo(out + "/Proof.pdf").isFile());
    // No Photoshop runs here, so copies of a portrait stand in for its sheets. QFile::copy refuses
    // to overwrite, so the assertion also shows that the build left no files of these names.
    for (const char* sheet : {"3A.jpg", "3B.jpg"})
        ASSERT_TRUE(QFile::copy(project.classes[0].items[0].path, out + "/" + sheet));
    // An empty project, so neither the classes nor the output folder set in the first one is
    // carried over in it.
    Project again;
    MainWindow reopened(again);
    reopened.show();
    reopened.source_page()->source_row()->set_chooser(
        [&](QWidget*, const PathRequest&) { return home.path() + "/School"; });
    press(reopened, "Ctrl+O");
    QStringList names;
    for (const ClassJob& job : again.classes) names << job.name;
    // Compares the whole list, so an extra class named Composites would fail, as would a changed
    // order.
    EXPECT_EQ(names, (QStringList{"3A", "3B"}));
}

}  // namespace
}  // namespace bc
