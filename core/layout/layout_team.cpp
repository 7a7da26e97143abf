#include "core/layout/layout_team.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "core/layout/layout_internal.h"

namespace bc {

namespace {

double caption_band(const LayoutSettings& ls, double canvas_h) {
    return (ls.labels.size_pct * 1.4 + ls.labels.gap_pct) / 100.0 * canvas_h;
}

double team_gutter(const LayoutSettings& ls, double canvas_w) {
    return std::max(4.0, ls.gutter_pct / 100.0 * canvas_w);
}

// A grid with the content area and one empty place per person.
Grid empty_sheet(const Rect& area, std::size_t n) {
    Grid g;
    g.area = area;
    g.portraits.assign(n, Rect{});
    g.labels.assign(n, Rect{});
    g.slots.assign(n, Slot{});
    return g;
}

// Every portrait has a usable size (wider and taller than 1 pixel).
bool all_placed(const Grid& g) {
    return std::none_of(g.portraits.begin(), g.portraits.end(), [](const Rect& r) { return r.absent(); });
}

// The rows of the plain pyramid placed with one front height.
struct RowPlacement {
    std::vector<Rect> portraits, labels;
    std::vector<Slot> slots;
    double used = 0.0;
    double max_w = 0.0, max_h = 0.0;
};

struct PlainInputs {
    std::vector<std::vector<int>> owners;  // per row, per column: portrait index or -1
    std::vector<double> staff_factor;      // per portrait: 0 for players
    std::vector<char> captions;            // per portrait: caption shown
    double aspect = 0.8;
    double gutter = 0.0;
    double label_h = 0.0;
    Rect area;
};

RowPlacement place_rows(const PlainInputs& in, double front_h) {
    const std::size_t n = in.staff_factor.size();
    RowPlacement out;
    out.portraits.assign(n, Rect{});
    out.labels.assign(n, Rect{});
    out.slots.assign(n, Slot{});
    const int rows = int(in.owners.size());
    double y = in.area.y;
    bool any = false;
    std::vector<double> w, h;
    std::vector<int> who, col;
    for (int r = 0; r < rows; ++r) {
        w.clear(), h.clear(), who.clear(), col.clear();
        const std::vector<int>& row = in.owners[std::size_t(r)];
        for (int c = 0; c < int(row.size()); ++c) {
            const int i = row[std::size_t(c)];
            if (i < 0) continue;
            const double f =
                in.staff_factor[std::size_t(i)] > 0.0 ? in.staff_factor[std::size_t(i)] : _row_scale(r, rows);
            const double ph = std::max(8.0, front_h * f);
            h.push_back(ph);
            w.push_back(ph * in.aspect);
            who.push_back(i);
            col.push_back(c);
        }
        if (who.empty()) continue;  // an empty row takes no room
        double gap = in.gutter;
        double row_w = std::accumulate(w.begin(), w.end(), 0.0) + gap * double(who.size() - 1);
        if (row_w > in.area.w) {
            const double s = in.area.w / row_w;
            for (double& v : w) v *= s;
            for (double& v : h) v *= s;
            gap *= s;
            row_w = std::accumulate(w.begin(), w.end(), 0.0) + gap * double(who.size() - 1);
        }
        const double row_h = *std::max_element(h.begin(), h.end());
        double x = in.area.x + (in.area.w - row_w) / 2.0;
        for (std::size_t k = 0; k < who.size(); ++k) {
            const std::size_t i = std::size_t(who[k]);
            out.portraits[i] = Rect{x, y + row_h - h[k], w[k], h[k]};
            if (in.captions[i]) out.labels[i] = _label_box(out.portraits[i], in.label_h);
            out.slots[i] = Slot{r, col[k]};
            out.max_w = std::max(out.max_w, w[k]);
            out.max_h = std::max(out.max_h, h[k]);
            x += w[k] + gap;
        }
        y += row_h + in.label_h + in.gutter;
        any = true;
    }
    out.used = any ? y - in.area.y - in.gutter : 0.0;
    return out;
}

// The plain pyramid of everybody, before offsets and the nudge.
Grid plain_pyramid(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                   int front, const QString& place, double staff_scale,
                   const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& pins,
                   bool learner_names, bool staff_names) {
    const std::size_t n = std::size_t(roles.size());
    const Rect area = content_area(canvas_w, canvas_h, ls);
    Grid g = empty_sheet(area, n);
    if (n == 0) return g;

    const std::vector<int> sizes = pyramid_row_sizes(int(n), front);
    const std::vector<Slot> cells = _team_cells(sizes);
    const std::map<Slot, int> owners = _cell_owners(roles, cells, place, pins);

    PlainInputs in;
    in.area = area;
    in.aspect = aspect;
    in.gutter = team_gutter(ls, canvas_w);
    in.label_h = learner_names || staff_names ? caption_band(ls, canvas_h) : 0.0;
    in.owners.resize(sizes.size());
    for (std::size_t r = 0; r < sizes.size(); ++r) in.owners[r].assign(std::size_t(sizes[r]), -1);
    for (const auto& [cell, i] : owners) in.owners[std::size_t(cell.row)][std::size_t(cell.col)] = i;
    in.staff_factor.assign(n, 0.0);
    in.captions.assign(n, 0);
    std::vector<int> staff;
    for (std::size_t i = 0; i < n; ++i) {
        const bool is_staff = _is_staff_role(roles[qsizetype(i)]);
        if (is_staff) staff.push_back(int(i));
        in.captions[i] = is_staff ? staff_names : learner_names;
    }
    const std::vector<double> factors = _staff_multipliers(roles, staff, staff_scale, staff_scales);
    for (std::size_t k = 0; k < staff.size(); ++k) in.staff_factor[std::size_t(staff[k])] = factors[k];

    const int rows = int(sizes.size());
    const double band = std::max(8.0, (area.h - in.gutter * (rows - 1)) / rows);
    const double front_h = std::max(8.0, band - in.label_h);
    RowPlacement p = place_rows(in, front_h);
    if (p.used > area.h) p = place_rows(in, front_h * area.h / p.used);

    g.portraits = std::move(p.portraits);
    g.labels = std::move(p.labels);
    g.slots = std::move(p.slots);
    g.cols = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    g.rows = rows;
    g.cell_w = p.max_w;
    g.portrait_h = p.max_h;
    g.fits = all_placed(g);
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<int> pyramid_row_sizes(int count, int max_columns) {
    std::vector<int> sizes;
    if (count <= 0) return sizes;
    if (max_columns <= 0) {
        if (count == 1) return {1};
        int n = 1;
        while (n * (n + 1) / 2 < count) ++n;
        n = std::min(n, 8);
        sizes.assign(std::size_t(n), count / n);
        const int rem = count % n;
        for (int k = 0; k < rem; ++k) ++sizes[std::size_t(n - 1 - k)];
        std::erase(sizes, 0);
        return sizes;
    }
    const int cap = std::clamp(max_columns, 1, count);
    int left = count - cap;
    std::vector<int> stepped, further;
    for (int width = cap - 1; left > 0 && width >= 1; --width) {
        const int take = std::min(width, left);
        stepped.push_back(take);
        left -= take;
    }
    while (left > 0) {
        const int take = std::min(cap, left);
        further.push_back(take);
        left -= take;
    }
    sizes.assign(stepped.rbegin(), stepped.rend());
    sizes.insert(sizes.end(), further.begin(), further.end());
    sizes.push_back(cap);
    return sizes;
}

double _row_scale(int row, int rows) { return 0.78 + 0.22 * row / double(std::max(1, rows - 1)); }

std::vector<Slot> _team_cells(const std::vector<int>& sizes) {
    std::vector<Slot> cells;
    for (int r = 0; r < int(sizes.size()); ++r)
        for (int c = 0; c < sizes[std::size_t(r)]; ++c) cells.push_back(Slot{r, c});
    return cells;
}

std::map<Slot, int> _cell_owners(const QStringList& roles, const std::vector<Slot>& cells, const QString& staff_place,
                                 const std::vector<Pin>& pins) {
    const QString place = _normalise_place(staff_place);
    std::map<Slot, int> owner;
    std::map<Slot, std::size_t> position;  // shape order of each cell
    for (std::size_t k = 0; k < cells.size(); ++k) position.emplace(cells[k], k);
    if (cells.empty()) return owner;

    // Preference order of the cells for unpinned staff.
    std::vector<Slot> prefer = cells;
    if (place == QLatin1String("below")) {
        std::stable_sort(prefer.begin(), prefer.end(), [](const Slot& a, const Slot& b) {
            return std::make_pair(-a.row, a.col) < std::make_pair(-b.row, b.col);
        });
    } else if (place == QLatin1String("left")) {
        std::stable_sort(prefer.begin(), prefer.end(), [](const Slot& a, const Slot& b) {
            return std::make_pair(a.col, -a.row) < std::make_pair(b.col, -b.row);
        });
    } else if (place == QLatin1String("right")) {
        std::stable_sort(prefer.begin(), prefer.end(), [](const Slot& a, const Slot& b) {
            return std::make_pair(-a.col, -a.row) < std::make_pair(-b.col, -b.row);
        });
    }

    auto nearest = [&](const Slot& pin) {
        if (position.count(pin)) return pin;
        Slot best = cells.front();
        int best_d = -1;
        for (const Slot& c : cells) {
            const int d = std::abs(c.row - pin.row) + std::abs(c.col - pin.col);
            if (best_d < 0 || d < best_d) best_d = d, best = c;
        }
        return best;
    };

    std::vector<int> staff, players;
    for (qsizetype i = 0; i < roles.size(); ++i) (_is_staff_role(roles[i]) ? staff : players).push_back(int(i));
    std::vector<char> seated(std::size_t(roles.size()), 0);
    auto claim = [&](const std::vector<int>& people) {
        for (int i : people) {
            const Pin pin = _pin_at(pins, i);
            if (!pin) continue;
            const Slot cell = nearest(*pin);
            if (owner.count(cell)) continue;
            owner[cell] = i;
            seated[std::size_t(i)] = 1;
        }
    };
    claim(staff);
    claim(players);

    std::size_t next = 0;
    for (int i : staff) {
        if (seated[std::size_t(i)]) continue;
        while (next < prefer.size() && owner.count(prefer[next])) ++next;
        if (next >= prefer.size()) break;
        owner[prefer[next]] = i;
        seated[std::size_t(i)] = 1;
    }
    next = 0;
    for (int i : players) {
        if (seated[std::size_t(i)]) continue;
        while (next < cells.size() && owner.count(cells[next])) ++next;
        if (next >= cells.size()) break;
        owner[cells[next]] = i;
        seated[std::size_t(i)] = 1;
    }
    return owner;
}

Rect _label_box(const Rect& portrait, double label_h) {
    if (label_h <= 1.0) return Rect{};
    return Rect{portrait.x, portrait.bottom(), portrait.w, label_h};
}

Grid _team_with_staff(const QStringList& roles, double canvas_w, double canvas_h, double aspect,
                      const LayoutSettings& ls, std::optional<int> max_columns, const QString& staff_place,
                      double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                      const std::vector<StaffOffset>& staff_offsets) {
    canvas_w = _usable_extent(canvas_w);
    canvas_h = _usable_extent(canvas_h);
    aspect = _usable_aspect(aspect);
    const QString place = _normalise_place(staff_place);
    const std::size_t n = std::size_t(roles.size());
    const Rect area = content_area(canvas_w, canvas_h, ls);
    std::vector<int> players, staff;
    for (std::size_t i = 0; i < n; ++i) (_is_staff_role(roles[qsizetype(i)]) ? staff : players).push_back(int(i));

    // The players alone, as everyone's pyramid.
    const QStringList player_roles(qsizetype(players.size()), QStringLiteral("learner"));
    const Grid pg = plain_pyramid(player_roles, canvas_w, canvas_h, aspect, ls, std::max(0, max_columns.value_or(0)),
                                  place, staff_scale, {}, {}, ls.labels.enabled, false);
    Grid g = empty_sheet(area, n);
    for (std::size_t k = 0; k < players.size(); ++k) {
        const std::size_t i = std::size_t(players[k]);
        g.portraits[i] = pg.portraits[k];
        g.labels[i] = pg.labels[k];
        g.slots[i] = pg.slots[k];
    }
    g.cols = pg.cols;
    g.rows = pg.rows;
    g.cell_w = pg.cell_w;
    g.portrait_h = pg.portrait_h;

    const std::vector<double> factors = _staff_multipliers(roles, staff, staff_scale, staff_scales);
    const double gutter = team_gutter(ls, canvas_w);
    const double label_h = ls.labels.staff_enabled ? caption_band(ls, canvas_h) : 0.0;
    const double ref_h = pg.portrait_h > 1.0 ? pg.portrait_h : std::max(8.0, area.h / 6.0);
    const double ref_w = ref_h * aspect;
    const StaffBlock block = _measure_staff(factors, place, ref_w, ref_h, label_h, gutter, area.w, area.h, true);

    double ox = area.x, oy = area.y;
    if (const std::optional<Rect> pb = _usable_bounds(g))
        _staff_block_origin(place, *pb, block.width, block.height, gutter, ox, oy);
    for (std::size_t k = 0; k < staff.size() && k < block.cells.size(); ++k) {
        const std::size_t i = std::size_t(staff[k]);
        const Rect& c = block.cells[k];
        g.portraits[i] = Rect{ox + c.x, oy + c.y, c.w, c.h};
        if (ls.labels.staff_enabled) g.labels[i] = _label_box(g.portraits[i], label_h);
    }

    if (std::optional<Rect> u = _usable_bounds(g)) {
        if (u->w > area.w || u->h > area.h) {
            _scale_block(g, std::max(0.2, std::min(area.w / u->w, area.h / u->h)));
            u = _usable_bounds(g);
        }
        _shift(g, area.x + (area.w - u->w) / 2.0 - u->x, area.y + (area.h - u->h) / 2.0 - u->y);
    }
    if (g.cell_w == 0.0) g.cell_w = ref_w;
    g.fits = all_placed(g);
    _apply_staff_offsets(g.portraits, g.labels, roles, staff_offsets);
    return g;
}

void _grow_pyramid_row(std::vector<int>& sizes) {
    if (sizes.empty()) {
        sizes.push_back(1);
        return;
    }
    const int front = sizes.back();
    int best = -1;
    for (int r = 0; r + 1 < int(sizes.size()); ++r) {
        if (sizes[std::size_t(r)] >= front) continue;
        if (best < 0 || sizes[std::size_t(r)] <= sizes[std::size_t(best)]) best = r;  // nearer the front on a tie
    }
    ++sizes[std::size_t(best < 0 ? int(sizes.size()) - 1 : best)];
}

void _keep_front_widest(std::vector<int>& sizes) {
    if (sizes.empty()) return;
    sizes.back() = *std::max_element(sizes.begin(), sizes.end());
}

HoleFit _fit_in_hole(const Rect& hole, double w, double h) {
    HoleFit f;
    f.shrink = std::min({1.0, hole.w / std::max(1.0, w), hole.h / std::max(1.0, h)});
    const double fw = w * f.shrink, fh = h * f.shrink;
    f.portrait = Rect{hole.x + (hole.w - fw) / 2.0, hole.bottom() - fh, fw, fh};
    return f;
}

bool _rects_overlap(const Rect& a, const Rect& b) {
    if (a.absent() || b.absent()) return false;
    const double ox = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const double oy = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return ox > 0.5 && oy > 0.5;
}

namespace {

// The seats of a shape for one front height, relative to the block's
// top-left corner.
struct Seats {
    std::vector<std::vector<Rect>> rect;  // per row, per column
    double width = 0.0;
    double height = 0.0;
};

Seats seat_rects(const std::vector<int>& sizes, double front_h, double aspect, double gutter, double label_h) {
    Seats s;
    const int rows = int(sizes.size());
    s.rect.resize(sizes.size());
    std::vector<double> row_w(sizes.size());
    double y = 0.0;
    for (int r = 0; r < rows; ++r) {
        const double h = std::max(8.0, front_h * _row_scale(r, rows));
        const double w = h * aspect;
        const int k = sizes[std::size_t(r)];
        row_w[std::size_t(r)] = k * w + gutter * std::max(0, k - 1);
        s.width = std::max(s.width, row_w[std::size_t(r)]);
        s.rect[std::size_t(r)].assign(std::size_t(k), Rect{0.0, y, w, h});
        y += h + label_h + gutter;
    }
    s.height = rows > 0 ? y - gutter : 0.0;
    for (int r = 0; r < rows; ++r) {
        const double x0 = (s.width - row_w[std::size_t(r)]) / 2.0;
        auto& row = s.rect[std::size_t(r)];
        for (std::size_t c = 0; c < row.size(); ++c) row[c].x = x0 + double(c) * (row[c].w + gutter);
    }
    return s;
}

struct Claim {
    Rect portrait;
    std::vector<Slot> cells;
    Slot first;
};

}  // namespace

Grid _layout_pyramid_holed(const QStringList& roles, double canvas_w, double canvas_h, double aspect,
                           const LayoutSettings& ls, std::optional<int> max_columns, const QString& staff_place,
                           double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                           const std::vector<Pin>& staff_pins) {
    canvas_w = _usable_extent(canvas_w);
    canvas_h = _usable_extent(canvas_h);
    aspect = _usable_aspect(aspect);
    const std::size_t n = std::size_t(roles.size());
    const Rect area = content_area(canvas_w, canvas_h, ls);
    Grid g = empty_sheet(area, n);
    if (n == 0) return g;

    std::vector<int> players, staff;
    for (std::size_t i = 0; i < n; ++i) (_is_staff_role(roles[qsizetype(i)]) ? staff : players).push_back(int(i));
    const std::vector<double> factors = _staff_multipliers(roles, staff, staff_scale, staff_scales);
    std::vector<int> spans;
    for (double f : factors) spans.push_back(_cell_span(f));
    const std::vector<Pin> pins = _bounded_pins(staff_pins, n);
    std::vector<Pin> coach_pin;
    for (int i : staff) coach_pin.push_back(_pin_at(pins, i));

    const bool learner_names = ls.labels.enabled, staff_names = ls.labels.staff_enabled;
    const double label_h = learner_names || staff_names ? caption_band(ls, canvas_h) : 0.0;
    const double gutter = team_gutter(ls, canvas_w);
    const QString place = _normalise_place(staff_place);

    std::vector<int> sizes = pyramid_row_sizes(int(n), std::max(0, max_columns.value_or(0)));
    for (const Pin& pin : coach_pin) {
        if (!pin) continue;
        while (int(sizes.size()) <= pin->row) sizes.push_back(std::max(1, sizes.empty() ? 1 : sizes.back()));
        int& row = sizes[std::size_t(pin->row)];
        row = std::max(row, pin->col + 1);
    }
    _keep_front_widest(sizes);
    int extra = 0;
    for (int s : spans) extra += s * s - 1;
    for (int k = 0; k < extra; ++k) _grow_pyramid_row(sizes);

    // Coaches by larger size first, then sheet order.
    std::vector<std::size_t> order(staff.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return factors[a] > factors[b]; });

    Seats seats;
    double front_h = 0.0;
    std::vector<std::optional<Claim>> claims(staff.size());
    std::vector<std::vector<char>> taken;
    const int attempts = 48;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const bool last = attempt == attempts - 1;
        const int rows = int(sizes.size());
        const double band = std::max(8.0, (area.h - gutter * (rows - 1)) / rows);
        front_h = std::max(8.0, band - label_h);
        seats = seat_rects(sizes, front_h, aspect, gutter, label_h);
        if (seats.width > area.w || seats.height > area.h) {
            front_h *= std::min(area.w / seats.width, area.h / seats.height);
            seats = seat_rects(sizes, front_h, aspect, gutter, label_h);
        }
        const double ox = area.x + std::max(0.0, (area.w - seats.width) / 2.0);
        const double oy = area.y + std::max(0.0, (area.h - seats.height) / 2.0);
        for (auto& row : seats.rect)
            for (Rect& r : row) r.x += ox, r.y += oy;
        const double all_cx = ox + seats.width / 2.0, all_cy = oy + seats.height / 2.0;

        taken.assign(sizes.size(), {});
        for (std::size_t r = 0; r < sizes.size(); ++r) taken[r].assign(std::size_t(sizes[r]), 0);
        std::fill(claims.begin(), claims.end(), std::nullopt);

        auto exists = [&](int r, int c) { return r >= 0 && r < rows && c >= 0 && c < sizes[std::size_t(r)]; };
        auto block_ok = [&](int r0, int c0, int span) {
            for (int r = r0; r < r0 + span; ++r)
                for (int c = c0; c < c0 + span; ++c)
                    if (!exists(r, c) || taken[std::size_t(r)][std::size_t(c)]) return false;
            return true;
        };
        auto hole_of = [&](int r0, int c0, int span) {
            std::vector<Rect> rs;
            for (int r = r0; r < r0 + span; ++r)
                for (int c = c0; c < c0 + span; ++c) rs.push_back(seats.rect[std::size_t(r)][std::size_t(c)]);
            return *_union_rect(rs);
        };
        // The most central free block among the origins given.
        auto best_block = [&](const std::vector<Slot>& origins, int span, const Pin& pin) -> std::optional<Slot> {
            std::optional<Rect> pin_seat;
            if (pin && exists(pin->row, pin->col)) pin_seat = seats.rect[std::size_t(pin->row)][std::size_t(pin->col)];
            std::optional<Slot> best;
            std::tuple<double, double, int, int> best_key;
            for (const Slot& o : origins) {
                if (!block_ok(o.row, o.col, span)) continue;
                const Rect h = hole_of(o.row, o.col, span);
                const double d_all = _round_to(std::fabs(h.cx() - all_cx) + std::fabs(h.cy() - all_cy), 2);
                const double d_pin =
                    pin_seat ? _round_to(std::fabs(h.cx() - pin_seat->cx()) + std::fabs(h.cy() - pin_seat->cy()), 2)
                             : 0.0;
                const std::tuple<double, double, int, int> key{d_all, d_pin, o.row, o.col};
                if (!best || key < best_key) best = o, best_key = key;
            }
            return best;
        };
        auto every_origin = [&](int span) {
            std::vector<Slot> out;
            for (int r0 = 0; r0 + span <= rows; ++r0) {
                int widest = 0;
                for (int r = r0; r < r0 + span; ++r) widest = std::max(widest, sizes[std::size_t(r)]);
                for (int c0 = 0; c0 + span <= widest; ++c0) out.push_back(Slot{r0, c0});
            }
            return out;
        };

        bool retry = false;
        auto grow = [&] {
            _grow_pyramid_row(sizes);
            _keep_front_widest(sizes);
            retry = true;
        };
        for (std::size_t k : order) {
            const Pin& pin = coach_pin[k];
            int anchor = pin ? pin->row : (place == QLatin1String("above") ? 0 : rows - 1);
            anchor = std::clamp(anchor, 0, rows - 1);
            const int span = std::max(spans[k], _cell_span(factors[k] / _row_scale(anchor, rows)));

            std::optional<Slot> origin;
            if (pin && pin->row < rows) {
                std::vector<Slot> covering;
                for (int r0 = std::max(0, pin->row - span + 1); r0 <= std::min(pin->row, rows - span); ++r0)
                    for (int c0 = std::max(0, pin->col - span + 1); c0 <= pin->col; ++c0)
                        covering.push_back(Slot{r0, c0});
                origin = best_block(covering, span, pin);
            }
            if (!origin) origin = best_block(every_origin(span), span, std::nullopt);
            if (!origin) {
                if (last) continue;
                grow();
                break;
            }

            const Rect hole = hole_of(origin->row, origin->col, span);
            const double want_h = std::max(8.0, front_h * factors[k]);
            const HoleFit fit = _fit_in_hole(hole, want_h * aspect, want_h);
            if (fit.shrink < 0.92 && span < 6 && !last) {
                spans[k] = span + 1;
                retry = true;
                break;
            }

            Claim claim{fit.portrait, {}, *origin};
            bool blocked = false;
            for (int r = 0; r < rows && !blocked; ++r) {
                for (int c = 0; c < sizes[std::size_t(r)]; ++c) {
                    const bool in_block =
                        r >= origin->row && r < origin->row + span && c >= origin->col && c < origin->col + span;
                    if (!in_block && !_rects_overlap(fit.portrait, seats.rect[std::size_t(r)][std::size_t(c)]))
                        continue;
                    if (!in_block && taken[std::size_t(r)][std::size_t(c)]) {
                        blocked = true;
                        break;
                    }
                    claim.cells.push_back(Slot{r, c});
                }
            }
            if (blocked) {
                if (last) continue;
                grow();
                break;
            }
            for (const Slot& s : claim.cells) taken[std::size_t(s.row)][std::size_t(s.col)] = 1;
            claims[k] = std::move(claim);
        }
        if (retry) continue;
        std::size_t free_seats = 0;
        for (const auto& row : taken) free_seats += std::size_t(std::count(row.begin(), row.end(), char(0)));
        if (free_seats < players.size() && !last) {
            grow();
            continue;
        }
        break;
    }

