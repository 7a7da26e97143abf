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
// for the project. Signals: edited() when an edit is finished (mouse released,
// key nudge, zoom step, reset), none while a drag is under way;
// previewLoaded() when a preview that was being decoded arrived or failed.
//
// Previews come from CACHE (ui/canvases/preview_cache.h); one that is not
// there yet is decoded by the canvas's PreviewLoader off the GUI thread while
// the canvas says it is loading the picture. GUI thread only.
//
// The portrait is reached through a lookup the owner hands over (show_item):
// the canvas asks it for the item every time it needs it and shows nothing
// when it finds none, so a portrait that left the project never leaves the
// canvas holding a dangling reference.
#include <functional>
#include <optional>

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/base/rect.h"
#include "core/crops/frame_drag.h"
#include "core/project/project.h"
#include "core/project/settings.h"
#include "ui/canvases/preview_cache.h"
#include "ui/canvases/view_transform.h"

namespace bc {

// Side of a corner handle and the distance within which a press takes it, in
// widget pixels.
inline constexpr int HANDLE = 9;
// Smallest canvas.
inline constexpr int CROP_VIEW_MIN_SIDE = 320;

class PreviewLoader;

class CropView : public QWidget {
    Q_OBJECT
public:
    // The hint shown when there is no portrait to show.
    static inline const QString HINT = QStringLiteral("Select a learner to adjust the crop");
    // Shown while the portrait's preview is being decoded.
    static inline const QString LOADING = QStringLiteral("Loading the picture\u2026");
    // Finds the portrait to show, or nullptr when it is gone.
    using ItemLookup = std::function<CropItem*()>;

    // settings: the project's crop settings, read live (their aspect fixes the
    // frame's shape); they must outlive the canvas or be replaced with
    // set_settings first.
    explicit CropView(const CropSettings& settings, QWidget* parent = nullptr);

    void set_settings(const CropSettings& settings);
    const CropSettings& settings() const { return *settings_; }

    // Shows another portrait (nullptr: none). Its preview comes from CACHE,
    // or, when it is not there, from the loader (until then the canvas shows
    // LOADING and takes no edits). With set_item the item must stay alive
    // while it is shown; show_item asks find for it at every use instead, and
    // the portrait it returns must keep the path it had when it was shown.
    void set_item(CropItem* item);
    void show_item(ItemLookup find);
    // The portrait shown, found now (nullptr: none, or gone).
    CropItem* item() const;
    const QPixmap& pixmap() const { return pixmap_; }
    // Why the shown portrait's file could not be read; empty otherwise.
    const QString& preview_error() const { return preview_error_; }
    // The shown portrait's preview is still being decoded.
    bool loading() const;
    // The text drawn in place of the picture (empty while the picture shows):
    // HINT without a portrait, LOADING while its preview is decoded, else
    // why its file cannot be shown.
    QString shown_text() const;
    // The loader the canvas fills CACHE with; the page asks it for the
    // neighbours of the shown portrait too.
    PreviewLoader* loader() const { return loader_; }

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
    // The shown portrait's preview arrived from the loader, or its file could
    // not be read (preview_error then says why).
    void previewLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A preview arrived in CACHE (or could not be made).
    void preview_loaded(const QString& path, const QString& error);
    // Takes the shown portrait's preview from CACHE; false on a miss.
    bool take_preview();
    // The portrait's picture is on screen, so pointer and key edits apply.
    bool picture_shown() const;
    // Writes a new frame into the item and marks it edited by hand.
    void apply_frame(const Rect& rect);
    void update_cursor(QPointF at);
    // Draws the preview into target (widget pixels), shaded outside crop.
    void draw_picture(QPainter& painter, const QRect& target, const QRectF& crop);

    const CropSettings* settings_;
    ItemLookup find_item_;
    QString shown_path_;  // the file of the portrait shown, as it was when shown
    PreviewLoader* loader_ = nullptr;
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
