#pragma once
// The Composite step: the class preview on the left (the canvas above a
// footer that chooses the previewed class), a scrolling column of settings
// groups on the right ending with the build buttons.
//
// Edits: every control writes the persisted layout and output settings of the
// project (_collect); the per-class fields (forced columns, where the
// teachers and coaches start and how large they are, a custom title) and the
// answers to drags on the preview write the previewed class and its
// portraits. The build (layout_page_build.cpp) exports the crops and writes
// the job records and the proof on a worker, writes the runner and hands it
// to Photoshop on a second worker.
//
// The preview draws the previewed class's background (its own, else the
// run's) and the logo, decoded on workers; the thumbnails of the previewed class come
// from a ThumbWorker. A class switch never waits for a superseded worker: it
// is asked to stop, disposed of when it finishes, and its late results are
// ignored.
//
// The wheel over a combo, spin box or slider of the settings column scrolls
// the column unless that control has the focus.
//
// Signals: backgroundChanged(path) when the operator chose another background
// here; composeStarted() when a build really starts; cropsReady() once its
// crops and records are made; projectEdited() after
// every edit of what the project holds (a setting, a per-class field, a drag
// on the preview), never for a class switch or a load.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "core/layout/layout_grid.h"
#include "core/project/settings.h"
#include "ui/workers/compose_worker.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QImage;
class QThread;
class QLabel;
class QLineEdit;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QThread;

namespace bc {

struct ClassJob;
struct HandoffResult;
struct Project;
class AnchorPicker;
class ColorButton;
class ComposeWorker;
class FontPicker;
class HandoffWorker;
class RenderWorker;
class IntStepSpin;
class Panel;
class PathRow;
class PictureWorker;
class PreviewCanvas;
class SliderRow;
class TaskProgress;
class ThumbWorker;

// The four kinds of message box the page shows.
enum class MessageKind { Warning, Question, Critical, Information };
// Shows a box; true when a question was answered Yes (other kinds: always
// true). The page's default shows a QMessageBox; tests answer themselves.
using PageMessenger = std::function<bool(QWidget* parent, MessageKind kind, const QString& title, const QString& text)>;
bool show_page_message(QWidget* parent, MessageKind kind, const QString& title, const QString& text);

// The question text of the import check before a build (one line per issue).
// leaves_out adds the paragraph that says building anyway leaves the missing
// and unreadable pictures out.
QString import_issue_question(const QStringList& issues, bool leaves_out = false);
// A failure of the handoff as the operator reads it: a message naming the
// runtime folder becomes the "Could not reach Adobe Photoshop." text.
QString handoff_failure_text(const QString& message, const QString& runtime_folder);

inline const QString NOTE_BACKGROUND_ALL = QStringLiteral("Chosen on step 1 and used for every class in this run.");
inline const QString NOTE_BACKGROUND_ONE = QStringLiteral("This background applies only until you change it.");
inline const QString RENDER_NEEDS_BACKGROUND =
    QStringLiteral("Render here needs a background image: choose one under Background.");

class LayoutPage : public QWidget {
    Q_OBJECT
public:
    explicit LayoutPage(Project* project, QWidget* parent = nullptr);
    ~LayoutPage() override;

    Project* project = nullptr;  // the main window replaces it when a project file is opened
    PreviewCanvas* preview = nullptr;
    double logo_aspect = 1.0;
    // The full size of the background the preview shows (the previewed
    // class's), once decoded; 1 x 1 until then and without one.
    QSize background_native{1, 1};

    void arrange(QWidget* shell = nullptr);
    void _load_settings();
    void _collect();
    void sync_background(const QString& path);
    void refresh();
    void _layout_changed();
    // The preview refresh after an edit by the operator: also emits projectEdited.
    void edited();
    // The build: the checks, the crops and job records on a worker, then the
    // handoff to Photoshop, or (render_here) the composites rendered here as
    // JPEG and print PDF, for machines without Photoshop.
    void compose(bool only_current = false, bool render_here = false);
    // Stops the running build: no further crop, sheet or handoff starts;
    // crops already written stay. The progress window's Stop ends here.
    void stop_build();
    // Asked by the window before it closes: true when no build runs. During a
    // build it asks whether to stop it; on Yes the build is stopped and the
    // window is closed again once the build has ended (nothing more is shown).
    bool confirm_close();

