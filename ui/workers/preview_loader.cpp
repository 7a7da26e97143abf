#include "ui/workers/preview_loader.h"

#include <utility>

#include <QMetaObject>

namespace bc {

PreviewLoader::PreviewLoader(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(PREVIEW_THREADS); }

PreviewLoader::~PreviewLoader() {
    for (const Task& task : std::as_const(pending_)) {
        int queued = QUEUED;
        task.state->compare_exchange_strong(queued, DROPPED);
    }
    pool_.clear();
    pool_.waitForDone();
}

void PreviewLoader::request(const QStringList& paths) {
    // Whatever was asked for before and has not started is dropped (and
    // queued again below, in the new order, when it is still wanted); a
    // started decode is finished and stored all the same.
    for (auto it = pending_.begin(); it != pending_.end();) {
        int queued = QUEUED;
        if (it->state->compare_exchange_strong(queued, DROPPED))
            it = pending_.erase(it);
        else
            ++it;
    }
    pool_.clear();  // the dropped ones that have not been picked up yet
    int priority = int(paths.size());
    for (const QString& path : paths) {
        --priority;
        if (path.isEmpty() || pending_.contains(path) || CACHE.contains(path)) continue;
        Task task{++next_id_, std::make_shared<std::atomic<int>>(QUEUED)};
        pending_.insert(path, task);
        pool_.start(
            [this, path, id = task.id, state = task.state] {
                int queued = QUEUED;
                const bool run = state->compare_exchange_strong(queued, STARTED);
                const DecodedPreview decoded = run ? decode_preview(path) : DecodedPreview{};
                QMetaObject::invokeMethod(
                    this, [this, id, path, decoded, run] { finish(id, path, decoded, !run); }, Qt::QueuedConnection);
            },
            priority);
    }
}

void PreviewLoader::finish(quint64 id, const QString& path, const DecodedPreview& decoded, bool dropped) {
    if (dropped) return;  // its entry went when it was dropped
    if (auto it = pending_.find(path); it != pending_.end() && it->id == id) pending_.erase(it);
    const _PreviewCache::Preview preview = _PreviewCache::from_decoded(decoded);
    CACHE.insert(path, preview);
    Q_EMIT loaded(path, preview.error);
}

}  // namespace bc
