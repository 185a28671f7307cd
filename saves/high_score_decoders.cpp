/*
 * Turns bytes taken from a game's score memory into a table of names and scores. Each supported
 * game pairs a list of address ranges with a decode function, found by exact set name. The
 * function expects the bytes of those ranges joined in list order, so its required size and fixed
 * offsets follow from the list, and a change to one needs a matching change to the other. A decode
 * that fails midway can leave earlier entries in the table, so only a true result makes the table
 * usable.
 */
#include "saves/high_score_decoders.h"

#include <array>

namespace {

// The second range follows the first in the joined bytes, so the four top score bytes start at
// offset 90 here and at offset 322 for Shinobi.
constexpr score_ram_range gng_ranges[] = {{0x1518, 90, 0x15, 0x72}, {0x00D0, 4, 0x00, 0x00}};
constexpr score_ram_range shinobi_ranges[] = {{0xFFFC00, 322, 0x00, 0x54}, {0xFFF010, 4, 0x00, 0x00}};
constexpr score_ram_range mooncrst_ranges[] = {{0x8042, 84, 0x00, 0x24}};

constexpr score_ram_range digit(uint64_t address) { return {address, 1, 0x20, 0x20}; }
constexpr score_ram_range bcd3(uint64_t address) { return {address, 3, 0x00, 0x00}; }

// Three groups of nine bytes: a three-byte BCD score, then six screen digits, most significant
// first. The groups therefore start at offsets 0, 9 and 18 in decode_phoenix_scores.
constexpr score_ram_range phoenix_ranges[] = {
    bcd3(0x4389),  digit(0x41E1), digit(0x41C1), digit(0x41A1), digit(0x4181), digit(0x4161), digit(0x4141),
    bcd3(0x4381),  digit(0x4301), digit(0x42E1), digit(0x42C1), digit(0x42A1), digit(0x4281), digit(0x4261),
    bcd3(0x4385),  digit(0x40C1), digit(0x40A1), digit(0x4081), digit(0x4061), digit(0x4041), digit(0x4021),
};

// N is deduced from the array, so the stored count cannot drift from the list.
template <size_t N>
constexpr high_score_decoder make(const char* name, const score_ram_range (&ranges)[N], high_score_decode_fn fn)
{
    return {name, ranges, N, fn};
}

const high_score_decoder gng_decoder = make("Ghosts'n Goblins", gng_ranges, decode_gng_scores);
const high_score_decoder shinobi_decoder = make("Shinobi", shinobi_ranges, decode_shinobi_scores);
const high_score_decoder mooncrst_decoder = make("Moon Cresta", mooncrst_ranges, decode_mooncrst_scores);
const high_score_decoder phoenix_decoder = make("Phoenix", phoenix_ranges, decode_phoenix_scores);

// Returns false in every case, so a check can set the message and leave in one statement.
bool fail(std::string& message, const char* text)
{
    message = text;
    return false;
}

void trim_trailing_spaces(std::string& text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// The record shown at the top of the screen, kept apart from the ranked table.
bool read_top_score(std::span<const uint8_t> bcd, high_score_table& table, std::string& message, const char* invalid)
{
    uint64_t top = 0;
    if (!read_bcd(bcd, top)) return fail(message, invalid);
    table.values = {{"Top score record", top}};
    return true;
}

} // namespace

uint64_t high_score_decoder::total_bytes() const
{
    // For Phoenix this gives 3 * 3 + 18 * 1 = 27, the exact size its decoder demands.
    uint64_t total = 0;
    for (const score_ram_range& range : range_list()) total += range.length;
    return total;
}

// Two decimal digits per byte, most significant byte first: 0x12 0x34 gives 12, then 12 * 100 + 34
// = 1234. An empty span reads as 0. On failure value holds the digits read so far.
bool read_bcd(std::span<const uint8_t> bytes, uint64_t& value)
{
    value = 0;
    for (uint8_t byte : bytes) {
        // From 0xA0 up the high nibble is above 9; the second test rejects such a low nibble.
        if (byte >= 0xA0 || (byte & 0x0F) > 9) return false;
        value = value * 100 + (byte >> 4) * 10 + (byte & 0x0F);
    }
    return true;
}

const high_score_decoder* find_high_score_decoder(std::string_view set_name)
{
    if (set_name == "gng") return &gng_decoder;
    if (set_name == "shinobi" || set_name == "shinobi4") return &shinobi_decoder;
    if (set_name == "mooncrst") return &mooncrst_decoder;
    if (set_name == "phoenix") return &phoenix_decoder;
    return nullptr;
}

bool has_high_score_decoder(std::string_view set_name) { return find_high_score_decoder(set_name) != nullptr; }

bool decode_high_scores(std::string_view set_name, std::span<const uint8_t> bytes, high_score_table& table,
                        std::string* message)
{
    // The Ghosts'n Goblins, Shinobi and Moon Cresta decoders append to entries, so results of an
    // earlier call must be cleared first.
    table = {};
    const high_score_decoder* decoder = find_high_score_decoder(set_name);
    if (!decoder) {
        if (message) *message = "No verified decoder is available for this game.";
        return false;
    }
    // The decoder writes its text here, so the caller's message changes only on failure and may be
    // null.
    std::string fresh;
    const bool ok = decoder->decode(bytes, table, fresh);
    if (!ok && message) *message = std::move(fresh);
    return ok;
}

bool decode_gng_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message)
{
    if (bytes.size() != 94) return fail(message, "Ghosts'n Goblins score data must be exactly 94 bytes.");
    std::array<unsigned, 10> records{};
    std::array<bool, 10> named{};
    for (unsigned rank = 0; rank < 10; ++rank) {
        // The second byte of each two-byte rank pointer is the low byte of a record's address.
        // Records start 20 bytes into the range, at 0x1518 + 20 = 0x152C, hence 44 (0x2C), and lie
        // 7 bytes apart: 58 gives record 2. Testing p < 44 first keeps the unsigned subtraction
        // from wrapping.
        const unsigned p = bytes[2 * rank + 1];
        if (p < 44 || (p - 44) % 7 != 0) return fail(message, "Ghosts'n Goblins contains an invalid rank pointer.");
        const unsigned k = (p - 44) / 7;
        // Ten ranks with distinct values from 0 to 9 use each record exactly once.
        if (k > 9 || named[k]) return fail(message, "Ghosts'n Goblins contains duplicate rank pointers.");
        named[k] = true;
        records[rank] = k;
    }
    table.title = "Ghosts'n Goblins";
    for (unsigned k : records) {
        // Four BCD score bytes, then three name bytes. Record 2 starts at 34, with its name at 38
        // to 40; record 9 ends at 89, just before the top score.
        const size_t base = 20 + 7 * k;
        high_score_entry entry;
        if (!read_bcd(bytes.subspan(base, 4), entry.score))
            return fail(message, "Ghosts'n Goblins score data contains an invalid BCD digit.");
        for (size_t i = base + 4; i < base + 7; ++i) {
            const uint8_t c = bytes[i];
            if (c == 0x00) continue;
            if (c == 0x1D) entry.name += '.';
            else if (c >= 0x20 && c <= 0x7E) entry.name += static_cast<char>(c);
            else entry.name += '?';
        }
        trim_trailing_spaces(entry.name);
        table.entries.push_back(std::move(entry));
    }
    return read_top_score(bytes.subspan(90, 4), table, message,
                          "Ghosts'n Goblins top score contains an invalid BCD digit.");
}

