/*
 * Checks how settings records are read from JSON, written to JSON and compared field by field. The
 * usual path is to start from a default record, let _apply overlay a JSON object on it, then
 * examine the result through to_json or fields_equal. The expectations set one rule for bad input:
 * a value that does not fit an int, float, text or section field leaves that field as it was,
 * without an error. A small record declared here goes through the same functions to show that a
 * type from outside the settings can join in by supplying its own visitor and readers.
 */
#include "core/base/record_fields.h"

#include <QString>

#include "core/project/settings.h"
#include "tests/support/test_support.h"

// A record of another module's kind, described after the header was included:
// it holds an optional and a list, whose reader is supplied here, and a nested
// settings record.
namespace bc {

struct SampleSeat {
    QString name;
    std::optional<int> row;
    std::vector<FrameSettings> frames;
    LogoSettings logo;
};

// The names given here are both the JSON keys and the names fields_equal reports. The order of the
// calls is the order of the keys in the written text, which a test below compares literally, so
// reordering them changes the output.
template <RecordOf<SampleSeat> R, class V>
void visit_fields(R& r, V&& v) {
    v("name", r.name);
    v("row", r.row);
    v("frames", r.frames);
    v("logo", r.logo);
}

// Null empties the field, and so does a value for which json_to_int returns nothing, since its
// result is assigned as it is. A plain int field would keep its old value instead.
inline void field_from_json(std::optional<int>& field, const ordered_json& value, FieldTag) {
    field = value.is_null() ? std::nullopt : json_to_int(value);
}

// Anything but an array leaves the list alone, while an array replaces it entirely, so [] empties
// it. Elements that are not objects are dropped, so the result can be shorter than the input:
// [{"width_pct": 2}, 5] gives one frame.
inline void field_from_json(std::vector<FrameSettings>& field, const ordered_json& value, FieldTag) {
    if (!value.is_array()) return;
    field.clear();
    for (const ordered_json& element : value) {
        if (!element.is_object()) continue;
        // A new default frame for each element, so keys missing from one element take the defaults
        // and not the values of the element before.
        FrameSettings frame;
        _apply(frame, element);
        field.push_back(frame);
    }
}

}  // namespace bc

