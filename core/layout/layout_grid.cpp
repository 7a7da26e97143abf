#include "core/layout/layout_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/rounding.h"
#include "core/layout/layout_internal.h"

namespace bc {

namespace {

// The operator's grid scale: changes smaller than this are no change, and
// the scale stays within a fifth and three times the laid-out size.
constexpr double MIN_SCALE_CHANGE = 0.001;
constexpr double MIN_GRID_SCALE = 0.2;
constexpr double MAX_GRID_SCALE = 3.0;

}  // namespace

double _usable_aspect(double aspect) {
    // NaN needs its own test, since std::clamp would hand it back unchanged; infinities end at one
    // of the two limits.
    if (std::isnan(aspect)) return MIN_ASPECT;
    return std::clamp(aspect, MIN_ASPECT, MAX_ASPECT);
}

// NaN, infinite and negative sides all become 0. With no area given, a canvas of 0 x 0 then ends
// in solve_grid as a grid that does not fit, not as NaN coordinates.
double _usable_extent(double side) { return std::isfinite(side) && side > 0.0 ? side : 0.0; }

// Halves go to the even digit: 0.125 to two decimals becomes 12.5, then 12, then 0.12.
double _round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return round_half_even(value * scale) / scale;
}

bool _is_staff_role(const QString& role) { return role == QLatin1String("staff"); }

namespace {

// A caption band holds one line of text (1.4 times the text size) and the
// gap above it; a caption on the portrait holds one line with a little more
// room (1.6 times the size) for the strip behind it.
constexpr double CAPTION_LINE = 1.4;
constexpr double OVERLAY_LINE = 1.6;

// Size 2, gap 0.5 and a canvas 1000 high give (2 x 1.4 + 0.5)% = 33 pixels, so the band already
// contains one gap.
double caption_band_px(const LabelSettings& labels, double canvas_h) {
    return (labels.size_pct * CAPTION_LINE + labels.gap_pct) / 100.0 * canvas_h;
}

QString caption_position(const LabelSettings& labels) {
    const QString position = labels.position.trimmed().toLower();
    return position.isEmpty() ? QStringLiteral("below") : position;
}

// Sets either a reserved band or an overlay height, never both. With captions off, or with a
// position that is none of the four names tested here, both stay unset and _emit_cell adds no
// label. For a 33 pixel band and a gap of 5, band_h is 38 below the portrait but 33 above it.
LabelMetrics metrics_for(const LabelSettings& labels, const QString& position, bool on, double canvas_h) {
    LabelMetrics m;
    m.position = position;
    m.reserve = on && (m.position == QLatin1String("below") || m.position == QLatin1String("above"));
    if (m.reserve) m.label_h = caption_band_px(labels, canvas_h);
    if (on && (m.position == QLatin1String("on-bottom") || m.position == QLatin1String("on-top")))
        m.overlay_h = labels.size_pct * OVERLAY_LINE / 100.0 * canvas_h;
    m.gap = labels.gap_pct / 100.0 * canvas_h;
    // A caption below starts one gap under its portrait, so its cell keeps
    // that gap as well as the band; otherwise the band would run into the
    // next row whenever the gap is wider than the gutter.
    if (m.reserve) m.band_h = m.label_h + (m.position == QLatin1String("below") ? std::max(0.0, m.gap) : 0.0);
    return m;
}

}  // namespace

// A given value wins even when it is 0, so a class can ask for automatic columns while the
// settings hold a limit. Only nullopt falls back to the settings.
int _column_limit(std::optional<int> max_columns, const LayoutSettings& ls) {
    // A negative count of columns means nothing: it counts as automatic.
    return std::max(0, max_columns ? *max_columns : ls.max_columns);
}

double caption_text_px(const Rect& label, const LayoutSettings& ls, double canvas_h) {
    const double wanted = ls.labels.size_pct / 100.0 * _usable_extent(canvas_h);
    if (!(wanted > 0.0) || !std::isfinite(wanted)) return 0.0;
    // Dividing by the line factor turns a band height back into a text size: a label 28 pixels
    // high allows at most 20 pixel text. Captions thus shrink along with a label that was scaled
    // down.
    return std::min(wanted, std::max(0.0, label.h) / CAPTION_LINE);
}

LabelMetrics _label_metrics(const LayoutSettings& ls, double canvas_h) {
    return metrics_for(ls.labels, caption_position(ls.labels), ls.labels.enabled, canvas_h);
}

