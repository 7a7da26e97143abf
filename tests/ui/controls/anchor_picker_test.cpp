// The position grid: nine cells in anchor order with their glyphs and tips,
// a click emitting the cell's anchor, and setAnchor checking silently.
#include "ui/controls/anchor_picker.h"

#include <vector>

#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "tests/ui/controls/widget_test.h"

namespace bc {
namespace {

using test::WidgetTest;

// Drives a real AnchorPicker from one shared table that pairs an anchor name with its glyph, tip
// and grid position. State is read back in two ways, from the buttons through checked_names and
// from anchor(), because they differ when nothing is checked: the first gives an empty list while
// the second still answers middle-center. Tests that click show the picker first, and a QSignalSpy
// made before the action records what it emits.
struct Cell {
    QString name, glyph, tip;
    int row, column;
};
// Row by row from the top left, so a cell's index gives its place: middle-right is index 5, row 5
// / 3 = 1, column 5 % 3 = 2. checked_names reports names in this order too.
const std::vector<Cell> CELLS = {
    {"top-left", "\u250C", "top left", 0, 0},           {"top-center", "\u252C", "top center", 0, 1},
    {"top-right", "\u2510", "top right", 0, 2},         {"middle-left", "\u251C", "middle left", 1, 0},
    {"middle-center", "\u253C", "middle center", 1, 1}, {"middle-right", "\u2524", "middle right", 1, 2},
    {"bottom-left", "\u2514", "bottom left", 2, 0},     {"bottom-center", "\u2534", "bottom center", 2, 1},
    {"bottom-right", "\u2518", "bottom right", 2, 2},
};

// Walks the whole table instead of stopping at the first hit, so two cells checked at once give
// two names. Comparing the result with a one-name list therefore also proves that the other cells
// are unchecked.
QStringList checked_names(const AnchorPicker& picker) {
    QStringList names;
    for (const Cell& cell : CELLS)
        if (picker.button(cell.name)->isChecked()) names << cell.name;
    return names;
}

class AnchorPickerTest : public WidgetTest {};

TEST_F(AnchorPickerTest, LaysOutNineCellsInAnchorOrder) {
    AnchorPicker picker;
    auto* grid = qobject_cast<QGridLayout*>(picker.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), 2);
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    // Column 3 lies past the three cell columns; its stretch takes up spare width, so the cells
    // are not pulled apart.
    EXPECT_GT(grid->columnStretch(3), 0);
    for (const Cell& cell : CELLS) {
        SCOPED_TRACE(cell.name.toStdString());
        QToolButton* button = picker.button(cell.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(grid->itemAtPosition(cell.row, cell.column)->widget(), button);
        EXPECT_EQ(button->text(), cell.glyph);
        EXPECT_EQ(button->toolTip(), cell.tip);
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(button->minimumSize(), QSize(28, 24));
        EXPECT_EQ(button->maximumSize(), QSize(28, 24));
    }
    // The grid keeps its natural size on the left of a wide row.
    picker.resize(400, picker.sizeHint().height());
    show(picker);
    EXPECT_EQ(picker.button("top-left")->geometry().left(), 0);
    // The cells start at 0, 30 and 60, and QRect::right() is left + width - 1, so the last one
    // ends at 60 + 28 - 1 = 87, under the bound of 89.
    EXPECT_LT(picker.button("top-right")->geometry().right(), 3 * 28 + 2 * 2 + 1);
}

TEST_F(AnchorPickerTest, StartsAtTheGivenAnchor) {
    EXPECT_EQ(checked_names(AnchorPicker()), QStringList{"bottom-center"});
    EXPECT_EQ(AnchorPicker().anchor(), "bottom-center");
    EXPECT_EQ(checked_names(AnchorPicker("top-right")), QStringList{"top-right"});
    // A name outside the list checks nothing, and anchor() answers the centre.
    AnchorPicker none("somewhere");
    EXPECT_TRUE(checked_names(none).isEmpty());
    EXPECT_EQ(none.anchor(), "middle-center");
}

TEST_F(AnchorPickerTest, ClickingACellEmitsItsAnchorAndChecksOnlyIt) {
    AnchorPicker picker("top-left");
    show(picker);
    for (const Cell& cell : CELLS) {
        SCOPED_TRACE(cell.name.toStdString());
        // A new spy for each cell ties the count of 1 to this click alone. The first pass clicks
        // top-left, which the constructor has already checked.
        QSignalSpy spy(&picker, &AnchorPicker::anchorChanged);
        QTest::mouseClick(picker.button(cell.name), Qt::LeftButton);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toString(), cell.name);
        EXPECT_EQ(picker.anchor(), cell.name);
        EXPECT_EQ(checked_names(picker), QStringList{cell.name});
    }
    // Clicking the checked cell again keeps it and reports it again.
    QSignalSpy again(&picker, &AnchorPicker::anchorChanged);
    QTest::mouseClick(picker.button("bottom-right"), Qt::LeftButton);
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.at(0).at(0).toString(), "bottom-right");
    EXPECT_EQ(checked_names(picker), QStringList{"bottom-right"});
}

TEST_F(AnchorPickerTest, SetAnchorChecksSilentlyAndIgnoresUnknownNames) {
    struct Case {
        QString name, want;
    };
    // The rows run in order on one picker, so a refused name must leave the value of the last
    // accepted row: the three after top-center all still want top-center.
    const std::vector<Case> cases = {
        {"middle-left", "middle-left"},
        {"top-center", "top-center"},
        {"center", "top-center"},    // not a name: keeps the previous one
        {"TOP-LEFT", "top-center"},  // names match exactly
        {"", "top-center"},
        {"bottom-right", "bottom-right"},
    };
    AnchorPicker picker;
    QSignalSpy spy(&picker, &AnchorPicker::anchorChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        picker.setAnchor(c.name);
        EXPECT_EQ(picker.anchor(), c.want);
        EXPECT_EQ(checked_names(picker), QStringList{c.want});
    }
    // One spy spans all the rows, so neither an accepted nor a refused name may emit.
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(AnchorPickerTest, APickerWithNothingCheckedTakesAClick) {
    AnchorPicker picker("nowhere");
    show(picker);
    picker.setAnchor("nowhere-else");
    // This is the fallback answer, not a checked cell; the click below has to work from a state
    // where no cell is checked.
    EXPECT_EQ(picker.anchor(), "middle-center");
    QSignalSpy spy(&picker, &AnchorPicker::anchorChanged);
    QTest::mouseClick(picker.button("middle-right"), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "middle-right");
    EXPECT_EQ(picker.anchor(), "middle-right");
}

}  // namespace
}  // namespace bc
