/*
 * Checks how a head's centre, top, width and height are worked out, first from a pair of eye
 * points and then from a plain face box, and how the finished measurement is scaled to another
 * image size. The expected values are written out by hand or as factor products, so a changed
 * proportion shows up as a failed number. Heads made from eyes carry eye height, eye distance and
 * roll, while heads made from a box leave the eye fields absent. The scaling tests start from
 * heads built by those same two functions and check that absent fields stay absent.
 */
#include "core/faces/head_measure.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/faces/faces_internal.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::expect_rect;

// ---------------------------------------------------------------- heads

struct EyeCase {
    const char* name;
    // Left and right are as seen in the image: in the level, accepted cases the left eye has the
    // smaller x, which keeps the roll at 0 rather than 180 degrees.
    EyePoint left, right;
    // All lengths are in pixels with y growing downwards. Roll is in degrees and is positive when
    // the right eye is the lower one.
    double cx, top, width, height, eye_y, eye_dist, roll;
};

TEST(HeadFromEyes, MeasuresTheHeadFromTheEyeDistance) {
    // With eye distance d, the head is 2.35 d wide and 3.6 d high, and its top lies 1.75 d above
    // the midpoint of the eyes. For level eyes 140 apart at y 1300 that gives 329, 504 and 1300 -
    // 245 = 1055. For (100, 100) and (140, 130), d is 50 along the slope, not the 40 between the x
    // values.
    const EyeCase cases[] = {
        {"level eyes", {1480, 1300}, {1620, 1300}, 1550, 1055, 329, 504, 1300, 140, 0},
        {"right eye lower", {100, 100}, {140, 130}, 120, 27.5, 117.5, 180, 115, 50, 36.8698976},
        {"right eye higher",
         {0, 10},
         {10, 0},
         5,
         5 - 1.75 * std::sqrt(200.0),
         2.35 * std::sqrt(200.0),
         3.6 * std::sqrt(200.0),
         5,
         std::sqrt(200.0),
         -45},
        {"exactly the least trusted distance", {10, 10}, {14, 10}, 12, 3, 9.4, 14.4, 10, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Head h = head_from_eyes(c.left, c.right, "yunet", 0.75);
        EXPECT_NEAR(h.cx, c.cx, 1e-9);
        EXPECT_NEAR(h.top, c.top, 1e-9);
        EXPECT_NEAR(h.width, c.width, 1e-9);
        EXPECT_NEAR(h.height, c.height, 1e-9);
        ASSERT_TRUE(h.eye_y.has_value());
        ASSERT_TRUE(h.eye_dist.has_value());
        EXPECT_NEAR(*h.eye_y, c.eye_y, 1e-9);
        EXPECT_NEAR(*h.eye_dist, c.eye_dist, 1e-9);
        // The tolerance is looser here because the table gives the 3-4-5 angle to seven decimals.
        EXPECT_NEAR(h.roll, c.roll, 1e-6);
        EXPECT_TRUE(h.found());
        EXPECT_TRUE(h.has_eyes());
    }
}

TEST(HeadFromEyes, KeepsSourceScoreAndBox) {
    const Head with_box = head_from_eyes({100, 100}, {140, 130}, "mediapipe", 0.61, Rect{80, 60, 90, 110});
    EXPECT_EQ(with_box.source, QString("mediapipe"));
    EXPECT_DOUBLE_EQ(with_box.score, 0.61);
    ASSERT_TRUE(with_box.box.has_value());
    EXPECT_EQ(*with_box.box, (Rect{80, 60, 90, 110}));

    // Without a box argument the field stays empty; no box is made up from the eyes.
    EXPECT_FALSE(head_from_eyes({100, 100}, {140, 130}, "yunet", 0.5).box.has_value());
}

TEST(HeadFromEyes, RefusesEyesTooCloseTogether) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limit is 4 pixels in a straight line, and exactly 4 is accepted by the test above. The
    // NaN pair matters because a plain "distance < 4" is false for NaN and would let it through.
    const std::pair<EyePoint, EyePoint> refused[] = {
        {{100, 100}, {103.9, 100}},  // 3.9 pixels apart
        {{100, 100}, {100, 100}},    // the same point
        {{100, 100}, {102, 102}},    // 2.83 pixels apart diagonally
        {{nan, 100}, {140, 100}},    // not a position at all
    };
    for (const auto& [left, right] : refused) {
        SCOPED_TRACE(right.x - left.x);
        try {
            head_from_eyes(left, right, "yunet", 0.9);
            // This does not end the test, so the remaining pairs are still tried after one is
            // wrongly accepted.
            ADD_FAILURE() << "eyes were accepted";
        } catch (const EyesTooClose& e) {
            EXPECT_STREQ(e.what(), "eyes too close together to trust");
        }
    }
}

struct BoxCase {
    const char* source;
    double cx, top, width, height;
};

