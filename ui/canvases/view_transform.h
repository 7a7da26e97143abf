#pragma once
// Picture pixels (of the full-resolution upright image, whatever size the
// preview pixmap drawn for it has) to widget pixels and back: the picture
// fitted into the widget with a margin of 8 pixels on each side and centred.
// A value without a widget; the crop canvas rebuilds it whenever it paints or
// handles an event, so it always matches the widget's current size.
#include <algorithm>
#include <cmath>

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include "core/base/rect.h"

namespace bc {

struct ViewTransform {
    // Space kept free around the picture on each side, in widget pixels.
    static constexpr double MARGIN = 8.0;

    double scale = 1.0;  // widget pixels per picture pixel, always > 0
    QPointF offset;      // widget position of the picture's top-left corner

    // The picture fitted into the widget: scale = min((W - 16) / w,
    // (H - 16) / h), centred. A picture without a positive size keeps scale 1.
    // A widget too small to hold any of the picture (16 pixels or less in a
    // direction, 0 x 0 included) still gets a positive scale, the one that
    // draws the picture's longer side 1 pixel long, so mapping back never
    // divides by zero or flips the picture.
    static ViewTransform fit(QSizeF picture, QSizeF widget) {
        ViewTransform t;
        const double pw = picture.width(), ph = picture.height();
        if (pw > 0.0 && ph > 0.0 && std::isfinite(pw) && std::isfinite(ph)) {
            const double s = std::min((widget.width() - 2 * MARGIN) / pw, (widget.height() - 2 * MARGIN) / ph);
            t.scale = (std::isfinite(s) && s > 0.0) ? s : 1.0 / std::max(pw, ph);
        }
        const double w = pw > 0.0 ? pw : 0.0, h = ph > 0.0 ? ph : 0.0;
        t.offset = QPointF((widget.width() - w * t.scale) / 2.0, (widget.height() - h * t.scale) / 2.0);
        return t;
    }

    QPointF to_widget(QPointF p) const { return offset + p * scale; }
    QRectF to_widget(const Rect& r) const {
        return QRectF(to_widget(QPointF(r.x, r.y)), QSizeF(r.w * scale, r.h * scale));
    }
    QPointF to_picture(QPointF p) const { return (p - offset) / scale; }
    Rect to_picture(const QRectF& r) const {
        const QPointF p = to_picture(r.topLeft());
        return Rect{p.x(), p.y(), r.width() / scale, r.height() / scale};
    }
};

// The size a portrait's crop rectangle is measured in: the stored upright size
// (img_w x img_h) when both are positive, else the upright size of the file as
// read now (full), else the size of the pixmap on screen, else 0 x 0.
inline QSizeF picture_size(int img_w, int img_h, QSize full, QSize pixmap) {
    if (img_w > 0 && img_h > 0) return QSizeF(img_w, img_h);
    if (full.width() > 0 && full.height() > 0) return QSizeF(full);
    if (pixmap.width() > 0 && pixmap.height() > 0) return QSizeF(pixmap);
    return QSizeF(0, 0);
}

}  // namespace bc
