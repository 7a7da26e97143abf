// The crop canvas driven offscreen with real mouse, wheel and key events: the
// frame it edits, the edited() signals it sends, the hand-edited mark, what it
// draws, files it cannot read, and the preview cache it shares with the Crops
// page.
#include "ui/canvases/crop_view.h"

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "core/crops/crop_geometry.h"
#include "core/imaging/image.h"
#include "tests/support/test_support.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

using test::expect_rect;

QApplication* application() {
    static int argc = 1;
    static char name[] = "crop_view_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

void write_photo(const QString& path, int w, int h) {
    save_jpeg(Image::filled(w, h, {255, 255, 255, 255}, false), path);
}

Head measured_head() {
    Head head;
    head.cx = 220;
    head.top = 150;
    head.width = 100;
    head.height = 150;
    head.source = QStringLiteral("yunet");
    head.score = 0.9;
    head.eye_y = 210;
    head.eye_dist = 40;
    return head;
}

bool same_rgb(QColor a, QColor b, int tol = 0) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// A 600 x 800 white portrait with a 4 : 5 frame (100, 100, 240, 300), shown
// on a 416 x 416 canvas: the picture is drawn at half size from (58, 8), so
// picture (x, y) is widget (58 + x / 2, 8 + y / 2).
class CropViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        CACHE.clear();
        ASSERT_TRUE(dir.isValid());
        photo = dir.filePath("ann.jpg");
        write_photo(photo, 600, 800);
        item.path = photo;
        item.name = "Ann";
        item.img_w = 600;
        item.img_h = 800;
        item.rect = {100, 100, 240, 300};
        item.analysed = true;
        item.head = measured_head();
        view = std::make_unique<CropView>(settings);
        view->resize(416, 416);
        view->show();
        spy = std::make_unique<QSignalSpy>(view.get(), &CropView::edited);
    }

    void TearDown() override {
        spy.reset();
        view.reset();
        CACHE.clear();
    }

    // Shows a portrait and waits until its preview was decoded (or failed).
    void show(CropItem* shown) {
        view->set_item(shown);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading(); }, 20000));
    }

    void show_item() {
        show(&item);
        ASSERT_FALSE(view->pixmap().isNull()) << view->preview_error().toStdString();
        ASSERT_EQ(view->size(), QSize(416, 416));
        ASSERT_DOUBLE_EQ(view->view_transform().scale, 0.5);
    }

    // Widget position of picture point (x, y).
    QPoint at(double x, double y) const { return view->view_transform().to_widget(QPointF(x, y)).toPoint(); }

    void press(QPoint p) { QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, p); }
    void move(QPoint p) { QTest::mouseMove(view.get(), p); }
    void release(QPoint p) { QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, p); }
    void drag(QPoint from, const std::vector<QPoint>& path) {
        const qsizetype before = spy->count();
        press(from);
        for (QPoint p : path) move(p);
        ASSERT_EQ(spy->count(), before) << "edited() during the drag";
        release(path.empty() ? from : path.back());
    }

    void wheel(int delta_y, int delta_x = 0) {
        const QPointF pos(208, 208);
        QWheelEvent event(pos, view->mapToGlobal(pos), QPoint(), QPoint(delta_x, delta_y), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
    }

    // Sends one key press and tells whether the canvas took it.
    bool key_taken(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    }

    void hover(QPoint p) {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }

    QImage shot() { return view->grab().toImage(); }

    QTemporaryDir dir;
    QString photo;
    CropSettings settings;
    CropItem item;
    std::unique_ptr<CropView> view;
    std::unique_ptr<QSignalSpy> spy;
};

// ---------------------------------------------------------------- without a portrait

TEST_F(CropViewTest, WithoutAPortraitOnlyTheHintShowsAndInputDoesNothing) {
    EXPECT_EQ(view->minimumSize(), QSize(320, 320));
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(view->hasMouseTracking());
    EXPECT_EQ(view->item(), nullptr);

    drag(QPoint(208, 208), {QPoint(250, 250)});
    wheel(120);
    EXPECT_FALSE(key_taken(Qt::Key_Left));
    EXPECT_FALSE(key_taken(Qt::Key_Down, Qt::ShiftModifier));
    view->zoom(0.94);
    view->reset();
    EXPECT_EQ(spy->count(), 0);

    const QImage image = shot();
    EXPECT_TRUE(same_rgb(image.pixelColor(10, 10), theme::CANVAS));
    EXPECT_TRUE(same_rgb(image.pixelColor(400, 400), theme::CANVAS));
}

