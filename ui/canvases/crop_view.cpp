/*
 * Shows one portrait with its crop frame and lets the operator move, resize, zoom or nudge that
 * frame. Selecting an item takes a reduced preview from a shared least-recently-used cache;
 * painting fits it into the widget and shades what lies outside the frame. Frames are kept in
 * picture pixels, and a view transform derived from the current size converts them to and from
 * widget positions. Pointer, wheel and key input compute a new frame, write it straight into the
 * selected item and then signal the edit, a drag doing so once at its end. The item and the
 * settings are borrowed, so both must outlive their use here.
 */
#include "ui/canvases/crop_view.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QWheelEvent>

#include "core/base/errors.h"
#include "core/crops/crop_geometry.h"
#include "core/imaging/image.h"
#include "core/imaging/image_qt.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

// Darkening of the picture outside the frame, and the thirds lines.
constexpr int SHADE_ALPHA = 150;
// Alphas run to 255: 60 leaves the thirds about 24 % opaque, while 150 makes the shade about 59 %.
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

Rect as_rect(const QRectF& r) { return Rect{r.x(), r.y(), r.width(), r.height()}; }

Qt::CursorShape tool_cursor(const QString& tool) {
    if (tool == QLatin1String("scale")) return Qt::SizeFDiagCursor;
    if (tool == QLatin1String("zoom")) return Qt::SizeVerCursor;
    // Any other key, an unknown one included, gets the hand.
    return Qt::OpenHandCursor;
}

// Empties CACHE while the application object is destroyed, so no pixmap
// outlives the GUI it belongs to.
void clear_cache_at_exit() { CACHE.clear(); }

// Registers the clean-up once per application object, not once per loaded picture. Without an
// application nothing is registered, and a later call tries again.
void clear_cache_with_application() {
    static QCoreApplication* registered_for = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app != registered_for) {
        qAddPostRoutine(clear_cache_at_exit);
        registered_for = app;
    }
}

// Turns loading failures into text in the preview, so selecting a damaged file does not throw into
// the event loop.
_PreviewCache::Preview load_preview(const QString& path) {
    _PreviewCache::Preview preview;
    try {
        const FitResult reduced = open_upright_reduced(path, PREVIEW_MAX);
        preview.pixmap = image_to_qpixmap(reduced.image);
        preview.full_size = QSize(reduced.full_width, reduced.full_height);
        if (preview.pixmap.isNull())
            preview.error = QString("Cannot show the picture \u201c%1\u201d: it could not be turned into a preview.")
                                .arg(QFileInfo(path).fileName());
    } catch (const BrindlecastError& e) {
        preview.error = e.message();
    } catch (const std::exception& e) {
        preview.error =
            QString("Cannot open the picture \u201c%1\u201d: %2").arg(QFileInfo(path).fileName(), QString(e.what()));
    }
    // A preview with an error text carries no picture, even if the failure came after part of it
    // was filled in.
    if (!preview.error.isEmpty()) preview.pixmap = QPixmap();
    return preview;
}

}  // namespace

// ---------------------------------------------------------------------------
// Preview cache

_PreviewCache::Preview _PreviewCache::fetch(const QString& path) {
    // The index maps a path to its place in the list, whose front is the latest use. Splicing
    // moves the entry without invalidating the stored iterator, so the index needs no update.
    if (auto hit = index_.find(path); hit != index_.end()) {
        order_.splice(order_.begin(), order_, hit.value());
        return order_.front().preview;
    }
    Preview preview = load_preview(path);
    // Failures are not kept, so selecting the same path again makes a fresh attempt.
    if (!preview.error.isEmpty()) return preview;
    clear_cache_with_application();
    order_.push_front(Entry{path, preview});
    index_.insert(path, order_.begin());
    // The oldest entries leave first, from the index before the list because the path is read from
    // the entry. A limit of 0 evicts even the new entry, which is why the local copy is returned.
    // Treating a negative limit as 0 stops the loop at an empty list.
    while (int(order_.size()) > std::max(0, limit)) {
        index_.remove(order_.back().path);
        order_.pop_back();
    }
    return preview;
}

void _PreviewCache::clear() {
    index_.clear();
    order_.clear();
}

