/*
 * Builds the page where a photo folder, a background, crop settings and a roster are chosen, and
 * keeps its controls and the project in step. An operator's change goes from a control to its
 * handler, which writes the project, refreshes what depends on it and then emits projectEdited.
 * Values travel the other way in _load_settings, sync_crop_controls and reload_from_project, which
 * use signal blockers and the loading_ flag so that showing a value is not taken for an edit.
 * Class list rows and project_->classes share one index, so the list is rebuilt whenever the
 * classes are replaced. Runs are dropped before their classes or project are exchanged.
 */
#include "ui/pages/source_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/errors.h"
#include "core/faces/face_recognizer.h"
#include "core/project/roster.h"
#include "core/project/scanner.h"
#include "ui/canvases/framing_guide.h"
#include "ui/controls/panel.h"
#include "ui/controls/path_row.h"
#include "ui/controls/step_button.h"
#include "ui/dialogs/file_dialog.h"

namespace bc {
namespace {

const QString FIND_TEXT = QStringLiteral("Find faces and crop");
const QString ROSTER_TITLE = QStringLiteral("Load a roster");
const QString ROSTER_FILTER = QStringLiteral("Roster (*.csv *.txt *.zip);;All files (*.*)");
// The height limits are enforced by the spin box alone, so a step past either end stops at the
// limit: 250 less one step of 100 asks for 150 and gives 200.
constexpr int HEIGHT_MIN = 200;
constexpr int HEIGHT_MAX = 8000;
constexpr int HEIGHT_STEP = 100;
constexpr int SOURCE_PANEL_WIDTH = 320;

QLabel* hint(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("Hint"));
    label->setWordWrap(true);
    return label;
}

// Clicking the label toggles its check box, as clicking the box's text does.
class ToggleOnClick : public QObject {
public:
    // The filter is owned by the label it watches and only borrows the box, so the box must live
    // as long as the label can receive events. In wrapped_check_box both end up under the same
    // holder widget.
    ToggleOnClick(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A disabled box lets the event pass on unhandled, so its label is as inert as the box
        // itself.
        if (event->type() == QEvent::MouseButtonRelease && box_->isEnabled()) {
            // click() is used instead of setChecked() so that the box emits the same signals as
            // for a direct click, and toggled reaches _background_all_toggled. Returning true ends
            // the event here.
            box_->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QCheckBox* box_;
};

// The box with its text moved into a word-wrapped label beside it.
QWidget* wrapped_check_box(QCheckBox* box) {
    auto* holder = new QWidget();
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* text = new QLabel(box->text());
    text->setWordWrap(true);
    text->installEventFilter(new ToggleOnClick(box, text));
    // The text has to be copied to the label and to the accessible name before the next step
    // empties it; afterwards box->text() has nothing left to give.
    box->setAccessibleName(box->text());
    box->setText(QString());
    line->addWidget(box, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    return holder;
}

QString choose_roster_with_dialog(QWidget* parent) {
    return run_file_dialog(parent, ROSTER_TITLE, QString(), ROSTER_FILTER, false);
}

}  // namespace

// Only the face-matching model is filled in; the other members keep the defaults of RunSetup,
// among them an empty recognizer and a thread count of 0. set_run_setup replaces the whole value.
RunSetup default_run_setup() {
    RunSetup setup;
    setup.sface = sface_spec();
    return setup;
}

// The order matters: _build creates the widgets and the layout that the other two calls use
// without null checks. The handlers are already connected when _load_settings runs, which is why
// it has to silence them.
SourcePage::SourcePage(Project& project, QWidget* parent)
    : QWidget(parent), project_(&project), run_setup_(default_run_setup()), roster_chooser_(choose_roster_with_dialog) {
    _build();
    _load_settings();
    arrange();
}

void SourcePage::_build() {
    auto* row = new QHBoxLayout(this);

    // ---- Source panel
    source_panel_ = new Panel(QStringLiteral("Photo source"), this);
    QVBoxLayout* body = source_panel_->body();

    Section import = section(QStringLiteral("Import images"));
    import.inner->addWidget(
        hint(QStringLiteral("Choose a school folder containing class folders, or a single class folder of learner "
                            "portraits.")));
    source_row_ = new PathRow(QStringLiteral("No folder chosen"), QStringLiteral("folder"));
    import.inner->addWidget(source_row_);
    body->addWidget(import.widget);
    connect(source_row_, &PathRow::pathChanged, this, [this](const QString& path) { set_source(path); });

    Section background = section(QStringLiteral("Background for this run"));
    background.inner->setSpacing(4);
    background.inner->addWidget(hint(
        QStringLiteral("Pick the class composite background first. You can reuse it for every class in this run.")));
    background_row_ = new PathRow(QStringLiteral("Choose a background image"), QStringLiteral("file"));
    background.inner->addWidget(background_row_);
    // The box's own text does not wrap, and the panel is narrower than this
    // sentence: the box keeps the text (for its accessible name) but shows it
    // in a word-wrapped label beside it that toggles the box when clicked.
    background_all_ = new QCheckBox(QStringLiteral("Use this background for every class in this run"));
    // Set before toggled is connected, so this starting value writes nothing to the project;
    // _load_settings then puts the stored choice in its place.
    background_all_->setChecked(true);
    background.inner->addWidget(wrapped_check_box(background_all_));
    body->addWidget(background.widget);
    connect(background_row_, &PathRow::pathChanged, this, &SourcePage::_background_chosen);
    connect(background_all_, &QCheckBox::toggled, this, &SourcePage::_background_all_toggled);

    auto* header = new QWidget();
    auto* header_column = new QVBoxLayout(header);
    header_column->setContentsMargins(0, 0, 0, 0);
    header_column->setSpacing(4);
    summary_ = hint(QStringLiteral("Nothing scanned yet"));
    header_column->addWidget(summary_);
    auto* ticks = new QHBoxLayout();
    ticks->setSpacing(6);
    select_all_ = new QPushButton(QStringLiteral("Select all"));
    select_none_ = new QPushButton(QStringLiteral("Select none"));
    ticks->addWidget(select_all_);
    ticks->addWidget(select_none_);
    ticks->addStretch(1);
    header_column->addLayout(ticks);
    body->addWidget(header);
    connect(select_all_, &QPushButton::clicked, this, [this] { _set_all_ticks(true); });
    connect(select_none_, &QPushButton::clicked, this, [this] { _set_all_ticks(false); });

    class_list_ = new QListWidget();
    class_list_->setObjectName(QStringLiteral("ClassList"));
    class_list_->setAccessibleName(QStringLiteral("Classes"));
    body->addWidget(class_list_, 1);
    // itemChanged fires for any change to a row, its text and flags included, not just its tick.
    // Code that edits rows for display must therefore block the list's signals.
    connect(class_list_, &QListWidget::itemChanged, this, &SourcePage::_row_changed);

    result_ = hint(QString());
    body->addWidget(result_);

    // ---- Crop panel
    crop_panel_ = new Panel(QStringLiteral("Crop"), this);
    QVBoxLayout* crop = crop_panel_->body();
    crop->setSpacing(6);

    auto* aspect_row = new QHBoxLayout();
    QLabel* aspect_label = field_label(QStringLiteral("Aspect ratio"));
    aspect_row->addWidget(aspect_label);
    aspect_row->addStretch(1);
    aspect_ = new QComboBox();
    label_control(aspect_label, aspect_);
    // Items are added in preset order, so a combo index is also an index into ASPECT_PRESETS;
    // _aspect_changed and _load_settings depend on that.
    for (const AspectPreset& preset : ASPECT_PRESETS) aspect_->addItem(preset.name);
    aspect_row->addWidget(aspect_);
    crop->addLayout(aspect_row);
    // Connected after the items are added: the first addItem moves the current index from -1 to 0,
    // and a handler connected earlier would write the first preset over the stored aspect.
    connect(aspect_, &QComboBox::currentIndexChanged, this, &SourcePage::_aspect_changed);

    auto* type_row = new QHBoxLayout();
    QLabel* type_label = field_label(QStringLiteral("Crop type"));
    type_row->addWidget(type_label);
    type_row->addStretch(1);
    crop_type_ = new QComboBox();
    label_control(type_label, crop_type_);
    // The key is stored as item data, so the mode is looked up by key and the label can be
    // reworded without affecting saved settings.
    for (const CropMode& mode : CROP_MODES) crop_type_->addItem(mode.label, mode.key);
    crop_type_->setToolTip(
        QStringLiteral("Face, torso and head, or full body. The silhouette and default frame update to match; drag "
                       "the box to fine-tune."));
    type_row->addWidget(crop_type_);
    crop->addLayout(type_row);
    // As with the aspect box, connecting after filling keeps the first added item from being
    // applied as a chosen crop type.
    connect(crop_type_, &QComboBox::currentIndexChanged, this, &SourcePage::_crop_type_changed);

    Section framing = section(QStringLiteral("Framing"));
    framing.inner->setSpacing(4);
    framing.inner->addWidget(hint(QStringLiteral(
        "Drag the box to set how tightly each portrait is cropped. Corners resize; the centre moves the frame.")));
    guide_ = new FramingGuide(project_->settings.crop);
    guide_->setMinimumHeight(180);
    framing.inner->addWidget(guide_, 1);
    align_eyes_ = new QCheckBox(QStringLiteral("Line the eyes up across the class"));
    align_eyes_->setChecked(true);
    align_eyes_->setToolTip(QStringLiteral("Puts every learner's eyes on the same line of the frame."));
    framing.inner->addWidget(align_eyes_);
    crop->addWidget(framing.widget, 1);
    connect(guide_, &FramingGuide::framingChanged, this, &SourcePage::_framing_changed);
    connect(align_eyes_, &QCheckBox::toggled, this, [this] { _crop_control_changed(); });

    Section size = section(QStringLiteral("Cropped file size"));
    auto* height_row = new QHBoxLayout();
    QLabel* height_label = field_label(QStringLiteral("Height in pixels"));
    height_row->addWidget(height_label);
    height_row->addStretch(1);
    height_down_ = step_button(DECREASE_GLYPH, nullptr);
    height_ = new QSpinBox();
    height_->setRange(HEIGHT_MIN, HEIGHT_MAX);
    height_->setSingleStep(HEIGHT_STEP);
    // A starting value only, set before valueChanged is connected; _load_settings replaces it with
    // the project's height.
    height_->setValue(1400);
    height_->setFixedWidth(72);
    // The built-in arrows are hidden because the two step buttons on either side do their work.
    height_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    height_up_ = step_button(INCREASE_GLYPH, nullptr);
    label_control(height_label, height_);
    name_step_buttons(height_down_, height_up_, height_label->text());
    height_row->addWidget(height_down_);
    height_row->addWidget(height_);
    height_row->addWidget(height_up_);
    size.inner->addLayout(height_row);
    size_note_ = hint(QString());
    size.inner->addWidget(size_note_);
    crop->addWidget(size.widget);
    connect(height_, &QSpinBox::valueChanged, this, [this] { _crop_control_changed(); });
    // setValue clamps to the range and emits valueChanged only when the value really changes, so a
    // press at the limit neither re-frames nor marks the project as edited.
    connect(height_down_, &QToolButton::clicked, this, [this] { height_->setValue(height_->value() - HEIGHT_STEP); });
    connect(height_up_, &QToolButton::clicked, this, [this] { height_->setValue(height_->value() + HEIGHT_STEP); });

    find_ = new QPushButton(FIND_TEXT);
    find_->setObjectName(QStringLiteral("Primary"));
    // Stays off until _update_find_enabled sees at least one class in the project.
    find_->setEnabled(false);
    find_->setToolTip(QStringLiteral("Finds every face and crops every portrait (Ctrl+Shift+F)."));
    crop->addWidget(find_);
    connect(find_, &QPushButton::clicked, this, [this] { start_analysis(); });

    roster_ = new QPushButton(ROSTER_TITLE);
    roster_->setToolTip(
        QStringLiteral("CSV, PSPA index, or a GotPhoto zip. A preferred name replaces the filename. Rows that do not "
                       "match a portrait are listed."));
    crop->addWidget(roster_);
    connect(roster_, &QPushButton::clicked, this, &SourcePage::_load_roster);

    row->addWidget(source_panel_);
    row->addWidget(crop_panel_, 1);
}

// The cast relies on _build having installed a QHBoxLayout, so this cannot run before it. With the
// source panel at a fixed width, the crop panel takes the remaining space through its stretch of
// 1.
void SourcePage::arrange(const QString&) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    source_panel_->set_header_visible(false);
    crop_panel_->set_header_visible(false);
    source_panel_->setFixedWidth(SOURCE_PANEL_WIDTH);
}

void SourcePage::_load_settings() {
    AppSettings& settings = project_->settings;
    // The flag covers controls that are written without a signal blocker, such as the background
    // row: _background_chosen returns at once while it is set. It must be cleared again before
    // this method ends, or later edits would be ignored.
    loading_ = true;
    {
        const QSignalBlocker block(aspect_);
        const int index = aspect_->findText(settings.crop.aspect_name);
        if (index >= 0) {
            aspect_->setCurrentIndex(index);
            // The stored ratio is taken afresh from the preset of that name, so name and number
            // agree. A name that is not among the presets gives -1 and leaves both the setting and
            // the combo as they are.
            settings.crop.aspect = ASPECT_PRESETS[std::size_t(index)].aspect;
        }
    }
    {
        const QSignalBlocker block(crop_type_);
        // findData returns -1 for an unknown key; max turns that into 0, so the first crop type is
        // shown rather than a blank box.
        crop_type_->setCurrentIndex(std::max(0, crop_type_->findData(settings.crop.mode_key())));
    }
    {
        const QSignalBlocker eyes(align_eyes_);
        const QSignalBlocker height(height_);
        align_eyes_->setChecked(settings.crop.align_eyes);
        height_->setValue(settings.crop.out_height);
    }
    guide_->refresh();
    background_row_->setPath(settings.layout.background);
    {
        const QSignalBlocker block(background_all_);
        background_all_->setChecked(settings.layout.apply_background_to_all);
    }
    loading_ = false;
    if (!settings.layout.background.isEmpty()) Q_EMIT backgroundChanged(settings.layout.background);
    if (!settings.last_source.isEmpty()) {
        const QString last = settings.last_source;
        source_row_->setPath(last);
        // Scans the last folder again. If the row already reported the path through pathChanged,
        // this second call finds it equal to the project's source and returns without scanning
        // twice.
        set_source(last);
    }
    _update_size_note();
}

// ---------------------------------------------------------------------------
// Source folder and class list

void SourcePage::set_source(const QString& path) {
    // A missing source counts as an empty path, so clearing a page that has no source does
    // nothing.
    const QString current = project_->source.value_or(QString());
    if (path == current) return;

    // One portrait that is analysed or framed by hand is enough to require the question, in ticked
    // and unticked classes alike.
    bool has_work = false;
    for (const ClassJob& job : project_->classes)
        for (const CropItem& item : job.items) has_work = has_work || item.analysed || item.manual;
    if (has_work) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Change school folder?"),
            QStringLiteral("Changing the folder clears the faces and crops already found for this job.\n\nContinue?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            // Puts the old folder back in the row, which already shows the new one. Should the row
            // report this as a change, the comparison at the top ends that call, so the question
            // is not asked again.
            source_row_->setPath(current);
            return;
        }
    }