bool decode_shinobi_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message)
{
    if (bytes.size() != 326) return fail(message, "Shinobi score data must be exactly 326 bytes.");
    table.title = "Shinobi";
    for (size_t k = 0; k < 20; ++k) {
        // Records are 8 bytes: the score in bytes 0 to 3, the name in bytes 5 to 7. A second copy
        // of the scores starts at 162 with the same spacing, so record 1 is read at 8 and at 170.
        uint64_t main_score = 0, mirrored = 0;
        if (!read_bcd(bytes.subspan(8 * k, 4), main_score))
            return fail(message, "Shinobi score data contains an invalid BCD digit.");
        if (!read_bcd(bytes.subspan(162 + 8 * k, 4), mirrored))
            return fail(message, "Shinobi's mirrored score table contains an invalid BCD digit.");
        high_score_entry entry;
        // Both copies must be valid BCD; where they differ, the larger score is kept.
        entry.score = main_score > mirrored ? main_score : mirrored;
        for (size_t i = 8 * k + 5; i < 8 * k + 8; ++i) {
            const uint8_t c = bytes[i];
            // These codes are also printable ASCII, so they must be caught before the default:
            // 0x29 stands for 'M' here, not ')'.
            switch (c) {
            case 0x22: entry.name += '.'; break;
            case 0x23: entry.name += '\''; break;
            case 0x25: entry.name += '/'; break;
            case 0x26: entry.name += '('; break;
            case 0x27: entry.name += ')'; break;
            case 0x28: entry.name += '-'; break;
            case 0x29: entry.name += 'M'; break;
            case 0x2A: entry.name += 'F'; break;
            case 0x2B: entry.name += '*'; break;
            case 0x2E: entry.name += '='; break;
            default: entry.name += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?'; break;
            }
        }
        trim_trailing_spaces(entry.name);
        table.entries.push_back(std::move(entry));
    }
    return read_top_score(bytes.subspan(322, 4), table, message,
                          "Shinobi's top-score record contains an invalid BCD digit.");
}

