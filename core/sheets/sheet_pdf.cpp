// The print PDF of a native composite: one page at the canvas's exact
// physical size. Everything that is pixels in the composite (background,
// frames, portraits, and the logo with whatever captions lie under it) is one
// image at the canvas's resolution, exactly the pixels of the PNG (stored
// losslessly); the other captions and the title are vector text on top, in
// the stacking order of the composite. The file is PDF/A-1b, which tags its
// colours sRGB through an output intent and allows no transparency (hence the
// one flattened image).
//
// Each picture is not placed at its own resolution on purpose: the sheet's
// dpi is what the lab prints at, so a larger crop would only be thrown away by
// the lab's RIP; the flattened image is the same print as the JPEG, pixel for
// pixel (rounded corners and frame rings included, with no transparency), and
// its size is bounded by the canvas, not by the crops.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "core/base/errors.h"
#include "core/base/user_folder.h"
#include "core/sheets/sheet_scene.h"

namespace bc {

namespace {

// Qt writes a page's MediaBox in whole points ("/MediaBox [0 0 842.000000
// 595.000000]" for 841.92 x 595.2 pt). The exact size goes over it in place,
// each number in as many characters as Qt's, so that the offsets in the
// file's cross-reference table stay true. False when the box is not there as
// expected.
bool write_exact_media_box(QByteArray& pdf, double width_pt, double height_pt) {
    static const QByteArray start("/MediaBox [0 0 ");
    const qsizetype at = pdf.indexOf(start);
    if (at < 0 || pdf.indexOf(start, at + 1) >= 0) return false;
    qsizetype from = at + start.size();
    for (const double value : {width_pt, height_pt}) {
        qsizetype end = from;
        while (end < pdf.size() && (std::isdigit(static_cast<unsigned char>(pdf[end])) || pdf[end] == '.')) ++end;
        const qsizetype length = end - from;
        const int whole_digits = static_cast<int>(QByteArray::number(static_cast<qlonglong>(value)).size());
        const int decimals = static_cast<int>(length) - whole_digits - 1;
        if (length == 0 || decimals < 1) return false;
        // Cut, not rounded, so that the page never reaches past the canvas
        // (a reader that rounds the page up to whole pixels would add one).
        const double scale = std::pow(10.0, decimals);
        const QByteArray exact = QByteArray::number(std::floor(value * scale + 1e-6) / scale, 'f', decimals);
        if (exact.size() != length) return false;
        pdf.replace(from, length, exact);
        from = end + 1;
    }
    return true;
}

}  // namespace

void write_sheet_pdf(const SheetScene& scene, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    // The page is the canvas's physical size exactly. Qt lays pages out in
    // whole points: it gets the nearest whole-point size, the drawing is
    // moved to the top of the exact page (Qt puts the canvas's top edge at
    // its own page height), and the exact MediaBox is written over Qt's.
    const double pt_w = scene.width * 72.0 / scene.dpi;
    const double pt_h = scene.height * 72.0 / scene.dpi;
    const QPageLayout layout(QPageSize(QSizeF(pt_w, pt_h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);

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
        painter.translate(0, (writer.pageLayout().fullRectPoints().height() - pt_h) * per_point);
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
    QByteArray pdf = buffer.data();
    if (!write_exact_media_box(pdf, pt_w, pt_h))
        throw BrindlecastError(
            QStringLiteral("Cannot save the composite \u201c%1\u201d: the PDF's page size could not be set.")
                .arg(shown));

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ImageWriteError(
            QString("Cannot save the composite \u201c%1\u201d: the folder \u201c%2\u201d could not be "
                    "created (check that the drive is connected and that you may write there).")
                .arg(shown, QDir::toNativeSeparators(folder)));
    QString error;
    if (!write_file_atomically(path, pdf, &error))
        throw ImageWriteError(QString("Cannot save the composite \u201c%1\u201d: the file could not be written (the "
                                      "disk may be full or the folder read-only). %2")
                                  .arg(shown, error)
                                  .trimmed());
}

}  // namespace bc
