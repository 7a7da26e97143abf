#pragma once
// Building blocks shared by the files of core/sheets/ (and read by their
// tests). Callers outside the folder use the public headers only.
#include <QString>
#include <nlohmann/json.hpp>

namespace bc {

// A colour setting as "#rrggbb" (lower case); a value Qt cannot read gives
// "#ffffff", the default of every colour setting.
QString _hex_colour(const QString& colour);

// A job record's sheet name: its "class", or "Class N" (index + 1) without one.
QString _sheet_name(const nlohmann::ordered_json& record, int index);

}  // namespace bc
