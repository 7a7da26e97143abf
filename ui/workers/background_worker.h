#pragma once
// The background picture of the composite preview, decoded off the GUI
// thread. A BackgroundWorker decodes one path on its own thread (the file
// opened upright and reduced to fit within a square of max_side pixels, its
// full pixel size kept) and hands the result back by decoded(), queued to the
// GUI thread. Decoded pictures are kept in a small cache shared by every
// worker, keyed by the path and the file's size and modification time, so
// ticking a box again, switching between classes or loading a preset does not
// decode the same file twice; a file changed on disk is decoded again.
//
// A missing or unreadable file decodes to no picture and a 1 x 1 size (the
// preview then shows no background, as the build places it as a square).
// The decode of a file cannot be interrupted: a superseded worker is left to
// finish and its result ignored; it must not be destroyed while it runs.
#include <QImage>
#include <QSize>
#include <QString>
#include <QThread>

#include "core/project/project.h"

namespace bc {

// The background a class's composite uses: its own when set, else the run's.
QString class_background(const ClassJob& job, const LayoutSettings& layout);

// The full, upright pixel size of a background file, from its header; 1 x 1
// when there is no path or the file cannot be read. File work: not on the GUI
// thread.
QSize background_pixel_size(const QString& path);

struct DecodedBackground {
    QString path;
    QSize native{1, 1};  // full upright size; 1 x 1 when there is no picture
    QImage preview;      // RGB, within max_side; null when there is no picture
};

// Decodes (or takes from the cache) the preview of a background file.
DecodedBackground decode_background(const QString& path, int max_side);
// How many files decode_background has really decoded so far (cache misses).
int background_decode_count();

class BackgroundWorker : public QThread {
    Q_OBJECT
public:
    BackgroundWorker(QString path, int max_side, QObject* parent = nullptr);
    // Waits for the thread.
    ~BackgroundWorker() override;

    const QString& path() const { return path_; }

Q_SIGNALS:
    void decoded(const QString& path, QSize native, const QImage& preview);

protected:
    void run() override;

private:
    QString path_;
    int max_side_;
};

}  // namespace bc
