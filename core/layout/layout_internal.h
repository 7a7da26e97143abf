#pragma once
// Building blocks shared by the files of core/layout/ and read by their
// tests; callers outside the folder use the public headers (layout.h and the
// headers it names). Pure functions, or ones that change only the Grid they
// are given; nothing else is edited and no signal leaves.
#include <array>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/base/rect.h"
#include "core/layout/layout_canvas.h"
#include "core/layout/layout_grid.h"
#include "core/layout/layout_staff.h"
#include "core/layout/layout_team.h"
#include "core/project/settings.h"

namespace bc {

// ---------------------------------------------------------------------------
// Limits shared by the layouts.

// The narrowest and widest portrait aspect (width / height) any layout
// works with; beyond them a grid degenerates into one row or one column of
// slivers.
constexpr double MIN_ASPECT = 0.05;
constexpr double MAX_ASPECT = 20.0;
// A block is not shrunk by less than this: moving every seat for a change
// too small to see only adds rounding noise.
constexpr double NO_SHRINK = 0.999;
// A block squeezed to make room beside a staff block keeps at least this
// share of its size; past that an overflowing sheet is better than
// unreadable portraits.
constexpr double MIN_BLOCK_FIT = 0.2;
// Lengths are compared with half a pixel of slack: the composite is drawn
// in whole pixels, and rounding noise must not wrap a row, shrink a block or
// count as an overlap.
constexpr double HALF_PIXEL = 0.5;

// Seated grids and team pyramids keep at least this gutter, so that
// neighbouring portraits stay apart when the gutter setting is 0.
constexpr double MIN_SEAT_GUTTER_PX = 4.0;

// ---------------------------------------------------------------------------
// Canvas (layout_canvas.cpp).

// An anchor point on the canvas and the anchor's two words.
struct AnchorPoint {
    double x = 0.0;
    double y = 0.0;
    QString h;  // "left", "center" or "right"
    QString v;  // "top", "middle" or "bottom"
};

// The rectangle inside the margins and the top and bottom bands; at least
// 1 pixel wide and high.
Rect content_area(double canvas_w, double canvas_h, const LayoutSettings& ls);

// The point of anchor (one of ANCHORS) inside the margins, moved by the
// offsets (percent of width and height). An unknown word counts as the
// middle or centre.
AnchorPoint anchor_point(const QString& anchor, double canvas_w, double canvas_h, const LayoutSettings& ls,
                         double off_x_pct, double off_y_pct);

// A box of w x h whose own corner or edge named by the anchor sits on the
// anchor point.
Rect _place_at_anchor(const AnchorPoint& p, double w, double h);

// ---------------------------------------------------------------------------
// Captions and cells (layout_grid.cpp).

// The caption numbers shared by every layout.
struct LabelMetrics {
    QString position;      // labels.position, "below" when empty
    bool reserve = false;  // captions on and position "below" or "above"
    double label_h = 0.0;  // height of the reserved band (0 without a band)
    // Room a cell keeps for its caption: the band, and for "below" the gap
    // the band starts under the portrait with (0 without a band).
    double band_h = 0.0;
    double overlay_h = 0.0;  // height of an on-portrait caption (0 when none)
    double gap = 0.0;        // gap between portrait and caption
};

// Caption position, band and overlay heights for these settings.
LabelMetrics _label_metrics(const LayoutSettings& ls, double canvas_h);

// A copy of the settings with labels.enabled set to enabled.
LayoutSettings _layout_for_labels(const LayoutSettings& ls, bool enabled);
// Appends one portrait at the cell whose top-left corner is (x, y) and, when
// due, its caption.
void _emit_cell(Grid& grid, double x, double y, double cell_w, double portrait_h, const LabelMetrics& m,
                bool captions_on);

// ---------------------------------------------------------------------------
// The sheet frame (layout_grid.cpp).

// What every step of one layout call reads from the canvas and the
// settings, worked out once by the entry point (layout_roles, layout_team)
// and handed down.
struct SheetFrame {
    double canvas_w = 0.0;          // the usable canvas width (_usable_extent)
    double canvas_h = 0.0;          // the usable canvas height
    double aspect = 0.8;            // the usable portrait aspect (_usable_aspect)
    Rect area;                      // the content area
    double gutter = 0.0;            // the gutter setting in pixels (of the canvas width)
    double seat_gutter = 0.0;       // the gutter of seated grids and pyramids
    bool learner_captions = false;  // labels.enabled
    bool staff_captions = false;    // labels.staff_enabled
    LabelMetrics learner_labels;    // caption metrics, on as learners show them
    LabelMetrics staff_labels;      // caption metrics, on as staff show them
    double caption_band = 0.0;      // band of a caption under a team portrait

