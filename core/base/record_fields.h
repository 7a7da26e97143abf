#pragma once
// The single description of each record's fields, and the JSON writer, the
// tolerant reader and the field-wise equality driven from it.
//
// Every record lists its fields once, in file order, through visit_fields:
//
//     template <RecordOf<CropSettings> R, class V>
//     void visit_fields(R& r, V&& v) { v("aspect_name", r.aspect_name); ... }
//
// R is the record or the const record, so one function serves reading and
// writing. v is called as v(const char* name, Field& field) for every field,
// where Field carries R's constness. A nested record is just a field whose
// type is itself a record.
//
// Generic functions built on it:
//   to_json(r)            -> nlohmann::ordered_json object, keys in field order,
//                            nested records as nested objects
//   _apply(r, object)     -> tolerant update: unknown keys ignored, each value
//                            converted to the field's kind or skipped
//   fields_equal(a, b)    -> field-by-field equality (tests)
//
// Each of them handles one field through a per-kind function found through
// the tag FieldTag (argument-dependent lookup, so overloads declared after
// this header are found when the generic function is instantiated):
//
//   ordered_json field_to_json(const T& value, FieldTag);
//   void field_from_json(T& field, const ordered_json& value, FieldTag);
//       converts value and stores it; keeps field unchanged when it does not
//       convert
//   bool field_equal(const T& a, const T& b, FieldTag);
//
// Kinds provided here: bool, int, double, QString and every record (nested
// object). Writing and equality are also provided for std::optional<T>
// (null when empty) and std::vector<T> (array), in terms of T. Reading of
// optionals and lists is not: what a null, an empty text or a bad element
// means differs from field to field, so a module that stores such kinds
// supplies its readers.
//
// Adding a record (say CropItem in core/project/project.h):
//   1. #include "core/base/record_fields.h" and, right after the struct, declare
//        template <RecordOf<CropItem> R, class V> void visit_fields(R& r, V&& v) {...}
//      in namespace bc. Declare it before anything asks whether CropItem is a
//      Record (the answer is remembered).
//   2. For every field kind not listed above, overload in namespace bc, e.g.
//        inline ordered_json field_to_json(const Rect& r, FieldTag) {...}
//        inline void field_from_json(std::optional<int>& f, const ordered_json& v, FieldTag) {...}
//      A non-template overload for an exact type (std::optional<int>) wins
//      over the generic std::optional<T> templates here. Only the functions
//      actually used need to exist: to_json needs field_to_json for every
//      field, _apply needs field_from_json for every field, fields_equal needs
//      field_equal (operator== is the fallback).
//   3. The json_truth / json_to_int / json_to_double / json_to_text helpers
//      below give the shared conversion rules for building those readers.
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QByteArray>
#include <QString>

#include "core/base/json_reader.h"

