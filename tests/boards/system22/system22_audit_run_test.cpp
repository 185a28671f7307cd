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
    const std::string failed =
        "FAIL  ridgerac: One or more game ROMs or required device firmware archives are missing or invalid.\n";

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

}  // namespace
