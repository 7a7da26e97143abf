// The Crops page offscreen on a small school made from the shared photos,
// driven with real mouse and key events: classes, the needs-a-look filter,
// the order and marks of the thumbnail column, include / exclude and roles on
// a selection, the portrait tools, hand edits on the canvas, re-framing,
// retakes, damaged files and stale thumbnails of a superseded class.
#include "ui/pages/review_page.h"

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "core/crops/crop_geometry.h"
#include "core/crops/portrait_analysis.h"
#include "core/imaging/image.h"
#include "core/project/project_file.h"
#include "core/project/scanner.h"
#include "tests/support/test_support.h"
#include "ui/canvases/crop_view.h"
#include "ui/canvases/framing_guide.h"
#include "ui/controls/slider_row.h"
#include "ui/theme/theme.h"
#include "ui/workers/preview_loader.h"
#include "ui/workers/thumb_worker.h"

namespace bc {
namespace {

// Qt allows one application object per process, so the first call makes it and later calls return
// the same one. It is deliberately not deleted. QApplication keeps a reference to argc and uses
// argv for its whole life, which is why both are static rather than locals.
QApplication* application() {
    static int argc = 1;
    static char name[] = "review_page_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A head in the upper middle of a w x h picture: found (a detector's) or the
// centred guess of a missed face.
Head head_for(int w, int h, bool found) {
    // Both kinds start from the same fallback box, so a found and a missed face differ only in
    // source, score and eye position, not in where the head lies. The eye line sits 45% down the
    // box: with top 100 and height 200, eye_y becomes 190.
    Head head = fallback_head(w, h);
    if (found) {
        head.source = QStringLiteral("yunet");
        head.score = 0.9;
        head.eye_y = head.top + head.height * 0.45;
        head.eye_dist = head.width * 0.4;
    }
    return head;
}

// Two classes of one grade: Grade 3/3A with five portraits (coffee has no
// face) and Grade 3/3B with three, every one analysed.
class ReviewPageTest : public ::testing::Test {
protected:
    // The order matters: the application must exist before any widget, and the classes must be in
    // the project before the page is built on it. A skip or a failed assertion returns early and
    // leaves page and both spies null.
    void SetUp() override {
        application();
        if (test::test_data_file(QStringLiteral("photos/obama.jpg")).isEmpty())
            GTEST_SKIP() << "shared test data not found: photos (set BRINDLECAST_TEST_DATA)";
        ASSERT_TRUE(dir.isValid());
        add_class(QStringLiteral("3A"), {"obama.jpg", "biden.jpg", "astronaut.png", "coffee.png", "camera.png"});
        add_class(QStringLiteral("3B"), {"obama2.jpg", "alex-lacamoire.png", "obama_small.jpg"});
        page = std::make_unique<ReviewPage>(project);
        page->resize(1500, 950);
        page->show();
        // The spies are connected after the page is built and shown, so the counts in the tests
        // leave out whatever was emitted during construction.
        status = std::make_unique<QSignalSpy>(page.get(), &ReviewPage::statusMessage);
        edited = std::make_unique<QSignalSpy>(page.get(), &ReviewPage::projectEdited);
    }

    void TearDown() override {
        // The spies go before the page they watch. Resetting a null pointer does nothing, so this
        // also works after a skipped SetUp. CACHE outlives the fixture and is emptied so that its
        // entries do not carry over into the next test.
        status.reset();
        edited.reset();
        page.reset();
        CACHE.clear();
    }

    // The photos are copied into the temporary folder, so items point at the copies and not at the
    // shared data. Only coffee.png is given a missed face; every other file name gets a found one.
    ClassJob& add_class(const QString& name, const std::vector<const char*>& files) {
        ClassJob job;
        job.name = name;
        job.folder = dir.filePath(QStringLiteral("Grade 3/") + name);
        QDir().mkpath(job.folder);
        for (const char* file : files) {
            const QString to = job.folder + QLatin1Char('/') + QLatin1String(file);
            QFile::copy(test::test_data_file(QStringLiteral("photos/") + QLatin1String(file)), to);
            job.items.push_back(analysed_item(to, QLatin1String(file) != QLatin1String("coffee.png")));
        }
        return project.classes.push_back(std::move(job));
    }

    // Fills in by hand what an analysis would leave behind, so no detector runs and the head is
    // known. The head must be set before compute_crop, which dereferences it, and the rectangle
    // reflects the crop settings in force at this moment.
    CropItem analysed_item(const QString& path, bool found) {
        CropItem item;
        item.path = path;
        item.name = learner_name(path);
        const ImageSize size = read_upright_size(path);
        item.img_w = size.width;
        item.img_h = size.height;
        item.head = head_for(size.width, size.height, found);
        item.rect = compute_crop(*item.head, size.width, size.height, project.settings.crop);
        item.analysed = true;
        return item;
    }

    ClassJob& a() { return project.classes[0]; }
    ClassJob& b() { return project.classes[1]; }
    QListWidget* list() const { return page->list(); }
    int rows() const { return list()->count(); }
    QString row_text(int row) const { return list()->item(row)->text(); }

    // Allows the worker up to 20 seconds, then runs the event loop once more for anything still
    // queued. A failed ASSERT here leaves only this helper; the calling test is marked failed but
    // carries on.
    void wait_thumbnails() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->making_thumbnails(); }, 20000));
        QApplication::processEvents();
    }

    // Clicks a thumbnail with the given modifiers.
    void click_row(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Scrolling comes first because visualItemRect is in viewport coordinates: a row scrolled
        // out of sight would give a point outside the viewport. The click goes to the viewport,
        // since that is the widget which receives an item view's mouse events.
        list()->scrollToItem(list()->item(row));
        const QPoint at = list()->visualItemRect(list()->item(row)).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, at);
    }
    void click(QWidget* widget) {
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }
    // A check box toggles when its indicator is clicked.
    void click_box(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }

    // The signal carries the text as argument 0 and the warning flag as argument 1. With nothing
    // reported yet, the text is empty and the flag false, so both helpers can be called at any
    // time.
    QString last_status() const { return status->isEmpty() ? QString() : status->last()[0].toString(); }
    bool last_warn() const { return !status->isEmpty() && status->last()[1].toBool(); }
    // Matches by address, so the argument must be the item inside the project and not a copy of
    // it. Gives -1 when the item is not in the list at present, for example when the filter hides
    // it.
    int row_of(const CropItem& item) const {
        const auto& v = page->visible_items();
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == &item) return int(i);
        return -1;
    }

    // Members are destroyed in reverse order, so the spies and the page go before the project they
    // refer to, and the temporary folder with its photos goes last.
    QTemporaryDir dir;
    Project project;
    std::unique_ptr<ReviewPage> page;
    std::unique_ptr<QSignalSpy> status;
    std::unique_ptr<QSignalSpy> edited;
};

