// Canvas geometry, captions of the basic grid, and the block transforms.
// Default canvas: A4 landscape at 300 dpi, 3508 x 2480; margin 210.48.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/layout/layout.h"
#include "core/layout/layout_internal.h"  // building blocks tested on their own
#include "tests/support/test_support.h"

namespace bc {
namespace {

// Calls the layout functions directly on one canvas size and compares the rectangles they return
// with numbers worked out by hand from percentages of its width or height. The first tests place
// single items: content area, logo, background and title. The next solve whole grids, with
// captions, column limits, a given area and a canvas too small to use. The last ones take a
// finished or hand-built grid and scale or shift it, working on copies so that each result can be
// compared with the untouched original.
constexpr double W = 3508, H = 2480;

using test::expect_rect;

// The margin is 6 % of the width on all four sides, so 3508 gives 210.48 vertically too. The bands
// are percentages of the height: the default bottom band takes 297.6, leaving 2480 - 420.96 -
// 297.6 = 1761.44. A top band moves y down as well as shortening the area; 10 % is 248.
TEST(ContentArea, MarginFromTheWidthAndBothBands) {
    LayoutSettings ls;
    expect_rect(content_area(W, H, ls), {210.48, 210.48, 3087.04, 1761.44});
    ls.reserve_top_pct = 10;
    ls.reserve_bottom_pct = 0;
    expect_rect(content_area(W, H, ls), {210.48, 210.48 + 248, 3087.04, 2480 - 2 * 210.48 - 248});
    // Two margins of 2104.8 would leave a width of 3508 - 4209.6 = -701.6, and the height goes
    // negative as well.
    ls.margin_pct = 60;  // margins wider than the canvas: the area keeps 1 pixel
    const Rect a = content_area(W, H, ls);
    EXPECT_EQ(a.w, 1.0);
    EXPECT_EQ(a.h, 1.0);
}

// The anchor points lie on the margin lines, with right at 3508 - 210.48 = 3297.52 and bottom at
// 2480 - 210.48 = 2269.52. The bottom band plays no part here, unlike in the content area.
TEST(LogoRect, EveryAnchorPutsItsOwnCornerOrEdgeOnThePoint) {
    LayoutSettings ls;
    ls.logo.enabled = true;
    ls.logo.path = QStringLiteral("/school/logo.png");
    const double w = 420.96, h = 210.48;  // 12 % of the width, aspect 2
    struct Case {
        const char* anchor;
        // Offsets in percent, x of the canvas width and y of its height: 10 and -5 move the logo
        // by +350.8 and -124. They are added after anchoring and may carry the logo into the
        // margin, here to y = 86.48.
        double off_x, off_y;
        double x, y;
    };
    const Case cases[] = {
        {"top-left", 0, 0, 210.48, 210.48},
        {"top-center", 0, 0, 1754 - w / 2, 210.48},
        {"top-right", 0, 0, 3297.52 - w, 210.48},
        {"middle-left", 0, 0, 210.48, 1240 - h / 2},
        {"middle-center", 0, 0, 1754 - w / 2, 1240 - h / 2},
        {"bottom-right", 0, 0, 3297.52 - w, 2269.52 - h},
        {"bottom-center", 0, 0, 1754 - w / 2, 2269.52 - h},
        {"top-left", 10, -5, 210.48 + 350.8, 210.48 - 124},
        {"nowhere", 0, 0, 1754 - w / 2, 1240 - h / 2},  // an unknown anchor is the middle
    };
    // The settings object is shared by all cases, so each pass must set the anchor and both
    // offsets again.
    for (const Case& c : cases) {
        ls.logo.anchor = QString::fromLatin1(c.anchor);
        ls.logo.offset_x_pct = c.off_x;
        ls.logo.offset_y_pct = c.off_y;
        const std::optional<Rect> r = logo_rect(W, H, ls, 2.0);
        ASSERT_TRUE(r) << c.anchor;
        SCOPED_TRACE(c.anchor);
        expect_rect(*r, {c.x, c.y, w, h});
    }
}

// A logo needs both the switch and a path, and a path of blanks counts as none. Each condition is
// broken on its own before the last call meets both.
TEST(LogoRect, NoneWhenOffOrWithoutPath) {
    LayoutSettings ls;
    ls.logo.path = QStringLiteral("/school/logo.png");
    EXPECT_FALSE(logo_rect(W, H, ls, 1.0));
    ls.logo.enabled = true;
    ls.logo.path = QStringLiteral("  ");
    EXPECT_FALSE(logo_rect(W, H, ls, 1.0));
    ls.logo.path = QStringLiteral("/school/logo.png");
    // An aspect of 0 is taken as 0.01, so the logo stays finite.
    const std::optional<Rect> r = logo_rect(W, H, ls, 0.0);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->h, 420.96 / 0.01, 1e-6);
}

// Cover takes the larger of the two scales and contain the smaller. For a 1000 x 500 image these
// are 2480 / 500 = 4.96, giving 4960 x 2480 with 726 pixels cut off at each side, and 3508 / 1000
// = 3.508, giving 3508 x 1754. An empty or unknown mode acts as cover, and case is ignored.
TEST(BackgroundRect, FitModes) {
    struct Case {
        const char* fit;
        double iw, ih;
        const char* anchor;
        Rect expected;
    };
    const Case cases[] = {
        {"cover", 1000, 500, "", {(3508 - 4960) / 2.0, 0, 4960, 2480}},
        {"", 1000, 500, "", {(3508 - 4960) / 2.0, 0, 4960, 2480}},
        {"CONTAIN", 1000, 500, "", {0, (2480 - 1754) / 2.0, 3508, 1754}},
        {"stretch", 1000, 500, "", {0, 0, 3508, 2480}},
        {"custom", 1000, 500, "top-left", {210.48, 210.48, 1754, 877}},
        {"custom", 1000, 500, "", {1754 - 877, 1240 - 438.5, 1754, 877}},
        // Size not known: a 1 x 1 image, a square of the larger or smaller side.
        {"cover", 0, 0, "", {0, (2480 - 3508) / 2.0, 3508, 3508}},
        {"contain", 1, 1, "", {(3508 - 2480) / 2.0, 0, 2480, 2480}},
        {"poster", 1000, 500, "", {(3508 - 4960) / 2.0, 0, 4960, 2480}},
    };
    for (const Case& c : cases) {
        LayoutSettings ls;
        ls.bg_fit = QString::fromLatin1(c.fit);
        // Set for all cases, but only custom uses it: 50 % of 3508 is 1754, and the image's aspect
        // gives 877. The anchor, too, is used there, with an empty one meaning the middle.
        ls.bg_width_pct = 50;
        ls.bg_anchor = QString::fromLatin1(c.anchor);
        SCOPED_TRACE(std::string(c.fit) + " " + c.anchor);
        expect_rect(background_rect(W, H, c.iw, c.ih, ls), c.expected);
    }
}

// The y value is a text baseline, not a top edge, so it depends on the anchor's row. At the top it
// lies one text size below the margin, 210.48 + 111.6 = 322.08; in the middle 0.35 of the size
// below the centre, 1279.06; at the bottom on the margin line itself.
TEST(TitlePosition, BaselineAndJustificationFollowTheAnchor) {
    struct Case {
        const char* anchor;
        double x, baseline;
        const char* justification;
    };
    const double size = 111.6;  // 4.5 % of the height
    const Case cases[] = {
        {"bottom-center", 1754, 2269.52, "CENTER"},
        {"middle-left", 210.48, 1240 + 0.35 * size, "LEFT"},
        {"top-right", 3297.52, 210.48 + size, "RIGHT"},
    };
    for (const Case& c : cases) {
        LayoutSettings ls;
        ls.text.anchor = QString::fromLatin1(c.anchor);
        const TitlePosition t = title_position(W, H, ls);
        EXPECT_NEAR(t.x, c.x, 1e-9) << c.anchor;
        EXPECT_NEAR(t.baseline, c.baseline, 1e-9) << c.anchor;
        EXPECT_NEAR(t.size, size, 1e-9) << c.anchor;
        EXPECT_EQ(t.justification, QString::fromLatin1(c.justification)) << c.anchor;
    }
}

// Captions at 1.5 % with a gap of 0.8 %: band 71.92, gap 19.84, overlay 59.52.
TEST(SolveGrid, CaptionPositions) {
    const double band = 71.92, gap = 19.84, overlay = 59.52;
    // 30 portraits are limited by the height, so a reserved band makes them smaller.
    LayoutSettings plain;
    // With 8 columns and 4 rows the height decides: (1761.44 - 3 * 87.7) / 4 = 374.585. A sheet of
    // 24 is limited by its width and has height to spare, so a reserved band need not show in its
    // portrait size.
    const Grid bare = solve_grid(30, W, H, 0.8, plain);
    struct Case {
        const char* position;
        bool reserves;
        double label_dy;  // caption y - portrait y, in terms of the portrait height ph
        bool below_portrait;
    };
    const Case cases[] = {
        {"below", true, 0, true},       {"", true, 0, true},         {"above", true, 0, false},
        {"on-bottom", false, 0, false}, {"on-top", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        LayoutSettings ls;
        ls.labels.enabled = true;
        ls.labels.position = QString::fromLatin1(c.position);
        // Caption sizes are percentages of the canvas height, which is why the width is not
        // passed. Either the reserved band or the overlay height is set, and the other is 0.
        const LabelMetrics m = _label_metrics(ls, H);
        EXPECT_EQ(m.reserve, c.reserves);
        EXPECT_NEAR(m.label_h, c.reserves ? band : 0.0, 1e-9);
        EXPECT_NEAR(m.overlay_h, c.reserves ? 0.0 : overlay, 1e-9);
        EXPECT_NEAR(m.gap, gap, 1e-9);

        const Grid g = solve_grid(30, W, H, 0.8, ls);
        ASSERT_EQ(g.labels.size(), 30u);
        if (!c.reserves)
            EXPECT_NEAR(g.portrait_h, bare.portrait_h, 1e-9);  // overlays reserve nothing
        else
            EXPECT_LT(g.portrait_h, bare.portrait_h);
        for (std::size_t i = 0; i < 30; ++i) {
            const Rect& p = g.portraits[i];
            const Rect& l = g.labels[i];
            EXPECT_DOUBLE_EQ(l.x, p.x);
            EXPECT_DOUBLE_EQ(l.w, p.w);
            // The position as resolved by the metrics, so the case with an empty position is
            // checked as "below".
            const QString pos = m.position;
            if (pos == "below") EXPECT_NEAR(l.y, p.bottom() + gap, 1e-9);
            if (pos == "above") EXPECT_NEAR(l.bottom(), p.y, 1e-9);
            if (pos == "on-bottom") EXPECT_NEAR(l.bottom(), p.bottom(), 1e-9);
            if (pos == "on-top") EXPECT_NEAR(l.y, p.y, 1e-9);
        }
    }
    EXPECT_TRUE(bare.labels.empty());
}

// The count passed as an argument wins over the one in the settings, and an absent argument
// differs from 0: absent falls back to the settings' 4, while 0 overrides them and asks for the
// automatic 8.
TEST(SolveGrid, ColumnCountRules) {
    LayoutSettings ls;
    EXPECT_EQ(solve_grid(5, W, H, 0.8, ls, 12).cols, 5);  // never more columns than portraits
    EXPECT_EQ(solve_grid(24, W, H, 0.8, ls, 5).cols, 5);
    ls.max_columns = 4;
    EXPECT_EQ(solve_grid(24, W, H, 0.8, ls).cols, 4);      // the settings apply when absent
    EXPECT_EQ(solve_grid(24, W, H, 0.8, ls, 0).cols, 8);   // 0 given: automatic
    EXPECT_EQ(solve_grid(24, W, H, 0.8, ls, -3).cols, 8);  // a negative count is automatic
    const Grid g = solve_grid(0, W, H, 0.8, ls);
    EXPECT_TRUE(g.portraits.empty());
    EXPECT_EQ(g.cols, 0);
}

TEST(SolveGrid, GivenAreaIsUsedAndStored) {
    LayoutSettings ls;
    // At the full height of 500 and aspect 0.8 a portrait is 400 wide, and two of them with a
    // gutter of 87.7 need 887.7 of the 1000 pixels. One row therefore fits, and the height sets
    // the size.
    const Rect area{100, 100, 1000, 500};
    const Grid g = solve_grid(2, W, H, 0.8, ls, std::nullopt, area);
    EXPECT_EQ(g.area, area);
    ASSERT_EQ(g.portraits.size(), 2u);
    for (const Rect& r : g.portraits) {
        EXPECT_GE(r.x, area.x - 1e-9);
        EXPECT_LE(r.right(), area.right() + 1e-9);
        EXPECT_NEAR(r.h, 500.0, 1e-9);  // limited by the height
    }
}

TEST(SolveGrid, CanvasTooSmallForAnyPortrait) {
    LayoutSettings ls;
    const Grid g = solve_grid(3, 2, 2, 0.8, ls);
    EXPECT_EQ(g.cols, 0);
    EXPECT_TRUE(g.portraits.empty());
    EXPECT_FALSE(g.fits);
    // The class layout still hands back one (empty) place per person.
    const Grid c = layout_roles({"learner", "learner", "learner"}, 2, 2, 0.8, ls);
    // Portraits and slots stay parallel to the list of roles even when nothing can be placed, so
    // indexing by person remains valid. An absent rectangle marks the missing portrait.
    ASSERT_EQ(c.portraits.size(), 3u);
    ASSERT_EQ(c.slots.size(), 3u);
    for (const Rect& r : c.portraits) EXPECT_TRUE(r.absent());
    EXPECT_FALSE(c.fits);
}

// The factor is limited to 0.2 to 3.0, but exactly 0 stands for 100 % and is not raised to the
// lower limit. Scaling keeps the centre of the block and leaves the stored content area alone.
TEST(GridNudge, ScaleIsClampedAndZeroMeansFullSize) {
    LayoutSettings ls;
    const Grid base = solve_grid(24, W, H, 0.8, ls);
    const Rect b = *_usable_bounds(base);
    struct Case {
        double pct;
        double factor;
    };
    const Case cases[] = {{0, 1.0}, {100, 1.0}, {120, 1.2}, {500, 3.0}, {5, 0.2}, {-40, 0.2}};
    for (const Case& c : cases) {
        ls.grid_scale_pct = c.pct;
        // Start from a fresh copy, since the nudge changes the grid in place and the factors would
        // otherwise multiply from case to case.
        Grid g = base;
        _nudge_grid(g, ls, W, H);
        const Rect n = *_usable_bounds(g);
        SCOPED_TRACE(c.pct);
        EXPECT_NEAR(n.w, b.w * c.factor, 1e-6);
        EXPECT_NEAR(n.cx(), b.cx(), 1e-6);
        EXPECT_NEAR(n.cy(), b.cy(), 1e-6);
        EXPECT_NEAR(g.cell_w, base.cell_w * c.factor, 1e-9);
        EXPECT_EQ(g.area, base.area);
    }
    // Back to full size, as the loop leaves -40 behind. The offsets are percentages of the canvas:
    // 10 % of 3508 is 350.8 and -5 % of 2480 is -124.
    ls.grid_scale_pct = 100;
    ls.grid_offset_x_pct = 10;
    ls.grid_offset_y_pct = -5;
    Grid g = base;
    _nudge_grid(g, ls, W, H);
    EXPECT_NEAR(g.portraits[0].x, base.portraits[0].x + 350.8, 1e-9);
    EXPECT_NEAR(g.portraits[0].y, base.portraits[0].y - 124, 1e-9);
    EXPECT_EQ(g.area, base.area);
}

TEST(BlockTransforms, EmptyPlacesStayEmpty) {
    Grid g;
    // The middle place is empty. If it counted toward the bounds, the block's corner would be (0,
    // 0) instead of (100, 100) and its centre (250, 200) instead of (300, 250), and the results
    // below would differ.
    g.portraits = {{100, 100, 200, 100}, {0, 0, 0, 0}, {400, 300, 100, 100}};
    g.labels = {{100, 200, 200, 20}};
    g.cell_w = 200;
    g.portrait_h = 100;

    Grid s = g;
    // Distances from the corner are halved along with the sizes: the third portrait goes to x =
    // 100 + (400 - 100) * 0.5 = 250 and y = 100 + (300 - 100) * 0.5 = 200. Captions scale about
    // the same corner.
    _scale_block(s, 0.5);  // toward the top-left corner (100, 100)
    expect_rect(s.portraits[0], {100, 100, 100, 50});
    expect_rect(s.portraits[1], {0, 0, 0, 0});
    expect_rect(s.portraits[2], {250, 200, 50, 50});
    expect_rect(s.labels[0], {100, 150, 100, 10});
    EXPECT_DOUBLE_EQ(s.cell_w, 100);

    Grid c = g;
    // The first portrait's x becomes 300 + (100 - 300) * 2 = -100, so the result may leave the
    // canvas; nothing is clamped here.
    _scale_around_center(c, 2.0);  // about (300, 250)
    expect_rect(c.portraits[0], {-100, -50, 400, 200});
    expect_rect(c.portraits[1], {0, 0, 0, 0});

    // Calls that must change nothing: factors within a thousandth of 1, enlarging with the block
    // scale, which only shrinks, a negative factor about the centre, and a zero shift. They run on
    // one grid, so a change by a single call shows in the final comparison.
    Grid same = g;
    _scale_block(same, 0.9995);
    _scale_block(same, 1.5);
    _scale_around_center(same, 1.0005);
    _scale_around_center(same, -2);
    _shift(same, 0, 0);
    EXPECT_EQ(same, g);

    Grid moved = g;
    // Unlike scaling, a shift does not skip empty places. Such a place keeps its zero size but no
    // longer sits at the origin.
    _shift(moved, 5, -5);
    expect_rect(moved.portraits[1], {5, -5, 0, 0});  // shifting moves every rectangle
    expect_rect(moved.labels[0], {105, 195, 200, 20});
}

}  // namespace
}  // namespace bc
