/*
 * Feeds synthetic score tables, laid out byte for byte as a board's RAM would hold them, to
 * decode_high_scores and checks the titles, ranks, names and extra values that come out. The
 * per-game tests take a table from the shared builders, patch single bytes at computed offsets and
 * decode the result, so the offsets used here must move together with those builders. Failures are
 * compared by their exact message, because the message tells which check rejected the bytes.
 * Lookup, range layout and plain BCD reading are tested separately, since the per-game results
 * rest on them.
 */
#include "saves/high_score_decoders.h"

#include "tests/saves/high_score_test_data.h"

#include <gtest/gtest.h>

namespace saves_test {
namespace {

bool decode(const char* set, const std::vector<uint8_t>& bytes, high_score_table& table, std::string& message)
{
    return decode_high_scores(set, bytes, table, &message);
}

// Demands the exact text, not just a refusal: a table turned down by another check than the
// intended one still fails the test.
void expect_failure(const char* set, const std::vector<uint8_t>& bytes, const std::string& expected)
{
    high_score_table table;
    std::string message;
    EXPECT_FALSE(decode(set, bytes, table, message)) << set;
    EXPECT_EQ(message, expected);
}

TEST(high_score_decoders, LookupIsExactAndRangesMatchTheFileLayout)
{
    // Near misses in case, an added digit or a trailing space must find nothing, so the lookup may
    // not fold case, trim or match prefixes.
    for (const char* none : {"Gng", "phoenix2", "shinobi4 ", "galaxian", ""}) {
        EXPECT_EQ(find_high_score_decoder(none), nullptr) << none;
        EXPECT_FALSE(has_high_score_decoder(none));
    }
    struct known {
        const char* set;
        const char* title;
        uint64_t ranges, total;
    };
    // The totals are the lengths the decoders insist on. Phoenix's 21 ranges for 27 bytes fit
    // three groups of one three-byte BCD score and six one-byte screen tiles: 3 * (1 + 6) = 21 and
    // 3 * (3 + 6) = 27.
    for (const known& k : {known{"gng", "Ghosts'n Goblins", 2, 94}, known{"shinobi", "Shinobi", 2, 326},
                           known{"shinobi4", "Shinobi", 2, 326}, known{"mooncrst", "Moon Cresta", 1, 84},
                           known{"phoenix", "Phoenix", 21, 27}}) {
        const high_score_decoder* decoder = find_high_score_decoder(k.set);
        // Must be an ASSERT: the lines below dereference the pointer, as does the phoenix lookup
        // after the loop.
        ASSERT_NE(decoder, nullptr) << k.set;
        EXPECT_STREQ(decoder->display_name, k.title);
        EXPECT_EQ(decoder->range_count, k.ranges);
        EXPECT_EQ(decoder->total_bytes(), k.total);
    }
    const auto phoenix = find_high_score_decoder("phoenix")->range_list();
    EXPECT_EQ(phoenix[0].address, 0x4389u);
    EXPECT_EQ(phoenix[1].address, 0x41E1u);
    EXPECT_EQ(phoenix[1].first_byte, 0x20);
    EXPECT_EQ(phoenix[14].address, 0x4385u);
    EXPECT_EQ(phoenix[14].first_byte, 0x00);
    EXPECT_EQ(phoenix[20].address, 0x4021u);

    // Starts from a filled table, so the last two checks prove that a refused decode empties the
    // caller's table instead of leaving old scores in it.
    high_score_table table{"old", {{1, "x"}}, {}};
    std::string message;
    EXPECT_FALSE(decode("nosuch", {}, table, message));
    EXPECT_EQ(message, "No verified decoder is available for this game.");
    EXPECT_EQ(table.title, "");
    EXPECT_TRUE(table.entries.empty());
}

TEST(high_score_decoders, PackedBcd)
{
    uint64_t value = 0;
    // Covers a bad low digit (0x9A, 0x0F), a bad high digit (0xA0) and both at once. The cast
    // makes the byte print as a number, not as a character.
    for (uint8_t bad : {0x9A, 0xA0, 0x0F, 0xFF}) EXPECT_FALSE(read_bcd(std::vector<uint8_t>{bad}, value)) << int(bad);
    ASSERT_TRUE(read_bcd(std::vector<uint8_t>{0x99}, value));
    EXPECT_EQ(value, 99u);
    // The first byte is the most significant: 01 23 45 67 reads as 01234567, so the leading zero
    // vanishes.
    ASSERT_TRUE(read_bcd(std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67}, value));
    EXPECT_EQ(value, 1234567u);
}

TEST(high_score_decoders, WrongLengthsAreRejected)
{
    // The length must match in both directions: one byte short, one byte over and nothing at all
    // are refused alike.
    expect_failure("gng", std::vector<uint8_t>(93), "Ghosts'n Goblins score data must be exactly 94 bytes.");
    expect_failure("shinobi4", std::vector<uint8_t>(327), "Shinobi score data must be exactly 326 bytes.");
    expect_failure("mooncrst", {}, "Moon Cresta score data must be exactly 84 bytes.");
    expect_failure("phoenix", std::vector<uint8_t>(28), "Phoenix score data must be exactly 27 bytes.");
}

TEST(high_score_decoders, GhostsnGoblinsFollowsRankPointers)
{
    auto bytes = gng_table();
    // Name bytes sit at 24, 25 and 26 plus 7 per record. The rank pointers run backwards, so
    // record k comes out as entries[9 - k]; the change to record 3 shows up in entries[6].
    bytes[24 + 7 * 3] = 0x1D;  // record 3: ".BC"
    bytes[25 + 7 * 4] = 0x00;  // record 4: "EC", dropped byte
    bytes[26 + 7 * 5] = ' ';   // record 5: "FB" after trimming
    bytes[25 + 7 * 6] = 0x80;  // record 6: "G?C"
    high_score_table table;
    std::string message;
    ASSERT_TRUE(decode("gng", bytes, table, message)) << message;
    EXPECT_EQ(table.title, "Ghosts'n Goblins");
    ASSERT_EQ(table.entries.size(), 10u);
    EXPECT_EQ(table.entries[0].score, 10000u);  // rank 1 names record 9
    EXPECT_EQ(table.entries[0].name, "JBr");
    EXPECT_EQ(table.entries[9].score, 1000u);
    EXPECT_EQ(table.entries[6].name, ".BC");
    EXPECT_EQ(table.entries[5].name, "EC");
    EXPECT_EQ(table.entries[4].name, "FB");
    EXPECT_EQ(table.entries[3].name, "G?C");
    ASSERT_EQ(table.values.size(), 1u);
    EXPECT_EQ(table.values[0].label, "Top score record");
    EXPECT_EQ(table.values[0].value, 123400u);
}

TEST(high_score_decoders, GhostsnGoblinsRejectsBadPointersAndDigits)
{
    struct bad_case {
        size_t offset;
        uint8_t value;
        const char* message;
    };
    for (const bad_case& c : {
             bad_case{1, 0x2D, "Ghosts'n Goblins contains an invalid rank pointer."},
             bad_case{19, 43, "Ghosts'n Goblins contains an invalid rank pointer."},
             bad_case{1, 0x72, "Ghosts'n Goblins contains duplicate rank pointers."},
             bad_case{3, 44 + 7 * 9, "Ghosts'n Goblins contains duplicate rank pointers."},
             bad_case{20, 0x0A, "Ghosts'n Goblins score data contains an invalid BCD digit."},
             bad_case{93, 0xA0, "Ghosts'n Goblins top score contains an invalid BCD digit."},
         }) {
        auto bytes = gng_table();
        bytes[c.offset] = c.value;
        expect_failure("gng", bytes, c.message);
    }
    // Pointers are all checked before any record: a bad digit and a bad pointer report the pointer.
    auto bytes = gng_table();
    bytes[20] = 0xFF;
    bytes[19] = 0x2D;
    expect_failure("gng", bytes, "Ghosts'n Goblins contains an invalid rank pointer.");
}

TEST(high_score_decoders, ShinobiTakesTheLargerMirrorAndMapsItsCharacters)
{
    auto bytes = shinobi_table();
    // Mirrored scores start at 162, again 8 bytes apart. Record 2 holds 1800 in the main table, so
    // 777777 wins, yet it stays third: entries keep the record order and are not sorted again.
    put_bcd(bytes, 162 + 8 * 2, 777777, 4);  // mirror beats the main score
    const uint8_t glyphs[] = {0x22, 0x29, 0x2A};
    for (int i = 0; i < 3; ++i) bytes[5 + i] = glyphs[i];
    bytes[13] = 0x24, bytes[14] = 0x2C, bytes[15] = 0x80;
    high_score_table table;
    std::string message;
    ASSERT_TRUE(decode("shinobi4", bytes, table, message)) << message;
    ASSERT_EQ(table.entries.size(), 20u);
    EXPECT_EQ(table.entries[0].score, 2000u);
    EXPECT_EQ(table.entries[0].name, ".MF");
    EXPECT_EQ(table.entries[1].name, "$,?");
    EXPECT_EQ(table.entries[2].score, 777777u);
    EXPECT_EQ(table.entries[3].name, "SD");
    EXPECT_EQ(table.values[0].value, 50000u);

    // Breaks one digit in each area: record 0's main score, its mirror, and the last byte of the
    // top score. Each area reports its own message.
    for (const auto& [offset, message_text] :
         {std::pair<size_t, const char*>{0, "Shinobi score data contains an invalid BCD digit."},
          {162, "Shinobi's mirrored score table contains an invalid BCD digit."},
          {325, "Shinobi's top-score record contains an invalid BCD digit."}}) {
        auto broken = shinobi_table();
        broken[offset] = 0x9A;
        expect_failure("shinobi", broken, message_text);
    }
}

TEST(high_score_decoders, MoonCrestaNames)
{
    auto bytes = mooncrst_table();
    for (size_t j = 0; j < 10; ++j) bytes[18 + j] = 0x24;  // all spaces
    // Names start at 18 + 14 * entry, so 32 is entry 1's first byte. The B still stored at 33 must
    // not show up behind the end mark.
    bytes[32] = 0xFF;                                      // entry 1 ends at once
    // Eight tile codes come out as ten letters, so a name's length cannot be taken from its tile
    // count.
    const uint8_t maker[] = {0x3E, 0x3C, 0x3A, 0x38, 0x36, 0x34, 0x32, 0x30};
    for (size_t j = 0; j < 8; ++j) bytes[46 + j] = maker[j];
    bytes[60] = 0x2C, bytes[61] = 0x50;  // ".?"
    high_score_table table;
    std::string message;
    ASSERT_TRUE(decode("mooncrst", bytes, table, message)) << message;
    ASSERT_EQ(table.entries.size(), 5u);
    EXPECT_EQ(table.entries[0].name, "");
    EXPECT_EQ(table.entries[0].score, 5000u);
    EXPECT_EQ(table.entries[1].name, "");
    EXPECT_EQ(table.entries[2].name, "Nichibutsu");
    EXPECT_EQ(table.entries[3].name, ".?");
    EXPECT_EQ(table.entries[4].name, "AB");
    EXPECT_EQ(table.entries[4].score, 1000u);
    EXPECT_TRUE(table.values.empty());

    bytes[4] = 0xA0;
    expect_failure("mooncrst", bytes, "Moon Cresta score data contains an invalid BCD digit.");
}

TEST(high_score_decoders, PhoenixReadsBcdAndScreenDigits)
{
    high_score_table table;
    std::string message;
    // Each expected score is the larger of the BCD and the tile reading: 3000 over 0, 1250 over
    // 1000 and 2000 over 900.
    ASSERT_TRUE(decode("phoenix", phoenix_table(), table, message)) << message;
    EXPECT_EQ(table.title, "Phoenix");
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].score, 3000u);
    EXPECT_EQ(table.entries[0].name, "");
    ASSERT_EQ(table.values.size(), 2u);
    EXPECT_EQ(table.values[0].label, "Player 1");
    EXPECT_EQ(table.values[0].value, 1250u);  // tiles 20 20 21 22 25 20
    EXPECT_EQ(table.values[1].label, "Player 2");
    EXPECT_EQ(table.values[1].value, 2000u);

    ASSERT_TRUE(decode("phoenix", phoenix_table("012345"), table, message));
    EXPECT_EQ(table.entries[0].score, 12345u);

    auto bad_tile = phoenix_table();
    // Digit tiles run from 0x20 to 0x29, so 0x2A is the first value past 9. It shares its message
    // with a bad BCD byte.
    bad_tile[21] = 0x2A;
    expect_failure("phoenix", bad_tile, "Phoenix score data contains an invalid BCD digit.");
    auto bad_bcd = phoenix_table();
    bad_bcd[20] = 0x9A;
    expect_failure("phoenix", bad_bcd, "Phoenix score data contains an invalid BCD digit.");
}

} // namespace
} // namespace saves_test