    // The classes are replaced: runs over the old ones are stopped and their
    // results dropped.
    _drop_runs();
    {
        const QSignalBlocker block(class_list_);
        class_list_->clear();
    }
    // _take_frame and _take_plan are given CropItem and ClassJob pointers as keys. Clearing the
    // vector ends the life of those objects, so the runs have to be dropped first.
    project_->classes.clear();
    // An empty path becomes no source at all, and _update_folder_summary tells the two apart:
    // without a source it says nothing was scanned, with one it says no images were found.
    project_->source = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    // What was said about the previous classes goes with them.
    Q_EMIT statusMessage(QString(), false);
    QList<ClassFolder> folders;
    if (!path.isEmpty()) {
        try {
            folders = scan_source(path);
        } catch (const BrindlecastError& e) {
            // Sent after the clearing message above, so the error is the one that remains. The
            // method then carries on with an empty folder list: the page ends with no classes and
            // the find button disabled.
            Q_EMIT statusMessage(e.message(), true);
        }
    }
    for (const ClassFolder& folder : folders) project_->classes.push_back(ClassJob::from_folder(folder));
    _rebuild_class_list();
    _update_folder_summary();
    // An empty path is stored too, in which case _load_settings has no folder to scan.
    project_->settings.last_source = path;
    _update_find_enabled();
    // The last run's result belongs to the classes just replaced.
    _set_result(QString(), false);
    // Comes last so that listeners find the new classes, list and summary already in place.
    Q_EMIT sourceReplaced();
}

// Shows the project as it stands and does not scan its folder: the classes, with their ticks and
// crops, are taken from the project. The runs go first because their results belong to what was
// shown before.
void SourcePage::reload_from_project() {
    _drop_runs();
    sync_crop_controls();
    loading_ = true;
    background_row_->setPath(project_->settings.layout.background);
    {
        const QSignalBlocker block(background_all_);
        background_all_->setChecked(project_->settings.layout.apply_background_to_all);
    }
    loading_ = false;
    _rebuild_class_list();
    // The row is given the path the project already has, so a resulting set_source call would
    // return at its first comparison and leave the loaded classes alone.
    if (project_->source) source_row_->setPath(*project_->source);
    _update_folder_summary();
    _update_find_enabled();
}

void SourcePage::set_project(Project& project) {
    // Must come before project_ is changed, so that nothing from a run over the old project is
    // applied to the new one.
    _drop_runs();
    project_ = &project;
    reload_from_project();
}

void SourcePage::_rebuild_class_list() {
    // Without the blocker, setFlags would already raise itemChanged while the new row is still
    // unticked. _row_changed would then store selected as false before the next line reads it, and
    // the ticks would be lost.
    const QSignalBlocker block(class_list_);
    class_list_->clear();
    for (const ClassJob& job : project_->classes) {
        auto* row = new QListWidgetItem(_row_text(job), class_list_);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(job.selected ? Qt::Checked : Qt::Unchecked);
    }
}

QString SourcePage::_row_text(const ClassJob& job) const {
    // Both values are passed in a single arg call, so a class name that itself contains %2 is
    // shown as written instead of being filled in.
    return QStringLiteral("%1    \u2014  %2").arg(job.name, job.image_count_phrase());
}

void SourcePage::refresh_sheet_counts() {
    // Changing a row's text raises itemChanged as well; unblocked, a mere refresh would reach
    // _row_changed and emit projectEdited.
    const QSignalBlocker block(class_list_);
    // The smaller of the two counts bounds the loop, so neither the list nor the classes are read
    // past their end if they differ in length.
    const int rows = std::min(class_list_->count(), int(project_->classes.size()));
    for (int i = 0; i < rows; ++i) class_list_->item(i)->setText(_row_text(project_->classes[std::size_t(i)]));
    _update_folder_summary();
}

void SourcePage::_update_folder_summary() {
    if (project_->classes.empty()) {
        summary_->setText(project_->source ? QStringLiteral("No images found in that folder")
                                           : QStringLiteral("Nothing scanned yet"));
        return;
    }
    int classes = 0, images = 0, cropped = 0;
    for (const ClassJob& job : project_->classes) {
        // Cropped portraits are counted before the tick is tested, so they include unticked
        // classes, while classes and images cover ticked ones only. With 30 and 25 images, the
        // second class unticked and 10 analysed in each, the text is "1 class, 30 images, 20
        // already cropped".
        for (const CropItem& item : job.items)
            if (item.analysed) ++cropped;
        if (!job.selected) continue;
        ++classes;
        images += int(job.items.size());
    }
    QString text = QStringLiteral("%1 %2, %3 %4")
                       .arg(classes)
                       .arg(classes == 1 ? QStringLiteral("class") : QStringLiteral("classes"))
                       .arg(images)
                       .arg(images == 1 ? QStringLiteral("image") : QStringLiteral("images"));
    if (cropped != 0) text += QStringLiteral(", %1 already cropped").arg(cropped);
    summary_->setText(text);
}

void SourcePage::_update_find_enabled() { find_->setEnabled(!project_->classes.empty()); }

// Finds the class by row position, which holds because _rebuild_class_list adds rows in the order
// of project_->classes. A row that is not in the list gives -1 and is ignored.
void SourcePage::_row_changed(QListWidgetItem* row) {
    const int index = class_list_->row(row);
    if (index < 0 || index >= int(project_->classes.size())) return;
    project_->classes[std::size_t(index)].selected = row->checkState() == Qt::Checked;
    _update_folder_summary();
    Q_EMIT projectEdited();
}

// Signals are deliberately left on: each row whose tick changes passes through _row_changed, which
// is what stores the choice in the project and updates the summary.
void SourcePage::_set_all_ticks(bool ticked) {
    for (int i = 0; i < class_list_->count(); ++i)
        class_list_->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// ---------------------------------------------------------------------------
// Crop controls

void SourcePage::sync_crop_controls() {
    const CropSettings& crop = project_->settings.crop;
    loading_ = true;
    {
        const QSignalBlocker block(aspect_);
        const int index = aspect_->findText(crop.aspect_name);
        // An unknown aspect name leaves the combo on its earlier entry. Unlike _load_settings,
        // this method writes nothing back to the settings.
        if (index >= 0) aspect_->setCurrentIndex(index);
    }
    {
        const QSignalBlocker block(crop_type_);
        crop_type_->setCurrentIndex(std::max(0, crop_type_->findData(crop.mode_key())));
    }
    {
        const QSignalBlocker eyes(align_eyes_);
        const QSignalBlocker height(height_);
        align_eyes_->setChecked(crop.align_eyes);
        height_->setValue(crop.out_height);
    }
    loading_ = false;
    // The guide is handed the settings again rather than just refreshed, because after set_project
    // they are a different object from the one it was built with.
    guide_->set_settings(project_->settings.crop);
    _update_size_note();
}

void SourcePage::_aspect_changed(int index) {
    // A combo box reports -1 when it has no current item, so the index is checked at both ends
    // before it is used on the presets.
    if (loading_ || index < 0 || index >= int(ASPECT_PRESETS.size())) return;
    CropSettings& crop = project_->settings.crop;
    crop.aspect_name = ASPECT_PRESETS[std::size_t(index)].name;
    crop.aspect = ASPECT_PRESETS[std::size_t(index)].aspect;
    guide_->refresh();
    // The new name and ratio have to be in the settings by now, since recompute reads them from
    // there and not from the combo.
    _reframe_automatic();
    _update_size_note();
    Q_EMIT projectEdited();
}

void SourcePage::_crop_type_changed(int index) {
    if (loading_) return;
    QString key = crop_type_->itemData(index).toString();
    // An index without item data gives an empty string, and the default mode is applied instead.
    if (key.isEmpty()) key = DEFAULT_CROP_MODE;
    project_->settings.crop.apply_crop_mode(key);
    guide_->refresh();
    _reframe_automatic();
    _update_size_note();
    // The mode is read back from the settings, so the message names what was actually applied; if
    // no mode has that key, the key itself is shown.
    const CropMode* mode = find_crop_mode(project_->settings.crop.mode_key());
    Q_EMIT statusMessage(QStringLiteral("Crop type set to %1.").arg(mode ? mode->label : key), false);
    Q_EMIT projectEdited();
}

// Takes no values from the guide: the framing is read from the project's crop settings by the
// calls below.
void SourcePage::_framing_changed() {
    _reframe_automatic();
    _update_size_note();
    Q_EMIT projectEdited();
}

void SourcePage::_crop_control_changed() {
    if (loading_) return;
    apply_crop_controls();
    Q_EMIT projectEdited();
}

// Has no loading_ test and emits no projectEdited, so it can be called before a save without
// reporting an edit; _crop_control_changed adds both for the operator's changes.
void SourcePage::apply_crop_controls() {
    CropSettings& crop = project_->settings.crop;
    crop.align_eyes = align_eyes_->isChecked();
    crop.out_height = height_->value();
    guide_->refresh();
    _reframe_automatic();
    _update_size_note();
}

// Skips portraits that have not been analysed and those framed by hand. Ticks play no part, so an
// unticked class is re-framed too and matches the settings if it is ticked later.
void SourcePage::_reframe_automatic() {
    for (ClassJob& job : project_->classes)
        for (CropItem& item : job.items)
            if (item.analysed && !item.manual) item.recompute(project_->settings);
}

// Both numbers come from the settings, not the controls, so callers must store a change before
// calling this.
void SourcePage::_update_size_note() {
    const CropSettings& crop = project_->settings.crop;
    size_note_->setText(
        QStringLiteral("Each crop is saved at %1 \u00D7 %2 px.").arg(crop.out_width()).arg(crop.out_height));
}

// ---------------------------------------------------------------------------
// Background

void SourcePage::_background_chosen(const QString& path) {
    if (loading_) return;
    LayoutSettings& layout = project_->settings.layout;
    layout.background = path;
    // Only ever turns the setting on. An unticked box leaves it alone here, since
    // _background_all_toggled has already stored that choice.
    if (background_all_->isChecked()) layout.apply_background_to_all = true;
    Q_EMIT backgroundChanged(path);
    Q_EMIT projectEdited();
}

void SourcePage::_background_all_toggled(bool on) {
    if (loading_) return;
    project_->settings.layout.apply_background_to_all = on;
    // Ticking the box sends the current background out again through backgroundChanged, now with
    // the setting on. Unticking, or ticking with no background chosen, only stores the setting.
    if (on && !background_row_->path().isEmpty()) _background_chosen(background_row_->path());
    Q_EMIT projectEdited();
}

void SourcePage::sync_background(const QString& path) {
    // The comparison ends the round trip: a path that came from this page's own backgroundChanged
    // signal is already in the row and is not set again.
    if (background_row_->path() != path) background_row_->setPath(path);
}

// ---------------------------------------------------------------------------
// Roster

void SourcePage::_load_roster() {
    if (project_->classes.empty()) {
        QMessageBox::information(this, ROSTER_TITLE,
                                 QStringLiteral("Choose the school folder and find faces before loading names."));
        return;
    }
    // An empty chooser function would throw if called, so it is treated like a cancelled dialog:
    // both give an empty path and end the method quietly.
    const QString path = roster_chooser_ ? roster_chooser_(this) : QString();
    if (path.isEmpty()) return;
    std::vector<RosterPerson> people;
    try {
        people = people_from_path(path);
    } catch (const BrindlecastError& e) {
        QMessageBox::warning(this, ROSTER_TITLE, e.message());
        return;
    } catch (const std::exception& e) {
        QMessageBox::warning(this, ROSTER_TITLE, QString::fromUtf8(e.what()));
        return;
    }
    if (people.empty()) {
        QMessageBox::warning(this, ROSTER_TITLE,
                             QStringLiteral("That file has no name rows. Use a header such as filename, first, last, "
                                            "preferred, class, teacher."));
        return;
    }
    const RosterApply result = apply_roster(*project_, people);
    // The page and its listeners are brought up to date before the closing message, because that
    // box is modal and holds this method until it is dismissed.
    refresh_sheet_counts();
    Q_EMIT projectEdited();
    QMessageBox::information(this, QStringLiteral("Roster"), describe_roster(result));
}

void SourcePage::_set_result(const QString& text, bool warn) {
    // The object name is what style sheet rules select on, but Qt does not re-evaluate them when
    // it changes. Unpolishing and polishing the label again makes the new name take effect.
    result_->setObjectName(warn ? QStringLiteral("Warn") : QStringLiteral("Hint"));
    result_->style()->unpolish(result_);
    result_->style()->polish(result_);
    result_->setText(text);
}

}  // namespace bc
