/*
 * Turns percentage settings into pixel positions on a given canvas. An anchor name is split into a
 * vertical and a horizontal word, anchor_point finds the point for them, and the same two words
 * tell _place_at_anchor which side of a box lies on that point. The logo and the custom background
 * take both steps, while the title uses the point alone. The other background modes use neither
 * anchor nor margin.
 */
#include "core/layout/layout_canvas.h"

#include <algorithm>
#include <cmath>

#include "core/layout/layout_internal.h"

namespace bc {

namespace {

// A logo of broken proportions is never placed narrower than this
// (width / height), which keeps it from running off the canvas.
constexpr double MIN_LOGO_ASPECT = 0.01;
// A title anchored in the middle has its baseline this share of its size
// below the anchor, which centres capitals and lower case on it.
constexpr double MIDDLE_BASELINE = 0.35;

double margin_px(double canvas_w, const LayoutSettings& ls) { return ls.margin_pct / 100.0 * canvas_w; }

// The two words of an anchor name; unknown or missing words fall back to
// "middle" and "center".
void split_anchor(const QString& anchor, QString& v, QString& h) {
    // "Top-Left" gives top and left, and a lone "top" gives top and center. A lone "left" has no
    // dash, so it is read as the vertical word and ends as middle and center.
    const QString a = anchor.trimmed().toLower();
    const qsizetype dash = a.indexOf(QLatin1Char('-'));
    v = dash < 0 ? a : a.left(dash);
    h = dash < 0 ? QString() : a.mid(dash + 1);
    if (v != QLatin1String("top") && v != QLatin1String("bottom")) v = QStringLiteral("middle");
    if (h != QLatin1String("left") && h != QLatin1String("right")) h = QStringLiteral("center");
}

}  // namespace

// The reserved bands come on top of the margins: on 1000 x 800 with a 2% margin and 10% reserved
// at the top, the area starts at y = 20 + 80 = 100. The floor of 1 keeps both sides positive when
// margins and bands use up the canvas.
Rect content_area(double canvas_w, double canvas_h, const LayoutSettings& ls) {
    const double margin = margin_px(canvas_w, ls);
    const double top = margin + ls.reserve_top_pct / 100.0 * canvas_h;
    const double bottom = canvas_h - margin - ls.reserve_bottom_pct / 100.0 * canvas_h;
    return Rect{margin, top, std::max(1.0, canvas_w - 2.0 * margin), std::max(1.0, bottom - top)};
}

AnchorPoint anchor_point(const QString& anchor, double canvas_w, double canvas_h, const LayoutSettings& ls,
                         double off_x_pct, double off_y_pct) {
    AnchorPoint p;
    split_anchor(anchor, p.v, p.h);
    const double margin = margin_px(canvas_w, ls);
    if (p.h == QLatin1String("left"))
        p.x = margin;
    else if (p.h == QLatin1String("right"))
        p.x = canvas_w - margin;
    else
        p.x = canvas_w / 2.0;
    if (p.v == QLatin1String("top"))
        p.y = margin;
    else if (p.v == QLatin1String("bottom"))
        p.y = canvas_h - margin;
    else
        p.y = canvas_h / 2.0;
    // Positive offsets move right and down. They are added after the margin, so they can carry the
    // point into the margin or off the canvas.
    p.x += off_x_pct / 100.0 * canvas_w;
    p.y += off_y_pct / 100.0 * canvas_h;
    return p;
}

// A bottom-right point at (980, 780) puts a 200 x 100 box at (780, 680), so the box grows inwards
// from its anchor.
Rect _place_at_anchor(const AnchorPoint& p, double w, double h) {
    double x = p.x;
    double y = p.y;
    if (p.h == QLatin1String("center"))
        x -= w / 2.0;
    else if (p.h == QLatin1String("right"))
        x -= w;
    if (p.v == QLatin1String("middle"))
        y -= h / 2.0;
    else if (p.v == QLatin1String("bottom"))
        y -= h;
    return Rect{x, y, w, h};
}

std::optional<Rect> logo_rect(double canvas_w, double canvas_h, const LayoutSettings& ls, double logo_aspect) {
    if (!ls.logo.enabled || ls.logo.path.trimmed().isEmpty()) return std::nullopt;
    const double w = ls.logo.width_pct / 100.0 * canvas_w;
    // A logo of unknown or broken proportions is placed as a square.
    const double aspect = std::isfinite(logo_aspect) ? std::max(MIN_LOGO_ASPECT, logo_aspect) : 1.0;
    const double h = w / aspect;
    const AnchorPoint p =
        anchor_point(ls.logo.anchor, canvas_w, canvas_h, ls, ls.logo.offset_x_pct, ls.logo.offset_y_pct);
    return _place_at_anchor(p, w, h);
}

Rect background_rect(double canvas_w, double canvas_h, double image_w, double image_h, const LayoutSettings& ls) {
    QString fit = ls.bg_fit.trimmed().toLower();
    if (fit.isEmpty()) fit = QStringLiteral("cover");
    // At least 1 per side, because both are divisors below.
    const double iw = std::isfinite(image_w) ? std::max(1.0, image_w) : 1.0;
    const double ih = std::isfinite(image_h) ? std::max(1.0, image_h) : 1.0;
    if (fit == QLatin1String("stretch")) return Rect{0.0, 0.0, canvas_w, canvas_h};
    if (fit == QLatin1String("custom")) {
        const double w = std::max(1.0, ls.bg_width_pct / 100.0 * canvas_w);
        const double h = w * ih / iw;
        const QString anchor = ls.bg_anchor.trimmed().isEmpty() ? QStringLiteral("middle-center") : ls.bg_anchor;
        // The anchor includes the margin, so a custom background at top-left starts at the margin
        // and not in the canvas corner.
        const AnchorPoint p = anchor_point(anchor, canvas_w, canvas_h, ls, ls.bg_offset_x_pct, ls.bg_offset_y_pct);
        return _place_at_anchor(p, w, h);
    }
    // A 500 x 500 image on 1000 x 800 has the ratios 2 and 1.6: contain takes 1.6 and leaves 100
    // pixels free left and right, cover takes 2 and runs 100 pixels over at top and bottom. An
    // unknown fit word acts as cover.
    const double scale = fit == QLatin1String("contain") ? std::min(canvas_w / iw, canvas_h / ih)
                                                         : std::max(canvas_w / iw, canvas_h / ih);
    const double w = iw * scale;
    const double h = ih * scale;
    return Rect{(canvas_w - w) / 2.0, (canvas_h - h) / 2.0, w, h};
}

TitlePosition title_position(double canvas_w, double canvas_h, const LayoutSettings& ls) {
    const AnchorPoint p =
        anchor_point(ls.text.anchor, canvas_w, canvas_h, ls, ls.text.offset_x_pct, ls.text.offset_y_pct);
    TitlePosition t;
    t.x = p.x;
    t.size = ls.text.size_pct / 100.0 * canvas_h;
    // At the top the baseline drops by one full size so that the letters hang below the anchor; at
    // the bottom it sits on the anchor itself, and descenders reach below it.
    if (p.v == QLatin1String("top"))
        t.baseline = p.y + t.size;
    else if (p.v == QLatin1String("middle"))
        t.baseline = p.y + MIDDLE_BASELINE * t.size;
    else
        t.baseline = p.y;
    t.justification = p.h == QLatin1String("left")    ? QStringLiteral("LEFT")
                      : p.h == QLatin1String("right") ? QStringLiteral("RIGHT")
                                                      : QStringLiteral("CENTER");
    return t;
}

}  // namespace bc