    // The metrics of a grid whose learners and staff share one caption band:
    // the band is reserved when either shows captions.
    const LabelMetrics& shared_labels() const { return learner_captions ? learner_labels : staff_labels; }
};
SheetFrame _sheet_frame(double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls);

// ---------------------------------------------------------------------------
// The even grid, bounds and block transforms (layout_grid.cpp).

// The column count solve_grid works with: max_columns, else ls.max_columns;
// 0 (automatic) for a negative count.
int _column_limit(std::optional<int> max_columns, const LayoutSettings& ls);
// solve_grid in the given area, gutter and captions, for a column count
// from _column_limit; aspect already usable.
Grid _even_grid(int count, const Rect& area, double gutter, double aspect, const LabelMetrics& m, bool captions_on,
                int force);

// The bounding rectangle of every rectangle of the list; none for an empty
// list.
std::optional<Rect> _bounds(const std::vector<Rect>& rects);
// The same as _bounds (the name the team tests read).
std::optional<Rect> _union_rect(const std::vector<Rect>& rects);
// The bounds of the portraits and captions wider and taller than 1 pixel.
std::optional<Rect> _usable_bounds(const Grid& grid);

// Moves every portrait and caption; area stays.
void _shift(Grid& grid, double dx, double dy);
// Shrinks toward the top-left corner of the usable bounds (factor < 0.999).
void _scale_block(Grid& grid, double factor);
// Scales about the centre of the usable bounds (factor may exceed 1).
void _scale_around_center(Grid& grid, double factor);
// The operator's grid scale and offsets, applied in place; returns grid.
Grid& _nudge_grid(Grid& grid, const LayoutSettings& ls, double canvas_w, double canvas_h);

// A portrait aspect every layout can work with: finite, 0.05 ... 20.
double _usable_aspect(double aspect);
// A canvas side every layout can work with: finite and at least 0.
double _usable_extent(double side);
// role is "staff".
bool _is_staff_role(const QString& role);

// ---------------------------------------------------------------------------
// Staff blocks of the class sheet (layout_staff.cpp), also used by the
// seated grid and the team pyramids.

// "above", "below", "left" or "right"; anything else gives "above".
QString _normalise_place(const QString& place);
// A size percent as a factor: percent / 100 (140 when not a number), clamped
// to 0.5 ... 2.5.
double _scale_factor(double percent);
// One factor per staff member, in the order of staff_indexes: the member's
// own entry in staff_scales when there is one, else the class staff_scale.
std::vector<double> _staff_multipliers(const QStringList& roles, const std::vector<int>& staff_indexes,
                                       double staff_scale, const std::vector<std::optional<double>>& staff_scales);

// The pin of one portrait when it is valid (both values 0 or more).
Pin _pin_at(const std::vector<Pin>& pins, int index);
// Pins come from the preview's seats, but a project file may carry any
// number: a coordinate beyond max(32, people) is taken as that far, which
// keeps the work bounded without changing any sheet an operator can arrange.
std::vector<Pin> _bounded_pins(const std::vector<Pin>& pins, std::size_t people);
// The list holds at least one valid pin.
bool _has_pin(const std::vector<Pin>& pins);
// Side, in learner cells, of the square block a staff member of this size
// factor takes in a seated grid: 1 up to a factor of 1, else at least 2.
int _cell_span(double factor);

// A measured staff block: one portrait rectangle per member relative to the
// block's top-left corner, and the block's size.
struct StaffBlock {
    std::vector<Rect> cells;
    double width = 0.0;
    double height = 0.0;
};
// Rows ("above", "below") wrapping at aw, or columns ("left", "right")
// wrapping at ah, of members base_w x base_h times their factor.
StaffBlock _measure_staff(const std::vector<double>& factors, const QString& place, double base_w, double base_h,
                          double label_h, double gutter, double aw, double ah, bool bottom_align);
// The cells moved to the origin, emitted with the captions m (shown when
// captions_on).
Grid _place_staff_cells(const std::vector<Rect>& cells, double origin_x, double origin_y, const LabelMetrics& m,
                        bool captions_on);
// Moves the staff portraits (and their usable captions) by their offsets.
void _apply_staff_offsets(std::vector<Rect>& portraits, std::vector<Rect>& labels, const QStringList& roles,
                          const std::vector<StaffOffset>& offsets);

// Origin of a staff block of bw x bh placed one gutter away from the bounds
// lb, centred along the other axis, for a normalised place.
void _staff_block_origin(const QString& place, const Rect& lb, double bw, double bh, double gutter, double& ox,
                         double& oy);

// ---------------------------------------------------------------------------
// The seated class grid (layout_seated.cpp): once a teacher is dropped onto
// the class, the sheet becomes one even grid of seats. Learners keep one
// cell size and pitch; each teacher takes a square block of whole learner
// cells (2 x 2 at 140 %) and sits centred in it, on its bottom edge; learners
// flow around the blocks.

// One portrait, caption and slot per role. max_columns absent means
// automatic (the settings' column limit does not apply here); place is
// normalised.
Grid _layout_seated(const QStringList& roles, const SheetFrame& frame, std::optional<int> max_columns,
                    const QString& place, double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                    const std::vector<Pin>& pins);

struct SeatShape {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const SeatShape&, const SeatShape&) = default;
};
// The seat grid for needed cells: of the shapes whose portraits come within
// 85 % of the widest possible, the one with the fewest empty seats, then the
// shape nearest the area's proportion. A forced column count is kept (at
// least min_cols).
SeatShape _choose_seat_shape(int needed, int min_cols, int min_rows, int force_cols, double aw, double ah,
                             double aspect);

