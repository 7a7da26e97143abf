/*
 * Shows the portraits of one class at a time, lets the user correct crops, names, roles and
 * inclusion, and writes each change straight into the project. The page holds keys rather than
 * item pointers: a list row leads to an item index and path, and both are looked up again at each
 * use, so a replaced project cannot leave a dangling row. Handlers call follow_project first, then
 * resolve rows, edit, restyle and emit projectEdited. Thumbnails come from a decoded preview on
 * this thread or from a background worker, whose results carry a generation number so that late
 * ones are dropped.
 */
#include "ui/pages/review_page.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/base/errors.h"
#include "core/crops/portrait_analysis.h"
#include "core/imaging/image.h"
#include "core/project/scanner.h"
#include "ui/canvases/crop_view.h"
#include "ui/canvases/framing_guide.h"
#include "ui/controls/panel.h"
#include "ui/controls/slider_row.h"
#include "ui/theme/theme.h"
#include "ui/workers/preview_loader.h"
#include "ui/workers/retake_worker.h"
#include "ui/workers/thumb_worker.h"

namespace bc {

namespace {

// Used only when the page closes. The other callers of _stop_worker pass 0, so changing class or
// superseding a worker never blocks the window.
constexpr int STOP_WAIT_MS = 1500;
const QString RETAKE_TITLE = QStringLiteral("Replace with a retake");
const QString RETAKE_FILTER = QStringLiteral("Images (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp)");

QString plural(int n, const QString& one, const QString& many) { return n == 1 ? one : many; }

// The label is made without a parent; the layout it is added to gives it one, and with that an
// owner. Word wrap lets the sentence fold to the width of the rail, whose horizontal scroll bar is
// switched off.
QLabel* hint_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("Hint"));
    label->setWordWrap(true);
    return label;
}

// Both widgets get the same stretch, so they grow at the same rate. Adding them to the layout
// makes the row their parent, so deleting the row deletes them too.
QWidget* pair_row(QWidget* a, QWidget* b) {
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(a, 1);
    line->addWidget(b, 1);
    return row;
}

// Colours of the row labels, from the theme: a left-out extra shot in a warm
// dim tone between the warning and the hint colours, a left-out portrait in a
// darker hint colour.
QColor extra_colour() {
    // Each channel is the mean of the two colours, in whole numbers: 200 and 101 give 150.
    const QColor a = theme::WARN, b = theme::TEXT_DIM;
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}
// In Qt a factor of 140 divides the brightness of the colour by 1.4, so these rows stay dimmer
// than the hint text whatever the theme's value is.
QColor left_out_colour() { return theme::TEXT_DIM.darker(140); }

QPixmap placeholder_icon() {
    QPixmap pixmap(ICON_W, ICON_H);
    pixmap.fill(theme::BASE);
    return pixmap;
}

// The class chooser. Its entries read "name  —  sheet phrase"; closed, it
// shows only the class name (elided only when even that does not fit), and
// the sheet phrase stands on its own line beneath it, so neither is ever cut
// off by the rail's width. The list that opens is as wide as its entries.
class ClassChooser : public QComboBox {
public:
    // Builds a fresh style option and goes through the same helper as paintEvent, so the text
    // reported here is the text painted at the current width.
    QString shown_text() const {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return shown_text(option);
    }

protected:
    // Only the option handed to the style is changed. The entries keep their long text, which the
    // opened list and the tool tip still need.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = shown_text(option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
    void showPopup() override {
        // Starts from the closed box's own width, so the list is never asked to be narrower than
        // the box. Each entry is measured with the list's font plus 48 pixels of room: a 300 pixel
        // text asks for 348.
        int widest = width();
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)) + 48);
        view()->setMinimumWidth(widest);
        QComboBox::showPopup();
    }

private:
    QString shown_text(const QStyleOptionComboBox& option) const {
        // With no current entry there is no class name to show, so the box is painted blank.
        if (currentIndex() < 0) return {};
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // The entry's data holds the bare class name, put there by refresh_classes. The width is
        // that of the style's edit field, without the arrow, and is kept at 1 or more so that a
        // very narrow box still gives a valid width.
        return fontMetrics().elidedText(currentData().toString(), Qt::ElideRight, std::max(1, field.width()));
    }
};

// The parent folder of a class folder, for "the same grade".
QString parent_folder(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absolutePath()); }

}  // namespace

