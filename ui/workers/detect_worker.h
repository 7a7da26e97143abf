#pragma once
// Face-finding for the Photos page on a thread of its own. The worker owns
// copies of the run's portraits and of the settings, taken on the GUI thread
// before start(), and never touches the project: it runs the analysis engine
// over its copies (every core, one detector per pool worker) and hands each
// portrait's frame back by a queued signal, in list order. The page applies
// the frame to the live item, which it finds by the address kept as the key.
// Portraits unchanged since an earlier run (file and detection settings) keep
// what it found (the analysis index), so Find faces again on an unchanged
// folder costs no detection.
//
// Signals, per portrait and in this order: frameReady, failed (only when the
// portrait could not be read or analysed), progress; then the thread's
// finished. A stop request starts no further portrait; the ones under way
// are still reported and finished() follows.
#include <atomic>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "core/crops/analysis_engine.h"
#include "core/crops/portrait_analysis.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

class DetectWorker : public QThread {
    Q_OBJECT
public:
    struct Portrait {
        const CropItem* key = nullptr;  // the live item's address: a key for the page, never read here
        CropItem copy;
    };

    // threads: pool workers, 0 or less for every core.
    DetectWorker(std::vector<Portrait> portraits, AppSettings settings, int threads = 0, QObject* parent = nullptr);

    // Safe from any thread.
    void request_stop() { stop_ = true; }
    bool stop_requested() const { return stop_; }
    int total() const { return int(portraits_.size()); }
    // Read it once finished() has been emitted.
    const AnalysisReport& report() const { return report_; }

Q_SIGNALS:
    void frameReady(const bc::CropItem* key, const bc::AnalysedFrame& frame);
    void failed(const QString& path, const QString& message);
    void progress(int done, int total, const QString& name);

protected:
    void run() override;

private:
    std::vector<Portrait> portraits_;
    const AppSettings settings_;
    const int threads_;
    std::atomic<bool> stop_{false};
    AnalysisReport report_;
};

}  // namespace bc

Q_DECLARE_METATYPE(const bc::CropItem*)
Q_DECLARE_METATYPE(bc::AnalysedFrame)
