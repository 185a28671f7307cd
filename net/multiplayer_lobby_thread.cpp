// The lobby thread: what it hears (heard, proven, listed, placed), what it lets go (expiry), how it numbers a host's
// guests, what it sends (announces, probes, lines, pings, the look) and the public-address check.
#include "net/multiplayer_lobby.h"

#include "net/multiplayer_lobby_thread.h"
#include "net/netplay_link.h"
#include "net/network_text.h"
#include "net/stun.h"
#include "net/udp_socket.h"
#include "platform/process.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <tuple>

bool multiplayer_lobby::open_socket(thread_state& state)
{
    const int fd = net::open_udp_socket();
    if (fd < 0) return false;
    net::enable_broadcast(fd);
    if (!net::set_nonblocking(fd)) {
        net::close_socket(fd);
        return false;
    }
    const bool host_candidate = discovery_port_ != 0 && net::bind_any(fd, discovery_port_);
    if (!host_candidate && !net::bind_any(fd, 0)) {
        net::close_socket(fd);
        return false;
    }
    reload_local_interfaces(state.scan);
    state.fd = fd;
    state.unproven_room = net::send_buffer_bytes(fd) / 4;
    bound_port_ = net::bound_port(fd);
    socket_ = fd;

    if (const auto seeds = platform::env_get("VELK_REMOTE_PEER")) {
        std::vector<endpoint> parsed;
        std::size_t start = 0;
        while (start <= seeds->size()) {
            std::size_t comma = seeds->find(',', start);
            if (comma == std::string::npos) comma = seeds->size();
            const std::string item = seeds->substr(start, comma - start);
            start = comma + 1;
            const std::size_t colon = item.rfind(':');
            if (colon == std::string::npos) continue;
            const auto address = net::parse_ipv4(item.substr(0, colon));
            unsigned long port = 0;
            for (std::size_t i = colon + 1; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i)
                port = (port * 10 + static_cast<unsigned long>(item[i] - '0')) % 65536;
            if (address && port != 0) parsed.emplace_back(*address, static_cast<uint16_t>(port));
        }
        if (!parsed.empty()) {
            set_remote_peers(parsed);
            print_line("Lobby seeded with %zu remote peer(s) from VELK_REMOTE_PEER\n", parsed.size());
        }
    }
    print_line("Multiplayer lobby discovery on UDP %u (%s) as \"%s\"\n",
               unsigned(discovery_port_ ? discovery_port_ : bound_port_.load()),
               host_candidate ? "host candidate" : "join candidate", machine_name().c_str());
    return true;
}

void multiplayer_lobby::run()
{
    thread_state state;
    state.token_key = token_key_;
    if (!open_socket(state)) return;
    state.next_announce = steady_ns();
    state.next_ping = 0;
    uint8_t buffer[2048];  // above every kind, so a longer datagram is never taken for one cut short
    while (!stop_) {
        uint32_t address = 0;
        uint16_t port = 0;
        long got;
        ++state.drains;
        state.drained_after_stall =
            state.last_drain_end != 0 && steady_ns() - state.last_drain_end > longest_lobby_pass;
        while ((got = net::receive_datagram(state.fd, buffer, sizeof buffer, address, port)) >= 0)
            dispatch(state, buffer, static_cast<std::size_t>(got), address, port);
        state.last_drain_end = steady_ns();
        netplay_note_socket_read();
        state.now = steady_ns();
        check_public_address(state);
        expire_peers(state);
        send_probes(state);
        // A changed numbering is this machine's own change: a guest's answer is numbered in its period.
        const bool renumbered = hosting_ && number_guests(state);
        if (!hosting_) {
            state.numbered_game.clear();
            state.player_numbers.clear();
        }
        // What this machine changed goes out at once; news heard at most one extra round per period, so
        // lobbies never answer each other without end however many talk.
        const bool own_change = tell_now_.exchange(false) || renumbered;
        if (state.next_announce <= state.now) {
            announce(state);
            state.next_announce = state.now + announce_period;
            state.news = state.extra_round_sent = false;
        } else if (own_change || (state.news && !state.extra_round_sent)) {
            announce(state);
            if (state.news) state.extra_round_sent = true;
            state.news = false;
        }
        net::wait_readable(state.fd, game_chosen_ ? 1 : 20);
    }
    socket_ = net::invalid_socket;
    net::close_socket(state.fd);
}

