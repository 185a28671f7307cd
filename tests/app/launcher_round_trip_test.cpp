// The built program makes 30 game -> launcher round trips on an X server that resets when its last
// client leaves, beside a busy thread on every core: half leave the game by Escape, half by the pause
// menu's "Return to arcade selector". Between the game's render thread and the launcher the process
// must stay a client of the server, or a reset drops the launcher's new connection and its start fails
// with "No available video device". The runner's own connection lives only for each look and key, so
// it does not keep the server up for the program. A trip that makes no progress for 30 s (no output, no
// log line, no step of the test) has every thread's stack of the program taken into the test's output.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "platform/process.h"
#include "tests/app/private_x_server.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// The cores this process may run on (taskset, a container's share), not the machine's.
unsigned usable_cores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

// One spinning thread per core it may use for as long as it lives (and never longer than a bound).
class cpu_load {
public:
    cpu_load()
    {
        const unsigned cores = usable_cores();
        std::fprintf(stderr, "%u busy threads, one per usable core\n", cores);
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

// Watches a trip for progress: what the progress reading gives (the program's output and log) and the
// test's own steps. When neither changed for quiet_s, every thread's stack of the program goes to the test's
// output, once for each stretch without progress, and the stretch counts as a stall.
class stall_watch {
public:
    stall_watch(int pid, std::function<std::string()> progress, int quiet_s)
        : pid_(pid), progress_(std::move(progress)), quiet_(quiet_s)
    {
        thread_ = std::thread([this] { watch(); });
    }
    ~stall_watch()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    stall_watch(const stall_watch&) = delete;
    stall_watch& operator=(const stall_watch&) = delete;

    // The test moved on to the named step.
    void step(std::string where)
    {
        std::lock_guard lock(mutex_);
        step_ = std::move(where);
        ++steps_;
    }
    int stalls() const
    {
        std::lock_guard lock(mutex_);
        return stalls_;
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        std::string seen;
        auto since = clock_type::now();
        bool reported = false;
        while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
            const std::string where = step_;
            const std::string now = std::to_string(steps_) + " " + where;
            lock.unlock();
            const std::string reading = now + " " + progress_();
            lock.lock();
            if (reading != seen) {
                seen = reading;
                since = clock_type::now();
                reported = false;
                continue;
            }
            if (reported || clock_type::now() - since < quiet_)
                continue;
            reported = true;
            ++stalls_;
            lock.unlock();
            std::fprintf(stderr, "STALL: no progress for %lld s at %s; the program's threads:\n%s\n",
                         static_cast<long long>(quiet_.count()), where.c_str(), stacks().c_str());
            lock.lock();
        }
    }
    std::string stacks() const
    {
        // gdb stops the program while it reads it; timeout bounds a gdb that cannot attach.
        const std::string command = "timeout 120 gdb -batch -nx -p " + std::to_string(pid_) +
                                    " -ex 'thread apply all bt' 2>&1";
        std::string text;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
            pclose(pipe);
        }
        return text.empty() ? "(gdb gave nothing)" : text;
    }

    const int pid_;
    const std::function<std::string()> progress_;
    const std::chrono::seconds quiet_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::string step_ = "the start";
    long steps_ = 0;
    int stalls_ = 0;
    std::thread thread_;
};

std::size_t count_lines(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = test_env::lines_of(text);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(launcher_round_trip, thirty_returns_from_a_game_reach_the_grid_on_a_resetting_server_under_load)
{
    const private_x_server server;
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
    stall_watch watch(
        velk.pid(),
        [&] {
            std::error_code error;
            return std::to_string(velk.out().size()) + " " + std::to_string(velk.err().size()) + " " +
                   std::to_string(fs::file_size(log, error));
        },
        30);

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
    int made = 0;
    watch.step("the first grid");
    bool at_grid = reach_grid(failed_at_grid);
    first_start.reset();
    if (!at_grid)
        failure = "before the first trip: " + velk.wait_failure();
    for (int trip = 1; trip <= trips && at_grid; ++trip) {
        const bool by_menu = trip % 2 == 0;
        const std::size_t failed_before = failed_at_grid;
        const std::string name = "trip " + std::to_string(trip);
        watch.step(name + ": the game's window");
        // Return on the selected game opens its launch choices; Return on the first, Single Player, plays it.
        velk.tap_key("Return", 50);
        testing::AssertionResult step = velk.focus_window(game_title, stall_ms, bound_ms);
        if (step) {
            const std::size_t playing = log_count("frame 3");
            watch.step(name + ": the game's frames");
            velk.tap_key("Return", 50);
            step = wait_for_more("frame 3", playing);
        }
        if (step && failed_starts() > failed_before) {
            // The game did not start: its box leads back to the grid.
            watch.step(name + ": the failed start's box");
            step = velk.focus_window("The game did not start", stall_ms, bound_ms);
            if (step)
                velk.tap_key("Return", 50);
        } else if (step) {
            watch.step(name + ": the game's output window");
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
            if (step) {
                watch.step(name + (by_menu ? ": the game's end by the pause menu" : ": the game's end by Escape"));
                step = wait_for_more("event loop ended, action=1", ended);
            }
        }
        if (step)
            watch.step(name + ": the grid");
        at_grid = step && reach_grid(failed_at_grid);
        if (at_grid)
            made = trip;
        if (!at_grid)
            failure = "trip " + std::to_string(trip) + (by_menu ? " (pause menu)" : " (Escape)") + ": " +
                      velk.wait_failure();
        if (failed_at_grid > failed_before || !at_grid) {
            failed_trips.push_back(trip);
            std::fprintf(stderr, "trip %d (%s) failed\n", trip, by_menu ? "pause menu" : "Escape");
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - started);
    std::fprintf(stderr, "%d of %d trips in %lld s, %d stalls\n", made, trips, static_cast<long long>(took.count()),
                 watch.stalls());
    velk.terminate();
    EXPECT_EQ(failure, "") << velk.err() << test_env::read_file(log);
    EXPECT_EQ(failed_trips, std::vector<int>{}) << "the trips whose video start failed or that did not reach the grid\n"
                                                << velk.err();
}

}  // namespace
