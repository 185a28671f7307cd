// The Model 1 loader on kit sets in temporary folders: recognition, complete loads, the parent
// set, placement and every kind of damaged file (operator new is replaced to watch allocations).
#include "boards/model1/model1_roms.h"
#include "tests/boards/largest_allocation.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/support/unreadable_folder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace model1_kit;
namespace fs = std::filesystem;

// Gives lowercase digits without prefix or leading zeros, the form the loader's messages use:
// 0x0232955A becomes "232955a". Eight digits and the terminator fit the 16-byte buffer.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Computes the CRC from the bytes the set holds at the time of the call, so a test must damage the
// file first and build its expected "got" text afterwards.
std::string crc_text(const rom_set& set, const std::string& name)
{
    return hex(rom_fixture::crc_of(set.at(name)));
}

TEST(model1_roms, recognises_sets_by_their_program_pair_and_names_their_titles)
{
    const test_env::temp_dir dir;
    rom_set upper;
    // One-byte contents are enough here, which shows that recognition goes by file names and not
    // by sizes or CRCs. Upper case and a subfolder inside the zip must not matter either.
    upper.add("sub/EPR-16082.14", {1}).add("sub/EPR-16083.15", {2});
    EXPECT_EQ(identify_model1_set(upper.write_zip(dir.path() / "a.zip").string()), 2);
    rom_set mixed;
    // A further .14 file, listed ahead of the pair, must not keep the complete pair from being
    // found.
    mixed.add("epr-15638.14", {1}).add("epr-16082.14", {2}).add("epr-16083.15", {3});
    EXPECT_EQ(identify_model1_set(mixed.write_folder(dir.path() / "b").string()), 2);

    // Kinds 0 and 9 share one title: a number outside the known sets falls back to the unsupported
    // text.
    const std::pair<model1_set_kind, const char*> titles[] = {
        {0, "Unsupported Model 1 ROM set"}, {1, "Virtua Formula"}, {2, "Virtua Fighter"},
        {3, "Star Wars Arcade (US)"},      {4, "Wing War (World)"}, {9, "Unsupported Model 1 ROM set"},
    };
    for (const auto& [kind, title] : titles)
        EXPECT_STREQ(model1_set_title(kind), title) << int(kind);

    rom_set other;
    // Half of the pair is not enough. The loader must then return kind 0, name the path as it was
    // given and leave the regions empty.
    other.add("epr-16082.14", {1});
    const std::string path = other.write_folder(dir.path() / "c").string();
    const model1_rom_images images = load_model1_roms(path);
    EXPECT_EQ(images.kind, 0);
    EXPECT_EQ(images.message, "Unsupported Sega Model 1 ROM set: " + path + "\n");
    for (const auto& region : images.regions)
        EXPECT_TRUE(region.empty());
    EXPECT_FALSE(images.is_complete());
}

// Bytes of a region from offset, every stride.
std::vector<uint8_t> region_bytes(const model1_rom_images& images, int region, std::size_t offset, std::size_t count,
                                  std::size_t stride = 1)
{
    // Reading goes through at(), so an empty or short region throws and fails the test instead of
    // reading past its end. With offset 0x1100001, stride 2 and count 3 it reads 0x1100001,
    // 0x1100003 and 0x1100005.
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(images.regions[static_cast<std::size_t>(region)].at(offset + i * stride));
    return out;
}

// One place to look at after a load. The length of expected sets how many bytes are read, and
// stride picks one lane of an interleaved region: 2 for every other byte, 4 for every fourth.
struct probe {
    int region;
    std::size_t offset;
    std::size_t stride;
    std::vector<uint8_t> expected;
};

// A set to load, the leading bytes chosen for some of its files, and where those bytes must turn
// up. The values differ from file to file, so a file put in the wrong place shows.
struct kit_case {
    model1_set_kind kind;
    contents given;
    std::vector<probe> probes;
};

