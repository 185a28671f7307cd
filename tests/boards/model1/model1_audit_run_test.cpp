// The built program auditing a kit Wing War zip, as a new user would run it.
#include "tests/boards/audit_run.h"
#include "tests/boards/model1/model1_kit.h"

#include <gtest/gtest.h>

namespace {

TEST(model1_audit_run, a_kit_wingwar_zip_passes_and_fails_without_a_tgp_data_rom)
{
    const test_env::temp_dir dir;
    model1_kit::rom_set set = model1_kit::complete_set(4);
    std::string out;
    EXPECT_EQ(board_kit::audit_roms(model1_kit::write_set(set, 4, dir.path(), true), out), 0);
    EXPECT_NE(out.find("OK  wingwar: All required entries passed this loader's validation checks.\n"),
              std::string::npos)
        << out;

    const test_env::temp_dir spoiled;
    set.drop("mpr-16741.39");
    EXPECT_EQ(board_kit::audit_roms(model1_kit::write_set(set, 4, spoiled.path(), true), out), 1);
    EXPECT_NE(out.find("FAIL  wingwar: Missing ROM: mpr-16741.39\n"), std::string::npos) << out;
}

}  // namespace
