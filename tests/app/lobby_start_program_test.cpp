// Two built programs on one private network, each on an X server of its own, driven by keys as two players
// would: A asks B from the Network Play lobby, B allows, B's player opens a game's launch options, A's player
// picks Take Turns and the game. B starts it by itself; then B's program dies before play, and A's window says
// whom it waits for and its launcher says why it came back; or B's copy of the game cannot start, and A hears why.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/app/private_x_server.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/net/lobby_test_kit.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// One machine: its home with Galaxian installed and network play on, its X server, its program.
struct machine {
    std::string name;
    std::unique_ptr<rom_fixture::temp_home> home;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::unique_ptr<private_x_server> x;
    std::unique_ptr<board_kit::program_run> velk;

    fs::path log() const { return home->data() / "VELK" / "session.log"; }
};

// A broken Galaxian is listed as installed (its files have the set's names) but does not start (one is missing).
void set_up(machine& m, const std::string& name, bool broken = false)
{
    m.name = name;
    m.home = std::make_unique<rom_fixture::temp_home>();
    const fs::path roms = m.home->root() / "roms";
    if (broken) {
        for (const auto& game : library_fixture::game_archives())
            if (game.short_name == "galaxian") rom_fixture::write_zip(roms / "galaxian.zip", game.members);
    } else {
        board_kit::write_rom_zip(roms / "galaxian.zip", discrete_fixture::set_files(discrete_fixture::galaxian_kind));
    }
    emulator_settings settings = load_settings();
    settings.library_setup_complete = true;
    settings.rom_directory = roms.string();
    settings.network_play = true;
    save_settings(settings);
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        m.environment.emplace_back(variable, std::getenv(variable));
}

// The calls of a run look at the X server DISPLAY names.
struct on_display {
    explicit on_display(const machine& m) { setenv("DISPLAY", m.x->display().c_str(), 1); }
};

void shoot(const machine& m, const std::string& file)
{
    const std::string command = "xwd -root -silent -display " + m.x->display() + " | convert xwd:- png:" + file;
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot %s\n", file.c_str());
}

bool tap(machine& m, const char* key)
{
    const on_display here(m);
    return m.velk->tap_key(key);
}

