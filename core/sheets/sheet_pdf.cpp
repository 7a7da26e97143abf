// The print PDF of a native composite: one page at the canvas's physical
// size. Everything that is pixels in the composite (background, frames,
// portraits, and the logo with whatever captions lie under it) is one image
// at the canvas's full resolution, stored losslessly; the other
// captions and the title are vector text on top, in the stacking order of
// the composite. The file is PDF/A-1b, which tags its colours sRGB through an
// output intent and allows no transparency (hence the one flattened image).
#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "core/base/errors.h"
#include "core/base/rounding.h"
#include "core/sheets/sheet_scene.h"

namespace bc {

void write_sheet_pdf(const SheetScene& scene, const QImage& pictures, QIODevice& device, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    // PDF pages are whole points here: the page is the nearest whole-point
    // size (within half a point of the canvas's physical size) and the canvas
    // is scaled by the tiny difference to fill it exactly.
    const double pt_w = scene.width * 72.0 / scene.dpi;
    const double pt_h = scene.height * 72.0 / scene.dpi;
    const QSize points(std::max(1, round_half_even_int(pt_w)), std::max(1, round_half_even_int(pt_h)));
    const QPageLayout layout(QPageSize(points, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Point);

    // Written straight to the device: the document is never held whole.
    QPdfWriter writer(&device);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setResolution(scene.dpi);
    writer.setCreator(QStringLiteral("Brindlecast"));
    writer.setTitle(scene.sheet);
    writer.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&writer))
        throw BrindlecastError(
            QStringLiteral("Cannot save the composite \u201c%1\u201d: the PDF could not be started.").arg(shown));
    const double per_point = scene.dpi / 72.0;
    painter.scale(points.width() * per_point / scene.width, points.height() * per_point / scene.height);
    // Lossless: the page holds the JPEG's very pixels, without a second
    // lossy encoding (Qt would otherwise write them as a JPEG of its own).
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QRectF(0, 0, scene.width, scene.height), pictures);
    paint_texts(painter, scene);
    if (!painter.end())
        throw ImageWriteError(QString("Cannot save the composite \u201c%1\u201d: the PDF could not be finished (the "
                                      "disk may be full).")
                                  .arg(shown));
}

}  // namespace bc