ReviewPage::ReviewPage(Project& project, QWidget* parent) : QWidget(parent), project_(&project) {
    // The file dialog sits behind a replaceable function, so a caller can supply a path without
    // opening a window. replace_with_retake reads an empty path as a cancelled choice.
    choose_file = [](QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    };

    // Thumbnail column.
    filmstrip_ = new QFrame();
    filmstrip_->setObjectName(QStringLiteral("Filmstrip"));
    list_ = new QListWidget();
    list_->setObjectName(QStringLiteral("ThumbColumn"));
    list_->setAccessibleName(QStringLiteral("Portraits"));
    list_->setViewMode(QListView::IconMode);
    list_->setMovement(QListView::Static);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setWordWrap(true);
    list_->setSpacing(6);
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setGridSize(QSize(CELL_W, CELL_H));
    list_->setIconSize(QSize(ICON_W, ICON_H));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMinimumWidth(CELL_W + 8);
    filmstrip_->setMinimumWidth(CELL_W + 20);
    auto* film_layout = new QVBoxLayout(filmstrip_);
    film_layout->setContentsMargins(6, 6, 4, 6);
    film_layout->setSpacing(0);
    film_layout->addWidget(list_);

    // Canvas with its footer.
    canvas_frame_ = new QFrame();
    canvas_frame_->setObjectName(QStringLiteral("Canvas"));
    view_ = new CropView(project_->settings.crop);
    footer_ = new QFrame();
    footer_->setObjectName(QStringLiteral("Footer"));
    caption_ = new QLabel();
    caption_->setObjectName(QStringLiteral("Hint"));
    prev_ = new QPushButton(QStringLiteral("◀"));
    next_ = new QPushButton(QStringLiteral("▶"));
    prev_->setAccessibleName(QStringLiteral("Previous portrait"));
    next_->setAccessibleName(QStringLiteral("Next portrait"));
    prev_->setFixedWidth(34);
    next_->setFixedWidth(34);
    auto* foot = new QHBoxLayout(footer_);
    foot->setContentsMargins(10, 6, 10, 6);
    foot->addWidget(caption_, 1);
    foot->addWidget(prev_);
    foot->addWidget(next_);
    auto* canvas_layout = new QVBoxLayout(canvas_frame_);
    canvas_layout->setContentsMargins(1, 1, 1, 1);
    canvas_layout->setSpacing(0);
    canvas_layout->addWidget(view_, 1);
    canvas_layout->addWidget(footer_);

    // Side rail.
    rail_ = new QScrollArea();
    rail_->setObjectName(QStringLiteral("SideRail"));
    rail_->setFrameShape(QFrame::NoFrame);
    rail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rail_->setWidgetResizable(true);
    rail_->setMinimumWidth(260);
    rail_body_ = new QWidget();
    rail_body_->setObjectName(QStringLiteral("PanelBody"));
    auto* rail_layout = new QVBoxLayout(rail_body_);
    rail_layout->setContentsMargins(12, 12, 12, 12);
    rail_layout->setSpacing(8);
    // Both panels must be built before their pointers go into the rail layout, and before the loop
    // further down installs the wheel filter on widgets that they create.
    build_class_panel();
    build_portrait_panel();
    rail_layout->addWidget(class_panel_);
    rail_layout->addWidget(portrait_panel_);
    rail_layout->addStretch(1);
    rail_->setWidget(rail_body_);

    auto* page_layout = new QVBoxLayout(this);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    // Needs the page layout made just above, because arrange adds the splitter to layout(), and
    // needs the three frames, which it puts into that splitter.
    arrange(QStringLiteral("bench"));

    connect(list_, &QListWidget::currentRowChanged, this, &ReviewPage::_row_changed);
    connect(view_, &CropView::edited, this, &ReviewPage::canvas_edited);
    // The caption depends on the preview only through its error, so a picture that loads well
    // needs no new caption. A failed one replaces the state text with the advice to use a retake.
    connect(view_, &CropView::previewLoaded, this, [this] {
        if (!view_->preview_error().isEmpty()) update_caption();
    });
    connect(prev_, &QPushButton::clicked, this, [this] { step_row(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { step_row(1); });
    // Turning the wheel over one of these would change a value, and with the crop type or the
    // guide that could re-frame the whole school. Their focus policies leave out wheel focus, so
    // scrolling past does not focus them, and eventFilter hands the wheel to the rail until they
    // are focused on purpose.
    QWidget* pickers[] = {class_combo_, crop_mode_, size_row_->field(), size_row_->slider(), guide_};
    for (QWidget* picker : pickers) {
        picker->setFocusPolicy(picker == guide_ ? Qt::ClickFocus : Qt::StrongFocus);
        picker->installEventFilter(this);
    }
    _sync_crop_mode_picker();
    update_tally();
}

// Handles wheel events for the pickers registered in the constructor. Without focus the event goes
// to the rail's scroll bar, and returning true keeps the picker from seeing it as well. With focus
// it falls through and adjusts the picker as usual.
bool ReviewPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // hasFocus() is false while the window is inactive. The second test asks which widget the
        // window itself remembers as focused, so a picker the user had clicked still takes the
        // wheel then.
        if (widget && !widget->hasFocus() && widget->window()->focusWidget() != widget) {
            QCoreApplication::sendEvent(rail_->verticalScrollBar(), event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

ReviewPage::~ReviewPage() {
    // Every worker still running (the shown list's and superseded ones) is
    // stopped and waited for: none may outlive the page's connections while
    // running.
    const QList<ThumbWorker*> workers = findChildren<ThumbWorker*>(QString(), Qt::FindDirectChildrenOnly);
    // All workers are told to stop before the first wait, so they wind down side by side instead
    // of one after another.
    for (ThumbWorker* w : workers) w->stop();
    for (ThumbWorker* w : workers) {
        w->wait();
        // A direct delete is fine even if deleteLater was already called for this worker, since Qt
        // drops events posted to a destroyed object.
        delete w;
    }
    worker_ = nullptr;
    // The canvas may still hold the lookup set in _row_changed, which calls back into this page.
    // The page's members are destroyed before its child widgets, so the lookup has to be dropped
    // here.
    view_->set_item(nullptr);
}

// The buttons act on the selection in the thumbnail column, not on anything in this panel. Keeping
// one image per individual is only requested here, through keepOneRequested; the page shows the
// outcome when note_duplicates is called.
void ReviewPage::build_class_panel() {
    class_panel_ = new Panel(QStringLiteral("Class"));
    class_panel_->set_header_visible(false);
    QVBoxLayout* body = class_panel_->body();

    class_combo_ = new ClassChooser();
    class_combo_->setObjectName(QStringLiteral("ClassName"));
    class_combo_->setAccessibleName(QStringLiteral("Class"));
    body->addWidget(class_combo_);
    class_phrase_ = hint_label(QString());
    body->addWidget(class_phrase_);

    const QString keep_tip = QStringLiteral(
        "Finds images of the same individual and leaves only the best one selected. It can run while faces are being "
        "cropped. Extra images stay in the column, marked extra. Nothing is deleted.");
    auto* keep_label = new QLabel(QStringLiteral("Keep one image per individual"));
    keep_label->setWordWrap(true);
    keep_label->setToolTip(keep_tip);
    keep_one_ = new QPushButton(QStringLiteral("Run"));
    keep_one_->setObjectName(QStringLiteral("Handoff"));
    keep_one_->setMinimumWidth(72);
    keep_one_->setToolTip(keep_tip);
    auto* keep_row = new QWidget();
    auto* keep_line = new QHBoxLayout(keep_row);
    keep_line->setContentsMargins(0, 0, 0, 0);
    keep_line->setSpacing(8);
    keep_line->addWidget(keep_label, 1);
    keep_line->addWidget(keep_one_);
    body->addWidget(keep_row);

    attention_box_ = new QCheckBox(QStringLiteral("Show only portraits that need a look"));
    attention_box_->setToolTip(
        QStringLiteral("Missed faces are already listed first. This hides the ones that are fine."));
    body->addWidget(attention_box_);

    body->addWidget(
        hint_label(QStringLiteral("Ctrl-click or Shift-click to select several, then Include or Exclude.")));
    include_sel_ = new QPushButton(QStringLiteral("Include selected"));
    exclude_sel_ = new QPushButton(QStringLiteral("Exclude selected"));
    body->addWidget(pair_row(include_sel_, exclude_sel_));
    staff_sel_ = new QPushButton(QStringLiteral("Teacher / coach"));
    staff_sel_->setToolTip(QStringLiteral("Mark the selected portraits as teachers or coaches on the composite."));
    student_sel_ = new QPushButton(QStringLiteral("Student"));
    student_sel_->setToolTip(QStringLiteral("Mark the selected portraits as students, learners, or team members."));
    body->addWidget(pair_row(staff_sel_, student_sel_));

    progress_ = new QProgressBar();
    progress_->setTextVisible(false);
    // A range of 0 to 0 would make Qt draw a moving busy bar, so the idle range is 0 to 1.
    // start_thumbnails sets the real count.
    progress_->setRange(0, 1);
    progress_->setVisible(false);
    body->addWidget(progress_);

    // Fires on a change of index made by code as well as by the user. Code that refills or
    // repositions this box therefore holds a QSignalBlocker, or it would load a class halfway
    // through.
    connect(class_combo_, &QComboBox::currentIndexChanged, this, &ReviewPage::class_chosen);
    connect(keep_one_, &QPushButton::clicked, this, &ReviewPage::keepOneRequested);
    // The filter is applied by building the list again, because it decides which items get a row.
    // No item index is passed on, so the selection returns to the first row.
    connect(attention_box_, &QCheckBox::toggled, this, [this] {
        if (follow_project())
            if (ClassJob* shown = job()) show_class(*shown);
    });
    connect(include_sel_, &QPushButton::clicked, this, [this] { set_included_for(true); });
    connect(exclude_sel_, &QPushButton::clicked, this, [this] { set_included_for(false); });
    connect(staff_sel_, &QPushButton::clicked, this, [this] { set_role_for(true); });
    connect(student_sel_, &QPushButton::clicked, this, [this] { set_role_for(false); });
}

void ReviewPage::build_portrait_panel() {
    portrait_panel_ = new Panel(QStringLiteral("This portrait"));
    portrait_panel_->set_header_visible(false);
    QVBoxLayout* body = portrait_panel_->body();
    body->setSpacing(6);

    body->addWidget(hint_label(QStringLiteral(
        "Drag inside the box to move it, drag a corner to resize, scroll to zoom, arrow keys to nudge.")));
    zoom_out_ = new QPushButton(QStringLiteral("Zoom out"));
    zoom_in_ = new QPushButton(QStringLiteral("Zoom in"));
    body->addWidget(pair_row(zoom_out_, zoom_in_));
    reset_ = new QPushButton(QStringLiteral("Reset to automatic"));
    body->addWidget(reset_);
    include_box_ = new QCheckBox(QStringLiteral("Include in the composite"));
    include_box_->setChecked(true);
    body->addWidget(include_box_);
    staff_box_ = new QCheckBox(QStringLiteral("Teacher or coach"));
    staff_box_->setToolTip(
        QStringLiteral("Place this portrait with the teachers or coaches, separate from the students."));
    body->addWidget(staff_box_);
    // Sets the size of one person, so it appears only while the current portrait is a teacher or
    // coach. sync_portrait_controls switches it with the role.
    size_row_ =
        new SliderRow(QStringLiteral("This person's size"), MIN_STAFF_SCALE, MAX_STAFF_SCALE, DEFAULT_STAFF_SCALE, 0, 5,
                      QStringLiteral(" %"),
                      QStringLiteral("100% matches the student portraits. Each teacher or coach has their own size."));
    size_row_->setVisible(false);
    body->addWidget(size_row_);
    name_edit_ = new QLineEdit();
    name_edit_->setPlaceholderText(QStringLiteral("Name on the sheet"));
    name_edit_->setAccessibleName(QStringLiteral("Name on the sheet"));
    name_edit_->setToolTip(
        QStringLiteral("The name printed under this portrait. A preferred name replaces the filename."));
    body->addWidget(name_edit_);
    retake_ = new QPushButton(QStringLiteral("Replace with a retake"));
    retake_->setToolTip(QStringLiteral("Swap this portrait for a new file and keep its place on the sheet."));
    body->addWidget(retake_);
    guides_box_ = new QCheckBox(QStringLiteral("Show guides"));
    guides_box_->setChecked(true);
    body->addWidget(guides_box_);

    body->addWidget(new Divider());
    auto* head = new QLabel(QStringLiteral("Whole class"));
    head->setObjectName(QStringLiteral("SectionHead"));
    body->addWidget(head);
    body->addWidget(hint_label(QStringLiteral(
        "Pick the crop type to re-frame every automatic portrait in the school. The composite uses that same frame. "
        "Portraits you edited by hand are left alone.")));
    QLabel* crop_mode_label = field_label(QStringLiteral("Crop type"));
    body->addWidget(crop_mode_label);
    crop_mode_ = new QComboBox();
    label_control(crop_mode_label, crop_mode_);
    crop_mode_->setToolTip(QStringLiteral(
        "Face, head and torso, or full body. Reframes every automatic portrait in the school. Hand edits stay."));
    // The key travels as item data: _sync_crop_mode_picker finds the entry by it and
    // crop_mode_chosen applies it. The label can change freely without touching either.
    for (const CropMode& mode : CROP_MODES) crop_mode_->addItem(mode.label, mode.key);
    body->addWidget(crop_mode_);
    guide_ = new FramingGuide(project_->settings.crop);
    guide_->setMinimumHeight(200);
    guide_->setMaximumHeight(280);
    body->addWidget(guide_);
    discard_ = new QPushButton(QStringLiteral("Discard hand edits in this class"));
    discard_->setToolTip(QStringLiteral("Clear every hand edit in this class and restore automatic framing."));
    body->addWidget(discard_);
    grade_ = new QPushButton(QStringLiteral("Apply this framing to the grade"));
    grade_->setToolTip(
        QStringLiteral("Uses this crop on every class that sits in the same folder as this one. "
                       "Portraits you edited by hand are left alone."));
    body->addWidget(grade_);
    body->addStretch(1);
    tally_ = hint_label(QString());
    body->addWidget(tally_);

    // Connected after the widgets have their starting values. Adding the first entry to the crop
    // type box moves its index from -1 to 0, which would otherwise run crop_mode_chosen and
    // re-frame the project during construction.
    connect(zoom_out_, &QPushButton::clicked, this, [this] { view_->zoom(1.06); });
    connect(zoom_in_, &QPushButton::clicked, this, [this] { view_->zoom(0.94); });
    connect(reset_, &QPushButton::clicked, view_, &CropView::reset);
    connect(include_box_, &QCheckBox::toggled, this, &ReviewPage::include_toggled);
    connect(staff_box_, &QCheckBox::toggled, this, &ReviewPage::staff_toggled);
    connect(size_row_, &SliderRow::valueChanged, this, &ReviewPage::size_changed);
    // textEdited reports typing only, not setText, so filling the field for another portrait does
    // not come back as a rename.
    connect(name_edit_, &QLineEdit::textEdited, this, &ReviewPage::name_edited);
    connect(retake_, &QPushButton::clicked, this, &ReviewPage::replace_with_retake);
    connect(guides_box_, &QCheckBox::toggled, view_, &CropView::set_show_guides);
    connect(crop_mode_, &QComboBox::currentIndexChanged, this, &ReviewPage::crop_mode_chosen);
    connect(guide_, &FramingGuide::framingChanged, this, &ReviewPage::reframe_school);
    connect(discard_, &QPushButton::clicked, this, &ReviewPage::_clear_manual);
    connect(grade_, &QPushButton::clicked, this, &ReviewPage::reframe_grade);
}

// The string argument is not used. The splitter is made on the first call; later calls insert the
// same widgets again, which in QSplitter just moves them to the given place. Only the canvas has a
// stretch factor, so extra window width goes to the picture.
void ReviewPage::arrange(const QString&) {
    if (!split_) {
        split_ = new QSplitter(Qt::Horizontal);
        split_->setObjectName(QStringLiteral("SectionSplit"));
        layout()->addWidget(split_);
    }
    split_->insertWidget(0, filmstrip_);
    split_->insertWidget(1, rail_);
    split_->insertWidget(2, canvas_frame_);
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(8);
    for (int i = 0; i < 3; ++i) split_->setCollapsible(i, false);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 0);
    split_->setStretchFactor(2, 1);
    split_->setSizes({186, 320, 900});
}

void ReviewPage::set_project(Project& project) {
    // The retake worker carries the number it was started under, and retake_finished compares the
    // two. Keys alone would not do, since the new project may hold a class and file of the same
    // name.
    ++project_generation_;  // a retake still being read belongs to the old project
    project_ = &project;
    // Files of another job may have changed under the same names.
    CACHE.clear();
    // Empties the page before the new settings go in, so no row, canvas lookup or running worker
    // is tied to the old project. The page then stays empty until refresh_classes fills the
    // chooser and loads a class.
    clear_shown();
    view_->set_settings(project_->settings.crop);
    guide_->set_settings(project_->settings.crop);
    {
        const QSignalBlocker block(class_combo_);
        class_combo_->clear();
    }
    _sync_crop_mode_picker();
}

// ---------------------------------------------------------------------------
// Keys and lookups.

ClassJob* ReviewPage::find_class(const ClassKey& key) const {
    auto matches = [&key](const ClassJob& job) { return job.name == key.name && job.folder == key.folder; };
    StableList<ClassJob>& classes = project_->classes;
    // class_hint_ is only a remembered position. It is tested against the size and the key before
    // use, so a stale value costs one scan and cannot return the wrong class. This keeps repeated
    // lookups, one for each row, cheap.
    if (class_hint_ < classes.size() && matches(classes[class_hint_])) return &classes[class_hint_];
    for (std::size_t i = 0; i < classes.size(); ++i)
        if (matches(classes[i])) {
            class_hint_ = i;
            return &classes[i];
        }
    return nullptr;
}

// An item is found by position and then confirmed by path. If the key says index 3 with a.jpg and
// item 3 is now b.jpg, the answer is null rather than another person's portrait. Changing an
// item's path therefore makes its row key stale until the list is rebuilt.
CropItem* ReviewPage::find_item(const ClassKey& key, const RowKey& row) const {
    ClassJob* job = find_class(key);
    if (!job || row.index >= job->items.size()) return nullptr;
    CropItem& item = job->items[row.index];
    return item.path == row.path ? &item : nullptr;
}

// The pointer is looked up afresh on each call and is null once the class has left the project.
// Don't store it across anything that may change the project.
ClassJob* ReviewPage::job() const { return shown_ ? find_class(class_) : nullptr; }

// Takes a list row, not an item index: sorting and the attention filter make the two differ. Null
// covers a row out of range, no class shown, and an item that has moved or gone.
CropItem* ReviewPage::item_at(int row) const {
    if (!shown_ || row < 0 || std::size_t(row) >= rows_.size()) return nullptr;
    return find_item(class_, rows_[std::size_t(row)]);
}

std::vector<CropItem*> ReviewPage::visible_items() const {
    // Rows whose portrait can no longer be found stay in the result as null, so position n still
    // means list row n.
    std::vector<CropItem*> out(rows_.size(), nullptr);
    for (std::size_t row = 0; row < rows_.size(); ++row) out[row] = item_at(int(row));
    return out;
}

// Brings the page in line with the project before an action. It returns false when nothing is
// shown or the class is gone, and may rebuild all rows when the class is a new object. Callers
// must fetch rows and items after this call, as those fetched before may no longer fit.
bool ReviewPage::follow_project() {
    if (!shown_) return false;
    ClassJob* now = job();
    if (!now) {
        // The class left the project (another school, another project).
        clear_shown();
        {
            const QSignalBlocker block(class_combo_);
            class_combo_->clear();
        }
        return false;
    }
    // class_seen_ is compared as an address and not dereferenced here, so it may point at an
    // object that no longer exists.
    if (now != class_seen_) {
        // The same class as a new object: the project was replaced.
        const int row = list_->currentRow();
        std::optional<std::size_t> keep;
        // The item index is kept, not the row number, because the rebuilt list may be sorted
        // differently.
        if (row >= 0 && std::size_t(row) < rows_.size()) keep = rows_[std::size_t(row)].index;
        show_class(*now, keep);
    }
    return true;
}

// Returns the page to showing no class. Once shown_ is false, job() and item_at() give null, so
// the two updates at the end blank their controls instead of reading old data.
void ReviewPage::clear_shown() {
    _stop_worker(0);
    view_->set_item(nullptr);
    shown_ = false;
    class_ = {};
    class_seen_ = nullptr;
    rows_.clear();
    thumbs_.clear();
    owed_.clear();
    {
        // Clearing the list changes its current row. The blocker keeps that from running
        // _row_changed while the page is half emptied.
        const QSignalBlocker block(list_);
        list_->clear();
    }
    caption_->clear();
    sync_portrait_controls();
    update_tally();
}

// Settings and classes may have changed while the page was hidden, so the picker, the guide and
// the shown class are all checked again on each return.
void ReviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _sync_crop_mode_picker();
    guide_->refresh();
    follow_project();
}

// ---------------------------------------------------------------------------
// Classes.

QString ReviewPage::combo_text(const ClassJob& job) const {
    return job.name + QStringLiteral("  —  ") + job.sheet_phrase();
}

// Lists only the selected classes and then loads the first of them, whichever class was shown
// before. With none selected the page is emptied.
void ReviewPage::refresh_classes() {
    _sync_crop_mode_picker();
    guide_->refresh();
    ClassJob* first = nullptr;
    {
        const QSignalBlocker block(class_combo_);
        class_combo_->clear();
        for (ClassJob& job : project_->classes) {
            if (!job.selected) continue;
            class_combo_->addItem(combo_text(job), job.name);
            if (!first) first = &job;
        }
        // The index is set while signals are blocked, so the class is loaded once, by the explicit
        // call below, and not a second time through class_chosen.
        class_combo_->setCurrentIndex(first ? 0 : -1);
    }
    if (first)
        load_class(first);
    else
        clear_shown();
}

void ReviewPage::class_chosen(int index) {
    // Qt reports -1 when the box has no current entry, which names no class to load.
    if (index < 0) return;
    const QString name = class_combo_->itemData(index).toString();
    for (ClassJob& job : project_->classes)
        if (job.selected && job.name == name) {
            load_class(&job);
            return;
        }
    // The list named a class the project no longer has.
    follow_project();
}

// Rewrites the visible text after an edit that may change the sheet phrase. The class name in the
// item data stays, so lookups by name go on working.
void ReviewPage::update_combo_entry(const ClassJob* job) {
    if (!job) return;
    const QSignalBlocker block(class_combo_);
    for (int i = 0; i < class_combo_->count(); ++i)
        if (class_combo_->itemData(i).toString() == job->name) class_combo_->setItemText(i, combo_text(*job));
    update_class_phrase();
}

void ReviewPage::update_class_phrase() {
    const ClassJob* shown = job();
    class_phrase_->setText(shown ? shown->sheet_phrase() : QString());
    class_phrase_->setVisible(shown != nullptr);
    class_combo_->setToolTip(shown ? combo_text(*shown) : QString());
}

// Refreshes the page after extra images have been marked. The entries are relabelled in place, and
// the shown class is loaded again because group and inclusion decide the row order. The selection
// goes back to the first row.
void ReviewPage::note_duplicates() {
    {
        const QSignalBlocker block(class_combo_);
        for (int i = 0; i < class_combo_->count(); ++i) {
            const QString name = class_combo_->itemData(i).toString();
            for (const ClassJob& job : project_->classes)
                if (job.name == name) {
                    class_combo_->setItemText(i, combo_text(job));
                    break;
                }
        }
    }
    if (ClassJob* shown = job()) load_class(shown);
}

void ReviewPage::load_class(ClassJob* job) {
    if (!job) return;
    show_class(*job);
}

// Builds the page for one class, which should be an element of the current project. The keep
// argument is an item index, not a row. If the filter hides that item, or none is given, the first
// row is selected.
void ReviewPage::show_class(ClassJob& job, std::optional<std::size_t> keep) {
    // Comes first because it raises generation_: thumbnails already queued for the old rows would
    // otherwise land on the new ones, which use the same row numbers.
    _stop_worker(0);
    view_->set_item(nullptr);
    shown_ = true;
    class_ = ClassKey{job.name, job.folder};
    class_seen_ = &job;
    // Points the hint at this class, so the row lookups that follow hit on the first try.
    if (const auto at = project_->classes.index_of(&job)) class_hint_ = *at;
    rows_.clear();
    thumbs_.clear();
    owed_.clear();
    {
        const QSignalBlocker block(list_);
        list_->clear();
    }
    {
        const QSignalBlocker block(class_combo_);
        for (int i = 0; i < class_combo_->count(); ++i)
            if (class_combo_->itemData(i).toString() == job.name) {
                class_combo_->setCurrentIndex(i);
                break;
            }
    }

    const bool only_flagged = attention_box_->isChecked();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < job.items.size(); ++i)
        if (!only_flagged || job.items[i].needs_attention()) order.push_back(i);
    // False sorts before true, so each test is written to be false for what should come first:
    // grouped images by group number, then included, then needing a look, then by name without
    // regard to case. An included image of group 2 has a key starting (false, 2, false) and
    // precedes an ungrouped one starting (true, 0). Equal keys keep their project order.
    std::stable_sort(order.begin(), order.end(), [&job](std::size_t a, std::size_t b) {
        auto key = [](const CropItem& i) {
            return std::make_tuple(i.group_id == 0, i.group_id, !i.included, !i.needs_attention(),
                                   i.printed_name().toLower());
        };
        return key(job.items[a]) < key(job.items[b]);
    });
    for (std::size_t index : order) rows_.push_back(RowKey{index, job.items[index].path});

    // Both vectors must match rows_ in length before any styling, since _style_row skips rows
    // beyond thumbs_ and the workers' results index both.
    thumbs_.assign(rows_.size(), QPixmap());
    owed_.assign(rows_.size(), false);
    const QPixmap placeholder = placeholder_icon();
    int select = rows_.empty() ? -1 : 0;
    {
        const QSignalBlocker block(list_);
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            auto* entry = new QListWidgetItem(QIcon(placeholder), job.items[rows_[row].index].printed_name());
            entry->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            // Every cell has room for the icon and two lines of text (the
            // list takes one size for all items).
            entry->setSizeHint(QSize(CELL_W - 8, CELL_H - 8));
            list_->addItem(entry);
            if (keep && rows_[row].index == *keep) select = int(row);
        }
    }
    style_all_rows();
    // _row_changed has to run exactly once here. setCurrentRow sends the signal only if the row
    // really changes, so when the list already stands on the wanted row the handler is called
    // directly, and an empty list gets -1.
    if (select < 0) {
        _row_changed(-1);
    } else if (list_->currentRow() == select) {
        _row_changed(select);
    } else {
        list_->setCurrentRow(select);
    }

    std::vector<int> rows(rows_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    // Started last, since it copies the items through rows_ and marks its rows in owed_.
    start_thumbnails(rows);
    update_tally();
}

// ---------------------------------------------------------------------------
// Thumbnails.

void ReviewPage::_stop_worker(int wait_ms) {
    ++generation_;  // whatever the stopped worker still sends is stale
    pending_ = 0;
    progress_->setVisible(false);
    ThumbWorker* worker = worker_;
    // Cleared before the worker is asked to stop, so the finished handler no longer takes it for
    // the current one and leaves its successor's progress bar alone.
    worker_ = nullptr;
    if (!worker) return;
    worker->stop();
    // With 0 the worker is only asked to stop and this returns at once. It may go on running for a
    // while with its own copies, and its results are turned away by generation.
    if (wait_ms > 0) worker->wait(wait_ms);
    // Deleted once it has ended (at once when it already has): never while
    // it runs.
    if (worker->isFinished()) {
        worker->deleteLater();
    }
    // Otherwise its finished() connection deletes it.
}

void ReviewPage::start_thumbnails(const std::vector<int>& rows) {
    // Rows the running worker still owes are handed to the new one.
    std::vector<int> wanted = rows;
    // Must be read before _stop_worker, which clears worker_. With rows 2 and 5 still owed and 5
    // and 7 asked for, the new worker gets 2, 5 and 7. Without the handover row 2 would keep its
    // placeholder.
    if (worker_)
        for (size_t r = 0; r < owed_.size(); ++r)
            if (owed_[r]) wanted.push_back(int(r));
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::erase_if(wanted, [this](int r) { return !item_at(r); });
    _stop_worker(0);
    if (wanted.empty()) return;

    // The worker gets its own copies, so items can be edited on this thread while it runs. An edit
    // made after this point does not reach it.
    std::vector<CropItem> copies;
    copies.reserve(wanted.size());
    for (int row : wanted) copies.push_back(*item_at(row));
    // Read after _stop_worker has raised the number, so it marks this worker's results as the
    // current ones.
    const quint64 generation = generation_;
    auto* worker = new ThumbWorker(std::move(copies), project_->settings.crop.aspect, this);
    worker_ = worker;
    pending_ = int(wanted.size());
    for (int row : wanted) owed_[size_t(row)] = true;
    progress_->setRange(0, std::max(1, pending_));
    progress_->setValue(0);
    progress_->setVisible(true);

    // The worker counts positions in its own list, and the captured vector turns them back into
    // rows: with rows 2, 5 and 7, position 1 is row 5.
    connect(worker, &ThumbWorker::ready, this, [this, generation, wanted](int index, const QImage& image) {
        if (index >= 0 && size_t(index) < wanted.size()) thumbnail_ready(generation, wanted[size_t(index)], image);
    });
    connect(worker, &ThumbWorker::failed, this, [this, generation, wanted](int index, const QString& message) {
        if (index >= 0 && size_t(index) < wanted.size()) thumbnail_failed(generation, wanted[size_t(index)], message);
    });
    // Runs for superseded workers too. Only the current one may reset worker_ and hide the bar,
    // but each is deleted. A second deleteLater on the same object does no harm in Qt.
    connect(worker, &QThread::finished, this, [this, worker, generation] {
        if (worker_ == worker) {
            worker_ = nullptr;
            if (generation == generation_) progress_->setVisible(false);
        }
        worker->deleteLater();
    });
    worker->start();
}

void ReviewPage::thumbnail_ready(quint64 generation, int row, const QImage& image) {
    if (generation != generation_) return;  // a superseded worker's thumbnail
    // Counted before the result is looked at, so the bar still reaches its end when the image is
    // dropped below in favour of a newer crop.
    progress_->setValue(std::min(progress_->maximum(), progress_->value() + 1));
    if (row < 0 || size_t(row) >= thumbs_.size()) return;
    owed_[size_t(row)] = false;
    // A row re-cut on this thread after the worker took its copy already
    // shows the newer crop.
    if (list_->item(row)->data(Qt::UserRole + 1).toULongLong() == generation) return;
    set_thumbnail(row, QPixmap::fromImage(image));
}

// A failure counts as progress and as delivered. With the row no longer owed, the next worker does
// not take it over and try it again by itself.
void ReviewPage::thumbnail_failed(quint64 generation, int row, const QString& message) {
    if (generation != generation_) return;
    progress_->setValue(std::min(progress_->maximum(), progress_->value() + 1));
    if (row < 0 || size_t(row) >= owed_.size()) return;
    owed_[size_t(row)] = false;
    // The placeholder stays; the reason is on the row.
    list_->item(row)->setToolTip(message);
}

// Keeps the plain thumbnail apart from the marked icon, so that marks can be drawn again after an
// edit without cutting the picture anew or painting over old marks. The tool tip is cleared
// because it may still hold an earlier failure.
void ReviewPage::set_thumbnail(int row, const QPixmap& pixmap) {
    const CropItem* item = item_at(row);
    if (!item || size_t(row) >= thumbs_.size()) return;
    thumbs_[size_t(row)] = pixmap;
    QListWidgetItem* entry = list_->item(row);
    entry->setData(Qt::UserRole, pixmap);
    entry->setToolTip(QString());
    entry->setIcon(QIcon(marked_icon(*item, pixmap)));
}

QPixmap ReviewPage::thumbnail(int row) const {
    if (row < 0 || size_t(row) >= thumbs_.size()) return {};
    return thumbs_[size_t(row)];
}

bool ReviewPage::making_thumbnails() const { return worker_ != nullptr; }

// Extra images that are set aside are drawn at 70 percent, and an included image of a group gets a
// border. The marks go on a fresh canvas and the thumbnail passed in is not changed.
QPixmap ReviewPage::marked_icon(const CropItem& item, const QPixmap& thumb) const {
    if (thumb.isNull()) return placeholder_icon();
    QPixmap canvas(thumb.size());
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setOpacity(!item.included && item.extra_shot ? 0.7 : 1.0);
    painter.drawPixmap(0, 0, thumb);
    painter.setOpacity(1.0);
    if (item.included && item.group_id != 0) {
        QPen pen(theme::ACCENT, 4);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is 4 wide and centred on the line, so the rectangle is set in by 2. For a
        // thumbnail 100 wide it runs from 2 to 97 and the stroke from 0 to 99, which keeps the
        // border inside the picture.
        painter.drawRect(QRectF(2, 2, std::max(1, thumb.width() - 5), std::max(1, thumb.height() - 5)));
    }
    return canvas;
}

// Cuts a thumbnail at once from the decoded preview, so an edit shows without waiting for a
// worker. It returns false when there is no usable frame, preview or image size, and the caller
// then hands the row to start_thumbnails.
bool ReviewPage::recut(int row) {
    const CropItem* found = item_at(row);
    if (!found) return false;
    const CropItem& item = *found;
    if (item.rect.w <= 1.0 || item.rect.h <= 1.0) return false;
    // Only from a preview already decoded: a miss goes to a worker.
    const std::optional<_PreviewCache::Preview> preview = CACHE.find(item.path);
    if (!preview || preview->pixmap.isNull()) return false;
    const double iw = item.img_w > 0 ? item.img_w : preview->full_size.width();
    const double ih = item.img_h > 0 ? item.img_h : preview->full_size.height();
    if (iw <= 0 || ih <= 0) return false;
    // The frame is in full image pixels and the preview is smaller, so both are brought to one
    // scale. With an image 4000 wide and a preview 1000 wide the factor is 0.25, and a frame at
    // 800 with width 1200 becomes 200 and 300.
    const double sx = preview->pixmap.width() / iw;
    const double sy = preview->pixmap.height() / ih;
    const QRectF crop(item.rect.x * sx, item.rect.y * sy, std::max(1.0, item.rect.w * sx),
                      std::max(1.0, item.rect.h * sy));
    QPixmap cut(std::max(1, qRound(crop.width())), std::max(1, qRound(crop.height())));
    // A frame may reach past the edge of the picture. What the preview does not cover keeps this
    // padding colour.
    cut.fill(QColor(PAD_COLOUR[0], PAD_COLOUR[1], PAD_COLOUR[2]));
    {
        // The painter lives in its own block so that it has finished before the pixmap is scaled
        // below. Drawing at the negative corner of the crop shifts the wanted part to the origin,
        // and the pixmap's edges cut off the rest.
        QPainter painter(&cut);
        painter.drawPixmap(QPointF(-crop.x(), -crop.y()), preview->pixmap);
    }
    set_thumbnail(row, cut.scaledToHeight(THUMB_H, Qt::SmoothTransformation));
    // A worker of this generation took its copy before this edit.
    list_->item(row)->setData(Qt::UserRole + 1, QVariant::fromValue<qulonglong>(generation_));
    return true;
}

// The quick cuts are all done before a worker takes the rest in one go. Starting it raises
// generation_, so the marks left by recut no longer match, which is right: the new worker copies
// the items after their edits.
void ReviewPage::recut_rows(const std::vector<int>& rows) {
    std::vector<int> rest;
    for (int row : rows)
        if (!recut(row)) rest.push_back(row);
    if (!rest.empty()) start_thumbnails(rest);
}

// ---------------------------------------------------------------------------
// Rows.

void ReviewPage::_style_row(int row) {
    const CropItem* found = item_at(row);
    if (!found || size_t(row) >= thumbs_.size()) return;
    const CropItem& item = *found;
    QListWidgetItem* entry = list_->item(row);
    const QString name = item.printed_name();
    QString text;
    QColor colour;
    // The order of the tests matters. A portrait that is left out shows only that, with no warning
    // sign, since it does not go on the composite. The kept mark is for an included image of a
    // group that needs no look.
    if (!item.included && item.extra_shot) {
        colour = extra_colour();
        text = name + QStringLiteral("\nextra");
    } else if (!item.included) {
        colour = left_out_colour();
        text = name + QStringLiteral("\nleft out");
    } else if (item.needs_attention()) {
        colour = theme::WARN;
        text = name + QStringLiteral("  ⚠");
    } else {
        colour = theme::TEXT;
        text = name + (item.group_id != 0 ? QStringLiteral("\nkept") : QString());
    }
    // The suffix is left out when the text already holds the word in any case, so a portrait named
    // "Teacher 2" does not say it twice.
    if (item.included && item.is_staff() && !text.contains(QStringLiteral("teacher"), Qt::CaseInsensitive))
        text += QStringLiteral(" (teacher)");
    entry->setText(text);
    entry->setForeground(colour);
    entry->setIcon(QIcon(marked_icon(item, thumbs_[size_t(row)])));
}

void ReviewPage::style_all_rows() {
    for (int row = 0; row < int(rows_.size()); ++row) _style_row(row);
}

CropItem* ReviewPage::current_item() const { return item_at(list_->currentRow()); }

// Fills the controls from the current portrait. While syncing_ is set their handlers return at
// once. Without it, setting the include box would count as a click and could be applied to the
// whole selection.
void ReviewPage::sync_portrait_controls() {
    CropItem* item = current_item();
    syncing_ = true;
    if (item) {
        include_box_->setChecked(item->included);
        staff_box_->setChecked(item->is_staff());
        size_row_->setVisible(item->is_staff());
        const ClassJob* shown = job();
        // The class's own size is the fallback passed along for a person who has no size set.
        const double fallback = shown ? shown->effective_staff_scale(project_->settings.layout) : DEFAULT_STAFF_SCALE;
        size_row_->setValue(item->effective_staff_scale(fallback));
        name_edit_->setText(item->printed_name());
    } else {
        size_row_->setVisible(false);
        name_edit_->clear();
    }
    syncing_ = false;
}

void ReviewPage::_row_changed(int row) {
    // The lookup captures the class and row keys by value, so it stays usable after rows_ is
    // rebuilt. It then gives null if that portrait has gone.
    if (item_at(row)) {
        // The canvas looks its portrait up by key at every use.
        view_->show_item([this, cls = class_, key = rows_[std::size_t(row)]] { return find_item(cls, key); });
        prefetch_previews();
    } else {
        view_->set_item(nullptr);
    }
    sync_portrait_controls();
    update_caption();
}

void ReviewPage::prefetch_previews() {
    const int row = list_->currentRow();
    QStringList paths;
    // The current portrait comes first, then its neighbours by distance, with the next before the
    // previous. item_at drops steps past either end of the list.
    for (int step : {0, 1, -1, 2, -2})
        if (const CropItem* item = item_at(row + step)) paths << item->path;
    view_->loader()->request(paths);
}

void ReviewPage::update_caption() {
    CropItem* item = current_item();
    if (!item) {
        caption_->clear();
        return;
    }
    QString state;
    // The canvas error counts only if the canvas holds this same item, so a failure from another
    // portrait is not reported here.
    const bool unreadable = view_->item() == item && !view_->preview_error().isEmpty();
    if (unreadable)
        state = QStringLiteral("the picture could not be read — replace it with a retake");
    else if (item->manual)
        state = QStringLiteral("hand edited");
    else if (item->found())
        state = QStringLiteral("face found") +
                (item->head && item->head->has_eyes() ? QStringLiteral(", eyes lined up") : QString());
    else if (!item->analysed)
        state = QStringLiteral("not analysed yet — go back and press Find faces and crop");
    else
        state = QStringLiteral("no face found — centred guess");
    const QString dot = QStringLiteral("   ·   ");
    caption_->setText(item->name + dot + QFileInfo(item->path).fileName() + dot + state);
    // The status strip shares its line with the job's summary: the short form.
    Q_EMIT statusMessage(unreadable ? UNREADABLE_STATUS : state, unreadable || (!item->manual && !item->found()));
}

// Gives the selected rows in order and without repeats. With no selection it falls back to the
// current row, so the buttons also work after plain stepping.
std::vector<int> ReviewPage::chosen_rows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty() && list_->currentRow() >= 0) rows.push_back(list_->currentRow());
    return rows;
}