void multiplayer_lobby::dispatch(thread_state& state, const uint8_t* bytes, std::size_t length, uint32_t address,
                                 uint16_t port)
{
    if (is_stun_message(bytes, length)) {
        stun_answer(state, bytes, length);
        return;
    }
    // Another version's announce is read no further; the player is told such a machine is there.
    if (length > 4 && std::memcmp(bytes, "WAL1", 4) == 0 && bytes[4] != announce_version) {
        if (lan_play_ || remote_match(address, port).address) other_version_at_ = steady_ns();
        return;
    }
    if (length < 16) return;
    const uint64_t sender = get_le(bytes + 8, 8);
    if (length == announce_size && tagged(bytes, "WAL1", announce_version)) {
        if (sender != 0 && sender != peer_id_) handle_announce(state, bytes, address, port);
        return;
    }
    // Counted for the machine kept at that address under that id, and only with the token this machine sent there.
    const uint64_t id = sender == peer_id_ ? 0 : state.key_at(sender, address, port);
    if (id == 0) return;
    const auto carries_token = [&](std::size_t at) {
        return get_le(bytes + at, 8) == state.token(sender, address, port);
    };
    if (length == lines_size && tagged(bytes, "WAL2", lines_version)) {
        if (!carries_token(lines_echo_at)) return;
        const std::size_t size = std::min<std::size_t>(get_le(bytes + 6, 2), max_lines_text);
        append_relayed_lines(id, static_cast<uint32_t>(get_le(bytes + 16, 4)),
                             reinterpret_cast<const char*>(bytes + lines_text_at), size);
    } else if (length == data_size && tagged(bytes, "WAL3", data_version)) {
        if (!carries_token(data_echo_at)) return;
        // A machine whose data comes plays on, though its lobby thread may be kept from announcing (off the
        // processor): dropped, its game would lose both directions of the data channel.
        state.senders[id].last_heard = steady_ns();
        message_handler handler;
        {
            std::lock_guard hold(handler_lock_);
            handler = message_handler_;
        }
        if (handler) handler(bytes + data_at, std::min<std::size_t>(get_le(bytes + 6, 2), max_payload));
    } else if (length == failure_size && tagged(bytes, "WAL5", failure_version)) {
        if (!carries_token(failure_echo_at)) return;
        const std::string said =
            field_text(bytes + failure_text_at, std::min<std::size_t>(get_le(bytes + 6, 2), max_failure_text));
        take_start_failure(state, id, static_cast<uint32_t>(get_le(bytes + 16, 4)), shown_reason(said));
    } else if (length == ping_size && tagged(bytes, "WAL4", ping_version)) {
        if (!carries_token(ping_echo_at)) return;
        if (bytes[5] == 0) {
            uint8_t reply[ping_size];
            std::memcpy(reply, bytes, ping_size);
            reply[5] = 1;
            put_le(reply + 8, peer_id_, 8);
            put_le(reply + ping_echo_at, state.senders[id].echo, 8);
            net::send_datagram(state.fd, reply, sizeof reply, address, port);
            return;
        }
        const uint64_t stamp = get_le(bytes + 16, 8);
        const uint64_t now_us = static_cast<uint64_t>(steady_ns() / 1000);
        if (bytes[5] != 1 || stamp >= now_us) return;
        const int32_t sample = static_cast<int32_t>(std::min<uint64_t>((now_us - stamp) / 1000, 60000));
        std::lock_guard hold(peers_lock_);
        for (lobby_peer& each : peers_)
            if (each.id == id) each.rtt_ms = each.rtt_ms == 0 ? sample : (3 * each.rtt_ms + sample) / 4;
    }
}

// What an announce says, each field read once and bounded.
struct multiplayer_lobby::announce_view {
    uint64_t id = 0;            // the machine as this lobby keeps it (claim): its id, or a key of its own
    uint64_t wire = 0;          // the id it announces
    uint8_t player = 0;         // the sender's own place, 0..8
    bool for_another = false;   // a copy made for another machine (another id named)
    bool for_this = false;      // made for this machine (a copy or a probe): it carries the tokens
    bool addressed = false;     // a copy made for this machine: the invitation, place and release below are its own
    uint8_t invite = 0;         // 0..3, 0 but in a copy made for this machine
    uint8_t given = 0;          // the place the sender gives this machine, 0..8
    bool released = false;      // the sender dropped this machine from its session, unheard
    uint64_t games = 0;
    uint32_t counter = 0;
    uint8_t hosting_count = 0;  // 0 from a machine not hosting, else the machines it has numbered (1: none)
    uint32_t count = 2;         // that as a machine count, 2..8
    uint8_t ready = lobby_ready::available;
    uint32_t sequence = 0;
    uint64_t token = 0;         // made for this machine: the sender's token for it
    uint64_t echo = 0;          // made for this machine: what the sender took for this machine's token for it
    std::string game;
    std::string name;

    announce_view(const uint8_t* bytes, uint64_t own_id)
        : id(get_le(bytes + 8, 8)), wire(id), player(bytes[5] <= 8 ? bytes[5] : 0),
          for_another(bytes[30] != for_anyone && get_le(bytes + made_for_at, 8) != own_id),
          for_this((bytes[30] == made_for_one || bytes[30] == probe_for_one) && !for_another),
          addressed(bytes[30] == made_for_one && !for_another), invite(addressed && bytes[6] <= 3 ? bytes[6] : 0),
          given(addressed && bytes[7] <= 8 ? bytes[7] : 0), released(addressed && bytes[31] == 1),
          games(get_le(bytes + 16, 8)), counter(static_cast<uint32_t>(get_le(bytes + 24, 4))),
          hosting_count(bytes[28]), count(clamp_count(bytes[28])),
          ready(bytes[29] <= lobby_ready::in_another_lobby ? bytes[29] : lobby_ready::available),
          sequence(static_cast<uint32_t>(get_le(bytes + sequence_at, 4))),
          token(for_this ? get_le(bytes + token_at, 8) : 0), echo(for_this ? get_le(bytes + echo_at, 8) : 0),
          game(field_text(bytes + 32, 32)), name(field_text(bytes + 64, 23))
    {
    }
};

multiplayer_lobby::remote_seen multiplayer_lobby::remote_match(uint32_t address, uint16_t port) const
{
    remote_seen seen;
    std::lock_guard hold(remote_lock_);
    for (const endpoint& each : remote_peers_) {
        seen.address = seen.address || each.first == address;
        seen.endpoint = seen.endpoint || (each.first == address && each.second == port);
    }
    return seen;
}

uint64_t multiplayer_lobby::claim(thread_state& state, const announce_view& heard, uint32_t address, uint16_t port)
{
    const uint64_t id = heard.wire;
    if (const uint64_t key = state.key_at(id, address, port)) return key;
    std::vector<uint64_t> others;  // the machines kept under this id at other addresses
    for (const auto& [key, each] : state.senders)
        if (each.wire == id) others.push_back(key);
    if (others.empty()) return state.senders.count(id) ? 0 : id;
    // Its own copy, with the token it gave this machine from where it was, is that machine at a new address (a new
    // lease): only the machine this one sent its copies to knows it.
    for (const uint64_t key : others)
        if (state.senders[key].echo == heard.token) return key;
    {
        // Once one of them has a place with this machine (asked by it, followed, numbered, in its game), the id is
        // that one's; before, none owns it, and each is kept (and shown) apart.
        std::lock_guard hold(peers_lock_);
        for (const uint64_t key : others)
            if (holds(state.session_peers, key) || state.player_numbers.count(key) ||
                (hosting_ && holds(invited_, key)) || (key == host_id_ && answer_ == 2))
                return 0;
    }
    uint64_t key;
    do key = random_token(); while (key == peer_id_ || state.senders.count(key));
    return key;
}

