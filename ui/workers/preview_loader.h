#pragma once
// Decodes portrait previews for the crop canvas off the GUI thread.
//
// request(paths) names the previews wanted now, most wanted first (the
// portrait on the canvas, then its neighbours). Paths already in CACHE or
// already being decoded are not decoded again; earlier requests that have
// not started are dropped (or queued again in the new order when still
// wanted), so stepping quickly through a class never queues a backlog and
// the portrait on the canvas always comes first. Decoding runs on a pool of its own
// (PREVIEW_THREADS threads); each result comes back to the GUI thread, where
// it becomes a pixmap and is put into CACHE, and then loaded(path, error) is
// emitted (error empty on success; a file that cannot be read is not
// stored, and the next request tries it again).
//
// The loader is a GUI-thread object. Its destructor drops what has not
// started and waits for the decodes under way.
#include <atomic>
#include <memory>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "ui/canvases/preview_cache.h"

namespace bc {

inline constexpr int PREVIEW_THREADS = 2;

class PreviewLoader : public QObject {
    Q_OBJECT
public:
    explicit PreviewLoader(QObject* parent = nullptr);
    ~PreviewLoader() override;

    void request(const QStringList& paths);
    // A decode asked for has not been delivered yet (for path: that one).
    bool busy() const { return !pending_.isEmpty(); }
    bool loading(const QString& path) const { return pending_.contains(path); }

Q_SIGNALS:
    void loaded(const QString& path, const QString& error);

private:
    enum State { QUEUED, STARTED, DROPPED };
    struct Task {
        quint64 id = 0;
        std::shared_ptr<std::atomic<int>> state;
    };
    void finish(quint64 id, const QString& path, const DecodedPreview& decoded, bool dropped);

    QThreadPool pool_;
    QHash<QString, Task> pending_;
    quint64 next_id_ = 0;
};

}  // namespace bc
