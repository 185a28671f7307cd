// The Namco loader on synthetic sets: identification, the size and CRC checks, the folder and
// zip rules, and the record it fills.
#include <gtest/gtest.h>

#include "boards/board_audits.h"
#include "boards/namco/namco_sets.h"
#include "tests/app/run_child.h"
#include "tests/boards/namco/galaga_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

using board_kit::bytes;
using board_kit::rom_file;

// GoogleTest builds a new fixture object for each test, so a test may change files or fill dir
// without affecting the others. Calls to zip() that leave out the name all write galaga.zip, so
// load one archive before writing the next under that name.
struct namco_sets : ::testing::Test {
    test_env::temp_dir dir;
    std::vector<rom_file> files = galaga_fixture::set_files();

    std::string zip(const std::vector<rom_file>& members, const char* name = "galaga.zip")
    {
        return board_kit::write_rom_zip(dir.path() / name, members).string();
    }
};

TEST_F(namco_sets, a_complete_galaga_set_fills_the_image_from_a_folder_tree_or_a_zip)
{
    std::vector<rom_file> nested = files;
    for (rom_file& file : nested)
        file.name = "roms/galaga/" + file.name;
    const std::string sources[] = {
        board_kit::write_rom_folder(dir.path() / "flat", files).string(),
        zip(files),
        zip(nested, "nested.zip"),
    };
    board_kit::write_rom_folder(dir.path() / "tree" / "deep" / "er", files);
    // The last path is two levels above the files, so it passes only if the loader searches below
    // the folder it is given. The nested zip asks the same of member names with a path in front.
    for (const std::string& path : {sources[0], sources[1], sources[2], (dir.path() / "tree").string()}) {
        SCOPED_TRACE(path);
        const namco_rom_set set = load_namco_roms(path);
        EXPECT_EQ(set.error, "");
        EXPECT_EQ(set.set, 1);
        EXPECT_TRUE(set.galaga_complete);
        EXPECT_TRUE(set.detected_complete());
        // Both flags must be false: the || makes the check fail if either of the other sets is
        // reported complete.
        EXPECT_FALSE(set.pacmania_complete || set.galaga88_complete);
        EXPECT_EQ(set.galaga_image[0x4000], 0xF3);  // the sub program
        EXPECT_EQ(set.galaga_image[galaga_layout::tiles + 16], 0xFF);
        EXPECT_EQ(set.galaga_image[galaga_layout::palette_prom + 17], 0x07);
        EXPECT_EQ(set.galaga_image[galaga_layout::tile_lookup + 7], 0x02);
        EXPECT_EQ(std::memcmp(set.galaga_image.data() + galaga_layout::wave_prom,
                              board_kit::find_file(files, "prom-1.1d")->data.data(), 256),
                  0);
    }
}

TEST_F(namco_sets, galaga_failures_name_each_file_and_leave_the_set_incomplete)
{
    struct damage {
        const char* name;
        bytes data;  // empty: the file is left out
        std::string error;
    };
    // The first row keeps the name and 4096-byte length but changes the contents, and the whole
    // set then goes unrecognised, so identification looks at the bytes as well as the name. The
    // other rows leave that file alone, so the set is still recognised and the error names the one
    // bad file.
    const damage cases[] = {
        {"gg1_1b.3p", bytes(4096, 0x11), "Not a supported Galaga or Pac-Mania parent set"},
        {"prom-5.5n", bytes(64, 0), "Wrong size for prom-5.5n"},
        {"gg1_10.4f", {}, "Missing ROM file: gg1_10.4f"},
        {"gg1_9.4l", bytes(4096, 0), "Wrong CRC for gg1_9.4l: got c71c0011, expected 58b2f47c"},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rom_file> broken;
        // Rebuilds the set in its original order with one change. For gg1_10.4f the data is empty,
        // so neither branch adds it and the file is left out.
        for (const rom_file& file : files)
            if (file.name != c.name)
                broken.push_back(file);
            else if (!c.data.empty())
                broken.push_back({file.name, c.data});
        const namco_rom_set set = load_namco_roms(zip(broken));
        EXPECT_EQ(set.error, c.error);
        EXPECT_FALSE(set.galaga_complete);
        EXPECT_FALSE(set.detected_complete());
    }
    // Every file but the missing ones is in the image, and each missing one is named, one line each.
    std::vector<rom_file> without_two;
    for (const rom_file& file : files)
        if (file.name != "gg1_10.4f" && file.name != "gg1_3.2m")
            without_two.push_back(file);
    const namco_rom_set partial = load_namco_roms(board_kit::write_rom_folder(dir.path() / "partial", without_two).string());
    EXPECT_EQ(partial.set, 1);
    // The lines are joined by a newline with none at the end, and gg1_3.2m comes first whatever
    // order the filter above names them in.
    EXPECT_EQ(partial.error, "Missing ROM file: gg1_3.2m\nMissing ROM file: gg1_10.4f");
    EXPECT_EQ(partial.galaga_image[galaga_layout::tiles + 16], 0xFF);
    EXPECT_EQ(partial.galaga_image[galaga_layout::palette_prom + 17], 0x07);
    // A missing file leaves its own range at zero and does not shift the others: the tile and
    // palette bytes above sit at the same offsets as in a complete set.
    EXPECT_EQ(partial.galaga_image[0x2000], 0x00);  // gg1_3.2m's place
}

