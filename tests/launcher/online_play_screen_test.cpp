// The Online Play screen: its account page and join list from the views' copies, and the real window
// driven by keys pushed from the screen observer as each screen first appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/online_play_screen.h"
#include "tests/catalog/library_fixture.h"
#include "tests/launcher/network_fakes.h"
#include "tests/launcher/screen_plan.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// State 4 is the plain signed-in state in these tests. The status text stays at the fake's
// default, so a test that checks the status line or prompt sets its own, and a test of another
// state overwrites current afterwards.
fake_online signed_in(std::string name, std::string mail)
{
    fake_online online;
    online.current = 4;
    online.name = std::move(name);
    online.mail = std::move(mail);
    return online;
}

std::vector<std::string> labels(const std::vector<launcher_menu_item>& tiles)
{
    std::vector<std::string> out;
    for (const auto& t : tiles) out.push_back(t.label);
    return out;
}

TEST(OnlinePlayPage, StatusLineIndicatorAndPromptFollowTheAccount)
{
    // States 4 and 5 both count as online: the line reads ONLINE plus the name, or the address
    // when the name is empty, or nothing when both are. State 6 puts the service's own status on
    // the line and in the prompt even though an account is known. States 1 and 2 read OFFLINE and
    // leave the status text to the prompt, where the control byte \x01 comes out as a question
    // mark.
    const struct {
        online_state state;
        const char *name, *mail, *status;
        const char *line;
        int indicator;
        const char* prompt;
    } cases[] = {
        {4, "Ann", "a@b", "Signed in", "ONLINE  Ann", 1, "Ann - Signed in as a@b"},
        {5, "", "a@b", "Signed in", "ONLINE  a@b", 1, "Signed in as a@b"},
        {4, "", "", "Signed in", "ONLINE", 1, "Signed in as "},
        {6, "Ann", "a@b", "Service down", "Service down", 0, "Service down"},
        {1, "", "", "Not signed in", "OFFLINE", 0, "Not signed in"},
        {2, "", "", "Signing in\x01", "OFFLINE", 0, "Signing in?"},
    };
    for (const auto& c : cases) {
        fake_online online = signed_in(c.name, c.mail);
        online.current = c.state;
        online.status = c.status;
        const online_play_page_content page = online_play_page(online, nullptr);
        EXPECT_EQ(page.status, c.line) << int(c.state) << " " << c.name;
        EXPECT_EQ(page.indicator, c.indicator) << c.line;
        EXPECT_EQ(page.prompt, c.prompt) << c.line;
    }
}

TEST(OnlinePlayPage, TilesWithoutSupportAndSignedOut)
{
    // State 0 replaces the whole page with one dimmed tile whose detail is the client's status
    // text. The last field of tile_text is the dimmed flag, and the action is none, so the tile
    // has nothing to run.
    fake_online online;
    online.current = 0;
    online.status = "No online project is set up";
    online_play_page_content page = online_play_page(online, nullptr);
    EXPECT_EQ(texts(page.tiles), (std::vector<tile_text>{{"Not Available", "No online project is set up", "", true}}));
    EXPECT_EQ(page.actions, (std::vector<online_action>{online_action::none}));

    // States 1, 2 and 6 offer the same two tiles. The status text left over from the state 0 check
    // must not turn up in them.
    for (online_state state : {1, 2, 6}) {
        online.current = state;
        page = online_play_page(online, nullptr);
        EXPECT_EQ(texts(page.tiles), (std::vector<tile_text>{{"Create Account", "Name, email and a password", "", false},
                                                             {"Sign In", "You already have an account", "", false}}))
            << int(state);
        EXPECT_EQ(page.actions, (std::vector<online_action>{online_action::create_account, online_action::sign_in}));
    }
}

