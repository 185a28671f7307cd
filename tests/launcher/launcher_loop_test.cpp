// The launcher's loop on a hidden window: the visit's start, the System Menu, launch modes, online head
// to head, the lobby start check, the arcade wall, invitations and notices, over fake network views
// and archives the real set matchers recognise. Keys are pushed from the screen observer as each
// screen appears; the library browser is a scripted stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

#include <deque>

#include "launcher/library_tiles.h"
#include "launcher/launcher_pages.h"
#include "launcher/lobby_checks.h"
#include "launcher/launcher_screens.h"
#include "launcher/wall_capacity.h"
#include "tests/catalog/library_fixture.h"
#include "tests/launcher/frame_shots.h"
#include "tests/launcher/launcher_screen_fixture.h"
#include "tests/launcher/network_fakes.h"
#include "tests/launcher/rendered_texts.h"
#include "tests/launcher/screen_plan.h"
#include "tests/launcher/screen_time_limit.h"
#include "tests/support/launcher_test_seams.h"
#include "tests/support/lock_holder.h"
#include "platform/background_saver.h"

namespace {

// The colour the tests look for in captured frames: the lit part of the progress bar and the
// outline of the selected tile. Comparisons take r, g and b, because pixel() leaves out the fourth
// byte.
constexpr launcher_colour accent{56, 198, 255, 255};

// Reads one pixel from a frame of rows 1280 pixels wide with four bytes to a pixel. Pixel (40,
// 170) starts at byte (170 * 1280 + 40) * 4 = 870560. Nothing checks the range, so x has to stay
// within 0 to 1279 and y within the frame.
std::array<std::uint8_t, 3> pixel(const std::vector<std::uint8_t>& frame, int x, int y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4;
    return {frame[i], frame[i + 1], frame[i + 2]};
}

class LauncherLoop : public LauncherScreens {
protected:
    void SetUp() override
    {
        LauncherScreens::SetUp();
        const auto roms = home.root() / "roms";
        std::filesystem::create_directories(roms);
        // Six sets are written out as archives, but none of them reaches the launcher until a test
        // puts its entry into library. The entries share board_type::phoenix whatever the game is,
        // so differences in player count or link mode that the tests expect cannot come from that
        // field.
        for (const auto& game : library_fixture::game_archives()) {
            for (const char* wanted : {"phoenix", "gng", "contcirc", "vcop", "kinst", "daytona"})
                if (game.short_name == wanted) {
                    const auto path = roms / (game.short_name + ".zip");
                    rom_fixture::write_zip(path, game.members);
                    // The label has a "  [ready]" suffix, while the launch mode page is expected
                    // under the bare short name, which is why the plans say when("gng", ...) and
                    // not the full label.
                    archives[game.short_name] = {path.string(), game.short_name + "  [ready]", board_type::phoenix, ""};
                }
        }
        // A test that assigns its own on_frame replaces drive() altogether. It has to call drive()
        // itself for the screens where seen, messages and the planned keys should go on working.
        on_frame = [this](const launcher_screen_record& r) { drive(r); };
        hooks.window = menu.get();
        // 1 lets the visit go on to the library; 0 ends it, as the abandoned set-up test checks.
        hooks.first_time_setup = [](launcher_menu&, online_view*) { return 1; };  // the wizard has tests of its own
        // Stands in for the library grid and answers from the grid queue. An index picks that game
        // and -1 is Back, which normally leads to the System Menu. With the queue empty it returns
        // -7, which the tests use as the window being closed: the visit ends with an exit request.
        // So a test that lists too few answers ends early instead of hanging.
        hooks.browser.browse = [this](launcher_menu&, const std::vector<rom_choice>& library, const std::string&,
                                      const std::function<bool()>& poll, const std::string&,
                                      const std::function<void()>& status) -> std::int32_t {
            seen.push_back("grid");
            // Keeps what the visit offered, which may be less than the scan returned, for tests
            // that check the filtering.
            shown_library = library;
            if (status) status();
            if (grid.empty()) return -7;
            const std::int32_t result = grid.front();
            grid.pop_front();
            // A queued -2 lets the visit's own poll run once, as a grid does while it waits. If
            // the poll says stop, the grid closes with -1; otherwise the -2 itself is returned.
            // Tests use it for news that has to close an open grid.
            if (result == -2 && poll && !poll()) return -1;
            return result;
        };
        // Stands in for the game picker of the wall and of lobby hosting. The two ways of leaving
        // it differ: a queued nullopt is Back and leaves closed alone, while an empty queue sets
        // closed, as if the window had gone. The title goes into seen, so a test can tell which
        // picker was open.
        hooks.browser.pick = [this](launcher_menu&, const std::vector<rom_choice>& offered, const std::string& title,
                                    bool& closed) -> std::optional<std::int32_t> {
            seen.push_back(title);
            shown_library = offered;
            if (picks.empty()) {
                closed = true;
                return std::nullopt;
            }
            const auto pick = picks.front();
            picks.pop_front();
            return pick;
        };
        // Hands out whatever library holds when the visit asks, so a test may fill it after SetUp.
        // Clearing this hook brings the real folder scan back.
        hooks.scan = [this](const std::string&) {
            ++scans;
            return library;
        };
    }

    // Keys for the screen with this title, pushed at its first frame; messages are dismissed.
    void when(const std::string& title, std::vector<step> steps) { plan.emplace_back(title, std::move(steps)); }

    // Called for each drawn frame, but acts once for each screen. Progress frames are measured and
    // kept apart. For menus and messages the first frame is recorded, then shown to frame_check,
    // and then answered with the planned keys. Screens of other kinds, such as the real grid, the
    // card or a key capture, pass without a trace.
    void drive(const launcher_screen_record& r)
    {
        if (r.screen == "show_progress") {
            progress.push_back(r.prompt);
            const auto frame = read_launcher_frame();
            int lit = 0;
            // Counts the accent pixels along row 458, which crosses the progress bar, so the count
            // is the width of the lit part.
            for (int x = 0; x < 1280; ++x)
                if (pixel(frame, x, 458) == std::array<std::uint8_t, 3>{accent.r, accent.g, accent.b}) ++lit;
            bar_pixels.push_back(lit);
            return;
        }
        if (r.screen != "choose" && r.screen != "show_message") return;
        const std::string signature = r.screen + r.title + r.prompt;
        if (signature == last_signature) return;
        last_signature = signature;
        seen.push_back(r.title);
        if (r.screen == "show_message") messages.push_back(r.prompt);
        // Runs after the screen is recorded and before its keys are pushed, so a check may change
        // the fake lobby or the client while the screen is up and before any answer.
        if (frame_check) frame_check(r);
        // Only the front of the plan is compared, so the entries have to be listed in the order
        // the screens appear. An entry whose screen does not come blocks the ones behind it, which
        // is what the tests catch when they expect plan to be empty at the end.
        if (!plan.empty() && plan.front().first == r.title) {
            // This has to be a copy: pop_front destroys the entry the steps came from before
            // script() uses them.
            const auto steps = plan.front().second;
            plan.pop_front();
            script(steps);
        } else if (r.screen == "show_message") {
            // A message without a plan entry is dismissed with Return. A menu without one gets no
            // keys and stays open until something else ends it.
            script({key(SDL_SCANCODE_RETURN)});
        }
    }

    // A screen shown again after another one counts as new.
    void forget_screen() { last_signature.clear(); }

