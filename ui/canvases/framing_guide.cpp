/*
 * Paints a stylised figure with the crop box over it, and turns mouse, wheel and key input into
 * new boxes. No geometry is stored between events: canvas, head and box are worked out afresh from
 * the widget size and the crop settings whenever they are needed. An edit runs one way: a handler
 * asks the geometry functions for a new box, take_box writes it into the settings, and the repaint
 * derives the box from those settings again. The one state kept between events is the drag, which
 * holds the press point and the box as it was at the press.
 */
#include "ui/canvases/framing_guide.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "core/crops/crop_geometry.h"
#include "ui/theme/theme.h"

namespace bc {
namespace {

// The guide's shades, mixed from the published theme colours each time it
// paints, so the figure follows the installed skin. Fractions run from the
// first colour (0) to the second (1).
QColor mix(const QColor& a, const QColor& b, double t) {
    // Rounds to the nearest step instead of cutting off: from 40 to 240 at 0.35 gives 40 + 70 =
    // 110. With t between 0 and 1 the result stays between the two channels, so it is a valid
    // colour value. Alpha is not mixed; the result is opaque.
    const auto channel = [t](int from, int to) { return int(std::lround(from + (to - from) * t)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}
// Takes the colour by value, so the theme's own colour is left unchanged.
QColor with_alpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// The canvas: a gradient from the base colour towards the well, and its rim.
QColor canvas_top() { return theme::BASE; }
QColor canvas_middle() { return mix(theme::BASE, theme::WELL, 0.4); }
QColor canvas_bottom() { return mix(theme::BASE, theme::WELL, 0.8); }
QColor canvas_rim() { return mix(theme::BASE, theme::TEXT, 0.08); }
// The figure, between the well (0) and the text colour (1).
QColor figure_shade(double t) { return mix(theme::WELL, theme::TEXT, t); }
// The order of these fractions keeps the parts apart: the head is the lightest, then collar, hair
// and body, while the waist line and the eyes are darker than the body they would otherwise fade
// into.
constexpr double BODY_SHADE = 0.35;
constexpr double HEAD_SHADE = 0.52;
constexpr double HAIR_SHADE = 0.43;
constexpr double EYE_SHADE = 0.25;
constexpr double COLLAR_SHADE = 0.45;
constexpr double WAIST_SHADE = 0.27;
// Out of 255, so the highlight covers what lies beneath it by about 9 percent.
constexpr int HIGHLIGHT_ALPHA = 22;
// The canvas outside the box is darkened with the well at this alpha.
constexpr int OUTSIDE_ALPHA = 150;
// Qt takes these factors in percent: 117 makes the colour 17 percent brighter, and darker(115)
// divides the brightness by 1.15.
QColor handle_fill() { return theme::TEXT.lighter(117); }
QColor handle_rim() { return theme::WELL.darker(115); }

// The pen is centred on the box's edge, so one pixel falls on either side of it.
constexpr double BOX_PEN = 2.0;
// The eye line stops this far inside the box's sides.
constexpr double EYE_LINE_INSET = 4.0;
constexpr double HANDLE_RADIUS = 1.5;

// Positions on the figure: offsets from (cx, top) of its head in head widths
// across and head heights down.
class FigurePoints {
public:
    explicit FigurePoints(const Head& head) : head_(head) {}
    QPointF operator()(double across, double down) const {
        // For a head with cx 100, top 40, width 50 and height 70, the point (0.5, 1) becomes (125,
        // 110): the right-hand side at chin level.
        return {head_.cx + across * head_.width, head_.top + down * head_.height};
    }

private:
    // A reference, not a copy: the head must outlive this object, which the drawing functions
    // ensure by making one per call.
    const Head& head_;
};

// Leaves its pen set on the painter, so whatever is drawn next has to choose its own.
void draw_line(QPainter& p, const QColor& color, double width, QPointF a, QPointF b) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
}

// Head and collar.
void draw_face_body(QPainter& p, const Head& head) {
    const FigurePoints at(head);
    // n is the whole neck width, hence the n / 2 on either side; half is already a half width. s
    // and cut are heights in head heights, counted from the top of the head.
    const double n = 0.3, s = 0.95, half = 0.575, cut = 1.18;
    // The neck starts at 0.78, above the chin at 1.0, so the head overlaps it and no gap shows.
    // This relies on the body being painted before the head.
    QPainterPath body(at(-n / 2, 0.78));
    body.cubicTo(at(-n / 2, s), at(-half + 0.06, s + 0.05), at(-half, s + 0.18));
    body.lineTo(at(-half + 0.04, cut));
    body.lineTo(at(half - 0.04, cut));
    body.lineTo(at(half, s + 0.18));
    // The right side repeats the left with the signs turned and the points in reverse order.
    // Change both sides together, or the figure becomes lopsided.
    body.cubicTo(at(half - 0.06, s + 0.05), at(n / 2, s), at(n / 2, 0.78));
    body.closeSubpath();
    p.fillPath(body, figure_shade(BODY_SHADE));
    // Two mirrored strokes that start beside the neck and meet on the centre line, forming a V.
    for (double side : {-1.0, 1.0})
        draw_line(p, figure_shade(COLLAR_SHADE), 1.4, at(side * 0.9 * n, s + 0.1), at(0, s + 0.32));
}

// Head to the waist.
void draw_torso_body(QPainter& p, const Head& head) {
    const FigurePoints at(head);
    const double n = 0.32, s = 0.98, shoulder = 0.825, waist = 3.15, hip = 0.575, pad = 0.06;
    QPainterPath body(at(-n / 2, 0.78));
    body.cubicTo(at(-n / 2, s), at(-shoulder + 0.08, s + 0.06), at(-shoulder, s + 0.2));
    // The second control point lies 0.06 outside the hip, so the side swells a little before it
    // reaches the waist.
    body.cubicTo(at(-shoulder + 0.05, s + 0.85), at(-hip - pad, waist - 0.15), at(-hip, waist));
    body.lineTo(at(hip, waist));
    body.cubicTo(at(hip + pad, waist - 0.15), at(shoulder - 0.05, s + 0.85), at(shoulder, s + 0.2));
    body.cubicTo(at(shoulder - 0.08, s + 0.06), at(n / 2, s), at(n / 2, 0.78));
    body.closeSubpath();
    p.fillPath(body, figure_shade(BODY_SHADE));
    const QPointF up(0, -1);  // the waist line sits a pixel above the waist
    // The half length is 0.42 * 1.15 = 0.483 head widths, less than the hip's 0.575, so the line
    // ends inside the body.
    draw_line(p, figure_shade(WAIST_SHADE), 1.2, at(-0.42 * 1.15, waist) + up, at(0.42 * 1.15, waist) + up);
    for (double side : {-1.0, 1.0})
        draw_line(p, figure_shade(COLLAR_SHADE), 1.4, at(side * 0.9 * n, s + 0.12), at(0, s + 0.4));
}

// Head to the feet.
void draw_full_body(QPainter& p, const Head& head) {
    const FigurePoints at(head);
    const double n = 0.34, s = 0.98, shoulder = 0.925;
    // The heights build on each other: s is 0.98, so the waist w is 3.13, the hips 3.68 and k
    // 5.73. Moving s shifts them all, while feet is a fixed height.
    const double w = s + 2.15, waist = 0.525;
    const double hips = w + 0.55, hip = 0.625;
    const double k = hips + 2.05, feet = 7.35, g = 0.12, f = 0.38;
    QPainterPath body(at(-n / 2, 0.78));
    body.cubicTo(at(-n / 2, s), at(-shoulder + 0.06, s + 0.05), at(-shoulder, s + 0.18));
    body.cubicTo(at(-shoulder + 0.04, w - 0.2), at(-waist - 0.04, w), at(-waist, w));
    // Straight edges down the left leg, across between the legs at hips + 0.15, and up the right
    // leg to the waist. The points are joined in this order, so they cannot be rearranged freely.
    for (const QPointF& pt :
         {at(-hip, hips), at(-hip + 0.02, k), at(-g - 0.15 * f, feet), at(-g + 0.55 * f, feet), at(-g + 0.12, k),
          at(-0.08, hips + 0.15), at(0.08, hips + 0.15), at(g - 0.12, k), at(g - 0.55 * f, feet),
          at(g + 0.15 * f, feet), at(hip - 0.02, k), at(hip, hips), at(waist, w)})
        body.lineTo(pt);
    body.cubicTo(at(waist + 0.04, w), at(shoulder - 0.04, w - 0.2), at(shoulder, s + 0.18));
    body.cubicTo(at(shoulder - 0.06, s + 0.05), at(n / 2, s), at(n / 2, 0.78));
    body.closeSubpath();
    p.fillPath(body, figure_shade(BODY_SHADE));
    draw_line(p, figure_shade(WAIST_SHADE), 1.0, at(-0.4 * 1.05, w), at(0.4 * 1.05, w));
    for (double side : {-1.0, 1.0})
        draw_line(p, figure_shade(COLLAR_SHADE), 1.2, at(side * 0.85 * n, s + 0.1), at(0, s + 0.32));
}

// The head every type shares: face, hair, closed eyes and a highlight.
void draw_head(QPainter& p, const Head& head) {
    const FigurePoints at(head);
    const double hw = head.width;
    const double hh = head.height;
    // The body functions leave their collar pen set, which would outline the face.
    p.setPen(Qt::NoPen);
    p.setBrush(figure_shade(HEAD_SHADE));
    p.drawEllipse(QRectF(head.cx - hw / 2, head.top, hw, hh));

    // Two curves with the same ends enclose the hair. On the centre line the upper one passes at
    // (2 * 0.42 - 6 * 0.02) / 8 = 0.09 and the lower one at (2 * 0.42 + 6 * 0.18) / 8 = 0.24 head
    // heights, so the band is 0.15 thick there.
    QPainterPath hair(at(-0.48, 0.42));
    hair.cubicTo(at(-0.5, -0.02), at(0.5, -0.02), at(0.48, 0.42));
    hair.cubicTo(at(0.35, 0.18), at(-0.35, 0.18), at(-0.48, 0.42));
    hair.closeSubpath();
    p.fillPath(hair, figure_shade(HAIR_SHADE));

    // A head without an eye position still gets eyes, at 0.42 of its height. The dashed eye line
    // in paintEvent has no such fallback and is left out.
    const double eye_y = head.eye_y.value_or(head.top + 0.42 * hh);
    const double e = 0.11 * hw;
    // The stroke grows with the head but stays at least 1.2 pixels wide, a floor that applies to
    // heads narrower than about 34 pixels.
    p.setPen(QPen(figure_shade(EYE_SHADE), std::max(1.2, 0.035 * hw), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (double side : {-1.0, 1.0}) {
        const double ex = head.cx + side * 0.17 * hw;
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 20 degrees and spanning 140 draws the upper part of the ellipse, so the
        // closed eye curves upwards.
        p.drawArc(QRectF(ex - e, eye_y - 0.35 * e, 2 * e, e), 20 * 16, 140 * 16);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(theme::TEXT, HIGHLIGHT_ALPHA));
    p.drawEllipse(QRectF(head.cx - 0.42 * hw, head.top + 0.12 * hh, 0.28 * hw, 0.55 * hh));
}

// Any type other than face and full counts as a portrait, the same fallback by which paintEvent
// picks the torso. The texts go through FramingGuide::tr so that they share the widget's
// translation context.
QString hint_for(const QString& type) {
    if (type == QLatin1String("face")) return FramingGuide::tr("Drag to frame the face");
    if (type == QLatin1String("full")) return FramingGuide::tr("Drag to frame the full figure");
    return FramingGuide::tr("Drag to frame the portrait");
}

// Handles 0 and 3 get the diagonal running from top left to bottom right, everything else the
// opposite one. Callers must sort out the move case first, or it would get a resize cursor.
Qt::CursorShape handle_cursor(int handle) {
    return handle == 0 || handle == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

}  // namespace

// Keeps the address of the caller's settings, not a copy: edits land in the caller's object, and
// set_settings can switch to another.
FramingGuide::FramingGuide(CropSettings& settings, QWidget* parent) : QWidget(parent), settings_(&settings) {
    setMinimumSize(180, 200);
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // change on hovering over a corner.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Framing guide"));
    setAccessibleDescription(tr("Up and Down move the crop box; Shift with the arrow keys resizes it."));
    setCursor(Qt::OpenHandCursor);
    setToolTip(tr("Drag inside the box to move it. Drag a corner to resize.\nThe box keeps your chosen aspect ratio."));
}

void FramingGuide::set_settings(CropSettings& settings) {
    settings_ = &settings;
    // The drag holds a box taken from the old settings; the next mouse move would write a box
    // based on it into the new ones.
    drag_.reset();
    setCursor(Qt::OpenHandCursor);
    update();
}

void FramingGuide::refresh() { update(); }

Rect FramingGuide::canvas() const { return guide_canvas(width(), height()); }

Head FramingGuide::figure_head() const {
    const Rect c = canvas();
    // Takes the canvas size but not its offset, so the head is placed relative to the canvas
    // corner. Mouse positions must pass through to_canvas before they are compared with it.
    return guide_figure_head(c.w, c.h, settings_->mode_key());
}

Rect FramingGuide::crop_box() const {
    const Rect c = canvas();
    return guide_box(c.w, c.h, *settings_);
}

QPointF FramingGuide::to_canvas(QPointF widget_pos) const {
    const Rect c = canvas();
    return widget_pos - QPointF(c.x, c.y);
}

// The box itself is not kept: it is turned into settings relative to the head, and the next paint
// shows what those settings give. No signal is sent here, because each caller decides when a
// change counts as finished.
void FramingGuide::take_box(const Rect& box) {
    apply_guide_box(*settings_, box, figure_head());
    update();
}

void FramingGuide::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme::WELL);

    const Rect c = canvas();
    const QRectF area(c.x, c.y, c.w, c.h);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, canvas_top());
    gradient.setColorAt(0.55, canvas_middle());
    gradient.setColorAt(1.0, canvas_bottom());
    p.fillRect(area, gradient);
    p.setPen(QPen(canvas_rim(), 1.0));
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards, so that the one-pixel rim lies within the canvas instead of straddling
    // its edge.
    p.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));

