// The Composite page offscreen, driven by QTest clicks and typing: controls
// reach the persisted settings and the preview, the artboard fields convert
// between units and guard themselves, the background and logo rows, the
// per-class arrangement with its copy-to-every-class buttons and the answers
// to drags on the preview, and a whole build on a system without Photoshop.
#include "ui/pages/layout_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "bridge/runner_script.h"
#include "core/crops/crop_export.h"
#include "core/imaging/image.h"
#include "core/project/project.h"
#include "core/sheets/class_job_record.h"
#include "tests/ui/controls/widget_test.h"
#include "tests/ui/pages/layout_page_fixture.h"
#include "ui/canvases/preview_canvas.h"
#include "ui/controls/int_step_spin.h"
#include "ui/controls/path_row.h"
#include "ui/controls/slider_row.h"

namespace bc {
namespace {

using test::LayoutPageTest;
using test::Shown;

// painted() returns a copy of the grid from a fresh paint, so the layouts before and after the
// margin change can be compared side by side.
TEST_F(LayoutPageTest, ControlsReachTheSettingsAndThePreview) {
    show(*page);
    const Grid before = painted();
    // type_into ends with Return, so the value is committed the way an operator would commit it,
    // and 12 must reach both the settings and the next paint.
    type_into(page->margin->field(), "12");
    EXPECT_DOUBLE_EQ(project.settings.layout.margin_pct, 12.0);
    const Grid after = painted();
    EXPECT_NE(before.portraits, after.portraits);
    // The preview lays out what the job record will: same class, same settings.
    QStringList files;
    // One path for each item of 3A, six learners and the teacher. No such files are written; only
    // the rectangles of the record are compared.
    for (int i = 0; i < 7; ++i) files << QString("/out/%1.jpg").arg(i);
    const ordered_json record = build_class_job(cls(0), files, page->preview->canvas, project.settings);
    ASSERT_EQ(record["portraits"].size(), after.portraits.size());
    // The size assertion above keeps this loop from indexing past the record's portraits. The
    // tolerance of 0.006 leaves room for a coordinate rounded to two decimals, which can be off by
    // up to 0.005.
    for (std::size_t i = 0; i < after.portraits.size(); ++i)
        EXPECT_NEAR(record["portraits"][i]["rect"][0].get<double>(), after.portraits[i].x, 0.006);

    click(page->labels_on);
    EXPECT_TRUE(project.settings.layout.labels.enabled);
    click(page->frame_on);
    EXPECT_TRUE(project.settings.layout.frame.enabled);
    // Entry 1 of the sheet list is stored as the word "team"; the settings keep the word, not the
    // index.
    page->sheet->setCurrentIndex(1);
    EXPECT_EQ(project.settings.layout.sheet_mode, "team");
    // The pattern is filled in with the previewed class, 3A here, so the preview and the title
    // field must both read "3A".
    type_into(page->pattern, "{class}");
    EXPECT_EQ(project.settings.layout.text.template_, "{class}");
    EXPECT_EQ(page->preview->title_text, "3A");
    EXPECT_EQ(page->class_title->text(), "3A");
    click(page->save_psd);
    // An explicit collect copies the controls into the settings, so the check below does not
    // depend on the click having stored its change by itself.
    page->_collect();
    EXPECT_FALSE(project.settings.output.save_psd);
    // A4 landscape in whole pixels: 297 / 25.4 × 300 = 3507.9 gives 3508, and 210 / 25.4 × 300 =
    // 2480.3 gives 2480.
    EXPECT_EQ(page->canvas_note->text(), "   Artboard 3508 × 2480 px @ 300 dpi");
}

// Puts values into the settings behind the page's back and then loads them. "tile" and "beside"
// match no list entry and a grid scale of 0 is no usable size, so each has to fall back, while the
// ordinary margin of 3 must come through as it is.
TEST_F(LayoutPageTest, LoadingWritesNothingBackAndUnknownChoicesLoadTheFirstEntry) {
    project.settings.layout.bg_fit = "tile";
    project.settings.layout.labels.position = "beside";
    project.settings.layout.margin_pct = 3.0;
    project.settings.layout.grid_scale_pct = 0;
    // A copy by value, taken before loading, because loading ends by writing to the settings
    // themselves.
    const LayoutSettings stored = project.settings.layout;
    // The spy is attached before the load so that a signal sent while the controls are being
    // filled would be counted.
    QSignalSpy bg(page.get(), &LayoutPage::backgroundChanged);
    page->_load_settings();
    EXPECT_EQ(bg.count(), 0);
    EXPECT_EQ(page->bg_fit->currentText(), "Cover artboard");
    EXPECT_EQ(page->label_position->currentText(), "Below portrait");
    // A stored scale of 0 is shown as 100 percent.
    EXPECT_DOUBLE_EQ(page->grid_scale->value(), 100.0);
    EXPECT_DOUBLE_EQ(page->margin->value(), 3.0);
    // Loading ends with one collect, which writes the entries now shown.
    EXPECT_EQ(project.settings.layout.bg_fit, "cover");
    EXPECT_EQ(project.settings.layout.labels.position, "below");
    EXPECT_DOUBLE_EQ(project.settings.layout.margin_pct, stored.margin_pct);
}

// Each step starts from the state the previous one left, so the order matters: the preset, the
// resolution, the swap, the unit and the preset again.
TEST_F(LayoutPageTest, ArtboardUnitsPresetsAndGuards) {
    auto fields = [&] { return std::pair(page->artboard_w->value(), page->artboard_h->value()); };
    page->artboard_preset->setCurrentText("A4 portrait");
    // The fields show the size of whole pixels, not the nominal one: A4 is 2480 px wide at 300
    // dpi, and 2480 × 25.4 / 300 = 209.973 mm. The height is 3508 × 25.4 / 300 = 297.011 mm.
    EXPECT_NEAR(fields().first, 209.973, 1e-9);
    EXPECT_NEAR(fields().second, 297.011, 1e-9);
    EXPECT_FALSE(page->artboard_w->isEnabled());
    EXPECT_EQ(page->pixel_readout->text(), "2480 × 3508 px at 300 dpi  ·  210.0 × 297.0 mm");
    EXPECT_EQ(page->preview->canvas, (PixelSize{2480, 3508}));
    EXPECT_EQ(project.settings.layout.artboard.preset, "A4 portrait");

    // A higher resolution keeps a named preset's physical size.
    type_into(page->artboard_dpi, "600");
    EXPECT_NEAR(fields().first, 210.016, 1e-9);  // 4961 px at 600 dpi
    // The pixels are worked out again from 210 × 297 mm rather than by doubling the old ones: 210
    // / 25.4 × 600 = 4960.6 gives 4961, where twice 2480 would be 4960.
    EXPECT_EQ(page->preview->canvas, (PixelSize{4961, 7016}));
    type_into(page->artboard_dpi, "300");

    // Swap turns a named preset into Custom with the numbers exchanged.
    click(page->swap_button);
    EXPECT_EQ(page->artboard_preset->currentText(), "Custom");
    EXPECT_NEAR(fields().first, 297.011, 1e-9);
    EXPECT_NEAR(fields().second, 209.973, 1e-9);
    EXPECT_TRUE(page->artboard_w->isEnabled());

    // Custom 297 x 210 mm to px and back passes through whole pixels.
    type_into(page->artboard_w, "297");
    // The typed 297 and 210 are not what comes back later. In pixels they become 3508 and 2480,
    // and those convert back to 297.011 and 209.973 mm.
    type_into(page->artboard_h, "210");
    page->artboard_unit->setCurrentText("px");
    EXPECT_DOUBLE_EQ(fields().first, 3508);
    EXPECT_DOUBLE_EQ(fields().second, 2480);
    // Pixels are whole numbers, so the fields drop their decimals in this unit.
    EXPECT_EQ(page->artboard_w->decimals(), 0);
    page->artboard_unit->setCurrentText("mm");
    EXPECT_NEAR(fields().first, 297.011, 1e-9);
    EXPECT_NEAR(fields().second, 209.973, 1e-9);
    // A Custom artboard keeps its numbers when the resolution changes.
    type_into(page->artboard_dpi, "150");
    EXPECT_NEAR(fields().first, 297.011, 1e-9);
    // Half the resolution halves the pixels at the same physical size: 297.011 / 25.4 × 150 = 1754
    // and 209.973 / 25.4 × 150 = 1240.
    EXPECT_EQ(page->preview->canvas, (PixelSize{1754, 1240}));
    EXPECT_EQ(project.settings.layout.artboard.dpi, 150);
    EXPECT_EQ(project.settings.layout.artboard.preset, "Custom");

    // Back on a named preset its size returns and the fields lock.
    page->artboard_preset->setCurrentText("A5 landscape");
    EXPECT_FALSE(page->artboard_w->isEnabled());
    // The 150 dpi typed above still holds, so A5 landscape is 210 / 25.4 × 150 = 1240 by 148 /
    // 25.4 × 150 = 874 px.
    EXPECT_EQ(page->preview->canvas, (PixelSize{1240, 874}));
}

// Pictures are read in the background, so their sizes are awaited with a timeout, while the
// settings and signals are checked straight after the typing.
TEST_F(LayoutPageTest, BackgroundAndLogoRows) {
    const QString bg = dir.filePath("bg.jpg");
    // 1600 px on the long side is more than the 1400 the preview picture may have, so the test can
    // tell the reduced picture from the native size that is reported beside it.
    save_jpeg(Image::filled(1600, 900, {10, 20, 200, 255}, false), bg);
    QSignalSpy changed(page.get(), &LayoutPage::backgroundChanged);
    type_into(page->background_row->field(), bg);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), bg);
    EXPECT_EQ(project.settings.layout.background, bg);
    QTRY_COMPARE_WITH_TIMEOUT(page->background_native, QSize(1600, 900), 10000);
    EXPECT_EQ(page->preview->bg_native, QSize(1600, 900));
    EXPECT_FALSE(page->preview->background.isNull());
    EXPECT_LE(std::max(page->preview->background.width(), page->preview->background.height()), 1400);

