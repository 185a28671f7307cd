// Whole launchers on one LAN, as machines of a hall: each built program in a network of its own on one bridge and
// on an X server of its own (so that no window of one takes another's keys), with its own home (Sega Rally, the
// kit's twin-cabinet set, and Galaxian installed; network play on). Keys go to a machine's window by its title;
// every wait is on what a program says (its log, its output, its window's title) while it makes progress.
#pragma once

#include "config/settings.h"
#include "tests/app/private_x_server.h"
#include "tests/app/test_env.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/program_run.h"
#include "tests/net/lobby_test_kit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace launcher_lan {

namespace fs = std::filesystem;

// A step that never comes ends here: no progress for step_ms, or twice that in all.
inline constexpr int step_ms = 30000;

inline std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One machine: its home (settings, ROM folder, session log), its X server and its running program.
struct machine {
    std::string name;
    test_env::temp_dir home;
    std::unique_ptr<private_x_server> x;
    std::unique_ptr<board_kit::program_run> velk;

    fs::path log() const { return home.path() / "data" / "VELK" / "session.log"; }
    std::string log_text() const { return test_env::read_file(log()); }
    // The last "Lobby screen: " line of its log holding the text, from the start of the line's text.
    std::string lobby_line(const std::string& holding) const
    {
        std::string found;
        for (const std::string& line : test_env::lines_of(log_text()))
            if (line.rfind("Lobby screen: ", 0) == 0 && line.find(holding) != std::string::npos) found = line.substr(14);
        return found;
    }
    // The player's place shown in the guest's lobby title ("Multiplayer Lobby - Player N"), 0 when none.
    int place() const
    {
        const std::string line = lobby_line("Multiplayer Lobby - Player ");
        const std::size_t at = line.find("Player ");
        return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 7);
    }
};

// The index of the row whose label starts with `label` in a logged lobby page ("Title: note | Row (detail) | ..."),
// -1 when it has none.
inline int row_index(const std::string& page, const std::string& label)
{
    int index = -1;
    for (std::size_t at = page.find(" | "); at != std::string::npos; at = page.find(" | ", at + 3)) {
        ++index;
        if (page.compare(at + 3, label.size(), label) == 0) return index;
    }
    return -1;
}

// A display number from `first` on that no X server on this computer is known to hold; empty when none is. The
// programs, each in a network of its own, reach a server through its socket file, which a server of the same number
// started in another network would take over: the number is one no server here holds by any of its lock file,
// socket file or abstract socket.
inline std::string unused_display(int first)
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

// An X server on an unused number, kept when its last client leaves; null when none started. A server of another
// test may take the number first: then the next one.
inline std::unique_ptr<private_x_server> start_x_server(int seed)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string number = unused_display(seed + 37 * attempt);
        if (number.empty()) break;
        auto server = std::make_unique<private_x_server>(std::vector<std::string>{"-noreset", ":" + number});
        if (!server->display().empty()) return server;
    }
    return nullptr;
}

// The home's folders, its settings (library set up, network play on) and its two games.
inline void set_up_home(const machine& m)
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

