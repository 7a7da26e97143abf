#include "core/sheets/proof_pdf.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
#include "core/crops/analysis_engine.h"
#include "core/imaging/image_qt.h"
#include "core/project/scanner.h"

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

namespace {

// One portrait box of a page, in page pixels.
struct ProofBox {
    QRect rect;
    QString file;  // the crop file, decoded when the box shows on the page
    QString name;
    bool decode = false;
};

// What a page shows, worked out from its record before any crop is decoded.
struct ProofPagePlan {
    int width = 0;
    int height = 0;
    QString title;
    std::vector<ProofBox> boxes;  // in the record's order
};

using Pictures = std::vector<std::optional<QImage>>;  // one per box

std::optional<ProofPagePlan> plan_page(const json& job, int max_edge) {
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
    ProofPagePlan plan;
    plan.width = std::max(1, static_cast<int>(cw * scale));
    plan.height = std::max(1, static_cast<int>(ch * scale));

    if (const json* t = json_member(job, "title")) plan.title = text_member(*t, "text").trimmed();
    if (plan.title.isEmpty()) plan.title = text_member(job, "class").trimmed();

    const json* portraits = json_member(job, "portraits");
    if (!portraits || !portraits->is_array()) return plan;
    const QRect page_rect(0, 0, plan.width, plan.height);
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
        ProofBox box;
        box.rect = QRect(px(v[0]), px(v[1]), px(v[2]), px(v[3]));
        if (box.rect.width() < 2 || box.rect.height() < 2) continue;
        box.file = text_member(p, "file");
        box.name = text_member(p, "name").trimmed();
        // Nothing of a box wholly off the page shows; no need to decode it.
        box.decode = box.rect.intersects(page_rect);
        plan.boxes.push_back(std::move(box));
    }
    return plan;
}

std::optional<QImage> picture_of(const ProofBox& box) {
    if (!box.decode) return std::nullopt;
    return portrait_image(box.file, box.rect.width(), box.rect.height());
}

// The page raster: the pictures (decoded for the plan's boxes) pasted in
// order, a grey box where there is none, the names and the title.
Image paint_page(const ProofPagePlan& plan, const Pictures& pictures) {
    QImage page(plan.width, plan.height, QImage::Format_RGB888);
    page.fill(colour(PROOF_PAGE_COLOUR));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(proof_font());
    painter.setPen(colour(PROOF_TEXT_COLOUR));
    if (!plan.title.isEmpty()) draw_text_at(painter, 12, 8, first_chars(plan.title, PROOF_TITLE_CHARS));
    for (std::size_t i = 0; i < plan.boxes.size(); ++i) {
        const ProofBox& box = plan.boxes[i];
        if (pictures[i])
            painter.drawImage(box.rect.topLeft(), *pictures[i]);
        else
            painter.fillRect(box.rect, colour(PROOF_PLACEHOLDER_COLOUR));
        if (!box.name.isEmpty())
            draw_text_at(painter, box.rect.x(), std::min(plan.height - 14, box.rect.y() + box.rect.height() + 2),
                         first_chars(box.name, PROOF_NAME_CHARS));
    }
    painter.end();
    return Image::from_pixels(page.width(), page.height(), 3, page.constBits(),
                              static_cast<std::size_t>(page.bytesPerLine()));
}

// Pages decoded ahead of the one being painted, at most: enough to keep
// every core busy across a page change, few enough to hold little memory.
constexpr std::size_t PAGES_AHEAD = 3;

