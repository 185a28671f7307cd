#include "tests/boards/audit_run.h"
#include "tests/boards/system22/system22_kit.h"

#include <gtest/gtest.h>

namespace {

using namespace system22_kit;

TEST(system22_audit_run, a_kit_ridge_racer_folder_passes_and_fails_without_its_c74)
{
    const test_env::temp_dir dir;
    images in;
    const auto folder = ridgerac_set(in).write_folder(dir.path() / "ridgerac");
    write_companions(dir.path(), in);

    std::string out;
    EXPECT_EQ(board_kit::audit_roms(folder, out), 0);
    EXPECT_NE(out.find("OK  ridgerac: All required entries passed this loader's validation checks.\n"),
              std::string::npos)
        << out;

    std::filesystem::remove(dir.path() / "namcoc74.zip");
    EXPECT_EQ(board_kit::audit_roms(folder, out), 1);
    EXPECT_NE(out.find("FAIL  ridgerac: One or more game ROMs or required device firmware archives are missing or "
                       "invalid.\n"),
              std::string::npos)
        << out;
}

}  // namespace