TEST(model1_roms, every_kit_set_loads_complete_from_a_folder_and_a_zip_and_places_its_files)
{
    const std::vector<uint8_t> ff(8, 0xFF);
    // The probes cover the ways of placing a file. Plain: A1 A2 stay adjacent, and appear at two
    // addresses. Bytes: B1 B2 B3 take the odd addresses from 0x1100001. Words: C1 C2 land at bytes
    // 2 and 3, C3 C4 at 6 and 7. Every fourth byte: D1 D2 D3 at 2, 6 and 10. Swapped pairs: E1 E2
    // E3 E4 read back as E2 E1 E4 E3. Region 9 holds file data for kind 1 and reads FF at the
    // probed offsets for the others.
    const kit_case cases[] = {
        {4,
         {{"epr-16953.4", {0xA1, 0xA2, 0xA3, 0xA4}},
          {"mpr-16735.9", {0xB1, 0xB2, 0xB3}},
          {"mpr-16744.27", {0xC1, 0xC2, 0xC3, 0xC4}},
          {"mpr-16739.41", {0xD1, 0xD2, 0xD3}},
          {"epr-17126.7", {0xE1, 0xE2, 0xE3, 0xE4}}},
         {{0, 0x000000, 1, {0xA1, 0xA2, 0xA3, 0xA4}},
          {0, 0xFC0000, 1, {0xA1, 0xA2, 0xA3, 0xA4}},
          {0, 0x1100001, 2, {0xB1, 0xB2, 0xB3}},
          {0, 0x1100000, 2, {0, 0, 0}},
          {6, 0x000000, 1, {0, 0, 0xC1, 0xC2, 0, 0, 0xC3, 0xC4}},
          {7, 0x000002, 4, {0xD1, 0xD2, 0xD3}},
          {1, 0x000000, 1, {0xE2, 0xE1, 0xE4, 0xE3}},
          {9, 0x000000, 0x4000, ff}}},
        {3,
         {{"epr-16668.5", {0xF1, 0xF2}}},
         {{0, 0x000000, 1, {0xF1, 0xF2}},
          {0, 0x080000, 1, {0xF1, 0xF2}},
          {0, 0xF80000, 1, {0xF1, 0xF2}},
          {9, 0x000000, 0x4000, ff}}},
        {2, {{"epr-16081.5", {0x5A}}}, {{0, 0xFE0000, 1, {0x5A}}, {9, 0x000000, 0x4000, ff}}},
        {1,
         {{"epr-15624.17", {0x11, 0x22}}, {"mpr-14897.33", {0x33, 0x44, 0x55, 0x66}}},
         {{9, 0x000000, 1, {0x11, 0x22}}, {6, 0xC00002, 1, {0x33, 0x44, 0, 0, 0x55, 0x66}}}},
    };
    for (const kit_case& c : cases) {
        const rom_set set = complete_set(c.kind, c.given);
        // The same set is written in both forms, each time to a fresh folder, so nothing from the
        // first load can help the second.
        for (const bool zip : {false, true}) {
            const test_env::temp_dir dir;
            const fs::path path = write_set(set, c.kind, dir.path(), zip);
            const model1_rom_images images = load_model1_roms(path.string());
            SCOPED_TRACE(path.string());
            EXPECT_EQ(images.kind, c.kind);
            EXPECT_EQ(images.message, "");
            EXPECT_TRUE(images.is_complete());
            for (const probe& p : c.probes)
                EXPECT_EQ(region_bytes(images, p.region, p.offset, p.expected.size(), p.stride), p.expected)
                    << "region " << p.region << " at 0x" << std::hex << p.offset;
            // Region sizes depend on the set: region 12 is 0x2000 bytes in each case, region 10 is
            // empty for kind 4 only, and region 5 is used by kind 3 only.
            EXPECT_EQ(images.regions[12].size(), 0x2000u);
            EXPECT_EQ(images.regions[10].size(), c.kind == 4 ? 0u : 0x10000u);
            EXPECT_EQ(images.regions[5].size(), c.kind == 3 ? 0x800000u : 0u);
        }
    }
}

