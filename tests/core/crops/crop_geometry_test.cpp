/*
 * Checks how a crop frame is worked out from a head and then kept inside the picture. Heads come
 * from eye positions, a detector's box or a fallback guess; compute_crop turns one, with the
 * margins of a framing, into a frame, and fit_frame_to_image slides or shrinks a frame around an
 * anchor point. Frames edited by hand go through clamp_rect and scale_rect, which work about the
 * frame's centre instead. Tables of cases hold the wanted rectangles, many written as sums, and
 * one sweep checks the limits over thousands of combinations. The tests share no state and can run
 * in any order.
 */
#include "core/crops/crop_geometry.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/faces/head_measure.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::expect_rect;

// Margins as shares of the head: ear of its width, on both sides; head above and chin below, of
// its height. The eye line is a percentage of the frame's height, from the top.
struct Framing {
    double ear, head, chin, eye_line;
};
constexpr Framing FACE{0.28, 0.38, 0.65, 42.0};
constexpr Framing TORSO{0.32, 0.28, 3.35, 38.0};
constexpr Framing FULL{0.9, 0.4, 7.1, 16.0};

CropSettings settings_for(Framing f, bool align_eyes = true, double aspect = 0.8) {
    CropSettings s;
    s.aspect = aspect;
    s.ear_margin = f.ear;
    s.head_margin = f.head;
    s.chin_margin = f.chin;
    s.eye_line_pct = f.eye_line;
    s.align_eyes = align_eyes;
    return s;
}

// The head of the worked examples: eyes at (1480, 1300) and (1620, 1300) on a
// 3000 x 4000 portrait.
Head example_head() { return head_from_eyes({1480, 1300}, {1620, 1300}, "yunet", 0.9); }

TEST(FallbackHead, IsACentredGuessThatIsNotFound) {
    // Centre at half the width, top at 0.14 of the height, width 0.34 of the picture's: 1500, 560
    // and 1020 here. The head's height is 1.45 times its own width, 1479, so it does not follow
    // the picture's height.
    const Head h = fallback_head(3000, 4000);
    EXPECT_NEAR(h.cx, 1500, 1e-9);
    EXPECT_NEAR(h.top, 560, 1e-9);
    EXPECT_NEAR(h.width, 1020, 1e-9);
    EXPECT_NEAR(h.height, 1479, 1e-9);
    EXPECT_EQ(h.source, QString("none"));
    EXPECT_FALSE(h.found());
    EXPECT_FALSE(h.has_eyes());
    EXPECT_FALSE(h.box.has_value());
    EXPECT_DOUBLE_EQ(h.score, 0.0);

    const Head notional = fallback_head(1000, 1400);
    EXPECT_NEAR(notional.cx, 500, 1e-9);
    EXPECT_NEAR(notional.top, 196, 1e-9);
    EXPECT_NEAR(notional.width, 340, 1e-9);
    EXPECT_NEAR(notional.height, 493, 1e-9);
}

// ---------------------------------------------------------------- framing

struct CropCase {
    const char* name;
    Head head;
    double img_w, img_h;
    CropSettings settings;
    Rect want;
    double tol;
};

Head guide_head() {
    // The framing guide's figure on a 240 x 240 widget (220 x 220 canvas),
    // torso type: head 44 x 55 at top 11.
    Head h;
    h.cx = 110;
    h.top = 11;
    h.width = 44;
    h.height = 55;
    h.source = "guide";
    h.score = 1.0;
    // The eyes lie 0.42 of the way down the head, at 34.1. The 2.35 below is the ratio of head
    // width to eye distance that the example head has too: 140 apart, 329 wide.
    h.eye_y = 11 + 0.42 * 55;
    h.eye_dist = 44 / 2.35;
    return h;
}