    // From the Photos page: shown here, not echoed back.
    page->sync_background(dir.filePath("missing.jpg"));
    // The count stays at the 1 from the typing. An echo here would send the Photos page its own
    // change back.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page->background_row->path(), dir.filePath("missing.jpg"));
    EXPECT_EQ(project.settings.layout.background, dir.filePath("missing.jpg"));
    EXPECT_TRUE(page->preview->background.isNull());
    // With no picture to measure, the native size goes back to 1 × 1 and not to that of the
    // previous background.
    EXPECT_EQ(page->background_native, QSize(1, 1));
    QTest::qWait(50);  // the missing file's answer changes nothing either
    EXPECT_TRUE(page->preview->background.isNull());
    EXPECT_EQ(page->background_native, QSize(1, 1));

    // The box starts ticked, so one click limits the background to one sheet and the note changes
    // with it.
    click(page->background_all);
    EXPECT_FALSE(project.settings.layout.apply_background_to_all);
    EXPECT_EQ(page->background_note->text(), NOTE_BACKGROUND_ONE);
    click(page->ask_background);
    // When the background is to be chosen in Photoshop, the path row has no use and is locked.
    EXPECT_FALSE(page->background_row->isEnabled());

    const QString logo = dir.filePath("logo.png");
    Image picture = Image::filled(300, 100, {250, 250, 250, 255}, true);
    save_png(picture, logo);
    type_into(page->logo_row->field(), logo);
    // Choosing a logo path switches the logo on without a click on its box, and emptying the path
    // below switches it off again.
    EXPECT_TRUE(page->logo_on->isChecked());
    EXPECT_TRUE(project.settings.layout.logo.enabled);
    // 300 × 100 px gives an aspect of 3. The value arrives once the file has been read; clearing
    // the row brings it back to 1.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(page->logo_aspect - 3.0) < 1e-9, 10000);
    type_into(page->logo_row->field(), "");
    EXPECT_FALSE(page->logo_on->isChecked());
    EXPECT_FALSE(project.settings.layout.logo.enabled);
    EXPECT_DOUBLE_EQ(page->logo_aspect, 1.0);
}

