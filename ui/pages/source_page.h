#pragma once
// The Photos step: the operator chooses the school folder (or one class
// folder), the run background, the classes to work on, the crop type,
// aspect, framing, eye alignment and crop height, optionally loads a roster
// of names, and presses "Find faces and crop".
//
// Edits: the project's classes (scanning a folder rebuilds them, ticks set
// `selected`, a roster names portraits), the crop and layout settings its
// controls mirror (every framing change re-frames the automatic crops at
// once; frames set by hand are never touched) and `last_source`.
//
// Runs (source_page_runs.cpp): "Find faces and crop" starts face-finding, and
// best-shot matching beside it only when a ticked class holds two pictures
// of one learner by their names ("Ann Bell", "Ann Bell 2"); otherwise
// matching runs when asked for (start_best_shot). Each run first prepares
// its model on a thread of its own; one progress window shows both. A model
// download stops at once when the run is stopped. Workers own copies of
// the portraits or classes and hand back values, which this page applies to
// the live project on the GUI thread; the results of both runs are held
// until neither is busy and then released together. Closing the progress
// window stops the runs: portraits already analysed keep their frames, the
// others are left as they were. A worker that is stopped or superseded is
// released only after its thread has finished.
//
// Signals: analysisFinished, cullFinished(extras, text), statusMessage(text,
// warn), backgroundChanged(path), sourceReplaced, projectEdited (the operator
// changed what the project holds: ticks, roster names, crop controls,
// framing, background; the project has already changed when it arrives).
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/faces/best_shot.h"
#include "core/faces/model_files.h"
#include "core/project/project.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QThread;
class QToolButton;

namespace bc {

class BestShotWorker;
class DetectWorker;
class DownloadWorker;
class FramingGuide;
class Panel;
class PathRow;
class SFacePrepareWorker;
class TaskProgress;
struct AnalysedFrame;

// What the runs use besides the project; tests and benchmarks replace parts.
struct RunSetup {
    ModelSpec yunet;               // the detector model's preparation
    ModelSpec sface;               // the face-matching model's preparation (sface_spec())
    int detect_threads = 0;        // face-finding pool workers; 0: every core
    RecognizerFactory recognizer;  // face features for matching; empty: SFace from `sface`
};
RunSetup default_run_setup();

// Asks for a roster file; empty when the operator cancelled.
using RosterChooser = std::function<QString(QWidget* parent)>;

class SourcePage : public QWidget {
    Q_OBJECT
public:
    explicit SourcePage(Project& project, QWidget* parent = nullptr);
    // Stops every worker still running and waits for it.
    ~SourcePage() override;

    // Points the page at another project (a project file was opened): the
    // runs are stopped and every control is reloaded.
    void set_project(Project& project);
    Project& project() const { return *project_; }

    // Scans a new source folder into the project (path may be empty).
    void set_source(const QString& path);
    // Every control and the class list from the project.
    void reload_from_project();
    // Rewrites every class row and the summary.
    void refresh_sheet_counts();
    // The crop settings into the aspect, crop-type, eye-alignment and height
    // controls without their change handlers; the guide and size note follow.
    void sync_crop_controls();
    // A background chosen elsewhere, shown without writing it again.
    void sync_background(const QString& path);
    // Writes the crop controls into the settings and re-frames the automatic
    // crops (before a save).
    void apply_crop_controls();
    // "Bench" arrangement; the argument is ignored.
    void arrange(const QString& layout = QString());

    // The runs (source_page_runs.cpp).
    void start_analysis();
    void start_best_shot();
    // True while a run is active or its model is being prepared.
    bool busy() const;
    void set_run_setup(RunSetup setup) { run_setup_ = std::move(setup); }
    void set_roster_chooser(RosterChooser chooser) { roster_chooser_ = std::move(chooser); }

