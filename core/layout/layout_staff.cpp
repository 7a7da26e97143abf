#include "core/layout/layout_staff.h"

#include <algorithm>
#include <cmath>

#include "core/layout/layout_internal.h"

namespace bc {

namespace {

// Staff size, as a factor of a learner portrait: the class default when a
// size is not a number, and the range the size slider allows.
constexpr double DEFAULT_STAFF_PCT = 140.0;
constexpr double MIN_STAFF_FACTOR = 0.5;
constexpr double MAX_STAFF_FACTOR = 2.5;
// Pin coordinates are bounded by max(PIN_REACH, people), and never beyond
// MAX_PIN_REACH however many people a file lists.
constexpr std::size_t PIN_REACH = 32;
constexpr std::size_t MAX_PIN_REACH = 1u << 20;
// No staff portrait is measured smaller than this, so a tiny grid still
// gives the staff a drawable size.
constexpr double MIN_STAFF_PX = 4.0;
// Rows of a staff block narrower than the widest by less than this stay
// where they are.
constexpr double MIN_CENTRE_SHIFT = 0.01;
// A learner grid without a usable size: staff are measured as if the
// learners stood in a square grid of at least MIN_SQUARE_ROWS rows, and
// never shorter than MIN_FALLBACK_PX.
constexpr double MIN_SQUARE_ROWS = 3.0;
constexpr double MIN_FALLBACK_PX = 8.0;
// Shrinks of a class sheet with a staff block: one as the stacking axis asks,
// then a few more while the unshrunk gutter and caption bands keep the pair
// past its room.
constexpr int MAX_FIT_PASSES = 8;

}  // namespace

QString _normalise_place(const QString& place) {
    const QString p = place.trimmed().toLower();
    if (p == QLatin1String("below") || p == QLatin1String("left") || p == QLatin1String("right")) return p;
    return QStringLiteral("above");
}

double _scale_factor(double percent) {
    if (std::isnan(percent)) percent = DEFAULT_STAFF_PCT;
    return std::clamp(percent / 100.0, MIN_STAFF_FACTOR, MAX_STAFF_FACTOR);
}

std::vector<double> _staff_multipliers(const QStringList& roles, const std::vector<int>& staff_indexes,
                                       double staff_scale, const std::vector<std::optional<double>>& staff_scales) {
    (void)roles;  // the indexes already name the staff
    std::vector<double> factors;
    factors.reserve(staff_indexes.size());
    for (int i : staff_indexes) {
        const bool own = i >= 0 && std::size_t(i) < staff_scales.size() && staff_scales[std::size_t(i)].has_value();
        factors.push_back(_scale_factor(own ? *staff_scales[std::size_t(i)] : staff_scale));
    }
    return factors;
}

Pin _pin_at(const std::vector<Pin>& pins, int index) {
    if (index < 0 || std::size_t(index) >= pins.size()) return std::nullopt;
    const Pin& p = pins[std::size_t(index)];
    if (!p || !p->valid()) return std::nullopt;
    return p;
}

std::vector<Pin> _bounded_pins(const std::vector<Pin>& pins, std::size_t people) {
    const int limit = int(std::min<std::size_t>(std::max<std::size_t>(PIN_REACH, people), MAX_PIN_REACH));
    std::vector<Pin> out = pins;
    for (Pin& p : out)
        if (p && p->valid()) p = Slot{std::min(p->row, limit), std::min(p->col, limit)};
    return out;
}

bool _has_pin(const std::vector<Pin>& pins) {
    return std::any_of(pins.begin(), pins.end(), [](const Pin& p) { return p && p->valid(); });
}

int _cell_span(double factor) {
    if (std::isnan(factor) || factor <= 1.000001) return 1;
    return std::max(2, int(std::ceil(std::min(factor, 1000.0) - 0.000001)));
}

StaffBlock _measure_staff(const std::vector<double>& factors, const QString& place, double base_w, double base_h,
                          double label_h, double gutter, double aw, double ah, bool bottom_align) {
    StaffBlock block;
    if (factors.empty() || base_w <= 1.0 || base_h <= 1.0) return block;
    const std::size_t n = factors.size();
    block.cells.resize(n);
    std::vector<double> w(n), h(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = std::max(MIN_STAFF_PX, base_w * factors[i]);
        h[i] = std::max(MIN_STAFF_PX, base_h * factors[i]);
    }
    const QString p = _normalise_place(place);

    if (p == QLatin1String("above") || p == QLatin1String("below")) {
        // Rows, left to right, wrapping at the area's width.
        std::vector<std::vector<std::size_t>> rows;
        double row_w = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (rows.empty() || (!rows.back().empty() && row_w + gutter + w[i] > aw + HALF_PIXEL)) {
                rows.emplace_back();
                row_w = w[i];
            } else {
                row_w += gutter + w[i];
            }
            rows.back().push_back(i);
        }
        std::vector<double> widths;
        double y = 0.0;
        for (const auto& row : rows) {
            double row_h = 0.0;
            for (std::size_t i : row) row_h = std::max(row_h, h[i]);
            double x = 0.0;
            for (std::size_t i : row) {
                const double top = bottom_align ? y + row_h - h[i] : y;
                block.cells[i] = Rect{x, top, w[i], h[i]};
                x += w[i] + gutter;
            }
            widths.push_back(x - gutter);
            block.width = std::max(block.width, x - gutter);
            y += row_h + label_h + gutter;
        }
        block.height = std::max(0.0, y - gutter);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double shift = (block.width - widths[r]) / 2.0;
            if (shift < MIN_CENTRE_SHIFT) continue;
            for (std::size_t i : rows[r]) block.cells[i].x += shift;
        }
        return block;
    }

    // Columns, top to bottom, wrapping at the area's height.
    std::vector<std::vector<std::size_t>> cols;
    double col_h = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool starts = cols.empty() || cols.back().empty();
        const double need = h[i] + label_h + (starts ? 0.0 : gutter);
        if (!starts && col_h + need > ah + HALF_PIXEL) {
            cols.emplace_back();
            col_h = h[i] + label_h;
        } else {
            if (cols.empty()) cols.emplace_back();
            col_h += need;
        }
        cols.back().push_back(i);
    }
    double x = 0.0;
    for (const auto& col : cols) {
        double col_w = 0.0;
        for (std::size_t i : col) col_w = std::max(col_w, w[i]);
        double y = 0.0;
        for (std::size_t i : col) {
            block.cells[i] = Rect{x + (col_w - w[i]) / 2.0, y, w[i], h[i]};
            y += h[i] + label_h + gutter;
        }
        block.height = std::max(block.height, y - gutter);
        x += col_w + gutter;
    }
    block.width = std::max(0.0, x - gutter);
    block.height = std::max(0.0, block.height);
    return block;
}

