/*
 * Shows the previewed class's sheet beside a column of controls, and keeps the project settings,
 * the controls and the preview in step. Loading goes from settings to controls while loading_ is
 * set; later a change reaches a handler that usually ends in edited(), which collects the controls
 * into the settings, rebuilds the preview's inputs and emits projectEdited. Columns, teacher
 * placement, teacher size and title are written to the previewed ClassJob by their own handlers.
 * Pictures and thumbnails come from worker threads, and a result from a worker that is no longer
 * the current one is dropped.
 */
#include "ui/pages/layout_page.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/base/rounding.h"
#include "core/layout/layout.h"
#include "core/project/project.h"
#include "ui/canvases/preview_canvas.h"
#include "ui/controls/anchor_picker.h"
#include "ui/controls/color_button.h"
#include "ui/controls/font_picker.h"
#include "ui/controls/int_step_spin.h"
#include "ui/controls/panel.h"
#include "ui/controls/path_row.h"
#include "ui/controls/slider_row.h"
#include "ui/controls/wheel_guard.h"
#include "ui/workers/compose_worker.h"
#include "ui/workers/handoff_worker.h"
#include "ui/workers/picture_worker.h"
#include "ui/workers/render_worker.h"
#include "ui/workers/thumb_worker.h"

namespace bc {

namespace {

const QString PCT = QStringLiteral(" %");
const QString GRID_TIP = QStringLiteral(
    "Moves or scales the portraits and the names under them. The background, logo and class title stay where they "
    "are.");
const QString TITLE_NUDGE_TIP = QStringLiteral("Moves the class title. The portraits, background and logo stay put.");
// Given to the worker that decodes the background; the logo's worker is given 0 instead.
constexpr int PREVIEW_MAX_SIDE = 1400;
// Thumbnail height for the preview, which draws portraits larger than the
// Crops page's list.
constexpr int PREVIEW_THUMB_H = 240;

// One combo entry. The label is what the user reads, while the value is kept as item data and ends
// up in the project settings. Rewording a label is harmless, but changing a value means settings
// that hold the old one no longer match and select_value() falls back to the first entry.
struct Choice {
    QString label;
    QString value;
};

QComboBox* choice_combo(const std::vector<Choice>& choices) {
    auto* combo = new QComboBox();
    for (const Choice& c : choices) combo->addItem(c.label, c.value);
    return combo;
}

// Selects the entry that stores value, else the first. Emits nothing.
void select_value(QComboBox* combo, const QString& value) {
    const QSignalBlocker block(combo);
    const int i = combo->findData(value);
    combo->setCurrentIndex(i >= 0 ? i : 0);
}

// With nothing selected, currentData() is an invalid variant whose string is empty, so the
// fallback covers that case as well as an entry without a value.
QString combo_value(const QComboBox* combo, const QString& fallback) {
    const QString v = combo->currentData().toString();
    return v.isEmpty() ? fallback : v;
}

// Text made of spaces counts as empty, and other text comes back trimmed: " Arial " gives "Arial",
// while "  " gives the fallback.
QString or_default(const QString& text, const QString& fallback) {
    const QString t = text.trimmed();
    return t.isEmpty() ? fallback : t;
}

QLabel* hint(const QString& text = QString()) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("Hint"));
    label->setWordWrap(true);
    return label;
}

// The value passed here is what the row starts with; _load_settings() replaces it with the
// project's value before the constructor returns.
SliderRow* pct_row(const QString& label, double lo, double hi, double value, int decimals, double step,
                   const QString& tip = QString()) {
    return new SliderRow(label, lo, hi, value, decimals, step, PCT, tip);
}

QString whole(double value) { return QString::number(round_half_even_int(value)); }

// stored when the field shows it (rounded to the field's decimals), else the
// field's value.
double shown_or_stored(const QDoubleSpinBox* field, double stored) {
    return field->textFromValue(field->value()) == field->textFromValue(stored) ? stored : field->value();
}

}  // namespace

// The order matters. The builders create the controls that connect_controls() dereferences and the
// two columns that arrange() places. Loading comes last, with the signals already connected, which
// is why _load_settings() needs loading_ and signal blockers to keep its own writes from being
// treated as edits.
LayoutPage::LayoutPage(Project* p, QWidget* parent) : QWidget(parent), project(p) {
    preview_column_ = build_preview_column();
    settings_column_ = build_settings_column();
    connect_controls();
    arrange();
    _load_settings();
}

