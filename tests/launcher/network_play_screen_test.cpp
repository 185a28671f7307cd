// The Network Play lobby and the Machine Logs screens: the pages built from a scripted LAN lobby, the
// digest that rebuilds them, and the real window driven by queued keys over archives the set
// matchers recognise, with settings.ini in a temporary home.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "launcher/network_play_screen.h"
#include "tests/catalog/library_fixture.h"
#include "tests/launcher/launcher_screen_fixture.h"
#include "tests/launcher/network_fakes.h"
#include "tests/launcher/screen_plan.h"
#include "tests/net/lobby_test_kit.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// The LAN lobby as the lobby screen reads it; requests are logged in the order posted.
struct lan_lobby : fake_lobby {
    // Plain switches that a test flips directly; the overrides below return them unchanged, so a
    // page can be put in a state without driving a session to get there.
    bool exhausted = false;
    bool other_version = false;
    bool ended = false;
    bool relayed = false;
    // Both the starting state and what set_ready writes back, so a toggle posted by the screen
    // shows on the next page built: with 0 the page offers Do Not Disturb, with 2 it offers Accept
    // Invitations.
    std::uint8_t own_ready = 0;
    std::string name = "Hall 1";
    // Relayed log lines by peer id. A peer with no entry reads as an empty list, which is the
    // page's "Nothing received" case.
    std::map<std::uint64_t, std::vector<std::string>> lines;
    std::set<std::string> everywhere;  // the games every machine of the session has
    // Mutable because the query that fills it is const. It keeps the machine count of each
    // all_players_have_game call, so a test can tell which session size a game list was filtered
    // for.
    mutable std::vector<int> asked_counts;
    // Runs after an answer has been recorded, letting a test play the host's side, for instance by
    // making this machine Player 2 as soon as it accepts.
    std::function<void(bool)> on_answer;

    bool search_exhausted() const override { return exhausted; }
    bool other_version_heard() const override { return other_version; }
    bool session_ended() const override { return ended; }
    // Drops the flag as well as logging, so a page built afterwards is no longer the Declined one.
    // The entry is logged even when the flag was already false, which is why the guest's Leave row
    // shows it too.
    void clear_session_ended() override
    {
        log.push_back("clear_session_ended");
        ended = false;
    }
    void set_network_play(bool on) override
    {
        network_play = on;
        log.push_back(on ? "set_network_play 1" : "set_network_play 0");
    }
    // Logs the size of the library and nothing about its contents; the fixture's four archives
    // appear as "set_installed_games 4".
    void set_installed_games(const std::vector<rom_choice>& library) override
    {
        log.push_back("set_installed_games " + std::to_string(library.size()));
    }
    std::uint8_t ready() const override { return own_ready; }
    // Writes the value back before logging it, because the screen rereads ready() to choose the
    // label of the toggle row.
    void set_ready(std::uint8_t value) override
    {
        own_ready = value;
        log.push_back("set_ready " + std::to_string(value));
    }
    // Records the request without touching the peer's own invitation state, so the page does not
    // change as a result of asking.
    void invite(std::uint64_t id) override { log.push_back("invite " + std::to_string(id)); }
    void answer_invitation(bool accept, std::uint64_t inviter) override
    {
        // The base goes first: it records the answer, and the hook may then replace the session
        // state without the log order depending on what the hook does.
        fake_lobby::answer_invitation(accept, inviter);
        if (on_answer) on_answer(accept);
    }
    std::string machine_name() const override { return name; }
    bool has_pending_item() const override { return relayed; }
    std::vector<std::string> peer_log_lines(std::uint64_t id) const override
    {
        // A lookup that cannot insert: the method is const, and an unknown peer must leave the map
        // as it was.
        const auto it = lines.find(id);
        return it == lines.end() ? std::vector<std::string>{} : it->second;
    }
    // The answer depends on the set name alone. The count is recorded but does not affect the
    // result, so a wrong count shows up in asked_counts rather than as a different game list.
    bool all_players_have_game(const std::string& set, int count) const override
    {
        asked_counts.push_back(count);
        return everywhere.count(set) != 0;
    }
};

// Adds the switch for whether online play is configured; the page hides its Internet Play row when
// this is false, whatever state the client reports.
struct online_client : fake_online {
    bool configured = true;
    bool online_configured() const override { return configured; }
};

lobby_peer peer(std::uint64_t id, std::string name, std::string address, std::uint8_t ready = 0,
                std::uint8_t invite = 0, std::int32_t player = 0)
{
    lobby_peer p;
    p.id = id;
    p.name = std::move(name);
    p.address_text = std::move(address);
    p.ready = ready;
    p.invite = invite;
    p.player_number = player;
    return p;
}

