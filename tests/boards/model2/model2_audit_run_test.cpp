// The built program auditing a kit Sega Rally zip, as a new user would run it.
#include "tests/boards/audit_run.h"
#include "tests/boards/model2/model2_kit.h"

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

}  // namespace
