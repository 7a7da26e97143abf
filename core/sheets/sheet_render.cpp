/*
 * Turns a class's job record, given as JSON, into a composite image and its JPEG, PNG and PDF
 * files. build_sheet_scene first reads the record into a SheetScene and checks the canvas, the
 * fonts and the picture headers, so that unusable input stops a sheet before anything is painted.
 * paint_pictures then opens one picture at a time, draws it and stores its final edges in the
 * scene; paint_texts needs the logo's edges and therefore has to run afterwards. render_one leases
 * memory, writes the files under temporary names and moves them into place at the end.
 * render_sheets shares the records out among worker threads, which draw on one common memory
 * budget.
 */
#include "core/sheets/sheet_render.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>

#include "core/base/errors.h"
#include "core/base/memory_budget.h"
#include "core/base/record_fields.h"
#include "core/base/user_folder.h"
#include "core/imaging/image_qt.h"
#include "core/imaging/image_vips.h"
#include "core/sheets/photoshop_fonts.h"
#include "core/sheets/sheet_scene.h"
#include "core/sheets/sheet_targets.h"
#include "core/sheets/sheets_internal.h"

namespace bc {

using json = nlohmann::ordered_json;
using vips::VImage;

namespace {

// ---------------------------------------------------------------------------
// Reading the record the way the composing script reads it.

// A rectangle in canvas pixels.
struct Box {
    // Positions stay fractional here; snapped_edges turns them into whole pixels. x and y are the
    // top-left corner, and y grows downwards.
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

// A value that is not an object gives null instead of reaching json_member, so the readers below
// can be pointed at a malformed record and fall back to their defaults.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    return json_member(object, key);
}

// The member when it is a JSON object, else an empty object.
const json& object_member(const json& object, const char* key) {
    // The empty object is static because the function returns a reference, which must outlive the
    // call. A member of the wrong type, such as a list where an object belongs, reads as empty, so
    // that the lookups in it give their fallbacks.
    static const json EMPTY = json::object();
    const json* v = member(object, key);
    return v && v->is_object() ? *v : EMPTY;
}

// A finite number, or the fallback (booleans, null, blank text and anything
// that is no number give the fallback).
double number(const json* value, double fallback) {
    if (!value || value->is_null() || value->is_boolean()) return fallback;
    if (value->is_number()) {
        // The JSON number may have been stored as an integer or a float; both are read as double.
        // A value that is not finite is replaced, so the geometry further on does not have to deal
        // with infinities.
        const double d = value->get<double>();
        return std::isfinite(d) ? d : fallback;
    }
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>()).trimmed();
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok && std::isfinite(d) ? d : fallback;
    }
    return fallback;
}

double number(const json& object, const char* key, double fallback) { return number(member(object, key), fallback); }

QString text(const json* value) {
    if (!value || value->is_null()) return QString();
    // A value that json_to_text cannot turn into text is tried as a boolean and otherwise reads as
    // empty, so a caller cannot tell it from an absent one.
    if (auto t = json_to_text(*value)) return *t;
    if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
    return QString();
}

QString text(const json& object, const char* key) { return text(member(object, key)); }

QStringList text_list(const json* value) {
    QStringList list;
    if (!value || !value->is_array()) return list;
    for (const json& v : *value) list << text(&v);
    return list;
}

std::optional<Box> rect_from(const json* list) {
    if (!list || !list->is_array() || list->size() < 4) return std::nullopt;
    // NAN serves as the fallback to tell a bad entry from a true 0: one unreadable number makes
    // the whole rectangle absent instead of moving it to the canvas edge. Entries after the fourth
    // are ignored.
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        v[i] = number(&(*list)[i], NAN);
        if (std::isnan(v[i])) return std::nullopt;
    }
    return Box{v[0], v[1], v[2], v[3]};
}

// A rectangle 1 pixel or less wide or high marks an empty place.
bool usable(const std::optional<Box>& r) { return r && r->w > 1 && r->h > 1; }

// Whole pixels, halves to the even neighbour.
double round_px(double value) {
    // Works from the floor, so negative values follow the same rule: 2.5 gives 2, 3.5 gives 4 and
    // -1.5 gives -2. std::round would take halves away from zero and shift edges by a pixel
    // against the script's.
    const double floor = std::floor(value);
    const double rest = value - floor;
    if (rest > 0.5) return floor + 1;
    if (rest < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
}

// Edges on whole pixels, each rounded on its own (never less than 1 pixel
// apart), as the script snaps every layer it places.
struct Edges {
    double left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return static_cast<int>(right - left); }
    int height() const { return static_cast<int>(bottom - top); }
};

Edges snapped_edges(const Box& r) {
    // Far-off positions are limited to ten million pixels either way, so that the later casts to
    // int stay in range.
    auto bounded = [](double v) { return std::clamp(v, -1.0e7, 1.0e7); };
    // The right edge is rounded from x + w, not from a rounded width, so two rectangles that share
    // an edge still meet. With x 10.4 and w 5.2 the edges are 10 and 16 (from 15.6), a width of 6
    // although w alone would round to 5.
    Edges e{round_px(bounded(r.x)), round_px(bounded(r.y)), round_px(bounded(r.x + r.w)), round_px(bounded(r.y + r.h))};
    if (e.right - e.left < 1) e.right = e.left + 1;
    if (e.bottom - e.top < 1) e.bottom = e.top + 1;
    return e;
}

