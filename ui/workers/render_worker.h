#pragma once
// The second half of a composite build when the composites are rendered here
// instead of in Photoshop: draws every job record into its JPEG and print PDF
// (render_sheets, one sheet per core at a time) on its own thread. Owns its
// copy of the records; touches no project.
//
// Signals (queued to the GUI thread): sheetDone(sheet, done, total) as each
// sheet is written, then finishedAll(results) with one result per record in
// record order (sheets skipped after request_stop are left out).
#include <atomic>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>

#include "core/sheets/sheet_render.h"

namespace bc {

using SheetRenderResults = std::vector<SheetRenderResult>;

class RenderWorker : public QThread {
    Q_OBJECT
public:
    RenderWorker(std::vector<nlohmann::ordered_json> records, SheetOutputs outputs, QObject* parent = nullptr);

    // No further sheet is started; finishedAll still follows.
    void request_stop() { stop_ = true; }

Q_SIGNALS:
    void sheetDone(const QString& sheet, int done, int total);
    void finishedAll(const bc::SheetRenderResults& results);

protected:
    void run() override;

private:
    std::vector<nlohmann::ordered_json> records_;
    SheetOutputs outputs_;
    std::atomic<bool> stop_{false};
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::SheetRenderResults)
