#pragma once
// The class sheet: learners in an even grid and the staff (teachers) at their
// own, usually larger, size in a block above, below, left or right of it.
// A sheet on which any portrait is pinned to a seat is laid out as the seated
// grid instead: one even grid of seats in which learners keep one cell size
// and pitch and each teacher takes a square block of whole learner cells
// (2 x 2 at 140 %), sitting centred in it on its bottom edge; learners flow
// around the blocks.
//
// Inputs are indexed by portrait in sheet order. Roles: "staff" for a teacher
// or coach, anything else is a learner. Staff places: "above", "below",
// "left", "right"; anything else counts as "above". Staff sizes are percent of
// a learner portrait, clamped to 50 ... 250.
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/layout/layout_grid.h"
#include "core/project/settings.h"

namespace bc {

// The class-sheet layout: one portrait, caption and slot per role, in role
// order. staff_scales: one optional percent per portrait (staff with an entry
// use it instead of staff_scale). staff_offsets: canvas pixels by which a
// teacher is moved from the place the layout chose. slot_pins: seats of the
// seated grid; any valid pin switches to it (offsets are then ignored).
Grid layout_roles(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                  std::optional<int> max_columns = std::nullopt, const QString& staff_place = QStringLiteral("above"),
                  double staff_scale = 140.0, const std::vector<std::optional<double>>& staff_scales = {},
                  const std::vector<StaffOffset>& staff_offsets = {}, const std::vector<Pin>& slot_pins = {});

}  // namespace bc
