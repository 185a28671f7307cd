// The built program auditing a kit Wing War zip, as a new user would run it.
#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/program_run.h"

#include <gtest/gtest.h>

namespace {

int audit(const std::filesystem::path& set, std::string& out)
{
    board_kit::run_options options;
    options.temporary_home = true;
    options.headless = true;
    options.watchdog_ms = 60000;
    board_kit::program_run run({VELK_PROGRAM, "--audit-roms", set.string()}, options);
    EXPECT_TRUE(run.started());
    const int code = run.wait_exit(90000);
    EXPECT_FALSE(run.watchdog_fired());
    out = run.out();
    return code;
}

TEST(model1_audit_run, a_kit_wingwar_zip_passes_and_fails_without_a_tgp_data_rom)
{
    const test_env::temp_dir dir;
    model1_kit::rom_set set = model1_kit::complete_set(4);
    std::string out;
    EXPECT_EQ(audit(model1_kit::write_set(set, 4, dir.path(), true), out), 0);
    EXPECT_NE(out.find("OK  wingwar: All required entries passed this loader's validation checks.\n"),
              std::string::npos)
        << out;

    const test_env::temp_dir spoiled;
    set.drop("mpr-16741.39");
    EXPECT_EQ(audit(model1_kit::write_set(set, 4, spoiled.path(), true), out), 1);
    EXPECT_NE(out.find("FAIL  wingwar: Missing ROM: mpr-16741.39\n"), std::string::npos) << out;
}

}  // namespace