TEST(ComputeCrop, Frames) {
    // What the torso margins ask for: 1.64 is 1 + 2 * 0.32 of the width, 4.63 is 1 + 0.28 + 3.35
    // of the height, so 539.56 x 2333.52. At an aspect of 0.8 the height decides and the width
    // grows to 1866.816; at 0.2 the width decides and the height grows to 2697.8.
    const double need_w = 329 * 1.64, need_h = 504 * 4.63;
    // Shrinking keeps the eyes on their line. In the full body case the margins ask for 504 * 8.5
    // = 4284, but below the eyes there are 2700 pixels for 84 % of the frame: 2700 / 0.84 =
    // 3214.286 high, with its top at 1300 - 0.16 * 3214.286 = 785.714. For the guide the top is
    // the limit: 34.1 / 0.38 = 89.7368.
    const CropCase cases[] = {
        {"torso, eyes on the 38 % line",
         example_head(),
         3000,
         4000,
         settings_for(TORSO),
         {616.592, 413.2624, 1866.816, 2333.52},
         1e-6},
        {"full body, shrunk about the eye line to the picture's bottom",
         example_head(),
         3000,
         4000,
         settings_for(FULL),
         {264.286, 785.714, 2571.429, 3214.286},
         1e-3},
        {"no face, torso, shrunk to the bottom",
         fallback_head(3000, 4000),
         3000,
         4000,
         settings_for(TORSO),
         {35.43, 338.57, 2929.14, 3661.43},
         0.006},
        {"Haar box above the picture's top slides down at full size",
         head_from_box(1300, 10, 400, 400, "haar-frontal", 0.5),
         3000,
         4000,
         settings_for(TORSO),
         {1500 - 1926.08 / 2, 0, 1926.08, 2407.6},
         1e-6},
        {"eyes aligned but only a box: head margin above the head top",
         head_from_box(1300, 1000, 400, 400, "yunet", 0.9),
         3000,
         4000,
         settings_for(TORSO),
         {351.76, 780 - 0.28 * 620, 2296.48, 2870.6},
         1e-6},
        {"no eye alignment, head margin 0: the top lies 5 % above the head",
         example_head(),
         3000,
         4000,
         settings_for({0.32, 0.0, 3.35, 38.0}, false),
         {673.04, 1055 - 0.05 * 2192.4, 1753.92, 2192.4},
         1e-6},
        {"head near the right edge slides left, not shrunk",
         head_from_eyes({2830, 1300}, {2970, 1300}, "yunet", 0.9),
         3000,
         4000,
         settings_for(TORSO),
         {3000 - 1866.816, 413.2624, 1866.816, 2333.52},
         1e-6},
        {"frame too wide for the picture is shrunk about the eye line",
         example_head(),
         1800,
         4000,
         settings_for(TORSO),
         {0, 1300 - 0.38 * 2250, 1800, 2250},
         1e-6},
        {"narrow aspect: width of the margins, extra height",
         example_head(),
         3000,
         4000,
         settings_for(TORSO, true, 0.2),
         {1550 - need_w / 2, 1300 - 0.38 * need_w / 0.2, need_w, need_w / 0.2},
         1e-6},
        {"aspect equal to the margins' ratio: exactly the margins",
         example_head(),
         3000,
         4000,
         settings_for(TORSO, true, need_w / need_h),
         {1550 - need_w / 2, 1300 - 0.38 * need_h, need_w, need_h},
         1e-6},
        {"framing guide box limited by the canvas top",
         guide_head(),
         220,
         220,
         settings_for(TORSO),
         {110 - 0.8 * 89.7368 / 2, 0, 0.8 * 89.7368, 89.7368},
         1e-3},
        {"face crop, eyes at 42 %",
         example_head(),
         3000,
         4000,
         settings_for(FACE),
         {1550 - 1023.12 * 0.4, 1300 - 0.42 * 1023.12, 1023.12 * 0.8, 1023.12},
         1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_rect(compute_crop(c.head, c.img_w, c.img_h, c.settings), c.want, c.tol);
    }
}

TEST(ComputeCrop, EyeLineStaysAtItsPercentageWhateverTheHeadSize) {
    const CropSettings s = settings_for(TORSO);
    // Eye distances small enough for the frame to fit: even at 140 it runs from about 713 to 3047
    // of 4000, so no limit disturbs the eye line.
    for (double d : {40.0, 90.0, 140.0}) {
        SCOPED_TRACE(d);
        const Head h = head_from_eyes({1500 - d / 2, 1600}, {1500 + d / 2, 1600}, "yunet", 0.9);
        const Rect r = compute_crop(h, 3000, 4000, s);
        EXPECT_NEAR((1600 - r.y) / r.h, 0.38, 1e-12);
        EXPECT_NEAR(r.h, h.height * 4.63, 1e-9);  // the margins, not the picture, set the size
    }
}

// Whatever the head and settings, the frame keeps the aspect and lies inside
// the picture (the bottom may overhang by the half pixel that absorbs rounding
// of the bottom limit).
TEST(ComputeCrop, AlwaysInsideThePictureAtTheRequestedAspect) {
    // Heads inside, across and well outside the edges, with 5 to 2500 pixels between the eyes.
    // With the framings, alignments and aspects this makes 151 * 5 * 2 * 7 = 10570 frames.
    std::vector<Head> heads;
    for (double cx : {-400.0, 0.0, 1500.0, 2999.5, 3600.0})
        for (double y : {-900.0, 0.4, 1300.0, 3999.3, 4300.0})
            for (double d : {5.0, 140.0, 2500.0}) {
                heads.push_back(head_from_eyes({cx - d / 2, y}, {cx + d / 2, y}, "yunet", 0.9));
                heads.push_back(head_from_box(cx - d, y, 2 * d, 2 * d, "haar-frontal", 0.5));
            }
    heads.push_back(fallback_head(3000, 4000));
    const Framing framings[] = {FACE, TORSO, FULL, {0, 0, 0, 0}, {-0.4, -0.2, -0.5, 120}};
    for (const Head& head : heads)
        for (const Framing& f : framings)
            for (bool align : {true, false})
                for (double aspect : {0.8, 5.0 / 7.0, 2.0 / 3.0, 1.0, 1.25, 0.0, -1.0}) {
                    const Rect r = compute_crop(head, 3000, 4000, settings_for(f, align, aspect));
                    // An aspect of 0.05 or less counts as none, so no ratio is demanded of those
                    // frames.
                    const bool ok = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) &&
                                    std::isfinite(r.h) && r.w > 0 && r.h > 0 && r.x >= -1e-9 && r.y >= -1e-9 &&
                                    r.right() <= 3000 + 1e-9 && r.bottom() <= 4000.5 &&
                                    (aspect <= 0.05 || std::abs(r.w / r.h - aspect) < 1e-9);
                    if (!ok) {
                        ADD_FAILURE() << "head cx " << head.cx << " top " << head.top << " width " << head.width
                                      << " framing " << f.ear << "/" << f.head << "/" << f.chin << " align " << align
                                      << " aspect " << aspect << " gave (" << r.x << ", " << r.y << ", " << r.w << ", "
                                      << r.h << ")";
                        // Stops at the first bad frame; one broken rule could otherwise print
                        // thousands of failures.
                        return;
                    }
                }
}