// The cast holds because build_class_panel creates this box as a ClassChooser.
QString ReviewPage::class_combo_shown_text() const { return static_cast<ClassChooser*>(class_combo_)->shown_text(); }

void ReviewPage::update_tally() {
    update_class_phrase();
    const ClassJob* shown = job();
    if (!shown) {
        tally_->clear();
        return;
    }
    // Counts run over the whole class, not the rows listed, so the attention filter does not
    // change them. Flagged portraits and teachers count only when included, while hand edits count
    // either way.
    int flagged = 0, edited = 0, teachers = 0, extras = 0;
    for (const CropItem& item : shown->items) {
        if (item.included && item.needs_attention()) ++flagged;
        if (item.manual) ++edited;
        if (item.included && item.is_staff()) ++teachers;
        if (!item.included && item.extra_shot) ++extras;
    }
    QString extra_line;
    // A count of extras means something only once the check has run and its result is in force.
    // Until then the line asks for the run instead of claiming there are none.
    if (!(shown->duplicates_checked && shown->keep_one))
        extra_line = QStringLiteral("Run Keep one image per individual to set extras aside.");
    else if (extras > 0)
        extra_line = QString::number(extras) + QStringLiteral(" extra ") +
                     plural(extras, QStringLiteral("image"), QStringLiteral("images")) +
                     QStringLiteral(" of the same individual set aside.");
    else
        extra_line = QStringLiteral("No extra images of the same individual.");
    tally_->setText(shown->sheet_phrase() + QStringLiteral(".\n") + QString::number(teachers) +
                    plural(teachers, QStringLiteral(" teacher/coach, "), QStringLiteral(" teachers/coaches, ")) +
                    QString::number(flagged) + QStringLiteral(" still flagged, ") + QString::number(edited) +
                    QStringLiteral(" hand edited.\n") + extra_line);
}

