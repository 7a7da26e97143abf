#pragma once
// The Crops step: one class at a time, as a column of crop thumbnails, a side
// rail with the class tools and the tools for the selected portrait, and the
// crop canvas. The operator checks and fixes crops, includes or leaves out
// portraits, marks teachers and coaches with their size and printed name,
// swaps a portrait for a retake, re-frames the whole school by crop type or
// with the framing guide, and asks for "Keep one image per individual".
//
// Edits: the items of the project's classes (crop rectangles, hand-edited
// marks, included, role, staff size, printed name, the file of a retake) and
// the project's crop settings (crop type, framing). Thumbnails are made by a
// ThumbWorker on its own copy of the shown items, previews by the canvas's
// PreviewLoader and a retake is analysed by a RetakeWorker on its own copy;
// their results are applied here, on the GUI thread, and results of a worker
// that was superseded are dropped.
//
// Keys, not pointers. The page never keeps a pointer into the project across
// events: it remembers the shown class by its name and folder and each row by
// the item's position in the class and its file, and looks them up in the
// project whenever it needs them. When the project changed under it (another
// school folder, a project opened) a lookup finds nothing and the page
// empties itself, or, when the class is still there as a new object, loads
// it again; set_project does the same at once.
//
// Signals: statusMessage(text, warn) for the status bar, projectEdited() after
// every edit that changes what the project file holds, keepOneRequested()
// when the operator runs "Keep one image per individual". GUI thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "core/project/project.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;

namespace bc {

class CropView;
class FramingGuide;
class Panel;
class RetakeWorker;
class SliderRow;
class ThumbWorker;

// List icons: int(THUMB_H x 1.2) x THUMB_H.
inline constexpr int ICON_W = 158;
inline constexpr int ICON_H = 132;
// Thumbnail cells of the list.
inline constexpr int CELL_W = 176;
inline constexpr int CELL_H = 184;

class ReviewPage : public QWidget {
    Q_OBJECT
public:
    // Texts the page shows and tests look for.
    static inline const QString SELECT_FIRST = QStringLiteral("Select one or more portraits in the grid first.");
    // The status line for a selected portrait whose file cannot be read.
    static inline const QString UNREADABLE_STATUS = QStringLiteral("Unreadable picture: use a retake.");

    explicit ReviewPage(Project& project, QWidget* parent = nullptr);
    ~ReviewPage() override;

    // Points the page at another project, or at the same one after its
    // classes were replaced (a project was opened, another school folder
    // chosen): the shown class is dropped, a retake still being read is
    // dropped when it ends, the canvas and the guide follow the new settings.
    void set_project(Project& project);
    Project& project() const { return *project_; }

    // Builds the three-pane arrangement ("bench" is the only layout; any
    // name gives it). Called once by the constructor; calling it again puts
    // the same widgets back in the same places.
    void arrange(const QString& shell = QStringLiteral("bench"));

    // Rewrites the class list from the project's selected classes and loads
    // the first of them.
    void refresh_classes();
    // After best-shot matching: the class entries get their new sheet phrases
    // and the shown class is reloaded.
    void note_duplicates();
    // Shows a class of the project (nullptr: nothing happens).
    void load_class(ClassJob* job);
    // The shown class as it is in the project now; nullptr when none is
    // shown or it has left the project.
    ClassJob* job() const;
    // The crop type picker follows the settings, without re-framing.
    void _sync_crop_mode_picker();
    // Every hand edit of the shown class undone ("Discard hand edits in this class").
    void _clear_manual();
    // Stops the thumbnail worker, waiting up to wait_ms for it; one that has
    // not ended by then deletes itself when it does.
    void _stop_worker(int wait_ms = 1500);

    // The portraits in list order, one per row, as found in the project now
    // (nullptr for a row whose portrait has gone).
    std::vector<CropItem*> visible_items() const;
    CropItem* item_at(int row) const;
    CropItem* current_item() const;
    // The raw thumbnail of a row (null while its placeholder shows).
    QPixmap thumbnail(int row) const;
    // A thumbnail worker is still making thumbnails for the shown list.
    bool making_thumbnails() const;
    // A retake is being read.
    bool reading_retake() const { return retake_worker_ != nullptr; }

    // Picks the retake file; replaceable for tests and scripted runs.
    // Arguments: parent, title, start folder, filter. Empty: cancelled.
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> choose_file;

