// The headless runner on a kit Wing War set booting a program that stores one byte and spins.
#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/program_run.h"
#include "tests/cpu/v60/v60_harness.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Runs the runner for three frames, peeks two bytes from hex 500000, and hands back its output and
// exit code. The 60 s watchdog is shorter than the 90 s wait, so it can act first.
int run(const std::filesystem::path& set, std::string& out)
{
    board_kit::run_options options;
    options.temporary_home = true;
    options.headless = true;
    options.watchdog_ms = 60000;
    board_kit::program_run program({MODEL1_RUN, set.string(), "3", "--peek", "500000:2"}, options);
    EXPECT_TRUE(program.started());
    const int code = program.wait_exit(90000);
    out = program.out();
    return code;
}

TEST(Model1Run, PrintsTheSummaryAndPeekedBytesOrTheLoadersText)
{
    using namespace v60_test;
    model1_kit::boot_program program;
    program.code[0xFFFFF0] = {0xD6, 0xF3, 0x00, 0x10, 0xFE, 0x00};  // jmp /0xFE1000
    // Stores AB at 0x500000, then branches to itself. The store takes 2 + 2 + 5 = 9 bytes, so the
    // branch sits at 0xFE1009, the pc expected below.
    program.code[0xFE1000] = cat({{0x09, 0x80}, {0xF4, 0xAB}, {0xF3, 0x00, 0x00, 0x50, 0x00}, {0x6A, 0x00}});
    model1_kit::rom_set set = model1_kit::boot_set(4, program);
    const test_env::temp_dir dir;
    std::string out;
    ASSERT_EQ(run(model1_kit::write_set(set, 4, dir.path() / "good", false), out), 0) << out;
    // The 00 after ab shows that the store is one byte wide.
    EXPECT_TRUE(std::regex_search(out, std::regex("^frames=3 hash=[0-9a-f]{16} rendered=3 changed=1 pc=00fe1009\n"
                                                  "500000: ab 00\n")))
        << out;

    // With one file gone the runner must exit 1 and print the loader's line on its output.
    set.drop("mpr-16741.39");
    EXPECT_EQ(run(model1_kit::write_set(set, 4, dir.path() / "bad", false), out), 1);
    EXPECT_NE(out.find("Missing ROM: mpr-16741.39\n"), std::string::npos) << out;
}

}  // namespace
