// The built program auditing a kit Sega Rally zip, as a new user would run it.
#include "tests/boards/audit_run.h"
#include "tests/boards/model2/model2_kit.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(model2_audit_run, a_kit_srallyc_zip_passes_and_fails_without_a_data_rom)
{
    const test_env::temp_dir dir;
    board_kit::rom_set set = model2_kit::complete_set(model2_set::srallyc);
    std::string out;
    EXPECT_EQ(board_kit::audit_roms(model2_kit::write_set(set, model2_set::srallyc, dir.path(), true), out), 0);
    EXPECT_NE(out.find("OK  srallyc: All required entries passed this loader's validation checks.\n"),
              std::string::npos)
        << out;

    const test_env::temp_dir spoiled;
    set.drop("mpr-17746.10");
    EXPECT_EQ(board_kit::audit_roms(model2_kit::write_set(set, model2_set::srallyc, spoiled.path(), true), out), 1);
    EXPECT_NE(out.find("FAIL  srallyc: Missing ROM: mpr-17746.10\n"), std::string::npos) << out;
}

// A complete Daytona USA, as a zip with model1io.zip beside it or as a folder holding it, is the library's one game
// and passes; its I/O board firmware is the game's, not an archive the library leaves out.
TEST(model2_audit_run, a_complete_daytona_library_passes_with_its_io_firmware_named_as_the_games)
{
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "folder");
        const rom_fixture::temp_home home;
        const auto roms = home.data() / "VELK" / "roms";
        model2_kit::write_set(model2_kit::complete_set(model2_set::daytona), model2_set::daytona, roms, zip);
        std::string out;
        EXPECT_EQ(board_kit::audit_library(out), 0);
        EXPECT_EQ(out, "OK  daytona: All required entries passed this loader's validation checks.\n");
    }
}

// The firmware line says where the start looked and whether the file was missing or damaged: for a folder set
// the firmware belongs inside the folder, and one beside it is named with where to move it.
TEST(model2_audit_run, the_io_firmware_line_names_the_places_looked_in_or_the_damaged_copy)
{
    const test_env::temp_dir dir;
    const board_kit::rom_set set = model2_kit::complete_set(model2_set::daytona);
    const auto folder = set.write_folder(dir.path() / "beside" / "daytona");
    model2_kit::companion_set(model2_set::daytona).write_zip(dir.path() / "beside" / "model1io.zip");
    std::string out;
    EXPECT_EQ(board_kit::audit_roms(folder, out), 1);
    EXPECT_EQ(out, "FAIL  daytona: Missing ROM: epr-14869c.25 (model1io.zip I/O board firmware): looked in " +
                       folder.string() + " and for " + (folder / "model1io.zip").string() +
                       " (inside the game folder); move " + (dir.path() / "beside" / "model1io.zip").string() +
                       " into the game folder\n");

    const auto game = set.write_zip(dir.path() / "damaged" / "daytona.zip", false);
    const auto firmware = dir.path() / "damaged" / "model1io.zip";
    test_env::write_file(firmware, "PK\x03\x04 cut short");
    EXPECT_EQ(board_kit::audit_roms(game, out), 1);
    EXPECT_EQ(out, "FAIL  daytona: Damaged ROM: epr-14869c.25 (model1io.zip I/O board firmware): " + firmware.string() +
                       " cannot be read (damaged or incomplete zip)\n");

    board_kit::rom_set wrong;
    wrong.add("epr-14869c.25", board_kit::bytes(0x10000, 0x11));
    wrong.write_zip(firmware);
    EXPECT_EQ(board_kit::audit_roms(game, out), 1);
    EXPECT_NE(out.find("FAIL  daytona: Damaged ROM: epr-14869c.25 (model1io.zip I/O board firmware): " +
                       firmware.string() + ": Wrong CRC for epr-14869c.25: expected 24b68e64, got "),
              std::string::npos)
        << out;
}

}  // namespace
