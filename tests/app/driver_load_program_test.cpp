// The built program loads its video drivers with the loading thread's moves between processors refused:
// SDL loads a stand-in driver (placement_probe_driver.c) in place of the OpenGL and Vulkan libraries, which at
// each load moves the loading thread and a thread of its own, as Mesa's drivers do. The launcher's window, an
// OpenGL game's and a Vulkan game's are each loaded with the first refused (EPERM) and the second made.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct driver_start {
    const char* name;
    int32_t renderer;                 // the settings' renderer
    bool with_game;                   // Galaxian from the command line, else the launcher
    std::vector<std::string> loads;   // the stand-ins loaded
};

const std::string refused_line(const std::string& probe)
{
    return probe + " self=" + std::to_string(EPERM) + " own_thread=0";
}

TEST(driver_load_program, each_window_loads_its_driver_with_the_loading_threads_moves_refused_and_the_drivers_own_made)
{
    const std::vector<driver_start> starts = {
        {"the launcher's window", 0, false, {"gl"}},
        {"an OpenGL game", 0, true, {"gl"}},
        {"a Vulkan game", 1, true, {"gl", "vulkan"}},
    };
    for (const driver_start& start : starts) {
        SCOPED_TRACE(start.name);
        rom_fixture::temp_home home;
        const fs::path roms = home.root() / "roms";
        const fs::path zip = roms / "galaxian.zip";
        board_kit::write_rom_zip(zip, discrete_fixture::set_files(discrete_fixture::galaxian_kind));
        emulator_settings settings = load_settings();
        settings.library_setup_complete = true;
        settings.rom_directory = roms.string();
        settings.renderer = start.renderer;
        save_settings(settings);
        const fs::path record = home.root() / "placements";

        board_kit::run_options options;
        options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt},
                               {"VELK_MENU_WINDOWED", "1"}, {"VELK_PLACEMENT_RECORD", record.string()},
                               {"SDL_OPENGL_LIBRARY", PLACEMENT_PROBE_GL}, {"SDL_VULKAN_LIBRARY", PLACEMENT_PROBE_VULKAN}};
        std::vector<std::string> argv{VELK_PROGRAM};
        if (start.with_game) argv.push_back(zip.string());
        board_kit::program_run velk(argv, options);
        ASSERT_TRUE(velk.started());
        // The window shows once its driver is loaded.
        const testing::AssertionResult shown =
            velk.focus_window(start.with_game ? "VELK" : "Namco", board_kit::window_deadline_ms);
        for (const std::string& probe : start.loads)
            EXPECT_TRUE(velk.wait_for_file_line(record, probe + " ", board_kit::window_deadline_ms));
        velk.terminate(10000);
        EXPECT_TRUE(shown) << velk.err();
        const std::vector<std::string> lines = test_env::lines_of(test_env::read_file(record));
        for (const std::string& line : lines)
            EXPECT_EQ(line, refused_line(line.substr(0, line.find(' '))));
    }
}

}  // namespace
