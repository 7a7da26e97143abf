#pragma once
// Model preparation for the Photos page's runs, each on a thread of its own:
// DownloadWorker makes sure the face-detector model is on disk (copied from
// the shipped one or downloaded on first use), SFacePrepareWorker the same
// for the face-matching model. They edit nothing but the per-user model
// folder.
//
// Signals: note(text) for each progress report of the preparation; then
// exactly one of finished_ok(path) with the model's path, or failed(message)
// with the operator's text of any failure (a model that cannot be obtained or
// is damaged, a model folder that cannot be written, anything else), so a
// preparation always ends; then the thread's finished.
//
// request_stop (any thread) ends a download at once: within about a second
// the worker reports failed and its thread finishes, so nothing is left
// waiting on a network once its run is stopped or the window has closed.
#include <atomic>

#include <QString>
#include <QThread>

#include "core/faces/model_files.h"

namespace bc {

class DownloadWorker : public QThread {
    Q_OBJECT
public:
    // model: the detector model's description (the default is this build's).
    explicit DownloadWorker(ModelSpec model = {}, QObject* parent = nullptr);
    void request_stop() { stop_ = true; }

Q_SIGNALS:
    void note(const QString& text);
    void finished_ok(const QString& path);
    void failed(const QString& message);

protected:
    void run() override;

private:
    const ModelSpec model_;
    std::atomic_bool stop_{false};
};

class SFacePrepareWorker : public QThread {
    Q_OBJECT
public:
    // model: the face-matching model to prepare (the default one when none
    // is given).
    explicit SFacePrepareWorker(QObject* parent = nullptr);
    explicit SFacePrepareWorker(ModelSpec model, QObject* parent = nullptr);
    void request_stop() { stop_ = true; }

Q_SIGNALS:
    void note(const QString& text);
    void finished_ok(const QString& path);
    void failed(const QString& message);

protected:
    void run() override;

private:
    const ModelSpec model_;
    std::atomic_bool stop_{false};
};

// The operator's text of the exception being handled (inside a catch block).
QString current_failure_text();

// model, whose downloads stop once stop holds.
ModelSpec stoppable(ModelSpec model, const std::atomic_bool& stop);

}  // namespace bc
