// The Continental Circus loader on synthetic folders and zips: where files are found, the lanes,
// swaps and interleave, the first failure and its message, and the audit row.
#include <gtest/gtest.h>

#include "boards/board_audits.h"
#include "boards/taitoz/taitoz_sets.h"
#include "tests/app/run_child.h"
#include "tests/boards/taitoz/taitoz_fixture.h"

#include <map>

namespace {

using board_kit::bytes;

// Runs the loader on sets written to disk and compares the regions, set id and error text it
// returns. The fixture is built anew for each test, so a test may edit files in place or alter
// copies of it, then write the result as a folder or zip under dir. Most checks go through
// taitoz::find_rom_set; the later ones reach the loader through its audit row and through the real
// program run as a child.
struct taitoz_sets : ::testing::Test {
    test_env::temp_dir dir;
    board_kit::rom_set files = taitoz_fixture::set_files();
};

TEST_F(taitoz_sets, regions_take_their_lanes_swaps_and_interleave)
{
    bytes& tiles = files.at("b33-02.57");
    tiles[0] = 0xA0;
    tiles[1] = 0xA1;
    // Marks the four sprite files from b33-06 (k = 0) down to b33-03 (k = 3), two bytes each. For
    // k = 2 that is b33-04 with 0x21 and 0x22, so a byte's value tells which file and which
    // position it came from.
    for (int k = 0; k < 4; ++k) {
        bytes& lane = files.at(std::string("b33-0") + char('6' - k));
        lane[0] = uint8_t(0x10 * k + 1);
        lane[1] = uint8_t(0x10 * k + 2);
    }
    files.at("b33-10.17")[0] = 0x77;
    const taitoz_rom_set set = taitoz::find_rom_set(files.write_folder(dir.path() / "contcirc").string());
    EXPECT_EQ(set.error, "");
    EXPECT_EQ(set.set_id, 1);
    ASSERT_TRUE(set.is_complete());
    EXPECT_EQ(set.program_a, taitoz_fixture::program_a());
    EXPECT_EQ(set.program_b, taitoz_fixture::program_b());
    EXPECT_EQ(set.sound_program, files.at("b33-30.11"));
    // gfx_1 byte 0 is file byte 1.
    EXPECT_EQ(set.gfx_1[0], 0xA1);
    EXPECT_EQ(set.gfx_1[1], 0xA0);
    // Each 8-byte group: word 0 of each sprite file in file order, bytes swapped.
    for (int k = 0; k < 4; ++k) {
        // For k = 2 the group's bytes 4 and 5 must be 0x22 and 0x21: the word of b33-04 with its
        // two bytes exchanged.
        EXPECT_EQ(set.gfx_2[2 * k], 0x10 * k + 2) << k;
        EXPECT_EQ(set.gfx_2[2 * k + 1], 0x10 * k + 1) << k;
    }
    EXPECT_EQ(set.adpcm_a[0], 0x09);
    // 0x77 was written at the start of b33-10.17 above, so this places that file at offset 0x80000
    // of the region. The 0x09 and 0x08 around it are the fixture's own fill.
    EXPECT_EQ(set.adpcm_a[0x80000], 0x77);
    EXPECT_EQ(set.adpcm_b[0], 0x08);
}

TEST_F(taitoz_sets, one_folder_level_down_and_a_prefixed_zip_load_two_levels_do_not)
{
    files.write_folder(dir.path() / "one" / "contcirc");
    files.write_folder(dir.path() / "two" / "a" / "b");
    // The same files with the folder name inside each zip entry's name, the archive's form of one
    // level down.
    std::vector<board_kit::rom_file> prefixed;
    for (const auto& file : files.files())
        prefixed.push_back({"contcirc/" + file.name, file.data});
    const auto zip = board_kit::write_rom_zip(dir.path() / "contcirc.zip", prefixed);

    for (const std::string& path : {(dir.path() / "one").string(), zip.string()}) {
        const taitoz_rom_set set = taitoz::find_rom_set(path);
        EXPECT_EQ(set.error, "") << path;
        EXPECT_TRUE(set.is_complete()) << path;
    }
    const std::string deep = (dir.path() / "two").string();
    // The files sit in two/a/b, two levels below the given path, so the set is not even
    // recognized.
    EXPECT_EQ(taitoz::looks_like_rom_set(deep), 0);
    EXPECT_EQ(taitoz::find_rom_set(deep).error, "No supported Taito Z ROM set found in: " + deep);
}

TEST_F(taitoz_sets, each_failing_row_gives_its_message_and_the_set_is_incomplete)
{
    struct failure {
        const char* what;
        board_kit::rom_set set;
        std::string error;
    };
    // Each case alters its own copy of files, so the changes do not add up from case to case.
    std::vector<failure> cases;
    cases.push_back({"no adpcm-b", board_kit::rom_set(files).drop("b33-08.19"), "missing ROM: b33-08.19"});
    cases.push_back({"road one byte long", board_kit::rom_set(files).resize_by("b33-01.3", 1),
                     "bad size for b33-01.3: got 524289, want 524288"});
    cases.push_back({"no sprite lane 2", board_kit::rom_set(files).drop("b33-04"), "missing ROM: b33-04"});
    // Two failures give two lines joined by a newline, with none at the end. They come in the
    // loader's order, b33-01.3 before b33-04, not in the order the changes were made here.
    cases.push_back({"both", board_kit::rom_set(files).drop("b33-04").resize_by("b33-01.3", 1),
                     "bad size for b33-01.3: got 524289, want 524288\nmissing ROM: b33-04"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A folder per case, so a file dropped from one set cannot be found among those of
        // another.
        const std::string path = cases[i].set.write_folder(dir.path() / ("case" + std::to_string(i))).string();
        // Recognition still succeeds with a file missing or of the wrong size; the load is what
        // reports the fault.
        EXPECT_EQ(taitoz::looks_like_rom_set(path), 1) << cases[i].what;
        const taitoz_rom_set set = taitoz::find_rom_set(path);
        EXPECT_EQ(set.set_id, 1) << cases[i].what;
        EXPECT_EQ(set.error, cases[i].error) << cases[i].what;
        EXPECT_FALSE(set.is_complete()) << cases[i].what;
    }
    const std::string absent = (dir.path() / "absent").string();
    const taitoz_rom_set none = taitoz::find_rom_set(absent);
    EXPECT_EQ(none.set_id, 0);
    EXPECT_EQ(none.error, "No supported Taito Z ROM set found in: " + absent);
    EXPECT_TRUE(none.program_a.empty());
}

TEST_F(taitoz_sets, archive_reads_trust_neither_huge_recorded_sizes_nor_a_damaged_member)
{
    const auto zip = files.write_zip(dir.path() / "contcirc.zip");
    // Only the recorded size changes, to 32 MiB; the member's data stays as written.
    board_kit::patch_recorded_size(zip, "b33-07.64", 0x2000000);
    std::vector<uint8_t> bytes;
    // A failed read returns false and leaves the output vector empty.
    EXPECT_FALSE(taitoz::read_rom_file(zip.string(), "b33-07.64", bytes));
    EXPECT_TRUE(bytes.empty());
    // A directory that records a size the member's own header does not is a damaged zip.
    EXPECT_EQ(taitoz::find_rom_set(zip.string()).error,
              "Damaged ROM (it does not open in the zip): b33-07.64 in " + zip.string());

    const auto damaged = files.write_zip(dir.path() / "damaged.zip");
    // The member's data no longer matches its recorded CRC, so the message differs from that of a
    // member that does not open.
    board_kit::damage_member_data(damaged, "b33-30.11", 0x10);
    EXPECT_EQ(taitoz::find_rom_set(damaged.string()).error,
              "Damaged ROM (CRC error in the zip): b33-30.11 in " + damaged.string());
}

TEST_F(taitoz_sets, the_audit_row_passes_only_a_complete_set)
{
    std::map<::board_type, board_audit_row> audit;
    install_board_audits([&](::board_type board, board_audit_row row) { audit[board] = std::move(row); });
    // Asserted before the map is indexed, because operator[] would insert an empty row for a board
    // that installed none.
    ASSERT_TRUE(audit.count(board_type::taito_z));
    const board_audit_outcome ok = audit[board_type::taito_z](files.write_zip(dir.path() / "ok.zip").string(), "");
    EXPECT_TRUE(ok.complete);
    EXPECT_EQ(ok.error, "");
    const board_audit_outcome bad =
        audit[board_type::taito_z](board_kit::rom_set(files).drop("b33-08.19").write_zip(dir.path() / "bad.zip").string(), "");
    EXPECT_FALSE(bad.complete);
    EXPECT_EQ(bad.error, "missing ROM: b33-08.19");
}

TEST(taitoz_audit, the_program_audits_a_contcirc_set_through_this_loader)
{
    const test_env::fake_home home;
    const auto zip = taitoz_fixture::set_files().write_zip(home.home() / "contcirc.zip");
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--audit-roms", zip.string()});
    // The output and exit status mean something only once the child has ended by itself.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "OK  contcirc: All required entries passed this loader's validation checks.\n");
    EXPECT_EQ(run.exit_status, 0);
}

TEST(taitoz_set_names, titles_and_short_names)
{
    EXPECT_STREQ(taitoz_set_name(1), "contcirc");
    EXPECT_STREQ(taitoz_set_title(1), "Continental Circus (Taito Z System)");
    // An id without a set has an empty short name, but its title is a readable text.
    EXPECT_STREQ(taitoz_set_name(2), "");
    EXPECT_STREQ(taitoz_set_title(0), "Unsupported Taito Z ROM set");
}

}  // namespace
