// The built program makes 30 game -> launcher round trips on an X server that resets when its last
// client leaves, beside a busy thread on every core: half leave the game by Escape, half by the pause
// menu's "Return to arcade selector". Between the game's render thread and the launcher the process
// must stay a client of the server, or a reset drops the launcher's new connection and its start fails
// with "No available video device". The runner's own connection lives only for each look and key, so
// it does not keep the server up for the program.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "platform/process.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int trips = 30;
// Every step of a trip takes seconds; the launcher redraws all the time, so a step that never comes (a
// changed line, a key that went nowhere) ends on this bound rather than on a stall.
constexpr int stall_ms = board_kit::window_deadline_ms;
constexpr int bound_ms = 2 * board_kit::window_deadline_ms;
const std::string publisher_page = "Namco";
const std::string game_title = "Galaxian (Namco set 1)";

// A private Xvfb without -noreset: it resets whenever its last client leaves, as an X server does by
// default. It names its display on a pipe when it is ready.
class resetting_server {
public:
    resetting_server()
    {
        const auto pipe = platform::make_pipe(0);
        if (!pipe)
            return;
        // Its notes on the display numbers it found taken go nowhere.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (auto child = platform::spawn_process({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                                  "-nolisten", "tcp"},
                                                 {pipe->write_fd, quiet}))
            server_ = *child;
        close(pipe->write_fd);
        if (quiet >= 0)
            close(quiet);
        // A loaded machine can take seconds to start a server; one that died ends the wait.
        std::string number;
        const auto deadline = clock_type::now() + std::chrono::seconds(60);
        while (server_.pid > 0 && number.find('\n') == std::string::npos && clock_type::now() < deadline) {
            pollfd ready{pipe->read_fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[16];
            const ssize_t got = read(pipe->read_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipe->read_fd);
        if (number.find('\n') != std::string::npos)
            display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~resetting_server()
    {
        if (server_.pid > 0)
            platform::terminate_process(server_, 5000);
    }
    resetting_server(const resetting_server&) = delete;
    resetting_server& operator=(const resetting_server&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    platform::child_process server_;
    std::string display_;
};

// One spinning thread per core for as long as it lives (and never longer than a bound).
class cpu_load {
public:
    cpu_load()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const auto bound = clock_type::now() + std::chrono::minutes(10);
        for (unsigned i = 0; i < cores; ++i)
            threads_.emplace_back([this, bound] {
                volatile unsigned long spin = 0;
                while (!stop_.load(std::memory_order_relaxed) && clock_type::now() < bound)
                    for (int j = 0; j < 100000; ++j) spin = spin + 1;
            });
    }
    ~cpu_load()
    {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }
    cpu_load(const cpu_load&) = delete;
    cpu_load& operator=(const cpu_load&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

std::size_t count_lines(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = test_env::lines_of(text);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(launcher_round_trip, thirty_returns_from_a_game_reach_the_grid_on_a_resetting_server_under_load)
{
    const resetting_server server;
    ASSERT_FALSE(server.display().empty()) << "the private Xvfb did not start";
    const test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    // The first-run setup done, with Galaxian (a light board that boots at once) alone in the ROM folder:
    // the launcher opens on its publisher's page with it selected.
    rom_fixture::temp_home home;
    const fs::path roms = home.root() / "roms";
    board_kit::write_rom_zip(roms / "galaxian.zip", discrete_fixture::set_files(discrete_fixture::galaxian_kind));
    emulator_settings settings = load_settings();
    settings.library_setup_complete = true;
    settings.rom_directory = roms.string();
    save_settings(settings);
    const fs::path log = home.data() / "VELK" / "session.log";

    board_kit::run_options options;
    // SDL picks its video driver as on a player's desktop.
    options.environment = {{"VELK_MENU_WINDOWED", "1"}, {"VELK_AUTOPILOT", std::nullopt},
                           {"VELK_HEADLESS", std::nullopt}, {"ALSOFT_DRIVERS", "null"},
                           {"SDL_VIDEO_DRIVER", std::nullopt}};
    options.x_connection_per_call = true;
    // Until the program's first window shows, the test stays a client: its first look must not leave the
    // server empty while the program connects. The trips' hand-overs come after it lets go.
    std::unique_ptr<Display, int (*)(Display*)> first_start(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(first_start) << "no connection to the private Xvfb";
    const cpu_load load;
    board_kit::program_run velk({VELK_PROGRAM}, options);
    ASSERT_TRUE(velk.started());

    const auto log_count = [&](const std::string& line) { return count_lines(test_env::read_file(log), line); };
    // The failed starts so far: the launcher's video start ("Launcher SDL initialization failed: No available
    // video device"; it is tried again, so the grid still comes), the game's renderer's, any game's start.
    const auto failed_starts = [&] {
        std::size_t count = 0;
        const std::string err = velk.err();
        for (std::size_t at = 0; (at = err.find("SDL initialization failed: ", at)) != std::string::npos; ++at)
            ++count;
        return count + log_count("initialise FAILED");
    };
    // Waits until the log holds the line more often than before (counted before the key that leads to it);
    // a failed start ends the wait too.
    const auto wait_for_more = [&](const std::string& line, std::size_t before) {
        const std::size_t failed_before = failed_starts();
        return velk.wait_while_progressing(
            [&] { return log_count(line) > before || failed_starts() > failed_before; },
            [&] { return velk.activity(); }, "no new '" + line + "' line", stall_ms, bound_ms);
    };
    const auto started = clock_type::now();
    std::vector<int> failed_trips;
    std::string failure;
    // The grid, with the failed starts seen when it showed.
    const auto reach_grid = [&](std::size_t& failed_at) {
        if (testing::AssertionResult grid = velk.focus_window(publisher_page, stall_ms, bound_ms); !grid)
            return false;
        failed_at = failed_starts();
        return true;
    };
    std::size_t failed_at_grid = 0;
    bool at_grid = reach_grid(failed_at_grid);
    first_start.reset();
    if (!at_grid)
        failure = "before the first trip: " + velk.wait_failure();
    for (int trip = 1; trip <= trips && at_grid; ++trip) {
        const bool by_menu = trip % 2 == 0;
        const std::size_t failed_before = failed_at_grid;
        // Return on the selected game opens its launch choices; Return on the first, Single Player, plays it.
        velk.tap_key("Return", 50);
        testing::AssertionResult step = velk.focus_window(game_title, stall_ms, bound_ms);
        if (step) {
            const std::size_t playing = log_count("frame 3");
            velk.tap_key("Return", 50);
            step = wait_for_more("frame 3", playing);
        }
        if (step && failed_starts() > failed_before) {
            // The game did not start: its box leads back to the grid.
            step = velk.focus_window("The game did not start", stall_ms, bound_ms);
            if (step)
                velk.tap_key("Return", 50);
        } else if (step) {
            step = velk.focus_window("VELK", stall_ms, bound_ms);
            const std::size_t ended = log_count("event loop ended, action=1");
            if (step && by_menu) {
                const std::size_t menus = log_count("overlay shows the pause menu");
                velk.tap_key("p", 50);
                step = wait_for_more("overlay shows the pause menu", menus);
                // "Return to arcade selector" is the pause page's sixth row.
                if (step) {
                    for (int i = 0; i < 5; ++i) velk.tap_key("Down", 50);
                    velk.tap_key("Return", 50);
                }
            } else if (step) {
                velk.tap_key("Escape", 50);
            }
            if (step)
                step = wait_for_more("event loop ended, action=1", ended);
        }
        at_grid = step && reach_grid(failed_at_grid);
        if (!at_grid)
            failure = "trip " + std::to_string(trip) + (by_menu ? " (pause menu)" : " (Escape)") + ": " +
                      velk.wait_failure();
        if (failed_at_grid > failed_before || !at_grid) {
            failed_trips.push_back(trip);
            std::fprintf(stderr, "trip %d (%s) failed\n", trip, by_menu ? "pause menu" : "Escape");
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - started);
    std::fprintf(stderr, "%d trips in %lld s\n", trips, static_cast<long long>(took.count()));
    velk.terminate();
    EXPECT_EQ(failure, "") << velk.err() << test_env::read_file(log);
    EXPECT_EQ(failed_trips, std::vector<int>{}) << "the trips whose video start failed or that did not reach the grid\n"
                                                << velk.err();
}

}  // namespace