// ---------------------------------------------------------------- moving

TEST_F(CropViewTest, DraggingInsideTheFrameMovesItAndEndsWithOneEdited) {
    show_item();
    // 20 and 10 widget pixels are 40 and 20 picture pixels.
    drag(at(220, 250), {at(230, 255), at(260, 270)});
    expect_rect(item.rect, {140, 120, 240, 300});
    EXPECT_EQ(spy->count(), 1);
    EXPECT_TRUE(item.manual);
    EXPECT_TRUE(item.analysed);
    EXPECT_FALSE(view->dragging());
}

TEST_F(CropViewTest, TheFrameMarksItselfHandEditedOnTheFirstDragStep) {
    show_item();
    press(at(220, 250));
    EXPECT_FALSE(item.manual);
    move(at(222, 250));
    EXPECT_TRUE(item.manual);
    EXPECT_EQ(spy->count(), 0);
    release(at(222, 250));
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(CropViewTest, MovingPastTheEdgesStopsAtThePicture) {
    show_item();
    drag(at(220, 250), {at(-400, 250)});  // far past the left edge
    expect_rect(item.rect, {0, 100, 240, 300});
    drag(at(120, 250), {at(120, 2000)});  // far past the bottom
    expect_rect(item.rect, {0, 500, 240, 300});
    drag(at(120, 650), {at(2000, -2000)});  // past the top-right corner
    expect_rect(item.rect, {360, 0, 240, 300});
    EXPECT_EQ(spy->count(), 3);
}

TEST_F(CropViewTest, APressWithoutMovementSendsOneEditedAndLeavesTheMark) {
    show_item();
    press(at(220, 250));
    release(at(220, 250));
    EXPECT_EQ(spy->count(), 1);
    EXPECT_FALSE(item.manual);
    expect_rect(item.rect, {100, 100, 240, 300});

    // Other buttons do not drag.
    QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, at(220, 250));
    QTest::mouseMove(view.get(), at(300, 300));
    QTest::mouseRelease(view.get(), Qt::RightButton, Qt::NoModifier, at(300, 300));
    EXPECT_EQ(spy->count(), 1);
    expect_rect(item.rect, {100, 100, 240, 300});
}

// ---------------------------------------------------------------- corners

struct CornerDrag {
    std::string name;
    QPointF corner;  // the handle's corner, picture pixels
    QPointF to;      // where the pointer ends, picture pixels
    Rect want;
};

TEST_F(CropViewTest, EachCornerHandleResizesAboutTheOppositeCornerAtTheAspect) {
    show_item();
    const std::vector<CornerDrag> cases = {
        // fixed (340, 400); width max(280, 340 x 0.8)
        {"top-left", {100, 100}, {60, 60}, {60, 50, 280, 350}},
        // fixed (100, 400); width max(280, 300 x 0.8)
        {"top-right", {340, 100}, {380, 100}, {100, 50, 280, 350}},
        // fixed (340, 100); width max(240, 400 x 0.8)
        {"bottom-left", {100, 400}, {100, 500}, {20, 100, 320, 400}},
        // fixed (100, 100); width max(200, 260 x 0.8)
        {"bottom-right", {340, 400}, {300, 360}, {100, 100, 208, 260}},
    };
    for (const CornerDrag& c : cases) {
        SCOPED_TRACE(c.name);
        item.rect = {100, 100, 240, 300};
        item.manual = false;
        spy->clear();
        // Within reach of the handle, not on it exactly.
        const QPoint grab = at(c.corner.x(), c.corner.y()) + QPoint(4, -3);
        drag(grab, {at((c.corner.x() + c.to.x()) / 2, (c.corner.y() + c.to.y()) / 2), at(c.to.x(), c.to.y())});
        expect_rect(item.rect, c.want);
        EXPECT_NEAR(item.rect.w / item.rect.h, 0.8, 1e-9);
        EXPECT_EQ(spy->count(), 1);
        EXPECT_TRUE(item.manual);
    }
}

