// The Model 2 loader on kit sets in temporary folders: identification, the lookups, every kind of
// damaged file, the special rows and the mirrors (operator new is replaced to watch allocations).
#include "tests/boards/largest_allocation.h"
#include "tests/boards/model2/model2_kit.h"
#include "tests/support/unreadable_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

namespace {

using model2_kit::bytes;
using model2_kit::complete_set;
using model2_kit::kit_file;
using model2_kit::write_set;

model2_rom_load_result load(const std::filesystem::path& path) { return load_model2_roms(path.string()); }

// Gives lower-case digits without "0x" or leading zeros, so 0xAB becomes "ab". Eight digits and
// the terminator fit in the 16 characters for every 32-bit value.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Reads two bytes with the lower address as the low byte: 0x11 then 0x22 gives 0x2211. The index
// is not checked, so `at + 1` must lie inside the region.
uint16_t low_half(const std::vector<uint8_t>& region, std::size_t at)
{
    return static_cast<uint16_t>(region[at] | region[at + 1] << 8);
}

TEST(model2_sets, lookups_give_titles_profiles_and_refuse_unknown_ids)
{
    // Ids 8 and 9 belong to no set, while 12 further down is srallyc. The ids have gaps, so a
    // lookup cannot rely on a plain upper limit.
    EXPECT_STREQ(model2_set_title(static_cast<model2_set>(9)), "Unsupported Sega Model 2 ROM set");
    EXPECT_STREQ(model2_set_title(model2_set::daytona), "Daytona USA (Revision A)");
    EXPECT_STREQ(model2_set_name(model2_set::none), "");
    EXPECT_STREQ(model2_set_name(static_cast<model2_set>(8)), "");

    const model2_set_profile vcop = model2_set_profile_of(model2_set::vcop);
    EXPECT_EQ(vcop.multipcm_sound, 1u);
    EXPECT_EQ(vcop.profile_kind, 4u);
    EXPECT_EQ(vcop.light_gun, 1);
    EXPECT_STREQ(vcop.short_name, "vcop");
    EXPECT_EQ(vcop.first_generation, 1);
    EXPECT_STREQ(model2_set_profile_of(static_cast<model2_set>(12)).short_name, "srallyc");

    // The first two checks fail because of the id. The third has a valid id and fails because
    // freshly made images do not have the region sizes srallyc needs.
    model2_rom_images images;
    EXPECT_FALSE(check_model2_region_sizes(model2_set::none, images));
    EXPECT_FALSE(check_model2_region_sizes(static_cast<model2_set>(8), images));
    EXPECT_FALSE(check_model2_region_sizes(model2_set::srallyc, images));
}

TEST(model2_sets, a_complete_zip_loads_and_a_folder_loads_byte_for_byte_like_it)
{
    const test_env::temp_dir dir;
    // The bytes all differ, so a swapped lane or a swapped half shows up when the loaded start of
    // the program region is compared with them.
    const model2_kit::images given{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, {0xAB, 0xCD}, {}};
    board_kit::rom_set set = complete_set(model2_set::srallyc, given);
    // A merged archive with the Daytona USA program pair too is still Sega Rally.
    set.add("epr-16722a.12", bytes(0x20000, 0)).add("epr-16723a.13", bytes(0x20000, 0));
    const auto zip = write_set(set, model2_set::srallyc, dir.path() / "zip", true);
    EXPECT_EQ(identify_model2_set(zip.string()), model2_set::srallyc);

    const model2_rom_load_result from_zip = load(zip);
    EXPECT_EQ(from_zip.errors, "");
    EXPECT_EQ(from_zip.set_id, model2_set::srallyc);
    EXPECT_EQ(from_zip.images.set_id, model2_set::srallyc);
    EXPECT_TRUE(from_zip.images.check_sizes());
    // Region 0 is the image in its lanes, region 8 the sound program swapped back.
    EXPECT_EQ(bytes(from_zip.images.program_rom.begin(), from_zip.images.program_rom.begin() + 8), given.program);
    EXPECT_EQ(from_zip.images.sound_program_rom[0], 0xAB);
    EXPECT_EQ(from_zip.images.sound_program_rom[1], 0xCD);
    EXPECT_EQ(from_zip.images.program_rom[0x100000], 0xFF);
    // An optional region without its file stays empty instead of being filled to size, and neither
    // the error text nor check_sizes() above objects to that.
    EXPECT_TRUE(from_zip.images.billboard_rom.empty());
    EXPECT_TRUE(from_zip.images.multipcm_bank_a.empty());
    // Region 7's fourth lane stays 0.
    EXPECT_EQ(from_zip.images.aux_rom_7[3], 0x00);

    // Written from the same set object as the zip, so any difference found below comes from the
    // way the container is read and not from the contents.
    const auto folder = set.write_folder(dir.path() / "folder" / "srallyc");
    const model2_rom_load_result from_folder = load(folder);
    EXPECT_EQ(from_folder.errors, "");
    // Comparing inside EXPECT_TRUE makes a mismatch name the region's number instead of printing
    // the contents of two large vectors.
    for (std::size_t region = 0; region < model2_rom_images::region_count; ++region)
        EXPECT_TRUE(from_folder.images.region(region) == from_zip.images.region(region)) << "region " << region;
}

TEST(model2_sets, names_are_found_in_any_case_in_sub_folders_and_other_formats_are_no_container)
{
    const test_env::temp_dir dir;
    board_kit::rom_set set = complete_set(model2_set::srallyc);
    // Three variations go into one set: two names in upper case and one file two folders deep. A
    // single empty error text therefore covers them all.
    set.upper_case("epr-17888c.12");
    set.move_into("epr-17889c.13", "roms/deep");
    set.upper_case("mpr-17746.10");
    // The archive's own name and its extension are in upper case too, so recognising the container
    // must not depend on case either.
    const auto upper_zip = set.write_zip(dir.path() / "SRALLYC.ZIP", false);
    const model2_rom_load_result result = load(upper_zip);
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(result.images.check_sizes());

    // The same altered set is written as a folder, which puts the upper-case names and the
    // sub-folder through the directory lookup as well as the zip lookup.
    const auto nested = set.write_folder(dir.path() / "nested");
    EXPECT_EQ(load(nested).errors, "");

    // The stem is a known set name, so only the container can be the reason for the refusal. The
    // result then carries no set id and no region at all, unlike a recognised set with bad files,
    // whose regions keep their full size.
    const auto other = dir.path() / "srallyc.7z";
    rom_fixture::write_file(other, bytes(64, 0x37));
    const model2_rom_load_result unsupported = load(other);
    EXPECT_EQ(unsupported.set_id, model2_set::none);
    EXPECT_EQ(unsupported.errors, "Unsupported Sega Model 2 ROM set: " + other.string() + "\n");
    for (std::size_t region = 0; region < model2_rom_images::region_count; ++region)
        EXPECT_TRUE(unsupported.images.region(region).empty());
}

TEST(model2_sets, damaged_files_give_one_exact_line_each_and_nothing_huge_is_allocated)
{
    const test_env::temp_dir dir;
    board_kit::rom_set set = complete_set(model2_set::srallyc);
    // One byte short: 0x200000 - 1 is the 0x1fffff that the error line quotes.
    set.resize_by("mpr-17746.10", -1);
    // Flipping a byte leaves the length as it was, so this file gets past the size check and fails
    // on its CRC.
    set.flip_byte("mpr-17747.11", 100);
    // This has to follow the flip, because the error line quotes the CRC of the bytes as they were
    // found, not the expected one.
    const uint32_t bad_crc = static_cast<uint32_t>(
        crc32(0, set.at("mpr-17747.11").data(), static_cast<uInt>(set.at("mpr-17747.11").size())));
    const auto zip = set.write_zip(dir.path() / "srallyc.zip", true);
    // Done after the zip is written, so the member no longer agrees with the CRC its own archive
    // records. That gives the "Damaged ROM" line, while the flipped file above was stored
    // consistently and gives "Wrong CRC".
    board_kit::damage_member_data(zip, "mpr-17744.8", 7);
    // Only the recorded size changes. It now claims 16 bytes less than 4 GiB, which the loader has
    // to turn down before it reserves memory for it.
    board_kit::patch_recorded_size(zip, "mpr-17745.9", 0xFFFFFFF0);

    // The watch spans the load alone, so the buffers this test builds for its own set are not
    // counted.
    largest_allocation::arm();
    const model2_rom_load_result result = load(zip);
    const std::size_t largest = largest_allocation::disarm();
    EXPECT_EQ(result.errors, "Wrong size for mpr-17746.10: expected 0x200000, got 0x1fffff\n"
                             "Wrong CRC for mpr-17747.11: expected 543593fd, got " + hex(bad_crc) + "\n"
                             "Damaged ROM (CRC error in the zip): mpr-17744.8 in " + zip.string() + "\n"
                             "Wrong size for mpr-17745.9: expected 0x200000, got 0xfffffff0\n");
    // 64 MiB leaves room for real regions and is still far below the almost 4 GiB that trusting
    // the patched size would request.
    EXPECT_LE(largest, std::size_t{64} << 20);
    // Four files were rejected, yet every region has its full size: a bad file costs its own bytes
    // and not the region around them.
    EXPECT_TRUE(result.images.check_sizes());
    // The short file's lane keeps the fill.
    for (std::size_t at : {std::size_t{0}, std::size_t{0x1000}, std::size_t{0x7FFFFC}})
        EXPECT_EQ(low_half(result.images.data_rom, at), 0xFFFF) << at;
}

TEST(model2_sets, missing_files_are_reported_in_table_order_and_placed_twice_reported_twice)
{
    const test_env::temp_dir dir;
    board_kit::rom_set rally = complete_set(model2_set::srallyc);
    // Dropped in the order 30, 25, 10 and reported as 10, 25, 30, so the order of the lines does
    // not come from the order of removal.
    rally.drop("epr-17890a.30").drop("mpr-17753.25").drop("mpr-17746.10");
    const model2_rom_load_result three = load(write_set(rally, model2_set::srallyc, dir.path() / "a", false));
    EXPECT_EQ(three.errors, "Missing ROM: mpr-17746.10\nMissing ROM: mpr-17753.25\nMissing ROM: epr-17890a.30\n");
    EXPECT_TRUE(three.images.check_sizes());

    board_kit::rom_set cop = complete_set(model2_set::vcop);
    // Two rows of this set name the same file, and each row reports for itself, hence two
    // identical lines for one absent file.
    cop.drop("mpr-17172.32");
    const model2_rom_load_result twice = load(write_set(cop, model2_set::vcop, dir.path() / "b", false));
    EXPECT_EQ(twice.errors, "Missing ROM: mpr-17172.32\nMissing ROM: mpr-17172.32\n");
    // The fill differs by region: a missing file leaves 0x00 here, while the gaps in data_rom read
    // 0xFF.
    EXPECT_EQ(twice.images.multipcm_bank_a[0x1FFFFF], 0x00);

    board_kit::rom_set raid = complete_set(model2_set::motoraid);
    // By name epr-20011.28 would sort before mpr-20023.16, but the mpr line is expected first.
    // Sorting the messages would break this.
    raid.drop("epr-20011.28").drop("mpr-20023.16");
    const model2_rom_load_result order = load(write_set(raid, model2_set::motoraid, dir.path() / "c", false));
    EXPECT_EQ(order.errors, "Missing ROM: mpr-20023.16\nMissing ROM: epr-20011.28\n");
}

TEST(model2_sets, daytona_falls_back_for_region_11_and_its_missing_program_lane_stays_filled_in_every_mirror)
{
    const test_env::temp_dir dir;
    board_kit::rom_set set = complete_set(model2_set::daytona);
    // Two files go and one older name comes in, but only one error line is expected: a fallback
    // that is found replaces the preferred file silently.
    set.drop("epr-16724a.6").drop("epr-16488a.ic12");
    set.add("epr-16488.ic12", kit_file(model2_set::daytona, "epr-16488.ic12"));
    const model2_rom_load_result result = load(write_set(set, model2_set::daytona, dir.path(), false));
    EXPECT_EQ(result.errors, "Missing ROM: epr-16724a.6\n");
    EXPECT_EQ(result.images.aux_rom_11, kit_file(model2_set::daytona, "epr-16488.ic12"));
    EXPECT_EQ(result.images.io_board_rom, kit_file(model2_set::daytona, "epr-14869c.25"));
    // The loop looks at 0x200000 words, so the outcome is gathered in one flag. An EXPECT inside
    // it could print two million failures.
    bool every_low_lane_filled = true;
    for (std::size_t at = 0x800000; at < 0x1000000; at += 4)
        every_low_lane_filled = every_low_lane_filled && low_half(result.images.data_rom, at) == 0xFFFF;
    EXPECT_TRUE(every_low_lane_filled);
    // Bytes 2 and 3 of each 32-bit word belong to the other file of the pair. Reading 0x00 instead
    // of the 0xFF fill shows that it was still placed although its partner is missing.
    EXPECT_EQ(result.images.data_rom[0x800002], 0x00);  // the high lane loaded
    EXPECT_EQ(result.images.data_rom[0xF00002], 0x00);

    // A preferred file that is there but does not read is named so, not the absent fallback as missing.
    const auto unread = write_set(complete_set(model2_set::daytona), model2_set::daytona, dir.path() / "unread", false);
    const auto preferred = std::filesystem::path(unread) / "epr-16488a.ic12";
    // The file must go first, since a directory cannot be created under a name that a file holds.
    // A folder in its place is an entry that exists but cannot be read as a ROM, whatever rights
    // the user has.
    std::filesystem::remove(preferred);
    std::filesystem::create_directory(preferred);
    EXPECT_EQ(load(unread).errors, "ROM cannot be read (it is a folder): " + preferred.string() + "\n");
}

TEST(model2_sets, daytona_without_io_firmware_gives_the_fixed_line_and_takes_an_older_one_beside_it)
{
    const test_env::temp_dir dir;
    const board_kit::rom_set set = complete_set(model2_set::daytona);
    // write_folder writes just the set's own files. write_set, used by the test above, also
    // provides the I/O firmware, so it would hide the case wanted here.
    const auto alone = set.write_folder(dir.path() / "alone" / "daytona");
    EXPECT_EQ(load(alone).errors, "Missing ROM: epr-14869c.25 (model1io.zip I/O board firmware): looked in " +
                                      alone.string() + " and for " + (alone / "model1io.zip").string() +
                                      " (inside the game folder)\n");

    // The archive has the usual name but holds the 14869b file instead of 14869c. For a zipped
    // game it is looked for beside the zip, for a folder inside that folder.
    board_kit::rom_set older;
    older.add("epr-14869b.25", kit_file(model2_set::daytona, "epr-14869b.25"));
    older.write_zip(dir.path() / "older" / "model1io.zip");
    const auto game = set.write_zip(dir.path() / "older" / "daytona.zip", false);
    const model2_rom_load_result result = load(game);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.images.io_board_rom, kit_file(model2_set::daytona, "epr-14869b.25"));
}

