// The LAN lobby: copies of VELK on one network (or seeded from an online lobby) find each other
// over UDP 35109, show names and games, invite, agree on a game and a port base, carry netplay
// data and relay console lines. One object per process; it owns the lobby thread and a short-lived
// STUN resolver thread. Every public operation may be called from any thread.
// A machine is heard, proven, listed and placed, in that order. Heard: a copy from an address that has not shown it
// receives there is only answered, with a probe carrying this machine's token for it (a keyed hash of its id, address
// and port), within a small bound (the source's own spacing, a few a second in all, never while the socket's sends
// are backed up). Proven: a copy made for this machine that carries that token back shows the sender receives where
// it says it is, which a machine writing another's source address cannot; only then is anything of it kept. Listed:
// its row, its console lines, its pings. Placed: an invitation, an answer, a place, a game, data, word of a failed
// start; each counts only in a copy made for this machine, newer than the last that counted, carrying the token. An
// id moves to another address only with the token it gave this machine, and once one of its claims has a place here,
// other addresses under it are refused.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

inline constexpr uint16_t lobby_port = 35109;
// How long a machine goes unheard before the lobby drops it: any machine, and one of this machine's session (an
// accepted guest, the host it follows, a machine of the chosen game), which may be loading a game or kept off the
// processor for seconds; dropped, its place or its game would be lost.
inline constexpr int64_t lobby_peer_silence_ms = 1500;
inline constexpr int64_t lobby_session_keep_ms = 6000;

// What a machine's availability byte says (byte 29 of its announces, lobby_peer::ready): whether it may be asked.
namespace lobby_ready {
inline constexpr uint8_t available = 0;
inline constexpr uint8_t in_game = 1;           // in a game, or one is chosen
inline constexpr uint8_t not_accepting = 2;     // declines every invitation by itself
inline constexpr uint8_t in_another_lobby = 3;  // in another host's session (the machines of that session see 0)
}  // namespace lobby_ready

// One other machine as the lobby knows it.
struct lobby_peer {
    uint64_t id = 0;
    uint32_t address = 0;  // network order, source of its last announce
    uint16_t port = 0;     // host order
    std::string name;      // at most 23 characters
    std::string address_text;
    uint64_t installed_games = 0;
    uint8_t invite = 0;  // what its copies to this machine say: 0 nothing, 1 invited/hosting, 2 accepted, 3 declined
    // lobby_ready: any but available is not to be asked, and never numbered by a host it does not follow
    uint8_t ready = lobby_ready::available;
    int32_t player_number = 0;
    int32_t rtt_ms = 0;
    bool has_logs = false;  // only in the copies peers() returns
    bool asked = false;     // only in the copies peers() returns: this machine hosts and has invited it
    int32_t silent_ms = 0;  // only in the copies peers() returns: how long nothing has come from it, as the keep counts
    uint64_t announced_id = 0;  // the id it announces: `id` is a key of the lobby's own for a second claim of one
};

// One identified library entry with the catalogue's facts about it; the caller (which knows the
// catalogue) fills these, the lobby only applies the rule of which games count.
struct lobby_game {
    std::string short_name;
    bool working = false;
    uint8_t cabinet_layout = 0;  // 0 single-screen cabinet
};

// Where relayed console lines come from; empty callables relay nothing.
struct lobby_console {
    std::function<uint32_t()> line_count;
    std::function<std::vector<std::string>(uint32_t first, std::size_t max_lines, int32_t* first_returned)> lines_since;
};

// The installed-games bit of a set short name.
uint64_t lobby_game_bit(const std::string& short_name);

class multiplayer_lobby {
public:
    using endpoint = std::pair<uint32_t, uint16_t>;  // network-order address, host-order port
    using message_handler = std::function<void(const void*, std::size_t)>;

    // Starts the lobby thread at once (nothing runs when the socket library cannot start). It listens on
    // `discovery_port` when that is free, else on any free port; 0 always takes a free one, which no other
    // lobby's announces can reach (a test's lobby beside other tests and programs).
    explicit multiplayer_lobby(lobby_console console = {}, uint16_t discovery_port = lobby_port);
    // Starts no thread and opens no socket: `receive` then hands datagrams to the lobby thread's
    // dispatch on the caller's thread, and answers go nowhere. What the fuzz harness drives.
    struct without_thread_t {};
    static constexpr without_thread_t without_thread{};
    multiplayer_lobby(without_thread_t, lobby_console console = {});
    // Stops and joins both threads.
    ~multiplayer_lobby();
    multiplayer_lobby(const multiplayer_lobby&) = delete;
    multiplayer_lobby& operator=(const multiplayer_lobby&) = delete;

