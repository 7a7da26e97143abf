#pragma once
// The crop canvas of the Crops page: one portrait's reduced preview with
// everything outside its crop frame darkened, rule-of-thirds lines, the
// measured head box and the eye line. The operator drags inside the frame to
// move it, drags a corner to resize it at the fixed aspect, scrolls or uses
// the zoom tool to make it tighter or looser, and nudges it with the arrow
// keys.
//
// Edits: the crop rectangle of the one CropItem it was handed (in pixels of
// the full-resolution upright picture), and that item's `manual` and
// `analysed` marks (and its stored size, when it had none). It never reaches
// for the project. Signal: edited() when an edit is finished (mouse released,
// key nudge, zoom step, reset); none while a drag is under way.
//
// Also home of the preview cache (CACHE) that the Crops page re-cuts its
// thumbnails from. GUI thread only.
#include <list>
#include <optional>

#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/base/rect.h"
#include "core/crops/frame_drag.h"
#include "core/project/project.h"
#include "core/project/settings.h"
#include "ui/canvases/view_transform.h"

namespace bc {

// Longest side of a preview, in pixels.
inline constexpr int PREVIEW_MAX = 1600;
// Side of a corner handle and the distance within which a press takes it, in
// widget pixels.
inline constexpr int HANDLE = 9;
// Smallest canvas.
inline constexpr int CROP_VIEW_MIN_SIDE = 320;

// A least-recently-used store of portrait previews, keyed by the file's path
// as text. A miss opens the file upright and shrunk on load to PREVIEW_MAX on
// its longer side (a large JPEG is never decoded at full size) on the calling
// thread, which must be the GUI thread. A file that cannot be read is not
// stored: its preview is empty and carries the operator's message, and the
// next request tries the file again.
class _PreviewCache {
public:
    struct Preview {
        QPixmap pixmap;   // at most PREVIEW_MAX on its longer side; null when the file could not be read
        QSize full_size;  // upright size of the file the preview was made from
        QString error;    // why the file could not be read (empty on success)
    };

    explicit _PreviewCache(int limit = 24) : limit(limit) {}

    int limit;  // entries held at most

    // The preview of path; a hit becomes the most recently used entry.
    QPixmap get(const QString& path) { return fetch(path).pixmap; }
    // The same, with the file's full size and any read error.
    Preview fetch(const QString& path);
    void clear();

    int size() const { return int(order_.size()); }
    bool contains(const QString& path) const { return index_.contains(path); }
    // The stored paths, most recently used first (does not touch the order).
    QStringList paths() const;

private:
    struct Entry {
        QString path;
        Preview preview;
    };
    std::list<Entry> order_;  // most recently used first
    QHash<QString, std::list<Entry>::iterator> index_;
};

// The one preview cache of the application (the canvas and the Crops page).
// It empties itself when the application object goes away.
inline _PreviewCache CACHE;

class CropView : public QWidget {
    Q_OBJECT
public:
    // The hint shown when there is no portrait (or no picture) to show.
    static inline const QString HINT = QStringLiteral("Select a learner to adjust the crop");

    // settings: the project's crop settings, read live (their aspect fixes the
    // frame's shape); they must outlive the canvas or be replaced with
    // set_settings first.
    explicit CropView(const CropSettings& settings, QWidget* parent = nullptr);

    void set_settings(const CropSettings& settings);
    const CropSettings& settings() const { return *settings_; }

    // Shows another portrait (nullptr: none) and loads its preview from
    // CACHE. The item must stay alive while it is shown; call set_item(nullptr)
    // before removing it.
    void set_item(CropItem* item);
    CropItem* item() const { return item_; }
    const QPixmap& pixmap() const { return pixmap_; }
    // Why the shown portrait's file could not be read; empty otherwise.
    const QString& preview_error() const { return preview_error_; }

    bool show_guides() const { return show_guides_; }
    void set_show_guides(bool on);

    // "move" (open hand), "scale" (diagonal resize cursor) or "zoom"
    // (vertical resize cursor); any other key is kept and acts as "move".
    const QString& tool() const { return tool_; }
    void set_tool(const QString& key);

    // The size the item's rectangle is measured in (see picture_size).
    QSizeF image_size() const;
    // Picture to widget for the current widget size.
    ViewTransform view_transform() const;
    // The frame as drawn and edited: the item's rectangle, or the whole
    // picture while that rectangle is empty (1 pixel or less wide or high).
    Rect frame() const;
    // A drag is under way.
    bool dragging() const { return mode_.has_value(); }

public Q_SLOTS:
    // Repaints after the rectangle was changed from outside.
    void refresh();
    // Scales the crop about its centre (below 1 tightens), keeps it inside
    // the picture, marks it hand edited and emits edited.
    void zoom(double factor);
    // Back to the automatic crop (the hand edit cleared), then edited.
    void reset();

Q_SIGNALS:
    void edited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The portrait's picture is on screen, so pointer and key edits apply.
    bool picture_shown() const;
    // Writes a new frame into the item and marks it edited by hand.
    void apply_frame(const Rect& rect);
    void update_cursor(QPointF at);
    // Draws the preview into target (widget pixels), shaded outside crop.
    void draw_picture(QPainter& painter, const QRect& target, const QRectF& crop);

    const CropSettings* settings_;
    CropItem* item_ = nullptr;
    QPixmap pixmap_;
    QSize full_size_;
    QString preview_error_;
    bool show_guides_ = true;
    QString tool_ = QStringLiteral("move");
    std::optional<FrameDrag> mode_;  // the drag in progress, with where it began and the frame then
    // The preview at its on-screen size, plain and shaded, remade when that
    // size or the shade changes, so a repaint during a drag only copies pixels.
    QPixmap scaled_;
    QPixmap shaded_;
    QRgb shaded_with_ = 0;
};

}  // namespace bc