// Uses item 6, the teacher of 3A, and item 4, the teacher of 3B, to separate what changes one
// class from what the copy buttons carry to all of them.
TEST_F(LayoutPageTest, PerClassColumnsPlaceSizeAndTitle) {
    // Columns: the previewed class only, then every class.
    click(page->columns->increase_button());
    // Two steps up from 0 give 2.
    click(page->columns->increase_button());
    EXPECT_EQ(cls(0).max_columns, 2);
    // No value at all means that the class follows the run's default. That differs from a stored
    // 0, which is a choice of Auto.
    EXPECT_FALSE(cls(1).max_columns.has_value());
    EXPECT_EQ(page->preview->inputs.max_columns, 2);
    page->class_chooser->setCurrentIndex(1);
    EXPECT_EQ(page->columns->value(), 0);
    // 3B already stands at 0 and stays there after a step down. The copy button then replaces the
    // 2 of 3A with 0 and makes 0 the run's default too.
    click(page->columns->decrease_button());
    click(page->columns_all);
    EXPECT_EQ(page->status_line->text(), "Force columns set to Auto for all classes in this run.");
    EXPECT_EQ(cls(0).max_columns, 0);
    EXPECT_EQ(project.settings.layout.max_columns, 0);

    // Place clears every pin and offset of the class, left-out portraits too.
    page->class_chooser->setCurrentIndex(0);
    // A left-out learner is pinned and both teachers get an offset. The 5 in 3B is the control
    // value: a change of place in 3A must not touch it.
    cls(0).items[0].included = false;
    cls(0).items[0].team_row = 1;
    cls(0).items[0].team_col = 1;
    cls(0).items[6].staff_dx = 33;
    cls(1).items[4].staff_dx = 5;
    // The jobs were edited directly, so the page has to take them in again before its controls are
    // used.
    page->refresh();
    page->staff_place->setCurrentIndex(1);
    EXPECT_EQ(cls(0).staff_place, "below");
    EXPECT_FALSE(cls(0).items[0].team_row.has_value());
    EXPECT_DOUBLE_EQ(cls(0).items[6].staff_dx, 0.0);
    EXPECT_DOUBLE_EQ(cls(1).items[4].staff_dx, 5.0);
    EXPECT_EQ(page->preview->inputs.staff_place, "below");

    // Size overwrites each teacher's own size in this class only.
    cls(1).items[4].staff_scale = 180;
    type_into(page->staff_size->field(), "200");
    EXPECT_DOUBLE_EQ(*cls(0).items[6].staff_scale, 200);
    // The size goes to the teacher and to the class, so both read 200 while the 180 set in 3B
    // stands.
    EXPECT_DOUBLE_EQ(*cls(0).staff_scale, 200);
    EXPECT_DOUBLE_EQ(*cls(1).items[4].staff_scale, 180);
    click(page->placement_all);
    EXPECT_DOUBLE_EQ(*cls(1).items[4].staff_scale, 200);
    EXPECT_EQ(project.settings.layout.staff_place, "below");
    EXPECT_EQ(page->status_line->text(),
              "Teacher placement set to Below the class for all classes. Default size is 200%. Each person keeps "
              "their own size unless you set it on Crops.");
    type_into(page->staff_size->field(), "120");
    click(page->size_class);
    EXPECT_EQ(page->status_line->text(), "Set 1 teacher in 3A to 120%.");

    // A custom title, then one equal to the pattern, then the reset.
    type_into(page->pattern, "Class {class}");
    const QString pattern_title = "Class 3A";
    EXPECT_EQ(page->class_title->text(), pattern_title);
    page->class_title->clear();
    // No Return follows: the title has to reach the class and the preview from the key presses
    // alone.
    QTest::keyClicks(page->class_title, "Class of Ms Bell");
    EXPECT_EQ(cls(0).title_override, "Class of Ms Bell");
    EXPECT_EQ(page->preview->title_text, "Class of Ms Bell");
    page->class_title->selectAll();
    QTest::keyClicks(page->class_title, pattern_title);
    // Once the text equals what the pattern gives, the class keeps no title of its own. That is
    // why the next pattern change shows up as "Room 3A"; a stored "Class 3A" would have stayed.
    EXPECT_TRUE(cls(0).title_override.isEmpty());
    type_into(page->pattern, "Room {class}");
    EXPECT_EQ(page->class_title->text(), "Room 3A");
    cls(1).title_override = "Other";
    click(page->pattern_all);
    EXPECT_TRUE(cls(1).title_override.isEmpty());
    EXPECT_EQ(page->status_line->text(), "Class–year pattern applied to all composites in this run.");
}