QStringList _PreviewCache::paths() const {
    QStringList out;
    for (const Entry& e : order_) out << e.path;
    return out;
}

// ---------------------------------------------------------------------------
// Canvas

CropView::CropView(const CropSettings& settings, QWidget* parent) : QWidget(parent), settings_(&settings) {
    setMinimumSize(CROP_VIEW_MIN_SIDE, CROP_VIEW_MIN_SIDE);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over a handle.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every paint covers the whole canvas
    setCursor(tool_cursor(tool_));
}

void CropView::set_settings(const CropSettings& settings) {
    // Keeps the address, not a copy: later changes to the caller's settings apply to the next drag
    // or reset.
    settings_ = &settings;
    update();
}

void CropView::set_item(CropItem* item) {
    item_ = item;
    // Drops a drag in progress, so it cannot carry on with the new item's frame; its release then
    // emits nothing.
    mode_.reset();
    pixmap_ = QPixmap();
    full_size_ = QSize();
    preview_error_.clear();
    // draw_picture() recognises its scaled copy by size alone, so a new picture of equal size
    // would otherwise appear as the old one.
    scaled_ = QPixmap();
    shaded_ = QPixmap();
    if (item_) {
        const _PreviewCache::Preview preview = CACHE.fetch(item_->path);
        pixmap_ = preview.pixmap;
        full_size_ = preview.full_size;
        preview_error_ = preview.error;
    }
    update();
}

void CropView::set_show_guides(bool on) {
    if (show_guides_ == on) return;
    show_guides_ = on;
    update();
}

void CropView::set_tool(const QString& key) {
    // A drag under way keeps the kind it was given at the press.
    tool_ = key;
    setCursor(tool_cursor(tool_));
}

QSizeF CropView::image_size() const {
    if (!item_) return QSizeF(0, 0);
    return picture_size(item_->img_w, item_->img_h, full_size_, pixmap_.size());
}

ViewTransform CropView::view_transform() const {
    // Fits the picture, not the frame, so the mapping stays steady while a frame is dragged. With
    // no picture to show, an empty size is passed.
    return ViewTransform::fit(picture_shown() ? image_size() : QSizeF(), QSizeF(size()));
}

Rect CropView::frame() const {
    if (!item_) return {};
    // An item without a crop is treated as framed by its whole picture, for example {0, 0, 400,
    // 500} for 400 x 500. The item itself is not changed until an edit starts from that frame.
    if (!item_->rect.absent()) return item_->rect;
    const QSizeF s = image_size();
    return Rect{0.0, 0.0, s.width(), s.height()};
}

bool CropView::picture_shown() const {
    if (!item_ || pixmap_.isNull()) return false;
    const QSizeF s = image_size();
    return s.width() > 0 && s.height() > 0;
}

void CropView::refresh() { update(); }

// Needs a selected item; the callers check that first. It does not emit edited(), which lets a
// drag update the frame on every move and signal once at the release.
void CropView::apply_frame(const Rect& rect) {
    item_->rect = rect;
    item_->manual = true;
    item_->analysed = true;
    // The rectangle is in pixels of the picture as read now; record that size
    // when the item has none, so later mappings (thumbnails, export) agree.
    if (item_->img_w <= 0 || item_->img_h <= 0) {
        const QSizeF s = image_size();
        item_->img_w = int(std::lround(s.width()));
        item_->img_h = int(std::lround(s.height()));
    }
    update();
}

void CropView::zoom(double factor) {
    // Turns away NaN, infinite, zero and negative factors before they can reach the stored
    // rectangle.
    if (!item_ || !std::isfinite(factor) || factor <= 0.0) return;
    const QSizeF s = image_size();
    if (s.width() <= 0 || s.height() <= 0) return;
    apply_frame(scale_rect(frame(), factor, s.width(), s.height()));
    Q_EMIT edited();
}

void CropView::reset() {
    if (!item_) return;
    // The item's reset takes the full settings; the crop part is the canvas's own and the rest
    // stay at their defaults.
    AppSettings settings;
    settings.crop = *settings_;
    item_->reset(settings);
    update();
    Q_EMIT edited();
}

// ---------------------------------------------------------------------------
// Painting

