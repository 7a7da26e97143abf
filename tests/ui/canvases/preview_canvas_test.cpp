// The composite preview driven offscreen with real mouse events: it lays out
// a class exactly as the job record does, and its drags (a teacher onto a
// seat, a free nudge, a portrait swap) end in the signals the page records.
#include "ui/canvases/preview_canvas.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/project/project.h"
#include "core/sheets/class_job_record.h"
#include "tests/ui/controls/widget_test.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

// Builds an item already marked included and analysed, so a test can lay it out without running
// any analysis. The path is only put together from the name; no image is written here.
CropItem person(const QString& name, bool staff) {
    CropItem item;
    item.path = "/photos/3A/" + name + ".jpg";
    item.name = name;
    item.included = true;
    item.analysed = true;
    item.role = staff ? ROLE_STAFF : ROLE_LEARNER;
    return item;
}

// Eight learners and one teacher, the teacher last in the class.
class PreviewCanvasTest : public test::WidgetTest {
protected:
    // The base fixture is set up first, before any widget is made. The learners take indices 0 to
    // 7 and the teacher index 8, which the tests use as plain numbers, so a change to the order or
    // count here must be carried into them.
    void SetUp() override {
        test::WidgetTest::SetUp();
        ClassJob job;
        job.name = "3A";
        for (int i = 0; i < 8; ++i) job.items.push_back(person(QString("Learner %1").arg(i), false));
        job.items.push_back(person("Ms Bell", true));
        project.classes.push_back(job);
        project.settings.layout.labels.enabled = true;
        canvas = std::make_unique<PreviewCanvas>(&project);
        canvas->resize(900, 660);
        load();
    }
    // A reference into the project, not a copy: SetUp pushed its local job by value, so later
    // edits have to go through this to reach what the canvas is given.
    ClassJob& job() { return project.classes[0]; }
    // Hands the canvas its inputs, title and artboard size again. Call it after changing the job
    // or the layout settings. It ends with a paint because the tests go on to read last_grid and
    // last_view.
    void load() {
        canvas->inputs = sheet_inputs(job(), project.settings.layout);
        canvas->title_text = job().display_title(project.settings.layout.text);
        canvas->canvas = project.settings.layout.artboard.size_px();
        repaint();
    }
    // Paints once, shown or not (grab renders a hidden widget too).
    void repaint() { (void)canvas->grab(); }
    void show_canvas() {
        show(*canvas);
        repaint();
    }
    QPoint widget_point(double x, double y) const { return canvas->last_view().to_widget(QPointF(x, y)).toPoint(); }
    // Dereferences the last grid unchecked, so a layout must have been painted and the index must
    // lie within its portraits. The result is rounded to a whole widget pixel.
    QPoint centre_of(int index) const {
        const Rect& r = canvas->last_grid()->portraits[std::size_t(index)];
        return widget_point(r.cx(), r.cy());
    }
    // Declared before the canvas, which holds its address, so that it is destroyed after the
    // canvas.
    Project project;
    std::unique_ptr<PreviewCanvas> canvas;
};

