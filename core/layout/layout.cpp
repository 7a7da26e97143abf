/*
 * Collects what a class job says about its portraits into parallel lists and passes them to the
 * team or the class layout. The lists are matched by index, so each pass of the loop must append
 * exactly one entry to every list, with nullopt standing for an offset or pin that is not there.
 */
#include "core/layout/layout.h"

#include "core/project/project.h"

namespace bc {

SheetInputs sheet_inputs(const ClassJob& job, const LayoutSettings& ls) {
    SheetInputs in;
    in.max_columns = job.effective_max_columns(ls);
    in.staff_place = job.effective_staff_place(ls);
    in.staff_scale = job.effective_staff_scale(ls);
    for (const CropItem& item : job.included_items()) {
        const bool staff = item.is_staff();
        in.roles.append(staff ? QStringLiteral("staff") : QStringLiteral("learner"));
        in.names.append(item.printed_name());
        // The fallback is read from in.staff_scale, which therefore has to be filled before the
        // loop.
        in.staff_scales.emplace_back(item.effective_staff_scale(in.staff_scale));
        in.staff_offsets.push_back(staff ? StaffOffset(Offset{item.staff_dx, item.staff_dy}) : std::nullopt);
        in.pins.push_back(item.team_row && item.team_col ? Pin(Slot{*item.team_row, *item.team_col}) : std::nullopt);
    }
    return in;
}

QString sheet_kind(const QString& kind) {
    return kind.trimmed().toLower() == QLatin1String("team") ? QStringLiteral("team") : QStringLiteral("class");
}

Grid layout_sheet(const SheetInputs& in, double canvas_w, double canvas_h, double aspect, const LayoutSettings& ls,
                  const QString& kind) {
    if (sheet_kind(kind) == QLatin1String("team"))
        return layout_team(in.roles, canvas_w, canvas_h, aspect, ls, in.max_columns, in.staff_place, in.staff_scale,
                           in.staff_scales, in.pins, in.staff_offsets);
    // Mind the argument order: here the staff offsets come before the pins, in layout_team after
    // them.
    return layout_roles(in.roles, canvas_w, canvas_h, aspect, ls, in.max_columns, in.staff_place, in.staff_scale,
                        in.staff_scales, in.staff_offsets, in.pins);
}

}  // namespace bc