// A comparable copy of one page row together with its action. The action is held as the integer
// value of lobby_action, so renumbering that enum breaks the expected tables below even if the
// page still behaves the same.
struct row_text {
    std::string label, detail;
    bool dimmed = false;
    int action = 0;
    bool operator==(const row_text&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print a mismatch as readable
// rows instead of raw bytes. It has to stay in the same namespace as row_text.
void PrintTo(const row_text& r, std::ostream* os)
{
    *os << '{' << r.label << " / " << r.detail << (r.dimmed ? " / dimmed" : "") << " / " << r.action << '}';
}

// Joins the page's parallel vectors into one list. Row i belongs with action i, so the page must
// supply at least as many actions as rows.
std::vector<row_text> rows_of(const network_play_page_content& page)
{
    std::vector<row_text> out;
    for (std::size_t i = 0; i < page.rows.size(); ++i)
        out.push_back({page.rows[i].label, page.rows[i].detail, page.rows[i].dimmed,
                       static_cast<int>(page.actions[i])});
    return out;
}

// The two rows that close the pages below. They are shared so that a change of wording is made
// once; a case with something relayed spells out its own undimmed Machine Logs row, with the same
// action 6.
const row_text logs_none{"Machine Logs", "Nothing relayed yet", true, 6};
const row_text stop{"Stop Looking", "Turn network play off - Online Play is unaffected", false, 12};

// One lobby state and the whole page expected for it. The setup receives a fresh lobby, so a case
// lists just what differs from an idle one.
struct page_case {
    const char* name;
    std::function<void(lan_lobby&)> setup;
    std::string title;
    std::string note;
    std::vector<row_text> rows;
};

// Compares complete pages rather than single rows, so an extra, missing or reordered row fails as
// well as a wrong text. Order matters because the window tests further down reach rows by counting
// key presses.
TEST(NetworkPlayPage, EachStateHasItsTitleNoteAndRows)
{
    // Some cases set several states at once to fix which one wins: a pending invitation is shown
    // ahead of hosting, an ended session is shown as Declined although hosting is still set, and a
    // heard foreign version changes the search page but is just added to the note once a peer is
    // listed.
    const std::vector<page_case> cases = {
        {"looking", [](lan_lobby&) {}, "Multiplayer Lobby - Looking For Machines",
         "Open VELK on the other computers. They find each other automatically - no address to type, nothing to "
         "open. This machine is \"Hall 1\".",
         {{"Searching", "Looking for other machines", true, 0}, logs_none, stop}},
        {"search exhausted", [](lan_lobby& l) { l.exhausted = true; },
         "Multiplayer Lobby - Looking For Machines",
         "No other VELK has answered on this network. Open VELK on the other computers, check they are all on the "
         "same network, and if a firewall asks whether to allow VELK, answer yes everywhere.",
         {{"Still Searching", "Nothing has answered yet", true, 0}, logs_none, stop}},
        // Only a machine of another version answers: the player is told it is there and why it is not listed.
        {"another version heard", [](lan_lobby& l) { l.exhausted = l.other_version = true; },
         "Multiplayer Lobby - Looking For Machines",
         "A VELK of another version is on this network: it cannot be seen here. Install the same version of VELK on "
         "every computer to play together.",
         {{"Still Searching", "Only another version has answered", true, 0}, logs_none, stop}},
        {"one machine found",
         [](lan_lobby& l) {
             // Ready value 2 dims the row and puts the reason where the address would be. With a
             // single machine there is no Ask Everyone row, and the relayed flag alone enables
             // Machine Logs.
             l.peer_list = {peer(7, "Den", "10.0.0.3", 2)};
             l.relayed = true;
         },
         "Multiplayer Lobby",
         "These machines are on the network and ready. Asking one to play makes this machine the host: you choose "
         "the game and everyone who accepts starts it together.",
         {{"Ask Den", "Not accepting invitations", true, 1},
          {"Do Not Disturb", "Refuse invitations automatically", false, 10},
          {"Machine Logs", "Relayed from the network", false, 6},
          stop}},
        // Another version heard beside machines of this one: the list says one is missing.
        {"one machine found beside another version",
         [](lan_lobby& l) {
             l.peer_list = {peer(7, "Den", "10.0.0.3")};
             l.other_version = true;
         },
         "Multiplayer Lobby",
         "These machines are on the network and ready. Asking one to play makes this machine the host: you choose "
         "the game and everyone who accepts starts it together. A VELK of another version is on this network too: "
         "it is not listed here. Install the same version of VELK on every computer to play together.",
         {{"Ask Den", "10.0.0.3", false, 1},
          {"Do Not Disturb", "Refuse invitations automatically", false, 10},
          logs_none,
          stop}},
        {"two machines found, do not disturb on",
         [](lan_lobby& l) {
             // A peer without a name goes by its address, and the control byte in the other name
             // is shown as a question mark. One of the two is in a game, leaving one free machine,
             // so Ask Everyone is not offered.
             l.peer_list = {peer(7, "", "127.0.0.2"), peer(8, "Den\x07", "10.0.0.3", 1)};
             // The toggle keeps its place and its action number 10; the label and detail follow
             // this machine's own ready value.
             l.own_ready = 2;
         },
         "Multiplayer Lobby",
         "These machines are on the network and ready. Asking one to play makes this machine the host: you choose "
         "the game and everyone who accepts starts it together.",
         {{"Ask 127.0.0.2", "127.0.0.2", false, 1},
          {"Ask Den?", "In a game", true, 1},
          {"Accept Invitations", "Let other machines ask again", false, 10},
          logs_none,
          stop}},
        {"machines found beside a game and another host's lobby",
         [](lan_lobby& l) {
             // Ready values 1, 2 and 3 each give a dimmed row with its own reason, and 0 leaves
             // the machine free. Here D and F are free, hence "2 of 6 machines found are free".
             // Busy machines count towards the six but not the two.
             l.peer_list = {peer(1, "A", "10.0.0.1", 1), peer(2, "B", "10.0.0.2", 1), peer(3, "C", "10.0.0.3", 3),
                            peer(4, "D", "10.0.0.4"),    peer(5, "E", "10.0.0.5", 2), peer(6, "F", "10.0.0.6")};
         },
         "Multiplayer Lobby",
         "These machines are on the network and ready. Asking one to play makes this machine the host: you choose "
         "the game and everyone who accepts starts it together.",
         {{"Ask A", "In a game", true, 1},
          {"Ask B", "In a game", true, 1},
          {"Ask C", "In another host's lobby", true, 1},
          {"Ask D", "10.0.0.4", false, 1},
          {"Ask E", "Not accepting invitations", true, 1},
          {"Ask F", "10.0.0.6", false, 1},
          {"Do Not Disturb", "Refuse invitations automatically", false, 10},
          {"Ask Everyone", "2 of 6 machines found are free", false, 2},
          logs_none,
          stop}},
        {"a newcomer beside four machines in a game",
         [](lan_lobby& l) {
             // Four machines found and none free: the page still counts as having found machines,
             // so it does not go back to the searching title, but there is nobody for Ask Everyone
             // to ask and that row is absent.
             l.peer_list = {peer(1, "A", "10.0.0.1", 1), peer(2, "B", "10.0.0.2", 1), peer(3, "C", "10.0.0.3", 1),
                            peer(4, "D", "10.0.0.4", 1)};
         },
         "Multiplayer Lobby",
         "These machines are on the network and ready. Asking one to play makes this machine the host: you choose "
         "the game and everyone who accepts starts it together.",
         {{"Ask A", "In a game", true, 1},
          {"Ask B", "In a game", true, 1},
          {"Ask C", "In a game", true, 1},
          {"Ask D", "In a game", true, 1},
          {"Do Not Disturb", "Refuse invitations automatically", false, 10},
          logs_none,
          stop}},
        {"invitation",
         [](lan_lobby& l) {
             // The control byte is replaced in both places the inviter's name is used, the note
             // and the Allow row.
             l.peer_list = {peer(7, "Ann\x01", "10.0.0.9")};
             l.pending = l.peer_list[0];
             // Hosting is set as well, to show that an invitation waiting for an answer takes the
             // page before the host's own view does.
             l.hosting = true;
         },
         "Multiplayer Lobby - Invitation",
         "Ann? (10.0.0.9) wants to start a multiplayer game. Allowing it puts this machine in their game; they "
         "choose what everyone plays.",
         {{"Allow", "Join Ann?'s game", false, 3}, {"Deny", "Stay on this machine", false, 4}, logs_none, stop}},
        {"declined",
         [](lan_lobby& l) {
             // An invitation byte of 3 turns the detail into "Said no last time" while leaving the
             // row open to another ask. The nameless peer has 1, which leaves its address showing.
             l.peer_list = {peer(7, "Ann", "10.0.0.9", 0, 3), peer(8, "", "10.0.0.8", 0, 1)};
             l.ended = true;
             l.hosting = true;
         },
         "Multiplayer Lobby - Declined",
         "Nobody accepted. Nothing has been started on any machine - ask again, or pick a different one.",
         {{"Ask Ann", "Said no last time", false, 1},
          {"Ask 10.0.0.8", "10.0.0.8", false, 1},
          {"Leave It", "Back to playing on this machine", false, 5},
          logs_none,
          stop}},
        {"declined beside another version",
         [](lan_lobby& l) {
             l.peer_list = {peer(7, "Ann", "10.0.0.9", 0, 3)};
             l.ended = true;
             l.hosting = true;
             l.other_version = true;
         },
         "Multiplayer Lobby - Declined",
         "Nobody accepted. Nothing has been started on any machine - ask again, or pick a different one. A VELK of "
         "another version is on this network too: it is not listed here. Install the same version of VELK on every "
         "computer to play together.",
         {{"Ask Ann", "Said no last time", false, 1}, {"Leave It", "Back to playing on this machine", false, 5}, logs_none,
          stop}},
        {"declined, one since in a game",
         [](lan_lobby& l) {
             // A refusal and a busy state can meet in one peer. Ann keeps the refusal as her
             // detail, but ready value 1 still dims the row; the other peer has no refusal to
             // show, so its detail gives the reason it is dimmed.
             l.peer_list = {peer(7, "Ann", "10.0.0.9", 1, 3), peer(8, "", "10.0.0.8", 3, 0)};
             l.ended = true;
             l.hosting = true;
         },
         "Multiplayer Lobby - Declined",
         "Nobody accepted. Nothing has been started on any machine - ask again, or pick a different one.",
         {{"Ask Ann", "Said no last time", true, 1},
          {"Ask 10.0.0.8", "In another host's lobby", true, 1},
          {"Leave It", "Back to playing on this machine", false, 5},
          logs_none,
          stop}},
        {"host asking a machine that went into a game or another host's lobby",
         [](lan_lobby& l) {
             l.peer_list = {peer(1, "A", "10.0.0.1", 0, 2, 2), peer(2, "B", "10.0.0.2", 1, 0, 0),
                            peer(3, "C", "10.0.0.3", 3, 0, 0)};
             // Both were asked by this host, yet their ready values 1 and 3 decide the text: a
             // machine that has gone elsewhere must not read as one whose answer is still awaited.
             l.peer_list[1].asked = l.peer_list[2].asked = true;
             l.hosting = true;
             l.player = 1;
             // Two machines in the session are what bring up the three play styles and change the
             // note from waiting to choosing.
             l.machines = 2;
         },
         "Multiplayer Lobby - You Are The Host",
         "2 machines are in. Choose how to play and they all start together - or wait for more to accept.",
         {{"A", "In as Player 2", true, 0},
          {"B", "In a game", true, 0},
          {"C", "In another host's lobby", true, 0},
          {"Take Turns", "A full screen on each computer", false, 7},
          {"Play Together", "Both players at the same time", false, 8},
          {"Arcade System Link", "The original cabinet network, up to 8", false, 9},
          {"Withdraw", "Cancel and start over", false, 5},
          logs_none,
          stop}},
        {"host of two",
         [](lan_lobby& l) {
             // Runs through the answers a host can see. Invite 2 with a player number is a guest
             // in place; 2 with player 0 accepted after the places ran out; 3 declined; 1 with a
             // player number is still being waited for; 0 was not asked.
             l.peer_list = {peer(1, "A", "10.0.0.1", 0, 2, 2), peer(2, "B", "10.0.0.2", 0, 2, 0),
                            peer(3, "C", "10.0.0.3", 0, 3, 0), peer(4, "D", "10.0.0.4", 0, 1, 3),
                            peer(5, "E", "10.0.0.5", 0, 0, 0)};
             l.hosting = true;
             l.player = 1;
             l.machines = 2;
         },
         "Multiplayer Lobby - You Are The Host",
         "2 machines are in. Choose how to play and they all start together - or wait for more to accept.",
         {{"A", "In as Player 2", true, 0},
          {"B", "Accepted - no place left", true, 0},
          {"C", "Declined", true, 0},
          {"D", "Asked - no answer yet", true, 0},
          {"E", "Not asked", true, 0},
          {"Take Turns", "A full screen on each computer", false, 7},
          {"Play Together", "Both players at the same time", false, 8},
          {"Arcade System Link", "The original cabinet network, up to 8", false, 9},
          {"Withdraw", "Cancel and start over", false, 5},
          logs_none,
          stop}},
        {"host waiting",
         [](lan_lobby& l) {
             // The invitation byte is 1 but this host has not marked the peer as asked and it
             // holds no place, so the row says "Not asked". The byte by itself is not proof that
             // the question came from this machine.
             l.peer_list = {peer(1, "A", "10.0.0.1", 0, 1, 0)};
             l.hosting = true;
             l.machines = 1;
         },
         "Multiplayer Lobby - You Are The Host",
         "Waiting for an answer. The invitation is on their screens now; somebody there has to allow it.",
         {{"A", "Not asked", true, 0}, {"Withdraw", "Cancel and start over", false, 5}, logs_none, stop}},
        {"host waiting on the machine it asked",
         [](lan_lobby& l) {
             l.peer_list = {peer(1, "A", "10.0.0.1", 0, 0, 0), peer(2, "B", "10.0.0.2", 0, 0, 0)};
             // The counterpart of the case above: the asked mark is enough for "Asked - no answer
             // yet" even though the peer's own invitation byte is still 0.
             l.peer_list[0].asked = true;
             l.hosting = true;
             l.machines = 1;
         },
         "Multiplayer Lobby - You Are The Host",
         "Waiting for an answer. The invitation is on their screens now; somebody there has to allow it.",
         {{"A", "Asked - no answer yet", true, 0},
          {"B", "Not asked", true, 0},
          {"Withdraw", "Cancel and start over", false, 5},
          logs_none,
          stop}},
        {"guest",
         [](lan_lobby& l) {
             l.peer_list = {peer(1, "A", "10.0.0.1")};
             // A player number without hosting makes this the guest's page. The number goes into
             // both the title and the note, here "Player 2 of 2".
             l.player = 2;
             l.machines = 2;
         },
         "Multiplayer Lobby - Player 2",
         "In the game as Player 2 of 2. The host is choosing what everyone plays; this machine starts it "
         "automatically.",
         {{"Waiting", "The host is choosing the game", true, 0},
          {"Leave", "Drop out of the game", false, 5},
          logs_none,
          stop}},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.name);
        lan_lobby lobby;
        c.setup(lobby);
        // No online client is passed, so the Internet Play row stays out of this whole table; it
        // has a test of its own below.
        const network_play_page_content page = network_play_page(lobby, nullptr);
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.note, c.note);
        EXPECT_EQ(rows_of(page), c.rows);
        // Fatal on mismatch, because the loop below indexes peer_ids by row.
        ASSERT_EQ(page.peer_ids.size(), page.rows.size());
        // Checks which peer each row would act on. Allow carries the inviter's id, Deny relies on
        // the page's list of inviters, and the remaining rows must carry 0 so that no stale peer
        // can be acted on. Ask rows are left out here and tested separately.
        for (std::size_t i = 0; i < page.rows.size(); ++i)
            if (page.actions[i] == lobby_action::allow) {
                EXPECT_EQ(page.peer_ids[i], lobby.pending->id);  // the answer is for the inviter shown
            } else if (page.actions[i] == lobby_action::deny) {
                EXPECT_EQ(page.inviters, std::vector<std::uint64_t>{lobby.pending->id});
            } else if (page.actions[i] != lobby_action::ask_one) {
                EXPECT_EQ(page.peer_ids[i], 0u);
            }
    }
}

