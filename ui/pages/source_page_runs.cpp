// The runs of the Photos page: face-finding and best-shot matching, their
// model preparation, the progress window they share, and the release of
// their results. All of it runs on the GUI thread; the workers own copies
// and report by queued signals, and a signal of a worker that is no longer
// the current one of its run is ignored.
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include "core/crops/analysis_engine.h"
#include "core/crops/portrait_analysis.h"
#include "core/faces/face_recognizer.h"
#include "ui/dialogs/task_progress.h"
#include "ui/pages/source_page.h"
#include "ui/workers/best_shot_worker.h"
#include "ui/workers/detect_worker.h"
#include "ui/workers/model_workers.h"

namespace bc {
namespace {

const QString CROP_TITLE = QStringLiteral("Finding faces and cropping");
const QString MATCH_TITLE = QStringLiteral("Keeping one image per individual");
// Each suffix starts with two line breaks, so a bar's label reads as the title, a blank line, then
// the state.
const QString PREPARING = QStringLiteral("\n\nPreparing\u2026");
const QString NOT_PREPARED = QStringLiteral("\n\nCould not prepare.");
const QString MATCHING_UNAVAILABLE = QStringLiteral(
    "Face matching is unavailable: its model could not be prepared (it is downloaded once, on first use). Every "
    "image is kept.");

// A learner's name without a short shot number after it ("Ann Bell 2",
// "Ann Bell (2)" and "Ann Bell" are one learner; "IMG 0412" stays itself).
QString learner_key(const QString& name) {
    // The pattern wants at least one space, underscore or hyphen, then one or two digits at the
    // very end, with optional brackets. "Ann Bell (2)" becomes "ann bell", while "IMG 0412" keeps
    // its four digits because no separator stands directly before the last two.
    static const QRegularExpression shot(QStringLiteral("[\\s_-]+\\(?\\d{1,2}\\)?$"));
    return name.trimmed().toCaseFolded().remove(shot);
}

// True when a ticked class holds two pictures of what its names say is one
// learner: only then does face-finding bring Keep-one along unasked.
bool has_repeated_learners(const Project& project) {
    // The set starts afresh for each class, so the same name in two different classes is not a
    // repeat. "Ann Bell" and "ann bell 2" in one ticked class are enough to return true.
    for (const ClassJob& job : project.classes) {
        if (!job.selected) continue;
        QSet<QString> seen;
        for (const CropItem& item : job.items) {
            const QString key = learner_key(item.name);
            // A name such as "-2" is nothing but a shot number and leaves an empty key; two of
            // those must not pass for one learner.
            if (key.isEmpty()) continue;
            if (seen.contains(key)) return true;
            seen.insert(key);
        }
    }
    return false;
}

// The bar of a job that cannot go on: still, with the reason in its label.
void halt_bar(QLabel* label, QProgressBar* bar, const QString& text) {
    // A range of 0 to 0 would make the bar run as a busy indicator. A range of 0 to 1 with value 0
    // holds it still and empty.
    if (bar) {
        bar->setRange(0, 1);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    if (label) label->setText(text);
}

}  // namespace

// Each run has two flags, one for waiting on its model and one for working. _release_results holds
// everything back while any of the four is set, so each way out of a run has to clear its flag
// first. The step from waiting to working clears one flag and sets the other within a single call
// on the GUI thread, so no event sees the gap.
bool SourcePage::busy() const { return crop_active_ || match_active_ || analyse_after_prepare_ || cull_after_prepare_; }

TaskProgress* SourcePage::task() const { return task_.data(); }

// This includes workers that were told to stop and are no longer current, for as long as their
// thread objects exist.
std::vector<QThread*> SourcePage::live_workers() const {
    std::vector<QThread*> out;
    for (const QPointer<QThread>& w : workers_)
        if (w) out.push_back(w.data());
    return out;
}

// Every worker is asked to stop before the first wait, so they wind down side by side and the wait
// is about as long as the slowest one, not the sum of them.
SourcePage::~SourcePage() {
    for (const QPointer<QThread>& w : workers_) {
        if (!w) continue;
        if (auto* d = qobject_cast<DetectWorker*>(w.data())) d->request_stop();
        if (auto* m = qobject_cast<BestShotWorker*>(w.data())) m->request_stop();
        if (auto* y = qobject_cast<DownloadWorker*>(w.data())) y->request_stop();
        if (auto* f = qobject_cast<SFacePrepareWorker*>(w.data())) f->request_stop();
    }
    for (const QPointer<QThread>& w : workers_) {
        if (!w) continue;
        // A QThread must not be destroyed while its thread runs, so the wait has to come before
        // the delete. If deleteLater is already pending for the worker, Qt drops that event when
        // the object is deleted here.
        w->wait();
        delete w.data();
    }
    if (task_) task_->finish();
}

// A worker is deleted only once its thread has finished, whether or not it
// is still the current one of its run.
void SourcePage::_watch(QThread* worker) {
    // Workers already deleted have left null pointers behind; clearing them here keeps the list
    // from growing with each run.
    std::erase_if(workers_, [](const QPointer<QThread>& w) { return w.isNull(); });
    workers_.emplace_back(worker);
    // The worker object belongs to the GUI thread, so this runs there. The finished signal is sent
    // shortly before the thread has really ended, and wait() covers that gap before the deletion.
    connect(worker, &QThread::finished, worker, [worker] {
        worker->wait();
        worker->deleteLater();
    });
}

// ---------------------------------------------------------------------------
// The progress window

void SourcePage::_open_task(const QString& title) {
    // At most one window is current: an earlier one is finished before task_ moves to the new one.
    // Both bars start out unassigned here, so the caller sets crop_on_second_ or match_paired_
    // itself.
    if (task_) task_->finish();
    task_ = new TaskProgress(window(), title);
    connect(task_, &TaskProgress::closedByOperator, this, &SourcePage::_operator_closed);
}

void SourcePage::_close_task() {
    if (task_) task_->finish();
    task_ = nullptr;
}

// The four helpers from here on choose the bar by flag: crop_on_second_ for face-finding,
// match_paired_ for matching. The two must not both be true while both runs share a window, or
// they would write over each other on the second bar. Without a window they do nothing.
void SourcePage::_crop_bar(const QString& text) {
    if (!task_) return;
    crop_on_second_ ? task_->preparing2(text) : task_->preparing(text);
}

void SourcePage::_crop_step(int done, int total, const QString& text) {
    if (!task_) return;
    crop_on_second_ ? task_->step2(done, total, text) : task_->step(done, total, text);
}

void SourcePage::_match_bar(const QString& text) {
    if (!task_) return;
    match_paired_ ? task_->preparing2(text) : task_->preparing(text);
}

void SourcePage::_match_step(int done, int total, const QString& text) {
    if (!task_) return;
    match_paired_ ? task_->step2(done, total, text) : task_->step(done, total, text);
}

// ---------------------------------------------------------------------------
// Face-finding

void SourcePage::start_analysis() {
    if (project_->selected_classes().empty()) {
        _set_result(QStringLiteral("Tick at least one class first."), false);
        return;
    }
    if (crop_active_ || analyse_after_prepare_) return;
    // Matching is already under way, so face-finding joins its window and takes whichever bar is
    // free.
    if (match_active_ || cull_after_prepare_) {
        if (!task_) {
            _open_task(CROP_TITLE);
            crop_on_second_ = false;
        } else if (!match_paired_) {
            // Matching was started by itself and holds the first bar, so face-finding gets the
            // second.
            task_->attach(CROP_TITLE);
            crop_on_second_ = true;
        } else {
            // Matching sits on the second bar, as when face-finding ended and is started again
            // while matching still runs. The first bar is free to be used again.
            crop_on_second_ = false;
        }
    } else {
        _open_task(CROP_TITLE);
        crop_on_second_ = false;
        match_paired_ = false;
        // Matching is started before the check of the face-finding model below, so when both
        // models are missing their preparations run at the same time.
        if (has_repeated_learners(*project_)) {
            task_->attach(MATCH_TITLE);
            match_paired_ = true;
            // This marks the matching as brought along, so that a failed preparation ends in a
            // short note and not in a message box.
            match_requested_ = false;
            _match_bar(MATCH_TITLE + PREPARING);
            _start_matching_run();
        }
    }

    // Without the model the run stops here with analyse_after_prepare_ set, and _yunet_ready picks
    // it up again when the worker reports success.
    if (!yunet_ready(project_->settings.crop.model_path, run_setup_.yunet)) {
        analyse_after_prepare_ = true;
        find_->setEnabled(false);
        _crop_bar(CROP_TITLE + PREPARING);
        Q_EMIT statusMessage(QStringLiteral("Preparing\u2026"), false);
        auto* worker = new DownloadWorker(run_setup_.yunet);
        download_worker_ = worker;
        // The text of the note is not shown; each note just sets the same "Preparing" label again.
        connect(worker, &DownloadWorker::note, this, [this, worker](const QString&) {
            if (worker == download_worker_) _crop_bar(CROP_TITLE + PREPARING);
        });
        connect(worker, &DownloadWorker::finished_ok, this, [this, worker](const QString& path) {
            if (worker != download_worker_) return;
            download_worker_ = nullptr;
            _yunet_ready(path);
        });
        connect(worker, &DownloadWorker::failed, this, [this, worker](const QString& message) {
            if (worker != download_worker_) return;
            download_worker_ = nullptr;
            _yunet_failed(message);
        });
        _watch(worker);
        worker->start();
        return;
    }
    _begin_face_finding();
}

void SourcePage::_yunet_ready(const QString&) {
    if (analyse_after_prepare_) {
        analyse_after_prepare_ = false;
        _begin_face_finding();
    } else {
        _release_results();
    }
}

void SourcePage::_yunet_failed(const QString& message) {
    analyse_after_prepare_ = false;
    _update_find_enabled();
    if (task_)
        crop_on_second_ ? halt_bar(task_->label2(), task_->bar2(), CROP_TITLE + NOT_PREPARED)
                        : halt_bar(task_->label(), task_->bar(), CROP_TITLE + NOT_PREPARED);
    // Matching still uses the shared window, so the window stays open with the face-finding bar
    // halted, and no message box interrupts the run.
    if (busy()) {
        Q_EMIT statusMessage(QStringLiteral("Cropping could not start. Matching will continue."), true);
        return;
    }
    _close_task();
    _show_prepare_failure(message);
    _set_result(QStringLiteral("Setup could not finish. Try again."), true);
    // A matching run that ended meanwhile still gives its result.
    _release_results();
}

void SourcePage::_show_prepare_failure(const QString& message) {
    QMessageBox::warning(this, QStringLiteral("Could not prepare"),
                         QStringLiteral("Brindlecast could not finish first-time setup.\n\nCheck your internet "
                                        "connection and try again.\n\n%1")
                             .arg(message));
}

void SourcePage::_begin_face_finding() {
    errors_.clear();
    // Setting the flag before anything else keeps _release_results from closing the window if
    // matching ends during this run.
    crop_active_ = true;
    find_->setEnabled(false);
    _set_result(QString(), false);
    if (!task_) {
        _open_task(CROP_TITLE);
        crop_on_second_ = false;
    }
    _crop_bar(CROP_TITLE);

    // The run's list is taken here, before the thread starts: every item of
    // the selected classes, class by class, each as a copy keyed by the live
    // item's address.
    std::vector<DetectWorker::Portrait> run;
    // The address serves as a key to find the item again in _take_frame; the copy beside it is
    // what the worker has to work on, so edits in the project do not reach a running thread.
    for (ClassJob& job : project_->selected_classes())
        for (const CropItem& item : job.items) run.push_back({&item, item});
    // These counters feed the "Stopped after" text of _operator_closed and start from zero for
    // each run.
    crop_total_ = int(run.size());
    crop_done_ = 0;
    crop_found_ = 0;

    // The worker's detector loads the model file checked above.
    AppSettings settings = project_->settings;
    // Only this local copy of the settings gets the path filled in; the project's own setting
    // stays empty, and a path set by the user is left as it is.
    if (settings.crop.model_path.isEmpty() && yunet_ready({}, run_setup_.yunet))
        settings.crop.model_path = yunet_model_path({}, run_setup_.yunet);
    auto* worker = new DetectWorker(std::move(run), std::move(settings), run_setup_.detect_threads);
    detect_worker_ = worker;
    connect(worker, &DetectWorker::frameReady, this, [this, worker](const CropItem* key, const AnalysedFrame& frame) {
        if (worker == detect_worker_) _take_frame(key, frame);
    });
    connect(worker, &DetectWorker::failed, this, [this, worker](const QString& path, const QString& message) {
        if (worker == detect_worker_) errors_ << analysis_error_line(path, message);
    });
    connect(worker, &DetectWorker::progress, this, [this, worker](int done, int total, const QString& name) {
        if (worker != detect_worker_) return;
        _crop_step(done, total, CROP_TITLE + QStringLiteral("\n\n") + name);
        Q_EMIT statusMessage(QStringLiteral("Analysing %1  (%2 of %3)").arg(name).arg(done).arg(total), false);
    });
    // The end is taken from the thread itself, so it arrives whether or not single portraits
    // failed. Signals queued earlier by the worker to this page are delivered first, so the frames
    // are in place before the totals are counted.
    connect(worker, &QThread::finished, this, [this, worker] {
        if (worker != detect_worker_) return;
        detect_worker_ = nullptr;
        _face_finding_finished();
    });
    _watch(worker);
    worker->start();
}

// A class or item removed meanwhile simply drops its frame.
void SourcePage::_take_frame(const CropItem* key, const AnalysedFrame& frame) {
    // The search covers every class and not just the ticked ones, so a class unticked during the
    // run still receives its frames. crop_done_ grows only when the item was found.
    for (ClassJob& job : project_->classes) {
        if (const auto i = job.items.index_of(key)) {
            take_frame(job.items[*i], frame);
            ++crop_done_;
            if (frame.head && frame.head->found()) ++crop_found_;
            return;
        }
    }
}

void SourcePage::_face_finding_finished() {
    crop_active_ = false;
    int total = 0, found = 0;
    for (const CropItem& item : project_->all_items()) {
        ++total;
        if (item.found()) ++found;
    }
    // The result is kept back here and shown by _release_results, since matching may still be
    // running. With 58 of 60 found it is a warning; with 0 of 60 no_faces_ is set as well; with no
    // items at all neither is.
    analysis_lines_ = analysis_summary_lines(found, total, errors_);
    analysis_warn_ = found < total;
    no_faces_ = total > 0 && found == 0;
    held_analysis_ = true;
    _release_results();
}

// ---------------------------------------------------------------------------
// Matching

void SourcePage::start_best_shot() {
    bool any = false;
    for (const ClassJob& job : project_->classes) any = any || job.selected;
    if (!any) {
        QMessageBox::information(this, QStringLiteral("Keep one image per individual"),
                                 QStringLiteral("Tick at least one class on Photos first."));
        return;
    }
    if (match_active_ || cull_after_prepare_) return;
    // An open window at this point belongs to face-finding, so matching attaches as its second
    // bar; otherwise it opens a window and takes the first.
    if (!task_) {
        _open_task(MATCH_TITLE);
        match_paired_ = false;
    } else {
        task_->attach(MATCH_TITLE);
        match_paired_ = true;
    }
    // This has to be set before the run starts: _sface_failed reads it to tell a run the operator
    // asked for from one brought along by face-finding.
    match_requested_ = true;
    _start_matching_run();
}

void SourcePage::_start_matching_run() {
    if (match_active_ || cull_after_prepare_) return;
    // As with face-finding, a missing model parks the run: cull_after_prepare_ stays set until
    // _sface_ready starts the matching or _sface_failed gives up.
    if (!sface_ready(run_setup_.sface)) {
        cull_after_prepare_ = true;
        find_->setEnabled(false);
        _match_bar(MATCH_TITLE + PREPARING);
        Q_EMIT statusMessage(QStringLiteral("Preparing face matching\u2026"), false);
        auto* worker = new SFacePrepareWorker(run_setup_.sface);
        sface_worker_ = worker;
        connect(worker, &SFacePrepareWorker::finished_ok, this, [this, worker](const QString& path) {
            if (worker != sface_worker_) return;
            sface_worker_ = nullptr;
            _sface_ready(path);
        });
        connect(worker, &SFacePrepareWorker::failed, this, [this, worker](const QString& message) {
            if (worker != sface_worker_) return;
            sface_worker_ = nullptr;
            _sface_failed(message);
        });
        _watch(worker);
        worker->start();
        return;
    }
    _begin_matching();
}

void SourcePage::_sface_ready(const QString&) {
    if (cull_after_prepare_) {
        cull_after_prepare_ = false;
        _begin_matching();
    } else {
        _release_results();
    }
}

void SourcePage::_sface_failed(const QString& message) {
    cull_after_prepare_ = false;
    match_active_ = false;
    if (task_)
        match_paired_
            ? halt_bar(task_->label2(), task_->bar2(), MATCH_TITLE + QStringLiteral("\n\n") + MATCHING_UNAVAILABLE)
            : halt_bar(task_->label(), task_->bar(), MATCH_TITLE + QStringLiteral("\n\n") + MATCHING_UNAVAILABLE);
    // Asked for by the operator: the reason in full. Brought along by
    // face-finding: one plain line once the crops are released.
    const bool asked = match_requested_;
    match_requested_ = false;
    // The note waits in matching_note_ until _release_results adds it to the status line of the
    // crops.
    if (!asked) matching_note_ = MATCHING_UNAVAILABLE;
    // Face-finding is still running and goes on in the same window, so the reason goes to the
    // status line and the window is left open.
    if (busy()) {
        Q_EMIT statusMessage(
            asked ? MATCHING_UNAVAILABLE : QStringLiteral("Face matching is unavailable. Cropping will continue."),
            true);
        return;
    }
    _close_task();
    _update_find_enabled();
    if (asked) _show_prepare_failure(message);
    // Face-finding that ended meanwhile still releases its crops.
    _release_results();
}

void SourcePage::_begin_matching() {
    match_active_ = true;
    find_->setEnabled(false);
    _set_result(QString(), false);
    if (!task_) {
        _open_task(MATCH_TITLE);
        match_paired_ = false;
    }
    _match_bar(MATCH_TITLE);

    // Every class with its tick, also one whose items are all left out.
    std::vector<BestShotWorker::Class> run;
    for (const ClassJob& job : project_->classes)
        if (job.selected) run.push_back({&job, job});
    // These three belong to one run. They are reset here so that the text after a stop counts
    // nothing from an earlier run.
    match_classes_ = int(run.size());
    match_classes_done_ = 0;
    match_report_ = {};

    // A recognizer given in run_setup_ takes precedence; otherwise the factory is built from the
    // prepared face-matching model.
    RecognizerFactory recognizer = run_setup_.recognizer ? run_setup_.recognizer : sface_factory(run_setup_.sface);
    CropSettings crop = project_->settings.crop;
    if (crop.model_path.isEmpty() && yunet_ready({}, run_setup_.yunet))
        crop.model_path = yunet_model_path({}, run_setup_.yunet);
    auto* worker = new BestShotWorker(std::move(run), std::move(crop), std::move(recognizer));
    match_worker_ = worker;
    connect(worker, &BestShotWorker::progress, this, [this, worker](int done, int total, const QString& name) {
        if (worker != match_worker_) return;
        _match_step(done, total, MATCH_TITLE + QStringLiteral("\n\n") + name);
        Q_EMIT statusMessage(QStringLiteral("Matching %1  (%2 of %3)").arg(name).arg(done).arg(total), false);
    });
    connect(worker, &BestShotWorker::classMatched, this, [this, worker](const ClassJob* key, const BestShotPlan& plan) {
        if (worker == match_worker_) _take_plan(key, plan);
    });
    // The report arrives while match_active_ is still set, so _matching_done only stores it. The
    // finished handler below clears the flag and then releases.
    connect(worker, &BestShotWorker::done, this, [this, worker](const BestShotReport& report) {
        if (worker == match_worker_) _matching_done(report);
    });
    connect(worker, &QThread::finished, this, [this, worker] {
        if (worker != match_worker_) return;
        match_worker_ = nullptr;
        match_active_ = false;
        _release_results();
    });
    _watch(worker);
    worker->start();
}

// A class removed meanwhile simply drops its plan; apply_plan skips items
// whose path is no longer the plan's.
void SourcePage::_take_plan(const ClassJob* key, const BestShotPlan& plan) {
    // Counting comes before the lookup, so a class removed meanwhile still counts in the "Matching
    // stopped after" text.
    ++match_classes_done_;
    match_report_ += plan.report;
    if (const auto i = project_->classes.index_of(key)) apply_class_plan(project_->classes[*i], plan);
}

void SourcePage::_matching_done(const BestShotReport& report) {
    refresh_sheet_counts();
    const QString text = describe_result(report);
    // The text counts as a warning only when nothing was kept and nothing set aside: 0 kept with 0
    // extras warns, 20 kept with 0 extras does not.
    _set_result(text, report.kept == 0 && report.extras == 0);
    held_cull_ = std::make_pair(report.extras, text);
}

// ---------------------------------------------------------------------------
// Results

void SourcePage::_release_results() {
    // Whichever run ends first returns here and leaves its result held; the end of the last one
    // comes through again and releases both. Face-finding done while matching still works is
    // therefore shown together with the matching.
    if (busy()) return;
    _close_task();
    _update_find_enabled();
    if (held_analysis_) {
        // The flag is cleared before the message box below opens. The box runs its own event loop,
        // and a release reached from there must not show the same summary again.
        held_analysis_ = false;
        // The summary counts the portraits already cropped.
        refresh_sheet_counts();
        _set_result(analysis_lines_.join(QStringLiteral("  ")), analysis_warn_);
        if (no_faces_)
            QMessageBox::warning(
                this, QStringLiteral("No faces found"),
                QStringLiteral("Not one face was detected in these photos.\n\nCheck that the folder holds upright "
                               "portrait photos, then try again. You can still adjust every crop by hand on the next "
                               "step."));
        // The result area gets all lines joined, the status line only the first; after a stop that
        // is the "Stopped after" line.
        QString line = analysis_lines_.value(0);
        const bool unmatched = !matching_note_.isEmpty();
        if (unmatched) line += QStringLiteral("  ") + matching_note_;
        matching_note_.clear();
        Q_EMIT statusMessage(line, analysis_warn_ || unmatched);
        Q_EMIT analysisFinished();
    }
    // The note is still here only when no analysis was held, because the block above has already
    // shown and cleared it otherwise.
    if (!matching_note_.isEmpty()) {
        Q_EMIT statusMessage(matching_note_, true);
        matching_note_.clear();
    }
    if (held_cull_) {
        // The pair is copied out before the reset, so the values stay valid for both signals and a
        // slot of theirs finds held_cull_ already empty.
        const auto [extras, text] = *held_cull_;
        held_cull_.reset();
        // The warning depends on the opening words of the text, so the wording here and in
        // describe_result must stay in step. A text from _operator_closed opens with "Matching
        // stopped after" and goes out without the warning.
        Q_EMIT statusMessage(text, text.startsWith(QStringLiteral("No faces could be matched")));
        Q_EMIT cullFinished(extras, text);
    }
}

// The operator closed the progress window: every run stops. Frames and plans
// already applied stay; a stopped worker's later reports are ignored, so each
// portrait is either analysed or as it was. The stopped runs' results are
// released at once.
void SourcePage::_operator_closed() {
    if (task_) task_->finish();
    task_ = nullptr;
    if (crop_active_) {
        if (detect_worker_) detect_worker_->request_stop();
        // Once this is null the worker's queued signals fail their check against the current
        // worker, including finished, which is why the result is put together here.
        detect_worker_ = nullptr;
        crop_active_ = false;
        analysis_lines_ = QStringList{QStringLiteral("Stopped after %1 of %2 portraits; the others are as they were.")
                                          .arg(crop_done_)
                                          .arg(crop_total_)};
        // The summary is measured against the portraits done, not the whole run. Stopped after 30
        // of 80 with 28 faces found, it is given 28 of 30.
        analysis_lines_ << analysis_summary_lines(crop_found_, crop_done_, errors_);
        analysis_warn_ = true;
        no_faces_ = false;
        held_analysis_ = true;
    }
    if (analyse_after_prepare_) {
        // A download stops at its next progress report; its result is ignored.
        if (download_worker_) download_worker_->request_stop();
        download_worker_ = nullptr;
        analyse_after_prepare_ = false;
        Q_EMIT statusMessage(QStringLiteral("Stopped before finding faces."), true);
    }
    if (match_active_) {
        if (match_worker_) match_worker_->request_stop();
        match_worker_ = nullptr;
        match_active_ = false;
        // A held result means the worker had already reported its end and only its thread was
        // still closing, so the full text is kept and not replaced by a stop message.
        if (!held_cull_) {
            if (match_classes_done_ > 0) {
                const QString text = QStringLiteral("Matching stopped after %1 of %2 classes. %3")
                                         .arg(match_classes_done_)
                                         .arg(match_classes_)
                                         .arg(describe_result(match_report_));
                held_cull_ = std::make_pair(match_report_.extras, text);
            } else {
                Q_EMIT statusMessage(QStringLiteral("Matching stopped; the selection is unchanged."), true);
            }
        }
    }
    if (cull_after_prepare_) {
        if (sface_worker_) sface_worker_->request_stop();
        sface_worker_ = nullptr;
        cull_after_prepare_ = false;
    }
    // All four flags are clear by now, so busy() is false and whatever is held goes out at once.
    _release_results();
}

// Unlike _operator_closed this throws the results away: nothing is released, no signal is sent and
// plans or frames still to come are ignored. The stopped threads stay in workers_, so the
// destructor still waits for any that have not ended.
void SourcePage::_drop_runs() {
    if (detect_worker_) detect_worker_->request_stop();
    if (match_worker_) match_worker_->request_stop();
    if (download_worker_) download_worker_->request_stop();
    if (sface_worker_) sface_worker_->request_stop();
    detect_worker_ = nullptr;
    match_worker_ = nullptr;
    download_worker_ = nullptr;
    sface_worker_ = nullptr;
    crop_active_ = match_active_ = analyse_after_prepare_ = cull_after_prepare_ = false;
    held_analysis_ = false;
    held_cull_.reset();
    matching_note_.clear();
    errors_.clear();
    _close_task();
}

}  // namespace bc