bool multiplayer_lobby::admitted(const thread_state& state, uint32_t address, uint16_t port, bool seeded) const
{
    if (state.senders.size() >= max_senders) return false;
    const uint64_t source = state.source_of(address, port, seeded);
    std::size_t same = 0;
    for (const auto& [key, each] : state.senders)
        same += !each.replaced && state.source_of(each.at.first, each.at.second, each.remote) == source;
    return same < max_ids_per_source;
}

void multiplayer_lobby::probe(thread_state& state, const announce_view& heard, uint32_t address, uint16_t port,
                              bool seeded)
{
    if (state.fd < 0) return;
    const uint64_t source = state.source_of(address, port, seeded);
    auto entry = std::find_if(state.unproven.begin(), state.unproven.end(),
                              [source](const thread_state::unproven_source& e) { return e.source == source; });
    if (entry == state.unproven.end()) {
        if (state.unproven.size() < max_unproven_sources) {
            state.unproven.emplace_back();
            entry = state.unproven.end() - 1;
        } else {
            entry = std::min_element(state.unproven.begin(), state.unproven.end(),
                                     [](const auto& a, const auto& b) { return a.heard < b.heard; });
        }
        *entry = {};
        entry->source = source;
        entry->first_heard = state.now;
    }
    // The probe answers the latest copy heard from the source.
    entry->to = {address, port};
    entry->wire = heard.wire;
    entry->echo = heard.token;
    entry->for_this = heard.for_this;
    // A machine of the LAN is on one of its subnets (a copy on this computer at one of its addresses); another is
    // reached only as a seeded remote peer.
    entry->near = seeded || is_local_address(address, state.scan.interfaces) ||
                  std::any_of(state.scan.interfaces.begin(), state.scan.interfaces.end(), [address](const auto& each) {
                      return ((address ^ each.address) & each.netmask) == 0;
                  });
    entry->heard = state.now;
    entry->waiting = true;
}

void multiplayer_lobby::send_probes(thread_state& state)
{
    state.probe_budget = std::min(probe_burst, state.probe_budget + double(state.now - state.budget_at) / 1e9 * probe_rate);
    state.budget_at = state.now;
    while (state.probe_budget >= 1) {
        // First a source of the LAN or a seeded one, then the one that left the fewest probes unanswered, then one whose
        // copy was made for this machine, then the one heard first latest: addresses off the LAN and made-up ones
        // heard for a while give way to a newcomer.
        thread_state::unproven_source* best = nullptr;
        for (thread_state::unproven_source& each : state.unproven) {
            if (!each.waiting || each.next_probe > state.now) continue;
            if (!best || std::tuple(!each.near, each.unanswered, !each.for_this, -each.first_heard) <
                             std::tuple(!best->near, best->unanswered, !best->for_this, -best->first_heard))
                best = &each;
        }
        if (!best || !room_for_unproven(state)) return;
        state.probe_budget -= 1;
        best->waiting = false;
        best->next_probe = state.now + (probe_spacing << std::min(best->unanswered, probe_spacing_doublings));
        ++best->unanswered;
        uint8_t copy[announce_size];
        std::memcpy(copy, state.general, sizeof copy);
        copy[30] = probe_for_one;
        send_announce(state, copy, best->wire, state.token(best->wire, best->to.first, best->to.second), best->echo,
                      best->to.first, best->to.second);
    }
}

bool multiplayer_lobby::room_for_unproven(const thread_state& state)
{
    const long queued = net::unsent_bytes(state.fd);
    return queued >= 0 && queued <= state.unproven_room;
}

void multiplayer_lobby::handle_announce(thread_state& state, const uint8_t* bytes, uint32_t address, uint16_t port)
{
    announce_view heard(bytes, peer_id_);
    // A copy made for another machine is that machine's alone, however it came here.
    if (heard.for_another) return;
    const remote_seen remote = remote_match(address, port);
    if (!lan_play_ && !remote.address) return;
    // Heard: nothing from a machine counts until it has shown it receives at its address, by a copy made for this
    // machine that carries the token this machine sent there. Until then it is only answered, within the bound.
    if (!heard.for_this || heard.echo != state.token(heard.wire, address, port)) {
        if (!state.key_at(heard.wire, address, port)) probe(state, heard, address, port, remote.endpoint);
        return;
    }
    // Proven: which machine it is.
    heard.id = claim(state, heard, address, port);
    if (heard.id == 0) return;  // another address under an id bound to the machine of a place here
    const uint64_t id = heard.id;
    const auto kept = state.senders.find(id);
    const bool known = kept != state.senders.end();
    // Late or repeated: the sender has said something since.
    if (known && !later(heard.sequence, kept->second.newest)) return;
    if (!known && !admitted(state, address, port, remote.endpoint)) return;
    note_sender(state, heard, address, port, known, remote.endpoint);

    // Listed and placed. What this machine's own announces say: handling the announce may change it.
    const auto told = [this] {
        return std::array<uint32_t, 5>{player_number_, answer_, ready(), hosting_, machine_count_};
    };
    const auto told_before = told();
    bool news = !known;
    uint64_t following = 0;
    {
        std::lock_guard hold(peers_lock_);
        // Network play turned off since the check above: its cleared list stands.
        if (!lan_play_ && !remote.address) return;
        // Only a copy made for this machine invites, answers or places it.
        if (record_peer(state, heard, address, port, news) && heard.addressed) {
            if (hosting_) host_rule(state, heard);
            if (!hosting_) guest_rule(heard);
        }
        if (hosting_) {
            const bool declined = std::any_of(peers_.begin(), peers_.end(), [](const lobby_peer& p) { return p.invite == 3; });
            if (declined && invited_.empty()) {
                leave_session_locked();
                session_ended_ = true;
            }
        } else if (answer_ == 3) {
            if (std::none_of(peers_.begin(), peers_.end(), [](const lobby_peer& p) { return p.invite == 1; })) {
                answer_ = 0;
                host_id_ = 0;
            }
        }
        following = host_id_;
        // Before the lock goes, so whoever sees the peer listed sees it found.
        found_machines_ = true;
        search_exhausted_ = false;
    }
    if (!hosting_ && following == id) follow_host(state, heard, address);
    // Only news is answered at once; the rest waits for the timed announce.
    if (news || told() != told_before) state.news = true;
}

