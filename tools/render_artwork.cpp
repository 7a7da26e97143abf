// Build-time tool: renders the artwork sources in resources/*.svg into the
// images the program loads at run time.
//
//   render_artwork png SOURCE.svg OUT.png WIDTH HEIGHT
//   render_artwork ico SOURCE.svg OUT.ico SIZE...
//
// The .ico holds one 32-bit image per size (BMP entries with alpha), which
// every reader of the format understands.
#include <cstdio>
#include <vector>

#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgRenderer>

namespace {

// Returns the exit status, so main() can report and leave in one statement.
int fail(const QString& message) {
    std::fprintf(stderr, "render_artwork: %s\n", qPrintable(message));
    return 1;
}

QImage render(QSvgRenderer& svg, int width, int height) {
    // Painted premultiplied, the format QPainter blends in, then converted to plain ARGB32, whose
    // straight alpha bmp_entry() reads as QRgb.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The drawing is stretched to the whole image: a width and height in another ratio than the
    // SVG's distort it.
    svg.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// One icon entry: BITMAPINFOHEADER, bottom-up BGRA rows, then an all-clear
// 1-bit AND mask (rows padded to 32 bits); the alpha channel carries the shape.
QByteArray bmp_entry(const QImage& image) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const int w = image.width();
    const int h = image.height();
    // Bytes in one mask row, rounded up to 4: width 16 gives 47 / 32 = 1 word, 4 bytes; width 48
    // gives 79 / 32 = 2 words, 8 bytes.
    const int mask_row = ((w + 31) / 32) * 4;
    // The header's height counts the colour and mask rows together, so 16 rows are written as 32.
    // The size field covers both blocks: 16 x 16 gives 1024 + 64 = 1088 bytes.
    out << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32) << quint32(0)
        << quint32(w * h * 4 + mask_row * h) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                << quint8(qAlpha(line[x]));
    }
    for (int i = 0; i < mask_row * h; ++i) out << quint8(0);
    return bytes;
}

QByteArray ico_file(const std::vector<QImage>& images) {
    std::vector<QByteArray> entries;
    for (const QImage& image : images) entries.push_back(bmp_entry(image));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size());
    // Pictures follow the 6-byte header and one 16-byte directory record each. With two images the
    // first starts at 38; if it is 16 x 16 (40 + 1088 = 1128 bytes), the second starts at 1166.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        // The size fields are single bytes, and the format writes 256 as 0.
        out << quint8(w >= 256 ? 0 : w) << quint8(h >= 256 ? 0 : h) << quint8(0) << quint8(0) << quint16(1)
            << quint16(32) << quint32(entries[i].size()) << offset;
        offset += quint32(entries[i].size());
    }
    // Raw, because streaming a QByteArray with << would put a length before its bytes and shift
    // every offset.
    for (const QByteArray& entry : entries) out.writeRawData(entry.constData(), int(entry.size()));
    return bytes;
}

// The target is replaced at commit(), which also fails after an earlier write error, so the result
// of write() needs no test of its own.
bool write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    return file.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return fail("usage: render_artwork png|ico SOURCE.svg OUT SIZE...");
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString source = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    QSvgRenderer svg(source);
    if (!svg.isValid()) return fail("cannot read " + source);

    std::vector<int> sizes;
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int n = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        // Checked before the mode, so a bad number is reported first whichever mode was given.
        if (!ok || n < 1 || n > 4096) return fail(QString("bad size '%1'").arg(argv[i]));
        sizes.push_back(n);
    }

    if (mode == "png") {
        if (sizes.size() != 2) return fail("png needs WIDTH HEIGHT");
        const QImage image = render(svg, sizes[0], sizes[1]);
        QSaveFile file(target);
        // If the encoder fails, commit() is not reached and a previous target stays as it was.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
            return fail("cannot write " + target);
        return 0;
    }
    if (mode == "ico") {
        std::vector<QImage> images;
        for (int n : sizes) images.push_back(render(svg, n, n));
        if (!write(target, ico_file(images))) return fail("cannot write " + target);
        return 0;
    }
    return fail("unknown mode " + mode);
}