void ReviewPage::step_row(int delta) {
    if (rows_.empty()) return;
    // Clamping stops at both ends without wrapping: in a list of 10, stepping on from row 9 stays
    // at 9. With no current row, -1 plus 1 gives row 0.
    const int row = std::clamp(list_->currentRow() + delta, 0, int(rows_.size()) - 1);
    if (row != list_->currentRow()) list_->setCurrentRow(row);
}

// ---------------------------------------------------------------------------
// Actions.

void ReviewPage::set_included_for(bool include) {
    // Must come before the selection is read, because it may rebuild the list. Rows whose portrait
    // cannot be found are then dropped, so the loop can use item_at without a test.
    follow_project();
    std::vector<int> rows = chosen_rows();
    std::erase_if(rows, [this](int row) { return !item_at(row); });
    if (rows.empty()) {
        Q_EMIT statusMessage(SELECT_FIRST, true);
        return;
    }
    for (int row : rows) {
        item_at(row)->included = include;
        _style_row(row);
    }
    if (CropItem* item = current_item()) {
        // The box has to show the new state, but its signal must not run include_toggled, which
        // would apply the change and announce it again.
        syncing_ = true;
        include_box_->setChecked(item->included);
        syncing_ = false;
    }
    update_tally();
    update_combo_entry(job());
    Q_EMIT projectEdited();
    const int n = int(rows.size());
    Q_EMIT statusMessage((include ? QStringLiteral("Included ") : QStringLiteral("Excluded ")) + QString::number(n) +
                             QStringLiteral(" portrait") + (n == 1 ? QString() : QStringLiteral("s")) +
                             QStringLiteral("."),
                         false);
}

