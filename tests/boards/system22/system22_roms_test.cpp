/*
 * Checks the System 22 ROM loader end to end against ROM sets built on disk in a temporary
 * directory. A test shapes a set with the kit, writes it as a folder or a zip, and passes it
 * through a helper that returns the loaded regions with everything printed on stdout and stderr.
 * The fixture first writes the device firmware companions, so most loads name its directory as the
 * second search path. Damage to one member is expected to empty its own region and leave the
 * others loaded. The last tests cover the kit's CRC forging and lane splitting, and a linked pair
 * of cabinets.
 */
#include "boards/system22/system22_bus.h"
#include "boards/system22/system22_roms.h"
#include "tests/boards/largest_allocation.h"
#include "tests/boards/system22/system22_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace {

namespace fs = std::filesystem;
using board_kit::bytes;
using board_kit::rom_set;
using testing::HasSubstr;
using testing::Not;
using namespace system22_kit;

struct captured {
    system22_rom_set set;
    std::string out, err;
};

// Runs one load with both streams captured, so a test can compare the messages with the regions
// they describe. Leaving out the second path passes an empty string to the loader.
captured load(const fs::path& path, const fs::path& second = {})
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The loader runs inside this initialiser, while both captures are on. The two strings start
    // empty because the captured text can only be fetched once the load has returned.
    captured c{load_system22_roms(path.string(), second.string()), {}, {}};
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// Gives each test its own directory with firmware companions already in it, so a set written there
// can be loaded without firmware messages on stderr.
class system22_roms : public ::testing::Test {
protected:
    test_env::temp_dir dir;
    images in;

    void SetUp() override
    {
        in.c71 = bytes(8192, 0x71);
        in.c74 = bytes(0x4000, 0x74);
        write_companions(dir.path(), in);
    }
};

TEST(system22_titles, every_id_has_its_title)
{
    EXPECT_STREQ(system22_set_title(system22_set::ridgerac), "Ridge Racer");
    EXPECT_STREQ(system22_set_title(system22_set::ridgeracf), "Ridge Racer Full Scale \u2014 not working");
    EXPECT_STREQ(system22_set_title(system22_set::timecris), "Time Crisis (World, TS2 Ver.B)");
    EXPECT_STREQ(system22_set_title(system22_set::aquajet), "Aqua Jet (World, AJ2 Ver.B)");
    EXPECT_STREQ(system22_set_title(system22_set::unknown), "Unsupported ROM set");
    // A number cast into the enum must still get the fallback title, so the lookup has to cope
    // with values it has no title for.
    EXPECT_STREQ(system22_set_title(static_cast<system22_set>(11)), "Unsupported ROM set");
}

