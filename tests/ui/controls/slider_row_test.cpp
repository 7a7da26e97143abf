// The number-and-slider row: scale factor and slider positions, the field and
// the slider following each other without echo, step buttons clamping at the
// range ends, and setValue staying silent.
#include "ui/controls/slider_row.h"

#include <functional>
#include <vector>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include "tests/ui/controls/widget_test.h"

namespace bc {
namespace {

using test::WidgetTest;

// Operates a SliderRow through its field, slider and step buttons with simulated keys and mouse
// events, then checks that the row's value, the field, the slider and the emitted signals agree.
// The slider holds whole positions, the value times a factor of ten to the number of decimals, so
// 0.29 with two decimals sits at 29. Signals are recorded by a spy created after the row, and
// emitted turns that record into numbers so whole sequences can be compared. Dragging goes through
// drag_slider_to, which works out mouse positions from the style's geometry and needs a row
// already shown and wide enough.
std::vector<double> emitted(const QSignalSpy& spy) {
    std::vector<double> values;
    for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toDouble());
    return values;
}

// Presses the slider's handle and drags it, with the mouse, to target.
void drag_slider_to(QSlider* slider, int target) {
    // QSlider's own initStyleOption is protected, so the option is filled in by hand. The handle
    // and groove rectangles are right only as long as these fields match the slider's state.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.upsideDown = false;
    opt.subControls = QStyle::SC_All;
    QStyle* style = slider->style();
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
    // The distance the handle's left edge can travel. QRect::right() is the last pixel inside,
    // hence the + 1: a groove from 0 to 399 with a handle 20 wide leaves 380.
    const int span = groove.right() - handle.width() + 1 - groove.x();
    // With fewer pixels than positions some targets could not be hit. A failed ASSERT returns from
    // this helper only; the calling test runs on with the slider not dragged.
    ASSERT_GE(span, slider->maximum() - slider->minimum()) << "slider too narrow to reach every position";
    const QPoint press = handle.center();
    // The slider keeps the handle under the mouse at the point where it was grabbed, so the same
    // offset is added to the left edge wanted for target.
    const int offset = press.x() - handle.x();
    const int x =
        groove.x() + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), target, span) + offset;
    QTest::mousePress(slider, Qt::LeftButton, {}, press);
    // One move straight to the target, without stops on the way, so a drag changes the value once
    // and callers can expect a single signal.
    QTest::mouseMove(slider, QPoint(x, press.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, press.y()));
}