TEST_F(ReviewPageTest, ThreePanesAndTheClassListOfTheSelectedClasses) {
    QSplitter* split = page->splitter();
    ASSERT_EQ(split->count(), 3);
    EXPECT_EQ(split->objectName(), QStringLiteral("SectionSplit"));
    EXPECT_EQ(split->widget(0)->objectName(), QStringLiteral("Filmstrip"));
    EXPECT_EQ(split->widget(1)->objectName(), QStringLiteral("SideRail"));
    EXPECT_EQ(split->widget(2)->objectName(), QStringLiteral("Canvas"));
    page->arrange(QStringLiteral("bench"));  // again: the same arrangement
    ASSERT_EQ(split->count(), 3);
    EXPECT_EQ(split->widget(2)->objectName(), QStringLiteral("Canvas"));
    EXPECT_EQ(list()->iconSize(), QSize(158, 132));
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Changing the flag alone does not touch the combo box; refresh_classes must run after each
    // change for the class to leave or join the list.
    b().selected = false;
    page->refresh_classes();
    ASSERT_EQ(page->class_combo()->count(), 1);
    b().selected = true;
    page->refresh_classes();
    ASSERT_EQ(page->class_combo()->count(), 2);
    // The visible text carries the image count, while the plain class name is kept as item data,
    // so the label can change without affecting which class an entry stands for.
    EXPECT_EQ(page->class_combo()->itemText(0), QStringLiteral("3A  —  5 images"));
    EXPECT_EQ(page->class_combo()->itemData(1).toString(), QStringLiteral("3B"));
    EXPECT_EQ(page->job(), &a());
    EXPECT_EQ(rows(), 5);

    // Switching class with the keyboard on the combo box.
    page->class_combo()->setFocus();
    QTest::keyClick(page->class_combo(), Qt::Key_Down);
    EXPECT_EQ(page->job(), &b());
    ASSERT_EQ(rows(), 3);
    wait_thumbnails();
    // The thumbnails use the full 132 pixel height of the icon area but only 105 of its 158 pixels
    // of width. The unmarked pixmap is also kept under UserRole on the list item, and both copies
    // must have the same size.
    for (int row = 0; row < rows(); ++row) {
        EXPECT_EQ(page->thumbnail(row).size(), QSize(105, 132)) << row;
        EXPECT_EQ(list()->item(row)->data(Qt::UserRole).value<QPixmap>().size(), QSize(105, 132));
    }
    EXPECT_FALSE(page->progress()->isVisible());
    EXPECT_EQ(page->view()->item(), page->visible_items()[0]);
    EXPECT_TRUE(page->tally_label()->text().startsWith(
        QStringLiteral("3 images.\n0 teachers/coaches, 0 still flagged, 0 hand edited.\nRun Keep one")));
}

TEST_F(ReviewPageTest, NeedsALookFilterListsOnlyFlaggedPortraitsAndMissedFacesLead) {
    page->refresh_classes();
    ASSERT_EQ(rows(), 5);
    EXPECT_EQ(row_text(0), QStringLiteral("Coffee  ⚠"));  // the missed face first
    EXPECT_EQ(list()->item(0)->foreground().color(), theme::WARN);
    EXPECT_EQ(page->caption()->text(), QStringLiteral("Coffee   ·   coffee.png   ·   no face found — centred guess"));
    // No row has been clicked yet: the refresh by itself makes the first row current and reports
    // its missed face as a warning.
    EXPECT_TRUE(last_warn());

    click_box(page->attention_box());
    ASSERT_TRUE(page->attention_box()->isChecked());
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(page->visible_items()[0]->name, QStringLiteral("Coffee"));

    // In a class with nothing flagged the list is empty and the canvas shows its hint.
    page->class_combo()->setCurrentIndex(1);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(page->view()->item(), nullptr);
    EXPECT_TRUE(page->caption()->text().isEmpty());
    // With nothing selected the button only reports a hint. The edit count must stay at 0, or the
    // project would count as changed although no portrait was.
    click(page->exclude_selected_button());
    EXPECT_EQ(last_status(), ReviewPage::SELECT_FIRST);
    EXPECT_TRUE(last_warn());
    EXPECT_EQ(edited->count(), 0);

    // The box was still ticked after the class changed, so the filter belongs to the page and not
    // to one class. Clearing it brings back all three rows of 3B.
    click_box(page->attention_box());
    EXPECT_EQ(rows(), 3);
}