namespace bc {

// R is T or const T (references removed).
template <class R, class T>
concept RecordOf = std::same_as<std::remove_cvref_t<R>, T>;

// ---------------------------------------------------------------------------
// What a record is.

struct FieldProbe {
    template <class F>
    void operator()(const char*, F&) const {}
};

// A type with a visit_fields description.
template <class T>
concept Record = requires(T& t) {
    visit_fields(t, FieldProbe{});
};

// Tag that makes the per-kind functions findable by argument-dependent lookup.
struct FieldTag {};

// ---------------------------------------------------------------------------
// Conversion rules shared by every tolerant reader.

// Truthiness: false, 0, 0.0, empty text, empty array, empty object and null
// are false; everything else (the text "false" included) is true.
bool json_truth(const ordered_json& value);
// A whole number: a number truncated toward zero (when the result fits an
// int), a boolean as 1 or 0, a text holding a base-10 whole number with
// optional sign and surrounding white space ("12.0" does not convert).
std::optional<int> json_to_int(const ordered_json& value);
// A finite number: a number unchanged, a boolean as 1.0 or 0.0, a text
// holding a decimal number. Infinities and NaN do not convert.
std::optional<double> json_to_double(const ordered_json& value);
// Text: a JSON string unchanged; a number as its shortest decimal text
// (2025 and 2025.0 -> "2025", 2.5 -> "2.5", 1e20 -> "1e+20"). Booleans, null, arrays and objects do not
// convert.
std::optional<QString> json_to_text(const ordered_json& value);
// A value as a message shows it: text (json_to_text) as it is, anything else
// as compact JSON, cut to 200 characters and an ellipsis.
QString shown_json_value(const ordered_json& value);

// ---------------------------------------------------------------------------
// Per-kind functions for the built-in kinds.

inline ordered_json field_to_json(const bool& value, FieldTag) { return value; }
inline ordered_json field_to_json(const int& value, FieldTag) { return value; }
inline ordered_json field_to_json(const double& value, FieldTag) { return value; }
inline ordered_json field_to_json(const QString& value, FieldTag) { return value.toStdString(); }

inline void field_from_json(bool& field, const ordered_json& value, FieldTag) { field = json_truth(value); }
inline void field_from_json(int& field, const ordered_json& value, FieldTag) {
    if (auto v = json_to_int(value)) field = *v;
}
inline void field_from_json(double& field, const ordered_json& value, FieldTag) {
    if (auto v = json_to_double(value)) field = *v;
}
inline void field_from_json(QString& field, const ordered_json& value, FieldTag) {
    if (auto v = json_to_text(value)) field = *v;
}

template <Record R>
ordered_json to_json(const R& record);
template <Record R>
void _apply(R& record, const ordered_json& object);
template <Record R>
bool fields_equal(const R& a, const R& b, std::string* first_difference = nullptr);

template <Record R>
ordered_json field_to_json(const R& value, FieldTag) {
    return to_json(value);
}
// A nested record given anything but an object stays unchanged.
template <Record R>
void field_from_json(R& field, const ordered_json& value, FieldTag) {
    _apply(field, value);
}

template <class T>
ordered_json field_to_json(const std::optional<T>& value, FieldTag) {
    if (!value) return nullptr;
    return field_to_json(*value, FieldTag{});
}
template <class T>
ordered_json field_to_json(const std::vector<T>& values, FieldTag) {
    ordered_json out = ordered_json::array();
    for (const T& v : values) out.push_back(field_to_json(v, FieldTag{}));
    return out;
}

template <class T>
bool field_equal(const T& a, const T& b, FieldTag) {
    if constexpr (Record<T>)
        return fields_equal(a, b);
    else
        return a == b;
}
template <class T>
bool field_equal(const std::optional<T>& a, const std::optional<T>& b, FieldTag) {
    if (a.has_value() != b.has_value()) return false;
    return !a || field_equal(*a, *b, FieldTag{});
}
template <class T>
bool field_equal(const std::vector<T>& a, const std::vector<T>& b, FieldTag) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!field_equal(a[i], b[i], FieldTag{})) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The generic functions.

// The record as a JSON object: every field under its name, in field order.
template <Record R>
ordered_json to_json(const R& record) {
    ordered_json out = ordered_json::object();
    visit_fields(record, [&out](const char* name, const auto& field) { out[name] = field_to_json(field, FieldTag{}); });
    return out;
}

// Tolerant update of record from a JSON object, key by key in file order:
// keys that name no field are ignored; a nested record takes an object
// recursively and ignores anything else; a plain field takes the value
// converted to its kind and keeps its current value when that fails. A
// non-object leaves the record unchanged.
template <Record R>
void _apply(R& record, const ordered_json& object) {
    if (!object.is_object()) return;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const ordered_json& value = it.value();
        visit_fields(record, [&](const char* name, auto& field) {
            if (key == name) field_from_json(field, value, FieldTag{});
        });
    }
}

// Field-by-field equality through the per-kind field_equal. On a difference,
// first_difference (if given) is set to the dotted name of the first field
// that differs, e.g. "layout.text.year".
template <Record R>
bool fields_equal(const R& a, const R& b, std::string* first_difference) {
    std::vector<const void*> fields_of_b;
    visit_fields(b, [&](const char*, const auto& field) { fields_of_b.push_back(&field); });
    std::size_t index = 0;
    bool equal = true;
    visit_fields(a, [&](const char* name, const auto& field) {
        using F = std::remove_cvref_t<decltype(field)>;
        const F& other = *static_cast<const F*>(fields_of_b[index++]);
        if (!equal) return;
        if constexpr (Record<F>) {
            std::string inner;
            if (!fields_equal(field, other, &inner)) {
                equal = false;
                if (first_difference) *first_difference = std::string(name) + "." + inner;
            }
        } else if (!field_equal(field, other, FieldTag{})) {
            equal = false;
            if (first_difference) *first_difference = name;
        }
    });
    return equal;
}

// ---------------------------------------------------------------------------
// JSON files. They are read with parse_json / parse_json_object
// (core/base/json_reader.h).

// The text of a JSON file: two-space indentation, everything outside ASCII
// written as \u escapes, and a final line break.
QByteArray dump_json_file_text(const ordered_json& value);

}  // namespace bc