TEST(OnlinePlayPage, SignedInOutsideALobbyCountsFriendsAndOffersTheAccountTiles)
{
    fake_online online = signed_in("Ann", "a@b");
    // The three flags are friend, request waiting, and online. A, B and C are friends and only A
    // is online, giving "1 of 3 online"; D and E give "2 WAITING". F is online but is neither
    // friend nor request, so it must change neither number.
    online.friend_list = {{"1", "A", true, false, true},  {"2", "B", true, false, false}, {"3", "C", true, false, false},
                          {"4", "D", false, true, false}, {"5", "E", false, true, false}, {"6", "F", false, false, true}};
    online_play_page_content page = online_play_page(online, nullptr);
    EXPECT_EQ(texts(page.tiles),
              (std::vector<tile_text>{{"Host A Lobby", "Get a code to read out to a friend", "", false},
                                      {"Join A Lobby", "Pick from the lobbies you can see", "", false},
                                      {"Friends", "1 of 3 online", "2 WAITING", false},
                                      {"Sign Out", "a@b", "", false},
                                      {"Forget This Machine", "Wipe the saved account from this cabinet", "", false}}));
    EXPECT_EQ(page.actions,
              (std::vector<online_action>{online_action::host_lobby, online_action::join_lobby, online_action::friends,
                                          online_action::sign_out, online_action::forget_machine}));

    // With F alone there are no friends and no requests, so the Friends tile, at index 2, swaps
    // its count for a hint and drops its tag instead of showing "0 of 0 online".
    online.friend_list = {{"6", "F", false, false, true}};
    page = online_play_page(online, nullptr);
    EXPECT_EQ(page.tiles[2].detail, "Add somebody by their name");
    EXPECT_EQ(page.tiles[2].tag, "");
}

TEST(OnlinePlayPage, LobbyTileNamesTheGameTheCodeAndTheCount)
{
    fake_online online = signed_in("Ann", "a@b");
    online.code = "ABCD";
    online.game = "ridgerac";
    online.places = 2;
    online.members = {member("Ann", "connected", true)};
    // The label falls back from the title to the short game name and then to the lobby code. A
    // places value of 0 is shown as 2, while 4 is shown as it is. The starting flag changes only
    // the tag, from CODE to STARTING.
    const struct {
        const char* title;
        const char* game;
        bool starting;
        int places;
        tile_text lobby;
    } cases[] = {
        {"Ridge Racer", "ridgerac", false, 2, {"Ridge Racer", "Lobby ABCD  -  1 of 2 here", "CODE", true}},
        {"Ridge Racer", "ridgerac", true, 2, {"Ridge Racer", "Lobby ABCD  -  1 of 2 here", "STARTING", true}},
        {"", "ridgerac", false, 0, {"ridgerac", "Lobby ABCD  -  1 of 2 here", "CODE", true}},
        {"", "", false, 4, {"Lobby ABCD", "Lobby ABCD  -  1 of 4 here", "CODE", true}},
    };
    for (const auto& c : cases) {
        online.game_name = c.title;
        online.game = c.game;
        online.starting = c.starting;
        online.places = c.places;
        const online_play_page_content page = online_play_page(online, nullptr);
        EXPECT_EQ(texts(page.tiles)[0], c.lobby);
        EXPECT_EQ(labels(page.tiles), (std::vector<std::string>{c.lobby.label, "Ann", "Leave Lobby", "Friends",
                                                                "Sign Out", "Forget This Machine"}))
            << "a guest gets no Start Now";
        // Actions run parallel to tiles. With one member the order is lobby, Ann, Leave Lobby, so
        // index 2 has to be the leaving action.
        EXPECT_EQ(page.actions[2], online_action::leave_lobby);
    }
}

TEST(OnlinePlayPage, StartNowOnlyForTheHostOfALobbyOfMoreThanTwo)
{
    fake_online online = signed_in("Ann", "a@b");
    online.code = "ABCD";
    online.host = true;
    // An empty start_now means the tile must be absent, as it is for two places even when both are
    // taken. With four places the tile is there but dimmed while the host is alone, enabled from
    // the second member on, and dimmed again once the game is starting.
    const struct {
        int places;
        std::size_t members;
        bool starting;
        std::optional<tile_text> start_now;
    } cases[] = {
        {2, 0, false, std::nullopt},
        {2, 2, false, std::nullopt},
        {4, 1, false, tile_text{"Start Now", "Nobody else has joined yet", "", true}},
        {4, 2, false, tile_text{"Start Now", "Play with everybody who is here", "", false}},
        {4, 2, true, tile_text{"Start Now", "Play with everybody who is here", "", true}},
    };
    for (const auto& c : cases) {
        online.places = c.places;
        online.starting = c.starting;
        online.members.assign(c.members, member("M", "connected", true));
        const online_play_page_content page = online_play_page(online, nullptr);
        const auto tiles = texts(page.tiles);
        // The tile is searched for by label because its index moves with the member count: it
        // follows the lobby tile and one tile for each member, so two members put it at index 3.
        const auto found = std::find_if(tiles.begin(), tiles.end(), [](const tile_text& t) { return t.label == "Start Now"; });
        if (!c.start_now) {
            EXPECT_EQ(found, tiles.end()) << c.places << " " << c.members;
            continue;
        }
        ASSERT_NE(found, tiles.end()) << c.places << " " << c.members;
        EXPECT_EQ(*found, *c.start_now);
        // The tile's offset also indexes the action list. A tile added without its action would
        // shift the later entries and make a pick run the wrong request.
        EXPECT_EQ(page.actions[static_cast<std::size_t>(found - tiles.begin())], online_action::start_now);
        EXPECT_EQ((found + 1)->label, "Leave Lobby");
    }
}

