/*
 * Decodes pictures into previews and keeps the recently used ones. A preview passes through two
 * stages: decode_preview makes an image without touching pixmaps, and from_decoded turns that into
 * a pixmap that insert can store. The store is a list in order of use, an index of iterators into
 * that list and a running byte count; the three must change together.
 */
#include "ui/canvases/preview_cache.h"

#include <algorithm>
#include <exception>

#include <QCoreApplication>
#include <QFileInfo>

#include "core/base/errors.h"
#include "core/imaging/image.h"
#include "core/imaging/image_qt.h"

namespace bc {
namespace {

// Empties CACHE while the application object is destroyed, so no pixmap
// outlives the GUI it belongs to.
void clear_cache_at_exit() { CACHE.clear(); }

void clear_cache_with_application() {
    // Qt runs a post routine once, as the application object goes away, so a later application
    // needs its own registration. Remembering the last one keeps repeated inserts from registering
    // again for the same object. With no application yet, nothing is registered and the next
    // insert tries again.
    static QCoreApplication* registered_for = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app != registered_for) {
        qAddPostRoutine(clear_cache_at_exit);
        registered_for = app;
    }
}

}  // namespace

DecodedPreview decode_preview(const QString& path) {
    DecodedPreview preview;
    try {
        const FitResult reduced = open_upright_reduced(path, PREVIEW_MAX);
        preview.image = image_to_qimage(reduced.image);
        preview.full_size = QSize(reduced.full_width, reduced.full_height);
        if (preview.image.isNull())
            preview.error = QString("Cannot show the picture \u201c%1\u201d: it could not be turned into a preview.")
                                .arg(QFileInfo(path).fileName());
    } catch (const BrindlecastError& e) {
        preview.error = e.message();
    } catch (const std::exception& e) {
        preview.error =
            QString("Cannot open the picture \u201c%1\u201d: %2").arg(QFileInfo(path).fileName(), QString(e.what()));
    } catch (...) {
        // Catches whatever is left, so that no exception escapes into the thread that decodes.
        preview.error = QString("Cannot open the picture \u201c%1\u201d.").arg(QFileInfo(path).fileName());
    }
    // A message and a picture are never returned together. The full size may still be set, when
    // the file opened but the conversion failed.
    if (!preview.error.isEmpty()) preview.image = QImage();
    return preview;
}

std::size_t pixmap_bytes(const QPixmap& pixmap) {
    if (pixmap.isNull()) return 0;
    // Depth is in bits, hence the division by 8: 1600 x 1200 at 32 bits is 7,680,000 bytes.
    // Widening before multiplying avoids int overflow, and shallow pixmaps count as at least one
    // byte a pixel.
    return std::size_t(pixmap.width()) * std::size_t(pixmap.height()) * std::size_t(std::max(8, pixmap.depth())) / 8;
}

_PreviewCache::Preview _PreviewCache::from_decoded(const DecodedPreview& decoded) {
    Preview preview;
    preview.full_size = decoded.full_size;
    preview.error = decoded.error;
    if (decoded.error.isEmpty()) preview.pixmap = QPixmap::fromImage(decoded.image);
    // Making the pixmap can fail even after a good decode. Setting a message here means a preview
    // has either pixels or an error.
    if (preview.error.isEmpty() && preview.pixmap.isNull())
        preview.error = QStringLiteral("The picture could not be turned into a preview.");
    return preview;
}

std::optional<_PreviewCache::Preview> _PreviewCache::find(const QString& path) {
    const auto hit = index_.find(path);
    if (hit == index_.end()) return std::nullopt;
    // Splicing relinks the node without copying it, so the iterators in the index stay valid.
    order_.splice(order_.begin(), order_, hit.value());
    return order_.front().preview;
}

void _PreviewCache::insert(const QString& path, const Preview& preview) {
    // Returns before the index is touched, so an older good entry for the same path stays.
    if (!preview.error.isEmpty() || preview.pixmap.isNull()) return;
    clear_cache_with_application();
    // The old entry goes first; otherwise the list would hold the path twice and its bytes would
    // be counted twice.
    if (auto old = index_.find(path); old != index_.end()) {
        bytes_ -= old.value()->bytes;
        order_.erase(old.value());
        index_.erase(old);
    }
    const std::size_t bytes = pixmap_bytes(preview.pixmap);
    order_.push_front(Entry{path, preview, bytes});
    index_.insert(path, order_.begin());
    bytes_ += bytes;
    trim();
}

void _PreviewCache::trim() {
    // A negative entry limit counts as zero and empties the store. The byte limit spares the last
    // entry: with a limit of 100, entries of 60 and 50 lose the older one, but a single entry of
    // 150 stays.
    while (!order_.empty() && (int(order_.size()) > std::max(0, limit) || (order_.size() > 1 && bytes_ > byte_limit))) {
        bytes_ -= order_.back().bytes;
        index_.remove(order_.back().path);
        order_.pop_back();
    }
}

_PreviewCache::Preview _PreviewCache::fetch(const QString& path) {
    if (std::optional<Preview> hit = find(path)) return *hit;
    const Preview preview = from_decoded(decode_preview(path));
    insert(path, preview);
    // A failed preview is returned with its message though insert refused it, so the next fetch
    // decodes that file again.
    return preview;
}

void _PreviewCache::clear() {
    index_.clear();
    order_.clear();
    bytes_ = 0;
}

QStringList _PreviewCache::paths() const {
    QStringList out;
    for (const Entry& e : order_) out << e.path;
    return out;
}

}  // namespace bc