// The machine's output backend from now on (0 OpenGL, 1 Vulkan, 2 software), as its player would choose it.
inline void set_renderer(const machine& m, int32_t renderer)
{
    const fs::path root = m.home.path();
    const test_env::scoped_env saved{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA"};
    unsetenv("LOCALAPPDATA");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    emulator_settings settings = load_settings();
    settings.renderer = renderer;
    save_settings(settings);
}

inline board_kit::run_options options_for(const machine& m)
{
    const fs::path root = m.home.path();
    board_kit::run_options options;
    options.display = m.x->display();
    options.environment = {{"HOME", (root / "home").string()},
                           {"XDG_CONFIG_HOME", (root / "config").string()},
                           {"XDG_DATA_HOME", (root / "data").string()},
                           {"XDG_CACHE_HOME", (root / "cache").string()},
                           {"XDG_RUNTIME_DIR", (root / "run").string()},
                           {"LOCALAPPDATA", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"SDL_VIDEO_DRIVER", std::nullopt},
                           {"VELK_MACHINE_NAME", m.name},
                           {"VELK_MENU_WINDOWED", "1"},
                           {"VELK_AUTOPILOT", std::nullopt},
                           {"VELK_HEADLESS", std::nullopt},
                           {"ALSOFT_DRIVERS", "null"}};
    return options;
}

// The System Menu's rows: Online Play, Friends, Network Play, ...
inline constexpr int network_play_row = 2;

// The machines of one LAN; the test's thread must be in a private network of its own (lobby_kit) first.
class hall {
public:
    // The LAN of one network per name, and each machine's home; no program runs yet. Empty when made, else why
    // not (a computer without network namespaces).
    // The subnet is a /`prefix` (28 unless given).
    std::string make(const std::vector<std::string>& names, int prefix = 28)
    {
        if (std::string why = lobby_kit::add_bridged_networks(networks_, static_cast<int>(names.size()), "velkbr0", 0,
                                                              prefix);
            !why.empty())
            return "no LAN of " + std::to_string(names.size()) + " networks (" + why + ")";
        for (const std::string& name : names) {
            machines_.push_back(std::make_unique<machine>());
            machines_.back()->name = name;
            set_up_home(*machines_.back());
        }
        return {};
    }

    // Starts machine i's X server, then its program inside its network with its link up, and waits for its grid.
    testing::AssertionResult start(std::size_t i)
    {
        machine& m = *machines_.at(i);
        m.x = start_x_server(static_cast<int>(::getpid() + 101 * i));
        if (!m.x) return testing::AssertionFailure() << m.name << ": its X server did not start";
        std::fprintf(stderr, "%s on X server %s\n", m.name.c_str(), m.x->display().c_str());
        const std::string failed = networks_.at(i)->on_thread([&] {
            std::string why_not = lobby_kit::switch_on();
            if (why_not.empty())
                m.velk = std::make_unique<board_kit::program_run>(std::vector<std::string>{VELK_PROGRAM}, options_for(m));
            return why_not;
        });
        if (!failed.empty()) return testing::AssertionFailure() << m.name << ": " << failed;
        if (!m.velk->started()) return testing::AssertionFailure() << m.name << ": the program did not start";
        return keys(m, "Namco", {});
    }

    machine& operator[](std::size_t i) { return *machines_.at(i); }
    std::size_t size() const { return machines_.size(); }

    // Waits until `done` holds, while the machine's program makes progress.
    testing::AssertionResult wait_for(machine& m, const std::function<bool()>& done, const std::string& what)
    {
        return m.velk->wait_while_progressing(done, [&] { return m.velk->activity() + m.log_text(); },
                                              m.name + ": " + what, step_ms, 2 * step_ms);
    }
    // Waits for more than `more_than` lines holding the text in its log, or in its output.
    testing::AssertionResult wait_for_log(machine& m, const std::string& text, std::size_t more_than = 0)
    {
        return wait_for(m, [&] { return count_of(m.log_text(), text) > more_than; }, "no '" + text + "' in its log");
    }
    testing::AssertionResult wait_for_output(machine& m, const std::string& text, std::size_t more_than = 0)
    {
        return wait_for(m, [&] { return count_of(m.velk->out(), text) > more_than; }, "no '" + text + "' in its output");
    }
    // Types the keys on the machine's window once its title starts with `title`.
    testing::AssertionResult keys(machine& m, const std::string& title, const std::vector<const char*>& typed)
    {
        if (testing::AssertionResult shown = m.velk->focus_window(title, step_ms, 2 * step_ms); !shown)
            return testing::AssertionFailure() << m.name << ": " << shown.message();
        for (const char* key : typed) m.velk->tap_key(key, 40);
        return testing::AssertionSuccess();
    }
    // Home, then Right `index` times, then Return: the tile at that index of the screen's rows.
    testing::AssertionResult pick(machine& m, const std::string& title, int index)
    {
        if (index < 0) return testing::AssertionFailure() << m.name << ": no such row on '" << title << "'";
        std::vector<const char*> typed = {"Home"};
        for (int i = 0; i < index; ++i) typed.push_back("Right");
        typed.push_back("Return");
        return keys(m, title, typed);
    }
    // Picks the row with that label on the lobby page last logged with the title.
    testing::AssertionResult pick_row(machine& m, const std::string& title, const std::string& label)
    {
        return pick(m, title, row_index(m.lobby_line(title + ": "), label));
    }

    // The machine opens Network Play from the System Menu (Escape on the grid).
    testing::AssertionResult open_network_play(machine& m)
    {
        if (testing::AssertionResult done = keys(m, "Namco", {"Escape"}); !done) return done;
        return pick(m, "VELK", network_play_row);
    }
    // The machine asks everyone once its page lists the others and they have relayed their lines: the page then
    // stays as it is (a change would rebuild it between the keys).
    testing::AssertionResult ask_everyone(machine& m, std::size_t others)
    {
        const std::string row = "| Ask Everyone (" + std::to_string(others) + " machines found)";
        if (testing::AssertionResult listed = wait_for(m, [&] {
                return m.lobby_line(row).find("| Machine Logs (Relayed from the network)") != std::string::npos;
            }, "no lobby screen listing the others");
            !listed)
            return listed;
        return pick_row(m, "Multiplayer Lobby", "Ask Everyone");
    }
    // The guest allows on the invitation with this title, and the host's page lists it in before the next key.
    testing::AssertionResult allow(machine& host, machine& guest, const std::string& title)
    {
        if (testing::AssertionResult done = pick(guest, title, 0); !done) return done;
        return wait_for(host, [&] {
            return host.lobby_line("You Are The Host").find("| " + guest.name + " (In as Player") != std::string::npos;
        }, guest.name + " not in as a player on its page");
    }
    // The host asks everyone from its lobby screen and every other machine allows there, one after another.
    testing::AssertionResult gather(machine& host, const std::vector<machine*>& guests)
    {
        if (testing::AssertionResult done = ask_everyone(host, guests.size()); !done) return done;
        for (machine* guest : guests) {
            if (testing::AssertionResult asked =
                    wait_for_log(*guest, "Lobby screen: Multiplayer Lobby - Invitation: " + host.name + " (");
                !asked)
                return asked;
            if (testing::AssertionResult done = allow(host, *guest, "Multiplayer Lobby - Invitation"); !done)
                return done;
        }
        return wait_for_log(host, "Lobby screen: Multiplayer Lobby - You Are The Host: " +
                                      std::to_string(guests.size() + 1) + " machines are in.");
    }
    // The host starts Arcade System Link for everyone in, and every machine plays as its own cabinet.
    testing::AssertionResult start_system_link(machine& host, const std::vector<machine*>& all)
    {
        if (testing::AssertionResult done = pick_row(host, "Multiplayer Lobby - You Are The Host", "Arcade System Link");
            !done)
            return done;
        if (testing::AssertionResult done = pick(host, "Arcade System Link", 0); !done) return done;
        const std::string up = "All " + std::to_string(all.size()) + " cabinets are up - starting together";
        for (machine* m : all) {
            if (testing::AssertionResult done = wait_for_output(*m, up); !done) return done;
            if (testing::AssertionResult done = wait_for_output(*m, "Model 2 core frame=120 "); !done) return done;
            const int node = m == &host ? 1 : m->place();
            if (m->velk->out().find("Starting cabinet " + std::to_string(node) + " ") == std::string::npos)
                return testing::AssertionFailure() << m->name << " did not start as cabinet " << node;
        }
        return testing::AssertionSuccess();
    }

    // The machine's game window takes its whole display, as a lone game's does; what it takes goes to the output.
    testing::AssertionResult fills_its_display(machine& m)
    {
        if (testing::AssertionResult shown = m.velk->focus_window("VELK", step_ms, 2 * step_ms); !shown)
            return testing::AssertionFailure() << m.name << ": " << shown.message();
        int x = 0, y = 0, width = 0, height = 0, screen_width = 0, screen_height = 0;
        const auto fills = [&] {
            return m.velk->window_geometry(x, y, width, height) && m.velk->screen_size(screen_width, screen_height) &&
                   x == 0 && y == 0 && width == screen_width && height == screen_height;
        };
        const testing::AssertionResult filled = wait_for(m, fills, "its window did not take its display");
        std::fprintf(stderr, "%s: its window is %d x %d at (%d, %d) on its %d x %d display\n", m.name.c_str(), width,
                     height, x, y, screen_width, screen_height);
        if (!filled) return testing::AssertionFailure() << filled.message() << ": " << width << " x " << height;
        return testing::AssertionSuccess();
    }

    // Alt+Return on the machine's game window, pressed with xdotool as a player's keyboard would: the window leaves
    // its display's whole area for a lone game's windowed size and place, centred on it. A lone game's window is
    // 4:3 at the player's window width (its home keeps the default), as wide as fits the display.
    testing::AssertionResult goes_windowed_as_a_lone_game(machine& m)
    {
        if (testing::AssertionResult shown = m.velk->focus_window("VELK", step_ms, 2 * step_ms); !shown)
            return testing::AssertionFailure() << m.name << ": " << shown.message();
        const std::string press = "DISPLAY=" + m.x->display() + " xdotool key alt+Return >/dev/null 2>&1";
        if (std::system(press.c_str()) != 0) return testing::AssertionFailure() << m.name << ": xdotool failed";
        int x = 0, y = 0, width = 0, height = 0, screen_width = 0, screen_height = 0;
        const auto centred = [&] {
            if (!m.velk->window_geometry(x, y, width, height) || !m.velk->screen_size(screen_width, screen_height))
                return false;
            const int lone_width = std::min({emulator_settings{}.window_width, screen_width, screen_height * 4 / 3});
            return width == lone_width && height == lone_width * 3 / 4 && x == (screen_width - width) / 2 &&
                   y == (screen_height - height) / 2;
        };
        const testing::AssertionResult placed =
            wait_for(m, centred, "its window did not take a lone game's size and place after Alt+Return");
        std::fprintf(stderr, "%s after Alt+Return: its window is %d x %d at (%d, %d) on its %d x %d display\n",
                     m.name.c_str(), width, height, x, y, screen_width, screen_height);
        if (!placed) return testing::AssertionFailure() << placed.message() << ": " << width << " x " << height
                                                        << " at (" << x << ", " << y << ")";
        return testing::AssertionSuccess();
    }

    // Ends every program; after a failure, says what each printed and logged.
    void end(bool failed)
    {
        for (auto& m : machines_)
            if (m->velk) {
                m->velk->terminate();
                if (failed)
                    std::fprintf(stderr, "== %s: output\n%s\n== %s: errors\n%s\n== %s: log\n%s\n", m->name.c_str(),
                                 m->velk->out().c_str(), m->name.c_str(), m->velk->err().c_str(), m->name.c_str(),
                                 m->log_text().c_str());
                m->velk.reset();
            }
    }

private:
    std::vector<std::unique_ptr<lobby_kit::far_network>> networks_;
    std::vector<std::unique_ptr<machine>> machines_;
};

// A test of launchers on a LAN of their own, beside a third machine the test plays: it sends from 10.99.0.14 on the
// LAN's bridge. Skipped where no LAN can be made.
class lan_test : public testing::Test {
protected:
    // Makes one machine per name and starts the first `started` of them (every one when negative), on a /`prefix`.
    void start_lan(const std::vector<std::string>& names, int started = -1, int prefix = 28)
    {
        const std::string why = lobby_kit::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << why;
        if (const std::string no_lan = lan.make(names, prefix); !no_lan.empty()) GTEST_SKIP() << no_lan;
        ASSERT_EQ(lobby_kit::run_command("ip addr add 10.99.0.14/" + std::to_string(prefix) + " dev velkbr0"), "");
        const std::size_t count = started < 0 ? lan.size() : static_cast<std::size_t>(started);
        for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(lan.start(i));
    }
    void TearDown() override { lan.end(HasFailure()); }

    hall lan;
};

}  // namespace launcher_lan