bool decode_mooncrst_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message)
{
    if (bytes.size() != 84) return fail(message, "Moon Cresta score data must be exactly 84 bytes.");
    table.title = "Moon Cresta";
    for (size_t i = 0; i < 5; ++i) {
        high_score_entry entry;
        if (!read_bcd(bytes.subspan(3 * i, 3), entry.score))
            return fail(message, "Moon Cresta score data contains an invalid BCD digit.");
        // The five scores are packed together at the front, while names start at 18 and lie 14
        // bytes apart. The last one starts at 74, and its ten characters end exactly at byte 83.
        const size_t base = 18 + 14 * i;
        for (size_t j = base; j < base + 10; ++j) {
            const uint8_t c = bytes[j];
            // 0xFF ends a name shorter than ten characters.
            if (c == 0xFF) break;
            if (c == 0x24) entry.name += ' ';
            else if (c == 0x2C) entry.name += '.';
            else if (c < 72) entry.name += static_cast<char>(c + 55);
            else entry.name += '?';
        }
        trim_trailing_spaces(entry.name);
        // Compared after trimming, so trailing spaces do not prevent the match.
        if (entry.name == "usqomkig") entry.name = "Nichibutsu";
        table.entries.push_back(std::move(entry));
    }
    return true;
}

bool decode_phoenix_scores(std::span<const uint8_t> bytes, high_score_table& table, std::string& message)
{
    if (bytes.size() != 27) return fail(message, "Phoenix score data must be exactly 27 bytes.");
    constexpr const char* invalid = "Phoenix score data contains an invalid BCD digit.";
    uint64_t a = 0, b = 0, c = 0;
    if (!read_bcd(bytes.subspan(0, 3), a) || !read_bcd(bytes.subspan(9, 3), b) ||
        !read_bcd(bytes.subspan(18, 3), c))
        return fail(message, invalid);
    // The on-screen digits: one tile per byte, its low nibble the digit.
    auto digits = [&](size_t first, uint64_t& value) {
        value = 0;
        for (size_t i = first; i < first + 6; ++i) {
            // Only the low nibble counts, so tiles 0x20 to 0x29 read as 0 to 9.
            if ((bytes[i] & 0x0F) > 9) return false;
            value = value * 10 + (bytes[i] & 0x0F);
        }
        return true;
    };
    uint64_t d = 0, e = 0, f = 0;
    if (!digits(3, d) || !digits(12, e) || !digits(21, f)) return fail(message, invalid);
    table.title = "Phoenix";
    // The single entry is the highest of all six readings, so it is never below either player's
    // value. If a is 5000 and e is 6200 with the rest lower, the entry shows 6200, and so does
    // Player 1.
    uint64_t best = a;
    for (uint64_t v : {b, c, d, e, f}) best = v > best ? v : best;
    table.entries = {{best, ""}};
    // Each player's score is the larger of its BCD bytes and its screen digits.
    table.values = {{"Player 1", b > e ? b : e}, {"Player 2", c > f ? c : f}};
    return true;
}