TEST_F(CropViewTest, DraggingTheTopLeftHandleThroughTheOppositeCornerDoesNotFlip) {
    show_item();
    // Fixed corner (340, 400); the pointer ends 20 right and 20 below it.
    drag(at(100, 100), {at(200, 200), at(340, 400), at(360, 420)});
    expect_rect(item.rect, {300, 350, 40, 50});
    // Far beyond it: sized by the distance, still above and left of the corner.
    item.rect = {100, 100, 240, 300};
    drag(at(100, 100), {at(500, 600)});
    expect_rect(item.rect, {180, 200, 160, 200});
}

TEST_F(CropViewTest, TheScaleToolResizesByTheBottomRightCornerWhereverThePressLands) {
    show_item();
    view->set_tool("scale");
    EXPECT_EQ(view->cursor().shape(), Qt::SizeFDiagCursor);
    drag(at(220, 250), {at(260, 310)});
    // Anchor (100, 100); pointer (260, 310): width max(160, 210 x 0.8).
    expect_rect(item.rect, {100, 100, 168, 210});
    EXPECT_EQ(spy->count(), 1);
    // A press on another handle still takes that handle.
    item.rect = {100, 100, 240, 300};
    drag(at(100, 100), {at(60, 60)});
    expect_rect(item.rect, {60, 50, 280, 350});
}

// ---------------------------------------------------------------- zoom

TEST_F(CropViewTest, TheZoomToolScalesByTheVerticalTravelDownToAFifth) {
    show_item();
    view->set_tool("zoom");
    EXPECT_EQ(view->cursor().shape(), Qt::SizeVerCursor);
    // Down 200 widget pixels: factor 1.5 about the centre (220, 250).
    const QPoint centre = at(220, 250);
    drag(centre, {centre + QPoint(0, 100), centre + QPoint(0, 200)});
    expect_rect(item.rect, {40, 25, 360, 450});
    // Up 320 widget pixels or more: factor 0.2 of the frame at the press.
    item.rect = {100, 100, 240, 300};
    drag(centre, {centre + QPoint(0, -320)});
    expect_rect(item.rect, {196, 220, 48, 60});
    item.rect = {100, 100, 240, 300};
    drag(centre, {centre + QPoint(0, -500)});
    expect_rect(item.rect, {196, 220, 48, 60});
    EXPECT_EQ(spy->count(), 3);
}

TEST_F(CropViewTest, WheelNotchesZoomAboutTheCentreAndEachStepIsAnEdit) {
    show_item();
    wheel(120);  // one notch away: 4 % tighter
    expect_rect(item.rect, {104.8, 106, 230.4, 288});
    EXPECT_EQ(spy->count(), 1);
    EXPECT_TRUE(item.manual);

    item.rect = {100, 100, 240, 300};
    wheel(-360);  // three notches towards the operator
    const double k = std::pow(0.96, -3);
    EXPECT_NEAR(item.rect.w, 240 * k, 1e-9);
    EXPECT_NEAR(item.rect.h, 300 * k, 1e-9);
    EXPECT_NEAR(item.rect.cx(), 220, 1e-9);
    EXPECT_NEAR(item.rect.cy(), 250, 1e-9);
    EXPECT_EQ(spy->count(), 2);

    wheel(0, 120);  // sideways only: nothing
    EXPECT_EQ(spy->count(), 2);
}

TEST_F(CropViewTest, ZoomingOutPastThePictureShrinksTheFrameToFitAtItsAspect) {
    show_item();
    view->zoom(10);  // 2400 x 3000 shrinks by a quarter, then slides inside
    expect_rect(item.rect, {0, 0, 600, 750});
    EXPECT_EQ(spy->count(), 1);
    view->zoom(0.94);
    EXPECT_NEAR(item.rect.w, 564, 1e-9);
    EXPECT_EQ(spy->count(), 2);
    // Not a factor at all: no edit.
    view->zoom(0);
    view->zoom(-1);
    view->zoom(std::nan(""));
    EXPECT_EQ(spy->count(), 2);
}