// Combines real mouse drags, which also exercise the hit testing of the canvas, with signals
// emitted directly where exact distances matter.
TEST_F(LayoutPageTest, DragsOnThePreviewAreRecorded) {
    show(*page);
    PreviewCanvas* canvas = page->preview;
    Grid grid = painted();
    // Turns the middle of a portrait from sheet coordinates into a widget position. It holds grid
    // by reference, so it follows the new layout once grid is painted again further down.
    auto centre = [&](int i) {
        const Rect& r = grid.portraits[std::size_t(i)];
        return canvas->last_view().to_widget(QPointF(r.cx(), r.cy())).toPoint();
    };
    // The teacher onto the third learner's seat.
    const Slot seat = grid.slots[2];
    QTest::mousePress(canvas, Qt::LeftButton, {}, centre(6));
    QTest::mouseMove(canvas, centre(2));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(cls(0).items[6].team_row, seat.row);
    EXPECT_EQ(cls(0).items[6].team_col, seat.col);
    EXPECT_EQ(page->preview->inputs.pins[6], Pin(seat));

    // A free drag twice by (10, 0) adds up; learners are not staff.
    Q_EMIT canvas->staffDragged(6, 10, 0);
    Q_EMIT canvas->staffDragged(6, 10, 0);
    EXPECT_DOUBLE_EQ(cls(0).items[6].staff_dx, 20.0);
    // Item 0 is a learner, so neither a free drag nor a placement may leave an offset or a pin on
    // it.
    Q_EMIT canvas->staffDragged(0, 10, 0);
    Q_EMIT canvas->staffPlaced(0, 0, 0);
    EXPECT_DOUBLE_EQ(cls(0).items[0].staff_dx, 0.0);
    EXPECT_FALSE(cls(0).items[0].team_row.has_value());

    // Portrait mode: a swap pins learners and staff alike.
    click(page->drag_portraits);
    EXPECT_TRUE(canvas->move_portraits);
    EXPECT_EQ(canvas->toolTip(), PREVIEW_PORTRAIT_TIP);
    // The teacher has moved since the first paint, so the old centres no longer match what is on
    // screen.
    grid = painted();
    QTest::mousePress(canvas, Qt::LeftButton, {}, centre(0));
    QTest::mouseMove(canvas, centre(1));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre(1));
    // The two learners trade seats: item 0 is pinned to the slot item 1 had in the grid before the
    // drag, and the other way round.
    EXPECT_EQ((Slot{*cls(0).items[0].team_row, *cls(0).items[0].team_col}), grid.slots[1]);
    EXPECT_EQ((Slot{*cls(0).items[1].team_row, *cls(0).items[1].team_col}), grid.slots[0]);
    EXPECT_TRUE(cls(0).items[6].team_row.has_value());
    // The 20 gathered by the free drags is cleared by the swap, because the teacher now sits
    // exactly on a slot.
    EXPECT_DOUBLE_EQ(cls(0).items[6].staff_dx, 0.0);
}

