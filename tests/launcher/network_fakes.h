/*
 * Stands in for the network in launcher tests, with two independent views that open no connection.
 * Readers return public fields that a test fills in, while the take_ calls hand a value out once
 * and empty its field. Commands append a line to the view's own log and, apart from answering an
 * invitation, change none of the values that the readers return. A test therefore plays the other
 * machines itself: after a command it sets the fields to the outcome it wants and lets the
 * launcher poll again.
 */
#pragma once
// Lobby and online views whose answers a test sets between polls; every request is logged as text.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/network_views.h"

// Fills the three fields that are passed in; any others keep the defaults of lobby_member.
inline lobby_member member(std::string name, std::string link, bool has_game)
{
    lobby_member m;
    m.name = std::move(name);
    m.link_state = std::move(link);
    m.has_game = has_game;
    return m;
}

// The fields are not tied to each other: setting hosting, for example, changes neither player nor
// machines, so a test must set a consistent group itself.
struct fake_lobby : lobby_view {
    bool found = false;
    bool network_play = false;
    std::vector<lobby_peer> peer_list;
    std::optional<lobby_peer> pending;
    std::vector<lobby_peer> asking;  // more hosts that ask, where there are several (pending is then the first)
    // While this holds a name, has_launch_game() is true; taking the name makes it false again.
    std::optional<std::string> launch_game;
    std::optional<multiplayer_lobby::left_out_notice> left_out_notice;
    std::int32_t player = 0;
    std::int32_t machines = 0;
    bool hosting = false;
    std::size_t remote = 0;
    // Answers any_peer_has_game() by itself; the entries of peer_list are not consulted.
    std::set<std::string> peer_games;
    std::vector<std::string> log;
    // The list of games is dropped and only the calls are counted, so a test can see how often the
    // launcher sends it.
    int installed_calls = 0;
    int rtt = 0;

    void set_installed_games(const std::vector<rom_choice>&) override { ++installed_calls; }
    bool found_machines() const override { return found; }
    bool network_play_enabled() const override { return network_play; }
    std::vector<lobby_peer> peers() const override { return peer_list; }
    std::optional<lobby_peer> invitation() const override { return pending; }
    std::vector<lobby_peer> invitations() const override
    {
        // A filled asking list wins over pending. When it is empty, the base class's own version
        // answers.
        if (!asking.empty()) return asking;
        return lobby_view::invitations();
    }
    void answer_invitation(bool accept, std::uint64_t inviter) override
    {
        // Denying host 7 logs "answer false from 7". An inviter of 0 means that none was named and
        // leaves the ending off, giving "answer false".
        log.push_back(std::string(accept ? "answer true" : "answer false") +
                      (inviter ? " from " + std::to_string(inviter) : ""));
        // Cleared whichever host was answered. With 7 and 9 in asking, denying 7 leaves 9 there
        // but pending empty, so a test that also reads invitation() must set it again.
        pending.reset();
        // Allowed, no other is shown; denied, that one's goes.
        if (accept) asking.clear();
        else std::erase_if(asking, [inviter](const lobby_peer& p) { return p.id == inviter; });
    }
    bool has_launch_game() const override { return launch_game.has_value(); }
    // The exchange returns the name and empties the field in one step, so a second call gets
    // nothing and a game cannot be launched twice.
    std::optional<std::string> take_launch_game() override { return std::exchange(launch_game, std::nullopt); }
    bool left_out() const override { return left_out_notice.has_value(); }
    std::optional<multiplayer_lobby::left_out_notice> take_left_out() override
    {
        return std::exchange(left_out_notice, std::nullopt);
    }
    bool is_host() const override { return hosting; }
    std::int32_t player_number() const override { return player; }
    std::int32_t machine_count() const override { return machines; }
    // Only logged: hosting, player and the other session fields keep their values until the test
    // changes them.
    void reset_session() override { log.push_back("reset_session"); }
    void invite_all() override { log.push_back("invite_all"); }
    std::size_t remote_peer_count() const override { return remote; }
    void choose_game(const std::string& name, int count) override
    {
        // Choosing gng for two is logged as "choose_game gng 2".
        log.push_back("choose_game " + name + " " + std::to_string(count));
    }
    int max_peer_rtt_ms() const override { return rtt; }
    bool any_peer_has_game(const std::string& name) const override { return peer_games.count(name) != 0; }
};

