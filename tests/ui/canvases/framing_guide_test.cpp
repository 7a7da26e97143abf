// The framing guide driven by real mouse and wheel events: moving the box,
// resizing it by each corner, the limits, the signal, the crop type and the
// widget's size.
#include "ui/canvases/framing_guide.h"

#include <cmath>
#include <functional>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "core/crops/crop_geometry.h"
#include "core/crops/framing_guide_geometry.h"
#include "tests/support/test_support.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

using test::expect_rect;

QApplication* application() {
    static int argc = 1;
    static char name[] = "framing_guide_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A 320 x 420 guide (a 300 x 400 canvas) on face settings whose box lies
// inside every limit: 180 x 225 at y 30, on the face figure of 138 x 172.5
// with its head top at 53.375.
class FramingGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        settings.apply_crop_mode("face");
        apply_guide_box(settings, Rect{60, 30, 180, 225}, guide_figure_head(300, 400, "face"));
        guide = std::make_unique<FramingGuide>(settings);
        guide->resize(320, 420);
        guide->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(guide.get()));
        changed = std::make_unique<QSignalSpy>(guide.get(), &FramingGuide::framingChanged);
    }

    // A canvas point in widget pixels.
    QPoint at(double x, double y) const {
        const Rect c = guide->canvas();
        return QPoint(int(std::lround(c.x + x)), int(std::lround(c.y + y)));
    }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(guide.get(), button, {}, p); }
    void move(QPoint p) { QTest::mouseMove(guide.get(), p); }
    void release(QPoint p, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseRelease(guide.get(), button, {}, p); }
    void wheel(int angle_y) {
        const QPointF p = guide->rect().center();
        QWheelEvent event(p, guide->mapToGlobal(p), QPoint(), QPoint(0, angle_y), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(guide.get(), &event);
    }

    // What the same drag gives in the guide's geometry.
    Rect dragged(int handle, QPoint from, QPoint to, const Rect& start) const {
        const Rect c = guide->canvas();
        const GuideDrag drag{handle, from.x() - c.x, from.y() - c.y, start};
        return guide_dragged_box(drag, to.x() - c.x, to.y() - c.y, guide->figure_head(), settings.aspect, c.w, c.h);
    }

    CropSettings settings;
    std::unique_ptr<FramingGuide> guide;
    std::unique_ptr<QSignalSpy> changed;
};

TEST_F(FramingGuideTest, IsSetUpAsAGuide) {
    EXPECT_EQ(guide->minimumSize(), QSize(180, 200));
    EXPECT_TRUE(guide->hasMouseTracking());
    EXPECT_EQ(guide->toolTip(),
              "Drag inside the box to move it. Drag a corner to resize.\nThe box keeps your chosen aspect ratio.");
    EXPECT_EQ(FramingGuide::HANDLE, 8);
    expect_rect(guide->canvas(), Rect{10, 10, 300, 400});
    expect_rect(guide->crop_box(), Rect{60, 30, 180, 225}, 1e-9);
}

TEST_F(FramingGuideTest, DraggingInsideMovesTheBoxVerticallyAndSignalsOnRelease) {
    const Rect start = guide->crop_box();
    const QPoint from = at(start.cx(), start.cy());
    press(from);
    move(from + QPoint(25, 10));
    // The settings follow every move; the signal waits for the release.
    const Rect half_way = dragged(GUIDE_MOVE, from, from + QPoint(25, 10), start);
    expect_rect(guide->crop_box(), half_way, 1e-6);
    EXPECT_EQ(changed->count(), 0);
    move(from + QPoint(-40, 18));
    release(from + QPoint(-40, 18));
    EXPECT_EQ(changed->count(), 1);

    expect_rect(guide->crop_box(), Rect{start.x, start.y + 18, start.w, start.h}, 1e-6);
    const Head head = guide->figure_head();
    EXPECT_NEAR(settings.head_margin, (head.top - start.y - 18) / head.height, 1e-9);
    EXPECT_NEAR(settings.eye_line_pct, (*head.eye_y - start.y - 18) / start.h * 100, 1e-9);
    EXPECT_NEAR(settings.ear_margin, (180.0 / 138 - 1) / 2, 1e-9);
    EXPECT_EQ(settings.aspect, 0.8);
    EXPECT_EQ(settings.crop_mode, "face");
}

