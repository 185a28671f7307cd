// The online client: the meeting point between the launcher screens and two background threads.
// Screens post requests and read locked snapshots; the worker thread (`run`) carries the requests
// out against the account and document services, the event thread long-polls the lobby service.
// Every public operation may be called from any thread; the "for the threads" group is meant for
// the worker and event threads. No operation holds the lock across a network call or a print.
#pragma once

#include "net/http.h"
#include "net/online_clock.h"
#include "net/online_identity.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class multiplayer_lobby;
class secret_store;
struct online_worker;

// 0 unavailable, 1 signed out, 2 signing in, 3 never set, 4 signed in, 5 in a lobby, 6 trouble.
using online_state = uint8_t;

enum class online_request_kind : int32_t {
    create_account = 0,
    sign_in = 1,
    sign_out = 2,
    forget_machine = 3,
    host_lobby = 4,
    join_lobby = 5,
    leave_lobby = 6,
    refresh_lobby_list = 7,
    refresh_friends = 8,
    ask_friend = 9,
    answer_friend_request = 10,
    start_lobby_game = 11,
};

struct online_request {
    int32_t kind = 0;
    std::string text1;
    std::string text2;
    std::string text3;
    int32_t number = 0;
    bool flag = false;
};

struct friend_record {
    std::string uid;
    std::string display_name;
    bool accepted = false;
    bool asked_me = false;
    bool online = false;
};

struct lobby_summary {
    std::string id;
    std::string host;
    std::string game;  // the set's short name, as the service keeps it
    std::string game_title;
    int32_t members = 0;
    int32_t places = 0;
    bool open = true;
};

struct lobby_member {
    std::string uid;
    std::string name;
    std::string public_ip;
    uint16_t public_port = 0;
    std::string lan_ip;
    uint16_t lan_port = 0;
    int32_t node = 0;
    bool has_game = true;
    std::string link_state;
    int32_t rtt_ms = 0;
};

// The state with the text that came with it, as one reading.
struct online_status {
    online_state state = 0;
    std::string text;
    bool operator==(const online_status&) const = default;
};

// Overwrites the bytes before clearing, for passwords and request bodies that carried one.
void wipe_secret(std::string& text);
// "a***@domain" for printing; text without an at sign keeps only its first character.
std::string mask_email(const std::string& email);

class online_link {
public:
    // Starts both threads when the online services are configured; otherwise stays unavailable.
    explicit online_link(multiplayer_lobby& lobby);
    // The same with a clock and a secret store of the caller's choosing.
    online_link(multiplayer_lobby& lobby, online_clock clock, std::unique_ptr<secret_store> store);
    // Stops the threads (aborting any transfer in flight) and joins them.
    ~online_link();
    online_link(const online_link&) = delete;
    online_link& operator=(const online_link&) = delete;

    multiplayer_lobby& lobby() const { return lobby_; }

    // Requests: each posts one queued request and wakes the worker; none waits on the network.
    void create_account(std::string display_name, std::string email, std::string password, bool stay_signed_in);
    void sign_in(std::string email, std::string password, bool stay_signed_in);
    void sign_out();
    void forget_machine();
    void host_lobby(bool open_to_anyone, std::string game, std::string game_title, int32_t machines, std::string mode);
    void join_lobby(std::string lobby_id);
    void leave_lobby();
    void refresh_lobby_list();
    void refresh_friends_now();
    void ask_friend(std::string name);
    void answer_friend_request(std::string uid, bool accept);
    void start_lobby_game();

    void set_installed_games(std::vector<std::string> games);
    void set_friends_screen_open(bool open);

    // Snapshots.
    online_state state() const { return state_.load(); }
    bool signed_in() const { return state() == 4 || state() == 5; }
    uint64_t revision() const { return revision_.load(); }
    bool has_saved_account() const { return has_saved_account_.load(); }
    std::string status_text() const;
    // State and text together: a reader never sees a new state with the text of the last.
    online_status status() const;
    std::string email() const;
    std::string display_name() const;
    std::string lobby_code() const;
    std::string lobby_game() const;
    std::string lobby_game_name() const;
    std::string registered_machine_name() const;
    int32_t lobby_places() const;
    bool is_lobby_host() const;
    bool lobby_starting() const;
    int32_t lobby_port_base() const;
    // The first other member's LAN address, else its public one; empty when none.
    std::string peer_address() const;
    std::vector<friend_record> friends() const;
    std::vector<lobby_summary> lobby_list() const;
    std::vector<lobby_member> lobby_members() const;
    std::optional<lobby_summary> take_lobby_invitation();
    // Finished worker turns; lets a test know a turn has run on a given clock reading.
    uint64_t turns() const { return turns_.load(); }