TEST_F(ReviewPageTest, KeptShotsLeadTheirExtrasAndCarryTheirMarks) {
    // Two individuals of two shots each after matching, one portrait unmatched.
    a().duplicates_checked = a().keep_one = true;
    // The index is the position in SetUp's file list, not a row of the thumbnail column. An extra
    // is both left out and flagged extra_shot. Index 3, Coffee, is not marked and so stays outside
    // the groups.
    auto mark = [&](int index, int group, bool kept) {
        CropItem& item = a().items[size_t(index)];
        item.group_id = group;
        item.included = kept;
        item.extra_shot = !kept;
    };
    mark(0, 2, false);  // Obama: extra of group 2
    mark(1, 2, true);   // Biden: kept of group 2
    mark(2, 1, true);   // Astronaut: kept of group 1
    mark(4, 1, false);  // Camera: extra of group 1
    page->refresh_classes();
    wait_thumbnails();
    ASSERT_EQ(rows(), 5);
    // Groups come in ascending number, each with its kept shot first, and the unmatched portrait
    // comes last. Biden therefore leads Obama in group 2, and Coffee no longer heads the list
    // although its face is still missing.
    EXPECT_EQ(row_text(0), QStringLiteral("Astronaut\nkept"));
    EXPECT_EQ(row_text(1), QStringLiteral("Camera\nextra"));
    EXPECT_EQ(row_text(2), QStringLiteral("Biden\nkept"));
    EXPECT_EQ(row_text(3), QStringLiteral("Obama\nextra"));
    EXPECT_EQ(row_text(4), QStringLiteral("Coffee  ⚠"));

    // The sampled point is 3 pixels from the left edge and well clear of the corners, where a kept
    // shot has its accent coloured frame. The same point on the extra must not have that colour.
    const QImage kept = list()->item(0)->icon().pixmap(QSize(105, 132)).toImage();
    EXPECT_EQ(kept.pixelColor(3, 60).rgb(), theme::ACCENT.rgb());
    const QImage extra = list()->item(1)->icon().pixmap(QSize(105, 132)).toImage();
    // This is the stored thumbnail, not the icon. It has to stay opaque, because the fading
    // belongs to the icon alone: 0.7 of 255 is about 178, below the limit of 200 used for the
    // icon.
    const QImage raw = page->thumbnail(1).toImage();
    EXPECT_NE(extra.pixelColor(3, 60).rgb(), theme::ACCENT.rgb());
    EXPECT_LT(extra.pixelColor(50, 60).alpha(), 200);  // drawn at 0.7
    EXPECT_EQ(raw.pixelColor(50, 60).alpha(), 255);
    EXPECT_TRUE(
        page->tally_label()->text().endsWith(QStringLiteral("2 extra images of the same individual set aside.")));

    // Including an extra with the portrait's box makes it an ordinary shot.
    click_row(1);
    click_box(page->include_box());
    // Both flags must change together; an included portrait still flagged as an extra would keep
    // its extra mark. The row stays in second place because its group number is unchanged.
    EXPECT_TRUE(a().items[4].included);
    EXPECT_FALSE(a().items[4].extra_shot);
    EXPECT_EQ(row_text(1), QStringLiteral("Camera\nkept"));
    EXPECT_EQ(edited->count(), 1);
}

TEST_F(ReviewPageTest, IncludeExcludeAndRolesApplyToTheSelection) {
    page->refresh_classes();
    click_row(1);
    // Control adds row 3 to the selection and makes it the current item, while row 1 stays
    // selected. The single-portrait controls then show row 3, and the buttons for the selection
    // act on both.
    click_row(3, Qt::ControlModifier);
    ASSERT_EQ(list()->selectionModel()->selectedIndexes().size(), 2);
    // The pointers are taken before any button is pressed, so the later checks follow the two
    // portraits themselves and not whatever stands in those rows.
    CropItem* first = page->visible_items()[1];
    CropItem* second = page->visible_items()[3];

    click(page->exclude_selected_button());
    EXPECT_FALSE(first->included);
    EXPECT_FALSE(second->included);
    EXPECT_EQ(last_status(), QStringLiteral("Excluded 2 portraits."));
    EXPECT_FALSE(last_warn());
    EXPECT_TRUE(row_text(1).endsWith(QStringLiteral("\nleft out")));
    EXPECT_FALSE(page->include_box()->isChecked());  // the current item is left out
    EXPECT_TRUE(page->class_combo()->itemText(0).startsWith(QStringLiteral("3A  —  ")));
    // Only a minimum is checked, as one batch may signal more than once. The number is kept so
    // that the end of the test can show that the later steps signalled edits too.
    const int edits = int(edited->count());
    EXPECT_GE(edits, 1);

    // Roles can be set on portraits that are left out. Their row text keeps showing the left-out
    // mark, and the teacher suffix appears once they are included again.
    click(page->staff_selected_button());
    EXPECT_TRUE(first->is_staff());
    EXPECT_TRUE(second->is_staff());
    EXPECT_EQ(last_status(), QStringLiteral("Marked 2 as teacher / coach."));
    EXPECT_TRUE(page->staff_box()->isChecked());
    EXPECT_TRUE(page->size_row()->isVisible());
    // Left out: no " (teacher)".
    EXPECT_FALSE(row_text(1).contains(QStringLiteral("(teacher)")));

    click(page->include_selected_button());
    EXPECT_EQ(last_status(), QStringLiteral("Included 2 portraits."));
    EXPECT_TRUE(row_text(1).endsWith(QStringLiteral(" (teacher)")));
    EXPECT_NE(page->tally_label()->text().indexOf(QStringLiteral("\n2 teachers/coaches, ")), -1);

    // One row only: the singular.
    click_row(3);
    // The plain click before this replaced the selection with row 3 alone. Only the second
    // portrait turns back into a student, and the first remains the one teacher in the tally.
    click(page->student_selected_button());
    EXPECT_FALSE(second->is_staff());
    EXPECT_EQ(last_status(), QStringLiteral("Marked 1 as student."));
    EXPECT_NE(page->tally_label()->text().indexOf(QStringLiteral("\n1 teacher/coach, ")), -1);
    EXPECT_FALSE(page->size_row()->isVisible());
    EXPECT_GT(edited->count(), edits);
}

