#pragma once
// The pictures of the composite preview, the background and the logo,
// decoded off the GUI thread. A PictureWorker decodes one path on its own
// thread and hands the result back by decoded(), queued to the GUI thread.
//
// Backgrounds: the file opened upright and reduced to fit within a square of
// max_side pixels, its full pixel size kept. Decoded backgrounds are kept in
// a small cache shared by every worker, keyed by the path and the file's size
// and modification time, so ticking a box again, switching between classes or
// loading a preset does not decode the same file twice; a file changed on
// disk is decoded again. A missing or unreadable file decodes to no picture
// and a 1 x 1 size (the preview then shows no background, and the build
// places it as a square).
//
// Logos: opened as the build places them (upright, transparent margins
// trimmed, with alpha); a file the logo reader refuses is read as a plain
// picture; no picture when neither reads it.
//
// A decode cannot be interrupted: a superseded worker is left to finish and
// its result ignored; it must not be destroyed while it runs (its destructor
// waits).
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

struct DecodedPicture {
    QString path;
    QSize native{1, 1};  // full upright size; 1 x 1 when there is no picture
    QImage picture;      // null when there is no picture
};

// The preview of a background file (RGB, within max_side), decoded or taken
// from the cache.
DecodedPicture decode_background(const QString& path, int max_side);
// How many files decode_background has really decoded so far (cache misses).
int background_decode_count();
// A logo as the preview shows it (RGBA when it has transparency).
DecodedPicture decode_logo(const QString& path);

class PictureWorker : public QThread {
    Q_OBJECT
public:
    enum class Kind { Background, Logo };
    // max_side: the background preview's bound; logos are kept whole.
    PictureWorker(Kind kind, QString path, int max_side = 0, QObject* parent = nullptr);
    // Waits for the thread.
    ~PictureWorker() override;

    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }

Q_SIGNALS:
    void decoded(const QString& path, QSize native, const QImage& picture);

protected:
    void run() override;

private:
    Kind kind_;
    QString path_;
    int max_side_;
};

}  // namespace bc
