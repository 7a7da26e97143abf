/*
 * Paints a scaled preview of the sheet and lets portraits be dragged to other places. paintEvent
 * solves the layout and leaves the grid and the view transform behind; the mouse handlers hit-test
 * against these, so they follow what was last painted. A press takes a snapshot of the portraits
 * and seats, each move derives trial pins from it, and the repaint solves the sheet with those
 * pins to show the result. The release clears the drag and reports the outcome by signal; the
 * project and the inputs are not changed here.
 */
#include "ui/canvases/preview_canvas.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/base/rounding.h"
#include "core/project/project.h"
#include "core/sheets/caption_size.h"
#include "core/sheets/photoshop_fonts.h"
#include "ui/theme/theme.h"

namespace bc {

namespace {

// The preview's neutral shades, mixed from the published theme colours each
// time it paints: the bare artboard, a portrait whose thumbnail has not
// arrived, a logo whose picture could not be read, and the portrait outline.
QColor mix(const QColor& a, const QColor& b, double t) {
    auto channel = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}
QColor artboard_shade() { return mix(theme::WELL, theme::TEXT, 0.25); }
QColor placeholder_shade() { return mix(theme::WELL, theme::TEXT, 0.55); }
QColor logo_shade() { return mix(theme::WELL, theme::TEXT, 0.85); }
QColor outline_shade() {
    QColor c = theme::SHADOW;
    c.setAlpha(90);
    return c;
}
// Text that does not parse as a colour gives the fallback, so a bad setting cannot stop the
// painting.
QColor opaque(const QString& text, const QColor& fallback) {
    const QColor c = QColor::fromString(text.trimmed());
    return c.isValid() ? c : fallback;
}

// Spaces and letter case are ignored, and any unknown word means centred.
Qt::Alignment caption_alignment(const QString& align) {
    const QString a = align.trimmed().toLower();
    if (a == QLatin1String("left")) return Qt::AlignLeft | Qt::AlignVCenter;
    if (a == QLatin1String("right")) return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignHCenter | Qt::AlignVCenter;
}

QPainterPath rect_path(const QRectF& r, double radius) {
    QPainterPath path;
    // A radius this small, in widget pixels, would not show, so a plain rectangle does.
    if (radius > 0.05)
        path.addRoundedRect(r, radius, radius);
    else
        path.addRect(r);
    return path;
}

}  // namespace

PreviewCanvas::PreviewCanvas(Project* p, QWidget* parent) : QWidget(parent), project(p) {
    setMinimumHeight(320);
    setMouseTracking(true);
    setToolTip(PREVIEW_STAFF_TIP);
}

QStringList PreviewCanvas::effective_roles() const {
    // Roles are used only when there is one for each name. With three names and two roles the
    // pairing is unclear, so all three count as learners.
    if (inputs.roles.size() == inputs.names.size()) return inputs.roles;
    QStringList roles;
    for (qsizetype i = 0; i < inputs.names.size(); ++i) roles << ROLE_LEARNER;
    return roles;
}

Grid PreviewCanvas::solve() const {
    // Stands in when there is no project, and is built once because solve runs on every paint.
    static const AppSettings defaults;
    const AppSettings& s = project ? project->settings : defaults;
    SheetInputs in = inputs;
    in.roles = effective_roles();
    // While the dragged portrait is over a cell, the trial pins replace the real ones and the
    // staff offsets are dropped. This happens on a copy, so ending the drag brings back the old
    // layout.
    if (reflow_) {
        in.pins = live_pins_;
        in.staff_offsets.clear();
    }
    return layout_sheet(in, canvas.width, canvas.height, s.crop.aspect, s.layout, sheet_kind(s.layout.sheet_mode));
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::WELL);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cw = canvas.width, ch = canvas.height;
    if (cw <= 0 || ch <= 0) return;
    static const AppSettings defaults;
    const LayoutSettings& ls = project ? project->settings.layout : defaults.layout;

