// The whole-number stepper: step buttons clamping at the range ends, typed
// values, the special text at the minimum, and setValue emitting on change.
#include "ui/controls/int_step_spin.h"

#include <vector>

#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "tests/ui/controls/widget_test.h"

namespace bc {
namespace {

using test::WidgetTest;

// Drives IntStepSpin through its step buttons, its inner spin box and setValue. The emitted
// valueChanged values are mostly compared as a whole list, so a missing, repeated or misplaced
// signal fails even when the final value is right. Spies are made after construction, which keeps
// the starting value out of the list, and tests that click or type show the widget first.
std::vector<int> emitted(const QSignalSpy& spy) {
    std::vector<int> values;
    for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toInt());
    return values;
}

class IntStepSpinTest : public WidgetTest {};

TEST_F(IntStepSpinTest, BuildsItsPartsAsDescribed) {
    IntStepSpin spin(2, 9, 4);
    EXPECT_EQ(spin.value(), 4);
    EXPECT_EQ(spin.field()->minimum(), 2);
    EXPECT_EQ(spin.field()->maximum(), 9);
    EXPECT_EQ(spin.field()->minimumWidth(), 72);
    // Equal minimum and maximum widths fix the field at 72 pixels, so a longer number does not
    // resize the row.
    EXPECT_EQ(spin.field()->maximumWidth(), 72);
    // The alignment may carry a vertical flag as well, so the test masks out the one it needs
    // instead of comparing for equality.
    EXPECT_TRUE(spin.field()->alignment() & Qt::AlignRight);
    // The spin box's own arrows are turned off because the two separate buttons do the stepping.
    EXPECT_EQ(spin.field()->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_TRUE(spin.field()->specialValueText().isEmpty());
    EXPECT_EQ(spin.layout()->spacing(), 4);
    EXPECT_EQ(spin.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(spin.decrease_button()->text(), "\u25BC");
    EXPECT_EQ(spin.increase_button()->text(), "\u25B2");
    for (QToolButton* button : {spin.decrease_button(), spin.increase_button()}) {
        EXPECT_EQ(button->objectName(), "StepBtn");
        EXPECT_EQ(button->minimumSize(), QSize(22, 22));
        EXPECT_EQ(button->maximumSize(), QSize(22, 22));
        EXPECT_TRUE(button->toolTip().isEmpty());
    }
    show(spin);
    // Positions exist only after the layout has run, hence the show() above. The order is
    // decrease, field, increase.
    EXPECT_LT(spin.decrease_button()->geometry().right(), spin.field()->geometry().left());
    EXPECT_LT(spin.field()->geometry().right(), spin.increase_button()->geometry().left());

    IntStepSpin defaults;
    EXPECT_EQ(defaults.field()->minimum(), 0);
    EXPECT_EQ(defaults.field()->maximum(), 20);
    EXPECT_EQ(defaults.value(), 0);
}

TEST_F(IntStepSpinTest, StepButtonsMoveByOneWithinTheRange) {
    enum Which { DOWN, UP };
    struct Case {
        const char* name;
        int minimum, maximum, start;
        std::vector<Which> clicks;
        std::vector<int> want_emitted;
        int want;
    };
    // A click at the end of the range emits nothing: from 2 with a maximum of 3, three clicks up
    // give a single signal, 3. The last row steps down from INT_MIN, where a plain subtraction
    // before the range check would overflow.
    const std::vector<Case> cases = {
        {"up", 0, 20, 5, {UP, UP}, {6, 7}, 7},
        {"down", 0, 20, 5, {DOWN}, {4}, 4},
        {"stops at the maximum", 0, 3, 2, {UP, UP, UP}, {3}, 3},
        {"stops at the minimum", -2, 3, -1, {DOWN, DOWN}, {-2}, -2},
        {"nothing to do at the maximum", 0, 3, 3, {UP}, {}, 3},
        {"the int range ends do not wrap", INT_MIN, INT_MAX, INT_MIN, {DOWN}, {}, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntStepSpin spin(c.minimum, c.maximum, c.start);
        show(spin);
        QSignalSpy spy(&spin, &IntStepSpin::valueChanged);
        for (Which which : c.clicks)
            QTest::mouseClick(which == UP ? spin.increase_button() : spin.decrease_button(), Qt::LeftButton);
        EXPECT_EQ(emitted(spy), c.want_emitted);
        EXPECT_EQ(spin.value(), c.want);
    }
}

TEST_F(IntStepSpinTest, TypedValuesAreEmittedAsTheyChange) {
    IntStepSpin spin(0, 50, 3);
    show(spin);
    spin.field()->setFocus();
    QTest::keyClick(spin.field(), Qt::Key_A, Qt::ControlModifier);
    QSignalSpy spy(&spin, &IntStepSpin::valueChanged);
    QTest::keyClicks(spin.field(), "42");
    // The first digit replaces the selected 3, so the field passes through 4 and then 42, both
    // within 0 to 50, and each step is emitted.
    EXPECT_EQ(emitted(spy), (std::vector<int>{4, 42}));
    // A third digit would leave the range; the field refuses it.
    QTest::keyClicks(spin.field(), "7");
    EXPECT_EQ(spin.value(), 42);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(IntStepSpinTest, SpecialTextStandsForTheMinimum) {
    IntStepSpin spin(0, 10, 0, "Auto");
    show(spin);
    // The text only replaces the display of the minimum; the value behind it is still 0.
    EXPECT_EQ(spin.field()->text(), "Auto");
    QSignalSpy spy(&spin, &IntStepSpin::valueChanged);
    QTest::mouseClick(spin.increase_button(), Qt::LeftButton);
    EXPECT_EQ(spin.field()->text(), "1");
    QTest::mouseClick(spin.increase_button(), Qt::LeftButton);
    EXPECT_EQ(spin.field()->text(), "2");
    QTest::mouseClick(spin.decrease_button(), Qt::LeftButton);
    QTest::mouseClick(spin.decrease_button(), Qt::LeftButton);
    EXPECT_EQ(spin.field()->text(), "Auto");
    // Returning to "Auto" is reported as the number 0, so a receiver never has to deal with the
    // text.
    EXPECT_EQ(emitted(spy), (std::vector<int>{1, 2, 1, 0}));
}

TEST_F(IntStepSpinTest, SetValueEmitsOnlyWhenTheValueChanges) {
    struct Case {
        int value;
        std::vector<int> want_emitted;
        int want;
    };
    // The rows run in order on one spin that starts at 5, and each is judged against the value the
    // row before it left. The final 0 emits nothing because -3 was already clamped to 0.
    const std::vector<Case> cases = {
        {5, {}, 5},                    // unchanged
        {8, {8}, 8},  {99, {10}, 10},  // clamped to the maximum
        {-3, {0}, 0},                  // clamped to the minimum
        {0, {}, 0},
    };
    IntStepSpin spin(0, 10, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Made anew for each row, so the list holds only the signals of this one call.
        QSignalSpy spy(&spin, &IntStepSpin::valueChanged);
        spin.setValue(c.value);
        EXPECT_EQ(emitted(spy), c.want_emitted);
        EXPECT_EQ(spin.value(), c.want);
    }
}

}  // namespace
}  // namespace bc
