// Loading a Killer Instinct set: which boot ROM wins, the sound chips dealt into their lanes, where
// the disc image is looked for, and the audit row that runs the same load.
#include <gtest/gtest.h>

#include "boards/board_audits.h"
#include "boards/wolfunit/wolfunit_sets.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

#include <string>

namespace {

using board_kit::bytes;

// Compared whole, on its own or after the line about missing chips, so a change in the loader's
// wording fails these tests.
const std::string no_disc_text =
    "CHD disc image not found. Killer Instinct requires kinst.chd or kinst2.chd in the same folder or configured "
    "CHD directory.";

// Each test gets its own temporary home, so a disc image written by one test cannot be found by
// the next.
struct wolfunit_sets : ::testing::Test {
    rom_fixture::temp_home home;
    std::filesystem::path root() const { return home.root(); }
};

TEST_F(wolfunit_sets, kinst2_names_win_and_the_boot_rom_is_read_from_them)
{
    board_kit::rom_set set;
    // Both boot names are present at full size with different fill bytes, so comparing boot_rom
    // with 0x22 shows that the ki2 name was the one read.
    set.add("ki2-l14.u98", bytes(524288, 0x22)).add("ki-l15d.u98", bytes(524288, 0x11));
    set.add("ki2_l1.u10", wolfunit_kit::counting_chip()).add("kinst2.chd", bytes(1024, 0));
    const auto folder = set.write_folder(root() / "ki2");
    const wolfunit_rom_set loaded = load_wolfunit_roms(folder.string(), "");
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.set_id, 2);
    EXPECT_EQ(loaded.boot_rom, bytes(524288, 0x22));
    EXPECT_EQ(loaded.disc_path, (folder / "kinst2.chd").string());
    EXPECT_STREQ(wolfunit_set_title(loaded.set_id), "Killer Instinct 2 (Midway Wolf Unit, v1.4)");
}

TEST_F(wolfunit_sets, one_chip_fills_lane_zero_of_the_first_half_and_short_boot_roms_are_padded)
{
    board_kit::rom_set set;
    // 262144 bytes is half the expected boot ROM, so index 262143 is the last byte of the file and
    // 262144 the first of the 0xFF padding.
    set.add("ki-l15d.u98", bytes(262144, 0x33)).add("u10-l1", wolfunit_kit::counting_chip());
    const auto zip = set.write_zip(root() / "kinst.zip");
    // The CHD folder argument below is empty and the disc name is upper case, so a clean load also
    // shows that case is ignored beside a zip.
    rom_fixture::write_file(root() / "KINST.CHD", bytes(1024, 0));
    const wolfunit_rom_set loaded = load_wolfunit_roms(zip.string(), "");
    ASSERT_EQ(loaded.error, "");
    ASSERT_EQ(loaded.dcs_sound_data.size(), 4194304u);
    // Lane zero is the first two bytes of each group of eight. At k = 9 the group is 1 and the
    // offset 1, so chip byte 1 * 2 + 1 = 3 is expected there.
    for (std::size_t k : {0u, 1u, 8u, 9u, 16u, 17u})
        EXPECT_EQ(loaded.dcs_sound_data[k], (k / 8) * 2 + k % 8) << k;
    std::size_t off_lane = 0;
    for (std::size_t k = 0; k < loaded.dcs_sound_data.size(); ++k) {
        // One chip reaches only the first 2097152 bytes, two in every eight, and everything else
        // must stay 0xFF. Expected values wrap at a byte: k = 1024 gives 128 * 2 = 256, which is
        // 0.
        const bool lane0 = k < 2097152 && k % 8 < 2;
        if (lane0)
            ASSERT_EQ(loaded.dcs_sound_data[k], uint8_t(((k / 8) * 2 + k % 8) & 0xFF)) << k;
        else if (loaded.dcs_sound_data[k] != 0xFF)
            ++off_lane;
    }
    EXPECT_EQ(off_lane, 0u);
    ASSERT_EQ(loaded.boot_rom.size(), 524288u);
    EXPECT_EQ(loaded.boot_rom[262143], 0x33);
    EXPECT_EQ(loaded.boot_rom[262144], 0xFF);
}