// ---------------------------------------------------------------- keys

TEST_F(CropViewTest, ArrowKeysNudgeByHalfAPercentOfTheWidthOrTwoWithShift) {
    show_item();
    // 0.5 % of 600 is 3 pixels; 2 % is 12.
    QTest::keyClick(view.get(), Qt::Key_Left);
    expect_rect(item.rect, {97, 100, 240, 300});
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    expect_rect(item.rect, {109, 100, 240, 300});
    QTest::keyClick(view.get(), Qt::Key_Up);
    expect_rect(item.rect, {109, 97, 240, 300});
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    expect_rect(item.rect, {109, 109, 240, 300});
    EXPECT_EQ(spy->count(), 4);
    EXPECT_TRUE(item.manual);

    // Other keys go on to the default handling.
    EXPECT_FALSE(key_taken(Qt::Key_A));
    EXPECT_FALSE(key_taken(Qt::Key_PageUp));
    EXPECT_EQ(spy->count(), 4);

    // At the edge a nudge stops there.
    item.rect = {2, 100, 240, 300};
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    expect_rect(item.rect, {0, 100, 240, 300});
}

// ---------------------------------------------------------------- reset, tools

TEST_F(CropViewTest, ResetReturnsToTheAutomaticCrop) {
    show_item();
    drag(at(220, 250), {at(260, 300)});
    ASSERT_TRUE(item.manual);
    spy->clear();
    view->reset();
    EXPECT_FALSE(item.manual);
    expect_rect(item.rect, compute_crop(measured_head(), 600, 800, settings));
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(CropViewTest, ToolsAndHandlesSetTheCursor) {
    show_item();
    view->set_tool("move");
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    view->set_tool("anything");
    EXPECT_EQ(view->tool(), QString("anything"));
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    view->set_tool("zoom");
    hover(at(340, 400) + QPoint(-5, 6));
    EXPECT_EQ(view->cursor().shape(), Qt::SizeFDiagCursor);
    hover(at(220, 250));
    EXPECT_EQ(view->cursor().shape(), Qt::SizeVerCursor);
    // The tool's anything-else is a move.
    view->set_tool("anything");
    drag(at(220, 250), {at(240, 250)});
    expect_rect(item.rect, {120, 100, 240, 300});
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
}

// ---------------------------------------------------------------- painting

TEST_F(CropViewTest, PaintsTheShadedPictureTheOutlineAndTheGuides) {
    show_item();
    QImage image = shot();
    // Inside the frame the white picture shows as it is; outside, darkened;
    // outside the picture, the canvas.
    EXPECT_GE(image.pixelColor(at(130, 130)).red(), 245);
    const int shaded = image.pixelColor(at(50, 50)).red();
    EXPECT_LT(shaded, 150);
    EXPECT_GT(shaded, 60);
    EXPECT_TRUE(same_rgb(image.pixelColor(10, 200), theme::CANVAS));
    // Handles and the outline of an automatic crop in the text colour.
    EXPECT_TRUE(same_rgb(image.pixelColor(at(100, 100) + QPoint(3, 3)), theme::TEXT));
    auto outline_has = [&](const QImage& img, QColor colour) {
        const QPoint top = at(160, 100);  // between the handles, off the thirds lines
        for (int dy = -2; dy <= 2; ++dy)
            if (same_rgb(img.pixelColor(top.x(), top.y() + dy), colour)) return true;
        return false;
    };
    EXPECT_TRUE(outline_has(image, theme::TEXT));
    // The eye line (y 210) in the accent colour across the head box.
    EXPECT_TRUE(same_rgb(image.pixelColor(at(200, 210)), theme::ACCENT));

    view->set_show_guides(false);
    image = shot();
    EXPECT_GE(image.pixelColor(at(200, 210)).red(), 245);  // just the picture

    // A hand-edited crop is outlined in the accent colour.
    QTest::keyClick(view.get(), Qt::Key_Right);
    image = shot();
    EXPECT_TRUE(outline_has(image, theme::ACCENT));
    EXPECT_FALSE(outline_has(image, theme::TEXT));
}

TEST_F(CropViewTest, AnEmptyRectangleIsDrawnAsTheWholePictureUntilEdited) {
    item.rect = {0, 0, 0, 0};
    show_item();
    expect_rect(view->frame(), {0, 0, 600, 800});
    const QImage image = shot();
    EXPECT_GE(image.pixelColor(at(50, 50)).red(), 245);  // nothing shaded
    expect_rect(item.rect, {0, 0, 0, 0});
    EXPECT_EQ(spy->count(), 0);

    // The bottom-right corner of the picture is the frame's handle.
    drag(at(600, 800), {at(500, 700), at(400, 600)});
    expect_rect(item.rect, {0, 0, 480, 600});
    EXPECT_EQ(spy->count(), 1);
}

// ---------------------------------------------------------------- files

TEST_F(CropViewTest, AnUnanalysedPortraitIsEditedInPixelsOfTheFullPicture) {
    // 2000 x 1000: the preview is reduced to 1600 x 800, but the frame is
    // measured on the file's full size, which the item then records.
    const QString wide = dir.filePath("wide.jpg");
    write_photo(wide, 2000, 1000);
    CropItem fresh;
    fresh.path = wide;
    fresh.name = "Wide";
    show(&fresh);
    ASSERT_FALSE(view->pixmap().isNull());
    EXPECT_EQ(view->pixmap().size(), QSize(1600, 800));
    EXPECT_EQ(view->image_size(), QSizeF(2000, 1000));
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_EQ(fresh.img_w, 2000);
    EXPECT_EQ(fresh.img_h, 1000);
    expect_rect(fresh.rect, {0, 0, 2000, 1000});
    EXPECT_TRUE(fresh.manual);
    EXPECT_TRUE(fresh.analysed);
    view->set_item(nullptr);
}

TEST_F(CropViewTest, AMissingOrDamagedFileShowsTheHintAndWhyWithoutEditing) {
    const QString damaged = dir.filePath("damaged.jpg");
    ASSERT_TRUE(test::write_all(damaged, QByteArray("\xff\xd8\xff\xe0 this is not really a JPEG")));
    const QString cut = dir.filePath("cut.jpg");
    const QByteArray whole = test::read_all(photo);
    ASSERT_TRUE(test::write_all(cut, whole.left(whole.size() / 3)));

    for (const QString& path : {dir.filePath("missing.jpg"), damaged, cut}) {
        SCOPED_TRACE(path.toStdString());
        spy->clear();
        item.path = path;
        item.rect = {100, 100, 240, 300};
        item.manual = false;
        show(&item);
        EXPECT_TRUE(view->pixmap().isNull());
        EXPECT_TRUE(view->preview_error().contains(QFileInfo(path).fileName())) << view->preview_error().toStdString();
        EXPECT_FALSE(CACHE.contains(path));

        drag(QPoint(208, 208), {QPoint(260, 260)});
        wheel(120);
        EXPECT_FALSE(key_taken(Qt::Key_Left));
        EXPECT_EQ(spy->count(), 0);
        expect_rect(item.rect, {100, 100, 240, 300});
        EXPECT_FALSE(item.manual);

        const QImage image = shot();
        EXPECT_TRUE(same_rgb(image.pixelColor(30, 30), theme::CANVAS));
        EXPECT_TRUE(same_rgb(image.pixelColor(30, 380), theme::CANVAS));

        // The page's buttons still work on the stored size.
        view->zoom(0.5);
        expect_rect(item.rect, {160, 175, 120, 150});
        EXPECT_EQ(spy->count(), 1);
    }
    // Without any size known, there is nothing to zoom against.
    item.img_w = item.img_h = 0;
    spy->clear();
    show(&item);
    view->zoom(0.5);
    EXPECT_EQ(spy->count(), 0);
}

TEST_F(CropViewTest, ARealPhotoIsPreviewedReducedAndEditedInFullPixels) {
    BC_REQUIRE_TEST_DATA("photos/biden.jpg");
    CropItem person;
    person.path = test::test_data_file("photos/biden.jpg");  // 970 x 2204
    person.name = "Person";
    show(&person);
    ASSERT_FALSE(view->pixmap().isNull()) << view->preview_error().toStdString();
    const QSize preview = view->pixmap().size();
    EXPECT_LE(std::max(preview.width(), preview.height()), PREVIEW_MAX);
    EXPECT_EQ(preview, QSize(704, 1600));
    EXPECT_EQ(view->image_size(), QSizeF(970, 2204));

    // Drag the picture's bottom-right corner (the frame of an empty crop) up
    // to the picture's middle: 485 x 1102 from the fixed top-left corner
    // gives width max(485, 1102 x 0.8) = 881.6.
    const ViewTransform t = view->view_transform();
    const QPointF corner = t.to_widget(QPointF(970, 2204));
    const QPointF middle = t.to_widget(QPointF(485, 1102));
    drag(corner.toPoint(), {middle.toPoint()});
    const QPointF got = t.to_picture(QPointF(middle.toPoint()));
    const double w = std::max(got.x(), got.y() * 0.8);
    expect_rect(person.rect, {0, 0, w, w / 0.8}, 1e-6);
    EXPECT_NEAR(w, 881.6, 3.0);
    EXPECT_EQ(person.img_w, 970);
    view->set_item(nullptr);

    BC_REQUIRE_TEST_DATA("photos/obama.jpg");
    EXPECT_EQ(CACHE.get(test::test_data_file("photos/obama.jpg")).size(), QSize(910, 1137));  // not enlarged
}

// ---------------------------------------------------------------- lookup and loading

// Shown through a lookup, the canvas asks for its portrait at every use: when
// the lookup finds nothing (the portrait left the project) the canvas shows
// its hint and every input and the page's buttons do nothing.
TEST_F(CropViewTest, APortraitThatLeftTheLookupIsNeitherDrawnNorEdited) {
    CropItem* live = &item;
    view->show_item([&live] { return live; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading(); }, 20000));
    ASSERT_EQ(view->item(), &item);
    ASSERT_FALSE(view->pixmap().isNull());

    live = nullptr;  // gone
    EXPECT_EQ(view->item(), nullptr);
    EXPECT_EQ(view->shown_text(), CropView::HINT);
    drag(QPoint(208, 208), {QPoint(250, 250)});
    wheel(120);
    EXPECT_FALSE(key_taken(Qt::Key_Left));
    view->zoom(0.94);
    view->reset();
    EXPECT_EQ(spy->count(), 0);
    expect_rect(item.rect, {100, 100, 240, 300});
    EXPECT_TRUE(same_rgb(shot().pixelColor(208, 100), theme::CANVAS));

    // Another file at the same place is another portrait, not this one.
    CropItem other = item;
    other.path = dir.filePath("other.jpg");
    live = &other;
    EXPECT_EQ(view->item(), nullptr);
    live = &item;  // back
    EXPECT_EQ(view->item(), &item);
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_EQ(spy->count(), 1);
}

