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
#include <vector>

#include <QDir>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "core/base/errors.h"
#include "core/sheets/sheet_scene.h"

namespace bc {

namespace {

const QByteArray MEDIA_BOX_START("/MediaBox [0 0 ");

// Where the one MediaBox of a written PDF starts, read back a piece at a time
// (the document is never held whole); -1 when there is none or more than one.
qint64 find_media_box(QIODevice& device) {
    constexpr qint64 PIECE = 1 << 20;
    const qint64 overlap = MEDIA_BOX_START.size() - 1;
    std::vector<qint64> found;
    qint64 offset = 0;  // of piece[0] in the file
    QByteArray piece;
    if (!device.seek(0)) return -1;
    while (!device.atEnd()) {
        const QByteArray more = device.read(PIECE);
        if (more.isEmpty()) return -1;
        piece += more;
        for (qsizetype at = piece.indexOf(MEDIA_BOX_START); at >= 0; at = piece.indexOf(MEDIA_BOX_START, at + 1))
            found.push_back(offset + at);
        const qsizetype keep = std::min<qsizetype>(overlap, piece.size());
        offset += piece.size() - keep;
        piece = piece.right(keep);
    }
    return found.size() == 1 ? found.front() : -1;
}

// Qt writes a page's MediaBox in whole points ("/MediaBox [0 0 842.000000
// 595.000000]" for 841.92 x 595.2 pt). Once the document is written, the
// exact size goes over it in place, each number in as many characters as
// Qt's, so that the offsets in the file's cross-reference table stay true.
// False when the box is not there as expected.
bool write_exact_media_box(QIODevice& device, double width_pt, double height_pt) {
    if (!device.isOpen() || device.isSequential() || !device.isReadable() || !device.isWritable()) return false;
    const qint64 at = find_media_box(device);
    if (at < 0) return false;
    const qint64 numbers_at = at + MEDIA_BOX_START.size();
    if (!device.seek(numbers_at)) return false;
    QByteArray box = device.read(64);
    qsizetype from = 0;
    for (const double value : {width_pt, height_pt}) {
        qsizetype end = from;
        while (end < box.size() && (std::isdigit(static_cast<unsigned char>(box[end])) || box[end] == '.')) ++end;
        const qsizetype length = end - from;
        if (end >= box.size()) return false;  // the number runs past what was read
        const int whole_digits = static_cast<int>(QByteArray::number(static_cast<qlonglong>(value)).size());
        const int decimals = static_cast<int>(length) - whole_digits - 1;
        if (length == 0 || decimals < 1) return false;
        // Cut, not rounded, so that the page never reaches past the canvas
        // (a reader that rounds the page up to whole pixels would add one).
        const double scale = std::pow(10.0, decimals);
        const QByteArray exact = QByteArray::number(std::floor(value * scale + 1e-6) / scale, 'f', decimals);
        if (exact.size() != length) return false;
        box.replace(from, length, exact);
        from = end + 1;
    }
    const QByteArray patched = box.left(from - 1);
    return device.seek(numbers_at) && device.write(patched) == patched.size() && device.seek(device.size());
}

}  // namespace

void write_sheet_pdf(const SheetScene& scene, const QImage& pictures, QIODevice& device, const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    // The page is the canvas's physical size exactly. Qt lays pages out in
    // whole points: it gets the nearest whole-point size, the drawing is
    // moved to the top of the exact page (Qt puts the canvas's top edge at
    // its own page height), and the exact MediaBox is written over Qt's.
    const double pt_w = scene.width * 72.0 / scene.dpi;
    const double pt_h = scene.height * 72.0 / scene.dpi;
    const QPageLayout layout(QPageSize(QSizeF(pt_w, pt_h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);

    {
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
        painter.translate(0, (writer.pageLayout().fullRectPoints().height() - pt_h) * per_point);
        // Lossless: the page holds the JPEG's very pixels, without a second
        // lossy encoding (Qt would otherwise write them as a JPEG of its own).
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.drawImage(QRectF(0, 0, scene.width, scene.height), pictures);
        paint_texts(painter, scene);
        if (!painter.end())
            throw ImageWriteError(QString("Cannot save the composite \u201c%1\u201d: the PDF could not be finished "
                                          "(the disk may be full).")
                                      .arg(shown));
    }
    if (!write_exact_media_box(device, pt_w, pt_h))
        throw BrindlecastError(
            QStringLiteral("Cannot save the composite \u201c%1\u201d: the PDF's page size could not be set.")
                .arg(shown));
}

}  // namespace bc
