// The colour swatch: its own style sheet from the current colour and the
// theme's border, the colour dialog answered by the test (confirmed and
// cancelled), and setColor staying silent.
#include "ui/controls/color_button.h"

#include <vector>

#include <QSignalSpy>
#include <QTest>

#include "tests/ui/controls/widget_test.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

using test::WidgetTest;

// Answers the colour dialog with a fixed reply and records what it was asked.
struct FakeChooser {
    QColor reply;
    int calls = 0;
    QWidget* parent = nullptr;
    QColor initial;
    QString title;

    ColorChooser chooser() {
        return [this](QWidget* p, const QColor& start, const QString& t) {
            ++calls;
            parent = p;
            initial = start;
            title = t;
            return reply;
        };
    }
};

QString expected_sheet(const QString& color) {
    return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 3px; }")
        .arg(color, theme::WELL.name());
}

class ColorButtonTest : public WidgetTest {};

TEST_F(ColorButtonTest, IsASwatchOfTheCurrentColour) {
    ColorButton button;
    EXPECT_EQ(button.color(), "#ffffff");
    EXPECT_EQ(button.styleSheet(), expected_sheet("#ffffff"));
    EXPECT_EQ(button.minimumSize(), QSize(46, 22));
    EXPECT_EQ(button.maximumSize(), QSize(46, 22));
    EXPECT_EQ(ColorButton("#102030").styleSheet(), expected_sheet("#102030"));
}

TEST_F(ColorButtonTest, AConfirmedColourIsStoredShownAndEmitted) {
    ColorButton button("#336699");
    FakeChooser fake{QColor(0xAB, 0xCD, 0xEF)};
    button.set_chooser(fake.chooser());
    show(button);
    QSignalSpy spy(&button, &ColorButton::colorChanged);

    QTest::mouseClick(&button, Qt::LeftButton);

    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.parent, &button);
    EXPECT_EQ(fake.initial, QColor("#336699"));
    EXPECT_EQ(fake.title, "Choose colour");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "#abcdef");
    EXPECT_EQ(button.color(), "#abcdef");
    EXPECT_EQ(button.styleSheet(), expected_sheet("#abcdef"));

    // The next dialog starts from the colour just chosen; choosing the same
    // colour again is still reported.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(fake.initial, QColor("#abcdef"));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ColorButtonTest, ACancelledDialogChangesNothing) {
    ColorButton button("#336699");
    FakeChooser fake{QColor()};
    button.set_chooser(fake.chooser());
    show(button);
    QSignalSpy spy(&button, &ColorButton::colorChanged);

    QTest::mouseClick(&button, Qt::LeftButton);

    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(button.color(), "#336699");
    EXPECT_EQ(button.styleSheet(), expected_sheet("#336699"));
}

TEST_F(ColorButtonTest, KeyboardActivationOpensTheDialogToo) {
    ColorButton button;
    FakeChooser fake{QColor(0, 0x80, 0)};
    button.set_chooser(fake.chooser());
    show(button);
    button.setFocus();
    QSignalSpy spy(&button, &ColorButton::colorChanged);
    QTest::keyClick(&button, Qt::Key_Space);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "#008000");
}

TEST_F(ColorButtonTest, SetColorRepaintsWithoutEmitting) {
    struct Case {
        QString given, want;
    };
    const std::vector<Case> cases = {
        {"#123456", "#123456"},   {"#FFAA00", "#ffaa00"},       // stored in lower case
        {" #0a0b0c ", "#0a0b0c"}, {"not a colour", "#0a0b0c"},  // keeps the current colour
        {"", "#0a0b0c"},
    };
    ColorButton button;
    QSignalSpy spy(&button, &ColorButton::colorChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        button.setColor(c.given);
        EXPECT_EQ(button.color(), c.want);
        EXPECT_EQ(button.styleSheet(), expected_sheet(c.want));
    }
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace bc