void ReviewPage::set_role_for(bool staff) {
    follow_project();
    std::vector<int> rows = chosen_rows();
    std::erase_if(rows, [this](int row) { return !item_at(row); });
    if (rows.empty()) {
        Q_EMIT statusMessage(SELECT_FIRST, true);
        return;
    }
    for (int row : rows) {
        item_at(row)->set_role(staff);
        _style_row(row);
    }
    // The size slider is shown only for teachers and coaches, so a change of role has to refresh
    // the whole panel and not just the rows.
    sync_portrait_controls();
    update_tally();
    Q_EMIT projectEdited();
    Q_EMIT statusMessage(QStringLiteral("Marked ") + QString::number(rows.size()) + QStringLiteral(" as ") +
                             (staff ? QStringLiteral("teacher / coach") : QStringLiteral("student")) +
                             QStringLiteral("."),
                         false);
}

void ReviewPage::include_toggled(bool on) {
    if (syncing_) return;
    if (!follow_project()) return;
    std::vector<int> rows;
    // With several rows selected the box acts on all of them, otherwise on the current row alone,
    // even if that row is not selected.
    if (list_->selectionModel()->selectedIndexes().size() > 1)
        rows = chosen_rows();
    else if (list_->currentRow() >= 0)
        rows = {list_->currentRow()};
    std::erase_if(rows, [this](int row) { return !item_at(row); });
    if (rows.empty()) return;
    for (int row : rows) {
        CropItem* item = item_at(row);
        item->included = on;
        // Including an image by hand ends its standing as an extra. If it is unticked later, its
        // row reads "left out" and not "extra".
        if (on) item->extra_shot = false;
        _style_row(row);
    }
    update_tally();
    update_combo_entry(job());
    Q_EMIT projectEdited();
}

