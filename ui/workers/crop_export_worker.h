#pragma once
// "Export crops only…" on its own thread: the crops of every class in this
// run written into the output folder (export_classes: one shared pool of
// render threads within the picture memory budget), each class on its own,
// from copies of the classes and the crop settings taken when it starts.
//
// Signals (queued to the GUI thread): tick(done, total, text) before each
// portrait, then finishedAll(result), also after request_stop.
#include <atomic>

#include <QString>
#include <QStringList>
#include <QThread>

#include "core/project/project.h"

namespace bc {

struct CropExportResult {
    int written = 0;       // crop files of the classes exported
    QStringList failures;  // "{class}: {why}" for each class that stopped
    bool stopped = false;  // request_stop came before every class was exported
};

class CropExportWorker : public QThread {
    Q_OBJECT
public:
    // Copies the classes in this run and the settings of project now.
    CropExportWorker(const Project& project, QString out_root, QObject* parent = nullptr);

    // No further portrait is rendered; crops already written stay.
    void request_stop() { stop_ = true; }

Q_SIGNALS:
    void tick(int done, int total, const QString& text);
    void finishedAll(const bc::CropExportResult& result);

protected:
    void run() override;

private:
    Project project_;
    QString out_root_;
    std::atomic<bool> stop_{false};
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::CropExportResult)
