// The Friends screen: its page from the views' copies, and the real window driven by keys pushed from
// the screen observer as each screen first appears.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/friends_screen.h"
#include "launcher/launcher_pages.h"
#include "tests/launcher/screen_plan.h"
#include "tests/launcher/network_fakes.h"
#include "tests/support/launcher_test_seams.h"

namespace {

lobby_peer peer(std::string name, std::string address)
{
    lobby_peer p;
    p.name = std::move(name);
    p.address_text = std::move(address);
    return p;
}

// Compared word for word both with the page's note and with the prompt of the real window, so a
// change of wording has to be made here too.
const char* const signed_out_note =
    "This cabinet is not signed in. Press the account button in the corner to sign in, and your friends appear here.";

// Ann is in the friend list on purpose: while signed out no tile may appear for her, yet the
// lobby's members and the machines on the network still get theirs.
TEST(FriendsPage, SignedOutShowsOnlyTheDimmedTileAndTheMachinesWithThisOne)
{
    fake_online online;
    online.current = 2;
    online.status = "Signing in";
    online.friend_list = {{"u1", "Ann", true, false, true}};
    // A null lobby is allowed and simply adds no machines on this network.
    friends_page_content page = friends_page(online, nullptr);
    EXPECT_EQ(page.note, signed_out_note);
    EXPECT_EQ(texts(page.tiles), (std::vector<tile_text>{{"Not Signed In", "Signing in", "", true}}));
    EXPECT_EQ(page.tiles[0].kind, 12);
    EXPECT_TRUE(page.actions.empty());

    online.code = "ABCD";
    // With no name and no state text the member falls back to "Cabinet" and "Waiting", and counts
    // as still connecting.
    online.members = {member("", "", true)};
    fake_lobby lobby;
    lobby.peer_list = {peer("", "10.0.0.7")};
    page = friends_page(online, &lobby);
    EXPECT_EQ(texts(page.tiles), (std::vector<tile_text>{{"Not Signed In", "Signing in", "", true},
                                                         {"Cabinet", "Waiting", "CONNECTING", true},
                                                         {"10.0.0.7", "On this network - 10.0.0.7", "LOCAL", false}}));
    // Three tiles but two actions: the dimmed sign-in tile has none. While signed out actions[0]
    // therefore belongs to tiles[1], and a tile's number cannot be used as an action's number.
    ASSERT_EQ(page.actions.size(), 2u);
    EXPECT_EQ(page.actions[0].what, friends_action::lobby_member_tile);
    EXPECT_EQ(page.actions[1].what, friends_action::local_machine);
}

// The order is the add tile, the friends, the lobby members, then the machines on the network;
// within each group the source list's order is kept.
TEST(FriendsPage, SignedInListsEveryKindOfTileInOrder)
{
    fake_online online;
    online.current = 4;
    online.status = "Signed in";
    // The first flag marks a settled friend, and the last then tells online from offline. With the
    // first flag unset, the middle one separates somebody who asked us (u1) from somebody we asked
    // (u4). The control character in u4's name has to come out as a question mark.
    online.friend_list = {{"u1", "", false, true, false},
                          {"u2", "Bob", true, false, true},
                          {"u3", "Cy", true, false, false},
                          {"u4", "Di\x01", false, false, false}};
    online.code = "WXYZ";
    // The flag says whether the member has the game, which is worded only for a connected member.
    // Any other state, such as Fay's "punching", is shown as it stands on a dimmed tile.
    online.members = {member("Ann", "connected", true), member("Eve", "connected", false),
                      member("Fay", "punching", true)};
    online.members[0].name = "Ann";
    fake_lobby lobby;
    lobby.peer_list = {peer("Hall 2", "10.0.0.2")};
    const friends_page_content page = friends_page(online, &lobby);
    EXPECT_EQ(page.note, "Signed in");
    EXPECT_EQ(texts(page.tiles),
              (std::vector<tile_text>{{"Add A Friend", "Find somebody by the name they signed up with", "", false},
                                      {"Somebody", "Wants to be friends - press to answer", "ASKED YOU", false},
                                      {"Bob", "Online now", "ONLINE", false},
                                      {"Cy", "Not online just now", "OFFLINE", false},
                                      {"Di?", "Waiting for them to answer", "ASKED", false},
                                      {"Ann", "In lobby WXYZ - has the game", "IN LOBBY", false},
                                      {"Eve", "In lobby WXYZ - does not have the game", "IN LOBBY", false},
                                      {"Fay", "punching", "CONNECTING", true},
                                      {"Hall 2", "On this network - 10.0.0.2", "LOCAL", false}}));
    EXPECT_EQ(page.tiles[0].kind, 1);
    EXPECT_EQ(page.tiles[1].kind, 4);
    // Signed in, each tile has an action at the same position. An action's index counts within its
    // own source list: tile 4 is the fourth friend, index 3, and tile 7 the third lobby member,
    // index 2.
    ASSERT_EQ(page.actions.size(), page.tiles.size());
    EXPECT_EQ(page.actions[4].what, friends_action::friend_tile);
    EXPECT_EQ(page.actions[4].index, 3u);
    EXPECT_EQ(page.actions[7].index, 2u);
}

// The number passed is the revision the screen was last built from: 5 against 5 is unchanged, 4
// against 5 is not. A machine found on the network forces a rebuild even when the revisions agree.
TEST(FriendsPage, ChangesWithTheRevisionOrWhileAnotherMachineIsListed)
{
    fake_online online;
    online.rev = 5;
    fake_lobby lobby;
    EXPECT_FALSE(friends_screen_changed(online, &lobby, 5));
    EXPECT_FALSE(friends_screen_changed(online, nullptr, 5));
    EXPECT_TRUE(friends_screen_changed(online, nullptr, 4));
    lobby.found = true;
    EXPECT_TRUE(friends_screen_changed(online, &lobby, 5));
}

// Adds nothing to the planned-screen fixture; the name gives these tests a suite of their own.
class FriendsScreen : public PlannedScreens {};

TEST_F(FriendsScreen, WithoutAnOnlineClientReturnsAtOnce)
{
    show_friends(*menu, nullptr, nullptr);
    EXPECT_TRUE(shown.empty());
}

// Return on the dimmed tile must do nothing: the plan holds a single Friends screen and the log
// shows no request between switching friends on and off.
TEST_F(FriendsScreen, SignedOutShowsTheDimmedTileAndBackClearsTheFlagOnce)
{
    fake_online online;
    online.status = "Not signed in";
    int dimmed_fill = 0;
    when("Friends", {key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)}, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.prompt, signed_out_note);
        dimmed_fill = count_colour(read_launcher_frame(), {48, 26, 22});
    });
    show_friends(*menu, &online, nullptr);
    EXPECT_TRUE(plan.empty());
    EXPECT_GT(dimmed_fill, 1000) << "the dimmed tile is filled at half its label colour";
    EXPECT_EQ(online.log, (std::vector<std::string>{"friends on", "refresh_friends_now", "friends off"}));
}