// Signing in, joining or leaving moves no state here; current, members and the rest stay as the
// test set them.
struct fake_online : online_view {
    online_state current = 1;
    // Nothing in this struct raises it. A test that changes a field and wants the change noticed
    // through the revision must raise it too.
    std::uint64_t rev = 0;
    std::string name, mail, status, code, game, game_name;
    std::int32_t places = 2;
    bool host = false, starting = false;
    std::vector<lobby_member> members;
    std::vector<lobby_summary> lobbies;
    std::vector<friend_record> friend_list;
    // Handed out once by take_lobby_invitation(), which leaves it empty.
    std::optional<lobby_summary> notice;
    std::vector<std::string> installed;
    std::vector<std::string> log;

    online_state state() const override { return current; }
    std::uint64_t revision() const override { return rev; }
    std::string display_name() const override { return name; }
    std::string email() const override { return mail; }
    std::string status_text() const override { return status; }
    std::string lobby_code() const override { return code; }
    std::string lobby_game() const override { return game; }
    std::string lobby_game_name() const override { return game_name; }
    std::int32_t lobby_places() const override { return places; }
    bool is_lobby_host() const override { return host; }
    bool lobby_starting() const override { return starting; }
    std::vector<lobby_member> lobby_members() const override { return members; }
    std::vector<lobby_summary> lobby_list() const override { return lobbies; }
    std::vector<friend_record> friends() const override { return friend_list; }
    std::optional<lobby_summary> take_lobby_invitation() override { return std::exchange(notice, std::nullopt); }
    // Keeps the latest list in place of the one before, without a log line.
    void set_installed_games(std::vector<std::string> games) override { installed = std::move(games); }
    void set_friends_screen_open(bool open) override { log.push_back(open ? "friends on" : "friends off"); }
    void host_lobby(bool open, std::string set, std::string title, std::int32_t n, std::string style) override
    {
        // to_string turns the bool into 1 or 0, so an open lobby for two starts with "host_lobby
        // 1" and has 2 before the style. An empty argument leaves two spaces in a row, which an
        // expected text must match.
        log.push_back("host_lobby " + std::to_string(open) + " " + set + " " + title + " " + std::to_string(n) + " " +
                      style);
    }
    void create_account(std::string who, std::string address, std::string password, bool stay) override
    {
        // Every argument is logged in call order, so a test can tell when two form fields were
        // swapped.
        log.push_back("create_account " + who + " " + address + " " + password + " " + std::to_string(stay));
    }
    void sign_in(std::string address, std::string password, bool stay) override
    {
        log.push_back("sign_in " + address + " " + password + " " + std::to_string(stay));
    }
    void sign_out() override { log.push_back("sign_out"); }
    void forget_machine() override { log.push_back("forget_machine"); }
    void join_lobby(std::string id) override { log.push_back("join_lobby " + id); }
    void leave_lobby() override { log.push_back("leave_lobby"); }
    void refresh_lobby_list() override { log.push_back("refresh_lobby_list"); }
    void start_lobby_game() override { log.push_back("start_lobby_game"); }
    void refresh_friends_now() override { log.push_back("refresh_friends_now"); }
    void ask_friend(std::string who) override { log.push_back("ask_friend " + who); }
    void answer_friend_request(std::string uid, bool accept) override
    {
        // The answer is logged as 1 or 0, unlike the lobby's "answer true" and "answer false".
        log.push_back("answer_friend_request " + uid + " " + std::to_string(accept));
    }
};
