/*
 * Tests the program's start-up, its exit codes and the logs it leaves, in two ways. Some tests
 * call run_shell in a gtest death test with lambdas standing in for its services, and the child
 * reports back through its exit code, standard error and files. Others start the built program
 * through velk() and compare exit status, output and logs. Both rely on the fixture's temporary
 * home: variables are set before a child starts, since the child inherits them, and the parent
 * reads the files afterwards.
 */
#include "app/shell.h"

#include "config/paths.h"
#include "run_child.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

using test_env::read_file;

namespace {

struct shell_test : ::testing::Test {
    test_env::fake_home home;
    // Declared after home and holding other names, so each of the two restores its own variables.
    test_env::scoped_env env{"VELK_FIREBASE_KEY", "VELK_FIREBASE_PROJECT", "HYPRLAND_INSTANCE_SIGNATURE"};
    std::filesystem::path log_dir = home.home() / "xdg-data" / "VELK";

    void SetUp() override
    {
        // The fast style forks and goes straight on into the statement. The threadsafe style would
        // run the test again in a new process with another temporary home, and the parent would
        // look for the logs in the wrong folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        unsetenv("VELK_FIREBASE_KEY");
        unsetenv("VELK_FIREBASE_PROJECT");
        unsetenv("HYPRLAND_INSTANCE_SIGNATURE");
        // fake_home saved this variable before removing it, so its destructor also undoes this
        // change.
        setenv("XDG_DATA_HOME", (home.home() / "xdg-data").c_str(), 1);
    }

    // Runs the program and returns what it printed and how it ended.
    test_env::child_output velk(std::vector<std::string> args)
    {
        args.insert(args.begin(), VELK_PROGRAM);
        return test_env::run_child(args);
    }

    // The launcher opens no window here, so it answers exit at once.
    test_env::child_output velk_without_display(std::vector<std::string> args)
    {
        // Restored only after the return expression has been evaluated, so the program runs with
        // the variables removed.
        test_env::scoped_env display{"DISPLAY", "WAYLAND_DISPLAY", "VELK_AUTOPILOT"};
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("VELK_AUTOPILOT");
        return velk(std::move(args));
    }
};

// Builds the argv that main would get: run({"x.zip"}) passes argc 2 and {"velk", "x.zip",
// nullptr}. The pointers lead into the strings of words, so words must not change once argv is
// filled.
int run(std::vector<std::string> words, const shell_services& services)
{
    words.insert(words.begin(), "velk");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return run_shell(static_cast<int>(words.size()), argv.data(), services);
}

// Commands report failure (1) without being run. Each test then replaces the services it wants to
// watch.
shell_services stand_ins()
{
    shell_services services;
    services.run_command = [](const std::string&) { return 1; };
    return services;
}

} // namespace

static uint64_t cabinet_word(const arcade_cabinet_state& state)
{
    uint64_t word = 0;
    // Copies the first eight bytes of the state, which must be at least that large; memcpy avoids
    // reading the struct through a pointer of another type.
    std::memcpy(&word, &state, sizeof word);  // little-endian hosts
    return word;
}

// The launcher start-up test expects the same word in the context handed to the loop, so the two
// constants have to change together.
TEST(cabinet_state_test, initial_word)
{
    EXPECT_EQ(cabinet_word(arcade_cabinet_state{}), 0x00fffbdf7cffffffull);
}

// One existing file gives its folder, and one folder gives itself. A single name that is not on
// disk comes back unchanged, a second argument wins over the first, and no arguments give an empty
// string.
TEST_F(shell_test, second_path_rule)
{
    test_env::write_file(home.home() / "roms" / "a b.zip", "zip");
    std::string file = (home.home() / "roms" / "a b.zip").string();
    EXPECT_EQ(choose_second_path({file}), (home.home() / "roms").string());
    EXPECT_EQ(choose_second_path({(home.home() / "roms").string()}), (home.home() / "roms").string());
    EXPECT_EQ(choose_second_path({"missing.zip"}), "missing.zip");
    EXPECT_EQ(choose_second_path({file, "other"}), "other");
    EXPECT_EQ(choose_second_path({}), "");
}