void CropView::draw_picture(QPainter& painter, const QRect& target, const QRectF& crop) {
    const qreal dpr = devicePixelRatioF();
    // Size in device pixels: a 300 x 200 target on a screen of ratio 2 needs a 600 x 400 copy to
    // stay sharp.
    const QSize want = (QSizeF(target.size()) * dpr).toSize();
    if (want.isEmpty()) return;
    // Shading a copy once gives the same pixels as shading on every repaint
    // (one colour at one alpha over the same picture) at the cost of a copy.
    const QColor shade = shade_colour();
    if (scaled_.isNull() || scaled_.size() != want) {
        // The target already has the picture's ratio apart from rounding. Keeping the ratio here
        // could give a size one pixel off want, and the copy would then be rebuilt at every paint.
        scaled_ = pixmap_.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(dpr);
        shaded_ = QPixmap();
    }
    // The colour used is remembered as well, so a changed shade rebuilds the copy even at the same
    // size.
    if (shaded_.isNull() || shaded_with_ != shade.rgba()) {
        shaded_ = scaled_.copy();
        shaded_.setDevicePixelRatio(dpr);
        QPainter over(&shaded_);
        // The copy carries the device ratio, so its painter works in logical units and the size is
        // divided back.
        over.fillRect(QRectF(QPointF(0, 0), QSizeF(want) / dpr), shade);
        shaded_with_ = shade.rgba();
    }
    painter.drawPixmap(target.topLeft(), shaded_);
    // The crop's part of the picture, unshaded, to whole widget pixels (the
    // 2-pixel outline covers the seam).
    const QRectF inside = crop.intersected(QRectF(target));
    if (inside.isEmpty()) return;
    // QRect's second corner is inclusive, hence the - 1: edges at 10.4 and 50.6 give columns 10 to
    // 50, 41 wide, ending just before the rounded edge 51.
    const QRect cut(QPoint(qRound(inside.left()), qRound(inside.top())),
                    QPoint(qRound(inside.right()) - 1, qRound(inside.bottom()) - 1));
    // A sliver can round to nothing: edges at 10.1 and 10.4 give width 0.
    if (cut.isEmpty()) return;
    // The source rectangle counts the copy's device pixels: at ratio 2, a cut starting 30 to the
    // right of the target reads from column 60.
    const QRect source((cut.topLeft() - target.topLeft()) * dpr, cut.size() * dpr);
    painter.drawPixmap(cut, scaled_, source);
}

void CropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_shown()) {
        painter.fillRect(rect(), theme::CANVAS);
        QFont hint_font(font().family());
        hint_font.setPointSizeF(HINT_POINT_SIZE);
        painter.setFont(hint_font);
        painter.setPen(theme::TEXT_DIM);
        painter.drawText(rect(), Qt::AlignCenter, HINT);
        if (item_ && !preview_error_.isEmpty()) {
            // A portrait is selected but its file cannot be shown: say why.
            const int line = painter.fontMetrics().height();
            // Starts one text line under the middle, clear of the centred hint: at height 300 and
            // line height 16, the top is 166.
            const QRect below = rect().adjusted(16, height() / 2 + line, -16, -8);
            painter.setPen(theme::WARN);
            painter.drawText(below, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, preview_error_);
        }
        return;
    }

    const QSizeF size = image_size();
    const ViewTransform view = view_transform();
    const QRectF image = view.to_widget(Rect{0.0, 0.0, size.width(), size.height()});
    const QRect target = image.toRect();
    const QRectF crop = view.to_widget(frame());
    // The canvas around the picture (the picture covers the rest).
    const QRegion around = QRegion(rect()).subtracted(QRegion(target));
    // The widget declares its paint opaque, so Qt does not clear it first and these margins must
    // be filled here.
    for (const QRect& r : around) painter.fillRect(r, theme::CANVAS);
    draw_picture(painter, target, crop);

    if (show_guides_) {
        painter.setPen(QPen(guide_colour(), 1));
        for (int i = 1; i <= 2; ++i) {
            // A crop from 90 with width 300 gets lines at 190 and 290.
            const double gx = crop.left() + crop.width() * i / 3.0;
            const double gy = crop.top() + crop.height() * i / 3.0;
            painter.drawLine(QPointF(gx, crop.top()), QPointF(gx, crop.bottom()));
            painter.drawLine(QPointF(crop.left(), gy), QPointF(crop.right(), gy));
        }
        // The dereference below relies on found() being true only for an item that has a head.
        if (item_->found()) {
            const Head& head = *item_->head;
            // cx is the middle of the head, so half the width is taken off: cx 200 and width 120
            // start the box at 140.
            const QRectF box = view.to_widget(Rect{head.cx - head.width / 2.0, head.top, head.width, head.height});
            painter.setPen(QPen(theme::GOOD, 1, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            if (head.has_eyes()) {
                // Just the height of the eye line is mapped; its ends come from the head box.
                const double ey = view.to_widget(QPointF(0.0, *head.eye_y)).y();
                painter.setPen(QPen(theme::ACCENT, 1));
                painter.drawLine(QPointF(box.left(), ey), QPointF(box.right(), ey));
            }
        }
    }

    painter.setPen(QPen(item_->manual ? theme::ACCENT : theme::TEXT, OUTLINE_WIDTH));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(crop);

    // Handles are sized in widget pixels, so they look the same at any picture scale.
    const double half = HANDLE / 2.0;
    for (const QPointF& corner : {crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight()})
        painter.fillRect(QRectF(corner.x() - half, corner.y() - half, HANDLE, HANDLE), theme::TEXT);
}

// ---------------------------------------------------------------------------
// Pointer and keys

void CropView::update_cursor(QPointF at) {
    // The picture is tested first, so no frame is mapped when there is nothing to grab.
    const bool on_handle = picture_shown() && handle_at(as_rect(view_transform().to_widget(frame())), at.x(), at.y(),
                                                        HANDLE) != HANDLE_NONE;
    setCursor(on_handle ? Qt::SizeFDiagCursor : tool_cursor(tool_));
}

void CropView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !picture_shown()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const ViewTransform view = view_transform();
    const QPointF at = event->position();
    const QPointF on_picture = view.to_picture(at);

    FrameDrag drag;
    // The frame at the press is kept for the whole drag. Each move computes from this start and
    // the grab point, not from the previous result, so rounding does not add up.
    drag.start = frame();
    // With the scale tool a press anywhere resizes by the bottom right corner. A tool other than
    // scale or zoom leaves the kind that FrameDrag starts with.
    if (tool_ == QLatin1String("scale")) {
        drag.kind = FrameDrag::Kind::RESIZE;
        drag.handle = HANDLE_BOTTOM_RIGHT;
    } else if (tool_ == QLatin1String("zoom")) {
        drag.kind = FrameDrag::Kind::ZOOM;
    }
    // Tested after the tool, so a handle under the pointer wins over whichever tool is active. The
    // test runs in widget pixels, which keeps the grab area constant.
    const int handle = handle_at(as_rect(view.to_widget(drag.start)), at.x(), at.y(), HANDLE);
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
    if (!picture_shown()) return;
    const QSizeF s = image_size();
    // Must use the same coordinates as the grab point stored at the press, or the first move would
    // make the frame jump.
    const QPointF p = mode_->kind == FrameDrag::Kind::ZOOM ? at : view_transform().to_picture(at);
    apply_frame(dragged_frame(*mode_, p.x(), p.y(), settings_->aspect, s.width(), s.height()));
    event->accept();
}

void CropView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mode_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the signal, so a listener finds the drag already finished.
    mode_.reset();
    setCursor(Qt::OpenHandCursor);
    event->accept();
    Q_EMIT edited();
}

void CropView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A purely sideways scroll has no vertical delta and goes to the base class.
    if (!picture_shown() || delta == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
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
    // Other keys, and arrows without a picture, go to the base class so that parents can still act
    // on them.
    if ((dx == 0 && dy == 0) || !picture_shown()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QSizeF s = image_size();
    const bool coarse = event->modifiers().testFlag(Qt::ShiftModifier);
    // Starts from frame(), so the first nudge of an item without a crop begins with the whole
    // picture. Each key press, repeats included, signals its own edit.
    apply_frame(nudged_frame(frame(), dx, dy, coarse, s.width(), s.height()));
    event->accept();
    Q_EMIT edited();
}

}  // namespace bc