// Compares two routes to the same rectangles: the grid the canvas painted and the record from
// build_class_job, both fed the same job, settings and artboard size.
TEST_F(PreviewCanvasTest, DrawsTheRectanglesOfTheJobRecord) {
    struct Case {
        const char* name;
        QString sheet;
        QString place;
        bool pin_teacher;
    };
    const std::vector<Case> cases = {
        {"class sheet, teacher above", "class", "above", false},
        {"class sheet, teacher left", "class", "left", false},
        {"class sheet, teacher pinned", "class", "above", true},
        {"team pyramid", "team", "below", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.settings.layout.sheet_mode = c.sheet;
        job().staff_place = c.place;
        // The cases share one job, so both pin fields are cleared as well as set; otherwise the
        // pin of the third case would carry over into the team pyramid.
        job().items[8].team_row = c.pin_teacher ? std::optional<int>(1) : std::nullopt;
        job().items[8].team_col = c.pin_teacher ? std::optional<int>(2) : std::nullopt;
        // The unpinned cases carry a sideways nudge of 40, so the comparison also covers a teacher
        // moved off the computed place.
        job().items[8].staff_dx = c.pin_teacher ? 0.0 : 40.0;
        load();
        ASSERT_TRUE(canvas->last_grid().has_value());
        QStringList files;
        for (int i = 0; i < 9; ++i) files << QString("/out/%1.jpg").arg(i);
        const ordered_json record = build_class_job(job(), files, canvas->canvas, project.settings);
        const Grid& grid = *canvas->last_grid();
        ASSERT_EQ(record["portraits"].size(), grid.portraits.size());
        for (std::size_t i = 0; i < grid.portraits.size(); ++i) {
            const ordered_json& r = record["portraits"][i]["rect"];
            // The record stores x, y, width and height in that order. A tolerance of 0.006 admits
            // a value rounded to two decimals, which is off by at most 0.005.
            EXPECT_NEAR(r[0].get<double>(), grid.portraits[i].x, 0.006) << i;
            EXPECT_NEAR(r[1].get<double>(), grid.portraits[i].y, 0.006) << i;
            EXPECT_NEAR(r[2].get<double>(), grid.portraits[i].w, 0.006) << i;
            EXPECT_NEAR(r[3].get<double>(), grid.portraits[i].h, 0.006) << i;
        }
    }
}

TEST_F(PreviewCanvasTest, TeacherDroppedOnASeatIsPlacedThere) {
    show_canvas();
    QSignalSpy placed(canvas.get(), &PreviewCanvas::staffPlaced);
    QSignalSpy dragged(canvas.get(), &PreviewCanvas::staffDragged);
    // Copied rather than referenced, because the expected seat is compared after the drag, when a
    // repaint may have replaced the grid.
    const Slot target = canvas->last_grid()->slots[4];
    ASSERT_TRUE(target.valid());
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, centre_of(8));
    ASSERT_EQ(canvas->dragged(), 8);
    QTest::mouseMove(canvas.get(), centre_of(4));
    EXPECT_TRUE(canvas->reflowing());
    ASSERT_EQ(canvas->guides().size(), 2u);
    // While the pointer is over the group the others make room: the solved
    // layout seats the teacher where the learner was.
    EXPECT_EQ(canvas->solve().slots[8], target);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, centre_of(4));
    // A drop on a seat reports the item index, row and column, and must not also count as a free
    // nudge.
    ASSERT_EQ(placed.count(), 1);
    EXPECT_EQ(placed[0][0].toInt(), 8);
    EXPECT_EQ(placed[0][1].toInt(), target.row);
    EXPECT_EQ(placed[0][2].toInt(), target.col);
    EXPECT_EQ(dragged.count(), 0);
    EXPECT_FALSE(canvas->dragged().has_value());
    EXPECT_TRUE(canvas->guides().empty());
}

TEST_F(PreviewCanvasTest, TeacherDraggedAwayFromTheGroupIsNudged) {
    show_canvas();
    QSignalSpy placed(canvas.get(), &PreviewCanvas::staffPlaced);
    QSignalSpy dragged(canvas.get(), &PreviewCanvas::staffDragged);
    const QPoint start = centre_of(8);
    const double scale = canvas->last_view().scale;
    // Up and away from every learner: no cell under the pointer.
    const Rect teacher = canvas->last_grid()->portraits[8];
    // The distance is 30% of the teacher's height in widget pixels, but at least 20. With a height
    // of 200 and a scale of 0.25, 0.3 x 200 x 0.25 gives 15, so the pointer moves up 20 pixels.
    const QPoint end = start + QPoint(0, -int(std::max(20.0, teacher.h * 0.3 * scale)));
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, start);
    QTest::mouseMove(canvas.get(), end);
    EXPECT_FALSE(canvas->reflowing());
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, end);
    EXPECT_EQ(placed.count(), 0);
    ASSERT_EQ(dragged.count(), 1);
    EXPECT_EQ(dragged[0][0].toInt(), 8);
    EXPECT_NEAR(dragged[0][1].toDouble(), 0.0, 1e-9);
    // The nudge is reported in canvas units, so the pixel travel is divided by the scale: 20
    // pixels up at a scale of 0.25 is -80. The x part is zero because both points share the same
    // x.
    EXPECT_NEAR(dragged[0][2].toDouble(), (end.y() - start.y()) / scale, 1e-6);

    // A release where it started sends nothing.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, start);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, start);
    EXPECT_EQ(dragged.count(), 1);
}

