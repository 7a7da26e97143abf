// The class sheet: the staff block beside the learner grid, teacher offsets,
// and the seated grid that pins switch to.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/layout/layout_internal.h"  // building blocks tested on their own
#include "tests/support/test_support.h"

namespace bc {
namespace {

constexpr double W = 3508, H = 2480, ASPECT = 0.8, GUTTER = 87.7;

QStringList sheet(int learners, int staff_first) {
    QStringList r;
    for (int i = 0; i < staff_first; ++i) r << QStringLiteral("staff");
    for (int i = 0; i < learners; ++i) r << QStringLiteral("learner");
    return r;
}

Rect bounds_of(const Grid& g, int from, int to) {
    std::vector<Rect> rs(g.portraits.begin() + from, g.portraits.begin() + to);
    return *_bounds(rs);
}

using test::expect_rect;

TEST(StaffSizes, FactorsAndSpans) {
    struct Factor {
        double percent, factor;
    };
    const Factor factors[] = {{140, 1.4}, {100, 1.0}, {20, 0.5}, {400, 2.5}, {std::nan(""), 1.4}};
    for (const Factor& f : factors) EXPECT_DOUBLE_EQ(_scale_factor(f.percent), f.factor) << f.percent;

    struct Span {
        double factor;
        int span;
    };
    const Span spans[] = {{0.5, 1}, {1.0, 1},  {1.0000005, 1}, {1.01, 2},        {1.4, 2},
                          {2.0, 2}, {2.01, 3}, {2.5, 3},       {std::nan(""), 1}};
    for (const Span& s : spans) EXPECT_EQ(_cell_span(s.factor), s.span) << s.factor;

    // A staff member's own entry wins; a short list or a missing entry falls
    // back to the class size.
    const QStringList roles = {"staff", "learner", "staff", "staff"};
    const std::vector<std::optional<double>> own = {200.0, 90.0, std::nullopt};
    EXPECT_EQ(_staff_multipliers(roles, {0, 2, 3}, 120.0, own), (std::vector<double>{2.0, 1.2, 1.2}));
    EXPECT_EQ(_staff_multipliers(roles, {0, 2, 3}, 120.0, {}), (std::vector<double>{1.2, 1.2, 1.2}));
}

TEST(StaffBlock, RowsAndColumnsWrap) {
    const std::vector<double> three = {1.0, 1.0, 1.0};
    // Rows wrap at the width; the short second row is centred in the block.
    StaffBlock rows = _measure_staff(three, "above", 100, 125, 0, 10, 250, 1000, true);
    EXPECT_DOUBLE_EQ(rows.width, 210);
    EXPECT_DOUBLE_EQ(rows.height, 260);
    expect_rect(rows.cells[1], {110, 0, 100, 125});
    expect_rect(rows.cells[2], {55, 135, 100, 125});
    // A band under each row adds to the pitch.
    rows = _measure_staff(three, "below", 100, 125, 30, 10, 250, 1000, true);
    EXPECT_DOUBLE_EQ(rows.height, 125 + 30 + 10 + 125 + 30);
    // A member wider than the area still gets a row of its own.
    rows = _measure_staff({3.0}, "above", 100, 125, 0, 10, 250, 1000, true);
    EXPECT_DOUBLE_EQ(rows.width, 300);

    // Columns wrap at the height; portraits are centred across their column.
    const StaffBlock cols = _measure_staff({1.0, 1.0, 2.0}, "left", 100, 125, 0, 10, 1000, 300, true);
    expect_rect(cols.cells[1], {0, 135, 100, 125});
    expect_rect(cols.cells[2], {110, 0, 200, 250});
    EXPECT_DOUBLE_EQ(cols.width, 310);
    EXPECT_DOUBLE_EQ(cols.height, 260);

    EXPECT_TRUE(_measure_staff({}, "above", 100, 125, 0, 10, 250, 1000, true).cells.empty());
    EXPECT_TRUE(_measure_staff({1.0}, "above", 1, 125, 0, 10, 250, 1000, true).cells.empty());
}

// Each place puts the block one gutter from the learners, centred along the
// other axis, and the pair is centred in the area.
TEST(ClassSheet, StaffPlaces) {
    const LayoutSettings ls;
    struct Case {
        const char* place;
        const char* acts_as;
    };
    const Case cases[] = {{"above", "above"},  {"below", "below"}, {"left", "left"},    {"right", "right"},
                          {"middle", "above"}, {"", "above"},      {" Right ", "right"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const Grid g = layout_roles(sheet(12, 1), W, H, ASPECT, ls, std::nullopt, QString::fromLatin1(c.place));
        ASSERT_EQ(g.portraits.size(), 13u);
        const Rect t = g.portraits[0];
        const Rect l = bounds_of(g, 1, 13);
        const QString as = QString::fromLatin1(c.acts_as);
        if (as == "above") EXPECT_NEAR(t.bottom() + GUTTER, l.y, 1e-6);
        if (as == "below") EXPECT_NEAR(l.bottom() + GUTTER, t.y, 1e-6);
        if (as == "left") EXPECT_NEAR(t.right() + GUTTER, l.x, 1e-6);
        if (as == "right") EXPECT_NEAR(l.right() + GUTTER, t.x, 1e-6);
        if (as == "above" || as == "below")
            EXPECT_NEAR(t.cx(), l.cx(), 1e-6);
        else
            EXPECT_NEAR(t.cy(), l.cy(), 1e-6);
        // Centred when the pair fits; the gutter is not shrunk with the
        // portraits, so an oversized pair hangs from the area's edge instead.
        const Rect u = *_usable_bounds(g);
        if (u.w <= g.area.w)
            EXPECT_NEAR(u.cx(), g.area.cx(), 1e-6);
        else
            EXPECT_NEAR(u.x, g.area.x, 1e-6);
        if (u.h <= g.area.h)
            EXPECT_NEAR(u.cy(), g.area.cy(), 1e-6);
        else
            EXPECT_NEAR(u.y, g.area.y, 1e-6);
        EXPECT_EQ(g.slots[0], Slot{});
        EXPECT_EQ(g.slots[1], (Slot{0, 0}));
    }
}

TEST(ClassSheet, OnlyStaffOrOnlyLearnersArePlainGrids) {
    LayoutSettings ls;
    ls.labels.staff_enabled = true;
    // Staff only: the plain grid with the staff captions; the size is not applied.
    const Grid staff = layout_roles(sheet(0, 3), W, H, ASPECT, ls, std::nullopt, "above", 250.0);
    const Grid plain = solve_grid(3, W, H, ASPECT, _layout_for_labels(ls, true));
    EXPECT_EQ(staff.portraits, plain.portraits);
    EXPECT_EQ(staff.labels, plain.labels);

    // Learners only: solve_grid, nudged; learner captions off, so no labels.
    ls.grid_scale_pct = 80;
    Grid expected = solve_grid(5, W, H, ASPECT, ls);
    _nudge_grid(expected, ls, W, H);
    EXPECT_EQ(layout_roles(sheet(5, 0), W, H, ASPECT, ls), expected);
    EXPECT_TRUE(expected.labels.empty());
}

// Captions "above" put different-sized staff on one top line, anything else
// on one bottom line.
TEST(ClassSheet, StaffRowAlignmentFollowsTheCaptionPosition) {
    const std::vector<std::optional<double>> sizes = {100.0, 200.0};
    for (const char* position : {"above", "below", "on-bottom"}) {
        SCOPED_TRACE(position);
        LayoutSettings ls;
        ls.labels.staff_enabled = true;
        ls.labels.position = QString::fromLatin1(position);
        const Grid g = layout_roles(sheet(10, 2), W, H, ASPECT, ls, std::nullopt, "above", 140.0, sizes);
        const Rect& a = g.portraits[0];
        const Rect& b = g.portraits[1];
        EXPECT_NEAR(b.h, 2 * a.h, 1e-6);
        if (std::string(position) == "above") {
            EXPECT_NEAR(a.y, b.y, 1e-6);
            EXPECT_NEAR(g.labels[0].bottom(), a.y, 1e-6);
        } else {
            EXPECT_NEAR(a.bottom(), b.bottom(), 1e-6);
        }
        // Learner captions are off: learners carry zero rectangles.
        EXPECT_EQ(g.labels.size(), 12u);
        EXPECT_EQ(g.labels[5], Rect{});
    }
}

TEST(ClassSheet, StaffOffsets) {
    LayoutSettings ls;
    ls.labels.staff_enabled = true;
    const QStringList roles = sheet(6, 1);
    const Grid base = layout_roles(roles, W, H, ASPECT, ls);
    struct Case {
        const char* name;
        std::vector<StaffOffset> offsets;
        double dx, dy;  // expected move of the teacher
    };
    const Case cases[] = {
        {"none", {}, 0, 0},
        {"zero", {Offset{0, 0}}, 0, 0},
        {"teacher", {Offset{30, -20}}, 30, -20},
        {"on a learner", {std::nullopt, Offset{30, -20}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Grid g = layout_roles(roles, W, H, ASPECT, ls, std::nullopt, "above", 140.0, {}, c.offsets);
        expect_rect(g.portraits[0],
                    {base.portraits[0].x + c.dx, base.portraits[0].y + c.dy, base.portraits[0].w, base.portraits[0].h});
        expect_rect(g.labels[0],
                    {base.labels[0].x + c.dx, base.labels[0].y + c.dy, base.labels[0].w, base.labels[0].h});
        for (int i = 1; i < 7; ++i) EXPECT_EQ(g.portraits[std::size_t(i)], base.portraits[std::size_t(i)]);
    }
}

TEST(ClassSheet, AnyValidPinSwitchesToTheSeatedGrid) {
    const LayoutSettings ls;
    const QStringList roles = sheet(8, 1);
    std::vector<Pin> pins(9);
    pins[3] = Slot{0, 0};  // a learner's pin
    const Grid seated = layout_roles(roles, W, H, ASPECT, ls, std::nullopt, "above", 140.0, {}, {Offset{50, 50}}, pins);
    EXPECT_TRUE(seated.slots[0].valid());  // the teacher has a seat
    // The offset is ignored in the seated grid: the teacher sits in its hole.
    EXPECT_EQ(seated, layout_roles(roles, W, H, ASPECT, ls, std::nullopt, "above", 140.0, {}, {}, pins));

    pins[3] = Slot{-1, 2};  // a negative value is no pin
    const Grid block = layout_roles(roles, W, H, ASPECT, ls, std::nullopt, "above", 140.0, {}, {}, pins);
    EXPECT_EQ(block.slots[0], Slot{});
    EXPECT_EQ(block, layout_roles(roles, W, H, ASPECT, ls));
}

// --- seated grid ------------------------------------------------------------

std::vector<Pin> pins_at(std::size_t n, std::vector<std::pair<std::size_t, Slot>> given) {
    std::vector<Pin> pins(n);
    for (auto& [i, s] : given) pins[i] = s;
    return pins;
}

TEST(SeatedGrid, TeacherAtFullSizeTakesOneCell) {
    const LayoutSettings ls;
    const Grid g =
        layout_roles(sheet(23, 1), W, H, ASPECT, ls, std::nullopt, "above", 100.0, {}, {}, pins_at(24, {{0, {1, 4}}}));
    EXPECT_EQ(g.cols, 8);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(g.slots[0], (Slot{1, 4}));
    expect_rect(g.portraits[0], {210.48 + 4 * 396.8425, 423.8578125 + 474.128125, 309.1425, 386.428125});
}

TEST(SeatedGrid, PinBeyondTheGridWidensIt) {
    const LayoutSettings ls;
    const Grid g =
        layout_roles(sheet(6, 1), W, H, ASPECT, ls, std::nullopt, "above", 140.0, {}, {}, pins_at(7, {{0, {4, 9}}}));
    EXPECT_GE(g.cols, 10);
    EXPECT_GE(g.rows, 5);
    EXPECT_EQ(g.slots[0], (Slot{4, 9}));
    EXPECT_TRUE(g.fits);
}

TEST(SeatedGrid, OverlappingPinsLargerSpanOrEarlierFirst) {
    const LayoutSettings ls;
    QStringList roles = sheet(16, 2);
    // Equal spans: the earlier teacher keeps the pinned block; the other
    // teacher's blocks all cover that cell, so it is seated elsewhere.
    Grid g = layout_roles(roles, W, H, ASPECT, ls, std::nullopt, "above", 140.0, {}, {},
                          pins_at(18, {{0, {0, 3}}, {1, {0, 3}}}));
    EXPECT_EQ(g.slots[0], (Slot{0, 3}));
    EXPECT_NE(g.slots[1], (Slot{0, 3}));
    EXPECT_FALSE(_rects_overlap(g.portraits[0], g.portraits[1]));
    // A larger span is packed first even when it comes later on the sheet.
    const std::vector<std::optional<double>> sizes = {140.0, 250.0};
    g = layout_roles(roles, W, H, ASPECT, ls, std::nullopt, "above", 140.0, sizes, {},
                     pins_at(18, {{0, {0, 3}}, {1, {0, 3}}}));
    EXPECT_EQ(g.slots[1], (Slot{0, 3}));
    EXPECT_NE(g.slots[0], (Slot{0, 3}));
    EXPECT_FALSE(_rects_overlap(g.portraits[0], g.portraits[1]));
}

TEST(SeatedGrid, ForcedColumnsNarrowerThanASpanAreWidened) {
    const LayoutSettings ls;
    const Grid g = layout_roles(sheet(4, 1), W, H, ASPECT, ls, 1, "above", 250.0, {}, {}, pins_at(5, {{0, {0, 0}}}));
    EXPECT_GE(g.cols, 3);
    for (const Rect& r : g.portraits) EXPECT_GT(r.w, 1.0);
}

// A row not crossed by a teacher with fewer learners than seats sits exactly
// in the middle of the block.
TEST(SeatedGrid, ShortRowIsCentred) {
    const LayoutSettings ls;
    const Grid g =
        layout_roles(sheet(17, 1), W, H, ASPECT, ls, std::nullopt, "above", 140.0, {}, {}, pins_at(18, {{0, {0, 3}}}));
    ASSERT_EQ(g.cols, 8);
    std::vector<Rect> last;
    for (std::size_t i = 1; i < g.portraits.size(); ++i)
        if (g.slots[i].row == g.rows - 1) last.push_back(g.portraits[i]);
    ASSERT_GT(last.size(), 0u);
    ASSERT_LT(last.size(), 8u);
    const Rect b = *_bounds(last);
    EXPECT_NEAR(b.x - g.area.x, g.area.right() - b.right(), 1e-6);
}

// 23 seats have no shape without an empty seat but 1 x 23 and 23 x 1; the
// fewest-empty-seats rule must not turn the class into one column.
TEST(SeatedGrid, PrimeSeatCountsStillGiveAnEvenGrid) {
    const LayoutSettings ls;
    for (int learners : {22, 28, 36}) {
        SCOPED_TRACE(learners);
        const Grid g = layout_roles(sheet(learners, 1), W, H, ASPECT, ls, 0, "above", 100.0, {}, {},
                                    pins_at(std::size_t(learners + 1), {{0, {0, 0}}}));
        const Grid plain = layout_roles(sheet(learners, 1), W, H, ASPECT, ls, 0, "above", 100.0);
        EXPECT_GT(g.cell_w, 0.85 * plain.cell_w);
        EXPECT_EQ(g.slots[0], (Slot{0, 0}));
    }
    EXPECT_EQ(_choose_seat_shape(23, 1, 1, 0, 3087.04, 1761.44, 0.8), (SeatShape{8, 3}));
}

TEST(SeatedGrid, ShapeOriginsAndRanks) {
    EXPECT_EQ(_choose_seat_shape(24, 4, 2, 0, 3087.04, 1761.44, 0.8), (SeatShape{8, 3}));
    EXPECT_EQ(_choose_seat_shape(24, 1, 1, 5, 3087.04, 1761.44, 0.8), (SeatShape{5, 5}));
    EXPECT_EQ(_choose_seat_shape(3, 1, 4, 0, 3087.04, 1761.44, 0.8).rows, 4);
    EXPECT_EQ(_choose_seat_shape(0, 0, 0, 0, 100, 100, 1.0), (SeatShape{1, 1}));

    EXPECT_EQ(_span_origins(Slot{0, 3}, 2, 8, 3), (std::vector<Slot>{{0, 2}, {0, 3}}));
    EXPECT_EQ(_span_origins(Slot{2, 7}, 2, 8, 3), (std::vector<Slot>{{1, 6}}));
    EXPECT_EQ(_span_origins(Slot{1, 1}, 3, 3, 3), (std::vector<Slot>{{0, 0}}));
    EXPECT_TRUE(_span_origins(Slot{3, 0}, 2, 8, 3).empty());  // pin outside
    EXPECT_TRUE(_span_origins(Slot{0, 0}, 4, 8, 3).empty());  // span taller than the grid
    EXPECT_TRUE(_span_origins(std::nullopt, 2, 8, 3).empty());

    // Unpinned: the place's edge first, then its middle.
    auto best = [](const QString& place) {
        std::optional<std::map<int, SpanPlace>> p = _pack_spans(8, 4, {{0, 2, std::nullopt}}, place);
        return p ? p->at(0) : SpanPlace{-1, -1, 0};
    };
    EXPECT_EQ(best("above"), (SpanPlace{0, 3, 2}));
    EXPECT_EQ(best("below"), (SpanPlace{2, 3, 2}));
    EXPECT_EQ(best("left"), (SpanPlace{1, 0, 2}));
    EXPECT_EQ(best("right"), (SpanPlace{1, 6, 2}));
    // Pinned: the most central block covering the pin.
    EXPECT_EQ(_pack_spans(8, 4, {{0, 2, Slot{1, 3}}}, "above")->at(0), (SpanPlace{1, 3, 2}));
    EXPECT_EQ(_pack_spans(8, 4, {{0, 2, Slot{0, 0}}}, "below")->at(0), (SpanPlace{0, 0, 2}));
    // A block that cannot fit fails the packing.
    EXPECT_FALSE(_pack_spans(2, 2, {{0, 3, std::nullopt}}, "above"));
    EXPECT_FALSE(_pack_spans(3, 2, {{0, 2, std::nullopt}, {1, 2, std::nullopt}}, "above"));
}

}  // namespace
}  // namespace bc