// Thumbnails are loaded after the page asks for them, so the test waits for their number to settle
// on the expected one.
TEST_F(LayoutPageTest, ThumbnailsOfThePreviewedClassArrive) {
    write_photos();
    cls(0).items[1].path = dir.filePath("gone.jpg");  // unreadable: stays a placeholder
    page->refresh();
    // Seven items less the unreadable one leave six. The map is keyed by item index, so index 1 is
    // missing and the later ones do not move up.
    QTRY_COMPARE_WITH_TIMEOUT(page->preview->thumbs.size(), 6, 10000);
    EXPECT_FALSE(page->preview->thumbs.contains(1));
    const QPixmap& thumb = page->preview->thumbs[0];
    // A thumbnail shows the crop and not the whole photo, so it has the crop's aspect; whole
    // pixels make it slightly inexact.
    EXPECT_NEAR(double(thumb.width()) / thumb.height(), project.settings.crop.aspect, 0.01);
    page->class_chooser->setCurrentIndex(1);
    // Four learners and a teacher. A count of exactly 5 also shows that the six thumbnails of 3A
    // were dropped and not added to.
    QTRY_COMPARE_WITH_TIMEOUT(page->preview->thumbs.size(), 5, 10000);
    EXPECT_EQ(page->preview->inputs.names.size(), 5);
}

// The chooser lists selected classes only. With none left there is no class to preview, and the
// columns control falls back to the run's default of 5.
TEST_F(LayoutPageTest, NoClassesNoTitleAndRunDefaultColumns) {
    project.settings.layout.max_columns = 5;
    for (ClassJob& job : project.classes) job.selected = false;
    page->_load_settings();
    page->refresh();
    EXPECT_EQ(page->class_chooser->count(), 0);
    EXPECT_TRUE(page->preview->title_text.isEmpty());
    EXPECT_EQ(page->columns->value(), 5);
    EXPECT_EQ(page->preview->inputs.max_columns, 5);
    click(page->size_class);  // nothing to do, nothing breaks
    // With no output folder chosen, the page proposes Composites inside the project's source
    // folder.
    EXPECT_EQ(page->output_row->path(), QDir(dir.path()).filePath("Composites"));
}

