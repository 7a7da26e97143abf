#pragma once
// Analyses one retake for the Crops page off the GUI thread: its own copy of
// the portrait, already pointing at the new file, and of the settings; a
// fresh detector of its own. When the thread has finished, frame() holds what
// the analysis wrote and error() why it failed (empty on success); the page
// applies them to the live portrait on the GUI thread with take_frame, if the
// portrait is still there. A file that could not be read leaves a frame of
// size 0 x 0 (unread()).
//
// The worker must not be destroyed while it runs; its destructor waits.
#include <QString>
#include <QThread>

#include "core/crops/portrait_analysis.h"
#include "core/project/project.h"
#include "core/project/settings.h"

namespace bc {

class RetakeWorker : public QThread {
    Q_OBJECT
public:
    RetakeWorker(CropItem item, AppSettings settings, QObject* parent = nullptr);
    ~RetakeWorker() override;

    const QString& path() const { return item_.path; }
    // Valid once the thread has finished.
    const AnalysedFrame& frame() const { return frame_; }
    const QString& error() const { return error_; }
    bool unread() const { return frame_.img_w <= 0 || frame_.img_h <= 0; }

protected:
    void run() override;

private:
    CropItem item_;
    AppSettings settings_;
    AnalysedFrame frame_;
    QString error_;
};

}  // namespace bc
