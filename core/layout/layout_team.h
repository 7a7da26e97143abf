#pragma once
// The team sheet: the players as one pyramid, rows from the back (index 0)
// to the front (the widest), back rows smaller as if further away, with the
// coaches (role "staff") seated in it or set beside it at their own size.
//
//   players and staff, a valid pin  -> one pyramid of seats with holes for
//                                      the coaches
//   players and staff, no pin       -> the players' pyramid and a staff block
//                                      beside it
//   only players or only staff      -> one pyramid of everybody; pins place
//                                      people, unpinned staff take the cells
//                                      on their place's edge
// Every case ends with the operator's grid nudge. Team captions always lie
// directly under their portrait, whatever the caption position says.
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/layout/layout_grid.h"
#include "core/project/settings.h"

namespace bc {

// One portrait, caption and slot per role. max_columns is the front-row
// width (absent or 0: automatic). staff_pins holds the pins of all portraits.
Grid layout_team(const QStringList& roles, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                 std::optional<int> max_columns = std::nullopt, const QString& staff_place = QStringLiteral("above"),
                 double staff_scale = 140.0, const std::vector<std::optional<double>>& staff_scales = {},
                 const std::vector<Pin>& staff_pins = {}, const std::vector<StaffOffset>& staff_offsets = {});

}  // namespace bc
