/*
 * Runs render_sheets over the worker's own records and relays its callbacks as signals.
 */
#include "ui/workers/render_worker.h"

namespace bc {

RenderWorker::RenderWorker(std::vector<nlohmann::ordered_json> records, SheetOutputs outputs, QObject* parent)
    : QThread(parent), records_(std::move(records)), outputs_(outputs) {
    qRegisterMetaType<bc::SheetRenderResults>();
}

void RenderWorker::run() {
    // The stop flag goes in by address, so a request_stop() during this call can be seen.
    const SheetRenderResults results = render_sheets(
        records_, outputs_, 0,
        [this](const SheetRenderResult& r, int done, int total) { Q_EMIT sheetDone(r.sheet, done, total); }, &stop_);
    Q_EMIT finishedAll(results);
}

}  // namespace bc