// Start-up in order: capture, plugin scan (printed, handed on), then the loop in launcher mode.
TEST_F(shell_test, launcher_start_up_with_stand_ins)
{
    std::filesystem::create_directories(log_dir);
    // Runs in the forked child, so calls is invisible to the parent; the order is judged here and
    // only the exit code carries the verdict.
    auto child_1 = [&] {
        std::vector<std::string> calls;
        shell_services services = stand_ins();
        services.start_console_capture = [&] { calls.push_back("capture"); };
        services.scan_game_plugins = [&](const std::string& folder) {
            calls.push_back("scan " + folder);
            plugin_scan_result scan;
            plugin_game pong;
            pong.short_name = "pong";
            scan.installed.push_back(pong);
            // One rejected plugin beside one installed, so the expected standard error has both
            // the "ignored" lines and a count of 1.
            scan.rejected.push_back({"bad.so", "no entry point"});
            return scan;
        };
        services.set_plugin_games = [&](std::vector<plugin_game> games) {
            calls.push_back("plugins " + std::to_string(games.size()));
        };
        services.run_tool_mode = [&](int, char**) {
            calls.push_back("tool");
            return tool_mode_result{};
        };
        services.run_session_loop = [&](shell_context& context) {
            // Checked while the loop runs, because the context belongs to run_shell. A mismatch
            // changes the recorded word, which makes the order comparison fail and the child exit
            // with 99.
            bool ok = context.launcher_mode && context.lobby && !context.online &&
                      cabinet_word(*context.cabinet_state) == 0x00fffbdf7cffffffull &&
                      context.settings.wall_count == 0 && context.current_archive.empty() &&
                      context.second_path.empty() && log_is_open();
            calls.push_back(ok ? "loop" : "loop with bad context");
            return 5;
        };
        int code = run({}, services);
        std::string folder = (home.home() / "xdg-data" / "VELK" / "games").string();
        bool order = calls == std::vector<std::string>{"capture", "scan " + folder, "plugins 1", "tool", "loop"};
        // Code 5 proves both the order and that the loop's result is what run_shell returns.
        // std::exit does not unwind the stack or destroy the fixture, so the child leaves the
        // temporary home for the parent to read.
        std::exit(order ? code : 99);
    };
    // The pattern is a regular expression searched for in the child's standard error, hence the
    // escaped parentheses and the .* for the temporary folder.
    EXPECT_EXIT(child_1(), ::testing::ExitedWithCode(5),
                "game plugin ignored: bad.so\n  no entry point\n1 game plugin\\(s\\) installed in .*/xdg-data/VELK/games\n");
    EXPECT_EQ(read_file(log_dir / "session.log"), "single cabinet\n");
}

TEST_F(shell_test, tool_mode_returns_before_options_settings_and_log)
{
    std::filesystem::create_directories(log_dir);
    auto child_2 = [&] {
        shell_services services = stand_ins();
        // The code 7 differs from the loop's 0, so the exit status shows which of the two ended
        // the run.
        services.run_tool_mode = [](int, char**) { return tool_mode_result{7, true}; };
        services.run_session_loop = [](shell_context&) { return 0; };
        std::exit(run({"--list-roms"}, services));
    };
    EXPECT_EXIT(child_2(), ::testing::ExitedWithCode(7), "");
    // The folder was made beforehand, so a missing folder cannot be why there is no log.
    EXPECT_FALSE(std::filesystem::exists(log_dir / "session.log"));
}

TEST_F(shell_test, online_client_only_with_a_key_from_the_environment)
{
    setenv("VELK_FIREBASE_KEY", "k-123", 1);
    setenv("VELK_FIREBASE_PROJECT", "my-project", 1);
    auto child_3 = [&] {
        shell_services services = stand_ins();
        services.run_session_loop = [](shell_context& context) { return context.online ? 0 : 1; };
        std::exit(run({}, services));
    };
    EXPECT_EXIT(child_3(), ::testing::ExitedWithCode(0), "");
    // The key is still set here, so it is the path argument that leaves the lobby and the online
    // client out. x.zip does not exist, so it stays as typed in second_path.
    auto child_4 = [&] {
        shell_services services = stand_ins();
        services.run_session_loop = [](shell_context& context) {
            return !context.lobby && !context.online && !context.launcher_mode && context.second_path == "x.zip"
                       ? 0
                       : 1;
        };
        std::exit(run({"x.zip"}, services));
    };
    EXPECT_EXIT(child_4(), ::testing::ExitedWithCode(0), "");
}