TEST(model1_roms, vformula_takes_missing_files_from_its_parent_beside_it)
{
    const rom_set set = complete_set(1);
    {
        const test_env::temp_dir dir;
        const fs::path path = write_with_parent(set, dir.path(), {"mpr-14873.32"}, false, true);
        EXPECT_EQ(load_model1_roms(path.string()).message, "");
    }
    {
        // The first location that has a file is the only one checked: a bad copy in the set is
        // reported although the parent holds a good one.
        const test_env::temp_dir dir;
        rom_set spoiled = set;
        // The flip keeps the size, so the file gets past the size check and fails on its CRC.
        spoiled.flip_byte("mpr-14876.4", 100);
        const fs::path path = write_with_parent(spoiled, dir.path(), {"mpr-14873.32"}, true, false);
        // Writes the whole undamaged set as "vr", so a good mpr-14876.4 is at hand and the error
        // can come only from the spoiled copy.
        set.write_folder(dir.path() / "vr");
        EXPECT_EQ(load_model1_roms(path.string()).message, "Wrong CRC for mpr-14876.4: expected ba6b2327, got " +
                                                               crc_text(spoiled, "mpr-14876.4") + "\n");
    }
    {
        // A member that cannot be read is not there: the parent's copy is taken.
        const test_env::temp_dir dir;
        const fs::path path = write_set(set, 1, dir.path(), true);
        board_kit::damage_member_data(path, "mpr-14876.4", 100);
        rom_set parent;
        parent.add("mpr-14876.4", set.at("mpr-14876.4"));
        // The parent zip holds just this one file, so an empty message proves that the copy came
        // from it. Its upper-case name must be found as well.
        parent.write_zip(dir.path() / "VR.ZIP");
        EXPECT_EQ(load_model1_roms(path.string()).message, "");
    }
    {
        const test_env::temp_dir dir;
        rom_set alone = set;
        // There is no parent in this case. One needed file is gone, the TGP program is gone too,
        // and a third file goes under another name.
        alone.drop("mpr-14873.32").drop("vr-tgp.bin").rename("mpr-14897.33", "mpr-14879.33");
        // The contents are made from the entry for mpr-14897.33, so they match what the loader
        // expects of that file although it is stored as mpr-14879.33.
        alone.at("mpr-14879.33") = kit_file(1, "mpr-14897.33", {0x12, 0x34});
        const model1_rom_images images = load_model1_roms(write_set(alone, 1, dir.path(), false).string());
        // Only mpr-14873.32 is reported: the absent vr-tgp.bin is optional, and the renamed file
        // is accepted. The 12 34 read at 0xC00002 below shows that it was placed too.
        EXPECT_EQ(images.message, "Missing ROM: mpr-14873.32\n");
        EXPECT_TRUE(images.regions[12].empty()) << "no TGP program: the host-code TGP runs";
        EXPECT_EQ(region_bytes(images, 6, 0xC00002, 2), (std::vector<uint8_t>{0x12, 0x34}));
    }
}

TEST(model1_roms, reports_every_damaged_file_in_load_order)
{
    const rom_set good = complete_set(2);
    rom_set set = good;
    // Five of these changes are damage. The upper-case name and the move to a subfolder are not,
    // so mpr-16085.7 and mpr-16086.8 have no line in the expected text.
    set.resize_by("epr-16080.4", 1)
        .flip_byte("epr-16081.5", 7)
        .resize_by("mpr-16084.6", -1)
        .upper_case("mpr-16085.7")
        .move_into("mpr-16086.8", "sub/deeper")
        .drop("mpr-16091.13")
        .flip_byte("mpr-16097.27", 0);
    // A file of the wrong size gets a size line and no CRC line. The sizes are one byte off each
    // way: 0x20000 + 1 is 0x20001 and 0x80000 - 1 is 0x7ffff. Loading goes on after each failure,
    // so one message lists them all.
    const std::string expected = "Wrong size for epr-16080.4: expected 0x20000, got 0x20001\n"
                                 "Wrong CRC for epr-16081.5: expected 6dec06ce, got " +
                                 crc_text(set, "epr-16081.5") +
                                 "\n"
                                 "Wrong size for mpr-16084.6: expected 0x80000, got 0x7ffff\n"
                                 "Missing ROM: mpr-16091.13\n"
                                 "Wrong CRC for mpr-16097.27: expected 232955a, got " +
                                 crc_text(set, "mpr-16097.27") + "\n";
    for (const bool zip : {false, true}) {
        const test_env::temp_dir dir;
        const model1_rom_images images = load_model1_roms(write_set(set, 2, dir.path(), zip).string());
        EXPECT_EQ(images.message, expected) << (zip ? "zip" : "folder");
        EXPECT_EQ(region_bytes(images, 0, 0xFC0000, 4), std::vector<uint8_t>(4, 0xFF)) << "a failed file leaves the fill";
    }
}

// A file of a set folder that this user cannot read is said to be so, with why and where: it is not missing.
TEST(model1_roms, a_rom_that_cannot_be_read_is_named_as_such)
{
    const test_env::temp_dir dir;
    // Written as a folder, since access is taken away from a single file and the rest of the set
    // must stay readable.
    const fs::path path = write_set(complete_set(2), 2, dir.path(), false);
    const unreadable_file locked(path / "mpr-16091.13");
    // Without this check a process that may read everything would load the file and fail below for
    // a misleading reason.
    ASSERT_TRUE(locked.unreadable()) << "this process reads a file of mode 000 even without its override";
    // The whole message is compared, so this also shows that the other files loaded and that no
    // "Missing ROM" line is added for the locked one.
    EXPECT_EQ(load_model1_roms(path.string()).message,
              "ROM cannot be read (Permission denied): " + (path / "mpr-16091.13").string() + "\n");
}

