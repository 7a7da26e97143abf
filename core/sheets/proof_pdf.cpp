#include "core/sheets/proof_pdf.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "core/base/errors.h"
#include "core/base/record_fields.h"
#include "core/base/rounding.h"
#include "core/base/user_folder.h"
#include "core/imaging/image_qt.h"

namespace bc {

namespace {

using json = nlohmann::ordered_json;

QColor colour(const std::array<std::uint8_t, 4>& c) { return QColor(c[0], c[1], c[2]); }

// A number of the record, truncated toward zero; none for anything that is
// not a finite number.
std::optional<double> number_of(const json& value) {
    if (!value.is_number()) return std::nullopt;
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

QString text_member(const json& object, const char* key) {
    const json* v = json_member(object, key);
    if (!v || !v->is_string()) return QString();
    return QString::fromStdString(v->get<std::string>());
}

// The first n characters (code points, not UTF-16 units).
QString first_chars(const QString& text, int n) {
    const QList<uint> ucs = text.toUcs4();
    if (ucs.size() <= n) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), n);
}

QFont proof_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// Text with its top-left corner at (x, y).
void draw_text_at(QPainter& painter, int x, int y, const QString& text) {
    const QFontMetrics metrics(painter.font());
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

void require_gui_application() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw BrindlecastError(QStringLiteral(
            "The name-check proof cannot be drawn here: the program was started without its graphical support."));
}

// The crop file resampled to w x h, or none when it is missing or unreadable.
std::optional<QImage> portrait_image(const QString& file, int w, int h) {
    if (file.isEmpty() || !QFileInfo(file).isFile()) return std::nullopt;
    try {
        // Boxes are far smaller than crop files: a JPEG is decoded already
        // reduced (to no less than twice the box), then resampled exactly.
        const FitResult opened = open_upright_reduced(file, 2 * std::max(w, h));
        const Image resampled = resample(to_rgb(opened.image), w, h);
        return image_to_qimage(resampled);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Image> render_proof_page(const json& job, int max_edge) {
    require_gui_application();
    const json* canvas = json_member(job, "canvas");
    double cw = 0.0;
    double ch = 0.0;
    if (canvas) {
        const json* w = json_member(*canvas, "w");
        const json* h = json_member(*canvas, "h");
        if (w) {
            const auto v = number_of(*w);
            if (!v) return std::nullopt;
            cw = std::trunc(*v);
        }
        if (h) {
            const auto v = number_of(*h);
            if (!v) return std::nullopt;
            ch = std::trunc(*v);
        }
    }
    if (cw < PROOF_MIN_CANVAS || ch < PROOF_MIN_CANVAS) return std::nullopt;

    const double edge = std::max(1, max_edge);
    const double scale = std::min(1.0, edge / std::max(cw, ch));
    const int page_w = std::max(1, static_cast<int>(cw * scale));
    const int page_h = std::max(1, static_cast<int>(ch * scale));

    QImage page(page_w, page_h, QImage::Format_RGB888);
    page.fill(colour(PROOF_PAGE_COLOUR));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(proof_font());
    painter.setPen(colour(PROOF_TEXT_COLOUR));

    QString title;
    if (const json* t = json_member(job, "title")) title = text_member(*t, "text").trimmed();
    if (title.isEmpty()) title = text_member(job, "class").trimmed();
    if (!title.isEmpty()) draw_text_at(painter, 12, 8, first_chars(title, PROOF_TITLE_CHARS));

    const json* portraits = json_member(job, "portraits");
    if (portraits && portraits->is_array()) {
        for (const json& p : *portraits) {
            const json* rect = json_member(p, "rect");
            if (!rect || !rect->is_array() || rect->size() < 4) continue;
            double v[4];
            bool numbers = true;
            for (int i = 0; i < 4; ++i) {
                const auto n = number_of((*rect)[static_cast<std::size_t>(i)]);
                if (!n) numbers = false;
                v[i] = n.value_or(0.0);
            }
            if (!numbers) continue;
            // Truncated toward zero, and kept inside what an int holds.
            const auto px = [&](double value) {
                return static_cast<int>(std::clamp(std::trunc(value * scale), -1.0e6, 1.0e6));
            };
            const int x = px(v[0]);
            const int y = px(v[1]);
            const int w = px(v[2]);
            const int h = px(v[3]);
            if (w < 2 || h < 2) continue;

            // Nothing of a box wholly off the page shows; no need to decode it.
            const bool visible = QRect(x, y, w, h).intersects(page.rect());
            std::optional<QImage> picture;
            if (visible) picture = portrait_image(text_member(p, "file"), w, h);
            if (picture)
                painter.drawImage(QPoint(x, y), *picture);
            else
                painter.fillRect(QRect(x, y, w, h), colour(PROOF_PLACEHOLDER_COLOUR));

            const QString name = text_member(p, "name").trimmed();
            if (!name.isEmpty())
                draw_text_at(painter, x, std::min(page_h - 14, y + h + 2), first_chars(name, PROOF_NAME_CHARS));
        }
    }
    painter.end();

    return Image::from_pixels(page.width(), page.height(), 3, page.constBits(),
                              static_cast<std::size_t>(page.bytesPerLine()));
}

std::optional<QString> write_proof_pdf(const std::vector<json>& jobs, const QString& path, int max_edge) {
    require_gui_application();
    // The document is made in memory and written in one step at the end, so
    // that a short write (full disk) is noticed, an earlier proof stays whole
    // on failure, and nothing is written when no page is drawn. Pages are
    // drawn one at a time: only one raster is held at once.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    for (const json& job : jobs) {
        const json* include = json_member(job, "include_in_proof");
        if (include && !json_truth(*include)) continue;
        const std::optional<Image> page = render_proof_page(job, max_edge);
        if (!page) continue;

        // PDF pages here are whole points; the raster fills the page, so a
        // page is within a third of a point of 120 pixels per inch.
        const QSize points(std::max(1, round_half_even_int(page->width() * 72.0 / PROOF_RESOLUTION)),
                           std::max(1, round_half_even_int(page->height() * 72.0 / PROOF_RESOLUTION)));
        const QPageLayout layout(QPageSize(points, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                                 QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        if (!writer) {
            writer = std::make_unique<QPdfWriter>(&buffer);
            writer->setResolution(PROOF_RESOLUTION);
            writer->setCreator(QStringLiteral("Brindlecast"));
            writer->setTitle(QStringLiteral("Name-check proof"));
            // PDF/A-1b carries an sRGB output intent: the page pictures are
            // sRGB (pictures are converted on opening) and print as such.
            writer->setPdfVersion(QPdfWriter::PdfVersion_A1b);
            writer->setPageLayout(layout);
            if (!painter.begin(writer.get()))
                throw BrindlecastError(
                    QStringLiteral("Could not write the name-check proof %1.").arg(QDir::toNativeSeparators(path)));
        } else {
            writer->setPageLayout(layout);
            writer->newPage();
        }
        const double per_point = double(PROOF_RESOLUTION) / 72.0;
        painter.drawImage(QRectF(0, 0, points.width() * per_point, points.height() * per_point),
                          image_to_qimage(*page));
    }
    if (!writer) return std::nullopt;
    painter.end();
    writer.reset();
    buffer.close();

    QString error;
    if (!write_file_atomically(path, buffer.data(), &error))
        throw BrindlecastError(
            QStringLiteral("Could not write the name-check proof %1: %2").arg(QDir::toNativeSeparators(path), error));
    return path;
}

}  // namespace bc