TEST_F(ReviewPageTest, TeacherBoxSizeAndPrintedName) {
    // This is the size for the whole class. The item has its own optional staff_scale, and while
    // that is empty the size row falls back to this 120.
    a().staff_scale = 120.0;
    page->refresh_classes();
    click_row(1);
    CropItem* item = page->current_item();
    ASSERT_NE(item, nullptr);
    const QString stem = file_stem(item->path);
    EXPECT_FALSE(page->size_row()->isVisible());

    click_box(page->staff_box());
    EXPECT_TRUE(item->is_staff());
    ASSERT_TRUE(page->size_row()->isVisible());
    EXPECT_DOUBLE_EQ(page->size_row()->value(), 120.0);  // the class's size
    EXPECT_TRUE(row_text(1).endsWith(QStringLiteral(" (teacher)")));

    // The size field, typed: kept within 50 ... 250.
    QDoubleSpinBox* field = page->size_row()->field();
    field->setFocus();
    field->selectAll();
    // The text replaces the selected old value, and Return commits it. From then on the item holds
    // its own 185 and no longer follows the class; one press of the increase button adds 5, giving
    // 190.
    QTest::keyClicks(field, QStringLiteral("185"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(item->staff_scale.has_value());
    EXPECT_DOUBLE_EQ(*item->staff_scale, 185.0);
    click(page->size_row()->increase_button());
    EXPECT_DOUBLE_EQ(*item->staff_scale, 190.0);

    // A printed name; the file's own name clears the override again.
    QLineEdit* name = page->name_edit();
    EXPECT_EQ(name->text(), item->printed_name());
    name->setFocus();
    name->selectAll();
    // The spaces at both ends are typed on purpose: the stored override is trimmed, and it is
    // updated while typing, without Return.
    QTest::keyClicks(name, QStringLiteral("  Mrs Teacher Bell "));
    EXPECT_EQ(item->name_override, QStringLiteral("Mrs Teacher Bell"));
    EXPECT_EQ(row_text(1), QStringLiteral("Mrs Teacher Bell"));  // names a teacher already
    name->selectAll();
    QTest::keyClicks(name, stem);
    EXPECT_TRUE(item->name_override.isEmpty());
    EXPECT_EQ(item->printed_name(), stem);
    name->selectAll();
    // An emptied field also means no override, so a portrait cannot end up with a blank name
    // stored.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_TRUE(item->name_override.isEmpty());
    EXPECT_GE(edited->count(), 5);
}

TEST_F(ReviewPageTest, PreviousAndNextStayWithinTheList) {
    page->refresh_classes();
    EXPECT_EQ(list()->currentRow(), 0);
    click(page->previous_button());
    EXPECT_EQ(list()->currentRow(), 0);
    // Four steps lead from row 0 to the last row, 4. The other two clicks must do nothing, neither
    // wrapping to the start nor clearing the selection.
    for (int i = 0; i < 6; ++i) click(page->next_button());
    EXPECT_EQ(list()->currentRow(), 4);
    EXPECT_EQ(page->view()->item(), page->visible_items()[4]);
    EXPECT_TRUE(page->caption()->text().startsWith(page->visible_items()[4]->name + QStringLiteral("   ·   ")));
    click(page->previous_button());
    EXPECT_EQ(list()->currentRow(), 3);
}

TEST_F(ReviewPageTest, AHandEditOnTheCanvasMarksTheItemAndReCutsItsThumbnail) {
    page->refresh_classes();
    wait_thumbnails();
    click_row(1);
    CropItem* item = page->current_item();
    const Rect before = item->rect;
    const QImage thumb_before = page->thumbnail(1).toImage();
    // Cleared so that the counts below are exact: 1 after the drag, 2 after the zoom and 3 after
    // the reset.
    edited->clear();

    CropView* view = page->view();
    // The crop rectangle is in picture pixels and the mouse events are in widget pixels. The
    // transform turns the centre of the crop into the point to press, which starts a move of the
    // whole rectangle.
    const ViewTransform t = view->view_transform();
    const QPoint from = t.to_widget(QPointF(before.cx(), before.y + before.h / 2)).toPoint();
    const QPoint to = from + QPoint(40, 25);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    // The drag has two moves and a release, yet must count as one edit, so the signal marks the
    // finished gesture and not each mouse move.
    QTest::mouseMove(view, from + QPoint(20, 12));
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);

    EXPECT_TRUE(item->manual);
    EXPECT_NE(item->rect, before);
    EXPECT_EQ(edited->count(), 1);
    EXPECT_TRUE(page->caption()->text().endsWith(QStringLiteral("hand edited")));
    EXPECT_EQ(last_status(), QStringLiteral("hand edited"));
    EXPECT_FALSE(last_warn());
    EXPECT_EQ(page->thumbnail(1).height(), THUMB_H);
    // There is no wait for the worker here: the edited portrait's thumbnail is cut again at once,
    // before the release returns.
    EXPECT_NE(page->thumbnail(1).toImage(), thumb_before);
    EXPECT_NE(page->tally_label()->text().indexOf(QStringLiteral("1 hand edited.")), -1);

    // Zoom and reset from the rail's buttons.
    const Rect moved = item->rect;
    click(page->zoom_in_button());
    // Zooming in makes the crop rectangle smaller, as less of the picture then fills the same
    // portrait.
    EXPECT_LT(item->rect.w, moved.w);
    click(page->reset_button());
    EXPECT_FALSE(item->manual);
    // Exact equality works because the reset runs the same calculation on the same head, picture
    // size and settings.
    EXPECT_EQ(item->rect, compute_crop(*item->head, item->img_w, item->img_h, project.settings.crop));
    EXPECT_EQ(edited->count(), 3);
}

TEST_F(ReviewPageTest, CropTypeReframesAutomaticPortraitsOfTheWholeSchoolAndKeepsHandEdits) {
    page->refresh_classes();
    wait_thumbnails();
    CropItem& hand = a().items[0];
    hand.manual = true;
    hand.rect = {10, 20, 300, 375};
    // 3B is not on screen, so a change to this rectangle shows that the re-framing covers the
    // whole project and not just the visible list.
    const Rect other_before = b().items[1].rect;
    const QImage thumb_before = page->thumbnail(row_of(a().items[1])).toImage();

    QComboBox* modes = page->crop_mode_combo();
    modes->setFocus();
    QTest::keyClick(modes, Qt::Key_Up);  // torso -> face
    EXPECT_EQ(project.settings.crop.mode_key(), QStringLiteral("face"));
    EXPECT_EQ(last_status(), QStringLiteral("Crop type set to Face crop."));
    // The re-framing message is not the last one, since the crop type message follows it, so all
    // recorded messages are searched. The 7 is five portraits in 3A plus three in 3B, less the one
    // hand edit.
    bool reframed = false;
    for (const QList<QVariant>& args : *status)
        if (args[0].toString() ==
            QStringLiteral("Re-framed 7 automatic portraits across the school (hand edits kept)."))
            reframed = true;
    EXPECT_TRUE(reframed);
    EXPECT_EQ(hand.rect, (Rect{10, 20, 300, 375}));
    EXPECT_NE(b().items[1].rect, other_before);  // a class not shown
    EXPECT_EQ(b().items[1].rect,
              compute_crop(*b().items[1].head, b().items[1].img_w, b().items[1].img_h, project.settings.crop));
    // Unlike a single hand edit, a re-framing has its thumbnails made by the worker, so the new
    // picture can only be compared after waiting.
    wait_thumbnails();
    EXPECT_NE(page->thumbnail(row_of(a().items[1])).toImage(), thumb_before);

    // The picker follows the settings without re-framing.
    project.settings.crop.apply_crop_mode(QStringLiteral("full"));
    status->clear();
    page->_sync_crop_mode_picker();
    EXPECT_EQ(modes->currentData().toString(), QStringLiteral("full"));
    EXPECT_TRUE(status->isEmpty());

    // Discard hand edits of the shown class.
    click(page->discard_button());
    EXPECT_FALSE(hand.manual);
    // The expected rectangle uses the full mode set directly in the settings above, not the face
    // mode picked earlier: discarding re-frames with whatever the settings hold now.
    EXPECT_EQ(hand.rect, compute_crop(*hand.head, hand.img_w, hand.img_h, project.settings.crop));
    EXPECT_EQ(last_status(), QStringLiteral("Hand edits discarded for this class."));

    // The grade: both classes sit in "Grade 3".
    click(page->grade_button());
    // The count is now 8 and not 7, because the discarded hand edit has made that portrait
    // automatic again.
    EXPECT_EQ(last_status(), QStringLiteral("Re-framed 8 automatic portraits across 2 classes in Grade 3."));
}

// The wheel scrolls the side rail over its pickers; only a picker with the
// focus takes it.
TEST_F(ReviewPageTest, ScrollingTheRailNeverChangesTheCropTypeOrTheFraming) {
    page->refresh_classes();
    const CropSettings before = project.settings.crop;
    // Sends one notch downwards straight to the widget. sendEvent delivers it before returning, so
    // the settings can be checked on the next line without waiting.
    auto wheel = [](QWidget* w) {
        const QPointF pos(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    };
    // Moves the focus away from the pickers first; a focused combo box would accept the wheel and
    // change the crop type.
    page->list()->setFocus();
    wheel(page->crop_mode_combo());
    wheel(page->guide());
    EXPECT_EQ(project.settings.crop, before);
    EXPECT_EQ(edited->count(), 0);

    page->crop_mode_combo()->setFocus();
    wheel(page->crop_mode_combo());
    // The same event does change the mode once the picker has the focus. This also shows that the
    // unchanged settings above were not just the result of an event that has no effect.
    EXPECT_NE(project.settings.crop.mode_key(), before.mode_key());
    EXPECT_GE(edited->count(), 1);
}

// The retake is read on a worker: the click returns before the file is
// analysed, and the result is applied when it comes back.
TEST_F(ReviewPageTest, ReplaceWithARetakeKeepsTheSeat) {
    page->refresh_classes();
    click_row(2);
    CropItem* item = page->current_item();
    const auto seat = a().items.index_of(item);
    ASSERT_TRUE(seat.has_value());
    item->manual = true;
    const QString old_path = item->path;
    const QString retake = dir.filePath(QStringLiteral("retake.jpg"));
    ASSERT_TRUE(QFile::copy(test::test_data_file(QStringLiteral("photos/obama.jpg")), retake));
    QString asked_title, asked_dir;
    QString answer = retake;
    page->choose_file = [&](QWidget*, const QString& title, const QString& folder, const QString&) {
        asked_title = title;
        asked_dir = folder;
        return answer;
    };
    const QString old_folder = QFileInfo(item->path).absolutePath();
    click(page->retake_button());
    EXPECT_EQ(asked_title, QStringLiteral("Replace with a retake"));
    EXPECT_EQ(asked_dir, old_folder);
    // Not analysed on this thread: nothing has changed yet.
    EXPECT_TRUE(page->reading_retake());
    EXPECT_EQ(item->path, old_path);
    EXPECT_TRUE(item->manual);
    EXPECT_EQ(last_status(), QStringLiteral("Reading the retake retake.jpg…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->reading_retake(); }, 30000));
    EXPECT_EQ(item->path, retake);
    EXPECT_FALSE(item->manual);
    EXPECT_TRUE(item->analysed);
    EXPECT_EQ(item->img_w, 910);
    EXPECT_EQ(a().items.index_of(item), seat);
    EXPECT_EQ(page->current_item(), item);
    EXPECT_EQ(page->view()->item(), item);
    EXPECT_TRUE(last_status().startsWith(QStringLiteral("Replaced "))) << last_status().toStdString();
    EXPECT_FALSE(last_warn());
    EXPECT_GE(edited->count(), 1);

    // A damaged retake: reported, and the portrait keeps its picture and frame.
    const CropItem before = *item;
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    ASSERT_TRUE(test::write_all(broken, QByteArray("\xff\xd8\xff\xe0 no more", 12)));
    answer = broken;
    const qsizetype edits = edited->count();
    click(page->retake_button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->reading_retake(); }, 30000));
    EXPECT_TRUE(last_status().startsWith(QStringLiteral("Could not read that retake: ")))
        << last_status().toStdString();
    EXPECT_TRUE(last_status().endsWith(QStringLiteral("The portrait keeps its previous picture.")));
    EXPECT_TRUE(last_warn());
    EXPECT_EQ(*item, before);
    EXPECT_EQ(item->img_w, 910);  // still its readable picture, at its size
    EXPECT_EQ(edited->count(), edits);

    // Cancelled: nothing changes.
    answer.clear();
    click(page->retake_button());
    EXPECT_FALSE(page->reading_retake());
    EXPECT_EQ(item->path, retake);
    EXPECT_EQ(edited->count(), edits);
}

// The portrait whose retake is being read leaves the job before the result
// is back: with the page told (set_project), and without (the classes
// replaced under it). Nothing is written anywhere and nothing crashes.
TEST_F(ReviewPageTest, ARetakeWhosePortraitLeftMeanwhileIsDropped) {
    const QString retake = dir.filePath(QStringLiteral("retake.jpg"));
    ASSERT_TRUE(QFile::copy(test::test_data_file(QStringLiteral("photos/obama.jpg")), retake));
    page->choose_file = [&](QWidget*, const QString&, const QString&, const QString&) { return retake; };
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "set_project" : "replaced under the page");
        page->refresh_classes();
        click_row(1);
        const QString kept_path = page->current_item()->path;
        click(page->retake_button());
        ASSERT_TRUE(page->reading_retake());
        // The same school scanned again: equal classes, new objects.
        StableList<ClassJob> again = project.classes;
        project.classes = std::move(again);
        if (told) page->set_project(project);
        const qsizetype edits = edited->count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->reading_retake(); }, 30000));
        if (told) {
            EXPECT_EQ(last_status(),
                      QStringLiteral("The portrait left the job before its retake was read; nothing was replaced."));
            EXPECT_EQ(edited->count(), edits);
            for (const ClassJob& job : project.classes)
                for (const CropItem& item : job.items) EXPECT_NE(item.path, retake);
        } else {
            // Untold, the page finds the same portrait (same class, place and
            // file) in the new objects, and the retake lands there.
            bool landed = false;
            for (const CropItem& item : a().items) landed = landed || item.path == retake;
            EXPECT_TRUE(landed) << last_status().toStdString();
            EXPECT_NE(kept_path, retake);
        }
    }
}