// Two hosts ask: each has its Allow row naming the host it joins, and the note names both; Deny answers both.
TEST(NetworkPlayPage, EveryHostThatAsksHasAnAllowRowNamingWhomItJoins)
{
    // The peers hold ids 7 and 8 while their rows are 0 and 1, so a page that confused a row index
    // with a peer id would fail the id checks at the end.
    lan_lobby lobby;
    lobby.peer_list = {peer(7, "Ann", "10.0.0.9", 0, 1), peer(8, "", "10.0.0.8", 0, 1)};
    lobby.asking = lobby.peer_list;
    // The single pending invitation is the first of those asking, while the page has to draw its
    // rows from the full list; using pending alone would lose the second host.
    lobby.pending = lobby.asking.front();
    const network_play_page_content page = network_play_page(lobby, nullptr);
    EXPECT_EQ(page.title, "Multiplayer Lobby - Invitation");
    EXPECT_EQ(page.note, "Ann (10.0.0.9) and 10.0.0.8 (10.0.0.8) want to start a multiplayer game. Allowing one puts "
                         "this machine in that one's game; they choose what everyone plays.");
    EXPECT_EQ(rows_of(page), (std::vector<row_text>{{"Allow", "Join Ann's game", false, 3},
                                                    {"Allow", "Join 10.0.0.8's game", false, 3},
                                                    {"Deny", "Stay on this machine", false, 4},
                                                    logs_none,
                                                    stop}));
    ASSERT_EQ(page.peer_ids.size(), page.rows.size());
    EXPECT_EQ(page.peer_ids[0], 7u);
    EXPECT_EQ(page.peer_ids[1], 8u);
    EXPECT_EQ(page.inviters, (std::vector<std::uint64_t>{7, 8}));
}

