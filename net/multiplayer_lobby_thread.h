// The lobby thread's own state and the records the lobby reads and writes: what both of the lobby's source files
// (the object's operations, multiplayer_lobby.cpp, and its thread, multiplayer_lobby_thread.cpp) share. Nothing else
// includes it.
#pragma once

#include "net/local_interfaces.h"
#include "net/multiplayer_lobby.h"
#include "net/network_text.h"
#include "net/stun.h"
#include "net/udp_socket.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lobby_detail {

constexpr std::size_t max_peers = 8;
constexpr std::size_t max_remote_peers = 8;
constexpr std::size_t max_senders = 32;  // machines the lobby thread keeps, each shown to receive at its address
// What one source (another computer's address; on this computer, a copy's port) may hold of them: a computer runs one
// lobby, and a second copy may run beside it. A machine that announces made-up ids from its own address holds no more.
constexpr std::size_t max_ids_per_source = 2;
constexpr std::size_t max_log_machines = 16;
constexpr std::size_t max_log_lines = 400;
// Every record one machine sends another ends in the value the receiver drew for it and sent only to its address
// (its token for that machine, a keyed hash of the machine's id, address and port): what carries it was sent by a
// machine that receives there. A forger writing another's source address never sees it. An announce made for a
// machine carries both: the sender's token for the receiver (`token_at`) and the receiver's for the sender, echoed
// (`echo_at`). Version 5 announces go with version 2 lines, version 3 data and word of a failed start and version 2
// pings: an older lobby, which binds a machine to the first token heard, never joins a session with this one.
constexpr std::size_t announce_size = 116, lines_size = 800, data_size = 536, ping_size = 32, failure_size = 288;
constexpr std::size_t sequence_at = 88, made_for_at = 92, token_at = 100, echo_at = 108;
constexpr std::size_t lines_echo_at = 24, lines_text_at = 32, data_echo_at = 16, data_at = 24, ping_echo_at = 24,
                      failure_echo_at = 24, failure_text_at = 32;
constexpr uint8_t announce_version = 5, lines_version = 2, data_version = 3, ping_version = 2, failure_version = 3;
// Byte 30 of an announce: a copy for anyone, one made for the machine named, or a probe made for it (which carries
// the tokens, so it can prove, but invites, answers and places nobody).
constexpr uint8_t for_anyone = 0, made_for_one = 1, probe_for_one = 2;
constexpr std::size_t max_lines_text = 768, max_payload = 512, max_failure_text = 255, max_failure_lines = 8;
constexpr int64_t ms = 1'000'000;
constexpr int64_t longest_lobby_pass = 100 * ms;  // the most one pass of the thread counts toward a peer's silence
constexpr int64_t announce_period = 200 * ms;
// What a lobby sends to addresses that have not shown they receive: probes, each in answer to a copy heard from one,
// at most `probe_rate` a second in all, at most one a source within `probe_spacing` doubled for each probe it left
// unanswered (up to 16 s), and none while the socket still holds more than a quarter of its send buffer. A datagram to
// an address nobody holds can wait seconds in the system for an address lookup that fails, holding the socket's
// buffer meanwhile; so the members' records and data always find room (the looks and the remote candidates keep to the
// same room). A source of this machine's subnets or a seeded one goes first, then the one that left the fewest probes
// unanswered: made-up addresses that never answer, and those off the LAN, give way to a newcomer.
constexpr double probe_rate = 10, probe_burst = 10;
constexpr int64_t probe_spacing = 250 * ms;
constexpr int probe_spacing_doublings = 6;
constexpr std::size_t max_unproven_sources = 256;
// While fewer than eight machines are known, a look for more once a second: the broadcasts, and while none is
// known the next few hosts of the small subnets. Every machine looks, so a newcomer is found within a look
// period of its start however many already see each other, at a cost of a datagram or two a second.
constexpr int64_t look_period = 1000 * ms;
constexpr std::size_t look_hosts = 8;
// Alone this long, the look has given the network a fair chance: ten rounds of the broadcasts every machine of
// any subnet hears, and time for a copy still starting to open its socket and send its own. Then the player is
// told nothing answered (the look goes on), after the same time on every subnet size.
constexpr int64_t fair_look = 10'000 * ms;

