// The Composite page as an operator's work depends on it: every edit reaches
// the project, says so and survives a save and a reopen; loading and saving
// changes nothing the operator did not touch; the wheel scrolls the settings
// column instead of changing what it passes over; the preview shows the
// previewed class's own background, as the build places it; pictures are
// decoded on workers and a class switch never waits for the previous class's
// thumbnails.
#include <functional>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QWheelEvent>

#include "core/layout/layout_canvas.h"
#include "core/project/project_file.h"
#include "tests/ui/pages/layout_page_fixture.h"
#include "ui/controls/anchor_picker.h"
#include "ui/controls/int_step_spin.h"
#include "ui/controls/path_row.h"
#include "ui/controls/slider_row.h"
#include "ui/workers/compose_worker.h"
#include "ui/workers/picture_worker.h"
#include "ui/workers/thumb_worker.h"

namespace bc {
namespace {

using test::LayoutPageTest;

void wheel(QWidget* w, int notches) {
    for (int i = 0; i < notches; ++i) {
        const QPointF pos(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    }
}

// Chooses the next entry of a combo with the keyboard, as an operator does.
void next_entry(QComboBox* combo) {
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
}

// What the project file holds, without the folder last opened (which saving
// records).
ordered_json held(const Project& project) {
    ordered_json dict = project_to_dict(project);
    dict["settings"].erase("last_source");
    return dict;
}

ordered_json saved_and_reopened(const Project& project, const QString& path) {
    const QString written = save_project(project, path);
    return held(load_project(written).project);
}

// The differences between two project dicts, as a JSON patch; empty when equal.
std::string differences(const ordered_json& from, const ordered_json& to) {
    const nlohmann::json a = nlohmann::json::parse(from.dump()), b = nlohmann::json::parse(to.dump());
    return nlohmann::json::diff(a, b).dump();
}

class LayoutPageEditsTest : public LayoutPageTest {
protected:
    QPoint on_canvas(const QPointF& canvas_point) {
        return page->preview->last_view().to_widget(canvas_point).toPoint();
    }
    QPoint centre(const Grid& grid, int portrait) {
        const Rect& r = grid.portraits[std::size_t(portrait)];
        return on_canvas(QPointF(r.cx(), r.cy()));
    }
    // Drags portrait from onto the seat of portrait to, both as now painted.
    void drag(int from, int to) {
        QApplication::processEvents();
        const Grid grid = painted();
        drag(centre(grid, from), centre(grid, to));
    }
    // Drags portrait from to a point of the artboard.
    void drag(int from, QPointF to) {
        QApplication::processEvents();
        const Grid grid = painted();
        drag(centre(grid, from), on_canvas(to));
    }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(page->preview, Qt::LeftButton, {}, from);
        QTest::mouseMove(page->preview, to);

        QTest::mouseRelease(page->preview, Qt::LeftButton, {}, to);
    }
    QScrollArea* column() { return page->findChild<QScrollArea*>(); }
};

// Every kind of edit on the page, one after the other: each changes what the
// project file would hold, emits projectEdited, and what a save writes comes
// back equal when the file is opened again; a page opened on that file keeps
// it all.
TEST_F(LayoutPageEditsTest, EveryEditReachesTheProjectSignalsAndSurvivesSaveAndReopen) {
    write_photos();
    show(*page);
    const QString logo = dir.filePath("logo.png");
    save_png(Image::filled(300, 100, {250, 250, 250, 255}, true), logo);
    const QString bg = dir.filePath("bg.jpg");
    save_jpeg(Image::filled(300, 200, {10, 20, 200, 255}, false), bg);
    QSignalSpy edited(page.get(), &LayoutPage::projectEdited);

    struct Edit {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Edit> edits = {
        {"portraits swapped",
         [&] {
             click(page->drag_portraits);
             drag(0, 1);
             click(page->drag_portraits);
         }},
        {"Size", [&] { next_entry(page->artboard_preset); }},
        {"Resolution", [&] { type_into(page->artboard_dpi, "150"); }},
        {"Swap orientation", [&] { click(page->swap_button); }},
        {"background", [&] { type_into(page->background_row->field(), bg); }},
        {"every class", [&] { click(page->background_all); }},
        {"Place on artboard", [&] { next_entry(page->bg_fit); }},
        {"Edge margin typed", [&] { type_into(page->margin->field(), "8"); }},
        {"Gap stepped", [&] { click(page->gutter->increase_button()); }},
        {"Grid size", [&] { click(page->grid_scale->decrease_button()); }},
        {"Sheet", [&] { next_entry(page->sheet); }},
        {"Force columns", [&] { click(page->columns->increase_button()); }},
        {"Apply columns to all", [&] { click(page->columns_all); }},
        {"size for every teacher", [&] { click(page->size_class); }},
        {"Place", [&] { next_entry(page->staff_place); }},
        {"teacher Size", [&] { click(page->staff_size->increase_button()); }},
        {"Apply placement to all", [&] { click(page->placement_all); }},
        {"teacher onto a seat", [&] { drag(6, 2); }},
        {"teacher nudged freely", [&] { drag(6, QPointF(60, 60)); }},
        {"Add class text", [&] { click(page->text_on); }},
        {"pattern", [&] { type_into(page->pattern, "{class} {year}"); }},
        {"Year", [&] { type_into(page->year, "2031"); }},
        {"Text size", [&] { click(page->title_size->increase_button()); }},
        {"title anchor", [&] { click(page->title_anchor->findChildren<QToolButton*>().front()); }},
        {"this composite's title",
         [&] {
             page->class_title->setFocus();
             page->class_title->selectAll();
             QTest::keyClicks(page->class_title, "Room of Ms Bell");
         }},
        {"Apply pattern to all", [&] { click(page->pattern_all); }},
        {"logo", [&] { type_into(page->logo_row->field(), logo); }},
        {"Logo width", [&] { click(page->logo_width->increase_button()); }},
        {"border", [&] { click(page->frame_on); }},
        {"Corner rounding", [&] { click(page->frame_radius->increase_button()); }},
        {"learner names", [&] { click(page->labels_on); }},
        {"teacher names", [&] { click(page->staff_labels_on); }},
        {"Name size", [&] { click(page->label_size->increase_button()); }},
        {"name Position", [&] { next_entry(page->label_position); }},
        {"Align", [&] { next_entry(page->label_align); }},
        {"output folder", [&] { type_into(page->output_row->field(), dir.filePath("elsewhere")); }},
        {"PSD", [&] { click(page->save_psd); }},
        {"JPG", [&] { click(page->save_jpg); }},
        {"Close each file", [&] { click(page->close_after); }},
        {"proof PDF", [&] { click(page->proof_pdf); }},
    };
    const QString file = dir.filePath("job.lsproj");
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        page->_collect();
        const ordered_json before = held(project);
        const auto signals_before = edited.count();
        e.act();
        const ordered_json after = held(project);
        EXPECT_NE(after, before) << "the edit did not reach the project";
        EXPECT_GT(edited.count(), signals_before) << "the edit was not signalled";
        EXPECT_EQ(differences(after, saved_and_reopened(project, file)), "[]");
    }

    // A page opened on the saved file shows it and writes back the same.
    Project reopened = load_project(file).project;
    const ordered_json saved = held(reopened);
    LayoutPage other(&reopened);
    other.refresh();
    other._collect();
    EXPECT_EQ(differences(saved, held(reopened)), "[]");
}

// A class switch, a refresh or a load is no edit.
TEST_F(LayoutPageEditsTest, SwitchingAndLoadingAreNoEdit) {
    QSignalSpy edited(page.get(), &LayoutPage::projectEdited);
    next_entry(page->class_chooser);
    EXPECT_EQ(page->class_chooser->currentIndex(), 1);
    page->refresh();
    page->_load_settings();
    click(page->drag_portraits);
    EXPECT_EQ(edited.count(), 0);
}

// A project written elsewhere with values finer than the fields show opens
// and saves unchanged; only what the operator edits takes the field's value.
TEST_F(LayoutPageEditsTest, OpeningAndSavingChangesNothingTheOperatorDidNotTouch) {
    LayoutSettings& ls = project.settings.layout;
    ls.gutter_pct = 2.25;
    ls.text.size_pct = 4.25;
    ls.labels.size_pct = 1.75;
    ls.margin_pct = 6.04;
    ls.bg_offset_x_pct = -0.125;
    ls.logo.width_pct = 12.35;
    ls.frame.width_pct = 0.65;
    ls.grid_scale_pct = 99.5;
    ls.staff_scale = 137.5;
    cls(1).staff_scale = 142.5;
    ls.artboard.preset = "Custom";
    ls.artboard.width = 215.90004;
    ls.artboard.height = 279.4;
    const QString file = save_project(project, dir.filePath("made-by-the-batch.lsproj"));
    const ordered_json written = held(load_project(file).project);

    Project opened = load_project(file).project;
    LayoutPage other(&opened);
    other.refresh();
    next_entry(other.class_chooser);  // the class with its own teacher size
    other._collect();
    EXPECT_EQ(differences(written, held(opened)), "[]");
    EXPECT_EQ(other.gutter->field()->text(), "2.3 %");

    // What the operator edits is stored as chosen.
    other.show();
    click(other.gutter->increase_button());
    EXPECT_DOUBLE_EQ(opened.settings.layout.gutter_pct, 2.4);
    EXPECT_DOUBLE_EQ(opened.settings.layout.text.size_pct, 4.25);
}

// Five notches over every combo, spin box and slider of the settings column
// change nothing and scroll the column; a control the operator clicked into
// takes the wheel.
TEST_F(LayoutPageEditsTest, TheWheelScrollsTheColumnAndChangesNoSetting) {
    cls(0).items[6].team_row = 0;
    cls(0).items[6].team_col = 1;
    cls(0).items[6].staff_dx = 33;
    page->refresh();
    page->resize(1300, 600);
    show(*page);
    QScrollBar* bar = column()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    page->class_chooser->setFocus();
    page->_collect();
    const ordered_json before = held(project);
    QSignalSpy edited(page.get(), &LayoutPage::projectEdited);

    QList<QWidget*> controls;
    for (QComboBox* c : column()->widget()->findChildren<QComboBox*>()) controls << c;
    for (QAbstractSpinBox* s : column()->widget()->findChildren<QAbstractSpinBox*>()) controls << s;
    for (QAbstractSlider* s : column()->widget()->findChildren<QAbstractSlider*>())
        if (!qobject_cast<QScrollBar*>(s)) controls << s;
    ASSERT_GE(controls.size(), 40);
    for (QWidget* control : controls) {
        SCOPED_TRACE(std::string(control->metaObject()->className()) + " under " +
                     control->parentWidget()->metaObject()->className());
        bar->setValue(0);
        wheel(control, 5);
        EXPECT_GT(bar->value(), 0) << "the column did not scroll";
        EXPECT_FALSE(control->hasFocus());
    }
    page->_collect();
    EXPECT_EQ(differences(before, held(project)), "[]");
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(page->artboard_preset->currentText(), "A4 landscape");
    EXPECT_DOUBLE_EQ(project.settings.layout.margin_pct, 6.0);

    // Clicked into, the field takes the wheel.
    QTest::mouseClick(page->margin->field(), Qt::LeftButton);
    ASSERT_TRUE(page->margin->field()->hasFocus());
    wheel(page->margin->field(), 1);
    EXPECT_DOUBLE_EQ(project.settings.layout.margin_pct, 5.5);
    EXPECT_EQ(edited.count(), 1);
}

// A class with its own background: the preview draws that one, placed for
// its own size, and the build's record places it the same way; the class
// without one shows the run background.
TEST_F(LayoutPageEditsTest, AClassWithItsOwnBackgroundIsPreviewedAndBuiltWithIt) {
    write_photos();
    const QString run_bg = dir.filePath("run.jpg");
    const QString tall_bg = dir.filePath("tall.png");
    save_jpeg(Image::filled(1500, 1000, {10, 20, 200, 255}, false), run_bg);
    save_png(Image::filled(600, 1200, {200, 20, 10, 255}, false), tall_bg);
    project.settings.layout.background = run_bg;
    project.settings.layout.bg_fit = "contain";
    cls(0).background = tall_bg;
    page->_load_settings();
    page->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(page->preview->bg_native, QSize(600, 1200), 10000);
    EXPECT_EQ(page->preview->background.size(), QSize(600, 1200));

    // What the build writes for each class.
    project.settings.output.folder = dir.filePath("out");
    ComposeWorker build(project, page->preview->canvas, 1.0, std::nullopt);
    QSignalSpy built(&build, &ComposeWorker::done);
    build.start();
    ASSERT_TRUE(built.wait(30000));
    const JobRecords records = built[0][0].value<ComposeResult>().records;
    ASSERT_EQ(records.size(), 2u);

    const PixelSize canvas = page->preview->canvas;
    auto previewed_rect = [&] {
        return background_rect(canvas.width, canvas.height, page->preview->bg_native.width(),
                               page->preview->bg_native.height(), project.settings.layout);
    };
    auto record_rect = [](const ordered_json& record) {
        const auto& r = record["bg_place"]["rect"];
        return Rect{r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        if (i == 1) {
            next_entry(page->class_chooser);
            QTRY_COMPARE_WITH_TIMEOUT(page->preview->bg_native, QSize(1500, 1000), 10000);
        }
        const ordered_json& record = records[std::size_t(i)];
        EXPECT_EQ(QString::fromStdString(record["background"].get<std::string>()), i == 0 ? tall_bg : run_bg);
        EXPECT_DOUBLE_EQ(record["bg_place"]["image_w"].get<double>(), i == 0 ? 600 : 1500);
        EXPECT_DOUBLE_EQ(record["bg_place"]["image_h"].get<double>(), i == 0 ? 1200 : 1000);
        const Rect shown = previewed_rect(), placed = record_rect(record);
        EXPECT_NEAR(shown.x, placed.x, 0.006);
        EXPECT_NEAR(shown.y, placed.y, 0.006);
        EXPECT_NEAR(shown.w, placed.w, 0.006);
        EXPECT_NEAR(shown.h, placed.h, 0.006);
    }
    // Back on the first class its own background returns.
    page->class_chooser->setFocus();
    QTest::keyClick(page->class_chooser, Qt::Key_Up);
    QTRY_COMPARE_WITH_TIMEOUT(page->preview->bg_native, QSize(600, 1200), 10000);
}

// Choosing a background returns at once (the picture arrives from a worker),
// and ticking it again, switching classes or loading the settings again
// decode nothing new until the file changes on disk. A logo also arrives
// from a worker.
TEST_F(LayoutPageEditsTest, ABackgroundIsDecodedOnAWorkerOncePerVersionOfTheFile) {
    const QString bg = dir.filePath("bg.png");
    save_png(Image::filled(2400, 1600, {10, 120, 20, 255}, false), bg);
    const int decodes = background_decode_count();
    type_into(page->background_row->field(), bg);
    EXPECT_TRUE(page->preview->background.isNull()) << "decoded on the GUI thread";
    QTRY_VERIFY_WITH_TIMEOUT(!page->preview->background.isNull(), 10000);
    EXPECT_EQ(page->background_native, QSize(2400, 1600));
    EXPECT_EQ(background_decode_count(), decodes + 1);

    click(page->background_all);
    click(page->background_all);
    next_entry(page->class_chooser);
    page->_load_settings();
    page->refresh();
    QTest::qWait(100);
    EXPECT_FALSE(page->preview->background.isNull());
    EXPECT_EQ(background_decode_count(), decodes + 1);

    // Another picture under the same name is decoded again.
    save_png(Image::filled(1200, 1600, {10, 120, 20, 255}, false), bg);
    QFile touched(bg);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    click(page->background_all);
    click(page->background_all);
    QTRY_COMPARE_WITH_TIMEOUT(page->background_native, QSize(1200, 1600), 10000);
    EXPECT_EQ(background_decode_count(), decodes + 2);

    // The logo too arrives from a worker, trimmed of its transparent margin.
    const QString logo = dir.filePath("logo.png");
    std::vector<std::uint8_t> pixels(std::size_t(320 * 100 * 4), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 10; x < 310; ++x)
            for (int band = 0; band < 4; ++band) pixels[std::size_t((y * 320 + x) * 4 + band)] = 250 + 5 * (band == 3);
    save_png(Image::from_pixels(320, 100, 4, pixels.data()), logo);
    type_into(page->logo_row->field(), logo);
    EXPECT_TRUE(page->logo_on->isChecked());
    EXPECT_TRUE(page->preview->logo.isNull()) << "decoded on the GUI thread";
    QTRY_VERIFY_WITH_TIMEOUT(!page->preview->logo.isNull(), 10000);
    EXPECT_NEAR(page->logo_aspect, 3.0, 1e-9);
}

// The previewed class's thumbnails come from the shared thumbnail worker at
// the preview's size. A class switch never waits for the previous class's
// worker: it is asked to stop and disposed of later, from the event loop,
// once it has finished (a page that waited for it would dispose of a
// finished worker at once); the new class's thumbnails arrive meanwhile.
TEST_F(LayoutPageEditsTest, AClassSwitchNeverWaitsForThePreviousThumbnails) {
    write_photos();
    page->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(page->preview->thumbs.size(), 7, 20000);
    EXPECT_EQ(page->preview->thumbs[0].height(), 240);
    QPointer<ThumbWorker> old = page->findChild<ThumbWorker*>();
    ASSERT_TRUE(old);
    EXPECT_GT(old->threads_used(), std::min(QThread::idealThreadCount(), 2) - 1);
    QTRY_VERIFY_WITH_TIMEOUT(old->isFinished(), 20000);

    next_entry(page->class_chooser);
    ASSERT_TRUE(old) << "the page waited for the previous class's worker";
    EXPECT_TRUE(old->stop_requested());
    QTRY_COMPARE_WITH_TIMEOUT(page->preview->thumbs.size(), 5, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!old, 20000);
    EXPECT_EQ(page->findChildren<ThumbWorker*>().size(), 1);

    // Switching back and forth quickly leaves one worker in use and the
    // shown class's thumbnails only.
    for (int i = 0; i < 6; ++i) QTest::keyClick(page->class_chooser, i % 2 ? Qt::Key_Down : Qt::Key_Up);
    QTRY_COMPARE_WITH_TIMEOUT(page->preview->thumbs.size(), 5, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(page->findChildren<ThumbWorker*>().size(), 1, 20000);
    EXPECT_EQ(page->preview->inputs.names.size(), 5u);
}

// Render here cannot use a background chosen inside Photoshop, and says what
// it needs instead of pointing to that option.
TEST_F(LayoutPageEditsTest, RenderHereSaysWhatItNeeds) {
    page->output_row->setPath(dir.filePath("out"));
    click(page->render_button);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, "Background needed");
    EXPECT_EQ(shown.back().text, RENDER_NEEDS_BACKGROUND);
    EXPECT_FALSE(shown.back().text.contains("Photoshop"));
    click(page->build_button);
    EXPECT_EQ(shown.back().text, "Choose a background image, or tick the option to choose one inside Photoshop.");
}

}  // namespace
}  // namespace bc