    // The controls, for the main window and tests.
    PathRow* source_row() const { return source_row_; }
    PathRow* background_row() const { return background_row_; }
    QCheckBox* background_for_all_box() const { return background_all_; }
    QLabel* summary_label() const { return summary_; }
    QListWidget* class_list() const { return class_list_; }
    QPushButton* select_all_button() const { return select_all_; }
    QPushButton* select_none_button() const { return select_none_; }
    QLabel* result_label() const { return result_; }
    QComboBox* aspect_combo() const { return aspect_; }
    QComboBox* crop_type_combo() const { return crop_type_; }
    FramingGuide* framing_guide() const { return guide_; }
    QCheckBox* align_eyes_box() const { return align_eyes_; }
    QSpinBox* height_spin() const { return height_; }
    QToolButton* height_down_button() const { return height_down_; }
    QToolButton* height_up_button() const { return height_up_; }
    QLabel* size_note() const { return size_note_; }
    QPushButton* find_button() const { return find_; }
    QPushButton* roster_button() const { return roster_; }
    Panel* source_panel() const { return source_panel_; }
    Panel* crop_panel() const { return crop_panel_; }
    // The open progress window, or null.
    TaskProgress* task() const;
    // Worker threads not yet released (running, or finished and not yet
    // deleted), stopped or superseded ones included.
    std::vector<QThread*> live_workers() const;

Q_SIGNALS:
    void analysisFinished();
    void cullFinished(int extras, const QString& text);
    void statusMessage(const QString& text, bool warn);
    void backgroundChanged(const QString& path);
    void sourceReplaced();
    void projectEdited();

private:
    // source_page.cpp
    void _build();
    void _load_settings();
    void _rebuild_class_list();
    QString _row_text(const ClassJob& job) const;
    void _update_folder_summary();
    void _update_size_note();
    void _update_find_enabled();
    void _row_changed(QListWidgetItem* row);
    void _set_all_ticks(bool ticked);
    void _aspect_changed(int index);
    void _crop_type_changed(int index);
    void _framing_changed();
    void _crop_control_changed();
    void _reframe_automatic();
    void _background_chosen(const QString& path);
    void _background_all_toggled(bool on);
    void _load_roster();
    void _set_result(const QString& text, bool warn);

    // source_page_runs.cpp
    void _open_task(const QString& title);
    void _close_task();
    void _crop_bar(const QString& text);
    void _crop_step(int done, int total, const QString& text);
    void _match_bar(const QString& text);
    void _match_step(int done, int total, const QString& text);
    void _start_matching_run();
    void _begin_face_finding();
    void _begin_matching();
    void _yunet_ready(const QString& path);
    void _yunet_failed(const QString& message);
    void _sface_ready(const QString& path);
    void _sface_failed(const QString& message);
    void _take_frame(const CropItem* key, const AnalysedFrame& frame);
    void _take_plan(const ClassJob* key, const BestShotPlan& plan);
    void _face_finding_finished();
    void _matching_done(const BestShotReport& report);
    void _release_results();
    void _operator_closed();
    // Stops every run and forgets it (its results included); used when the
    // classes are about to be replaced.
    void _drop_runs();
    void _watch(QThread* worker);
    void _show_prepare_failure(const QString& message);

    Project* project_;
    RunSetup run_setup_;
    RosterChooser roster_chooser_;
    bool loading_ = false;  // set while the page writes settings into its controls

    Panel* source_panel_ = nullptr;
    Panel* crop_panel_ = nullptr;
    PathRow* source_row_ = nullptr;
    PathRow* background_row_ = nullptr;
    QCheckBox* background_all_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* select_all_ = nullptr;
    QPushButton* select_none_ = nullptr;
    QListWidget* class_list_ = nullptr;
    QLabel* result_ = nullptr;
    QComboBox* aspect_ = nullptr;
    QComboBox* crop_type_ = nullptr;
    FramingGuide* guide_ = nullptr;
    QCheckBox* align_eyes_ = nullptr;
    QSpinBox* height_ = nullptr;
    QToolButton* height_down_ = nullptr;
    QToolButton* height_up_ = nullptr;
    QLabel* size_note_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* roster_ = nullptr;

    // Run state, all on the GUI thread.
    bool crop_active_ = false;
    bool match_active_ = false;
    bool analyse_after_prepare_ = false;
    bool cull_after_prepare_ = false;
    bool match_paired_ = false;
    bool match_requested_ = false;  // the operator asked for Keep-one (not brought along by face-finding)
    QString matching_note_;         // said with the crops: face matching was unavailable
    bool crop_on_second_ = false;
    bool held_analysis_ = false;
    QStringList analysis_lines_;
    bool analysis_warn_ = false;
    bool no_faces_ = false;
    std::optional<std::pair<int, QString>> held_cull_;
    QStringList errors_;
    QPointer<TaskProgress> task_;

    // The workers of the current runs (null when none); a stopped or
    // superseded worker is forgotten here but stays in workers_ until its
    // thread has finished and it is deleted.
    QPointer<DetectWorker> detect_worker_;
    QPointer<BestShotWorker> match_worker_;
    QPointer<DownloadWorker> download_worker_;
    QPointer<SFacePrepareWorker> sface_worker_;
    std::vector<QPointer<QThread>> workers_;
    // Progress of the current runs, for the text of a stopped run.
    int crop_total_ = 0;
    int crop_done_ = 0;
    int crop_found_ = 0;
    int match_classes_ = 0;
    int match_classes_done_ = 0;
    BestShotReport match_report_;
};

}  // namespace bc