    // Everything else in canvas pixels.
    p.translate(c.x, c.y);
    const QString type = settings_->mode_key();
    const Head head = guide_figure_head(c.w, c.h, type);
    // Uses the head already at hand, whereas the mouse handlers go through crop_box. Both must
    // give the same box, or the handles would not react where they are drawn.
    const Rect box = compute_crop(head, c.w, c.h, *settings_);

    if (type == QLatin1String("face"))
        draw_face_body(p, head);
    else if (type == QLatin1String("full"))
        draw_full_body(p, head);
    else
        draw_torso_body(p, head);
    // After the body, so that the head covers the top of the neck.
    draw_head(p, head);

    // Darken around the box in four bands, then outline it.
    const QColor outside = with_alpha(theme::WELL, OUTSIDE_ALPHA);
    // The upper and lower bands span the canvas and the side bands only the height of the box, so
    // none overlap; an overlap would be darkened twice. For a 200 x 300 canvas and a 100 x 120 box
    // at (50, 60), the upper band is 60 high, the lower 120, and each side 50 wide.
    p.fillRect(QRectF(0, 0, c.w, box.y), outside);
    p.fillRect(QRectF(0, box.bottom(), c.w, c.h - box.bottom()), outside);
    p.fillRect(QRectF(0, box.y, box.x, box.h), outside);
    p.fillRect(QRectF(box.right(), box.y, c.w - box.right(), box.h), outside);
    const QRectF frame(box.x, box.y, box.w, box.h);
    p.setPen(QPen(theme::ACCENT, BOX_PEN));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);

    if (settings_->align_eyes && head.eye_y) {
        p.setPen(QPen(theme::ACCENT, 1.0, Qt::DashLine));
        p.drawLine(QPointF(box.x + EYE_LINE_INSET, *head.eye_y), QPointF(box.right() - EYE_LINE_INSET, *head.eye_y));
    }

    p.setPen(QPen(handle_rim(), 1.0));
    p.setBrush(handle_fill());
    // Each handle is centred on its corner, so half of it lies outside the box. Being drawn after
    // the bands, it is not darkened.
    const double half = GUIDE_HANDLE / 2;
    for (const QPointF& corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
        p.drawRoundedRect(QRectF(corner.x() - half, corner.y() - half, GUIDE_HANDLE, GUIDE_HANDLE), HANDLE_RADIUS,
                          HANDLE_RADIUS);

    p.setPen(theme::TEXT_DIM);
    p.drawText(QRectF(0, 0, c.w, c.h).adjusted(6, 6, -6, -8), Qt::AlignHCenter | Qt::AlignBottom, hint_for(type));
}