TEST_F(shell_test, wall_spawner_opens_column_zero_log)
{
    std::filesystem::create_directories(log_dir);
    auto records = home.home() / "records";
    std::filesystem::create_directories(records);
    test_env::scoped_env wall_env{"VELK_TEST_WALL_DIR"};
    setenv("VELK_TEST_WALL_DIR", records.c_str(), 1);
    auto child_5 = [&] {
        arcade_wall wall([](const std::string&) { return 1; });
        // With two columns this process is column 0 and a single child is started as column 1 with
        // b.zip; the expected log has no line for c.zip.
        wall.spawn(WALL_CHILD_HELPER, {"a.zip", "b.zip", "c.zip"}, 2);
        // The helper names its files after its own pid. It renames the .argv file into place last,
        // so once that exists the .fds file is complete too. The wait gives up after 500 x 10 ms,
        // 5 seconds.
        int pid = wall.processes().empty() ? 0 : wall.processes()[0].pid;
        // Let the column record what it inherited before it is ended.
        for (int i = 0; i < 500 && !std::filesystem::exists(records / (std::to_string(pid) + ".argv")); ++i)
            usleep(10'000);
        open_session_log();
        // Called explicitly, because std::exit skips the destructors of local objects and the
        // helper would otherwise sleep on for up to a minute.
        wall.stop();
        // Hands the pid to the parent, which needs it for the expected log and the .fds name. The
        // temporary stream closes at the end of the statement, so the text is on disk before the
        // exit.
        std::ofstream(records / "pid") << pid;
        std::exit(0);
    };
    EXPECT_EXIT(child_5(), ::testing::ExitedWithCode(0), "");
    std::string pid = read_file(records / "pid");
    EXPECT_EQ(read_file(log_dir / "wall-column-0.log"),
              "column 0 of 2\nwall of 2 columns, this process is column 0\nspawned column 1 pid " + pid + " (b.zip)\n");
    EXPECT_FALSE(std::filesystem::exists(log_dir / "session.log"));
    // The column writes its own log; this process's log descriptor stays out of it.
    ASSERT_TRUE(std::filesystem::exists(records / (pid + ".fds")));
    std::string inherited = read_file(records / (pid + ".fds"));
    EXPECT_EQ(inherited.find("wall-column-0.log"), std::string::npos) << inherited;
}

// The lobby thread prints its start-up line in any order with the shell's own lines, as a host or
// a join candidate depending on who owns the port; the launcher must print it exactly once.
std::string without_lobby_line(const std::string& out)
{
    // Stops at the parenthesis because the text after it depends on who owns the port.
    const std::string start = "Multiplayer lobby discovery on UDP 35109 (";
    const std::size_t at = out.find(start);
    // A second copy leaves the text as it is, so the caller's exact comparison fails on the extra
    // lines.
    if (at == std::string::npos || out.find(start, at + 1) != std::string::npos) return out;
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) return out;
    // "A\nMultiplayer ... (x)\nB\n" becomes "A\nB\n": the line goes together with its newline.
    return out.substr(0, at) + out.substr(end + 1);
}

// The launcher's line on standard error that says why its window did not start, with its newline, as the log
// keeps it ("" when it said none).
std::string start_failure_line(const std::string& err)
{
    const std::size_t at = err.find("Launcher SDL initialization failed: ");
    if (at == std::string::npos) return {};
    const std::size_t end = err.find('\n', at);
    // The length end + 1 - at includes the newline. A message cut off without one gets it added,
    // to match the log.
    return end == std::string::npos ? err.substr(at) + "\n" : err.substr(at, end + 1 - at);
}

