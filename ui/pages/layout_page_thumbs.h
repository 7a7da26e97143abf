#pragma once
// Crop thumbnails of the class the Composite page previews, made on a worker
// thread: each portrait's file is opened already reduced (shrink-on-load),
// its stored crop rectangle mapped onto the reduced picture and rendered at
// a small size. The worker owns copies of what it reads (path, stored size,
// rectangle) and hands each picture back as a QImage by ready(index, image),
// queued to the GUI thread. stop() is cooperative: the flag is looked at
// before each portrait. A portrait that cannot be read gets no thumbnail
// (the preview keeps its grey placeholder).
//
// The page reaches it only through start and stop and the ready signal, the
// shape of the Crops page's thumbnail worker, so it can be replaced by that
// worker once the two share one.
#include <atomic>
#include <vector>

#include <QImage>
#include <QString>
#include <QThread>

#include "core/base/rect.h"

namespace bc {

struct CropItem;

// What one thumbnail is made from.
struct ThumbJob {
    QString path;
    int img_w = 0;
    int img_h = 0;
    Rect rect;
};
ThumbJob thumb_job(const CropItem& item);

// The thumbnail of one crop at `height` pixels high and height x aspect
// wide; a null image when the file cannot be read or the rectangle is empty.
QImage render_thumb(const ThumbJob& job, double aspect, int height = 240);

class PreviewThumbLoader : public QThread {
    Q_OBJECT
public:
    PreviewThumbLoader(std::vector<ThumbJob> jobs, double aspect, QObject* parent = nullptr);
    void stop() { stop_ = true; }

Q_SIGNALS:
    void ready(int index, const QImage& image);

protected:
    void run() override;

private:
    std::vector<ThumbJob> jobs_;
    double aspect_ = 0.8;
    std::atomic<bool> stop_{false};
};

}  // namespace bc
