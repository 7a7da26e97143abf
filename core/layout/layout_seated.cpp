// The seated class grid; see core/layout/layout_internal.h.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/layout/layout_internal.h"

namespace bc {

SeatShape _choose_seat_shape(int needed, int min_cols, int min_rows, int force_cols, double aw, double ah,
                             double aspect) {
    min_cols = std::max(1, min_cols);
    min_rows = std::max(1, min_rows);
    needed = std::max({needed, min_cols * min_rows, 1});
    auto rows_for = [&](int cols) { return std::max(min_rows, (needed + cols - 1) / cols); };
    if (force_cols > 0) {
        const int cols = std::max(min_cols, force_cols);
        return SeatShape{cols, rows_for(cols)};
    }
    const double area_shape = aw / std::max(1.0, ah);
    const int last = std::max(needed, min_cols);
    // Fewest empty seats alone would pick one column of 23 seats for 23
    // people (23 is prime). Only shapes whose portraits come within 85 % of
    // the widest possible (gutters ignored) are weighed.
    auto portrait_w = [&](int cols) {
        return std::min(aw / cols, std::max(1.0, ah) * std::max(0.05, aspect) / rows_for(cols));
    };
    double widest = 0.0;
    for (int cols = min_cols; cols <= last; ++cols) widest = std::max(widest, portrait_w(cols));
    SeatShape best;
    std::tuple<int, double, int, int> best_key;
    bool have = false;
    for (int cols = min_cols; cols <= last; ++cols) {
        if (portrait_w(cols) < 0.85 * widest) continue;
        const int rows = rows_for(cols);
        const int slack = cols * rows - needed;
        const double shape = _round_to(std::fabs(cols * std::max(0.2, aspect) / rows - area_shape), 4);
        const std::tuple<int, double, int, int> key{slack, shape, std::abs(cols - rows), cols};
        if (!have || key < best_key) {
            best_key = key;
            best = SeatShape{cols, rows};
            have = true;
        }
    }
    return best;
}

std::vector<Slot> _span_origins(const Pin& pin, int span, int cols, int rows) {
    std::vector<Slot> out;
    if (!pin || !pin->valid() || pin->row >= rows || pin->col >= cols) return out;
    if (span > rows || span > cols) return out;
    for (int r = std::max(0, pin->row - span + 1); r <= std::min(pin->row, rows - span); ++r)
        for (int c = std::max(0, pin->col - span + 1); c <= std::min(pin->col, cols - span); ++c)
            out.push_back(Slot{r, c});
    return out;
}

std::array<double, 5> _rank_span(int row, int col, int span, int rows, int cols, const Pin& pin, const QString& place) {
    const double cr = row + (span - 1) / 2.0;
    const double cc = col + (span - 1) / 2.0;
    const double symmetry = _round_to(std::fabs(cr - (rows - 1) / 2.0) + std::fabs(cc - (cols - 1) / 2.0), 3);
    if (pin && pin->valid()) {
        const double near = _round_to(std::fabs(cr - pin->row) + std::fabs(cc - pin->col), 3);
        return {symmetry, near, double(row), double(col), 0.0};
    }
    const QString p = _normalise_place(place);
    double bias = row;
    if (p == QLatin1String("below"))
        bias = -row;
    else if (p == QLatin1String("left"))
        bias = col;
    else if (p == QLatin1String("right"))
        bias = -col;
    return {bias, symmetry, 0.0, double(row), double(col)};
}

std::optional<std::map<int, SpanPlace>> _pack_spans(int cols, int rows, const std::vector<StaffPlanEntry>& plan,
                                                    const QString& place) {
    std::vector<const StaffPlanEntry*> order;
    order.reserve(plan.size());
    for (const StaffPlanEntry& e : plan) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), [](const StaffPlanEntry* a, const StaffPlanEntry* b) {
        const bool pa = a->pin && a->pin->valid(), pb = b->pin && b->pin->valid();
        return std::make_tuple(-a->span, pa ? 0 : 1, a->index) < std::make_tuple(-b->span, pb ? 0 : 1, b->index);
    });

    std::vector<char> taken(std::size_t(std::max(0, cols) * std::max(0, rows)), 0);
    auto free_block = [&](int r, int c, int span) {
        for (int dr = 0; dr < span; ++dr)
            for (int dc = 0; dc < span; ++dc)
                if (taken[std::size_t((r + dr) * cols + c + dc)]) return false;
        return true;
    };
    auto all_origins = [&](int span) {
        std::vector<Slot> out;
        for (int r = 0; r + span <= rows; ++r)
            for (int c = 0; c + span <= cols; ++c) out.push_back(Slot{r, c});
        return out;
    };
    auto best_free = [&](std::vector<Slot> origins, int span, const Pin& pin) -> std::optional<Slot> {
        std::vector<std::pair<std::array<double, 5>, Slot>> ranked;
        ranked.reserve(origins.size());
        for (const Slot& o : origins) ranked.emplace_back(_rank_span(o.row, o.col, span, rows, cols, pin, place), o);
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, o] : ranked)
            if (free_block(o.row, o.col, span)) return o;
        return std::nullopt;
    };

    std::map<int, SpanPlace> placed;
    for (const StaffPlanEntry* e : order) {
        const int span = std::max(1, e->span);
        if (span > cols || span > rows) return std::nullopt;
        const bool pinned = e->pin && e->pin->valid();
        std::optional<Slot> origin =
            pinned ? best_free(_span_origins(e->pin, span, cols, rows), span, e->pin) : std::nullopt;
        if (!origin) origin = best_free(all_origins(span), span, std::nullopt);
        if (!origin) return std::nullopt;
        for (int dr = 0; dr < span; ++dr)
            for (int dc = 0; dc < span; ++dc) taken[std::size_t((origin->row + dr) * cols + origin->col + dc)] = 1;
        placed[e->index] = SpanPlace{origin->row, origin->col, span};
    }
    return placed;
}