std::optional<QColor> colour_from(const QString& hex) {
    static const QRegularExpression pattern(QStringLiteral("^#?([0-9a-fA-F]{6}|[0-9a-fA-F]{3})$"));
    const auto match = pattern.match(hex.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    QString digits = match.captured(1);
    // The short form doubles each digit, so "f80" becomes "ff8800".
    if (digits.size() == 3) digits = QString("%1%1%2%2%3%3").arg(digits[0]).arg(digits[1]).arg(digits[2]);
    return QColor(QStringLiteral("#") + digits);
}

// Where a box of box_w x box_h lies at one of the nine anchors.
Box anchor_box(const QString& anchor, double offset_x_pct, double offset_y_pct, double margin_pct, double canvas_w,
               double canvas_h, double box_w, double box_h) {
    // An anchor reads "vertical-horizontal", as in "bottom-right". A missing or unknown word
    // centres that axis, so "center" alone centres both.
    const QStringList words = anchor.trimmed().toLower().split('-');
    const QString vertical = words.value(0);
    const QString horizontal = words.size() > 1 ? words[1] : QString();
    // The margin is a share of the canvas width on both axes, so that it is equally wide at the
    // side and at the top. On a 3000 x 2000 canvas with 2 % it is 60 px, and "bottom-right" puts
    // the box's lower right corner at 2940, 1940. A centred axis takes no margin.
    const double margin = margin_pct / 100 * canvas_w;
    double x = horizontal == "left" ? margin : (horizontal == "right" ? canvas_w - margin : canvas_w / 2);
    double y = vertical == "top" ? margin : (vertical == "bottom" ? canvas_h - margin : canvas_h / 2);
    // Offsets are shares of their own axis, the width for x and the height for y; positive values
    // move the box right and down.
    x += offset_x_pct / 100 * canvas_w;
    y += offset_y_pct / 100 * canvas_h;
    if (horizontal == "right")
        x -= box_w;
    else if (horizontal != "left")
        x -= box_w / 2;
    if (vertical == "bottom")
        y -= box_h;
    else if (vertical != "top")
        y -= box_h / 2;
    return {x, y, box_w, box_h};
}

// Where a background of image_w x image_h lies by the placement record.
Box background_rect(const json& place, double canvas_w, double canvas_h, double image_w, double image_h) {
    // The fit is compared in lower case, and any word other than stretch, custom and contain ends
    // up as cover.
    QString fit = text(place, "fit").trimmed().toLower();
    if (fit.isEmpty()) fit = "cover";
    const double iw = std::max(1.0, image_w);
    const double ih = std::max(1.0, image_h);
    if (fit == "stretch") return {0, 0, canvas_w, canvas_h};
    if (fit == "custom") {
        // Only the width comes from the record; the height follows the picture's own proportions.
        // The floor of 1 pixel keeps a zero or negative percentage from giving an empty or
        // mirrored box.
        const double w = std::max(1.0, number(place, "width_pct", 100) / 100 * canvas_w);
        const double h = w * ih / iw;
        QString anchor = text(place, "anchor").trimmed();
        if (anchor.isEmpty()) anchor = "middle-center";
        return anchor_box(anchor, number(place, "offset_x_pct", 0), number(place, "offset_y_pct", 0),
                          number(place, "margin_pct", 0), canvas_w, canvas_h, w, h);
    }
    // Cover takes the larger scale and contain the smaller. For a 1000 x 1000 picture on a 3000 x
    // 2000 canvas, cover scales by 3 and lies at y = -500, cut off above and below; contain scales
    // by 2 and leaves 500 px free on either side.
    const double scale =
        fit == "contain" ? std::min(canvas_w / iw, canvas_h / ih) : std::max(canvas_w / iw, canvas_h / ih);
    const double w = iw * scale;
    const double h = ih * scale;
    return {(canvas_w - w) / 2, (canvas_h - h) / 2, w, h};
}

// The outline of a rectangle with rounded corners, clockwise from the
// top-left corner, with the script's number of segments per corner.
QPolygonF rounded_outline(double left, double top, double right, double bottom, double radius) {
    // The radius is held to half the shorter side, since larger corners would overlap. A radius of
    // 0 gives the plain four points.
    const double r = std::max(0.0, std::min({radius, (right - left) / 2, (bottom - top) / 2}));
    QPolygonF points;
    if (r <= 0) {
        points << QPointF(left, top) << QPointF(right, top) << QPointF(right, bottom) << QPointF(left, bottom);
        return points;
    }
    // One segment for about every 3 px of radius, within 4 to 32: a radius of 30 gives 10 segments
    // and thus 11 points per corner, both ends of the arc included. The straight sides arise where
    // the last point of one corner joins the first of the next.
    const int segments = std::max(4, std::min(32, static_cast<int>(std::ceil(r / 3))));
    const struct {
        double cx, cy, from;
    } corners[] = {{left + r, top + r, M_PI},
                   {right - r, top + r, M_PI * 1.5},
                   {right - r, bottom - r, 0},
                   {left + r, bottom - r, M_PI / 2}};
    for (const auto& c : corners)
        for (int i = 0; i <= segments; ++i) {
            const double angle = c.from + (M_PI / 2) * (double(i) / segments);
            points << QPointF(c.cx + r * std::cos(angle), c.cy + r * std::sin(angle));
        }
    return points;
}

// ---------------------------------------------------------------------------
// Fonts

// The installed families, read once.
const QStringList& installed_families() {
    // The initialisation of a function's static is thread-safe, which matters because several
    // workers build scenes at once. A font installed while the program runs is not noticed.
    static const QStringList families = QFontDatabase::families();
    return families;
}

QString installed_family(const QString& family) {
    // Returns the font database's own spelling, whatever case the record uses, or an empty string
    // when the family is not installed.
    for (const QString& f : installed_families())
        if (f.compare(family, Qt::CaseInsensitive) == 0) return f;
    return QString();
}

// With the spaces gone, "Semi Bold" and "SemiBold" compare as the same style.
QString compact_lower(QString s) { return s.remove(' ').toLower(); }

// Chooses the typefaces of one sheet and remembers each choice, so that a class of thirty captions
// searches the families once and warns once. It keeps a reference to the caller's warnings, which
// must outlive it.
class FontFinder {
public:
    FontFinder(QString sheet, QStringList& warnings) : sheet_(std::move(sheet)), warnings_(warnings) {}

    // The font for a label and its Photoshop names: the label's family when
    // installed, else the first installed family among the names, else the
    // system's font (with a warning).
    QFont find(const QString& label, const QStringList& candidates, const QString& what) {
        // Label and candidates together make the key; the wording in what is left out, so a
        // repeated request returns the stored font and adds no second warning.
        const QString key = label + "\n" + candidates.join('|');
        if (auto it = chosen_.find(key); it != chosen_.end()) return it->second;
        QStringList tries;
        if (!label.trimmed().isEmpty()) tries << label;
        tries << candidates;
        std::optional<QFont> font;
        for (const QString& name : tries) {
            if (name.trimmed().isEmpty()) continue;
            const FamilyStyle split = split_family_style(name);
            const QString family = installed_family(split.family);
            if (family.isEmpty()) continue;
            // "Regular" is dropped from the display name, and a missing style is noticed below by
            // comparing the style the font reports with the one asked for. The family is kept even
            // then, because it is closer to the wanted look than the next candidate.
            QFont f = qfont_from_display(
                family + (split.style.compare("Regular", Qt::CaseInsensitive) == 0 ? QString() : " " + split.style));
            const QString wanted = compact_lower(split.style);
            if (wanted != "regular" && wanted != "normal" && compact_lower(f.styleName()) != wanted)
                warnings_ << QString(
                                 "the typeface %1 has no %2 style on this computer; the %3 are set in its "
                                 "regular style")
                                 .arg(family, split.style, what);
            font = f;
            break;
        }
        if (!font) {
            // Bold and italic are cleared because the desktop's own font setting may carry them,
            // and the sheet should not depend on that.
            QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            fallback.setBold(false);
            fallback.setItalic(false);
            QStringList names;
            for (const QString& name : tries)
                if (!name.trimmed().isEmpty() && !names.contains(name.trimmed(), Qt::CaseInsensitive))
                    names << name.trimmed();
            if (names.isEmpty()) names << "Arial";
            warnings_ << QString("none of the fonts %1 is installed on this computer; the %2 set in %3")
                             .arg(names.join(", "), what, QFontInfo(fallback).family());
            font = fallback;
        }
        // Hinting fits glyphs to the pixel grid of one size. The text here is set much larger and
        // scaled down, so hinted widths would not match the size on the canvas.
        font->setHintingPreference(QFont::PreferNoHinting);
        font->setKerning(true);
        chosen_.emplace(key, *font);
        // The returned font has no size suited to the sheet yet; sized_font gives it one for each
        // text.
        return *font;
    }

private:
    QString sheet_;
    QStringList& warnings_;
    std::map<QString, QFont> chosen_;
};

// ---------------------------------------------------------------------------
// ---------------------------------------------------------------------------
// Pictures

[[noreturn]] void fail(const QString& sheet, const QString& why) {
    // The message promises that nothing was rendered, so call this only in steps that come before
    // the first commit_staged of a sheet.
    throw BrindlecastError(QString("%1: %2; nothing was rendered for this class.").arg(sheet, why));
}

[[noreturn]] void out_of_memory(const QString& sheet, const QString& what) {
    fail(sheet, QString("there was not enough free memory to draw %1. Close other programs, or render fewer sheets at "
                        "once (--threads, or a lower memory_limit_mb in the settings), and render this class again")
                    .arg(what));
}

// The header of a picture the sheet places: its upright size and whether it
// carries transparency. A missing file, a folder, a pipe or a device, and a
// file that is no picture fail here, before anything is drawn.
void read_header(const QString& sheet, ScenePiece& piece) {
    if (piece.path.trimmed().isEmpty()) fail(sheet, QString("%1 has no file").arg(piece.what));
    if (!QFileInfo::exists(piece.path))
        fail(sheet, QString("the file %1 does not exist (%2)").arg(QDir::toNativeSeparators(piece.path), piece.what));
    try {
        // The upright size, after any orientation mark in the file, is what the layout and the
        // placement tests work with; raw sensor dimensions would swap width and height for a
        // turned photo.
        const ImageSize size = read_upright_size(piece.path);
        piece.size = QSize(size.width, size.height);
    } catch (const BrindlecastError& e) {
        fail(sheet, QString("%1 (%2)").arg(e.message(), piece.what));
    }
    // Used for the memory estimate in picture_bytes, at 4 bytes a pixel with transparency and 3
    // without.
    piece.alpha = has_alpha(piece.path);
}

// A decoded picture together with the part of it worth drawing. content is measured in the
// picture's own pixels, not in canvas pixels; set_edges does the conversion.
struct Opened {
    Image image;
    QRect content;  // the box of its visible pixels
};

Opened open_picture(const QString& sheet, const ScenePiece& piece) {
    Opened opened;
    try {
        opened.image = open_for_crop(piece.path, true);
    } catch (const BrindlecastError& e) {
        fail(sheet, QString("%1 (%2)").arg(e.message(), piece.what));
    }
    const Image& im = opened.image;
    opened.content = QRect(0, 0, im.width(), im.height());
    if (im.has_alpha()) {
        // The box starts inside out, so the first visible pixel sets all four limits. right and
        // bottom are exclusive, one past the last visible pixel. Since rows run downwards, bottom
        // needs no comparison.
        int left = im.width(), top = im.height(), right = 0, bottom = 0;
        for (int y = 0; y < im.height(); ++y) {
            const std::uint8_t* row = im.data() + im.stride() * static_cast<std::size_t>(y);
            for (int x = 0; x < im.width(); ++x)
                if (row[x * 4 + 3] != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = y + 1;
                }
        }
        // right is still 0 when no pixel had any opacity. That has to be an error, as an empty box
        // would leave the resampling without input.
        if (right <= left)
            fail(sheet, QString("the image %1 has no visible pixels (%2)")
                            .arg(QDir::toNativeSeparators(piece.path), piece.what));
        opened.content = QRect(left, top, right - left, bottom - top);
    }
    return opened;
}

// Where the picture's visible pixels go: their share of the piece's
// rectangle, snapped to whole pixels.
void set_edges(ScenePiece& piece, const Opened& opened) {
    // Example: a piece 100 px wide at x = 50 holds a picture 1000 px wide whose visible pixels
    // begin at 200 and span 600. The scale is 0.1, so they go to x = 70 with a width of 60.
    const double sx = piece.rect.width() / opened.image.width();
    const double sy = piece.rect.height() / opened.image.height();
    const QRect& c = opened.content;
    const Edges e =
        snapped_edges({piece.rect.x() + c.left() * sx, piece.rect.y() + c.top() * sy, c.width() * sx, c.height() * sy});
    // Stored in the scene because later steps read it: draw_picture for the target size,
    // under_logo for the logo's reach and placements_of for the report.
    piece.edges = QRect(static_cast<int>(e.left), static_cast<int>(e.top), e.width(), e.height());
}

// Clears a band of a piece outside the rounded outline of box (antialiased),
// as the script clears a portrait outside its corners; at is the band's
// top-left corner on the canvas.
void round_corners(QImage& band, QPoint at, const QRect& box, double radius) {
    QImage mask(band.size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) throw std::bad_alloc();
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // box is given in canvas pixels while the mask begins at the band's corner, so the drawing
        // is shifted back by at. Each band then gets its own slice of the same outline.
        p.translate(-at);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // Right and bottom are computed from the size because QRect::right() and bottom() name the
        // last pixel inside, one less than the edge meant here.
        p.drawPolygon(
            rounded_outline(box.left(), box.top(), box.left() + box.width(), box.top() + box.height(), radius));
    }
    QPainter p(&band);
    // DestinationIn keeps the band's colours and multiplies their opacity by the mask's, so what
    // lies outside the outline vanishes and the curve keeps its soft edge. The band must have an
    // alpha channel for this, which premultiplied() provides.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
}

