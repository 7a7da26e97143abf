/*
 * Shows one portrait's preview with its crop frame and turns pointer, wheel and arrow-key input
 * into new frame rectangles. show_item stores the lookup and the path, then takes the preview from
 * the cache or asks the loader, whose answer comes back through preview_loaded. The portrait is
 * looked up again at each use, so nothing here holds on to an item between events. Edits map
 * through view_transform where they need picture pixels and end in apply_frame, the single place
 * that writes the rectangle; the callers decide when edited is emitted.
 */
#include "ui/canvases/crop_view.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QWheelEvent>

#include "core/crops/crop_geometry.h"
#include "ui/theme/theme.h"
#include "ui/workers/preview_loader.h"

namespace bc {
namespace {

// Darkening of the picture outside the frame, and the thirds lines.
constexpr int SHADE_ALPHA = 150;
constexpr int GUIDE_ALPHA = 60;
constexpr double HINT_POINT_SIZE = 11.0;
constexpr int OUTLINE_WIDTH = 2;

// The theme publishes no pure black or white; its canvas colour (a near
// black) shades the picture and its text colour (a near white) draws the
// thirds, each at the alpha the canvas asks for.
QColor shade_colour() {
    QColor c = theme::CANVAS;
    c.setAlpha(SHADE_ALPHA);
    return c;
}
QColor guide_colour() {
    QColor c = theme::TEXT;
    c.setAlpha(GUIDE_ALPHA);
    return c;
}

// handle_at takes a Rect, while the view transform yields Qt rectangles in widget pixels.
Rect as_rect(const QRectF& r) { return Rect{r.x(), r.y(), r.width(), r.height()}; }

Qt::CursorShape tool_cursor(const QString& tool) {
    if (tool == QLatin1String("scale")) return Qt::SizeFDiagCursor;
    if (tool == QLatin1String("zoom")) return Qt::SizeVerCursor;
    return Qt::OpenHandCursor;
}

}  // namespace

// ---------------------------------------------------------------------------
// Canvas

CropView::CropView(const CropSettings& settings, QWidget* parent) : QWidget(parent), settings_(&settings) {
    setMinimumSize(CROP_VIEW_MIN_SIDE, CROP_VIEW_MIN_SIDE);
    // Arrow-key nudges need keyboard focus, which this policy grants by click as well as by Tab.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // change on hovering over a handle.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every paint covers the whole canvas
    setCursor(tool_cursor(tool_));
    loader_ = new PreviewLoader(this);
    connect(loader_, &PreviewLoader::loaded, this, &CropView::preview_loaded);
}

// Keeps only the address, so a later change of aspect is picked up by the next drag move. The
// portrait's present rectangle is left as it is.
void CropView::set_settings(const CropSettings& settings) {
    settings_ = &settings;
    update();
}

void CropView::set_item(CropItem* item) {
    show_item(item ? ItemLookup([item] { return item; }) : ItemLookup());
}

// Clears what belonged to the previous portrait before looking up the new one. A drag in progress
// is dropped without edited being emitted. On a cache hit the picture is ready on return and
// previewLoaded is not emitted.
void CropView::show_item(ItemLookup find) {
    find_item_ = std::move(find);
    mode_.reset();
    pixmap_ = QPixmap();
    full_size_ = QSize();
    preview_error_.clear();
    scaled_ = QPixmap();
    shaded_ = QPixmap();
    CropItem* shown = find_item_ ? find_item_() : nullptr;
    // A lookup that finds nothing now is forgotten, so a portrait that turns up later needs
    // another show_item call.
    if (!shown) find_item_ = nullptr;
    shown_path_ = shown ? shown->path : QString();
    // The path must be set by now, as take_preview and preview_loaded both go by it.
    if (shown && !take_preview()) loader_->request({shown_path_});
    update();
}

CropItem* CropView::item() const {
    CropItem* found = find_item_ ? find_item_() : nullptr;
    // Another file at the same place is another portrait.
    return found && found->path == shown_path_ ? found : nullptr;
}

QString CropView::shown_text() const {
    if (picture_shown()) return {};
    if (!item()) return HINT;
    return preview_error_.isEmpty() ? LOADING : preview_error_;
}

bool CropView::loading() const { return item() && pixmap_.isNull() && preview_error_.isEmpty(); }

bool CropView::take_preview() {
    const std::optional<_PreviewCache::Preview> preview = CACHE.find(shown_path_);
    if (!preview) return false;
    pixmap_ = preview->pixmap;
    full_size_ = preview->full_size;
    preview_error_.clear();
    // draw_picture compares only sizes, so a new picture with the same on-screen size would keep
    // showing the old pixels if these copies stayed.
    scaled_ = QPixmap();
    shaded_ = QPixmap();
    return true;
}

void CropView::preview_loaded(const QString& path, const QString& error) {
    // The loader also serves requests for neighbouring portraits, so answers for other paths are
    // ignored, as is a repeat for a picture already taken.
    if (!item() || path != shown_path_ || !pixmap_.isNull()) return;
    // The cache decides, and the error counts only on a miss. The stand-by text keeps
    // preview_error_ from staying empty, which would leave loading() true for good.
    if (!take_preview()) preview_error_ = error.isEmpty() ? QStringLiteral("The picture could not be read.") : error;
    update();
    Q_EMIT previewLoaded();
}

void CropView::set_show_guides(bool on) {
    if (show_guides_ == on) return;
    show_guides_ = on;
    update();
}

// A drag already begun keeps its kind, because the press copied it into mode_.
void CropView::set_tool(const QString& key) {
    tool_ = key;
    setCursor(tool_cursor(tool_));
}

QSizeF CropView::image_size() const {
    const CropItem* shown = item();
    if (!shown) return QSizeF(0, 0);
    return picture_size(shown->img_w, shown->img_h, full_size_, pixmap_.size());
}

// Worked out afresh from the present widget size on each call, so resizing the canvas leaves no
// stored mapping to update.
ViewTransform CropView::view_transform() const {
    return ViewTransform::fit(picture_shown() ? image_size() : QSizeF(), QSizeF(size()));
}

Rect CropView::frame() const {
    const CropItem* shown = item();
    if (!shown) return {};
    if (!shown->rect.absent()) return shown->rect;
    const QSizeF s = image_size();
    return Rect{0.0, 0.0, s.width(), s.height()};
}

bool CropView::picture_shown() const {
    if (pixmap_.isNull() || !item()) return false;
    const QSizeF s = image_size();
    return s.width() > 0 && s.height() > 0;
}

void CropView::refresh() { update(); }

// Stores the rectangle as given and emits nothing, so a drag can call it on every move and report
// one finished edit at release.
void CropView::apply_frame(const Rect& rect) {
    CropItem* shown = item();
    if (!shown) return;
    shown->rect = rect;
    shown->manual = true;
    shown->analysed = true;
    // The rectangle is in pixels of the picture as read now; record that size
    // when the item has none, so later mappings (thumbnails, export) agree.
    if (shown->img_w <= 0 || shown->img_h <= 0) {
        const QSizeF s = image_size();
        shown->img_w = int(std::lround(s.width()));
        shown->img_h = int(std::lround(s.height()));
    }
    update();
}

void CropView::zoom(double factor) {
    // A NaN, infinite, zero or negative factor is dropped here, before it can reach the stored
    // rectangle.
    if (!item() || !std::isfinite(factor) || factor <= 0.0) return;
    const QSizeF s = image_size();
    if (s.width() <= 0 || s.height() <= 0) return;
    apply_frame(scale_rect(frame(), factor, s.width(), s.height()));
    Q_EMIT edited();
}

void CropView::reset() {
    CropItem* shown = item();
    if (!shown) return;
    // The item's reset takes whole application settings, so default ones are built and only the
    // crop part is filled in from the project.
    AppSettings settings;
    settings.crop = *settings_;
    shown->reset(settings);
    update();
    Q_EMIT edited();
}

// ---------------------------------------------------------------------------
// Painting

void CropView::draw_picture(QPainter& painter, const QRect& target, const QRectF& crop) {
    const qreal dpr = devicePixelRatioF();
    // The cached copies are held in device pixels: a 600 x 400 target at a ratio of 2 needs 1200 x
    // 800. A change of screen ratio therefore remakes them too.
    const QSize want = (QSizeF(target.size()) * dpr).toSize();
    if (want.isEmpty()) return;
    // Shading a copy once gives the same pixels as shading on every repaint
    // (one colour at one alpha over the same picture) at the cost of a copy.
    const QColor shade = shade_colour();
    if (scaled_.isNull() || scaled_.size() != want) {
        scaled_ = pixmap_.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(dpr);
        shaded_ = QPixmap();
    }
    if (shaded_.isNull() || shaded_with_ != shade.rgba()) {
        shaded_ = scaled_.copy();
        shaded_.setDevicePixelRatio(dpr);
        QPainter over(&shaded_);
        // The painter works in logical units once the copy has its pixel ratio, so the size is
        // divided back: 1200 x 800 at 2 fills 600 x 400.
        over.fillRect(QRectF(QPointF(0, 0), QSizeF(want) / dpr), shade);
        shaded_with_ = shade.rgba();
    }
    painter.drawPixmap(target.topLeft(), shaded_);
    // The crop's part of the picture, unshaded, to whole widget pixels (the
    // 2-pixel outline covers the seam).
    const QRectF inside = crop.intersected(QRectF(target));
    if (inside.isEmpty()) return;
    // A QRect made from two points includes both corners, hence the minus one: edges at 10 and 110
    // give pixels 10 to 109, which is 100 wide.
    const QRect cut(QPoint(qRound(inside.left()), qRound(inside.top())),
                    QPoint(qRound(inside.right()) - 1, qRound(inside.bottom()) - 1));
    if (cut.isEmpty()) return;
    // The source is measured from the picture's own corner in device pixels: a cut at 80 in a
    // target starting at 50, at a ratio of 2, starts at 60.
    const QRect source((cut.topLeft() - target.topLeft()) * dpr, cut.size() * dpr);
    painter.drawPixmap(cut, scaled_, source);
}

void CropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_shown()) {
        // One line in place of the picture: the hint, the loading note, or
        // why the selected portrait's file cannot be shown.
        painter.fillRect(rect(), theme::CANVAS);
        QFont hint_font(font().family());
        hint_font.setPointSizeF(HINT_POINT_SIZE);
        painter.setFont(hint_font);
        const bool failed = item() && !preview_error_.isEmpty();
        painter.setPen(failed ? theme::WARN : theme::TEXT_DIM);
        painter.drawText(rect().adjusted(16, 8, -16, -8), Qt::AlignCenter | Qt::TextWordWrap, shown_text());
        return;
    }
    CropItem* shown = item();

    const QSizeF size = image_size();
    const ViewTransform view = view_transform();
    const QRectF image = view.to_widget(Rect{0.0, 0.0, size.width(), size.height()});
    // The picture is drawn to whole pixels while the frame keeps its fractions, so lines and
    // handles follow the exact rectangle.
    const QRect target = image.toRect();
    const QRectF crop = view.to_widget(frame());
    // The canvas around the picture (the picture covers the rest).
    const QRegion around = QRegion(rect()).subtracted(QRegion(target));
    // Qt does not clear an opaque-paint widget, so margins left unfilled here could show stale
    // pixels.
    for (const QRect& r : around) painter.fillRect(r, theme::CANVAS);
    draw_picture(painter, target, crop);

    if (show_guides_) {
        painter.setPen(QPen(guide_colour(), 1));
        for (int i = 1; i <= 2; ++i) {
            // A frame starting at 100 and 300 wide gets its upright lines at 200 and 300.
            const double gx = crop.left() + crop.width() * i / 3.0;
            const double gy = crop.top() + crop.height() * i / 3.0;
            painter.drawLine(QPointF(gx, crop.top()), QPointF(gx, crop.bottom()));
            painter.drawLine(QPointF(crop.left(), gy), QPointF(crop.right(), gy));
        }
        if (shown->found()) {
            const Head& head = *shown->head;
            // The head is stored by its centre and top: a centre of 200 and a width of 80 put the
            // left edge at 160.
            const QRectF box = view.to_widget(Rect{head.cx - head.width / 2.0, head.top, head.width, head.height});
            painter.setPen(QPen(theme::GOOD, 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            if (head.has_eyes()) {
                // Only the height matters here, so x is passed as 0; the line spans the head box
                // instead.
                const double ey = view.to_widget(QPointF(0.0, *head.eye_y)).y();
                painter.setPen(QPen(theme::ACCENT, 1));
                painter.drawLine(QPointF(box.left(), ey), QPointF(box.right(), ey));
            }
        }
    }

    // The outline colour tells a hand-edited frame from an automatic one.
    painter.setPen(QPen(shown->manual ? theme::ACCENT : theme::TEXT, OUTLINE_WIDTH));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(crop);

    const double half = HANDLE / 2.0;
    for (const QPointF& corner : {crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight()})
        painter.fillRect(QRectF(corner.x() - half, corner.y() - half, HANDLE, HANDLE), theme::TEXT);
}

// ---------------------------------------------------------------------------
// Pointer and keys

void CropView::update_cursor(QPointF at) {
    // The test is made in widget pixels, so a handle is as easy to hit on a large picture as on a
    // small one.
    const bool on_handle = picture_shown() && handle_at(as_rect(view_transform().to_widget(frame())), at.x(), at.y(),
                                                        HANDLE) != HANDLE_NONE;
    setCursor(on_handle ? Qt::SizeFDiagCursor : tool_cursor(tool_));
}

// Records the frame and the grab point as the drag's fixed start. With the scale tool a press
// anywhere resizes from the bottom right corner.
void CropView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !picture_shown()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const ViewTransform view = view_transform();
    const QPointF at = event->position();
    const QPointF on_picture = view.to_picture(at);

    FrameDrag drag;
    drag.start = frame();
    if (tool_ == QLatin1String("scale")) {
        drag.kind = FrameDrag::Kind::RESIZE;
        drag.handle = HANDLE_BOTTOM_RIGHT;
    } else if (tool_ == QLatin1String("zoom")) {
        drag.kind = FrameDrag::Kind::ZOOM;
    }
    const int handle = handle_at(as_rect(view.to_widget(drag.start)), at.x(), at.y(), HANDLE);
    // A corner handle wins over the chosen tool, so this test comes after the tool has set the
    // kind.
    if (handle != HANDLE_NONE) {
        drag.kind = FrameDrag::Kind::RESIZE;
        drag.handle = handle;
    }
    // A zoom drag measures the pointer's travel on screen, the others on the picture.
    const QPointF grab = drag.kind == FrameDrag::Kind::ZOOM ? at : on_picture;
    drag.grab_x = grab.x();
    drag.grab_y = grab.y();
    mode_ = drag;
    event->accept();
}