void multiplayer_lobby::note_sender(thread_state& state, const announce_view& heard, uint32_t address, uint16_t port,
                                    bool known, bool seeded)
{
    thread_state::sender& kept = state.senders[heard.id];
    if (!known) {
        kept.wire = heard.wire;
        const uint32_t lines = console_.line_count ? console_.line_count() : 0;
        kept.next_relay_line = lines > 60 ? lines - 60 : 0;
    }
    // A lobby restarted where another was (the same address and port, which one socket holds) replaces it once it
    // speaks again with nothing from the other since it showed up.
    for (auto& [key, other] : state.senders) {
        if (key == heard.id || other.wire == heard.wire || !state.at(other.at, address, port)) continue;
        if (!known) other.superseded_at = steady_ns();
        else if (other.superseded_at != 0 && other.last_heard < other.superseded_at) other.replaced = true;
    }
    kept.newest = heard.sequence;
    kept.echo = heard.token;
    kept.last_heard = steady_ns();
    kept.at = {address, port};
    kept.remote = seeded;
    const uint64_t source = state.source_of(address, port, seeded);
    std::erase_if(state.unproven, [source](const thread_state::unproven_source& e) { return e.source == source; });
    // A machine this host dropped unheard is told so until it says it follows this host no more.
    if (heard.addressed && heard.invite != 2) std::erase(state.released, heard.id);
}

lobby_peer* multiplayer_lobby::record_peer(thread_state& state, const announce_view& heard, uint32_t address,
                                           uint16_t port, bool& news)
{
    auto record =
        std::find_if(peers_.begin(), peers_.end(), [&heard](const lobby_peer& p) { return p.id == heard.id; });
    if (record == peers_.end()) {
        if (peers_.size() >= max_peers) return nullptr;
        peers_.push_back({});
        peer_count_ = static_cast<uint32_t>(peers_.size());
        peers_.back().id = heard.id;
        peers_.back().announced_id = heard.wire;
        record = peers_.end() - 1;
        news = true;
    }
    const bool is_hosting = hosting_;
    news = news || record->ready != heard.ready || (heard.addressed && record->invite != heard.invite) ||
           (!is_hosting && record->player_number != heard.player);
    record->address = address;
    record->port = port;
    record->address_text = net::ipv4_text(address);
    record->name = heard.name;
    record->installed_games = heard.games;
    record->ready = heard.ready;
    if (heard.addressed) record->invite = heard.invite;
    // A host's own numbering is the truth for its guests; their announcements lag behind it, and taking them
    // between two numbering passes would leave a guest out of the data just sent.
    if (is_hosting) {
        const auto numbered = state.player_numbers.find(heard.id);
        record->player_number = numbered == state.player_numbers.end() ? 0 : static_cast<int32_t>(numbered->second);
    } else {
        record->player_number = heard.player;
    }
    return &*record;
}

void multiplayer_lobby::host_rule(thread_state& state, const announce_view& heard)
{
    const bool asked = holds(invited_, heard.id);
    if (heard.invite == 3 && asked) std::erase(invited_, heard.id);
    // Two machines that asked each other at about the same moment both host, each waiting on the other. The lower
    // id keeps hosting; the other withdraws and takes that invitation, as had its player pressed a moment later.
    // Only while neither has a machine in: a host with an accepted guest keeps hosting, and its guest its place.
    const bool guest_in = !state.player_numbers.empty() ||
                          std::any_of(peers_.begin(), peers_.end(),
                                      [this](const lobby_peer& p) { return p.invite == 2 && holds(invited_, p.id); });
    if (heard.invite == 1 && heard.hosting_count == 1 && asked && heard.wire < peer_id_ && !guest_in && !game_chosen_ &&
        !chose_game_) {
        leave_session_locked();
        state.player_numbers.clear();
        session_ended_ = false;
    }
}

void multiplayer_lobby::guest_rule(const announce_view& heard)
{
    if (heard.invite != 1) {
        // Its invitation went: a no said to it alone has been heard; before it was answered, the next inviter's is
        // shown.
        std::erase(asking_, heard.id);
        std::erase(declined_, heard.id);
        show_first_asking_locked();
        return;
    }
    // A machine follows only the host whose invitation it allowed, until that host lets it go, it leaves or the host
    // is gone: another host's invitation does not move it (its copies to that host say it is busy).
    if (answer_ == 2) return;
    if (ready_ == lobby_ready::not_accepting && !game_chosen_) {
        answer_ = 3;
        return;
    }
    if (answer_ != 0 || holds(declined_, heard.id)) return;
    // Every host that asks can be answered; the first to ask is the one shown first, while it asks.
    if (!holds(asking_, heard.id)) asking_.push_back(heard.id);
    show_first_asking_locked();
}

void multiplayer_lobby::follow_host(thread_state& state, const announce_view& heard, uint32_t address)
{
    host_address_ = address;
    if (!heard.addressed) return;
    if (answer_ != 2) {
        player_number_ = 0;
        return;
    }
    if (heard.invite == 1) {
        if (heard.given > 1) take_place(state, heard);
        return;
    }
    let_go(state, heard);
}