TEST(NetworkPlayPage, AskRowsRememberTheirPeer)
{
    lan_lobby lobby;
    // Ids far from the row numbers 0 and 1, so the test cannot pass by returning the index.
    lobby.peer_list = {peer(41, "A", "10.0.0.1"), peer(42, "B", "10.0.0.2")};
    const auto page = network_play_page(lobby, nullptr);
    EXPECT_EQ(page.peer_ids[0], 41u);
    EXPECT_EQ(page.peer_ids[1], 42u);
}

// Two real lobbies on one computer (a network of their own) whose players press Ask Everyone at once: one page
// shows the host waiting on the machine it asked, the other the invitation, not two hosts each waiting on a
// machine it calls not asked.
TEST(NetworkPlayPage, TwoMachinesAskingEachOtherAtOnceShowOneHostAndOneInvitation)
{
    // Needs the right to create a separate network, which not every test machine grants; the
    // reason given by why() then becomes the skip message instead of a failure.
    lobby_kit::far_network network;
    if (!network.why().empty()) GTEST_SKIP() << network.why();
    std::unique_ptr<multiplayer_lobby> a, b;
    // Both lobbies are constructed inside the callback so that they open in the separate network.
    // Its loopback interface has to be brought up first, as it starts out down.
    network.on_thread([&] {
        lobby_kit::scoped_env named("VELK_MACHINE_NAME", "Hall A");
        // An empty result counts as success here. Otherwise neither lobby is created and the null
        // check after the callback skips the test.
        if (lobby_kit::run_command("ip link set lo up").empty()) {
            a = std::make_unique<multiplayer_lobby>();
            // Waiting for A's port fixes the order of binding, and the name in the environment is
            // changed after that. Both lobbies share one process environment, so each must be
            // built while the variable holds its own name.
            lobby_kit::eventually([&] { return a->bound_port() != 0; }, lobby_kit::a_minute_ms);  // A binds first
            ::setenv("VELK_MACHINE_NAME", "Hall B", 1);
            b = std::make_unique<multiplayer_lobby>();
        }
    });
    if (!a) GTEST_SKIP() << "no loopback in a network of its own";
    a->set_network_play(true);
    b->set_network_play(true);
    // Each side must list the other before anyone asks; asking everyone with an empty list would
    // leave no crossed invitations to settle.
    ASSERT_TRUE(lobby_kit::eventually([&] { return a->peers().size() == 1 && b->peers().size() == 1; },
                                      lobby_kit::a_minute_ms));
    a->invite_all();
    b->invite_all();
    // When both ask at once, the lower peer id ends up as host. The ids are not fixed by the test,
    // so the expected names follow the comparison: if B has the lower id, the host page belongs to
    // Hall B and must list Hall A.
    const bool a_hosts = a->peer_id() < b->peer_id();
    const auto host_view = make_lobby_view(a_hosts ? *a : *b), guest_view = make_lobby_view(a_hosts ? *b : *a);
    const std::string host_name = a_hosts ? "Hall A" : "Hall B", guest_name = a_hosts ? "Hall B" : "Hall A";
    // Builds both pages afresh on each poll and accepts them just when host and guest agree in the
    // same pass. The check for empty rows comes before the first row is read, since a page may
    // still be changing.
    const auto pages_settled = [&] {
        const auto host = network_play_page(*host_view, nullptr), guest = network_play_page(*guest_view, nullptr);
        return host.title == "Multiplayer Lobby - You Are The Host" && !host.rows.empty() &&
               host.rows[0].label == guest_name && host.rows[0].detail == "Asked - no answer yet" &&
               guest.title == "Multiplayer Lobby - Invitation";
    };
    // Not fatal, so after a timeout the checks below still run and print what the two pages really
    // showed.
    EXPECT_TRUE(lobby_kit::eventually(pages_settled, lobby_kit::a_minute_ms));
    const auto host = network_play_page(*host_view, nullptr), guest = network_play_page(*guest_view, nullptr);
    EXPECT_EQ(host.note, "Waiting for an answer. The invitation is on their screens now; somebody there has to allow it.");
    ASSERT_FALSE(host.rows.empty());
    EXPECT_EQ(host.rows[0].detail, "Asked - no answer yet");
    EXPECT_EQ(guest.title, "Multiplayer Lobby - Invitation");
    ASSERT_FALSE(guest.rows.empty());
    EXPECT_EQ(guest.rows[0].detail, "Join " + host_name + "'s game");
    a.reset();
    b.reset();
}

TEST(NetworkPlayPage, InternetPlayOnlyWhileOnlineIsConfigured)
{
    lan_lobby lobby;
    online_client online;
    // A client state and the detail its row should show.
    struct internet_case {
        bool configured;
        online_state state;
        std::string code;
        std::string detail;  // empty: no row
    };
    // State 1 shows the general text although a code is present, and state 4 without a code
    // reports being signed in. State 5 shows the code, with its control byte replaced by a
    // question mark. The first case has state 4 too, but nothing is configured and the row is
    // absent.
    const std::vector<internet_case> cases = {
        {false, 4, "", ""},
        {true, 1, "ABCD", "Play machines on other networks"},
        {true, 4, "", "Signed in - no lobby yet"},
        {true, 5, "AB\x02", "In lobby AB?"},
    };
    for (const internet_case& c : cases) {
        online.configured = c.configured;
        online.current = c.state;
        online.code = c.code;
        const auto rows = rows_of(network_play_page(lobby, &online));
        if (c.detail.empty()) {
            // Three rows are the idle page: the search row, Machine Logs and Stop Looking. With
            // online play configured the new row goes in at index 1, pushing Machine Logs to index
            // 2.
            EXPECT_EQ(rows.size(), 3u);
            continue;
        }
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[1], (row_text{"Internet Play", c.detail, false, 11}));
        EXPECT_EQ(rows[2], logs_none);
    }
    EXPECT_EQ(network_play_page(lobby, nullptr).rows.size(), 3u);
}