TEST_F(PreviewCanvasTest, LearnersMoveOnlyInThePortraitDragMode) {
    show_canvas();
    QSignalSpy edited(canvas.get(), &PreviewCanvas::slotsEdited);
    QSignalSpy placed(canvas.get(), &PreviewCanvas::staffPlaced);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, centre_of(0));
    EXPECT_FALSE(canvas->dragged().has_value());
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, centre_of(1));
    // Neither count can be negative, so a sum of zero means that neither signal was sent.
    EXPECT_EQ(edited.count() + placed.count(), 0);

    canvas->move_portraits = true;
    // With the teacher outside the cell grid every portrait is numbered
    // afresh at the press, in reading order.
    const std::vector<Slot> seats = preview_slots_at_press(*canvas->last_grid(), true);
    // Guards the premise of the expected seats: they are numbered afresh only because the teacher
    // has no valid seat in the grid.
    ASSERT_FALSE(canvas->last_grid()->slots[8].valid());
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, centre_of(0));
    ASSERT_EQ(canvas->dragged(), 0);
    QTest::mouseMove(canvas.get(), centre_of(1));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, centre_of(1));
    ASSERT_EQ(edited.count(), 1);
    const auto pins = edited[0][0].value<std::vector<Pin>>();
    // The signal carries one pin for each of the nine items, not just the two that moved. Items 0
    // and 1 exchange seats and item 2 keeps its own.
    ASSERT_EQ(pins.size(), 9u);
    EXPECT_EQ(pins[0], Pin(seats[1]));
    EXPECT_EQ(pins[1], Pin(seats[0]));
    EXPECT_EQ(pins[2], Pin(seats[2]));
    EXPECT_EQ(placed.count(), 0);

    // Dropped far outside the group: nothing.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, centre_of(0));
    const QPoint corner = widget_point(2, 2);
    QTest::mouseMove(canvas.get(), corner);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(edited.count(), 1);
}

// Whether any pixel of the caption colour lies inside a caption rectangle.
bool caption_drawn(const QImage& shot, const PreviewView& view, const Rect& label, const QColor& colour) {
    // The rectangle is widened to whole pixels and then clipped to the image, so pixelColor is
    // never asked for a point outside it. A caption wholly outside leaves an empty area, and the
    // answer is false.
    const QRect area = view.to_widget(label).toAlignedRect() & shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.pixelColor(x, y) == colour) return true;
    return false;
}

TEST_F(PreviewCanvasTest, CaptionsFollowTheirRoleSwitches) {
    project.settings.layout.labels.color = "#00ff00";  // a caption colour nothing else uses
    // The colour test is an exact match, so pixels blended at the edge of a letter do not count;
    // at least one must be fully covered.
    project.settings.layout.labels.size_pct = 3.0;
    const QColor green(0, 255, 0);
    struct Case {
        bool learners, staff;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << c.learners << c.staff);
        project.settings.layout.labels.enabled = c.learners;
        project.settings.layout.labels.staff_enabled = c.staff;
        load();
        const QImage shot = canvas->grab().toImage();
        const Grid& grid = *canvas->last_grid();
        // Caption rectangles exist for all nine items whichever switch is off, so the switches
        // have to be checked in the pixels and not by the number of labels.
        ASSERT_EQ(grid.labels.size(), 9u);
        EXPECT_EQ(caption_drawn(shot, canvas->last_view(), grid.labels[0], green), c.learners);
        EXPECT_EQ(caption_drawn(shot, canvas->last_view(), grid.labels[8], green), c.staff);
    }
}

TEST_F(PreviewCanvasTest, PaintsTheSheetAndOnlyTheWellWithoutAnArtboard) {
    project.settings.layout.labels.enabled = false;
    project.settings.layout.labels.staff_enabled = true;
    load();
    QImage shot = canvas->grab().toImage();
    const QPoint inside = centre_of(0);
    EXPECT_NE(shot.pixelColor(inside), theme::WELL);  // a placeholder portrait
    // Thumbnails are stretched into their rectangles.
    QImage red(20, 25, QImage::Format_RGB32);
    red.fill(theme::WARN);
    // Keyed by item index and picked up at the next paint without another load. The image is one
    // solid colour, so stretching it leaves that exact colour at the portrait's centre.
    canvas->thumbs[0] = QPixmap::fromImage(red);
    shot = canvas->grab().toImage();
    EXPECT_EQ(shot.pixelColor(inside), theme::WARN);

    // One zero dimension is enough to leave no artboard, even with a height of 2480. The points
    // checked lie near two opposite corners and at the middle of the 900 x 660 widget.
    canvas->canvas = PixelSize{0, 2480};
    shot = canvas->grab().toImage();
    for (const QPoint p : {QPoint(5, 5), QPoint(450, 330), QPoint(890, 650)})
        EXPECT_EQ(shot.pixelColor(p), theme::WELL);
}

}  // namespace
}  // namespace bc