void multiplayer_lobby::take_place(thread_state& state, const announce_view& heard)
{
    player_number_ = heard.given;
    machine_count_ = heard.count;
    if (heard.counter == 0 || heard.game.empty()) return;
    {
        std::lock_guard hold(game_lock_);
        if (heard.counter == last_choice_taken_) return;
        const bool held =
            state.unconfirmed && state.unconfirmed->host == heard.id && state.unconfirmed->counter == heard.counter;
        if (state.drained_after_stall && !(held && state.unconfirmed->drain < state.drains)) {
            if (!held)
                state.unconfirmed = thread_state::unconfirmed_choice{heard.id, heard.counter, state.drains, heard.game};
            return;
        }
        last_choice_taken_ = heard.counter;
        launch_game_ = heard.game;
    }
    state.unconfirmed.reset();
    expected_count_ = static_cast<int32_t>(heard.count);
    game_chosen_ = 1;
}

// The host's copy no longer asks this machine: it withdrew, chose a game without it, or dropped it unheard. Out of
// the session, and told why, unless its own game did not start (it knows why) or it plays the host's game (which
// sees the host leave through cabinet_left_game).
void multiplayer_lobby::let_go(thread_state& state, const announce_view& heard)
{
    std::string unstarted = state.unconfirmed && state.unconfirmed->host == heard.id ? state.unconfirmed->game : "";
    state.unconfirmed.reset();
    {
        std::lock_guard hold(game_lock_);
        if (keeps_running_game_locked(unstarted)) return;
        const bool knows_why = failed_start_ && failed_start_->host == heard.id;
        failed_start_.reset();
        if (!knows_why) {
            left_out_notice notice{unstarted, 0, left_out_notice::reason::place_taken_back,
                                   heard.name.empty() ? net::ipv4_text(host_address_) : heard.name};
            if (heard.hosting_count != 0 && heard.counter != 0 && !heard.game.empty() &&
                heard.counter != last_choice_taken_) {
                last_choice_taken_ = heard.counter;
                notice.game = heard.game;
                notice.count = heard.count;
                notice.why = left_out_notice::reason::no_place;
            } else if (heard.released) {
                notice.why = left_out_notice::reason::host_gave_up;
            } else if (heard.hosting_count == 0) {
                notice.why = left_out_notice::reason::host_withdrew;
            }
            left_out_ = std::move(notice);
        }
    }
    std::lock_guard hold(peers_lock_);
    leave_session_locked();
}

bool multiplayer_lobby::keeps_running_game_locked(std::string& unstarted)
{
    if (!game_chosen_) return false;
    if (launch_game_.empty()) return true;
    unstarted = std::exchange(launch_game_, {});
    game_chosen_ = 0;
    expected_count_ = 0;
    return false;
}

void multiplayer_lobby::take_start_failure(thread_state& state, uint64_t id, uint32_t counter, std::string reason)
{
    // Only for this host's current choice, from a machine it placed in it.
    if (!chose_game_ || counter != static_cast<uint32_t>(choice_counter_.load())) return;
    const auto place = state.player_numbers.find(id);
    if (place == state.player_numbers.end()) return;
    start_failure failure{id, static_cast<int32_t>(place->second), {}, std::move(reason)};
    if (failure.reason.empty()) failure.reason = "It gave no reason.";
    {
        std::lock_guard hold(peers_lock_);
        for (const lobby_peer& each : peers_)
            if (each.id == id) failure.machine = clean_network_text(each.name.empty() ? each.address_text : each.name);
    }
    std::lock_guard hold(game_lock_);
    if (start_failures_.size() >= max_peers ||
        std::any_of(start_failures_.begin(), start_failures_.end(),
                    [id](const start_failure& f) { return f.id == id; }))
        return;
    start_failures_.push_back(std::move(failure));
}

void multiplayer_lobby::expire_peers(thread_state& state)
{
    // A pass far later than the thread's short wait spent the rest off the CPU (a stopped process, a late
    // wake-up): no peer could be heard meanwhile, so that time is no peer's silence.
    const int64_t away = state.last_expiry_pass == 0 ? 0 : state.now - state.last_expiry_pass - longest_lobby_pass;
    state.last_expiry_pass = state.now;
    if (away > 0)
        for (auto& [id, each] : state.senders) each.last_heard = std::min(each.last_heard + away, state.now);
    // This machine's session: on a host the machines of the game chosen, or before it those that accepted; on a
    // guest that accepted, its host.
    std::vector<uint64_t>& kept = state.session_peers;
    kept.clear();
    const bool host_side = hosting_ || chose_game_;
    {
        std::lock_guard hold(peers_lock_);
        heard_at_.clear();  // a waiting screen shows the silence this keep counts
        for (const auto& [id, each] : state.senders) heard_at_[id] = each.last_heard;
        if (host_side) {
            for (const lobby_peer& each : peers_)
                if (holds(invited_, each.id) && (game_chosen_ || each.invite == 2)) kept.push_back(each.id);
        } else if (host_id_ != 0 && (game_chosen_ || answer_ == 2)) {
            kept.push_back(host_id_);
        }
    }
    std::vector<uint64_t> expired;
    for (const auto& [id, each] : state.senders) {
        const int64_t limit = each.remote ? remote_peer_silence : holds(kept, id) ? session_peer_silence : peer_silence;
        if (each.replaced || state.now - each.last_heard > limit) expired.push_back(id);
    }
    if (expired.empty()) return;
    std::optional<left_out_notice> host_gone;
    bool none_left;
    for (const uint64_t id : expired) {
        state.senders.erase(id);
        if (state.unconfirmed && state.unconfirmed->host == id) state.unconfirmed.reset();
        // Dropped from this host's session, it is told why if it comes back.
        if (host_side && holds(kept, id) && !holds(state.released, id)) {
            if (state.released.size() >= max_released) state.released.erase(state.released.begin());
            state.released.push_back(id);
        }
        std::lock_guard hold(peers_lock_);
        const auto record =
            std::find_if(peers_.begin(), peers_.end(), [id](const lobby_peer& p) { return p.id == id; });
        if (id == host_id_) {
            if (answer_ == 2 && record != peers_.end())
                host_gone = left_out_notice{{}, 0, left_out_notice::reason::host_gone,
                                            record->name.empty() ? record->address_text : record->name};
            leave_session_locked();
        }
        if (record != peers_.end()) peers_.erase(record);
        peer_count_ = static_cast<uint32_t>(peers_.size());
        std::erase(invited_, id);
        std::erase(asking_, id);
        std::erase(declined_, id);
    }
    {
        std::lock_guard hold(peers_lock_);
        none_left = peers_.empty();
        // A host whose last guest went must see the session as broken.
        if (none_left && hosting_) leave_session_locked();
    }
    if (host_gone) {
        std::lock_guard hold(game_lock_);
        const bool knows_why = failed_start_.has_value();
        failed_start_.reset();
        if (!keeps_running_game_locked(host_gone->game) && !knows_why) left_out_ = std::move(host_gone);
    }
    found_machines_ = !none_left;
    if (none_left) {
        search_exhausted_ = false;
        reload_local_interfaces(state.scan);
    }
}