// The log goes beside the user's other data, in a folder made for it on the first line.
TEST_F(shell_test, program_picks_its_log_in_the_data_folder)
{
    setenv("VELK_FIREBASE_KEY", "secret-key-123", 1);
    // Makes sure the program itself has to create the folder.
    ASSERT_FALSE(std::filesystem::exists(home.home() / "xdg-data"));
    auto column = velk({"--wall-count", "4", "--wall-slot", "2", "x.zip"});
    EXPECT_EQ(column.exit_status, 1);  // no such archive
    EXPECT_EQ(read_file(log_dir / "wall-column-2.log"),
              "column 2 of 4\nspawned column, rom=x.zip pid=" + std::to_string(column.pid) +
                  " ppid=0\nidentifying x.zip\n  File not found: x.zip\n");
    // With XDG_DATA_HOME set, nothing may land in the default place under HOME.
    EXPECT_FALSE(std::filesystem::exists(home.home() / ".local"));

    auto cabinet = velk_without_display({"--cabinet-node", "2"});
    EXPECT_EQ(cabinet.exit_status, 1);  // a launcher without a window
    // The reason for the failure varies with the machine, so it is taken from this run's standard
    // error instead of being spelled out.
    EXPECT_EQ(read_file(log_dir / "cabinet-2.log"), "cabinet 2 of 2\n" + start_failure_line(cabinet.err));

    auto launcher = velk_without_display({});
    EXPECT_EQ(launcher.exit_status, 1);
    EXPECT_EQ(read_file(log_dir / "session.log"), "single cabinet\n" + start_failure_line(launcher.err));
    // SetUp removed VELK_FIREBASE_PROJECT, so this project name does not come from the
    // environment.
    EXPECT_EQ(without_lobby_line(launcher.out), "VELK online: enabled for project velk-online-network\n");
    EXPECT_EQ(launcher.out.find("secret-key-123"), std::string::npos);

    unsetenv("VELK_FIREBASE_KEY");
    launcher = velk_without_display({});
    EXPECT_EQ(launcher.exit_status, 1);
    EXPECT_EQ(without_lobby_line(launcher.out), "VELK online: off - no Firebase project. Set VELK_FIREBASE_KEY\n");
    // Same file as in the run before, yet it holds one run's lines: a new start does not append to
    // the old log.
    EXPECT_EQ(read_file(log_dir / "session.log"), "single cabinet\n" + start_failure_line(launcher.err));
}

// Without a display the launcher cannot open: a failure, not a normal exit. The report modes and the
// headless mode, which open no launcher window, end as before.
TEST_F(shell_test, a_launcher_that_cannot_open_its_window_ends_with_code_one)
{
    test_env::scoped_env video{"SDL_VIDEO_DRIVER", "VELK_HEADLESS"};
    // One real driver that has no display to connect to, and one name that SDL does not know.
    for (const char* driver : {"x11", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        setenv("SDL_VIDEO_DRIVER", driver, 1);
        unsetenv("VELK_HEADLESS");
        auto launcher = velk_without_display({});
        EXPECT_TRUE(launcher.finished);
        EXPECT_EQ(launcher.exit_status, 1);
        EXPECT_NE(launcher.err.find("Launcher SDL initialization failed"), std::string::npos) << launcher.err;

        // The driver setting stays in place, so the 0 shows that headless mode does not depend on
        // it.
        setenv("VELK_HEADLESS", "1", 1);
        EXPECT_EQ(velk_without_display({}).exit_status, 0);
        // Removed again so that the report below succeeds on its own account and not through
        // headless mode.
        unsetenv("VELK_HEADLESS");
        auto report = velk_without_display({"--list-roms"});
        EXPECT_EQ(report.exit_status, 0);
        EXPECT_FALSE(report.out.empty());
    }
}

// The message is expected bare on standard error, but indented under its "identifying" line in the
// log.
TEST_F(shell_test, program_plays_nothing_it_cannot_identify)
{
    auto missing = velk({"/nonexistent.zip"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "File not found: /nonexistent.zip\n");
    EXPECT_EQ(read_file(log_dir / "session.log"),
              "single cabinet\nidentifying /nonexistent.zip\n  File not found: /nonexistent.zip\n");
}

TEST_F(shell_test, rumble_test_without_a_pad)
{
    // Passes only where SDL finds no gamepad. VELK_CABINET_NODE needs no unsetenv here, as
    // fake_home has already removed it.
    test_env::scoped_env controller{"DUDUVO_CONTROLLER", "VELK_CABINET_NODE"};
    unsetenv("DUDUVO_CONTROLLER");
    auto run = velk({"--rumble-test"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("No SDL gamepad is connected\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Controller rumble test"), std::string::npos);
}

TEST_F(shell_test, video_lifecycle_test_in_the_program)
{
    test_env::scoped_env headless{"VELK_HEADLESS"};
    setenv("VELK_HEADLESS", "1", 1);
    auto run = velk({"--video-lifecycle-test"});
    EXPECT_EQ(run.exit_status, 0);
    ASSERT_FALSE(run.out.empty());
    // Starts the search before the final newline: for "a\nb\n" (size 4) rfind from 2 finds 1, and
    // the text from 2 is "b\n". With a single line rfind gives npos, and npos + 1 wraps to 0, the
    // whole text.
    const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    EXPECT_EQ(last, "Persistent video worker: 20 session boundaries passed\n");
}
