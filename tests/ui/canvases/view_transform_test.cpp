// Picture pixels to widget pixels and back, without a widget.
#include "ui/canvases/view_transform.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bc {
namespace {

struct FitCase {
    std::string name;
    QSizeF picture, widget;
    double scale;
    QPointF offset;
};

TEST(ViewTransform, FitsThePictureInsideAnEightPixelMarginAndCentresIt) {
    const std::vector<FitCase> cases = {
        // wider than the widget's shape: the width decides, bands above and below
        {"wider picture", {6000, 4000}, {1016, 1016}, 1000.0 / 6000, {8, 8 + (1000 - 4000 / 6.0) / 2}},
        // taller: the height decides, bands left and right
        {"taller picture", {4000, 6000}, {816, 616}, 600.0 / 6000, {(816 - 400) / 2.0, 8}},
        // a small picture is enlarged to fill the widget
        {"small picture enlarged", {100, 200}, {416, 416}, 2.0, {(416 - 200) / 2.0, 8}},
        // no picture: scale 1 and the origin at the widget's centre
        {"no picture", {0, 0}, {400, 300}, 1.0, {200, 150}},
        {"negative picture", {-5, 10}, {400, 300}, 1.0, {200, 145}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewTransform t = ViewTransform::fit(c.picture, c.widget);
        EXPECT_NEAR(t.scale, c.scale, 1e-12);
        EXPECT_NEAR(t.offset.x(), c.offset.x(), 1e-9);
        EXPECT_NEAR(t.offset.y(), c.offset.y(), 1e-9);
    }
}

TEST(ViewTransform, AWidgetTooSmallForThePictureStillMapsBothWays) {
    for (QSizeF widget : {QSizeF(0, 0), QSizeF(16, 500), QSizeF(10, 10)}) {
        SCOPED_TRACE(testing::Message() << widget.width() << " x " << widget.height());
        const ViewTransform t = ViewTransform::fit({3000, 4000}, widget);
        EXPECT_GT(t.scale, 0.0);
        EXPECT_NEAR(t.scale, 1.0 / 4000, 1e-15);  // the longer side drawn 1 pixel long
        const QPointF back = t.to_picture(t.to_widget(QPointF(1234, 567)));
        EXPECT_NEAR(back.x(), 1234, 1e-6);
        EXPECT_NEAR(back.y(), 567, 1e-6);
    }
}

TEST(ViewTransform, MapsRectanglesAndPointsAndRoundTrips) {
    // A 24-megapixel portrait on a 1000 x 800 canvas: scale 784 / 6000.
    const ViewTransform t = ViewTransform::fit({4000, 6000}, {1000, 800});
    const double s = 784.0 / 6000;
    ASSERT_NEAR(t.scale, s, 1e-12);
    const QPointF origin((1000 - 4000 * s) / 2, 8);
    EXPECT_NEAR(t.offset.x(), origin.x(), 1e-9);

    const QRectF r = t.to_widget(Rect{1000, 1500, 800, 1000});
    EXPECT_NEAR(r.x(), origin.x() + 1000 * s, 1e-9);
    EXPECT_NEAR(r.y(), origin.y() + 1500 * s, 1e-9);
    EXPECT_NEAR(r.width(), 800 * s, 1e-9);
    EXPECT_NEAR(r.height(), 1000 * s, 1e-9);

    const Rect back = t.to_picture(r);
    EXPECT_NEAR(back.x, 1000, 1e-9);
    EXPECT_NEAR(back.y, 1500, 1e-9);
    EXPECT_NEAR(back.w, 800, 1e-9);
    EXPECT_NEAR(back.h, 1000, 1e-9);

    // Widget point -> picture -> widget.
    for (QPointF p : {QPointF(0, 0), QPointF(500, 400), QPointF(999.5, 799.5), QPointF(-20, 900)}) {
        const QPointF again = t.to_widget(t.to_picture(p));
        EXPECT_NEAR(again.x(), p.x(), 1e-9);
        EXPECT_NEAR(again.y(), p.y(), 1e-9);
    }
    // The picture's corners land on the fitted picture's edges.
    const QPointF bottom_right = t.to_widget(QPointF(4000, 6000));
    EXPECT_NEAR(bottom_right.x(), 1000 - origin.x(), 1e-9);
    EXPECT_NEAR(bottom_right.y(), 792, 1e-9);
}

TEST(PictureSize, PrefersTheStoredSizeThenTheFileThenThePixmap) {
    EXPECT_EQ(picture_size(3000, 4000, {600, 800}, {1200, 1600}), QSizeF(3000, 4000));
    EXPECT_EQ(picture_size(0, 4000, {4000, 6000}, {1067, 1600}), QSizeF(4000, 6000));
    EXPECT_EQ(picture_size(0, 0, {}, {1067, 1600}), QSizeF(1067, 1600));
    EXPECT_EQ(picture_size(-1, -1, {}, {}), QSizeF(0, 0));
}

}  // namespace
}  // namespace bc
