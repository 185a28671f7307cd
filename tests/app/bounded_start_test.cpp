// A window start that stands still on the X server ends the program after its 120 s bound: the line that
// says so reaches the terminal's standard error and the session log, whatever holds descriptor 2 while the
// start runs (the launcher's hold of the libraries' words, the session loop's record of a board's start).
// The runs wait out the whole bound, side by side: about two minutes.
#include <gtest/gtest.h>

#include "tests/app/private_x_server.h"
#include "tests/boards/program_run.h"
#include "tests/boards/system22/board_sets.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

int listening_socket(const std::string& name);

// A socket bound to the abstract name the X library tries first for the display number, free for this test
// alone: other servers on the machine (another test's) may share /tmp or lose their lock files, never the name.
int bind_display_name(int number)
{
    const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
    return listening_socket(name);
}

int listening_socket(const std::string& name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A display number no server holds (its names free), from a range the test servers' -displayfd never reaches.
int free_display_number(int from)
{
    for (int number = from; number < from + 100; ++number) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
            std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        const int probe = bind_display_name(number);
        if (probe < 0)
            continue;
        ::close(probe);
        return number;
    }
    return -1;
}

// An X server that takes every connection and never answers: a socket of a free display number, under both
// names the X library tries (the abstract one first, then the file), that listens and never reads.
class silent_x_server {
public:
    silent_x_server()
    {
        for (int tries = 0; tries < 10 && display_.empty(); ++tries) {
            const int number = free_display_number(300);
            if (number < 0)
                return;
            const int abstract = bind_display_name(number);
            if (abstract < 0)
                continue;
            std::error_code ignored;
            std::filesystem::create_directories("/tmp/.X11-unix", ignored);
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            const int file = listening_socket(path);
            if (file < 0) {
                ::close(abstract);
                continue;
            }
            sockets_ = {abstract, file};
            path_ = path;
            display_ = ":" + std::to_string(number);
        }
    }
    ~silent_x_server()
    {
        for (const int fd : sockets_)
            ::close(fd);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    silent_x_server(const silent_x_server&) = delete;
    silent_x_server& operator=(const silent_x_server&) = delete;

    // Empty when no display number was free.
    const std::string& display() const { return display_; }

private:
    std::vector<int> sockets_;
    std::string path_;
    std::string display_;
};

// One start that stands still: the program on its display, in a home of its own, waited for until it ends by
// itself (at most three minutes).
class stalled_start {
public:
    stalled_start(const std::vector<std::string>& argv, const std::string& display)
        : began_(std::chrono::steady_clock::now()), velk_(argv, options(display)), display_(display)
    {
    }

    int status = -1;
    double seconds = 0;
    std::string err;
    std::string log;

    // SIGTERM once the board's start is under way, and how long the program took to end after it (at most 30 s:
    // then it is killed).
    double terminate_in_the_start()
    {
        const auto log_file = velk_.home() / "data" / "VELK" / "session.log";
        EXPECT_TRUE(velk_.wait_for_file_line(log_file, "initialising board for", 60000));
        // Into the window's start, which stands still.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto sent = std::chrono::steady_clock::now();
        status = velk_.terminate(30000);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        err = velk_.err();
        log = test_env::read_file(log_file);
        std::printf("on %s: SIGTERM in the start, ended with %d after %.3f s\n--- session.log\n%s---\n",
                    display_.c_str(), status, took, log.c_str());
        return took;
    }

    // Three minutes from its own start, not from the end of the wait before it: two runs side by side are waited
    // for in three minutes, not six.
    void wait()
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            began_ + std::chrono::minutes(3) - std::chrono::steady_clock::now());
        status = velk_.wait_exit(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        err = velk_.err();
        log = test_env::read_file(velk_.home() / "data" / "VELK" / "session.log");
        std::printf("on %s: ended with %d after %.1f s\n--- standard error\n%s--- session.log\n%s---\n",
                    display_.c_str(), status, seconds, err.c_str(), log.c_str());
    }

private:
    static board_kit::run_options options(const std::string& display)
    {
        board_kit::run_options options;
        options.temporary_home = true;
        options.environment = {{"DISPLAY", display},           {"WAYLAND_DISPLAY", std::nullopt},
                               {"SDL_VIDEO_DRIVER", "x11"},    {"ALSOFT_DRIVERS", "null"},
                               {"VELK_HEADLESS", std::nullopt}, {"VELK_MENU_WINDOWED", "1"}};
        return options;
    }

    std::chrono::steady_clock::time_point began_;
    board_kit::program_run velk_;
    std::string display_;
};

long count_line(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = test_env::lines_of(text);
    return std::count(lines.begin(), lines.end(), line);
}

// Both stalls side by side, so that the bound is waited out once.
TEST(bounded_start, a_start_that_stands_still_on_the_x_server_ends_saying_which_step_on_the_terminal_and_in_the_log)
{
    // The launcher's start against a server that never answers.
    silent_x_server silent;
    ASSERT_FALSE(silent.display().empty()) << "no free display number for the silent server";
    // A game's start from the command line on a server stopped before the game's first call to it: the first is
    // the game window's start, inside the board's. On a number of its own: a server that shares /tmp with others
    // and finds a lock file gone could take a number whose abstract name another, answering, server holds.
    const int number = free_display_number(400);
    ASSERT_GE(number, 0) << "no free display number";
    private_x_server stopped({":" + std::to_string(number)});
    ASSERT_EQ(stopped.display(), ":" + std::to_string(number)) << "the private Xvfb did not start";
    stopped.stand_still();
    test_env::temp_dir roms;
    const auto folder = system22_kit::write_boot_folder(roms.path());

    stalled_start launcher({VELK_PROGRAM}, silent.display());
    stalled_start game({VELK_PROGRAM, folder.string()}, stopped.display());
    launcher.wait();
    game.wait();

    struct case_ {
        const char* name;
        const stalled_start& run;
        std::string line;
    };
    for (const case_& c :
         {case_{"launcher", launcher,
                "The launcher's window did not open in 120 s: its start stood still in SDL's video start; VELK ends"},
          case_{"game", game,
                "The game's window did not open in 120 s: its start stood still in SDL's video start; VELK ends"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run.status, 1);
        EXPECT_GE(c.run.seconds, 120.0);
        EXPECT_EQ(count_line(c.run.err, c.line), 1) << c.run.err;
        EXPECT_EQ(count_line(c.run.log, c.line), 1) << c.run.log;
    }
    EXPECT_NE(game.log.find("initialising board for ridgerac"), std::string::npos) << game.log;
}

// A cabinet's shutdown sends SIGTERM and kills a few seconds later: one SIGTERM during a game's start, whatever
// the start waits on (here a window system that never answers), ends the program at once, as from any screen.
TEST(bounded_start, a_sigterm_during_a_games_start_ends_the_program_at_once)
{
    const int number = free_display_number(500);
    ASSERT_GE(number, 0) << "no free display number";
    private_x_server stopped({":" + std::to_string(number)});
    ASSERT_EQ(stopped.display(), ":" + std::to_string(number)) << "the private Xvfb did not start";
    stopped.stand_still();
    test_env::temp_dir roms;
    const auto folder = system22_kit::write_boot_folder(roms.path());
    stalled_start game({VELK_PROGRAM, folder.string()}, stopped.display());
    const double took = game.terminate_in_the_start();
    EXPECT_EQ(game.status, 0) << game.err;
    EXPECT_LT(took, 5.0);  // a shutdown waits a few seconds before it kills
    EXPECT_EQ(count_line(game.log, "SIGTERM during a game's start: VELK ends now, with its saves"), 1) << game.log;
}

}  // namespace
