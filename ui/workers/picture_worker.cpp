/*
 * Decodes backgrounds and logos for display and measures backgrounds, giving fallback values where
 * a picture cannot be read. Backgrounds go through a small cache shared by all threads and guarded
 * by a mutex; logos are decoded anew each time. PictureWorker runs one decode and sends its result
 * as a signal.
 */
#include "ui/workers/picture_worker.h"

#include <atomic>
#include <exception>
#include <list>
#include <mutex>

#include <QDateTime>
#include <QFileInfo>

#include "core/imaging/image.h"
#include "core/imaging/image_qt.h"

namespace bc {

namespace {

// A handful of previews (each at most 1400 x 1400 RGB, under 6 MB).
constexpr std::size_t CACHE_ENTRIES = 4;

// Size and modification time are part of the key, so an edited file misses its old entry, and each
// max_side has its own.
struct CacheKey {
    QString path;
    qint64 bytes = -1;
    QDateTime modified;
    int max_side = 0;
    bool operator==(const CacheKey&) const = default;
};

struct Cached {
    CacheKey key;
    DecodedPicture picture;
};

std::mutex cache_mutex;
std::list<Cached> cache;  // most recently used first
std::atomic<int> decodes{0};

}  // namespace

QString class_background(const ClassJob& job, const LayoutSettings& layout) {
    return job.background.trimmed().isEmpty() ? layout.background : job.background;
}

QSize background_pixel_size(const QString& path) {
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return {1, 1};
    try {
        const ImageSize s = read_upright_size(path);
        if (s.width > 0 && s.height > 0) return {s.width, s.height};
    } catch (const std::exception&) {
    }
    return {1, 1};
}

DecodedPicture decode_background(const QString& path, int max_side) {
    DecodedPicture out;
    out.path = path;
    const QFileInfo info(path);
    if (path.trimmed().isEmpty() || !info.isFile()) return out;
    const CacheKey key{info.absoluteFilePath(), info.size(), info.lastModified(), max_side};
    {
        // Held only for the search, so a slow decode does not block other threads. Two threads
        // that miss together both decode.
        const std::lock_guard lock(cache_mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->key == key) {
                // Moves the entry to the front without copying it or invalidating the iterator.
                cache.splice(cache.begin(), cache, it);
                out.native = it->picture.native;
                out.picture = it->picture.picture;
                return out;
            }
    }
    ++decodes;
    try {
        const FitResult fit = open_upright_reduced(path, max_side);
        out.native = QSize(fit.full_width, fit.full_height);
        out.picture = image_to_qimage(to_rgb(fit.image));
    } catch (const std::exception&) {
        // The failure is cached too, so an unreadable file is not decoded again until it changes
        // or its entry drops out.
        out.native = QSize(1, 1);
        out.picture = QImage();
    }
    const std::lock_guard lock(cache_mutex);
    cache.push_front({key, out});
    // The fifth entry pushes out the one unused for longest.
    if (cache.size() > CACHE_ENTRIES) cache.pop_back();
    return out;
}

int background_decode_count() { return decodes.load(); }

DecodedPicture decode_logo(const QString& path) {
    DecodedPicture out;
    out.path = path;
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return out;
    try {
        out.picture = image_to_qimage(open_logo(path));
    } catch (const std::exception&) {
        out.picture = QImage(path);  // a kind the logo reader refuses
    }
    if (!out.picture.isNull()) out.native = out.picture.size();
    return out;
}

PictureWorker::PictureWorker(Kind kind, QString path, int max_side, QObject* parent)
    : QThread(parent), kind_(kind), path_(std::move(path)), max_side_(max_side) {}

// run() uses the members, so destruction blocks until the thread has ended.
PictureWorker::~PictureWorker() { wait(); }

void PictureWorker::run() {
    const DecodedPicture d = kind_ == Kind::Logo ? decode_logo(path_) : decode_background(path_, max_side_);
    Q_EMIT decoded(d.path, d.native, d.picture);
}

}  // namespace bc
