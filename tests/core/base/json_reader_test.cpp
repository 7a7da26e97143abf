#include "core/base/json_reader.h"

#include <string>

#include "tests/support/test_support.h"

namespace bc {
namespace {

// nlohmann's own reader with the same depth limit and the same messages: what
// parse_json must give for every text, only faster on objects of many keys.
struct Reference {
    std::optional<ordered_json> value;
    QString error;
};

Reference nlohmann_reads(const QByteArray& bytes) {
    struct TooDeep {};
    const auto depth_guard = [](int depth, ordered_json::parse_event_t event, ordered_json&) {
        if ((event == ordered_json::parse_event_t::object_start || event == ordered_json::parse_event_t::array_start) &&
            depth >= JSON_MAX_DEPTH)
            throw TooDeep{};
        return true;
    };
    try {
        return {ordered_json::parse(bytes.constBegin(), bytes.constEnd(), depth_guard, true, false), {}};
    } catch (const TooDeep&) {
        return {std::nullopt, QStringLiteral("The data is nested deeper than %1 levels.").arg(JSON_MAX_DEPTH)};
    } catch (const ordered_json::exception& e) {
        // Without the "[json.exception.parse_error.101] " in front.
        const std::string what = e.what();
        const std::size_t end = what.find("] ");
        return {std::nullopt, QString::fromStdString(end == std::string::npos ? what : what.substr(end + 2))};
    }
}

// An object of n distinct keys, then some of them again with new values: past
// the size from which large objects are indexed.
QByteArray many_keys(int n) {
    QByteArray text = "{";
    for (int i = 0; i < n; ++i) text += "\"k" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ", ";
    text += "\"k0\": \"again\", \"k" + QByteArray::number(n / 2) + "\": {\"inner\": [1]}, \"k0\": null, \"last\": 1}";
    return text;
}

QByteArray nested_objects(int levels) {
    QByteArray text;
    for (int i = 0; i < levels; ++i) text += "{\"a\": ";
    text += "1";
    return text + QByteArray(levels, '}');
}

TEST(JsonReader, AgreesWithTheLibrarysOwnReader) {
    const QByteArray cases[] = {
        // Read.
        "{\"a\": {\"b\": [1, 2.5, \"x\", null, true]}, \"a\": 2, \"c\": {}}",  // a repeated key
        "\xef\xbb\xbf{\"z\": 1, \"a\": 2}",                                    // byte-order mark
        " \t\r\n[] ", "5", "\"text\"", "null",
        "[18446744073709551615, -9223372036854775808, 1e-300, -0.0, 0.1, 12345678901234567890]",
        "[\"\\u00e9\\ud83d\\ude00\\u0000\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"Zo\xc3\xab\"]", many_keys(31), many_keys(32),
        many_keys(2000), QByteArray(JSON_MAX_DEPTH, '[') + QByteArray(JSON_MAX_DEPTH, ']'),
        nested_objects(JSON_MAX_DEPTH),
        // Refused.
        "", "{",
        "{\"source\": \"\xff\xfe\"}",    // not UTF-8
        "{\"a\": \"\xc0\xaf\"}",         // overlong UTF-8
        "{\"a\": \"\\ud800\"}",          // lone surrogate escape
        "{\"a\": \"tab\there\"}",        // control character in a string
        "{\"source\": \"a\"} trailing",  // more after the object
        "{} // note",                    // comments are not JSON
        "{\"a\": 1e999}",                // number out of range
        "{\"a\": [1, 2,]}", "{\"a\" 1}", "[1 2]", "tru", "\"unterminated",
        QByteArray(100000, '['),                                                    // nested far too deep
        QByteArray(JSON_MAX_DEPTH + 1, '[') + QByteArray(JSON_MAX_DEPTH + 1, ']'),  // one level too deep
        nested_objects(JSON_MAX_DEPTH + 1),
        "\xef\xbb\xbf"
        "{\"format\": 1,}",         // byte-order mark, then damage
        many_keys(100).chopped(1),  // a large object cut short
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(60).toStdString());
        const Reference want = nlohmann_reads(bytes);
        QString error;
        const std::optional<ordered_json> got = parse_json(bytes, &error);
        ASSERT_EQ(got.has_value(), want.value.has_value()) << error.toStdString();
        EXPECT_EQ(error, want.error);
        if (!got) continue;
        EXPECT_EQ(*got, *want.value);  // ordered: the same keys in the same order
        EXPECT_EQ(got->dump(), want.value->dump());
    }
}

TEST(JsonReader, RefusesBadInputWithoutThrowing) {
    const auto nested = [](int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
    struct Case {
        const char* label;
        QByteArray bytes;
        bool json;    // parse_json accepts it
        bool object;  // parse_json_object accepts it
    };
    const Case cases[] = {
        {"object", "{\"a\": [1, {\"b\": null}]}", true, true},
        {"byte-order mark", "\xef\xbb\xbf{}", true, true},
        {"array top level", "[1, 2]", true, false},
        {"number top level", "5", true, false},
        {"empty", "", false, false},
        {"truncated", "{\"a\": ", false, false},
        {"trailing text", "{} x", false, false},
        {"invalid UTF-8 in a string", "{\"a\": \"\xff\xfe\"}", false, false},
        {"overlong UTF-8", "{\"a\": \"\xc0\xaf\"}", false, false},
        {"lone surrogate escape", "{\"a\": \"\\ud800\"}", false, false},
        {"comment", "{} // note", false, false},
        {"nesting at the limit", nested(JSON_MAX_DEPTH), true, false},
        {"nesting past the limit", nested(JSON_MAX_DEPTH + 1), false, false},
        {"very deep nesting", QByteArray(1'000'000, '['), false, false},
        {"very deep objects", QByteArray(400'000, ' ').replace(" ", "{\"a\":"), false, false},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<ordered_json> value = parse_json(c.bytes, &error);
        EXPECT_EQ(value.has_value(), c.json) << c.label;
        EXPECT_EQ(error.isEmpty(), c.json) << c.label << ": " << error.toStdString();
        QString object_error;
        EXPECT_EQ(parse_json_object(c.bytes, &object_error).has_value(), c.object) << c.label;
        EXPECT_EQ(object_error.isEmpty(), c.object) << c.label;
    }
}

TEST(JsonReader, Members) {
    const ordered_json object = ordered_json::parse(R"({"a": 1, "b": null, "c": {"a": 2}})");
    ASSERT_NE(json_member(object, "a"), nullptr);
    EXPECT_EQ(*json_member(object, "a"), 1);
    ASSERT_NE(json_member(object, "b"), nullptr);
    EXPECT_TRUE(json_member(object, "b")->is_null());
    EXPECT_EQ(*json_member(*json_member(object, "c"), "a"), 2);
    EXPECT_EQ(json_member(object, "missing"), nullptr);
    for (const char* other : {"[1, 2]", "\"a\"", "null", "7"})
        EXPECT_EQ(json_member(ordered_json::parse(other), "a"), nullptr) << other;
}

}  // namespace
}  // namespace bc