bool multiplayer_lobby::number_guests(thread_state& state)
{
    std::vector<uint64_t> accepted;
    {
        std::lock_guard hold(peers_lock_);
        for (const lobby_peer& each : peers_)
            if (each.invite == 2 && std::find(invited_.begin(), invited_.end(), each.id) != invited_.end())
                accepted.push_back(each.id);
    }
    std::sort(accepted.begin(), accepted.end(), [&state](uint64_t a, uint64_t b) {
        return std::pair(state.wire(a), a) < std::pair(state.wire(b), b);
    });
    // Before a game is chosen every machine that accepts has a place, up to eight; the choice keeps the places
    // its count has. The game and its count are read together, so no announce carries one without the other.
    std::string game;
    int32_t count;
    {
        std::lock_guard hold(game_lock_);
        game = chosen_game_;
        count = game.empty() ? 8 : std::min(chosen_count_, 8);
    }
    if (!game.empty()) {
        // Once a game is chosen a machine keeps its turn in the numbering: one that accepts later comes after.
        const auto place = [&state](uint64_t id) {
            const auto found = state.player_numbers.find(id);
            return found == state.player_numbers.end() ? 9u : found->second;
        };
        std::stable_sort(accepted.begin(), accepted.end(), [&](uint64_t a, uint64_t b) { return place(a) < place(b); });
    }
    std::map<uint64_t, uint32_t> numbers;
    uint32_t highest = 0;
    for (std::size_t i = 0; i < accepted.size() && static_cast<int32_t>(i) + 2 <= count; ++i) {
        highest = static_cast<uint32_t>(i + 2);
        numbers[accepted[i]] = highest;
    }
    const uint8_t announced_count = static_cast<uint8_t>(highest ? highest : 1);
    const bool changed = numbers != state.player_numbers || announced_count != state.announced_count ||
                         game != state.numbered_game;
    state.player_numbers = std::move(numbers);
    state.numbered_game = game;
    // The peers get their numbers before ours shows, so a caller who sees player 1 can already send to them.
    {
        std::lock_guard hold(peers_lock_);
        for (lobby_peer& each : peers_) {
            const auto found = state.player_numbers.find(each.id);
            each.player_number = found == state.player_numbers.end() ? 0 : static_cast<int32_t>(found->second);
        }
        // Once the chosen game's places are all taken, a machine without one is no longer asked: it is told so and
        // goes back to its lobby.
        if (!game.empty() && static_cast<int32_t>(highest) >= count)
            std::erase_if(invited_, [&state](uint64_t id) { return !state.player_numbers.count(id); });
    }
    // The game's machines are all those numbered for it, also any numbered after the choice was made.
    if (!game.empty() && highest > static_cast<uint32_t>(expected_count_.load()))
        expected_count_ = static_cast<int32_t>(highest);
    player_number_ = highest ? 1 : 0;
    machine_count_ = highest;
    state.announced_count = announced_count;
    return changed;
}

// What this machine says in a pass, read once: every copy of the pass says the same.
struct multiplayer_lobby::announce_record {
    uint8_t bytes[announce_size] = {'W', 'A', 'L', '1', announce_version};
    // The copy for machines not known (the loopback address, remote candidates, the looks): it invites, answers and
    // places nobody.
    uint8_t general[announce_size] = {};
    bool hosting = false;
    uint8_t answer = 0;
    uint64_t host = 0;
    std::vector<uint64_t> invited, declined;
    std::optional<failed_start> failure;
    std::vector<endpoint> remote;
    uint8_t own_ready = lobby_ready::available;
    bool following = false;
    bool in_session = false;

    // A machine in a session is busy to every machine outside it: not to be asked, never to be numbered there.
    uint8_t ready_for(uint64_t id) const
    {
        if (own_ready != lobby_ready::available || !in_session) return own_ready;
        return (hosting ? holds(invited, id) : id == host) ? lobby_ready::available : lobby_ready::in_another_lobby;
    }
};

void multiplayer_lobby::announce(thread_state& state)
{
    const announce_record record = own_record(state);
    // A known machine at the discovery port of this computer has its own copy; this one would contradict it.
    const bool loopback_known = std::any_of(state.senders.begin(), state.senders.end(), [&](const auto& each) {
        return each.second.at.second == lobby_port && is_local_address(each.second.at.first, state.scan.interfaces);
    });
    std::memcpy(state.general, record.general, sizeof state.general);
    if (lan_play_ && !loopback_known) {
        uint8_t general[announce_size];
        std::memcpy(general, record.general, sizeof general);
        send_announce(state, general, 0, 0, 0, net::loopback_address(), lobby_port);
    }
    send_copies(state, record);
    ping_peers(state);
    reach_remote_candidates(state, record);
    look_for_machines(state, record);
}