    std::string machine_name() const;  // "this machine" when none was found
    // The UDP port its socket took; 0 until the lobby thread has opened it.
    uint16_t bound_port() const { return bound_port_.load(); }
    uint64_t peer_id() const { return peer_id_; }
    std::vector<lobby_peer> peers() const;
    // How many `peers` holds, read without the lock (what a status line shows every frame).
    std::size_t peer_count() const { return peer_count_; }
    std::size_t remote_peer_count() const;
    // Keeps the first 8.
    void set_remote_peers(const std::vector<endpoint>& peers);

    // Off forgets the peers; announces are then taken only from the remote peers' addresses.
    void set_network_play(bool enabled);
    bool network_play_enabled() const { return lan_play_; }
    bool found_machines() const { return found_machines_; }
    // A copy of VELK whose announces are of another version (which this one cannot read, nor it this one's) was heard
    // within the last few seconds.
    bool other_version_heard() const;
    bool search_exhausted() const { return search_exhausted_; }
    void set_ready(uint8_t ready)
    {
        if (ready_.exchange(ready) != ready) tell_soon();
    }
    uint8_t ready() const { return game_chosen_ ? lobby_ready::in_game : ready_.load(); }
    bool is_host() const { return hosting_; }
    uint32_t player_number() const { return player_number_; }
    uint32_t machine_count() const { return machine_count_; }
    bool session_ended() const { return session_ended_; }
    void clear_session_ended() { session_ended_ = false; }
    uint64_t installed_games() const { return installed_games_; }
    uint32_t host_address() const { return host_address_; }
    // The host this machine follows (whose invitation it allowed); 0 for none.
    uint64_t followed_host() const
    {
        std::lock_guard hold(peers_lock_);
        return host_id_;
    }
    std::optional<endpoint> public_endpoint() const;
    uint8_t nat_state() const { return nat_state_; }
    // The first interface's address and the port the lobby socket is bound to.
    std::optional<endpoint> lan_endpoint() const;
    int max_peer_rtt_ms() const;
    bool has_peer_logs() const;
    std::vector<std::string> peer_log_lines(uint64_t id) const;
    // Every host that asks this machine and is not answered, the one it would follow first; empty while it hosts,
    // follows a host or declined them all.
    std::vector<lobby_peer> invitations() const;
    std::optional<lobby_peer> invitation() const;  // the first of them
    // 36000 + 8 × (host id mod 3000): the same on every machine of a session.
    uint16_t session_port_base() const;

    void set_installed_games(const std::vector<lobby_game>& games);
    bool all_players_have_game(const std::string& short_name, int count) const;
    bool any_peer_has_game(const std::string& short_name) const;

    void invite(uint64_t id);
    // Every machine free to ask (announcing itself available); none, and this machine does not host.
    void invite_all();
    // Answers the invitation `invitation` shows; with `inviter`, only that machine's, and only while it still
    // invites (a page drawn for one host never joins another): allowed, this machine follows it; denied, that host
    // alone is told no, and another's invitation stands. Denying without `inviter` says no to every host.
    // Allowing with no invitation does nothing.
    void answer_invitation(bool accept, uint64_t inviter = 0);
    // Leaves the session: hosting, the invitation answer, the host followed and the place. A host this machine had
    // allowed is told no, and its invitation is not offered again until it asks anew.
    void reset_session();

    // Only a host with numbered guests chooses.
    void choose_game(const std::string& short_name, int count);
    void clear_game_choice();
    bool has_launch_game() const;
    std::optional<std::string> take_launch_game();
    // Polled by the shell during play: another machine of the session has gone.
    bool cabinet_left_game() const;
    // The machines the chosen game started with; 0 while none is chosen.
    int32_t expected_count() const { return expected_count_; }

    // On a guest that had accepted: the host took its place back or is gone, and it is out of the session.
    struct left_out_notice {
        enum class reason : uint8_t {
            no_place,          // the host chose `game` for `count` machines, without a place for this one
            host_withdrew,     // the host withdrew; with `game`, it ended that game before this machine started it
            host_gave_up,      // the host stopped waiting for this machine, unheard; `game` as above
            host_gone,         // the host went unheard for lobby_session_keep_ms
            place_taken_back,  // the host has no place for it any more, and said no more
        };
        std::string game = {};  // the set the host chose
        uint32_t count = 0;  // the machines it started with
        reason why = reason::no_place;
        std::string host = {};  // the host's name as it announced it, else its address
    };
    bool left_out() const;
    // Once per place lost.
    std::optional<left_out_notice> take_left_out();

