#include "core/layout/layout_team.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include "core/layout/layout_internal.h"

namespace bc {

namespace {

// No team portrait is laid out smaller than this, however crowded the
// sheet: it keeps every portrait drawable and a zero-sized area from
// collapsing the rows.
constexpr double MIN_PORTRAIT_PX = 8.0;
// Automatic pyramids have at most this many rows; more people widen them.
constexpr int MAX_AUTO_ROWS = 8;
// Back rows are smaller as if further away: the back row at BACK_ROW_SCALE
// of the front row's height, the rows between in even steps up to
// BACK_ROW_SCALE + ROW_SCALE_RISE (the front row, 1).
constexpr double BACK_ROW_SCALE = 0.78;
constexpr double ROW_SCALE_RISE = 0.22;
// A players' pyramid without a usable size: the staff beside it are measured
// as one of this many rows of the area.
constexpr double FALLBACK_ROWS = 6.0;
// Further shrinks of a pyramid that its unshrunk gutters and caption bands
// keep too large for the area.
constexpr int MAX_SEAT_FIT_PASSES = 8;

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

// The width of the narrowest usable portrait; infinity when there is none.
double narrowest_portrait(const std::vector<Rect>& portraits) {
    double w = std::numeric_limits<double>::infinity();
    for (const Rect& p : portraits)
        if (!p.absent()) w = std::min(w, p.w);
    return w;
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
            const double ph = std::max(MIN_PORTRAIT_PX, front_h * f);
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
Grid plain_pyramid(const QStringList& roles, const SheetFrame& f, int front, const QString& place, double staff_scale,
                   const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& pins,
                   bool learner_names, bool staff_names) {
    const std::size_t n = std::size_t(roles.size());
    const Rect& area = f.area;
    Grid g = empty_sheet(area, n);
    if (n == 0) return g;

    PlainInputs in;
    in.area = area;
    in.aspect = f.aspect;
    in.gutter = f.seat_gutter;
    in.label_h = learner_names || staff_names ? f.caption_band : 0.0;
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

    // The rows for a front width (0: automatic), placed at the largest front
    // height the area allows.
    auto arrange = [&](int front_width, std::vector<int>& sizes) {
        sizes = pyramid_row_sizes(int(n), front_width);
        const std::vector<Slot> cells = _team_cells(sizes);
        const std::map<Slot, int> owners = _cell_owners(roles, cells, place, pins);
        in.owners.assign(sizes.size(), {});
        for (std::size_t r = 0; r < sizes.size(); ++r) in.owners[r].assign(std::size_t(sizes[r]), -1);
        for (const auto& [cell, i] : owners) in.owners[std::size_t(cell.row)][std::size_t(cell.col)] = i;
        const int rows = int(sizes.size());
        const double band = std::max(MIN_PORTRAIT_PX, (area.h - in.gutter * (rows - 1)) / rows);
        const double front_h = std::max(MIN_PORTRAIT_PX, band - in.label_h);
        RowPlacement placed = place_rows(in, front_h);
        double h = front_h;
        if (placed.used > area.h) placed = place_rows(in, h *= area.h / placed.used);
        // The gutters and caption bands do not shrink with the rows: while
        // the pyramid still runs past the area, shrink it again.
        for (int pass = 0; pass < MAX_SEAT_FIT_PASSES && placed.used > area.h + HALF_PIXEL && h > MIN_PORTRAIT_PX;
             ++pass)
            placed = place_rows(in, h = std::max(MIN_PORTRAIT_PX, h * area.h / placed.used));
        return placed;
    };
    // A forced front width whose rows cannot fit the area (the rows run past
    // it, or a portrait is left too narrow to print) gives way to the
    // automatic rows when those do better.
    auto narrowest = [](const RowPlacement& r) { return narrowest_portrait(r.portraits); };
    auto printable = [&](const RowPlacement& r) {
        return r.used <= area.h + HALF_PIXEL && narrowest(r) >= MIN_PRINT_PORTRAIT_PX;
    };
    std::vector<int> sizes;
    RowPlacement p = arrange(front, sizes);
    if (front > 0 && !printable(p)) {
        std::vector<int> auto_sizes;
        RowPlacement automatic = arrange(0, auto_sizes);
        if (printable(automatic) || narrowest(automatic) > narrowest(p)) {
            p = std::move(automatic);
            sizes = std::move(auto_sizes);
        }
    }
    const int rows = int(sizes.size());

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
        n = std::min(n, MAX_AUTO_ROWS);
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

double _row_scale(int row, int rows) { return BACK_ROW_SCALE + ROW_SCALE_RISE * row / double(std::max(1, rows - 1)); }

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

Grid _team_with_staff(const QStringList& roles, const SheetFrame& f, std::optional<int> max_columns,
                      const QString& place, double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                      const std::vector<StaffOffset>& staff_offsets) {
    const std::size_t n = std::size_t(roles.size());
    const Rect& area = f.area;
    std::vector<int> players, staff;
    for (std::size_t i = 0; i < n; ++i) (_is_staff_role(roles[qsizetype(i)]) ? staff : players).push_back(int(i));

    // The players alone, as everyone's pyramid.
    const QStringList player_roles(qsizetype(players.size()), QStringLiteral("learner"));
    const Grid pg = plain_pyramid(player_roles, f, std::max(0, max_columns.value_or(0)), place, staff_scale, {}, {},
                                  f.learner_captions, false);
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
    const double gutter = f.seat_gutter;
    const double label_h = f.staff_captions ? f.caption_band : 0.0;
    const double ref_h = pg.portrait_h > 1.0 ? pg.portrait_h : std::max(MIN_PORTRAIT_PX, area.h / FALLBACK_ROWS);
    const double ref_w = ref_h * f.aspect;
    const StaffBlock block = _measure_staff(factors, place, ref_w, ref_h, label_h, gutter, area.w, area.h, true);

    double ox = area.x, oy = area.y;
    if (const std::optional<Rect> pb = _usable_bounds(g))
        _staff_block_origin(place, *pb, block.width, block.height, gutter, ox, oy);
    for (std::size_t k = 0; k < staff.size() && k < block.cells.size(); ++k) {
        const std::size_t i = std::size_t(staff[k]);
        const Rect& c = block.cells[k];
        g.portraits[i] = Rect{ox + c.x, oy + c.y, c.w, c.h};
        if (f.staff_captions) g.labels[i] = _label_box(g.portraits[i], label_h);
    }

    if (std::optional<Rect> u = _usable_bounds(g)) {
        if (u->w > area.w || u->h > area.h) {
            // At least MIN_BLOCK_FIT, unless the portraits stay printable
            // further down: a coach measured against one player as tall as
            // the area must not be left past the canvas.
            const double fit = std::min(area.w / u->w, area.h / u->h);
            double smallest = std::numeric_limits<double>::infinity();
            for (const Rect& r : g.portraits)
                if (!r.absent()) smallest = std::min(smallest, r.w);
            _scale_block(
                g, fit >= MIN_BLOCK_FIT || smallest * fit < MIN_PRINT_PORTRAIT_PX ? std::max(MIN_BLOCK_FIT, fit) : fit);
            u = _usable_bounds(g);
        }
        // Centred; a sheet still larger than the area (shrunk as far as it
        // goes) hangs from the area's left or top edge instead of leaving
        // the canvas on both sides.
        const double x = u->w > area.w ? area.x : area.x + (area.w - u->w) / 2.0;
        const double y = u->h > area.h ? area.y : area.y + (area.h - u->h) / 2.0;
        _shift(g, x - u->x, y - u->y);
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
    return ox > HALF_PIXEL && oy > HALF_PIXEL;
}

namespace {

// How often the holed pyramid is laid out again, each time one seat larger
// or with one coach's block one seat wider, before the last attempt seats
// whoever fits. Enough for six coaches at the largest size on any sheet an
// operator arranges; the bound keeps a project file with odd values from
// looping.
constexpr int MAX_ATTEMPTS = 48;
// A coach whose portrait would shrink below this share of its size to fit
// its hole gets a block one seat wider instead (up to MAX_COACH_SPAN), so a
// 140 % teacher does not end up as small as a player.
constexpr double MIN_HOLE_FIT = 0.92;
// The widest block a coach is given on account of a tight hole.
constexpr int MAX_COACH_SPAN = 6;
// Hole distances are compared at 2 decimals, so that rounding noise in the
// seat positions does not decide between mirror-image holes.
constexpr int HOLE_RANK_DECIMALS = 2;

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
        const double h = std::max(MIN_PORTRAIT_PX, front_h * _row_scale(r, rows));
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

// The seats of a shape at the largest front height that fits the area.
struct FittedSeats {
    Seats seats;
    double front_h = 0.0;
};

FittedSeats fit_seats(const std::vector<int>& sizes, const Rect& area, double aspect, double gutter, double label_h) {
    FittedSeats f;
    const int rows = int(sizes.size());
    const double band = std::max(MIN_PORTRAIT_PX, (area.h - gutter * (rows - 1)) / rows);
    f.front_h = std::max(MIN_PORTRAIT_PX, band - label_h);
    f.seats = seat_rects(sizes, f.front_h, aspect, gutter, label_h);
    if (f.seats.width > area.w || f.seats.height > area.h) {
        f.front_h *= std::min(area.w / f.seats.width, area.h / f.seats.height);
        f.seats = seat_rects(sizes, f.front_h, aspect, gutter, label_h);
    }
    // The gutters and caption bands do not shrink with the seats: while the
    // block still runs past the area, shrink the seats again.
    for (int pass = 0; pass < MAX_SEAT_FIT_PASSES && f.front_h > MIN_PORTRAIT_PX &&
                       (f.seats.width > area.w + HALF_PIXEL || f.seats.height > area.h + HALF_PIXEL);
         ++pass) {
        f.front_h = std::max(MIN_PORTRAIT_PX, f.front_h * std::min(area.w / f.seats.width, area.h / f.seats.height));
        f.seats = seat_rects(sizes, f.front_h, aspect, gutter, label_h);
    }
    return f;
}

// One attempt's seats, centred in the area, and the ones coaches hold.
class SeatMap {
public:
    SeatMap() = default;
    SeatMap(const std::vector<int>& sizes, Seats seats, const Rect& area)
        : sizes_(sizes), rect_(std::move(seats.rect)) {
        const double ox = area.x + std::max(0.0, (area.w - seats.width) / 2.0);
        const double oy = area.y + std::max(0.0, (area.h - seats.height) / 2.0);
        for (auto& row : rect_)
            for (Rect& r : row) r.x += ox, r.y += oy;
        cx_ = ox + seats.width / 2.0;
        cy_ = oy + seats.height / 2.0;
        taken_.assign(sizes_.size(), {});
        for (std::size_t r = 0; r < sizes_.size(); ++r) taken_[r].assign(std::size_t(sizes_[r]), 0);
    }

    int rows() const { return int(sizes_.size()); }
    int row_size(int r) const { return sizes_[std::size_t(r)]; }
    bool exists(int r, int c) const { return r >= 0 && r < rows() && c >= 0 && c < row_size(r); }
    const Rect& seat(int r, int c) const { return rect_[std::size_t(r)][std::size_t(c)]; }
    bool taken(int r, int c) const { return taken_[std::size_t(r)][std::size_t(c)] != 0; }

    // Every seat of the span x span block at (r0, c0) exists and is free.
    bool block_free(int r0, int c0, int span) const {
        for (int r = r0; r < r0 + span; ++r)
            for (int c = c0; c < c0 + span; ++c)
                if (!exists(r, c) || taken(r, c)) return false;
        return true;
    }

    // The rectangle the seats of a block cover.
    Rect hole_of(int r0, int c0, int span) const {
        std::vector<Rect> rs;
        rs.reserve(std::size_t(span) * std::size_t(span));
        for (int r = r0; r < r0 + span; ++r)
            for (int c = c0; c < c0 + span; ++c) rs.push_back(seat(r, c));
        return *_bounds(rs);
    }

    // Origins of the blocks that could cover a pinned seat.
    std::vector<Slot> origins_covering(const Slot& pin, int span) const {
        std::vector<Slot> out;
        for (int r0 = std::max(0, pin.row - span + 1); r0 <= std::min(pin.row, rows() - span); ++r0)
            for (int c0 = std::max(0, pin.col - span + 1); c0 <= pin.col; ++c0) out.push_back(Slot{r0, c0});
        return out;
    }

    // Origins of every block within the rows (as wide as the widest row it
    // crosses).
    std::vector<Slot> every_origin(int span) const {
        std::vector<Slot> out;
        for (int r0 = 0; r0 + span <= rows(); ++r0) {
            int widest = 0;
            for (int r = r0; r < r0 + span; ++r) widest = std::max(widest, row_size(r));
            for (int c0 = 0; c0 + span <= widest; ++c0) out.push_back(Slot{r0, c0});
        }
        return out;
    }

    // The free block among the origins nearest the middle of the pyramid,
    // then nearest the pinned seat, then the first in row order.
    std::optional<Slot> best_block(const std::vector<Slot>& origins, int span, const Pin& pin) const {
        std::optional<Rect> pin_seat;
        if (pin && exists(pin->row, pin->col)) pin_seat = seat(pin->row, pin->col);
        std::optional<Slot> best;
        std::tuple<double, double, int, int> best_key;
        for (const Slot& o : origins) {
            if (!block_free(o.row, o.col, span)) continue;
            const Rect h = hole_of(o.row, o.col, span);
            const double d_all = _round_to(std::fabs(h.cx() - cx_) + std::fabs(h.cy() - cy_), HOLE_RANK_DECIMALS);
            const double d_pin =
                pin_seat ? _round_to(std::fabs(h.cx() - pin_seat->cx()) + std::fabs(h.cy() - pin_seat->cy()),
                                     HOLE_RANK_DECIMALS)
                         : 0.0;
            const std::tuple<double, double, int, int> key{d_all, d_pin, o.row, o.col};
            if (!best || key < best_key) best = o, best_key = key;
        }
        return best;
    }

    // The seats a portrait in the block at origin takes: the block's own and
    // every other seat it overlaps; none when one of those others is taken.
    std::optional<std::vector<Slot>> seats_under(const Rect& portrait, const Slot& origin, int span) const {
        std::vector<Slot> cells;
        for (int r = 0; r < rows(); ++r) {
            for (int c = 0; c < row_size(r); ++c) {
                const bool in_block =
                    r >= origin.row && r < origin.row + span && c >= origin.col && c < origin.col + span;
                if (!in_block && !_rects_overlap(portrait, seat(r, c))) continue;
                if (!in_block && taken(r, c)) return std::nullopt;
                cells.push_back(Slot{r, c});
            }
        }
        return cells;
    }

    void take(const std::vector<Slot>& cells) {
        for (const Slot& s : cells) taken_[std::size_t(s.row)][std::size_t(s.col)] = 1;
    }

    std::size_t free_seats() const {
        std::size_t n = 0;
        for (const auto& row : taken_) n += std::size_t(std::count(row.begin(), row.end(), char(0)));
        return n;
    }

private:
    std::vector<int> sizes_;
    std::vector<std::vector<Rect>> rect_;  // per row, per column, on the canvas
    std::vector<std::vector<char>> taken_;
    double cx_ = 0.0, cy_ = 0.0;  // the centre of the whole pyramid
};

// A coach of the holed pyramid.
struct Coach {
    int index = 0;        // portrait index
    double factor = 1.0;  // size relative to a front-row player
    int span = 1;         // side of the coach's block in seats; widened on retries
    Pin pin;
};

// Where a coach ended up: the portrait, every seat it covers, and its block's
// origin.
struct Claim {
    Rect portrait;
    std::vector<Slot> cells;
    Slot first;
};

// The pyramid for everybody, widened to reach every pinned seat, with one
// extra seat for each seat a coach's block takes beyond its own.
std::vector<int> holed_shape(int people, int front, const std::vector<Coach>& coaches) {
    std::vector<int> sizes = pyramid_row_sizes(people, front);
    for (const Coach& c : coaches) {
        if (!c.pin) continue;
        while (int(sizes.size()) <= c.pin->row) sizes.push_back(std::max(1, sizes.empty() ? 1 : sizes.back()));
        int& row = sizes[std::size_t(c.pin->row)];
        row = std::max(row, c.pin->col + 1);
    }
    _keep_front_widest(sizes);
    int extra = 0;
    for (const Coach& c : coaches) extra += c.span * c.span - 1;
    for (int k = 0; k < extra; ++k) _grow_pyramid_row(sizes);
    return sizes;
}

void grow_pyramid(std::vector<int>& sizes) {
    _grow_pyramid_row(sizes);
    _keep_front_widest(sizes);
}

// The block side a coach needs in the row it sits in: back rows are smaller,
// so the same coach covers more of their seats.
int coach_span(const Coach& coach, const QString& place, int rows) {
    int anchor = coach.pin ? coach.pin->row : (place == QLatin1String("above") ? 0 : rows - 1);
    anchor = std::clamp(anchor, 0, rows - 1);
    return std::max(coach.span, _cell_span(coach.factor / _row_scale(anchor, rows)));
}

// What one attempt at seating the coaches asks for next.
enum class Seating { Done, GrowPyramid, AddRow, WidenedBlock };

// Seats the coaches, largest first, in the free block nearest their pin (or
// nearest the middle). On the last attempt a coach without room is left out
// instead of asking for another attempt.
Seating seat_coaches(SeatMap& map, std::vector<Coach>& coaches, const std::vector<std::size_t>& order,
                     std::vector<std::optional<Claim>>& claims, double front_h, double aspect, const QString& place,
                     bool last) {
    const int rows = map.rows();
    for (std::size_t k : order) {
        Coach& coach = coaches[k];
        const Pin& pin = coach.pin;
        const int span = coach_span(coach, place, rows);

        std::optional<Slot> origin;
        if (pin && pin->row < rows) origin = map.best_block(map.origins_covering(*pin, span), span, pin);
        if (!origin) origin = map.best_block(map.every_origin(span), span, std::nullopt);
        if (!origin) {
            if (last) continue;
            // A block taller than the pyramid needs another row, not a wider
            // one: widening alone would never make room for it.
            return span > rows ? Seating::AddRow : Seating::GrowPyramid;
        }

        const Rect hole = map.hole_of(origin->row, origin->col, span);
        const double want_h = std::max(MIN_PORTRAIT_PX, front_h * coach.factor);
        const HoleFit fit = _fit_in_hole(hole, want_h * aspect, want_h);
        if (fit.shrink < MIN_HOLE_FIT && span < MAX_COACH_SPAN && !last) {
            coach.span = span + 1;
            return Seating::WidenedBlock;
        }

        std::optional<std::vector<Slot>> cells = map.seats_under(fit.portrait, *origin, span);
        // Blocks in rows of different widths can reach into the same gutter:
        // a coach never lies over a coach seated before.
        const bool over_coach = std::any_of(claims.begin(), claims.end(), [&](const std::optional<Claim>& c) {
            return c && _rects_overlap(c->portrait, fit.portrait);
        });
        if (over_coach) cells.reset();
        if (!cells) {
            if (last) continue;
            return Seating::GrowPyramid;
        }
        map.take(*cells);
        claims[k] = Claim{fit.portrait, std::move(*cells), *origin};
    }
    return Seating::Done;
}

}  // namespace

Grid _layout_pyramid_holed(const QStringList& roles, const SheetFrame& f, std::optional<int> max_columns,
                           const QString& place, double staff_scale,
                           const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& staff_pins) {
    const std::size_t n = std::size_t(roles.size());
    const Rect& area = f.area;
    const double aspect = f.aspect;
    Grid g = empty_sheet(area, n);
    if (n == 0) return g;

    std::vector<int> players, staff;
    for (std::size_t i = 0; i < n; ++i) (_is_staff_role(roles[qsizetype(i)]) ? staff : players).push_back(int(i));
    const std::vector<double> factors = _staff_multipliers(roles, staff, staff_scale, staff_scales);
    const std::vector<Pin> pins = _bounded_pins(staff_pins, n);
    std::vector<Coach> coaches;
    for (std::size_t k = 0; k < staff.size(); ++k)
        coaches.push_back(Coach{staff[k], factors[k], _cell_span(factors[k]), _pin_at(pins, staff[k])});

    const bool learner_names = f.learner_captions, staff_names = f.staff_captions;
    const double label_h = learner_names || staff_names ? f.caption_band : 0.0;
    const double gutter = f.seat_gutter;

    std::vector<int> sizes = holed_shape(int(n), std::max(0, max_columns.value_or(0)), coaches);

    // Coaches by larger size first, then sheet order.
    std::vector<std::size_t> order(coaches.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return coaches[a].factor > coaches[b].factor; });

    // Lay the seats out, seat the coaches, and try again one seat larger (or
    // with a wider block) until everybody has a seat.
    SeatMap map;
    double front_h = 0.0;
    std::vector<std::optional<Claim>> claims(coaches.size());
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        const bool last = attempt == MAX_ATTEMPTS - 1;
        FittedSeats fitted = fit_seats(sizes, area, aspect, gutter, label_h);
        front_h = fitted.front_h;
        map = SeatMap(sizes, std::move(fitted.seats), area);
        std::fill(claims.begin(), claims.end(), std::nullopt);

        const Seating seating = seat_coaches(map, coaches, order, claims, front_h, aspect, place, last);
        if (seating == Seating::WidenedBlock) continue;
        if (seating == Seating::AddRow) {
            sizes.push_back(std::max(1, sizes.empty() ? 1 : sizes.back()));
            _keep_front_widest(sizes);
            continue;
        }
        if (seating == Seating::GrowPyramid || (map.free_seats() < players.size() && !last)) {
            grow_pyramid(sizes);
            continue;
        }
        break;
    }

    // Players take the free seats in row order, left to right.
    std::size_t next = 0;
    for (int r = 0; r < map.rows() && next < players.size(); ++r) {
        for (int c = 0; c < map.row_size(r) && next < players.size(); ++c) {
            if (map.taken(r, c)) continue;
            const std::size_t i = std::size_t(players[next++]);
            g.portraits[i] = map.seat(r, c);
            if (learner_names) g.labels[i] = _label_box(g.portraits[i], label_h);
            g.slots[i] = Slot{r, c};
        }
    }
    // Coaches in their holes; the slot is the pinned seat when the portrait
    // covers it, else the block's origin.
    for (std::size_t k = 0; k < coaches.size(); ++k) {
        if (!claims[k]) continue;
        const std::size_t i = std::size_t(coaches[k].index);
        g.portraits[i] = claims[k]->portrait;
        if (staff_names) g.labels[i] = _label_box(g.portraits[i], label_h);
        const Pin& pin = coaches[k].pin;
        const bool covered =
            pin && std::find(claims[k]->cells.begin(), claims[k]->cells.end(), *pin) != claims[k]->cells.end();
        g.slots[i] = covered ? *pin : claims[k]->first;
    }
    g.cols = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    g.rows = int(sizes.size());
    g.cell_w = std::max(MIN_PORTRAIT_PX, front_h * aspect);
    g.portrait_h = front_h;
    g.fits = all_placed(g);
    // A forced front width that leaves any seat too narrow to print (the
    // back rows are narrower than the front) gives way to the automatic rows
    // when those seat people larger, as the plain pyramid does.
    const int front = std::max(0, max_columns.value_or(0));
    if (front > 0 && narrowest_portrait(g.portraits) < MIN_PRINT_PORTRAIT_PX) {
        Grid automatic = _layout_pyramid_holed(roles, f, 0, place, staff_scale, staff_scales, staff_pins);
        if (automatic.fits && narrowest_portrait(automatic.portraits) > narrowest_portrait(g.portraits)) return automatic;
    }
    // Nobody is dropped: when no attempt could seat everyone, the coaches
    // stand beside the players' pyramid instead, their pins set aside.
    if (!g.fits) {
        Grid beside = _team_with_staff(roles, f, max_columns, place, staff_scale, staff_scales, {});
        if (beside.fits) return beside;
    }
    return g;
}

Grid layout_team(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                 std::optional<int> max_columns, const QString& staff_place, double staff_scale,
                 const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& staff_pins,
                 const std::vector<StaffOffset>& staff_offsets) {
    const SheetFrame f = _sheet_frame(canvas_w, canvas_h, aspect, ls);
    const QString place = _normalise_place(staff_place);
    bool any_player = false, any_staff = false;
    for (const QString& r : roles) (_is_staff_role(r) ? any_staff : any_player) = true;
    const bool pinned = _has_pin(staff_pins);

    Grid g;
    if (any_player && any_staff && pinned) {
        g = _layout_pyramid_holed(roles, f, max_columns, place, staff_scale, staff_scales, staff_pins);
    } else if (any_player && any_staff) {
        g = _team_with_staff(roles, f, max_columns, place, staff_scale, staff_scales, staff_offsets);
    } else {
        g = plain_pyramid(roles, f, std::max(0, max_columns.value_or(0)), place, staff_scale, staff_scales, staff_pins,
                          f.learner_captions, f.staff_captions);
        if (roles.isEmpty()) return g;
        if (!pinned) _apply_staff_offsets(g.portraits, g.labels, roles, staff_offsets);
    }
    return _nudge_grid(g, ls, f.canvas_w, f.canvas_h);
}

}  // namespace bc