Grid _layout_seated(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                    std::optional<int> max_columns, const QString& staff_place, double staff_scale,
                    const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& pins) {
    canvas_w = _usable_extent(canvas_w);
    canvas_h = _usable_extent(canvas_h);
    aspect = _usable_aspect(aspect);
    const std::size_t n = std::size_t(roles.size());
    const Rect area = content_area(canvas_w, canvas_h, ls);
    Grid g;
    g.area = area;
    g.portraits.assign(n, Rect{});
    g.labels.assign(n, Rect{});
    g.slots.assign(n, Slot{});
    if (n == 0) return g;

    std::vector<int> learners, staff;
    for (std::size_t i = 0; i < n; ++i) (_is_staff_role(roles[qsizetype(i)]) ? staff : learners).push_back(int(i));
    const std::vector<double> factors = _staff_multipliers(roles, staff, staff_scale, staff_scales);
    const std::vector<Pin> bounded = _bounded_pins(pins, n);
    std::vector<StaffPlanEntry> plan;
    for (std::size_t k = 0; k < staff.size(); ++k)
        plan.push_back(StaffPlanEntry{staff[k], _cell_span(factors[k]), _pin_at(bounded, staff[k])});

    // Captions: when only staff names are shown the band is still reserved
    // for them.
    const bool learner_names = ls.labels.enabled;
    const bool staff_names = ls.labels.staff_enabled;
    LabelMetrics m = _label_metrics(!learner_names && staff_names ? _layout_for_labels(ls, true) : ls, canvas_h);

    double gutter = std::max(4.0, ls.gutter_pct / 100.0 * canvas_w);
    const QString place = _normalise_place(staff_place);
    const int force = std::max(0, max_columns.value_or(0));

    int needed = int(learners.size());
    int min_cols = std::max(1, force), min_rows = 1, wide = 1;
    for (const StaffPlanEntry& e : plan) {
        needed += e.span * e.span;
        min_cols = std::max(min_cols, e.span);
        min_rows = std::max(min_rows, e.span);
        wide = std::max(wide, e.span);
        if (e.pin) {
            min_cols = std::max(min_cols, e.pin->col + 1);
            min_rows = std::max(min_rows, e.pin->row + 1);
        }
    }
    SeatShape shape = _choose_seat_shape(needed, min_cols, min_rows, force, area.w, area.h, aspect);
    int cols = shape.cols;
    auto centre_span = [&] {
        if (wide > 1 && (cols - wide) % 2 == 1) ++cols;
    };
    centre_span();
    int rows = std::max(min_rows, (needed + cols - 1) / cols);

    std::optional<std::map<int, SpanPlace>> packed;
    const int tries = 40;
    for (int t = 0; t < tries; ++t) {
        packed = _pack_spans(cols, rows, plan, place);
        if (packed && cols * rows >= needed) break;
        if (t == tries - 1) break;
        if (cols <= std::max({min_cols, force, wide}) && rows < 80) {
            ++rows;
        } else {
            ++cols;
            centre_span();
        }
        cols = std::max(cols, min_cols);
        rows = std::max(rows, min_rows);
    }

    // Seats taken by the staff blocks.
    std::vector<char> taken(std::size_t(cols * rows), 0);
    std::vector<char> crossed(std::size_t(rows), 0);
    if (packed) {
        for (const auto& [index, b] : *packed) {
            for (int r = b.row; r < b.row + b.span; ++r) {
                crossed[std::size_t(r)] = 1;
                for (int c = b.col; c < b.col + b.span; ++c) taken[std::size_t(r * cols + c)] = 1;
            }
        }
    }

    // Learners in sheet order, row by row; a row with more seats than
    // learners left keeps the seats nearest the middle column.
    std::vector<Slot> seat(learners.size());
    std::vector<std::vector<int>> row_learners(static_cast<std::size_t>(rows));  // positions in learners
    std::size_t next = 0;
    const double middle = (cols - 1) / 2.0;
    for (int r = 0; r < rows && next < learners.size(); ++r) {
        std::vector<int> free_cols;
        for (int c = 0; c < cols; ++c)
            if (!taken[std::size_t(r * cols + c)]) free_cols.push_back(c);
        const std::size_t remaining = learners.size() - next;
        if (remaining < free_cols.size()) {
            std::stable_sort(free_cols.begin(), free_cols.end(), [&](int a, int b) {
                return std::make_pair(std::fabs(a - middle), a) < std::make_pair(std::fabs(b - middle), b);
            });
            free_cols.resize(remaining);
            std::sort(free_cols.begin(), free_cols.end());
        }
        for (int c : free_cols) {
            seat[next] = Slot{r, c};
            row_learners[std::size_t(r)].push_back(int(next));
            ++next;
        }
    }

    // Cell size, then a fit of the whole block into the area.
    double reserve = m.reserve ? m.label_h : 0.0;
    double cell_w = (area.w - gutter * (cols - 1)) / cols;
    double portrait_h = cell_w / std::max(0.05, aspect);
    if (!(cell_w > 0.0) || rows * (portrait_h + reserve) + gutter * (rows - 1) > area.h) {
        const double body = (area.h - gutter * (rows - 1)) / rows;
        portrait_h = std::max(4.0, body - reserve);
        cell_w = portrait_h * aspect;
    }
    double width = cols * cell_w + gutter * (cols - 1);
    double height = rows * (portrait_h + reserve) + gutter * (rows - 1);
    double fit = 1.0;
    if (width > area.w) fit = std::min(fit, area.w / width);
    if (height > area.h) fit = std::min(fit, area.h / height);
    if (fit < 0.999) {
        cell_w *= fit;
        portrait_h *= fit;
        reserve *= fit;
        m.label_h *= fit;
        gutter *= fit;
        m.gap *= fit;
        m.overlay_h *= fit;
        width *= fit;
        height *= fit;
    }
    const double x0 = area.x + std::max(0.0, (area.w - width) / 2.0);
    const double y0 = area.y + std::max(0.0, (area.h - height) / 2.0);
    const double pitch_x = cell_w + gutter;
    const double pitch_y = portrait_h + reserve + gutter;
    const bool above = m.reserve && m.position == QLatin1String("above");
    const double drop = above ? reserve : 0.0;  // portrait below its caption band

    auto caption = [&](const Rect& p) -> Rect {
        if (m.reserve) {
            if (m.label_h <= 1.0) return Rect{};
            if (m.position == QLatin1String("above")) return Rect{p.x, p.y - m.label_h, p.w, m.label_h};
            return Rect{p.x, p.y + p.h + m.gap, p.w, m.label_h};
        }
        if (m.overlay_h <= 1.0) return Rect{};
        if (m.position == QLatin1String("on-top")) return Rect{p.x, p.y, p.w, m.overlay_h};
        return Rect{p.x, p.y + p.h - m.overlay_h, p.w, m.overlay_h};
    };

    for (int r = 0; r < rows; ++r) {
        const std::vector<int>& in_row = row_learners[std::size_t(r)];
        if (in_row.empty()) continue;
        double shift = 0.0;
        const int count = int(in_row.size());
        if (!crossed[std::size_t(r)] && count < cols) {
            const int first = seat[std::size_t(in_row.front())].col;
            const bool consecutive = seat[std::size_t(in_row.back())].col - first == count - 1;
            if (consecutive) {
                const double row_w = count * cell_w + gutter * (count - 1);
                shift = (width - row_w) / 2.0 - first * pitch_x;
            }
        }
        for (int k : in_row) {
            const Slot s = seat[std::size_t(k)];
            const std::size_t i = std::size_t(learners[std::size_t(k)]);
            g.portraits[i] = Rect{x0 + s.col * pitch_x + shift, y0 + s.row * pitch_y + drop, cell_w, portrait_h};
            if (learner_names) g.labels[i] = caption(g.portraits[i]);
            g.slots[i] = s;
        }
    }

    if (packed) {
        for (std::size_t k = 0; k < plan.size(); ++k) {
            const auto it = packed->find(plan[k].index);
            if (it == packed->end()) continue;
            const SpanPlace& b = it->second;
            const double hx = x0 + b.col * pitch_x;
            const double hy = y0 + b.row * pitch_y + drop;
            const double hw = b.span * cell_w + gutter * (b.span - 1);
            const double hh = b.span * portrait_h + (b.span - 1) * (reserve + gutter);
            double w = cell_w * factors[k], h = portrait_h * factors[k];
            if (w > hw || h > hh) {
                const double shrink = std::min(hw / w, hh / h);
                if (shrink < 1.0) w *= shrink, h *= shrink;
            }
            const std::size_t i = std::size_t(plan[k].index);
            g.portraits[i] = Rect{hx + (hw - w) / 2.0, hy + hh - h, w, h};
            if (staff_names) g.labels[i] = caption(g.portraits[i]);
            const Pin& pin = plan[k].pin;
            const bool inside =
                pin && pin->row >= b.row && pin->row < b.row + b.span && pin->col >= b.col && pin->col < b.col + b.span;
            g.slots[i] = inside ? *pin : Slot{b.row, b.col};
        }
    }

    g.cols = cols;
    g.rows = rows;
    g.cell_w = cell_w;
    g.portrait_h = portrait_h;
    g.fits = std::none_of(g.portraits.begin(), g.portraits.end(), [](const Rect& r) { return r.absent(); });
    return g;
}

}  // namespace bc