    // The game this machine took from its host could not start here: the host is told why (the first 255 bytes)
    // until it lets this machine go, and the game is not chosen here any more. On a host, its own game could not
    // start: the choice is given up, which its guests see.
    void report_start_failure(const std::string& reason);
    struct start_failure {
        uint64_t id = 0;
        int32_t player = 0;   // its place in the game
        std::string machine;  // its name, else its address
        std::string reason;   // as it said it, made safe to show
    };
    // On a host with a chosen game: the first of its machines that said it could not start it.
    std::optional<start_failure> game_start_failure() const;

    // 1..512 bytes to every numbered session peer; the number of peers sent to.
    int send_data(const void* bytes, std::size_t length);
    // Called on the lobby thread, outside every lock (so it may call send_data); empty removes it.
    void set_message_handler(message_handler handler);

    // Resolves VELK_STUN_SERVERS (or the built-in list) once, on its own thread.
    void start_stun_resolver();

    // One received batch of another machine's console lines (the lobby thread's WAL2).
    void append_relayed_lines(uint64_t id, uint32_t first, const char* text, std::size_t length);

    // One datagram from address:port (network order, host order) as the lobby thread dispatches it;
    // only for a lobby made `without_thread`.
    void receive(const uint8_t* bytes, std::size_t length, uint32_t address, uint16_t port);
    // Only for a lobby made `without_thread` (0 otherwise): the token it sends the machine `id` at address:port, which
    // that machine's records must carry back.
    uint64_t token_for(uint64_t id, uint32_t address, uint16_t port);

private:
    struct thread_state;
    struct announce_view;

    void run();
    void stun_resolver();
    bool open_socket(thread_state& state);
    thread_state& receiving_state();
    void dispatch(thread_state& state, const uint8_t* bytes, std::size_t length, uint32_t address, uint16_t port);
    struct remote_seen {
        bool address = false;   // a seeded remote peer has that address
        bool endpoint = false;  // and that port
    };
    remote_seen remote_match(uint32_t address, uint16_t port) const;
    // Heard: the announce of a machine not proven at that address is answered by a probe, within the bound; proven,
    // it is that machine's, its sender kept, its row listed, its rules run.
    void handle_announce(thread_state& state, const uint8_t* bytes, uint32_t address, uint16_t port);
    void probe(thread_state& state, const announce_view& heard, uint32_t address, uint16_t port, bool seeded);
    // Each pass: the probes due, within the bound, the likeliest real sources first.
    void send_probes(thread_state& state);
    // Whether the socket has room for a datagram to an address not shown to receive.
    static bool room_for_unproven(const thread_state& state);
    // Which machine a proven announce is from, as this lobby keeps them: an id proven at two addresses is two machines
    // until a place with this machine binds one of them. 0: the id is bound to another machine.
    uint64_t claim(thread_state& state, const announce_view& heard, uint32_t address, uint16_t port);
    // Whether a machine not kept yet is taken: room in the table, and its source below its share.
    bool admitted(const thread_state& state, uint32_t address, uint16_t port, bool seeded) const;
    // The thread's record of a proven sender: its sequence and token, when and where it was heard, whether it is a
    // seeded remote peer, and for a newcomer the console lines it gets first. A newer lobby at the address and port
    // of another replaces it.
    void note_sender(thread_state& state, const announce_view& heard, uint32_t address, uint16_t port, bool known,
                     bool seeded);
    // The rules an announce runs, by role; the first three under the peers lock.
    lobby_peer* record_peer(thread_state& state, const announce_view& heard, uint32_t address, uint16_t port,
                            bool& news);
    void host_rule(thread_state& state, const announce_view& heard);
    void guest_rule(const announce_view& heard);
    void follow_host(thread_state& state, const announce_view& heard, uint32_t address);
    void take_place(thread_state& state, const announce_view& heard);
    void let_go(thread_state& state, const announce_view& heard);
    // The one way out of a session, under the peers lock: no invitations, no host, no answer, no place.
    void leave_session_locked();
    // Under the peers lock, on a machine that has not answered: the host it would follow is the first that asks.
    void show_first_asking_locked();
    // reset_session, and clear_game_choice once the game is over; only a player's leaving says no to the host.
    void end_session(bool tells_host_no);
    // Under the game lock, on a guest its host lets go: a game taken from the host but not started here is not
    // started any more (its name goes in `unstarted`); true when one runs, which sees its host leave through
    // cabinet_left_game.
    bool keeps_running_game_locked(std::string& unstarted);
    void take_start_failure(thread_state& state, uint64_t id, uint32_t counter, std::string reason);
    void expire_peers(thread_state& state);
    // Whether the numbers or the announced count changed.
    bool number_guests(thread_state& state);
    // What this machine announces, by what it sends: the record and its copy for machines not known, a copy for
    // each known machine (with word of a failed start to its host), pings, remote candidates and the look.
    void announce(thread_state& state);
    struct announce_record;
    announce_record own_record(thread_state& state);
    void send_copies(thread_state& state, const announce_record& record);
    void ping_peers(thread_state& state);
    void reach_remote_candidates(thread_state& state, const announce_record& record);
    void look_for_machines(thread_state& state, const announce_record& record);
    // Sends one announce: the next of this machine's sequence, naming `for_id` (0: a copy for anyone) with this
    // machine's token for it and the one it gave this machine, echoed.
    void send_announce(thread_state& state, uint8_t* bytes, uint64_t for_id, uint64_t token, uint64_t echo,
                       uint32_t address, uint16_t port);
    void relay_console(thread_state& state, uint64_t id);
    void check_public_address(thread_state& state);
    // Has the lobby thread announce on its next pass, and wakes it for that.
    void tell_soon();
    void stun_answer(thread_state& state, const uint8_t* bytes, std::size_t length);