    // Holds the archives on disk; the paths in archives point into it.
    rom_fixture::temp_home home;
    // Looked up with operator[], so a name that SetUp did not write yields an empty entry and not
    // an error.
    std::map<std::string, rom_choice> archives;
    std::vector<rom_choice> library;
    launcher_visit_hooks hooks;
    std::deque<std::int32_t> grid;
    std::deque<std::optional<std::int32_t>> picks;
    // Screen titles with the keys for them. One title may stand in it several times; each showing
    // uses up one entry.
    std::deque<std::pair<std::string, std::vector<step>>> plan;
    std::vector<std::string> seen, messages, progress;
    std::vector<int> bar_pixels;
    std::vector<rom_choice> shown_library;
    // Often captures locals of a test by reference, so it has to be cleared before those go out of
    // scope if the launcher will run again.
    std::function<void(const launcher_screen_record&)> frame_check;
    std::string last_signature;
    int scans = 0;
};

TEST_F(LauncherLoop, AbandonedSetupExitsWithoutReadingTheLibrary)
{
    hooks.first_time_setup = [](launcher_menu&, online_view*) { return 0; };
    // The leading 2 is the kind these tests expect whenever a visit ends by closing; 1 leads the
    // requests that start a game, and a kind of 0 means there is nothing to do.
    expect_request(run_launcher_visit("", nullptr, nullptr, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
    EXPECT_EQ(scans, 0);
}

TEST_F(LauncherLoop, SplashFillsThenGridDropsPluginsAndClosingExits)
{
    // The second entry is a plugin, a shared object with board_type::games. The scan reports it,
    // but the grid must not offer it, so one game is left below.
    library = {archives["gng"], {"/x/plugin.so", "Plugin", board_type::games, ""}};
    expect_request(run_launcher_visit("", nullptr, nullptr, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
    EXPECT_EQ(progress, (std::vector<std::string>{"Starting up", "Reading the game library", "Gathering cabinet artwork"}));
    // 28 of 560 is 5 per cent, 196 is 35 per cent and 448 is 80 per cent. The splash is gone
    // before the bar is full.
    EXPECT_EQ(bar_pixels, (std::vector<int>{28, 196, 448}));  // of the 560-pixel bar
    ASSERT_EQ(shown_library.size(), 1u);
    EXPECT_EQ(shown_library[0].path, archives["gng"].path);
}

TEST_F(LauncherLoop, SendsSortedSetNamesOnlineFromTheScannedLibrary)
{
    // The real scan over the default ROM folder of the temporary home.
    const auto roms = home.data() / "VELK" / "roms";
    std::filesystem::create_directories(roms);
    std::filesystem::copy_file(archives["phoenix"].path, roms / "phoenix.zip");
    std::filesystem::copy_file(archives["gng"].path, roms / "gng.zip");
    // With the hook empty the visit scans the disk itself. Only the two archives copied to the
    // default folder count; the six that SetUp wrote elsewhere under the temporary home must not
    // turn up.
    hooks.scan = {};
    fake_online online;
    fake_lobby lobby;
    run_launcher_visit("", &lobby, &online, hooks);
    EXPECT_EQ(shown_library.size(), 2u);
    // The client gets set names, not paths or file names, and in sorted order.
    EXPECT_EQ(online.installed, (std::vector<std::string>{"gng", "phoenix"}));
    EXPECT_EQ(lobby.installed_calls, 1);
    // Two archives of one set count once.
    EXPECT_EQ(installed_set_names({archives["gng"], archives["phoenix"], archives["gng"]}),
              (std::vector<std::string>{"gng", "phoenix"}));
}

// Builds the rows without opening a window. Row 0 is Online Play, row 1 Friends, row 2 Network
// Play and row 8 Exit VELK. Other tests reach these rows by counting key presses, so a change in
// the order breaks them as well.
TEST(SystemMenuRows, NetworkPlayAndOnlineRowsFollowTheViews)
{
    struct lan_case {
        bool found, on;
        std::size_t peers;
        const char* detail;
        const char* tag;
    };
    // The cases go from off, through on but alone, to one and to several machines. One and three
    // are both there because the wording changes from "1 machine" to "3 machines".
    for (const lan_case& c : {lan_case{false, false, 0, "Off - press to look for cabinets on this network", "OFF"},
                              lan_case{false, true, 0, "No other machine on the network yet", "SEARCHING"},
                              lan_case{true, true, 1, "1 machine found", "READY"},
                              lan_case{true, true, 3, "3 machines found", "READY"}}) {
        const auto rows = system_menu_items(nullptr, c.found, c.on, c.peers);
        EXPECT_EQ(rows[2].detail, c.detail);
        EXPECT_EQ(rows[2].tag, c.tag);
        // The Network Play row stays open to a press in all four cases, even when it is off, since
        // the press is what switches the search on.
        EXPECT_FALSE(rows[2].dimmed);
    }
    // Without a client the online rows say that online play is off, as the Head to Head tile does, and
    // can be picked for why.
    const auto offline = system_menu_items(nullptr, false, false, 0);
    ASSERT_EQ(offline.size(), 9u);
    const std::vector<tile_text> offline_texts = texts(offline);
    EXPECT_EQ(offline_texts[0], (tile_text{"Online Play", "Online play is off in this copy - press to see why",
                                           "ONLINE PLAY IS OFF", false}));
    EXPECT_EQ(offline_texts[1], (tile_text{"Friends", "Online play is off in this copy - press to see why",
                                           "ONLINE PLAY IS OFF", false}));
    EXPECT_EQ(offline[8].label, "Exit VELK");

    fake_online online;
    // A client that is not signed in supplies its own status line as the detail of the first row,
    // and Friends asks for a sign-in without being dimmed.
    online.status = "Not signed in.";
    const auto not_signed_in = system_menu_items(&online, false, false, 0);
    EXPECT_EQ(texts(not_signed_in)[0], (tile_text{"Online Play", "Not signed in.", "OFFLINE", false}));
    EXPECT_EQ(texts(not_signed_in)[1], (tile_text{"Friends", "Sign this cabinet in to see friends", "", false}));
    online.current = 4;
    // The status comes from outside the launcher, so it is cleaned before it is drawn: the control
    // byte at its end turns into a question mark.
    online.status = "Signed in\x01";
    const auto signed_in = system_menu_items(&online, false, false, 0);
    EXPECT_FALSE(signed_in[0].dimmed || signed_in[1].dimmed);
    EXPECT_EQ(signed_in[0].tag, "ONLINE");
    EXPECT_EQ(signed_in[0].detail, "Signed in?");
    EXPECT_EQ(signed_in[1].detail, "Who is about, here and online");
    // State 0 is a client whose service is unavailable. That dims the row, unlike having no client
    // at all, where the row can be pressed and explains itself.
    online.current = 0;
    EXPECT_TRUE(system_menu_items(&online, false, false, 0)[0].dimmed);
}

// Compares the drawn tile and not the row data. The same spot of the first tile is sampled in
// three visits, and the dimmed one must show half the brightness of the others.
TEST_F(LauncherLoop, SystemMenuDimsOnlineOnlyWhileTheServiceIsUnavailableAndClosingExits)
{
    library = {archives["gng"]};
    std::vector<std::array<std::uint8_t, 3>> fills;
    frame_check = [&](const launcher_screen_record& r) {
        if (r.title != "VELK") return;
        const auto frame = read_launcher_frame();
        fills.push_back(pixel(frame, 40, 170));  // inside the first tile, clear of its label
        int outline = 0;
        // Column 27 is the left edge of the first tile. More than 100 accent pixels between rows
        // 150 and 379 mean a real outline and not a stray match, and they have to be there for the
        // dimmed tile too.
        for (int y = 150; y < 380; ++y)
            if (pixel(frame, 27, y) == std::array<std::uint8_t, 3>{accent.r, accent.g, accent.b}) ++outline;
        EXPECT_GT(outline, 100) << "the selected tile's outline";
    };
    // With a client (row 0 not dimmed), with one whose service is unavailable (dimmed), then without one,
    // where the row opens the page that says why.
    fake_online online;
    fake_online unavailable;
    unavailable.current = 0;
    // The casts give the list a single element type. A plain nullptr beside the two object
    // pointers would leave the compiler unable to deduce one.
    for (online_view* client : {static_cast<online_view*>(&online), static_cast<online_view*>(&unavailable),
                                static_cast<online_view*>(nullptr)}) {
        // The previous visit ended on the System Menu, and nothing that drive() remembers comes
        // between. Without this the menu would pass as the old one, get no quit, and leave its
        // fill unrecorded.
        forget_screen();
        grid = {-1};
        when("VELK", {quit()});
        expect_request(run_launcher_visit("", nullptr, client, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
    }
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[2], fills[0]);
    // Dimming halves each channel and rounds down, so a channel of 41 would become 20.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fills[1][static_cast<std::size_t>(k)], fills[0][static_cast<std::size_t>(k)] >> 1);
}

// Checks the launch mode rows as data. modes runs parallel to rows and holds what picking the row
// means, with -1 for a row that cannot be picked, so the two lists have to stay the same length
// and order.
TEST(LaunchModeRows, FollowLayoutWorkingFlagAndNetwork)
{
    rom_fixture::temp_home home;
    std::map<std::string, rom_choice> games;
    for (const auto& game : library_fixture::game_archives())
        for (const char* wanted : {"gng", "contcirc", "vcop", "kinst"})
            if (game.short_name == wanted) {
                const auto path = home.root() / (game.short_name + ".zip");
                rom_fixture::write_zip(path, game.members);
                games[wanted] = {path.string(), wanted, board_type::phoenix, ""};
            }
    const auto tags = [](const launch_mode_menu& m) {
        std::vector<std::string> t;
        for (const auto& row : m.rows) t.push_back(row.tag);
        return t;
    };
    const auto kinst = build_launch_mode_menu(nullptr, nullptr, games["kinst"]);
    // The third row is head to head. This set has no such mode, so the row stays visible but
    // dimmed, with its tag giving the reason.
    EXPECT_EQ(kinst.modes, (std::vector<std::int32_t>{0, 2, -1}));
    EXPECT_EQ(tags(kinst)[2], "NOT THIS GAME");
    EXPECT_TRUE(kinst.rows[2].dimmed);
    EXPECT_EQ(tags(build_launch_mode_menu(nullptr, nullptr, games["contcirc"]))[1], "ONE PLAYER");
    // Head to head that cannot start: without a client it says online play is off and can be picked
    // for why; with one that is not signed in it asks for a sign-in and cannot be picked.
    const auto off = build_launch_mode_menu(nullptr, nullptr, games["gng"]);
    EXPECT_EQ(off.modes[1], 1);
    EXPECT_NE(off.modes[2], -1);
    EXPECT_EQ(texts(off.rows)[2], (tile_text{"Head to Head", "Online play is off in this copy - press to see why",
                                             "ONLINE PLAY IS OFF", false}));
    fake_online online;
    // Five client states that all count as not signed in. They give one and the same row, so a
    // player is not shown different texts for states that call for the same action.
    for (const online_state state : {online_state{0}, online_state{1}, online_state{2}, online_state{3}, online_state{6}}) {
        online.current = state;
        const auto gng = build_launch_mode_menu(nullptr, &online, games["gng"]);
        EXPECT_EQ(gng.modes, (std::vector<std::int32_t>{0, 1, -1})) << int{state};
        EXPECT_EQ(texts(gng.rows)[2],
                  (tile_text{"Head to Head", "Sign in from the corner to play online", "SIGN IN FIRST", true}))
            << int{state};
    }
    // State 4 is signed in. Head to head then becomes mode 6, the route through the online
    // service.
    online.current = 4;
    EXPECT_EQ(build_launch_mode_menu(nullptr, &online, games["gng"]).modes[2], 6);
    fake_lobby lobby;
    lobby.found = true;
    // The client is still signed in here, yet the row gives mode 5: a machine on the local network
    // that has the game is preferred to the online route.
    lobby.peer_games = {"vcop"};
    const auto vcop = build_launch_mode_menu(&lobby, &online, games["vcop"]);
    EXPECT_EQ(vcop.modes[2], 5);
    EXPECT_EQ(tags(vcop)[2], "READY");
}

// Follows two rows through to the request they produce: a local mode, and head to head with a
// machine that appears while the menu is already open.
TEST_F(LauncherLoop, LaunchModesGiveTheirRequests)
{
    library = {archives["kinst"], archives["vcop"]};
    fake_lobby lobby;
    lobby_start_context context{nullptr, &lobby, *menu, library, 0, {}};
    // One step right is row 1, whose mode for this set is 2. The request carries that as a 1 in
    // its seventh field, and its link fields stay 0.
    when("kinst", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    const auto local = show_launch_mode_choice(context, archives["kinst"]);
    ASSERT_TRUE(local);
    expect_request(*local, {1, archives["kinst"].path, 0, 0, 0, 0, 1, {}, 2});

    // A peer with the game shows up while the menu is open: it is rebuilt and offers head to head.
    std::size_t lobby_log_at_card = 99;
    int frames_before_keys = 0;
    // Replaces drive(), because this part depends on frames and not on screens: the menu keeps its
    // title while its rows change, and drive() would act on the first frame alone. The peer
    // arrives on frame one and the keys follow on frame two, so they cannot be sent before the
    // peer is there.
    on_frame = [&](const launcher_screen_record& r) {
        if (r.title == "vcop" && r.screen == "choose") {
            if (++frames_before_keys == 1) {
                lobby.found = true;
                lobby.peer_games = {"vcop"};
            } else if (frames_before_keys == 2) {
                script({key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
            }
        }
        if (r.screen == "show_card" && lobby_log_at_card == 99) lobby_log_at_card = lobby.log.size();
    };
    const auto linked = show_launch_mode_choice(context, archives["vcop"]);
    ASSERT_TRUE(linked);
    expect_request(*linked, {1, archives["vcop"].path, 1, 1, 0, 0, 1, {}, 2});
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"choose_game vcop 2"}));
    EXPECT_GE(frames_before_keys, 2);
    // One entry at the card's first frame means choose_game had already been logged. With the
    // other order the other machine would hear of the game only after this one had begun its card.
    EXPECT_EQ(lobby_log_at_card, 1u) << "the lobby hears the game before the card";
}

// Without a local peer, head to head goes through the lobby list: join a lobby for this game that
// has a free place, or else host one. Both ways end on the same waiting screen, and leaving it has
// to undo what was done.
TEST_F(LauncherLoop, OnlineHeadToHeadJoinsOrHostsAndLeavesWhenStopped)
{
    library = {archives["gng"]};
    fake_online online;
    online.current = 4;
    // The first lobby has 2 of 2 places taken and the second 1 of 2. The full one comes first in
    // the list, so taking simply the first match for the game would join the wrong one.
    online.lobbies = {{"full", "a", "gng", "x", 2, 2, true}, {"open", "b", "gng", "x", 1, 2, true}};
    lobby_start_context context{&online, nullptr, *menu, library, 0, {}};
    const std::vector<step> head_to_head = {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)};
    when("gng", head_to_head);
    when("Waiting for another player", {key(SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(show_launch_mode_choice(context, archives["gng"]));
    // Each step has its counterpart: the lobby that was joined is left, and the friends updates
    // that were switched on are switched off. Back from the waiting screen gives no request, so
    // the caller returns to where it was.
    EXPECT_EQ(online.log, (std::vector<std::string>{"refresh_lobby_list", "join_lobby open", "friends on",
                                                    "leave_lobby", "friends off"}));

    online.log.clear();
    // With no lobby to join, the same keys now make this machine the host.
    online.lobbies.clear();
    forget_screen();
    when("gng", head_to_head);
    // Closing the window differs from Back: an exit request comes out instead of nothing. The
    // lobby must still be left first, or the other players would go on seeing a host that has
    // gone.
    when("Waiting for another player", {quit()});
    const auto closed = show_launch_mode_choice(context, archives["gng"]);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, launch_request::exit);
    EXPECT_EQ(online.log, (std::vector<std::string>{"refresh_lobby_list", "host_lobby 1 gng gng 2 alternating",
                                                    "friends on", "leave_lobby", "friends off"}));
}

// Calls the check directly, as the loop does from turn to turn while the cabinet is in a lobby. It
// first looks at who may start a lobby without being asked, and then at what happens once the
// lobby is starting.
TEST_F(LauncherLoop, StartCheckStartsTwoPlaceLobbiesOnTheirHostOnly)
{
    library = {archives["gng"]};
    fake_online online;
    fake_lobby lobby;
    lobby_start_context context{&online, &lobby, *menu, library, 0, {}};
    online.code = "ABCD";
    online.game = "gng";
    online.members = {{}, {}};
    // Of host and place count both have to fit: a guest does not start a lobby, and a lobby for
    // three is left alone even on its host.
    const struct {
        bool host;
        int places;
        bool starts;
    } cases[] = {{true, 2, true}, {false, 2, false}, {true, 3, false}};
    for (const auto& c : cases) {
        online.log.clear();
        online.host = c.host;
        online.places = c.places;
        // The check runs twice on purpose. For the host of a two-place lobby the log holds two
        // entries afterwards, and in the other two cases it stays empty however often the check is
        // asked.
        check_online_lobby_start(context);
        check_online_lobby_start(context);
        EXPECT_EQ(online.log.size(), c.starts ? 2u : 0u) << c.host << " " << c.places;
    }

    // Starting, a link formed, but the game is not in this library.
    online.host = true;
    online.places = 2;
    online.starting = true;
    online.game = "pacmania";
    online.game_name = "Pac-Mania";
    // Two machines stand for a link that has formed, so the check goes on to look for the game
    // instead of waiting any longer.
    lobby.machines = 2;
    online.log.clear();
    // A game missing from the library must not leave the cabinet stuck in a lobby it cannot play:
    // the player is told, the lobby is left, and the kind stays 0. The message uses the lobby's
    // readable game name, not the set name.
    EXPECT_EQ(check_online_lobby_start(context).kind, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "This lobby is for Pac-Mania, which is not installed on this machine any more.");
    EXPECT_EQ(online.log, (std::vector<std::string>{"leave_lobby"}));

    // Installed: the play request for that entry.
    online.game = "gng";
    // The same lobby with a game that is installed: the set name is matched to the library entry,
    // whose path goes into the request, and the local lobby is told of the choice as well.
    const launch_request started = check_online_lobby_start(context);
    expect_request(started, {1, archives["gng"].path, 1, 1, 0, 0, 1, {}, 2});
    EXPECT_EQ(lobby.log.back(), "choose_game gng 2");
}

TEST_F(LauncherLoop, StartCheckGivesUpAfterTwentyFiveSecondsWithoutALink)
{
    fake_online online;
    fake_lobby lobby;
    // The clock is replaced, so the wait takes no real time. It starts at 1000 and not at 0
    // because 0 in waiting_since means that no wait is running.
    std::int64_t now = 1'000;
    lobby_start_context context{&online, &lobby, *menu, library, 0, [&] { return now; }};
    online.code = "ABCD";
    online.game = "gng";
    online.host = true;
    online.starting = true;
    lobby.remote = 1;
    // The first call notes the time and invites the machines on the network. The log holds a
    // single invite_all afterwards.
    check_online_lobby_start(context);
    EXPECT_EQ(context.waiting_since, 1'000);
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"invite_all"}));
    // The limit itself still counts as waiting: at exactly the timeout there is no message, and
    // one nanosecond more ends it.
    now += online_link_timeout_ns;
    check_online_lobby_start(context);
    EXPECT_TRUE(messages.empty());
    now += 1;
    check_online_lobby_start(context);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("switch Network Play on"), std::string::npos);
    // Giving up has to clear everything the attempt set: the waiting time, the online lobby and
    // the local session. If waiting_since stayed set, the next lobby would start with its time
    // already used up.
    EXPECT_EQ(context.waiting_since, 0);
    EXPECT_EQ(online.log, (std::vector<std::string>{"leave_lobby"}));
    EXPECT_EQ(lobby.log.back(), "reset_session");
}

// A guest in an online lobby accepts a link invitation without asking the player, so the sender
// has to be known. The test is whether the inviter's address is the local address of one of the
// lobby's members.
TEST_F(LauncherLoop, GuestTakesLinkInvitationsOnlyFromItsLobbyMembers)
{
    fake_online online;
    fake_lobby lobby;
    lobby_start_context context{&online, &lobby, *menu, library, 0, {}};
    online.code = "ABCD";
    online.game = "gng";
    lobby_member member;
    member.lan_ip = "10.0.0.5";
    online.members = {member};
    lobby_peer stranger;
    stranger.address_text = "10.0.0.9";
    lobby.pending = stranger;
    check_online_lobby_start(context);
    // The stranger gets no answer at all, neither yes nor no, so the invitation stays pending.
    // Once the same invitation carries the member's address it is accepted.
    EXPECT_TRUE(lobby.log.empty());
    lobby.pending->address_text = "10.0.0.5";
    check_online_lobby_start(context);
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"answer true"}));
}

// The column limit depends on the display width and on the number of threads. Unknown values,
// given as zeros, still yield 2, the smallest wall there is.
TEST(WallCapacity, DisplayAndThreadsLimitTheColumns)
{
    EXPECT_EQ(wall_column_limit(1920, 8), 2);
    EXPECT_EQ(wall_column_limit(3840, 32), 8);
    EXPECT_EQ(wall_column_limit(1280, 16), 3);
    EXPECT_EQ(wall_column_limit(0, 0), 2);
    // Seven rows cover walls of two to eight games, so row n stands for n + 2. With a limit of 3,
    // row 1 is the last that is ready, and row 2, for four games, is dimmed with the reason in its
    // tag.
    const auto rows = wall_count_items(3);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1].label, "3 Games");
    EXPECT_EQ(rows[1].tag, "READY");
    EXPECT_FALSE(rows[1].dimmed);
    EXPECT_TRUE(rows[2].dimmed);
    EXPECT_EQ(rows[2].tag, "ABOVE THIS MACHINE'S CAPACITY");
}