    // The class at the chooser's position, or none.
    ClassJob* previewed_class();
    // The artboard as the fields describe it, and its pixel size.
    ArtboardSettings artboard_from_fields() const;
    PixelSize artboard_pixels_now() const;
    // A build is running (from the start of the export to the end of the handoff).
    bool build_running() const { return build_running_; }
    void set_messenger(PageMessenger messenger) { messenger_ = std::move(messenger); }

    // Controls, in the order of the settings column.
    QComboBox* class_chooser = nullptr;
    QLabel* canvas_note = nullptr;
    QComboBox* artboard_preset = nullptr;
    QDoubleSpinBox* artboard_w = nullptr;
    QDoubleSpinBox* artboard_h = nullptr;
    QComboBox* artboard_unit = nullptr;
    QSpinBox* artboard_dpi = nullptr;
    QPushButton* swap_button = nullptr;
    QLabel* pixel_readout = nullptr;
    QLabel* background_note = nullptr;
    PathRow* background_row = nullptr;
    QCheckBox* background_all = nullptr;
    QCheckBox* ask_background = nullptr;
    QComboBox* bg_fit = nullptr;
    QWidget* bg_custom = nullptr;
    SliderRow* bg_width = nullptr;
    AnchorPicker* bg_anchor = nullptr;
    SliderRow* bg_dx = nullptr;
    SliderRow* bg_dy = nullptr;
    SliderRow* margin = nullptr;
    SliderRow* gutter = nullptr;
    SliderRow* reserve_top = nullptr;
    SliderRow* reserve_bottom = nullptr;
    SliderRow* grid_dx = nullptr;
    SliderRow* grid_dy = nullptr;
    SliderRow* grid_scale = nullptr;
    QCheckBox* drag_portraits = nullptr;
    QComboBox* sheet = nullptr;
    IntStepSpin* columns = nullptr;
    QPushButton* columns_all = nullptr;
    QComboBox* staff_place = nullptr;
    SliderRow* staff_size = nullptr;
    QPushButton* placement_all = nullptr;
    QPushButton* size_class = nullptr;
    QCheckBox* text_on = nullptr;
    QLineEdit* pattern = nullptr;
    QLineEdit* year = nullptr;
    FontPicker* title_font = nullptr;
    ColorButton* title_color = nullptr;
    SliderRow* title_size = nullptr;
    AnchorPicker* title_anchor = nullptr;
    SliderRow* title_dx = nullptr;
    SliderRow* title_dy = nullptr;
    QPushButton* pattern_all = nullptr;
    QLineEdit* class_title = nullptr;
    QCheckBox* logo_on = nullptr;
    PathRow* logo_row = nullptr;
    SliderRow* logo_width = nullptr;
    AnchorPicker* logo_anchor = nullptr;
    SliderRow* logo_dx = nullptr;
    SliderRow* logo_dy = nullptr;
    QCheckBox* frame_on = nullptr;
    ColorButton* frame_color = nullptr;
    SliderRow* frame_width = nullptr;
    SliderRow* frame_radius = nullptr;
    QCheckBox* labels_on = nullptr;
    QCheckBox* staff_labels_on = nullptr;
    FontPicker* label_font = nullptr;
    FontPicker* staff_label_font = nullptr;
    ColorButton* label_color = nullptr;
    SliderRow* label_size = nullptr;
    QComboBox* label_position = nullptr;
    QComboBox* label_align = nullptr;
    PathRow* output_row = nullptr;
    QCheckBox* save_psd = nullptr;
    QCheckBox* save_jpg = nullptr;
    QCheckBox* close_after = nullptr;
    QCheckBox* proof_pdf = nullptr;
    QLabel* status_line = nullptr;
    QProgressBar* busy = nullptr;
    QPushButton* build_button = nullptr;
    QPushButton* build_one_button = nullptr;
    QPushButton* render_button = nullptr;  // "Render here"
    QProgressDialog* wait_dialog() const { return wait_dialog_; }

Q_SIGNALS:
    void backgroundChanged(const QString& path);
    void composeStarted();
    // The crops and job records of the running build are ready (its class
    // folders locked); the render or the runner and the handoff follow.
    void cropsReady();
    void projectEdited();

private:
    QWidget* build_preview_column();
    QWidget* build_settings_column();
    void connect_controls();