// In a set folder that can be read, a ROM or Daytona's I/O board firmware archive that this user cannot read is said
// to be so, with why and where: not missing, not damaged.
TEST(model2_sets, a_rom_or_firmware_archive_that_cannot_be_read_is_named_as_such)
{
    const test_env::temp_dir dir;
    const board_kit::rom_set set = complete_set(model2_set::daytona);
    board_kit::rom_set io;
    io.add("epr-14869c.25", kit_file(model2_set::daytona, "epr-14869c.25"));
    const auto folder = set.write_folder(dir.path() / "daytona");
    io.write_zip(folder / "model1io.zip");
    // Both guards are named objects that live to the end of the test, so the files stay unreadable
    // while load() runs. Temporaries would end before it.
    const unreadable_file rom(folder / "epr-16724a.6");
    const unreadable_file firmware(folder / "model1io.zip");
    // A privileged process may open files whatever their mode. The test stops here in that case,
    // because the messages expected below could not appear.
    ASSERT_TRUE(rom.unreadable()) << "this process reads a file of mode 000 even without its override";
    EXPECT_EQ(load(folder).errors, "ROM cannot be read (Permission denied): " + (folder / "epr-16724a.6").string() +
                                       "\nUnreadable ROM: epr-14869c.25 (model1io.zip I/O board firmware): Archive "
                                       "cannot be read (Permission denied): " +
                                       (folder / "model1io.zip").string() + "\n");
}

