#pragma once
// The second half of a composite build when the composites are rendered here
// instead of in Photoshop: draws every job record into its JPEG and print PDF
// (render_sheets, one sheet per core at a time) on its own thread. Owns its
// copy of the records; touches no project.
//
// Given the build's crops (BuildCrops, one sheet per record), it holds them
// until it has finished and checks them before the render (a record whose
// crops changed since the export is not rendered: its result fails with
// changed_crop_files's reason) and again after it (a sheet drawn while one of
// its crops changed fails, and its files are removed: it may show another
// child).
//
// Signals (queued to the GUI thread): sheetDone(sheet, done, total) as each
// sheet is written, then finishedAll(results) with one result per record in
// record order (sheets skipped after request_stop are left out).
#include <atomic>
#include <memory>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>

#include "core/sheets/sheet_render.h"

namespace bc {

struct BuildCrops;

using SheetRenderResults = std::vector<SheetRenderResult>;

class RenderWorker : public QThread {
    Q_OBJECT
public:
    RenderWorker(std::vector<nlohmann::ordered_json> records, SheetOutputs outputs,
                 std::shared_ptr<const BuildCrops> crops = {}, QObject* parent = nullptr);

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
    std::shared_ptr<const BuildCrops> crops_;
    std::atomic<bool> stop_{false};
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::SheetRenderResults)
