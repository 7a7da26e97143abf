#pragma once
// Field kinds of the model records that the settings do not have: a
// rectangle, and optional numbers and text. The per-kind writers and tolerant
// readers found by visit_fields' generic functions (core/base/record_fields.h).
#include <optional>

#include <QString>

#include "core/base/record_fields.h"
#include "core/base/rect.h"

namespace bc {

// [x, y, w, h]
ordered_json field_to_json(const Rect& rect, FieldTag);
// Four numbers set the rectangle; null or an empty array give the zero
// rectangle; anything else leaves it unchanged.
void field_from_json(Rect& rect, const ordered_json& value, FieldTag);
// Four numbers, or no rectangle (null, empty, or anything else).
void field_from_json(std::optional<Rect>& rect, const ordered_json& value, FieldTag);
// A number (or numeric text), or none (null, empty text, anything else).
void field_from_json(std::optional<double>& field, const ordered_json& value, FieldTag);
// A whole number (numbers truncated, text parsed), or none.
void field_from_json(std::optional<int>& field, const ordered_json& value, FieldTag);
// A text that is not empty, or none.
void field_from_json(std::optional<QString>& field, const ordered_json& value, FieldTag);

}  // namespace bc