// Decodes the pictures of every plan's boxes and hands each page's pictures
// to on_page on this thread, in page order. With more than one thread the
// crops are decoded on a pool, running at most PAGES_AHEAD pages ahead of
// the page on_page has, while on_page paints; the pictures are the same
// whatever the number of threads. An exception from on_page stops the pool
// and goes on to the caller.
void decode_pages(const std::vector<ProofPagePlan>& plans, int threads,
                  const std::function<void(std::size_t page, Pictures& pictures)>& on_page) {
    struct Task {
        std::size_t page;
        std::size_t box;
    };
    std::vector<Task> tasks;
    std::vector<Pictures> pictures(plans.size());
    std::vector<std::size_t> remaining(plans.size(), 0);
    for (std::size_t p = 0; p < plans.size(); ++p) {
        pictures[p].resize(plans[p].boxes.size());
        for (std::size_t b = 0; b < plans[p].boxes.size(); ++b)
            if (plans[p].boxes[b].decode) {
                tasks.push_back({p, b});
                ++remaining[p];
            }
    }
    const int workers = std::min<int>(threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency())),
                                      int(tasks.size()));
    if (workers <= 1) {
        for (std::size_t p = 0; p < plans.size(); ++p) {
            for (std::size_t b = 0; b < plans[p].boxes.size(); ++b) pictures[p][b] = picture_of(plans[p].boxes[b]);
            on_page(p, pictures[p]);
            pictures[p].clear();
        }
        return;
    }

    // libvips' own pool lowered to the share of one worker meanwhile.
    const ScopedThreadShare share(workers);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;      // the next task to take
    std::size_t painting = 0;  // the page on_page has, or waits for
    bool stop = false;
    auto work = [&] {
        for (;;) {
            Task task{};
            {
                std::unique_lock lock(mutex);
                changed.wait(lock,
                             [&] { return stop || next >= tasks.size() || tasks[next].page < painting + PAGES_AHEAD; });
                if (stop || next >= tasks.size()) return;
                task = tasks[next++];
            }
            std::optional<QImage> picture;
            try {
                picture = picture_of(plans[task.page].boxes[task.box]);
            } catch (...) {
                picture.reset();  // a grey box, as for an unreadable file
            }
            {
                std::lock_guard lock(mutex);
                pictures[task.page][task.box] = std::move(picture);
                --remaining[task.page];
            }
            changed.notify_all();
        }
    };
    // jthreads: joined however this function is left; the stop below is
    // set first (it is destroyed before the pool).
    std::vector<std::jthread> pool;
    pool.reserve(std::size_t(workers));
    struct Stop {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        ~Stop() {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
        }
    };
    for (int w = 0; w < workers; ++w) pool.emplace_back(work);
    const Stop stop_on_exit{mutex, changed, stop};
    for (std::size_t p = 0; p < plans.size(); ++p) {
        Pictures page;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return remaining[p] == 0; });
            page = std::move(pictures[p]);
        }
        on_page(p, page);
        {
            std::lock_guard lock(mutex);
            painting = p + 1;
        }
        changed.notify_all();
    }
}

}  // namespace

std::optional<Image> render_proof_page(const json& job, int max_edge) {
    require_gui_application();
    const std::optional<ProofPagePlan> plan = plan_page(job, max_edge);
    if (!plan) return std::nullopt;
    std::optional<Image> page;
    decode_pages({*plan}, 0, [&](std::size_t, Pictures& pictures) { page = paint_page(*plan, pictures); });
    return page;
}

std::optional<QString> write_proof_pdf(const std::vector<json>& jobs, const QString& path, int max_edge, int threads) {
    require_gui_application();
    std::vector<ProofPagePlan> plans;
    for (const json& job : jobs) {
        const json* include = json_member(job, "include_in_proof");
        if (include && !json_truth(*include)) continue;
        if (std::optional<ProofPagePlan> plan = plan_page(job, max_edge)) plans.push_back(std::move(*plan));
    }
    // The document is made in memory and written in one step at the end, so
    // that a short write (full disk) is noticed, an earlier proof stays whole
    // on failure, and nothing is written when no page is drawn. The crops
    // are decoded on a pool a few pages ahead; pages are painted and written
    // here, one at a time, in order.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    decode_pages(plans, threads, [&](std::size_t index, Pictures& pictures) {
        const std::optional<Image> page = paint_page(plans[index], pictures);
        pictures.clear();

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
    });
    if (!writer) return std::nullopt;
    painter.end();
    writer.reset();
    buffer.close();

    QString error;
    mark_output_folder(QFileInfo(path).absolutePath());
    if (!write_file_atomically(path, buffer.data(), &error))
        throw BrindlecastError(
            QStringLiteral("Could not write the name-check proof %1: %2").arg(QDir::toNativeSeparators(path), error));
    return path;
}

}  // namespace bc