TEST_F(namco_sets, zip_names_match_exactly_and_a_damaged_member_is_damaged)
{
    std::vector<rom_file> upper = files;
    // Only the letter case of the name changes, so the contents cannot be the cause of the failed
    // identification.
    board_kit::find_file(upper, "gg1_1b.3p")->name = "GG1_1B.3P";
    EXPECT_EQ(identify_namco_set(zip(upper, "upper.zip")), 0);
    EXPECT_EQ(load_namco_roms(zip(upper, "upper.zip")).error, "Not a supported Galaga or Pac-Mania parent set");

    bytes unread;
    EXPECT_FALSE(read_namco_rom(zip(upper, "upper.zip"), "gg1_1b.3p", unread));
    EXPECT_TRUE(read_namco_rom(zip(upper, "upper.zip"), "GG1_1B.3P", unread));
    EXPECT_EQ(unread.size(), 4096u);

    // A stored member whose bytes no longer match the archive's CRC fails at close.
    const std::string damaged = zip(files, "damaged.zip");
    board_kit::corrupt_stored_member(damaged, board_kit::find_file(files, "gg1_5b.3f")->data);
    std::string error;
    bytes out;
    // This message differs from the "Wrong CRC for" text: here the archive's own checksum fails,
    // rather than the comparison with the expected value.
    EXPECT_FALSE(read_checked_namco_rom(damaged, {"gg1_5b.3f", 4096, 0xbb5caae3}, out, error));
    EXPECT_EQ(error, "Damaged ROM (CRC error in the zip): gg1_5b.3f in " + damaged);

    // A wrong size is refused before anything is read, and copy leaves its target alone.
    std::array<uint8_t, 8> target{1, 2, 3, 4, 5, 6, 7, 8};
    // The entry asks for 16 bytes, a size the member does not have. The target holds only 8, so
    // the refusal has to come before any copying. The exact match on error also shows that the
    // earlier message is replaced, not added to.
    EXPECT_FALSE(copy_checked_namco_rom(damaged, {"prom-5.5n", 16, 0x54603c6b}, target.data(), 0, error));
    EXPECT_EQ(error, "Wrong size for prom-5.5n");
    EXPECT_EQ(target[0], 1);
    EXPECT_FALSE(read_namco_rom((dir.path() / "none.zip").string(), "gg1_1b.3p", out));
}