// In binary 0.29 * 100 comes out just under 29, and plain truncation would give 28. The noise has
// to be absorbed without turning into rounding, since 0.456 * 100 = 45.6 must still give 45.
// Products beyond int end at INT_MAX or INT_MIN, as converting them directly would be undefined
// behaviour.
TEST(SliderPosition, TruncatesTowardZeroPastFloatingPointNoise) {
    struct Case {
        double value, factor;
        int want;
    };
    const std::vector<Case> cases = {
        {0.5, 10, 5},     {0.29, 100, 29},       {0.57, 100, 57},        {1.15, 100, 115},
        {0.456, 100, 45}, {-0.456, 100, -45},    {-0.29, 100, -29},      {37, 1, 37},
        {0.0, 100, 0},    {1e300, 100, INT_MAX}, {-1e300, 100, INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(slider_position(c.value, c.factor), c.want) << c.value << " * " << c.factor;
}

class SliderRowTest : public WidgetTest {};

TEST_F(SliderRowTest, BuildsItsPartsAsDescribed) {
    // After the label come minimum, maximum, start, decimals, step, suffix and tip. The range
    // reaches below zero and its ends differ in size, so a mixed-up sign or end would show.
    SliderRow row(QStringLiteral("Zoom"), -1.5, 2.25, 0.29, 2, 0.05, QStringLiteral(" %"), QStringLiteral("How far"));
    EXPECT_EQ(row.label()->text(), QStringLiteral("Zoom"));
    EXPECT_EQ(row.toolTip(), QStringLiteral("How far"));
    EXPECT_DOUBLE_EQ(row.factor(), 100.0);

    QDoubleSpinBox* field = row.field();
    EXPECT_EQ(field->decimals(), 2);
    EXPECT_DOUBLE_EQ(field->minimum(), -1.5);
    EXPECT_DOUBLE_EQ(field->maximum(), 2.25);
    EXPECT_DOUBLE_EQ(field->singleStep(), 0.05);
    EXPECT_DOUBLE_EQ(row.value(), 0.29);
    EXPECT_EQ(field->suffix(), QStringLiteral(" %"));
    EXPECT_EQ(field->minimumWidth(), 72);
    EXPECT_EQ(field->maximumWidth(), 72);
    EXPECT_TRUE(field->alignment() & Qt::AlignRight);
    EXPECT_EQ(field->buttonSymbols(), QAbstractSpinBox::NoButtons);

    EXPECT_EQ(row.slider()->orientation(), Qt::Horizontal);
    // The range ends times the factor: -1.5 * 100 = -150 and 2.25 * 100 = 225.
    EXPECT_EQ(row.slider()->minimum(), -150);
    EXPECT_EQ(row.slider()->maximum(), 225);
    EXPECT_EQ(row.slider()->value(), 29);

    struct Button {
        QToolButton* button;
        QString glyph, tip;
    };
    for (const Button& b : {Button{row.decrease_button(), QStringLiteral("\u25BC"), QStringLiteral("Decrease")},
                            Button{row.increase_button(), QStringLiteral("\u25B2"), QStringLiteral("Increase")}}) {
        EXPECT_EQ(b.button->objectName(), QStringLiteral("StepBtn"));
        EXPECT_EQ(b.button->text(), b.glyph);
        EXPECT_EQ(b.button->toolTip(), b.tip);
        EXPECT_EQ(b.button->minimumSize(), QSize(22, 22));
        EXPECT_EQ(b.button->maximumSize(), QSize(22, 22));
    }

    // Top row left to right, the slider on a row of its own below.
    row.resize(400, row.sizeHint().height());
    // The layout gives the children their final places when the row is shown, so the geometry
    // checks have to come after this.
    show(row);
    EXPECT_LT(row.label()->geometry().right(), row.decrease_button()->geometry().left());
    EXPECT_LT(row.decrease_button()->geometry().right(), field->geometry().left());
    EXPECT_LT(field->geometry().right(), row.increase_button()->geometry().left());
    // QRect::right() is left + width - 1, so this says the button touches the row's right edge, in
    // keeping with the zero right margin.
    EXPECT_EQ(row.increase_button()->geometry().right(), row.width() - 1);
    EXPECT_GT(row.slider()->geometry().top(), field->geometry().bottom());
    EXPECT_EQ(row.layout()->contentsMargins(), QMargins(0, 2, 0, 2));
    EXPECT_EQ(row.layout()->spacing(), 2);
}

TEST_F(SliderRowTest, AnEmptyTipLeavesTheRowWithoutToolTip) {
    SliderRow row(QStringLiteral("Gap"), 0, 1, 0.5);
    EXPECT_TRUE(row.toolTip().isEmpty());
    EXPECT_DOUBLE_EQ(row.factor(), 100.0);  // two decimals by default
    // The default step equals one unit of the last default decimal.
    EXPECT_DOUBLE_EQ(row.step(), 0.01);
}

TEST_F(SliderRowTest, DraggingTheSliderSetsTheFieldAndEmitsOnce) {
    // One decimal makes the factor 10: the start 0.5 is position 5, and the drag to 12 below means
    // 1.2.
    SliderRow row(QStringLiteral("Size"), 0, 2, 0.5, 1, 0.1);
    EXPECT_EQ(row.slider()->value(), 5);
    row.resize(600, row.sizeHint().height());
    show(row);
    QSignalSpy spy(&row, &SliderRow::valueChanged);

    drag_slider_to(row.slider(), 12);

    EXPECT_EQ(row.slider()->value(), 12);
    EXPECT_DOUBLE_EQ(row.value(), 1.2);
    // A second entry here would mean that the field, on following the slider, had sent its own
    // change back.
    EXPECT_EQ(emitted(spy), std::vector<double>{1.2});
}

TEST_F(SliderRowTest, ArrowKeysOnTheSliderEmitThePositionOverTheFactor) {
    // The default two decimals put the start at position 50, and each arrow key moves one
    // position, so 51, 52, 51 are read as 0.51, 0.52, 0.51.
    SliderRow row(QStringLiteral("Size"), 0, 1, 0.5);
    show(row);
    row.slider()->setFocus();
    QSignalSpy spy(&row, &SliderRow::valueChanged);

    QTest::keyClick(row.slider(), Qt::Key_Right);
    QTest::keyClick(row.slider(), Qt::Key_Right);
    QTest::keyClick(row.slider(), Qt::Key_Left);

    EXPECT_EQ(emitted(spy), (std::vector<double>{0.51, 0.52, 0.51}));
    EXPECT_DOUBLE_EQ(row.value(), 0.51);
}

// A signal is expected for each keystroke that yields a new number. Typing "-2.5" gives two: "-"
// is not yet a number, "-2" gives -2.0, "-2." changes nothing and the 5 gives -2.5.
TEST_F(SliderRowTest, TypingIntoTheFieldMovesTheSliderAndEmitsEachNewValue) {
    struct Case {
        double minimum, maximum, start;
        int decimals;
        QString typed;
        std::vector<double> want_emitted;
        int want_slider;
    };
    const std::vector<Case> cases = {
        // "1." is the same value as "1" and changes nothing.
        {0, 2, 0.5, 2, QStringLiteral("1.75"), {1.0, 1.7, 1.75}, 175},
        // 0.29 * 100 lies just below 29 in binary; the slider still lands on 29.
        {0, 1, 0.5, 2, QStringLiteral("0.29"), {0.0, 0.2, 0.29}, 29},
        {-5, 5, 1, 1, QStringLiteral("-2.5"), {-2.0, -2.5}, -25},
        {0, 100, 10, 0, QStringLiteral("42"), {4, 42}, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        SliderRow row(QStringLiteral("Value"), c.minimum, c.maximum, c.start, c.decimals, 0.1);
        show(row);
        row.field()->setFocus();
        // Selects the start value so that the first typed character replaces it instead of being
        // inserted beside it.
        QTest::keyClick(row.field(), Qt::Key_A, Qt::ControlModifier);
        QSignalSpy spy(&row, &SliderRow::valueChanged);

        QTest::keyClicks(row.field(), c.typed);

        EXPECT_EQ(emitted(spy), c.want_emitted);
        EXPECT_EQ(row.slider()->value(), c.want_slider);
        EXPECT_DOUBLE_EQ(row.value(), c.want_emitted.back());
    }
}

// A click emits even when the value cannot move. From 0.97 the first click up reaches 1.02, is
// clamped to 1.0 and emits it; the second emits 1.0 again.
TEST_F(SliderRowTest, StepButtonsMoveByTheStepClampAndAlwaysEmit) {
    enum Which { DOWN, UP };
    struct Case {
        const char* name;
        double start;
        std::vector<Which> clicks;
        std::vector<double> want_emitted;
        int want_slider;
    };
    // Range [0, 1], two decimals, step 0.05.
    const std::vector<Case> cases = {
        {"up once", 0.5, {UP}, {0.55}, 55},
        {"down twice", 0.5, {DOWN, DOWN}, {0.45, 0.4}, 40},
        {"rounded to the decimals", 0.28, {UP}, {0.33}, 33},
        {"at the maximum emits the maximum again", 1.0, {UP}, {1.0}, 100},
        {"clamped on the way up", 0.97, {UP, UP}, {1.0, 1.0}, 100},
        {"at the minimum emits the minimum again", 0.0, {DOWN}, {0.0}, 0},
        {"clamped on the way down", 0.02, {DOWN}, {0.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliderRow row(QStringLiteral("Value"), 0, 1, c.start, 2, 0.05);
        show(row);
        QSignalSpy spy(&row, &SliderRow::valueChanged);
        for (Which which : c.clicks)
            QTest::mouseClick(which == UP ? row.increase_button() : row.decrease_button(), Qt::LeftButton);
        // The vectors are compared exactly, without a tolerance, so a stepped value has to be
        // rounded to the decimals before it is emitted.
        EXPECT_EQ(emitted(spy), c.want_emitted);
        EXPECT_DOUBLE_EQ(row.value(), c.want_emitted.back());
        EXPECT_EQ(row.slider()->value(), c.want_slider);
    }
}

TEST_F(SliderRowTest, SetValueMovesFieldAndSliderWithoutEmitting) {
    struct Case {
        double value, want_shown;
        int want_slider;
    };
    // Range [-1.5, 2.25], two decimals. The field shows the value rounded to
    // its decimals and clamped; the slider truncates it toward zero; the row
    // keeps the value as given.
    const std::vector<Case> cases = {
        {0.456, 0.46, 45}, {-0.456, -0.46, -45}, {0.29, 0.29, 29}, {5.0, 2.25, 225}, {-9.0, -1.5, -150},
    };
    // One row takes all the cases in turn, so each setValue also starts from whatever the previous
    // one left behind.
    SliderRow row(QStringLiteral("Offset"), -1.5, 2.25, 0.0);
    QSignalSpy spy(&row, &SliderRow::valueChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        row.setValue(c.value);
        EXPECT_DOUBLE_EQ(row.field()->value(), c.want_shown);
        // Not clamped either: after setValue(5.0) the row reports 5.0 while its field shows the
        // maximum, 2.25.
        EXPECT_DOUBLE_EQ(row.value(), c.value);
        EXPECT_EQ(row.slider()->value(), c.want_slider);
    }
    EXPECT_EQ(spy.count(), 0);

    // Later operator changes still come through after the silent ones.
    show(row);
    // The last case left the row holding -9.0 with -1.5 on show. The step counts from the clamped
    // value, -1.5 + 0.01 = -1.49; counting from -9.0 would have ended at the minimum again.
    QTest::mouseClick(row.increase_button(), Qt::LeftButton);
    EXPECT_EQ(emitted(spy), std::vector<double>{-1.49});
}

}  // namespace
}  // namespace bc

namespace bc {
namespace {

// A value with more decimals than the row shows is kept as it was set until
// the operator changes the row: focusing the field and leaving it, or
// pressing Return on the shown text, changes nothing; a step, a typed number
// or a slider drag replace it with what the operator chose.
TEST_F(SliderRowTest, KeepsAValueFinerThanItShowsUntilTheOperatorChangesIt) {
    struct Case {
        const char* name;
        std::function<void(SliderRow&)> act;
        double want;
        // The exact number of signals, or -1 when one or more will do, as for typing, where "3.1"
        // passes through 3 on the way.
        int want_emitted;
    };
    // Every case starts from 2.25, shown as 2.3. A step up gives 2.25 + 0.1 = 2.35, rounded to
    // 2.4, and position 50 over the factor 10 is 5.0.
    const std::vector<Case> cases = {
        {"untouched", [](SliderRow&) {}, 2.25, 0},
        {"focused and left",
         [](SliderRow& row) {
             row.field()->setFocus();
             // Tab ends the editing while the field reads 2.3; taking that text as new input would
             // replace the kept 2.25.
             QTest::keyClick(row.field(), Qt::Key_Tab);
         },
         2.25, 0},
        {"Return on the shown text",
         [](SliderRow& row) {
             row.field()->setFocus();
             QTest::keyClick(row.field(), Qt::Key_Return);
         },
         2.25, 0},
        {"step up", [](SliderRow& row) { QTest::mouseClick(row.increase_button(), Qt::LeftButton); }, 2.4, 1},
        {"typed",
         [](SliderRow& row) {
             row.field()->setFocus();
             QTest::keyClick(row.field(), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(row.field(), "3.1");
             QTest::keyClick(row.field(), Qt::Key_Return);
         },
         3.1, -1},
        {"slider dragged", [](SliderRow& row) { drag_slider_to(row.slider(), 50); }, 5.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* row = new SliderRow(QStringLiteral("Gap between portraits"), 0, 15, 2.5, 1, 0.1, QStringLiteral(" %"),
                                  QString(), &window);
        // The window has no layout, so the sizes are set by hand. The width has to give the handle
        // at least 150 pixels of travel, one for each position from 0 to 15 * 10, or the drag case
        // fails its assertion.
        row->resize(400, 60);
        window.resize(420, 80);
        // Set after construction and before the spy exists, so only what the case's action does is
        // counted.
        row->setValue(2.25);
        show(window);
        EXPECT_EQ(row->field()->text(), QStringLiteral("2.3 %"));
        QSignalSpy spy(row, &SliderRow::valueChanged);
        c.act(*row);
        EXPECT_DOUBLE_EQ(row->value(), c.want);
        if (c.want_emitted >= 0)
            EXPECT_EQ(spy.count(), c.want_emitted);
        else
            EXPECT_GE(spy.count(), 1);
    }
}

}  // namespace
}  // namespace bc