    lobby_console console_;
    uint16_t discovery_port_ = lobby_port;
    std::thread lobby_thread_;
    std::thread stun_thread_;
    std::unique_ptr<thread_state> receiving_;  // `receive`'s, made on first use

    std::atomic<bool> lan_play_{false};
    std::atomic<bool> stun_started_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_machines_{false};
    std::atomic<int64_t> other_version_at_{0};  // steady-clock ns of the last announce of another version; 0 none
    std::atomic<bool> search_exhausted_{false};
    std::atomic<bool> hosting_{false};
    std::atomic<bool> session_ended_{false};
    std::atomic<uint8_t> ready_{0};
    std::atomic<bool> chose_game_{false};  // this machine set the game: it stays the host until cleared
    std::atomic<bool> tell_now_{false};    // this machine changed what it announces

    std::atomic<uint32_t> player_number_{0};
    std::atomic<uint32_t> machine_count_{0};
    std::atomic<uint64_t> installed_games_{0};
    std::atomic<int32_t> choice_counter_{0};
    std::atomic<uint32_t> host_address_{0};
    std::atomic<uint8_t> answer_{0};
    std::atomic<int32_t> expected_count_{0};
    std::atomic<uint8_t> game_chosen_{0};

    uint64_t peer_id_ = 1;
    std::array<uint64_t, 2> token_key_{};  // what this machine's tokens for the others are drawn from
    std::string machine_name_;

    mutable std::mutex peers_lock_;
    std::vector<lobby_peer> peers_;
    std::atomic<uint32_t> peer_count_{0};  // peers_.size(), written under the lock
    std::vector<uint64_t> invited_;
    uint64_t host_id_ = 0;
    // Hosts that ask this machine, in the order they asked: each since its first copy inviting it after this machine
    // last left a session, until one says it asks no more.
    std::vector<uint64_t> asking_;
    // Hosts whose invitation this machine turned down on its own (a player's Deny of one, or leaving one it allowed):
    // each is told no until its invitation goes.
    std::vector<uint64_t> declined_;
    std::map<uint64_t, int64_t> heard_at_;  // the lobby thread's last hearing of each id, as of its last pass
    std::map<uint64_t, uint64_t> data_echoes_;  // the token each machine it makes copies for gave this one
    std::map<uint64_t, std::deque<std::string>> peer_logs_;
    std::map<uint64_t, int64_t> next_log_line_;
    std::map<uint64_t, uint64_t> log_heard_;  // order of the last batch, to drop the oldest machine
    uint64_t log_batches_ = 0;

    mutable std::mutex handler_lock_;
    message_handler message_handler_;

    std::atomic<int> socket_{-1};
    std::atomic<uint16_t> bound_port_{0};

    mutable std::mutex remote_lock_;
    std::vector<endpoint> remote_peers_;

    mutable std::mutex stun_lock_;
    std::vector<uint32_t> stun_addresses_;
    std::vector<uint16_t> stun_ports_;
    std::atomic<bool> stun_resolved_{false};

    std::atomic<uint64_t> public_endpoint_{0};
    std::atomic<uint8_t> nat_state_{0};

    mutable std::mutex game_lock_;
    std::string chosen_game_;
    std::string launch_game_;
    std::optional<left_out_notice> left_out_;
    int32_t chosen_count_ = 2;
    uint32_t last_choice_taken_ = 0;
    // On a guest: why the game from `host` (its choice `counter`) did not start here.
    struct failed_start {
        uint64_t host = 0;
        uint32_t counter = 0;
        std::string text;
    };
    std::optional<failed_start> failed_start_;
    std::vector<start_failure> start_failures_;  // on a host: for its current choice, at most one a machine
};
