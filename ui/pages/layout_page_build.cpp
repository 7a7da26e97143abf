// The Composite page's build: checks and questions, the crop export and job
// records on a worker, the runner, and the handoff to Photoshop on a second
// worker, with the progress window, the wait dialog and the final message.
#include <algorithm>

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

const QStringList HANDOFF_QUIPS = {
    QStringLiteral("Perfect time for coffee."),
    QStringLiteral("Photoshop is stretching its legs. You stretch yours."),
    QStringLiteral("The portraits are clocking in."),
    QStringLiteral("Sit tight — the class photo assembly line is rolling."),
    QStringLiteral("Almost showtime. Maybe water the plant."),
    QStringLiteral("The robots are arranging faces. You're off the hook for a bit."),
};

constexpr int SHOWN_ISSUES = 40;

QString dashed(QString text) { return text.replace(QStringLiteral("\n\n"), QStringLiteral(" — ")); }

}  // namespace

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

QString import_issue_question(const QStringList& issues) {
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
    for (int i = 0; i < std::min<int>(SHOWN_ISSUES, int(issues.size())); ++i) lines << issues[i];
    if (issues.size() > SHOWN_ISSUES) lines << QStringLiteral("… and %1 more").arg(issues.size() - SHOWN_ISSUES);
    lines << QString() << QStringLiteral("Build anyway?");
    return lines.join(QLatin1Char('\n'));
}

QString handoff_failure_text(const QString& message, const QString& runtime_folder) {
    if (!runtime_folder.isEmpty() && message.contains(runtime_folder))
        return QStringLiteral(
            "Could not reach Adobe Photoshop.\n\nInstall Photoshop (CS6 or later), open it once, then try Build "
            "again.");
    return message;
}

bool LayoutPage::message(MessageKind kind, const QString& title, const QString& text) {
    return messenger_(window(), kind, title, text);
}

void LayoutPage::set_building(bool building) {
    build_running_ = building;
    build_button->setEnabled(!building);
    build_one_button->setEnabled(!building);
    render_button->setEnabled(!building);
    busy->setVisible(building);
    if (building) busy->setRange(0, 0);
}

void LayoutPage::compose(bool only_current, bool render_here) {
    // One build at a time, also from the main window's button and menu.
    if (build_running_) return;
    _collect();
    const LayoutSettings& ls = project->settings.layout;
    if (render_here && ask_background->isChecked()) {
        message(MessageKind::Warning, QStringLiteral("Background needed"),
                QStringLiteral("Rendering here cannot ask for a background inside Photoshop: untick that option and "
                               "choose a background image."));
        return;
    }
    if (!ask_background->isChecked() && !(QFileInfo(ls.background).isFile())) {
        message(MessageKind::Warning, QStringLiteral("Background needed"),
                render_here ? RENDER_NEEDS_BACKGROUND
                            : QStringLiteral("Choose a background image, or tick the option to choose one inside "
                                             "Photoshop."));
        return;
    }
    if (project->settings.output.folder.trimmed().isEmpty()) {
        message(MessageKind::Warning, QStringLiteral("Output folder needed"),
                QStringLiteral("Choose where the finished composites should be saved."));
        return;
    }
    if (project->selected_classes().empty()) {
        message(MessageKind::Warning, QStringLiteral("Nothing to build"), QStringLiteral("No classes are selected."));
        return;
    }
    const QStringList notes = external_asset_warnings(*project);
    if (!notes.isEmpty() && !message(MessageKind::Question, QStringLiteral("Paths outside this job"),
                                     format_external_warning_dialog(notes)))
        return;
    std::optional<QString> only_name;
    if (only_current) {
        const QString name = class_chooser->currentData().toString();
        only_name = name;
    }
    // What the import needs, then what a printed sheet needs.
    QStringList issues = collect_import_issues(*project);
    issues += collect_sheet_problems(*project);
    if (only_name) {
        const QString prefix = *only_name + QLatin1Char(':');
        issues.erase(
            std::remove_if(issues.begin(), issues.end(), [&](const QString& line) { return !line.startsWith(prefix); }),
            issues.end());
    }
    if (!issues.isEmpty() &&
        !message(MessageKind::Question, QStringLiteral("Check the import"), import_issue_question(issues)))
        return;

    render_here_ = render_here;
    set_building(true);
    Q_EMIT composeStarted();
    progress_ = new TaskProgress(window(), QStringLiteral("Saving crops"));
    compose_worker_ = new ComposeWorker(*project, preview->canvas, logo_aspect, only_name);
    ComposeWorker* worker = compose_worker_.data();
    connect(worker, &ComposeWorker::progress, this, &LayoutPage::on_compose_progress);
    connect(worker, &ComposeWorker::tick, this, &LayoutPage::on_compose_tick);
    connect(worker, &ComposeWorker::done, this, &LayoutPage::on_compose_done);
    connect(worker, &ComposeWorker::failed, this, &LayoutPage::on_compose_failed);
    // Disposed of only once its thread has finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void LayoutPage::on_compose_progress(const QString& text) {
    status_line->setText(text);
    busy->setRange(0, 0);
    if (progress_) progress_->preparing(text);
}

void LayoutPage::on_compose_tick(int done, int total, const QString& text) {
    total = std::max(1, total);
    busy->setRange(0, total);
    busy->setValue(std::min(done, total));
    status_line->setText(dashed(text));
    if (progress_) progress_->step(done, total, text);
}

void LayoutPage::on_compose_failed(const QString& error) {
    if (progress_) progress_->finish();
    set_building(false);
    status_line->setText(QStringLiteral("Stopped: %1").arg(error));
    message(MessageKind::Critical, QStringLiteral("Could not prepare the crops"), error);
}