SheetFrame _sheet_frame(double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls) {
    SheetFrame f;
    f.canvas_w = _usable_extent(canvas_w);
    f.canvas_h = _usable_extent(canvas_h);
    f.aspect = _usable_aspect(aspect);
    // Built from the cleaned canvas sides, as are the gutter and the caption metrics, so that all
    // of them agree.
    f.area = content_area(f.canvas_w, f.canvas_h, ls);
    f.gutter = ls.gutter_pct / 100.0 * f.canvas_w;
    f.seat_gutter = std::max(MIN_SEAT_GUTTER_PX, f.gutter);
    f.learner_captions = ls.labels.enabled;
    f.staff_captions = ls.labels.staff_enabled;
    const QString position = caption_position(ls.labels);
    // Learners and staff share position and sizes and differ only in their on/off flag. A group
    // whose captions are off gets no band, while caption_band below is filled whatever the flags
    // say.
    f.learner_labels = metrics_for(ls.labels, position, f.learner_captions, f.canvas_h);
    f.staff_labels = metrics_for(ls.labels, position, f.staff_captions, f.canvas_h);
    f.caption_band = caption_band_px(ls.labels, f.canvas_h);
    return f;
}

// Works on a copy because _label_metrics and solve_grid read labels.enabled from the settings; the
// caller's own settings stay as they are.
LayoutSettings _layout_for_labels(const LayoutSettings& ls, bool enabled) {
    LayoutSettings copy = ls;
    copy.labels.enabled = enabled;
    return copy;
}

// Takes the top left corner of the whole cell, not of the portrait. It appends one portrait and at
// most one label, so a grid filled with the same metrics has either no labels or one per portrait
// at the same index. For a caption below, a portrait 100 high with a gap of 5 and a 33 pixel label
// puts the label at 105 to 138, exactly the end of the cell.
void _emit_cell(Grid& grid, double x, double y, double cell_w, double portrait_h, const LabelMetrics& m,
                bool captions_on) {
    if (m.reserve && m.position == QLatin1String("above")) {
        grid.portraits.push_back(Rect{x, y + m.label_h, cell_w, portrait_h});
        grid.labels.push_back(Rect{x, y, cell_w, m.label_h});
        return;
    }
    if (m.reserve && m.position == QLatin1String("below")) {
        grid.portraits.push_back(Rect{x, y, cell_w, portrait_h});
        grid.labels.push_back(Rect{x, y + portrait_h + m.gap, cell_w, m.label_h});
        return;
    }
    grid.portraits.push_back(Rect{x, y, cell_w, portrait_h});
    if (captions_on && m.overlay_h > 0.0) {
        // A caption on the portrait never reaches past it: its strip is
        // clamped to the portrait's height (a portrait shrunk beside a staff
        // block keeps its overlay inside), and caption_text_px then sets the
        // text no larger than that clamped strip holds.
        const double oh = std::min(m.overlay_h, std::max(0.0, portrait_h));
        if (m.position == QLatin1String("on-top"))
            grid.labels.push_back(Rect{x, y, cell_w, oh});
        else
            grid.labels.push_back(Rect{x, y + portrait_h - oh, cell_w, oh});
    }
}

Grid solve_grid(int count, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                std::optional<int> max_columns, std::optional<Rect> area) {
    if (count <= 0) return Grid{};
    canvas_w = _usable_extent(canvas_w);
    canvas_h = _usable_extent(canvas_h);
    aspect = _usable_aspect(aspect);
    // A given area is used as it stands, without margins or reserved bands being taken off.
    const Rect a = area ? *area : content_area(canvas_w, canvas_h, ls);
    return _even_grid(count, a, ls.gutter_pct / 100.0 * canvas_w, aspect, _label_metrics(ls, canvas_h),
                      ls.labels.enabled, _column_limit(max_columns, ls));
}