// The page does no matching itself. It emits one request per click and leaves the run to whoever
// is connected.
TEST_F(ReviewPageTest, KeepOneRunButtonAsksForAMatchingRun) {
    QSignalSpy keep(page.get(), &ReviewPage::keepOneRequested);
    page->refresh_classes();
    EXPECT_EQ(page->keep_one_button()->objectName(), QStringLiteral("Handoff"));
    click(page->keep_one_button());
    EXPECT_EQ(keep.count(), 1);
}

TEST_F(ReviewPageTest, DamagedFilesKeepTheirPlaceholderAndStaleThumbnailsOfAnotherClassAreDropped) {
    // 3B's first row (by name) is a damaged file.
    const QString damaged = b().folder + QStringLiteral("/Aaron.jpg");
    ASSERT_TRUE(test::write_all(damaged, QByteArray("\xff\xd8\xff\xe0 cut short", 14)));
    CropItem broken;
    broken.path = damaged;
    broken.name = learner_name(damaged);
    broken.analysed = true;
    broken.head = head_for(UNREAD_IMAGE_W, UNREAD_IMAGE_H, true);
    broken.rect = compute_crop(*broken.head, UNREAD_IMAGE_W, UNREAD_IMAGE_H, project.settings.crop);
    b().items.insert(0, broken);
    // 3A with many portraits, so its worker has thumbnails queued.
    for (int i = 0; i < 12; ++i) a().items.push_back(a().items[size_t(i % 5)]);

    page->refresh_classes();
    ASSERT_EQ(page->job(), &a());
    // 3A's worker fills the event queue while the GUI thread is busy ...
    QThread::msleep(600);
    // ... then the operator switches class before those arrive.
    page->class_combo()->setCurrentIndex(1);
    ASSERT_EQ(page->job(), &b());
    ASSERT_EQ(page->visible_items()[0]->path, damaged);
    wait_thumbnails();
    QTest::qWait(50);

    EXPECT_TRUE(page->thumbnail(0).isNull());  // no 3A thumbnail slipped in
    EXPECT_TRUE(list()->item(0)->toolTip().contains(QStringLiteral("Aaron.jpg")))
        << list()->item(0)->toolTip().toStdString();
    for (int row = 1; row < rows(); ++row)
        EXPECT_EQ(page->thumbnail(row).toImage().convertToFormat(QImage::Format_RGB888),
                  render_thumbnail(*page->visible_items()[size_t(row)], project.settings.crop.aspect))
            << row;
    // The damaged portrait on the canvas: its message only, no crash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->view()->loading(); }, 20000));
    EXPECT_EQ(page->view()->item()->path, damaged);
    EXPECT_FALSE(page->view()->preview_error().isEmpty());
    EXPECT_EQ(page->view()->shown_text(), page->view()->preview_error());
    EXPECT_EQ(last_status(), ReviewPage::UNREADABLE_STATUS);
    EXPECT_TRUE(page->caption()->text().endsWith(
        QStringLiteral("Aaron.jpg   ·   the picture could not be read — replace it with a retake")))
        << page->caption()->text().toStdString();
    EXPECT_TRUE(last_warn());
}

