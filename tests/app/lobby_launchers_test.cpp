// Three built programs, each in a network of its own on one bridge (three machines on a LAN), under one private
// X server and driven by keys as players would. The host opens Network Play and asks everyone; both others allow
// on their own lobby screens, each reads its own place of three, and the host's screen counts three machines.
// Arcade System Link then starts all three on Sega Rally (the kit's twin-cabinet set), one cabinet each, and they
// play. After the host ends it, the host asks again; both allow from their grids and the host picks Take Turns
// (Galaxian): two machines start, and the third is told on its screen that it has no place.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/app/private_x_server.h"
#include "tests/app/test_env.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/program_run.h"
#include "tests/net/lobby_test_kit.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Every step waits on what the program says (its log, its window's title); a step that never comes ends here.
constexpr int step_ms = 30000;
constexpr int machines = 3;

// One machine: its home (settings, ROM folder, session log) and its running program.
struct machine {
    std::string name;
    test_env::temp_dir home;
    std::unique_ptr<board_kit::program_run> velk;

    fs::path log() const { return home.path() / "data" / "VELK" / "session.log"; }
    std::string log_text() const { return test_env::read_file(log()); }
    // The last "Lobby screen: " line of its log holding the text, from the start of the line's text.
    std::string lobby_line(const std::string& holding) const
    {
        std::string found;
        for (const std::string& line : test_env::lines_of(log_text()))
            if (line.rfind("Lobby screen: ", 0) == 0 && line.find(holding) != std::string::npos)
                found = line.substr(14);
        return found;
    }
};

// The home's folders, its settings (library set up, network play on) and its two games.
void set_up_home(machine& m)
{
    const fs::path root = m.home.path();
    for (const char* folder : {"home", "data", "config", "cache", "run", "roms"}) fs::create_directories(root / folder);
    const test_env::scoped_env saved{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                     "LOCALAPPDATA"};
    unsetenv("LOCALAPPDATA");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    model2_kit::write_set(model2_kit::boot_set(), model2_set::srallyc, root / "roms", true);
    board_kit::write_rom_zip(root / "roms" / "galaxian.zip", discrete_fixture::set_files(discrete_fixture::galaxian_kind));
    emulator_settings settings = load_settings();
    settings.library_setup_complete = true;
    settings.rom_directory = (root / "roms").string();
    settings.network_play = true;
    save_settings(settings);
}

board_kit::run_options options_for(const machine& m)
{
    const fs::path root = m.home.path();
    board_kit::run_options options;
    options.environment = {{"HOME", (root / "home").string()},
                           {"XDG_CONFIG_HOME", (root / "config").string()},
                           {"XDG_DATA_HOME", (root / "data").string()},
                           {"XDG_CACHE_HOME", (root / "cache").string()},
                           {"XDG_RUNTIME_DIR", (root / "run").string()},
                           {"LOCALAPPDATA", std::nullopt},
                           {"VELK_MACHINE_NAME", m.name},
                           {"VELK_MENU_WINDOWED", "1"},
                           {"VELK_AUTOPILOT", std::nullopt},
                           {"VELK_HEADLESS", std::nullopt},
                           {"ALSOFT_DRIVERS", "null"}};
    return options;
}

