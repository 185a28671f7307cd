#include "tests/boards/audit_run.h"
#include "tests/boards/system22/system22_kit.h"

#include <gtest/gtest.h>

namespace {

using namespace system22_kit;

// The audit looks for the firmware where the game's start does: a set kept as a folder holds it, as the grid and
// the command line play it; firmware only beside such a folder is not the set's, and the start would not find it.
TEST(system22_audit_run, a_kit_ridge_racer_folder_holding_its_firmware_passes_and_fails_without_its_c74)
{
    const test_env::temp_dir dir;
    images in;
    const auto folder = ridgerac_set(in).write_folder(dir.path() / "ridgerac");
    write_companions(folder, in);
    const std::string passed = "OK  ridgerac: All required entries passed this loader's validation checks.\n";
    // The fixed failure text, then the firmware line that says which file is not there.
    const std::string failed =
        "FAIL  ridgerac: One or more game ROMs or required device firmware archives are missing or invalid. "
        "Missing device firmware: c7";

    std::string out;
    EXPECT_EQ(board_kit::audit_roms(folder, out), 0);
    EXPECT_NE(out.find(passed), std::string::npos) << out;

    std::filesystem::remove(folder / "namcoc74.zip");
    EXPECT_EQ(board_kit::audit_roms(folder, out), 1);
    EXPECT_NE(out.find(failed), std::string::npos) << out;

    std::filesystem::remove(folder / "namcoc71.zip");
    write_companions(dir.path(), in);
    EXPECT_EQ(board_kit::audit_roms(folder, out), 1);
    EXPECT_NE(out.find(failed), std::string::npos) << out;
}

// The failure says which firmware the start found no good copy of, where it looked, and whether the copy there is
// damaged: firmware beside a folder set is named with where to move it.
TEST(system22_audit_run, the_firmware_lines_name_the_places_looked_in_or_the_damaged_copy)
{
    const test_env::temp_dir dir;
    images in;
    const auto folder = ridgerac_set(in).write_folder(dir.path() / "ridgerac");
    write_companions(dir.path(), in);
    const std::string failed =
        "FAIL  ridgerac: One or more game ROMs or required device firmware archives are missing or invalid. ";
    std::string out;
    EXPECT_EQ(board_kit::audit_roms(folder, out), 1);
    EXPECT_NE(out.find(failed + "Missing device firmware: c71.bin - looked for " + (folder / "c71.bin").string() +
                       " and " + (folder / "namcoc71.zip").string() + "; move " +
                       (dir.path() / "namcoc71.zip").string() + " into the game folder; Missing device firmware: " +
                       "c74.bin - looked for " + (folder / "c74.bin").string() + " and " +
                       (folder / "namcoc74.zip").string() + "; move " + (dir.path() / "namcoc74.zip").string() +
                       " into the game folder\n"),
              std::string::npos)
        << out;

    write_companions(folder, in);
    test_env::write_file(folder / "namcoc74.zip", "PK\x03\x04 cut short");
    EXPECT_EQ(board_kit::audit_roms(folder, out), 1);
    EXPECT_NE(out.find(failed + "Damaged device firmware: c74.bin - " + (folder / "namcoc74.zip").string() +
                       " cannot be read (damaged or incomplete zip)\n"),
              std::string::npos)
        << out;
}

// A merged archive that holds the firmware itself plays, as the library marks it ready, with nothing beside it.
TEST(system22_audit_run, a_ridge_racer_zip_holding_its_firmware_passes_alone)
{
    const test_env::temp_dir dir;
    images in;
    rom_set merged = ridgerac_set(in);
    merged.add("c71.bin", c71_file(in)).add("c74.bin", c74_file(in));
    const auto zip = merged.write_zip(dir.path() / "ridgerac.zip");
    std::string out;
    EXPECT_EQ(board_kit::audit_roms(zip, out), 0);
    EXPECT_NE(out.find("OK  ridgerac: All required entries passed this loader's validation checks.\n"),
              std::string::npos)
        << out;
}

}  // namespace
