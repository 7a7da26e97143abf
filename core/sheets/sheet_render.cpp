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
#include <QPainter>
#include <QRegularExpression>

#include "core/base/errors.h"
#include "core/base/record_fields.h"
#include "core/base/user_folder.h"
#include "core/imaging/image_qt.h"
#include "core/imaging/image_vips.h"
#include "core/sheets/photoshop_fonts.h"
#include "core/sheets/sheet_scene.h"

namespace bc {

using json = nlohmann::ordered_json;
using vips::VImage;

namespace {

// ---------------------------------------------------------------------------
// Reading the record the way the composing script reads it.

// A rectangle in canvas pixels.
struct Box {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    return json_member(object, key);
}

// The member when it is a JSON object, else an empty object.
const json& object_member(const json& object, const char* key) {
    static const json EMPTY = json::object();
    const json* v = member(object, key);
    return v && v->is_object() ? *v : EMPTY;
}

// A finite number, or the fallback (booleans, null, blank text and anything
// that is no number give the fallback).
double number(const json* value, double fallback) {
    if (!value || value->is_null() || value->is_boolean()) return fallback;
    if (value->is_number()) {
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
    auto bounded = [](double v) { return std::clamp(v, -1.0e7, 1.0e7); };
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
    if (digits.size() == 3) digits = QString("%1%1%2%2%3%3").arg(digits[0]).arg(digits[1]).arg(digits[2]);
    return QColor(QStringLiteral("#") + digits);
}

// Where a box of box_w x box_h lies at one of the nine anchors.
Box anchor_box(const QString& anchor, double offset_x_pct, double offset_y_pct, double margin_pct, double canvas_w,
               double canvas_h, double box_w, double box_h) {
    const QStringList words = anchor.trimmed().toLower().split('-');
    const QString vertical = words.value(0);
    const QString horizontal = words.size() > 1 ? words[1] : QString();
    const double margin = margin_pct / 100 * canvas_w;
    double x = horizontal == "left" ? margin : (horizontal == "right" ? canvas_w - margin : canvas_w / 2);
    double y = vertical == "top" ? margin : (vertical == "bottom" ? canvas_h - margin : canvas_h / 2);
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
    QString fit = text(place, "fit").trimmed().toLower();
    if (fit.isEmpty()) fit = "cover";
    const double iw = std::max(1.0, image_w);
    const double ih = std::max(1.0, image_h);
    if (fit == "stretch") return {0, 0, canvas_w, canvas_h};
    if (fit == "custom") {
        const double w = std::max(1.0, number(place, "width_pct", 100) / 100 * canvas_w);
        const double h = w * ih / iw;
        QString anchor = text(place, "anchor").trimmed();
        if (anchor.isEmpty()) anchor = "middle-center";
        return anchor_box(anchor, number(place, "offset_x_pct", 0), number(place, "offset_y_pct", 0),
                          number(place, "margin_pct", 0), canvas_w, canvas_h, w, h);
    }
    const double scale =
        fit == "contain" ? std::min(canvas_w / iw, canvas_h / ih) : std::max(canvas_w / iw, canvas_h / ih);
    const double w = iw * scale;
    const double h = ih * scale;
    return {(canvas_w - w) / 2, (canvas_h - h) / 2, w, h};
}

// The outline of a rectangle with rounded corners, clockwise from the
// top-left corner, with the script's number of segments per corner.
QPolygonF rounded_outline(double left, double top, double right, double bottom, double radius) {
    const double r = std::max(0.0, std::min({radius, (right - left) / 2, (bottom - top) / 2}));
    QPolygonF points;
    if (r <= 0) {
        points << QPointF(left, top) << QPointF(right, top) << QPointF(right, bottom) << QPointF(left, bottom);
        return points;
    }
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
    static const QStringList families = QFontDatabase::families();
    return families;
}

QString installed_family(const QString& family) {
    for (const QString& f : installed_families())
        if (f.compare(family, Qt::CaseInsensitive) == 0) return f;
    return QString();
}

QString compact_lower(QString s) { return s.remove(' ').toLower(); }

class FontFinder {
public:
    FontFinder(QString sheet, QStringList& warnings) : sheet_(std::move(sheet)), warnings_(warnings) {}

    // The font for a label and its Photoshop names: the label's family when
    // installed, else the first installed family among the names, else the
    // system's font (with a warning).
    QFont find(const QString& label, const QStringList& candidates, const QString& what) {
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
        font->setHintingPreference(QFont::PreferNoHinting);
        font->setKerning(true);
        chosen_.emplace(key, *font);
        return *font;
    }

private:
    QString sheet_;
    QStringList& warnings_;
    std::map<QString, QFont> chosen_;
};

// ---------------------------------------------------------------------------
// Images

[[noreturn]] void fail(const QString& sheet, const QString& why) {
    throw BrindlecastError(QString("%1: %2; nothing was rendered for this class.").arg(sheet, why));
}

struct Opened {
    Image image;
    QRect content;  // the box of its visible pixels
};

Opened open_layer_image(const QString& sheet, const QString& path, const QString& who) {
    if (path.trimmed().isEmpty()) fail(sheet, QString("%1 has no file").arg(who));
    if (!QFileInfo(path).isFile())
        fail(sheet, QString("the file %1 does not exist (%2)").arg(QDir::toNativeSeparators(path), who));
    Opened opened;
    try {
        opened.image = open_for_crop(path, true);
    } catch (const BrindlecastError& e) {
        fail(sheet, QString("%1 (%2)").arg(e.message(), who));
    }
    const Image& im = opened.image;
    opened.content = QRect(0, 0, im.width(), im.height());
    if (im.has_alpha()) {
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
        if (right <= left) fail(sheet, QString("the image %1 has no visible pixels (%2)").arg(path, who));
        opened.content = QRect(left, top, right - left, bottom - top);
    }
    return opened;
}

QImage premultiplied(const Image& image) {
    return image_to_qimage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Opens path and places it: rect_for(image_w, image_h) says where the whole
// image goes; its visible pixels are resampled onto their share of that
// rectangle, snapped to whole pixels, and kept where they meet the canvas.
template <class RectFor>
ScenePiece place_image(const SheetScene& scene, const QString& path, const QString& who, RectFor rect_for) {
    const Opened opened = open_layer_image(scene.sheet, path, who);
    const int iw = opened.image.width();
    const int ih = opened.image.height();
    const Box rect = rect_for(iw, ih);
    const double sx = rect.w / iw;
    const double sy = rect.h / ih;
    const QRect& c = opened.content;
    const Edges target =
        snapped_edges({rect.x + c.left() * sx, rect.y + c.top() * sy, c.width() * sx, c.height() * sy});

    ScenePiece piece;
    piece.what = who;
    piece.edges = QRect(static_cast<int>(target.left), static_cast<int>(target.top), target.width(), target.height());
    const QRect visible = piece.edges.intersected(QRect(0, 0, scene.width, scene.height));
    piece.at = visible.topLeft();
    if (visible.isEmpty()) return piece;
    try {
        VImage content = vips_of(opened.image);
        if (c != QRect(0, 0, iw, ih)) content = content.extract_area(c.x(), c.y(), c.width(), c.height());
        VImage placed = resample_vips(content, target.width(), target.height());
        if (visible != piece.edges)
            placed = placed.extract_area(visible.x() - piece.edges.x(), visible.y() - piece.edges.y(), visible.width(),
                                         visible.height());
        piece.image = premultiplied(image_from_vips(placed, true));
    } catch (const vips::VError&) {
        vips_error_clear();
        fail(scene.sheet, QString("the image %1 could not be resampled (not enough free memory?) (%2)")
                              .arg(QDir::toNativeSeparators(path), who));
    }
    return piece;
}

// Clears the piece outside the rounded outline (antialiased), as the script
// clears a portrait outside its corners.
void round_corners(ScenePiece& piece, const Edges& e, double radius) {
    if (piece.image.isNull()) return;
    QImage mask(piece.image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-piece.at);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(rounded_outline(e.left, e.top, e.right, e.bottom, radius));
    }
    QPainter p(&piece.image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
}

QString justification_of(const QString& name) {
    const QString word = name.trimmed().toUpper();
    return word == "LEFT" || word == "RIGHT" ? word : QStringLiteral("CENTER");
}

QColor text_colour(const QString& hex, const QString& what, QStringList& warnings) {
    if (auto c = colour_from(hex)) return *c;
    warnings << QString("the %1 colour \"%2\" is not #rrggbb; black is used").arg(what, hex);
    return Qt::black;
}

// ---------------------------------------------------------------------------
// The parts of one sheet, as the script builds them.

void add_background(SheetScene& scene, const json& record) {
    const QString path = text(record, "background").trimmed();
    if (path.isEmpty()) return;
    const json& place = object_member(record, "bg_place");
    scene.background = place_image(scene, path, "Background image", [&](int iw, int ih) {
        const auto given = rect_from(member(place, "rect"));
        const double laid_w = number(place, "image_w", 1);
        const double laid_h = number(place, "image_h", 1);
        if (usable(given) && std::abs(laid_w - iw) < 1 && std::abs(laid_h - ih) < 1) return *given;
        if (usable(given))
            scene.warnings << QString("the background is %1 x %2 px, not %3 x %4 as laid out; placed by its own size")
                                  .arg(iw)
                                  .arg(ih)
                                  .arg(laid_w)
                                  .arg(laid_h);
        return background_rect(place, scene.width, scene.height, iw, ih);
    });
}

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
    style.radius = radius > 0.05 ? radius : 0.0;
    const json* enabled = member(frame, "enabled");
    if (enabled && json_truth(*enabled) && style.width > 0) {
        style.ring = true;
        if (auto c = colour_from(text(frame, "color")))
            style.colour = *c;
        else
            warnings << QString("the frame colour \"%1\" is not #rrggbb; black is used").arg(text(frame, "color"));
    }
    return style;
}

void add_portraits(SheetScene& scene, const json& record) {
    const FrameStyle frame = frame_of(record, scene.warnings);
    const json* portraits = member(record, "portraits");
    if (!portraits || !portraits->is_array()) return;
    int index = 0;
    for (const json& portrait : *portraits) {
        ++index;
        QString who = text(portrait, "name");
        if (who.isEmpty()) who = QString("portrait %1").arg(index);
        const auto rect = rect_from(member(portrait, "rect"));
        if (!usable(rect)) continue;
        const Edges e = snapped_edges(*rect);
        ScenePortrait placed;
        if (frame.ring) {
            const double w = frame.width;
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            path.addPolygon(rounded_outline(e.left - w, e.top - w, e.right + w, e.bottom + w,
                                            frame.radius > 0 ? frame.radius + w : 0));
            path.closeSubpath();
            path.addPolygon(rounded_outline(e.left, e.top, e.right, e.bottom, frame.radius));
            path.closeSubpath();
            placed.ring = SceneRing{path, frame.colour};
        }
        placed.piece = place_image(scene, text(portrait, "file"), who, [&](int, int) { return *rect; });
        if (frame.radius > 0) round_corners(placed.piece, e, frame.radius);
        scene.portraits.push_back(std::move(placed));
    }
}

void add_captions(SheetScene& scene, const json& record, FontFinder& fonts) {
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
        if (!usable(rect) || name.isEmpty()) continue;
        const bool staff = text(portrait, "role") == "staff";
        QStringList candidates = text_list(member(portrait, "fonts"));
        if (candidates.isEmpty()) candidates = text_list(member(labels, staff ? "staff_fonts" : "fonts"));
        QString label = text(portrait, "font").trimmed();
        if (label.isEmpty()) label = text(labels, staff ? "staff_font" : "font").trimmed();
        // A band shrunk with its sheet names its own, smaller text size, as
        // the composing script reads it.
        const double own = number(portrait, "label_size", 0);
        const double set_size = own > 0 && own < size ? own : size;
        SceneText t;
        t.what = "Caption " + name;
        t.text = name;
        t.font = fonts.find(label, candidates, staff ? "staff captions are" : "captions are");
        t.size = set_size;
        t.colour = colour;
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
    if (text(logo, "file").trimmed().isEmpty() || !usable(rect)) return;
    scene.logo = place_image(scene, text(logo, "file"), "Logo", [&](int, int) { return *rect; });
}

void add_title(SheetScene& scene, const json& record, FontFinder& fonts) {
    const json* title_value = member(record, "title");
    if (!title_value || !json_truth(*title_value)) return;
    const json& title = object_member(record, "title");
    const double size = number(title, "size", 0);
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
    t.x = number(title, "x", 0);
    t.baseline = number(title, "y", 0);
    t.justification = justification_of(text(title, "justification"));
    scene.title = std::move(t);
}

// ---------------------------------------------------------------------------
// Painting

QStringList lines_of(const QString& text) {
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
    const int pixels = static_cast<int>(std::clamp(std::lround(t.size * TYPE_SCALE), 1L, 1L << 20));
    sized.font.setPixelSize(pixels);
    sized.scale = t.size / pixels;
    return sized;
}

double line_start(const SceneText& t, double advance) {
    if (t.justification == "LEFT") return t.x;
    if (t.justification == "RIGHT") return t.x - advance;
    return t.x - advance / 2;
}

void draw_text(QPainter& painter, const SceneText& t) {
    const SizedFont sized = sized_font(t);
    painter.setFont(sized.font);
    painter.setPen(t.colour);
    const QFontMetricsF metrics(sized.font, painter.device());
    const QStringList lines = lines_of(t.text);
    for (int i = 0; i < lines.size(); ++i) {
        painter.save();
        painter.translate(line_start(t, metrics.horizontalAdvance(lines[i]) * sized.scale),
                          t.baseline + i * LEADING * t.size);
        painter.scale(sized.scale, sized.scale);
        painter.drawText(QPointF(0, 0), lines[i]);
        painter.restore();
    }
}

void draw_piece(QPainter& painter, const ScenePiece& piece) {
    if (!piece.image.isNull()) painter.drawImage(piece.at, piece.image);
}

QImage metrics_device(int dpi) {
    QImage device(1, 1, QImage::Format_RGB32);
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    device.setDotsPerMeterX(dpm);
    device.setDotsPerMeterY(dpm);
    return device;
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

// The page as JPEG or PNG bytes, tagged sRGB (the built-in profile) and with
// the sheet's resolution.
QByteArray encode_page(const Image& page, int dpi, bool jpeg, int quality) {
    const double per_mm = pixels_per_mm(dpi);
    VImage v = vips_of(page).copy(
        VImage::option()->set("xres", per_mm)->set("yres", per_mm)->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (jpeg)
        return take_blob(v.jpegsave_buffer(VImage::option()
                                               ->set("Q", std::clamp(quality, 1, 100))
                                               ->set("optimize_coding", true)
                                               ->set("interlace", false)
                                               ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                               ->set("profile", "srgb")));
    return take_blob(v.pngsave_buffer(VImage::option()->set("profile", "srgb")));
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        write_fail(path, QString("the folder \u201c%1\u201d could not be created (check that the drive is connected "
                                 "and that you may write there).")
                             .arg(QDir::toNativeSeparators(folder)));
    QString error;
    if (!write_file_atomically(path, bytes, &error))
        write_fail(path, QString("the file could not be written (the disk may be full or the folder read-only). %1")
                             .arg(error)
                             .trimmed());
}

QString with_suffix(const QString& path, const QString& suffix) {
    const QFileInfo info(path);
    return QDir(info.path()).filePath(info.completeBaseName() + suffix);
}

QString sheet_name(const json& record, int index) {
    QString name = record.is_object() ? text(record, "class").trimmed() : QString();
    return name.isEmpty() ? QString("Class %1").arg(index + 1) : name;
}

json edges_json(const QRect& r) { return json::array({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}); }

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

}  // namespace

// ---------------------------------------------------------------------------

int jpeg_quality_from_photoshop(int quality) {
    const int q = std::clamp(quality, 0, 12);
    return static_cast<int>(std::lround(50.0 + q * 50.0 / 12.0));
}

SheetScene build_sheet_scene(const json& record, int index) {
    SheetScene scene;
    scene.sheet = sheet_name(record, index);
    if (!record.is_object()) fail(scene.sheet, "the job record is not a record");
    const json& canvas = object_member(record, "canvas");
    // The document's size as Photoshop takes it: whole pixels, halves up.
    const double w = std::floor(number(canvas, "w", 0) + 0.5);
    const double h = std::floor(number(canvas, "h", 0) + 0.5);
    double dpi = number(canvas, "dpi", 0);
    if (dpi <= 0) dpi = 300;
    if (w < 1 || h < 1 || w > 60000 || h > 60000)
        fail(scene.sheet, QString("the canvas size %1 x %2 px is not usable").arg(w).arg(h));
    scene.width = static_cast<int>(w);
    scene.height = static_cast<int>(h);
    scene.dpi = std::clamp(static_cast<int>(std::lround(dpi)), 1, 10000);

    FontFinder fonts(scene.sheet, scene.warnings);
    add_background(scene, record);
    add_portraits(scene, record);
    add_captions(scene, record, fonts);
    add_logo(scene, record);
    add_title(scene, record, fonts);
    scene.warnings.removeDuplicates();
    return scene;
}

QRectF scene_text_box(const SheetScene& scene, const SceneText& t) {
    const QImage device = metrics_device(scene.dpi);
    const SizedFont sized = sized_font(t);
    const QFontMetricsF metrics(sized.font, &device);
    const double ascent = metrics.ascent() * sized.scale;
    const double descent = metrics.descent() * sized.scale;
    QRectF box;
    const QStringList lines = lines_of(t.text);
    for (int i = 0; i < lines.size(); ++i) {
        const double advance = metrics.horizontalAdvance(lines[i]) * sized.scale;
        const double baseline = t.baseline + i * LEADING * t.size;
        box = box.united(QRectF(line_start(t, advance), baseline - ascent, advance, ascent + descent));
    }
    return box;
}

void paint_scene(QPainter& painter, const SheetScene& scene, unsigned parts) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if ((parts & PAINT_BACKGROUND) && scene.background) draw_piece(painter, *scene.background);
    if (parts & PAINT_PORTRAITS)
        for (const ScenePortrait& p : scene.portraits) {
            if (p.ring) painter.fillPath(p.ring->path, p.ring->colour);
            draw_piece(painter, p.piece);
        }
    const bool all_captions = parts & PAINT_CAPTIONS;
    if (all_captions || (parts & (PAINT_CAPTIONS_UNDER_LOGO | PAINT_CAPTIONS_CLEAR_OF_LOGO)))
        for (const SceneText& t : scene.captions) {
            const bool under = scene.logo && scene_text_box(scene, t).intersects(QRectF(scene.logo->edges));
            if (all_captions || (under && (parts & PAINT_CAPTIONS_UNDER_LOGO)) ||
                (!under && (parts & PAINT_CAPTIONS_CLEAR_OF_LOGO)))
                draw_text(painter, t);
        }
    if ((parts & PAINT_LOGO) && scene.logo) draw_piece(painter, *scene.logo);
    if ((parts & PAINT_TITLE) && scene.title) draw_text(painter, *scene.title);
}

QImage paint_page(const SheetScene& scene, unsigned parts) {
    QImage page(scene.width, scene.height, QImage::Format_RGB32);
    if (page.isNull())
        fail(scene.sheet,
             QString("there is not enough free memory for a %1 x %2 px page").arg(scene.width).arg(scene.height));
    const int dpm = static_cast<int>(std::lround(scene.dpi / 0.0254));
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    page.fill(Qt::white);
    QPainter painter(&page);
    paint_scene(painter, scene, parts);
    painter.end();
    return page;
}

RenderedSheet render_sheet(const json& record, int index) {
    ensure_vips();
    const SheetScene scene = build_sheet_scene(record, index);
    const QImage page = paint_page(scene, PAINT_ALL).convertToFormat(QImage::Format_RGB888);
    RenderedSheet out;
    out.sheet = scene.sheet;
    out.dpi = scene.dpi;
    out.warnings = scene.warnings;
    out.placements = placements_of(scene);
    out.image = Image::from_pixels(page.width(), page.height(), 3, page.constBits(),
                                   static_cast<std::size_t>(page.bytesPerLine()));
    return out;
}

SheetRenderResult render_sheet_files(const json& record, const SheetOutputs& outputs, int index) {
    ensure_vips();
    SheetRenderResult result;
    result.sheet = sheet_name(record, index);
    try {
        const SheetScene scene = build_sheet_scene(record, index);
        result.warnings = scene.warnings;
        result.placements = placements_of(scene);
        const QString jpg = record.is_object() ? text(record, "jpg").trimmed() : QString();
        const QString psd = record.is_object() ? text(record, "psd").trimmed() : QString();
        const QString stem_of = jpg.isEmpty() ? psd : jpg;
        const bool want_jpeg = outputs.jpeg && !jpg.isEmpty();
        const bool want_png = outputs.png && !stem_of.isEmpty();
        const bool want_pdf = outputs.pdf && !psd.isEmpty();
        if (!want_jpeg && !want_png && !want_pdf) {
            result.warnings << "the record names no file to save (JPEG and PSD output are off); nothing was written";
            result.ok = true;
            return result;
        }
        // Everything is drawn and encoded before the first file is written.
        std::vector<std::pair<QString, QByteArray>> files;
        if (want_jpeg || want_png) {
            const QImage page = paint_page(scene, PAINT_ALL).convertToFormat(QImage::Format_RGB888);
            const Image image = Image::from_pixels(page.width(), page.height(), 3, page.constBits(),
                                                   static_cast<std::size_t>(page.bytesPerLine()));
            try {
                if (want_jpeg)
                    files.emplace_back(
                        jpg, encode_page(image, scene.dpi, true, jpeg_quality_from_photoshop(outputs.jpg_quality)));
                if (want_png) files.emplace_back(with_suffix(stem_of, ".png"), encode_page(image, scene.dpi, false, 0));
            } catch (const vips::VError&) {
                vips_error_clear();
                fail(scene.sheet, "the composite could not be encoded (not enough free memory?)");
            }
        }
        for (const auto& [path, bytes] : files) {
            write_bytes(path, bytes);
            result.files << path;
        }
        if (want_pdf) {
            const QString pdf = with_suffix(psd, ".pdf");
            write_sheet_pdf(scene, pdf);
            result.files << pdf;
        }
        result.ok = true;
    } catch (const BrindlecastError& e) {
        result.error = e.message();
    } catch (const std::exception& e) {
        result.error = QString("%1: %2").arg(result.sheet, QString::fromUtf8(e.what()));
    }
    return result;
}

std::vector<SheetRenderResult> render_sheets(const std::vector<json>& records, const SheetOutputs& outputs, int threads,
                                             const std::function<void(const SheetRenderResult&, int, int)>& progress,
                                             const std::atomic<bool>* stop) {
    ensure_vips();
    const int total = static_cast<int>(records.size());
    int workers = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    workers = std::clamp(workers, 1, std::max(1, total));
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
            if (stop && stop->load()) return;
            const int i = next.fetch_add(1);
            if (i >= total) return;
            SheetRenderResult r = render_sheet_files(records[static_cast<std::size_t>(i)], outputs, i);
            const int finished = done.fetch_add(1) + 1;
            if (progress) {
                const std::lock_guard<std::mutex> lock(report);
                progress(r, finished, total);
            }
            results[static_cast<std::size_t>(i)] = std::move(r);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (workers > 1) set_image_threads(previous_threads);
    std::vector<SheetRenderResult> out;
    for (auto& r : results)
        if (r) out.push_back(std::move(*r));
    return out;
}

}  // namespace bc
