/*
 * Checks the conversions between Firestore's REST value JSON and plain C++ values, and the JSON,
 * key and UTF-8 helpers declared with them. Readers are given a default and return it when the
 * wrapper or the type inside is wrong, so the defaults here differ from what good input yields.
 * Writers are compared as dumped text, which pins member names as well as values. The tests share
 * no state and need no network.
 */
#include "net/firestore_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using nlohmann::json;

TEST(firestore_values, numbers_read_with_their_defaults)
{
    struct number_case {
        const char* value;
        int64_t expected;
    };
    // Text is read from its leading number: blanks are skipped and a tail is dropped, so "
    // -17xyz" is -17. Values past the int64 range stop at its end instead of wrapping, and doubles
    // are cut toward zero, so -2.9 is -2.
    const number_case cases[] = {
        {R"({"integerValue":"42"})", 42},
        {R"({"integerValue":"  -17xyz"})", -17},
        {R"({"integerValue":"x"})", 99},
        {R"({"integerValue":""})", 99},
        {R"({"integerValue":"99999999999999999999"})", std::numeric_limits<int64_t>::max()},
        {R"({"integerValue":-5})", -5},
        {R"({"integerValue":18446744073709551615})", std::numeric_limits<int64_t>::max()},
        {R"({"doubleValue":2.9})", 2},
        {R"({"doubleValue":-2.9})", -2},
        {R"({"doubleValue":1e300})", std::numeric_limits<int64_t>::max()},
        {R"({"doubleValue":-1e300})", std::numeric_limits<int64_t>::min()},
        {R"({"doubleValue":"3"})", 99},
        {R"({"stringValue":"5"})", 99},
        {R"(7)", 99},
    };
    // 99 is the default, so a case expecting 99 is one whose value is refused.
    for (const number_case& c : cases) EXPECT_EQ(read_firestore_number(json::parse(c.value), 99), c.expected) << c.value;
}

TEST(firestore_values, strings_arrays_and_fields_fall_back_quietly)
{
    EXPECT_EQ(read_firestore_string(json::parse(R"({"stringValue":"a"})"), "d"), "a");
    EXPECT_EQ(read_firestore_string(json::parse(R"({"stringValue":5})"), "d"), "d");
    // nullptr becomes a JSON null, which is what document_field gives for an absent field, so its
    // result can go straight into a reader.
    EXPECT_EQ(read_firestore_string(nullptr, "d"), "d");

    const json array = firestore_string_array({});
    EXPECT_EQ(dump_json(array), R"({"arrayValue":{"values":[]}})");
    EXPECT_TRUE(read_firestore_string_array(json::parse(R"({"arrayValue":{}})")).empty());
    // An element that is not a string keeps its place as "", so positions still match the source
    // array.
    EXPECT_EQ(read_firestore_string_array(json::parse(R"({"arrayValue":{"values":[{"stringValue":"a"},{"integerValue":"1"}]}})")),
              (std::vector<std::string>{"a", ""}));

    // "flat" holds a bare 3 where a typed object belongs, and reads as null just as an absent
    // field does.
    const json document = json::parse(R"({"fields":{"name":{"stringValue":"n"},"flat":3}})");
    EXPECT_EQ(read_firestore_string(document_field(document, "name"), ""), "n");
    EXPECT_TRUE(document_field(document, "flat").is_null());
    EXPECT_TRUE(document_field(document, "none").is_null());
    EXPECT_TRUE(document_field(json::array(), "name").is_null());
    EXPECT_EQ(json_string_member(json::parse(R"({"a":"x","b":1})"), "a"), "x");
    EXPECT_EQ(json_string_member(json::parse(R"({"a":"x","b":1})"), "b"), "");
}

