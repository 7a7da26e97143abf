#include "ui/workers/render_worker.h"

#include <QFile>

#include "ui/workers/compose_worker.h"

namespace bc {

namespace {

// Why the crops of the record at index changed, without the class's label in
// front (a sheet's result is named already); empty while they are unchanged.
QString changed_reason(const BuildCrops& crops, std::size_t index) {
    const QString problem = changed_crops(crops, index);
    const QString label = crops.sheets[index].label + QStringLiteral(": ");
    return problem.startsWith(label) ? problem.mid(label.size()) : problem;
}

}  // namespace

RenderWorker::RenderWorker(std::vector<nlohmann::ordered_json> records, SheetOutputs outputs,
                           std::shared_ptr<const BuildCrops> crops, QObject* parent)
    : QThread(parent), records_(std::move(records)), outputs_(outputs), crops_(std::move(crops)) {
    qRegisterMetaType<bc::SheetRenderResults>();
}

void RenderWorker::run() {
    // The records whose crops are still as the export wrote them are rendered.
    std::vector<nlohmann::ordered_json> records;
    std::vector<std::size_t> rendered;  // the index of each in records_
    SheetRenderResults refused;         // one per record not rendered, in order
    std::vector<std::size_t> refused_at;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const QString why = crops_ ? changed_reason(*crops_, i) : QString();
        if (why.isEmpty()) {
            records.push_back(records_[i]);
            rendered.push_back(i);
            continue;
        }
        SheetRenderResult& r = refused.emplace_back();
        r.sheet = crops_->sheets[i].label;
        r.error = why;
        refused_at.push_back(i);
    }
    SheetRenderResults drawn = render_sheets(
        records, outputs_, 0,
        [this](const SheetRenderResult& r, int done, int total) { Q_EMIT sheetDone(r.sheet, done, total); }, &stop_);

    // A crop that changed while the sheets were drawn may be on any of them
    // when the results cannot be told apart (a stopped render leaves some out).
    const bool whole = drawn.size() == records.size();
    if (crops_)
        for (std::size_t k = 0; k < rendered.size(); ++k) {
            const QString why = changed_reason(*crops_, rendered[k]);
            if (why.isEmpty()) continue;
            for (std::size_t d = 0; d < drawn.size(); ++d) {
                SheetRenderResult& result = drawn[d];
                if ((whole && d != k) || !result.ok) continue;
                for (const QString& file : result.files) QFile::remove(file);
                result.files.clear();
                result.ok = false;
                result.error = QStringLiteral("drawn while a crop changed, so the composite was removed: ") + why;
            }
        }
    crops_.reset();  // the class folders are free once nothing reads the crops

    // In record order; after a stop the records refused come first.
    SheetRenderResults results;
    std::size_t next = 0;
    if (!whole) {
        results = refused;
        next = refused.size();
    }
    for (std::size_t d = 0; d < drawn.size(); ++d) {
        while (next < refused.size() && refused_at[next] < rendered[d]) results.push_back(refused[next++]);
        results.push_back(drawn[d]);
    }
    results.insert(results.end(), refused.begin() + std::ptrdiff_t(next), refused.end());
    Q_EMIT finishedAll(results);
}

}  // namespace bc
