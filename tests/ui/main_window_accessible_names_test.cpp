// Every control an operator can reach in the real window has a name a screen
// reader can say, read through Qt's own accessibility interfaces: a small
// school is opened and its faces found, then each step is shown and every
// visible, enabled, interactive widget is asked for its accessible name. A
// control without one, or a button named only by a glyph ("▲", "↺"), fails
// with its object name, class and parents, and so does a combo box named only
// by its current value: with neither a label nor a name of its own (on Linux
// Qt gives a combo its value as name and screen readers say its label). The
// step links are tabs.
//
// Needs the three step pages, the test photos and the build's detector model;
// skips without them.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/project/project.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/dialog_events.h"
#include "ui/controls/path_row.h"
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

bool interactive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Dial:
        return true;
    default:
        return false;
    }
}

bool is_button(QAccessible::Role role) {
    return role == QAccessible::PushButton || role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
           role == QAccessible::PageTab || role == QAccessible::ButtonMenu || role == QAccessible::ButtonDropDown;
}

// A name made of no letter and no digit ("▲", "↺ ", "⊞").
bool glyph_only(const QString& name) {
    for (const QChar c : name)
        if (c.isLetterOrNumber()) return false;
    return true;
}

QString describe(QWidget* widget) {
    QString text =
        QStringLiteral("%1 (%2)").arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()));
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        text += QStringLiteral(" < %1 (%2)").arg(up->objectName(), QString::fromLatin1(up->metaObject()->className()));
    return text;
}

// One line per control of window that a screen reader could not name; empty
// when every control has a name.
std::string unnamed_controls(QWidget& window) {
    QStringList faults;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || !widget->isEnabled()) continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (!face || !interactive(face->role())) continue;
        const QString name = face->text(QAccessible::Name).trimmed();
        if (name.isEmpty())
            faults << QStringLiteral("no name: ") + describe(widget);
        else if (is_button(face->role()) && glyph_only(name))
            faults << QStringLiteral("named by the glyph \"%1\" only: ").arg(name) + describe(widget);
        else if (face->role() == QAccessible::ComboBox && name == face->text(QAccessible::Value).trimmed() &&
                 face->relations(QAccessible::Label).isEmpty() && widget->accessibleName().isEmpty())
            faults << QStringLiteral("named by its value \"%1\" only, with no label: ").arg(name) + describe(widget);
    }
    return faults.join(QLatin1Char('\n')).toStdString();
}

class MainWindowAccessibleNamesTest : public ::testing::Test, public test::WithApplication {
protected:
    void SetUp() override {
        photos_ = test::test_data_file("photos");
        if (!QFileInfo::exists(photos_ + "/obama.jpg")) GTEST_SKIP() << "test photos not found";
        if (!QFileInfo::exists(MODEL)) GTEST_SKIP() << "the build has no detector model to ship";
    }

    void copy(const char* from, const QString& to) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(photos_ + "/" + from, to));
    }

    RunSetup run_setup() const {
        RunSetup setup = default_run_setup();
        setup.yunet.shipped_dirs = QStringList{QStringLiteral(BRINDLECAST_RESOURCE_DIR "/models")};
        setup.yunet.urls = {};
        setup.sface.urls = {};
        setup.sface.shipped_dirs = QStringList{};
        setup.sface.model_dir = home_.path() + "/no-sface";
        return setup;
    }

    test::ScopedHome home_;
    QString photos_;
};

void press(QWidget& window, const char* keys) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence(QString::fromLatin1(keys)));
    QApplication::processEvents();
}

TEST_F(MainWindowAccessibleNamesTest, EveryStepNamesEveryControl) {
    const QString school = home_.path() + "/Oakfield";
    copy("obama.jpg", school + "/1A/Ann Bell.jpg");
    copy("biden.jpg", school + "/1A/Mr Dane.jpg");
    copy("obama2.jpg", school + "/1B/Lee Park.jpg");

    Project project;
    MainWindow window(project);
    window.source_page()->set_run_setup(run_setup());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Before any school: the empty Photos step.
    EXPECT_EQ(unnamed_controls(window), "") << "on the empty Photos step";

    window.source_page()->source_row()->set_chooser([&](QWidget*, const PathRequest&) { return school; });
    press(window, "Ctrl+O");
    ASSERT_EQ(project.classes.size(), 2u);
    EXPECT_EQ(unnamed_controls(window), "") << "on Photos with a school";

    // Find faces and crop by its shortcut, from the keyboard alone.
    press(window, "Ctrl+Shift+F");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !window.source_page()->busy() && !window.source_page()->task() && window.current_step() == 1; },
        120000))
        << window.status_message().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.review_page()->making_thumbnails(); }, 30000));
    EXPECT_EQ(unnamed_controls(window), "") << "on Crops";

    press(window, "Ctrl+3");
    ASSERT_EQ(window.current_step(), 2);
    EXPECT_EQ(unnamed_controls(window), "") << "on Composite";

    press(window, "Ctrl+1");
    ASSERT_EQ(window.current_step(), 0);
    EXPECT_EQ(unnamed_controls(window), "") << "back on Photos";

    // The step links are tabs, the shown step's selected.
    int tabs = 0;
    for (QPushButton* link : window.findChildren<QPushButton*>(QStringLiteral("StepLink"))) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(link);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::PageTab) << link->text().toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), link->text());
        EXPECT_EQ(face->state().checked, link->isChecked()) << link->text().toStdString();
        ++tabs;
    }
    EXPECT_EQ(tabs, 3);
}

#else
TEST(MainWindowAccessibleNames, NeedsTheStepPages) { GTEST_SKIP() << "the step pages are not built"; }
#endif

}  // namespace
}  // namespace bc
