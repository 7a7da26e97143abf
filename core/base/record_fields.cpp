/*
 * Converts parsed JSON values to truth values, ints, doubles and text by one set of lenient rules,
 * and renders JSON as text for messages and files. Each json_to_ converter switches on the stored
 * type and returns nullopt for what it cannot convert, which is how the header's field_from_json
 * overloads know to keep a field's current value. json_truth has no such outcome: it answers for
 * every type, so a bool field is overwritten whatever the value. Nothing here holds state between
 * calls.
 */
#include "core/base/record_fields.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace bc {

using value_t = ordered_json::value_t;

bool json_truth(const ordered_json& value) {
    switch (value.type()) {
    case value_t::boolean:
        return value.get<bool>();
    case value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case value_t::number_float:
        return value.get<double>() != 0.0;  // NaN is true, as in other readers
    case value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case value_t::array:
    case value_t::object:
        return !value.empty();
    default:  // null, discarded, binary
        return false;
    }
}

namespace {

// NaN would pass both comparisons and make the cast undefined, so callers must rule it out first.
std::optional<int> int_in_range(long double v) {
    if (v < static_cast<long double>(INT_MIN) || v > static_cast<long double>(INT_MAX)) return std::nullopt;
    return static_cast<int>(v);
}

// Optional sign, then at least one ASCII digit and nothing else, after
// surrounding white space is dropped.
std::optional<int> parse_whole_number(const std::string& utf8) {
    const QString text = QString::fromStdString(utf8).trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // One above INT_MAX is let through so that "-2147483648" survives until its sign is
        // applied; int_in_range then refuses the same digits without the minus. Checking after
        // each digit also keeps magnitude far from overflowing, however long the text.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    return int_in_range(static_cast<long double>(negative ? -magnitude : magnitude));
}

}  // namespace

std::optional<int> json_to_int(const ordered_json& value) {
    switch (value.type()) {
    case value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case value_t::number_integer:
        return int_in_range(static_cast<long double>(value.get<std::int64_t>()));
    case value_t::number_unsigned:
        return int_in_range(static_cast<long double>(value.get<std::uint64_t>()));
    case value_t::number_float: {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // Truncating before the range check lets 2147483647.9 convert to 2147483647, while
        // 2147483648.0 is refused.
        return int_in_range(std::trunc(static_cast<long double>(d)));
    }
    case value_t::string:
        return parse_whole_number(value.get_ref<const std::string&>());
    default:
        return std::nullopt;
    }
}

std::optional<double> json_to_double(const ordered_json& value) {
    double d = 0.0;
    switch (value.type()) {
    case value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    case value_t::number_integer:
    case value_t::number_unsigned:
    case value_t::number_float:
        // Integers beyond 2^53 may be rounded here, since a double cannot hold them all exactly.
        d = value.get<double>();
        break;
    case value_t::string: {
        bool ok = false;
        d = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<QString> json_to_text(const ordered_json& value) {
    switch (value.type()) {
    case value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case value_t::number_integer:
    case value_t::number_unsigned:
        return QString::fromStdString(value.dump());
    case value_t::number_float: {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // A whole number is written without a fraction (2025.0 -> "2025"),
        // as long as it is exact; otherwise the shortest text that reads back.
        if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return QString::number(static_cast<long long>(d));
        // Reached by fractions and by magnitudes of 2^53 or more, where the digits of a long long
        // would suggest a precision the double lacks.
        return QString::fromStdString(value.dump());
    }
    default:
        return std::nullopt;
    }
}

QString shown_json_value(const ordered_json& value) {
    QString text;
    if (const auto t = json_to_text(value))
        text = *t;
    else
        text = QString::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    if (text.size() > 200) text = text.left(200) + QStringLiteral("…");
    return text;
}

// ---------------------------------------------------------------------------

QByteArray dump_json_file_text(const ordered_json& value) {
    std::string text = value.dump(2, ' ', true, ordered_json::error_handler_t::replace);
    text += '\n';
    return QByteArray::fromStdString(text);
}

}  // namespace bc