inline bool same_interfaces(const std::vector<local_interface>& a, const std::vector<local_interface>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const local_interface& x, const local_interface& y) {
        return x.address == y.address && x.netmask == y.netmask;
    });
}
constexpr int64_t peer_silence = lobby_peer_silence_ms * ms, remote_peer_silence = 6000 * ms;
// A machine of this machine's session may stand still for seconds while it loads the game or is kept off the
// processor (announces are the lobby thread's, so a machine that plays on may still go unheard); dropping it would
// take its place or end the game on every machine. Its netplay link still gives up on a partner silent for a second
// during play.
constexpr int64_t session_peer_silence = lobby_session_keep_ms * ms;
// A machine alone looks once a second: one of another version is told while its looks come.
constexpr int64_t other_version_kept = 5000 * ms;
// A host keeps word of this many machines it dropped unheard, to tell each why once it is back.
constexpr std::size_t max_released = 8;

inline int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void put_le(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t get_le(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

inline bool tagged(const uint8_t* bytes, const char* tag, uint8_t version)
{
    return std::memcmp(bytes, tag, 4) == 0 && bytes[4] == version;
}

// Up to the first NUL, never past the field.
inline std::string field_text(const uint8_t* at, std::size_t field)
{
    const auto* end = static_cast<const uint8_t*>(std::memchr(at, 0, field));
    return std::string(reinterpret_cast<const char*>(at), end ? static_cast<std::size_t>(end - at) : field);
}

inline uint32_t clamp_count(uint32_t count) { return std::clamp<uint32_t>(count, 2, 8); }

// Sequence order, across the wrap of 32 bits.
inline bool later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

inline bool holds(const std::vector<uint64_t>& ids, uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// SipHash-2-4 of two words under a 128-bit key: a token no one can work out from the tokens of other machines.
inline uint64_t keyed_hash(const std::array<uint64_t, 2>& key, uint64_t first, uint64_t second)
{
    uint64_t v0 = key[0] ^ 0x736F6D6570736575ull, v1 = key[1] ^ 0x646F72616E646F6Dull,
             v2 = key[0] ^ 0x6C7967656E657261ull, v3 = key[1] ^ 0x7465646279746573ull;
    const auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    const auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    for (const uint64_t word : {first, second, uint64_t(16) << 56}) {
        v3 ^= word;
        round();
        round();
        v0 ^= word;
    }
    v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The reason a machine gave, line by line made safe to show, at most a few lines.
inline std::string shown_reason(const std::string& said)
{
    std::string shown;
    std::size_t lines = 0;
    for (std::size_t start = 0; start < said.size() && lines < max_failure_lines;) {
        std::size_t stop = said.find('\n', start);
        if (stop == std::string::npos) stop = said.size();
        const std::string line = clean_network_text(said.substr(start, stop - start));
        if (!line.empty()) {
            shown += (shown.empty() ? "" : "\n") + line;
            ++lines;
        }
        start = stop + 1;
    }
    return shown;
}

inline uint64_t random_peer_id()
{
    std::random_device device("default");
    const uint64_t id = static_cast<uint64_t>(steady_ns()) ^ (uint64_t(device()) << 32) ^ device();
    return id == 0 ? 1 : id;
}

inline uint64_t random_token()
{
    std::random_device device("default");
    const uint64_t token = uint64_t(device()) << 32 | device();
    return token == 0 ? 1 : token;
}

inline void print_line(const char* format, auto... values)
{
    std::printf(format, values...);
    std::fflush(stdout);
}

} // namespace lobby_detail

using namespace lobby_detail;

struct multiplayer_lobby::thread_state {
    int fd = net::invalid_socket;
    // What sends to addresses not shown to receive may leave queued in the socket: a quarter of its send buffer.
    long unproven_room = 0;
    std::array<uint64_t, 2> token_key{};

    // One machine as this thread knows it: made only from a copy that carries the token this machine sent to its
    // address, so everything here is of a machine that receives where it says it is.
    struct sender {
        uint64_t wire = 0;     // the id it announces; its key here differs for a second claim of an id
        endpoint at{};         // where it showed it receives
        uint64_t echo = 0;     // its token for this machine, which everything this machine sends it carries back
        uint32_t newest = 0;   // the sequence of its last copy that counted
        int64_t last_heard = 0;
        uint32_t next_relay_line = 0;
        bool remote = false;   // it answers from a seeded remote peer
        int64_t superseded_at = 0;  // when a newer lobby showed it receives at the same address and port
        bool replaced = false;      // and spoke again, with nothing from this one since
    };
    std::map<uint64_t, sender> senders;
    std::map<uint64_t, uint32_t> player_numbers;
    std::vector<uint64_t> session_peers;  // the machines of this machine's session, kept longest by the expiry pass
    // On a host: machines of its session or game it dropped unheard, oldest first; each is told so while it is not
    // asked again, until it says it follows this host no more.
    std::vector<uint64_t> released;
    uint8_t announced_count = 1;
    std::string numbered_game;  // the host's choice its numbers were given for; empty before one

    // Datagrams drained after the thread stood still (a stopped process, a late wake-up) may be old, and a full
    // socket keeps the oldest: a host's choice heard in such a drain is taken only when a later drain brings it
    // again, so a game the host has given up meanwhile is never started. The game of the choice left is kept to say
    // what was not started.
    int64_t last_drain_end = 0;
    uint64_t drains = 0;
    bool drained_after_stall = false;
    struct unconfirmed_choice {
        uint64_t host = 0;
        uint32_t counter = 0;
        uint64_t drain = 0;
        std::string game;
    };
    std::optional<unconfirmed_choice> unconfirmed;

    std::vector<endpoint> stun_list;
    bool stun_loaded = false;
    std::size_t stun_index = 0;
    int stun_tries = 0;
    bool stun_pending = false;
    stun_transaction_id stun_id{};
    int64_t stun_next = 0;
    bool have_first = false;
    endpoint first_answer{};

    uint32_t sequence = 0;                 // of the last announce sent
    uint8_t general[announce_size] = {};   // this machine's last copy for anyone: what a probe says of it

    // Sources heard that have not shown they receive: when each may be probed again and how many probes it left
    // unanswered. A fixed table; one that shows it receives leaves it.
    struct unproven_source {
        uint64_t source = 0;
        endpoint to{};                        // where its latest copy came from
        uint64_t wire = 0, echo = 0;          // the id it announced there and the token it gave this machine
        bool for_this = false;                // that copy was made for this machine
        bool near = false;                    // on a subnet of this machine, or a seeded remote peer
        bool waiting = false;                 // heard since its last probe
        int64_t first_heard = 0, heard = 0, next_probe = 0;
        int unanswered = 0;
    };
    std::vector<unproven_source> unproven;
    double probe_budget = probe_burst;
    int64_t budget_at = 0;

    // This machine's token for the machine `id` at that address and port, which it sends there alone.
    uint64_t token(uint64_t id, uint32_t address, uint16_t port) const
    {
        return keyed_hash(token_key, id, uint64_t(same_computer(address)) << 16 | port) | 1;
    }
    // A copy on this computer may come from the loopback address or an interface's: one address for all.
    uint32_t same_computer(uint32_t address) const
    {
        return is_local_address(address, scan.interfaces) ? net::loopback_address() : address;
    }
    // Another computer is one source by its address; copies on this one (and the remote peers seeded, which may
    // share a router's address) by address and port.
    uint64_t source_of(uint32_t address, uint16_t port, bool by_port) const
    {
        const bool local = is_local_address(address, scan.interfaces);
        return uint64_t(local ? net::loopback_address() : address) << 17 | (local || by_port ? uint64_t(port) << 1 | 1 : 0);
    }
    bool at(const endpoint& kept, uint32_t address, uint16_t port) const
    {
        return kept.second == port && same_computer(kept.first) == same_computer(address);
    }
    uint64_t wire(uint64_t key) const
    {
        const auto found = senders.find(key);
        return found == senders.end() ? key : found->second.wire;
    }
    // The machine kept for an id at this address and port, 0 when none.
    uint64_t key_at(uint64_t id, uint32_t address, uint16_t port) const
    {
        for (const auto& [key, each] : senders)
            if (each.wire == id && at(each.at, address, port)) return key;
        return 0;
    }

    int64_t now = 0;
    int64_t last_expiry_pass = 0;  // `now` of the last expiry pass, 0 before the first
    int64_t next_announce = 0;
    int64_t next_ping = 0;
    int64_t next_look = 0;
    int64_t alone_since = 0;  // the first look with nobody known, 0 while somebody is
    // An announce heard brought news: answer on this pass, unless this period's one extra round has gone.
    bool news = false;
    bool extra_round_sent = false;
    interface_scan scan;
};
