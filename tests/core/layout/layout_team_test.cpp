// Team sheets: the plain pyramid, who sits where, coaches beside the
// pyramid, and the pyramid with pinned coaches.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/layout/layout_internal.h"  // building blocks tested on their own

namespace bc {
namespace {

constexpr double W = 3508, H = 2480, ASPECT = 0.8;

QStringList team(int players, int coaches_first) {
    QStringList r;
    for (int i = 0; i < coaches_first; ++i) r << QStringLiteral("staff");
    for (int i = 0; i < players; ++i) r << QStringLiteral("learner");
    return r;
}

std::vector<Pin> pins_at(std::size_t n, std::vector<std::pair<std::size_t, Slot>> given) {
    std::vector<Pin> pins(n);
    for (auto& [i, s] : given) pins[i] = s;
    return pins;
}

bool any_overlap(const std::vector<Rect>& rs) {
    for (std::size_t a = 0; a < rs.size(); ++a)
        for (std::size_t b = a + 1; b < rs.size(); ++b)
            if (_rects_overlap(rs[a], rs[b])) return true;
    return false;
}

TEST(PyramidPieces, GrowKeepFitOverlap) {
    struct Grow {
        std::vector<int> before, after;
    };
    const Grow grows[] = {
        {{}, {1}},
        {{2, 2, 3, 3, 3}, {2, 3, 3, 3, 3}},  // equally narrow: the one nearer the front
        {{2, 3, 3, 3, 3}, {3, 3, 3, 3, 3}},
        {{3, 3, 3, 3, 3}, {3, 3, 3, 3, 4}},  // nothing narrower than the front
        {{1, 3, 2}, {2, 3, 2}},              // only rows narrower than the front count
        {{4}, {5}},
    };
    for (const Grow& g : grows) {
        std::vector<int> s = g.before;
        _grow_pyramid_row(s);
        EXPECT_EQ(s, g.after);
    }
    std::vector<int> s = {3, 5, 4};
    _keep_front_widest(s);
    EXPECT_EQ(s, (std::vector<int>{3, 5, 5}));

    HoleFit f = _fit_in_hole({0, 0, 100, 200}, 50, 100);
    EXPECT_EQ(f.shrink, 1.0);
    EXPECT_EQ(f.portrait, (Rect{25, 100, 50, 100}));
    f = _fit_in_hole({0, 0, 100, 200}, 200, 100);
    EXPECT_EQ(f.shrink, 0.5);
    EXPECT_EQ(f.portrait, (Rect{0, 150, 100, 50}));

    EXPECT_TRUE(_rects_overlap({0, 0, 10, 10}, {9, 9, 10, 10}));
    EXPECT_FALSE(_rects_overlap({0, 0, 10, 10}, {9.6, 0, 10, 10}));  // half a pixel or less
    EXPECT_FALSE(_rects_overlap({0, 0, 10, 10}, {2, 2, 1, 5}));      // absent rectangle
    EXPECT_FALSE(_union_rect({}));
    EXPECT_EQ(*_union_rect({{0, 0, 10, 10}, {20, -5, 5, 5}}), (Rect{0, -5, 25, 15}));
}

TEST(CellOwners, StaffPreferTheirPlacesEdge) {
    const std::vector<Slot> cells = _team_cells({1, 2, 3});
    struct Case {
        const char* place;
        std::vector<Slot> staff_cells;  // of the staff at indexes 0 and 1
    };
    const Case cases[] = {
        {"above", {{0, 0}, {1, 0}}}, {"nonsense", {{0, 0}, {1, 0}}}, {"below", {{2, 0}, {2, 1}}},
        {"left", {{2, 0}, {1, 0}}},  {"right", {{2, 2}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const std::map<Slot, int> owners = _cell_owners(team(4, 2), cells, QString::fromLatin1(c.place), {});
        ASSERT_EQ(owners.size(), 6u);
        EXPECT_EQ(owners.at(c.staff_cells[0]), 0);
        EXPECT_EQ(owners.at(c.staff_cells[1]), 1);
        // Players fill the rest in shape order.
        int last = 1;
        for (const Slot& cell : cells) {
            const int who = owners.at(cell);
            if (who < 2) continue;
            EXPECT_EQ(who, last + 1);
            last = who;
        }
    }
}

TEST(CellOwners, PinsClaimFirstAndFarPinsTakeTheNearestCell) {
    const std::vector<Slot> cells = _team_cells({1, 2, 2});
    const QStringList players = team(5, 0);
    // Pinned beyond the shape: the nearest cell (2, 1).
    std::map<Slot, int> o = _cell_owners(players, cells, "above", pins_at(5, {{4, {9, 9}}}));
    EXPECT_EQ(o.at(Slot{2, 1}), 4);
    EXPECT_EQ(o.at(Slot{0, 0}), 0);
    // Unless someone earlier on the sheet claimed it first.
    o = _cell_owners(players, cells, "above", pins_at(5, {{1, {2, 1}}, {4, {9, 9}}}));
    EXPECT_EQ(o.at(Slot{2, 1}), 1);
    EXPECT_EQ(o.at(Slot{2, 0}), 4);  // the last free cell in shape order
    // Staff claim before players, whatever the sheet order.
    const QStringList mixed = {"learner", "staff", "learner"};
    o = _cell_owners(mixed, _team_cells({1, 2}), "above", pins_at(3, {{0, {0, 0}}, {1, {0, 0}}}));
    EXPECT_EQ(o.at(Slot{0, 0}), 1);
}

TEST(PlainPyramid, FrontWidthOneStacksSingleRows) {
    const Grid g = layout_team(team(4, 0), W, H, ASPECT, LayoutSettings{}, 1);
    EXPECT_EQ(g.cols, 1);
    EXPECT_EQ(g.rows, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.slots[std::size_t(i)], (Slot{i, 0}));
    for (int i = 1; i < 4; ++i) EXPECT_GT(g.portraits[std::size_t(i)].y, g.portraits[std::size_t(i - 1)].bottom());
}

TEST(PlainPyramid, OnlyCoachesAtTheirOwnSizes) {
    const std::vector<std::optional<double>> sizes = {100.0, 150.0, 200.0};
    const Grid g = layout_team(team(0, 3), W, H, ASPECT, LayoutSettings{}, std::nullopt, "above", 140.0, sizes);
    // Rows [1, 2]: coach 0 in the back row, 1 and 2 in front; heights follow
    // the factors, not the row scale.
    EXPECT_EQ(g.slots[0], (Slot{0, 0}));
    EXPECT_NEAR(g.portraits[1].h * 2.0, g.portraits[2].h * 1.5, 1e-6);
    EXPECT_NEAR(g.portraits[0].h * 2.0, g.portraits[2].h * 1.0, 1e-6);
    EXPECT_NEAR(g.portraits[1].bottom(), g.portraits[2].bottom(), 1e-6);
    EXPECT_FALSE(any_overlap(g.portraits));
}

TEST(PlainPyramid, UnpinnedCoachBelowTakesTheFrontRowsFirstCell) {
    const Grid g = layout_team(team(0, 3), W, H, ASPECT, LayoutSettings{}, std::nullopt, "below");
    EXPECT_EQ(g.slots[0], (Slot{1, 0}));
    EXPECT_EQ(g.slots[1], (Slot{1, 1}));
    EXPECT_EQ(g.slots[2], (Slot{0, 0}));
}

TEST(PlainPyramid, CaptionsAlwaysUnderThePortrait) {
    for (const char* position : {"above", "on-top", "below", "on-bottom"}) {
        SCOPED_TRACE(position);
        LayoutSettings ls;
        ls.labels.enabled = true;
        ls.labels.position = QString::fromLatin1(position);
        const Grid g = layout_team(team(6, 0), W, H, ASPECT, ls);
        const double band = (1.5 * 1.4 + 0.8) / 100 * H;
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(g.labels[i], (Rect{g.portraits[i].x, g.portraits[i].bottom(), g.portraits[i].w, band}));
        }
        // Portraits and captions stay inside the area.
        const Rect u = *_usable_bounds(g);
        EXPECT_LE(u.bottom(), g.area.bottom() + 1e-6);
    }
}

TEST(PlainPyramid, PinsPlaceEveryoneAndOffsetsOnlyWithoutPins) {
    const QStringList roles = team(0, 2);
    const std::vector<StaffOffset> offsets = {Offset{40, 0}};
    const Grid base = layout_team(roles, W, H, ASPECT, LayoutSettings{});
    const Grid moved =
        layout_team(roles, W, H, ASPECT, LayoutSettings{}, std::nullopt, "above", 140.0, {}, {}, offsets);
    EXPECT_NEAR(moved.portraits[0].x, base.portraits[0].x + 40, 1e-9);
    // With a pin the offsets are not applied.
    const Grid pinned = layout_team(roles, W, H, ASPECT, LayoutSettings{}, std::nullopt, "above", 140.0, {},
                                    pins_at(2, {{0, {1, 0}}}), offsets);
    EXPECT_EQ(pinned.slots[0], (Slot{1, 0}));
    EXPECT_EQ(pinned.slots[1], (Slot{0, 0}));
    EXPECT_EQ(pinned, layout_team(roles, W, H, ASPECT, LayoutSettings{}, std::nullopt, "above", 140.0, {},
                                  pins_at(2, {{0, {1, 0}}})));
}

TEST(TeamWithStaff, BlockBesideThePyramidAndTheWholeSheetNudged) {
    LayoutSettings ls;
    const QStringList roles = team(10, 1);
    const Grid g = layout_team(roles, W, H, ASPECT, ls);
    // Above the players, centred across them, at 140 % of a front-row player.
    // The pair is taller than the area, so the whole sheet, gutter included,
    // was shrunk: the gap keeps its proportion to the pyramid (87.7 : 1596.62).
    std::vector<Rect> players(g.portraits.begin() + 1, g.portraits.end());
    const Rect pb = *_bounds(players);
    EXPECT_NEAR((pb.y - g.portraits[0].bottom()) / pb.h, 87.7 / 1596.6226, 1e-6);
    EXPECT_NEAR(g.portraits[0].cx(), pb.cx(), 1e-6);
    EXPECT_NEAR(g.portraits[0].h, 1.4 * g.portrait_h, 1e-6);
    const Rect u = *_usable_bounds(g);
    EXPECT_NEAR(u.cx(), g.area.cx(), 1e-6);
    EXPECT_NEAR(u.cy(), g.area.cy(), 1e-6);
    EXPECT_LE(u.h, g.area.h + 1e-6);

    // A grid size of 120 % scales players and staff together about the centre.
    ls.grid_scale_pct = 120;
    const Grid big = layout_team(roles, W, H, ASPECT, ls);
    const Rect ub = *_usable_bounds(big);
    EXPECT_NEAR(ub.w, u.w * 1.2, 1e-6);
    EXPECT_NEAR(ub.cx(), u.cx(), 1e-6);
    EXPECT_NEAR(ub.cy(), u.cy(), 1e-6);
    EXPECT_NEAR(big.portraits[0].h, g.portraits[0].h * 1.2, 1e-6);
}

TEST(PinnedPyramid, UnpinnedCoachTakesTheMostCentralFreeBlock) {
    // Coach 0 pinned at the back left, coach 1 unpinned with place "left":
    // the place only picks the anchor row for the span, not the seat.
    const QStringList roles = team(12, 2);
    const Grid g =
        layout_team(roles, W, H, ASPECT, LayoutSettings{}, std::nullopt, "left", 140.0, {}, pins_at(14, {{0, {0, 0}}}));
    EXPECT_EQ(g.slots[0], (Slot{0, 0}));
    const Rect all = *_usable_bounds(g);
    const Rect c1 = g.portraits[1];
    // Closer to the middle of the sheet than to its left edge.
    EXPECT_LT(std::fabs(c1.cx() - all.cx()), std::fabs(c1.cx() - all.x));
    EXPECT_FALSE(any_overlap(g.portraits));
    EXPECT_TRUE(g.fits);
}

TEST(PinnedPyramid, PinInFrontOfTheShapeAddsRows) {
    const QStringList roles = team(9, 1);  // 10 people: [2, 2, 3, 3]
    const Grid g = layout_team(roles, W, H, ASPECT, LayoutSettings{}, std::nullopt, "above", 140.0, {},
                               pins_at(10, {{0, {6, 0}}}));
    EXPECT_GE(g.rows, 7);
    EXPECT_EQ(g.slots[0], (Slot{6, 0}));
    EXPECT_FALSE(any_overlap(g.portraits));
    EXPECT_TRUE(g.fits);
}

TEST(PinnedPyramid, LargeCoachInABackRowGetsALargerBlock) {
    const QStringList roles = team(10, 1);
    const Grid g = layout_team(roles, W, H, ASPECT, LayoutSettings{}, std::nullopt, "above", 250.0, {},
                               pins_at(11, {{0, {0, 0}}}));
    // It may shrink to no less than 0.92 of 2.5 front heights.
    EXPECT_GE(g.portraits[0].h, 0.92 * 2.5 * g.portrait_h - 1e-6);
    EXPECT_FALSE(any_overlap(g.portraits));
    EXPECT_TRUE(g.fits);
    // Player pins play no part: the same sheet with a player pinned too.
    std::vector<Pin> pins = pins_at(11, {{0, {0, 0}}, {5, {0, 0}}});
    EXPECT_EQ(g, layout_team(roles, W, H, ASPECT, LayoutSettings{}, std::nullopt, "above", 250.0, {}, pins));
}

}  // namespace
}  // namespace bc
