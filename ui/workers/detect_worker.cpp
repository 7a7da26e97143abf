#include "ui/workers/detect_worker.h"

#include <exception>
#include <utility>

namespace bc {

DetectWorker::DetectWorker(std::vector<Portrait> portraits, AppSettings settings, int threads, QObject* parent)
    : QThread(parent), portraits_(std::move(portraits)), settings_(std::move(settings)), threads_(threads) {
    qRegisterMetaType<const CropItem*>();
    qRegisterMetaType<AnalysedFrame>();
}

void DetectWorker::run() {
    std::vector<CropItem*> copies;
    copies.reserve(portraits_.size());
    for (Portrait& p : portraits_) copies.push_back(&p.copy);
    AnalysisOptions options;
    options.threads = threads_;
    options.cancel = &stop_;
    options.reuse_analysis = true;
    // On this thread, in list order, once that portrait's pool worker is done with it.
    options.on_progress = [this](const PortraitResult& r) {
        const Portrait& p = portraits_[std::size_t(r.position - 1)];
        Q_EMIT frameReady(p.key, analysed_frame(p.copy));
        if (!r.error.isEmpty()) Q_EMIT failed(r.path, r.error);
        Q_EMIT progress(r.position, r.total, r.name);
    };
    try {
        report_ = analyse_items(copies, settings_, options);
    } catch (const std::exception& e) {
        // analyse_items never throws for a portrait; anything else (a thread
        // that could not start) ends the run with what was reported so far.
        report_.total = total();
        report_.cancelled = true;
        report_.errors << QString::fromUtf8(e.what());
    }
}

}  // namespace bc