bool has_line(const fs::path& file, const std::string& text)
{
    for (const std::string& line : test_env::lines_of(test_env::read_file(file)))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Polls until the condition holds, up to the bound; every 10 ms, so that a start is timed closely.
bool within(const std::function<bool()>& seen, std::chrono::milliseconds bound)
{
    const auto deadline = clock_type::now() + bound;
    for (;;) {
        if (seen()) return true;
        if (clock_type::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The UDP ports the process's sockets are bound to, from /proc.
std::vector<uint16_t> udp_ports_of(pid_t pid)
{
    std::vector<std::string> inodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::vector<uint16_t> ports;
    for (const std::string& line : test_env::lines_of(test_env::read_file("/proc/" + std::to_string(pid) + "/net/udp"))) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const std::size_t colon = local.find(':');
        if (colon != std::string::npos && std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
            ports.push_back(static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
    return ports;
}

// What goes over this network's loopback: whether a lobby announce has gone out from one of the ports.
class loopback_wire {
public:
    loopback_wire()
    {
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~loopback_wire()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    void drain()
    {
        uint8_t frame[2048];
        while (::recv(fd_, frame, sizeof frame, 0) > 0) {
        }
    }
    bool announced_from(const std::vector<uint16_t>& ports)
    {
        uint8_t frame[2048];
        for (long size; (size = ::recv(fd_, frame, sizeof frame, 0)) > 0;) {
            if (size < 14 + 20 + 8 + 5 || frame[12] != 0x08 || frame[13] != 0x00 || frame[14 + 9] != 17) continue;
            const std::size_t udp = 14 + 4 * (frame[14] & 0x0F);
            if (static_cast<std::size_t>(size) < udp + 8 + 5 || std::memcmp(&frame[udp + 8], "WAL1", 4) != 0) continue;
            const uint16_t from = static_cast<uint16_t>(frame[udp] << 8 | frame[udp + 1]);
            if (std::find(ports.begin(), ports.end(), from) != ports.end()) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

class LobbyStartProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ENTER_PRIVATE_NETWORK();
        unsetenv("WAYLAND_DISPLAY");
        set_up(a, "Hall A");
        set_up(b, guest_name(), guest_game_broken());
        for (machine* m : {&a, &b}) {
            m->x = std::make_unique<private_x_server>();
            ASSERT_FALSE(m->x->display().empty()) << "the private Xvfb did not start";
            board_kit::run_options options;
            options.environment = m->environment;
            options.environment.insert(options.environment.end(),
                                       {{"DISPLAY", m->x->display()}, {"VELK_MACHINE_NAME", m->name},
                                        {"VELK_MENU_WINDOWED", "1"}, {"VELK_AUTOPILOT", std::nullopt},
                                        {"VELK_HEADLESS", std::nullopt}, {"ALSOFT_DRIVERS", "null"},
                                        {"SDL_VIDEO_DRIVER", std::nullopt}, {"NO_AT_BRIDGE", "1"},
                                        {"GTK_A11Y", "none"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
            m->velk = std::make_unique<board_kit::program_run>(std::vector<std::string>{VELK_PROGRAM}, options);
            ASSERT_TRUE(m->velk->started());
        }
        for (machine* m : {&a, &b}) {
            const on_display here(*m);
            ASSERT_TRUE(m->velk->focus_window("")) << m->velk->wait_failure();
            ASSERT_TRUE(wait_title(*m, "Namco")) << m->name << " has no grid";
        }
    }

    bool wait_title(machine& m, const std::string& title, int bound_ms = 60000)
    {
        const on_display here(m);
        return m.velk->wait_for_title(title, bound_ms);
    }

    // A asks B from its Network Play lobby and B allows on its grid; B is back at its grid and A's lobby
    // offers the play styles.
    void join()
    {
        tap(a, "Escape");
        ASSERT_TRUE(wait_title(a, "VELK"));
        for (const char* key : {"Right", "Right", "Return"}) tap(a, key);
        // The lobby's title says so once B is listed.
        ASSERT_TRUE(wait_title(a, "Multiplayer Lobby"));
        tap(a, "Return");  // "Ask Hall B"
        ASSERT_TRUE(wait_title(a, "Multiplayer Lobby - You Are The Host"));
        ASSERT_TRUE(wait_title(b, "Multiplayer - Invitation"));
        int width = 0, height = 0;
        std::vector<uint32_t> asked;
        {
            const on_display here(a);
            asked = a.velk->window_pixels(width, height);
        }
        picture(b, "invitation");
        tap(b, "Return");  // "Allow"
        ASSERT_TRUE(wait_title(b, "Namco"));
        // A's page is rebuilt once B is numbered: "2 machines are in", with the styles.
        ASSERT_TRUE(within(
            [&] {
                const on_display here(a);
                int w = 0, h = 0;
                return a.velk->window_pixels(w, h) != asked;
            },
            std::chrono::seconds(30)));
        picture(a, "host-lobby");
    }

    // A picks Take Turns and Galaxian; the time of the pick.
    clock_type::time_point choose()
    {
        offer();
        return pick();
    }
    // A's lobby offers Take Turns, highlighted.
    void offer()
    {
        tap(a, "Right");
        tap(a, "Return");
        EXPECT_TRUE(wait_title(a, "Take Turns")) << "A's lobby did not offer Take Turns";
    }
    // A's player takes it; the time of the press.
    clock_type::time_point pick()
    {
        const clock_type::time_point pressed = clock_type::now();  // the menu takes the key as it goes down
        tap(a, "Return");
        return pressed;
    }

    // When A's and B's logs first said that they start the game, as seen here. A's own start answers its player's
    // choice on the same machine, under the same load: B is timed from it, and looked for until a second after it.
    // A guest that follows the choice at once is there (here about half a second before A, whose launch card comes
    // first); one that waits for a timeout of seconds first is not.
    struct starts {
        std::optional<clock_type::time_point> host, guest;
    };
    starts wait_for_starts()
    {
        starts seen;
        within(
            [&] {
                const auto now = clock_type::now();
                // B first: a look that came late (this test held back) finds B's line if it was written in time.
                if (!seen.guest && has_line(b.log(), "identifying")) seen.guest = now;
                if (!seen.host && has_line(a.log(), "identifying")) seen.host = now;
                return seen.host && (seen.guest || now - *seen.host > std::chrono::seconds(1));
            },
            std::chrono::seconds(60));
        return seen;
    }
    // One line on standard error: when each start was seen after the choice.
    static void say_starts(const char* where, clock_type::time_point chosen, const starts& seen)
    {
        const auto after = [chosen](const std::optional<clock_type::time_point>& at) {
            if (!at) return std::string("not seen");
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*at - chosen).count()) + " ms";
        };
        std::fprintf(stderr, "B %s: after A's choice, A started its game at %s, B at %s\n", where,
                     after(seen.host).c_str(), after(seen.guest).c_str());
    }

    void picture(const machine& m, const std::string& what)
    {
        if (const char* shots = std::getenv("VELK_TEST_SHOTS")) shoot(m, std::string(shots) + "/lstart-" + what + ".png");
    }

    // A's game has ended its wait for B: the lobby no longer keeps B, or the bound of the wait passed.
    bool host_game_ended()
    {
        return a.velk->out().find("Another cabinet left the game") != std::string::npos ||
               has_line(a.log(), "did not start the game within");
    }
    // A's game window is not black at its top, where the status line goes; seen while the game is still
    // there, not the launcher after it.
    bool host_game_shows_text()
    {
        if (host_game_ended()) return false;
        const on_display here(a);
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = a.velk->window_pixels(width, height);
        const std::size_t top = static_cast<std::size_t>(std::max(0, width)) * std::min(60, std::max(0, height));
        for (std::size_t i = 0; i < top && i < pixels.size(); ++i)
            if ((pixels[i] & 0xFFFFFF) > 0x808080) return true;
        return false;
    }

    virtual bool guest_game_broken() const { return false; }
    virtual std::string guest_name() const { return "Hall B"; }

    test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    machine a, b;
};

class LobbyStartProgramWithABrokenGuestGame : public LobbyStartProgram {
protected:
    bool guest_game_broken() const override { return true; }
};

// B's name, as B chose it, holds a tab, an escape sequence and a newline with a forged log line after it.
class LobbyStartProgramWithAForgedGuestName : public LobbyStartProgram {
protected:
    std::string guest_name() const override { return "Hall\tB\x1b[2J\nframe 7777"; }
};

// B's player has opened Galaxian's launch options ("Choose how this game should launch") when A's player
// chooses: B starts the game at once, as node 2, within a second of A's own start.
TEST_F(LobbyStartProgram, AGuestOnTheLaunchOptionsStartsTheHostsChoiceWithinASecond)
{
    ASSERT_NO_FATAL_FAILURE(join());
    tap(b, "Return");
    ASSERT_TRUE(wait_title(b, "Galaxian (Namco set 1)"));
    picture(b, "guest-launch-options");
    const clock_type::time_point chosen = choose();
    const starts seen = wait_for_starts();
    say_starts("on its launch options", chosen, seen);
    ASSERT_TRUE(seen.host) << "A did not start the game its player chose";
    const bool started = seen.guest.has_value();
    EXPECT_TRUE(started) << "B stayed on its launch options a second past A's start";
    if (!started) {
        // The player moves on by hand, as before: the grid takes the game.
        tap(b, "Escape");
        const bool by_hand = within([&] { return has_line(b.log(), "identifying"); }, std::chrono::seconds(10));
        std::fprintf(stderr, "after Escape on B: %s %lld ms after A's choice\n", by_hand ? "started" : "not started",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - chosen).count()));
    }
    // Both play: each hears the other.
    for (machine* m : {&a, &b}) {
        const on_display here(*m);
        EXPECT_TRUE(m->velk->wait_for_file_line(m->log(), "frame 600", 120000)) << m->name << " did not play";
    }
}

// A viewable window of that title on the machine's X server (another program's: the desktop's dialog).
bool x_window_shown(const machine& m, const std::string& title)
{
    const std::string command = "DISPLAY=" + m.x->display() + " xdotool search --onlyvisible --name '^" + title +
                                "$' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// B's player has the desktop's folder dialog open (Settings, ROM Folder) when A's player chooses: the dialog closes
// and B starts the game at once, as from every other screen.
TEST_F(LobbyStartProgram, AGuestWithTheFolderDialogOpenClosesItAndStartsTheHostsChoice)
{
    ASSERT_NO_FATAL_FAILURE(join());
    const std::string picker = "Choose your MAME ROM folder";
    // The grid can drop the first press after Allow; this test is about the dialog, so it presses again then.
    bool menu_shown = false;
    for (int press = 0; press < 2 && !menu_shown; ++press) {
        tap(b, "Escape");
        menu_shown = wait_title(b, "VELK", 10000);
    }
    ASSERT_TRUE(menu_shown);
    for (const char* key : {"Right", "Right", "Right", "Right", "Return"}) tap(b, key);  // Settings
    ASSERT_TRUE(wait_title(b, "Settings"));
    tap(b, "Return");  // Library + Media
    ASSERT_TRUE(wait_title(b, "Library and media folders"));
    tap(b, "Right");
    tap(b, "Return");  // ROM Folder
    ASSERT_TRUE(within([&] { return x_window_shown(b, picker); }, std::chrono::seconds(60))) << "no dialog on B";
    picture(b, "guest-dialog");
    const clock_type::time_point chosen = choose();
    const starts seen = wait_for_starts();
    say_starts("with its dialog open", chosen, seen);
    ASSERT_TRUE(seen.host) << "A did not start the game its player chose";
    EXPECT_TRUE(seen.guest) << "B stayed in its dialog a second past A's start";
    // B ended the dialog's program before it started; the server takes the window down once it sees that.
    EXPECT_TRUE(within([&] { return !x_window_shown(b, picker); }, std::chrono::seconds(10)))
        << "B's dialog is still open";
    for (machine* m : {&a, &b}) {
        const on_display here(*m);
        EXPECT_TRUE(m->velk->wait_for_file_line(m->log(), "frame 600", 120000)) << m->name << " did not play";
    }
}

// B stops answering as A's player chooses (its machine hangs, then is killed): A's game window says whom it
// waits for until the lobby sees B gone, and A's launcher then says why the game ended, B's name made safe in
// each: none of its bytes starts a line of A's log.
TEST_F(LobbyStartProgramWithAForgedGuestName, AHostWhoseGuestDiesBeforePlayShowsTheWaitAndTheLauncherSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(join());
    loopback_wire wire;
    ASSERT_TRUE(wire.open()) << "no packet socket on the loopback";
    const std::vector<uint16_t> b_ports = udp_ports_of(b.velk->pid());
    ASSERT_FALSE(b_ports.empty()) << "B has no socket";
    // B stops at the very pick, so it never starts the game; A's lobby keeps a silent machine for a few seconds only,
    // and A's game must be up within them to show its wait, which a loaded machine may take longer than to start.
    // So until A's game runs, B is let run now and then just long enough for one announce of its lobby to go out,
    // and is killed once A's game runs: the wait is shown for the whole keep, however long the start took.
    offer();
    ::kill(b.velk->pid(), SIGSTOP);
    const clock_type::time_point chosen = pick();
    const auto speak_once = [&] {
        wire.drain();
        ::kill(b.velk->pid(), SIGCONT);
        const bool spoke = within([&] { return wire.announced_from(b_ports); }, std::chrono::seconds(30));
        ::kill(b.velk->pid(), SIGSTOP);
        return spoke;
    };
    bool running = false;
    while (!running) {
        running = within([&] { return has_line(a.log(), "frame 3"); }, std::chrono::milliseconds(1500));
        ASSERT_LT(clock_type::now() - chosen, std::chrono::seconds(120)) << "A's game did not start";
        ASSERT_TRUE(speak_once()) << "B's lobby did not announce when let run";
    }
    ::kill(b.velk->pid(), SIGKILL);
    // The text is looked for until A's game ends (its lobby no longer keeps B); the picture comes then.
    bool shown = false;
    within(
        [&] {
            shown = host_game_shows_text();
            return shown || host_game_ended();
        },
        std::chrono::seconds(60));
    picture(a, "host-waits-for-dead-guest");
    std::fprintf(stderr, "A's game window %s %lld ms after its choice\n", shown ? "showed its wait" : "had ended, black,",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - chosen).count()));
    EXPECT_TRUE(shown) << "A's game window is black, with no status";
    ASSERT_TRUE(wait_title(a, "The game did not start")) << "A's launcher said nothing";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - chosen);
    std::fprintf(stderr, "A back at its launcher with the notice %lld ms after its choice\n",
                 static_cast<long long>(took.count()));
    picture(a, "host-back-with-notice");
    EXPECT_TRUE(has_line(a.log(), "The game was ended here before play began: Player 2 (Hall?B?[2J?frame 7777) was "
                                  "not heard for "));
    EXPECT_NE(a.velk->out().find("Another cabinet left the game - returning to the lobby"), std::string::npos);
    for (const std::string& line : test_env::lines_of(test_env::read_file(a.log())))
        EXPECT_NE(line.rfind("frame 7777", 0), 0u) << "B's name started a line of A's log";
}

// B stops as A's player chooses (a cabinet kept off the processor) and runs again once A has given it up: B starts
// nothing of the game A gave up, and its launcher says A gave up waiting for it to start that game, by name.
TEST_F(LobbyStartProgram, AGuestStoppedThroughTheChoiceStartsNothingStaleOnceBackAndIsToldTheHostGaveUp)
{
    ASSERT_NO_FATAL_FAILURE(join());
    ::kill(b.velk->pid(), SIGSTOP);
    choose();
    const bool given_up = wait_title(a, "The game did not start", 60000);
    ::kill(b.velk->pid(), SIGCONT);
    ASSERT_TRUE(given_up) << "A did not give B up";
    const clock_type::time_point resumed = clock_type::now();
    ASSERT_TRUE(wait_title(b, "The host stopped waiting", 30000)) << "B's launcher said nothing";
    std::fprintf(stderr, "B told %lld ms after it ran again\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - resumed).count()));
    picture(b, "guest-back-after-the-host-gave-up");
    EXPECT_TRUE(has_line(b.log(), "The host stopped waiting: Hall A gave up waiting for this machine to start "
                                  "Galaxian (Namco set 1)"));
    EXPECT_FALSE(has_line(b.log(), "identifying")) << "B started the game A had given up";
}

// B's copy of the game does not start: B's own launcher says so, and its lobby tells A, whose wait for B ends within
// a second of both the failure and A's own start, with B's name and reason on its standard output, in its log and
// on its launcher.
TEST_F(LobbyStartProgramWithABrokenGuestGame, AHostHearsThatTheGuestsGameCannotStartAndEndsItsWaitWithinASecond)
{
    ASSERT_NO_FATAL_FAILURE(join());
    const clock_type::time_point chosen = choose();
    const std::string line = "Player 2 (Hall B) could not start the game: ";
    std::optional<clock_type::time_point> failed, running, heard;
    const bool ended = within(
        [&] {
            const auto now = clock_type::now();
            if (!failed && has_line(b.log(), "initialise FAILED")) failed = now;
            if (!running && has_line(a.log(), "board running")) running = now;
            if (!heard && has_line(a.log(), line)) heard = now;
            return failed && running && heard;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "B's start failed: " << failed.has_value() << ", A's game ran: " << running.has_value()
                       << ", A heard it: " << heard.has_value();
    const auto ms = [](clock_type::duration took) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    };
    const clock_type::time_point both = std::max(*failed, *running);
    std::fprintf(stderr, "B's start failed %lld ms after A's choice, A's game ran at %lld ms, A heard why at %lld ms "
                         "(%lld ms after both)\n",
                 ms(*failed - chosen), ms(*running - chosen), ms(*heard - chosen), ms(*heard - both));
    EXPECT_LT(ms(*heard - both), 1000);
    // Standard output reaches its file through the program's relay thread: its line may come after the log's.
    EXPECT_TRUE(a.velk->wait_for_output("Player 2 (Hall B) could not start the game - returning to the lobby\n"))
        << a.velk->wait_failure();
    EXPECT_FALSE(has_line(a.log(), "did not start the game within"));
    ASSERT_TRUE(wait_title(a, "The game did not start", 30000)) << "A's launcher said nothing";
    picture(a, "host-back-after-the-guests-failure");
    for (const std::string& said : test_env::lines_of(test_env::read_file(a.log())))
        if (said.find(line) != std::string::npos) std::fprintf(stderr, "A's log: %s\n", said.c_str());
}

}  // namespace