QImage premultiplied(const Image& image) {
    return image_to_qimage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A band of a picture's resampling holds at most this many output pixels,
// and reads at most about this many input pixels.
constexpr long long BAND_OUT_PIXELS = 1 << 19;
constexpr double BAND_IN_PIXELS = 1 << 21;
// What one band holds at most: its input (as premultiplied floats for a
// picture with transparency), the vertical pass, the output and its copies.
constexpr std::size_t BAND_BYTES = std::size_t(BAND_IN_PIXELS) * 16 * 2 + std::size_t(BAND_OUT_PIXELS) * 48;

// Draws an opened picture at its edges where they meet the canvas, resampled
// (Lanczos) a band of rows at a time.
void draw_picture(QPainter& painter, const SheetScene& scene, const ScenePiece& piece, const Opened& opened) {
    // Only the part on the canvas is resampled, so a background that reaches far past the edges
    // costs no work for the hidden area.
    const QRect visible = piece.edges.intersected(QRect(0, 0, scene.width, scene.height));
    if (visible.isEmpty()) return;
    const QRect& c = opened.content;
    try {
        VImage content = vips_of(opened.image);
        if (c != QRect(0, 0, opened.image.width(), opened.image.height()))
            content = content.extract_area(c.x(), c.y(), c.width(), c.height());
        // Input rows read for one output row, at least 1 so that enlarging does not make the
        // estimate too small.
        const double in_rows = std::max(1.0, double(c.height()) / piece.edges.height());
        // The band's height obeys both pixel limits. For a 4000 x 6000 picture drawn at 2000 x
        // 3000, the output limit allows 524288 / 2000 = 262 rows and the input limit 2097152 /
        // (4000 x 2) = 262 as well. Very wide pictures could come out at 0, hence the minimum of 1
        // row, without which the loop below would not advance.
        const long long rows = std::clamp<long long>(
            std::min<long long>(BAND_OUT_PIXELS / visible.width(),
                                static_cast<long long>(BAND_IN_PIXELS / (double(c.width()) * in_rows))),
            1, visible.height());
        const int bottom = visible.y() + visible.height();
        for (int top = visible.y(); top < bottom; top += static_cast<int>(rows)) {
            const int n = std::min(static_cast<int>(rows), bottom - top);
            // The window is counted from the top-left corner of the scaled picture, not of the
            // canvas: with the picture's left edge at -40 the window starts at x = 40.
            const QRect window(visible.x() - piece.edges.x(), top - piece.edges.y(), visible.width(), n);
            // Each call names the full target size and a window of it, so the scale is the same
            // from band to band and does not depend on where the bands are cut.
            QImage band = premultiplied(
                image_from_vips(resample_window(content, piece.edges.width(), piece.edges.height(), window), true));
            if (band.isNull()) throw std::bad_alloc();
            // The outline comes from the portrait's place on the sheet, not from the picture's
            // visible pixels, so a cut-out figure that leaves part of its place empty is rounded
            // only where it reaches a corner.
            if (piece.round_radius > 0)
                round_corners(band, QPoint(visible.x(), top), piece.round_box, piece.round_radius);
            painter.drawImage(QPoint(visible.x(), top), band);
        }
    } catch (const vips::VError& e) {
        const std::string detail = e.what();
        // libvips collects its messages in an error buffer; without the clearing this text would
        // turn up again in the report of a later failure.
        vips_error_clear();
        // libvips reports a lack of memory as an ordinary error, so only the wording tells it
        // apart. It is worth the distinction because the operator can act on it, whereas the other
        // message points at the picture.
        if (detail.find("out of memory") != std::string::npos)
            out_of_memory(scene.sheet,
                          QString("the image %1 (%2)").arg(QDir::toNativeSeparators(piece.path), piece.what));
        fail(scene.sheet,
             QString("the image %1 could not be resampled (%2)").arg(QDir::toNativeSeparators(piece.path), piece.what));
    }
}

QString justification_of(const QString& name) {
    const QString word = name.trimmed().toUpper();
    // Anything but LEFT or RIGHT, an empty value included, is centred, so line_start only has to
    // know these three words.
    return word == "LEFT" || word == "RIGHT" ? word : QStringLiteral("CENTER");
}

QColor text_colour(const QString& hex, const QString& what, QStringList& warnings) {
    // A bad colour does not stop the sheet: the text is set in black and the operator gets a
    // warning.
    if (auto c = colour_from(hex)) return *c;
    warnings << QString("the %1 colour \"%2\" is not #rrggbb; black is used").arg(what, hex);
    return Qt::black;
}

// ---------------------------------------------------------------------------
// The parts of one sheet, as the script builds them.

// ---------------------------------------------------------------------------
// The parts of one sheet, as the script builds them.

void add_background(SheetScene& scene, const json& record) {
    const QString path = text(record, "background").trimmed();
    if (path.isEmpty()) return;
    const json& place = object_member(record, "bg_place");
    ScenePiece piece;
    piece.what = "Background image";
    piece.path = path;
    read_header(scene.sheet, piece);
    const double iw = piece.size.width();
    const double ih = piece.size.height();
    const auto given = rect_from(member(place, "rect"));
    // The picture's size as the layout knew it. The fallback of 1 makes a record without sizes
    // fail the comparison below for an ordinary picture, which is then placed anew.
    const double laid_w = number(place, "image_w", 1);
    const double laid_h = number(place, "image_h", 1);
    Box rect;
    // The laid-out rectangle is taken only while the file still has the size it was computed for,
    // to within a pixel. A file exchanged since then would be distorted by the old rectangle, so
    // it is fitted again by the placement settings.
    if (usable(given) && std::abs(laid_w - iw) < 1 && std::abs(laid_h - ih) < 1) {
        rect = *given;
    } else {
        // The warning is given only when a laid-out rectangle is being set aside; a record without
        // one loses nothing.
        if (usable(given))
            scene.warnings << QString("the background is %1 x %2 px, not %3 x %4 as laid out; placed by its own size")
                                  .arg(iw)
                                  .arg(ih)
                                  .arg(laid_w)
                                  .arg(laid_h);
        rect = background_rect(place, scene.width, scene.height, iw, ih);
    }
    piece.rect = QRectF(rect.x, rect.y, rect.w, rect.h);
    scene.background = std::move(piece);
}

// The radius stands apart from ring: portraits get round corners even when no frame is drawn
// around them.
struct FrameStyle {
    bool ring = false;
    double width = 0.0;
    double radius = 0.0;
    QColor colour = Qt::black;
};

FrameStyle frame_of(const json& record, QStringList& warnings) {
    const json& frame = object_member(record, "frame");
    FrameStyle style;
    style.width = number(frame, "width", 0);
    const double radius = number(frame, "radius", 0);
    // Radii of 0.05 px or less count as square corners, which spares such portraits the masking in
    // round_corners.
    style.radius = radius > 0.05 ? radius : 0.0;
    const json* enabled = member(frame, "enabled");
    // A ring needs both the switch and a positive width. The colour is looked at only then, so a
    // bad colour in a disabled frame gives no warning.
    if (enabled && json_truth(*enabled) && style.width > 0) {
        style.ring = true;
        if (auto c = colour_from(text(frame, "color")))
            style.colour = *c;
        else
            warnings << QString("the frame colour \"%1\" is not #rrggbb; black is used").arg(text(frame, "color"));
    }
    return style;
}

// Portraits are added in the order of the record, which is also the order in which they are
// painted: where two overlap, the later one lies on top.
void add_portraits(SheetScene& scene, const json& record) {
    const FrameStyle frame = frame_of(record, scene.warnings);
    const json* portraits = member(record, "portraits");
    if (!portraits || !portraits->is_array()) return;
    int index = 0;
    for (const json& portrait : *portraits) {
        // Counted before anything is skipped, so "portrait 3" in a message is the third entry of
        // the record even when an earlier place is empty.
        ++index;
        QString who = text(portrait, "name");
        if (who.isEmpty()) who = QString("portrait %1").arg(index);
        const auto rect = rect_from(member(portrait, "rect"));
        // Empty places are passed over before the file is looked at, so they need no picture.
        if (!usable(rect)) continue;
        const Edges e = snapped_edges(*rect);
        ScenePortrait placed;
        if (frame.ring) {
            const double w = frame.width;
            QPainterPath path;
            // Two nested outlines under the odd-even rule leave the inner one unfilled, so the
            // ring does not colour the area behind a transparent portrait. The outer radius grows
            // by the frame's width to keep the band even: width 4 and radius 10 give an outer
            // radius of 14.
            path.setFillRule(Qt::OddEvenFill);
            path.addPolygon(rounded_outline(e.left - w, e.top - w, e.right + w, e.bottom + w,
                                            frame.radius > 0 ? frame.radius + w : 0));
            path.closeSubpath();
            path.addPolygon(rounded_outline(e.left, e.top, e.right, e.bottom, frame.radius));
            path.closeSubpath();
            placed.ring = SceneRing{path, frame.colour};
        }
        placed.piece.what = who;
        placed.piece.path = text(portrait, "file");
        read_header(scene.sheet, placed.piece);
        // The piece keeps the unrounded rectangle, since set_edges snaps the visible share of it
        // once the picture is open. The ring and the round corners use the snapped edges of the
        // whole place, and so fit each other exactly.
        placed.piece.rect = QRectF(rect->x, rect->y, rect->w, rect->h);
        if (frame.radius > 0) {
            placed.piece.round_box = QRect(static_cast<int>(e.left), static_cast<int>(e.top), e.width(), e.height());
            placed.piece.round_radius = frame.radius;
        }
        scene.portraits.push_back(std::move(placed));
    }
}

void add_captions(SheetScene& scene, const json& record, FontFinder& fonts) {
    // The switch and the settings are read separately: a labels value that counts as true but is
    // no object passes the first test, then yields size 0 and ends in the warning.
    const json* labels_value = member(record, "labels");
    if (!labels_value || !json_truth(*labels_value)) return;
    const json& labels = object_member(record, "labels");
    const double size = number(labels, "size", 0);
    if (size <= 0) {
        scene.warnings << QString("the caption size %1 is not usable; no captions").arg(text(labels, "size"));
        return;
    }
    const QColor colour = text_colour(text(labels, "color"), "caption", scene.warnings);
    const QString justification = text(labels, "justification").trimmed().toUpper();
    const json* portraits = member(record, "portraits");
    if (!portraits || !portraits->is_array()) return;
    for (const json& portrait : *portraits) {
        const auto rect = rect_from(member(portrait, "label_rect"));
        const QString name = text(portrait, "name");
        // A portrait without a name or without a usable caption band simply has no caption; this
        // is no reason for a warning.
        if (!usable(rect) || name.isEmpty()) continue;
        const bool staff = text(portrait, "role") == "staff";
        QStringList candidates = text_list(member(portrait, "fonts"));
        // The portrait's own fonts come first, and the common lists for staff or learners apply
        // only when it names none.
        if (candidates.isEmpty()) candidates = text_list(member(labels, staff ? "staff_fonts" : "fonts"));
        QString label = text(portrait, "font").trimmed();
        if (label.isEmpty()) label = text(labels, staff ? "staff_font" : "font").trimmed();
        // A band shrunk with its sheet names its own, smaller text size, as
        // the composing script reads it.
        const double own = number(portrait, "label_size", 0);
        // A portrait's own size can only make its caption smaller. With a common size of 20, an
        // own size of 16 is used, while 24 or 0 leaves it at 20.
        const double set_size = own > 0 && own < size ? own : size;
        // The baseline lies a little below the band's middle so that the letters look centred: a
        // band at y = 500 that is 40 high, with 20 px text, gives 500 + 20 + 0.35 x 20 = 527.
        SceneText t;
        t.what = "Caption " + name;
        t.text = name;
        t.font = fonts.find(label, candidates, staff ? "staff captions are" : "captions are");
        t.size = set_size;
        t.colour = colour;
        // x is the point the text is aligned to, not where it begins; line_start derives the
        // beginning from the measured width.
        t.x =
            justification == "LEFT" ? rect->x : (justification == "RIGHT" ? rect->x + rect->w : rect->x + rect->w / 2);
        // Vertically centred in the caption band.
        t.baseline = rect->y + rect->h / 2 + 0.35 * set_size;
        t.justification = justification_of(justification);
        scene.captions.push_back(std::move(t));
    }
}

void add_logo(SheetScene& scene, const json& record) {
    const json* logo_value = member(record, "logo");
    if (!logo_value || !json_truth(*logo_value)) return;
    const json& logo = object_member(record, "logo");
    const auto rect = rect_from(member(logo, "rect"));
    // A logo without a file name or a usable rectangle is left out quietly, but one that names a
    // file must be readable, or read_header stops the sheet.
    if (text(logo, "file").trimmed().isEmpty() || !usable(rect)) return;
    ScenePiece piece;
    piece.what = "Logo";
    piece.path = text(logo, "file");
    read_header(scene.sheet, piece);
    piece.rect = QRectF(rect->x, rect->y, rect->w, rect->h);
    scene.logo = std::move(piece);
}

void add_title(SheetScene& scene, const json& record, FontFinder& fonts) {
    const json* title_value = member(record, "title");
    if (!title_value || !json_truth(*title_value)) return;
    const json& title = object_member(record, "title");
    const double size = number(title, "size", 0);
    // Tested before the size, so a sheet without title text gives no warning about a title size
    // that does not matter.
    if (text(title, "text").trimmed().isEmpty()) return;
    if (size <= 0) {
        scene.warnings << QString("the title size %1 is not usable; no title").arg(text(title, "size"));
        return;
    }
    SceneText t;
    t.what = "Title";
    t.text = text(title, "text");
    t.font = fonts.find(text(title, "font"), text_list(member(title, "fonts")), "title is");
    t.size = size;
    t.colour = text_colour(text(title, "color"), "title", scene.warnings);
    // The record gives the alignment point and the baseline of the first line directly; further
    // lines follow below at the leading used in draw_text.
    t.x = number(title, "x", 0);
    t.baseline = number(title, "y", 0);
    t.justification = justification_of(text(title, "justification"));
    scene.title = std::move(t);
}

// ---------------------------------------------------------------------------
// ---------------------------------------------------------------------------
// Painting

QStringList lines_of(const QString& text) {
    // The two-character break comes first in the pattern, otherwise a Windows line end would count
    // twice and leave an empty line between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return text.split(breaks);
}

// Photoshop's automatic leading: 120 % of the type size.
constexpr double LEADING = 1.2;

// Qt's font engines set type in whole pixels (10.58 px would be set at 11,
// in the raster and in the PDF alike). Text is therefore set from the font
// at TYPE_SCALE times its size, in whole pixels, and drawn scaled by the
// exact ratio back to the record's size.
constexpr double TYPE_SCALE = 16.0;

struct SizedFont {
    QFont font;
    double scale = 1.0;  // from the font's pixels to canvas pixels
};

SizedFont sized_font(const SceneText& t) {
    SizedFont sized{t.font};
    // A 10.58 px text becomes 169 px, rounded from 169.28. The limits keep the pixel size at 1 or
    // more and stop an absurd record from asking for a gigantic font.
    const int pixels = static_cast<int>(std::clamp(std::lround(t.size * TYPE_SCALE), 1L, 1L << 20));
    sized.font.setPixelSize(pixels);
    // Divides by the rounded pixel size, not by TYPE_SCALE, so the rounding cancels out: 169 px
    // times 10.58 / 169 is exactly the size asked for.
    sized.scale = t.size / pixels;
    return sized;
}

double line_start(const SceneText& t, double advance) {
    if (t.justification == "LEFT") return t.x;
    if (t.justification == "RIGHT") return t.x - advance;
    return t.x - advance / 2;
}

// On a raster page the glyphs are filled as unhinted outlines: Qt's glyph
// cache would set the same text a shade differently depending on what the
// thread drew before. On a PDF the text stays text.
void draw_text(QPainter& painter, const SceneText& t) {
    const SizedFont sized = sized_font(t);
    const QFontMetricsF metrics(sized.font, painter.device());
    const QStringList lines = lines_of(t.text);
    // paintEngine() can be null, in which case the text is drawn as text.
    const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    QPainterPath outlines;
    for (int i = 0; i < lines.size(); ++i) {
        QTransform to_canvas;
        // The transform is built so that a glyph point is first scaled to canvas size and then
        // moved to its line. In the opposite order the position would be scaled down too.
        to_canvas.translate(line_start(t, metrics.horizontalAdvance(lines[i]) * sized.scale),
                            t.baseline + i * LEADING * t.size);
        to_canvas.scale(sized.scale, sized.scale);
        if (raster) {
            QPainterPath line;
            line.addText(QPointF(0, 0), sized.font, lines[i]);
            outlines.addPath(to_canvas.map(line));
        } else {
            painter.save();
            // The true adds this to the transform already set instead of replacing it, because the
            // PDF writer has moved the whole drawing to fit its exact page. save and restore keep
            // one line's transform from reaching the next.
            painter.setTransform(to_canvas, true);
            painter.setFont(sized.font);
            painter.setPen(t.colour);
            painter.drawText(QPointF(0, 0), lines[i]);
            painter.restore();
        }
    }
    if (raster) painter.fillPath(outlines, t.colour);
}

QImage metrics_device(int dpi) {
    // A single pixel is enough, as only its resolution matters for measuring; 300 dpi is stored as
    // 11811 dots per metre. This lets scene_text_box measure without a page.
    QImage device(1, 1, QImage::Format_RGB32);
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    device.setDotsPerMeterX(dpm);
    device.setDotsPerMeterY(dpm);
    return device;
}

// A caption the logo covers (or comes near: glyphs may reach a little past
// their advance) is drawn before the logo, as part of the pictures.
bool under_logo(const SheetScene& scene, const SceneText& t) {
    // Both paint_pictures and paint_texts ask this question and act on opposite answers, so each
    // caption is drawn exactly once. The answer must not change in between: the logo's edges have
    // to be set before the first call and left alone afterwards.
    if (!scene.logo) return false;
    const double m = t.size / 2;
    return scene_text_box(scene, t).adjusted(-m, -m, m, m).intersects(QRectF(scene.logo->edges));
}

// ---------------------------------------------------------------------------
// Saving

[[noreturn]] void write_fail(const QString& path, const QString& why) {
    throw ImageWriteError(
        QString("Cannot save the composite \u201c%1\u201d: %2").arg(QDir::toNativeSeparators(path), why));
}

// Pixels per millimetre for a resolution in dots per inch, as libvips takes
// it. libvips writes a JPEG's resolution (EXIF, in inches) as thousandths cut
// off, not rounded, so dpi / 25.4 would come back as 207.999 for 208: this is
// the least value whose inches are not below dpi, written as exactly dpi.
double pixels_per_mm(int dpi) {
    double per_mm = dpi / 25.4;
    while (per_mm * 25.4 < dpi) per_mm = std::nextafter(per_mm, HUGE_VAL);
    return per_mm;
}

[[noreturn]] void disk_fail(const QString& path, const QString& detail = QString()) {
    write_fail(path, QString("the file could not be written (the disk may be full or the folder read-only). %1")
                         .arg(detail)
                         .trimmed());
}

// The page as JPEG or PNG into file, tagged sRGB (the built-in profile) and
// with the sheet's resolution, streamed from the page's own pixels.
void encode_page(const QImage& page, int dpi, bool jpeg, int quality, const QString& file) {
    // libvips reads the page's memory in place and makes no copy, so the page must stay alive and
    // unchanged until the file is written. Four bytes a pixel leave no padding at the row ends,
    // which is the layout this call expects.
    VipsImage* raw =
        vips_image_new_from_memory(const_cast<uchar*>(page.constBits()), static_cast<std::size_t>(page.sizeInBytes()),
                                   page.width(), page.height(), 4, VIPS_FORMAT_UCHAR);
    if (!raw) throw vips::VError();
    // The wrapper takes over the reference and releases the image, on errors too.
    const VImage argb(raw);
    // Format_RGB32 holds 0xffRRGGBB words.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    VImage rgb = VImage::bandjoin({argb[2], argb[1], argb[0]});
#else
    // On a big-endian machine the bytes of such a word lie as A, R, G, B, so the colours are bands
    // 1 to 3. In either order the unused fourth byte is dropped.
    VImage rgb = VImage::bandjoin({argb[1], argb[2], argb[3]});
#endif
    const double per_mm = pixels_per_mm(dpi);
    // This copy changes only the description of the image, its resolution and colour space; the
    // pixel values stay as they are.
    rgb = rgb.copy(
        VImage::option()->set("xres", per_mm)->set("yres", per_mm)->set("interpretation", VIPS_INTERPRETATION_sRGB));
    vips::VTarget target = vips::VTarget::new_to_file(QFile::encodeName(file).constData());
    // Chroma subsampling is off, so colour keeps its full resolution along the edges of coloured
    // text and frames.
    if (jpeg)
        rgb.jpegsave_target(target, VImage::option()
                                        ->set("Q", std::clamp(quality, 1, 100))
                                        ->set("optimize_coding", true)
                                        ->set("interlace", false)
                                        ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                        ->set("profile", "srgb"));
    else
        rgb.pngsave_target(target, VImage::option()->set("profile", "srgb"));
}

// Written as left, top, right, bottom with exclusive ends: a rectangle at 10, 20 of size 30 x 40
// gives [10, 20, 40, 60]. QRect::right() would give 39.
json edges_json(const QRect& r) { return json::array({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}); }

// Reports where things went, in painting order: background, portraits, logo, then the captions and
// the title. The picture edges are the ones set_edges stores while the pictures are drawn.
json placements_of(const SheetScene& scene) {
    json images = json::array();
    auto add = [&](const ScenePiece& p) {
        images.push_back({{"what", p.what.toStdString()}, {"edges", edges_json(p.edges)}});
    };
    if (scene.background) add(*scene.background);
    for (const ScenePortrait& p : scene.portraits) add(p.piece);
    if (scene.logo) add(*scene.logo);
    json texts = json::array();
    auto add_text = [&](const SceneText& t) {
        // QFontInfo names the font that is actually used, which can differ from the one requested.
        const QFontInfo info(sized_font(t).font);
        texts.push_back({{"what", t.what.toStdString()},
                         {"text", t.text.toStdString()},
                         {"x", t.x},
                         {"baseline", t.baseline},
                         {"size", t.size},
                         {"justification", t.justification.toStdString()},
                         {"family", info.family().toStdString()},
                         {"style", info.styleName().toStdString()}});
    };
    for (const SceneText& t : scene.captions) add_text(t);
    if (scene.title) add_text(*scene.title);
    return {{"images", images}, {"texts", texts}};
}

// What a sheet holds while it is drawn and written: its page, and the more of
// one picture at a time and of the print PDF (Qt's copy of the page and its
// compression) or the streamed encoders.
std::size_t sheet_bytes(const SheetScene& scene, bool pdf) {
    const std::size_t pixels = std::size_t(scene.width) * std::size_t(scene.height);
    const std::size_t outputs = (pdf ? pixels * 6 : 0) + (std::size_t(16) << 20);
    // The larger of the two is added, not their sum, because the pictures have been let go when
    // the files are written. A 6000 x 4000 sheet takes 96 MB for its page; its PDF adds 144 MB and
    // the fixed 16 MiB, unless a single picture needs more.
    return pixels * 4 + std::max(largest_picture_bytes(scene), outputs);
}

// The page with the texts above the pictures, as an 8-bit RGB image.
Image finished_image(const SheetScene& scene, QImage& page) {
    {
        // Paints into the caller's page, which afterwards contains the texts and no longer serves
        // as a pictures-only page.
        QPainter painter(&page);
        paint_texts(painter, scene);
    }
    const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) out_of_memory(scene.sheet, "this composite");
    // The row length is passed along because QImage pads three-byte rows to a multiple of four
    // bytes.
    return Image::from_pixels(rgb.width(), rgb.height(), 3, rgb.constBits(),
                              static_cast<std::size_t>(rgb.bytesPerLine()));
}