void FramingGuide::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the event, which lets it travel on to the parent widget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF at = to_canvas(event->position());
    const Rect box = crop_box();
    // Every later move is worked out from this press point and box, not from the previous move, so
    // rounding and limits do not add up during a long drag.
    drag_ = GuideDrag{guide_handle_at(box, at.x(), at.y()), at.x(), at.y(), box};
    setCursor(drag_->handle == GUIDE_MOVE ? Qt::ClosedHandCursor : handle_cursor(drag_->handle));
}

void FramingGuide::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = to_canvas(event->position());
    // No button drag is under way: the move just picks the cursor for what lies under the pointer.
    if (!drag_) {
        const int handle = guide_handle_at(crop_box(), at.x(), at.y());
        setCursor(handle < 0 ? Qt::OpenHandCursor : handle_cursor(handle));
        return;
    }
    const Rect c = canvas();
    // The settings change with every move, but framingChanged waits for the release, so listeners
    // are not called for each step.
    take_box(guide_dragged_box(*drag_, at.x(), at.y(), figure_head(), settings_->aspect, c.w, c.h));
}

void FramingGuide::mouseReleaseEvent(QMouseEvent* event) {
    // The drag may be gone although the button was held, since set_settings and a handled key both
    // drop it. The release then belongs to nobody here and sends no signal.
    if (!drag_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    drag_.reset();
    setCursor(Qt::OpenHandCursor);
    Q_EMIT framingChanged();
}

void FramingGuide::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 units for one notch of an ordinary wheel. Finer devices send less: 30 units
    // make a quarter step.
    const double steps = event->angleDelta().y() / 120.0;
    // A purely sideways scroll has no vertical part and is passed on.
    if (steps == 0.0) return QWidget::wheelEvent(event);
    event->accept();
    const Rect c = canvas();
    take_box(guide_wheel_box(crop_box(), steps, figure_head(), settings_->aspect, c.w, c.h));
    Q_EMIT framingChanged();
}