TEST(OnlinePlayPage, MembersShowTheirLinkAndTheRoundTripBand)
{
    fake_online online = signed_in("Ann", "a@b");
    online.code = "ABCD";
    // The arguments are name, link state and whether that machine has the game. The newline in
    // Bob's name must come out as a question mark, and an empty name as "Cabinet". Cy has the game
    // but is still connecting, which is what his tile reports. Di has no link, so her tile may not
    // carry a time.
    online.members = {member("Bob\n", "connected", true), member("", "connected", false),
                      member("Cy", "punching", true), member("Di", "", false)};
    // The values sit on both sides of each limit: 29 is the last LOCAL, 30 to 79 is GOOD, 80 to
    // 149 is PLAYABLE, and 150 starts POOR. A round trip of 0 means no measurement, so nothing is
    // appended, not even "0 ms".
    const struct {
        int rtt;
        const char* band;
    } cases[] = {{29, "  -  29 ms - LOCAL"}, {30, "  -  30 ms - GOOD"},     {79, "  -  79 ms - GOOD"},
                 {80, "  -  80 ms - PLAYABLE"}, {149, "  -  149 ms - PLAYABLE"}, {150, "  -  150 ms - POOR"},
                 {0, ""}};
    for (const auto& c : cases) {
        fake_lobby lobby;
        lobby.rtt = c.rtt;
        const auto tiles = texts(online_play_page(online, &lobby).tiles);
        const std::string band = c.band;
        // Index 0 is the lobby tile, so the range from 1 up to 5 is exactly the four members. The
        // band is expected on the two connected ones only.
        EXPECT_EQ(std::vector<tile_text>(tiles.begin() + 1, tiles.begin() + 5),
                  (std::vector<tile_text>{{"Bob?", "Here, and has the game" + band, "READY", true},
                                          {"Cabinet", "Does not have this game" + band, "NO GAME", true},
                                          {"Cy", "Connecting", "CONNECTING", true},
                                          {"Di", "Does not have this game", "NO GAME", true}}))
            << c.rtt;
    }
    fake_lobby lobby;
    lobby.rtt = 40;
    EXPECT_EQ(online_play_page(online, nullptr).tiles[1].detail, "Here, and has the game")
        << "without a network lobby there is no time to show";
}

TEST(JoinListPage, OneTilePerLobbyOrTheDimmedNothingToJoin)
{
    fake_online online = signed_in("Ann", "a@b");
    join_list_content page = join_list_page(online);
    EXPECT_EQ(texts(page.tiles), (std::vector<tile_text>{{"Nothing To Join",
                                                          "No open lobbies, and none of your friends is hosting.", "",
                                                          true}}));
    EXPECT_TRUE(page.lobby_ids.empty());

    // The fields are id, host name, short game name, title, members, places and whether the lobby
    // is open to all. L2 lacks everything optional: its label falls back to the id with the
    // unprintable byte replaced, its host reads "Someone", and with no game and 0 places both of
    // those parts are left out. L3 has no title, so the short name stands in.
    online.lobbies = {{"L1", "Bob", "ridgerac", "Ridge Racer", 1, 2, true},
                      {"L2\x7f", "", "", "", 3, 0, false},
                      {"L3", "Eve", "daytona", "", 2, 4, false}};
    page = join_list_page(online);
    EXPECT_EQ(texts(page.tiles),
              (std::vector<tile_text>{{"Bob's lobby", "Bob  -  Ridge Racer  -  1 of 2", "OPEN", false},
                                      {"L2?", "Someone", "FRIENDS", false},
                                      {"Eve's lobby", "Eve  -  daytona  -  2 of 4", "FRIENDS", false}}));
    EXPECT_EQ(page.lobby_ids, (std::vector<std::string>{"L1", "L2\x7f", "L3"})) << "the ids are posted as sent";
}