    // Artboard.
    void fill_from_preset();
    void set_size_fields_enabled();
    void write_readout();
    void apply_artboard();
    void on_preset_changed();
    void on_size_edited();
    void on_unit_changed();
    void on_dpi_changed();
    void on_swap();
    // Background and logo.
    // Shows the previewed class's background, decoding it on a worker when
    // it is not the one shown, or again (a cache hit when the file is
    // unchanged) when again is set.
    void show_background(bool again);
    void on_background_decoded(const QString& path, QSize native, const QImage& picture);
    void on_background_changed(const QString& path, bool emit_change);
    void write_background_note();
    void on_background_all(bool ticked);
    void on_ask_background(bool ticked);
    // Shows the logo, decoded on a worker.
    void show_logo(const QString& path);
    void on_logo_changed(const QString& path);
    // Per class.
    void show_class(int position);
    void show_class_fields();
    void start_thumbs(const ClassJob& job);
    void stop_thumbs();
    // Never waited for on the GUI thread: a superseded worker finishes on its
    // own, is disposed of then, and nothing it still sends reaches the page.
    void let_finish(QThread* worker);
    void on_columns_changed(int value);
    void on_columns_all();
    void on_place_changed();
    void on_size_changed(double value);
    void on_placement_all();
    void on_size_class();
    void on_title_edited(const QString& text);
    void on_pattern_all();
    void on_staff_placed(int index, int row, int col);
    void on_slots_edited(const std::vector<Pin>& pins);
    void on_staff_dragged(int index, double dx, double dy);
    void on_drag_mode(bool ticked);
    // Build.
    void set_building(bool building);
    void on_compose_progress(const QString& text);
    void on_compose_tick(int done, int total, const QString& text);
    void start_compose(const Project& copy, const std::optional<QString>& only_name, const LeftOutPictures& left_out);
    void end_build(const QString& status);
    QString stopped_text() const;
    QString build_notes_text(const QString& not_built_heading, const QStringList& more_failures = {}) const;
    void on_compose_done(const ComposeResult& result);
    void on_compose_failed(const QString& error);
    void start_handoff(const JobRecords& records, const QString& runner);
    void on_handoff_status(const QString& text);
    void on_handoff_done(const HandoffResult& result);
    void on_handoff_failed(const QString& error);
    void start_render(const std::vector<nlohmann::ordered_json>& records);
    void close_wait_dialog();
    bool message(MessageKind kind, const QString& title, const QString& text);

    bool loading_ = false;
    bool artboard_guard_ = false;
    QString last_unit_;
    QHBoxLayout* holder_ = nullptr;
    QWidget* preview_column_ = nullptr;
    QWidget* settings_column_ = nullptr;
    Panel* panel_ = nullptr;
    QLabel* previewing_ = nullptr;

    QPointer<ThumbWorker> thumbs_;
    QPointer<PictureWorker> background_worker_;
    QString background_wanted_;  // the path the preview shows or waits for
    QPointer<PictureWorker> logo_worker_;

    bool build_running_ = false;
    QPointer<QThread> check_thread_;  // the build's helper thread: the pre-check, then the runner
    QPointer<ComposeWorker> compose_worker_;
    QPointer<HandoffWorker> handoff_worker_;
    QPointer<RenderWorker> render_worker_;
    bool render_here_ = false;        // the running build renders here instead of handing off
    bool stop_requested_ = false;     // Stop pressed, or the window is closing
    bool close_after_build_ = false;  // the window closes once the build has ended
    QStringList build_not_built_;     // classes of the running build that could not be built, with why
    QStringList build_left_out_;      // pictures it left out, with why
    QString build_proof_;             // the proof it wrote
    // Its crops' folder locks and stamps, from the export to the end of the
    // render or the handoff.
    std::shared_ptr<BuildCrops> build_crops_;
    // The answer Yes to "Paths outside this job": the school and the notes.
    std::optional<std::pair<QString, QStringList>> outside_answered_;
    QPointer<TaskProgress> progress_;
    QProgressDialog* wait_dialog_ = nullptr;
    int handoff_records_ = 0;
    QString handoff_runner_;
    QString handoff_log_;
    QString handoff_folder_;
    PageMessenger messenger_ = show_page_message;
};

}  // namespace bc