void LayoutPage::on_compose_done(const std::vector<nlohmann::ordered_json>& records) {
    if (progress_) progress_->finish();
    if (render_here_) return start_render(records);
    QString runner;
    try {
        const RunnerOptions options = runner_options_for(project->settings.output, ask_background->isChecked());
        handoff_log_ = options.log_path;
        runner = write_runner(records, options);
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        set_building(false);
        status_line->setText(QStringLiteral("Could not prepare the Photoshop handoff: %1").arg(error));
        message(MessageKind::Warning, QStringLiteral("Photoshop"), error);
        return;
    }
    const int n = int(records.size());
    handoff_records_ = n;
    handoff_runner_ = runner;
    handoff_folder_ = ComposeWorker::output_root(*project);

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
    wait_dialog_ = nullptr;
}

void LayoutPage::on_handoff_status(const QString& text) {
    if (wait_dialog_) wait_dialog_->setLabelText(text);
    status_line->setText(dashed(text));
}

void LayoutPage::on_handoff_done(const HandoffResult& result) {
    close_wait_dialog();
    set_building(false);
    const int n = handoff_records_;
    const QString noun = n == 1 ? QStringLiteral("composite") : QStringLiteral("composites");
    const QString folder = handoff_folder_;
    if (result.confirmed) {
        cleanup_runtime_script(handoff_runner_);
        status_line->setText(
            QStringLiteral("Done — handed %1 %2 to Photoshop. Files land in:\n%3").arg(n).arg(noun, folder));
        QStringList lines{QStringLiteral("Brindlecast handed %1 %2 to Photoshop.").arg(n).arg(noun), QString(),
                          QStringLiteral("Output folder:"), folder};
        const QString proof = QDir(folder).filePath(QStringLiteral("Proof.pdf"));
        if (QFileInfo(proof).isFile()) lines << QString() << QStringLiteral("Name-check proof:") << proof;
        lines << QString();
        lines << (project->settings.output.close_after_save
                      ? QStringLiteral("Photoshop will close each file after saving. Open the PSD/JPG files from the "
                                       "folder above when you're ready.")
                      : QStringLiteral("You chose to keep files open — check Photoshop for the finished documents "
                                       "(and any alerts)."));
        message(MessageKind::Information, QStringLiteral("Handed to Photoshop"), lines.join(QLatin1Char('\n')));
        return;
    }
    status_line->setText(
        QStringLiteral("Could not confirm Photoshop started (%1).\nOutput: %2").arg(result.method, folder));
    const QString detail = result.detail.isEmpty()
                               ? QStringLiteral(
                                     "Brindlecast could not confirm that Photoshop received the job. Open "
                                     "Photoshop, then try Build again.")
                               : result.detail;
    message(MessageKind::Warning, QStringLiteral("Confirm Photoshop started"),
            detail + QStringLiteral("\n\nOutput folder:\n") + folder);
}

void LayoutPage::on_handoff_failed(const QString& error) {
    close_wait_dialog();
    set_building(false);
    const QString text = handoff_failure_text(error, runtime_dir());
    status_line->setText(text);
    message(MessageKind::Warning, QStringLiteral("Photoshop"), text);
}

// Rendering here: every record drawn into its JPEG and print PDF on a worker,
// one sheet per core at a time; the result names what was written and what
// failed.
void LayoutPage::start_render(const std::vector<nlohmann::ordered_json>& records) {
    SheetOutputs outputs;
    outputs.jpeg = true;
    outputs.pdf = true;
    outputs.jpg_quality = project->settings.output.jpg_quality;
    const int n = int(records.size());
    status_line->setText(
        QStringLiteral("Crops ready. Rendering %1 %2 here…")
            .arg(QString::number(n), n == 1 ? QStringLiteral("composite") : QStringLiteral("composites")));
    busy->setRange(0, std::max(1, n));
    busy->setValue(0);
    const QString folder = ComposeWorker::output_root(*project);
    render_worker_ = new RenderWorker(records, outputs);
    RenderWorker* worker = render_worker_.data();
    connect(worker, &RenderWorker::sheetDone, this, [this](const QString& sheet, int done, int total) {
        busy->setRange(0, std::max(1, total));
        busy->setValue(done);
        status_line->setText(
            QStringLiteral("Rendered %1 (%2 of %3)").arg(sheet, QString::number(done), QString::number(total)));
    });
    connect(worker, &RenderWorker::finishedAll, this, [this, folder, n](const SheetRenderResults& results) {
        set_building(false);
        int ok = 0;
        QStringList failures, warnings;
        for (const SheetRenderResult& r : results) {
            if (r.ok)
                ++ok;
            else
                failures << QStringLiteral("%1: %2").arg(r.sheet, r.error);
            for (const QString& w : r.warnings) warnings << QStringLiteral("%1: %2").arg(r.sheet, w);
        }
        const QString done = QStringLiteral("Rendered %1 of %2 composites as JPEG and PDF in %3.")
                                 .arg(QString::number(ok), QString::number(n), QDir::toNativeSeparators(folder));
        status_line->setText(done);
        QString text = done;
        if (!failures.isEmpty()) text += QStringLiteral("\n\nNot rendered:\n") + failures.join(QLatin1Char('\n'));
        if (!warnings.isEmpty()) text += QStringLiteral("\n\nWarnings:\n") + warnings.join(QLatin1Char('\n'));
        message(failures.isEmpty() ? MessageKind::Information : MessageKind::Warning,
                QStringLiteral("Composites rendered"), text);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

}  // namespace bc