// Acts on the current portrait only, unlike the include box and the role buttons, which can take a
// whole selection.
void ReviewPage::staff_toggled(bool on) {
    if (syncing_) return;
    follow_project();
    CropItem* item = current_item();
    if (!item) return;
    item->set_role(on);
    sync_portrait_controls();
    _style_row(list_->currentRow());
    update_tally();
    Q_EMIT projectEdited();
}

void ReviewPage::size_changed(double value) {
    if (syncing_) return;
    follow_project();
    CropItem* item = current_item();
    if (!item) return;
    // Only the size is stored. The crop frame stays as it was, so neither the thumbnail nor the
    // canvas is drawn again.
    item->staff_scale = std::clamp(value, MIN_STAFF_SCALE, MAX_STAFF_SCALE);
    Q_EMIT projectEdited();
}

void ReviewPage::name_edited(const QString& text) {
    if (syncing_) return;
    follow_project();
    CropItem* item = current_item();
    if (!item) return;
    const QString name = text.trimmed();
    QString stem = file_stem(item->path);
    if (stem.isEmpty()) stem = item->name;
    // Text that is blank, or equal to the item's own name or file stem, is no real override and
    // clears it. Typing a name and then deleting it thus leaves the item as it was.
    if (name.isEmpty() || name == item->name || name == stem)
        item->name_override.clear();
    else
        item->name_override = name;
    // Only the label is renewed. Rows are sorted by name, but the list is not sorted again while
    // typing, so the portrait keeps its place until the class is next loaded.
    _style_row(list_->currentRow());
    Q_EMIT projectEdited();
}

