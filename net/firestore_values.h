// The codec between Firestore REST value objects ({"stringValue": ...} and friends) and plain
// strings, numbers and times, the document-key helpers, and the no-throw JSON read and write that
// every service answer goes through. Decoders never fail: anything unexpected gives the default.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// An answer that does not parse, or is not an object, reads as an empty object.
nlohmann::json parse_json_object(std::string_view text);
// Compact, keys in ascending byte order, invalid UTF-8 replaced rather than thrown.
std::string dump_json(const nlohmann::json& value);

// The field's value object, or null when absent or not an object.
nlohmann::json document_field(const nlohmann::json& document, const std::string& field);
std::string read_firestore_string(const nlohmann::json& value, const std::string& fallback);
int64_t read_firestore_number(const nlohmann::json& value, int64_t fallback);
int64_t read_firestore_timestamp(const nlohmann::json& value, int64_t fallback);
std::vector<std::string> read_firestore_string_array(const nlohmann::json& value);
// Works on any JSON: the member's text when it is a string, else empty.
std::string json_string_member(const nlohmann::json& object, const std::string& member);

nlohmann::json firestore_string(const std::string& text);
nlohmann::json firestore_integer(int64_t number);
nlohmann::json firestore_boolean(bool flag);
nlohmann::json firestore_timestamp(int64_t seconds);
nlohmann::json firestore_string_array(const std::vector<std::string>& texts);
nlohmann::json firestore_map(nlohmann::json&& fields);

// Lower-case ASCII letters and digits of the name, at most 32.
std::string handle_key(std::string_view display_name);
// The smaller uid, "_", the larger: the same whichever of the two asks.
std::string friendship_id(const std::string& a, const std::string& b);
// Inserts every non-empty name; with `want_first`, the first one that was new (else empty).
std::string add_new_names(const std::vector<std::string>& names, std::set<std::string>& seen, bool want_first);

// The longest prefix of at most `max_bytes` bytes that ends on a UTF-8 code-point boundary.
std::string cut_utf8_bytes(std::string_view text, std::size_t max_bytes);
// The first `max_points` code points.
std::string cut_utf8_points(std::string_view text, std::size_t max_points);
