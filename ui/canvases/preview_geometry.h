#pragma once
// The pure geometry of the composite preview: the artboard fitted into the
// widget, which portrait a press lands on, the seats as they were when a drag
// began, the cell under the pointer and the pins a drop gives. Values in,
// values out; nothing is edited and no signal leaves. All rectangles and
// points are in artboard (canvas) pixels unless a name says widget.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "core/base/rect.h"
#include "core/layout/layout_grid.h"

namespace bc {

// The artboard centred in the widget with 12 pixels kept free on each side.
struct PreviewView {
    static constexpr double MARGIN = 12.0;
    double ox = 0.0;
    double oy = 0.0;
    double scale = 0.0;

    static PreviewView fit(double canvas_w, double canvas_h, double widget_w, double widget_h) {
        PreviewView v;
        if (canvas_w <= 0.0 || canvas_h <= 0.0) return v;
        v.scale = std::min((widget_w - 2 * MARGIN) / canvas_w, (widget_h - 2 * MARGIN) / canvas_h);
        v.ox = (widget_w - canvas_w * v.scale) / 2.0;
        v.oy = (widget_h - canvas_h * v.scale) / 2.0;
        return v;
    }
    QRectF to_widget(const Rect& r) const {
        return QRectF(ox + r.x * scale, oy + r.y * scale, r.w * scale, r.h * scale);
    }
    QPointF to_widget(QPointF p) const { return QPointF(ox + p.x() * scale, oy + p.y() * scale); }
    // None when the scale is not positive.
    std::optional<QPointF> to_canvas(QPointF w) const {
        if (!(scale > 0.0)) return std::nullopt;
        return QPointF((w.x() - ox) / scale, (w.y() - oy) / scale);
    }
};

inline bool _grown_contains(const Rect& r, double pad, QPointF p) {
    return p.x() >= r.x - pad && p.x() <= r.right() + pad && p.y() >= r.y - pad && p.y() <= r.bottom() + pad;
}

inline double _distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The portrait a press at p takes hold of: last to first, the first whose
// rectangle grown by max(18, 0.22 x its smaller side) holds p; with staff_only
// only staff count, and a press farther out still takes the staff member
// whose centre is nearest, within 0.9 x their larger side.
inline std::optional<int> preview_portrait_at(const std::vector<Rect>& rects, const QStringList& roles, QPointF p,
                                              bool staff_only) {
    auto is_staff = [&](int i) { return i < roles.size() && roles[i] == QLatin1String("staff"); };
    for (int i = int(rects.size()) - 1; i >= 0; --i) {
        if (staff_only && !is_staff(i)) continue;
        const Rect& r = rects[std::size_t(i)];
        if (r.absent()) continue;
        const double pad = std::max(18.0, 0.22 * std::min(r.w, r.h));
        if (_grown_contains(r, pad, p)) return i;
    }
    if (!staff_only) return std::nullopt;
    std::optional<int> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (int i = 0; i < int(rects.size()); ++i) {
        if (!is_staff(i)) continue;
        const Rect& r = rects[std::size_t(i)];
        if (r.absent()) continue;
        const double d = _distance(QPointF(r.cx(), r.cy()), p);
        if (d <= 0.9 * std::max(r.w, r.h) && d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

// The seats when a drag begins: the grid's slots, one per portrait. In the
// portrait-drag mode a grid with an unseated portrait is numbered afresh in
// reading order (top edge to one decimal, then left edge), C = max(1, cols).
inline std::vector<Slot> preview_slots_at_press(const Grid& grid, bool move_portraits) {
    const std::size_t n = grid.portraits.size();
    std::vector<Slot> seats(n);
    for (std::size_t i = 0; i < n && i < grid.slots.size(); ++i) seats[i] = grid.slots[i];
    if (!move_portraits) return seats;
    const bool all_seated = std::all_of(seats.begin(), seats.end(), [](const Slot& s) { return s.valid(); });
    if (all_seated) return seats;
    std::vector<int> order;
    for (std::size_t i = 0; i < n; ++i)
        if (grid.portraits[i].w > 1.0) order.push_back(int(i));
    auto top = [&](int i) { return std::round(grid.portraits[std::size_t(i)].y * 10.0) / 10.0; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (top(a) != top(b)) return top(a) < top(b);
        return grid.portraits[std::size_t(a)].x < grid.portraits[std::size_t(b)].x;
    });
    const int c = std::max(1, grid.cols);
    std::vector<Slot> fresh(n);
    for (int k = 0; k < int(order.size()); ++k) fresh[std::size_t(order[std::size_t(k)])] = Slot{k / c, k % c};
    return fresh;
}

struct PreviewCell {
    Slot seat;
    QPointF centre;
    friend bool operator==(const PreviewCell&, const PreviewCell&) = default;
};

// The seated cell under p, from the press snapshot, never the dragged
// portrait's own: the first candidate whose rectangle grown by 10 holds p;
// else, inside the candidates' bounding box grown by 10, the nearest centre.
inline std::optional<PreviewCell> preview_nearest_cell(const std::vector<Rect>& rects, const std::vector<Slot>& seats,
                                                       int dragged, QPointF p) {
    constexpr double PAD = 10.0;
    std::vector<int> cands;
    for (int i = 0; i < int(rects.size()) && i < int(seats.size()); ++i) {
        if (i == dragged) continue;
        if (rects[std::size_t(i)].w <= 1.0 || !seats[std::size_t(i)].valid()) continue;
        cands.push_back(i);
    }
    if (cands.empty()) return std::nullopt;
    auto cell = [&](int i) {
        const Rect& r = rects[std::size_t(i)];
        return PreviewCell{seats[std::size_t(i)], QPointF(r.cx(), r.cy())};
    };
    for (int i : cands)
        if (_grown_contains(rects[std::size_t(i)], PAD, p)) return cell(i);
    double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
    for (int i : cands) {
        const Rect& q = rects[std::size_t(i)];
        l = std::min(l, q.x);
        t = std::min(t, q.y);
        r = std::max(r, q.right());
        b = std::max(b, q.bottom());
    }
    if (!_grown_contains(Rect{l, t, r - l, b - t}, PAD, p)) return std::nullopt;
    int best = cands.front();
    double best_d = std::numeric_limits<double>::infinity();
    for (int i : cands) {
        const double d = _distance(cell(i).centre, p);
        if (d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return cell(best);
}

// The pins a drop of portrait index on seat gives. Portrait-drag mode: the
// press seats as pins, the dragged portrait takes the seat and whoever was
// pinned there takes the dragged one's former pin (a swap). Staff-drag mode:
// the stored pins, extended to the index, with the dragged one pinned.
inline std::vector<Pin> preview_pins_for_drop(bool move_portraits, const std::vector<Slot>& press_seats,
                                              const std::vector<Pin>& staff_pins, int index, Slot seat) {
    if (index < 0) return {};
    if (!move_portraits) {
        std::vector<Pin> pins = staff_pins;
        if (int(pins.size()) <= index) pins.resize(std::size_t(index) + 1);
        pins[std::size_t(index)] = seat;
        return pins;
    }
    std::vector<Pin> pins;
    for (const Slot& s : press_seats) pins.push_back(s.row >= 0 ? Pin(s) : Pin());
    if (int(pins.size()) <= index) pins.resize(std::size_t(index) + 1);
    const Pin former = pins[std::size_t(index)];
    int other = -1;
    for (int i = 0; i < int(pins.size()); ++i)
        if (i != index && pins[std::size_t(i)] && *pins[std::size_t(i)] == seat) {
            other = i;
            break;
        }
    pins[std::size_t(index)] = seat;
    if (other >= 0) pins[std::size_t(other)] = former;
    return pins;
}

}  // namespace bc
