#pragma once
// The composite grid: the record every layout function returns (seats, pins
// and staff offsets with it) and the even grid of N equal portraits
// (solve_grid). Pure functions; nothing is edited and no signal leaves.
//
// All geometry is in floating-point pixels of the composite canvas, origin
// top-left, y down.
#include <optional>
#include <vector>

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

// N equal portraits in the content area (or in area), with the column count
// that gives the largest portraits. max_columns absent: ls.max_columns
// applies; 0: automatic; N: N columns (at most count). A forced count that
// leaves no portrait at least MIN_PRINT_PORTRAIT_PX wide gives way to the
// nearest count that does, else to the automatic choice. A canvas too small
// for any portrait gives a grid with only area set (no portraits) and fits
// false.
Grid solve_grid(int count, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                std::optional<int> max_columns = std::nullopt, std::optional<Rect> area = std::nullopt);

// The narrowest portrait a printed sheet can use: below it a face is a
// smudge. A forced column count that would go below it gives way.
constexpr double MIN_PRINT_PORTRAIT_PX = 24.0;

// The caption text size, in pixels, for a caption rectangle of the sheet: the
// size the settings ask for (labels.size_pct of the canvas height), but never
// more than one line of the rectangle's height (1.4 times the text), so a
// caption band shrunk with its sheet carries its text shrunk in the same
// measure. The job record, the composing script and the preview all take
// caption sizes from here.
double caption_text_px(const Rect& label, const LayoutSettings& ls, double canvas_h);

// value rounded to the given number of decimals, halves to even (also used
// by the job record for its printed numbers).
double _round_to(double value, int decimals);

}  // namespace bc