TEST_F(LauncherLoop, WallBackStepsOneColumn)
{
    library = {archives["gng"], archives["vcop"]};
    // Two steps right is the row for four games, so four columns have to be filled.
    when("Arcade Wall", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    // The fourth answer replaces the one taken back. Column 1 takes game 0 and column 2 game 1; at
    // column 3 Back returns to column 2, which takes game 1 again; column 3 then takes 0 and
    // column 4 takes 1. That gives a, b, a, b.
    picks = {0, 1, std::nullopt, 1, 0, 1};
    const auto request = show_arcade_wall_choice(*menu, library, hooks.browser, 3840, 32);
    ASSERT_TRUE(request);
    const std::string a = archives["gng"].path, b = archives["vcop"].path;
    expect_request(*request, {1, a, 0, 0, 0, 0, 0, {a, b, a, b}, 2});
    // The first entry is the menu that asks for the number of games; the pickers follow it.
    const std::vector<std::string> titles(seen.begin() + 1, seen.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Arcade Wall - Column 1 of 4", "Arcade Wall - Column 2 of 4",
                                                "Arcade Wall - Column 3 of 4", "Arcade Wall - Column 2 of 4",
                                                "Arcade Wall - Column 3 of 4", "Arcade Wall - Column 4 of 4"}));
    // Two columns this time, but only one answer: the second picker finds the queue empty and
    // reports its window closed. That has to end the launcher, not step back a column.
    picks = {0};
    forget_screen();
    when("Arcade Wall", {key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(show_arcade_wall_choice(*menu, library, hooks.browser, 3840, 32)->kind, launch_request::exit);
    // With one game left no menu opens: there is a message and no request.
    library.pop_back();
    EXPECT_FALSE(show_arcade_wall_choice(*menu, library, hooks.browser, 3840, 32));
    EXPECT_EQ(messages.back(), "At least two installed games are needed to build a wall.");
}

// After Allow on the grid's invitation, the first Back opens Online Play where there is a client, once; without
// one it opens the System Menu at once (it used to go to an Online Play that answered at once, and the Back was lost).
TEST_F(LauncherLoop, AllowedInvitationSendsTheNextBackToOnlinePlay)
{
    library = {archives["gng"]};
    for (const bool with_client : {false, true}) {
        SCOPED_TRACE(with_client ? "with an online client" : "without one");
        fake_lobby lobby;
        lobby_peer inviter;
        inviter.name = "Den";
        inviter.address_text = "10.0.0.7";
        // The invitation is there before the grid opens, so its dialog comes first, and Return
        // takes the row it opens on, which allows it.
        lobby.pending = inviter;
        fake_online online;
        seen.clear();
        forget_screen();
        // With a client the first Back goes to the account page and the second to the System Menu,
        // so both answers are used. Without one the first Back already reaches the menu, where the
        // visit ends, and the second is left over.
        grid = {-1, -1};
        when("Multiplayer - Invitation", {key(SDL_SCANCODE_RETURN)});
        if (with_client) when("Account", {key(SDL_SCANCODE_ESCAPE)});
        when("VELK", {quit()});
        expect_request(run_launcher_visit("", &lobby, with_client ? &online : nullptr, hooks),
                       {2, "", 0, 0, 0, 0, 0, {}, 2});
        EXPECT_EQ(lobby.log, (std::vector<std::string>{"answer true"}));
        EXPECT_EQ(seen, with_client ? (std::vector<std::string>{"Multiplayer - Invitation", "grid", "Account", "grid",
                                                                "VELK"})
                                    : (std::vector<std::string>{"Multiplayer - Invitation", "grid", "VELK"}));
        EXPECT_TRUE(plan.empty());
        plan.clear();
    }
}

// Two hosts ask at once: the dialog names both, each Allow names the host it joins, the second's joins the second, and
// Deny tells both no. While the first stood, the second's invitation was never shown.
TEST_F(LauncherLoop, TheInvitationDialogReachesEveryHostThatAsks)
{
    library = {archives["gng"]};
    for (const bool allow_second : {true, false}) {
        SCOPED_TRACE(allow_second ? "allow the second" : "deny");
        fake_lobby lobby;
        lobby_peer den, cy;
        den.id = 7;
        den.name = "Den";
        den.address_text = "10.0.0.7";
        cy.id = 9;
        cy.name = "Cy";
        cy.address_text = "10.0.0.9";
        // asking holds both hosts and pending the first of them. A dialog built from pending alone
        // would name one host.
        lobby.asking = {den, cy};
        lobby.pending = den;
        seen.clear();
        forget_screen();
        std::vector<std::string> rows;
        frame_check = [&](const launcher_screen_record& r) {
            if (r.title != "Multiplayer - Invitation") return;
            EXPECT_EQ(r.prompt, "Den (10.0.0.7) and Cy (10.0.0.9) want to start a multiplayer game. Allowing one puts "
                                "this machine in that one's game; they choose what everyone plays.");
            rows = r.rows;
        };
        grid = {-1};
        // There are two Allow rows and then Deny, in the order the hosts asked. One step right is
        // the second host and two steps right is Deny. The answers are logged with the host's id,
        // so a yes sent to the wrong host shows up.
        if (allow_second)
            when("Multiplayer - Invitation", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
        else
            when("Multiplayer - Invitation",
                 {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
        when("VELK", {quit()});
        run_launcher_visit("", &lobby, nullptr, hooks);
        const std::vector<std::string> answered =
            allow_second ? std::vector<std::string>{"answer true from 9"}
                         : std::vector<std::string>{"answer false from 7", "answer false from 9"};
        EXPECT_EQ(lobby.log, answered);
        EXPECT_EQ(seen, (std::vector<std::string>{"Multiplayer - Invitation", "grid", "VELK"}));
        EXPECT_EQ(rows, (std::vector<std::string>{"Allow", "Allow", "Deny"}));
        // The check holds references to locals of this pass, so it is dropped before they end.
        frame_check = nullptr;
        plan.clear();
    }
}

TEST_F(LauncherLoop, WithdrawnInvitationClosesItsDialogAndNoticesComeOnce)
{
    library = {archives["gng"]};
    fake_lobby lobby;
    lobby_peer inviter;
    inviter.address_text = "10.0.0.7";
    lobby.pending = inviter;
    frame_check = [&](const launcher_screen_record& r) {
        if (r.title == "Multiplayer - Invitation") {
            // The inviter has no name, so its address takes the name's place and appears twice.
            // The first 20 characters are the address (8), a space, the address in brackets (10)
            // and another space.
            EXPECT_EQ(r.prompt.substr(0, 20), "10.0.0.7 (10.0.0.7) ");
            // The host takes its invitation back while the dialog is up. No key is planned for the
            // dialog, so it has to notice this and close by itself, and no answer may be sent.
            lobby.pending.reset();
        }
    };
    fake_online online;
    online.notice = lobby_summary{"L1", "", "", "", 0, 2, false};
    // One step right is the button that does not join, which is why the client's log is empty
    // below. The notice comes after the invitation and before the grid.
    when("A lobby has just opened", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    grid = {-1};
    when("VELK", {quit()});
    run_launcher_visit("", &lobby, &online, hooks);
    EXPECT_TRUE(lobby.log.empty());
    EXPECT_TRUE(online.log.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"Multiplayer - Invitation", "A lobby has just opened", "grid", "VELK"}));
}

// The status line is put together from the client, the number of machines on the local network
// (the second argument) and the lobby. The checks change one of these at a time.
TEST(LobbyStatus, LineAndHighlight)
{
    fake_online online;
    online.current = 4;
    online.name = "Ana";
    online.friend_list = {{"u", "f", false, true, false}};
    online.members = {{}, {}};
    // One machine on the network and two lobby members add up to the 3 in the text. The waiting
    // friend request also turns the highlight on.
    EXPECT_EQ(lobby_status_text(&online, 1, nullptr).line,
              "ONLINE  Ana  -  1 friend request  -  3 machines here and online");
    EXPECT_EQ(lobby_status_text(&online, 1, nullptr).highlight, 1);
    // A second request makes the plural, while one member and no local machine give the singular
    // "1 machine online".
    online.friend_list.push_back(online.friend_list[0]);
    online.members = {{}};
    EXPECT_EQ(lobby_status_text(&online, 0, nullptr).line, "ONLINE  Ana  -  2 friend requests  -  1 machine online");
    // In state 6 the service's own words replace both the name and the friend requests, and the
    // highlight goes out. The members are still counted.
    online.current = 6;
    online.status = "Service down";
    EXPECT_EQ(lobby_status_text(&online, 0, nullptr).line, "Service down  -  1 machine online");
    EXPECT_EQ(lobby_status_text(&online, 0, nullptr).highlight, 0);
    fake_lobby lobby;
    lobby.found = true;
    EXPECT_EQ(lobby_status_text(nullptr, 1, &lobby).line, "OFFLINE  -  1 machine on this network");
    EXPECT_EQ(lobby_status_text(nullptr, 2, &lobby).highlight, 1);
    EXPECT_EQ(lobby_status_text(nullptr, 0, nullptr).line, "OFFLINE");
}

TEST_F(LauncherLoop, LanHostsGameBecomesALinkedRequestOnce)
{
    // The same set is in the library twice. The first entry has to win, so the copy gets another
    // path to tell them apart.
    library = {archives["phoenix"], archives["gng"], archives["gng"]};
    library[2].path = "/elsewhere/gng.zip";
    fake_lobby lobby;
    lobby.launch_game = "gng";
    lobby.player = 1;
    lobby.machines = 0;
    expect_request(take_lobby_launch_request(&lobby, library, *menu), {1, archives["gng"].path, 1, 2, 0, 0, 1, {}, 2});
    // Taking the request uses it up. Otherwise the loop would start the same game again on its
    // next turn.
    EXPECT_EQ(take_lobby_launch_request(&lobby, library, *menu).kind, 0);
    lobby.launch_game = "pacmania";
    // The message still speaks of Player 1, the host, and not of this machine's own number.
    lobby.player = 9;
    EXPECT_EQ(take_lobby_launch_request(&lobby, library, *menu).kind, 0);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Player 1 selected pacmania, but that ROM is not installed in this VELK library."}));
}

// A guest at its grid whose host chose a game with no place for it: the grid closes, the notice says so once,
// and the grid comes back.
TEST_F(LauncherLoop, AGuestLeftOutOfTheHostsGameIsToldOnceOnTheGrid)
{
    library = {archives["daytona"]};
    fake_lobby lobby;
    // The notice carries the set name and the number of machines; the text shown below has the
    // game's full title instead of the set name.
    lobby.left_out_notice = multiplayer_lobby::left_out_notice{"daytona", 2};
    grid = {-2, -2};
    when("VELK", {quit()});
    run_launcher_visit("", &lobby, nullptr, hooks);
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "No place in this game", "grid", "VELK"}));
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "The host started Daytona USA (Revision A) for 2 machines, and this machine has no place in "
                            "it. It is back in the lobby: the host can ask it again for the next game."}));
    // Showing the notice takes it away from the lobby; left there, it would come up again at each
    // return to the grid.
    EXPECT_FALSE(lobby.left_out());
}