TEST(LobbyPeerDigest, HoldsEveryFieldEitherListShowsAndNothingElse)
{
    lan_lobby lobby;
    // One named peer and one without a name, because the digest takes the name where there is one
    // and the address where there is not.
    lobby.peer_list = {peer(1, "A", "10.0.0.1", 0, 1, 2), peer(2, "", "1.2.3.4")};
    lobby.peer_list[0].has_logs = true;
    const lobby_peer_digest built = make_lobby_peer_digest(lobby);
    // Peers follow one another without a separator. The first reads as name A, player 2, invite 1,
    // ready 0, then L for relayed lines and a dash for a mark not set; the second reads as its
    // address, three zeros and two dashes.
    EXPECT_EQ(built.peers, "A210L-1.2.3.4000--");
    EXPECT_FALSE(lobby_peer_digest_changed(lobby, built));

    // Each entry alters one thing that a page shows and must therefore trigger a rebuild. Some
    // change a peer, others the session around it, such as hosting or the machine count, so
    // comparing the peer text alone would not be enough.
    const std::vector<std::pair<const char*, std::function<void(lan_lobby&)>>> changes = {
        {"name", [](lan_lobby& l) { l.peer_list[0].name = "B"; }},
        {"address of a nameless peer", [](lan_lobby& l) { l.peer_list[1].address_text = "1.2.3.5"; }},
        {"player number", [](lan_lobby& l) { l.peer_list[0].player_number = 3; }},
        {"invitation byte", [](lan_lobby& l) { l.peer_list[1].invite = 2; }},
        {"in a game", [](lan_lobby& l) { l.peer_list[0].ready = 1; }},
        {"not taking invitations", [](lan_lobby& l) { l.peer_list[1].ready = 2; }},
        {"relayed lines", [](lan_lobby& l) { l.peer_list[1].has_logs = true; }},
        {"asked by this host", [](lan_lobby& l) { l.peer_list[1].asked = true; }},
        {"a peer gone", [](lan_lobby& l) { l.peer_list.pop_back(); }},
        {"search exhausted", [](lan_lobby& l) { l.exhausted = true; }},
        {"another version heard", [](lan_lobby& l) { l.other_version = true; }},
        {"game received", [](lan_lobby& l) { l.launch_game = "gng"; }},
        {"machine count", [](lan_lobby& l) { l.machines = 2; }},
        {"own player number", [](lan_lobby& l) { l.player = 1; }},
        {"hosting", [](lan_lobby& l) { l.hosting = true; }},
        // This machine's own no to one host moves no peer's bytes, yet takes its invitation off the page.
        {"the hosts that ask", [](lan_lobby& l) { l.pending = l.peer_list[0]; }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A new copy for each change, so that an earlier change cannot hide one the digest fails
        // to notice.
        lan_lobby changed = lobby;
        change(changed);
        EXPECT_TRUE(lobby_peer_digest_changed(changed, built));
    }
    lan_lobby same = lobby;
    same.peer_list[0].address_text = "10.9.9.9";  // shown by name, so not part of it
    // A value that appears on neither list. If it took part in the digest, the page would be
    // rebuilt whenever it moved, with nothing different to see.
    same.peer_list[0].rtt_ms = 40;
    EXPECT_FALSE(lobby_peer_digest_changed(same, built));
}

TEST(MachineLogTiles, DimTheMachinesWithoutLines)
{
    // Tiles keep the order of the peers. The first has a name and relayed lines; the second has
    // neither, so its address serves as the label and again at the start of the detail.
    std::vector<lobby_peer> peers = {peer(1, "Hall 2", "10.0.0.2"), peer(2, "", "127.0.0.2")};
    peers[0].has_logs = true;
    const auto tiles = machine_log_tiles(peers);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].label, "Hall 2");
    EXPECT_EQ(tiles[0].detail, "10.0.0.2");
    EXPECT_FALSE(tiles[0].dimmed);
    EXPECT_EQ(tiles[1].label, "127.0.0.2");
    EXPECT_EQ(tiles[1].detail, "127.0.0.2 - nothing yet");
    EXPECT_TRUE(tiles[1].dimmed);
    EXPECT_EQ(tiles[1].kind, 12);
}

// Runs the real Network Play window over a scripted lobby. SetUp writes a small library of
// archives, the plan or a queued script supplies the keys as screens appear, and a test then
// checks the requests in the lobby's log and the launch request returned by run().
class NetworkPlayScreen : public PlannedScreens {
protected:
    void SetUp() override
    {
        PlannedScreens::SetUp();
        const auto roms = home.root() / "roms";
        std::filesystem::create_directories(roms);
        // The library follows the order of game_archives, not of the wanted names. All four
        // entries carry the same board_type, so the play-style lists that tell daytona from
        // phoenix cannot be relying on it.
        for (const auto& game : library_fixture::game_archives())
            for (const char* wanted : {"phoenix", "gng", "vcop", "daytona"})
                if (game.short_name == wanted) {
                    const auto path = roms / (game.short_name + ".zip");
                    rom_fixture::write_zip(path, game.members);
                    library.push_back({path.string(), game.short_name + "  [ready]", board_type::phoenix, ""});
                    paths[game.short_name] = path.string();
                }
        // Cabinet cards are noted with the requests posted before them, and drive no plan.
        on_frame = [this](const launcher_screen_record& r) {
            // Ordinary screens go to the planner. A card must not reach it, or it would be matched
            // against steps meant for the screens around it.
            if (r.screen != "show_card") return drive(r);
            // A card is drawn over several frames; a repeated title is ignored, so the log is
            // copied on the card's first frame. Requests posted later in the card's life are
            // therefore missing from the copy, which is what lets a test prove the order.
            if (cards.empty() || cards.back() != r.title) cards.push_back(r.title), log_at_card = lobby.log;
        };
    }

    // Opens the screen once and returns what it decided: a request when a game is to start, or
    // nothing when the player left. Passing with_lobby as false gives both contexts a null lobby,
    // the case of a launcher without discovery.
    std::optional<launch_request> run(online_view* online = nullptr, bool with_lobby = true)
    {
        lobby_start_context start{online, with_lobby ? &lobby : nullptr, *menu, library, 0, {}};
        network_play_context context{with_lobby ? &lobby : nullptr, online, *menu, library, start, browser};
        return show_network_play(context);
    }