// One staff member to seat: portrait index, block side in cells, pin.
struct StaffPlanEntry {
    int index = 0;
    int span = 1;
    Pin pin;
};
// A seated block: its origin cell and side.
struct SpanPlace {
    int row = 0;
    int col = 0;
    int span = 1;
    friend bool operator==(const SpanPlace&, const SpanPlace&) = default;
};
// Portrait index -> block, or none when some block finds no room.
std::optional<std::map<int, SpanPlace>> _pack_spans(int cols, int rows, const std::vector<StaffPlanEntry>& plan,
                                                    const QString& place);
// Origins of every span x span block inside the grid that covers the pinned
// cell, row by row; none when the pin is outside or the span too large.
std::vector<Slot> _span_origins(const Pin& pin, int span, int cols, int rows);
// Sort key of an origin. Without a pin: (edge bias, symmetry, 0, row,
// column); with a pin: (symmetry, nearness to the pin, row, column, 0).
// Distances are rounded to 3 decimals.
std::array<double, 5> _rank_span(int row, int col, int span, int rows, int cols, const Pin& pin, const QString& place);

// ---------------------------------------------------------------------------
// Team pyramids (layout_team.cpp).

// Row widths from the back row to the front row for count people.
// max_columns <= 0: automatic rows of nearly equal width, at most 8 rows,
// the larger ones in front. Otherwise a front row of max_columns (at most
// count) with stepped rows behind it.
std::vector<int> pyramid_row_sizes(int count, int max_columns = 0);

// Portrait height of a row relative to the front row: 0.78 at the back to
// 1.0 at the front.
double _row_scale(int row, int rows);
// The cells of a shape, row by row from the back, left to right.
std::vector<Slot> _team_cells(const std::vector<int>& sizes);
// Who sits in which cell: pins first (staff, then players), then unpinned
// staff on their place's edge, then players in shape order.
std::map<Slot, int> _cell_owners(const QStringList& roles, const std::vector<Slot>& cells, const QString& staff_place,
                                 const std::vector<Pin>& pins);
// The players' pyramid with the staff block beside it, before the nudge;
// place is normalised.
Grid _team_with_staff(const QStringList& roles, const SheetFrame& frame, std::optional<int> max_columns,
                      const QString& place, double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                      const std::vector<StaffOffset>& staff_offsets);
// One pyramid of seats in which pinned (and other) coaches take square blocks
// of seats, before the nudge; place is normalised.
Grid _layout_pyramid_holed(const QStringList& roles, const SheetFrame& frame, std::optional<int> max_columns,
                           const QString& place, double staff_scale,
                           const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& staff_pins);

// Adds one seat: to the narrowest row behind the front that is narrower than
// it (the one nearest the front on a tie), else to the front row.
void _grow_pyramid_row(std::vector<int>& sizes);
// Widens the front row to the widest row's size.
void _keep_front_widest(std::vector<int>& sizes);

struct HoleFit {
    Rect portrait;
    double shrink = 1.0;
};
// A w x h portrait shrunk (never grown) into the hole, centred across it, its
// bottom on the hole's bottom.
HoleFit _fit_in_hole(const Rect& hole, double w, double h);
// Both usable and overlapping by more than half a pixel on both axes.
bool _rects_overlap(const Rect& a, const Rect& b);
// A caption directly under a portrait, as wide as it; the zero rectangle
// when label_h is 1 pixel or less.
Rect _label_box(const Rect& portrait, double label_h);

}  // namespace bc
