// The ROM audit of a System 16B folder, run as a new user would: the program on the command line.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/boards/system16b/system16b_fixture.h"

namespace {

using board_kit::bytes;
namespace fx = system16b_fixture;

struct audit_case {
    const char* what;
    bool blank_sprites;
    std::string line;
    int status;
};

TEST(system16b_audit, a_complete_aliensyn_folder_passes_and_blank_sprites_fail)
{
    const audit_case cases[] = {
        {"complete", false, "OK  aliensyn: All required entries passed this loader's validation checks.", 0},
        {"blank sprites", true,
         "FAIL  aliensyn: Gameplay ROMs were found, but sprite or unencrypted sound ROM data is incomplete.", 1},
    };
    for (const audit_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_env::temp_dir dir;
        board_kit::m68k_code main(fx::main_origin);
        main.bra_self();
        auto set = fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::idle_z80());
        if (c.blank_sprites)
            for (const char* name : {"epr-10713.b5", "epr-10709.b1", "epr-10714.b6", "epr-10710.b2",
                                     "epr-10715.b7", "epr-10711.b3", "epr-10716.b8", "epr-10712.b4"})
                set.at(name) = bytes(0x10000, 0xFF);
        const auto folder = set.write_folder(dir.path() / "aliensyn");
        board_kit::run_options options;
        options.temporary_home = true;
        options.headless = true;
        board_kit::program_run run({VELK_PROGRAM, "--audit-roms", folder.string()}, options);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(60000), c.status);
        EXPECT_NE(run.out().find(c.line + "\n"), std::string::npos) << run.out() << run.err();
    }
}

}  // namespace
