// The print PDF of a native composite: one page at the canvas's physical
// size. Everything that is pixels in the composite (background, frames,
// portraits, and the logo with whatever captions lie under it) is one image
// at the canvas's full resolution, exactly the pixels of the PNG (stored losslessly); the other
// captions and the title are vector text on top, in the stacking order of
// the composite. The file is PDF/A-1b, which tags its colours sRGB through an
// output intent and allows no transparency (hence the one flattened image).
#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "core/base/errors.h"
#include "core/base/rounding.h"
#include "core/base/user_folder.h"
#include "core/sheets/sheet_scene.h"

namespace bc {

void write_sheet_pdf(const SheetScene& scene, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    // PDF pages are whole points here: the page is the nearest whole-point
    // size (within half a point of the canvas's physical size) and the canvas
    // is scaled by the tiny difference to fill it exactly.
    const double pt_w = scene.width * 72.0 / scene.dpi;
    const double pt_h = scene.height * 72.0 / scene.dpi;
    const QSize points(std::max(1, round_half_even_int(pt_w)), std::max(1, round_half_even_int(pt_h)));
    const QPageLayout layout(QPageSize(points, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Point);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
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
        const QImage base =
            paint_page(scene, PAINT_BACKGROUND | PAINT_PORTRAITS | PAINT_CAPTIONS_UNDER_LOGO | PAINT_LOGO);
        // Lossless: the page holds the JPEG's very pixels, without a second
        // lossy encoding (Qt would otherwise write them as a JPEG of its own).
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.drawImage(QRectF(0, 0, scene.width, scene.height), base);
        paint_scene(painter, scene, PAINT_CAPTIONS_CLEAR_OF_LOGO | PAINT_TITLE);
        painter.end();
    }
    buffer.close();

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ImageWriteError(
            QString("Cannot save the composite \u201c%1\u201d: the folder \u201c%2\u201d could not be "
                    "created (check that the drive is connected and that you may write there).")
                .arg(shown, QDir::toNativeSeparators(folder)));
    QString error;
    if (!write_file_atomically(path, buffer.data(), &error))
        throw ImageWriteError(QString("Cannot save the composite \u201c%1\u201d: the file could not be written (the "
                                      "disk may be full or the folder read-only). %2")
                                  .arg(shown, error)
                                  .trimmed());
}

}  // namespace bc