TEST(model2_sets, optional_rows_come_from_the_companion_or_stay_empty_silently)
{
    const test_env::temp_dir dir;
    const board_kit::rom_set rally = complete_set(model2_set::srallyc);
    const auto game = write_set(rally, model2_set::srallyc, dir.path(), true);
    // The companion archive lies next to the game and supplies a row that the game's own set
    // lacks. Without it the region would stay empty, also without an error line.
    board_kit::rom_set bill;
    bill.add("epr-18022.ic2", kit_file(model2_set::srallyc, "epr-18022.ic2"));
    bill.write_zip(dir.path() / "segabill.zip");
    const model2_rom_load_result with_bill = load(game);
    EXPECT_EQ(with_bill.errors, "");
    EXPECT_EQ(with_bill.images.billboard_rom.size(), 65536u);
    EXPECT_EQ(with_bill.images.billboard_rom, kit_file(model2_set::srallyc, "epr-18022.ic2"));

    board_kit::rom_set manx = complete_set(model2_set::manxttc);
    // For a required file a wrong length gives a "Wrong size" line and leaves the fill. For this
    // optional one the file is dropped without a line and the region stays empty.
    manx.add("manxttc_twin_nvran", bytes(127, 0x42));
    const model2_rom_load_result short_eeprom = load(write_set(manx, model2_set::manxttc, dir.path() / "m", false));
    EXPECT_EQ(short_eeprom.errors, "");
    EXPECT_TRUE(short_eeprom.images.default_eeprom.empty());
    EXPECT_TRUE(short_eeprom.images.check_sizes());
}

TEST(model2_sets, virtua_cop_2_mirrors_its_last_data_block_and_leaves_the_rest_filled)
{
    const test_env::temp_dir dir;
    const model2_rom_load_result result =
        load(write_set(complete_set(model2_set::vcop2), model2_set::vcop2, dir.path(), false));
    ASSERT_EQ(result.errors, "");
    const std::vector<uint8_t>& data = result.images.data_rom;
    const std::vector<uint8_t> block(data.begin() + 0xC00000, data.begin() + 0xD00000);
    // Guards the comparisons below: if the block were nothing but fill, its copies would match
    // even with no mirroring done.
    EXPECT_NE(block, std::vector<uint8_t>(0x100000, 0xFF));
    for (std::size_t copy : {0xD00000u, 0xE00000u, 0xF00000u})
        EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + static_cast<std::ptrdiff_t>(copy))) << copy;
    EXPECT_TRUE(std::all_of(data.begin() + 0x1000000, data.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(result.images.tgp_data_rom.begin(), result.images.tgp_data_rom.end(),
                            [](uint8_t b) { return b == 0x00; }));
}

}  // namespace
