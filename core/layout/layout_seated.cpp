// The seated class grid; see core/layout/layout_internal.h.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/layout/layout_internal.h"

namespace bc {

namespace {

// Only seat shapes whose portraits come within this share of the widest
// possible are weighed by their empty seats.
constexpr double NEAR_WIDEST = 0.85;
// Aspect floor when a shape's proportion is compared with the area's.
constexpr double MIN_SHAPE_ASPECT = 0.2;
// Shape and rank distances are compared at a few decimals, so that rounding
// noise does not decide between mirror-image choices.
constexpr int SHAPE_DECIMALS = 4;
constexpr int RANK_DECIMALS = 3;

}  // namespace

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
        return std::min(aw / cols, std::max(1.0, ah) * std::max(MIN_ASPECT, aspect) / rows_for(cols));
    };
    double widest = 0.0;
    for (int cols = min_cols; cols <= last; ++cols) widest = std::max(widest, portrait_w(cols));
    SeatShape best;
    std::tuple<int, double, int, int> best_key;
    bool have = false;
    for (int cols = min_cols; cols <= last; ++cols) {
        if (portrait_w(cols) < NEAR_WIDEST * widest) continue;
        const int rows = rows_for(cols);
        const int slack = cols * rows - needed;
        const double shape =
            _round_to(std::fabs(cols * std::max(MIN_SHAPE_ASPECT, aspect) / rows - area_shape), SHAPE_DECIMALS);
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
    const double symmetry =
        _round_to(std::fabs(cr - (rows - 1) / 2.0) + std::fabs(cc - (cols - 1) / 2.0), RANK_DECIMALS);
    if (pin && pin->valid()) {
        const double near = _round_to(std::fabs(cr - pin->row) + std::fabs(cc - pin->col), RANK_DECIMALS);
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

namespace {

// Attempts at packing the staff blocks, each with one row or column more;
// far more than any arrangement from the preview needs, and a bound for
// project files with odd pins.
constexpr int MAX_PACK_TRIES = 40;
// A grid at its narrowest grows taller up to this many rows, then wider.
constexpr int MAX_SEAT_ROWS = 80;
// The portrait height the rows keep when they must shrink to the area.
constexpr double MIN_SEAT_PORTRAIT_PX = 4.0;

// Learners and staff of the sheet, and each staff member's seat plan.
struct SeatPeople {
    std::vector<int> learners;         // portrait indexes
    std::vector<double> factors;       // per staff member, in plan order
    std::vector<StaffPlanEntry> plan;  // per staff member, in sheet order
};

SeatPeople seat_people(const QStringList& roles, double staff_scale,
                       const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& pins) {
    SeatPeople p;
    const std::size_t n = std::size_t(roles.size());
    std::vector<int> staff;
    for (std::size_t i = 0; i < n; ++i) (_is_staff_role(roles[qsizetype(i)]) ? staff : p.learners).push_back(int(i));
    p.factors = _staff_multipliers(roles, staff, staff_scale, staff_scales);
    const std::vector<Pin> bounded = _bounded_pins(pins, n);
    for (std::size_t k = 0; k < staff.size(); ++k)
        p.plan.push_back(StaffPlanEntry{staff[k], _cell_span(p.factors[k]), _pin_at(bounded, staff[k])});
    return p;
}

// What the seat grid must hold.
struct SeatDemand {
    int needed = 0;    // learners plus every seat of the staff blocks
    int min_cols = 1;  // forced columns, the widest block, the pinned columns
    int min_rows = 1;  // the tallest block, the pinned rows
    int wide = 1;      // side of the largest block
    int force = 0;     // forced column count, 0 for automatic
};

SeatDemand seat_demand(std::size_t learners, const std::vector<StaffPlanEntry>& plan, int force) {
    SeatDemand d;
    d.force = force;
    d.needed = int(learners);
    d.min_cols = std::max(1, force);
    for (const StaffPlanEntry& e : plan) {
        d.needed += e.span * e.span;
        d.min_cols = std::max(d.min_cols, e.span);
        d.min_rows = std::max(d.min_rows, e.span);
        d.wide = std::max(d.wide, e.span);
        if (e.pin) {
            d.min_cols = std::max(d.min_cols, e.pin->col + 1);
            d.min_rows = std::max(d.min_rows, e.pin->row + 1);
        }
    }
    return d;
}

// The grid's size and where the staff blocks sit in it (none when they
// found no room even at the last try).
struct SeatPacking {
    int cols = 0;
    int rows = 0;
    std::optional<std::map<int, SpanPlace>> blocks;
};

// The chosen seat shape, one row or column larger per try until every staff
// block has room and every person a seat. A column is added in pairs around
// a wide block, so that the block can sit in the middle.
SeatPacking pack_seats(const SeatDemand& d, const std::vector<StaffPlanEntry>& plan, const QString& place,
                       const Rect& area, double aspect) {
    const SeatShape shape = _choose_seat_shape(d.needed, d.min_cols, d.min_rows, d.force, area.w, area.h, aspect);
    SeatPacking p;
    p.cols = shape.cols;
    auto centre_span = [&] {
        if (d.wide > 1 && (p.cols - d.wide) % 2 == 1) ++p.cols;
    };
    centre_span();
    p.rows = std::max(d.min_rows, (d.needed + p.cols - 1) / p.cols);
    for (int t = 0; t < MAX_PACK_TRIES; ++t) {
        p.blocks = _pack_spans(p.cols, p.rows, plan, place);
        if (p.blocks && p.cols * p.rows >= d.needed) break;
        if (t == MAX_PACK_TRIES - 1) break;
        if (p.cols <= std::max({d.min_cols, d.force, d.wide}) && p.rows < MAX_SEAT_ROWS) {
            ++p.rows;
        } else {
            ++p.cols;
            centre_span();
        }
        p.cols = std::max(p.cols, d.min_cols);
        p.rows = std::max(p.rows, d.min_rows);
    }
    return p;
}

// Where the learners sit: one seat per learner (in learner order) and, per
// row, the learners in it.
struct LearnerSeats {
    std::vector<Slot> seat;
    std::vector<std::vector<int>> in_row;  // positions in the learner list
    std::vector<char> crossed;             // per row: a staff block crosses it
};

// Learners in sheet order, row by row, around the staff blocks; a row with
// more seats than learners left keeps the seats nearest the middle column.
LearnerSeats seat_learners(std::size_t learners, const SeatPacking& p) {
    const int cols = p.cols, rows = p.rows;
    std::vector<char> taken(std::size_t(cols * rows), 0);
    LearnerSeats out;
    out.crossed.assign(std::size_t(rows), 0);
    if (p.blocks) {
        for (const auto& [index, b] : *p.blocks) {
            for (int r = b.row; r < b.row + b.span; ++r) {
                out.crossed[std::size_t(r)] = 1;
                for (int c = b.col; c < b.col + b.span; ++c) taken[std::size_t(r * cols + c)] = 1;
            }
        }
    }

    out.seat.resize(learners);
    out.in_row.resize(std::size_t(rows));
    std::size_t next = 0;
    const double middle = (cols - 1) / 2.0;
    for (int r = 0; r < rows && next < learners; ++r) {
        std::vector<int> free_cols;
        for (int c = 0; c < cols; ++c)
            if (!taken[std::size_t(r * cols + c)]) free_cols.push_back(c);
        const std::size_t remaining = learners - next;
        if (remaining < free_cols.size()) {
            std::stable_sort(free_cols.begin(), free_cols.end(), [&](int a, int b) {
                return std::make_pair(std::fabs(a - middle), a) < std::make_pair(std::fabs(b - middle), b);
            });
            free_cols.resize(remaining);
            std::sort(free_cols.begin(), free_cols.end());
        }
        for (int c : free_cols) {
            out.seat[next] = Slot{r, c};
            out.in_row[std::size_t(r)].push_back(int(next));
            ++next;
        }
    }
    return out;
}

// The seat geometry on the canvas: one cell size and pitch for the whole
// grid, shrunk as one block to fit the area and centred in it.
struct SeatGeometry {
    LabelMetrics m;  // the captions, shrunk with the seats
    double cell_w = 0.0;
    double portrait_h = 0.0;
    double reserve = 0.0;  // caption band of every row
    double gutter = 0.0;
    double width = 0.0;  // the whole grid
    double height = 0.0;
    double x0 = 0.0, y0 = 0.0;  // the grid's top-left corner
    double pitch_x = 0.0, pitch_y = 0.0;
    double drop = 0.0;  // from a row's top to its portraits (a caption band above them)

    // The caption of a portrait, or the zero rectangle when there is none.
    Rect caption(const Rect& p) const {
        if (m.reserve) {
            if (m.label_h <= 1.0) return Rect{};
            if (m.position == QLatin1String("above")) return Rect{p.x, p.y - m.label_h, p.w, m.label_h};
            return Rect{p.x, p.y + p.h + m.gap, p.w, m.label_h};
        }
        // A caption on the portrait never reaches past it: the strip is
        // clamped to the portrait's height, and its text with it.
        const double oh = std::min(m.overlay_h, p.h);
        if (oh <= 1.0) return Rect{};
        if (m.position == QLatin1String("on-top")) return Rect{p.x, p.y, p.w, oh};
        return Rect{p.x, p.y + p.h - oh, p.w, oh};
    }
};

// Cells as wide as the area allows, or as tall as its height allows when
// that is the tighter side; then the whole grid shrunk into the area.
SeatGeometry seat_geometry(int cols, int rows, const Rect& area, double aspect, double gutter, const LabelMetrics& m) {
    SeatGeometry s;
    s.m = m;
    s.gutter = gutter;
    s.reserve = m.reserve ? m.band_h : 0.0;
    s.cell_w = (area.w - s.gutter * (cols - 1)) / cols;
    s.portrait_h = s.cell_w / std::max(MIN_ASPECT, aspect);
    if (!(s.cell_w > 0.0) || rows * (s.portrait_h + s.reserve) + s.gutter * (rows - 1) > area.h) {
        const double body = (area.h - s.gutter * (rows - 1)) / rows;
        s.portrait_h = std::max(MIN_SEAT_PORTRAIT_PX, body - s.reserve);
        s.cell_w = s.portrait_h * aspect;
    }
    s.width = cols * s.cell_w + s.gutter * (cols - 1);
    s.height = rows * (s.portrait_h + s.reserve) + s.gutter * (rows - 1);
    double fit = 1.0;
    if (s.width > area.w) fit = std::min(fit, area.w / s.width);
    if (s.height > area.h) fit = std::min(fit, area.h / s.height);
    if (fit < NO_SHRINK) {
        s.cell_w *= fit;
        s.portrait_h *= fit;
        s.reserve *= fit;
        s.m.label_h *= fit;
        s.gutter *= fit;
        s.m.gap *= fit;
        s.m.overlay_h *= fit;
        s.width *= fit;
        s.height *= fit;
    }
    s.x0 = area.x + std::max(0.0, (area.w - s.width) / 2.0);
    s.y0 = area.y + std::max(0.0, (area.h - s.height) / 2.0);
    s.pitch_x = s.cell_w + s.gutter;
    s.pitch_y = s.portrait_h + s.reserve + s.gutter;
    const bool above = s.m.reserve && s.m.position == QLatin1String("above");
    s.drop = above ? s.reserve : 0.0;
    return s;
}

// The learners' portraits; a row that no staff block crosses and whose
// learners sit side by side is centred under the grid.
void place_learners(Grid& g, const std::vector<int>& learners, const LearnerSeats& seats, const SeatGeometry& s,
                    int cols, bool captions) {
    for (std::size_t r = 0; r < seats.in_row.size(); ++r) {
        const std::vector<int>& in_row = seats.in_row[r];
        if (in_row.empty()) continue;
        double shift = 0.0;
        const int count = int(in_row.size());
        if (!seats.crossed[r] && count < cols) {
            const int first = seats.seat[std::size_t(in_row.front())].col;
            const bool consecutive = seats.seat[std::size_t(in_row.back())].col - first == count - 1;
            if (consecutive) {
                const double row_w = count * s.cell_w + s.gutter * (count - 1);
                shift = (s.width - row_w) / 2.0 - first * s.pitch_x;
            }
        }
        for (int k : in_row) {
            const Slot seat = seats.seat[std::size_t(k)];
            const std::size_t i = std::size_t(learners[std::size_t(k)]);
            g.portraits[i] =
                Rect{s.x0 + seat.col * s.pitch_x + shift, s.y0 + seat.row * s.pitch_y + s.drop, s.cell_w, s.portrait_h};
            if (captions) g.labels[i] = s.caption(g.portraits[i]);
            g.slots[i] = seat;
        }
    }
}

// Each staff member at its size, shrunk into its block if need be, centred
// across it on its bottom edge. The slot is the pinned seat when the block
// covers it, else the block's origin.
void place_staff(Grid& g, const SeatPeople& people, const std::map<int, SpanPlace>& blocks, const SeatGeometry& s,
                 bool captions) {
    for (std::size_t k = 0; k < people.plan.size(); ++k) {
        const auto it = blocks.find(people.plan[k].index);
        if (it == blocks.end()) continue;
        const SpanPlace& b = it->second;
        const double hx = s.x0 + b.col * s.pitch_x;
        const double hy = s.y0 + b.row * s.pitch_y + s.drop;
        const double hw = b.span * s.cell_w + s.gutter * (b.span - 1);
        const double hh = b.span * s.portrait_h + (b.span - 1) * (s.reserve + s.gutter);
        double w = s.cell_w * people.factors[k], h = s.portrait_h * people.factors[k];
        if (w > hw || h > hh) {
            const double shrink = std::min(hw / w, hh / h);
            if (shrink < 1.0) w *= shrink, h *= shrink;
        }
        const std::size_t i = std::size_t(people.plan[k].index);
        g.portraits[i] = Rect{hx + (hw - w) / 2.0, hy + hh - h, w, h};
        if (captions) g.labels[i] = s.caption(g.portraits[i]);
        const Pin& pin = people.plan[k].pin;
        const bool inside =
            pin && pin->row >= b.row && pin->row < b.row + b.span && pin->col >= b.col && pin->col < b.col + b.span;
        g.slots[i] = inside ? *pin : Slot{b.row, b.col};
    }
}

// The seated grid for one column limit, as given.
Grid seated_grid(const QStringList& roles, const SheetFrame& frame, std::optional<int> max_columns,
                 const QString& place, double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                 const std::vector<Pin>& pins) {
    const std::size_t n = std::size_t(roles.size());
    const Rect& area = frame.area;
    Grid g;
    g.area = area;
    g.portraits.assign(n, Rect{});
    g.labels.assign(n, Rect{});
    g.slots.assign(n, Slot{});
    if (n == 0) return g;

    const SeatPeople people = seat_people(roles, staff_scale, staff_scales, pins);

    // Captions: when only staff names are shown the band is still reserved
    // for them.
    const LabelMetrics& m = frame.shared_labels();
    const SeatDemand demand = seat_demand(people.learners.size(), people.plan, std::max(0, max_columns.value_or(0)));
    const SeatPacking packing = pack_seats(demand, people.plan, place, area, frame.aspect);
    const LearnerSeats seats = seat_learners(people.learners.size(), packing);
    const SeatGeometry geometry = seat_geometry(packing.cols, packing.rows, area, frame.aspect, frame.seat_gutter, m);

    place_learners(g, people.learners, seats, geometry, packing.cols, frame.learner_captions);
    if (packing.blocks) place_staff(g, people, *packing.blocks, geometry, frame.staff_captions);

    g.cols = packing.cols;
    g.rows = packing.rows;
    g.cell_w = geometry.cell_w;
    g.portrait_h = geometry.portrait_h;
    g.fits = std::none_of(g.portraits.begin(), g.portraits.end(), [](const Rect& r) { return r.absent(); });
    return g;
}

}  // namespace

Grid _layout_seated(const QStringList& roles, const SheetFrame& frame, std::optional<int> max_columns,
                    const QString& place, double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                    const std::vector<Pin>& pins) {
    auto seated = [&](std::optional<int> cols) {
        return seated_grid(roles, frame, cols, place, staff_scale, staff_scales, pins);
    };
    Grid g = seated(max_columns);
    const int force = std::max(0, max_columns.value_or(0));
    if (force == 0 || g.cell_w >= MIN_PRINT_PORTRAIT_PX) return g;
    // A forced column count that leaves the seats too narrow to print gives
    // way to the nearest count that seats people at a printable size (the
    // larger seats on a tie), as the plain grid does; else to the automatic
    // shape when that seats people larger.
    const int most = std::max(force, int(roles.size()));
    std::optional<Grid> near;
    for (int d = 1; !near && (force - d >= 1 || force + d <= most); ++d) {
        for (int cols : {force - d, force + d}) {
            if (cols < 1 || cols > most) continue;
            Grid c = seated(cols);
            if (c.fits && c.cell_w >= MIN_PRINT_PORTRAIT_PX && (!near || c.cell_w > near->cell_w)) near = std::move(c);
        }
    }
    if (near) return *near;
    Grid automatic = seated(std::nullopt);
    if (automatic.fits && automatic.cell_w > g.cell_w) return automatic;
    return g;
}

}  // namespace bc
