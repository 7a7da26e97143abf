#pragma once
// The class sheet: learners in an even grid and the staff (teachers) at their
// own, usually larger, size in a block above, below, left or right of it.
// A sheet on which any portrait is pinned to a seat is laid out by the
// seated grid instead (core/layout/layout_seated.h).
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

// ---------------------------------------------------------------------------
// Building blocks, shared with the seated grid and the team pyramids.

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
// The cells moved to the origin, emitted with the captions of ls.
Grid _place_staff_cells(const std::vector<Rect>& cells, double origin_x, double origin_y, const LayoutSettings& ls,
                        double canvas_h);
// Moves the staff portraits (and their usable captions) by their offsets.
void _apply_staff_offsets(std::vector<Rect>& portraits, std::vector<Rect>& labels, const QStringList& roles,
                          const std::vector<StaffOffset>& offsets);

// Origin of a staff block of bw x bh placed one gutter away from the bounds
// lb, centred along the other axis, for a normalised place.
void _staff_block_origin(const QString& place, const Rect& lb, double bw, double bh, double gutter, double& ox,
                         double& oy);

}  // namespace bc