// Fixes the order of the checks: background, output folder, then the condition of the portraits.
// Each stage is satisfied before the next is tried, and the last box shown tells which check
// stopped the build.
TEST_F(LayoutPageTest, ChecksStopABuildBeforeItStarts) {
    QSignalSpy started(page.get(), &LayoutPage::composeStarted);
    click(page->build_button);
    // Exactly one box: the first failed check ends the attempt, so a click does not bring a row of
    // messages.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Background needed");
    click(page->ask_background);
    page->output_row->setPath("");
    click(page->build_button);
    EXPECT_EQ(shown.back().title, "Output folder needed");
    page->output_row->setPath(dir.filePath("out"));
    // An issue in another class is not asked about when one class is built;
    // building every class asks, and No stops.
    cls(1).items[0].manual = false;
    cls(1).items[0].analysed = true;
    // An analysed item with a width of 0 is reported as an unreadable file. It sits in 3B, out of
    // reach of a build of 3A alone.
    cls(1).items[0].img_w = 0;
    answer_yes = false;
    click(page->build_button);
    // The pictures are checked on a worker before the question.
    QTRY_VERIFY_WITH_TIMEOUT(!page->build_running(), 20000);
    EXPECT_EQ(shown.back().title, "Check the import");
    EXPECT_TRUE(shown.back().text.contains("3B: unreadable file Learner 0.jpg"));
    EXPECT_EQ(started.count(), 0);
    const std::size_t asked = shown.size();
    // The single build gets past the checks and goes on to export, so the photos must exist by
    // now.
    write_photos();
    click(page->build_one_button);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
    // Compared as soon as the start is signalled, because the end of a build can bring a box of
    // its own.
    EXPECT_EQ(shown.size(), asked);
    // Lets the build finish before the fixture takes the page and the temporary folder away.
    QTRY_VERIFY_WITH_TIMEOUT(!page->build_running(), 20000);
}

// The layout is judged before the export: no photos are written here, yet the box is the question
// about the sheet and not a failure to open files.
TEST_F(LayoutPageTest, ASheetThatWouldPrintBadlyIsAskedAboutBeforeTheBuild) {
    click(page->ask_background);
    page->output_row->setPath(dir.filePath("out"));
    // The operator moved the teacher far past the sheet's edge.
    cls(0).items[6].staff_dx = 100000;
    answer_yes = false;
    click(page->build_button);
    QTRY_VERIFY_WITH_TIMEOUT(!page->build_running(), 20000);
    // Taking back() of an empty vector is undefined, so the test has to end here if no box was
    // shown.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, "Check the import");
    EXPECT_TRUE(shown.back().text.contains("3A: 1 portrait runs off the sheet")) << shown.back().text.toStdString();
    EXPECT_FALSE(page->build_running());
}

// answer_yes keeps its default of true, so a question on the way would not stop the build before
// the export runs into the missing files.
TEST_F(LayoutPageTest, AFailedExportIsReportedAndTheButtonsComeBack) {
    click(page->ask_background);
    page->output_row->setPath(dir.filePath("out"));
    // No photo files were written: the export cannot open them.
    click(page->build_button);
    QTRY_VERIFY_WITH_TIMEOUT(!page->build_running(), 20000);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, MessageKind::Critical);
    EXPECT_EQ(shown.back().title, "Could not prepare the crops");
    // The status line repeats the text of the box, so the reason can still be read after the box
    // is closed.
    EXPECT_EQ(page->status_line->text(), "Stopped: " + shown.back().text);
    EXPECT_TRUE(page->build_button->isEnabled());
    EXPECT_FALSE(QFileInfo(dir.filePath("out/Proof.pdf")).exists());
}

