/*
 * Runs the model preparation on worker threads and turns its outcome into one closing signal. Each
 * run() passes a copy of its model, tied to its own stop flag, to the ensure function, and
 * converts what is thrown into text.
 */
#include "ui/workers/model_workers.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/faces/face_recognizer.h"

namespace bc {

QString current_failure_text() {
    try {
        // Rethrows the current exception to sort it by type; with none being handled, this would
        // terminate the program. The application's own error comes first because it carries a
        // ready message.
        throw;
    } catch (const BrindlecastError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unexpected error stopped the preparation.");
    }
}

ModelSpec stoppable(ModelSpec model, const std::atomic_bool& stop) {
    // The flag is captured by reference, so it must outlive the returned model and its copies.
    model.stop_requested = [&stop] { return stop.load(); };
    return model;
}

DownloadWorker::DownloadWorker(ModelSpec model, QObject* parent) : QThread(parent), model_(std::move(model)) {}

void DownloadWorker::run() {
    QString path;
    try {
        path = ensure_yunet([this](const QString&) { Q_EMIT note(QStringLiteral("Preparing\u2026")); },
                            stoppable(model_, stop_));
    } catch (...) {
        Q_EMIT failed(current_failure_text());
        return;
    }
    Q_EMIT finished_ok(path);
}

SFacePrepareWorker::SFacePrepareWorker(QObject* parent) : SFacePrepareWorker(sface_spec(), parent) {}

SFacePrepareWorker::SFacePrepareWorker(ModelSpec model, QObject* parent) : QThread(parent), model_(std::move(model)) {}

void SFacePrepareWorker::run() {
    QString path;
    try {
        path = ensure_sface([this](const QString&) { Q_EMIT note(QStringLiteral("Preparing face matching\u2026")); },
                            stoppable(model_, stop_));
    } catch (...) {
        Q_EMIT failed(current_failure_text());
        return;
    }
    Q_EMIT finished_ok(path);
}

}  // namespace bc
