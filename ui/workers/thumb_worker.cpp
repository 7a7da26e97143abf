#include "ui/workers/thumb_worker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "core/base/errors.h"
#include "core/crops/analysis_engine.h"
#include "core/imaging/image.h"
#include "core/imaging/image_qt.h"
#include "ui/theme/theme.h"

namespace bc {

int thumb_width(double aspect, int height) {
    const double w = double(height) * aspect;
    if (!(w >= 1.0)) return 1;  // also a NaN aspect
    return std::min(int(w), 100 * height);
}

namespace {

// The whole reduced picture, shrunk to fit w x h (never enlarged), centred
// on a w x h canvas of the theme's base colour; offsets rounded down.
QImage letterboxed(const Image& picture, int w, int h) {
    const double scale = std::min({double(w) / picture.width(), double(h) / picture.height(), 1.0});
    const int sw = std::clamp(int(picture.width() * scale), 1, w);
    const int sh = std::clamp(int(picture.height() * scale), 1, h);
    const QImage small = image_to_qimage(to_rgb(resample(picture, sw, sh)));
    QImage canvas(w, h, QImage::Format_RGB888);
    canvas.fill(theme::BENCH.base);
    const int ox = (w - sw) / 2;
    const int oy = (h - sh) / 2;
    for (int y = 0; y < sh; ++y) std::memcpy(canvas.scanLine(oy + y) + 3 * ox, small.constScanLine(y), size_t(3 * sw));
    return canvas;
}

}  // namespace

int thumb_source_side(const CropItem& item, double aspect, int height) {
    const int w = thumb_width(aspect, height);
    const double longer = std::max(item.img_w, item.img_h);
    if (longer <= 0) return THUMB_SOURCE_MAX;  // size unknown: the full reduction
    const Rect& r = item.rect;
    if (r.w <= 1.0 || r.h <= 1.0) return std::min(THUMB_SOURCE_MAX, 2 * std::max(w, height));
    // The crop keeps at least twice the thumbnail's pixels on each side.
    const double need = std::max(2.0 * height * longer / r.h, 2.0 * w * longer / r.w);
    return std::clamp(int(std::ceil(need)), std::min(2 * height, THUMB_SOURCE_MAX), THUMB_SOURCE_MAX);
}

QImage render_thumbnail(const CropItem& item, double aspect, int height) {
    const int w = thumb_width(aspect, height);
    const FitResult reduced = open_upright_reduced(item.path, thumb_source_side(item, aspect, height));
    const Rect crop = item.rect;  // one snapshot of the four values
    if (crop.w <= 1.0 || crop.h <= 1.0) return letterboxed(reduced.image, w, height);
    const Rect on_file = rect_on_image(crop, item.img_w, item.img_h, reduced.full_width, reduced.full_height);
    const Rect on_reduced{on_file.x * reduced.scale, on_file.y * reduced.scale, on_file.w * reduced.scale,
                          on_file.h * reduced.scale};
    return image_to_qimage(to_rgb(render_crop(reduced.image, on_reduced, w, height)));
}

ThumbWorker::ThumbWorker(std::vector<CropItem> items, double aspect, QObject* parent)
    : QThread(parent), items_(std::move(items)), aspect_(aspect) {}

ThumbWorker::ThumbWorker(const RefList<CropItem>& items, double aspect, QObject* parent)
    : QThread(parent), aspect_(aspect) {
    items_.reserve(items.size());
    for (const CropItem& item : items) items_.push_back(item);
}

ThumbWorker::ThumbWorker(const RefList<const CropItem>& items, double aspect, QObject* parent)
    : QThread(parent), aspect_(aspect) {
    items_.reserve(items.size());
    for (const CropItem& item : items) items_.push_back(item);
}

ThumbWorker::~ThumbWorker() {
    stop();
    wait();
}

int ThumbWorker::threads_used() const {
    int n = threads_ > 0 ? threads_ : std::min(QThread::idealThreadCount(), MAX_THREADS);
    n = std::min(n, int(items_.size()));
    return std::max(n, 1);
}

void ThumbWorker::render_from(std::atomic<int>& next) {
    for (;;) {
        if (stop_.load()) return;
        const int row = next.fetch_add(1);
        if (row >= int(items_.size())) return;
        QImage image;
        QString error;
        try {
            image = render_thumbnail(items_[size_t(row)], aspect_, height_);
        } catch (const BrindlecastError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        } catch (...) {
            error = QStringLiteral("The picture could not be read.");
        }
        // A stopped worker's last results are dropped here; the page also
        // tells a superseded worker's queued results apart.
        if (stop_.load()) return;
        if (!error.isEmpty() || image.isNull())
            Q_EMIT failed(row, error.isEmpty() ? QStringLiteral("The picture could not be read.") : error);
        else
            Q_EMIT ready(row, image);
    }
}

void ThumbWorker::run() {
    std::atomic<int> next{0};
    const int n = threads_used();
    // libvips' own pools shrink to this run's share of the cores while it
    // lasts, so n decodes at once do not each start a pool of every core.
    const ScopedThreadShare share(n);
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(n - 1));
    for (int i = 1; i < n; ++i) helpers.emplace_back([this, &next] { render_from(next); });
    render_from(next);
    for (std::thread& t : helpers) t.join();
}

}  // namespace bc
