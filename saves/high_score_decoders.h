// The four games whose score RAM is understood: where the table lives, how to tell it is ready,
// and how to turn its bytes into ranked scores while rejecting anything that is not a table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct score_ram_range {
    uint64_t address;
    uint64_t length;
    uint8_t first_byte;
    uint8_t last_byte;
};

struct high_score_entry {
    uint64_t score = 0;
    std::string name;
};

struct high_score_value {
    std::string label;
    uint64_t value = 0;
};

struct high_score_table {
    std::string title;
    std::vector<high_score_entry> entries;
    std::vector<high_score_value> values;
};

using high_score_decode_fn = bool (*)(std::span<const uint8_t> bytes, high_score_table& table,
                                      std::string& message);

struct high_score_decoder {
    const char* display_name;
    const score_ram_range* ranges;
    uint64_t range_count;
    high_score_decode_fn decode;

    std::span<const score_ram_range> range_list() const { return {ranges, static_cast<size_t>(range_count)}; }
    uint64_t total_bytes() const;
};

const high_score_decoder* find_high_score_decoder(std::string_view set_name);
bool has_high_score_decoder(std::string_view set_name);
bool decode_high_scores(std::string_view set_name, std::span<const uint8_t> bytes, high_score_table& table,
                        std::string* message);

bool decode_gng_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message);
bool decode_shinobi_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message);
bool decode_mooncrst_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message);
bool decode_phoenix_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message);

// Packed BCD, most significant byte first; false on any byte that is not two decimal digits.
bool read_bcd(std::span<const uint8_t> bytes, uint64_t& value);
