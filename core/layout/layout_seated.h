#pragma once
// The seated class grid: once a teacher is dropped onto the class, the sheet
// becomes one even grid of seats. Learners keep one cell size and pitch; each
// teacher takes a square block of whole learner cells (2 x 2 at 140 %) and
// sits centred in it, on its bottom edge; learners flow around the blocks.
#include <array>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/layout/layout_grid.h"
#include "core/project/settings.h"

namespace bc {

// One portrait, caption and slot per role. max_columns absent means
// automatic (the settings' column limit does not apply here).
Grid _layout_seated(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                    std::optional<int> max_columns, const QString& staff_place, double staff_scale,
                    const std::vector<std::optional<double>>& staff_scales, const std::vector<Pin>& pins);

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

}  // namespace bc