// A file that remembers a write cut short (a full disk, a file-size limit),
// for writers that do not look at what their writes return.
class CheckedFile : public QFile {
public:
    using QFile::QFile;
    bool short_write = false;

protected:
    qint64 writeData(const char* data, qint64 length) override {
        // The short count is passed on unchanged; the flag is needed because QPdfWriter does not
        // report it. render_one looks at the flag once the PDF is written.
        const qint64 written = QFile::writeData(data, length);
        if (written != length) short_write = true;
        return written;
    }
};

// A file written under a temporary name and the place it is meant for. An entry stays in the list
// as long as its temporary file still has to be removed when something goes wrong.
struct Staged {
    QString temp;
    QString target;
};

QString staged_file(std::vector<Staged>& staged, const QString& target) {
    QString error;
    const QString temp = staging_path(target, &error);
    if (temp.isEmpty())
        write_fail(target, QString("the folder \u201c%1\u201d could not be created (check that the drive is connected "
                                   "and that you may write there).")
                               .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath())));
    // Entered before a single byte is written, so that a half-written file is cleaned up as well.
    staged.push_back({temp, target});
    return temp;
}

// Draws one record and writes its files, each first under a temporary name;
// they take their places only once every one of them is written. nullopt
// when stopped asked to stop between pictures (nothing written).
std::optional<SheetRenderResult> render_one(const json& record, const SheetOutputs& outputs, int index,
                                            const std::function<bool()>& stopped, std::size_t lease_cap) {
    ensure_vips();
    SheetRenderResult result;
    result.sheet = _sheet_name(record, index);
    std::vector<Staged> staged;
    // Names the job in a memory error; it gains the canvas size as soon as the scene is known.
    QString drawing = "this composite";
    try {
        SheetScene scene = build_sheet_scene(record, index);
        drawing = QString("this composite (%1 x %2 px)").arg(scene.width).arg(scene.height);
        result.warnings = scene.warnings;
        const SheetTargets targets = sheet_targets(record, outputs);
        // A record that asks for no file counts as done, with a warning, and is not painted. This
        // comes before the lease, so such a sheet does not wait for memory.
        if (targets.jpg.isEmpty() && targets.png.isEmpty() && targets.pdf.isEmpty()) {
            result.warnings << "the record names no file to save (JPEG and PSD output are off); nothing was written";
            result.placements = placements_of(scene);
            result.ok = true;
            return result;
        }
        // Waiting here limits how many sheets are drawn at once. The request is cut to lease_cap,
        // because a sheet larger than that could never be granted its full estimate; it is at
        // least 1 byte. The lease lasts until the end of the try block, over drawing and writing.
        const MemoryBudget::Lease lease = picture_memory().acquire(
            std::min(sheet_bytes(scene, !targets.pdf.isEmpty()), std::max<std::size_t>(1, lease_cap)));
        QImage page = paint_pictures(scene, stopped);
        // The PDF must come first, while the page holds just the pictures: write_sheet_pdf sets
        // the remaining texts as vector text on top, and a page with painted texts would show them
        // twice.
        if (!targets.pdf.isEmpty()) {
            CheckedFile file(staged_file(staged, targets.pdf));
            // Reading is needed because the page size is read back and overwritten afterwards.
            // NewOnly refuses a file that already exists, and without a buffer a failed write
            // shows up at once instead of at closing, after the flag has been checked.
            if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
                disk_fail(targets.pdf, file.errorString());
            write_sheet_pdf(scene, page, file, targets.pdf);
            if (file.short_write) disk_fail(targets.pdf);
            file.close();
        }
        {
            // Now the texts go into the pixels for the JPEG and the PNG. The braces end the
            // painter before the encoder reads the page.
            QPainter painter(&page);
            paint_texts(painter, scene);
        }
        for (const auto& [target, jpeg] : {std::pair{targets.jpg, true}, std::pair{targets.png, false}}) {
            if (target.isEmpty()) continue;
            const QString temp = staged_file(staged, target);
            try {
                encode_page(page, scene.dpi, jpeg, jpeg_quality_from_photoshop(outputs.jpg_quality), temp);
            } catch (const vips::VError& e) {
                const std::string detail = e.what();
                vips_error_clear();
                if (detail.find("out of memory") != std::string::npos) out_of_memory(scene.sheet, drawing);
                disk_fail(target);
            }
        }
        result.placements = placements_of(scene);
        // Every file is written: into place together, in the order named.
        for (const QString& target : targets.all()) {
            const auto it =
                std::find_if(staged.begin(), staged.end(), [&](const Staged& s) { return s.target == target; });
            QString error;
            // Reached only when encoding has succeeded for each requested file, so a failure in
            // drawing or writing leaves the previous files of the class untouched.
            if (!commit_staged(it->temp, it->target, &error)) {
                // Taken off the list before the exception leaves, so the cleanup at the end deals
                // with the files that were still waiting.
                staged.erase(it);
                disk_fail(target, error);
            }
            result.files << target;
            staged.erase(it);
        }
        result.ok = true;
    } catch (const SheetStopped&) {
        // Being stopped is not an error: the temporary files go and the caller gets nullopt,
        // without a message.
        for (const Staged& s : staged) QFile::remove(s.temp);
        return std::nullopt;
    } catch (const BrindlecastError& e) {
        // Failures of one sheet are turned into its result here, so that the other sheets of a run
        // carry on.
        result.error = e.message();
    } catch (const std::bad_alloc&) {
        result.error = QString(
                           "%1: there was not enough free memory to draw %2. Close other programs, or render fewer "
                           "sheets at once (--threads, or a lower memory_limit_mb in the settings), and render "
                           "this class again; nothing was rendered for this class.")
                           .arg(result.sheet, drawing);
    } catch (const vips::VError& e) {
        vips_error_clear();
        result.error = QString("%1: the composite could not be drawn (%2); nothing was rendered for this class.")
                           .arg(result.sheet, QString::fromUtf8(e.what()).trimmed());
    } catch (const std::exception& e) {
        result.error = QString("%1: %2").arg(result.sheet, QString::fromUtf8(e.what()));
    }
    // After a success the list is empty and this does nothing; after an error it removes what was
    // not put in place.
    for (const Staged& s : staged) QFile::remove(s.temp);
    if (!result.ok) result.files.clear();
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------

QString _sheet_name(const json& record, int index) {
    // index counts from 0, so the first record without a class name is shown as "Class 1".
    QString name = record.is_object() ? text(record, "class").trimmed() : QString();
    return name.isEmpty() ? QString("Class %1").arg(index + 1) : name;
}

int jpeg_quality_from_photoshop(int quality) {
    const int q = std::clamp(quality, 0, 12);
    // Photoshop's scale of 0 to 12 is spread evenly over 50 to 100: 0 gives 50, 8 gives 83 and 12
    // gives 100.
    return static_cast<int>(std::lround(50.0 + q * 50.0 / 12.0));
}

SheetScene build_sheet_scene(const json& record, int index) {
    SheetScene scene;
    // The name is set first because the failures below begin with it.
    scene.sheet = _sheet_name(record, index);
    if (!record.is_object()) fail(scene.sheet, "the job record is not a record");
    const json& canvas = object_member(record, "canvas");
    // The document's size as Photoshop takes it: whole pixels, halves up.
    const double w = std::floor(number(canvas, "w", 0) + 0.5);
    const double h = std::floor(number(canvas, "h", 0) + 0.5);
    // Checked while the sizes are still doubles, before the casts to int further down. A missing
    // width or height reads as 0 and fails here.
    if (w < 1 || h < 1 || w > MAX_CANVAS_SIDE || h > MAX_CANVAS_SIDE)
        fail(scene.sheet, QString("the canvas size %1 x %2 px is not usable").arg(w).arg(h));
    // The resolution: 300 when the record has none (or 0).
    const json* dpi_value = member(canvas, "dpi");
    // Null and blank text count as not given and lead to 300 dpi, whereas a word such as "high"
    // was meant as something and fails below instead of being replaced silently.
    const bool dpi_given = dpi_value && !dpi_value->is_null() && !text(dpi_value).trimmed().isEmpty();
    double dpi = number(dpi_value, NAN);
    if (dpi_given && std::isnan(dpi))
        fail(scene.sheet, QString("the resolution \"%1\" is not a number of dots per inch").arg(text(dpi_value)));
    if (!dpi_given || dpi == 0) dpi = 300;
    if (dpi < MIN_DPI || dpi > MAX_DPI)
        fail(scene.sheet, QString("the resolution %1 dpi is not usable (it must be %2 to %3 dpi)")
                              .arg(text(dpi_value), QString::number(MIN_DPI), QString::number(MAX_DPI)));
    scene.width = static_cast<int>(w);
    scene.height = static_cast<int>(h);
    scene.dpi = static_cast<int>(std::lround(dpi));
    // The page size in points, 72 to the inch: 6000 px at 300 dpi are 20 in or 1440 pt. The limit
    // applies even when no PDF is asked for.
    const double page_w = scene.width * 72.0 / scene.dpi;
    const double page_h = scene.height * 72.0 / scene.dpi;
    if (std::max(page_w, page_h) > MAX_PAGE_POINTS)
        fail(scene.sheet, QString("the canvas of %1 x %2 px at %3 dpi is a page of %4 x %5 in, larger than a PDF page "
                                  "can be (%6 in a side); lower the canvas size or raise its resolution")
                              .arg(scene.width)
                              .arg(scene.height)
                              .arg(scene.dpi)
                              .arg(page_w / 72, 0, 'f', 1)
                              .arg(page_h / 72, 0, 'f', 1)
                              .arg(MAX_PAGE_POINTS / 72));
    const std::size_t page_bytes = std::size_t(scene.width) * std::size_t(scene.height) * 4;
    const std::size_t limit = picture_memory().limit();
    // Refused outright, because no amount of waiting for other sheets would make room. The need is
    // rounded up to whole megabytes and the limit down, so the message cannot show a need below
    // the limit.
    if (page_bytes > limit)
        fail(scene.sheet, QString("the canvas of %1 x %2 px needs %3 MB of memory for its page alone, more than the "
                                  "memory limit of %4 MB (memory_limit_mb in the settings); raise the limit or use a "
                                  "smaller canvas")
                              .arg(scene.width)
                              .arg(scene.height)
                              .arg((page_bytes + (1 << 20) - 1) >> 20)
                              .arg(limit >> 20));

    FontFinder fonts(scene.sheet, scene.warnings);
    // The parts are added while only the picture headers are read, so a missing file in the last
    // portrait is reported before the first one is painted.
    add_background(scene, record);
    add_portraits(scene, record);
    add_captions(scene, record, fonts);
    add_logo(scene, record);
    add_title(scene, record, fonts);
    scene.warnings.removeDuplicates();
    return scene;
}

std::size_t picture_bytes(const ScenePiece& piece) {
    // For an opaque 4000 x 3000 picture this is 36 MB, counted three times as 108 MB, plus the
    // fixed 88 MiB of BAND_BYTES.
    const std::size_t decoded = std::size_t(std::max(0, piece.size.width())) *
                                std::size_t(std::max(0, piece.size.height())) * (piece.alpha ? 4 : 3);
    // The decode, its conversion to plain 8-bit pixels and its upright copy,
    // and one band of its resampling.
    return decoded * 3 + BAND_BYTES;
}

std::size_t largest_picture_bytes(const SheetScene& scene) {
    std::size_t most = 0;
    if (scene.background) most = std::max(most, picture_bytes(*scene.background));
    for (const ScenePortrait& p : scene.portraits) most = std::max(most, picture_bytes(p.piece));
    if (scene.logo) most = std::max(most, picture_bytes(*scene.logo));
    return most;
}

QRectF scene_text_box(const SheetScene& scene, const SceneText& t) {
    const QImage device = metrics_device(scene.dpi);
    // Measures with the same sized font, line starts and leading as draw_text, so the box agrees
    // with what is drawn. Change them together, or captions near the logo will be sorted wrongly.
    const SizedFont sized = sized_font(t);
    const QFontMetricsF metrics(sized.font, &device);
    const double ascent = metrics.ascent() * sized.scale;
    const double descent = metrics.descent() * sized.scale;
    QRectF box;
    const QStringList lines = lines_of(t.text);
    for (int i = 0; i < lines.size(); ++i) {
        const double advance = metrics.horizontalAdvance(lines[i]) * sized.scale;
        const double baseline = t.baseline + i * LEADING * t.size;
        // The box of a text with several lines encloses all of them; at 20 px each line lies 24 px
        // below the one before. Starting from an empty rectangle is fine, since united() then
        // returns the other one.
        box = box.united(QRectF(line_start(t, advance), baseline - ascent, advance, ascent + descent));
    }
    return box;
}

QImage paint_pictures(SheetScene& scene, const std::function<bool()>& stopped) {
    // The page has no transparency: it begins white, and pictures with transparent parts are
    // blended onto it.
    QImage page(scene.width, scene.height, QImage::Format_RGB32);
    if (page.isNull()) out_of_memory(scene.sheet, QString("a page of %1 x %2 px").arg(scene.width).arg(scene.height));
    const int dpm = static_cast<int>(std::lround(scene.dpi / 0.0254));
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    auto next = [&] {
        // Asked before each picture is opened, so a stop takes effect after the current picture at
        // the latest. The exception carries it out of the painting to render_one.
        if (stopped && stopped()) throw SheetStopped();
    };
    // One picture at a time: opened, drawn, let go.
    auto place = [&](ScenePiece& piece) {
        next();
        // opened lives only until the end of this lambda, so one decoded picture is in memory at a
        // time. The estimate in sheet_bytes counts on that.
        const Opened opened = open_picture(scene.sheet, piece);
        set_edges(piece, opened);
        draw_picture(painter, scene, piece, opened);
    };
    if (scene.background) place(*scene.background);
    for (ScenePortrait& p : scene.portraits) {
        // The ring goes first, so the portrait lies over it wherever their soft edges meet.
        if (p.ring) painter.fillPath(p.ring->path, p.ring->colour);
        place(p.piece);
    }
    if (scene.logo) {
        // Opened first: the captions it covers go under it.
        next();
        const Opened opened = open_picture(scene.sheet, *scene.logo);
        // The edges must be known before under_logo is asked, which is why the logo is opened
        // ahead of the captions that go beneath it.
        set_edges(*scene.logo, opened);
        for (const SceneText& t : scene.captions)
            if (under_logo(scene, t)) draw_text(painter, t);
        draw_picture(painter, scene, *scene.logo, opened);
    }
    // The painter has to let go of the page before it is returned, because the return value is
    // made while the local painter still exists.
    painter.end();
    return page;
}

// Works on the raster page and on the PDF alike. The captions under the logo are left out, being
// part of the pictures already, so paint_pictures must have run on this scene. The title comes
// last and lies on top.
void paint_texts(QPainter& painter, const SheetScene& scene) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const SceneText& t : scene.captions)
        if (!under_logo(scene, t)) draw_text(painter, t);
    if (scene.title) draw_text(painter, *scene.title);
}