TEST(TypedSecret, WipeOverwritesTheBytesItHeld)
{
    // On common standard libraries the first text fits in the string object's own buffer and the
    // second needs an allocation, so both kinds of storage are covered.
    for (const char* secret : {"hunter22", "a password long enough to live on the heap"}) {
        std::string text = secret;
        const std::size_t length = text.size();
        // Taken before the wipe, since afterwards the string is empty and no longer says where or
        // how long the secret was. For "hunter22" the final check expects 8 zero bytes at this
        // address.
        const char* bytes = text.data();
        wipe_typed_text(text);
        EXPECT_TRUE(text.empty());
        // The count on the next line depends on this: it reads the old storage through the saved
        // pointer, which tells something only while the string still owns that buffer.
        EXPECT_EQ(text.data(), bytes) << "wiped in place";
        EXPECT_EQ(std::count(bytes, bytes + length, '\0'), static_cast<std::ptrdiff_t>(length)) << secret;
    }
}

// Fixture that runs the real screen against the fakes. A test queues screens with when(), giving
// the keys to push and an optional callback, then calls visit(), which returns once the screen has
// closed. What the screen handed back is kept in the members below for the test to check.
class OnlinePlay : public PlannedScreens {
protected:
    void SetUp() override
    {
        PlannedScreens::SetUp();
        first_tile_only = true;
    }

    // One visit of the screen; the log of requests it posted.
    std::vector<std::string> visit(fake_online& online, fake_lobby* lobby = nullptr)
    {
        // Table tests call visit several times on one fixture, so the log and the screen records
        // of the previous visit are dropped first.
        online.log.clear();
        shown.clear();
        last_signature.clear();
        // The time is read through a lambda on the fixture, so a callback that moves clock in the
        // middle of a visit changes the time for the screen that is already running.
        lobby_start_context start_check{&online, lobby, *menu, library, 0, [this] { return clock; }};
        online_play_context context{&online, lobby, start_check, {}, *menu};
        show_online_play(context);
        result = context.result;
        open_friends = context.open_friends_next;
        open_host_lobby = context.open_host_lobby_next;
        // A planned step is used up when its screen appears. Anything left means the screen closed
        // too early, or a title never came up, and the message names the first one missed. The
        // plan is then cleared so that one failure does not spill into the next visit.
        EXPECT_TRUE(plan.empty()) << "left before " << (plan.empty() ? "" : plan.front().title);
        plan.clear();
        return online.log;
    }

    // Wraps the expected requests in the pair that every visit posts: {"leave_lobby"} becomes
    // friends on, leave_lobby, friends off. Comparing whole logs this way also catches a flag that
    // is missing, repeated or out of order.
    static std::vector<std::string> between_flags(std::vector<std::string> posted)
    {
        posted.insert(posted.begin(), "friends on");
        posted.push_back("friends off");
        return posted;
    }

    std::vector<rom_choice> library;
    // In nanoseconds, like lobby_list_refresh_ns, so it starts at 1000 seconds. It moves only when
    // a test moves it, which makes refresh timing exact.
    std::int64_t clock = 1'000'000'000'000;
    launch_request result;
    bool open_friends = false, open_host_lobby = false;
};

const std::vector<step> enter = {key(SDL_SCANCODE_RETURN)};
const std::vector<step> back = {key(SDL_SCANCODE_ESCAPE)};
// Index counts tiles from 0 and relies on the first tile being selected when the page appears:
// pick(2) is Right, Right, Return, and pick(0) is the same as enter.
std::vector<step> pick(int index)
{
    std::vector<step> steps(static_cast<std::size_t>(index), key(SDL_SCANCODE_RIGHT));
    steps.push_back(key(SDL_SCANCODE_RETURN));
    return steps;
}

TEST_F(OnlinePlay, WithoutSupportOneDimmedTileThatEnterLeavesAlone)
{
    fake_online online;
    online.current = 0;
    online.status = "Built without online support";
    int dimmed_fill = 0;
    when("Account", {key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)}, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.prompt, "Built without online support");
        EXPECT_EQ(r.rows, (std::vector<std::string>{"Not Available"}));
        // The frame has to be read in the callback, while the page is up. The count starts at 0,
        // so the check after the visit also fails if the callback never ran.
        dimmed_fill = count_colour(read_launcher_frame(), {20, 39, 48});
    });
    EXPECT_EQ(visit(online), between_flags({}));
    EXPECT_GT(dimmed_fill, 1000) << "the dimmed tile is filled at half its label colour";
    for (const auto& r : shown) EXPECT_EQ(r.title, "Account") << "Enter on the dimmed tile opened nothing";
}

