#pragma once
// The previews of portraits the crop canvas shows and the Crops page re-cuts
// its thumbnails from: a least-recently-used store keyed by the file's path
// as text, holding at most `limit` previews and at most `byte_limit` bytes of
// pixels, whichever is reached first. A preview is the file opened upright
// and shrunk on load to PREVIEW_MAX on its longer side.
//
// The window fills the store through PreviewLoader (ui/workers), which decodes
// off the GUI thread; find and insert never decode. fetch and get decode on
// the calling thread on a miss: they serve tests and benchmarks only. A file
// that cannot be read is never stored. GUI thread only (pixmaps).
#include <cstddef>
#include <list>
#include <optional>

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace bc {

// Longest side of a preview, in pixels.
inline constexpr int PREVIEW_MAX = 1600;
// Entries and bytes of pixels held at most by default: 24 previews, and no
// more than 24 of 1600 x 1200 at four bytes a pixel.
inline constexpr int PREVIEW_CACHE_ENTRIES = 24;
inline constexpr std::size_t PREVIEW_CACHE_BYTES = std::size_t(24) * 1600 * 1200 * 4;

// A preview as decoded, before it becomes a pixmap: the picture (null when
// the file could not be read), the file's upright size, and the operator's
// message when it could not be read.
struct DecodedPreview {
    QImage image;
    QSize full_size;
    QString error;
};
// Opens path upright, shrunk on load to PREVIEW_MAX on its longer side (a
// large JPEG is never decoded at full size). Any thread; never throws.
DecodedPreview decode_preview(const QString& path);

class _PreviewCache {
public:
    struct Preview {
        QPixmap pixmap;   // at most PREVIEW_MAX on its longer side; null when the file could not be read
        QSize full_size;  // upright size of the file the preview was made from
        QString error;    // why the file could not be read (empty on success)
    };
    // The pixmap of a decoded preview (GUI thread).
    static Preview from_decoded(const DecodedPreview& decoded);

    explicit _PreviewCache(int limit = PREVIEW_CACHE_ENTRIES, std::size_t byte_limit = PREVIEW_CACHE_BYTES)
        : limit(limit), byte_limit(byte_limit) {}

    int limit;               // entries held at most
    std::size_t byte_limit;  // bytes of pixels held at most (the newest entry always stays)

    // The stored preview of path, which becomes the most recently used entry;
    // none on a miss. Never decodes.
    std::optional<Preview> find(const QString& path);
    // Stores a preview made elsewhere as the most recently used entry (a
    // preview with an error or without pixels is not stored), then drops the
    // least recently used entries beyond the limits.
    void insert(const QString& path, const Preview& preview);
    // find, and on a miss the file decoded on the calling thread and stored.
    // For tests and benchmarks; the window uses PreviewLoader.
    Preview fetch(const QString& path);
    QPixmap get(const QString& path) { return fetch(path).pixmap; }
    void clear();

    int size() const { return int(order_.size()); }
    std::size_t bytes() const { return bytes_; }
    bool contains(const QString& path) const { return index_.contains(path); }
    // The stored paths, most recently used first (does not touch the order).
    QStringList paths() const;

private:
    struct Entry {
        QString path;
        Preview preview;
        std::size_t bytes = 0;
    };
    void trim();

    std::list<Entry> order_;  // most recently used first
    QHash<QString, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
};

// The one preview cache of the application (the canvas and the Crops page).
// It is kept across classes and empties itself when the application object
// goes away.
inline _PreviewCache CACHE;

// Bytes of pixels a pixmap holds.
std::size_t pixmap_bytes(const QPixmap& pixmap);

}  // namespace bc
