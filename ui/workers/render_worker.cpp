#include "ui/workers/render_worker.h"

#include <QFile>

#include "ui/workers/compose_worker.h"

namespace bc {

RenderWorker::RenderWorker(std::vector<nlohmann::ordered_json> records, SheetOutputs outputs,
                           std::shared_ptr<const BuildCrops> crops, QObject* parent)
    : QThread(parent), records_(std::move(records)), outputs_(outputs), crops_(std::move(crops)) {
    qRegisterMetaType<bc::SheetRenderResults>();
}

void RenderWorker::run() {
    // The records whose crops are still as the export wrote them.
    std::vector<nlohmann::ordered_json> records;
    std::vector<std::size_t> sheet_of;  // index in crops_->sheets of each record rendered
    QStringList changed;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const QString problem = crops_ ? changed_crops(*crops_, i) : QString();
        if (!problem.isEmpty()) {
            changed << problem;
            continue;
        }
        records.push_back(records_[i]);
        sheet_of.push_back(i);
    }
    SheetRenderResults results = render_sheets(
        records, outputs_, 0,
        [this](const SheetRenderResult& r, int done, int total) { Q_EMIT sheetDone(r.sheet, done, total); }, &stop_);

    // A crop that changed while the sheets were drawn may be on any of them
    // when the results cannot be told apart (a stopped render leaves some out).
    if (crops_)
        for (std::size_t k = 0; k < sheet_of.size(); ++k) {
            const QString problem = changed_crops(*crops_, sheet_of[k]);
            if (problem.isEmpty()) continue;
            const QString label = crops_->sheets[sheet_of[k]].label;
            const QString why = problem.startsWith(label + QStringLiteral(": ")) ? problem.mid(label.size() + 2)
                                                                                 : problem;
            for (std::size_t r = 0; r < results.size(); ++r) {
                if (results.size() == records.size() && r != k) continue;
                SheetRenderResult& result = results[r];
                if (!result.ok) continue;
                for (const QString& file : result.files) QFile::remove(file);
                result.files.clear();
                result.ok = false;
                result.error = QStringLiteral("drawn while a crop changed, so the composite was removed: ") + why;
            }
        }
    crops_.reset();  // the class folders are free once nothing reads the crops
    Q_EMIT finishedAll(results, changed);
}

}  // namespace bc