TEST_F(OnlinePlay, SignedInLightsTheStatusLineAndRebuildsWhenTheRevisionMoves)
{
    fake_online online;
    online.status = "Not signed in";
    int lit = 0, outline = 0;
    // No keys are pushed here. The callback signs the account in and moves the revision, and the
    // second Account step can be reached only if the open page rebuilds itself from that.
    when("Account", {}, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.rows, (std::vector<std::string>{"Create Account", "Sign In"}));
        online.current = 4;
        online.name = "Ann";
        online.mail = "a@b";
        ++online.rev;
    });
    when("Account", back, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.prompt, "Ann - Signed in as a@b");
        EXPECT_EQ(r.rows.front(), "Host A Lobby");
        const auto frame = read_launcher_frame();
        lit = count_colour(frame, {150, 226, 170});
        outline = count_colour(frame, {56, 198, 255});
    });
    EXPECT_EQ(visit(online), between_flags({}));
    EXPECT_GT(lit, 20) << "the status line's text is lit while signed in";
    EXPECT_GT(outline, 400) << "the first tile carries the selected outline";
}

TEST_F(OnlinePlay, CreateAccountPostsOnlyAFullEntryAndAsksToStaySignedIn)
{
    // Five characters are refused and six accepted, so the first row ends at the password with
    // nothing posted. The last figure of the request is the answer to staying signed in: picking
    // the second tile and backing out both send 0, and the account is still created.
    const struct {
        const char* password;
        std::vector<step> stay; // keys on "Stay signed in?"
        std::vector<std::string> posted;
    } cases[] = {
        {"12345", {}, {}},
        {"pw-456", pick(1), {"create_account Ann a@b pw-456 0"}},
        {"pw-456", back, {"create_account Ann a@b pw-456 0"}},
        {"pw-456", enter, {"create_account Ann a@b pw-456 1"}},
    };
    for (const auto& c : cases) {
        fake_online online;
        when("Account", enter);
        when("Your name", {typed("Ann"), key(SDL_SCANCODE_RETURN)});
        when("Email address", {typed("a@b"), key(SDL_SCANCODE_RETURN)});
        when("Password", {typed(c.password), key(SDL_SCANCODE_RETURN)});
        // Planned only when the question should appear. Queued for the short password it would
        // stay in the plan and fail the visit.
        if (!c.posted.empty()) when("Stay signed in?", c.stay);
        when("Account", back);
        EXPECT_EQ(visit(online), between_flags(c.posted)) << c.password;
        for (const auto& r : shown)
            for (const auto& row : r.rows)
                EXPECT_EQ(row.find(c.password), std::string::npos) << r.title << " showed the password";
    }

    fake_online online;
    when("Account", enter);
    when("Your name", {typed("Ann"), key(SDL_SCANCODE_RETURN)});
    when("Email address", {key(SDL_SCANCODE_RETURN)});
    when("Account", back);
    EXPECT_EQ(visit(online), between_flags({})) << "an empty address ends the flow";
}

TEST_F(OnlinePlay, SignInStartsOnTheClientsAddressAndSendsAnyPassword)
{
    fake_online online;
    online.mail = "a@b";
    when("Account", pick(1));
    // The address field opens with the client's address already in it, followed by the underscore
    // that marks the cursor, so Return alone accepts it.
    when("Email address", enter, [](const launcher_screen_record& r) { EXPECT_EQ(r.rows.front(), "a@b_"); });
    // One character is enough here, unlike when creating an account, because the password already
    // exists and its length is not judged.
    when("Password", {typed("x"), key(SDL_SCANCODE_RETURN)},
         [](const launcher_screen_record& r) { EXPECT_EQ(r.prompt, ""); });
    when("Stay signed in?", enter);
    when("Account", pick(1));
    when("Email address", enter);
    when("Password", enter);
    when("Account", back);
    EXPECT_EQ(visit(online), between_flags({"sign_in a@b x 1"})) << "an empty password ends the second try";
}

TEST_F(OnlinePlay, LobbyActionsPostTheirRequests)
{
    fake_online online = signed_in("Ann", "a@b");
    online.code = "ABCD";
    online.host = true;
    online.places = 4;
    online.members = {member("Ann", "connected", true), member("Bob", "connected", true)};
    // Lobby, two members, Start Now, Leave Lobby, Friends, Sign Out, Forget This Machine.
    when("Account", pick(3));
    when("Account", pick(4));
    when("Account", pick(6));
    when("Account", pick(7));
    when("Account", back);
    EXPECT_EQ(visit(online), between_flags({"start_lobby_game", "leave_lobby", "sign_out", "forget_machine"}));
}