TEST(model1_roms, a_recorded_size_is_checked_before_anything_is_read_or_allocated)
{
    const test_env::temp_dir dir;
    rom_set pair;
    pair.add("epr-16082.14", kit_file(2, "epr-16082.14")).add("epr-16083.15", kit_file(2, "epr-16083.15"));
    const fs::path zip = pair.write_zip(dir.path() / "vf.zip");
    // Only the size recorded in the zip changes, to nearly 4 GiB. A loader that sized its buffer
    // from it would make a huge allocation.
    board_kit::patch_recorded_size(zip, "epr-16082.14", 0xFFFFFFF0);

    std::vector<uint8_t> bytes;
    std::string messages;
    // The watch covers just the load: armed after the zip is built and stopped before the checks,
    // so the test's own buffers do not count.
    largest_allocation::arm();
    EXPECT_FALSE(load_rom_file({zip.string()}, {"epr-16082.14", 0x80000, 0xb23f22ee}, bytes, messages, true));
    const std::size_t largest = largest_allocation::disarm();
    EXPECT_EQ(messages, "Wrong size for epr-16082.14: expected 0x80000, got 0xfffffff0\n");
    // The limit is 16 MiB, which leaves room for ordinary zip handling but is far below the
    // recorded size.
    EXPECT_LE(largest, std::size_t{16} << 20);
    EXPECT_TRUE(bytes.empty());

    const std::string loaded = load_model1_roms(zip.string()).message;
    // Finding the text at position 0 means the message starts with it. More lines may follow, as
    // the zip holds only two files of the set.
    EXPECT_EQ(loaded.rfind("Wrong size for epr-16082.14: expected 0x80000, got 0xfffffff0\n", 0), 0u) << loaded;
}

TEST(model1_roms, placing_operations_refuse_what_does_not_fit)
{
    const test_env::temp_dir dir;
    rom_set files;
    // The contents are forged to have the CRCs 0x1234 and 0x5678, so size and CRC checks pass and
    // only the placing can refuse a file.
    files.add("a.bin", rom_fixture::forge_crc(8, 0x1234)).add("odd.bin", rom_fixture::forge_crc(7, 0x5678));
    const std::vector<std::string> at{files.write_folder(dir.path() / "f").string()};
    std::vector<uint8_t> region(16, 0xEE);
    std::string messages;
    // The region has 16 bytes. Eight bytes at offset 8 end exactly at 16 and fit; at offset 9 they
    // would end at 17.
    EXPECT_TRUE(load_rom_at(at, {"a.bin", 8, 0x1234}, region, 8, messages));
    EXPECT_FALSE(load_rom_at(at, {"a.bin", 8, 0x1234}, region, 9, messages));
    // With step 2 the eighth byte goes to start + 14: index 15 from start 1, which is the last
    // one, but 16 from start 2.
    EXPECT_TRUE(load_rom_interleaved(at, {"a.bin", 8, 0x1234}, region, 1, 2, messages));
    EXPECT_FALSE(load_rom_interleaved(at, {"a.bin", 8, 0x1234}, region, 2, 2, messages));
    // Each two-byte word takes the place of four, so the last byte of four words goes to offset +
    // 13: index 15 from offset 2, but 16 from offset 3.
    EXPECT_TRUE(load_rom_words(at, {"a.bin", 8, 0x1234}, region, 2, messages));
    EXPECT_FALSE(load_rom_words(at, {"a.bin", 8, 0x1234}, region, 3, messages));
    // Seven bytes are not a whole number of words, so the file is refused even at offset 0, with
    // the same overflow text.
    EXPECT_FALSE(load_rom_words(at, {"odd.bin", 7, 0x5678}, region, 0, messages));
    // The calls add to one string, so it holds the four refusals in call order and nothing from
    // the three successes.
    EXPECT_EQ(messages, "ROM region overflow for a.bin\nROM region overflow for a.bin\nROM region overflow for a.bin\n"
                        "ROM region overflow for odd.bin\n");
}

}  // namespace
