#pragma once
// The native rendering step of brindlecast-batch: "build --render" and the
// "render" command draw every job record into finished composites here
// (core/sheets/sheet_render.h), a line per sheet as it finishes, warnings
// and failures on stderr.
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "core/sheets/sheet_render.h"

namespace bc {

// Renders every record on threads workers (0: every core) and prints a line
// per sheet and a closing count; writes the per-sheet report (files,
// warnings, placements) as JSON to report_path when it is not empty.
// Returns true when every sheet was rendered.
bool render_records(const std::vector<nlohmann::ordered_json>& records, const SheetOutputs& outputs, int threads,
                    const QString& report_path = QString());

}  // namespace bc
