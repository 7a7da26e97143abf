// Hand edits of a crop frame in picture pixels: moves, corner resizes at a
// fixed aspect, zoom drags, wheel factors, nudges and the handle hit test.
#include "core/crops/frame_drag.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crops/crops_internal.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::expect_rect;

// A 4 : 5 frame inside a 3000 x 4000 portrait.
constexpr double IMG_W = 3000, IMG_H = 4000;
const Rect START{1000, 1000, 800, 1000};

void expect_inside(const Rect& r, double img_w, double img_h) {
    EXPECT_GE(r.x, -1e-9);
    EXPECT_GE(r.y, -1e-9);
    EXPECT_LE(r.x + r.w, img_w + 1e-9);
    EXPECT_LE(r.y + r.h, img_h + 1e-9);
}

// ---------------------------------------------------------------- move

struct MoveCase {
    std::string name;
    double dx, dy;  // pointer travel in picture pixels
    Rect want;
};

TEST(FrameMove, FollowsThePointerAndStopsAtEachEdge) {
    const std::vector<MoveCase> cases = {
        {"inside", 100, -50, {1100, 950, 800, 1000}},
        {"no travel", 0, 0, START},
        {"past left", -2000, 0, {0, 1000, 800, 1000}},
        {"past right", 5000, 0, {2200, 1000, 800, 1000}},
        {"past top", 0, -1500, {1000, 0, 800, 1000}},
        {"past bottom", 0, 9000, {1000, 3000, 800, 1000}},
        {"past top-left corner", -1500, -1500, {0, 0, 800, 1000}},
        {"past bottom-right corner, one axis still inside", 3000, 500, {2200, 1500, 800, 1000}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDrag drag{FrameDrag::Kind::MOVE, HANDLE_NONE, 500, 700, START};
        expect_rect(dragged_frame(drag, 500 + c.dx, 700 + c.dy, 0.8, IMG_W, IMG_H), c.want);
        expect_rect(moved_frame(START, c.dx, c.dy, IMG_W, IMG_H), c.want);
    }
}

TEST(FrameMove, AFrameLargerThanThePictureIsShrunkToFitKeepingItsAspect) {
    const Rect big{-100, -100, 5000, 6250};
    const Rect got = moved_frame(big, 10, 10, IMG_W, IMG_H);
    expect_rect(got, {0, 250, 3000, 3750});
    EXPECT_NEAR(got.w / got.h, 0.8, 1e-12);
}

// ---------------------------------------------------------------- corners

struct CornerCase {
    std::string name;
    int handle;
    double x, y;  // pointer, picture pixels
    double aspect;
    Rect want;
};

TEST(FrameResize, EveryCornerKeepsTheOppositeCornerAndTheAspect) {
    // START's corners: (1000, 1000), (1800, 1000), (1000, 2000), (1800, 2000).
    const std::vector<CornerCase> cases = {
        // anchor (1800, 2000): width max(1100, 800 x 0.8) = 1100
        {"top-left, wider by x", HANDLE_TOP_LEFT, 700, 1200, 0.8, {700, 625, 1100, 1375}},
        // anchor (1000, 2000): width max(1000, 500 x 0.8) = 1000
        {"top-right, by x", HANDLE_TOP_RIGHT, 2000, 1500, 0.8, {1000, 750, 1000, 1250}},
        // anchor (1800, 1000): width max(300, 1600 x 0.8) = 1280, by y
        {"bottom-left, by y", HANDLE_BOTTOM_LEFT, 1500, 2600, 0.8, {520, 1000, 1280, 1600}},
        // anchor (1000, 1000): width max(300, 600 x 0.8) = 480
        {"bottom-right, by y", HANDLE_BOTTOM_RIGHT, 1300, 1600, 0.8, {1000, 1000, 480, 600}},
        // the same corner at a landscape aspect: width max(600, 300 x 1.5) = 600
        {"bottom-right, 3 : 2", HANDLE_BOTTOM_RIGHT, 1600, 1300, 1.5, {1000, 1000, 600, 400}},
        // a square aspect: width max(400, 700) = 700
        {"top-left, square", HANDLE_TOP_LEFT, 1400, 1300, 1.0, {1100, 1300, 700, 700}},
        // pointer on the fixed corner: the smallest frame, 40 wide
        {"bottom-right onto its anchor", HANDLE_BOTTOM_RIGHT, 1000, 1000, 0.8, {1000, 1000, 40, 50}},
        // an unusable aspect falls back to the frame's own 4 : 5
        {"aspect 0 uses the frame's shape", HANDLE_BOTTOM_RIGHT, 1400, 1100, 0.0, {1000, 1000, 400, 500}},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDrag drag{FrameDrag::Kind::RESIZE, c.handle, 0, 0, START};
        const Rect got = dragged_frame(drag, c.x, c.y, c.aspect, IMG_W, IMG_H);
        expect_rect(got, c.want);
        const double aspect = c.aspect > 0.05 ? c.aspect : 0.8;
        EXPECT_NEAR(got.w / got.h, aspect, 1e-9);
        // The corner opposite the handle has not moved.
        const _FramePoint before = _frame_anchor(START, c.handle);
        const _FramePoint after = _frame_anchor(got, c.handle);
        EXPECT_NEAR(after.x, before.x, 1e-9);
        EXPECT_NEAR(after.y, before.y, 1e-9);
    }
}

TEST(FrameResize, DraggingThroughTheOppositeCornerNeverFlipsTheFrame) {
    struct Through {
        int handle;
        double x, y;
        Rect want;
    };
    const std::vector<Through> cases = {
        // top-left dragged 50 right and 30 below the fixed bottom-right corner
        // (1800, 2000): width max(50, 24, 40) = 50, still above and left of it.
        {HANDLE_TOP_LEFT, 1850, 2030, {1750, 1937.5, 50, 62.5}},
        // far past it: sized by the distance, still above-left.
        {HANDLE_TOP_LEFT, 2400, 2300, {1200, 1250, 600, 750}},
        // bottom-right dragged above and left of the fixed top-left (1000, 1000):
        // width max(100, 200 x 0.8) = 160, still below and right of it.
        {HANDLE_BOTTOM_RIGHT, 900, 800, {1000, 1000, 160, 200}},
        // top-right dragged below-left of the fixed bottom-left (1000, 2000).
        {HANDLE_TOP_RIGHT, 990, 2005, {1000, 1950, 40, 50}},
        // bottom-left dragged above-right of the fixed top-right (1800, 1000).
        {HANDLE_BOTTOM_LEFT, 1830, 900, {1720, 1000, 80, 100}},
    };
    for (const Through& c : cases) {
        SCOPED_TRACE(c.handle);
        const Rect got = resized_frame(START, c.handle, c.x, c.y, 0.8, IMG_W, IMG_H);
        expect_rect(got, c.want);
        EXPECT_GE(got.w, FRAME_MIN_WIDTH - 1e-9);
        EXPECT_NEAR(got.w / got.h, 0.8, 1e-9);
    }
}

TEST(FrameResize, AFramePastThePictureIsSlidOrShrunkBackInside) {
    // Bottom-right to (3500, 3900): 2500 x 3125 from (1000, 1000) overhangs
    // the right and bottom edges and slides back.
    Rect got = resized_frame(START, HANDLE_BOTTOM_RIGHT, 3500, 3900, 0.8, IMG_W, IMG_H);
    expect_rect(got, {500, 875, 2500, 3125});
    // Far outside: 8000 x 10000 shrinks by 0.375 about its centre, then slides.
    got = resized_frame(START, HANDLE_BOTTOM_RIGHT, 9000, 9000, 0.8, IMG_W, IMG_H);
    expect_rect(got, {0, 250, 3000, 3750});
    // Top-left past the top-left of the picture.
    got = resized_frame(START, HANDLE_TOP_LEFT, -500, -500, 0.8, IMG_W, IMG_H);
    expect_inside(got, IMG_W, IMG_H);
    EXPECT_NEAR(got.w / got.h, 0.8, 1e-9);
    expect_rect(got, {0, 0, 2300, 2875});
}

TEST(FrameResize, AHandleOutsideTheFourCornersLeavesTheFrame) {
    expect_rect(resized_frame(START, HANDLE_NONE, 0, 0, 0.8, IMG_W, IMG_H), START);
    expect_rect(resized_frame(START, 4, 0, 0, 0.8, IMG_W, IMG_H), START);
}

// ---------------------------------------------------------------- zoom

TEST(FrameZoom, DragFactorDoublesPer400PixelsDownAndStopsAt0Point2) {
    struct F {
        double travel, want;
    };
    for (const F& f : std::vector<F>{{0, 1.0}, {400, 2.0}, {-200, 0.5}, {-320, 0.2}, {-400, 0.2}, {-1000, 0.2}}) {
        SCOPED_TRACE(f.travel);
        EXPECT_NEAR(zoom_drag_factor(f.travel), f.want, 1e-12);
    }
}

TEST(FrameZoom, DragScalesTheStartFrameAboutItsCentre) {
    struct Z {
        std::string name;
        double pointer_y;  // widget pixels; the press was at 500
        Rect want;
    };
    const std::vector<Z> cases = {
        {"down 400 doubles", 900, {600, 500, 1600, 2000}},
        {"up 200 halves", 300, {1200, 1250, 400, 500}},
        {"up 320 reaches 0.2", 180, {1320, 1400, 160, 200}},
        {"up 500 stays at 0.2", 0, {1320, 1400, 160, 200}},
        // factor 11 overflows the picture: shrunk to fit, keeping the aspect
        {"down 4000 fits the picture", 4500, {0, 0, 3000, 3750}},
    };
    for (const Z& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDrag drag{FrameDrag::Kind::ZOOM, HANDLE_NONE, 200, 500, START};
        const Rect got = dragged_frame(drag, 999, c.pointer_y, 0.8, IMG_W, IMG_H);
        expect_rect(got, c.want);
        EXPECT_NEAR(got.w / got.h, 0.8, 1e-9);
    }
}

TEST(FrameZoom, WheelNotchesScaleBy0Point96Each) {
    EXPECT_DOUBLE_EQ(wheel_zoom_factor(0), 1.0);
    EXPECT_NEAR(wheel_zoom_factor(120), 0.96, 1e-12);
    EXPECT_NEAR(wheel_zoom_factor(240), 0.9216, 1e-12);
    // Three notches towards the operator loosen the frame by about 13 %.
    EXPECT_NEAR(wheel_zoom_factor(-360), std::pow(0.96, -3), 1e-12);
    EXPECT_NEAR(wheel_zoom_factor(-360), 1.1303, 1e-4);
    // Half a notch (a fine-grained wheel) is half the step.
    EXPECT_NEAR(wheel_zoom_factor(60), std::sqrt(0.96), 1e-12);
}

// ---------------------------------------------------------------- nudges

TEST(FrameNudge, StepsAreAFractionOfThePictureWidthAndStopAtTheEdges) {
    struct N {
        std::string name;
        Rect from;
        int dx, dy;
        bool coarse;
        Rect want;
    };
    // On a 3000-pixel-wide picture a nudge is 15 pixels, 60 with Shift, in
    // either direction.
    const std::vector<N> cases = {
        {"left", START, -1, 0, false, {985, 1000, 800, 1000}},
        {"right coarse", START, 1, 0, true, {1060, 1000, 800, 1000}},
        {"up", START, 0, -1, false, {1000, 985, 800, 1000}},
        {"down coarse", START, 0, 1, true, {1000, 1060, 800, 1000}},
        {"left at the edge", {5, 1000, 800, 1000}, -1, 0, false, {0, 1000, 800, 1000}},
        {"down at the edge", {1000, 2995, 800, 1000}, 0, 1, true, {1000, 3000, 800, 1000}},
        {"right when already there", {2200, 0, 800, 1000}, 1, 0, false, {2200, 0, 800, 1000}},
    };
    for (const N& c : cases) {
        SCOPED_TRACE(c.name);
        expect_rect(nudged_frame(c.from, c.dx, c.dy, c.coarse, IMG_W, IMG_H), c.want);
    }
}

// ---------------------------------------------------------------- tiny pictures

TEST(FrameDragOnTinyPictures, ResultsStayInsideAndKeepTheAspect) {
    // A 30 x 20 picture is narrower than the 40-pixel minimum frame at 4 : 5:
    // the minimum frame (40 x 50) is shrunk about its centre to 16 x 20.
    const Rect whole{0, 0, 16, 20};
    Rect got = resized_frame(whole, HANDLE_BOTTOM_RIGHT, 5, 5, 0.8, 30, 20);
    expect_rect(got, {12, 0, 16, 20});

    got = moved_frame(whole, 100, 100, 30, 20);
    expect_rect(got, {14, 0, 16, 20});

    FrameDrag zoom_out{FrameDrag::Kind::ZOOM, HANDLE_NONE, 0, 0, whole};
    got = dragged_frame(zoom_out, 0, 800, 0.8, 30, 20);
    expect_inside(got, 30, 20);
    EXPECT_NEAR(got.w / got.h, 0.8, 1e-9);

    // Nudges on a 30-pixel picture are 0.15 pixels.
    expect_rect(nudged_frame({5, 0, 16, 20}, 1, 0, false, 30, 20), {5.15, 0, 16, 20});

    // A 1 x 1 picture: every frame is at most the picture.
    for (int handle = 0; handle < 4; ++handle) {
        SCOPED_TRACE(handle);
        got = resized_frame({0, 0, 0.8, 1}, handle, 3, 3, 0.8, 1, 1);
        expect_inside(got, 1, 1);
        EXPECT_NEAR(got.w / got.h, 0.8, 1e-9);
    }
}

// ---------------------------------------------------------------- handles

TEST(FrameHandles, APointWithinReachInBothDirectionsTakesTheFirstCorner) {
    const Rect f{100, 100, 200, 250};  // corners (100,100) (300,100) (100,350) (300,350)
    struct H {
        double x, y;
        int want;
    };
    const std::vector<H> cases = {
        {100, 100, HANDLE_TOP_LEFT},     {109, 91, HANDLE_TOP_LEFT},   {110, 100, HANDLE_NONE},
        {100, 109.5, HANDLE_NONE},       {300, 100, HANDLE_TOP_RIGHT}, {95, 355, HANDLE_BOTTOM_LEFT},
        {309, 359, HANDLE_BOTTOM_RIGHT}, {200, 200, HANDLE_NONE},      {200, 100, HANDLE_NONE},
    };
    for (const H& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(handle_at(f, c.x, c.y, 9), c.want);
    }
    // A frame smaller than the reach: every corner is near, the first wins.
    EXPECT_EQ(handle_at({100, 100, 10, 10}, 105, 105, 9), HANDLE_TOP_LEFT);
    EXPECT_EQ(handle_at({100, 100, 10, 10}, 115, 115, 9), HANDLE_BOTTOM_RIGHT);
}

}  // namespace
}  // namespace bc