// A preview not in CACHE is decoded by the canvas's loader: until it arrives
// the canvas says so and takes no edits; a file that cannot be read shows
// only why, not the hint.
TEST_F(CropViewTest, APreviewIsLoadedOffTheGuiThreadAndAFailureShowsOnlyItsReason) {
    view->set_item(&item);
    EXPECT_TRUE(view->loading());
    EXPECT_TRUE(view->pixmap().isNull());
    EXPECT_EQ(view->shown_text(), CropView::LOADING);
    EXPECT_FALSE(key_taken(Qt::Key_Left));
    EXPECT_EQ(spy->count(), 0);
    QSignalSpy loaded(view.get(), &CropView::previewLoaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading(); }, 20000));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_FALSE(view->pixmap().isNull());
    EXPECT_TRUE(view->shown_text().isEmpty());
    EXPECT_TRUE(CACHE.contains(photo));

    // Shown again: straight from the cache.
    view->set_item(nullptr);
    view->set_item(&item);
    EXPECT_FALSE(view->loading());
    EXPECT_FALSE(view->pixmap().isNull());

    const QString damaged = dir.filePath("damaged.jpg");
    ASSERT_TRUE(test::write_all(damaged, QByteArray("\xff\xd8\xff\xe0 not a JPEG")));
    CropItem broken = item;
    broken.path = damaged;
    show(&broken);
    EXPECT_FALSE(view->preview_error().isEmpty());
    EXPECT_EQ(view->shown_text(), view->preview_error());
    EXPECT_FALSE(view->shown_text().contains(CropView::HINT));
    view->set_item(nullptr);
    EXPECT_EQ(view->shown_text(), CropView::HINT);
}

