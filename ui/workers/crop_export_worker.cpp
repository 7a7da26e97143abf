/*
 * Exports the crops of the selected classes and sums up the outcome in one result. Names are
 * worked out over the whole project first, then jobs and output names are filled in step, so a
 * class index from the export finds its name. Class failures and a standard exception both end up
 * as lines in failures, and finishedAll is sent after either.
 */
#include "ui/workers/crop_export_worker.h"

#include <map>
#include <vector>

#include "core/base/memory_budget.h"
#include "core/crops/analysis_engine.h"
#include "core/project/output_names.h"

namespace bc {

CropExportWorker::CropExportWorker(const Project& project, QString out_root, QObject* parent)
    : QThread(parent), project_(project), out_root_(std::move(out_root)) {
    qRegisterMetaType<bc::CropExportResult>();
}

void CropExportWorker::run() {
    CropExportResult result;
    try {
        set_picture_memory_mb(project_.settings.memory_limit_mb);
        // Output names over every class of the project, as the build gives them.
        const QStringList names = class_output_names(project_);
        std::map<const ClassJob*, QString> name_of;
        for (std::size_t i = 0; i < project_.classes.size(); ++i)
            name_of[&project_.classes[i]] = names.value(qsizetype(i));
        std::vector<const ClassJob*> jobs;
        ClassExportOptions options;
        for (const ClassJob& job : project_.selected_classes()) {
            jobs.push_back(&job);
            options.output_names << name_of[&job];
        }
        options.threads = 0;
        options.cancel = &stop_;
        // The callback reads options by reference, so options must stay in scope until
        // export_classes returns.
        options.on_progress = [this, &options](int class_index, int, const ClassJob& job, int position, int total,
                                               const QString& who) {
            const QString name = class_label(job.name, options.output_names.value(class_index));
            Q_EMIT tick(position, total, QStringLiteral("Saving crops for %1\n\n%2").arg(name, who));
        };
        const std::vector<ClassExportResult> exported =
            export_classes(jobs, out_root_, project_.settings.crop, options);
        for (const ClassExportResult& r : exported) {
            // Counted before the error test, so files listed for a class that failed are included.
            result.written += int(r.paths.size());
            if (!r.ok())
                result.failures << QStringLiteral("%1: %2").arg(class_label(r.class_name, r.output_name), r.error);
        }
        // Fewer results than jobs also means that the run ended early, even without looking at the
        // flag.
        result.stopped = stop_ || exported.size() < jobs.size();
    } catch (const std::exception& e) {
        result.failures << QString::fromUtf8(e.what());
    }
    Q_EMIT finishedAll(result);
}

}  // namespace bc