    const PreviewView v = PreviewView::fit(cw, ch, width(), height());
    const QRectF board = v.to_widget(Rect{0, 0, cw, ch});
    painter.fillRect(board, artboard_shade());
    if (!background.isNull()) {
        // Placed by the background's native size, not by that of the pixmap, which is then
        // stretched to the result. The lower bound of 1 keeps a missing size from entering the
        // calculation as zero.
        const Rect bg = background_rect(cw, ch, std::max(1, bg_native.width()), std::max(1, bg_native.height()), ls);
        painter.save();
        // Keeps a background that reaches past the sheet from painting over the surround.
        painter.setClipRect(board);
        painter.drawPixmap(v.to_widget(bg), background, QRectF(background.rect()));
        painter.restore();
    }
    painter.setPen(QPen(theme::SHADOW, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(board);

    const Grid grid = solve();
    // Kept for the mouse handlers, which need the same grid and view that are on screen. Until the
    // first such paint there is no grid and presses are ignored.
    grid_ = grid;
    view_ = v;
    if (!grid.fits) {
        painter.setPen(theme::WARN);
        painter.drawText(board.adjusted(6, 4, -6, 0), Qt::AlignLeft | Qt::AlignTop, PREVIEW_FIT_WARNING);
    }

    const double cell = std::max(1.0, grid.cell_w);
    // Frame width and radius are percentages of the cell width, then scaled to the widget: 2
    // percent of a 400 wide cell at scale 0.25 is 2 pixels.
    const double frame_w = ls.frame.width_pct / 100.0 * cell * v.scale;
    const double radius = ls.frame.radius_pct / 100.0 * cell * v.scale;
    const QColor frame_colour = opaque(ls.frame.color, theme::TEXT);
    // Carries the dragged portrait's displacement from this loop to the caption loop below, so
    // that its caption moves with it.
    QPointF label_shift;
    for (std::size_t i = 0; i < grid.portraits.size(); ++i) {
        Rect r = grid.portraits[i];
        if (dragged_ && *dragged_ == int(i)) {
            // Has to be taken before r is overwritten, as it needs the solved position. r is a
            // copy, so the grid keeps that position too.
            label_shift = QPointF(float_pos_.x() - r.x, float_pos_.y() - r.y);
            r.x = float_pos_.x();
            r.y = float_pos_.y();
        }
        const QRectF wr = v.to_widget(r);
        if (ls.frame.enabled && frame_w > 0) {
            // The outer corners get the portrait's radius plus the frame width, which keeps the
            // band equally wide around the bend. Square corners stay square.
            QPainterPath ring =
                rect_path(wr.adjusted(-frame_w, -frame_w, frame_w, frame_w), radius > 0.05 ? radius + frame_w : 0.0);
            // Cutting out the portrait's shape leaves a ring, so the frame lies wholly outside the
            // picture.
            ring = ring.subtracted(rect_path(wr, radius));
            painter.fillPath(ring, frame_colour);
        }
        const QPainterPath shape = rect_path(wr, radius);
        painter.save();
        painter.setClipPath(shape);
        const auto thumb = thumbs.find(int(i));
        if (thumb != thumbs.end() && !thumb->isNull())
            painter.drawPixmap(wr, *thumb, QRectF(thumb->rect()));
        else
            painter.fillRect(wr, placeholder_shade());
        // The clip is lifted before the outline is drawn, or the outer half of its stroke would be
        // cut off.
        painter.restore();
        painter.setPen(QPen(outline_shade(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }

    painter.setPen(QPen(theme::ACCENT, 1, Qt::DashLine));
    // Guides are held in sheet units and scaled here, so they stay on their cell if the widget
    // changes size.
    for (const GuideLine& g : guides_) {
        if (g.vertical) {
            const int x = int(v.ox + g.at * v.scale);
            painter.drawLine(x, int(board.top()), x, int(board.bottom()));
        } else {
            const int y = int(v.oy + g.at * v.scale);
            painter.drawLine(int(board.left()), y, int(board.right()), y);
        }
    }

    const LabelSettings& lab = ls.labels;
    if (lab.enabled || lab.staff_enabled) {
        painter.setPen(opaque(lab.color, theme::TEXT));
        const Qt::Alignment align = caption_alignment(lab.align);
        const QStringList roles = effective_roles();
        // Stops at the shorter of the two lists, since the layout may give more or fewer labels
        // than there are names.
        for (std::size_t i = 0; i < grid.labels.size() && int(i) < inputs.names.size(); ++i) {
            Rect r = grid.labels[i];
            if (dragged_ && *dragged_ == int(i)) {
                r.x += label_shift.x();
                r.y += label_shift.y();
            }
            if (r.absent()) continue;
            const bool staff = int(i) < roles.size() && roles[int(i)] == ROLE_STAFF;
            // Staff and learner captions have separate switches, so one kind can be hidden while
            // the other is drawn.
            if (staff ? !lab.staff_enabled : !lab.enabled) continue;
            // The size the job record gives this band (a band shrunk with
            // the sheet carries smaller text), as the script and renderer set it.
            const QString& font = lab.font_for(staff ? ROLE_STAFF : ROLE_LEARNER);
            const double text_px = caption_size_px(grid.labels[i], inputs.names[int(i)], font, ls, ch).px;
            // Never below 5 pixels: 40 at scale 0.3 gives 12, but 10 would give 3 and is raised to
            // 5. Small captions may therefore look larger here than their true proportion.
            const int size = std::max(5, round_half_even_int(text_px * v.scale));
            painter.setFont(qfont_from_display(font, size));
            painter.drawText(v.to_widget(r), align, inputs.names[int(i)]);
        }
    }

    if (ls.logo.enabled && !ls.logo.path.trimmed().isEmpty()) {
        // The cast keeps the fraction that integer division would lose. A missing logo counts as
        // square, so its placeholder still gets a place.
        const double aspect = !logo.isNull() && logo.height() != 0 ? double(logo.width()) / logo.height() : 1.0;
        if (const std::optional<Rect> lr = logo_rect(cw, ch, ls, aspect)) {
            if (!logo.isNull())
                painter.drawPixmap(v.to_widget(*lr), logo, QRectF(logo.rect()));
            else
                painter.fillRect(v.to_widget(*lr), logo_shade());
        }
    }

    if (ls.text.enabled && !title_text.isEmpty()) {
        const TitlePosition t = title_position(cw, ch, ls);
        painter.setPen(opaque(ls.text.color, theme::TEXT));
        painter.setFont(qfont_from_display(ls.text.font, std::max(6, round_half_even_int(t.size * v.scale))));
        // The band starts one text size above the baseline and is 1.2 sizes high. With the
        // baseline at 100, size 40, scale 0.5 and no offset it runs from 30 to 54, around a
        // baseline at 50.
        QRectF band(v.ox, v.oy + (t.baseline - t.size) * v.scale, cw * v.scale, t.size * v.scale * 1.2);
        Qt::Alignment align = Qt::AlignHCenter;
        // LEFT and RIGHT move one edge of the band to the anchor t.x. Any other value centres the
        // title on the whole sheet and leaves t.x unused.
        if (t.justification == QLatin1String("LEFT")) {
            band.setLeft(v.ox + t.x * v.scale);
            align = Qt::AlignLeft;
        } else if (t.justification == QLatin1String("RIGHT")) {
            band.setRight(v.ox + t.x * v.scale);
            align = Qt::AlignRight;
        }
        painter.drawText(band, align | Qt::AlignVCenter, title_text);
    }
}

std::optional<int> PreviewCanvas::hit(QPointF canvas_point) const {
    if (!grid_) return std::nullopt;
    return preview_portrait_at(grid_->portraits, effective_roles(), canvas_point, !move_portraits);
}

// The floating position and the grab offset are left as they are, because they are read only while
// a portrait is being dragged and each press sets them anew.
void PreviewCanvas::clear_drag() {
    dragged_.reset();
    reflow_ = false;
    live_pins_.clear();
    guides_.clear();
    press_rects_.clear();
    press_seats_.clear();
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !grid_) return;
    const std::optional<QPointF> p = view_.to_canvas(event->position());
    if (!p) return;
    const std::optional<int> index = hit(*p);
    if (!index) return;
    // The grid changes with every repaint during a drag. Aiming at this snapshot instead keeps the
    // target cells still while the portraits reflow around them.
    press_rects_ = grid_->portraits;
    press_seats_ = preview_slots_at_press(*grid_, move_portraits);
    dragged_ = index;
    const Rect& r = press_rects_[std::size_t(*index)];
    float_pos_ = QPointF(r.x, r.y);
    // Remembers where inside the portrait it was taken hold of, so it does not jump to the
    // pointer. Pressed at (130, 90) on a portrait at (100, 50), the offset is (30, 40); moving to
    // (200, 140) puts it at (170, 100).
    grab_ = *p - float_pos_;
    reflow_ = false;
    live_pins_.clear();
    guides_.clear();
    // Sends the release here even if it happens outside the widget; mouseReleaseEvent gives the
    // mouse back.
    grabMouse();
    setCursor(Qt::ClosedHandCursor);
    update();
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<QPointF> p = view_.to_canvas(event->position());
    if (!dragged_) {
        const bool over = p && hit(*p).has_value();
        if (over)
            setCursor(Qt::OpenHandCursor);
        else
            unsetCursor();
        return;
    }
    // Without a sheet position for the pointer, the portrait stays where it last was.
    if (!p) return;
    float_pos_ = *p - grab_;
    // The search uses the pointer's position, not the corner or centre of the floating portrait.
    const std::optional<PreviewCell> cell = preview_nearest_cell(press_rects_, press_seats_, *dragged_, *p);
    if (cell) {
        reflow_ = true;
        live_pins_ = preview_pins_for_drop(move_portraits, press_seats_, inputs.pins, *dragged_, cell->seat);
        guides_ = {GuideLine{true, cell->centre.x()}, GuideLine{false, cell->centre.y()}};
    } else {
        // Away from any cell the portrait floats freely, and the others return to the layout given
        // by the inputs.
        reflow_ = false;
        live_pins_.clear();
        guides_.clear();
    }
    setCursor(Qt::ClosedHandCursor);
    update();
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragged_) return;
    // The outcome is copied out first, because clear_drag empties the pins and the snapshot.
    // Clearing before the signals means that a slot which changes the inputs finds no drag in
    // progress.
    const int index = *dragged_;
    const bool was_reflowing = reflow_;
    const std::vector<Pin> pins = live_pins_;
    const Rect pressed = press_rects_[std::size_t(index)];
    const QPointF pos = float_pos_;
    const bool portrait_mode = move_portraits;
    releaseMouse();
    clear_drag();
    unsetCursor();
    update();

    // The pin list may be shorter than the index; an empty pin then stands for having no seat.
    const Pin seat = index < int(pins.size()) ? pins[std::size_t(index)] : Pin();
    // A usable seat needs a row of zero or more. In portrait mode the whole pin list is sent,
    // since other portraits may have moved too; otherwise just the one person's row and column.
    if (was_reflowing && seat && seat->row >= 0) {
        if (portrait_mode)
            Q_EMIT slotsEdited(pins);
        else
            Q_EMIT staffPlaced(index, seat->row, seat->col);
        return;
    }
    // A portrait dropped away from any cell changes nothing and is back in its old place after the
    // repaint.
    if (portrait_mode) return;
    const double dx = pos.x() - pressed.x, dy = pos.y() - pressed.y;
    // The distance is in sheet units, measured from the position at the press. Half a unit or less
    // on both axes counts as a click, not a move.
    if (std::abs(dx) > 0.5 || std::abs(dy) > 0.5) Q_EMIT staffDragged(index, dx, dy);
}

}  // namespace bc
