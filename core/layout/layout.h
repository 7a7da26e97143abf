#pragma once
// The composite layout of one class sheet, as the job record, the proof and
// the preview all ask for it. They must call it with the same inputs so that
// what the operator approves is what Photoshop builds: build the inputs with
// sheet_inputs() from the class (or fill SheetInputs the same way), then call
// layout_sheet().
//
// The layout itself lives in:
//   core/layout/layout_canvas.h    logo, background and title positions
//   core/layout/layout_grid.h      Grid, Slot, Pin, Offset, solve_grid
//   core/layout/layout_staff.h     layout_roles: class sheet with a staff block
//                                  (or the seated grid once a seat is pinned)
//   core/layout/layout_team.h      layout_team: team pyramids
//   core/layout/layout_internal.h  the building blocks the files above share
//                                  (for core/layout/ and its tests only)
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/layout/layout_canvas.h"
#include "core/layout/layout_grid.h"
#include "core/layout/layout_staff.h"
#include "core/layout/layout_team.h"
#include "core/project/settings.h"

namespace bc {

struct ClassJob;

// Everything a sheet layout reads about the people on it, one entry per
// portrait in sheet order (the class's included portraits).
struct SheetInputs {
    QStringList roles;                                // "staff" or "learner"
    QStringList names;                                // printed names (captions); the layout does not read them
    std::optional<int> max_columns;                   // the class's column limit; 0: automatic
    QString staff_place = QStringLiteral("above");    // the class's effective place
    double staff_scale = 140.0;                       // the class's effective staff size
    std::vector<std::optional<double>> staff_scales;  // each portrait's own size
    std::vector<StaffOffset> staff_offsets;           // staff drag offsets; none for learners
    std::vector<Pin> pins;                            // seats pinned for portraits

    friend bool operator==(const SheetInputs&, const SheetInputs&) = default;
};

// The inputs for one class: its included portraits, roles from is_staff(),
// printed names, effective column limit, place and staff size, each
// portrait's effective staff size (the class size as fallback), pins where
// both team_row and team_col are set, and (staff_dx, staff_dy) for staff.
SheetInputs sheet_inputs(const ClassJob& job, const LayoutSettings& ls);

// "team" when kind (trimmed, lower-cased) is "team", else "class".
QString sheet_kind(const QString& kind);

// The layout of one sheet: layout_team for kind "team", else layout_roles
// (pins as slot pins).
Grid layout_sheet(const SheetInputs& in, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                  const QString& kind);

}  // namespace bc