multiplayer_lobby::announce_record multiplayer_lobby::own_record(thread_state& state)
{
    announce_record record;
    record.hosting = hosting_;
    record.answer = answer_;
    uint8_t* wal1 = record.bytes;
    wal1[5] = static_cast<uint8_t>(std::min<uint32_t>(player_number_, 8));
    put_le(wal1 + 8, peer_id_, 8);
    put_le(wal1 + 16, installed_games_, 8);
    put_le(wal1 + 24, static_cast<uint32_t>(choice_counter_.load()), 4);
    wal1[28] = record.hosting ? state.announced_count : 0;
    {
        std::lock_guard hold(game_lock_);
        // On a host, the choice its numbers were given for: a choice made since goes out with the numbers trimmed to
        // it.
        const std::string& game = record.hosting ? state.numbered_game : chosen_game_;
        std::memcpy(wal1 + 32, game.data(), std::min<std::size_t>(game.size(), 31));
        record.failure = failed_start_;
    }
    const std::string name = machine_name_.substr(0, 23);
    std::memcpy(wal1 + 64, name.data(), name.size());
    {
        std::lock_guard hold(peers_lock_);
        record.invited = invited_;
        record.declined = declined_;
        record.host = host_id_;
    }
    {
        std::lock_guard hold(remote_lock_);
        record.remote = remote_peers_;
    }
    std::erase_if(state.released, [&record](uint64_t id) { return holds(record.invited, id); });
    record.own_ready = ready();
    record.following = !record.hosting && record.answer == 2 && record.host != 0;
    record.in_session = record.following || (record.hosting && state.announced_count > 1);
    std::memcpy(record.general, wal1, announce_size);
    record.general[29] = record.ready_for(0);
    return record;
}

void multiplayer_lobby::send_copies(thread_state& state, const announce_record& record)
{
    for (const auto& [id, to] : state.senders) {
        uint8_t copy[announce_size];
        std::memcpy(copy, record.bytes, sizeof copy);
        copy[30] = made_for_one;
        if (record.hosting) {
            copy[6] = holds(record.invited, id) ? 1 : 0;
            const auto number = state.player_numbers.find(id);
            copy[7] = number == state.player_numbers.end() ? 0 : static_cast<uint8_t>(number->second);
        } else {
            // Its answer goes to the host it follows; a decline to whoever invites it, or to the host it was for.
            copy[6] = id == record.host || record.answer == 3 ? record.answer : holds(record.declined, id) ? 3 : 0;
        }
        copy[29] = record.ready_for(id);
        copy[31] = copy[6] != 1 && holds(state.released, id) ? 1 : 0;
        send_announce(state, copy, to.wire, state.token(to.wire, to.at.first, to.at.second), to.echo, to.at.first,
                      to.at.second);
        if (record.failure && !record.hosting && id == record.failure->host) {
            uint8_t wal5[failure_size] = {'W', 'A', 'L', '5', failure_version};
            put_le(wal5 + 6, record.failure->text.size(), 2);
            put_le(wal5 + 8, peer_id_, 8);
            put_le(wal5 + 16, record.failure->counter, 4);
            put_le(wal5 + failure_echo_at, to.echo, 8);
            std::memcpy(wal5 + failure_text_at, record.failure->text.data(),
                        std::min(record.failure->text.size(), max_failure_text));
            net::send_datagram(state.fd, wal5, sizeof wal5, to.at.first, to.at.second);
        }
        relay_console(state, id);
    }
    // What send_data, on the game's thread, gives each of these machines back with its data.
    std::map<uint64_t, uint64_t> echoes;
    for (const auto& [id, to] : state.senders) echoes[id] = to.echo;
    std::lock_guard hold(peers_lock_);
    data_echoes_ = std::move(echoes);
}

void multiplayer_lobby::ping_peers(thread_state& state)
{
    if (state.next_ping > state.now) return;
    uint8_t ping[ping_size] = {'W', 'A', 'L', '4', ping_version, 0};
    put_le(ping + 8, peer_id_, 8);
    put_le(ping + 16, static_cast<uint64_t>(state.now / 1000), 8);
    for (const auto& [id, to] : state.senders) {
        put_le(ping + ping_echo_at, to.echo, 8);
        net::send_datagram(state.fd, ping, sizeof ping, to.at.first, to.at.second);
    }
    state.next_ping = state.now + 1000 * ms;
}

void multiplayer_lobby::reach_remote_candidates(thread_state& state, const announce_record& record)
{
    if (record.remote.empty()) return;
    std::vector<peer_endpoint> known;
    for (const auto& [id, each] : state.senders) known.push_back({each.at.first, each.at.second, true});
    const uint64_t own = public_endpoint_;
    uint8_t general[announce_size];
    std::memcpy(general, record.general, sizeof general);
    for (const peer_endpoint& each : merge_peer_candidates(known, record.remote, static_cast<uint32_t>(own >> 16),
                                                           static_cast<uint16_t>(own & 0xFFFF)))
        if (!each.known && room_for_unproven(state)) send_announce(state, general, 0, 0, 0, each.address, each.port);
}

void multiplayer_lobby::look_for_machines(thread_state& state, const announce_record& record)
{
    // A machine in a session does not look: its broadcast would reach the machines of the session too, beside the
    // copies made for them. A newcomer's own looks still reach it.
    const std::size_t listed = state.senders.size();
    if (!lan_play_ || listed != 0) state.alone_since = 0;
    if (!lan_play_ || record.hosting || record.following || listed >= max_peers || state.next_look > state.now)
        return;
    state.next_look = state.now + look_period;
    // A link that came up (or changed) after the lobby started is looked on too.
    if (!same_interfaces(list_local_interfaces(), state.scan.interfaces)) reload_local_interfaces(state.scan);
    const bool alone = listed == 0;
    uint8_t general[announce_size];
    std::memcpy(general, record.general, sizeof general);
    for (const uint32_t address : link_candidate_addresses(state.scan, alone ? look_hosts : 0))
        if (room_for_unproven(state)) send_announce(state, general, 0, 0, 0, address, lobby_port);
    if (alone && state.alone_since == 0) state.alone_since = state.now;
    if (alone && state.now - state.alone_since >= fair_look && record.remote.empty()) search_exhausted_ = true;
}