LayoutPage::~LayoutPage() {
    // Every worker still running, the shown class's and superseded ones, is
    // stopped and waited for before the page goes.
    const QList<ThumbWorker*> thumbs = findChildren<ThumbWorker*>(QString(), Qt::FindDirectChildrenOnly);
    // All thumbnail workers are told to stop before the first is deleted, so they wind down side
    // by side instead of one after another. The search includes superseded workers, because
    // let_finish() leaves them as children of the page.
    for (ThumbWorker* w : thumbs) w->stop();
    for (ThumbWorker* w : thumbs) delete w;
    for (PictureWorker* w : findChildren<PictureWorker*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    // A build still running is stopped, and ends before its workers go.
    stop_build();
    if (check_thread_) check_thread_->wait();
    if (compose_worker_) compose_worker_->wait();
    if (handoff_worker_) handoff_worker_->wait();
    if (render_worker_) render_worker_->wait();
}

// The widgets are created without a parent and get one when they are added to a layout that is
// installed on a widget. The returned frame itself has no parent until arrange() puts it into the
// page.
QWidget* LayoutPage::build_preview_column() {
    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("Canvas"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    preview = new PreviewCanvas(project);
    column->addWidget(preview, 1);
    auto* footer = new QFrame();
    footer->setObjectName(QStringLiteral("Footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(10, 6, 10, 6);
    previewing_ = new QLabel(QStringLiteral("Previewing"));
    class_chooser = new QComboBox();
    class_chooser->setObjectName(QStringLiteral("ClassName"));
    class_chooser->setMinimumWidth(180);
    canvas_note = new QLabel();
    canvas_note->setObjectName(QStringLiteral("Hint"));
    row->addWidget(previewing_);
    row->addWidget(class_chooser);
    row->addWidget(canvas_note, 1);
    column->addWidget(footer);
    return frame;
}

// Creates the controls and their starting values but connects no signals to the page's handlers;
// connect_controls() does that afterwards. A control added here therefore also needs a connection
// there, a line in _load_settings() and, for a setting of the whole run, a line in _collect().
QWidget* LayoutPage::build_settings_column() {
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(300);
    panel_ = new Panel(QStringLiteral("Composite"));
    QVBoxLayout* body = panel_->body();
    body->setSpacing(6);
    // Appends a titled section to the panel and returns its inner layout, so that the code below
    // can fill it. Passing false for spaced leaves the section's own spacing in place, as the
    // output section does.
    auto add_section = [body](const QString& title, bool spaced = true) {
        Section s = section(title);
        if (spaced) s.inner->setSpacing(4);
        body->addWidget(s.widget);
        return s.inner;
    };

    // Artboard.
    QVBoxLayout* art = add_section(QStringLiteral("Artboard"));
    art->addWidget(field_label(QStringLiteral("Size")));
    artboard_preset = new QComboBox();
    // "Custom" is skipped in the table and added by hand after the loop, so it appears once and
    // stands last, wherever the table holds it. on_size_edited() and on_swap() find it by this
    // exact text.
    for (const ArtboardPreset& preset : ARTBOARD_PRESETS)
        if (preset.name != QLatin1String("Custom")) artboard_preset->addItem(preset.name);
    artboard_preset->addItem(QStringLiteral("Custom"));
    art->addWidget(artboard_preset);
    auto* size_row = new QHBoxLayout();
    artboard_w = new QDoubleSpinBox();
    artboard_h = new QDoubleSpinBox();
    for (QDoubleSpinBox* f : {artboard_w, artboard_h}) {
        f->setDecimals(3);
        f->setRange(0.01, 100000);
    }
    artboard_unit = new QComboBox();
    artboard_unit->addItems(ARTBOARD_UNITS);
    size_row->addWidget(artboard_w, 1);
    size_row->addWidget(new QLabel(QStringLiteral("×")));
    size_row->addWidget(artboard_h, 1);
    size_row->addWidget(artboard_unit);
    art->addLayout(size_row);
    art->addWidget(field_label(QStringLiteral("Resolution")));
    artboard_dpi = new QSpinBox();
    artboard_dpi->setRange(72, 1200);
    artboard_dpi->setSuffix(QStringLiteral(" dpi"));
    art->addWidget(artboard_dpi);
    swap_button = new QPushButton(QStringLiteral("Swap orientation"));
    art->addWidget(swap_button);
    pixel_readout = hint();
    art->addWidget(pixel_readout);

    // Background.
    QVBoxLayout* bg = add_section(QStringLiteral("Background"));
    background_note = hint();
    bg->addWidget(background_note);
    background_row = new PathRow(QStringLiteral("Choose a background image"), QStringLiteral("file"));
    bg->addWidget(background_row);
    background_all = new QCheckBox(QStringLiteral("Use this background for every class in this run"));
    background_all->setChecked(true);
    bg->addWidget(background_all);
    ask_background = new QCheckBox(QStringLiteral("Ask me inside Photoshop instead"));
    bg->addWidget(ask_background);
    bg->addWidget(field_label(QStringLiteral("Place on artboard")));
    bg_fit = choice_combo({{QStringLiteral("Cover artboard"), QStringLiteral("cover")},
                           {QStringLiteral("Fit inside"), QStringLiteral("contain")},
                           {QStringLiteral("Stretch to fill"), QStringLiteral("stretch")},
                           {QStringLiteral("Custom size"), QStringLiteral("custom")}});
    bg->addWidget(bg_fit);
    // The width, anchor and nudge controls share one container so that they can be shown or hidden
    // together. It is visible only while the fit is "custom".
    bg_custom = new QWidget();
    auto* custom = new QVBoxLayout(bg_custom);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(4);
    bg_width = pct_row(QStringLiteral("Background width"), 10, 200, 100, 1, 1.0);
    custom->addWidget(bg_width);
    custom->addWidget(field_label(QStringLiteral("Position")));
    bg_anchor = new AnchorPicker(QStringLiteral("middle-center"));
    custom->addWidget(bg_anchor);
    bg_dx = pct_row(QStringLiteral("Nudge across"), -50, 50, 0, 1, 0.5);
    bg_dy = pct_row(QStringLiteral("Nudge down"), -50, 50, 0, 1, 0.5);
    custom->addWidget(bg_dx);
    custom->addWidget(bg_dy);
    bg->addWidget(bg_custom);

    // Spacing.
    QVBoxLayout* sp = add_section(QStringLiteral("Spacing"));
    margin = pct_row(QStringLiteral("Edge margin"), 0, 25, 6.0, 1, 0.5);
    gutter = pct_row(QStringLiteral("Gap between portraits"), 0, 15, 2.5, 1, 0.1);
    reserve_top = pct_row(QStringLiteral("Clear band at top"), 0, 40, 0, 1, 0.5);
    reserve_bottom = pct_row(QStringLiteral("Clear band at bottom"), 0, 40, 12.0, 1, 0.5);
    grid_dx = pct_row(QStringLiteral("Move grid across"), -40, 40, 0, 1, 0.5, GRID_TIP);
    grid_dy = pct_row(QStringLiteral("Move grid down"), -40, 40, 0, 1, 0.5, GRID_TIP);
    grid_scale = pct_row(QStringLiteral("Grid size"), 40, 180, 100, 0, 1, GRID_TIP);
    for (SliderRow* r : {margin, gutter, reserve_top, reserve_bottom, grid_dx, grid_dy, grid_scale}) sp->addWidget(r);
    drag_portraits = new QCheckBox(QStringLiteral("Drag individual portraits"));
    drag_portraits->setToolTip(
        QStringLiteral("Drag any portrait on the preview. It snaps to the centre of a row and a column, and swaps with "
                       "the portrait that was there."));
    sp->addWidget(drag_portraits);
    sp->addWidget(field_label(QStringLiteral("Sheet")));
    sheet = choice_combo({{QStringLiteral("Class grid"), QStringLiteral("class")},
                          {QStringLiteral("Team pyramid"), QStringLiteral("team")}});
    sheet->setToolTip(
        QStringLiteral("Class grid is the school sheet. Team pyramid builds one formation. Force columns sets how wide "
                       "it is. Drag a teacher or coach on the preview to move them. The preview follows this choice."));
    sp->addWidget(sheet);
    sp->addWidget(field_label(QStringLiteral("Force columns")));
    // The value 0 stands for Auto and is stored as 0; on_columns_all() turns it into the same word
    // in its message.
    columns = new IntStepSpin(0, 20, 0, QStringLiteral("Auto"));
    columns->setToolTip(
        QStringLiteral("Width of the sheet in Previewing. On a team pyramid this is the front row. Auto lets "
                       "Brindlecast choose. Use Apply to all for every class."));
    sp->addWidget(columns);
    columns_all = new QPushButton(QStringLiteral("Apply columns to all classes"));
    columns_all->setToolTip(QStringLiteral("Set every class in this run to the Force columns value above."));
    sp->addWidget(columns_all);
    sp->addWidget(hint(QStringLiteral("Force columns is per class. Switch Previewing to set another class.")));

    // Teachers and coaches.
    QVBoxLayout* st = add_section(QStringLiteral("Teachers and coaches"));
    st->addWidget(
        hint(QStringLiteral("On Crops, mark portraits as teacher or coach. Place sets where they start. Drag one onto "
                            "the group and the portraits move aside around that spot. Size changes every teacher in "
                            "the class you are previewing.")));
    st->addWidget(field_label(QStringLiteral("Place")));
    staff_place = choice_combo({{QStringLiteral("Above the class"), QStringLiteral("above")},
                                {QStringLiteral("Below the class"), QStringLiteral("below")},
                                {QStringLiteral("Left of the class"), QStringLiteral("left")},
                                {QStringLiteral("Right of the class"), QStringLiteral("right")}});
    staff_place->setToolTip(
        QStringLiteral("Where teachers and coaches start. Dragging one onto the group opens a spot there. Changing "
                       "Place clears those drags."));
    st->addWidget(staff_place);
    staff_size = pct_row(QStringLiteral("Size"), 50, 250, 140, 0, 5,
                         QStringLiteral("Size of the teachers and coaches in the class you are previewing. 100% "
                                        "matches the students."));
    st->addWidget(staff_size);
    placement_all = new QPushButton(QStringLiteral("Apply placement to all classes"));
    st->addWidget(placement_all);
    size_class = new QPushButton(QStringLiteral("Use this size for every teacher in this class"));
    size_class->setToolTip(
        QStringLiteral("Overwrite each teacher and coach in the previewed class with the default size."));
    st->addWidget(size_class);

    // Class text.
    QVBoxLayout* tx = add_section(QStringLiteral("Class text"));
    text_on = new QCheckBox(QStringLiteral("Add class text"));
    tx->addWidget(text_on);
    pattern = new QLineEdit();
    pattern->setPlaceholderText(QStringLiteral("{class} — {year}"));
    tx->addWidget(pattern);
    auto* year_row = new QHBoxLayout();
    year_row->addWidget(field_label(QStringLiteral("Year")));
    year = new QLineEdit();
    year->setFixedWidth(90);
    year_row->addWidget(year);
    year_row->addStretch(1);
    tx->addLayout(year_row);
    tx->addWidget(field_label(QStringLiteral("Font")));
    auto* font_row = new QHBoxLayout();
    title_font = new FontPicker(QStringLiteral("Arial"));
    title_color = new ColorButton(DEFAULT_COLOR);
    font_row->addWidget(title_font, 1);
    font_row->addWidget(title_color);
    tx->addLayout(font_row);
    title_size = pct_row(QStringLiteral("Text size"), 0.5, 15, 4.5, 1, 0.1);
    tx->addWidget(title_size);
    tx->addWidget(field_label(QStringLiteral("Position")));
    title_anchor = new AnchorPicker(QStringLiteral("bottom-center"));
    tx->addWidget(title_anchor);
    title_dx = pct_row(QStringLiteral("Nudge across"), -40, 40, 0, 1, 0.5, TITLE_NUDGE_TIP);
    title_dy = pct_row(QStringLiteral("Nudge down"), -40, 40, 0, 1, 0.5, TITLE_NUDGE_TIP);
    tx->addWidget(title_dx);
    tx->addWidget(title_dy);
    pattern_all = new QPushButton(QStringLiteral("Apply Class–year pattern to all composites"));
    pattern_all->setToolTip(
        QStringLiteral("Reset every class to the template and year above. Custom titles you typed per class are "
                       "cleared."));
    tx->addWidget(pattern_all);
    tx->addWidget(field_label(QStringLiteral("This composite’s title")));
    class_title = new QLineEdit();
    class_title->setPlaceholderText(QStringLiteral("Uses Class–year pattern unless you edit"));
    class_title->setToolTip(
        QStringLiteral("Edit to customise only the class shown in Previewing. Clear the field (or match the pattern) "
                       "to follow Class–year again."));
    tx->addWidget(class_title);
    tx->addWidget(hint(QStringLiteral("Pattern applies to the whole run. Customise one class here anytime.")));

    // School logo.
    QVBoxLayout* lg = add_section(QStringLiteral("School logo"));
    logo_on = new QCheckBox(QStringLiteral("Place a logo"));
    lg->addWidget(logo_on);
    logo_row = new PathRow(QStringLiteral("Choose a logo file"), QStringLiteral("file"));
    lg->addWidget(logo_row);
    logo_width = pct_row(QStringLiteral("Logo width"), 2, 40, 12.0, 1, 0.5);
    lg->addWidget(logo_width);
    lg->addWidget(field_label(QStringLiteral("Position")));
    logo_anchor = new AnchorPicker(QStringLiteral("top-right"));
    lg->addWidget(logo_anchor);
    logo_dx = pct_row(QStringLiteral("Nudge across"), -40, 40, 0, 1, 0.5);
    logo_dy = pct_row(QStringLiteral("Nudge down"), -40, 40, 0, 1, 0.5);
    lg->addWidget(logo_dx);
    lg->addWidget(logo_dy);

    // Portrait border.
    QVBoxLayout* fr = add_section(QStringLiteral("Portrait border"));
    frame_on = new QCheckBox(QStringLiteral("Draw a border around each portrait"));
    fr->addWidget(frame_on);
    fr->addWidget(field_label(QStringLiteral("Colour")));
    frame_color = new ColorButton(DEFAULT_COLOR);
    fr->addWidget(frame_color);
    frame_width = pct_row(QStringLiteral("Stroke thickness"), 0.1, 5.0, 0.6, 1, 0.1);
    frame_radius = pct_row(QStringLiteral("Corner rounding"), 0, 25, 0, 1, 0.5);
    fr->addWidget(frame_width);
    fr->addWidget(frame_radius);

    // Name labels.
    QVBoxLayout* nl = add_section(QStringLiteral("Name labels"));
    labels_on = new QCheckBox(QStringLiteral("Print learner names"));
    staff_labels_on = new QCheckBox(QStringLiteral("Print teacher and coach names"));
    staff_labels_on->setToolTip(
        QStringLiteral("Teachers and coaches use the file name unless you type a name on Crops."));
    nl->addWidget(labels_on);
    nl->addWidget(staff_labels_on);
    nl->addWidget(field_label(QStringLiteral("Learner typeface")));
    label_font = new FontPicker(QStringLiteral("Arial"));
    label_font->setToolTip(QStringLiteral("Typeface for learner names on the sheet."));
    nl->addWidget(label_font);
    nl->addWidget(field_label(QStringLiteral("Teacher typeface")));
    staff_label_font = new FontPicker(QStringLiteral("Arial"));
    staff_label_font->setToolTip(
        QStringLiteral("Typeface for teacher and coach names. It can differ from the learners."));
    nl->addWidget(staff_label_font);
    nl->addWidget(field_label(QStringLiteral("Colour")));
    label_color = new ColorButton(DEFAULT_COLOR);
    nl->addWidget(label_color);
    label_size = pct_row(QStringLiteral("Name size"), 0.3, 6.0, 1.5, 1, 0.1);
    nl->addWidget(label_size);
    nl->addWidget(field_label(QStringLiteral("Position")));
    label_position = choice_combo({{QStringLiteral("Below portrait"), QStringLiteral("below")},
                                   {QStringLiteral("Above portrait"), QStringLiteral("above")},
                                   {QStringLiteral("On portrait — bottom"), QStringLiteral("on-bottom")},
                                   {QStringLiteral("On portrait — top"), QStringLiteral("on-top")}});
    nl->addWidget(label_position);
    nl->addWidget(field_label(QStringLiteral("Align")));
    label_align = choice_combo({{QStringLiteral("Left"), QStringLiteral("left")},
                                {QStringLiteral("Centre"), QStringLiteral("center")},
                                {QStringLiteral("Right"), QStringLiteral("right")}});
    // Index 1 is "center", the same value _collect() falls back to for the alignment.
    label_align->setCurrentIndex(1);
    nl->addWidget(label_align);

    // Save composites to.
    QVBoxLayout* out = add_section(QStringLiteral("Save composites to"), false);
    output_row = new PathRow(QStringLiteral("Choose an output folder"), QStringLiteral("folder"));
    out->addWidget(output_row);
    auto* formats = new QHBoxLayout();
    save_psd = new QCheckBox(QStringLiteral("PSD"));
    save_jpg = new QCheckBox(QStringLiteral("JPG"));
    save_psd->setChecked(true);
    save_jpg->setChecked(true);
    formats->addWidget(save_psd);
    formats->addWidget(save_jpg);
    formats->addStretch(1);
    out->addLayout(formats);
    close_after = new QCheckBox(QStringLiteral("Close each file after saving"));
    close_after->setChecked(true);
    out->addWidget(close_after);
    proof_pdf = new QCheckBox(QStringLiteral("Write a multi-page proof PDF"));
    proof_pdf->setChecked(true);
    proof_pdf->setToolTip(
        QStringLiteral("Proof.pdf uses the same placement as the Photoshop file, for the office to check names."));
    out->addWidget(proof_pdf);

    body->addWidget(new Divider());
    status_line = hint();
    body->addWidget(status_line);
    busy = new QProgressBar();
    // An equal minimum and maximum of 0 makes a QProgressBar show a moving busy indicator instead
    // of a percentage.
    busy->setRange(0, 0);
    busy->setVisible(false);
    body->addWidget(busy);
    build_button = new QPushButton(QStringLiteral("Build in Photoshop"));
    build_button->setObjectName(QStringLiteral("Primary"));
    body->addWidget(build_button);
    build_one_button = new QPushButton(QStringLiteral("Build this class only"));
    build_one_button->setToolTip(
        QStringLiteral("Replace a retake on Photos, then rebuild just the class you are previewing."));
    body->addWidget(build_one_button);
    render_button = new QPushButton(QStringLiteral("Render here"));
    render_button->setToolTip(
        QStringLiteral("Build every class without Photoshop: each composite is saved as a JPEG and a print PDF in the "
                       "output folder."));
    body->addWidget(render_button);

    scroll->setWidget(panel_);
    scroll_column_on_wheel(scroll);
    return scroll;
}

void LayoutPage::connect_controls() {
    // Connects a control whose change needs nothing beyond edited(). The signal's arguments are
    // dropped, because _collect() reads the new value from the control itself. Controls that must
    // also update a class, a picture or another control get a handler of their own below.
    auto refresh_on = [this](auto* sender, auto signal) { connect(sender, signal, this, [this] { edited(); }); };
    // Artboard.
    connect(artboard_preset, &QComboBox::currentIndexChanged, this, [this] { on_preset_changed(); });
    connect(artboard_w, &QDoubleSpinBox::valueChanged, this, [this] { on_size_edited(); });
    connect(artboard_h, &QDoubleSpinBox::valueChanged, this, [this] { on_size_edited(); });
    connect(artboard_unit, &QComboBox::currentIndexChanged, this, [this] { on_unit_changed(); });
    connect(artboard_dpi, &QSpinBox::valueChanged, this, [this] { on_dpi_changed(); });
    connect(swap_button, &QPushButton::clicked, this, [this] { on_swap(); });
    // Background.
    connect(background_row, &PathRow::pathChanged, this, [this](const QString& p) { on_background_changed(p, true); });
    connect(background_all, &QCheckBox::toggled, this, [this](bool on) { on_background_all(on); });
    connect(ask_background, &QCheckBox::toggled, this, [this](bool on) { on_ask_background(on); });
    // edited() does not touch the visibility of the custom controls, so it is switched here first.
    // _load_settings() repeats the same test, because select_value() blocks this signal.
    connect(bg_fit, &QComboBox::currentIndexChanged, this, [this] {
        bg_custom->setVisible(combo_value(bg_fit, QStringLiteral("cover")) == QLatin1String("custom"));
        edited();
    });
    for (SliderRow* r :
         {bg_width, bg_dx, bg_dy, margin, gutter, reserve_top, reserve_bottom, grid_dx, grid_dy, grid_scale, title_size,
          title_dx, title_dy, logo_width, logo_dx, logo_dy, frame_width, frame_radius, label_size})
        refresh_on(r, &SliderRow::valueChanged);
    for (AnchorPicker* a : {bg_anchor, title_anchor, logo_anchor}) refresh_on(a, &AnchorPicker::anchorChanged);
    for (QCheckBox* c :
         {text_on, logo_on, frame_on, labels_on, staff_labels_on, proof_pdf, save_psd, save_jpg, close_after})
        refresh_on(c, &QCheckBox::toggled);
    for (QComboBox* c : {sheet, label_position, label_align}) refresh_on(c, &QComboBox::currentIndexChanged);
    for (ColorButton* c : {title_color, frame_color, label_color}) refresh_on(c, &ColorButton::colorChanged);
    for (FontPicker* f : {title_font, label_font, staff_label_font}) refresh_on(f, &FontPicker::fontPicked);
    for (QLineEdit* e : {pattern, year}) refresh_on(e, &QLineEdit::textChanged);
    refresh_on(output_row, &PathRow::pathChanged);
    connect(drag_portraits, &QCheckBox::toggled, this, [this](bool on) { on_drag_mode(on); });
    // Logo.
    connect(logo_row, &PathRow::pathChanged, this, [this](const QString& p) { on_logo_changed(p); });
    // Per class.
    connect(class_chooser, &QComboBox::currentIndexChanged, this, [this](int i) { show_class(i); });
    connect(columns, &IntStepSpin::valueChanged, this, [this](int v) { on_columns_changed(v); });
    connect(columns_all, &QPushButton::clicked, this, [this] { on_columns_all(); });
    connect(staff_place, &QComboBox::currentIndexChanged, this, [this] { on_place_changed(); });
    connect(staff_size, &SliderRow::valueChanged, this, [this](double v) { on_size_changed(v); });
    connect(placement_all, &QPushButton::clicked, this, [this] { on_placement_all(); });
    connect(size_class, &QPushButton::clicked, this, [this] { on_size_class(); });
    // textEdited is sent for the user's typing but not for setText(). The titles that
    // show_class_fields() and _layout_changed() write into the field therefore do not come back
    // here and turn into a class's own title.
    connect(class_title, &QLineEdit::textEdited, this, [this](const QString& t) { on_title_edited(t); });
    connect(pattern_all, &QPushButton::clicked, this, [this] { on_pattern_all(); });
    connect(preview, &PreviewCanvas::staffPlaced, this, &LayoutPage::on_staff_placed);
    connect(preview, &PreviewCanvas::slotsEdited, this, &LayoutPage::on_slots_edited);
    connect(preview, &PreviewCanvas::staffDragged, this, &LayoutPage::on_staff_dragged);
    // Build.
    connect(build_button, &QPushButton::clicked, this, [this] { compose(false); });
    connect(build_one_button, &QPushButton::clicked, this, [this] { compose(true); });
    connect(render_button, &QPushButton::clicked, this, [this] { compose(false, true); });
}

void LayoutPage::arrange(QWidget*) {
    panel_->set_header_visible(false);
    previewing_->setVisible(true);
    class_chooser->setVisible(true);
    settings_column_->setMinimumWidth(300);
    settings_column_->setFixedWidth(400);
    // Calling this again when both columns already sit in the holder changes nothing further, so
    // the layout is not torn down and rebuilt.
    if (holder_ && preview_column_->parentWidget() == this && settings_column_->parentWidget() == this &&
        holder_->indexOf(preview_column_) >= 0 && holder_->indexOf(settings_column_) >= 0)
        return;
    // Both columns are taken out of the page before the old layout goes. A widget can have just
    // one layout at a time, so the old one must be deleted before the new one is created on the
    // page; deleting a null layout() the first time is harmless.
    preview_column_->setParent(nullptr);
    settings_column_->setParent(nullptr);
    delete layout();
    holder_ = new QHBoxLayout(this);
    holder_->setContentsMargins(0, 0, 0, 0);
    holder_->setSpacing(0);
    holder_->addWidget(preview_column_, 1);
    holder_->addWidget(settings_column_, 0);
}

// ---------------------------------------------------------------------------
// Settings into controls and back.

void LayoutPage::_load_settings() {
    // ls below refers to the live settings, not to a copy. While loading_ is set, _collect(),
    // _layout_changed() and edited() return at once. Without it, the first control to signal a
    // change would collect all the others, still holding their starting values, over settings that
    // have not been read yet.
    loading_ = true;
    artboard_guard_ = true;
    const LayoutSettings& ls = project->settings.layout;
    const OutputSettings& out = project->settings.output;
    {
        const QSignalBlocker b1(artboard_preset), b2(artboard_unit), b3(artboard_w), b4(artboard_h), b5(artboard_dpi);
        // A preset or unit name that is not in its list gives -1 from findText(), and the first
        // entry is shown instead.
        const int preset = artboard_preset->findText(ls.artboard.preset);
        artboard_preset->setCurrentIndex(preset >= 0 ? preset : 0);
        const int unit = artboard_unit->findText(ls.artboard.unit);
        artboard_unit->setCurrentIndex(unit >= 0 ? unit : 0);
        const bool px = artboard_unit->currentText() == QLatin1String("px");
        // Decimals are set before the values because setValue() rounds to the current number of
        // decimals. A width of 215.9 mm written while the field still had none would become 216.
        artboard_w->setDecimals(px ? 0 : 3);
        artboard_h->setDecimals(px ? 0 : 3);
        artboard_w->setValue(ls.artboard.width);
        artboard_h->setValue(ls.artboard.height);
        artboard_dpi->setValue(ls.artboard.dpi);
    }
    last_unit_ = artboard_unit->currentText();
    set_size_fields_enabled();
    write_readout();

    background_row->setPath(ls.background);
    {
        const QSignalBlocker b(background_all);
        background_all->setChecked(ls.apply_background_to_all);
    }
    select_value(bg_fit, ls.bg_fit);
    bg_custom->setVisible(combo_value(bg_fit, QStringLiteral("cover")) == QLatin1String("custom"));
    bg_width->setValue(ls.bg_width_pct);
    bg_anchor->setAnchor(ls.bg_anchor);
    bg_dx->setValue(ls.bg_offset_x_pct);
    bg_dy->setValue(ls.bg_offset_y_pct);
    write_background_note();

    margin->setValue(ls.margin_pct);
    gutter->setValue(ls.gutter_pct);
    reserve_top->setValue(ls.reserve_top_pct);
    reserve_bottom->setValue(ls.reserve_bottom_pct);
    grid_dx->setValue(ls.grid_offset_x_pct);
    grid_dy->setValue(ls.grid_offset_y_pct);
    // A stored scale of 0 is shown as 100 %, since the slider's range starts at 40.
    grid_scale->setValue(ls.grid_scale_pct == 0 ? 100.0 : ls.grid_scale_pct);
    {
        const QSignalBlocker b(columns);
        ClassJob* job = previewed_class();
        // Shows the previewed class's effective column count, or the project's default when no
        // class is previewed.
        columns->setValue(job ? job->effective_max_columns(ls) : ls.max_columns);
    }

    {
        const QSignalBlocker b1(text_on), b2(pattern), b3(year), b4(title_font), b5(title_color);
        text_on->setChecked(ls.text.enabled);
        pattern->setText(ls.text.template_);
        year->setText(ls.text.year);
        title_font->setFontName(ls.text.font);
        title_color->setColor(ls.text.color);
    }
    title_size->setValue(ls.text.size_pct);
    title_anchor->setAnchor(ls.text.anchor);
    title_dx->setValue(ls.text.offset_x_pct);
    title_dy->setValue(ls.text.offset_y_pct);

    {
        const QSignalBlocker b(logo_on);
        logo_on->setChecked(ls.logo.enabled);
    }
    logo_row->setPath(ls.logo.path);
    logo_width->setValue(ls.logo.width_pct);
    logo_anchor->setAnchor(ls.logo.anchor);
    logo_dx->setValue(ls.logo.offset_x_pct);
    logo_dy->setValue(ls.logo.offset_y_pct);

    {
        const QSignalBlocker b1(labels_on), b2(staff_labels_on), b3(label_font), b4(staff_label_font), b5(label_color),
            b6(frame_on), b7(frame_color);
        labels_on->setChecked(ls.labels.enabled);
        staff_labels_on->setChecked(ls.labels.staff_enabled);
        label_font->setFontName(or_default(ls.labels.font, QStringLiteral("Arial")));
        staff_label_font->setFontName(ls.labels.font_for(ROLE_STAFF));
        label_color->setColor(or_default(ls.labels.color, DEFAULT_COLOR));
        frame_on->setChecked(ls.frame.enabled);
        frame_color->setColor(ls.frame.color);
    }
    frame_width->setValue(ls.frame.width_pct);
    frame_radius->setValue(ls.frame.radius_pct);
    label_size->setValue(ls.labels.size_pct);
    select_value(label_position, ls.labels.position);
    select_value(label_align, ls.labels.align);

    output_row->setPath(out.folder);
    {
        const QSignalBlocker b1(save_psd), b2(save_jpg), b3(close_after), b4(proof_pdf);
        save_psd->setChecked(out.save_psd);
        save_jpg->setChecked(out.save_jpg);
        close_after->setChecked(out.close_after_save);
        proof_pdf->setChecked(out.save_proof_pdf);
    }
    select_value(sheet, ls.sheet_mode);

    show_logo(ls.logo.path);
    show_class_fields();
    // Passing true decodes the picture even if the path equals the one last wanted.
    show_background(true);
    // The flag has to fall before _layout_changed(), which would otherwise return without drawing
    // anything. That call also collects the controls, so replacements made above, such as 100 for
    // a grid scale of 0, reach the settings now. projectEdited is not emitted, because loading
    // does not go through edited().
    loading_ = false;
    artboard_guard_ = false;
    _layout_changed();
}

ArtboardSettings LayoutPage::artboard_from_fields() const {
    ArtboardSettings a;
    a.preset = or_default(artboard_preset->currentText(), QStringLiteral("Custom"));
    a.unit = or_default(artboard_unit->currentText(), QStringLiteral("mm"));
    // A stored size finer than the fields show stays as stored while the
    // fields still show it in the same unit.
    const ArtboardSettings& stored = project->settings.layout.artboard;
    // shown_or_stored() compares bare numbers, so it may be used only within one unit. Otherwise a
    // stored width of 10.0004 in one unit would be taken for a field showing 10.000 in another.
    const bool same_unit = stored.unit == a.unit;
    a.width = same_unit ? shown_or_stored(artboard_w, stored.width) : artboard_w->value();
    a.height = same_unit ? shown_or_stored(artboard_h, stored.height) : artboard_h->value();
    a.dpi = artboard_dpi->value();
    return a;
}

// Reads the controls rather than the settings, because write_readout() and apply_artboard() are
// called by the artboard handlers before edited() has collected the new size.
PixelSize LayoutPage::artboard_pixels_now() const { return artboard_from_fields().size_px(); }

// Copies the controls into the layout and output settings in one go, so the handlers need not know
// which field changed. Column count, teacher place, teacher size and class title are left out:
// those controls show the previewed class's values, and collecting them here would turn one
// class's choice into the default for the run.
void LayoutPage::_collect() {
    if (loading_) return;
    LayoutSettings& ls = project->settings.layout;
    OutputSettings& out = project->settings.output;
    ls.artboard = artboard_from_fields();
    ls.background = background_row->path();
    ls.apply_background_to_all = background_all->isChecked();
    ls.bg_fit = combo_value(bg_fit, QStringLiteral("cover"));
    ls.bg_width_pct = bg_width->value();
    ls.bg_anchor = bg_anchor->anchor();
    ls.bg_offset_x_pct = bg_dx->value();
    ls.bg_offset_y_pct = bg_dy->value();
    ls.margin_pct = margin->value();
    ls.gutter_pct = gutter->value();
    ls.reserve_top_pct = reserve_top->value();
    ls.reserve_bottom_pct = reserve_bottom->value();
    ls.grid_offset_x_pct = grid_dx->value();
    ls.grid_offset_y_pct = grid_dy->value();
    ls.grid_scale_pct = grid_scale->value();
    ls.sheet_mode = combo_value(sheet, QStringLiteral("class"));
    ls.text.enabled = text_on->isChecked();
    // An emptied pattern is stored as the default template, while the year is stored exactly as
    // typed and may be empty.
    ls.text.template_ = or_default(pattern->text(), QStringLiteral("{class} — {year}"));
    ls.text.year = year->text();
    ls.text.font = or_default(title_font->fontName(), QStringLiteral("Arial"));
    ls.text.color = title_color->color();
    ls.text.size_pct = title_size->value();
    ls.text.anchor = title_anchor->anchor();
    ls.text.offset_x_pct = title_dx->value();
    ls.text.offset_y_pct = title_dy->value();
    ls.logo.enabled = logo_on->isChecked();
    ls.logo.path = logo_row->path();
    ls.logo.width_pct = logo_width->value();
    ls.logo.anchor = logo_anchor->anchor();
    ls.logo.offset_x_pct = logo_dx->value();
    ls.logo.offset_y_pct = logo_dy->value();
    ls.frame.enabled = frame_on->isChecked();
    ls.frame.color = frame_color->color();
    ls.frame.width_pct = frame_width->value();
    ls.frame.radius_pct = frame_radius->value();
    ls.labels.enabled = labels_on->isChecked();
    ls.labels.staff_enabled = staff_labels_on->isChecked();
    ls.labels.font = or_default(label_font->fontName(), QStringLiteral("Arial"));
    // Uses the learner font stored on the line above as its fallback, so the two lines must stay
    // in this order.
    ls.labels.staff_font = or_default(staff_label_font->fontName(), ls.labels.font);
    ls.labels.color = label_color->color();
    ls.labels.size_pct = label_size->value();
    ls.labels.position = combo_value(label_position, QStringLiteral("below"));
    ls.labels.align = combo_value(label_align, QStringLiteral("center"));
    out.folder = output_row->path();
    out.save_psd = save_psd->isChecked();
    out.save_jpg = save_jpg->isChecked();
    out.close_after_save = close_after->isChecked();
    out.save_proof_pdf = proof_pdf->isChecked();
}

// ---------------------------------------------------------------------------
// Artboard.

void LayoutPage::fill_from_preset() {
    const ArtboardPreset* preset = find_artboard_preset(artboard_preset->currentText());
    if (!preset || !preset->has_size()) return;
    const int dpi = artboard_dpi->value();
    const QString unit = artboard_unit->currentText();
    const int pw = px_from_unit(preset->width, preset->unit, dpi);
    const int ph = px_from_unit(preset->height, preset->unit, dpi);
    // Setting a value would otherwise run on_size_edited(), which would switch the chosen preset
    // to Custom. The earlier state is put back instead of false, so a caller that already holds
    // the guard keeps it.
    const bool was = artboard_guard_;
    artboard_guard_ = true;
    artboard_w->setValue(unit_from_px(pw, unit, dpi));
    artboard_h->setValue(unit_from_px(ph, unit, dpi));
    artboard_guard_ = was;
}

// The size can be typed only under Custom. Changes of preset made under artboard_guard_ do not
// reach on_preset_changed(), so the code that makes them has to call this itself.
void LayoutPage::set_size_fields_enabled() {
    const bool custom = artboard_preset->currentText() == QLatin1String("Custom");
    artboard_w->setEnabled(custom);
    artboard_h->setEnabled(custom);
}

// The millimetres are worked back from the whole pixel size, not copied from the fields. A typed
// 210 mm at 300 dpi gives 2480 px, or 209.973 mm, which is shown with one decimal as 210.0.
void LayoutPage::write_readout() {
    const PixelSize px = artboard_pixels_now();
    const int dpi = artboard_dpi->value();
    pixel_readout->setText(QStringLiteral("%1 × %2 px at %3 dpi  ·  %4 × %5 mm")
                               .arg(px.width)
                               .arg(px.height)
                               .arg(dpi)
                               .arg(unit_from_px(px.width, QStringLiteral("mm"), dpi), 0, 'f', 1)
                               .arg(unit_from_px(px.height, QStringLiteral("mm"), dpi), 0, 'f', 1));
}

// Hands the size and the background's native size to the preview without repainting it. The
// callers follow with preview->update(), or with edited() or _layout_changed(), which end in one.
void LayoutPage::apply_artboard() {
    preview->canvas = artboard_pixels_now();
    preview->bg_native = background_native;
}

// The fields are filled first because the readout, the preview size and the final collection all
// read from them.
void LayoutPage::on_preset_changed() {
    if (artboard_guard_) return;
    if (artboard_preset->currentText() != QLatin1String("Custom")) fill_from_preset();
    set_size_fields_enabled();
    write_readout();
    apply_artboard();
    edited();
}

void LayoutPage::on_size_edited() {
    if (artboard_guard_) return;
    if (artboard_preset->currentText() != QLatin1String("Custom")) {
        // The guard keeps this switch to Custom from running on_preset_changed(), which would
        // refresh the page and report the same edit a second time.
        artboard_guard_ = true;
        artboard_preset->setCurrentIndex(artboard_preset->findText(QStringLiteral("Custom")));
        artboard_guard_ = false;
        set_size_fields_enabled();
    }
    write_readout();
    apply_artboard();
    edited();
}

// Keeps the physical size by going through pixels: 254 mm at 300 dpi is 3000 px, so switching to
// px shows 3000. The combo already holds the new unit when this runs, which is why the old one is
// remembered in last_unit_.
void LayoutPage::on_unit_changed() {
    if (artboard_guard_) return;
    const QString unit = artboard_unit->currentText();
    const int dpi = artboard_dpi->value();
    const int decimals = unit == QLatin1String("px") ? 0 : 3;
    artboard_guard_ = true;
    if (!last_unit_.isEmpty() && last_unit_ != unit) {
        // Both fields are read before setDecimals(), which rounds the current value: 215.9 mm
        // would become 216 on the way to px and give a different pixel count. They are written
        // after it, so that the new unit's decimals apply.
        const int pw = px_from_unit(artboard_w->value(), last_unit_, dpi);
        const int ph = px_from_unit(artboard_h->value(), last_unit_, dpi);
        artboard_w->setDecimals(decimals);
        artboard_h->setDecimals(decimals);
        artboard_w->setValue(unit_from_px(pw, unit, dpi));
        artboard_h->setValue(unit_from_px(ph, unit, dpi));
    } else {
        artboard_w->setDecimals(decimals);
        artboard_h->setDecimals(decimals);
    }
    artboard_guard_ = false;
    last_unit_ = unit;
    // A named preset is filled in again from its table entry, so rounding from the conversion
    // above does not build up as units are switched back and forth.
    if (artboard_preset->currentText() != QLatin1String("Custom")) fill_from_preset();
    write_readout();
    apply_artboard();
    edited();
}

// A named preset is worked out again for the new pixel grid. Under Custom the numbers in the
// fields stay, and the pixel size is derived from them at the new resolution.
void LayoutPage::on_dpi_changed() {
    if (artboard_guard_) return;
    if (artboard_preset->currentText() != QLatin1String("Custom")) fill_from_preset();
    write_readout();
    apply_artboard();
    edited();
}

// Both values are read before either is written, or the second field would receive its own value
// back. The guard spans both writes and the preset change, so no handler sees a half-swapped size
// and a single edit is reported at the end. The preset becomes Custom because a named one would be
// filled in again, unswapped, at the next change of unit or resolution.
void LayoutPage::on_swap() {
    if (artboard_guard_) return;
    artboard_guard_ = true;
    const double w = artboard_w->value(), h = artboard_h->value();
    artboard_w->setValue(h);
    artboard_h->setValue(w);
    artboard_preset->setCurrentIndex(artboard_preset->findText(QStringLiteral("Custom")));
    artboard_guard_ = false;
    set_size_fields_enabled();
    write_readout();
    apply_artboard();
    edited();
}

// ---------------------------------------------------------------------------
// Background and logo.

void LayoutPage::show_background(bool again) {
    const ClassJob* job = previewed_class();
    const LayoutSettings& ls = project->settings.layout;
    const QString path = job ? class_background(*job, ls) : ls.background;
    if (path == background_wanted_ && !again) return;
    if (path != background_wanted_) {
        // Another picture: the old one is not shown meanwhile.
        preview->background = QPixmap();
        // 1 × 1 is the native size used while there is no picture; on_background_decoded() uses it
        // as well when decoding gives a null image.
        background_native = QSize(1, 1);
        preview->bg_native = background_native;
        apply_artboard();
        preview->update();
    }
    background_wanted_ = path;
    let_finish(background_worker_.data());
    background_worker_ = nullptr;
    if (path.trimmed().isEmpty()) return;
    auto* worker = new PictureWorker(PictureWorker::Kind::Background, path, PREVIEW_MAX_SIDE, this);
    connect(worker, &PictureWorker::decoded, this,
            [this, worker](const QString& decoded, QSize native, const QImage& picture) {
                // A result that was already queued when the worker was replaced can still be
                // delivered after the disconnect, so the sender is compared with the current
                // worker.
                if (worker != background_worker_) return;
                on_background_decoded(decoded, native, picture);
            });
    background_worker_ = worker;
    worker->start();
}

// A null picture means that nothing could be decoded, and the preview then shows no background.
// The path is compared with the one last asked for, so a picture for another path is not shown.
void LayoutPage::on_background_decoded(const QString& path, QSize native, const QImage& picture) {
    if (path != background_wanted_) return;
    background_native = picture.isNull() ? QSize(1, 1) : native;
    preview->background = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
    preview->bg_native = background_native;
    apply_artboard();
    preview->update();
}

// The path is written to the settings first because show_background() looks it up there, before
// edited() has collected the row. emit_change is false when the path came from outside through
// sync_background(), so the change is not announced back to its sender.
void LayoutPage::on_background_changed(const QString& path, bool emit_change) {
    if (loading_) return;
    project->settings.layout.background = path;
    show_background(true);
    edited();
    if (emit_change) Q_EMIT backgroundChanged(path);
}

// Takes over a path chosen elsewhere. An equal path returns at once, which ends any round trip.
// The row's signal is blocked because its handler would call on_background_changed() with true and
// emit backgroundChanged again.
void LayoutPage::sync_background(const QString& path) {
    if (background_row->path() == path) return;
    {
        const QSignalBlocker b(background_row);
        background_row->setPath(path);
    }
    on_background_changed(path, false);
}

void LayoutPage::write_background_note() {
    background_note->setText(background_all->isChecked() ? NOTE_BACKGROUND_ALL : NOTE_BACKGROUND_ONE);
}

// The tick is stored right away because show_background() reads the settings before they are
// collected. There is no loading_ check here, so _load_settings() has to block this box's signal
// while it sets the tick. With a path present, ticking announces that path again through
// backgroundChanged.
void LayoutPage::on_background_all(bool ticked) {
    project->settings.layout.apply_background_to_all = ticked;
    write_background_note();
    const QString path = background_row->path();
    if (ticked && !path.isEmpty())
        on_background_changed(path, true);
    else
        edited();
}

// Greys out the background controls that have no effect while the question is left to Photoshop.
// _collect() does not store this tick, so the preview is refreshed through _layout_changed() and
// projectEdited is not emitted.
void LayoutPage::on_ask_background(bool ticked) {
    background_row->setEnabled(!ticked);
    bg_fit->setEnabled(!ticked);
    bg_custom->setEnabled(!ticked);
    apply_artboard();
    _layout_changed();
}

// Clears the old logo at once, whether or not the path changed, and decodes the new one on a
// worker. A blank path leaves the preview without a logo.
void LayoutPage::show_logo(const QString& path) {
    preview->logo = QPixmap();
    logo_aspect = 1.0;
    preview->update();
    let_finish(logo_worker_.data());
    logo_worker_ = nullptr;
    if (path.trimmed().isEmpty()) return;
    auto* worker = new PictureWorker(PictureWorker::Kind::Logo, path, 0, this);
    connect(worker, &PictureWorker::decoded, this, [this, worker](const QString&, QSize size, const QImage& picture) {
        if (worker != logo_worker_) return;
        // The aspect is width over height, so a 400 × 200 logo gives 2.0. The lower bound of 1
        // prevents division by zero, and a null picture gives a square aspect of 1.0.
        logo_aspect = picture.isNull() ? 1.0 : double(size.width()) / std::max(1, size.height());
        preview->logo = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
        preview->update();
    });
    logo_worker_ = worker;
    worker->start();
}

// Choosing a file also ticks the logo box, and clearing the path unticks it. The box is set with
// its signal blocked so that edited() runs once for both changes. The picture is requested before
// the loading_ check, so it is also fetched for a path set during loading.
void LayoutPage::on_logo_changed(const QString& path) {
    show_logo(path);
    if (loading_) return;
    {
        const QSignalBlocker b(logo_on);
        logo_on->setChecked(!path.isEmpty());
    }
    edited();
}

// ---------------------------------------------------------------------------
// The previewed class.

ClassJob* LayoutPage::previewed_class() {
    if (!project) return nullptr;
    RefList<ClassJob> classes = project->selected_classes();
    const int position = std::max(0, class_chooser->currentIndex());
    if (position >= int(classes.size())) return nullptr;
    return &classes[std::size_t(position)];
}

// Fills the chooser with its signals blocked, since clearing it and adding the first entry both
// change the current index and would each run show_class(). The first class is then shown by one
// direct call, which also goes back to the first class if another was being previewed.
void LayoutPage::refresh() {
    {
        const QSignalBlocker b(class_chooser);
        class_chooser->clear();
        for (const ClassJob& job : project->selected_classes())
            class_chooser->addItem(job.name + QStringLiteral("  —  ") + job.sheet_phrase(), job.name);
    }
    // A folder is suggested only while the field is empty: a source of /photos gives
    // /photos/Composites. show_class(0) below then leads to _collect(), which stores it.
    if (output_row->path().isEmpty() && project->source && !project->source->isEmpty())
        output_row->setPath(QDir(*project->source).filePath(QStringLiteral("Composites")));
    {
        const QSignalBlocker b(class_chooser);
        class_chooser->setCurrentIndex(class_chooser->count() > 0 ? 0 : -1);
    }
    show_class(0);
}

// Switches the preview to a class. Thumbnails are keyed by row, so the old ones are dropped first;
// otherwise a portrait of the previous class would stand in the same row of the new one. The
// class's controls are filled before the preview is rebuilt, and loading the new thumbnails comes
// last.
void LayoutPage::show_class(int position) {
    RefList<ClassJob> classes = project->selected_classes();
    if (classes.empty()) {
        show_class_fields();
        _layout_changed();
        show_background(false);
        return;
    }
    // Clamping accepts what a combo box can report: -1 becomes 0, and with three classes a
    // position of 5 becomes 2. The empty list has been handled above, so the upper bound is at
    // least 0.
    const ClassJob& job = classes[std::size_t(std::clamp(position, 0, int(classes.size()) - 1))];
    const SheetInputs in = sheet_inputs(job, project->settings.layout);
    preview->inputs.names = in.names;
    preview->inputs.roles = in.roles;
    preview->thumbs.clear();
    show_class_fields();
    _layout_changed();
    show_background(false);
    start_thumbs(job);
}

// Shows the previewed class's effective values, or the project's defaults when there is no class.
// The signals are blocked because the handlers would store these values in the class as if the
// user had chosen them. The preview's inputs are then read back from the controls, so both show
// the same figures.
void LayoutPage::show_class_fields() {
    const LayoutSettings& ls = project->settings.layout;
    ClassJob* job = previewed_class();
    const QSignalBlocker b1(columns), b2(staff_place), b3(staff_size), b4(class_title);
    columns->setValue(job ? job->effective_max_columns(ls) : std::max(0, ls.max_columns));
    const QString place = job ? job->effective_staff_place(ls) : or_default(ls.staff_place, QStringLiteral("above"));
    select_value(staff_place, place);
    staff_size->setValue(job ? job->effective_staff_scale(ls) : (ls.staff_scale > 0 ? ls.staff_scale : 140.0));
    class_title->setText(job ? job->display_title(ls.text) : QString());
    preview->inputs.max_columns = columns->value();
    preview->inputs.staff_place = combo_value(staff_place, QStringLiteral("above"));
    preview->inputs.staff_scale = staff_size->value();
}

// Lets go of a superseded thread without waiting for it. Its signals to the page are cut, and it
// deletes itself when it finishes. The finished signal does not come again for a thread that has
// already ended, so that case is tested after connecting; a second deleteLater() does no harm. The
// thread stays a child of the page, where the destructor can still find it.
void LayoutPage::let_finish(QThread* worker) {
    if (!worker) return;
    disconnect(worker, nullptr, this, nullptr);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (worker->isFinished()) worker->deleteLater();
}

void LayoutPage::stop_thumbs() {
    ThumbWorker* old = thumbs_.data();
    thumbs_ = nullptr;
    if (!old) return;
    // No further portrait is started; what it still sends is ignored.
    old->stop();
    let_finish(old);
}

// Loads the thumbnails of the class's included items, so the row a worker reports counts included
// items and not all items of the class. The height is set before start(), while the thread is not
// yet running.
void LayoutPage::start_thumbs(const ClassJob& job) {
    stop_thumbs();
    auto* worker = new ThumbWorker(job.included_items(), project->settings.crop.aspect, this);
    worker->set_height(PREVIEW_THUMB_H);
    connect(worker, &ThumbWorker::ready, this, [this, worker](int row, const QImage& image) {
        if (worker != thumbs_) return;
        // The worker delivers a QImage, and the conversion to QPixmap happens here because pixmaps
        // belong to the GUI thread. Using the page as the connection's context makes this lambda
        // run there.
        preview->thumbs[row] = QPixmap::fromImage(image);
        preview->update();
    });
    thumbs_ = worker;
    worker->start();
}

// The usual end of a handler. The settings are collected before projectEdited is emitted, so
// whoever receives the signal finds the new values in the project.
void LayoutPage::edited() {
    if (loading_) return;
    _layout_changed();
    Q_EMIT projectEdited();
}

// Brings the settings and then the preview up to date with the controls. It does not report an
// edit, so it also serves when a class is shown or the settings have just been loaded.
void LayoutPage::_layout_changed() {
    if (loading_) return;
    _collect();
    const LayoutSettings& ls = project->settings.layout;
    if (ClassJob* job = previewed_class()) {
        // The inputs are replaced as a whole from the class and the settings. A value that a
        // handler wrote only into preview->inputs is lost here, so anything that should last must
        // be stored in the ClassJob or the settings before edited() is called.
        preview->inputs = sheet_inputs(*job, ls);
        preview->title_text = job->display_title(ls.text);
        // While the class has no title of its own, the field follows the pattern as the template
        // or year changes. It is written only when the text differs, because setText() moves the
        // cursor to the end.
        if (job->title_override.trimmed().isEmpty() && class_title->text() != preview->title_text) {
            const QSignalBlocker b(class_title);
            class_title->setText(preview->title_text);
        }
    } else {
        preview->inputs = SheetInputs{};
        preview->inputs.max_columns = ls.max_columns;
        preview->title_text.clear();
    }
    preview->project = project;
    apply_artboard();
    const int dpi = ls.artboard.dpi > 0 ? ls.artboard.dpi : 300;
    canvas_note->setText(QStringLiteral("   Artboard %1 × %2 px @ %3 dpi")
                             .arg(preview->canvas.width)
                             .arg(preview->canvas.height)
                             .arg(dpi));
    preview->update();
}

// The count is stored for the previewed class alone; the run's default changes only through
// on_columns_all().
void LayoutPage::on_columns_changed(int value) {
    if (loading_) return;
    if (ClassJob* job = previewed_class()) job->max_columns = value;
    preview->inputs.max_columns = value;
    edited();
}

// Sets the default and then every class in project->classes, not just the selected ones, so a
// class ticked later has the same count.
void LayoutPage::on_columns_all() {
    const int value = columns->value();
    project->settings.layout.max_columns = value;
    for (ClassJob& job : project->classes) job.max_columns = value;
    preview->inputs.max_columns = value;
    edited();
    status_line->setText(QStringLiteral("Force columns set to %1 for all classes in this run.")
                             .arg(value == 0 ? QStringLiteral("Auto") : QString::number(value)));
}

namespace {
// Takes an item back to automatic placement by removing its pinned row and column and its free
// drag offset. Its size is kept.
void clear_arrangement(CropItem& item) {
    item.team_row.reset();
    item.team_col.reset();
    item.staff_dx = 0.0;
    item.staff_dy = 0.0;
}
// A value that is not in STAFF_PLACES is replaced by "above", so an unknown place is not stored.
QString chosen_place(const QComboBox* combo) {
    const QString v = combo->currentData().toString();
    return STAFF_PLACES.contains(v) ? v : QStringLiteral("above");
}
}  // namespace

// Clears the pins and drags of all items in the class, learners and excluded ones included, since
// a learner may have been pinned too when a teacher was dropped into the group.
void LayoutPage::on_place_changed() {
    if (loading_) return;
    const QString place = chosen_place(staff_place);
    if (ClassJob* job = previewed_class()) {
        job->staff_place = place;
        for (CropItem& item : job->items) clear_arrangement(item);
        // The preview's lists hold one entry for each included item, so they are sized by that
        // count and not by the number of items in the class.
        const std::size_t n = job->included_items().size();
        preview->inputs.pins.assign(n, Pin());
        preview->inputs.staff_offsets.assign(n, StaffOffset());
        job->staff_place = place;
        job->staff_scale = staff_size->value();
    }
    preview->inputs.staff_place = place;
    preview->inputs.staff_scale = staff_size->value();
    edited();
}

// The new size becomes the class's own and is also written to each teacher and coach in it, so
// sizes set for single persons are overwritten as soon as the slider moves.
void LayoutPage::on_size_changed(double value) {
    if (loading_) return;
    const double size = std::clamp(value, MIN_STAFF_SCALE, MAX_STAFF_SCALE);
    if (ClassJob* job = previewed_class()) {
        job->staff_scale = size;
        for (CropItem& item : job->items)
            if (item.is_staff()) item.staff_scale = size;
    }
    preview->inputs.staff_scale = size;
    edited();
}

void LayoutPage::on_placement_all() {
    const QString place = or_default(staff_place->currentData().toString(), QStringLiteral("above"));
    const double size = staff_size->value();
    LayoutSettings& ls = project->settings.layout;
    // The defaults are changed along with the classes; show_class_fields() shows them when no
    // class is previewed.
    ls.staff_place = place;
    ls.staff_scale = size;
    for (ClassJob& job : project->classes) {
        job.staff_place = place;
        job.staff_scale = size;
        for (CropItem& item : job.items) {
            clear_arrangement(item);
            if (item.is_staff()) item.staff_scale = size;
        }
    }
    preview->inputs.staff_place = place;
    preview->inputs.staff_scale = size;
    edited();
    status_line->setText(QStringLiteral("Teacher placement set to %1 for all classes. Default size is %2%. Each person "
                                        "keeps their own size unless you set it on Crops.")
                             .arg(staff_place->currentText(), whole(size)));
}

// Writes the size on the slider to each teacher and coach even if the slider has not moved. That
// brings back into line anyone whose size was set separately. The count includes staff who are not
// among the included items.
void LayoutPage::on_size_class() {
    ClassJob* job = previewed_class();
    if (!job) return;
    const double size = staff_size->value();
    job->staff_scale = size;
    int n = 0;
    for (CropItem& item : job->items)
        if (item.is_staff()) {
            item.staff_scale = size;
            ++n;
        }
    preview->inputs.staff_scale = size;
    edited();
    // The count fills %1, and the other three are filled in one call, so a class name containing
    // %3 is not taken for a place to fill. The last percent sign is plain text: one teacher in 7A
    // at 140 gives "Set 1 teacher in 7A to 140%."
    status_line->setText(
        QStringLiteral("Set %1 %2 in %3 to %4%.")
            .arg(n)
            .arg(n == 1 ? QStringLiteral("teacher") : QStringLiteral("teachers"), job->name, whole(size)));
}

// Keeps a title only if it differs from what the pattern gives for this class. _collect() runs
// first so that the pattern is rendered with the current template and year. Clearing the field, or
// typing exactly the pattern's title, stores an empty override; _layout_changed() then writes the
// displayed title back into the field, and it follows the pattern again.
void LayoutPage::on_title_edited(const QString& text) {
    ClassJob* job = previewed_class();
    if (!job) return;
    _collect();
    const QString pattern_title = project->settings.layout.text.render(job->name);
    const QString t = text.trimmed();
    job->title_override = (t.isEmpty() || t == pattern_title) ? QString() : t;
    edited();
}

// The template and year are collected first, and the overrides are cleared before
// show_class_fields(), so the title it writes into the field already comes from the new pattern.
void LayoutPage::on_pattern_all() {
    _collect();
    for (ClassJob& job : project->classes) job.title_override.clear();
    show_class_fields();
    edited();
    status_line->setText(QStringLiteral("Class–year pattern applied to all composites in this run."));
}

// Pins a teacher or coach to a slot chosen on the preview. The index counts included items, the
// same order the preview's inputs use, and an index outside that list or one of a learner is
// ignored. The free offset is reset, so the person sits exactly in the slot.
void LayoutPage::on_staff_placed(int index, int row, int col) {
    ClassJob* job = previewed_class();
    if (!job) return;
    RefList<CropItem> items = job->included_items();
    if (index < 0 || index >= int(items.size())) return;
    CropItem& item = items[std::size_t(index)];
    if (!item.is_staff()) return;
    item.team_row = row;
    item.team_col = col;
    item.staff_dx = 0.0;
    item.staff_dy = 0.0;
    edited();
}

// Takes over the whole arrangement, learners included. Each included item gets the pin at its own
// index; an empty pin, a negative row or column, or a list that ends early leaves the item
// unpinned. With three items and the pins (0,1) and none, the first goes to row 0, column 1 and
// the other two are unpinned. An empty list is ignored and does not clear the arrangement.
void LayoutPage::on_slots_edited(const std::vector<Pin>& pins) {
    ClassJob* job = previewed_class();
    if (!job || pins.empty()) return;
    RefList<CropItem> items = job->included_items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        CropItem& item = items[i];
        const Pin pin = i < pins.size() ? pins[i] : Pin();
        if (pin && pin->row >= 0 && pin->col >= 0) {
            item.team_row = pin->row;
            item.team_col = pin->col;
        } else {
            item.team_row.reset();
            item.team_col.reset();
        }
        item.staff_dx = 0.0;
        item.staff_dy = 0.0;
    }
    edited();
}

// The distances are added to the offset already stored, so each drag counts from where the last
// one ended: 0.1 and then 0.2 gives 0.3. A pinned row and column stay as they are, unlike in
// on_staff_placed(), which sets the slot and resets the offset.
void LayoutPage::on_staff_dragged(int index, double dx, double dy) {
    ClassJob* job = previewed_class();
    if (!job) return;
    RefList<CropItem> items = job->included_items();
    if (index < 0 || index >= int(items.size())) return;
    CropItem& item = items[std::size_t(index)];
    if (!item.is_staff()) return;
    item.staff_dx += dx;
    item.staff_dy += dy;
    edited();
}

// The mode lives in the preview alone. No setting is written and no edit is reported; just the
// tooltip changes with it.
void LayoutPage::on_drag_mode(bool ticked) {
    preview->move_portraits = ticked;
    preview->setToolTip(ticked ? PREVIEW_PORTRAIT_TIP : PREVIEW_STAFF_TIP);
}

}  // namespace bc