    // The screens in the order shown; one entry for consecutive frames of the same screen.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& r : shown)
            if (out.empty() || out.back() != r.title) out.push_back(r.title);
        return out;
    }

    // Declared before the members that hold paths into it, so it is destroyed after them.
    rom_fixture::temp_home home;
    std::vector<rom_choice> library;
    std::map<std::string, std::string> paths;
    lan_lobby lobby;
    library_browser browser;
    std::vector<std::string> cards;
    std::vector<std::string> log_at_card;
};

TEST_F(NetworkPlayScreen, NoLobbyGivesAMessageAndTheOffDialogTurnsItOnEvenWhenTheSaveFails)
{
    // Filled in while the message is on the screen, since the frame has to be read before the
    // window moves on, and checked after the run.
    int button_bar = 0;
    when("Multiplayer Lobby", {key(SDL_SCANCODE_RETURN)}, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.screen, "show_message");
        EXPECT_EQ(r.prompt, "Automatic multiplayer discovery is available when VELK is opened without a ROM on the "
                            "command line.");
        const auto frame = read_launcher_frame();
        // Byte offset of the pixel at x 31, y 637 in a frame 1280 wide with four bytes a pixel:
        // (815360 + 31) * 4 = 3261564. The colour found there is then counted over the whole
        // frame, and more than 36600 matching pixels means a bar was drawn rather than a few stray
        // dots.
        const std::size_t corner = (637u * 1280u + 31u) * 4u;
        button_bar = count_colour(frame, {frame[corner], frame[corner + 1], frame[corner + 2]});
    });
    EXPECT_FALSE(run(nullptr, false).has_value());
    // An empty plan means that the expected screens all appeared; without this check a screen that
    // was skipped would go unnoticed.
    EXPECT_TRUE(plan.empty());
    EXPECT_GT(button_bar, 1220 * 30) << "the message's button bar";

    // Turn It On is selected at first, so one step right is needed to reach Leave It Off.
    when("Network Play is off", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    EXPECT_FALSE(run().has_value());
    EXPECT_TRUE(lobby.log.empty()) << "Leave It Off changes nothing";
    EXPECT_FALSE(std::filesystem::exists(settings_path()));

    // The next run opens on the same dialog the last one ended with; forgetting the last screen
    // lets it count as newly shown, so its planned keys are sent.
    last_signature.clear();
    when("Network Play is off", {key(SDL_SCANCODE_RETURN)}, [](const launcher_screen_record& r) {
        EXPECT_EQ(r.rows, (std::vector<std::string>{"Turn It On", "Leave It Off"}));
    });
    EXPECT_FALSE(run().has_value());
    // Read back from the file, which shows that the choice was saved and not just passed to the
    // lobby.
    EXPECT_TRUE(load_settings().network_play);
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"set_network_play 1", "set_installed_games 4"}));

    // settings.ini is a folder now, so the save fails; this run is switched on all the same.
    std::filesystem::remove(settings_path());
    // The file has to be removed first, as a folder cannot be created over it. The folder inside
    // keeps settings.ini from being empty, and std::filesystem::remove refuses a folder that is
    // not empty.
    std::filesystem::create_directories(settings_path() / "x");
    // The lobby was switched on by the run before; it must read as off again for the dialog to
    // appear.
    lobby.network_play = false;
    lobby.log.clear();
    last_signature.clear();
    when("Network Play is off", {key(SDL_SCANCODE_RETURN)});
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"set_network_play 1", "set_installed_games 4"}));
    EXPECT_TRUE(plan.empty());
}

TEST_F(NetworkPlayScreen, RebuildsWithoutAKeyAndTogglesDoNotDisturb)
{
    lobby.network_play = true;
    lobby.exhausted = true;
    int still_searching = 0, machine_logs = 0;
    // No key is planned here. The callback adds a peer to the lobby while the page is up, and the
    // changed digest alone has to replace the page with the one that lists it.
    when("Multiplayer Lobby - Looking For Machines", {}, [&](const launcher_screen_record&) {
        still_searching = count_colour(read_launcher_frame(), {20, 39, 48});
        machine_logs = count_colour(read_launcher_frame(), {48, 26, 22});
        lobby.peer_list = {peer(7, "Hall 2", "10.0.0.2")};
    });
    // The last argument names a row the page must show. It tells apart the successive pages that
    // all have the title Multiplayer Lobby.
    when("Multiplayer Lobby", {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)}, {}, "Do Not Disturb");
    // Return without moving: the rebuilt page must have kept the selection on the toggle, or this
    // press would land on the Ask row.
    when("Multiplayer Lobby", {key(SDL_SCANCODE_RETURN)}, {}, "Accept Invitations");
    when("Multiplayer Lobby", {}, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.selected, 1);
        // Renaming the peer is the second change made without a key; the next step waits for the
        // row to carry the new name.
        lobby.peer_list[0].name = "Hall 3";
    }, "Do Not Disturb");
    when("Multiplayer Lobby", {key(SDL_SCANCODE_ESCAPE)}, {}, "Ask Hall 3");
    EXPECT_FALSE(run().has_value());
    EXPECT_TRUE(plan.empty());
    EXPECT_GT(still_searching, 1000) << "the dimmed tile is filled at half its label colour";
    EXPECT_GT(machine_logs, 1000);
    // The two toggles come first and cancel each other out. Leaving with Escape adds
    // reset_session, so a player who walks away does not stay in a session.
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"set_ready 2", "set_ready 0", "reset_session"}));
}

// The keys to press in a given lobby state and the complete list of requests they must produce, in
// order.
struct action_case {
    const char* name;
    std::function<void(lan_lobby&)> setup;
    std::vector<step> keys;
    std::vector<std::string> log;
};

