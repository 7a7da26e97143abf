// The framing guide's geometry: the figure and its box, dragging and the
// wheel, and the mapping of a box back onto the framing settings, which must
// undo compute_crop wherever the crop type's limits allow, and must frame a
// real portrait the way the box frames the figure.
#include "core/crops/framing_guide_geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/crops/crop_geometry.h"
#include "core/crops/crops_internal.h"
#include "core/faces/detector.h"
#include "core/faces/head_measure.h"
#include "core/imaging/image.h"
#include "tests/support/test_support.h"

namespace bc {
namespace {

using test::expect_rect;

// Settings of a crop type as the crop type picker leaves them. A type that is
// no key of CROP_MODES keeps its name (mode_key() reads it as "torso").
CropSettings settings_of(const QString& type, bool align_eyes = true, double aspect = 0.8) {
    CropSettings s;
    s.apply_crop_mode(type);
    s.crop_mode = type;
    s.align_eyes = align_eyes;
    s.aspect = aspect;
    return s;
}

// The four framing values, as the guide writes them.
struct Framing {
    double ear, head, chin, eye_line;
};
Framing framing_of(const CropSettings& s) { return {s.ear_margin, s.head_margin, s.chin_margin, s.eye_line_pct}; }

// A box's framing of a head, before any limit: the mapping written out
// again here on purpose, independent of the code under test.
Framing raw_framing(const Rect& box, const Head& head) {
    return {(box.w / head.width - 1.0) / 2.0, (head.top - box.y) / head.height,
            (box.bottom() - head.top - head.height) / head.height, (*head.eye_y - box.y) / std::max(1.0, box.h) * 100};
}

TEST(GuideFigure, SizesTheHeadFromTheCanvasAndTheCropType) {
    struct Case {
        double widget_w, widget_h;
        QString type;
        double width, height, top;
    };
    const Case cases[] = {
        // The width cap binds: 380 x 0.46 = 174.8; top (580 - 218.5 x 1.7) / 2.
        {400, 600, "face", 174.8, 218.5, (580 - 218.5 * 1.7) / 2},
        // 220 x 0.9 / 3.6 = 55 high, 44 wide, (220 - 198) / 2 = 11 from the top.
        {240, 240, "torso", 44, 55, 11},
        // Any other type is drawn with the torso's span and cap.
        {240, 240, "other", 44, 55, 11},
        // A full figure of 580 x 0.9 / 7.8 head heights; top (580 - 522) / 2.
        {400, 600, "full", 580 * 0.9 / 7.8 / 1.25, 580 * 0.9 / 7.8, 29},
        // A wide, low canvas: the head top never comes closer than 6 pixels.
        {600, 200, "face", 180 * 0.9 / 1.7 / 1.25, 180 * 0.9 / 1.7, 9},
        // A narrow canvas: the cap (0.34 x 80) binds for the torso.
        {100, 600, "torso", 0.34 * 80, 0.34 * 80 * 1.25, (580 - 0.34 * 80 * 1.25 * 3.6) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString() + " " + std::to_string(int(c.widget_w)) + "x" +
                     std::to_string(int(c.widget_h)));
        const Rect canvas = guide_canvas(c.widget_w, c.widget_h);
        expect_rect(canvas, Rect{10, 10, c.widget_w - 20, c.widget_h - 20});
        const Head head = guide_figure_head(canvas.w, canvas.h, c.type);
        EXPECT_NEAR(head.width, c.width, 1e-9);
        EXPECT_NEAR(head.height, c.height, 1e-9);
        EXPECT_NEAR(head.top, c.top, 1e-9);
        EXPECT_DOUBLE_EQ(head.cx, canvas.w / 2);
        EXPECT_EQ(head.source, "guide");
        EXPECT_EQ(head.score, 1.0);
        ASSERT_TRUE(head.has_eyes());
        EXPECT_NEAR(*head.eye_y, head.top + 0.42 * head.height, 1e-9);
        EXPECT_NEAR(*head.eye_dist, head.width / 2.35, 1e-9);
    }
    // A guide squeezed to nothing still has a canvas, and so a head to frame.
    const Rect tiny = guide_canvas(5, 5);
    EXPECT_EQ(tiny.w, 1.0);
    EXPECT_GT(guide_figure_head(tiny.w, tiny.h, "torso").width, 0.0);
}

TEST(GuideBox, IsComputeCropOnTheCanvas) {
    // 240 x 240 with the default torso settings: the eye line at 38 % limits
    // the box by the canvas top, 34.1 / 0.38 high.
    const CropSettings torso;
    const Rect box = guide_box(220, 220, torso);
    const double h = (11 + 0.42 * 55) / 0.38;
    expect_rect(box, Rect{110 - h * 0.4, 0, h * 0.8, h});
    EXPECT_NEAR(box.bottom(), 89.7, 0.05);

    // The crop type picks the figure: the face figure's box, not the torso's.
    CropSettings face = settings_of("face");
    const Head head = guide_figure_head(380, 580, "face");
    expect_rect(guide_box(380, 580, face), compute_crop(head, 380, 580, face));
    face.crop_mode = " FACE ";  // read as the settings read it
    expect_rect(guide_box(380, 580, face), compute_crop(head, 380, 580, face));
}

TEST(GuideHandles, HitWithinTheHandleSizeInBothDirectionsFirstCornerFirst) {
    const Rect box{50, 40, 100, 125};
    struct Case {
        double x, y;
        int handle;
    };
    const Case cases[] = {
        {50, 40, 0},    {150, 40, 1},   {50, 165, 2},     {150, 165, 3},   // on the corners
        {42, 32, 0},    {158, 173, 3},  {142, 48, 1},     {58, 157, 2},    // 8 off in both directions
        {41.9, 40, -1}, {50, 48.1, -1}, {158.1, 165, -1}, {100, 100, -1},  // just outside, and inside
        {100, 40, -1},  {-5, -5, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(guide_handle_at(box, c.x, c.y), c.handle) << c.x << ", " << c.y;
    // Corners closer than two handles: the first in order wins.
    const Rect thin{50, 40, 10, 12};
    EXPECT_EQ(guide_handle_at(thin, 55, 46), 0);
    EXPECT_EQ(guide_handle_at(thin, 57, 48), 0);
    EXPECT_EQ(guide_handle_at(thin, 59, 46), 1);  // 9 right of the top-left corner
    EXPECT_EQ(guide_handle_at(thin, 52, 49), 2);
}

// The 300 x 400 canvas of a 320 x 420 guide, the torso figure (80 x 100 at
// top 20) and its default box, for the drag tables.
struct DragScene {
    double cw = 300, ch = 400;
    Head figure = guide_figure_head(300, 400, "torso");
    Rect start{110, 100, 80, 100};  // a box on the figure's centre line, 4 : 5
};

TEST(GuideDrag, MoveFollowsOnlyTheVerticalTravelAndStaysInside) {
    const DragScene scene;
    ASSERT_DOUBLE_EQ(scene.figure.cx, 150);
    struct Case {
        const char* name;
        double press_x, press_y, x, y;
        Rect want;
    };
    const Case cases[] = {
        {"down", 150, 150, 150, 170, {110, 120, 80, 100}},
        {"sideways travel is ignored", 150, 150, 290, 130, {110, 80, 80, 100}},
        {"pressed outside the box", 10, 10, 12, 40, {110, 130, 80, 100}},
        {"past the top", 150, 150, 150, 0, {110, 0, 80, 100}},
        {"past the bottom", 150, 150, 150, 900, {110, 300, 80, 100}},
    };
    for (const Case& c : cases) {
        const GuideDrag drag{GUIDE_MOVE, c.press_x, c.press_y, scene.start};
        SCOPED_TRACE(c.name);
        expect_rect(guide_dragged_box(drag, c.x, c.y, scene.figure, 0.8, scene.cw, scene.ch), c.want);
    }
    // A box that was off the centre line comes back onto it.
    const GuideDrag off{GUIDE_MOVE, 0, 0, Rect{0, 100, 80, 100}};
    EXPECT_DOUBLE_EQ(guide_dragged_box(off, 0, 0, scene.figure, 0.8, scene.cw, scene.ch).cx(), 150);
}

TEST(GuideDrag, CornersResizeAboutTheOppositeCornersHeightOnTheCentreLine) {
    const DragScene scene;
    const double min_w = 1.05 * scene.figure.width;  // 84
    struct Case {
        const char* name;
        int handle;
        double x, y;
        double want_w;
        double want_y;  // the box's top
    };
    // The start box runs x 110..190, y 100..200.
    const Case cases[] = {
        // Bottom-right: the top stays; the width is the pointer's distance
        // from the left edge, or its height below the top times the aspect.
        {"bottom-right wider", 3, 230, 200, 120, 100},
        {"bottom-right lower", 3, 190, 260, 160 * 0.8, 100},
        // Top-left: the bottom stays, the box grows upwards.
        {"top-left wider", 0, 60, 100, 130, 200 - 130 / 0.8},
        {"top-right", 1, 220, 100, 110, 200 - 110 / 0.8},
        {"bottom-left", 2, 40, 200, 150, 100},
        // Never narrower than 1.05 head widths.
        {"bottom-right onto its anchor", 3, 110, 100, min_w, 100},
        // Through the opposite corner: no flip, sized by the distance.
        {"top-left through the bottom-right", 0, 300, 290, 110, 200 - 110 / 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect start = scene.start;
        const double corner_x = c.handle == 0 || c.handle == 2 ? start.x : start.right();
        const double corner_y = c.handle < 2 ? start.y : start.bottom();
        const GuideDrag drag{c.handle, corner_x, corner_y, start};
        const Rect got = guide_dragged_box(drag, c.x, c.y, scene.figure, 0.8, scene.cw, scene.ch);
        expect_rect(got, Rect{150 - c.want_w / 2, c.want_y, c.want_w, c.want_w / 0.8});
    }
    // Dragged far out, the box is shrunk about its centre into the canvas,
    // keeping its aspect and the centre line.
    const GuideDrag huge{3, 190, 200, scene.start};
    const Rect big = guide_dragged_box(huge, 2000, 200, scene.figure, 0.8, scene.cw, scene.ch);
    EXPECT_NEAR(big.w / big.h, 0.8, 1e-12);
    EXPECT_NEAR(big.h, 375, 1e-9);  // the width limits it: 300 wide
    EXPECT_GE(big.y, 0.0);
    EXPECT_LE(big.bottom(), 400 + 1e-9);
    EXPECT_DOUBLE_EQ(big.cx(), 150);
}

TEST(GuideWheel, ScalesAboutTheVerticalCentreWithinTheLimits) {
    const DragScene scene;
    const Rect start{90, 100, 120, 150};  // centred on the figure, its middle at 175
    struct Case {
        const char* name;
        double steps;
        double want_w;
    };
    const Case cases[] = {
        {"one notch away", 1, 120 * 0.96},
        {"two notches back", -2, 120 / (0.96 * 0.96)},
        {"a half notch of a fine wheel", 0.5, 120 * std::sqrt(0.96)},
        {"many notches: 1.05 head widths", 40, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect got = guide_wheel_box(start, c.steps, scene.figure, 0.8, scene.cw, scene.ch);
        expect_rect(got, Rect{150 - c.want_w / 2, 175 - c.want_w / 1.6, c.want_w, c.want_w / 0.8});
    }
    // Far out: shrunk into the canvas, still centred and at the aspect, and
    // slid down from above the top.
    const Rect out = guide_wheel_box(start, -60, scene.figure, 0.8, scene.cw, scene.ch);
    expect_rect(out, Rect{0, 0, 300, 375});
    // An aspect that is no ratio keeps the box's own shape.
    const Rect odd = guide_wheel_box(Rect{100, 100, 100, 50}, 1, scene.figure, 0.0, scene.cw, scene.ch);
    EXPECT_NEAR(odd.w / odd.h, 2.0, 1e-12);
}

// The limits of each crop type, reached by boxes far past them.
TEST(GuideMapping, LimitsEveryValueToTheCropTypesRange) {
    struct Case {
        QString type;
        double ear_max, head_max, chin_min, chin_max;
    };
    const Case cases[] = {
        {"face", 1.0, 1.2, 0.15, 2.2},
        {"torso", 1.8, 1.5, 0.2, 5.5},
        {"full", 2.8, 1.8, 1.5, 11.0},
        {"Headshot", 1.8, 1.5, 0.2, 5.5},  // unknown: the last column
    };
    const Head head = guide_figure_head(300, 400, "face");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        for (bool align : {true, false}) {
            const double unchanged_eye_line = settings_of(c.type).eye_line_pct;
            // Far too large: every margin at its top.
            CropSettings s = settings_of(c.type, align);
            apply_guide_box(s, Rect{-5000, -5000, 10000, 12500}, head);
            EXPECT_EQ(s.ear_margin, c.ear_max);
            EXPECT_EQ(s.head_margin, c.head_max);
            EXPECT_EQ(s.chin_margin, c.chin_max);
            EXPECT_NEAR(s.eye_line_pct, align ? (*head.eye_y + 5000) / 125 : unchanged_eye_line, 1e-12);
            // From far above down to the chin: the eye line at its top.
            s = settings_of(c.type, align);
            apply_guide_box(s, Rect{0, *head.eye_y - 5000, 300, 5000 + head.top + head.height - *head.eye_y}, head);
            EXPECT_EQ(s.eye_line_pct, align ? 60.0 : unchanged_eye_line);
            EXPECT_EQ(s.head_margin, c.head_max);
            EXPECT_EQ(s.chin_margin, c.chin_min);
            // A sliver inside the head: no ear or head margin, the least chin
            // margin, the eye line at its bottom.
            s = settings_of(c.type, align);
            apply_guide_box(s, Rect{head.cx, *head.eye_y + 1, 1, 1}, head);
            EXPECT_EQ(s.ear_margin, 0.0);
            EXPECT_EQ(s.head_margin, 0.0);
            EXPECT_EQ(s.chin_margin, c.chin_min);
            EXPECT_EQ(s.eye_line_pct, align ? 8.0 : unchanged_eye_line);
        }
        CropSettings typed;
        typed.crop_mode = c.type;
        const GuideLimits limits = guide_limits(typed.mode_key());
        EXPECT_EQ(limits.ear_max, c.ear_max);
        EXPECT_EQ(limits.chin_min, c.chin_min);
    }
    // The table's own last column, for a key that mode_key() never gives.
    EXPECT_EQ(_EAR_MAX.of("Headshot"), 1.8);
    EXPECT_EQ(_CHIN_MIN.of("Headshot"), 0.2);
}

TEST(GuideMapping, EdgeCasesOfTheFigure) {
    const Head head = guide_figure_head(300, 400, "torso");  // 80 x 100 at 20, eyes at 62, chin at 120
    struct Case {
        const char* name;
        bool align;
        Rect box;
        Framing want;
    };
    const Case cases[] = {
        {"top below the head top: no head margin", true, {100, 30, 100, 125}, {0.125, 0.0, 0.35, 25.6}},
        {"bottom above the chin: the least chin margin", true, {110, 0, 80, 100}, {0.0, 0.2, 0.2, 60.0}},
        {"eyes not aligned: the eye line keeps its value", false, {100, 0, 100, 125}, {0.125, 0.2, 0.2, 38.0}},
        {"inside every limit", true, {100, 10, 100, 140}, {0.125, 0.1, 0.3, 52.0 / 140 * 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CropSettings s = settings_of("torso", c.align);
        const CropSettings before = s;
        apply_guide_box(s, c.box, head);
        const Framing got = framing_of(s);
        EXPECT_NEAR(got.ear, c.want.ear, 1e-12);
        EXPECT_NEAR(got.head, c.want.head, 1e-12);
        EXPECT_NEAR(got.chin, c.want.chin, 1e-12);
        EXPECT_NEAR(got.eye_line, c.want.eye_line, 1e-12);
        EXPECT_EQ(s.aspect, before.aspect);
        EXPECT_EQ(s.crop_mode, before.crop_mode);
        EXPECT_EQ(s.aspect_name, before.aspect_name);
    }

    // Without eye alignment a move changes the head and chin margins only:
    // 10 pixels further down is 10 / 172.5 head heights less above the head
    // and as much more below the chin.
    CropSettings s = settings_of("face", false);
    s.eye_line_pct = 33.0;
    const Head face = guide_figure_head(300, 400, "face");
    const GuideDrag drag{GUIDE_MOVE, 150, 150, guide_box(300, 400, s)};
    apply_guide_box(s, guide_dragged_box(drag, 150, 160, face, s.aspect, 300, 400), face);
    const CropSettings first = s;
    apply_guide_box(s, guide_dragged_box(drag, 140, 170, face, s.aspect, 300, 400), face);
    EXPECT_EQ(s.eye_line_pct, 33.0);
    EXPECT_EQ(first.eye_line_pct, 33.0);
    EXPECT_DOUBLE_EQ(s.ear_margin, first.ear_margin);
    EXPECT_NEAR(s.head_margin, first.head_margin - 10 / 172.5, 1e-12);
    EXPECT_NEAR(s.chin_margin, first.chin_margin + 10 / 172.5, 1e-12);
}

TEST(GuideMapping, SwitchingTheCropTypeRedrawsAndChangesTheLimitsOfTheNextDrag) {
    CropSettings s = settings_of("torso");
    const Rect torso_box = guide_box(300, 400, s);
    s.apply_crop_mode("face");
    const Rect face_box = guide_box(300, 400, s);
    // The face figure's own box from the face margins, not the torso's.
    expect_rect(face_box, compute_crop(guide_figure_head(300, 400, "face"), 300, 400, s));
    EXPECT_GT(std::abs(face_box.w - torso_box.w), 10.0);

    // The widest box the canvas takes: ear margin 1.0 for the face is its
    // limit, while the torso would allow 1.8.
    const Head torso_head = guide_figure_head(300, 400, "torso");
    const Rect wide{0, 0, 300, 375};
    apply_guide_box(s, wide, torso_head);
    EXPECT_EQ(s.ear_margin, 1.0);
    s.apply_crop_mode("torso");
    apply_guide_box(s, wide, torso_head);
    EXPECT_NEAR(s.ear_margin, (300.0 / 80 - 1) / 2, 1e-12);
}

// Why a box cannot be drawn back as it was dragged: a value past its limit, or
// (without eye alignment) so little head margin that compute_crop's least
// anchor fraction of 5 % lifts the box.
enum class Past { Nothing, EarMax, HeadMin, HeadMax, ChinMin, ChinMax, EyeLine, AnchorFloor };

Past past_a_limit(const Framing& raw, const GuideLimits& l, bool align, const Rect& box, const Head& head) {
    if (raw.ear > l.ear_max) return Past::EarMax;
    if (raw.head < 0) return Past::HeadMin;
    if (raw.head > l.head_max) return Past::HeadMax;
    if (raw.chin < l.chin_min) return Past::ChinMin;
    if (raw.chin > l.chin_max) return Past::ChinMax;
    if (align && (raw.eye_line < l.eye_line_min || raw.eye_line > l.eye_line_max)) return Past::EyeLine;
    if (!align && raw.head * head.height / box.h < 0.05) return Past::AnchorFloor;
    return Past::Nothing;
}

// Boxes as the guide makes them: on the figure's centre line, at the aspect,
// inside the canvas; of every size and height, on canvases of every shape, for
// every crop type, with and without eye alignment.
TEST(GuideMappingProperty, TheMappingBackUndoesComputeCropWithinTheLimits) {
    const QString types[] = {"face", "torso", "full", "Headshot"};
    std::map<Past, int> seen;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        const auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng); };
        for (int i = 0; i < 1000; ++i) {
            const QString type = types[rng() % 4];
            const bool align = rng() % 2;
            const double aspect = ASPECT_PRESETS[rng() % ASPECT_PRESETS.size()].aspect;
            // Whole pixels, as a widget's canvas is; one in three tall and
            // narrow, where the head width cap leaves room far below the chin.
            const bool tall = rng() % 3 == 0;
            const double cw = tall ? 120 + rng() % 140 : 160 + rng() % 740;
            const double ch = tall ? 500 + rng() % 500 : 180 + rng() % 820;
            CropSettings s = settings_of(type, align, aspect);
            const Head head = guide_figure_head(cw, ch, s.mode_key());
            const double w = uniform(1.05 * head.width, 1.3 * std::min(cw, ch * aspect));
            const Rect box = clamp_rect(Rect{head.cx - w / 2, uniform(-0.2 * ch, ch), w, w / aspect}, cw, ch);
            SCOPED_TRACE(QString("seed %1 box %2: %3 %4 aspect %5 canvas %6 x %7, box %8 %9 %10 %11")
                             .arg(seed)
                             .arg(i)
                             .arg(type)
                             .arg(align ? "aligned" : "not aligned")
                             .arg(aspect)
                             .arg(cw)
                             .arg(ch)
                             .arg(box.x)
                             .arg(box.y)
                             .arg(box.w)
                             .arg(box.h)
                             .toStdString());

            const CropSettings before = s;
            apply_guide_box(s, box, head);
            const Framing raw = raw_framing(box, head);
            const GuideLimits l = guide_limits(s.mode_key());
            const Past past = past_a_limit(raw, l, align, box, head);
            ++seen[past];

            // Each value is the box's own, limited to the type's range.
            EXPECT_NEAR(s.ear_margin, std::clamp(raw.ear, 0.0, l.ear_max), 1e-12);
            EXPECT_NEAR(s.head_margin, std::clamp(raw.head, 0.0, l.head_max), 1e-12);
            EXPECT_NEAR(s.chin_margin, std::clamp(raw.chin, l.chin_min, l.chin_max), 1e-12);
            EXPECT_NEAR(s.eye_line_pct, align ? std::clamp(raw.eye_line, 8.0, 60.0) : before.eye_line_pct, 1e-12);
            EXPECT_EQ(s.aspect, before.aspect);
            EXPECT_EQ(s.crop_mode, before.crop_mode);

            const Rect drawn = compute_crop(head, cw, ch, s);
            if (past == Past::Nothing) {
                // Reachable: the box drawn after the change is the box dragged.
                expect_rect(drawn, box, 1e-6);
                continue;
            }
            // Past a limit: the next paint shows the box of the limited
            // settings, which holds those settings: at least their margins,
            // the eye line where it was set, and (without eye alignment) the
            // head margin above the head, unless the canvas edge cuts it.
            EXPECT_NEAR(drawn.cx(), head.cx, 1e-6);
            EXPECT_NEAR(drawn.w / drawn.h, aspect, 1e-9);
            EXPECT_GE(drawn.y, -1e-9);
            EXPECT_LE(drawn.bottom(), ch + 1e-9);
            const double need_w = head.width * (1 + 2 * s.ear_margin);
            const double need_h = head.height * (1 + s.head_margin + s.chin_margin);
            const bool canvas_cut = drawn.y < 1e-6 || drawn.bottom() > ch - 1e-6 || drawn.w > cw - 1e-6;
            if (!canvas_cut) {
                EXPECT_GE(drawn.w, need_w - 1e-9);
                EXPECT_GE(drawn.h, need_h - 1e-9);
            }
            if (align) {
                EXPECT_NEAR((*head.eye_y - drawn.y) / drawn.h * 100, s.eye_line_pct, 1e-9);
            } else if (!canvas_cut) {
                EXPECT_NEAR(head.top - drawn.y, std::max(s.head_margin * head.height, 0.05 * drawn.h), 1e-9);
            }
        }
    }
    // The run reached both sides of every limit but the chin maximum: a box
    // inside the canvas never reaches it (the canvas is at most its width /
    // aspect and 1 / 0.9 figure spans high, which is less than 1 + the largest
    // chin margin head heights for every type), so on the guide it never
    // binds.
    for (Past p :
         {Past::Nothing, Past::EarMax, Past::HeadMin, Past::HeadMax, Past::ChinMin, Past::EyeLine, Past::AnchorFloor})
        EXPECT_GT(seen[p], 0) << "no box past limit " << int(p);
}

// A guide drag re-frames a real portrait the same way it frames the figure.
// The head is the one YuNet finds; without the model file, the same head from
// the eye centres YuNet reported.
struct PortraitCase {
    const char* photo;
    EyePoint left, right;  // what YuNet reported for the photo
    const char* type;
    double resize_to;  // the bottom-right handle drags the box to this many figure head widths
    double move_by;    // then the box moves down by this many pixels
};

Head portrait_head(const PortraitCase& c, const Image& image) {
    const QString model = test::test_data_file("models/face_detection_yunet_2023mar.onnx");
    if (!model.isEmpty()) {
        CropSettings s;
        s.detector = "yunet";
        s.model_path = model;
        if (const auto head = Detector(s).detect(image).head) return *head;
        ADD_FAILURE() << "YuNet found no face in " << c.photo;
    }
    return head_from_eyes(c.left, c.right, "yunet", 0.9);
}

TEST(GuidePortraits, ADragFramesTheDetectedHeadWithTheSameMarginsInHeadUnits) {
    const PortraitCase cases[] = {
        {"biden.jpg", {537.454, 331.793}, {657.014, 347.503}, "face", 1.52, 20},
        {"biden.jpg", {537.454, 331.793}, {657.014, 347.503}, "torso", 2.25, 0},
        {"obama2.jpg", {252.472, 360.657}, {376.412, 382.229}, "face", 1.52, 20},
    };
    int ran = 0;
    for (const PortraitCase& c : cases) {
        const QString path = test::test_data_file(QString("photos/") + c.photo);
        if (path.isEmpty()) continue;
        ++ran;
        const Image image = open_upright(path);
        const Head head = portrait_head(c, image);
        ASSERT_TRUE(head.has_eyes()) << c.photo;
        for (bool align : {true, false}) {
            SCOPED_TRACE(std::string(c.photo) + " " + c.type + (align ? " aligned" : " not aligned"));
            // The drag on a 320 x 420 guide, as the widget makes it.
            const double cw = 300, ch = 400;
            CropSettings s = settings_of(c.type, align);
            const Head figure = guide_figure_head(cw, ch, s.mode_key());
            Rect box = guide_box(cw, ch, s);
            const GuideDrag resize{3, box.right(), box.bottom(), box};
            box = guide_dragged_box(resize, box.x + c.resize_to * figure.width, box.y, figure, s.aspect, cw, ch);
            const GuideDrag move{GUIDE_MOVE, 150, 150, box};
            box = guide_dragged_box(move, 150, 150 + c.move_by, figure, s.aspect, cw, ch);
            apply_guide_box(s, box, figure);
            // The drag stayed within the limits: the guide shows what was dragged.
            expect_rect(guide_box(cw, ch, s), box, 1e-6);

            const Rect crop = compute_crop(head, image.width(), image.height(), s);
            // The photo has room for the frame: not shrunk to fit.
            ASSERT_NEAR(crop.w,
                        std::max(head.width * (1 + 2 * s.ear_margin),
                                 head.height * (1 + s.head_margin + s.chin_margin) * s.aspect),
                        1e-6)
                << "the chosen drag does not fit " << c.photo;
            ASSERT_GE(crop.y, 0.0);
            ASSERT_LE(crop.bottom(), image.height());

            // The same height in head heights. A real head is narrower for
            // its height than the figure's (3.6 / 2.35 against 1.25), so at
            // the same aspect the frame is wider in head widths than the
            // box: the ear margin holds as the least space beside the head.
            EXPECT_NEAR(crop.h / head.height, box.h / figure.height, 1e-9);
            EXPECT_NEAR(crop.w, crop.h * s.aspect, 1e-9);
            EXPECT_GE(crop.w / head.width, box.w / figure.width - 1e-9);
            EXPECT_NEAR(box.w / figure.width, 1 + 2 * s.ear_margin, 1e-9);
            if (align) {
                // The eyes at the same height of the frame.
                EXPECT_NEAR((*head.eye_y - crop.y) / crop.h, (*figure.eye_y - box.y) / box.h, 1e-9);
            } else {
                // The same space above the head and below the chin.
                EXPECT_NEAR((head.top - crop.y) / head.height, (figure.top - box.y) / figure.height, 1e-9);
                EXPECT_NEAR((crop.bottom() - head.top - head.height) / head.height,
                            (box.bottom() - figure.top - figure.height) / figure.height, 1e-9);
            }
        }
    }
    if (ran == 0)
        GTEST_SKIP() << "shared test photos not found (set BRINDLECAST_TEST_DATA or place ../shared/testdata)";
}

}  // namespace
}  // namespace bc