TEST_F(wolfunit_sets, each_failure_has_its_text_and_leaves_what_it_read)
{
    struct failure_case {
        const char* what;
        board_kit::rom_set set;
        std::string error;
        std::size_t boot, sound;
    };
    const bytes boot(524288, 0x44);
    // A missing boot ROM ends the load with nothing kept, even though a chip is there. A missing
    // disc still leaves both regions filled, and the 100-byte chip still yields the full 4194304
    // bytes of sound.
    const failure_case cases[] = {
        {"no boot ROM", board_kit::rom_set({{"u10-l1", bytes(16, 1)}}),
         "Archive is not a recognized Killer Instinct ROM set (missing boot ROM).", 0, 0},
        // Every part the set lacks is named, one line each.
        {"no chips and no disc", board_kit::rom_set({{"ki-l15d.u98", boot}}),
         std::string("No game ROM chips (u10-u36) found in archive.\n") + no_disc_text, 524288, 0},
        {"no disc", board_kit::rom_set({{"ki-l15d.u98", boot}, {"u33-l1", bytes(100, 7)}}), no_disc_text, 524288,
         4194304},
    };
    int n = 0;
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the ROMs of one case from completing the next.
        const auto folder = c.set.write_folder(root() / ("set" + std::to_string(n++)));
        // The CHD folder named here is never created. An empty string would not do the same, as it
        // selects the data folder.
        const wolfunit_rom_set loaded = load_wolfunit_roms(folder.string(), (root() / "nowhere").string());
        EXPECT_EQ(loaded.error, c.error);
        EXPECT_EQ(loaded.set_id, 0);
        EXPECT_EQ(loaded.boot_rom.size(), c.boot);
        EXPECT_EQ(loaded.dcs_sound_data.size(), c.sound);
    }
}

TEST_F(wolfunit_sets, the_disc_beside_the_set_wins_and_an_empty_chd_setting_means_the_data_folder)
{
    // No disc lies beside the zip yet, so the first two lookups have to fall back on the CHD
    // folder.
    const auto zip = wolfunit_kit::kinst_set({}).write_zip(root() / "roms" / "kinst.zip");
    const auto chd_folder = root() / "chds";
    rom_fixture::write_file(chd_folder / "kinst.chd", bytes(600, 0));
    rom_fixture::write_file(home.data() / "VELK" / "chd" / "Kinst.chd", bytes(600, 0));
    EXPECT_EQ(find_wolfunit_chd(zip.string(), chd_folder.string()), (chd_folder / "kinst.chd").string());
    EXPECT_EQ(find_wolfunit_chd(zip.string(), ""), (home.data() / "VELK" / "chd" / "Kinst.chd").string());
    // The copy in chds stays in place, so the next result shows precedence and not just the only
    // disc left. The "." in the set's path must also be gone from the path returned.
    rom_fixture::write_file(root() / "roms" / "KINST.CHD", bytes(600, 0));
    EXPECT_EQ(find_wolfunit_chd((root() / "roms" / "." / "kinst.zip").string(), chd_folder.string()),
              (root() / "roms" / "KINST.CHD").string());
    // Without a set path the answer is empty, although chds does hold a disc.
    EXPECT_EQ(find_wolfunit_chd("", chd_folder.string()), "");
}

TEST_F(wolfunit_sets, the_audit_row_runs_the_load_with_the_chd_folder)
{
    board_audit_row row;
    // The installer hands over rows board by board, and only the midway one is kept for the calls
    // below.
    install_board_audits([&](::board_type board, board_audit_row r) {
        if (board == ::board_type::midway)
            row = std::move(r);
    });
    ASSERT_TRUE(row);
    // The same folder is audited twice with only the disc added in between, so the change from
    // failed to complete comes from the CHD folder passed as the second argument.
    const auto folder = wolfunit_kit::kinst_set({}).write_folder(root() / "kinst");
    const board_audit_outcome missing = row(folder.string(), (root() / "chds").string());
    EXPECT_EQ(missing.error, no_disc_text);
    EXPECT_FALSE(missing.complete);
    rom_fixture::write_file(root() / "chds" / "kinst.chd", bytes(600, 0));
    const board_audit_outcome found = row(folder.string(), (root() / "chds").string());
    EXPECT_EQ(found.error, "");
    EXPECT_TRUE(found.complete);
}

}  // namespace
