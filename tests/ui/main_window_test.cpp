// The main window: progress while it builds, its title, stepping between the
// pages, the About box, and the settings file written when it closes.
#include "ui/main_window.h"

#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "core/project/project.h"
#include "core/project/settings.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

// The function-local statics build one QApplication on the first call, and later calls return the
// same one. QApplication takes argc by reference and needs argc and argv for its whole life, so
// both are static too. The application is never deleted, so it outlives every fixture.
QApplication* application() {
    static int argc = 1;
    static char name[] = "main_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Qt widgets cannot be created before a QApplication exists, so SetUp makes sure of one before
// each test body builds its window.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

// Looks one level down only: an entry inside a submenu is not found. The text must match exactly,
// including any mnemonic ampersand, and the first match in menu order wins. Returns null when
// nothing matches.
QAction* find_action(QMainWindow& window, const QString& text) {
    for (QAction* menu : window.menuBar()->actions())
        if (menu->menu())
            for (QAction* action : menu->menu()->actions())
                if (action->text() == text) return action;
    return nullptr;
}

// Every portrait shares one made-up path, as these tests vary only the analysed flag and the
// frame. Role and inclusion keep their CropItem defaults until a test changes them.
CropItem portrait(bool analysed, Rect rect) {
    CropItem item;
    item.path = "/school/3A/ann.jpg";
    item.analysed = analysed;
    item.rect = rect;
    return item;
}

TEST_F(MainWindowTest, ReportsItsBuildStepsInOrder) {
    Project project;
    std::vector<std::pair<int, QString>> seen;
    // The callback holds seen by reference, so seen is declared before the window and outlives it.
    MainWindow window(project, [&](int percent, QString status) { seen.emplace_back(percent, status); });
    const std::vector<std::pair<int, QString>> expected = {
        {40, "Building menus…"},    {48, "Loading Photos…"}, {50, "Loading Photos…"},       {56, "Loading Crops…"},
        {64, "Loading Composite…"}, {70, "Mounting pages…"}, {72, "Assembling workspace…"}, {86, "Connecting tools…"},
    };
    // Comparing whole vectors pins the order, the number of calls and both values, including the
    // two calls for Photos at 48 and 50.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(project.settings.ui_shell, QStringLiteral("bench"));

    // Without a callback it builds all the same.
    MainWindow quiet(project);
    EXPECT_EQ(quiet.current_step(), 0);
}

TEST_F(MainWindowTest, TitleFollowsPathAndDirtyMark) {
    struct Case {
        std::optional<QString> path;
        bool dirty;
        QString title;
    };
    const Case cases[] = {
        {std::nullopt, false, "BRINDLECAST 1.3.0"},
        {std::nullopt, true, "BRINDLECAST 1.3.0 *"},
        {QString("/jobs/Spring.lsproj"), false, "BRINDLECAST 1.3.0  —  Spring.lsproj"},
        {QString("/jobs/Spring.lsproj"), true, "BRINDLECAST 1.3.0  —  Spring.lsproj *"},
    };
    // The title is made from the path text alone, so no such project file has to exist. Only the
    // file name is shown, and the asterisk comes last.
    for (const Case& c : cases) EXPECT_EQ(window_title("1.3.0", c.path, c.dirty), c.title);

    Project project;
    MainWindow window(project);
    EXPECT_EQ(PROGRAM_VERSION, QStringLiteral("1.3.0"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0"));
    window.mark_dirty();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0 *"));
    // Marking an already dirty window again must not add a second asterisk.
    window.mark_dirty();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0 *"));
    window.mark_clean();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("BRINDLECAST 1.3.0"));
    EXPECT_GE(window.width(), 1160);
    EXPECT_GE(window.height(), 720);
}

TEST_F(MainWindowTest, StepsAreGatedUntilEveryPortraitHasACrop) {
    Project project;
    MainWindow window(project);
    window.show();
    // The step buttons share one object name, so Crops is picked by position, as the second.
    // value(1) gives null rather than failing when there are fewer.
    auto* crops_button = window.findChildren<QPushButton*>("StepLink").value(1);
    ASSERT_NE(crops_button, nullptr);

    // The menu goes through the same gate as the step buttons. With no classes at all the refusal
    // is worded differently from the one for a half-analysed class below.
    find_action(window, "Composite")->trigger();
    EXPECT_EQ(window.current_step(), 0);
    EXPECT_EQ(window.status_message(), QStringLiteral("Find the faces first, on Photos."));

    ClassJob job;
    job.name = "3A";
    job.items.push_back(portrait(true, {10, 10, 400, 500}));
    job.items.push_back(portrait(false, {}));  // not analysed yet
    // The class is added after the window was built, so the gate has to read the project at the
    // moment of the click.
    project.classes.push_back(job);

    crops_button->click();
    EXPECT_EQ(window.current_step(), 0);
    // A click on a checkable button toggles it, so a refused step has to put the button back to
    // match the page still shown.
    EXPECT_FALSE(crops_button->isChecked());
    EXPECT_EQ(window.status_message(), QStringLiteral("Press Find faces and crop on Photos first."));

    // A left-out portrait counts too; a tiny frame is not usable.
    project.classes[0].items[1] = portrait(true, {0, 0, 7.9, 300});
    // The frame is 7.9 wide, just under the limit, and leaving the portrait out does not excuse
    // it. At 8 by 8 the same portrait passes, still left out.
    project.classes[0].items[1].included = false;
    EXPECT_FALSE(_crops_prepared(project));
    project.classes[0].items[1].rect = {0, 0, 8, 8};
    EXPECT_TRUE(_crops_prepared(project));

    crops_button->click();
    EXPECT_EQ(window.current_step(), 1);
    EXPECT_TRUE(crops_button->isChecked());
    // A step that succeeds also clears the refusal left by the earlier click.
    EXPECT_EQ(window.status_message(), QString());
}

TEST_F(MainWindowTest, DocumentTextDescribesTheSelectedClasses) {
    Project project;
    MainWindow empty(project);
    EXPECT_EQ(empty.document_text(), QStringLiteral("No photos loaded"));

    ClassJob job;
    job.name = "3A";
    for (int i = 0; i < 4; ++i) job.items.push_back(portrait(true, {0, 0, 100, 125}));
    job.items[3].role = ROLE_STAFF;
    project.classes.push_back(job);
    job.name = "3B";
    // The first push_back stored a copy, so 3A keeps its teacher when the fourth portrait is
    // erased here. That gives 4 + 3 = 7 images with 1 teacher.
    job.items.erase(3);
    project.classes.push_back(job);
    MainWindow two(project);
    EXPECT_EQ(two.document_text(), QStringLiteral("2 classes, 7 images, 1 teacher. Each crop is 1120 × 1400 px."));

    project.classes[1].duplicates_checked = true;
    project.classes[1].keep_one = true;
    // The left-out portrait still counts as an image but not as an individual: 3 learners in 3A
    // and 2 in 3B make 5, with the teacher counted apart.
    project.classes[1].items[2].included = false;
    MainWindow kept(project);
    EXPECT_EQ(kept.document_text(),
              QStringLiteral(
                  "2 classes, 5 individuals on the sheets, from 7 images, 1 teacher. Each crop is 1120 × 1400 px."));
}

// On a window of a laptop's width the status message is shown whole; the job
// summary beside it gives way.
TEST_F(MainWindowTest, TheStatusMessageIsNeverCutOff) {
    Project project;
    ClassJob job;
    for (const char* name : {"Grade 1 1A", "Grade 1 1B", "Grade 2 2A"}) {
        job.name = name;
        // The same job is reused for each class; without clearing, the classes would hold 30, 60
        // and 90 portraits.
        job.items.clear();
        for (int i = 0; i < 30; ++i) job.items.push_back(portrait(true, {0, 0, 100, 125}));
        project.classes.push_back(job);
    }
    MainWindow window(project);
    window.resize(1280, 800);
    window.show();
    const QString text = QStringLiteral(
        "3 portraits could not be read \u2014 replace them with a retake or leave them out of the sheet on Crops.");
    window.set_status_message(text, true);
    // Lets the pending layout run, so the widths measured below are those for the new text.
    QApplication::processEvents();
    QLabel* message = nullptr;
    // Searching by the full text means a label holding a shortened version would not be found. The
    // width check then catches one that is clipped on screen.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == text) message = label;
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->width(), message->sizeHint().width()) << message->width() << " < " << message->sizeHint().width();
    EXPECT_EQ(message->toolTip(), text);
}

TEST_F(MainWindowTest, HelpOpensAboutWithVersionAndYear) {
    Project project;
    MainWindow window(project);
    QAction* about = find_action(window, "About BRINDLECAST");
    ASSERT_NE(about, nullptr);
    QString version, rights;
    // Triggering About blocks in the dialog's own event loop, so this is queued beforehand and
    // fires inside that loop. Accepting the dialog ends the loop and lets trigger return. If no
    // dialog is up, both strings stay empty and the checks below fail.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (auto* label = dialog->findChild<QLabel*>("AboutVersion")) version = label->text();
        if (auto* label = dialog->findChild<QLabel*>("AboutRights")) rights = label->text();
        dialog->accept();
    });
    about->trigger();
    EXPECT_EQ(version, QStringLiteral("Version 1.3.0"));
    EXPECT_TRUE(rights.contains(QString::number(QDate::currentDate().year()))) << rights.toStdString();
}

