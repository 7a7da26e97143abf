// Sheets that once came out unprintable with plain settings and no operator
// moves: each must now give every person a printable portrait on the canvas,
// none over another and no caption over a portrait.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/sheets/sheet_checks.h"

namespace bc {
namespace {

constexpr double W = 3508, H = 2480, ASPECT = 0.8;

QStringList roles_of(int learners, int staff_first) {
    QStringList r;
    for (int i = 0; i < staff_first; ++i) r << QStringLiteral("staff");
    for (int i = 0; i < learners; ++i) r << QStringLiteral("learner");
    return r;
}

struct Case {
    std::string name;
    std::function<void(SheetInputs&, LayoutSettings&)> set;
    QString kind;
    double w = W, h = H, aspect = ASPECT;  // the canvas and crop aspect
};

class PrintableSheet : public ::testing::TestWithParam<Case> {};

TEST_P(PrintableSheet, EveryPortraitPrints) {
    const Case& c = GetParam();
    SheetInputs in;
    LayoutSettings ls;
    c.set(in, ls);
    const double W = c.w, H = c.h;
    const Grid g = layout_sheet(in, W, H, c.aspect, ls, c.kind);
    ASSERT_EQ(g.portraits.size(), std::size_t(in.roles.size()));
    for (std::size_t i = 0; i < g.portraits.size(); ++i) {
        const Rect& r = g.portraits[i];
        EXPECT_GE(r.w, MIN_PRINT_PORTRAIT_PX) << "person " << i;
        EXPECT_TRUE(r.x >= -0.5 && r.y >= -0.5 && r.right() <= W + 0.5 && r.bottom() <= H + 0.5)
            << "person " << i << " at " << r.x << ", " << r.y << " " << r.w << " x " << r.h;
    }
    EXPECT_TRUE(g.fits);
    EXPECT_EQ(check_sheet("Class 7", g, in.roles, {}, W, H, ls), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(OnceUnprintable, PrintableSheet,
                         ::testing::Values(
                             // A forced single column cannot hold 26 learners: the nearest count
                             // that fits is used instead of leaving everybody out.
                             Case{"one_forced_column",
                                  [](SheetInputs& in, LayoutSettings&) {
                                      in.roles = roles_of(26, 1);
                                      in.max_columns = 1;
                                  },
                                  "class"},
                             // A 200 % teacher beside one learner fits on both axes.
                             Case{"large_teacher_right_of_one_learner",
                                  [](SheetInputs& in, LayoutSettings&) {
                                      in.roles = roles_of(1, 1);
                                      in.staff_place = "right";
                                      in.staff_scale = 200;
                                  },
                                  "class"},
                             // Without margins the gutter between the blocks must not push the
                             // teacher past the canvas edge.
                             Case{"teacher_right_without_margin",
                                  [](SheetInputs& in, LayoutSettings& ls) {
                                      in.roles = roles_of(24, 1);
                                      in.staff_place = "right";
                                      ls.margin_pct = 0;
                                  },
                                  "class"},
                             Case{"teacher_left_without_margin",
                                  [](SheetInputs& in, LayoutSettings& ls) {
                                      in.roles = roles_of(3, 2);
                                      in.staff_place = "left";
                                      in.staff_scale = 250;
                                      ls.margin_pct = 0;
                                      ls.reserve_bottom_pct = 0;
                                  },
                                  "class"},
                             // A caption gap wider than the gutter: the names stay off the next
                             // row's portraits.
                             Case{"caption_gap_wider_than_gutter",
                                  [](SheetInputs& in, LayoutSettings& ls) {
                                      in.roles = roles_of(24, 0);
                                      ls.gutter_pct = 0.5;
                                      ls.labels.enabled = true;
                                      ls.labels.position = "below";
                                      ls.labels.size_pct = 1.4;
                                      ls.labels.gap_pct = 1.5;
                                  },
                                  "class"},
                             Case{"caption_gap_wider_than_gutter_with_staff",
                                  [](SheetInputs& in, LayoutSettings& ls) {
                                      in.roles = roles_of(24, 2);
                                      ls.gutter_pct = 0.5;
                                      ls.labels.enabled = true;
                                      ls.labels.staff_enabled = true;
                                      ls.labels.size_pct = 1.4;
                                      ls.labels.gap_pct = 1.5;
                                  },
                                  "class"},
                             Case{"caption_gap_wider_than_gutter_seated",
                                  [](SheetInputs& in, LayoutSettings& ls) {
                                      in.roles = roles_of(20, 1);
                                      in.pins.resize(21);
                                      in.pins[0] = Slot{0, 3};
                                      ls.gutter_pct = 0.5;
                                      ls.labels.enabled = true;
                                      ls.labels.staff_enabled = true;
                                      ls.labels.size_pct = 1.4;
                                      ls.labels.gap_pct = 1.5;
                                  },
                                  "class"},
                             // A 250 % coach pinned into a pyramid of a few players: the pyramid
                             // grows a row for the coach's block instead of dropping the coach.
                             Case{"large_coach_pinned_beside_three",
                                  [](SheetInputs& in, LayoutSettings&) {
                                      in.roles = roles_of(3, 1);
                                      in.staff_scale = 250;
                                      in.pins.resize(4);
                                      in.pins[0] = Slot{0, 1};
                                  },
                                  "team"},
                             Case{"large_coach_pinned_beside_two",
                                  [](SheetInputs& in, LayoutSettings&) {
                                      in.roles = roles_of(2, 1);
                                      in.staff_scale = 250;
                                      in.pins.resize(3);
                                      in.pins[0] = Slot{0, 2};
                                  },
                                  "team"},
                             // A forced front row of 2 cannot hold 40 players: the automatic rows
                             // are used.
                             Case{"forced_front_of_two_for_forty",
                                  [](SheetInputs& in, LayoutSettings&) {
                                      in.roles = roles_of(40, 0);
                                      in.max_columns = 2;
                                  },
                                  "team"},
                             // A forced front of 1 with a coach pinned into the pyramid: the
                             // front seats pass, but the back rows come out at 23 px, so the
                             // automatic rows are used.
                             Case{"forced_front_of_one_with_pinned_coach",
                                  [](SheetInputs& in, LayoutSettings&) {
                                      in.roles = roles_of(13, 1);
                                      in.staff_scale = 100;
                                      in.pins.resize(14);
                                      in.pins[0] = Slot{0, 0};
                                      in.max_columns = 1;
                                  },
                                  "team", W, H, 2.0 / 3.0},
                             // A forced count of seats too narrow to print beside a pinned
                             // teacher gives way.
                             Case{"forced_seats_too_narrow",
                                  [](SheetInputs& in, LayoutSettings&) {
                                      in.roles = roles_of(47, 1);
                                      in.pins.resize(48);
                                      in.pins[0] = Slot{0, 0};
                                      in.max_columns = 26;
                                  },
                                  "class", 1920, 1080, 0.8}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A forced column count that fits is kept, and a count that falls back
// lands on the nearest one that fits.
TEST(PrintableSheet, ForcedColumnsFallBackToTheNearestThatFits) {
    LayoutSettings ls;
    ls.max_columns = 6;
    EXPECT_EQ(solve_grid(24, W, H, ASPECT, ls).cols, 6);
    ls.max_columns = 1;
    const Grid g = solve_grid(26, W, H, ASPECT, ls);
    ASSERT_EQ(g.portraits.size(), 26u);
    EXPECT_EQ(g.cols, 2);  // 2 columns of 13 rows still give 24 px and more
    EXPECT_GE(g.cell_w, MIN_PRINT_PORTRAIT_PX);
}

// The seated grid does as the plain grid: a forced count too narrow to
// print lands on the nearest count that prints, not on the automatic shape.
TEST(PrintableSheet, ForcedSeatsFallBackToTheNearestThatFits) {
    LayoutSettings ls;
    SheetInputs in;
    in.roles = roles_of(47, 1);
    in.pins.resize(48);
    in.pins[0] = Slot{0, 0};
    in.max_columns = 24;
    const Grid kept = layout_sheet(in, 1920, 1080, 0.8, ls, "class");
    EXPECT_EQ(kept.cols, 24);  // 24.4 px: printable, kept
    EXPECT_GE(kept.cell_w, MIN_PRINT_PORTRAIT_PX);
    for (int forced : {25, 26}) {
        in.max_columns = forced;
        const Grid g = layout_sheet(in, 1920, 1080, 0.8, ls, "class");
        EXPECT_GE(g.cell_w, MIN_PRINT_PORTRAIT_PX) << forced;
        EXPECT_GE(g.cols, 24) << forced;  // the automatic shape would be 14 columns
        EXPECT_TRUE(g.fits) << forced;
    }
}

// Captions below: the row pitch holds the portrait, the gap and the band.
TEST(PrintableSheet, CaptionBelowEndsBeforeTheNextRow) {
    LayoutSettings ls;
    ls.gutter_pct = 0.5;
    ls.labels.enabled = true;
    ls.labels.size_pct = 1.4;
    ls.labels.gap_pct = 1.5;
    const Grid g = solve_grid(24, W, H, ASPECT, ls);
    ASSERT_GT(g.rows, 1);
    const std::size_t below = std::size_t(g.cols);  // first portrait of row 1
    EXPECT_NEAR(g.labels[0].y, g.portraits[0].bottom() + 0.015 * H, 1e-6);
    EXPECT_LE(g.labels[0].bottom(), g.portraits[below].y + 1e-6);
}

}  // namespace
}  // namespace bc
