/*
 * Converts between plain C++ values and the typed JSON wrappers of Firestore, such as
 * {"stringValue": "x"}, and shapes names and ids for use in documents. Readers take whatever the
 * service sent and give a fallback or an empty result when the shape is wrong, so callers can
 * chain parse_json_object, document_field and a reader without checks between. The builders make
 * the same wrappers for request bodies. Nothing here keeps state between calls.
 */
#include "net/firestore_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

using nlohmann::json;

json parse_json_object(std::string_view text)
{
    // The last argument turns exceptions off: bad text gives a discarded value, which is not an
    // object. Valid JSON of another kind, such as [1], becomes {} as well.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    return value.is_object() ? value : json::object();
}

// Invalid UTF-8 is written as the replacement character; the default handler would throw on it.
std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Returns the field's typed wrapper, or null when any level is absent or of the wrong kind. The
// read_firestore functions treat null as a missing value.
json document_field(const json& document, const std::string& field)
{
    if (!document.is_object()) return nullptr;
    auto fields = document.find("fields");
    if (fields == document.end() || !fields->is_object()) return nullptr;
    auto member = fields->find(field);
    if (member == fields->end() || !member->is_object()) return nullptr;
    return *member;
}

std::string json_string_member(const json& object, const std::string& member)
{
    if (!object.is_object()) return {};
    auto found = object.find(member);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string read_firestore_string(const json& value, const std::string& fallback)
{
    if (!value.is_object()) return fallback;
    auto found = value.find("stringValue");
    return found != value.end() && found->is_string() ? found->get<std::string>() : fallback;
}

namespace {

// strtoll's reading: leading white space, an optional sign, then digits up to the first other byte.
bool read_decimal(std::string_view text, int64_t& out)
{
    // For " -42x" this skips the space, notes the sign, takes the digits 42 and ignores the x. A
    // lone "-" has no digits and returns false.
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::size_t digits_end = at;
    while (digits_end < text.size() && text[digits_end] >= '0' && text[digits_end] <= '9') ++digits_end;
    if (digits_end == at) return false;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + digits_end, magnitude);
    (void)end;
    // The negative side reaches one further, to 9223372036854775808. On overflow from_chars leaves
    // magnitude at 0, so the error has to be tested as well as the size.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    if (error == std::errc::result_out_of_range || magnitude > limit) magnitude = limit;  // strtoll clamps too
    // Negating while unsigned keeps the lowest int64 value from overflowing.
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

int64_t clamp_double(double number, int64_t fallback)
{
    // NaN would pass both range tests below, and casting it to an integer is undefined.
    if (std::isnan(number)) return fallback;
    // 2^63 is the first double past the signed range.
    if (number >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (number <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(number);
}

} // namespace

int64_t read_firestore_number(const json& value, int64_t fallback)
{
    if (!value.is_object()) return fallback;
    auto integer = value.find("integerValue");
    if (integer != value.end()) {
        // Firestore's JSON carries 64-bit integers as strings; bare numbers are accepted below
        // too. An unreadable string gives the fallback without a look at doubleValue.
        if (integer->is_string()) {
            int64_t number = 0;
            return read_decimal(integer->get_ref<const std::string&>(), number) ? number : fallback;
        }
        // Must come before the is_number_integer test, which is true for unsigned numbers as well
        // and would let one above the int64 maximum wrap negative.
        if (integer->is_number_unsigned()) {
            const uint64_t number = integer->get<uint64_t>();
            return number > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(number);
        }
        if (integer->is_number_integer()) return integer->get<int64_t>();
    }
    auto real = value.find("doubleValue");
    if (real != value.end() && real->is_number()) return clamp_double(real->get<double>(), fallback);
    return fallback;
}

// Reads "1970-01-02T00:00:10Z" as 86410. Whatever follows the seconds, such as a fraction or a
// zone, is ignored and the time is taken as UTC.
int64_t read_firestore_timestamp(const json& value, int64_t fallback)
{
    if (!value.is_object()) return fallback;
    auto found = value.find("timestampValue");
    if (found == value.end() || !found->is_string()) return fallback;
    const std::string& text = found->get_ref<const std::string&>();
    // "%d-%d-%dT%d:%d:%d": six numbers, each optionally signed, with those separators between.
    int parts[6] = {};
    const char separators[5] = {'-', '-', 'T', ':', ':'};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 6; ++i) {
        while (at < end && std::isspace(static_cast<unsigned char>(*at))) ++at;
        // from_chars accepts a minus sign but not a plus, so the plus is skipped by hand.
        if (at < end && *at == '+') ++at;
        auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc()) return fallback;
        at = next;
        if (i < 5) {
            if (at >= end || *at != separators[i]) return fallback;
            ++at;
        }
    }
    // The calendar counts years from 1900 and months from 0 in ints: a number past that is no time.
    if (parts[0] < std::numeric_limits<int>::min() + 1900 || parts[1] == std::numeric_limits<int>::min())
        return fallback;
    std::tm calendar{};
    calendar.tm_year = parts[0] - 1900;
    calendar.tm_mon = parts[1] - 1;
    calendar.tm_mday = parts[2];
    calendar.tm_hour = parts[3];
    calendar.tm_min = parts[4];
    calendar.tm_sec = parts[5];
    // timegm reads the fields as UTC, where mktime would apply the local zone. It also carries
    // over out-of-range fields, so month 13 becomes January of the next year.
    return static_cast<int64_t>(timegm(&calendar));
}

std::vector<std::string> read_firestore_string_array(const json& value)
{
    std::vector<std::string> texts;
    if (!value.is_object()) return texts;
    auto array = value.find("arrayValue");
    if (array == value.end() || !array->is_object()) return texts;
    auto values = array->find("values");
    if (values == array->end() || !values->is_array()) return texts;
    // An element that is not a string becomes an empty one, so positions in the result match the
    // array.
    for (const json& element : *values) texts.push_back(read_firestore_string(element, ""));
    return texts;
}

json firestore_string(const std::string& text) { return json{{"stringValue", text}}; }
json firestore_integer(int64_t number) { return json{{"integerValue", std::to_string(number)}}; }
json firestore_boolean(bool flag) { return json{{"booleanValue", flag}}; }

json firestore_timestamp(int64_t seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    // This text stays in place if gmtime_r cannot represent the time.
    char text[40] = "1970-01-01T00:00:00Z";
    if (gmtime_r(&when, &calendar)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &calendar);
    return json{{"timestampValue", std::string(text)}};
}

json firestore_string_array(const std::vector<std::string>& texts)
{
    json values = json::array();
    for (const std::string& text : texts) values.push_back(firestore_string(text));
    return json{{"arrayValue", json{{"values", std::move(values)}}}};
}

json firestore_map(json&& fields) { return json{{"mapValue", json{{"fields", std::move(fields)}}}}; }

// Keeps ASCII letters, lowered, and digits, up to 32 of them. "Zoë 99!" gives "zo99", different
// names can share a key, and a name with none of these characters gives an empty one, which
// callers must check.
std::string handle_key(std::string_view display_name)
{
    std::string key;
    for (char c : display_name) {
        if (key.size() == 32) break;
        if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

std::string friendship_id(const std::string& a, const std::string& b)
{
    // Sorting the two ids gives both sides the same document: ("b", "a") and ("a", "b") both yield
    // "a_b".
    return a < b ? a + "_" + b : b + "_" + a;
}

std::string add_new_names(const std::vector<std::string>& names, std::set<std::string>& seen, bool want_first)
{
    std::string first;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        // The insert comes first in the condition so that names are recorded even when no first
        // one is wanted. With "a" already seen, the names a, b, c return "b" and leave all three
        // in the set.
        if (seen.insert(name).second && want_first && first.empty()) first = name;
    }
    return first;
}

namespace {
// UTF-8 continuation bytes have the bit pattern 10xxxxxx; any other byte starts a character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

std::string cut_utf8_bytes(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes) return std::string(text);
    // text[end] is the first byte to be cut. If it continues a character, the cut moves back to
    // that character's start: "aé" is 3 bytes, and a limit of 2 gives "a", not half of the é.
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(text[end])) --end;
    return std::string(text.substr(0, end));
}

std::string cut_utf8_points(std::string_view text, std::size_t max_points)
{
    std::size_t points = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (is_continuation(text[at])) continue;
        // Stops at the start of the first character past the limit, so the last one kept has all
        // its bytes: "aéb" with a limit of 2 is cut at byte 3, giving "aé".
        if (points == max_points) return std::string(text.substr(0, at));
        ++points;
    }
    return std::string(text);
}