TEST_F(system22_roms, program_lanes_fill_big_endian_words_and_any_ridge_racer_crc_loads)
{
    rom_set set = ridgerac_set(in);
    // Each lane gets its own fill value, so a byte in the finished program ROM tells which file it
    // came from. Four lanes of 0x80000 bytes make the 0x200000 checked below.
    set.at("rr2_prgllb.4d").assign(0x80000, 0x44);
    set.at("rr2_prglmb.2d").assign(0x80000, 0x33);
    set.at("rr2_prgumb.8d").assign(0x80000, 0x22);
    set.at("rr2_prguub.6d").assign(0x80000, 0x11);
    const fs::path folder = set.write_folder(dir.path() / "ridgerac");

    const captured c = load(folder, dir.path());
    EXPECT_EQ(c.err, "");  // the program CRC differs from the table's, silently
    ASSERT_EQ(c.set.main_rom.size(), 0x200000u);
    // Each 32-bit word takes one byte from each file: uu gives byte 0, um byte 1, lm byte 2 and ll
    // byte 3. The second group of four shows that the pattern repeats with a stride of 4.
    EXPECT_EQ(bytes(c.set.main_rom.begin(), c.set.main_rom.begin() + 8), (bytes{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_THAT(c.out, HasSubstr("Loading Ridge Racer ROMs from: " + folder.string() + "\n"));
    // The sizes are printed in decimal: 2097152 is 0x200000, 16777216 is 0x1000000, 2621440 is
    // 0x280000 and 3145728 is 0x300000. This set has no sprite region, hence the 0.
    EXPECT_THAT(c.out, HasSubstr("ROM regions: main=2097152 texture=16777216 tilemap=2621440 sprite=0 point=3145728 "
                                 "samples=16777216 gamma=768 c71=8192 c74=16384\n"));
    EXPECT_EQ(c.set.texture_address_base, 0x800000u);
    EXPECT_EQ(c.set.texture_banks, 4u);
    EXPECT_TRUE(c.set.texture_tile_high_bit_from_attr);
    EXPECT_EQ(c.set.gamma_rom[0x101], 1);

    // Passing the same bytes to the bus proves that the loader's layout is the one the bus reads:
    // 11 22 33 44 comes back as 0x11223344, with no byte swap in between.
    system22_bus bus;
    ASSERT_TRUE(bus.load_program_rom(c.set.main_rom.data(), c.set.main_rom.size()));
    EXPECT_EQ(bus.read32(0), 0x11223344u);
}

TEST_F(system22_roms, a_short_file_or_a_lying_directory_empties_its_region_without_a_huge_allocation)
{
    rom_set set = ridgerac_set(in);
    // One byte less than 0x200000 is 0x1fffff, the size the message must report.
    set.resize_by("rr1cg0.bin", -1);
    const captured c = load(set.write_folder(dir.path() / "ridgerac"), dir.path());
    EXPECT_THAT(c.err, HasSubstr("Wrong size for rr1cg0.bin: expected 0x200000, got 0x1fffff\n"));
    // The space after the 0 is part of the match, so that only a size of exactly zero passes.
    EXPECT_THAT(c.out, HasSubstr(" texture=0 "));
    EXPECT_TRUE(c.set.texture_rom.empty());
    EXPECT_EQ(c.set.tilemap_rom.size(), 0x280000u);  // the loader goes on

    const fs::path zip = ridgerac_set(in).write_zip(dir.path() / "ridgerac.zip");
    // Only the size recorded in the zip is changed here. The message below quotes that recorded
    // value, so the size is judged from the directory entry.
    board_kit::patch_recorded_size(zip, "rr1cg0.bin", 0xFFFFFFF0u);
    // Tracking starts after the zip is written and stops right after the load, which keeps the
    // kit's own buffers out of the figure. The limit of 0x1000000 is the size of a complete
    // texture region, far below the nearly 4 GiB that the patched entry claims.
    largest_allocation::arm();
    const captured patched = load(zip, dir.path());
    const std::size_t largest = largest_allocation::disarm();
    EXPECT_THAT(patched.err, HasSubstr("Wrong size for rr1cg0.bin: expected 0x200000, got 0xfffffff0\n"));
    EXPECT_TRUE(patched.set.texture_rom.empty());
    EXPECT_LE(largest, 0x1000000u);
}

TEST_F(system22_roms, a_damaged_member_is_named_damaged_whether_stored_or_deflated)
{
    for (const bool store : {true, false}) {
        // The two archives go into separate folders so that both can keep the file name
        // ridgerac.zip.
        const fs::path zip = ridgerac_set(in).write_zip(dir.path() / (store ? "stored" : "deflated") / "ridgerac.zip", store);
        board_kit::damage_member_data(zip, "rr1potm1.4c", 5);
        const captured c = load(zip, dir.path());
        // How: a stored member's bytes fail the CRC the zip records; a deflated one's no longer inflate.
        EXPECT_EQ(c.err, std::string("Damaged ROM (") + (store ? "CRC error in the zip" : "it does not inflate") +
                             "): rr1potm1.4c in " + zip.string() + "\n")
            << store;
        // One damaged file is enough to empty the whole point region, since a partly filled one is
        // not kept.
        EXPECT_TRUE(c.set.point_rom.empty()) << store;
        EXPECT_EQ(c.set.data_rom.size(), 0x80000u) << store;  // the other regions still load
        EXPECT_EQ(c.set.texture_rom.size(), 0x1000000u) << store;
    }
}

TEST_F(system22_roms, names_found_by_letter_case_in_archives_and_files_in_sub_folders)
{
    rom_set set = ridgerac_set(in);
    // One member is stored under an upper-case name and another under a sub folder. Both must be
    // found by the plain lower-case name, and the empty stderr shows that neither was reported
    // missing.
    set.upper_case("rr1data.6r").rename("rr1potl0.5b", "roms/rr1potl0.5b");
    const captured c = load(set.write_zip(dir.path() / "ridgerac.zip"), dir.path());
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.set.data_rom.size(), 0x80000u);
    EXPECT_EQ(c.set.point_rom.size(), 0x300000u);

    rom_set missing = ridgerac_set(in);
    missing.drop("rr1potu1.4d");
    const captured m = load(missing.write_zip(dir.path() / "other" / "ridgerac.zip"), dir.path());
    // Comparing the whole text shows that one absent file gives exactly one message, even though
    // it empties the region built from several files.
    EXPECT_EQ(m.err, "Missing ROM: rr1potu1.4d\n");
    EXPECT_TRUE(m.set.point_rom.empty());
}

TEST_F(system22_roms, time_crisis_by_its_dashed_names_is_a_super_set_with_swapped_samples)
{
    images t = in;
    // The first program byte and the first two sample bytes get distinct values. An exchanged
    // sample pair would then read back as 0x34, 0x12 instead of passing unnoticed.
    t.main = bytes(4 * mib, 0);
    t.main[0] = 0xAB;
    t.samples = bytes(0xA00000, 0);
    t.samples[0] = 0x12;
    t.samples[1] = 0x34;
    rom_set set = timecris_set(t);
    // Files 1 to 4 are renamed from ts2verb to the dashed ts2ver-b, and detection as well as
    // loading must accept that spelling.
    for (int i = 1; i <= 4; ++i)
        set.rename("ts2verb." + std::to_string(i), "ts2ver-b." + std::to_string(i));
    const fs::path zip = set.write_zip(dir.path() / "timecris.zip", false);
    write_companions(dir.path(), t, false);
    ASSERT_EQ(detect_system22_set(zip.string()), system22_set::timecris);

    const captured c = load(zip, dir.path());
    EXPECT_EQ(c.err, "");
    EXPECT_TRUE(c.set.super_system22);
    ASSERT_EQ(c.set.main_rom.size(), 0x400000u);
    EXPECT_EQ(c.set.main_rom[0], 0xAB);
    EXPECT_EQ(c.set.sprite_rom.size(), 0x1000000u);
    // This is the last byte of the 0x1000000 region. The part that no file covers has to read 0xFF
    // rather than 0.
    EXPECT_EQ(c.set.sprite_rom[0xFFFFFF], 0xFF);  // beyond the six files
    EXPECT_EQ(c.set.sample_rom[0], 0x12);
    EXPECT_EQ(c.set.sample_rom[1], 0x34);
    EXPECT_EQ(c.set.texture_address_base, 0u);
    EXPECT_EQ(c.set.texture_banks, 8u);
    EXPECT_TRUE(c.set.gamma_rom.empty());
    // This set loads no C74 dump, and the empty stderr above shows that its absence is not
    // reported either.
    EXPECT_TRUE(c.set.c74_firmware.empty());
    EXPECT_EQ(c.set.c71_firmware.size(), 8192u);
}

TEST_F(system22_roms, cyber_commando_data_is_mirrored_four_times)
{
    bytes data(0x20000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    // Rewrites the four bytes from offset 0x100 so that the file's CRC becomes the given value. It
    // has to happen before the folder is written, because the comparison below uses the same
    // buffer.
    board_kit::forge_crc_at(data, 0x100, 0x10D0005B);
    const fs::path folder = board_kit::write_rom_folder(dir.path() / "cybrcomm", {{"cy1prgll.4d", {}}, {"cy1data.6r", data}});
    const captured c = load(folder, dir.path());
    ASSERT_EQ(c.set.data_rom.size(), 0x80000u);
    // The 0x20000 byte file fills the 0x80000 region four times. The last copy starts at 3 *
    // 0x20000 = 0x60000 and ends exactly at the region's end.
    for (std::size_t copy = 0; copy < 4; ++copy)
        EXPECT_TRUE(std::equal(data.begin(), data.end(), c.set.data_rom.begin() + copy * 0x20000)) << copy;
    // The program file was written empty, so there is no program region, yet the data region still
    // loads.
    EXPECT_TRUE(c.set.main_rom.empty());
}

TEST_F(system22_roms, ridge_racer_2_folder_names_and_refused_sets)
{
    const fs::path rr2 = board_kit::write_rom_folder(
        dir.path() / "ridgera2", {{"rrs_8_prgll.4d", bytes(0x80000)}, {"rrs_8_prglm.2d", bytes(0x80000)},
                                  {"rrs_8_prgum.8d", bytes(0x80000)}, {"rrs_8_prguu.6d", bytes(0x80000)}});
    EXPECT_EQ(detect_system22_set(rr2.string()), system22_set::ridgera2);
    const captured c = load(rr2, dir.path());
    // Detection accepts the rrs_8 names in a folder, but loading from that folder asks for the
    // rrs2 names and leaves the program empty.
    EXPECT_THAT(c.err, HasSubstr("Missing ROM: rrs2_prgll.4d\n"));
    EXPECT_TRUE(c.set.main_rom.empty());

    // From an archive the rrs_8 names stand in for the rrs2 ones.
    bytes lane(0x80000, 0);
    // Four bytes at the start of a zeroed lane are set to reach this CRC. They also mark the ll
    // lane: its first byte must turn up as byte 3 of the program.
    board_kit::forge_crc_at(lane, 0, 0x88199C0F);
    const fs::path zip = board_kit::write_rom_zip(
        dir.path() / "ridgera2.zip", {{"rrs_8_prgll.4d", lane}, {"rrs_8_prglm.2d", bytes(0x80000)},
                                      {"rrs_8_prgum.8d", bytes(0x80000)}, {"rrs_8_prguu.6d", bytes(0x80000)}});
    const captured z = load(zip, dir.path());
    // Other regions of this small archive may still be reported, so the check only rules out
    // messages that mention a program file.
    EXPECT_THAT(z.err, Not(HasSubstr("prg")));
    EXPECT_EQ(z.set.main_rom.size(), 0x200000u);
    EXPECT_EQ(z.set.main_rom[3], lane[0]);

    const fs::path full = board_kit::write_rom_folder(dir.path() / "ridgeracf", {{"rrf2_prgll.4d", bytes(4)}});
    const captured f = load(full, dir.path());
    EXPECT_EQ(f.err, "Ridge Racer Full Scale is not working: its video ROM dump and linked-cabinet display path are "
                     "incomplete.\n");
    // The refusal comes before the usual loading line, so stdout stays empty. The set's texture
    // address base is filled in all the same.
    EXPECT_EQ(f.out, "");
    EXPECT_TRUE(f.set.main_rom.empty() && f.set.c71_firmware.empty() && !f.set.super_system22);
    EXPECT_EQ(f.set.texture_address_base, 0x800000u);

    const captured u = load(dir.path() / "nothing");
    EXPECT_EQ(u.err, "Unsupported System 22 ROM set: " + (dir.path() / "nothing").string() + "\n");
}

TEST_F(system22_roms, device_firmware_search)
{
    const fs::path folder = dir.path() / "bios";
    // The size is right but the content fails the CRC check, so the search has to go on to the
    // companion files in the same folder.
    board_kit::write_rom_folder(folder, {{"c71.bin", bytes(8192, 0)}});  // present but damaged
    write_companions(folder, in);
    system22_rom_set set;
    testing::internal::CaptureStderr();
    load_system22_device_firmware(folder.string(), set, true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Wrong CRC for c71.bin: expected 47c623ab, got "));
    EXPECT_EQ(set.c71_firmware, c71_file(in));
    EXPECT_EQ(set.c74_firmware, c74_file(in));

    // A zip ROM path alone is searched inside only, whatever lies beside it.
    const fs::path zip = board_kit::write_rom_zip(folder / "game.zip", {{"c74.bin", c74_file(in)}});
    system22_rom_set from_zip;
    testing::internal::CaptureStderr();
    load_system22_device_firmware(zip.string(), from_zip, true);
    err = testing::internal::GetCapturedStderr();
    // The folder around this zip holds a good C71 companion, yet the message names only the zip as
    // the place searched.
    EXPECT_EQ(err, "Missing device firmware: c71.bin - looked for c71.bin in " + zip.string() + "\n");
    EXPECT_TRUE(from_zip.c71_firmware.empty());
    EXPECT_EQ(from_zip.c74_firmware.size(), 0x4000u);

    system22_rom_set none;
    testing::internal::CaptureStderr();
    load_system22_device_firmware((dir.path() / "empty").string(), none, true);
    err = testing::internal::GetCapturedStderr();
    const fs::path empty = dir.path() / "empty";
    // For a directory, each firmware is looked for first as a loose file and then in its companion
    // zip, and the message lists both paths in that order.
    EXPECT_EQ(err, "Missing device firmware: c71.bin - looked for " + (empty / "c71.bin").string() + " and " +
                       (empty / "namcoc71.zip").string() + "\n" + "Missing device firmware: c74.bin - looked for " +
                       (empty / "c74.bin").string() + " and " + (empty / "namcoc74.zip").string() + "\n");

    // A companion archive that is there but cannot give the firmware is damaged, not missing, and says how.
    const fs::path damaged = dir.path() / "damaged";
    const std::pair<std::vector<board_kit::rom_file>, std::string> copies[] = {
        {{{"notes.txt", bytes(4)}}, " holds no c74.bin"},
        {{{"c74.bin", bytes(16)}}, ": Wrong size for c74.bin: expected 0x4000, got 0x10"},
    };
    for (const auto& [members, why] : copies) {
        // Each pass writes good companions again and then replaces only the C74 archive, so the
        // C71 must load while the C74 fails.
        write_companions(damaged, in, false);
        board_kit::write_rom_zip(damaged / "namcoc74.zip", members);
        system22_rom_set half;
        testing::internal::CaptureStderr();
        load_system22_device_firmware(damaged.string(), half, true);
        err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr("Damaged device firmware: c74.bin - " + (damaged / "namcoc74.zip").string() + why +
                                   "\n"));
        EXPECT_THAT(err, Not(HasSubstr("Missing device firmware")));
        EXPECT_EQ(half.c71_firmware.size(), 8192u);
        EXPECT_TRUE(half.c74_firmware.empty());
    }
}

TEST(system22_kit, forge_crc_at_solves_any_four_bytes_and_split_lanes_deals_units)
{
    bytes data(1000, 0x5A);
    // The four solved bytes occupy offsets 17 to 20, so the neighbours at 16 and 21 must keep
    // their 0x5A.
    board_kit::forge_crc_at(data, 17, 0xDEADBEEF);
    EXPECT_EQ(rom_fixture::crc_of(data), 0xDEADBEEFu);
    EXPECT_EQ(data[16], 0x5A);
    EXPECT_EQ(data[21], 0x5A);
    // Two lanes take turns in units of two bytes: 1, 2 go to the first, 3, 4 to the second, 5, 6
    // to the first again and 7, 8 to the second.
    const auto words = board_kit::split_lanes({1, 2, 3, 4, 5, 6, 7, 8}, 2, 2);
    EXPECT_EQ(words[0], (bytes{1, 2, 5, 6}));
    EXPECT_EQ(words[1], (bytes{3, 4, 7, 8}));
}

}  // namespace

TEST_F(system22_roms, a_linked_ridge_racer_2_pair_loads_on_each_cabinet)
{
    in.main = {0x11, 0x22, 0x33, 0x44};
    const board_kit::linked_sets pair =
        write_linked_pair(dir.path() / "link", "ridgera2.zip", ridgera2_set(in), in);
    ASSERT_EQ(pair.sets.size(), 2u);
    // The pair is indexed by cabinet number, starting at 1. Both files have the same name, so they
    // must lie in different folders.
    EXPECT_NE(pair[1].parent_path(), pair[2].parent_path());
    for (int node = 1; node <= 2; ++node) {
        const fs::path& set = pair[static_cast<std::size_t>(node)];
        EXPECT_EQ(set.filename(), "ridgera2.zip");
        EXPECT_EQ(detect_system22_set(set.string()), system22_set::ridgera2) << node;
        // The firmware is searched in the set's own folder, so each cabinet must be complete
        // without the other's files.
        const captured c = load(set, set.parent_path());
        EXPECT_EQ(c.err, "") << node;
        ASSERT_EQ(c.set.main_rom.size(), 0x200000u) << node;
        EXPECT_EQ(c.set.main_rom[0], 0x11) << node;
        EXPECT_EQ(c.set.main_rom[3], 0x44) << node;
        EXPECT_EQ(c.set.c71_firmware.size(), 8192u) << node;
    }
}