    // The pieces, for the main window and tests.
    CropView* view() const { return view_; }
    FramingGuide* guide() const { return guide_; }
    QListWidget* list() const { return list_; }
    QSplitter* splitter() const { return split_; }
    QComboBox* class_combo() const { return class_combo_; }
    // The chooser's closed text (the class name) and the sheet phrase under it.
    QString class_combo_shown_text() const;
    QLabel* class_phrase_label() const { return class_phrase_; }
    QPushButton* keep_one_button() const { return keep_one_; }
    QCheckBox* attention_box() const { return attention_box_; }
    QPushButton* include_selected_button() const { return include_sel_; }
    QPushButton* exclude_selected_button() const { return exclude_sel_; }
    QPushButton* staff_selected_button() const { return staff_sel_; }
    QPushButton* student_selected_button() const { return student_sel_; }
    QProgressBar* progress() const { return progress_; }
    QPushButton* zoom_out_button() const { return zoom_out_; }
    QPushButton* zoom_in_button() const { return zoom_in_; }
    QPushButton* reset_button() const { return reset_; }
    QCheckBox* include_box() const { return include_box_; }
    QCheckBox* staff_box() const { return staff_box_; }
    SliderRow* size_row() const { return size_row_; }
    QLineEdit* name_edit() const { return name_edit_; }
    QPushButton* retake_button() const { return retake_; }
    QCheckBox* guides_box() const { return guides_box_; }
    QComboBox* crop_mode_combo() const { return crop_mode_; }
    QPushButton* discard_button() const { return discard_; }
    QPushButton* grade_button() const { return grade_; }
    QLabel* tally_label() const { return tally_; }
    QLabel* caption() const { return caption_; }
    QPushButton* previous_button() const { return prev_; }
    QPushButton* next_button() const { return next_; }

Q_SIGNALS:
    void statusMessage(const QString& text, bool warn);
    void projectEdited();
    void keepOneRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Coming into view: the crop type follows the settings (another page may
    // have changed them) and a class replaced meanwhile is loaded again.
    void showEvent(QShowEvent* event) override;
    // The wheel over a picker of the side rail (class and crop type, the
    // size row, the framing guide) scrolls the rail unless the picker has the
    // focus, so scrolling the rail never re-frames the school by accident.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What identifies the shown class and a row's portrait in the project.
    struct ClassKey {
        QString name;
        QString folder;
    };
    struct RowKey {
        std::size_t index = 0;  // position in the class's items
        QString path;           // the portrait's file when the row was made
    };

    void build_class_panel();
    void build_portrait_panel();

    ClassJob* find_class(const ClassKey& key) const;
    CropItem* find_item(const ClassKey& key, const RowKey& row) const;
    // Loads the shown class again when the project holds it as a new object
    // (it was replaced), keeping the current portrait; empties the page when
    // the class has gone. False when nothing is shown afterwards.
    bool follow_project();
    // No class shown: list, canvas, caption and tally empty.
    void clear_shown();
    // Shows this class of the project, selecting keep (a position in its
    // items) when it is listed, else the first row.
    void show_class(ClassJob& job, std::optional<std::size_t> keep = std::nullopt);
    // The preview of the current row and of its neighbours.
    void prefetch_previews();
    void retake_finished(RetakeWorker* worker, const ClassKey& cls, const RowKey& row, quint64 project_generation);

    // Thumbnails.
    void start_thumbnails(const std::vector<int>& rows);
    void thumbnail_ready(quint64 generation, int row, const QImage& image);
    void thumbnail_failed(quint64 generation, int row, const QString& message);
    // Cuts a row's thumbnail from the cached preview; false when the
    // preview is not cached (it is never decoded here).
    bool recut(int row);
    // Re-cuts the rows from cached previews; the others go to a worker.
    void recut_rows(const std::vector<int>& rows);
    void set_thumbnail(int row, const QPixmap& pixmap);
    QPixmap marked_icon(const CropItem& item, const QPixmap& thumb) const;

    // Rows.
    void _style_row(int row);
    void style_all_rows();
    void _row_changed(int row);
    void update_caption();
    std::vector<int> chosen_rows() const;
    void update_tally();
    void update_combo_entry(const ClassJob* job);
    void update_class_phrase();
    QString combo_text(const ClassJob& job) const;

    // Actions.
    void set_included_for(bool include);
    void set_role_for(bool staff);
    void include_toggled(bool on);
    void staff_toggled(bool on);
    void size_changed(double value);
    void name_edited(const QString& text);
    void replace_with_retake();
    void crop_mode_chosen(int index);
    void reframe_school();
    void reframe_grade();
    void canvas_edited();
    void class_chosen(int index);
    void step_row(int delta);
    void sync_portrait_controls();

    Project* project_;
    bool shown_ = false;  // a class is shown (class_ names it)
    ClassKey class_;
    mutable std::size_t class_hint_ = 0;  // where the class was found last
    const void* class_seen_ = nullptr;    // its address when loaded: compared, never followed
    std::vector<RowKey> rows_;            // one per list row
    quint64 project_generation_ = 0;      // counts set_project calls
    RetakeWorker* retake_worker_ = nullptr;
    ThumbWorker* worker_ = nullptr;
    quint64 generation_ = 0;       // ties a worker's results to the list it was started for
    int pending_ = 0;              // thumbnails the current worker still owes
    std::vector<QPixmap> thumbs_;  // raw thumbnails, row order
    std::vector<bool> owed_;       // rows the current worker has not delivered yet
    bool syncing_ = false;         // the program is setting the portrait controls

    QSplitter* split_ = nullptr;
    QFrame* filmstrip_ = nullptr;
    QScrollArea* rail_ = nullptr;
    QWidget* rail_body_ = nullptr;
    QFrame* canvas_frame_ = nullptr;
    Panel* class_panel_ = nullptr;
    Panel* portrait_panel_ = nullptr;

    QListWidget* list_ = nullptr;
    QComboBox* class_combo_ = nullptr;
    QLabel* class_phrase_ = nullptr;  // the shown class's sheet phrase, under the chooser
    QPushButton* keep_one_ = nullptr;
    QCheckBox* attention_box_ = nullptr;
    QPushButton* include_sel_ = nullptr;
    QPushButton* exclude_sel_ = nullptr;
    QPushButton* staff_sel_ = nullptr;
    QPushButton* student_sel_ = nullptr;
    QProgressBar* progress_ = nullptr;

    QPushButton* zoom_out_ = nullptr;
    QPushButton* zoom_in_ = nullptr;
    QPushButton* reset_ = nullptr;
    QCheckBox* include_box_ = nullptr;
    QCheckBox* staff_box_ = nullptr;
    SliderRow* size_row_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QPushButton* retake_ = nullptr;
    QCheckBox* guides_box_ = nullptr;
    QComboBox* crop_mode_ = nullptr;
    FramingGuide* guide_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* grade_ = nullptr;
    QLabel* tally_ = nullptr;

    CropView* view_ = nullptr;
    QFrame* footer_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
};

}  // namespace bc
