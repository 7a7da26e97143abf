/*
 * Runs the blocking handoff in run() and turns its result or a standard exception into one closing
 * signal.
 */
#include "ui/workers/handoff_worker.h"

#include "core/base/errors.h"

namespace bc {

HandoffWorker::HandoffWorker(QString runner, QObject* parent) : QThread(parent), runner_(std::move(runner)) {
    // A queued connection can carry done's argument between threads only if its type is
    // registered.
    qRegisterMetaType<bc::HandoffResult>();
}

void HandoffWorker::run() {
    try {
        const HandoffResult result = run_script(runner_, [this](const QString& text) { Q_EMIT status(text); });
        Q_EMIT done(result);
    } catch (const PhotoshopError& e) {
        Q_EMIT failed(e.message());
    } catch (const std::exception& e) {
        Q_EMIT failed(QStringLiteral("Could not start Photoshop: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace bc