Grid _place_staff_cells(const std::vector<Rect>& cells, double origin_x, double origin_y, const LabelMetrics& m,
                        bool captions_on) {
    Grid grid;
    grid.cols = int(cells.size());
    grid.rows = 1;
    for (const Rect& c : cells) {
        grid.cell_w = std::max(grid.cell_w, c.w);
        grid.portrait_h = std::max(grid.portrait_h, c.h);
        _emit_cell(grid, origin_x + c.x, origin_y + c.y, c.w, c.h, m, captions_on);
        grid.slots.push_back(Slot{});
    }
    return grid;
}

void _apply_staff_offsets(std::vector<Rect>& portraits, std::vector<Rect>& labels, const QStringList& roles,
                          const std::vector<StaffOffset>& offsets) {
    const std::size_t n = std::min<std::size_t>(std::size_t(roles.size()), offsets.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!_is_staff_role(roles[qsizetype(i)]) || !offsets[i]) continue;
        const Offset o = *offsets[i];
        if ((o.dx == 0.0 && o.dy == 0.0) || !std::isfinite(o.dx) || !std::isfinite(o.dy)) continue;
        if (i < portraits.size()) portraits[i].x += o.dx, portraits[i].y += o.dy;
        if (i < labels.size() && labels[i].w > 1.0) labels[i].x += o.dx, labels[i].y += o.dy;
    }
}

void _staff_block_origin(const QString& place, const Rect& lb, double bw, double bh, double gutter, double& ox,
                         double& oy) {
    if (place == QLatin1String("below")) {
        ox = lb.x + (lb.w - bw) / 2.0;
        oy = lb.y + lb.h + gutter;
    } else if (place == QLatin1String("left")) {
        ox = lb.x - gutter - bw;
        oy = lb.y + (lb.h - bh) / 2.0;
    } else if (place == QLatin1String("right")) {
        ox = lb.x + lb.w + gutter;
        oy = lb.y + (lb.h - bh) / 2.0;
    } else {
        ox = lb.x + (lb.w - bw) / 2.0;
        oy = lb.y - gutter - bh;
    }
}

