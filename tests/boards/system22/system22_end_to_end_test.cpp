// System 22 tried as a new user would: the program started on the kit's boot set, headless and
// under the test X server with OpenAL's wave writer; its picture captured at frame 60, its EEPROM
// kept across two runs and its square wave measured.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/boards/system22/board_sets.h"
#include "tests/boards/wave_output.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

using namespace system22_kit;

// The threads of a process whose nice value is not its main thread's, each as "name (nice)". Mesa's shader cache
// writers ("...:disk$0") put themselves at the lowest priority, and nothing waits for them: they are left out.
std::string threads_at_another_priority(int pid)
{
    const auto nice_of = [](const std::filesystem::path& task) {
        // The fields after the name's closing parenthesis start with the third; the nice value is the 19th.
        const std::string stat = test_env::read_file(task / "stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        return field;
    };
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    const std::string main_nice = nice_of(process / "task" / std::to_string(pid));
    std::string others;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
        const std::string nice = nice_of(task.path());
        std::string name = test_env::read_file(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (!nice.empty() && nice != main_nice && name.find(":disk$") == std::string::npos)
            others += " " + name + " (" + nice + ")";
    }
    return others;
}

// The pixel of a P6 image with a 15-byte header.
std::array<int, 3> ppm_pixel(const std::string& ppm, int x, int y)
{
    const std::size_t at = 15 + (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3;
    return {static_cast<uint8_t>(ppm[at]), static_cast<uint8_t>(ppm[at + 1]), static_cast<uint8_t>(ppm[at + 2])};
}

void expect_near_colour(const std::array<int, 3>& got, const std::array<int, 3>& want, const char* where)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[static_cast<std::size_t>(c)], want[static_cast<std::size_t>(c)], 1) << where << " channel " << c;
}

TEST(system22_end_to_end, the_boot_set_starts_headless_with_both_firmwares)
{
    rom_fixture::temp_home home;
    const auto folder = write_boot_folder(home.root() / "roms");
    board_kit::run_options options;
    options.headless = true;
    options.watchdog_ms = 60000;
    options.environment = {{"ALSOFT_DRIVERS", "null"}};
    board_kit::program_run velk({VELK_PROGRAM, folder.string()}, options);
    ASSERT_TRUE(velk.started());
    const testing::AssertionResult up =
        velk.wait_for_output("Ridge Racer initialized successfully\n", board_kit::window_deadline_ms);
    // Without a window SIGTERM ends the game as closing the window does: exit 0, the EEPROM saved.
    const int status = velk.terminate(30000);
    const std::string out = velk.out();
    ASSERT_TRUE(up) << out << velk.err();
    EXPECT_NE(out.find("Device firmware: C71=ready MCU=ready\n"), std::string::npos) << out;
    EXPECT_EQ(status, 0) << velk.err();
    EXPECT_EQ(test_env::read_file(home.config() / "VELK" / "nvram" / "ridgerac" / "eeprom").size(), 8192u);
}

TEST(system22_end_to_end, the_picture_the_eeprom_and_the_square_wave)
{
    rom_fixture::temp_home home;
    const board_kit::end_to_end_env env(home.root());
    test_env::scoped_env capture{"DUDUVO_CAPTURE", "DUDUVO_CAPTURE_FRAME"};
    setenv("DUDUVO_CAPTURE", "cap.ppm", 1);
    setenv("DUDUVO_CAPTURE_FRAME", "60", 1);
    const auto folder = write_boot_folder(home.root() / "roms");

    // The capture is named relative to the program's working folder.
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(home.root());
    board_kit::program_run velk({VELK_PROGRAM, folder.string()});
    std::filesystem::current_path(here);
    ASSERT_TRUE(velk.started());
    const testing::AssertionResult captured =
        velk.wait_for_output("Captured frame 60 to cap.ppm\n", board_kit::window_deadline_ms);
    // About a second more of sound for the measure.
    const testing::AssertionResult ran_on =
        captured ? velk.wait_for_output("Frame: 120 ", board_kit::window_deadline_ms) : captured;
    // In play every thread, the drivers' among them, runs at the game's priority: one below it is starved by
    // other programs on a busy machine.
    const std::string lowered = ran_on ? threads_at_another_priority(velk.pid()) : std::string();
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_TRUE(ran_on) << out;
    EXPECT_EQ(lowered, "") << "threads at another priority than the game's";
    EXPECT_EQ(status, 0) << velk.err();

    const std::string ppm = test_env::read_file(home.root() / "cap.ppm");
    ASSERT_EQ(ppm.size(), 921615u);
    EXPECT_EQ(ppm.substr(0, 15), "P6\n640 480\n255\n");
    expect_near_colour(ppm_pixel(ppm, 320, 240), {0x30, 0x20, 0x10}, "quad");
    expect_near_colour(ppm_pixel(ppm, 100, 100), {0x08, 0x10, 0x18}, "background");

    const auto eeprom = home.config() / "VELK" / "nvram" / "ridgerac" / "eeprom";
    const std::string saved = test_env::read_file(eeprom);
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(static_cast<uint8_t>(saved[0]), 0x5A);

    const board_kit::wav_capture sound = board_kit::read_wav(env.wav());
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    // The voice interpolates each step through zero, where OpenAL's dither would add crossings;
    // and a loaded machine may let the four queued blocks run dry for a moment.
    EXPECT_NEAR(board_kit::steady_zero_crossing_rate(board_kit::played_second(sound), 48000, 1000), 1333.3, 13.3);

    board_kit::run_options headless;
    headless.headless = true;
    headless.watchdog_ms = 60000;
    headless.environment = {{"ALSOFT_DRIVERS", "null"}, {"DUDUVO_CAPTURE", std::nullopt}};
    board_kit::program_run again({VELK_PROGRAM, folder.string()}, headless);
    const testing::AssertionResult loaded =
        again.wait_for_output("Loaded persistent System 22 EEPROM: ridgerac\n", board_kit::window_deadline_ms);
    again.terminate(500);
    EXPECT_TRUE(loaded) << again.out() << again.err();
}

}  // namespace
