/*
 * Analyses a private copy of the portrait and turns whatever analyse throws into error text, as an
 * exception must not leave a thread's run().
 */
#include "ui/workers/retake_worker.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"

namespace bc {

RetakeWorker::RetakeWorker(CropItem item, AppSettings settings, QObject* parent)
    : QThread(parent), item_(std::move(item)), settings_(std::move(settings)) {
    // Cleared because run() takes a frame from item_ even after a failure, which could otherwise
    // carry the earlier picture's head.
    item_.manual = false;
    item_.analysed = false;
    item_.head.reset();
}

RetakeWorker::~RetakeWorker() { wait(); }

void RetakeWorker::run() {
    try {
        item_.analyse(settings_);
    } catch (const BrindlecastError& e) {
        error_ = e.message();
    } catch (const std::exception& e) {
        error_ = QString::fromStdString(e.what());
    } catch (...) {
        error_ = QStringLiteral("The picture could not be read.");
    }
    frame_ = analysed_frame(item_);
    // unread() looks at frame_, so this follows its assignment; a more specific error is kept.
    if (error_.isEmpty() && unread()) error_ = QStringLiteral("The picture could not be read.");
}

}  // namespace bc