// A guest whose place goes for any other reason is told so on the grid as well: what the host did, by its name.
TEST_F(LauncherLoop, AGuestWhosePlaceIsTakenBackIsToldWhyAndByWhomOnTheGrid)
{
    using why = multiplayer_lobby::left_out_notice::reason;
    // A notice beside the title and text it has to produce.
    struct told {
        multiplayer_lobby::left_out_notice notice;
        std::string title, text;
    };
    // Where a set name is given, the text speaks of the game by its full title; the others speak
    // of the session or the place. One host name has a control byte in it, which comes out as a
    // question mark both times the name is used.
    const std::vector<told> cases = {
        {{"", 0, why::host_withdrew, "Hall 1"}, "The host withdrew",
         "Hall 1 withdrew its invitation, so this machine has left its session. It is back in the lobby."},
        {{"daytona", 0, why::host_withdrew, "Hall 1"}, "The host withdrew",
         "Hall 1 ended Daytona USA (Revision A) before this machine started it, so it was not started here. This "
         "machine is back in the lobby."},
        {{"", 0, why::host_gave_up, "Hall 1"}, "The host stopped waiting",
         "Hall 1 stopped waiting for this machine: it went unheard for more than 6 seconds, and its place was given "
         "up. It is back in the lobby: Hall 1 can ask it again."},
        {{"daytona", 0, why::host_gave_up, "Hall\x1b 1"}, "The host stopped waiting",
         "Hall? 1 gave up waiting for this machine to start Daytona USA (Revision A): it went unheard for more than 6 "
         "seconds, so the game was ended there and is not started here. This machine is back in the lobby: Hall? 1 "
         "can ask it again."},
        {{"", 0, why::host_gone, "Hall 1"}, "The host is gone",
         "Hall 1 has not been heard for more than 6 seconds, so this machine has left its session. It is back in the "
         "lobby."},
        {{"", 0, why::place_taken_back, ""}, "No place in this session",
         "The host no longer has a place for this machine. It is back in the lobby: the host can ask it again."},
    };
    library = {archives["daytona"]};
    for (const told& each : cases) {
        SCOPED_TRACE(each.title + ": " + each.text);
        seen.clear();
        messages.clear();
        fake_lobby lobby;
        // A new lobby for each case, so a notice left behind by one cannot answer for the next.
        lobby.left_out_notice = each.notice;
        grid = {-2, -2};
        when("VELK", {quit()});
        run_launcher_visit("", &lobby, nullptr, hooks);
        EXPECT_EQ(seen, (std::vector<std::string>{"grid", each.title, "grid", "VELK"}));
        EXPECT_EQ(messages, std::vector<std::string>{each.text});
        EXPECT_FALSE(lobby.left_out());
    }
}