TEST_F(namco_sets, system1_sets_load_into_their_buffers_and_name_a_bad_crc)
{
    const auto good = board_kit::write_rom_folder(dir.path() / "pacmania", galaga_fixture::pacmania_files());
    const namco_rom_set set = load_namco_roms(good.string());
    EXPECT_EQ(set.error, "");
    EXPECT_EQ(set.set, 2);
    EXPECT_TRUE(set.pacmania_complete);
    EXPECT_EQ(set.pacmania_chr[3].size(), 131072u);
    EXPECT_EQ(set.pacmania_mcu.size(), 4096u);
    EXPECT_EQ(set.pacmania_obj1[0], 12);
    EXPECT_TRUE(set.galaga88_program[0].empty());
    EXPECT_EQ(std::string(namco_set_title(set.set)), "Pac-Mania (World)");

    const auto bad = board_kit::write_rom_folder(dir.path() / "bad", galaga_fixture::pacmania_files("pn_chr-2.bin"));
    const namco_rom_set broken = load_namco_roms(bad.string());
    EXPECT_FALSE(broken.pacmania_complete);
    // The rejected file still fills its buffer, so a full buffer is no proof of a good set;
    // pacmania_complete and error have to be checked.
    EXPECT_TRUE(broken.pacmania_chr[2].size() == 131072u);
    EXPECT_EQ(broken.pacmania_chr[3].size(), 131072u);  // loading went on past it
    // The computed CRC is not fixed here, so eight zeros stand in for its digits to give the
    // length, 59. That also rules out a second error line. It must be an ASSERT, because
    // substr(40) throws on a string shorter than 40 characters.
    ASSERT_EQ(broken.error.size(), std::strlen("Wrong CRC for pn_chr-2.bin: got 00000000, expected 27e739ac"));
    EXPECT_EQ(broken.error.substr(0, 31), "Wrong CRC for pn_chr-2.bin: got");
    EXPECT_EQ(broken.error.substr(40), ", expected 27e739ac");
    // Characters 0 to 30 end with "got", 31 is the space, and 32 to 39 are the CRC, which must be
    // eight lower-case hex digits.
    for (char c : broken.error.substr(32, 8))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << broken.error;

    // Galaga '88 is probed after the other two and needs its own copy of the MCU ROM.
    const namco_rom_set g88 = load_namco_roms(zip({{"g81_p0.bin", rom_fixture::forge_crc(65536, 0x0f0778ca)}}, "g88.zip"));
    // One matching program file is enough to identify this set, even with all the others absent.
    EXPECT_EQ(g88.set, 3);
    // Each of the 24 files it lacks has its line.
    EXPECT_TRUE(g88.error.starts_with("Missing ROM file: g81_p1.bin\nMissing ROM file: g81_p5.bin\n")) << g88.error;
    // Newlines only separate the lines, so 24 messages hold 23 of them.
    EXPECT_EQ(std::count(g88.error.begin(), g88.error.end(), '\n'), 23);
    EXPECT_TRUE(g88.error.ends_with("\nMissing ROM file: g8_obj-5.bin")) << g88.error;
    EXPECT_EQ(g88.galaga88_program[0].size(), 65536u);
}

TEST(namco_set_names, titles_and_short_names)
{
    const char* names[] = {"", "galaga", "pacmania", "galaga88", ""};
    const char* titles[] = {"Unknown Namco set", "Galaga (Namco rev. B)", "Pac-Mania (World)",
                            "Galaga '88 (Namco System 1)", "Unknown Namco set"};
    // The ids double as array indexes. 0 and 4 lie just outside the three known sets and must give
    // the empty name and the unknown title, not a null pointer.
    for (namco_set_id id = 0; id < 5; ++id) {
        EXPECT_STREQ(namco_set_name(id), names[id]);
        EXPECT_STREQ(namco_set_title(id), titles[id]);
    }
}

TEST_F(namco_sets, the_audit_rows_pass_only_a_complete_detected_kind)
{
    std::map<::board_type, board_audit_row> audit;
    install_board_audits([&](::board_type board, board_audit_row row) { audit[board] = std::move(row); });
    // This has to stop the test on failure, since audit[...] below would insert a default row for
    // a board that was never installed and then call it.
    ASSERT_TRUE(audit.count(board_type::namco_galaga) && audit.count(board_type::namco_system1));
    const board_audit_outcome ok = audit[board_type::namco_galaga](zip(files), "");
    EXPECT_TRUE(ok.complete);
    EXPECT_EQ(ok.error, "");
    std::vector<rom_file> missing(files.begin(), files.end() - 1);
    // A Galaga set goes to the System 1 row on purpose. The error still names the missing Galaga
    // file, so the row reports on the set found in the archive, not on the board it was asked
    // about.
    const board_audit_outcome bad = audit[board_type::namco_system1](zip(missing, "short.zip"), "");
    EXPECT_FALSE(bad.complete);
    EXPECT_EQ(bad.error, "Missing ROM file: prom-1.1d");
}

TEST(namco_audit, the_program_audits_a_galaga_set_through_this_loader)
{
    const test_env::fake_home home;
    const auto zip = board_kit::write_rom_zip(home.home() / "galaga.zip", galaga_fixture::set_files());
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--audit-roms", zip.string()});
    // The output and exit status mean nothing unless the child ran to its end, so stop here if it
    // did not.
    ASSERT_TRUE(run.finished);
    // The whole output is compared, so an extra line about another board would fail too.
    EXPECT_EQ(run.out, "OK  galaga: All required entries passed this loader's validation checks.\n");
    EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
