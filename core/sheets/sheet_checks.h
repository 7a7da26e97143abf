#pragma once
// What a laid-out sheet needs before it goes to the lab: every portrait of
// the sheet has a printable size and lies on the canvas, no portrait covers
// another (whatever put it there: the layout, a pin, a staff offset or a
// drag), no caption covers someone else's portrait, every caption band holds
// its text, and every caption is legible (at least 5 pt at the sheet's dpi)
// and as wide as its name (caption_size_px). The checks read a finished Grid (or lay a class out the way
// the job record does) and return lines for the operator, each naming the
// class; they edit nothing and send no signal. The command line's build
// prints them as warnings (and stops on them with --strict); the desktop's
// pre-handoff question lists collect_sheet_problems() beside the import
// issues (collect_import_issues, which core/project cannot extend with
// layout results).
#include <QString>
#include <QStringList>

#include "core/layout/layout_grid.h"
#include "core/project/settings.h"

namespace bc {

struct ClassJob;
struct Project;

// The problems of one laid-out sheet, one line per kind of problem, each
// beginning with "{class_name}: ". roles and names run in sheet order (names
// may be shorter; a missing name is shown as "portrait N" or "teacher N").
// Captions count as shown for learners when labels.enabled is on and for
// staff when labels.staff_enabled is on, as the job record writes them.
QStringList check_sheet(const QString& class_name, const Grid& grid, const QStringList& roles, const QStringList& names,
                        double canvas_w, double canvas_h, const LayoutSettings& ls);

// One class laid out exactly as its job record lays it out (artboard size,
// crop aspect, kind "class" or "team", absent for the settings' sheet mode),
// then checked.
QStringList check_class_sheet(const ClassJob& job, const AppSettings& settings, const QString& kind = QString());

// check_class_sheet for every selected class with included portraits, in
// project order.
QStringList collect_sheet_problems(const Project& project);

}  // namespace bc