    // Players take the free seats in row order, left to right.
    std::size_t next = 0;
    for (std::size_t r = 0; r < sizes.size() && next < players.size(); ++r) {
        for (std::size_t c = 0; c < std::size_t(sizes[r]) && next < players.size(); ++c) {
            if (taken[r][c]) continue;
            const std::size_t i = std::size_t(players[next++]);
            g.portraits[i] = seats.rect[r][c];
            if (learner_names) g.labels[i] = _label_box(g.portraits[i], label_h);
            g.slots[i] = Slot{int(r), int(c)};
        }
    }
    for (std::size_t k = 0; k < staff.size(); ++k) {
        if (!claims[k]) continue;
        const std::size_t i = std::size_t(staff[k]);
        g.portraits[i] = claims[k]->portrait;
        if (staff_names) g.labels[i] = _label_box(g.portraits[i], label_h);
        const Pin& pin = coach_pin[k];
        const bool covered =
            pin && std::find(claims[k]->cells.begin(), claims[k]->cells.end(), *pin) != claims[k]->cells.end();
        g.slots[i] = covered ? *pin : claims[k]->first;
    }
    g.cols = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    g.rows = int(sizes.size());
    g.cell_w = std::max(8.0, front_h * aspect);
    g.portrait_h = front_h;
    g.fits = all_placed(g);
    return g;
}

Grid layout_team(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                 std::optional<int> max_columns, const QString& staff_place, double staff_scale,
                 const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& staff_pins,
                 const std::vector<StaffOffset>& staff_offsets) {
    canvas_w = _usable_extent(canvas_w);
    canvas_h = _usable_extent(canvas_h);
    aspect = _usable_aspect(aspect);
    const QString place = _normalise_place(staff_place);
    bool any_player = false, any_staff = false;
    for (const QString& r : roles) (_is_staff_role(r) ? any_staff : any_player) = true;
    const bool pinned = _has_pin(staff_pins);

    Grid g;
    if (any_player && any_staff && pinned) {
        g = _layout_pyramid_holed(roles, canvas_w, canvas_h, aspect, ls, max_columns, place, staff_scale, staff_scales,
                                  staff_pins);
    } else if (any_player && any_staff) {
        g = _team_with_staff(roles, canvas_w, canvas_h, aspect, ls, max_columns, place, staff_scale, staff_scales,
                             staff_offsets);
    } else {
        g = plain_pyramid(roles, canvas_w, canvas_h, aspect, ls, std::max(0, max_columns.value_or(0)), place,
                          staff_scale, staff_scales, staff_pins, ls.labels.enabled, ls.labels.staff_enabled);
        if (roles.isEmpty()) return g;
        if (!pinned) _apply_staff_offsets(g.portraits, g.labels, roles, staff_offsets);
    }
    return _nudge_grid(g, ls, canvas_w, canvas_h);
}

}  // namespace bc