// The page keeps no pointer into the project: the classes replaced under it
// (another school chosen on Photos) leave it with nothing to show, and every
// control, the canvas and the main window's calls find nothing instead of
// freed memory.
TEST_F(ReviewPageTest, ClassesReplacedUnderThePageLeaveItEmptyInsteadOfDangling) {
    page->refresh_classes();
    wait_thumbnails();
    click_row(1);
    ASSERT_NE(page->current_item(), nullptr);

    // Another school: other folders, other files.
    QTemporaryDir other;
    ClassJob job;
    job.name = QStringLiteral("7C");
    job.folder = other.filePath(QStringLiteral("7C"));
    QDir().mkpath(job.folder);
    const QString file = job.folder + QStringLiteral("/Kim Lee.jpg");
    ASSERT_TRUE(QFile::copy(test::test_data_file(QStringLiteral("photos/obama2.jpg")), file));
    CropItem fresh;
    fresh.path = file;
    fresh.name = learner_name(file);
    job.items.push_back(fresh);
    StableList<ClassJob> school;
    school.push_back(std::move(job));
    project.classes = std::move(school);

    // Whatever is pressed now finds nothing of the old school.
    EXPECT_EQ(page->job(), nullptr);
    EXPECT_EQ(page->current_item(), nullptr);
    EXPECT_EQ(page->view()->item(), nullptr);
    click_box(page->attention_box());  // Ctrl+F of the window
    EXPECT_EQ(page->job(), nullptr);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(page->class_combo()->count(), 0);
    click(page->next_button());
    click(page->include_selected_button());
    EXPECT_EQ(last_status(), ReviewPage::SELECT_FIRST);
    click_box(page->include_box());
    click_box(page->staff_box());
    click(page->zoom_in_button());
    click(page->reset_button());
    click(page->discard_button());
    click(page->grade_button());
    page->view()->setFocus();
    QTest::keyClick(page->view(), Qt::Key_Left);
    QTest::mouseClick(page->view(), Qt::LeftButton, Qt::NoModifier, page->view()->rect().center());
    page->load_class(page->job());  // what the window does after a preset
    page->note_duplicates();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(project.classes[0].items[0], fresh);  // the new school untouched

    // Entering Crops again lists the new school.
    click_box(page->attention_box());
    page->refresh_classes();
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(page->current_item(), &project.classes[0].items[0]);
    wait_thumbnails();
}

