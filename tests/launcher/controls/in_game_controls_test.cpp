// The in-game controls task as the frame loop runs it: a compact launcher window on a started video
// worker's render thread, inside run_modal, opened through the loop host's controls neighbour.
// xdotool types into the window; input.ini is read once run_modal has returned.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/session_loop.h"
#include "app/shell.h"
#include "input/input_mapping_file.h"
#include "tests/input/input_test_env.h"
#include "tests/launcher/screen_time_limit.h"
#include "tests/support/launcher_test_seams.h"

TEST(InGameControls, TheLoopsControlsTaskEditsTheRunningGameOnTheRenderThread)
{
    isolated_input_env env;
    test_env::scoped_env variables{"VELK_HEADLESS", "VELK_AUTOPILOT"};
    setenv("VELK_HEADLESS", "1", 1);
    unsetenv("VELK_AUTOPILOT");
    std::system("xdotool mousemove 1919 1079 >/dev/null 2>&1");

    arcade_video_worker worker;
    ASSERT_TRUE(worker.start(emulator_settings{}));
    worker_loop_video video(worker);
    shell_context context;
    session_loop_host host(context);

    std::mutex lock;
    std::vector<std::string> titles;
    std::thread::id drawn_on;
    set_screen_observer([&](const launcher_screen_record& r) {
        std::lock_guard hold(lock);
        if (titles.empty() || titles.back() != r.title) titles.push_back(r.title);
        drawn_on = std::this_thread::get_id();
    });
    // Keyboard, Cabinet, Coin 1, the A key; then back out of the list, the tabs and the devices. Each key
    // waits for the screen before it: a key typed while a busy machine is still opening the next screen
    // would land on the last one.
    auto screens_seen = [&] {
        std::lock_guard hold(lock);
        return titles.size();
    };
    std::thread player([&] {
        const char* keys[] = {"Return", "Return", "Return", "a", "Escape", "Escape", "Escape"};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::size_t step = 0; step < std::size(keys); ++step) {
            while (screens_seen() <= step && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string command =
                std::string("timeout 30 sh -c 'w=$(xdotool search --sync --onlyvisible --name \"Killer Instinct\" "
                            "| head -n 1) && xdotool windowfocus --sync \"$w\" && xdotool key ") +
                keys[step] + "' >/dev/null 2>&1";
            std::system(command.c_str());
        }
    });
    // A lost key must not hang the test; the limit outlasts the player's own minute to find the window.
    auto time_limit = std::make_unique<screen_time_limit>(90000);

    // The loop's controls closure, with the running game missing from the library.
    video.run_modal([&] {
        launcher_menu menu(true);
        host.show_running_game_controls(menu, {}, "kinst");
    });
    const bool expired = time_limit->expired();
    time_limit.reset();
    player.join();
    set_screen_observer({});

    EXPECT_FALSE(expired);
    EXPECT_NE(drawn_on, std::this_thread::get_id());
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Killer Instinct (v1.5d) - Devices", "Killer Instinct (v1.5d) - Keyboard",
                          "Killer Instinct (v1.5d) - Keyboard - Cabinet", "Map Killer Instinct (v1.5d) - Keyboard",
                          "Killer Instinct (v1.5d) - Keyboard - Cabinet", "Killer Instinct (v1.5d) - Keyboard",
                          "Killer Instinct (v1.5d) - Devices"}));
    const std::string ini = test_env::read_file(input_mapping_path());
    EXPECT_NE(ini.find("\ngame.kinst.keyboard.coin1=key:4\n"), std::string::npos) << ini;
    EXPECT_EQ(load_input_mapping().keyboard, default_keyboard_profile()) << "the General profile is out of reach";
}
