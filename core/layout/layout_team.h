#pragma once
// The team sheet: the players as one pyramid, rows from the back (index 0)
// to the front (the widest), back rows smaller as if further away, with the
// coaches (role "staff") seated in it or set beside it at their own size.
//
//   players and staff, a valid pin  -> one pyramid of seats with holes for
//                                      the coaches (_layout_pyramid_holed)
//   players and staff, no pin       -> the players' pyramid and a staff block
//                                      beside it (_team_with_staff)
//   only players or only staff      -> one pyramid of everybody; pins place
//                                      people, unpinned staff take the cells
//                                      on their place's edge
// Every case ends with the operator's grid nudge. Team captions always lie
// directly under their portrait, whatever the caption position says.
#include <map>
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

// Row widths from the back row to the front row for count people.
// max_columns <= 0: automatic rows of nearly equal width, at most 8 rows,
// the larger ones in front. Otherwise a front row of max_columns (at most
// count) with stepped rows behind it.
std::vector<int> pyramid_row_sizes(int count, int max_columns = 0);

// ---------------------------------------------------------------------------
// Building blocks (exposed for tests).

// Portrait height of a row relative to the front row: 0.78 at the back to
// 1.0 at the front.
double _row_scale(int row, int rows);
// The cells of a shape, row by row from the back, left to right.
std::vector<Slot> _team_cells(const std::vector<int>& sizes);
// Who sits in which cell: pins first (staff, then players), then unpinned
// staff on their place's edge, then players in shape order.
std::map<Slot, int> _cell_owners(const QStringList& roles, const std::vector<Slot>& cells, const QString& staff_place,
                                 const std::vector<Pin>& pins);
inline std::map<Slot, int> _team_owners(const QStringList& roles, const std::vector<Slot>& cells,
                                        const QString& staff_place, const std::vector<Pin>& pins) {
    return _cell_owners(roles, cells, staff_place, pins);
}
// The players' pyramid with the staff block beside it, before the nudge.
Grid _team_with_staff(const QStringList& roles, double canvas_w, double canvas_h, double aspect,
                      const LayoutSettings& ls, std::optional<int> max_columns, const QString& staff_place,
                      double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                      const std::vector<StaffOffset>& staff_offsets);
// One pyramid of seats in which pinned (and other) coaches take square blocks
// of seats, before the nudge.
Grid _layout_pyramid_holed(const QStringList& roles, double canvas_w, double canvas_h, double aspect,
                           const LayoutSettings& ls, std::optional<int> max_columns, const QString& staff_place,
                           double staff_scale, const std::vector<std::optional<double>>& staff_scales,
                           const std::vector<Pin>& staff_pins);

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
// The bounding rectangle of the list; none when it is empty.
std::optional<Rect> _union_rect(const std::vector<Rect>& rects);
// A caption directly under a portrait, as wide as it; the zero rectangle
// when label_h is 1 pixel or less.
Rect _label_box(const Rect& portrait, double label_h);

}  // namespace bc