TEST(firestore_values, timestamps_are_whole_utc_seconds)
{
    EXPECT_EQ(dump_json(firestore_timestamp(0)), R"({"timestampValue":"1970-01-01T00:00:00Z"})");
    EXPECT_EQ(read_firestore_timestamp(firestore_timestamp(0), 5), 0);
    EXPECT_EQ(read_firestore_timestamp(firestore_timestamp(1'700'000'000), 5), 1'700'000'000);
    // The fraction after the seconds is dropped.
    EXPECT_EQ(read_firestore_timestamp(json::parse(R"({"timestampValue":"2023-11-14T22:13:20.123456Z"})"), 5),
              1'700'000'000);
    EXPECT_EQ(read_firestore_timestamp(json::parse(R"({"timestampValue":"2023-11-14T22:13"})"), 5), 5);
    EXPECT_EQ(read_firestore_timestamp(json::parse(R"({"timestampValue":"soon"})"), 5), 5);
    EXPECT_EQ(read_firestore_timestamp(json::parse(R"({"timestampValue":12})"), 5), 5);
    // A year or month whose calendar field cannot hold it is no time.
    EXPECT_EQ(read_firestore_timestamp(json::parse(R"({"timestampValue":"-2147483648-01-01T00:00:00Z"})"), 5), 5);
    // The month here is the lowest int. Counted from 0, as std::tm does, it would need one less,
    // which overflows.
    EXPECT_EQ(read_firestore_timestamp(json::parse(R"({"timestampValue":"2024--2147483648-01T00:00:00Z"})"), 5), 5);
}

TEST(firestore_values, writers_build_the_rest_shapes)
{
    EXPECT_EQ(dump_json(firestore_integer(-12)), R"({"integerValue":"-12"})");
    EXPECT_EQ(dump_json(firestore_boolean(true)), R"({"booleanValue":true})");
    // Put in as b, a and dumped as a, b: nlohmann's json keeps object keys sorted.
    EXPECT_EQ(dump_json(firestore_map(json{{"b", firestore_string("x")}, {"a", firestore_integer(1)}})),
              R"({"mapValue":{"fields":{"a":{"integerValue":"1"},"b":{"stringValue":"x"}}}})");
}

TEST(firestore_values, json_never_throws_either_way)
{
    EXPECT_EQ(parse_json_object("{not json"), json::object());
    EXPECT_EQ(parse_json_object("[1,2]"), json::object());
    EXPECT_EQ(parse_json_object(""), json::object());
    // The byte FF never occurs in UTF-8, and nlohmann's dump throws on it by default; here it
    // becomes U+FFFD, the bytes EF BF BD. The literals are split so that the b is not read as
    // another hex digit.
    EXPECT_EQ(dump_json(json{{"n", std::string("a\xff" "b")}}), "{\"n\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(firestore_values, keys_for_handles_friendships_and_seen_names)
{
    EXPECT_EQ(handle_key("Ann-Marie O'Neil 2"), "annmarieoneil2");
    EXPECT_EQ(handle_key("!!! ..."), "");
    EXPECT_EQ(handle_key("Zoë"), "zo");
    EXPECT_EQ(handle_key(std::string(40, 'A')), std::string(32, 'a'));
    // The smaller id goes first, so both friends arrive at the same key.
    EXPECT_EQ(friendship_id("b", "a"), "a_b");
    EXPECT_EQ(friendship_id("a", "b"), "a_b");
    EXPECT_EQ(friendship_id("ab", "a"), "a_ab");

    std::set<std::string> seen{"x"};
    // x is known and "" is skipped, so y is returned; z is not reported but still counts as seen.
    EXPECT_EQ(add_new_names({"x", "", "y", "z"}, seen, true), "y");
    EXPECT_EQ(seen, (std::set<std::string>{"x", "y", "z"}));
    EXPECT_EQ(add_new_names({"x", "y"}, seen, true), "");
    // With false nothing is returned, yet w is recorded.
    EXPECT_EQ(add_new_names({"w"}, seen, false), "");
    EXPECT_TRUE(seen.count("w"));
}

TEST(firestore_values, utf8_cuts_stay_on_code_points)
{
    const std::string name = std::string(31, 'a') + "\xC3\xA9" + "z";  // 31 + 2-byte é + z
    // The é takes bytes 32 and 33, so a cut at 32 would split it; the result falls back to 31
    // bytes.
    EXPECT_EQ(cut_utf8_bytes(name, 32), std::string(31, 'a'));
    EXPECT_EQ(cut_utf8_bytes("short", 32), "short");
    std::string points;
    for (int i = 0; i < 70; ++i) points += "\xC3\xA9";
    // 63 code points of 2 bytes each are 126 bytes.
    EXPECT_EQ(cut_utf8_points(points, 63).size(), 126u);
    EXPECT_EQ(cut_utf8_points("abc", 63), "abc");
}

} // namespace