// A guest on Settings when the host starts a game without it: the screen ends and the notice shows, as on the grid.
TEST_F(LauncherLoop, AGuestLeftOutWhileOnSettingsIsToldThereAndComesBackToTheGrid)
{
    library = {archives["daytona"]};
    fake_lobby lobby;
    // One Back opens the System Menu. After the notice the grid opens again with the queue empty,
    // and the visit ends there.
    grid = {-1};
    std::vector<step> keys(4, key(SDL_SCANCODE_RIGHT));  // the System Menu's Settings row
    keys.push_back(key(SDL_SCANCODE_RETURN));
    when("VELK", keys);
    std::string told_on;
    // On the first screen past the System Menu the notice is set and no key is sent. Settings
    // therefore has to end by itself, through its own watch on the lobby. Later frames go to
    // drive(), which records the message and dismisses it.
    on_frame = [&](const launcher_screen_record& r) {
        if (told_on.empty() && r.screen != "show_progress" && r.title != "VELK") {
            told_on = r.title;  // the player stays on this screen; the host's word comes now
            lobby.left_out_notice = multiplayer_lobby::left_out_notice{"daytona", 2};
            return;
        }
        drive(r);
    };
    const screen_time_limit limit(5000);  // without the watch the settings screen stays until then
    run_launcher_visit("", &lobby, nullptr, hooks);
    EXPECT_EQ(told_on, "Settings");
    EXPECT_FALSE(limit.expired());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "No place in this game"), seen.end());
    EXPECT_FALSE(lobby.left_out());
}

// The step function returns true once for each caption and then false. With three captions the
// progress goes 1/3, 2/3, 1. The call that returns false must leave the value at 1, or the bar
// would jump back at the end.
TEST(CabinetCard, StepsToOneThenStops)
{
    const std::vector<std::string> steps = {"a", "b", "c"};
    int counter = 0;
    float shown = 0, progress = 0;
    auto step = cabinet_card_step(steps, counter, shown);
    std::vector<float> seen;
    while (step(progress)) seen.push_back(progress);
    EXPECT_EQ(seen, (std::vector<float>{1.0f / 3, 2.0f / 3, 1.0f}));
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(shown, 1.0f);
}