TEST_F(FramingGuideTest, EachCornerResizesAboutTheOppositeSide) {
    const Rect start = guide->crop_box();
    const double xs[] = {start.x, start.right(), start.x, start.right()};
    const double ys[] = {start.y, start.y, start.bottom(), start.bottom()};
    const int outwards[] = {-14, 14, -14, 14};
    for (int handle = 0; handle < 4; ++handle) {
        SCOPED_TRACE("handle " + std::to_string(handle));
        apply_guide_box(settings, start, guide->figure_head());
        changed->clear();
        const QPoint from = at(xs[handle], ys[handle]);
        const QPoint to = from + QPoint(outwards[handle], 0);
        press(from);
        move(to);
        release(to);
        EXPECT_EQ(changed->count(), 1);

        const Rect want = dragged(handle, from, to, start);
        expect_rect(guide->crop_box(), want, 1e-6);
        // Wider by the pointer's travel, centred on the figure; the side
        // opposite the handle stays where it was.
        EXPECT_NEAR(want.w, start.w + 14, 0.75);
        EXPECT_NEAR(want.cx(), 150, 1e-9);
        if (handle < 2)
            EXPECT_NEAR(want.bottom(), start.bottom(), 1e-9);
        else
            EXPECT_NEAR(want.y, start.y, 1e-9);
    }
}

TEST_F(FramingGuideTest, PastALimitTheBoxShowsTheLimitedSettings) {
    const Head head = guide->figure_head();
    // The box's top dragged below the head top: no head margin.
    Rect start = guide->crop_box();
    QPoint from = at(start.cx(), start.cy());
    press(from);
    move(from + QPoint(0, 60));
    release(from + QPoint(0, 60));
    EXPECT_EQ(settings.head_margin, 0.0);
    EXPECT_EQ(changed->count(), 1);
    // What is drawn now is the box of the limited settings, not the one
    // dragged: taller by the head margin the drag could not take away, with
    // the eyes where the drag put them.
    const Rect drawn = guide->crop_box();
    expect_rect(drawn, compute_crop(head, 300, 400, settings));
    EXPECT_NEAR(drawn.h, head.height * (1 + settings.chin_margin), 1e-9);
    EXPECT_GT(drawn.h, start.h + 30);
    EXPECT_NEAR((*head.eye_y - drawn.y) / drawn.h * 100, settings.eye_line_pct, 1e-9);

    // The bottom-right corner pulled up into the head: the least chin margin
    // of the face type, and never narrower than 1.05 head widths.
    apply_guide_box(settings, start, head);
    guide->refresh();
    from = at(start.right(), start.bottom());
    press(from);
    move(at(start.x + 10, start.y + 5));
    release(at(start.x + 10, start.y + 5));
    EXPECT_EQ(settings.chin_margin, 0.15);
    EXPECT_NEAR(settings.ear_margin, (1.05 - 1) / 2, 1e-9);
    EXPECT_GE(guide->crop_box().w, 1.05 * head.width - 1e-9);
    EXPECT_NEAR(guide->crop_box().cx(), 150, 1e-9);
    EXPECT_EQ(changed->count(), 2);
}

TEST_F(FramingGuideTest, WithoutEyeAlignmentAMoveKeepsTheEyeLine) {
    settings.align_eyes = false;
    settings.eye_line_pct = 33.0;
    guide->refresh();
    const Rect start = guide->crop_box();
    const double ear = settings.ear_margin;
    const double total = settings.head_margin + settings.chin_margin;
    const QPoint from = at(start.cx(), start.cy());
    press(from);
    move(from + QPoint(0, 12));
    release(from + QPoint(0, 12));
    EXPECT_EQ(settings.eye_line_pct, 33.0);
    EXPECT_NEAR(settings.ear_margin, ear, 1e-9);
    EXPECT_NEAR(settings.head_margin + settings.chin_margin, total, 1e-9);
    expect_rect(guide->crop_box(), Rect{start.x, start.y + 12, start.w, start.h}, 1e-6);
}

TEST_F(FramingGuideTest, ClickWithoutMovingSignalsAndOtherButtonsDoNothing) {
    const CropSettings before = settings;
    const QPoint inside = at(150, 150);
    press(inside, Qt::RightButton);
    move(inside + QPoint(0, 40));
    release(inside + QPoint(0, 40), Qt::RightButton);
    EXPECT_EQ(changed->count(), 0);
    EXPECT_EQ(settings, before);

    press(inside);
    release(inside);
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(settings, before);
}