// One later than the last, and never behind the steady clock's milliseconds, so that a later run of this machine
// (under the same id even) starts beyond where an earlier one got.
void multiplayer_lobby::send_announce(thread_state& state, uint8_t* bytes, uint64_t for_id, uint64_t token,
                                      uint64_t echo, uint32_t address, uint16_t port)
{
    const auto clock = static_cast<uint32_t>(state.now / ms);
    state.sequence = later(clock, state.sequence) ? clock : state.sequence + 1;
    put_le(bytes + sequence_at, state.sequence, 4);
    put_le(bytes + made_for_at, for_id, 8);
    put_le(bytes + token_at, token, 8);
    put_le(bytes + echo_at, echo, 8);
    net::send_datagram(state.fd, bytes, announce_size, address, port);
}

void multiplayer_lobby::relay_console(thread_state& state, uint64_t id)
{
    if (!console_.lines_since) return;
    thread_state::sender& to = state.senders[id];
    uint32_t& next = to.next_relay_line;
    int32_t first = static_cast<int32_t>(next);
    const std::vector<std::string> lines = console_.lines_since(next, 32, &first);
    if (lines.empty()) {
        next = console_.line_count ? console_.line_count() : next;
        return;
    }
    uint8_t wal2[lines_size] = {'W', 'A', 'L', '2', lines_version};
    uint8_t* text = wal2 + lines_text_at;
    std::size_t used = 0;
    uint32_t sent = 0;
    for (const std::string& line : lines) {
        if (used + line.size() + 1 > max_lines_text) {
            if (sent == 0) {  // one line too long for a datagram goes out cut
                std::memcpy(text, line.data(), max_lines_text - 1);
                text[max_lines_text - 1] = '\n';
                used = max_lines_text;
                sent = 1;
            }
            break;
        }
        std::memcpy(text + used, line.data(), line.size());
        used += line.size();
        text[used++] = '\n';
        ++sent;
    }
    put_le(wal2 + 6, used, 2);
    put_le(wal2 + 8, peer_id_, 8);
    put_le(wal2 + 16, static_cast<uint32_t>(first), 4);
    put_le(wal2 + 20, sent, 4);
    put_le(wal2 + lines_echo_at, to.echo, 8);
    net::send_datagram(state.fd, wal2, sizeof wal2, to.at.first, to.at.second);
    next = static_cast<uint32_t>(first) + sent;
}

void multiplayer_lobby::check_public_address(thread_state& state)
{
    if (!state.stun_loaded && stun_resolved_) {
        state.stun_loaded = true;
        {
            std::lock_guard hold(stun_lock_);
            for (std::size_t i = 0; i < stun_addresses_.size() && i < stun_ports_.size(); ++i)
                state.stun_list.emplace_back(stun_addresses_[i], stun_ports_[i]);
        }
        if (!state.stun_list.empty()) {
            state.stun_index = 0;
            state.stun_tries = 0;
            state.stun_pending = true;
            state.stun_id = new_stun_transaction_id();
            state.stun_next = state.now;
        }
    }
    if (state.stun_list.empty() || state.now < state.stun_next) return;
    if (!state.stun_pending) {
        state.stun_index = 0;
        state.stun_tries = 0;
        state.stun_pending = true;
        state.stun_id = new_stun_transaction_id();
    }
    if (state.stun_tries > 3) {
        if (state.stun_index + 1 >= state.stun_list.size() || state.have_first) {
            state.stun_pending = false;
            state.have_first = false;
            state.stun_next = state.now + 60'000 * ms;
            return;
        }
        ++state.stun_index;
        state.stun_tries = 0;
        state.stun_id = new_stun_transaction_id();
    }
    uint8_t request[20];
    const std::size_t size = build_stun_binding_request(state.stun_id, request, sizeof request);
    const endpoint& server = state.stun_list[state.stun_index];
    net::send_datagram(state.fd, request, size, server.first, server.second);
    ++state.stun_tries;
    state.stun_next = state.now + (state.stun_tries == 1 ? 500 : state.stun_tries == 2 ? 1000 : 2000) * ms;
}

void multiplayer_lobby::stun_answer(thread_state& state, const uint8_t* bytes, std::size_t length)
{
    if (!state.stun_pending) return;
    const stun_mapped_address found = parse_stun_binding_response(bytes, length, state.stun_id);
    if (!found.valid) return;
    uint32_t address;
    std::memcpy(&address, found.address.data(), 4);
    const endpoint answer{address, found.port};
    const int64_t now = steady_ns();
    endpoint shown = answer;
    if (state.have_first) shown = state.first_answer;
    uint8_t state_now = 0;
    if (!state.have_first && state.stun_list.size() > 1) {
        state.have_first = true;
        state.first_answer = answer;
        state.stun_index = (state.stun_index + 1) % state.stun_list.size();
        state.stun_tries = 0;
        state.stun_id = new_stun_transaction_id();
        state.stun_next = now;
    } else {
        if (state.have_first) state_now = answer == state.first_answer ? 1 : 2;
        state.stun_pending = false;
        state.have_first = false;
        state.stun_next = now + 60'000 * ms;
    }
    public_endpoint_ = uint64_t(shown.first) << 16 | shown.second;
    print_line("Lobby socket is seen from the internet as %s:%u\n", net::ipv4_text(shown.first).c_str(),
               unsigned(shown.second));
    if (state_now != 0 && state_now != nat_state_) {
        nat_state_ = state_now;
        if (state_now == 2)
            print_line("This router gives every destination its own port, so other machines cannot connect "
                       "directly to this one.\n");
    }
}
