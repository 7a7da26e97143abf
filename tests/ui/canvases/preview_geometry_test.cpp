// The preview's drag geometry: which portrait a press takes, the seats at
// press, the cell under the pointer and the pins a drop gives.
#include "ui/canvases/preview_geometry.h"

#include <gtest/gtest.h>

namespace bc {
namespace {

// Two learners side by side (100 x 125 at (0, 0) and (120, 0)) and a teacher
// at (300, 0) of the same size.
const std::vector<Rect> RECTS = {{0, 0, 100, 125}, {120, 0, 100, 125}, {300, 0, 100, 125}};
const QStringList ROLES = {"learner", "learner", "staff"};

TEST(PreviewGeometry, PortraitAtPressPoint) {
    struct Case {
        const char* name;
        QPointF p;
        bool staff_only;
        std::optional<int> want;
    };
    const std::vector<Case> cases = {
        {"inside a learner", {50, 60}, false, 0},
        {"learner in staff mode", {50, 60}, true, std::nullopt},
        {"within the pad (22) of the second", {110.5, 60}, false, 1},  // both pads reach; last first
        {"within the pad of the teacher", {278, 60}, true, 2},
        {"beyond the pad and the teacher's reach", {350, 210}, true, std::nullopt},
        {"far away", {900, 900}, true, std::nullopt},
        {"beyond the pad, learner mode", {350, 210}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview_portrait_at(RECTS, ROLES, c.p, c.staff_only), c.want);
    }
    // 0.9 x the larger side (112.5) reaches farther than the pad (22).
    EXPECT_EQ(preview_portrait_at(RECTS, ROLES, {350, 62.5 + 100}, true), 2);
    EXPECT_EQ(preview_portrait_at(RECTS, ROLES, {350, 62.5 + 113}, true), std::nullopt);
    // Absent rectangles are never hit.
    EXPECT_EQ(preview_portrait_at({{0, 0, 1, 100}}, {"staff"}, {0.5, 50}, true), std::nullopt);
}

TEST(PreviewGeometry, SeatsAtPress) {
    Grid grid;
    grid.cols = 2;
    grid.portraits = {{120, 0, 100, 125}, {0, 0, 100, 125}, {0, 140, 100, 125}, {0, 0, 0, 0}};
    grid.slots = {{0, 1}, {0, 0}, {-1, -1}};
    // Staff mode: the grid's seats, filled up with (-1, -1).
    EXPECT_EQ(preview_slots_at_press(grid, false), (std::vector<Slot>{{0, 1}, {0, 0}, {-1, -1}, {-1, -1}}));
    // Portrait mode with an unseated portrait: numbered afresh in reading
    // order; the empty rectangle gets no seat.
    EXPECT_EQ(preview_slots_at_press(grid, true), (std::vector<Slot>{{0, 1}, {0, 0}, {1, 0}, {-1, -1}}));
    grid.portraits.pop_back();
    grid.slots = {{0, 1}, {0, 0}, {1, 0}};
    EXPECT_EQ(preview_slots_at_press(grid, true), grid.slots);
}

TEST(PreviewGeometry, NearestCell) {
    // Two seated learners 100 apart and an unseated teacher.
    const std::vector<Rect> rects = {{0, 0, 100, 125}, {200, 0, 100, 125}, {400, 0, 100, 125}};
    const std::vector<Slot> seats = {{0, 0}, {0, 1}, {-1, -1}};
    struct Case {
        const char* name;
        QPointF p;
        int dragged;
        std::optional<Slot> want;
    };
    const std::vector<Case> cases = {
        {"on the first learner", {50, 60}, 2, Slot{0, 0}},
        {"within 10 of the second", {192, 60}, 2, Slot{0, 1}},
        {"in the gap, nearest centre", {130, 60}, 2, Slot{0, 0}},
        {"in the gap, nearer the second", {170, 60}, 2, Slot{0, 1}},
        {"the dragged one is no candidate", {50, 60}, 0, std::nullopt},
        {"outside the box grown by 10", {50, 140}, 2, std::nullopt},
        {"unseated teacher is no cell", {450, 60}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cell = preview_nearest_cell(rects, seats, c.dragged, c.p);
        ASSERT_EQ(cell.has_value(), c.want.has_value());
        if (cell) EXPECT_EQ(cell->seat, *c.want);
    }
    EXPECT_EQ(preview_nearest_cell(rects, seats, 2, {130, 60})->centre, QPointF(50, 62.5));
    EXPECT_FALSE(preview_nearest_cell(rects, {{-1, -1}, {-1, -1}, {0, 0}}, 2, {50, 60}).has_value());
}

TEST(PreviewGeometry, PinsForDrop) {
    const std::vector<Slot> seats = {{0, 0}, {0, 1}, {-1, -1}};
    // Portrait mode: a swap of the two seats.
    EXPECT_EQ(preview_pins_for_drop(true, seats, {}, 0, {0, 1}), (std::vector<Pin>{Slot{0, 1}, Slot{0, 0}, {}}));
    // The unseated teacher takes a seat; the learner there loses its pin.
    EXPECT_EQ(preview_pins_for_drop(true, seats, {}, 2, {0, 0}), (std::vector<Pin>{{}, Slot{0, 1}, Slot{0, 0}}));
    // Staff mode: the stored pins extended, only the dragged one changes.
    EXPECT_EQ(preview_pins_for_drop(false, seats, {Slot{3, 3}}, 2, {0, 1}),
              (std::vector<Pin>{Slot{3, 3}, {}, Slot{0, 1}}));
}

TEST(PreviewGeometry, ViewFitsAndMapsBack) {
    const PreviewView v = PreviewView::fit(3508, 2480, 900, 660);
    EXPECT_DOUBLE_EQ(v.scale, std::min(876.0 / 3508, 636.0 / 2480));
    EXPECT_DOUBLE_EQ(v.ox, (900 - 3508 * v.scale) / 2);
    const QPointF back = *v.to_canvas(v.to_widget(QPointF(1000, 500)));
    EXPECT_NEAR(back.x(), 1000, 1e-9);
    EXPECT_NEAR(back.y(), 500, 1e-9);
    EXPECT_FALSE(PreviewView::fit(0, 100, 900, 660).to_canvas({10, 10}).has_value());
}

}  // namespace
}  // namespace bc