TEST_F(NetworkPlayScreen, EachRowPostsItsRequest)
{
    const auto escape = key(SDL_SCANCODE_ESCAPE);
    const auto enter = key(SDL_SCANCODE_RETURN);
    const auto right = key(SDL_SCANCODE_RIGHT);
    const auto invited = [](lan_lobby& l) {
        l.peer_list = {peer(7, "Ann", "10.0.0.9")};
        l.pending = l.peer_list[0];
    };
    // Gives the rows Allow Ann, Allow Ben and Deny. One step right therefore answers host 8, and
    // two steps reach Deny, which has to refuse both.
    const auto two_ask = [](lan_lobby& l) {
        l.peer_list = {peer(7, "Ann", "10.0.0.9", 0, 1), peer(8, "Ben", "10.0.0.8", 0, 1)};
        l.asking = l.peer_list;
        l.pending = l.peer_list[0];
    };
    const auto guest = [](lan_lobby& l) {
        l.peer_list = {peer(7, "Ann", "10.0.0.9")};
        l.player = 2;
        l.machines = 2;
    };
    // Key counts follow the page's row order. With two free machines the rows are two Ask rows, Do
    // Not Disturb and Ask Everyone, hence three steps right. A guest's Leave posts its own
    // reset_session, and the Escape that closes the lobby adds another. Stop Looking closes the
    // screen by itself, so that case needs no Escape.
    const std::vector<action_case> cases = {
        {"allow", invited, {enter, escape}, {"answer true from 7", "reset_session"}},
        {"deny", invited, {right, enter, escape}, {"answer false from 7", "reset_session"}},
        {"allow the second of two", two_ask, {right, enter, escape}, {"answer true from 8", "reset_session"}},
        {"deny two", two_ask, {right, right, enter, escape}, {"answer false from 7", "answer false from 8", "reset_session"}},
        {"back from the guest's place", guest, {escape}, {"reset_session"}},
        {"leave", guest, {right, enter, escape}, {"clear_session_ended", "reset_session", "reset_session"}},
        {"ask again",
         [](lan_lobby& l) {
             // A declined session has to be cleared before the new invitation is posted, and the
             // expected log fixes that order.
             l.peer_list = {peer(7, "Ann", "10.0.0.9", 0, 3)};
             l.ended = true;
         },
         {enter, escape},
         {"clear_session_ended", "invite 7", "reset_session"}},
        {"ask everyone",
         [](lan_lobby& l) { l.peer_list = {peer(7, "A", "10.0.0.1"), peer(8, "B", "10.0.0.2")}; },
         {right, right, right, enter, escape},
         {"invite_all", "reset_session"}},
        {"a dimmed row does nothing", [](lan_lobby&) {}, {enter, escape}, {"reset_session"}},
        {"stop looking", [](lan_lobby& l) { l.peer_list = {peer(7, "A", "10.0.0.1")}; },
         {key(SDL_SCANCODE_END), enter},
         {"reset_session", "set_network_play 0"}},
    };
    emulator_settings on;
    on.network_play = true;
    for (const action_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved again for each case, because Stop Looking writes the setting as off and would
        // otherwise affect a case added after it.
        ASSERT_TRUE(save_settings(on));
        // Replaces the whole lobby, which also clears the log and any answer hook left from the
        // case before.
        lobby = lan_lobby{};
        lobby.network_play = true;
        c.setup(lobby);
        // Pressed once the first page is on the screen: the Invitation page takes no earlier press.
        bool pressed = false;
        // Takes the place of the fixture's frame handler, so no plan is used in this test. The
        // keys are queued once, on the first frame, and the later pages receive what is left of
        // them.
        on_frame = [&](const launcher_screen_record&) {
            if (!std::exchange(pressed, true)) script(c.keys);
        };
        EXPECT_FALSE(run().has_value());
        EXPECT_EQ(lobby.log, c.log);
        // Just the Stop Looking case ends its log with set_network_play 0; in the others the
        // stored setting must still be on.
        EXPECT_EQ(load_settings().network_play, c.log.back() != "set_network_play 0");
    }
}

// The player presses Return on Ask Everyone just as another machine's invitation arrives and rebuilds the page:
// the press asks everyone, as pressed, and the Invitation page that follows waits for a press of its own.
TEST_F(NetworkPlayScreen, AReturnOnAskEveryoneAsAnInvitationArrivesAsksEveryoneAndAnswersNothing)
{
    lobby.network_play = true;
    lobby.peer_list = {peer(7, "A", "10.0.0.1"), peer(8, "B", "10.0.0.2")};
    bool arrived = false, escaped = false;
    on_frame = [&](const launcher_screen_record& r) {
        // Index 3 is Ask Everyone, after two Ask rows and Do Not Disturb. The handler waits until
        // the three steps right have taken effect.
        if (!arrived && r.title == "Multiplayer Lobby" && r.selected == 3) {
            // A's invitation lands between the press and the menu's look at its queue.
            arrived = true;
            lobby.pending = lobby.peer_list[0];
            lobby.peer_list[0].invite = 1;
            script({key(SDL_SCANCODE_RETURN)});
        } else if (arrived && !escaped) {
            // The first frame after the press sends Escape. Had the Return been carried over to
            // the Invitation page, the log would also hold an answer to host 7.
            escaped = true;
            script({key(SDL_SCANCODE_ESCAPE)});
        }
    };
    // Queued before the window opens; these presses just move the selection, and the Return is
    // left to the frame handler.
    script({key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RIGHT)});
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"invite_all", "reset_session"}));
}

TEST_F(NetworkPlayScreen, AllowedGuestStartsTheHostsGameWithoutAKey)
{
    lobby.network_play = true;
    lobby.peer_list = {peer(7, "Ann", "10.0.0.9")};
    lobby.pending = lobby.peer_list[0];
    // Stands in for the host letting this machine in. The page then has to turn from the
    // invitation into the guest's view by itself.
    lobby.on_answer = [this](bool) {
        lobby.player = 2;
        lobby.machines = 3;
    };
    when("Multiplayer Lobby - Invitation", {key(SDL_SCANCODE_RETURN)});
    when("Multiplayer Lobby - Player 2", {}, [&](const launcher_screen_record& r) {
        EXPECT_EQ(r.prompt, "In the game as Player 2 of 3. The host is choosing what everyone plays; this machine "
                            "starts it automatically.");
        // The host's choice arrives while the guest page is up. No key is planned after it, so
        // run() can return only if the screen notices the game and starts it.
        lobby.launch_game = "gng";
    });
    const auto request = run();
    EXPECT_TRUE(plan.empty());
    // The fourth value is this machine's player number, 2, and the last is the number of machines,
    // 3. The host tests below have 1 in the fourth place for the same reason.
    expect_request(request, {1, paths["gng"], 1, 2, 0, 0, 1, {}, 3});
    // No reset_session follows, since starting the game must keep the session that leaving the
    // lobby would end.
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"answer true from 7"}));
}

// Starts from a host whose one guest has accepted as Player 2. The number of machines is left for
// each test to set, because the play-style rows depend on it.
class HostGameList : public NetworkPlayScreen {
protected:
    void SetUp() override
    {
        NetworkPlayScreen::SetUp();
        lobby.network_play = true;
        lobby.hosting = true;
        lobby.player = 1;
        lobby.peer_list = {peer(7, "A", "10.0.0.1", 0, 2, 2)};
    }
    // n tiles to the right, then pick.
    static std::vector<step> rights(int n)
    {
        // Builds n steps right followed by Return, so rights(2) is Right, Right, Return. Peer rows
        // come first on the host page and are counted too: with one guest Take Turns is at 1, Play
        // Together at 2 and Arcade System Link at 3, and a second guest moves each down by one.
        std::vector<step> keys(static_cast<std::size_t>(n), key(SDL_SCANCODE_RIGHT));
        keys.push_back(key(SDL_SCANCODE_RETURN));
        return keys;
    }
};