Grid _even_grid(int count, const Rect& a, double gutter, double aspect, const LabelMetrics& m, bool captions_on,
                int force) {
    Grid grid;
    if (count <= 0) return grid;
    grid.area = a;
    struct Choice {
        int cols = 0, rows = 0;
        double cell_w = 0.0, portrait_h = 0.0;
        bool fits = true;
        double score = 0.0;
    };
    // Sizes the cells for one column count: first as wide as the area allows, then, if the rows
    // come out too tall, from the height. Six portraits of aspect 0.8 in 1000 x 600 with gutter 20
    // and no captions, in 3 columns, start at 320 x 400; two rows need 820, so they shrink to 232
    // x 290. Four columns end at the same size, and the choice falls on 3.
    auto candidate = [&](int cols) -> std::optional<Choice> {
        // Rounds up: 7 portraits in 3 columns need 3 rows.
        const int rows = (count + cols - 1) / cols;
        double cell_w = (a.w - gutter * (cols - 1)) / cols;
        // Written as a negation so that a NaN width is rejected too.
        if (!(cell_w > 1.0)) return std::nullopt;
        double portrait_h = cell_w / aspect;
        if (!(portrait_h > 1.0)) return std::nullopt;  // no portrait 1 pixel tall or less
        double cell_h = portrait_h + m.band_h;
        const double total = cell_h * rows + gutter * (rows - 1);
        bool fits = true;
        if (total > a.h) {
            // With many rows the gutters alone can be taller than the area; the height then turns
            // negative and the test below drops this count.
            cell_h = (a.h - gutter * (rows - 1)) / rows;
            portrait_h = cell_h - m.band_h;
            if (!(portrait_h > 1.0)) return std::nullopt;
            cell_w = portrait_h * aspect;
            // A portrait 1 pixel wide or less is no portrait.
            if (!(cell_w > 1.0)) return std::nullopt;
            fits = cell_w * cols + gutter * (cols - 1) <= a.w + HALF_PIXEL;
        }
        return Choice{cols, rows, cell_w, portrait_h, fits, count * cell_w * portrait_h};
    };
    // Of the counts first ... last, the largest portraits; of equal scores
    // the fewer columns win.
    auto best_of = [&](int first, int last) {
        std::optional<Choice> best;
        for (int cols = first; cols <= last; ++cols) {
            const std::optional<Choice> c = candidate(cols);
            if (c && (!best || c->score > best->score)) best = c;
        }
        return best;
    };
    std::optional<Choice> best;
    if (force != 0) {
        // More columns than portraits would only leave empty places, so the count is the upper
        // limit.
        const int forced = std::min(force, count);
        best = candidate(forced);
        if (!best || best->cell_w < MIN_PRINT_PORTRAIT_PX) {
            // The forced count leaves nobody a printable size: the nearest
            // count that does (the larger portraits on a tie), else the
            // automatic choice.
            std::optional<Choice> near;
            // Steps outwards from the forced count: for 8 of 10 it tries 7 and 9, then 6 and 10,
            // then 5. The search stops only between distances, so both neighbours at one distance
            // are compared, and on equal scores the smaller count stays because it is tried first.
            for (int d = 1; d < count && !near; ++d) {
                for (int cols : {forced - d, forced + d}) {
                    if (cols < 1 || cols > count) continue;
                    const std::optional<Choice> c = candidate(cols);
                    if (c && c->cell_w >= MIN_PRINT_PORTRAIT_PX && (!near || c->score > near->score)) near = c;
                }
            }
            // When no count reaches the printable size, the automatic choice replaces the forced
            // one only if its portraits are larger.
            if (near)
                best = near;
            else if (const std::optional<Choice> automatic = best_of(1, count))
                if (!best || automatic->score > best->score) best = automatic;
        }
    } else {
        best = best_of(1, count);
    }
    if (!best) {
        // Nobody could be given a usable size.
        grid.fits = false;
        // This grid carries the area but no rectangles or slots, so a caller must not index it by
        // portrait.
        return grid;
    }

    grid.cols = best->cols;
    grid.rows = best->rows;
    grid.cell_w = best->cell_w;
    grid.portrait_h = best->portrait_h;
    grid.fits = best->fits;
    // The band belongs to the cell height here just as in candidate; if the two differed, the rows
    // would no longer match the size that was tested.
    const double cell_h = grid.portrait_h + m.band_h;
    const double block_h = cell_h * grid.rows + gutter * (grid.rows - 1);
    const double y0 = a.y + (a.h - block_h) / 2.0;
    grid.portraits.reserve(count);
    grid.slots.reserve(count);
    if (captions_on) grid.labels.reserve(count);
    for (int r = 0; r < grid.rows; ++r) {
        // The last row may be shorter, and each row is centred on its own width: with 7 portraits
        // in 3 columns the seventh stands alone in the middle.
        const int n = std::min(grid.cols, count - r * grid.cols);
        const double row_w = grid.cell_w * n + gutter * (n - 1);
        const double x0 = a.x + (a.w - row_w) / 2.0;
        const double y = y0 + r * (cell_h + gutter);
        for (int c = 0; c < n; ++c) {
            _emit_cell(grid, x0 + c * (grid.cell_w + gutter), y, grid.cell_w, grid.portrait_h, m, captions_on);
            // Added in step with _emit_cell, so slots[i] is the seat of portraits[i].
            grid.slots.push_back(Slot{r, c});
        }
    }
    return grid;
}

