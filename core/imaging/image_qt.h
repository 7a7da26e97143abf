#pragma once
// bc::Image -> Qt, for the screen.
#include <QImage>
#include <QPixmap>

#include "core/imaging/image.h"

namespace bc {

// A QImage that owns a copy of the pixels: Format_RGB888 for an RGB image,
// Format_RGBA8888 for an RGBA one (so a logo keeps its transparency on
// screen). Safe on any thread; worker threads hand pictures over as QImage.
QImage image_to_qimage(const Image& image);
// The same as a QPixmap. GUI thread only.
QPixmap image_to_qpixmap(const Image& image);

}  // namespace bc