// The same classes as new objects (the same school scanned again, or a
// project reopened): shown again, the page loads them afresh and its rows
// are the new items.
TEST_F(ReviewPageTest, TheSameClassAsANewObjectIsLoadedAgainWhenThePageIsShown) {
    page->refresh_classes();
    click_row(3);
    const QString current = page->current_item()->path;
    page->hide();
    StableList<ClassJob> again = project.classes;  // built while the old ones live: new addresses
    project.classes = std::move(again);
    page->show();
    ASSERT_EQ(page->job(), &a());
    ASSERT_EQ(rows(), 5);
    for (CropItem* item : page->visible_items()) {
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(a().items.contains(item));
    }
    ASSERT_NE(page->current_item(), nullptr);
    EXPECT_EQ(page->current_item()->path, current);  // the same portrait stays selected
    EXPECT_EQ(page->view()->item(), page->current_item());
    wait_thumbnails();

    // Told at once: emptied, and the next entry lists the classes again.
    page->set_project(project);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(page->job(), nullptr);
    page->refresh_classes();
    EXPECT_EQ(page->job(), &a());
    wait_thumbnails();
}

// Previews are decoded off the GUI thread: the canvas says it is loading
// until the preview arrives, the neighbours are decoded behind it, and the
// previews stay when the class changes.
TEST_F(ReviewPageTest, PreviewsAreDecodedOnAWorkerWithTheNeighboursAndKeptAcrossClasses) {
    CACHE.clear();
    page->refresh_classes();
    CropView* view = page->view();
    const std::vector<CropItem*> shown = page->visible_items();
    ASSERT_EQ(shown.size(), 5u);
    // Back from the click at once, with the placeholder.
    EXPECT_TRUE(view->loading());
    EXPECT_TRUE(view->pixmap().isNull());
    EXPECT_EQ(view->shown_text(), CropView::LOADING);
    EXPECT_FALSE(CACHE.contains(shown[0]->path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading() && !view->loader()->busy(); }, 30000));
    EXPECT_FALSE(view->pixmap().isNull());
    EXPECT_TRUE(view->shown_text().isEmpty());
    // The two that follow were decoded too; the last was not asked for.
    EXPECT_TRUE(CACHE.contains(shown[1]->path));
    EXPECT_TRUE(CACHE.contains(shown[2]->path));
    EXPECT_FALSE(CACHE.contains(shown[4]->path));

    // A neighbour shows at once.
    click(page->next_button());
    EXPECT_FALSE(view->loading());
    EXPECT_FALSE(view->pixmap().isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loader()->busy(); }, 30000));
    EXPECT_TRUE(CACHE.contains(shown[3]->path));

    // Another class and back, with the keyboard: 3A's previews are still there.
    page->class_combo()->setFocus();
    QTest::keyClick(page->class_combo(), Qt::Key_Down);
    ASSERT_EQ(page->job(), &b());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->loading() && !view->loader()->busy(); }, 30000));
    QTest::keyClick(page->class_combo(), Qt::Key_Up);
    ASSERT_EQ(page->job(), &a());
    EXPECT_FALSE(view->loading());
    EXPECT_FALSE(view->pixmap().isNull());
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(CACHE.contains(shown[size_t(row)]->path)) << row;
    wait_thumbnails();
}