TEST_F(OnlinePlay, EveryWayOutClearsTheFriendsFlagOnce)
{
    // Friends and Host A Lobby leave by setting a flag for the caller to act on and post nothing
    // themselves. The other three ways set neither flag. In all five the log must hold a single
    // "friends off".
    const struct {
        const char* way;
        std::vector<step> keys;
        bool friends, host;
    } cases[] = {
        {"Friends", pick(2), true, false},
        {"Host A Lobby", pick(0), false, true},
        {"Back", back, false, false},
        {"account button", {key(SDL_SCANCODE_TAB)}, false, false},
        {"close", {quit()}, false, false},
    };
    for (const auto& c : cases) {
        fake_online online = signed_in("Ann", "a@b");
        when("Account", c.keys);
        EXPECT_EQ(visit(online), between_flags({})) << c.way;
        EXPECT_EQ(open_friends, c.friends) << c.way;
        EXPECT_EQ(open_host_lobby, c.host) << c.way;
        EXPECT_EQ(result.kind, 0) << c.way;
    }
}

TEST_F(OnlinePlay, APlayRequestFromTheStartCheckLeavesWithIt)
{
    rom_fixture::temp_home home;
    const auto roms = home.root() / "roms";
    std::filesystem::create_directories(roms);
    for (const auto& game : library_fixture::game_archives())
        if (game.short_name == "gng") {
            rom_fixture::write_zip(roms / "gng.zip", game.members);
            library = {{(roms / "gng.zip").string(), "gng  [ready]", board_type::phoenix, ""}};
        }
    // Stops the test here if the fixture has no gng archive, because library[0] is read below.
    ASSERT_EQ(library.size(), 1u);
    fake_online online = signed_in("Ann", "a@b");
    fake_lobby lobby;
    // The lobby already names a game to launch, and the library holds it, so the start check
    // answers before the first page. No steps are planned, yet the friends flag must still be set
    // and cleared around the visit.
    lobby.launch_game = "gng";
    lobby.player = 2;
    lobby.machines = 2;
    EXPECT_EQ(visit(online, &lobby), between_flags({}));
    EXPECT_TRUE(shown.empty()) << "no page is drawn";
    EXPECT_EQ(result.kind, launch_request::play);
    EXPECT_EQ(result.rom_path, library[0].path);
    EXPECT_EQ(result.cabinet_node, 2);
    EXPECT_EQ(result.machine_count, 2);
    EXPECT_TRUE(result.linked && result.two_player);
}

TEST_F(OnlinePlay, JoinListRefreshesAtMostEveryFourSecondsAndJoinsThePickedLobby)
{
    fake_online online = signed_in("Ann", "a@b");
    when("Account", pick(1));
    when("Join A Lobby", back, [](const launcher_screen_record& r) {
        EXPECT_EQ(r.prompt, "Pick one and you are in.");
        EXPECT_EQ(r.rows, (std::vector<std::string>{"Nothing To Join"}));
    });
    when("Account", pick(1));
    when("Join A Lobby", {}, [&](const launcher_screen_record&) {
        // The two entries are "friends on" and the refresh from the first opening. The clock has
        // not moved since then, so reopening the list must not add a third.
        EXPECT_EQ(online.log.size(), 2u) << "reopened at once: no second refresh";
        clock += lobby_list_refresh_ns;
        online.lobbies = {{"L1", "Bob", "ridgerac", "Ridge Racer", 1, 2, true}};
        ++online.rev;
    });
    when("Join A Lobby", {}, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.rows, (std::vector<std::string>{"Bob's lobby"}));
        EXPECT_EQ(online.log.size(), 2u) << "exactly four seconds is not more than four";
        // One nanosecond past the limit permits the second refresh. The added lobby and the new
        // revision make the page change again, which brings up the next planned step, where Return
        // joins the first lobby, L1.
        clock += 1;
        online.lobbies.push_back({"L2", "Cy", "", "", 1, 2, false});
        ++online.rev;
    });
    when("Join A Lobby", enter);
    when("Account", back);
    EXPECT_EQ(visit(online), between_flags({"refresh_lobby_list", "refresh_lobby_list", "join_lobby L1"}));
}

} // namespace