    // For the threads.
    void set_state(online_state state, std::string text);
    void set_status(std::string text);
    void bump_revision() { revision_.fetch_add(1); }
    void wait_for_work(int milliseconds);
    int64_t now() const { return clock_(); }
    const std::atomic<bool>& stop_flag() const { return stop_; }
    void set_has_saved_account(bool saved) { has_saved_account_ = saved; }
    void set_account_names(std::optional<std::string> email, std::optional<std::string> display_name);
    // Sign-out: the lobby fields, friends and the pending invitation.
    void clear_lobby_and_friends();
    // Forget: e-mail, display name, friends and the pending invitation.
    void clear_account();

    // Stores a lobby object of the service as the current lobby and seeds the LAN lobby with the
    // other members' addresses; `go` only for a "go" event. A call's answer passes the lobby event
    // count taken before the call: when an event about the same lobby was taken since, the answer
    // may be older than that event, and it is left alone (false) but for this machine's own member
    // entry, which no event brings.
    bool apply_lobby(const nlohmann::json& lobby, bool go, std::optional<uint64_t> asked_after_event = std::nullopt);
    uint64_t lobby_events_taken() const;
    // The "ended" event: no current lobby, but places, port base, seed and delay stay.
    void end_current_lobby();
    // Leaving (and a "leave" command): the lobby code, members, game and flags, and the port base.
    void leave_current_lobby();
    // A "join" command: only the code changes; a "leave" command clears it and the port base.
    void set_lobby_code(std::string code);
    void drop_lobby_code();
    // The lobby service: a session for the id token, and one call with that session. An empty
    // object means no answer (no session, a failure, or a 401 that dropped the session).
    bool open_lobby_session(const std::string& id_token, const std::string& name);
    nlohmann::json call_lobby_service(const std::string& path, const nlohmann::json& body, bool post);
    bool lobby_session_open() const;
    int64_t events_cursor() const;
    std::string lobby_uid() const;
    bool friends_screen_open() const { return friends_screen_open_.load(); }
    std::vector<std::string> installed_games() const;
    // The changed mark of the installed games, cleared by taking it.
    bool take_installed_games_changed();
    void set_registered_machine_name(std::string name);
    void publish_friends(std::vector<friend_record> records);
    // Uids of the accepted friends, in the list's order.
    std::vector<std::string> accepted_friend_uids() const;
    void publish_lobby_list(std::vector<lobby_summary> lobbies, std::optional<lobby_summary> invitation);

private:
    void start();
    void run();
    void event_loop();
    void turn(online_worker& worker);
    void post(online_request request);
    void enqueue(online_request&& request);  // the caller holds mutex_
    void print_status(const std::string& text);
    void drop_lobby_session();
    // The caller holds mutex_.
    void note_lobby_event(const std::string& lobby_id);
    bool lobby_event_since(uint64_t count, const std::string& lobby_id) const;

    multiplayer_lobby& lobby_;
    online_clock clock_;
    std::unique_ptr<secret_store> store_;
    std::thread worker_;
    std::thread event_thread_;

    std::atomic<bool> stop_{false};
    std::atomic<online_state> state_{0};
    std::atomic<uint64_t> revision_{0};
    std::atomic<bool> friends_screen_open_{false};
    std::atomic<bool> has_saved_account_{false};
    std::atomic<int64_t> last_status_time_{0};
    std::atomic<uint64_t> turns_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<online_request> requests_;
    std::string status_text_;
    std::string email_;
    std::string display_name_;
    std::string lobby_code_;
    std::string lobby_session_;
    int64_t events_cursor_ = 0;
    std::string registered_machine_name_;
    std::vector<std::string> installed_games_;
    std::vector<lobby_member> lobby_members_;
    std::vector<lobby_summary> lobby_list_;
    std::vector<friend_record> friends_;
    std::string lobby_uid_;
    std::string lobby_game_;
    std::string lobby_game_name_;
    int32_t lobby_places_ = 0;
    bool lobby_is_host_ = false;
    bool lobby_starting_ = false;
    int32_t lobby_port_base_ = 0;
    int64_t lobby_seed_ = 0;
    int32_t lobby_delay_frames_ = 3;
    std::optional<lobby_summary> opened_lobby_;
    // The lobbies the latest lobby events named, each with its place in the count, oldest first.
    uint64_t lobby_events_ = 0;
    std::deque<std::pair<uint64_t, std::string>> recent_lobby_events_;
    bool machine_record_dirty_ = false;
};
