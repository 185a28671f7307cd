// The built program's ROM audit of one set, run as a new user would: a fresh home, no window.
#pragma once

#include "tests/boards/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace board_kit {

// The exit status of `velk --audit-roms <set>`; its standard output goes to `out`.
inline int audit_roms(const std::filesystem::path& set, std::string& out)
{
    run_options options;
    options.temporary_home = true;
    options.headless = true;
    options.watchdog_ms = 60000;
    program_run run({VELK_PROGRAM, "--audit-roms", set.string()}, options);
    EXPECT_TRUE(run.started());
    const int code = run.wait_exit(90000);
    EXPECT_FALSE(run.watchdog_fired());
    out = run.out();
    return code;
}

// The exit status of `velk --audit-roms` on the whole library of the test's own home (a rom_fixture::temp_home,
// say); its standard output goes to `out`.
inline int audit_library(std::string& out)
{
    run_options options;
    options.headless = true;
    options.watchdog_ms = 60000;
    program_run run({VELK_PROGRAM, "--audit-roms"}, options);
    EXPECT_TRUE(run.started());
    const int code = run.wait_exit(90000);
    EXPECT_FALSE(run.watchdog_fired());
    out = run.out();
    return code;
}

}  // namespace board_kit