// ---------------------------------------------------------------- cache

TEST_F(CropViewTest, TheCacheKeepsTheLast24PreviewsInLeastRecentlyUsedOrder) {
    QStringList paths;
    for (int i = 0; i < 26; ++i) {
        paths << dir.filePath(QString("p%1.jpg").arg(i, 2, 10, QChar('0')));
        write_photo(paths.back(), 8 + i, 10);
    }
    EXPECT_EQ(CACHE.limit, 24);
    CropItem shown;
    for (int i = 0; i < 24; ++i) {
        shown.path = paths[i];
        show(&shown);
        EXPECT_EQ(view->pixmap().width(), 8 + i);
    }
    EXPECT_EQ(CACHE.size(), 24);
    // Showing the first again makes it the most recent.
    shown.path = paths[0];
    show(&shown);
    // The 25th distinct portrait evicts the least recently shown (now p01).
    shown.path = paths[24];
    show(&shown);
    EXPECT_EQ(CACHE.size(), 24);
    EXPECT_TRUE(CACHE.contains(paths[0]));
    EXPECT_FALSE(CACHE.contains(paths[1]));
    // A file that cannot be read takes no place.
    shown.path = dir.filePath("nothing-here.jpg");
    show(&shown);
    EXPECT_EQ(CACHE.size(), 24);
    shown.path = paths[25];
    show(&shown);
    EXPECT_FALSE(CACHE.contains(paths[2]));

    QStringList want = {paths[25], paths[24], paths[0]};
    for (int i = 23; i >= 3; --i) want << paths[i];
    EXPECT_EQ(CACHE.paths(), want);

    // A removed file is still served from the cache (no decode on a hit).
    QFile::remove(paths[25]);
    EXPECT_EQ(CACHE.get(paths[25]).width(), 33);
    CACHE.clear();
    EXPECT_EQ(CACHE.size(), 0);
    EXPECT_TRUE(CACHE.get(paths[25]).isNull());

    // A smaller limit holds fewer.
    _PreviewCache small(2);
    for (int i = 0; i < 4; ++i) small.get(paths[i]);
    EXPECT_EQ(small.paths(), (QStringList{paths[3], paths[2]}));
}