void FramingGuide::keyPressEvent(QKeyEvent* event) {
    const bool resize = event->modifiers().testFlag(Qt::ShiftModifier);
    const int key = event->key();
    const Rect c = canvas();
    const Rect box = crop_box();
    // Stays empty for keys the guide does not use, which is how they are told apart further down.
    std::optional<Rect> next;
    if (resize && (key == Qt::Key_Up || key == Qt::Key_Right))
        next = guide_wheel_box(box, -1.0, figure_head(), settings_->aspect, c.w, c.h);  // a notch towards: larger
    else if (resize && (key == Qt::Key_Down || key == Qt::Key_Left))
        next = guide_wheel_box(box, 1.0, figure_head(), settings_->aspect, c.w, c.h);
    else if (!resize && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // A key step is played as a drag that takes hold of the box at its centre, so it follows
        // the same rules as the mouse. With the centre at y 150, Up drags from 150 to 148, since y
        // grows downwards.
        const GuideDrag move{GUIDE_MOVE, box.cx(), box.cy(), box};
        const double dy = key == Qt::Key_Up ? -KEY_STEP : KEY_STEP;
        next = guide_dragged_box(move, box.cx(), box.cy() + dy, figure_head(), settings_->aspect, c.w, c.h);
    }
    if (!next) return QWidget::keyPressEvent(event);
    event->accept();
    // A drag under way still holds the box from before this key, and the next mouse move would
    // undo the step.
    drag_.reset();
    take_box(*next);
    Q_EMIT framingChanged();
}

}  // namespace bc
