// The System 16B loader on synthetic folders and zips: messages, search rules, the shinobi4 layout.
#include <gtest/gtest.h>

#include "boards/system16b/system16b_sets.h"
#include "tests/boards/system16b/system16b_fixture.h"

#include <algorithm>

namespace {

using board_kit::bytes;
namespace fx = system16b_fixture;

// Loads synthetic System 16B sets from folders and zips and checks the regions, set id and message
// that come back. A test builds its files in memory, writes them under its own temporary
// directory, and hands the path to load_system16b_roms, or to read_system16b_rom_file for a single
// file. Failure is reported inside the returned set, so the tests can also inspect what was loaded
// beside it. Regions are compared with fill bytes through all_equal or with the pattern from
// counting, including the space that no file covers.
struct system16b_sets : ::testing::Test {
    test_env::temp_dir dir;
};

// Checks the half-open range from from to to, so neighbouring ranges can share a bound. to must
// not pass the region's size, and an empty range counts as equal.
bool all_equal(const std::vector<uint8_t>& region, std::size_t from, std::size_t to, uint8_t value)
{
    return std::all_of(region.begin() + static_cast<std::ptrdiff_t>(from),
                       region.begin() + static_cast<std::ptrdiff_t>(to), [=](uint8_t b) { return b == value; });
}

// Gives 1, 8, 15 and so on, modulo 256. Neighbouring bytes differ, so even and odd halves joined
// in the wrong order show up; the pattern repeats after 256 bytes.
bytes counting(std::size_t size)
{
    bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    return image;
}

TEST_F(system16b_sets, names_titles_and_sound_data_by_id)
{
    EXPECT_STREQ(system16b_set_name(2), "aliensyn");
    EXPECT_STREQ(system16b_set_title(11), "Wonder Boy III: Monster Lair (Sega System 16B, decrypted)");
    // Ids just outside the known 1 to 11, and the largest byte value, get an empty name and a
    // placeholder title instead of a failure.
    for (int id : {0, 12, 255}) {
        EXPECT_STREQ(system16b_set_name(static_cast<system16b_set_id>(id)), "");
        EXPECT_STREQ(system16b_set_title(static_cast<system16b_set_id>(id)), "Unknown Shinobi-style set");
    }
    EXPECT_FALSE(system16b_set_has_sound_data(7));
    EXPECT_FALSE(system16b_set_has_sound_data(11));
    // Id 0 names no set, yet it counts as having sound data.
    EXPECT_TRUE(system16b_set_has_sound_data(0));
    EXPECT_TRUE(system16b_set_has_sound_data(2));
}

TEST_F(system16b_sets, a_whole_aliensyn_folder_interleaves_its_pairs)
{
    const bytes program = counting(0x30000);
    fx::aliensyn(program, counting(0x8000)).write_folder(dir.path() / "aliensyn");
    const system16b_rom_set set = load_system16b_roms((dir.path() / "aliensyn").string());
    EXPECT_EQ(set.error_text, "");
    EXPECT_EQ(set.set_id, 2);
    // The fixture split this image into even and odd files, so equality shows that the loader
    // joined the three pairs again, in order.
    EXPECT_TRUE(std::equal(program.begin(), program.end(), set.program_rom.begin()));
    // Space beyond the files is filled by region: 0xFF in program ROM, but 0x00 in this set's tile
    // planes, sprites and sound data.
    EXPECT_TRUE(all_equal(set.program_rom, 0x30000, 0x80000, 0xFF));
    EXPECT_TRUE(all_equal(set.tile_planes[1], 0, 0x10000, 0x22));
    EXPECT_TRUE(all_equal(set.tile_planes[1], 0x10000, 0x40000, 0x00));
    EXPECT_TRUE(all_equal(set.sprite_rom, 0, 0x80000, 0x5A));
    EXPECT_TRUE(all_equal(set.sprite_rom, 0x80000, 0x200000, 0x00));
    // Each sound-data file fills the lower half of a 64 KiB step.
    EXPECT_TRUE(all_equal(set.sound_data, 0x10000, 0x18000, 0x6B));
    EXPECT_TRUE(all_equal(set.sound_data, 0x18000, 0x20000, 0x00));
    EXPECT_TRUE(set.mcu_program.empty());
    EXPECT_TRUE(system16b_rom_set_usable(set));
}

TEST_F(system16b_sets, each_failing_step_gives_its_message)
{
    const std::string base = (dir.path() / "sets").string();
    struct row {
        const char* what;
        board_kit::rom_set set;
        std::string message;  // "<path>" stands for the set's folder
    } rows[] = {
        {"aliensyn with a long epr-11084.a5",
         fx::aliensyn(counting(0x30000), counting(0x8000)).resize_by("epr-11084.a5", 0x8000),
         "missing program pair epr-11084.a5 + epr-11081.a2"},
        {"goldnaxe2 without its MCU file",
         board_kit::rom_set().add("epr-12523.a7", bytes(0x20000, 1)).add("epr-12522.a5", bytes(0x20000, 1)),
         "No Shinobi program image or graphics ROMs found in: <path>"},
        // Every file the set lacks is named, one line each.
        {"shinobi4 with one tile file only", board_kit::rom_set().add("mpr-11363.a14", bytes(0x40000, 1)),
         "missing program image: need shinobi_main.bin or the epr-11360.a7 + epr-11359.a5 pair\n"
         "Missing one of the tile ROMs (mpr-11363/64/65): mpr-11364.a15\n"
         "Missing one of the tile ROMs (mpr-11363/64/65): mpr-11365.a16"},
        {"altbeast with a 4,097-byte MCU file",
         fx::altbeast(counting(0x40000), bytes(4097, 0x12), counting(0x8000)),
         "missing i8751 MCU program 317-0078.c2"},
        {"aliensyn without a tile plane",
         fx::aliensyn(counting(0x30000), counting(0x8000)).drop("epr-10703.b10"),
         "Missing one of the tile ROMs (epr-10702/03/04): epr-10703.b10"},
    };
    int n = 0;
    for (row& r : rows) {
        SCOPED_TRACE(r.what);
        // Folders are numbered in row order. The checks after the loop open folders 0 and 3 again,
        // so moving a row means changing those numbers.
        const std::string path = base + std::to_string(n++);
        r.set.write_folder(path);
        const system16b_rom_set set = load_system16b_roms(path);
        std::string expected = r.message;
        if (const auto at = expected.find("<path>"); at != std::string::npos)
            expected.replace(at, 6, path);
        EXPECT_EQ(set.error_text, expected);
        if (expected.starts_with("No Shinobi")) {
            // Id 0 means that no set was recognised, unlike the other rows, where the message
            // names what a recognised set lacks.
            EXPECT_EQ(set.set_id, 0);
        }
    }
    // Every pair but the failing one is loaded; the MCU failure still loaded every region.
    const system16b_rom_set aliens = load_system16b_roms(base + "0");
    const bytes program = counting(0x30000);
    EXPECT_TRUE(std::equal(program.begin(), program.begin() + 0x10000, aliens.program_rom.begin()));
    // Pair i fills 0x10000 bytes from 0x10000 * i, so the refused second pair leaves this range at
    // its 0xFF fill while the third still lands at 0x20000.
    EXPECT_TRUE(all_equal(aliens.program_rom, 0x10000, 0x20000, 0xFF));
    EXPECT_TRUE(std::equal(program.begin() + 0x20000, program.end(), aliens.program_rom.begin() + 0x20000));
    EXPECT_TRUE(all_equal(aliens.program_rom, 0x30000, 0x80000, 0xFF));
    const system16b_rom_set beast = load_system16b_roms(base + "3");
    // A message does not make a set unusable: without its i8751 program this one still passes the
    // check, so callers must look at both.
    EXPECT_TRUE(system16b_rom_set_usable(beast));
    EXPECT_TRUE(beast.mcu_program.empty());
    EXPECT_EQ(beast.sound_program, counting(0x8000));
}

TEST_F(system16b_sets, a_set_loads_one_folder_down_and_under_a_zip_prefix_but_not_two_folders_down)
{
    const auto set = fx::aliensyn(counting(0x30000), counting(0x8000));
    set.write_folder(dir.path() / "one" / "inner");
    set.write_folder(dir.path() / "two" / "a" / "b");
    // The zip holds the same files under a folder name, which the loader must see past when it
    // matches them.
    std::vector<board_kit::rom_file> prefixed;
    for (const auto& file : set.files())
        prefixed.push_back({"aliensyn/" + file.name, file.data});
    const auto zip = board_kit::write_rom_zip(dir.path() / "aliensyn.zip", prefixed);

    EXPECT_EQ(load_system16b_roms((dir.path() / "one").string()).error_text, "");
    EXPECT_EQ(load_system16b_roms(zip.string()).error_text, "");
    // The search goes down one folder and no further, so files at two/a/b leave the set
    // unrecognised.
    EXPECT_EQ(load_system16b_roms((dir.path() / "two").string()).set_id, 0);
}

TEST_F(system16b_sets, a_clone_archive_finds_missing_files_only_in_the_parent_archives_beside_it)
{
    const bytes tile(0x10000, 0x44);
    auto clone = board_kit::rom_set()
                     .add("br.a1", bytes(0x10000, 1)).add("br.a4", bytes(0x10000, 2))
                     .add("br.a2", bytes(0x10000, 3)).add("br.a5", bytes(0x10000, 4))
                     .add("br.a3", bytes(0x10000, 5)).add("br.a6", bytes(0x10000, 6))
                     .add("opr-12462.a14", tile).add("opr-12463.a15", tile);
    const auto folder = dir.path() / "roms";
    clone.write_zip(folder / "bayroute1.zip");
    // The missing tile file is placed in a zip beside the clone, but one that is not its parent.
    // The load must still report it missing.
    board_kit::rom_set().add("opr-12464.a16", tile).write_zip(folder / "other.zip");
    const std::string path = (folder / "bayroute1.zip").string();
    EXPECT_EQ(load_system16b_roms(path).error_text, "Missing one of the tile ROMs (opr-12462/63/64): opr-12464.a16");

    // The same file in the parent's archive is found, and the clone's path stays as it was.
    board_kit::rom_set().add("opr-12464.a16", tile).write_zip(folder / "bayroute.zip");
    const system16b_rom_set set = load_system16b_roms(path);
    EXPECT_EQ(set.error_text, "");
    EXPECT_TRUE(all_equal(set.tile_planes[2], 0, 0x10000, 0x44));
}

TEST_F(system16b_sets, empty_members_count_empty_files_do_not_and_huge_recorded_sizes_are_refused)
{
    std::vector<uint8_t> read;
    const auto zip = board_kit::rom_set().add("empty.bin", {}).add("big.bin", bytes(64, 9)).write_zip(dir.path() / "a.zip");
    // A zero-length member of a zip is a successful read with no bytes, while a zero-length file
    // in a folder is treated as missing.
    EXPECT_TRUE(read_system16b_rom_file(zip.string(), "empty.bin", read));
    EXPECT_TRUE(read.empty());
    board_kit::rom_set().add("empty.bin", {}).write_folder(dir.path() / "f");
    EXPECT_FALSE(read_system16b_rom_file((dir.path() / "f").string(), "empty.bin", read));

    // The member holds 64 bytes but now claims nearly 4 GiB, so a reader that trusted the recorded
    // size would reserve that much.
    board_kit::patch_recorded_size(zip, "big.bin", 0xFFFFFFF0u);
    // Gives back the memory of earlier reads, so that the capacity checked below reflects this
    // read.
    read.clear();
    read.shrink_to_fit();
    EXPECT_FALSE(read_system16b_rom_file(zip.string(), "big.bin", read));
    EXPECT_LE(read.capacity(), system16b::largest_rom_file);
}

TEST_F(system16b_sets, a_member_whose_data_fails_its_crc_is_not_found)
{
    const bytes data = counting(0x1000);
    const auto zip = board_kit::rom_set().add("rom.bin", data).write_zip(dir.path() / "a.zip");
    board_kit::damage_member_data(zip, "rom.bin", 100);
    std::vector<uint8_t> read;
    EXPECT_FALSE(read_system16b_rom_file(zip.string(), "rom.bin", read));
}

TEST_F(system16b_sets, shinobi4_pads_short_files_and_falls_back_to_the_program_pair)
{
    // The combined image is one byte short of 0x40000, so it is passed over for the pair, whose
    // 0xAA and 0xBB then alternate from byte 0 to the last.
    auto set = fx::shinobi4(bytes(0x3FFFF, 0x10), 0x10000);
    set.add("epr-11360.a7", bytes(0x20000, 0xAA)).add("epr-11359.a5", bytes(0x20000, 0xBB));
    set.add("mpr-11362.a11", bytes(0x8000, 0x77));
    set.write_folder(dir.path() / "shinobi4");
    const system16b_rom_set loaded = load_system16b_roms((dir.path() / "shinobi4").string());
    EXPECT_EQ(loaded.error_text, "");
    EXPECT_EQ(loaded.program_rom[0], 0xAA);
    EXPECT_EQ(loaded.program_rom[1], 0xBB);
    EXPECT_EQ(loaded.program_rom[0x3FFFF], 0xBB);
    for (const auto& plane : loaded.tile_planes) {
        EXPECT_TRUE(all_equal(plane, 0, 0x10000, 0x11));
        // Tile files of a quarter of the plane's size are accepted here, and the rest is padded
        // with 0xFF, not the 0x00 seen in aliensyn.
        EXPECT_TRUE(all_equal(plane, 0x10000, 0x40000, 0xFF));
    }
    // The single 0x8000 sound file appears twice, at 0 and again 0x20000 higher, with 0xFF after
    // each copy.
    EXPECT_TRUE(all_equal(loaded.sound_data, 0x00000, 0x08000, 0x77));
    EXPECT_TRUE(all_equal(loaded.sound_data, 0x08000, 0x20000, 0xFF));
    EXPECT_TRUE(all_equal(loaded.sound_data, 0x20000, 0x28000, 0x77));
    EXPECT_TRUE(all_equal(loaded.sound_data, 0x28000, 0x40000, 0xFF));
    // No sound program: 0xFF throughout, so no sound CPU runs an empty program.
    EXPECT_TRUE(all_equal(loaded.sound_program, 0, 0x8000, 0xFF));
}

}  // namespace