// The cache is bounded by the bytes it holds as well as by its entries; the
// newest entry always stays.
TEST_F(CropViewTest, TheCacheIsBoundedInBytes) {
    auto preview = [](int w, int h) {
        _PreviewCache::Preview p;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::gray);
        p.pixmap = QPixmap::fromImage(image);
        p.full_size = QSize(w, h);
        return p;
    };
    const std::size_t one = pixmap_bytes(preview(100, 100).pixmap);
    ASSERT_GT(one, 0u);
    _PreviewCache cache(24, 3 * one);
    for (int i = 0; i < 5; ++i) cache.insert(QString("p%1").arg(i), preview(100, 100));
    EXPECT_EQ(cache.size(), 3);
    EXPECT_EQ(cache.bytes(), 3 * one);
    EXPECT_EQ(cache.paths(), (QStringList{"p4", "p3", "p2"}));
    cache.insert("big", preview(400, 400));  // larger than the whole budget: alone
    EXPECT_EQ(cache.paths(), QStringList{"big"});
    // A failed or empty preview is not stored; a hit does not decode.
    _PreviewCache::Preview failed;
    failed.error = "cannot";
    cache.insert("bad", failed);
    EXPECT_FALSE(cache.contains("bad"));
    EXPECT_TRUE(cache.find("big").has_value());
    EXPECT_FALSE(cache.find("p4").has_value());
    // The application's cache: 24 previews of 1600 x 1200 at most.
    EXPECT_EQ(CACHE.byte_limit, PREVIEW_CACHE_BYTES);
    EXPECT_EQ(PREVIEW_CACHE_BYTES, std::size_t(24) * 1600 * 1200 * 4);
}

}  // namespace
}  // namespace bc