// Counts every rectangle, even an empty one; _usable_bounds is the variant that skips absent
// places.
std::optional<Rect> _bounds(const std::vector<Rect>& rects) {
    if (rects.empty()) return std::nullopt;
    double x0 = rects.front().x, y0 = rects.front().y;
    double x1 = rects.front().right(), y1 = rects.front().bottom();
    for (const Rect& r : rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.right());
        y1 = std::max(y1, r.bottom());
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

std::optional<Rect> _union_rect(const std::vector<Rect>& rects) { return _bounds(rects); }

std::optional<Rect> _usable_bounds(const Grid& grid) {
    // The flag makes the first usable rectangle set the bounds. Starting from the zeros would
    // always pull the canvas origin into them.
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto take = [&](const std::vector<Rect>& list) {
        for (const Rect& r : list) {
            if (r.absent()) continue;
            if (!any) {
                x0 = r.x, y0 = r.y, x1 = r.right(), y1 = r.bottom();
                any = true;
            } else {
                x0 = std::min(x0, r.x);
                y0 = std::min(y0, r.y);
                x1 = std::max(x1, r.right());
                y1 = std::max(y1, r.bottom());
            }
        }
    };
    take(grid.portraits);
    take(grid.labels);
    if (!any) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

void _shift(Grid& grid, double dx, double dy) {
    // Absent places move along with the rest, which keeps the lists the same length and in the
    // same order.
    if (dx == 0.0 && dy == 0.0) return;
    for (Rect& r : grid.portraits) r.x += dx, r.y += dy;
    for (Rect& r : grid.labels) r.x += dx, r.y += dy;
}

namespace {

// Scales every rectangle except the tiny ones about (ox, oy).
void scale_about(Grid& grid, double ox, double oy, double factor) {
    auto scale = [&](std::vector<Rect>& list) {
        for (Rect& r : list) {
            if (r.w <= 1.0 && r.h <= 1.0) continue;  // empty places stay empty
            // Position and size shrink or grow together, and so do the gaps: about ox = 200 with
            // factor 0.5, a rectangle at x = 300 and 100 wide moves to 250 and becomes 50 wide.
            r = Rect{ox + (r.x - ox) * factor, oy + (r.y - oy) * factor, r.w * factor, r.h * factor};
        }
    };
    scale(grid.portraits);
    scale(grid.labels);
    // Kept in step with the rectangles, since both describe the size of a cell.
    grid.cell_w *= factor;
    grid.portrait_h *= factor;
}

}  // namespace

void _scale_block(Grid& grid, double factor) {
    // Only shrinks: a factor from NO_SHRINK upwards, zero, a negative one or NaN leaves the grid
    // alone. The top left corner of the block stays in place.
    if (!(factor < NO_SHRINK) || factor <= 0.0 || grid.portraits.empty()) return;
    const std::optional<Rect> b = _usable_bounds(grid);
    if (!b) return;
    scale_about(grid, b->x, b->y, factor);
}

void _scale_around_center(Grid& grid, double factor) {
    // The negated comparison also turns NaN away; a factor such as 1.0005 is too close to 1 to
    // count.
    if (!(std::fabs(factor - 1.0) >= MIN_SCALE_CHANGE) || factor <= 0.0 || grid.portraits.empty()) return;
    const std::optional<Rect> b = _usable_bounds(grid);
    if (!b) return;
    scale_about(grid, b->cx(), b->cy(), factor);
}

Grid& _nudge_grid(Grid& grid, const LayoutSettings& ls, double canvas_w, double canvas_h) {
    // Zero means no scale was set and gives full size instead of the lower limit. Otherwise 150
    // gives 1.5, 10 is raised to 0.2 and 500 is held at 3.
    double scale = ls.grid_scale_pct == 0.0 ? 1.0 : ls.grid_scale_pct / 100.0;
    scale = std::isnan(scale) ? 1.0 : std::clamp(scale, MIN_GRID_SCALE, MAX_GRID_SCALE);
    _scale_around_center(grid, scale);
    const double dx = ls.grid_offset_x_pct / 100.0 * canvas_w;
    const double dy = ls.grid_offset_y_pct / 100.0 * canvas_h;
    // Scaling keeps the block's centre, so these offsets alone decide how far it moves. If either
    // is not finite, neither is applied, but the scaling stands.
    if (std::isfinite(dx) && std::isfinite(dy)) _shift(grid, dx, dy);
    return grid;
}

}  // namespace bc
