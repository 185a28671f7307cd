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

// The set's start as the command line makes it, headless with a home of its own: its exit status, standard output
// and session log.
struct start_run {
    int status = 0;
    std::string out, log;
};
start_run start_headless(const std::filesystem::path& set)
{
    board_kit::run_options options;
    options.temporary_home = true;
    options.headless = true;
    options.watchdog_ms = 60000;
    options.environment = {{"ALSOFT_DRIVERS", "null"}};
    board_kit::program_run velk({VELK_PROGRAM, set.string()}, options);
    EXPECT_TRUE(velk.started());
    start_run run;
    // A set that starts plays on: it is ended once it says so (and exits 0).
    if (velk.wait_for_output("initialized successfully\n", board_kit::window_deadline_ms))
        run.status = velk.terminate(30000);
    else
        run.status = velk.wait_exit(90000);
    run.out = velk.out();
    run.log = test_env::read_file(velk.home() / "data" / "VELK" / "session.log");
    return run;
}

// A ROM of the wrong size leaves its region out: the audit fails the set naming the file, and its start does as
// well (it would play with no text layer), saying which file in session.log as on standard error.
TEST(system22_audit_run, a_rom_of_the_wrong_size_fails_the_audit_and_the_start_alike)
{
    const test_env::temp_dir dir;
    images in;
    rom_set set = ridgerac_set(in);
    set.resize_by("rr1ccrl.bin", -0x100000);
    const auto folder = set.write_folder(dir.path() / "ridgerac");
    write_companions(folder, in);
    std::string out;
    EXPECT_EQ(board_kit::audit_roms(folder, out), 1);
    // The line names the file as the start does.
    EXPECT_NE(out.find("FAIL  ridgerac: One or more game ROMs or required device firmware archives are missing or "
                       "invalid. Wrong size for rr1ccrl.bin: expected 0x200000, got 0x100000\n"),
              std::string::npos)
        << out;
    const start_run run = start_headless(folder);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.log.find("Wrong size for rr1ccrl.bin: expected 0x200000, got 0x100000\n"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("One or more game ROMs or required device firmware archives are missing or invalid.\n"),
              std::string::npos)
        << run.log;
}

// A firmware archive that cannot be read is damaged in every line the start prints, the device line included.
TEST(system22_audit_run, a_damaged_firmware_archive_is_damaged_in_the_device_line_too)
{
    const test_env::temp_dir dir;
    images in;
    const auto folder = ridgerac_set(in).write_folder(dir.path() / "ridgerac");
    write_companions(folder, in);
    test_env::write_file(folder / "namcoc74.zip", "PK\x03\x04 cut short");
    const start_run run = start_headless(folder);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Device firmware: C71=ready MCU=damaged\n"), std::string::npos) << run.out;
    EXPECT_NE(run.log.find("Damaged device firmware: c74.bin - "), std::string::npos) << run.log;
}

}  // namespace