// The box's centre x is kept, 100 + 300 / 2 = 250. The share of the height added above the box is
// also the share by which the height grows, so the bottom edge stays at 600: for YuNet, -20 + 620.
// An unknown source name falls back to general factors instead of failing.
TEST(HeadFromBox, WidensAndRaisesTheBoxPerDetector) {
    // A face box (100, 200, 300, 400) from each detector.
    const BoxCase cases[] = {
        {"yunet", 250, 200 - 400 * 0.55, 300 * 1.32, 400 * 1.55},  // 250, -20, 396, 620
        {"haar-frontal", 250, 200 - 400 * 0.3, 300 * 1.18, 400 * 1.3},
        {"haar-profile", 250, 200 - 400 * 0.3, 300 * 1.3, 400 * 1.3},
        {"mediapipe", 250, 200 - 400 * 0.45, 300 * 1.25, 400 * 1.45},
        {"some-new-detector", 250, 200 - 400 * 0.35, 300 * 1.2, 400 * 1.35},
        {"YuNet", 250, 200 - 400 * 0.35, 300 * 1.2, 400 * 1.35},  // names are exact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Head h = head_from_box(100, 200, 300, 400, c.source, 0.8);
        EXPECT_NEAR(h.cx, c.cx, 1e-9);
        EXPECT_NEAR(h.top, c.top, 1e-9);
        EXPECT_NEAR(h.width, c.width, 1e-9);
        EXPECT_NEAR(h.height, c.height, 1e-9);
        EXPECT_EQ(h.source, QString(c.source));
        EXPECT_DOUBLE_EQ(h.score, 0.8);
        EXPECT_FALSE(h.eye_y.has_value());
        EXPECT_FALSE(h.eye_dist.has_value());
        EXPECT_FALSE(h.has_eyes());
        EXPECT_DOUBLE_EQ(h.roll, 0.0);
        ASSERT_TRUE(h.box.has_value());
        EXPECT_EQ(*h.box, (Rect{100, 200, 300, 400}));
    }
    // The worked figures for YuNet.
    const Head y = head_from_box(100, 200, 300, 400, "yunet");
    // The score was left out of this call, so it defaults to 0.
    expect_rect(Rect{y.cx, y.top, y.width, y.height}, Rect{250, -20, 396, 620}, 1e-9);
    EXPECT_DOUBLE_EQ(y.score, 0.0);
    // The overload taking a Rect must give the same head as the one taking four numbers.
    const Head from_rect = head_from_box(Rect{100, 200, 300, 400}, "yunet", 0.4);
    expect_rect(Rect{from_rect.cx, from_rect.top, from_rect.width, from_rect.height}, Rect{250, -20, 396, 620}, 1e-9);
    EXPECT_DOUBLE_EQ(from_rect.score, 0.4);
}

TEST(Rescale, MultipliesEveryLengthAndPosition) {
    Head h = head_from_eyes({100, 100}, {140, 130}, "yunet", 0.7, Rect{80, 60, 90, 110});
    const Head r = _rescale(h, 2.5);
    EXPECT_DOUBLE_EQ(r.cx, 120 * 2.5);
    EXPECT_DOUBLE_EQ(r.top, 27.5 * 2.5);
    EXPECT_DOUBLE_EQ(r.width, 117.5 * 2.5);
    EXPECT_DOUBLE_EQ(r.height, 180 * 2.5);
    EXPECT_DOUBLE_EQ(*r.eye_y, 115 * 2.5);
    EXPECT_DOUBLE_EQ(*r.eye_dist, 50 * 2.5);
    // The box scales in position as well as size: 80, 60, 90, 110 times 2.5.
    EXPECT_EQ(*r.box, (Rect{200, 150, 225, 275}));
    // Angles and identity are not lengths.
    EXPECT_DOUBLE_EQ(r.roll, h.roll);
    EXPECT_EQ(r.source, QString("yunet"));
    EXPECT_DOUBLE_EQ(r.score, 0.7);

    // A box head keeps its absent eye fields absent.
    const Head b = _rescale(head_from_box(10, 20, 30, 40, "haar-frontal", 0.5), 0.5);
    EXPECT_FALSE(b.eye_y.has_value());
    EXPECT_FALSE(b.eye_dist.has_value());
    EXPECT_EQ(*b.box, (Rect{5, 10, 15, 20}));
}

TEST(Rescale, ZeroEyeDistanceBecomesAbsentExceptAtFactorOne) {
    Head h = head_from_eyes({100, 100}, {140, 130}, "yunet", 0.7);
    h.eye_dist = 0.0;
    // A factor of 1 must hand the head back unchanged, including the zero distance that other
    // factors drop.
    EXPECT_TRUE(_rescale(h, 1.0) == h);

    const Head scaled = _rescale(h, 2.0);
    EXPECT_FALSE(scaled.eye_dist.has_value());
    ASSERT_TRUE(scaled.eye_y.has_value());
    // Losing the distance does not take the eye height with it: 115 x 2 = 230.
    EXPECT_DOUBLE_EQ(*scaled.eye_y, 230.0);
}

}  // namespace
}  // namespace bc