// Text from other machines is kept where it is valid UTF-8 and loses the rest. Replacement goes
// byte by byte, so a lone lead byte gives one question mark, the overlong pair two and the
// surrogate three, while complete two-byte and four-byte characters stay whole.
TEST(NetworkText, InvalidBytesAndControlsAreReplaced)
{
    EXPECT_EQ(clean_network_text("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(clean_network_text("a\nb\x7f"), "a?b?");
    EXPECT_EQ(clean_network_text("\xc3"), "?");
    EXPECT_EQ(clean_network_text("\xc0\xaf"), "??");
    EXPECT_EQ(clean_network_text("\xed\xa0\x80"), "???");
    EXPECT_EQ(clean_network_text("\xf0\x9f\x8e\xae"), "\xf0\x9f\x8e\xae");
}

}  // namespace

// Goes through hosting with a different game each time, since the game decides which questions
// follow. The expected log line lists who may join, the set, the place count and the way of
// playing.
TEST_F(LauncherLoop, HostALobbyOffersTwoPlayerGamesAndAsksOnlyWhatTheGameNeeds)
{
    library = {archives["contcirc"], archives["daytona"], archives["gng"], archives["vcop"]};
    fake_online online;
    online.current = 4;
    // Hides the fixture's quit() step inside this test. A closed window is therefore played
    // through the picker, which reports it when its queue is empty.
    bool quit = false;
    // No pick at all: the window closed in the game picker.
    const auto host = [&](std::deque<std::optional<std::int32_t>> pick) {
        online.log.clear();
        seen.clear();
        forget_screen();
        picks = std::move(pick);
        show_host_lobby(*menu, &online, library, hooks.browser, quit);
        EXPECT_TRUE(plan.empty());
        plan.clear();
        return online.log;
    };
    const auto posted = [](const char* request) { return std::vector<std::string>{request}; };

    // The choice starts at two machines, so two steps right is four. The first row of the next
    // question opens the lobby to more than friends, which is the 1 in the request.
    when("How many machines?", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    when("Who can join?", {key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(host({0}), posted("host_lobby 1 daytona daytona 4 native_link"));
    EXPECT_EQ(seen.front(), "Host A Lobby - What Are You Playing?");
    // The picker's answers index this shorter list, not library: with the one-player game gone, 0
    // is daytona, 1 is gng and 2 is vcop.
    ASSERT_EQ(shown_library.size(), 3u) << "a one-player game is not offered";
    EXPECT_EQ(shown_library[0].path, archives["daytona"].path);

    when("Who can join?", {key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(host({1}), posted("host_lobby 0 gng gng 2 alternating")) << "Cancel hosts for friends only";
    // The game is for two, so there is nothing to ask about the number of machines.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "How many machines?"), 0);

    when("Who can join?", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(host({2}), posted("host_lobby 0 vcop vcop 2 simultaneous"));

    // Cancelling this question drops the whole attempt, unlike the question of who can join, where
    // Cancel still hosts.
    when("How many machines?", {key(SDL_SCANCODE_ESCAPE)});
    EXPECT_TRUE(host({0}).empty());
    EXPECT_TRUE(host({std::nullopt}).empty()) << "Back in the game picker";
    EXPECT_FALSE(quit);

    // No answer queued means the window closed, and that has to reach the caller through quit.
    // Back, just above, must leave quit alone.
    EXPECT_TRUE(host({}).empty());
    EXPECT_TRUE(quit);

    quit = false;
    seen.clear();
    // Without a client the call returns before any screen.
    show_host_lobby(*menu, nullptr, library, hooks.browser, quit);
    EXPECT_TRUE(seen.empty());
}

TEST_F(LauncherLoop, SystemMenuFriendsRowOpensTheFriendsScreen)
{
    library = {archives["gng"]};
    fake_online online;
    online.current = 4;
    // The first Back opens the System Menu. Friends leads back to the grid when it is left, and
    // the second Back opens the menu again for the quit.
    grid = {-1, -1};
    when("VELK", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    when("Friends", {key(SDL_SCANCODE_ESCAPE)});
    when("VELK", {quit()});
    run_launcher_visit("", nullptr, &online, hooks);
    EXPECT_TRUE(plan.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Friends"), seen.end());
    EXPECT_EQ(std::count(online.log.begin(), online.log.end(), "friends off"), 1);
}

// Reaches the account page in two ways, by the first row and by the account key, and leaves it by
// two of its buttons. The page does not open the next screen itself; the loop does, so the order
// in seen shows the hand-over.
TEST_F(LauncherLoop, OnlinePlayRowAndAccountButtonReachTheAccountPageWhichHandsFriendsAndHostingToTheLoop)
{
    library = {archives["gng"]};
    fake_online online;
    online.current = 4;
    grid = {-1, -1};
    when("VELK", {key(SDL_SCANCODE_RETURN)});
    // Two steps right on the account page is Friends; Return on its first button is hosting.
    when("Account", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    when("Friends", {key(SDL_SCANCODE_ESCAPE)});
    when("VELK", {key(SDL_SCANCODE_TAB)});
    when("Account", {key(SDL_SCANCODE_RETURN)});
    // No pick in the game picker: its window was closed.
    expect_request(run_launcher_visit("", nullptr, &online, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "VELK", "Account", "Friends", "grid", "VELK", "Account",
                                              "Host A Lobby - What Are You Playing?"}));
    // Three screens follow the friends, the account page twice and Friends once, and each has to
    // switch the updates off again, even when another screen takes over or the visit ends.
    EXPECT_EQ(std::count(online.log.begin(), online.log.end(), "friends on"), 3);
    EXPECT_EQ(std::count(online.log.begin(), online.log.end(), "friends off"), 3);
}

// A game that did not start last time: the visit opens with the loader's words in its message box.
TEST_F(LauncherLoop, FailedStartIsShownFirstInTheMessageBox)
{
    library = {archives["gng"]};
    hooks.failed_start = "Missing ROM: gg1.bin";
    run_launcher_visit("", nullptr, nullptr, hooks);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "The game did not start");
    EXPECT_EQ(seen[1], "grid");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Missing ROM: gg1.bin");

    seen.clear();
    messages.clear();
    forget_screen();
    // With the text cleared the same visit opens without a message, so the box comes from the hook
    // alone and is not remembered.
    hooks.failed_start.clear();
    run_launcher_visit("", nullptr, nullptr, hooks);
    EXPECT_TRUE(messages.empty());
}

// Back from a game the visit opens on what went wrong, not on the first-run setup.
TEST_F(LauncherLoop, AReturnFromAGameShowsItsErrorWithoutTheFirstRunSetup)
{
    library = {archives["gng"]};
    int setups = 0;
    hooks.first_time_setup = [&](launcher_menu&, online_view*) {
        ++setups;
        return 1;
    };
    hooks.failed_start = "Virtua Formula stopped with an error:\nCPU - AM1 - 4 (PC=fffff0)";
    // Tells the visit that it is not the start of the launcher. The error text has two lines and
    // must arrive in the message unchanged.
    hooks.offer_setup = false;
    run_launcher_visit("", nullptr, nullptr, hooks);
    EXPECT_EQ(setups, 0);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "The game did not start");
    EXPECT_EQ(seen[1], "grid");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], hooks.failed_start);

    hooks.offer_setup = true;  // the settings ask for it on any other visit
    hooks.failed_start.clear();
    run_launcher_visit("", nullptr, nullptr, hooks);
    EXPECT_EQ(setups, 1);
}

// One SIGTERM (a session manager ending the session) ends the launcher from any screen, as the
// Exit VELK row does: from the real library grid, and from a page opened from the System Menu.
TEST_F(LauncherLoop, OneSigtermEndsTheVisitFromTheGridAndFromADeeperScreen)
{
    library = {archives["gng"], archives["phoenix"]};
    bool sent = false;
    // Guarded so that one signal is sent however many frames follow. It has to be raised while SDL
    // handles the signal, since the default action would end the test program itself.
    const auto terminate_once = [&] {
        if (sent) return;
        sent = true;
        std::raise(SIGTERM);  // SDL turns it into its quit event
    };
    {
        SCOPED_TRACE("the grid");
        launcher_visit_hooks real_grid = hooks;
        real_grid.browser = {};
        on_frame = [&](const launcher_screen_record& r) {
            if (r.screen == "browse_grid" || r.screen == "browse_coverflow") terminate_once();
            drive(r);
        };
        const screen_time_limit limit(10000);  // a visit still open then is ended by quit events
        expect_request(run_launcher_visit("", nullptr, nullptr, real_grid), {2, "", 0, 0, 0, 0, 0, {}, 2});
        EXPECT_TRUE(sent);
        EXPECT_FALSE(limit.expired());
        // A googletest failure message is built only when the check fails, so front() is not
        // called on the empty list.
        EXPECT_TRUE(seen.empty()) << "no System Menu after the grid: " << seen.front();
    }
    {
        SCOPED_TRACE("the Settings page");
        sent = false;
        seen.clear();
        forget_screen();
        on_frame = [this](const launcher_screen_record& r) { drive(r); };
        frame_check = [&](const launcher_screen_record& r) {
            if (r.title == "Settings") terminate_once();
        };
        // The second answer is there to expose a visit that goes on: if Settings merely closed,
        // another grid would appear in seen.
        grid = {-1, -1};
        when("VELK", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT),
                      key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
        const screen_time_limit limit(10000);
        expect_request(run_launcher_visit("", nullptr, nullptr, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
        EXPECT_TRUE(sent);
        EXPECT_FALSE(limit.expired());
        EXPECT_EQ(seen, (std::vector<std::string>{"grid", "VELK", "Settings"}));
    }
    // The next visit starts afresh: an earlier quit is forgotten.
    seen.clear();
    forget_screen();
    frame_check = {};
    grid = {-1};
    // Escape in the menu returns to the grid, which would not happen if the earlier quit still
    // counted. The queue is empty by then, so the visit ends.
    when("VELK", {key(SDL_SCANCODE_ESCAPE)});
    expect_request(run_launcher_visit("", nullptr, nullptr, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "VELK", "grid"}));
}

// Exit VELK while a kept save still cannot be written: the screen names it before the window goes, as the exit
// will on standard error and in the session log.
TEST_F(LauncherLoop, ExitVelkNamesTheSavesThatStillCannotBeWritten)
{
    library = {archives["gng"]};
    const std::filesystem::path held = home.root() / "held";
    std::filesystem::create_directories(held);
    // Keeps the folder locked from another process, so the save into it cannot go through for now.
    // A pid above 0 shows that the process is running.
    lock_holder holder(held);
    ASSERT_GT(holder.pid, 0);
    // The failed save and the exit write to standard error, so it is captured. The capture has to
    // be ended by fetching the text, even though the text is not used.
    testing::internal::CaptureStderr();
    // False means not written, but the data is kept for a later try. That waiting save is what the
    // exit has to name.
    EXPECT_FALSE(platform::save_in_place(held / "input.ini", {'x'}, "Controls kept", {},
                                         "Could not save controls to " + (held / "input.ini").string()));
    grid = {-1};
    // End jumps to the last tile, Exit VELK, without counting rows.
    when("VELK", {key(SDL_SCANCODE_END), key(SDL_SCANCODE_RETURN)});
    frame_check = [](const launcher_screen_record& r) {
        if (r.title == "Could not save") shoot_launcher_frame("exit-could-not-save");
    };
    expect_request(run_launcher_visit("", nullptr, nullptr, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
    frame_check = {};
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "VELK", "Could not save"}));
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the very start, so this checks how the message
    // begins and leaves the rest open. Other tests here use the same form.
    EXPECT_EQ(messages[0].rfind("Could not save controls to " + (held / "input.ini").string() + "\n", 0), 0u)
        << messages[0];

    // Nothing kept: Exit VELK just ends.
    holder.free();
    platform::finish_background_saves();
    seen.clear();
    messages.clear();
    forget_screen();
    grid = {-1};
    when("VELK", {key(SDL_SCANCODE_END), key(SDL_SCANCODE_RETURN)});
    expect_request(run_launcher_visit("", nullptr, nullptr, hooks), {2, "", 0, 0, 0, 0, 0, {}, 2});
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "VELK"}));
}

// Without an online client the account key still answers: a page says online play is off and why.
TEST_F(LauncherLoop, AccountKeyWithoutAnOnlineClientSaysOnlinePlayIsOff)
{
    library = {archives["gng"]};
    grid = {-1, -1};
    when("VELK", {key(SDL_SCANCODE_TAB)});
    // The menu counts as a new screen here because the message came between, so it takes the
    // second entry of the plan.
    when("VELK", {quit()});
    run_launcher_visit("", nullptr, nullptr, hooks);
    EXPECT_TRUE(plan.empty());
    // The System Menu stays open behind the page, as every other page does.
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "VELK", "Online play is off", "VELK"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("No key for the online service is set", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("VELK_FIREBASE_KEY"), std::string::npos) << messages[0];
}

// The launch modes and Settings offer the account key too: without a client it says why there, and the
// page stays instead of dropping back to the grid or the System Menu.
TEST_F(LauncherLoop, AccountKeyWithoutAnOnlineClientAnswersOnEveryPage)
{
    library = {archives["gng"]};
    // The first answer picks the game and opens its launch modes; the two Backs open the System
    // Menu, the second one only if the visit got that far.
    grid = {0, -1, -1};
    std::vector<std::string> hints;
    frame_check = [&](const launcher_screen_record& r) {
        if (r.screen == "choose") hints.push_back(r.hint);
    };
    when("gng", {key(SDL_SCANCODE_TAB)});
    when("gng", {key(SDL_SCANCODE_ESCAPE)});
    // Down moves a whole row of three tiles and Right one more, which reaches row 4. Other tests
    // get to the same tile with four steps right.
    when("VELK", {key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});  // Settings
    when("Settings", {key(SDL_SCANCODE_TAB)});
    when("Settings", {key(SDL_SCANCODE_ESCAPE)});
    when("VELK", {quit()});
    run_launcher_visit("", nullptr, nullptr, hooks);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "gng", "Online play is off", "gng", "grid", "VELK", "Settings",
                                              "Online play is off", "Settings", "grid", "VELK"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("No key for the online service is set", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], messages[0]);
    // The hint was collected at the first frame of each menu, so the key is announced on all the
    // pages where it was pressed.
    for (const std::string& hint : hints) EXPECT_EQ(hint.rfind("ACCOUNT: TAB / Y", 0), 0u) << hint;
}

// On the grid, where the Ready page sends the player, a click on the corner badge opens the same page as
// on the System Menu, and the grid stays.
TEST_F(LauncherLoop, CornerBadgeOnTheGridSaysOnlinePlayIsOff)
{
    library = {archives["gng"], archives["phoenix"]};
    launcher_visit_hooks real_grid = hooks;
    real_grid.browser = {};
    int grids = 0;
    // A small sequence driven by the grid's frames: click first, then wait until the message has
    // been recorded, then quit. The counter moves only when something was sent, so frames in
    // between do nothing. If the click has no effect the quit does not come, and the time limit
    // ends the visit.
    on_frame = [&](const launcher_screen_record& r) {
        if (r.screen != "browse_grid" && r.screen != "browse_coverflow") return drive(r);
        if (grids == 0) script({click(1240, 32)});  // inside the OFFLINE badge at the top right
        else if (grids == 1 && !messages.empty()) script({quit()});
        else return;
        ++grids;
    };
    const screen_time_limit limit(10000);
    expect_request(run_launcher_visit("", nullptr, nullptr, real_grid), {2, "", 0, 0, 0, 0, 0, {}, 2});
    EXPECT_FALSE(limit.expired()) << "the click did nothing";
    EXPECT_EQ(seen, (std::vector<std::string>{"Online play is off"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("No key for the online service is set", 0), 0u) << messages[0];
}

// The status line counts the machines on this network as they come, on the grid and on the Network Play lobby
// screen, not as they were when the grid opened.
TEST_F(LauncherLoop, StatusLineCountsMachinesThatArriveWhileTheGridOrTheLobbyIsOpen)
{
    library = {archives["gng"], archives["phoenix"]};
    fake_lobby lobby;
    lobby.found = true;
    lobby.network_play = true;
    lobby.peer_list = {lobby_peer{}};
    lobby.peer_list[0].id = 1;
    lobby.peer_list[0].name = "Hall 2";
    // Adds a peer with its own id and name, as a machine that has just been heard.
    const auto another = [&lobby](std::uint64_t id) {
        lobby.peer_list.push_back({});
        lobby.peer_list.back().id = id;
        lobby.peer_list.back().name = "Hall " + std::to_string(id + 1);
    };
    launcher_visit_hooks real_grid = hooks;
    real_grid.browser = {};
    std::vector<std::string> grid_lines, lobby_lines;
    // Each screen goes through the same steps: note the status when it changes, add a machine once
    // the first line has been drawn, and leave once the second has. The new count must therefore
    // appear on the open screen itself.
    on_frame = [&](const launcher_screen_record& r) {
        if (r.screen == "browse_grid" || r.screen == "browse_coverflow") {
            if (grid_lines.empty() || grid_lines.back() != r.status) grid_lines.push_back(r.status);
            if (grid_lines.size() == 1 && lobby.peer_list.size() == 1) another(2);
            if (grid_lines.size() == 2 && lobby.peer_list.size() == 2) script({key(SDL_SCANCODE_ESCAPE)});
            return;
        }
        // Compares the start of the title only, so anything the lobby adds after it does not
        // matter.
        if (r.screen == "choose" && r.title.rfind("Multiplayer Lobby", 0) == 0) {
            if (lobby_lines.empty() || lobby_lines.back() != r.status) lobby_lines.push_back(r.status);
            if (lobby_lines.size() == 1 && lobby.peer_list.size() == 2) another(3);
            if (lobby_lines.size() == 2 && lobby.peer_list.size() == 3) script({quit()});
            return;
        }
        drive(r);
    };
    when("VELK", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    const screen_time_limit limit(20000);
    run_launcher_visit("", &lobby, nullptr, real_grid);
    EXPECT_FALSE(limit.expired());
    EXPECT_EQ(grid_lines, (std::vector<std::string>{"OFFLINE  -  1 machine on this network",
                                                    "OFFLINE  -  2 machines on this network"}));
    // The lobby opens with the two machines the grid ended on, and the third arrives while it is
    // open.
    EXPECT_EQ(lobby_lines, (std::vector<std::string>{"OFFLINE  -  2 machines on this network",
                                                     "OFFLINE  -  3 machines on this network"}));
}

// Without a client, Enter on Head to Head opens the page the account key opens, and the menu stays on
// that tile.
TEST_F(LauncherLoop, HeadToHeadWithoutAnOnlineClientOpensTheOnlinePlayIsOffPage)
{
    library = {archives["gng"]};
    grid = {0, -1};
    std::vector<std::int32_t> selected;
    // Notes the selected tile at each new showing of the menu. The values 0, 2, 2 show that the
    // page about online play does not send the player back to the first tile.
    frame_check = [&](const launcher_screen_record& r) {
        if (r.title == "gng") selected.push_back(r.selected);
    };
    when("gng", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    when("gng", {key(SDL_SCANCODE_TAB)});
    when("gng", {key(SDL_SCANCODE_ESCAPE)});
    when("VELK", {quit()});
    const screen_time_limit limit(10000);
    run_launcher_visit("", nullptr, nullptr, hooks);
    EXPECT_FALSE(limit.expired()) << "Enter on the tile did nothing";
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "gng", "Online play is off", "gng", "Online play is off", "gng",
                                              "grid", "VELK"}));
    EXPECT_EQ(selected, (std::vector<std::int32_t>{0, 2, 2}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("No key for the online service is set", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], messages[0]);
}

// The System Menu's Online Play and Friends rows do the same without a client; Back from that page goes to
// the grid, as from every page the System Menu opens.
TEST_F(LauncherLoop, SystemMenuOnlineRowsWithoutAnOnlineClientOpenTheOnlinePlayIsOffPage)
{
    library = {archives["gng"]};
    // Each of the two pages ends the menu's turn, so a Back at the grid is needed before each
    // showing of the menu.
    grid = {-1, -1, -1};
    std::vector<std::int32_t> selected;
    frame_check = [&](const launcher_screen_record& r) {
        if (r.title == "VELK") selected.push_back(r.selected);
    };
    when("VELK", {key(SDL_SCANCODE_RETURN)});
    when("VELK", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    when("VELK", {quit()});
    const screen_time_limit limit(10000);
    run_launcher_visit("", nullptr, nullptr, hooks);
    EXPECT_FALSE(limit.expired()) << "Enter on the row did nothing";
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"grid", "VELK", "Online play is off", "grid", "VELK",
                                              "Online play is off", "grid", "VELK"}));
    // Here the menu opens anew from the grid, so it starts on the first tile even after Friends
    // had been picked. That differs from the launch modes, which stay open behind the page.
    EXPECT_EQ(selected, (std::vector<std::int32_t>{0, 0, 0}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("No key for the online service is set", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], messages[0]);
}

// One rule for every page the System Menu opens: Back from it ends the turn, so the grid comes next. Without a
// client or a lobby the first three open the pages that say why.
TEST_F(LauncherLoop, BackFromEveryPageOfTheSystemMenuGoesToTheGrid)
{
    library = {archives["gng"]};
    // The System Menu shown again after the grid counts as new.
    const auto browse = hooks.browser.browse;
    hooks.browser.browse = [&](auto&... arguments) {
        forget_screen();
        return browse(arguments...);
    };
    // Rows 0 to 7; the ninth is Exit VELK, which opens no page to come back from.
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        grid = {-1, -1};
        seen.clear();
        forget_screen();
        int menus = 0;
        // Takes the place of drive() with a rule that fits any row: Escape on whatever page
        // appears, the row's keys on the first System Menu, quit on the second. Titles are reduced
        // to two words, so the checks need not know the pages.
        on_frame = [&](const launcher_screen_record& r) {
            if (r.screen == "show_progress") return;
            const std::string signature = r.screen + r.title + r.prompt;
            if (signature == last_signature) return;
            last_signature = signature;
            seen.push_back(r.title == "VELK" ? "System Menu" : "page");
            if (r.title != "VELK") {
                script({key(SDL_SCANCODE_ESCAPE)});
                return;
            }
            if (menus++ > 0) {
                script({quit()});
                return;
            }
            std::vector<step> keys(static_cast<std::size_t>(row), key(SDL_SCANCODE_RIGHT));
            keys.push_back(key(SDL_SCANCODE_RETURN));
            script(keys);
        };
        const screen_time_limit limit(20000);
        run_launcher_visit("", nullptr, nullptr, hooks);
        EXPECT_FALSE(limit.expired());
        // (This program has no controls screen installed: that row opens nothing.)
        ASSERT_GE(seen.size(), row == 5 ? 3u : 4u);
        EXPECT_EQ(seen[0], "grid");
        EXPECT_EQ(seen[1], "System Menu");
        EXPECT_EQ(seen[2], row == 5 ? "grid" : "page");
        // A row may show more than one page in turn, so this skips them all and looks at the first
        // thing after them.
        const auto back = std::find_if(seen.begin() + 2, seen.end(), [](const auto& s) { return s != "page"; });
        ASSERT_NE(back, seen.end());
        EXPECT_EQ(*back, "grid");
    }
}

// Nine tiles do not fit the screen: the System Menu says that more follow, and once scrolled that more are above.
TEST_F(LauncherLoop, SystemMenuSaysWhenTilesLieBelowOrAboveTheScreen)
{
    library = {archives["gng"]};
    grid = {-1};
    struct frame {
        std::int32_t first_row;
        // Running totals, so a single frame is judged by the difference from the frame before.
        std::uint64_t below, above;  // the times each hint was drawn so far
    };
    std::vector<frame> frames;
    on_frame = [&](const launcher_screen_record& r) {
        if (r.screen != "choose" || r.title != "VELK") return;
        frames.push_back({r.first_row, rendered_texts::times("MORE BELOW"), rendered_texts::times("MORE ABOVE")});
        // Both keys go in on the first frame: End scrolls to the last tile and the quit then
        // closes the menu.
        if (frames.size() == 1) script({key(SDL_SCANCODE_END), quit()});
    };
    // The counters may hold draws from before this visit, so their values are noted first.
    const std::uint64_t below_before = rendered_texts::times("MORE BELOW");
    const std::uint64_t above_before = rendered_texts::times("MORE ABOVE");
    run_launcher_visit("", nullptr, nullptr, hooks);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.front().first_row, 0);
    EXPECT_EQ(frames.front().below, below_before + 1) << "the first page shows MORE BELOW";
    EXPECT_EQ(frames.front().above, above_before) << "and nothing above it";
    EXPECT_GT(frames.back().first_row, 0) << "End scrolls to the last tile";
    // The last two frames are compared: exactly one more MORE ABOVE and no further MORE BELOW
    // means one hint drawn in the last frame.
    EXPECT_EQ(frames.back().above, frames[frames.size() - 2].above + 1) << "the scrolled page shows MORE ABOVE";
    EXPECT_EQ(frames.back().below, frames[frames.size() - 2].below) << "and nothing below it";
}