void ReviewPage::replace_with_retake() {
    follow_project();
    // One retake at a time: retake_worker_ holds a single worker, and it is released when
    // retake_finished runs.
    if (retake_worker_) {
        Q_EMIT statusMessage(QStringLiteral("Still reading the last retake. Try again when it is in place."), true);
        return;
    }
    if (!current_item()) {
        Q_EMIT statusMessage(SELECT_FIRST, true);
        return;
    }
    const QString start = QFileInfo(current_item()->path).absolutePath();
    // A cancelled dialog and an unset choose_file both end as an empty path, and nothing changes.
    const QString path = choose_file ? choose_file(this, RETAKE_TITLE, start, RETAKE_FILTER) : QString();
    if (path.isEmpty()) return;
    // The dialog ran its own event loop: look the portrait up again.
    follow_project();
    CropItem* item = current_item();
    if (!item) {
        Q_EMIT statusMessage(QStringLiteral("That portrait is no longer on the list; nothing was replaced."), true);
        return;
    }
    // The worker reads the new file through a copy. The portrait in the project keeps its picture
    // and frame until the result is in.
    CropItem copy = *item;
    copy.path = path;
    auto* worker = new RetakeWorker(std::move(copy), project_->settings, this);
    retake_worker_ = worker;
    const RowKey row = rows_[std::size_t(list_->currentRow())];
    // Class and row travel as keys, with the project number, because the user may change class,
    // edit or open another project while the file is being read.
    connect(worker, &QThread::finished, this, [this, worker, cls = class_, row, generation = project_generation_] {
        retake_finished(worker, cls, row, generation);
    });
    worker->start();
    Q_EMIT statusMessage(QStringLiteral("Reading the retake ") + QFileInfo(path).fileName() + QStringLiteral("…"),
                         false);
}

