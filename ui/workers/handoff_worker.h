#pragma once
// The second half of a composite build, on its own thread: hands the runner
// script to Photoshop (run_script) and waits until Photoshop confirms, fails
// or times out. Reads nothing but the runner path it was given.
//
// Signals (queued to the GUI thread): status(text) for each progress line of
// the handoff, then done(result), or failed(text): a PhotoshopError's own
// text, any other error as "Could not start Photoshop: {error}".
#include <QString>
#include <QThread>

#include "bridge/photoshop_handoff.h"

namespace bc {

class HandoffWorker : public QThread {
    Q_OBJECT
public:
    explicit HandoffWorker(QString runner, QObject* parent = nullptr);

Q_SIGNALS:
    void status(const QString& text);
    void done(const bc::HandoffResult& result);
    void failed(const QString& error);

protected:
    void run() override;

private:
    QString runner_;
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::HandoffResult)