// Only 3A gets files, because only the previewed class is built. Its items are switched to
// half-transparent PNGs, and the logo is a file with a picture's name but no picture inside.
TEST_F(LayoutPageTest, ATeamSheetKeepsTransparencyAndABrokenLogoIsUsedAsChosen) {
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "On this system the build reaches a real Photoshop.";
#endif
    for (CropItem& item : cls(0).items) {
        item.path.replace(".jpg", ".png");
        save_png(Image::filled(200, 250, {200, 180, 160, 128}, true), item.path);
    }
    const QString logo = dir.filePath("logo.png");
    QFile broken(logo);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    page->_load_settings();
    page->refresh();
    click(page->ask_background);
    // Switches the proof off, which is why no Proof.pdf is expected below.
    click(page->proof_pdf);
    page->output_row->setPath(dir.filePath("out"));
    type_into(page->logo_row->field(), logo);
    page->sheet->setCurrentIndex(1);
    // Clears away a runner left by an earlier build, so the script read at the end is the one
    // written here.
    cleanup_runtime_script();
    click(page->build_one_button);
    QTRY_VERIFY_WITH_TIMEOUT(!page->build_running(), 20000);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, "Photoshop");
    const QDir crops(crop_class_dir(dir.filePath("out"), "3A"));
    // All seven crops are PNG and none JPEG, since JPEG cannot hold transparency.
    EXPECT_EQ(crops.entryList({"*.png"}, QDir::Files).size(), 7);
    EXPECT_EQ(crops.entryList({"*.jpg"}, QDir::Files).size(), 0);
    EXPECT_FALSE(QFileInfo(dir.filePath("out/Proof.pdf")).exists());
    EXPECT_FALSE(QFileInfo(crop_class_dir(dir.filePath("out"), "3B")).exists());
    QFile runner(runner_path());
    ASSERT_TRUE(runner.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(runner.readAll());
    // A logo that cannot be read has no prepared copy to point to, so the script names the chosen
    // path itself.
    EXPECT_TRUE(script.contains(QString("\"file\": \"%1\"").arg(logo))) << "the logo as chosen";
    EXPECT_TRUE(script.contains("\"layout_kind\": \"team\""));
}

// Needs no page: the texts come from free functions. When every issue is a camera filename the
// question sums them up by number; otherwise it lists them, up to 40.
TEST(LayoutPageText, ImportQuestion) {
    QStringList camera;
    for (int i = 0; i < 3; ++i) camera << QString("3A: camera filename IMG_00%1.jpg has no roster name").arg(i);
    EXPECT_TRUE(import_issue_question(camera).startsWith(
        "3 portraits are still named the way the camera saved them (IMG_0038 and the like), and no roster name has "
        "been matched.\n\nThe name under each"));
    QStringList many;
    for (int i = 0; i < 45; ++i) many << QString("3A: no face in %1.jpg").arg(i);
    const QStringList lines = import_issue_question(many).split('\n');
    // The opening line and a blank, 40 issues, the line counting the rest, then a blank and the
    // closing question: 45 lines in all. Issue 39 is therefore at index 2 + 39 = 41, and 45 - 40 =
    // 5 are left over.
    ASSERT_EQ(lines.size(), 2 + 40 + 1 + 2);
    EXPECT_EQ(lines[0], "These portraits need a look before the lab file is final.");
    EXPECT_EQ(lines[41], "3A: no face in 39.jpg");
    EXPECT_EQ(lines[42], "… and 5 more");
    EXPECT_EQ(lines.back(), "Build anyway?");
    // A failure that mentions the runtime folder is replaced by advice on Photoshop, so the
    // operator is not shown an internal path. Other texts pass through unchanged.
    EXPECT_EQ(handoff_failure_text("Cannot write /home/x/.larkspan/runtime/run.jsx", "/home/x/.larkspan/runtime"),
              "Could not reach Adobe Photoshop.\n\nInstall Photoshop (CS6 or later), open it once, then try Build "
              "again.");
    EXPECT_EQ(handoff_failure_text("Other", "/home/x/.larkspan/runtime"), "Other");
}

