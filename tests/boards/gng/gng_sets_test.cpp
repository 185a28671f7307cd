// The Ghosts'n Goblins loader on synthetic folders and zips: layout, first failure, messages, audit.
#include <gtest/gtest.h>

#include "boards/gng/gng_sets.h"
#include "tests/app/run_child.h"
#include "tests/boards/gng/gng_fixture.h"

#include <algorithm>
#include <cstdio>

namespace {

using board_kit::bytes;

// Loads generated ROM sets through the board's loader and compares the image, the set id and the
// exact error text. Most tests start from the same complete file list, change or drop one entry,
// and write the result into the temporary directory as a folder, a zip or both. The last test
// hands a good set to the real program in a child process, so the audit command is covered from
// its arguments to its exit status.
struct gng_sets : ::testing::Test {
    test_env::temp_dir dir;
};

// Tests the half-open range from..to. The caller must know that the image reaches to, as nothing
// here checks it.
bool all_of_range(const gng_rom_set& set, std::size_t from, std::size_t to, uint8_t value)
{
    return std::all_of(set.image.begin() + from, set.image.begin() + to, [=](uint8_t b) { return b == value; });
}

TEST_F(gng_sets, a_folder_three_levels_down_and_a_prefixed_zip_both_load_the_whole_image)
{
    const auto files = gng_fixture::set_files();
    const auto folder = dir.path() / "gng";
    board_kit::write_rom_folder(folder / "a" / "b" / "c", files);
    std::vector<board_kit::rom_file> prefixed;
    // Each entry gets a directory in front of its name, so the loader has to match zip entries by
    // more than the bare name.
    for (const auto& file : files)
        prefixed.push_back({"gng/" + file.name, file.data});
    const auto zip = board_kit::write_rom_zip(dir.path() / "gng.zip", prefixed);

    for (const std::string& path : {folder.string(), zip.string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(gng::identify_rom_set(path), 1);
        const gng_rom_set set = load_gng_roms(path);
        EXPECT_EQ(set.error, "");
        EXPECT_EQ(set.set_id, 1);
        EXPECT_EQ(set.complete, 1);
        // An assertion that stops the test, because the range and row checks below index into the
        // image without bounds checks. The size is 0x200 past the end of the last range.
        ASSERT_EQ(set.image.size(), 0x5C200u);
        EXPECT_TRUE(all_of_range(set, 0x00000, 0x04000, 0x00));
        EXPECT_TRUE(all_of_range(set, 0x48000, 0x4C000, 0xFF));
        EXPECT_TRUE(all_of_range(set, 0x58000, 0x5C000, 0xFF));
        for (const gng::rom_row& row : gng::rom_rows()) {
            const bytes expected = gng_fixture::file_for(row);
            // Each row's file must sit unchanged at its own offset, which catches swapped or
            // shifted ROMs.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), set.image.begin() + row.offset)) << row.name;
        }
    }
}

TEST_F(gng_sets, each_failing_row_gives_its_message)
{
    const auto files = gng_fixture::set_files();
    const bytes bad_tiles(0x4000, 0x5A);
    // Eight hex digits and the terminator.
    char crc[9];
    // The message quotes the CRC of the file that was found, so it is computed from the bad data
    // rather than written out.
    std::snprintf(crc, sizeof crc, "%08x", rom_fixture::crc_of(bad_tiles));
    struct failure {
        std::string name;
        bytes data;
        bool remove;
        std::string message;
    };
    // The first three cases break a file that does not decide the set's identity, so the error
    // names the file. mm_c_04 does decide it: missing or altered, the set is not recognised and
    // the general message comes instead. With remove set, data is ignored.
    const std::vector<failure> cases = {
        {"gg9.bin", bad_tiles, false, std::string("Wrong CRC for gg9.bin: got ") + crc + ", expected 20035bda"},
        {"gg2.bin", bytes(0x4000, 0), false, "Wrong size for gg2.bin: got 16384, expected 32768"},
        {"63s141.2e", {}, true, "Missing ROM file: 63s141.2e"},
        {"mm_c_04", {}, true, "Not the supported Ghosts'n Goblins parent ROM set"},
        {"mm_c_04", bytes(0x4000, 1), false, "Not the supported Ghosts'n Goblins parent ROM set"},
    };
    int n = 0;
    for (const failure& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<board_kit::rom_file> changed;
        for (const auto& file : files)
            if (file.name != c.name)
                changed.push_back(file);
            else if (!c.remove)
                changed.push_back({file.name, c.data});
        const auto folder = board_kit::write_rom_folder(dir.path() / ("case" + std::to_string(n)), changed);
        // The counter moves on after the zip is named, so case0 and case0.zip hold the same files
        // and the next case gets fresh names.
        const auto zip = board_kit::write_rom_zip(dir.path() / ("case" + std::to_string(n++) + ".zip"), changed);
        for (const auto& path : {folder, zip}) {
            const gng_rom_set set = load_gng_roms(path.string());
            EXPECT_EQ(set.error, c.message);
            EXPECT_EQ(set.complete, 0);
            // A set can be identified and still fail to load: id 1 with complete 0.
            EXPECT_EQ(set.set_id, c.name == "mm_c_04" ? 0 : 1);
        }
    }
    // A path that does not exist gives an error like an unrecognised set.
    EXPECT_EQ(load_gng_roms((dir.path() / "absent").string()).error,
              "Not the supported Ghosts'n Goblins parent ROM set");
}

TEST_F(gng_sets, a_wrong_size_is_reported_from_the_directory_before_any_read)
{
    const auto files = gng_fixture::set_files();
    std::vector<board_kit::rom_file> changed;
    // One byte too many: 0x4001 is 16385, against the 16384 expected.
    for (const auto& file : files)
        changed.push_back({file.name, file.name == "gg6.bin" ? bytes(0x4001, 0) : file.data});
    const auto zip = board_kit::write_rom_zip(dir.path() / "big.zip", changed);
    bytes read;
    const gng::read_result result = gng::read_rom_file(zip.string(), "gg6.bin", 0x4000, read);
    EXPECT_TRUE(result.found);
    EXPECT_TRUE(result.size_mismatch);
    EXPECT_EQ(result.actual_size, 0x4001u);
    // The buffer started empty and must stay so, as the size alone settles the result.
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(load_gng_roms(zip.string()).error, "Wrong size for gg6.bin: got 16385, expected 16384");
}

TEST_F(gng_sets, names_and_titles)
{
    // STREQ compares the characters; EXPECT_EQ on C strings would compare pointers. Ids without a
    // set get an empty name but a readable title.
    EXPECT_STREQ(gng_set_name(1), "gng");
    EXPECT_STREQ(gng_set_name(2), "");
    EXPECT_STREQ(gng_set_title(1), "Ghosts'n Goblins (World? set 1)");
    EXPECT_STREQ(gng_set_title(0), "Unknown Ghosts'n Goblins set");
}

TEST_F(gng_sets, the_program_audits_a_complete_set)
{
    const test_env::fake_home home;
    const auto folder = board_kit::write_rom_folder(home.home() / "gng", gng_fixture::set_files());
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--audit-roms", folder.string()});
    // Output and exit status mean nothing unless the child ended by itself.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "OK  gng: All required entries passed this loader's validation checks.\n");
    EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
