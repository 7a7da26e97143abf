/*
 * Moves rectangles and optional values between JSON and record fields. Input that cannot be used
 * ends differently by type: a plain rectangle keeps its old value, while an optional field is
 * cleared.
 */
#include "core/project/field_kinds.h"

namespace bc {

namespace {

// Four numbers of an array, or none.
std::optional<Rect> rect_of(const ordered_json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    // Filled completely before a Rect is made, so one entry that gives no number rejects all four
    // instead of leaving a half-read rectangle.
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto d = json_to_double(value[i]);
        if (!d) return std::nullopt;
        v[i] = *d;
    }
    return Rect{v[0], v[1], v[2], v[3]};
}

bool is_blank(const ordered_json& value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

}  // namespace

ordered_json field_to_json(const Rect& rect, FieldTag) { return ordered_json::array({rect.x, rect.y, rect.w, rect.h}); }

void field_from_json(Rect& rect, const ordered_json& value, FieldTag) {
    // An empty object is not an empty array, so it falls through and changes nothing.
    if (value.is_null() || (value.is_array() && value.empty())) {
        rect = Rect{};
    } else if (const auto r = rect_of(value)) {
        rect = *r;
    }
}

void field_from_json(std::optional<Rect>& rect, const ordered_json& value, FieldTag) { rect = rect_of(value); }

void field_from_json(std::optional<double>& field, const ordered_json& value, FieldTag) {
    field = is_blank(value) ? std::nullopt : json_to_double(value);
}

void field_from_json(std::optional<int>& field, const ordered_json& value, FieldTag) {
    field = is_blank(value) ? std::nullopt : json_to_int(value);
}

void field_from_json(std::optional<QString>& field, const ordered_json& value, FieldTag) {
    field = is_blank(value) ? std::nullopt : json_to_text(value);
    // Keeps the rule that a text which is set has at least one character.
    if (field && field->isEmpty()) field.reset();
}

}  // namespace bc