RenderedSheet render_sheet(const json& record, int index) {
    ensure_vips();
    // The variant that keeps the image in memory. Here problems reach the caller as exceptions,
    // whereas render_one puts them into its result.
    SheetScene scene = build_sheet_scene(record, index);
    RenderedSheet out;
    try {
        const MemoryBudget::Lease lease = picture_memory().acquire(sheet_bytes(scene, false));
        QImage page = paint_pictures(scene);
        out.image = finished_image(scene, page);
    } catch (const std::bad_alloc&) {
        out_of_memory(scene.sheet, QString("this composite (%1 x %2 px)").arg(scene.width).arg(scene.height));
    }
    out.sheet = scene.sheet;
    out.dpi = scene.dpi;
    out.warnings = scene.warnings;
    out.placements = placements_of(scene);
    return out;
}

SheetRenderResult render_sheet_files(const json& record, const SheetOutputs& outputs, int index) {
    // Taking the value out of the optional is valid here: with an empty stop function the painting
    // cannot be stopped, and that is the only case in which render_one returns nullopt.
    return *render_one(record, outputs, index, {}, picture_memory().limit());
}

std::optional<SheetRenderResult> render_sheet_files(const json& record, const SheetOutputs& outputs, int index,
                                                    const std::function<bool()>& stopped) {
    return render_one(record, outputs, index, stopped, picture_memory().limit());
}