struct FitCase {
    const char* name;
    // The anchor is the point to hold, in picture pixels, and anchor_frac is how far down the
    // frame it should lie; across, it is the middle.
    double w, h, img_w, img_h, anchor_x, anchor_y, anchor_frac, aspect;
    Rect want;
};

TEST(FitFrameToImage, Fits) {
    // In the first case the top is 2000 - 0.3 * 500 = 1850 and the left edge 1500 - 400 / 2 =
    // 1300. With the fraction held at 0.9 the top is 2000 - 450 = 1550. Sliding keeps the full
    // size: an anchor at 4100 would put the top at 3720, and the frame moves up to 3000 so that it
    // ends at 4000.
    const FitCase cases[] = {
        {"no aspect: the frame's own", 400, 500, 3000, 4000, 1500, 2000, 0.3, 0.0, {1300, 1850, 400, 500}},
        {"aspect at 0.05 counts as none", 300, 500, 3000, 4000, 1500, 2000, 0.3, 0.05, {1350, 1850, 300, 500}},
        {"no aspect and no height: 0.8, at least 1 pixel",
         0,
         0,
         3000,
         4000,
         1500,
         2000,
         0.3,
         0.0,
         {1499.6, 1999.7, 0.8, 1}},
        {"anchor fraction above 0.9 is held at 0.9",
         400,
         500,
         3000,
         4000,
         1500,
         2000,
         0.95,
         0.8,
         {1300, 1550, 400, 500}},
        {"anchor fraction below 0.05 is held at 0.05",
         400,
         500,
         3000,
         4000,
         1500,
         2000,
         0.01,
         0.8,
         {1300, 1975, 400, 500}},
        {"left edge: slid right", 400, 500, 3000, 4000, 100, 2000, 0.3, 0.8, {0, 1850, 400, 500}},
        {"anchor below the picture: slid up at full size",
         800,
         1000,
         3000,
         4000,
         1500,
         4100,
         0.38,
         0.8,
         {1100, 3000, 800, 1000}},
        {"anchor within a pixel of the bottom: slid up", 2, 2, 3000, 4000, 1500, 3999.7, 0.5, 1.0, {1499, 3998, 2, 2}},
        {"a picture of no size counts as 1 x 1", 400, 500, 0, 0, 0, 0, 0.38, 0.8, {0.1, 0, 0.8, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unconstrained position passed in does not matter.
        for (double xy : {-9999.0, 0.0, 123.0})
            expect_rect(
                fit_frame_to_image(xy, xy, c.w, c.h, c.img_w, c.img_h, c.anchor_x, c.anchor_y, c.anchor_frac, c.aspect),
                c.want, 1e-9);
    }
}

// ---------------------------------------------------------------- manual edits

struct RectCase {
    const char* name;
    Rect in;
    double factor;  // scale_rect only
    Rect want;
};

TEST(ClampRect, MovesAndShrinksIntoThePicture) {
    // In the first case 3000 / 5000 = 0.6 is the tighter limit, giving 3000 x 3750 about the
    // centre (2400, 3025), that is at (900, 1150). Sliding then moves it to (0, 250). Shrinking
    // has to come first, as a frame larger than the picture cannot be slid inside.
    const RectCase cases[] = {
        {"too large: shrunk by 0.6 about its centre", {-100, -100, 5000, 6250}, 1, {0, 250, 3000, 3750}},
        {"inside: unchanged", {10, 20, 100, 200}, 1, {10, 20, 100, 200}},
        {"past the right and bottom edges", {2950, 3950, 100, 200}, 1, {2900, 3800, 100, 200}},
        {"past the left and top edges", {-50, -60, 100, 200}, 1, {0, 0, 100, 200}},
        {"too wide only", {0, 1000, 6000, 1000}, 1, {0, 1250, 3000, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_rect(clamp_rect(c.in, 3000, 4000), c.want, 1e-9);
    }
}

TEST(ScaleRect, ScalesAboutTheCentreThenClamps) {
    // Doubling gives 4000 x 5000 about (1500, 1750); shrunk by 0.75 to 3000 x 3750 its top would
    // be at -125, so it slides to 0.
    const RectCase cases[] = {
        {"doubling overflows: same aspect, inside", {500, 500, 2000, 2500}, 2, {0, 0, 3000, 3750}},
        {"halving", {1000, 1000, 1000, 1000}, 0.5, {1250, 1250, 500, 500}},
        {"growing at the edge slides back in", {2500, 100, 400, 500}, 1.5, {2400, 0, 600, 750}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = scale_rect(c.in, c.factor, 3000, 4000);
        expect_rect(r, c.want, 1e-9);
        EXPECT_NEAR(r.w / r.h, c.in.w / c.in.h, 1e-12);
    }
}

}  // namespace
}  // namespace bc