// Follows a build of both classes from click to handoff. Where Photoshop automation does not exist
// the handoff ends in a warning, but the crops, the proof and the runner are written before that
// point and can be checked.
TEST_F(LayoutPageTest, BuildOnThisSystemWritesEverythingAndEndsInThePlatformMessage) {
#if defined(_WIN32) || defined(__APPLE__)
    GTEST_SKIP() << "On this system the build reaches a real Photoshop.";
#endif
    write_photos();
    const QString bg = dir.filePath("bg.jpg");
    save_jpeg(Image::filled(800, 600, {10, 20, 200, 255}, false), bg);
    const QString logo = dir.filePath("logo.png");
    save_png(Image::filled(300, 100, {250, 250, 250, 255}, true), logo);
    const QString out = dir.filePath("out");
    page->output_row->setPath(out);
    type_into(page->background_row->field(), bg);
    type_into(page->logo_row->field(), logo);
    QSignalSpy started(page.get(), &LayoutPage::composeStarted);
    cleanup_runtime_script();

    click(page->build_button);
    // Checked straight after the click, without waiting: the button must be locked before any
    // background work has finished.
    EXPECT_FALSE(page->build_button->isEnabled());
    EXPECT_TRUE(page->build_running());
    // A second request while the build runs is refused, and says so.
    page->compose(false);
    EXPECT_EQ(shown.back().title, "Build running");
    // Exactly one start: the refused second request must not add another.
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->build_running(), 30000);

    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, MessageKind::Warning);
    EXPECT_EQ(shown.back().title, "Photoshop");
    EXPECT_EQ(shown.back().text, "Photoshop automation is only available on Windows and macOS.");
    EXPECT_EQ(page->status_line->text(), shown.back().text);
    EXPECT_TRUE(page->build_button->isEnabled());
    EXPECT_TRUE(page->build_one_button->isEnabled());
    EXPECT_EQ(page->wait_dialog(), nullptr);

    for (const char* cls_name : {"3A", "3B"}) {
        const QDir crops(crop_class_dir(out, cls_name));
        // The QString on the right makes this compare the text; two plain char pointers would
        // compare addresses. The counts are 6 + 1 for 3A and 4 + 1 for 3B.
        EXPECT_EQ(crops.entryList({"*.jpg"}, QDir::Files).size(), cls_name == QString("3A") ? 7 : 5) << cls_name;
    }
    EXPECT_TRUE(QFileInfo(out + "/Proof.pdf").isFile());
    EXPECT_TRUE(QFileInfo(out + "/_crops/_logo/logo.png").isFile());
    // The runner stays for a handoff that did not happen, and names the
    // prepared logo copy and both classes.
    QFile runner(runner_path());
    ASSERT_TRUE(runner.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(runner.readAll());
    EXPECT_TRUE(script.contains("_crops/_logo/logo.png"));
    EXPECT_TRUE(script.contains("\"class\": \"3B\""));
    // The project's own logo path is untouched.
    EXPECT_EQ(project.settings.layout.logo.path, logo);
}

// Without Photoshop the same build renders every composite here: a JPEG and
// a print PDF per class in the output folder.
TEST_F(LayoutPageTest, RenderHereWritesEveryCompositeWithoutPhotoshop) {
    write_photos();
    const QString bg = dir.filePath("bg.jpg");
    save_jpeg(Image::filled(800, 600, {10, 20, 200, 255}, false), bg);
    const QString out = dir.filePath("out");
    page->output_row->setPath(out);
    type_into(page->background_row->field(), bg);
    QSignalSpy started(page.get(), &LayoutPage::composeStarted);

    click(page->render_button);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
    EXPECT_FALSE(page->render_button->isEnabled());
    // Allows more time than the other builds, since two whole composites are rendered before it
    // ends.
    QTRY_VERIFY_WITH_TIMEOUT(!page->build_running(), 60000);

    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, "Composites rendered");
    EXPECT_EQ(shown.back().kind, MessageKind::Information) << shown.back().text.toStdString();
    EXPECT_TRUE(shown.back().text.startsWith("Rendered 2 of 2 composites as JPEG and PDF in "))
        << shown.back().text.toStdString();
    for (const char* cls_name : {"3A", "3B"}) {
        const QString stem = out + "/" + cls_name;
        // A size above 1000 bytes rules out an empty or barely started file without depending on
        // the encoder's exact output.
        EXPECT_GT(QFileInfo(stem + ".jpg").size(), 1000) << cls_name;
        QFile pdf(stem + ".pdf");
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << cls_name;
        // A PDF file starts with these five characters.
        EXPECT_TRUE(pdf.read(5) == "%PDF-") << cls_name;
    }
    EXPECT_TRUE(page->build_button->isEnabled());
    EXPECT_TRUE(page->render_button->isEnabled());

    // A background chosen inside Photoshop cannot be rendered here.
    click(page->ask_background);
    const auto before = started.count();
    click(page->render_button);
    // The refusal comes within the click itself, so the count can be compared at once.
    EXPECT_EQ(started.count(), before);
    EXPECT_EQ(shown.back().title, "Background needed");
}

}  // namespace
}  // namespace bc
