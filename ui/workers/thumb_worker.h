#pragma once
// The thumbnail worker: renders the crop thumbnails of a list of portraits
// off the GUI thread, for the thumbnail column of the Crops page and the
// composite preview.
//
// It owns a copy of the items it was given (path, crop rectangle and stored
// size are read from that copy only), so the GUI thread may edit the live
// items meanwhile. The thread started by start() shares the list out to a
// few render threads of its own; every picture is opened shrunk on load
// (a large JPEG is never decoded at full size) and reduced only as far as
// its crop needs (thumb_source_side).
// Thumbnails arrive in roughly list order, not strictly.
//
// Signals (queued to the GUI thread): ready(row, image) per finished
// thumbnail, failed(row, message) per portrait that could not be rendered.
// After stop() no further portrait is started; those under way finish but
// are not signalled. The worker must not be destroyed while it runs: stop it
// and wait, or delete it once finished() has arrived.
#include <atomic>
#include <vector>

#include <QImage>
#include <QString>
#include <QThread>

#include "core/project/project.h"

namespace bc {

// Thumbnail height in pixels; the width is int(THUMB_H x aspect).
inline constexpr int THUMB_H = 132;
// Longer side of the reduction a thumbnail is cut from.
inline constexpr int THUMB_SOURCE_MAX = 900;
// Thumbnail width for a crop aspect (width / height) at a height, at least 1.
int thumb_width(double aspect, int height = THUMB_H);

// The longer side of the reduction an item's thumbnail is cut from: enough
// that its crop keeps at least twice the thumbnail's pixels on each side, at
// most THUMB_SOURCE_MAX (also when the stored size is unknown). A JPEG then
// decodes shrunk by 4 or 8 instead of 2. height: of the thumbnail.
int thumb_source_side(const CropItem& item, double aspect, int height = THUMB_H);

// The thumbnail of one portrait: its crop rendered at thumb_width x height
// from a thumb_source_side reduction (white where the frame leaves the
// picture), or for an empty crop the whole picture shrunk to fit and centred
// on a canvas of that size in the theme's base colour. An RGB QImage owning its pixels. Throws
// BrindlecastError (ImageReadError) when the file cannot be read.
QImage render_thumbnail(const CropItem& item, double aspect, int height = THUMB_H);

class ThumbWorker : public QThread {
    Q_OBJECT
public:
    // items: in row order; the worker keeps its own copy.
    ThumbWorker(std::vector<CropItem> items, double aspect, QObject* parent = nullptr);
    ThumbWorker(const RefList<CropItem>& items, double aspect, QObject* parent = nullptr);
    ThumbWorker(const RefList<const CropItem>& items, double aspect, QObject* parent = nullptr);
    // Stops (see stop()) and waits for the thread.
    ~ThumbWorker() override;

    // Render threads to use; 0 (the default): one per core, at most
    // MAX_THREADS and never more than there are items. Set before start().
    void set_threads(int threads) { threads_ = threads; }
    int threads() const { return threads_; }
    // Thumbnail height in pixels (THUMB_H unless set); set before start().
    void set_height(int height) { height_ = height; }
    // The render threads the run uses (or used).
    int threads_used() const;
    static constexpr int MAX_THREADS = 8;

    int count() const { return int(items_.size()); }
    double aspect() const { return aspect_; }

    // Asks the worker to end: no further portrait is started and none is
    // signalled any more. Safe from any thread; returns at once.
    void stop() { stop_.store(true); }
    bool stop_requested() const { return stop_.load(); }

Q_SIGNALS:
    void ready(int row, QImage image);
    void failed(int row, QString message);

protected:
    void run() override;

private:
    void render_from(std::atomic<int>& next);

    std::vector<CropItem> items_;
    double aspect_ = 0.8;
    int threads_ = 0;
    int height_ = THUMB_H;
    std::atomic<bool> stop_{false};
};

}  // namespace bc