TEST_F(FramingGuideTest, TheCursorShowsWhatAPressWouldDo) {
    const Rect box = guide->crop_box();
    move(at(box.x + 3, box.y - 3));
    EXPECT_EQ(guide->cursor().shape(), Qt::SizeFDiagCursor);
    move(at(box.right() - 2, box.bottom() + 6));
    EXPECT_EQ(guide->cursor().shape(), Qt::SizeFDiagCursor);
    move(at(box.right() + 4, box.y));
    EXPECT_EQ(guide->cursor().shape(), Qt::SizeBDiagCursor);
    move(at(box.cx(), box.cy()));
    EXPECT_EQ(guide->cursor().shape(), Qt::OpenHandCursor);
    press(at(box.cx(), box.cy()));
    EXPECT_EQ(guide->cursor().shape(), Qt::ClosedHandCursor);
    release(at(box.cx(), box.cy()));
    EXPECT_EQ(guide->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(FramingGuideTest, TheWheelZoomsAndSignalsOnEveryNotch) {
    const Rect start = guide->crop_box();
    wheel(-120);  // towards the operator: larger
    EXPECT_EQ(changed->count(), 1);
    const double k = 1 / 0.96;
    expect_rect(guide->crop_box(), Rect{150 - start.w * k / 2, start.cy() - start.h * k / 2, start.w * k, start.h * k},
                1e-6);
    wheel(120);
    EXPECT_EQ(changed->count(), 2);
    expect_rect(guide->crop_box(), start, 1e-6);
    wheel(0);  // a sideways scroll: nothing
    EXPECT_EQ(changed->count(), 2);
}

// Without a mouse: Tab reaches the guide, Up and Down move the box, Shift
// with the arrows resizes it one notch, a key at a time, each one signalled
// and written into the settings; plain Left and Right, and other keys, pass.
TEST_F(FramingGuideTest, TheKeyboardMovesAndResizesTheBox) {
    QWidget window;
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    guide->setParent(&window);
    guide->move(0, 40);
    guide->resize(320, 420);
    window.resize(340, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(guide->hasFocus());

    const Rect c = guide->canvas();
    const auto moved = [&](const Rect& box, double dy) {
        const GuideDrag drag{GUIDE_MOVE, box.cx(), box.cy(), box};
        return guide_dragged_box(drag, box.cx(), box.cy() + dy, guide->figure_head(), settings.aspect, c.w, c.h);
    };
    const auto zoomed = [&](const Rect& box, double steps) {
        return guide_wheel_box(box, steps, guide->figure_head(), settings.aspect, c.w, c.h);
    };
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<Rect(const Rect&)> expected;  // empty: the key passes
    } steps[] = {
        {Qt::Key_Down, Qt::NoModifier, [&](const Rect& b) { return moved(b, FramingGuide::KEY_STEP); }},
        {Qt::Key_Down, Qt::NoModifier, [&](const Rect& b) { return moved(b, FramingGuide::KEY_STEP); }},
        {Qt::Key_Up, Qt::NoModifier, [&](const Rect& b) { return moved(b, -FramingGuide::KEY_STEP); }},
        {Qt::Key_Up, Qt::ShiftModifier, [&](const Rect& b) { return zoomed(b, -1); }},
        {Qt::Key_Right, Qt::ShiftModifier, [&](const Rect& b) { return zoomed(b, -1); }},
        {Qt::Key_Down, Qt::ShiftModifier, [&](const Rect& b) { return zoomed(b, 1); }},
        {Qt::Key_Left, Qt::ShiftModifier, [&](const Rect& b) { return zoomed(b, 1); }},
        {Qt::Key_Left, Qt::NoModifier, {}},
        {Qt::Key_Right, Qt::NoModifier, {}},
        {Qt::Key_A, Qt::NoModifier, {}},
    };
    int signals_seen = 0;
    for (const auto& step : steps) {
        const Rect box = guide->crop_box();
        const CropSettings was = settings;
        QTest::keyClick(guide.get(), step.key, step.modifiers);
        SCOPED_TRACE(QKeySequence(int(step.key) | int(step.modifiers)).toString().toStdString());
        if (!step.expected) {
            EXPECT_EQ(settings, was);
            EXPECT_EQ(changed->count(), signals_seen);
            continue;
        }
        const Rect want = step.expected(box);
        EXPECT_GT(std::abs(want.y - box.y) + std::abs(want.w - box.w), 0.5);  // the step does change the box
        expect_rect(guide->crop_box(), want, 1e-6);
        EXPECT_NE(settings, was);
        EXPECT_EQ(changed->count(), ++signals_seen);
    }
    guide->setParent(nullptr);
}

TEST_F(FramingGuideTest, SwitchingTheCropTypeRedrawsAndTheNextDragHasItsLimits) {
    const QImage face = guide->grab().toImage();
    settings.apply_crop_mode("full");
    guide->refresh();
    expect_rect(guide->crop_box(), guide_box(300, 400, settings));
    EXPECT_NE(guide->grab().toImage(), face);

    // Zoomed far out the box fills the canvas width: 300 / 36.9 head widths
    // would be an ear margin of 3.56, past the full type's 2.8 ...
    wheel(-120 * 40);
    EXPECT_EQ(settings.ear_margin, 2.8);
    // ... while the torso figure (80 wide) reaches 1.375, inside its 1.8.
    settings.apply_crop_mode("torso");
    guide->refresh();
    wheel(-120 * 40);
    EXPECT_NEAR(settings.ear_margin, (300.0 / 80 - 1) / 2, 1e-9);
    EXPECT_EQ(changed->count(), 2);
}

TEST_F(FramingGuideTest, ResizingTheWidgetRedrawsTheSameFramingOnTheNewCanvas) {
    const CropSettings before = settings;
    const Rect old_box = guide->crop_box();
    guide->resize(395, 520);  // a canvas 1.25 times as large
    EXPECT_EQ(settings, before);
    expect_rect(guide->canvas(), Rect{10, 10, 375, 500});
    const Rect box = guide->crop_box();
    expect_rect(box, Rect{old_box.x * 1.25, old_box.y * 1.25, old_box.w * 1.25, old_box.h * 1.25}, 1e-6);
    // The same framing in head units.
    const Head head = guide->figure_head();
    EXPECT_NEAR((box.w / head.width - 1) / 2, settings.ear_margin, 1e-9);
    EXPECT_NEAR((*head.eye_y - box.y) / box.h * 100, settings.eye_line_pct, 1e-9);
    // Squeezed below what the figure was framed for, the guide keeps the
    // settings and fits the box into the smaller canvas.
    guide->resize(200, 230);
    EXPECT_EQ(settings, before);
    const Rect small = guide->crop_box();
    expect_rect(small, guide_box(180, 210, settings));
    EXPECT_LE(small.bottom(), 210 + 1e-9);
    guide->resize(395, 520);

    // The handles are where the new box has its corners.
    const QPoint corner = at(box.right(), box.bottom());
    press(corner);
    move(corner + QPoint(20, 0));
    release(corner + QPoint(20, 0));
    expect_rect(guide->crop_box(), dragged(3, corner, corner + QPoint(20, 0), box), 1e-6);
    EXPECT_GT(guide->crop_box().w, box.w + 19);
}

TEST_F(FramingGuideTest, OtherSettingsTakeOverAndTheOldOnesStayPut) {
    CropSettings other;  // torso
    const CropSettings before = settings;
    guide->set_settings(other);
    EXPECT_EQ(&guide->settings(), &other);
    expect_rect(guide->crop_box(), guide_box(300, 400, other));
    const Rect box = guide->crop_box();
    const QPoint from = at(box.cx(), box.cy());
    press(from);
    move(from + QPoint(0, 10));
    release(from + QPoint(0, 10));
    EXPECT_EQ(settings, before);
    EXPECT_NE(other.head_margin, CropSettings().head_margin);
}

// The colours a paint puts down: the box outline in the accent colour, the
// canvas outside the box darker than inside, and the well around the canvas.
TEST_F(FramingGuideTest, PaintsTheBoxInTheAccentColourOverADarkenedCanvas) {
    for (const char* type : {"face", "torso", "full", "Headshot"}) {
        SCOPED_TRACE(type);
        settings.apply_crop_mode(type);
        settings.crop_mode = type;
        guide->refresh();
        const QImage image = guide->grab().toImage();
        ASSERT_EQ(image.size(), QSize(320, 420));
        const Rect box = guide->crop_box();
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
        };
        // The 2-pixel pen on an edge between pixels covers one of three fully.
        const QPoint edge = at(box.x, box.cy() - 20);
        bool accent = false;
        for (int dx = -1; dx <= 1; ++dx) accent |= near(image.pixelColor(edge + QPoint(dx, 0)), theme::ACCENT);
        EXPECT_TRUE(accent) << "no accent pixel near the box's left edge at " << edge.x() << ", " << edge.y();
        EXPECT_EQ(image.pixelColor(3, 3), theme::WELL);
        // Just inside and just outside the box's right edge, at the canvas
        // background well away from the figure.
        const QColor inside = image.pixelColor(at(box.right() - 6, box.bottom() - 12));
        const QColor outside = image.pixelColor(at(std::min(box.right() + 6, 296.0), box.bottom() - 12));
        if (box.right() < 290) EXPECT_LT(outside.lightness(), inside.lightness());
    }
}

}  // namespace
}  // namespace bc