namespace {

// Fills portraits and slots up to one per person (a grid too small for any
// portrait has none).
void pad_to(Grid& grid, std::size_t n) {
    if (grid.portraits.size() < n) grid.fits = false;
    grid.portraits.resize(std::max(grid.portraits.size(), n));
    grid.slots.resize(std::max(grid.slots.size(), n));
}

// The position along one axis that centres a span of length len in the
// area [a0, a0 + alen], kept inside when it fits and aligned with the
// area's start when it does not.
double centred_clamped(double a0, double alen, double len) {
    if (len > alen) return a0;
    double p = a0 + (alen - len) / 2.0;
    if (p < a0) p = a0;
    if (p + len > a0 + alen) p = a0 + alen - len;
    return p;
}

}  // namespace

Grid layout_roles(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                  std::optional<int> max_columns, const QString& staff_place, double staff_scale,
                  const std::vector<std::optional<double>>& staff_scales, const std::vector<StaffOffset>& staff_offsets,
                  const std::vector<Pin>& slot_pins) {
    const QString place = _normalise_place(staff_place);
    std::vector<int> learners, staff;
    for (qsizetype i = 0; i < roles.size(); ++i) (_is_staff_role(roles[i]) ? staff : learners).push_back(int(i));
    if (roles.isEmpty()) return Grid{};
    const SheetFrame f = _sheet_frame(canvas_w, canvas_h, aspect, ls);
    const Rect& area = f.area;
    const double gutter = f.gutter;
    const LabelMetrics& sm = f.staff_labels;
    const int force = _column_limit(max_columns, ls);
    const std::vector<double> factors = _staff_multipliers(roles, staff, staff_scale, staff_scales);
    const bool bottom_align = sm.position != QLatin1String("above");
    const std::size_t n = std::size_t(roles.size());
    auto even_grid = [&](std::size_t count, const LabelMetrics& m, bool captions_on) {
        return _even_grid(int(count), area, gutter, f.aspect, m, captions_on, force);
    };

    if (_has_pin(slot_pins)) {
        Grid g = _layout_seated(roles, f, max_columns, place, staff_scale, staff_scales, slot_pins);
        return _nudge_grid(g, ls, f.canvas_w, f.canvas_h);
    }
    if (staff.empty()) {
        Grid g = even_grid(learners.size(), f.learner_labels, f.learner_captions);
        pad_to(g, n);
        return _nudge_grid(g, ls, f.canvas_w, f.canvas_h);
    }
    if (learners.empty()) {
        Grid g = even_grid(staff.size(), f.staff_labels, f.staff_captions);
        pad_to(g, n);
        _apply_staff_offsets(g.portraits, g.labels, roles, staff_offsets);
        return _nudge_grid(g, ls, f.canvas_w, f.canvas_h);
    }

    // Learner grid first, then the staff block beside it.
    Grid lg = even_grid(learners.size(), f.learner_labels, f.learner_captions);
    double base_w = lg.cell_w, base_h = lg.portrait_h;
    if (!(base_w > 1.0 && base_h > 1.0)) {
        base_h = std::max(MIN_FALLBACK_PX, area.h / std::max(MIN_SQUARE_ROWS, std::sqrt(double(learners.size()))));
        base_w = base_h * f.aspect;
    }
    StaffBlock block = _measure_staff(factors, place, base_w, base_h, sm.band_h, gutter, area.w, area.h, bottom_align);
    const bool stacked = place == QLatin1String("above") || place == QLatin1String("below");

    Grid sg;
    std::optional<Rect> lb = _usable_bounds(lg);
    if (lb) {
        // Fit both blocks and the gutter between them: along the stacking
        // axis the pair shares the area; across it each block must fit on
        // its own. The first shrink is taken as the stacking axis asks; the
        // gutter and caption bands do not shrink with it, so when the pair
        // then still runs past the canvas (or a block is wider or taller
        // than the area on its own), it is shrunk again until it fits the
        // area.
        const Grid lg0 = lg;
        const double base_w0 = base_w, base_h0 = base_h;
        auto extents = [&](const Rect& l, const StaffBlock& b, double& along, double& across_w, double& across_h) {
            along = stacked ? b.height + gutter + l.h : b.width + gutter + l.w;
            across_w = stacked ? std::max(b.width, l.w) : 0.0;
            across_h = stacked ? 0.0 : std::max(b.height, l.h);
        };
        double along = 0.0, across_w = 0.0, across_h = 0.0;
        extents(*lb, block, along, across_w, across_h);
        const double room = stacked ? area.h : area.w;
        double fit = 1.0;
        if (along > room + HALF_PIXEL) fit = room / along;
        if (across_w > area.w + HALF_PIXEL) fit = std::min(fit, area.w / across_w);
        if (across_h > area.h + HALF_PIXEL) fit = std::min(fit, area.h / across_h);
        // How far the pair may reach from the area's start before it leaves
        // the canvas: an oversized pair hangs from the area's top or left.
        const double reach = stacked ? f.canvas_h - area.y : f.canvas_w - area.x;
        for (int pass = 0; fit < 1.0 && pass < MAX_FIT_PASSES; ++pass) {
            fit = std::max(MIN_BLOCK_FIT, fit);
            lg = lg0;
            _scale_block(lg, fit);
            base_w = base_w0 * fit;
            base_h = base_h0 * fit;
            block = _measure_staff(factors, place, base_w, base_h, sm.band_h, gutter, area.w, area.h, bottom_align);
            lb = _usable_bounds(lg);
            if (!lb || fit <= MIN_BLOCK_FIT) break;
            extents(*lb, block, along, across_w, across_h);
            double again = 1.0;
            if (along > reach + HALF_PIXEL || (pass > 0 && along > room + HALF_PIXEL)) again = room / along;
            if (across_w > area.w + HALF_PIXEL) again = std::min(again, area.w / across_w);
            if (across_h > area.h + HALF_PIXEL) again = std::min(again, area.h / across_h);
            if (!(again < 1.0)) break;
            fit *= again;
        }
        if (!lb) {  // a shrink that left nothing usable: keep the learners as solved
            lg = lg0;
            base_w = base_w0, base_h = base_h0;
            block = _measure_staff(factors, place, base_w, base_h, sm.band_h, gutter, area.w, area.h, bottom_align);
            lb = _usable_bounds(lg);
        }
        double ox = 0.0, oy = 0.0;
        _staff_block_origin(place, *lb, block.width, block.height, gutter, ox, oy);
        sg = _place_staff_cells(block.cells, ox, oy, sm, f.staff_captions);

        // Centre both blocks together; an oversized union hangs from the
        // area's left or top edge.
        Grid both;
        both.portraits = lg.portraits;
        both.portraits.insert(both.portraits.end(), sg.portraits.begin(), sg.portraits.end());
        both.labels = lg.labels;
        both.labels.insert(both.labels.end(), sg.labels.begin(), sg.labels.end());
        if (const std::optional<Rect> u = _usable_bounds(both)) {
            const double dx = centred_clamped(area.x, area.w, u->w) - u->x;
            const double dy = centred_clamped(area.y, area.h, u->h) - u->y;
            _shift(lg, dx, dy);
            _shift(sg, dx, dy);
        }
    } else {
        sg = _place_staff_cells(block.cells, area.x, area.y, sm, f.staff_captions);
        lg.portraits.clear();
        lg.labels.clear();
    }

    Grid g;
    g.portraits.assign(n, Rect{});
    g.labels.assign(n, Rect{});
    g.slots.assign(n, Slot{});
    for (std::size_t k = 0; k < learners.size(); ++k) {
        const std::size_t i = std::size_t(learners[k]);
        if (k < lg.portraits.size()) g.portraits[i] = lg.portraits[k];
        if (k < lg.labels.size()) g.labels[i] = lg.labels[k];
        if (k < lg.slots.size()) g.slots[i] = lg.slots[k];
    }
    for (std::size_t k = 0; k < staff.size(); ++k) {
        const std::size_t i = std::size_t(staff[k]);
        if (k < sg.portraits.size()) g.portraits[i] = sg.portraits[k];
        if (k < sg.labels.size()) g.labels[i] = sg.labels[k];
    }
    _apply_staff_offsets(g.portraits, g.labels, roles, staff_offsets);
    g.cols = lg.cols;
    g.rows = lg.rows;
    g.cell_w = lg.cell_w > 0.0 ? lg.cell_w : base_w;
    g.portrait_h = lg.portrait_h > 0.0 ? lg.portrait_h : base_h;
    g.area = area;
    // A portrait shrunk below a usable size counts as not fitting too.
    g.fits = lg.fits && std::none_of(g.portraits.begin(), g.portraits.end(), [](const Rect& r) { return r.absent(); });
    return _nudge_grid(g, ls, f.canvas_w, f.canvas_h);
}

}  // namespace bc