TEST_F(MainWindowTest, ClosingWritesTheSettingsFile) {
    // Must come before settings_path is asked for; the assertion on the path stops the test before
    // it could write to the real home folder.
    test::ScopedHome home;
    const QString path = settings_path();
    ASSERT_TRUE(path.startsWith(home.path()));
    ASSERT_FALSE(QFile::exists(path));
    // Declared outside the block so the settings outlive the project and window, and copied only
    // after close, which may change them.
    AppSettings at_close;
    {
        Project project;
        MainWindow window(project);
        window.show();
        EXPECT_TRUE(window.close());
        // The pages' controls went into the settings first (a font picker
        // cannot show "no font", so it names the one it shows).
        at_close = project.settings;
    }
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(AppSettings::load(path), at_close);
    const QByteArray written = test::read_all(path);
    ASSERT_FALSE(written.isEmpty());
    // the job's settings, exactly as a settings file has them
    const QString reference = home.path() + "/reference.json";
    // Saving the same settings by the ordinary route gives a reference for a byte-for-byte
    // comparison, stricter than the load check above.
    ASSERT_TRUE(at_close.save(reference));
    EXPECT_EQ(written, test::read_all(reference));
    const QJsonObject json = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(json.value("ui_shell").toString(), QStringLiteral("bench"));
    EXPECT_EQ(json.value("ui_theme").toString(), QStringLiteral("dark"));
    EXPECT_TRUE(json.value("crop").isObject());
    EXPECT_TRUE(json.value("layout").isObject());
    EXPECT_TRUE(json.value("output").isObject());

    // What the operator changed is what the next start reads.
    {
        Project project;
        // These values are set before the window is built, so its controls start from them and
        // must not put defaults back on close.
        project.settings.last_source = home.path() + "/School";
        project.settings.crop.out_height = 1800;
        MainWindow window(project);
        window.show();
        EXPECT_TRUE(window.close());
        EXPECT_EQ(AppSettings::load(path), project.settings);
    }
}

TEST_F(MainWindowTest, ClosingStillWorksWhenTheSettingsCannotBeWritten) {
    test::ScopedHome home;
    // ~/.larkspan is a plain file: no settings file can go beneath it.
    QFile blocker(home.path() + "/.larkspan");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Project project;
    MainWindow window(project);
    window.show();
    // A failed save must not veto closing: close still returns true and the window goes away.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    // Confirms the blocker worked, so the close above really did meet a failed write.
    EXPECT_FALSE(QFile::exists(settings_path()));
}

}  // namespace
}  // namespace bc