TEST_F(LauncherLoop, SystemMenuNetworkPlayRowOpensTheLobbyAndBackEndsTheTurn)
{
    library = {archives["gng"]};
    fake_lobby lobby;
    lobby.network_play = true;
    lobby.peer_list = {lobby_peer{}};
    lobby.peer_list[0].name = "Hall 2";
    grid = {-1, -1};
    when("VELK", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    when("Multiplayer Lobby", {key(SDL_SCANCODE_ESCAPE)});
    when("VELK", {quit()});
    run_launcher_visit("", &lobby, nullptr, hooks);
    EXPECT_TRUE(plan.empty());
    // Leaving the lobby by Back ends the session there, once, so the cabinet does not stay in a
    // session that nobody is looking at.
    EXPECT_EQ(std::count(lobby.log.begin(), lobby.log.end(), "reset_session"), 1);
}

// The LAN host chooses a game while this guest is on some other screen than the grid or the lobby: that
// screen ends by itself and the visit starts the game at once, as a player on the grid would see. The
// choice arrives a while after the screen has settled, waiting for keys.
TEST_F(LauncherLoop, AHostsGameReachesAGuestOnEveryScreenWithinASecond)
{
    using steady = std::chrono::steady_clock;
    // A lobby whose host chooses at a set moment. Until chosen_at is given a real time it lies at
    // the far end of the clock, so there is no game. taken makes sure that the game is handed out
    // once.
    struct timed_lobby : fake_lobby {
        steady::time_point chosen_at = steady::time_point::max();
        bool taken = false;
        bool has_launch_game() const override { return !taken && steady::now() >= chosen_at; }
        std::optional<std::string> take_launch_game() override
        {
            if (!has_launch_game()) return std::nullopt;
            taken = true;
            return "gng";
        }
    };
    library = {archives["gng"]};
    struct screen_case {
        const char* name;
        std::deque<std::int32_t> grid;
        int rights;  // System Menu rows to the right, or -1 for the grid's pick
    };
    // The first case picks a game at the grid. The others press Back and step right to a row of
    // the System Menu: 0 is Online Play, 4 Settings, 5 the controls, 6 saved data and 7 high
    // scores.
    const std::vector<screen_case> cases = {
        {"launch options", {0}, -1}, {"online play is off (a message)", {-1}, 0}, {"settings", {-1}, 4},
        {"controls (a key capture)", {-1}, 5}, {"saved data", {-1}, 6}, {"high scores", {-1}, 7},
    };
    // The controls screens are the shell's; a key capture as they use it stands in.
    set_controls_screen([](launcher_menu& window, const std::vector<rom_choice>&) {
        window.capture_binding("Player 1 - Action 1", "Press a key", true, 0, false);
    });
    for (const screen_case& c : cases) {
        SCOPED_TRACE(c.name);
        timed_lobby lobby;
        lobby.player = 2;
        lobby.machines = 2;
        seen.clear();
        plan.clear();
        forget_screen();
        grid = c.grid;
        if (c.rights >= 0) {
            std::vector<step> keys(static_cast<std::size_t>(c.rights), key(SDL_SCANCODE_RIGHT));
            keys.push_back(key(SDL_SCANCODE_RETURN));
            when("VELK", keys);
        }
        std::string arrived_on;
        // VELK and the splash go to drive(), which gives the menu its keys. The first other screen
        // is where the guest stays: the host's choice is set 400 ms ahead and no further key is
        // sent, so only the screen's own watch can end it.
        on_frame = [&](const launcher_screen_record& r) {
            if (!arrived_on.empty()) return;  // the guest's player does nothing more
            if (r.screen != "show_progress" && r.title != "VELK") {
                arrived_on = r.screen + " \"" + r.title + "\"";
                lobby.chosen_at = steady::now() + std::chrono::milliseconds(400);
                return;
            }
            drive(r);
        };
        const screen_time_limit limit(5000);  // without the start the screen stays until then
        const launch_request request = run_launcher_visit("", &lobby, nullptr, hooks);
        // Measured from the moment of the choice and not from the arrival on the screen, so the
        // 400 ms of waiting are not part of the second allowed below.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - lobby.chosen_at);
        ASSERT_FALSE(arrived_on.empty());
        std::fprintf(stderr, "%s: %s ended, the game started %lld ms after the host's choice\n", c.name,
                     arrived_on.c_str(), lobby.taken ? static_cast<long long>(took.count()) : -1LL);
        expect_request(request, {1, archives["gng"].path, 1, 2, 0, 0, 1, {}, 2});
        EXPECT_FALSE(limit.expired());
        EXPECT_LT(took.count(), 1000);
        EXPECT_TRUE(lobby.taken);
    }
    set_controls_screen({});
}
