#pragma once
// The composite grid: the record every layout function returns, the caption
// metrics, the even grid of N equal portraits (solve_grid) and the block
// transforms (shift, shrink toward a corner, scale about the centre, the
// operator's nudge) that every class and team layout applies last.
//
// All geometry is in floating-point pixels of the composite canvas, origin
// top-left, y down. Every function is pure, or changes only the Grid it is
// given.
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/base/rect.h"
#include "core/project/settings.h"

namespace bc {

// A seat of a layout, 0-based; (-1, -1) when the person sits outside the
// cell grid.
struct Slot {
    int row = -1;
    int col = -1;

    // Both values are 0 or more.
    bool valid() const { return row >= 0 && col >= 0; }
    friend bool operator==(const Slot&, const Slot&) = default;
    friend auto operator<=>(const Slot&, const Slot&) = default;
};

// One optional seat per portrait: the cell a person was dropped on.
using Pin = std::optional<Slot>;

// How far a teacher was dragged from the place the layout chose, in canvas
// pixels.
struct Offset {
    double dx = 0.0;
    double dy = 0.0;
    friend bool operator==(const Offset&, const Offset&) = default;
};
using StaffOffset = std::optional<Offset>;

// The result of every layout function.
struct Grid {
    int cols = 0;                 // learner columns (front-row width of a pyramid)
    int rows = 0;                 // learner rows
    double cell_w = 0.0;          // width of one learner portrait
    double portrait_h = 0.0;      // height of one learner portrait
    std::vector<Rect> portraits;  // one per person, in input order
    // Captions. solve_grid: one per portrait when captions are on, none when
    // off. Other layouts: one per person, the zero rectangle for no caption.
    // A missing entry counts as the zero rectangle.
    std::vector<Rect> labels;
    std::vector<Slot> slots;  // the cell each person occupies
    Rect area;                // the content area the layout was solved in
    bool fits = true;         // false when a portrait was left without a usable size

    friend bool operator==(const Grid&, const Grid&) = default;
};

// The caption numbers shared by every layout.
struct LabelMetrics {
    QString position;        // labels.position, "below" when empty
    bool reserve = false;    // captions on and position "below" or "above"
    double label_h = 0.0;    // height of the reserved band (0 without a band)
    double overlay_h = 0.0;  // height of an on-portrait caption (0 when none)
    double gap = 0.0;        // gap between portrait and caption
};

// ---------------------------------------------------------------------------
// Public layout entry points.

// N equal portraits in the content area (or in area), with the column count
// that gives the largest portraits. max_columns absent: ls.max_columns
// applies; 0: automatic; N: N columns (at most count). A canvas too small
// for any portrait gives a grid with only area set (no portraits) and fits
// false.
Grid solve_grid(int count, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                std::optional<int> max_columns = std::nullopt, std::optional<Rect> area = std::nullopt);

// ---------------------------------------------------------------------------
// Building blocks shared by the layouts (exposed for the other layout files
// and for tests).

// Caption position, band and overlay heights for these settings.
LabelMetrics _label_metrics(const LayoutSettings& ls, double canvas_h);
// A copy of the settings with labels.enabled set to enabled.
LayoutSettings _layout_for_labels(const LayoutSettings& ls, bool enabled);
// Appends one portrait at the cell whose top-left corner is (x, y) and, when
// due, its caption.
void _emit_cell(Grid& grid, double x, double y, double cell_w, double portrait_h, const LabelMetrics& m,
                bool captions_on);

// The bounding rectangle of every rectangle of the list; none for an empty
// list.
std::optional<Rect> _bounds(const std::vector<Rect>& rects);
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
// value rounded to the given number of decimals, halves to even.
double _round_to(double value, int decimals);
// role is "staff".
bool _is_staff_role(const QString& role);

}  // namespace bc