namespace bc {
namespace {

ordered_json js(const char* text) { return ordered_json::parse(text); }

// One value applied to one field of a default CropSettings, and what the field
// holds afterwards (as JSON, so every kind fits one table).
struct ConversionCase {
    const char* field;
    // Both this and the expected value are JSON text, so a string needs its own inner quotes: "12"
    // is a number here and "\"12\"" is a string.
    const char* value;
    const char* expected;
};

TEST(Apply, ConvertsEachValueToTheKindOfItsField) {
    // Numbers with a fraction are cut towards zero (-2.5 gives -2), but a string must spell a
    // whole number, so "12.0" keeps 1400. The int range is a hard limit: -2147483648 is taken,
    // 3000000000 is not.
    const ConversionCase cases[] = {
        // int field, default 1400
        {"out_height", "12", "12"},
        {"out_height", "12.9", "12"},
        {"out_height", "-2.5", "-2"},
        {"out_height", "true", "1"},
        {"out_height", "false", "0"},
        {"out_height", "\"12\"", "12"},
        {"out_height", "\" -7 \"", "-7"},
        {"out_height", "\"+3\"", "3"},
        {"out_height", "\"12.0\"", "1400"},
        {"out_height", "\"abc\"", "1400"},
        {"out_height", "\"\"", "1400"},
        {"out_height", "\"1 2\"", "1400"},
        {"out_height", "null", "1400"},
        {"out_height", "[12]", "1400"},
        {"out_height", "{}", "1400"},
        {"out_height", "1e20", "1400"},
        {"out_height", "3000000000", "1400"},
        {"out_height", "\"99999999999\"", "1400"},
        {"out_height", "-2147483648", "-2147483648"},
        // float field, default 0.8
        {"aspect", "1.5", "1.5"},
        {"aspect", "2", "2.0"},
        {"aspect", "true", "1.0"},
        {"aspect", "false", "0.0"},
        {"aspect", "\"2.5\"", "2.5"},
        {"aspect", "\" 1e-2 \"", "0.01"},
        {"aspect", "\"abc\"", "0.8"},
        {"aspect", "\"nan\"", "0.8"},
        {"aspect", "\"inf\"", "0.8"},
        {"aspect", "null", "0.8"},
        {"aspect", "[]", "0.8"},
        {"aspect", "{\"a\": 1}", "0.8"},
        // text field, default "auto"
        {"detector", "\"haar\"", "\"haar\""},
        {"detector", "\"\"", "\"\""},
        {"detector", "2025", "\"2025\""},
        {"detector", "2.5", "\"2.5\""},
        {"detector", "-3", "\"-3\""},
        {"detector", "2025.0", "\"2025\""},
        {"detector", "-0.0", "\"0\""},
        {"detector", "1e20", "\"1e+20\""},
        {"detector", "0.1", "\"0.1\""},
        {"detector", "true", "\"auto\""},
        {"detector", "null", "\"auto\""},
        {"detector", "[\"haar\"]", "\"auto\""},
        {"detector", "{}", "\"auto\""},
    };
    for (const ConversionCase& c : cases) {
        CropSettings crop;
        ordered_json object = ordered_json::object();
        object[c.field] = js(c.value);
        _apply(crop, object);
        EXPECT_EQ(to_json(crop)[c.field], js(c.expected)) << c.field << " given " << c.value;
        // Nothing else moves.
        ordered_json rest = to_json(crop);
        ordered_json defaults = to_json(CropSettings{});
        rest.erase(c.field);
        defaults.erase(c.field);
        EXPECT_EQ(rest, defaults) << c.field << " given " << c.value;
    }
}

// Zero, null and empty strings, arrays and objects are false. Strings count by being non-empty,
// not by their wording, so "false" and "0" are both true.
TEST(Apply, BooleanFieldsTakeTheTruthOfAnyValue) {
    const std::pair<const char*, bool> cases[] = {
        {"false", false},    {"0", false},    {"0.0", false}, {"\"\"", false},      {"[]", false},
        {"{}", false},       {"null", false}, {"true", true}, {"1", true},          {"-0.5", true},
        {"\"false\"", true}, {"\"0\"", true}, {"[0]", true},  {"{\"a\": 0}", true},
    };
    for (const auto& [value, expected] : cases) {
        // Both starting values are needed: a reader that ignored the value would still pass
        // whenever the start happened to equal the expected result.
        for (const bool start : {false, true}) {
            CropSettings crop;
            crop.align_eyes = start;
            ordered_json object = ordered_json::object();
            object["align_eyes"] = js(value);
            _apply(crop, object);
            EXPECT_EQ(crop.align_eyes, expected) << value << " starting from " << start;
        }
    }
}

TEST(Apply, SectionsTakeOnlyObjectsAndUnknownKeysAreIgnored) {
    LayoutSettings layout;
    // The four sections given a non-object keep their defaults without stopping the keys after
    // them, and conversion also works inside a nested section: 1 becomes true and "2.25" becomes
    // 2.25.
    _apply(layout, js(R"({"artboard": 5, "text": "title", "logo": null, "frame": [1],
                          "margin_pct": 3, "no_such_field": 1,
                          "labels": {"enabled": 1, "no_such_field": 2, "size_pct": "2.25"}})"));
    LayoutSettings expected;
    expected.margin_pct = 3.0;
    expected.labels.enabled = true;
    expected.labels.size_pct = 2.25;
    std::string difference;
    EXPECT_TRUE(fields_equal(layout, expected, &difference)) << difference;

    // A non-object leaves the whole record unchanged.
    for (const char* value : {"5", "[]", "null", "\"x\""}) {
        LayoutSettings untouched;
        _apply(untouched, js(value));
        EXPECT_TRUE(fields_equal(untouched, LayoutSettings{})) << value;
    }
}

TEST(FieldsEqual, NamesTheFirstFieldThatDiffers) {
    AppSettings a;
    AppSettings b;
    std::string difference;
    EXPECT_TRUE(fields_equal(a, b, &difference));
    b.layout.text.year = QStringLiteral("1999");
    EXPECT_FALSE(fields_equal(a, b, &difference));
    EXPECT_EQ(difference, "layout.text.year");
    // Undoes the change of year. With two differing fields, the name reported would depend on the
    // order in which they are visited.
    b = a;
    b.ui_shell = QStringLiteral("other");
    EXPECT_FALSE(fields_equal(a, b, &difference));
    EXPECT_EQ(difference, "ui_shell");
}

TEST(RecordFields, OtherModulesDescribeTheirOwnRecordsAndKinds) {
    SampleSeat seat;
    seat.name = QStringLiteral("Zo\u00eb");
    seat.row = 3;
    seat.frames.resize(2);
    // Only the second frame departs from the defaults, so a lost or swapped element shows up in
    // the comparison.
    seat.frames[1].width_pct = 1.25;
    seat.logo.enabled = true;

    const ordered_json written = to_json(seat);
    EXPECT_EQ(written.dump(),
              R"({"name":"Zoë","row":3,"frames":[{"enabled":false,"width_pct":0.6,"radius_pct":0.0,)"
              R"("color":"#ffffff"},{"enabled":false,"width_pct":1.25,"radius_pct":0.0,"color":"#ffffff"}],)"
              R"("logo":{"enabled":true,"path":"","width_pct":12.0,"anchor":"top-right",)"
              R"("offset_x_pct":0.0,"offset_y_pct":0.0}})");

    SampleSeat read;
    _apply(read, written);
    std::string difference;
    EXPECT_TRUE(fields_equal(read, seat, &difference)) << difference;

    read.frames[1].width_pct = 2.0;
    EXPECT_FALSE(fields_equal(read, seat, &difference));
    // A list is compared as one field, so the name stops at the list and gives neither the index
    // nor the inner field.
    EXPECT_EQ(difference, "frames");

    // The empty optional is written as null and read back as empty.
    seat.row.reset();
    EXPECT_TRUE(to_json(seat)["row"].is_null());
    // Here read.row still holds 3 from the earlier read, so finding it empty shows that null
    // overwrites a value.
    _apply(read, to_json(seat));
    EXPECT_FALSE(read.row.has_value());
}

TEST(JsonFiles, DumpIsIndentedAsciiWithAFinalLineBreak) {
    ordered_json value = ordered_json::object();
    // The second character lies above U+FFFF, so its ASCII form takes a surrogate pair: 0x1F600
    // less 0x10000 is 0xF600, whose upper and lower ten bits give d83d and de00.
    value["b"] = "\u00e9 \U0001F600 \u2014";
    value["a"] = ordered_json::array({1, 2.5});
    value["c"] = ordered_json::object();
    EXPECT_EQ(dump_json_file_text(value), QByteArray("{\n"
                                                     "  \"b\": \"\\u00e9 \\ud83d\\ude00 \\u2014\",\n"
                                                     "  \"a\": [\n"
                                                     "    1,\n"
                                                     "    2.5\n"
                                                     "  ],\n"
                                                     "  \"c\": {}\n"
                                                     "}\n"));
    const std::optional<ordered_json> back = parse_json_object(dump_json_file_text(value));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
}

}  // namespace
}  // namespace bc