// A display number from `first` on that no X server on this computer is known to hold; empty when none is.
std::string unused_display(int first)
{
    const std::string sockets = test_env::read_file("/proc/net/unix");
    for (int i = 0; i < 600; ++i) {
        const std::string number = std::to_string(400 + (first + i) % 600);
        std::error_code error;
        if (fs::exists("/tmp/.X" + number + "-lock", error) || fs::exists("/tmp/.X11-unix/X" + number, error) ||
            sockets.find("@/tmp/.X11-unix/X" + number + "\n") != std::string::npos)
            continue;
        return number;
    }
    return {};
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class LobbyLaunchers : public testing::Test {
protected:
    // Waits until the machine's log or output satisfies `done`, while the program makes progress.
    testing::AssertionResult wait_for(machine& m, const std::function<bool()>& done, const std::string& what)
    {
        return m.velk->wait_while_progressing(done, [&] { return m.velk->activity() + m.log_text(); },
                                              m.name + ": " + what, step_ms, 2 * step_ms);
    }
    testing::AssertionResult wait_for_log(machine& m, const std::string& text, std::size_t more_than = 0)
    {
        return wait_for(m, [&] { return count_of(m.log_text(), text) > more_than; }, "no '" + text + "' in its log");
    }
    testing::AssertionResult wait_for_output(machine& m, const std::string& text, std::size_t more_than = 0)
    {
        return wait_for(m, [&] { return count_of(m.velk->out(), text) > more_than; },
                        "no '" + text + "' in its output");
    }
    // Focuses the machine's window showing the title and types the keys on it.
    testing::AssertionResult keys(machine& m, const std::string& title, const std::vector<const char*>& typed)
    {
        if (testing::AssertionResult shown = m.velk->focus_window(title, step_ms, 2 * step_ms); !shown)
            return testing::AssertionFailure() << m.name << ": " << shown.message();
        for (const char* key : typed) m.velk->tap_key(key, 40);
        return testing::AssertionSuccess();
    }
    // Home, then Right `steps` times, then Return: the tile at that index of the screen's rows.
    testing::AssertionResult pick(machine& m, const std::string& title, int index)
    {
        std::vector<const char*> typed = {"Home"};
        for (int i = 0; i < index; ++i) typed.push_back("Right");
        typed.push_back("Return");
        return keys(m, title, typed);
    }
    // The player's place shown in the guest's lobby title ("Multiplayer Lobby - Player N"), 0 when none.
    static int place_in(const machine& m)
    {
        const std::string line = m.lobby_line("Multiplayer Lobby - Player ");
        const std::size_t at = line.find("Player ");
        return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 7);
    }

    void SetUp() override
    {
        // The programs, each in a network of its own, reach the server through its socket file, which a server of
        // the same number started in another network would take over: the number is one no server here holds by
        // any of its lock file, socket file or abstract socket. The test does not reset it between its programs.
        // A server of another test may take the number first: then the next one.
        for (int attempt = 0; attempt < 5 && (!server || server->display().empty()); ++attempt) {
            const std::string number = unused_display(::getpid() + 37 * attempt);
            if (number.empty()) break;
            server = std::make_unique<private_x_server>(std::vector<std::string>{"-noreset", ":" + number});
        }
        ASSERT_TRUE(server && !server->display().empty()) << "the private Xvfb did not start";
        const std::string why = lobby_kit::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << why;
        if (const std::string no_lan = lobby_kit::add_bridged_networks(networks, machines); !no_lan.empty())
            GTEST_SKIP() << "no LAN of three networks (" << no_lan << ")";
        saved_display =
            std::make_unique<test_env::scoped_env>(std::initializer_list<const char*>{"DISPLAY", "WAYLAND_DISPLAY"});
        setenv("DISPLAY", server->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        const char* names[] = {"Host", "Second", "Third"};
        for (int i = 0; i < machines; ++i) {
            all.push_back(std::make_unique<machine>());
            all.back()->name = names[i];
            set_up_home(*all.back());
        }
        // Each program starts inside its machine's network, its link up.
        for (int i = 0; i < machines; ++i) {
            machine& m = *all[static_cast<std::size_t>(i)];
            const std::string failed = networks[static_cast<std::size_t>(i)]->on_thread([&] {
                std::string why_not = lobby_kit::switch_on();
                if (why_not.empty())
                    m.velk = std::make_unique<board_kit::program_run>(std::vector<std::string>{VELK_PROGRAM},
                                                                      options_for(m));
                return why_not;
            });
            ASSERT_EQ(failed, "");
            ASSERT_TRUE(m.velk->started()) << m.name;
        }
    }
    void TearDown() override
    {
        for (auto& m : all)
            if (m->velk) {
                m->velk->terminate();
                if (HasFailure())
                    std::fprintf(stderr, "== %s: output\n%s\n== %s: errors\n%s\n== %s: log\n%s\n", m->name.c_str(),
                                 m->velk->out().c_str(), m->name.c_str(), m->velk->err().c_str(), m->name.c_str(),
                                 m->log_text().c_str());
                m->velk.reset();
            }
    }

    std::vector<std::unique_ptr<lobby_kit::far_network>> networks;
    std::unique_ptr<private_x_server> server;
    std::unique_ptr<test_env::scoped_env> saved_display;
    std::vector<std::unique_ptr<machine>> all;
};

constexpr const char* lobby_title = "Multiplayer Lobby";
// The System Menu's rows: Online Play, Friends, Network Play, ...
constexpr int network_play_row = 2;
// The host's lobby rows, with two machines listed: Ask each, Do Not Disturb, Ask Everyone; when hosting: each
// machine, Take Turns, Play Together, Arcade System Link.
constexpr int ask_everyone_row = 3, take_turns_row = 2, system_link_row = 4;

TEST_F(LobbyLaunchers, ThreeMachinesStartSystemLinkTogetherAndTakeTurnsTellsTheThirdItHasNoPlace)
{
    const auto started = clock_type::now();
    std::fprintf(stderr, "X server %s\n", server->display().c_str());
    machine &host = *all[0], &second = *all[1], &third = *all[2];
    const auto seconds = [&] { return std::chrono::duration<double>(clock_type::now() - started).count(); };

    // Everyone opens Network Play from the System Menu (Escape on the grid).
    for (auto& m : all) ASSERT_TRUE(keys(*m, "Namco", {"Escape"}));
    for (auto& m : all) ASSERT_TRUE(pick(*m, "VELK", network_play_row));
    // The host asks everyone once it lists both others.
    // Once both are listed and have relayed their lines, the page stays as it is (a change would rebuild it and
    // move the selection between the keys).
    const auto listed_both = [&] {
        const std::string page = host.lobby_line("| Ask Everyone (2 machines found)");
        return page.find("| Machine Logs (Relayed from the network)") != std::string::npos;
    };
    ASSERT_TRUE(wait_for(host, listed_both, "no lobby screen listing both others"));
    ASSERT_TRUE(pick(host, lobby_title, ask_everyone_row));
    for (machine* guest : {&second, &third}) {
        ASSERT_TRUE(wait_for_log(*guest, "Lobby screen: Multiplayer Lobby - Invitation: Host ("));
        // Allow is the first row.
        ASSERT_TRUE(pick(*guest, "Multiplayer Lobby - Invitation", 0));
    }
    ASSERT_TRUE(wait_for_log(host, "Lobby screen: Multiplayer Lobby - You Are The Host: 3 machines are in."));
    for (machine* guest : {&second, &third})
        ASSERT_TRUE(wait_for(
            *guest, [&] { return guest->lobby_line(" of 3. ").find("In the game as Player ") != std::string::npos; },
            "no place of 3 on its lobby screen"));
    std::fprintf(stderr, "[%.1f s] before the choice:\n  Host: %s\n  Second: %s\n  Third: %s\n", seconds(),
                 host.lobby_line("You Are The Host").c_str(), second.lobby_line("Multiplayer Lobby - Player").c_str(),
                 third.lobby_line("Multiplayer Lobby - Player").c_str());
    std::vector<int> places = {place_in(second), place_in(third)};
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<int>{2, 3}));

    // Arcade System Link: every machine in, one cabinet each.
    ASSERT_TRUE(pick(host, "Multiplayer Lobby - You Are The Host", system_link_row));
    ASSERT_TRUE(pick(host, "Arcade System Link", 0));
    for (auto& m : all) {
        ASSERT_TRUE(wait_for_output(*m, "All 3 cabinets are up - starting together"));
        ASSERT_TRUE(wait_for_output(*m, "Model 2 core frame=120 "));
    }
    EXPECT_NE(host.velk->out().find("Starting cabinet 1 "), std::string::npos);
    for (machine* guest : {&second, &third})
        EXPECT_NE(guest->velk->out().find("Starting cabinet " + std::to_string(place_in(*guest)) + " "),
                  std::string::npos) << guest->name;
    std::fprintf(stderr, "[%.1f s] System Link: all three play\n", seconds());

    // The host ends its game; the others go back to their launchers.
    const std::size_t ends = count_of(host.log_text(), "event loop ended, action=1");
    ASSERT_TRUE(keys(host, "VELK", {"Escape"}));
    ASSERT_TRUE(wait_for_log(host, "event loop ended, action=1", ends));
    for (machine* guest : {&second, &third}) {
        ASSERT_TRUE(wait_for_output(*guest, "Another cabinet left the game"));
        // Its launcher says who left and how, and its player goes on from there.
        ASSERT_TRUE(wait_for_log(*guest, "so it was ended here: Player 1 (Host) left the game."));
        ASSERT_TRUE(keys(*guest, "The game ended", {"Return"}));
    }

    // Take Turns: the host asks again from Network Play; the others allow from their grids.
    ASSERT_TRUE(keys(host, "Namco", {"Escape"}));
    ASSERT_TRUE(pick(host, "VELK", network_play_row));
    const std::size_t hosted = count_of(host.log_text(), "You Are The Host: 3 machines are in.");
    ASSERT_TRUE(wait_for_log(host, "| Ask Everyone (2 machines found)"));
    ASSERT_TRUE(pick(host, lobby_title, ask_everyone_row));
    for (machine* guest : {&second, &third}) ASSERT_TRUE(pick(*guest, "Multiplayer - Invitation", 0));
    ASSERT_TRUE(wait_for_log(host, "You Are The Host: 3 machines are in.", hosted));
    std::fprintf(stderr, "[%.1f s] before Take Turns:\n  Host: %s\n", seconds(),
                 host.lobby_line("You Are The Host").c_str());
    ASSERT_TRUE(pick(host, "Multiplayer Lobby - You Are The Host", take_turns_row));
    ASSERT_TRUE(pick(host, "Take Turns", 0));
    // The host's screen says who has which place; the game for two keeps Player 2.
    const bool second_kept = host.lobby_line("3 machines are in.").find("| Second (In as Player 2)") != std::string::npos;
    machine& kept = second_kept ? second : third;
    machine& left = second_kept ? third : second;
    for (machine* playing : {&host, &kept})
        ASSERT_TRUE(wait_for_output(*playing, "Starting cabinet", 1)) << playing->name;
    ASSERT_TRUE(wait_for_log(left, "No place in this game: The host started Galaxian (Namco set 1) for 2 machines"));
    EXPECT_TRUE(left.velk->focus_window("No place in this game", step_ms, 2 * step_ms));
    std::fprintf(stderr, "[%.1f s] Take Turns: Host and %s play; %s is told: %s\n", seconds(), kept.name.c_str(),
                 left.name.c_str(), left.log_text().substr(left.log_text().rfind("No place in this game: ")).c_str());
    EXPECT_EQ(count_of(left.velk->out(), "Starting cabinet"), 1u) << "the third started a second game";
}

}  // namespace