void CropView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!mode_) {
        update_cursor(at);
        QWidget::mouseMoveEvent(event);
        return;
    }
    // If the portrait vanishes during a drag, moves do nothing, and the drag itself lasts until
    // release or the next show_item.
    if (!picture_shown()) return;
    const QSizeF s = image_size();
    const QPointF p = mode_->kind == FrameDrag::Kind::ZOOM ? at : view_transform().to_picture(at);
    // Each move is computed from the frame at the press, not from the last one, so rounding does
    // not build up along the way.
    apply_frame(dragged_frame(*mode_, p.x(), p.y(), settings_->aspect, s.width(), s.height()));
    event->accept();
}

void CropView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mode_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Ended before the signal goes out, so slots on edited see dragging() as false.
    mode_.reset();
    setCursor(Qt::OpenHandCursor);
    event->accept();
    Q_EMIT edited();
}

void CropView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A purely sideways scroll has no vertical delta and is left to the base class.
    if (!picture_shown() || delta == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    // zoom emits edited itself, so each wheel step counts as a finished edit.
    zoom(wheel_zoom_factor(delta));
}

void CropView::keyPressEvent(QKeyEvent* event) {
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        break;
    }
    // Other keys go to the base class, which lets the parent widgets have them.
    if ((dx == 0 && dy == 0) || !picture_shown()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QSizeF s = image_size();
    const bool coarse = event->modifiers().testFlag(Qt::ShiftModifier);
    apply_frame(nudged_frame(frame(), dx, dy, coarse, s.width(), s.height()));
    event->accept();
    // Auto-repeat sends further key presses, so holding an arrow emits edited for each nudge.
    Q_EMIT edited();
}

}  // namespace bc
