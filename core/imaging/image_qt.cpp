/*
 * Wraps a bc::Image's pixels in a borrowed QImage view and deep-copies it; an empty image gives a
 * null QImage, which the pixmap conversion passes on.
 */
#include "core/imaging/image_qt.h"

namespace bc {

QImage image_to_qimage(const Image& image) {
    if (image.empty()) return {};
    const QImage view(image.data(), image.width(), image.height(), static_cast<qsizetype>(image.stride()),
                      image.has_alpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return view.copy();  // owns its pixels, independent of the Image
}

QPixmap image_to_qpixmap(const Image& image) { return QPixmap::fromImage(image_to_qimage(image)); }

}  // namespace bc