// The crop type chosen on Photos while Crops is hidden shows on Crops.
TEST_F(ReviewPageTest, TheCropTypePickerFollowsAChangeMadeElsewhere) {
    page->refresh_classes();
    ASSERT_EQ(page->crop_mode_combo()->currentData().toString(), project.settings.crop.mode_key());
    page->hide();
    project.settings.crop.apply_crop_mode(QStringLiteral("full"));
    status->clear();
    page->show();
    EXPECT_EQ(page->crop_mode_combo()->currentData().toString(), QStringLiteral("full"));
    EXPECT_EQ(edited->count(), 0);  // following is not an edit
    wait_thumbnails();
}

// Every edit of the page that changes what the project file holds emits
// projectEdited, each through the control an operator uses.
TEST_F(ReviewPageTest, EveryEditThatChangesTheProjectFileIsReported) {
    page->refresh_classes();
    wait_thumbnails();
    QTemporaryDir other;
    const QString retake = other.filePath(QStringLiteral("retake.jpg"));
    ASSERT_TRUE(QFile::copy(test::test_data_file(QStringLiteral("photos/obama.jpg")), retake));
    page->choose_file = [&](QWidget*, const QString&, const QString&, const QString&) { return retake; };
    auto nudge = [&] {
        page->view()->setFocus();
        QTest::keyClick(page->view(), Qt::Key_Right);
    };
    auto type_name = [&] {
        page->name_edit()->setFocus();
        page->name_edit()->selectAll();
        QTest::keyClicks(page->name_edit(), QStringLiteral("Pat Quinn"));
    };
    auto pick_mode = [&] {
        QComboBox* modes = page->crop_mode_combo();
        modes->setFocus();
        QTest::keyClick(modes, modes->currentIndex() + 1 < modes->count() ? Qt::Key_Down : Qt::Key_Up);
    };
    auto drag_guide = [&] {
        FramingGuide* guide = page->guide();
        const Rect c = guide->canvas();
        const Rect box = guide->crop_box();
        const QPoint from = QPointF(c.x + box.cx(), c.y + box.cy()).toPoint();
        QTest::mousePress(guide, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(guide, from + QPoint(0, 12));
        QTest::mouseRelease(guide, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 12));
    };
    auto retake_it = [&] {
        click(page->retake_button());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->reading_retake(); }, 30000));
    };
    const struct {
        const char* name;
        std::function<void()> act;
    } edits[] = {
        {"arrow key on the canvas", nudge},
        {"zoom in", [&] { click(page->zoom_in_button()); }},
        {"reset", [&] { click(page->reset_button()); }},
        {"include box", [&] { click_box(page->include_box()); }},
        {"include selected", [&] { click(page->include_selected_button()); }},
        {"teacher box", [&] { click_box(page->staff_box()); }},
        {"size step", [&] { click(page->size_row()->increase_button()); }},
        {"student", [&] { click(page->student_selected_button()); }},
        {"printed name", type_name},
        {"crop type", pick_mode},
        {"framing guide", drag_guide},
        {"discard hand edits", [&] { click(page->discard_button()); }},
        {"grade", [&] { click(page->grade_button()); }},
        {"retake", retake_it},
    };
    int changed = 0;
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        click_row(2);
        const std::string before = project_to_dict(project).dump();
        edited->clear();
        edit.act();
        const std::string after = project_to_dict(project).dump();
        if (after == before) continue;
        ++changed;
        EXPECT_GE(edited->count(), 1);
    }
    EXPECT_GE(changed, 10);  // the table is not idle

    // Nothing analysed yet: the crop type and the framing are still part of
    // the job, though no portrait is re-framed.
    for (ClassJob& job : project.classes)
        for (CropItem& item : job.items) item.analysed = item.manual = false;
    for (const std::function<void()>& edit : {std::function<void()>(pick_mode), std::function<void()>(drag_guide)}) {
        const std::string before = project_to_dict(project).dump();
        edited->clear();
        edit();
        EXPECT_NE(project_to_dict(project).dump(), before);
        EXPECT_GE(edited->count(), 1);
    }
    wait_thumbnails();
}

// The class chooser keeps its entries ("name  —  sheet phrase") but shows
// only the name when closed, with the phrase on a wrapped line beneath, so
// neither is cut off by the rail; a long phrase after Keep one wraps.
TEST_F(ReviewPageTest, TheClassChooserAndItsPhraseFitTheRail) {
    a().name = QStringLiteral("Grade 3 3A Willow");
    for (int i = 0; i < 12; ++i) a().items.push_back(a().items[size_t(i % 5)]);
    a().duplicates_checked = a().keep_one = true;
    a().items[1].role = ROLE_STAFF;
    page->refresh_classes();
    QComboBox* combo = page->class_combo();
    EXPECT_EQ(combo->itemText(0), a().name + QStringLiteral("  —  ") + a().sheet_phrase());
    const QString shown = page->class_combo_shown_text();
    EXPECT_EQ(shown, a().name);
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    EXPECT_LE(combo->fontMetrics().horizontalAdvance(shown), field.width());
    QLabel* phrase = page->class_phrase_label();
    EXPECT_EQ(phrase->text(), a().sheet_phrase());
    EXPECT_TRUE(phrase->wordWrap());
    EXPECT_TRUE(phrase->isVisible());
    // Each line of the phrase fits the label.
    EXPECT_LE(phrase->heightForWidth(phrase->width()), phrase->height()) << phrase->text().toStdString();

    // Another class: the phrase follows; an edit that changes it too.
    page->class_combo()->setCurrentIndex(1);
    EXPECT_EQ(phrase->text(), QStringLiteral("3 images"));
    EXPECT_EQ(page->class_combo_shown_text(), QStringLiteral("3B"));
    wait_thumbnails();
}

}  // namespace
}  // namespace bc
