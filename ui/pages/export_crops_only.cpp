/*
 * Checks that an export can start, then runs it as a child object of the main window that lasts
 * until the worker reports back. The entry function turns the request down when a run is already
 * present, when no output folder or class is chosen, or when no included item is analysed. The run
 * connects the worker to the progress window, and on the result it joins the thread, schedules its
 * own deletion and shows one closing message.
 */
#include "ui/pages/export_crops_only.h"

#include <QDir>
#include <QPointer>

#include "core/project/project.h"
#include "ui/dialogs/task_progress.h"
#include "ui/main_window.h"
#include "ui/workers/crop_export_worker.h"

namespace bc {

namespace {

const QString TITLE = QStringLiteral("Export crops");
const QString RUN_NAME = QStringLiteral("CropExportRun");

QString files(int n) { return n == 1 ? QStringLiteral("file") : QStringLiteral("files"); }

void ask(MainWindow& window, QMessageBox::Icon icon, const QString& text) {
    window_dialogs().message(&window, icon, TITLE, text, QMessageBox::Ok, QMessageBox::Ok);
}

// One export: its worker and progress window, owned by the main window.
class CropExportRun : public QObject {
public:
    CropExportRun(MainWindow& window, const QString& out_root) : QObject(&window), window_(window) {
        // export_crops_only() looks for this name among the window's children to detect a run in
        // progress, so it has to be set on the object.
        setObjectName(RUN_NAME);
        folder_ = QDir::toNativeSeparators(QDir(out_root).absoluteFilePath(QStringLiteral("_crops")));
        progress_ = new TaskProgress(&window, QStringLiteral("Exporting crops"));
        progress_->add_stop();
        worker_ = new CropExportWorker(window.project(), out_root);
        // A direct connection makes the stop request take effect at once in the emitting thread,
        // without waiting for an event loop.
        connect(
            progress_, &TaskProgress::stopRequested, worker_, [w = worker_] { w->request_stop(); },
            Qt::DirectConnection);
        connect(worker_, &CropExportWorker::tick, this, [this](int done, int total, const QString& text) {
            if (progress_) progress_->step(done, total, text);
        });
        connect(worker_, &CropExportWorker::finishedAll, this, [this](const CropExportResult& r) { finish(r); });
        worker_->start();
    }
    // The stop request comes before wait(), since closing the window would otherwise block until
    // the whole export was done. The worker is deleted only once its thread has ended.
    ~CropExportRun() override {
        worker_->request_stop();
        worker_->wait();
        delete worker_;
        if (progress_) progress_->finish();
    }

private:
    void finish(const CropExportResult& r) {
        if (progress_) progress_->finish();
        worker_->wait();
        // Deletion is merely scheduled here, so window_ and folder_ stay usable for the messages
        // below.
        deleteLater();
        if (r.stopped) {
            // The count fills %1 first, then the noun and folder are filled in one call, so a
            // folder name holding something like %1 is left as it is. With one file written this
            // reads "1 cropped file saved under" and the folder.
            window_.set_status_message(QStringLiteral("Export stopped: %1 cropped %2 saved under %3")
                                           .arg(r.written)
                                           .arg(files(r.written), folder_));
            return;
        }
        if (!r.failures.isEmpty()) {
            // Files written stay; say how many and which classes stopped, and why.
            window_.set_status_message(QStringLiteral("Export stopped after %1 files").arg(r.written), true);
            ask(window_, QMessageBox::Warning,
                QStringLiteral("%1\n\n%2 cropped %3 had been saved to:\n%4")
                    .arg(r.failures.join(QLatin1Char('\n')))
                    .arg(r.written)
                    .arg(files(r.written), folder_));
            return;
        }
        window_.set_status_message(QStringLiteral("Saved %1 cropped files under %2").arg(r.written).arg(folder_));
        ask(window_, QMessageBox::Information,
            QStringLiteral("Saved %1 cropped %2 to:\n%3").arg(r.written).arg(files(r.written), folder_));
    }

    MainWindow& window_;
    QString folder_;
    QPointer<TaskProgress> progress_;
    CropExportWorker* worker_ = nullptr;
};

}  // namespace

void export_crops_only(MainWindow& window, const std::function<void()>& show_output_step) {
    if (window.findChild<QObject*>(RUN_NAME, Qt::FindDirectChildrenOnly)) return;
    const Project& project = window.project();
    const QString out_root = project.settings.output.folder;
    if (out_root.trimmed().isEmpty()) {
        // The Composite step is where the output folder is chosen; the gate
        // still applies.
        show_output_step();
        ask(window, QMessageBox::Warning, QStringLiteral("Choose an output folder on the Composite step first."));
        window.set_status_message(QStringLiteral("Choose an output folder first."), true);
        return;
    }
    const auto classes = project.selected_classes();
    if (classes.empty()) {
        ask(window, QMessageBox::Warning,
            QStringLiteral("No classes are selected.\n\nOpen a school folder and tick at least one class."));
        return;
    }
    bool any_analysed = false;
    for (const ClassJob& job : classes)
        for (const CropItem& item : job.included_items()) any_analysed = any_analysed || item.analysed;
    if (!any_analysed) {
        ask(window, QMessageBox::Warning,
            QStringLiteral("No crops to export yet.\n\nOn Photos, press Find faces and crop first."));
        return;
    }
    // The window owns the run and finish() schedules its deletion, so no pointer is kept here.
    new CropExportRun(window, out_root);
}

}  // namespace bc