TEST_F(HostGameList, SystemLinkPicksForTheSessionTakeTurnsForTwoAndTheChoiceComesBeforeTheCard)
{
    lobby.machines = 3;
    lobby.peer_list.push_back(peer(8, "B", "10.0.0.2", 0, 2, 3));
    // Leaves out gng, which is installed here but not on every machine, so it must drop out of the
    // Take Turns list further down.
    lobby.everywhere = {"daytona", "phoenix", "vcop"};
    when("Multiplayer Lobby - You Are The Host", rights(4));  // two peer rows, Take Turns, Play Together
    when("Arcade System Link", {key(SDL_SCANCODE_RETURN)}, [](const launcher_screen_record& r) {
        EXPECT_EQ(r.prompt, "Choose once here. The other machines start the same game automatically.");
        EXPECT_EQ(r.rows, (std::vector<std::string>{"daytona"}));
    });
    const auto request = run();
    EXPECT_TRUE(plan.empty());
    expect_request(request, {1, paths["daytona"], 1, 1, 0, 0, 1, {}, 3});
    EXPECT_EQ(cards, (std::vector<std::string>{"daytona"}));
    EXPECT_EQ(log_at_card, (std::vector<std::string>{"choose_game daytona 3"})) << "the choice is made before the card";
    // One question for a library of four games: the style is checked first, and the lobby is asked
    // just about the game that fits.
    EXPECT_EQ(lobby.asked_counts, (std::vector<int>{3}));

    // Takes the second guest off the page but leaves machines at 3. The counts of 2 expected below
    // must therefore come from the style that was picked, not from the size of the session.
    lobby.peer_list.pop_back();
    lobby.log.clear();
    lobby.asked_counts.clear();
    last_signature.clear();
    when("Multiplayer Lobby - You Are The Host", rights(1));
    when("Take Turns", {key(SDL_SCANCODE_RETURN)}, [](const launcher_screen_record& r) {
        EXPECT_EQ(r.rows, (std::vector<std::string>{"phoenix"})) << "gng is missing somewhere";
    });
    expect_request(run(), {1, paths["phoenix"], 1, 1, 0, 0, 1, {}, 2});
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"choose_game phoenix 2"}));
    // Two questions, for the two Take Turns games in the library: phoenix passes and gng does not.
    EXPECT_EQ(lobby.asked_counts, (std::vector<int>{2, 2})) << "for two machines in a session of three";
}

TEST_F(HostGameList, AStyleNobodyHasSaysSoAndTheListLeavesWhenNoLongerPlayerOne)
{
    lobby.machines = 2;
    // Phoenix suits Take Turns but not Play Together, so one style has a game to offer and the
    // other has none.
    lobby.everywhere = {"phoenix"};
    when("Multiplayer Lobby - You Are The Host", rights(2));
    when("Play Together", {key(SDL_SCANCODE_RETURN)}, [](const launcher_screen_record& r) {
        EXPECT_EQ(r.screen, "show_message");
        EXPECT_EQ(r.prompt, "No game of this style is installed on every machine. Try the other style, or check the "
                            "same game is present on each.");
        EXPECT_EQ(r.rows, (std::vector<std::string>{">  Back to the Lobby"}));
    });
    // Left reaches Take Turns from Play Together, so the lobby page must return from the message
    // with its earlier selection kept.
    when("Multiplayer Lobby - You Are The Host", {key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_RETURN)});
    // Losing the place of Player 1 while the list is open has to close it without a key, as the
    // choice of game belongs to the host.
    when("Take Turns", {}, [this](const launcher_screen_record&) { lobby.player = 2; });
    when("Multiplayer Lobby - You Are The Host", {key(SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(run().has_value());
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Multiplayer Lobby - You Are The Host", "Play Together",
                                                  "Multiplayer Lobby - You Are The Host", "Take Turns",
                                                  "Multiplayer Lobby - You Are The Host"}));
    // No choose_game entry: neither the empty style nor the abandoned list may post a choice.
    EXPECT_EQ(lobby.log, (std::vector<std::string>{"reset_session"}));
}

class MachineLogs : public NetworkPlayScreen {};

TEST_F(MachineLogs, NoMachineOneMachineAListAndTheLobbyRow)
{
    // Queued before the call because show_machine_logs runs until it is closed; this Return
    // dismisses the message.
    script({key(SDL_SCANCODE_RETURN)});
    show_machine_logs(*menu, lobby);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Machine Logs");
    EXPECT_EQ(shown[0].prompt, "No other machine is answering, so there is nothing being relayed to read.");

    shown.clear();
    last_signature.clear();
    // With a single machine there is nothing to choose from, so its log opens directly, even when
    // it has relayed nothing. Without a name the address appears twice in the title.
    lobby.peer_list = {peer(7, "", "127.0.0.2")};
    script({key(SDL_SCANCODE_RETURN)});
    show_machine_logs(*menu, lobby);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].screen, "show_message");
    EXPECT_EQ(shown[0].title, "Log from 127.0.0.2  (127.0.0.2)");
    EXPECT_EQ(shown[0].prompt,
              "Nothing received from this machine yet. Every machine relays its output continuously once they have "
              "found each other, so this fills in as they pair - and what a machine printed just before it stopped "
              "stays here.");

    shown.clear();
    last_signature.clear();
    lobby.peer_list = {peer(8, "", "10.0.0.8"), peer(9, "Hall 2", "10.0.0.2")};
    lobby.peer_list[1].has_logs = true;
    // The escape byte becomes a question mark while the printable characters after it remain, so
    // the line reads "link ?[31mdown". Each line gets a newline on the page, the last one
    // included.
    lobby.lines[9] = {"booted", "link \x1b[31mdown"};
    // Enter on the dimmed first tile does nothing; the second opens its page; Back returns to a fresh list.
    int dimmed_fill = 0;
    when("Machine Logs", {key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)},
         [&](const launcher_screen_record&) {
             // Whichever of the eight tile colours its label picks, halved.
             const std::array<std::array<std::uint8_t, 3>, 8> halved = {{{23, 37, 56}, {48, 26, 22}, {24, 42, 33},
                                                                         {42, 29, 48}, {52, 41, 18}, {20, 39, 48},
                                                                         {45, 22, 31}, {29, 33, 23}}};
             const auto frame = read_launcher_frame();
             // Keeps the largest count among the candidate colours, so the check does not depend
             // on which of them the label happens to select.
             for (const auto& colour : halved) dimmed_fill = std::max(dimmed_fill, count_colour(frame, colour));
         });
    when("Log from Hall 2  (10.0.0.2)", {key(SDL_SCANCODE_RETURN)}, [](const launcher_screen_record& r) {
        EXPECT_EQ(r.prompt, "booted\nlink ?[31mdown\n");
    });
    // Selection 0 shows that the list was built anew after the log page, as the tile opened before
    // was at index 1.
    when("Machine Logs", {key(SDL_SCANCODE_ESCAPE)}, [](const launcher_screen_record& r) { EXPECT_EQ(r.selected, 0); });
    show_machine_logs(*menu, lobby);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Machine Logs", "Log from Hall 2  (10.0.0.2)", "Machine Logs"}));
    EXPECT_GT(dimmed_fill, 1000) << "the machine without lines is a dimmed tile";

    // From the lobby's row, once something has been relayed.
    shown.clear();
    last_signature.clear();
    lobby.peer_list.clear();
    lobby.network_play = true;
    lobby.relayed = true;
    // Right moves from the dimmed search row to Machine Logs and Return opens it. With no peers
    // left that is the plain message, which the second Return closes, and Escape then leaves the
    // lobby.
    script({key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Multiplayer Lobby - Looking For Machines", "Machine Logs",
                                                  "Multiplayer Lobby - Looking For Machines"}));
}

}  // namespace