void ReviewPage::retake_finished(RetakeWorker* worker, const ClassKey& cls, const RowKey& row,
                                 quint64 project_generation) {
    // Done before any early return, so that each outcome leaves the way free for another retake.
    if (retake_worker_ == worker) retake_worker_ = nullptr;
    worker->deleteLater();
    // The project number is checked before the keys, so a result from an earlier project is
    // refused even if the same class and file exist in the new one.
    CropItem* item = project_generation == project_generation_ ? find_item(cls, row) : nullptr;
    if (!item) {
        Q_EMIT statusMessage(
            QStringLiteral("The portrait left the job before its retake was read; nothing was replaced."), true);
        return;
    }
    if (worker->unread()) {
        // The portrait keeps its own file and frame.
        Q_EMIT statusMessage(QStringLiteral("Could not read that retake: ") + worker->error() +
                                 QStringLiteral(" The portrait keeps its previous picture."),
                             true);
        return;
    }
    // The new path makes this portrait's row key stale, so item_at would no longer find it. If its
    // class is on screen, the list has to be rebuilt below before the row is used again.
    item->path = worker->path();
    item->manual = false;
    take_frame(*item, worker->frame());
    const QString name = item->printed_name();
    // The retake stays in view so its crop can be checked.
    if (shown_ && cls.name == class_.name && cls.folder == class_.folder)
        if (ClassJob* shown = job()) show_class(*shown, row.index);
    Q_EMIT projectEdited();
    // Reaching this point with an error text means that the file was read but the frame is only a
    // guess, so the message goes out as a warning.
    if (!worker->error().isEmpty())
        Q_EMIT statusMessage(
            QStringLiteral("Replaced ") + name + QStringLiteral(" with a centred guess: ") + worker->error(), true);
    else
        Q_EMIT statusMessage(
            QStringLiteral("Replaced ") + name + QStringLiteral(". Build this class only when the crop looks right."),
            false);
}

void ReviewPage::_sync_crop_mode_picker() {
    // Without the blocker, matching the picker to the settings would count as a choice and
    // re-frame every automatic portrait. A mode that is not in the list gives -1 and leaves the
    // box without a selection.
    const QSignalBlocker block(crop_mode_);
    crop_mode_->setCurrentIndex(crop_mode_->findData(project_->settings.crop.mode_key()));
}

void ReviewPage::crop_mode_chosen(int index) {
    if (index < 0) return;
    const QString key = crop_mode_->itemData(index).toString();
    // The settings change first, because both the guide and the re-framing below read them. The
    // message comes last, after the one that reframe_school sends.
    project_->settings.crop.apply_crop_mode(key);
    guide_->refresh();
    reframe_school();
    Q_EMIT statusMessage(QStringLiteral("Crop type set to ") + crop_mode_->itemText(index) + QStringLiteral("."),
                         false);
}

// Recomputes the automatic portraits of all classes, whether selected or not. Hand edited ones are
// skipped, and so are those not analysed yet. Only the shown class has thumbnails to renew; the
// others get theirs when they are loaded.
void ReviewPage::reframe_school() {
    follow_project();
    int count = 0;
    for (ClassJob& job : project_->classes)
        for (CropItem& item : job.items)
            if (item.analysed && !item.manual) {
                item.recompute(project_->settings);
                ++count;
            }
    if (job()) {
        std::vector<int> rows;
        for (std::size_t row = 0; row < rows_.size(); ++row)
            if (const CropItem* item = item_at(int(row)); item && !item->manual) rows.push_back(int(row));
        recut_rows(rows);
        for (int row : rows) _style_row(row);
        // The canvas shows the same item, whose frame has just changed beneath it, so it has to be
        // told to draw again.
        view_->refresh();
        update_tally();
    }
    // The framing itself is part of the job, re-framed portraits or not.
    Q_EMIT projectEdited();
    if (count == 0) return;
    Q_EMIT statusMessage(QStringLiteral("Re-framed ") + QString::number(count) + QStringLiteral(" automatic portrait") +
                             (count == 1 ? QString() : QStringLiteral("s")) +
                             QStringLiteral(" across the school (hand edits kept)."),
                         false);
}

void ReviewPage::_clear_manual() {
    if (!follow_project()) return;
    ClassJob* shown = job();
    if (!shown) return;
    // Goes through all items of the class, including those the filter hides, and not just the ones
    // marked as hand edited. That is why all rows are cut and styled again.
    for (CropItem& item : shown->items) item.reset(project_->settings);
    std::vector<int> rows(rows_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    recut_rows(rows);
    style_all_rows();
    view_->refresh();
    update_caption();
    update_tally();
    Q_EMIT projectEdited();
    Q_EMIT statusMessage(QStringLiteral("Hand edits discarded for this class."), false);
}

void ReviewPage::reframe_grade() {
    if (!follow_project()) return;
    ClassJob* shown = job();
    if (!shown) return;
    // Classes belong to the same grade when their folders share a parent: grade5/a and grade5/b
    // match, grade6/a does not. The shown class matches itself, so it is always among those
    // re-framed.
    const QString parent = parent_folder(shown->folder);
    int portraits = 0, classes = 0;
    for (ClassJob& job : project_->classes) {
        if (parent_folder(job.folder) != parent) continue;
        ++classes;
        for (CropItem& item : job.items)
            if (item.analysed && !item.manual) {
                item.recompute(project_->settings);
                ++portraits;
            }
    }
    const int row = list_->currentRow();
    // The class is loaded again in full, since new frames may change which portraits need a look
    // and with that their order. The item index is read from rows_ before the call clears it, so
    // the same portrait stays selected.
    show_class(*shown, row >= 0 && std::size_t(row) < rows_.size() ? std::optional(rows_[std::size_t(row)].index)
                                                                   : std::nullopt);
    Q_EMIT projectEdited();
    Q_EMIT statusMessage(
        QStringLiteral("Re-framed ") + QString::number(portraits) + QStringLiteral(" automatic portrait") +
            (portraits == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" across ") + QString::number(classes) +
            QStringLiteral(" class") + (classes == 1 ? QString() : QStringLiteral("es")) + QStringLiteral(" in ") +
            QFileInfo(parent).fileName() + QStringLiteral("."),
        false);
}

// Runs after an edit on the canvas, which has already changed the item. The thumbnail is cut from
// the preview if possible, else by a worker that also takes over the rows still owed. The list is
// not sorted again, so the portrait stays put while it is being worked on.
void ReviewPage::canvas_edited() {
    const int row = list_->currentRow();
    if (!item_at(row)) return;
    if (!recut(row)) start_thumbnails({row});
    _style_row(row);
    update_caption();
    update_tally();
    Q_EMIT projectEdited();
}

void ReviewPage::closeEvent(QCloseEvent* event) {
    // Gives the worker a bounded time to end. One that is still running after that is left to its
    // finished handler, or to the destructor, which waits without a limit.
    _stop_worker(STOP_WAIT_MS);
    QWidget::closeEvent(event);
}

}  // namespace bc
