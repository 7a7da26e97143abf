// The worked sheets of the composite layout: A4 landscape at 300 dpi
// (3508 x 2480), default settings (margin 6 %, gutter 2.5 %, bottom band
// 12 %, no captions), aspect 0.8. Content area (210.48, 210.48, 3087.04 x
// 1761.44), gutter 87.7.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/layout/layout_internal.h"  // building blocks tested on their own

namespace bc {
namespace {

constexpr double W = 3508, H = 2480, ASPECT = 0.8;
// A value the worked example does not state.
constexpr double ANY = std::numeric_limits<double>::quiet_NaN();

void expect_near_or_any(double actual, double expected, double tol, const char* what) {
    if (std::isnan(expected)) return;
    EXPECT_NEAR(actual, expected, tol) << what;
}

QStringList roles_of(int learners, int staff_first) {
    QStringList r;
    for (int i = 0; i < staff_first; ++i) r << QStringLiteral("staff");
    for (int i = 0; i < learners; ++i) r << QStringLiteral("learner");
    return r;
}

std::vector<Pin> pin_first(int n, Slot s) {
    std::vector<Pin> pins(static_cast<std::size_t>(n));
    pins[0] = s;
    return pins;
}

struct ExpectRect {
    int index;
    Rect rect;
};
struct ExpectSlot {
    int index;
    Slot slot;
};

struct Example {
    std::string name;
    std::function<Grid()> make;
    int cols, rows;
    double cell_w, portrait_h;  // 0: not checked
    std::vector<ExpectRect> rects;
    std::vector<ExpectSlot> slots;
    double tol;  // half a unit of the last stated digit
};

class WorkedSheet : public ::testing::TestWithParam<Example> {};

TEST_P(WorkedSheet, MatchesTheWorkedNumbers) {
    const Example& e = GetParam();
    const Grid g = e.make();
    EXPECT_EQ(g.cols, e.cols);
    EXPECT_EQ(g.rows, e.rows);
    if (e.cell_w > 0) EXPECT_NEAR(g.cell_w, e.cell_w, e.tol);
    if (e.portrait_h > 0) EXPECT_NEAR(g.portrait_h, e.portrait_h, e.tol);
    EXPECT_NEAR(g.area.x, 210.48, 1e-9);
    EXPECT_NEAR(g.area.y, 210.48, 1e-9);
    EXPECT_NEAR(g.area.w, 3087.04, 1e-9);
    EXPECT_NEAR(g.area.h, 1761.44, 1e-9);
    EXPECT_TRUE(g.fits);
    for (const ExpectRect& x : e.rects) {
        ASSERT_LT(std::size_t(x.index), g.portraits.size());
        const Rect& r = g.portraits[std::size_t(x.index)];
        SCOPED_TRACE("portrait " + std::to_string(x.index));
        expect_near_or_any(r.x, x.rect.x, e.tol, "x");
        expect_near_or_any(r.y, x.rect.y, e.tol, "y");
        expect_near_or_any(r.w, x.rect.w, e.tol, "width");
        expect_near_or_any(r.h, x.rect.h, e.tol, "height");
    }
    for (const ExpectSlot& s : e.slots) {
        ASSERT_LT(std::size_t(s.index), g.slots.size());
        EXPECT_EQ(g.slots[std::size_t(s.index)], s.slot) << "slot of portrait " << s.index;
    }
}

const LayoutSettings DEFAULTS;

INSTANTIATE_TEST_SUITE_P(
    Layout, WorkedSheet,
    ::testing::Values(
        Example{"grid_of_24",
                [] { return solve_grid(24, W, H, ASPECT, DEFAULTS); },
                8, 3, 309.1425, 386.428125,
                {{0, {210.48, 423.8578125, 309.1425, 386.428125}},
                 // 8 columns fill the width exactly: the last one ends at the area's edge.
                 {7, {210.48 + 7 * 396.8425, 423.8578125, 309.1425, 386.428125}},
                 {23, {210.48 + 7 * 396.8425, 423.8578125 + 2 * 474.128125, 309.1425, 386.428125}}},
                {{0, {0, 0}}, {23, {2, 7}}},
                1e-6},
        // 7 columns would need 4 rows and be limited by the height; 8 x 4 are
        // height-limited: rows of 374.585, the short last row of 6 centred.
        Example{"grid_of_30",
                [] { return solve_grid(30, W, H, ASPECT, DEFAULTS); },
                8, 4, 299.668, 374.585,
                {{0, {210.48 + (3087.04 - (8 * 299.668 + 7 * 87.7)) / 2, 210.48, 299.668, 374.585}},
                 {24, {635.746, 1597.335, 299.668, 374.585}},
                 {29, {635.746 + 5 * 387.368, 1597.335, 299.668, 374.585}}},
                {{24, {3, 0}}, {29, {3, 5}}},
                1e-6},
        Example{"one_portrait",
                [] { return solve_grid(1, W, H, ASPECT, DEFAULTS); },
                1, 1, 1409.152, 1761.44,
                {{0, {1049.424, 210.48, 1409.152, 1761.44}}},
                {{0, {0, 0}}},
                1e-6},
        // fit = 1761.44 / 1963.38375 = 0.897145...; the union is taller than
        // the area, so it hangs from the area's top.
        Example{"class_24_and_teacher_above",
                [] { return layout_roles(roles_of(24, 1), W, H, ASPECT, DEFAULTS); },
                8, 3, 309.1425 * 0.8971455, 386.428125 * 0.8971455,
                {{0, {1559.858, 210.48, 388.284, 485.355}}, {1, {369.239, 783.535, 277.346, 346.682}}},
                {{0, {-1, -1}}, {1, {0, 0}}, {24, {2, 7}}},
                5e-4},
        // Teacher at 140 % pinned to (0, 3): 8 x 3 seats, the block at (0, 3).
        Example{"seated_20_and_teacher",
                [] {
                    return layout_roles(roles_of(20, 1), W, H, ASPECT, DEFAULTS, std::nullopt, "above", 140.0, {}, {},
                                        pin_first(21, {0, 3}));
                },
                8, 3, 309.1425, 386.428125,
                {{0, {1537.60025, 743.4146875, 432.7995, 540.999375}},
                 {1, {210.48, 423.8578125, 309.1425, 386.428125}},
                 {4, {210.48 + 5 * 396.8425, 423.8578125, 309.1425, 386.428125}},  // first learner right of the hole
                 {13, {210.48, 423.8578125 + 2 * 474.128125, 309.1425, 386.428125}}},
                {{0, {0, 3}}, {1, {0, 0}}, {3, {0, 2}}, {4, {0, 5}}, {6, {0, 7}}, {7, {1, 0}}, {12, {1, 7}},
                 {13, {2, 0}}, {20, {2, 7}}},
                1e-6},
        // Rows [2, 2, 3, 3], band 374.585, hanging from the area's top.
        Example{"pyramid_of_10",
                [] { return layout_team(roles_of(10, 0), W, H, ASPECT, DEFAULTS); },
                3, 4, 299.668, 374.585,
                {{0, {1476.409, 210.48, 292.1763 * 0.8, 292.1763}},
                 {2, {ANY, ANY, ANY, 319.6459}},
                 {4, {ANY, ANY, ANY, 347.1154}},
                 {7, {ANY, ANY, ANY, 374.585}},
                 // 1596.62 of the 1761.44 pixels are used.
                 {9, {ANY, 210.48 + 1596.62 - 374.585, ANY, 374.585}}},
                {{0, {0, 0}}, {1, {0, 1}}, {2, {1, 0}}, {4, {2, 0}}, {9, {3, 2}}},
                0.005},
        // 13 people: [2, 2, 3, 3, 3], three seats for the 2 x 2 block give
        // [3, 3, 3, 3, 4]; front height 282.128.
        Example{"pyramid_12_and_pinned_coach",
                [] {
                    return layout_team(roles_of(12, 1), W, H, ASPECT, DEFAULTS, std::nullopt, "above", 140.0, {},
                                       pin_first(13, {0, 1}));
                },
                4, 5, 282.128 * 0.8, 282.128,
                {{0, {1457.928, 436.423, 315.98336, 394.9792}}},
                {{0, {0, 1}}, {1, {0, 2}}, {2, {1, 2}}, {3, {2, 0}}, {5, {2, 2}}, {6, {3, 0}}, {9, {4, 0}},
                 {12, {4, 3}}},
                5e-4}),
    [](const ::testing::TestParamInfo<Example>& info) { return info.param.name; });

// Beyond the stated numbers: each pyramid row is centred across the area
// and its portraits share a bottom line.
TEST(WorkedSheet, PyramidRowsAreCentredAndBottomAligned) {
    const Grid g = layout_team(roles_of(10, 0), W, H, ASPECT, DEFAULTS);
    const int first_of_row[] = {0, 2, 4, 7, 10};
    for (int r = 0; r < 4; ++r) {
        const Rect& a = g.portraits[std::size_t(first_of_row[r])];
        const Rect& b = g.portraits[std::size_t(first_of_row[r + 1] - 1)];
        EXPECT_NEAR(a.x - 210.48, 3297.52 - b.right(), 1e-9) << "row " << r;
        EXPECT_NEAR(a.bottom(), b.bottom(), 1e-9);
        EXPECT_NEAR(a.w, a.h * 0.8, 1e-9);
    }
}

TEST(PyramidRowSizes, Table) {
    struct Case {
        int count, front;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {0, 0, {}},
        {1, 0, {1}},
        {2, 0, {1, 1}},
        {3, 0, {1, 2}},
        {5, 0, {1, 2, 2}},
        {10, 0, {2, 2, 3, 3}},
        {15, 0, {3, 3, 3, 3, 3}},
        {36, 0, {4, 4, 4, 4, 5, 5, 5, 5}},
        {50, 0, {6, 6, 6, 6, 6, 6, 7, 7}},
        {10, 4, {1, 2, 3, 4}},
        {12, 5, {3, 4, 5}},
        {20, 4, {1, 2, 3, 4, 4, 2, 4}},
        {3, 5, {3}},
        {4, 1, {1, 1, 1, 1}},
        {7, -3, {1, 2, 2, 2}},  // a negative front width is automatic
    };
    for (const Case& c : cases)
        EXPECT_EQ(pyramid_row_sizes(c.count, c.front), c.sizes) << c.count << " people, front " << c.front;
}

}  // namespace
}  // namespace bc