TEST_F(FriendsScreen, AnsweringAFriendRequestKeepsItsTileSelected)
{
    fake_online online;
    online.current = 4;
    online.friend_list = {{"u9", "", false, true, false}};
    // Tile 0 is "Add A Friend", so one step right lands on the request.
    const std::vector<step> pick_second = {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)};
    when("Friends", pick_second);
    // Escape leaves the question unanswered, which is why the log below holds one answer although
    // the question was opened twice.
    when("Somebody wants to be friends", {key(SDL_SCANCODE_ESCAPE)});
    when("Friends", {key(SDL_SCANCODE_RETURN)}, [](const launcher_screen_record& r) { EXPECT_EQ(r.selected, 1); });
    when("Somebody wants to be friends", {key(SDL_SCANCODE_RETURN)});
    when("Friends", {key(SDL_SCANCODE_ESCAPE)});
    show_friends(*menu, &online, nullptr);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(online.log, (std::vector<std::string>{"friends on", "refresh_friends_now",
                                                    "answer_friend_request u9 1", "friends off"}));
}

TEST_F(FriendsScreen, AddsAFriendByAtMost32CharactersAndRebuildsWhenTheRevisionMoves)
{
    fake_online online;
    online.current = 4;
    when("Friends", {key(SDL_SCANCODE_RETURN)});
    // 36 characters are typed, 26 letters and 10 digits. The first 32 are kept, so the logged name
    // ends with the digit 5.
    when("Add a friend", {typed("abcdefghijklmnopqrstuvwxyz0123456789"), key(SDL_SCANCODE_RETURN)});
    // No key is pushed here. The list changes while the screen stands, and the raised revision is
    // what makes the screen build itself again; otherwise the next planned "Friends" would not
    // come.
    when("Friends", {}, [&](const launcher_screen_record&) {
        online.friend_list = {{"u1", "Zed", true, false, true}};
        ++online.rev;
    });
    when("Friends", {quit()}, [](const launcher_screen_record& r) {
        EXPECT_EQ(r.selected, 0);
        EXPECT_EQ(r.rows.size(), 2u) << "the new friend is shown without a key";
    });
    show_friends(*menu, &online, nullptr);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(online.log, (std::vector<std::string>{"friends on", "refresh_friends_now",
                                                    "ask_friend abcdefghijklmnopqrstuvwxyz012345", "friends off"}));
}

} // namespace
