// The Composite page's build: checks and questions, the crop export and job
// records on a worker, the runner, and the handoff to Photoshop on a second
// worker, with the progress window, the wait dialog and the final message.
#include <algorithm>
#include <memory>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>

#include "bridge/runner_script.h"
#include "core/project/import_checks.h"
#include "core/project/project.h"
#include "core/sheets/sheet_checks.h"
#include "ui/canvases/preview_canvas.h"
#include "ui/dialogs/task_progress.h"
#include "ui/pages/layout_page.h"
#include "ui/workers/compose_worker.h"
#include "ui/workers/handoff_worker.h"
#include "ui/workers/render_worker.h"

namespace bc {

namespace {

// One entry is picked at random for each handoff and shown in both the status line and the wait
// dialog, so an entry has to read well as the last sentence of a longer text.
const QStringList HANDOFF_QUIPS = {
    QStringLiteral("Perfect time for coffee."),
    QStringLiteral("Photoshop is stretching its legs. You stretch yours."),
    QStringLiteral("The portraits are clocking in."),
    QStringLiteral("Sit tight — the class photo assembly line is rolling."),
    QStringLiteral("Almost showtime. Maybe water the plant."),
    QStringLiteral("The robots are arranging faces. You're off the hook for a bit."),
};

constexpr int SHOWN_ISSUES = 40;

// Flattens a message meant for a dialog so it fits the status line: "Opening\n\nWait" becomes
// "Opening — Wait". Single line breaks are left as they are. The text is taken by value, so the
// caller's string is not changed.
QString dashed(QString text) { return text.replace(QStringLiteral("\n\n"), QStringLiteral(" — ")); }

// The formats a render writes, as the closing message names them.
QString render_formats(const SheetOutputs& outputs) {
    QStringList formats;
    if (outputs.jpeg) formats << QStringLiteral("JPEG");
    if (outputs.png) formats << QStringLiteral("PNG");
    if (outputs.pdf) formats << QStringLiteral("PDF");
    // With one format there is nothing to join, and with none the result is empty. From two up,
    // the last name is taken off first: JPEG, PNG and PDF become "JPEG, PNG" plus " and PDF".
    if (formats.size() < 2) return formats.join(QString());
    const QString last = formats.takeLast();
    return formats.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// What a render wrote: a sheet counts as rendered only when a file was written.
struct RenderSummary {
    // Counts sheets, not files: a sheet written as both JPEG and PDF adds one.
    int rendered = 0;
    QStringList failures;  // "{sheet}: {why}"
    QStringList warnings;  // "{sheet}: {warning}"
};

// Each result adds either one to the count or one failure line, so the two together equal the
// number of results. A result marked ok but without files counts as a failure, since nothing
// reached the disk.
RenderSummary summarise_render(const std::vector<SheetRenderResult>& results) {
    RenderSummary summary;
    for (const SheetRenderResult& r : results) {
        if (!r.ok)
            summary.failures << QStringLiteral("%1: %2").arg(r.sheet, r.error);
        else if (r.files.isEmpty())
            summary.failures << QStringLiteral("%1: no file was written (the sheet names no output file)").arg(r.sheet);
        else
            ++summary.rendered;
        // Runs whatever the outcome above, so the warnings of a failed sheet are reported too.
        for (const QString& w : r.warnings) summary.warnings << QStringLiteral("%1: %2").arg(r.sheet, w);
    }
    return summary;
}

}  // namespace

// The return value carries an answer only for a question: true for Yes. The other kinds return
// true once the box is dismissed. No is the default button of a question, so pressing Enter does
// not start or stop anything by accident.
bool show_page_message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) {
    switch (kind) {
    case MessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        return true;
    case MessageKind::Critical:
        QMessageBox::critical(parent, title, text);
        return true;
    case MessageKind::Information:
        QMessageBox::information(parent, title, text);
        return true;
    case MessageKind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    return false;
}

QString import_issue_question(const QStringList& issues, bool leaves_out) {
    // The kind of issue is recognised by its wording alone. If the phrase changes where the lines
    // are made, the special text below is no longer chosen and the general list appears instead.
    // One line without the phrase is enough for the general list. An empty list would also pass
    // this test, so the caller asks only when there are issues.
    const bool camera_only = std::all_of(issues.begin(), issues.end(), [](const QString& line) {
        return line.contains(QStringLiteral("has no roster name"));
    });
    if (camera_only)
        return QStringLiteral(
                   "%1 portraits are still named the way the camera saved them (IMG_0038 and the like), and no "
                   "roster name has been matched.\n\nThe name under each of those photos will be the filename. Load "
                   "a roster on Photos, or type a name on Crops, when the sheet should show the child's name.\n\n"
                   "Build anyway?")
            .arg(issues.size());
    QStringList lines{QStringLiteral("These portraits need a look before the lab file is final."), QString()};
    // Long lists are cut so the question stays readable: 45 issues give 40 lines and "… and 5
    // more", while exactly 40 give no closing line.
    for (int i = 0; i < std::min<int>(SHOWN_ISSUES, int(issues.size())); ++i) lines << issues[i];
    if (issues.size() > SHOWN_ISSUES) lines << QStringLiteral("… and %1 more").arg(issues.size() - SHOWN_ISSUES);
    if (leaves_out)
        lines << QString()
              << QStringLiteral(
                     "Building anyway leaves the missing and unreadable pictures out of their sheets; the "
                     "rest of each class is built.");
    lines << QString() << QStringLiteral("Build anyway?");
    return lines.join(QLatin1Char('\n'));
}

QString handoff_failure_text(const QString& message, const QString& runtime_folder) {
    // An error that mentions the runtime folder is replaced by advice the user can act on; other
    // errors pass through unchanged. The empty check matters because every string contains the
    // empty string, so without it an empty folder would replace every message.
    if (!runtime_folder.isEmpty() && message.contains(runtime_folder))
        return QStringLiteral(
            "Could not reach Adobe Photoshop.\n\nInstall Photoshop (CS6 or later), open it once, then try Build "
            "again.");
    return message;
}

// Page messages go through here, questions included. A suppressed question returns false, which
// callers treat as No.
bool LayoutPage::message(MessageKind kind, const QString& title, const QString& text) {
    // A build ended by closing the window shows nothing more: the window's
    // own questions follow.
    if (close_after_build_) return false;
    return messenger_(window(), kind, title, text);
}

// The flag and the controls change together. compose, stop_build and confirm_close all decide by
// build_running_, so a path that ends a build has to come back through here or the page stays
// locked.
void LayoutPage::set_building(bool building) {
    build_running_ = building;
    build_button->setEnabled(!building);
    build_one_button->setEnabled(!building);
    render_button->setEnabled(!building);
    busy->setVisible(building);
    // A range of 0 to 0 makes the bar show activity without a percentage, which suits the phases
    // whose length is not known yet.
    if (building) busy->setRange(0, 0);
}

// What a build found and did beyond its records, for the closing message.
QString LayoutPage::build_notes_text(const QString& not_built_heading, const QStringList& more_failures) const {
    QString text;
    // The extra failures are joined into a local list, and build_not_built_ stays as it was.
    // start_render relies on that, because it counts build_not_built_ separately from the failed
    // sheets.
    const QStringList not_built = build_not_built_ + more_failures;
    if (!not_built.isEmpty())
        text += QStringLiteral("\n\n%1:\n").arg(not_built_heading) + not_built.join(QLatin1Char('\n'));
    if (!build_left_out_.isEmpty())
        text += QStringLiteral("\n\nLeft out of the sheets:\n") + build_left_out_.join(QLatin1Char('\n'));
    // Each section starts with its own blank line, so callers can append the result directly to
    // their message; with nothing to report it is empty.
    return text;
}

// The refusals come first, on the GUI thread, and return before set_building(true), so they have
// nothing to undo. After that the work moves through finished signals: the picture check,
// start_compose, on_compose_done, then start_render or the runner and start_handoff. Each step has
// to end in the next one or unlock the page.
void LayoutPage::compose(bool only_current, bool render_here) {
    // One build at a time, also from the main window's button and menu.
    if (build_running_) {
        message(MessageKind::Warning, QStringLiteral("Build running"),
                QStringLiteral("A build is already running. Wait for it to finish, or press Stop in its progress "
                               "window."));
        return;
    }
    _collect();
    const LayoutSettings& ls = project->settings.layout;
    const OutputSettings& output = project->settings.output;
    if (render_here && ask_background->isChecked()) {
        message(MessageKind::Warning, QStringLiteral("Background needed"),
                QStringLiteral("Rendering here cannot ask for a background inside Photoshop: untick that option and "
                               "choose a background image."));
        return;
    }
    // isFile() is false for an empty path, a folder and a file that has since been moved, so one
    // test covers them all. It is skipped when the background will be chosen inside Photoshop.
    if (!ask_background->isChecked() && !(QFileInfo(ls.background).isFile())) {
        message(MessageKind::Warning, QStringLiteral("Background needed"),
                render_here ? RENDER_NEEDS_BACKGROUND
                            : QStringLiteral("Choose a background image, or tick the option to choose one inside "
                                             "Photoshop."));
        return;
    }
    if (output.folder.trimmed().isEmpty()) {
        message(MessageKind::Warning, QStringLiteral("Output folder needed"),
                QStringLiteral("Choose where the finished composites should be saved."));
        return;
    }
    if (project->selected_classes().empty()) {
        message(MessageKind::Warning, QStringLiteral("Nothing to build"), QStringLiteral("No classes are selected."));
        return;
    }
    if (!output.save_psd && !output.save_jpg) {
        message(MessageKind::Warning, QStringLiteral("Nothing to build"),
                QStringLiteral("PSD and JPG are both off under Output, so no composite would be saved. Tick at least "
                               "one of them (rendered here, PSD gives the print PDF)."));
        return;
    }
    // Asked once per job: the same notes for the same school are not asked again.
    const QStringList notes = external_asset_warnings(*project);
    const QString job = project->source.value_or(QString());
    // Both the job and the exact list of notes must match the remembered answer, so one new
    // outside path brings the question back.
    const bool answered = outside_answered_ && outside_answered_->first == job && outside_answered_->second == notes;
    if (!notes.isEmpty() && !answered) {
        if (!message(MessageKind::Question, QStringLiteral("Paths outside this job"),
                     format_external_warning_dialog(notes)))
            return;
        // Stored only after a Yes. A No returns above, and the next build asks again.
        outside_answered_ = std::pair(job, notes);
    }
    std::optional<QString> only_name;
    // Left unset, it means all the selected classes; set, it narrows the picture check, the issue
    // list and the crop export to the class in the chooser.
    if (only_current) only_name = class_chooser->currentData().toString();

    // The build's own copy, checked on a worker: the import issues, the sheet
    // problems and the pictures that are missing on disk.
    render_here_ = render_here;
    // Cleared before a worker starts, so a stop, a pending close or the notes of the previous
    // build cannot leak into this one.
    stop_requested_ = false;
    close_after_build_ = false;
    build_not_built_.clear();
    build_left_out_.clear();
    build_proof_.clear();
    set_building(true);
    const QString status_before = status_line->text();
    status_line->setText(QStringLiteral("Checking the pictures…"));
    auto copy = std::make_shared<const Project>(*project);
    // The worker fills this pair and the finished handler reads it only after the thread's
    // function has returned, so no lock is needed. Shared ownership keeps it and the project copy
    // alive for both lambdas.
    auto found = std::make_shared<std::pair<QStringList, PictureCheck>>();
    QThread* check = QThread::create([copy, found, only_name] {
        found->first = collect_import_issues(*copy) + collect_sheet_problems(*copy);
        found->second = check_pictures(*copy, only_name);
    });
    check_thread_ = check;
    // Giving the page as context makes the handler run on the page's thread, where widgets may be
    // touched, and drops the connection if the page is destroyed.
    connect(check, &QThread::finished, this, [this, copy, found, only_name, status_before] {
        if (stop_requested_) return end_build(QStringLiteral("Build stopped before it started."));
        QStringList issues = found->first + found->second.missing_lines;
        if (only_name) {
            // The colon is part of the prefix so that similar names stay apart: "Class 1:" does
            // not match a line starting "Class 10:". Lines that do not begin with the class name
            // are dropped for a single-class build.
            const QString prefix = *only_name + QLatin1Char(':');
            issues.erase(std::remove_if(issues.begin(), issues.end(),
                                        [&](const QString& line) { return !line.startsWith(prefix); }),
                         issues.end());
        }
        if (!issues.isEmpty() && !message(MessageKind::Question, QStringLiteral("Check the import"),
                                          import_issue_question(issues, !found->second.left_out.empty()))) {
            // Declining puts the page back as it was before the check, including the old status
            // text. No crop has been exported and no progress window opened at this point.
            set_building(false);
            status_line->setText(status_before);
            return;
        }
        start_compose(*copy, only_name, found->second.left_out);
    });
    connect(check, &QThread::finished, check, &QObject::deleteLater);
    check->start();
}

// Reached only when the check found nothing or the user chose to build anyway. The pictures in
// left_out go to the worker so that it can skip them. Signals are connected before start(),
// otherwise early progress could be missed.
void LayoutPage::start_compose(const Project& copy, const std::optional<QString>& only_name,
                               const LeftOutPictures& left_out) {
    Q_EMIT composeStarted();
    progress_ = new TaskProgress(window(), QStringLiteral("Saving crops"));
    progress_->add_stop();
    connect(progress_, &TaskProgress::stopRequested, this, &LayoutPage::stop_build);
    compose_worker_ = new ComposeWorker(copy, preview->canvas, logo_aspect, only_name, left_out);
    ComposeWorker* worker = compose_worker_.data();
    connect(worker, &ComposeWorker::progress, this, &LayoutPage::on_compose_progress);
    connect(worker, &ComposeWorker::tick, this, &LayoutPage::on_compose_tick);
    connect(worker, &ComposeWorker::done, this, &LayoutPage::on_compose_done);
    connect(worker, &ComposeWorker::failed, this, &LayoutPage::on_compose_failed);
    // Disposed of only once its thread has finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Only asks for a stop; it does not wait or unlock the page. The running phase sees the flag in
// its own completion handler and calls end_build there. The handoff worker is not asked to stop,
// so a handoff already under way runs to its end. Repeated calls do nothing.
void LayoutPage::stop_build() {
    if (!build_running_ || stop_requested_) return;
    stop_requested_ = true;
    if (compose_worker_) compose_worker_->request_stop();
    if (render_worker_) render_worker_->request_stop();
    status_line->setText(QStringLiteral("Stopping…"));
}

// True lets the window close now. While a build runs the answer is false even after the user
// agrees: the close is only noted, and end_build closes the window once the workers have reported
// back.
bool LayoutPage::confirm_close() {
    if (!build_running_) return true;
    if (close_after_build_) return false;  // already on its way: the window closes when the build has ended
    const bool handing_off = handoff_worker_ != nullptr;
    const QString text = handing_off
                             ? QStringLiteral(
                                   "Photoshop is still receiving the job.\n\nClose Brindlecast as soon as the "
                                   "handoff has ended?")
                             : QStringLiteral(
                                   "A build is running.\n\nStop it and close Brindlecast? The crops already written "
                                   "stay in the output folder.");
    if (!message(MessageKind::Question, QStringLiteral("Build running"), text)) return false;
    close_after_build_ = true;
    stop_build();
    return false;
}

// The common way out of a build once it has been stopped, has failed or has finished. Callers run
// it before showing their closing message, so the page is already unlocked while that box is open.
void LayoutPage::end_build(const QString& status) {
    build_crops_.reset();  // the class folders are free for other runs
    if (progress_) progress_->finish();
    close_wait_dialog();
    set_building(false);
    status_line->setText(status);
    // Queued, so the handler that called this returns before the window closes. By then
    // build_running_ is false, and confirm_close lets the close through.
    if (close_after_build_) QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
}

void LayoutPage::on_compose_progress(const QString& text) {
    status_line->setText(text);
    busy->setRange(0, 0);
    if (progress_) progress_->preparing(text);
}

void LayoutPage::on_compose_tick(int done, int total, const QString& text) {
    // A total of zero would give the range 0 to 0 and turn the bar back into a busy indicator, so
    // it is raised to one. The value is capped at the total as well.
    total = std::max(1, total);
    busy->setRange(0, total);
    busy->setValue(std::min(done, total));
    status_line->setText(dashed(text));
    if (progress_) progress_->step(done, total, text);
}

QString LayoutPage::stopped_text() const {
    return QStringLiteral("Build stopped. The crops already written stay in %1.")
        .arg(QDir::toNativeSeparators(QDir(ComposeWorker::output_root(*project)).filePath(QStringLiteral("_crops"))));
}

void LayoutPage::on_compose_failed(const QString& error) {
    // An error that arrives after Stop was pressed is reported as a stop, without an error box.
    if (stop_requested_) return end_build(stopped_text());
    end_build(QStringLiteral("Stopped: %1").arg(error));
    message(MessageKind::Critical, QStringLiteral("Could not prepare the crops"), error);
}

void LayoutPage::on_compose_done(const ComposeResult& result) {
    // Both flags are tested because Stop may be pressed after the worker has finished its last
    // crop but before this handler runs; the build still ends here.
    if (result.stopped || stop_requested_) return end_build(stopped_text());
    if (progress_) progress_->finish();
    build_not_built_ = result.not_built;
    build_left_out_ = result.left_out;
    build_proof_ = result.proof;
    // Kept until the render or the handoff has ended.
    build_crops_ = result.crops;
    Q_EMIT cropsReady();
    if (render_here_) return start_render(result.records);

    // The crops checked once more and the runner written on a helper thread;
    // a class whose crops changed is not handed over.
    status_line->setText(QStringLiteral("Writing the Photoshop runner…"));
    // Carries the job to the helper thread and its outcome back. The thread writes it, and the
    // page reads it only after finished has been emitted.
    struct Runner {
        JobRecords records;
        std::shared_ptr<BuildCrops> crops;
        RunnerOptions options;
        QStringList changed;
        QString path;
        QString error;
    };
    auto runner = std::make_shared<Runner>();
    runner->records = result.records;
    runner->crops = build_crops_;
    // The output settings are copied and the tick box is read here, while the capture is made on
    // the GUI thread. The helper thread must not touch widgets.
    QThread* thread = QThread::create([runner, output = project->settings.output, ask = ask_background->isChecked()] {
        try {
            runner->options = runner_options_for(output, ask);
            if (runner->crops) runner->changed = drop_changed_records(runner->records, *runner->crops);
            // When every class was dropped, no runner is written and the path stays empty; the
            // handler below then reports that nothing was handed over.
            if (!runner->records.empty()) runner->path = write_runner(runner->records, runner->options);
        } catch (const std::exception& e) {
            // An exception leaving the thread's function would end the whole program, so it is
            // turned into text for the handler to show.
            runner->error = QString::fromUtf8(e.what());
        }
    });
    check_thread_ = thread;
    connect(thread, &QThread::finished, this, [this, runner] {
        runner->crops.reset();  // the page's own hold lasts until the handoff has ended
        build_not_built_ += runner->changed;
        handoff_log_ = runner->options.log_path;
        // The last point at which Stop prevents the handoff: the runner may already be written,
        // but it is not passed on.
        if (stop_requested_) return end_build(stopped_text());
        if (!runner->error.isEmpty()) {
            end_build(QStringLiteral("Could not prepare the Photoshop handoff: %1").arg(runner->error));
            message(MessageKind::Warning, QStringLiteral("Photoshop"), runner->error);
            return;
        }
        if (runner->records.empty()) {
            const QString text = QStringLiteral("Nothing was handed to Photoshop.");
            end_build(text);
            message(MessageKind::Warning, QStringLiteral("Photoshop"),
                    text + build_notes_text(QStringLiteral("Not built")));
            return;
        }
        start_handoff(runner->records, runner->path);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void LayoutPage::start_handoff(const JobRecords& records, const QString& runner) {
    const int n = int(records.size());
    // Kept for the completion handlers, which run later and need the count, the script to remove
    // and the output folder.
    handoff_records_ = n;
    handoff_runner_ = runner;
    handoff_folder_ = ComposeWorker::output_root(*project);

    // bounded(n) returns 0 to n - 1, so with six remarks the index runs from 0 to 5 and always
    // fits the list.
    const QString remark = HANDOFF_QUIPS[int(QRandomGenerator::global()->bounded(quint32(HANDOFF_QUIPS.size())))];
    const QString classes = n == 1 ? QStringLiteral("class") : QStringLiteral("classes");
    status_line->setText(QStringLiteral("Crops ready. Handing %1 %2 to Photoshop…\nKeep calm and have a biscuit. %3\n"
                                        "(This bar stops when Photoshop finishes the build.)")
                             .arg(n)
                             .arg(classes, remark));
    close_wait_dialog();
    wait_dialog_ = new QProgressDialog(this);
    wait_dialog_->setWindowTitle(QStringLiteral("Building in Photoshop"));
    wait_dialog_->setMinimumWidth(380);
    // The handoff cannot be cancelled, so there is no button. With automatic reset and closing off
    // as well, the dialog stays until close_wait_dialog removes it; the minimum duration of 0
    // drops Qt's usual delay before a progress dialog appears.
    wait_dialog_->setCancelButton(nullptr);
    wait_dialog_->setRange(0, 0);
    wait_dialog_->setModal(false);
    wait_dialog_->setWindowModality(Qt::NonModal);
    wait_dialog_->setAutoReset(false);
    wait_dialog_->setAutoClose(false);
    wait_dialog_->setMinimumDuration(0);
    wait_dialog_->setLabelText(
        QStringLiteral("Opening Photoshop…\n\nKeep calm and have a biscuit.\nHanding %1 %2 to Photoshop. %3\n\n"
                       "Photoshop's own window should come to the front. This message closes when the build "
                       "finishes. If Photoshop does not appear, this message will say so.")
            .arg(n)
            .arg(classes, remark));
    wait_dialog_->show();

    handoff_worker_ = new HandoffWorker(runner);
    HandoffWorker* worker = handoff_worker_.data();
    connect(worker, &HandoffWorker::status, this, &LayoutPage::on_handoff_status);
    connect(worker, &HandoffWorker::done, this, &LayoutPage::on_handoff_done);
    connect(worker, &HandoffWorker::failed, this, &LayoutPage::on_handoff_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void LayoutPage::close_wait_dialog() {
    if (!wait_dialog_) return;
    wait_dialog_->close();
    wait_dialog_->deleteLater();
    // Cleared at once, because deleteLater only takes effect back in the event loop. Later status
    // updates and a second call then skip the dialog.
    wait_dialog_ = nullptr;
}

void LayoutPage::on_handoff_status(const QString& text) {
    if (wait_dialog_) wait_dialog_->setLabelText(text);
    status_line->setText(dashed(text));
}

void LayoutPage::on_handoff_done(const HandoffResult& result) {
    // Unlocks the page and keeps the current status text for the moment; the branches below
    // replace it. When the window is closing, nothing further is shown.
    end_build(status_line->text());
    if (close_after_build_) return;
    const int n = handoff_records_;
    const QString noun = n == 1 ? QStringLiteral("composite") : QStringLiteral("composites");
    const QString folder = handoff_folder_;
    if (result.confirmed) {
        // The script is removed only after a confirmed handoff. In the unconfirmed case below it
        // is left in place.
        cleanup_runtime_script(handoff_runner_);
        // The two-string arg fills its markers in a single pass, so a folder name that happens to
        // contain something like "%2" is shown as it is.
        status_line->setText(
            QStringLiteral("Done — handed %1 %2 to Photoshop. Files land in:\n%3").arg(n).arg(noun, folder));
        QStringList lines{QStringLiteral("Brindlecast handed %1 %2 to Photoshop.").arg(n).arg(noun), QString(),
                          QStringLiteral("Output folder:"), folder};
        if (!build_proof_.isEmpty()) lines << QString() << QStringLiteral("Name-check proof:") << build_proof_;
        lines << QString();
        lines << (project->settings.output.close_after_save
                      ? QStringLiteral("Photoshop will close each file after saving. Open the PSD/JPG files from the "
                                       "folder above when you're ready.")
                      : QStringLiteral("You chose to keep files open — check Photoshop for the finished documents "
                                       "(and any alerts)."));
        message(MessageKind::Information, QStringLiteral("Handed to Photoshop"),
                lines.join(QLatin1Char('\n')) + build_notes_text(QStringLiteral("Not built")));
        return;
    }
    status_line->setText(
        QStringLiteral("Could not confirm Photoshop started (%1).\nOutput: %2").arg(result.method, folder));
    // The worker's own explanation is preferred; the general advice appears only when it gave
    // none.
    const QString detail = result.detail.isEmpty()
                               ? QStringLiteral(
                                     "Brindlecast could not confirm that Photoshop received the job. Open "
                                     "Photoshop, then try Build again.")
                               : result.detail;
    message(MessageKind::Warning, QStringLiteral("Confirm Photoshop started"),
            detail + QStringLiteral("\n\nOutput folder:\n") + folder + build_notes_text(QStringLiteral("Not built")));
}

void LayoutPage::on_handoff_failed(const QString& error) {
    const QString text = handoff_failure_text(error, runtime_dir());
    end_build(text);
    message(MessageKind::Warning, QStringLiteral("Photoshop"), text + build_notes_text(QStringLiteral("Not built")));
}

// Rendering here: every record drawn into its JPEG and print PDF (as the
// output ticks say) on a worker, one sheet per core at a time, with a
// progress window that can stop it; the result names what was written and
// what was not, and why.
void LayoutPage::start_render(const std::vector<nlohmann::ordered_json>& records) {
    const OutputSettings& output = project->settings.output;
    SheetOutputs outputs;
    outputs.jpeg = output.save_jpg;
    // There is no PSD without Photoshop, so the PSD tick selects the print PDF here.
    outputs.pdf = output.save_psd;
    outputs.jpg_quality = output.jpg_quality;
    const int n = int(records.size());
    const QString noun = n == 1 ? QStringLiteral("composite") : QStringLiteral("composites");
    status_line->setText(QStringLiteral("Crops ready. Rendering %1 %2 here…").arg(QString::number(n), noun));
    busy->setRange(0, std::max(1, n));
    busy->setValue(0);
    progress_ = new TaskProgress(window(), QStringLiteral("Rendering composites"));
    progress_->add_stop();
    connect(progress_, &TaskProgress::stopRequested, this, &LayoutPage::stop_build);
    const QString folder = ComposeWorker::output_root(*project);
    // The worker is given the crops as well as the records, and the page holds them too until
    // end_build lets go.
    render_worker_ = new RenderWorker(records, outputs, build_crops_);
    RenderWorker* worker = render_worker_.data();
    connect(worker, &RenderWorker::sheetDone, this, [this](const QString& sheet, int done, int total) {
        busy->setRange(0, std::max(1, total));
        busy->setValue(done);
        const QString text = QStringLiteral("Rendered %1").arg(sheet);
        status_line->setText(QStringLiteral("%1 (%2 of %3)").arg(text, QString::number(done), QString::number(total)));
        if (progress_) progress_->step(done, total, text);
    });
    connect(worker, &RenderWorker::finishedAll, this, [this, folder, outputs, n](const SheetRenderResults& results) {
        const RenderSummary summary = summarise_render(results);
        // Classes that never reached the renderer count towards the total: with 10 records, 2
        // classes not built and 1 failed sheet, the message reads "Rendered 9 of 12".
        const int total = n + int(build_not_built_.size());
        const QString shown_folder = QDir::toNativeSeparators(folder);
        // A stopped render reports its partial count in the status line only; the closing message
        // with failures and warnings is left out.
        if (stop_requested_)
            return end_build(QStringLiteral("Stopped after rendering %1 of %2 composites in %3.")
                                 .arg(QString::number(summary.rendered), QString::number(total), shown_folder));
        const QString done =
            QStringLiteral("Rendered %1 of %2 composites as %3 in %4.")
                .arg(QString::number(summary.rendered), QString::number(total), render_formats(outputs), shown_folder);
        end_build(done);
        QString text = done + build_notes_text(QStringLiteral("Not rendered"), summary.failures);
        if (!summary.warnings.isEmpty())
            text += QStringLiteral("\n\nWarnings:\n") + summary.warnings.join(QLatin1Char('\n'));
        if (!build_proof_.isEmpty()) text += QStringLiteral("\n\nName-check proof:\n") + build_proof_;
        // Warnings alone do not change the kind of message. A failed sheet or a class that was not
        // built does, and so does an empty result, which has no failures to show but rendered
        // nothing either.
        const bool all = summary.failures.isEmpty() && build_not_built_.isEmpty() && summary.rendered > 0;
        message(all ? MessageKind::Information : MessageKind::Warning, QStringLiteral("Composites rendered"), text);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

}  // namespace bc