std::vector<SheetRenderResult> render_sheets(const std::vector<json>& records, const SheetOutputs& outputs, int threads,
                                             const std::function<void(const SheetRenderResult&, int, int)>& progress,
                                             const std::atomic<bool>* stop) {
    ensure_vips();
    const int total = static_cast<int>(records.size());
    // hardware_concurrency() may return 0 when the number of cores is unknown, so at least one
    // worker is assumed.
    int workers = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No more workers than sheets. The inner max keeps the upper bound at 1 for an empty list, as
    // clamp needs a bound that is not below the lower one.
    workers = std::clamp(workers, 1, std::max(1, total));
    // Sheets whose files clash with another's, or with a picture of the run.
    const std::vector<QString> refused = refused_targets(records, outputs);
    // Leases the caller holds stay out of the render's reach, so a sheet
    // larger than what is left runs alone instead of waiting for them.
    const std::size_t limit = picture_memory().limit();
    const std::size_t held = picture_memory().in_use();
    // With a limit of 4000 MB and 1500 MB held by the caller, a sheet asks for 2500 MB at most. If
    // nothing is left the cap is 1, so the subtraction cannot wrap around.
    const std::size_t lease_cap = held < limit ? limit - held : 1;
    const std::function<bool()> stopped = [stop] { return stop && stop->load(); };
    // One slot per record, fixed in number before the threads start. Each worker writes only the
    // slot of the index it drew, so no lock is needed and the results keep the order of the
    // records.
    std::vector<std::optional<SheetRenderResult>> results(records.size());
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex report;
    // Each worker draws one sheet at a time; libvips' own threads are shared
    // out so that workers x threads stays near the number of cores.
    const int previous_threads = image_threads();
    if (workers > 1) set_image_threads(1);
    auto work = [&]() {
        for (;;) {
            if (stopped()) return;
            // The counter hands each index to exactly one worker. A worker takes the next sheet
            // when it is free, so large and small sheets even out.
            const int i = next.fetch_add(1);
            if (i >= total) return;
            const std::size_t at = static_cast<std::size_t>(i);
            std::optional<SheetRenderResult> r;
            // A refused sheet is not drawn, but it still gets a result with the reason and counts
            // in the progress.
            if (!refused[at].isEmpty()) {
                r.emplace();
                r->sheet = _sheet_name(records[at], i);
                r->error = refused[at];
            } else {
                r = render_one(records[at], outputs, i, stopped, lease_cap);
            }
            if (!r) return;  // stopped between its pictures
            const int finished = done.fetch_add(1) + 1;
            if (progress) {
                // The lock keeps two workers from calling progress at the same time. The callback
                // runs on worker threads, and since the count is taken before the lock, the
                // numbers can arrive slightly out of order.
                const std::lock_guard<std::mutex> lock(report);
                progress(*r, finished, total);
            }
            // Moved only after the callback has seen it, as r is empty of its contents afterwards.
            results[at] = std::move(r);
        }
    };
    std::vector<std::thread> pool;
    // Begins at 1 because the calling thread does the work of one worker itself; with a single
    // worker no thread is started.
    for (int t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (workers > 1) set_image_threads(previous_threads);
    std::vector<SheetRenderResult> out;
    // Sheets that were not reached or were cut short by a stop have no entry, so the list can be
    // shorter than records. Match results to classes by their sheet name, not by position.
    for (auto& r : results)
        if (r) out.push_back(std::move(*r));
    return out;
}

}  // namespace bc
