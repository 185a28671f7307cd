// The controller's side of the netplay link: the lockstep exchange (each machine sends its controls
// three frames ahead, waits for the other's and merges both into one record) and the input link
// mode, which mixes in the other machine's latest controls without waiting. The packets travel
// through the process-wide channel and queue of net/netplay_link.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "config/paths.h"
#include "input/input_controller.h"
#include "net/games_hash.h"

namespace {

constexpr std::uint32_t input_lead = 3;      // frames a record is sent ahead of its use
constexpr std::uint16_t silent_limit = 180;  // silent frames that mean the peer is gone
// A datagram may be lost: records go out again, at most this often, while one side stands still.
constexpr auto resend_interval = std::chrono::milliseconds(24);
// The most one pass of a wait counts toward the partner's silence; on a busy machine a pass takes
// a few milliseconds.
constexpr auto longest_pass = std::chrono::milliseconds(50);

netplay_record bytes_of(const cabinet_input_state& record)
{
    netplay_record bytes;
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
}

// Every byte but the axes is a flag; a peer's other values would not be valid bools.
cabinet_input_state record_of(netplay_record bytes)
{
    for (std::size_t i = 10; i < bytes.size(); ++i) {
        if (i != 29 && i != 30 && bytes[i] > 1)
            bytes[i] = 1;
    }
    cabinet_input_state record;
    std::memcpy(&record, bytes.data(), bytes.size());
    return record;
}

bool env_on(const char* value) { return value && value[0] == '1'; }

} // namespace

void netplay_link_state::reset()
{
    node = 0;
    nonce = peer_nonce = send_seq = peer_seq = 0;
    silent_frames = netplay_never_heard;
    peer_input = neutral_cabinet_input_state;
    start_lockstep();
}

void netplay_link_state::start_lockstep()
{
    frame = max_peer_frame = 0;
    stalled = peer_seen = false;
    local_ring.fill(neutral_cabinet_input_state);
    peer_ring.fill(neutral_cabinet_input_state);
    for (std::uint32_t i = 0; i < netplay_ring_size; ++i)
        local_frames[i] = peer_frames[i] = i;
    peer_present.fill(false);
    for (std::uint32_t i = 0; i < input_lead; ++i)
        peer_present[i] = true;
    sent_frame = input_lead - 1;
    peer_tracked = peer_standing = false;
    peer_check_frame = peer_sent_frame = 0;
    last_resend = {};
}

bool input_controller::open_netplay_link()
{
    const char* node_text = std::getenv("VELK_CABINET_NODE");
    const char* link = std::getenv("VELK_INPUT_LINK");
    netplay.lockstep = env_on(std::getenv("VELK_NETPLAY"));
    netplay.two_player = env_on(std::getenv("VELK_TWO_PLAYER"));
    netplay_set_enabled(netplay.lockstep);
    // The last game's give-up must not hold this one: the frame loop holds while it is set, and
    // only the exchange it holds back would clear it.
    netplay_set_stalled(false);
    netplay_set_frames_buffered(0);
    std::fprintf(stderr, "Netplay link: %s (node %s)\n", netplay.lockstep ? "ON" : "off", node_text ? node_text : "?");
    if (netplay.lockstep) {
        netplay.start_lockstep();
        netplay_reset_lockstep();
    }
    close_netplay_link();
    if (!link || !*link || std::string_view(link) == "0")
        return true;
    const auto number = parse_int_field(node_text ? node_text : "");
    if (!number || *number < 1 || *number > 8)
        return false;
    if (!netplay_has_channel()) {
        std::fprintf(stderr, "Netplay needs the lobby: start VELK without a ROM on the command line and choose Multiplayer.\n");
        return false;
    }
    netplay.node = static_cast<std::uint8_t>(*number);
    if (netplay.lockstep)
        netplay_register_link(this);
    const auto ns = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto self = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
    netplay.nonce = (static_cast<std::uint32_t>(ns) ^ static_cast<std::uint32_t>(ns >> 32)) ^ self;
    // The peer drops packets of this machine's earlier links by their nonces.
    while (netplay.nonce == 0 || netplay_nonce_retired(netplay.nonce))
        ++netplay.nonce;
    netplay.peer_nonce = netplay.send_seq = netplay.peer_seq = 0;
    netplay.peer_input = neutral_cabinet_input_state;
    netplay.silent_frames = netplay_never_heard;
    netplay_set_peer_connected(false);
    std::fprintf(stderr, "VELK player %d input link over the lobby channel\n", static_cast<int>(netplay.node));
    return true;
}

void input_controller::close_netplay_link()
{
    netplay_unregister_link(this);
    // The queue outlives links: a peer's late packets (its second and third goodbye) would end the
    // next game of this process. Opening closes first, so every link also starts with it empty.
    netplay_take_packets();
    // Their packets may still be on their way: the next link drops them.
    netplay_retire_nonce(netplay.nonce);
    netplay_retire_nonce(netplay.peer_nonce);
    netplay.node = 0;
    netplay.nonce = netplay.peer_nonce = 0;
    netplay.peer_input = neutral_cabinet_input_state;
    netplay.silent_frames = netplay_never_heard;
    netplay_set_peer_connected(false);
    netplay_set_peer_ipv4(0);
}

namespace {

// `record` for `frame`, with the check hashes of the frame before the link's current one.
void send_packet(netplay_link_state& netplay, std::uint32_t frame, const cabinet_input_state& record, bool leaving)
{
    netplay_packet packet;
    packet.node = netplay.node;
    packet.nonce = netplay.nonce;
    packet.seq = ++netplay.send_seq;
    packet.active_player = static_cast<std::uint8_t>(netplay_active_player());
    packet.lockstep = netplay.lockstep;
    packet.leaving = leaving;
    packet.frame = frame;
    packet.record = bytes_of(record);
    if (netplay.lockstep && netplay.frame > 0) {
        packet.check_frame = netplay.frame - 1;
        packet.frame_hash = netplay_frame_hash(packet.check_frame);
        packet.merged_hash = netplay_merged_hash(packet.check_frame);
    }
    const auto bytes = encode_netplay_packet(packet);
    netplay_send(bytes.data(), bytes.size());
}

// A held frame decides no frame's controls: it repeats the newest record already sent.
void resend_newest_record(netplay_link_state& netplay)
{
    if (netplay.node == 0 || !netplay_has_channel())
        return;
    send_packet(netplay, netplay.sent_frame, netplay.local_ring[netplay.sent_frame % netplay_ring_size], false);
}

// Every record sent from the partner's frame up to the newest, as first sent: the one the partner
// waits for may have been lost. Even with nothing left that it needs, the newest tells it this
// side's frame.
void resend_records(netplay_link_state& netplay, std::chrono::steady_clock::time_point now)
{
    if (netplay.node == 0 || !netplay.lockstep || netplay.sent_frame < input_lead || !netplay_has_channel())
        return;
    std::uint32_t from = netplay.peer_tracked ? netplay.peer_check_frame + 1 : input_lead;
    if (from < input_lead)
        from = input_lead;
    if (static_cast<std::int32_t>(netplay.sent_frame - from) < 0)
        from = netplay.sent_frame;
    if (netplay.sent_frame - from >= netplay_ring_size)
        from = netplay.sent_frame - (netplay_ring_size - 1);
    for (std::uint32_t frame = from;; ++frame) {
        const std::size_t slot = frame % netplay_ring_size;
        if (netplay.local_frames[slot] == frame)
            send_packet(netplay, frame, netplay.local_ring[slot], false);
        if (frame == netplay.sent_frame)
            break;
    }
    netplay.last_resend = now;
    netplay.peer_standing = false;
}

bool resend_due(const netplay_link_state& netplay, std::chrono::steady_clock::time_point now)
{
    return now - netplay.last_resend >= resend_interval;
}

// What a lockstep packet tells of the partner's progress: a packet with its frame unmoved and no newer
// record comes from a partner that waits or is held, maybe for a record of this side that was lost.
void track_peer_progress(netplay_link_state& netplay, const netplay_packet& packet)
{
    if (!netplay.peer_tracked) {
        netplay.peer_tracked = true;
        netplay.peer_check_frame = packet.check_frame;
        netplay.peer_sent_frame = packet.frame;
        return;
    }
    const bool newer_check = static_cast<std::int32_t>(packet.check_frame - netplay.peer_check_frame) > 0;
    const bool newer_record = static_cast<std::int32_t>(packet.frame - netplay.peer_sent_frame) > 0;
    if (newer_check) {
        netplay.peer_check_frame = packet.check_frame;
        netplay.peer_standing = false;
    }
    if (newer_record)
        netplay.peer_sent_frame = packet.frame;
    if (!newer_check && !newer_record && packet.check_frame == netplay.peer_check_frame)
        netplay.peer_standing = true;
}

} // namespace

void input_controller::send_netplay_input(const cabinet_input_state& record, bool leaving)
{
    if (netplay.node == 0 || !netplay_has_channel())
        return;
    const std::uint32_t frame = netplay.frame + input_lead;
    if (!netplay.lockstep) {
        send_packet(netplay, frame, record, leaving);
        return;
    }
    // Once sent, a frame's record is final: the peer may have merged it from the first packet.
    const std::size_t slot = frame % netplay_ring_size;
    if (static_cast<std::int32_t>(frame - netplay.sent_frame) > 0) {
        netplay.local_ring[slot] = record;
        netplay.local_frames[slot] = frame;
        netplay.sent_frame = frame;
    }
    send_packet(netplay, frame, netplay.local_ring[slot], leaving);
}

bool input_controller::receive_netplay_packets()
{
    bool accepted = false;
    for (const std::vector<std::uint8_t>& bytes : netplay_take_packets()) {
        const auto packet = decode_netplay_packet(bytes.data(), bytes.size());
        // A late packet of a link that ended here (the last game's peer, or this machine itself
        // as another node) is no restarted peer.
        if (!packet || packet->node == netplay.node || netplay_nonce_retired(packet->nonce))
            continue;
        // A goodbye counts only from the peer already heard: one from another link, late from the last
        // game, neither ends this game nor makes its peer.
        if (packet->leaving && (netplay.peer_nonce == 0 || packet->nonce != netplay.peer_nonce))
            continue;
        if (packet->nonce == netplay.peer_nonce) {
            if (netplay.peer_seq != 0 && static_cast<std::int32_t>(packet->seq - netplay.peer_seq) <= 0)
                continue;
        } else {
            // A restarted peer is taken from its first packet.
            netplay.peer_nonce = packet->nonce;
            netplay.peer_seq = 0;
            netplay.peer_tracked = netplay.peer_standing = false;
        }
        accepted = true;
        if (packet->leaving) {
            netplay.peer_seq = packet->seq;
            netplay_set_peer_lost(true);
            netplay_set_peer_connected(false);
            continue;
        }
        netplay.heard_time = std::chrono::steady_clock::now();
        const cabinet_input_state record = record_of(packet->record);
        if (netplay.lockstep && packet->lockstep) {
            // Only frames still to come; an older or far-ahead record would take another frame's slot.
            if (packet->frame - netplay.frame < netplay_ring_size) {
                const std::size_t slot = packet->frame % netplay_ring_size;
                netplay.peer_ring[slot] = record;
                netplay.peer_frames[slot] = packet->frame;
                netplay.peer_present[slot] = true;
                if (static_cast<std::int32_t>(packet->frame - netplay.max_peer_frame) > 0)
                    netplay.max_peer_frame = packet->frame;
            }
            netplay_check_peer_hashes(packet->check_frame, netplay.frame, packet->frame_hash, packet->merged_hash);
            track_peer_progress(netplay, *packet);
        }
        netplay.peer_input = record;
        if (packet->node == 1)
            netplay_set_active_player(packet->active_player);
        netplay.peer_seq = packet->seq;
        netplay.silent_frames = 0;
    }
    if (netplay.lockstep && netplay.peer_standing) {
        const auto now = std::chrono::steady_clock::now();
        if (resend_due(netplay, now))
            resend_records(netplay, now);
    }
    return accepted;
}

namespace {

// How long nothing has come from the partner; at least 1 ms, so that a silence never reads as a goodbye.
std::int32_t silence_ms(const netplay_link_state& link)
{
    const auto silent = std::chrono::steady_clock::now() - link.heard_time;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(silent).count();
    return static_cast<std::int32_t>(std::clamp<long long>(ms, 1, 3'600'000));
}

bool holds_frame(const netplay_link_state& link, std::uint32_t frame)
{
    const std::size_t slot = frame % netplay_ring_size;
    return link.peer_present[slot] && link.peer_frames[slot] == frame;
}

// What a wait that gave up saw, for the log: which side stopped sending or reading.
struct wait_facts {
    std::uint32_t arrivals = 0;  // passes that took a packet of the partner's
    std::uint64_t socket_reads = 0;
};

// A game that ends for a silent partner says so where it can be read back, besides the player's line.
void report_silent_partner(const netplay_link_state& link, std::uint32_t frame, std::chrono::steady_clock::duration waited,
                           std::chrono::steady_clock::duration by_clock, const wait_facts& facts)
{
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    char line[160];
    std::snprintf(line, sizeof line,
                  "Netplay: the partner sent nothing for frame %u in %.2f s of waiting (%.2f s by the clock) - "
                  "ending the game",
                  frame, seconds(waited), seconds(by_clock));
    std::fprintf(stderr, "%s\n", line);
    log_line("%s", line);
    log_line("Netplay wait for frame %u: %u arrival(s) of the partner's packets, its newest record %u at its frame %u; "
             "the lobby thread read its socket %llu time(s)",
             frame, facts.arrivals, link.peer_sent_frame, link.peer_tracked ? link.peer_check_frame + 1 : 0,
             static_cast<unsigned long long>(facts.socket_reads));
}

} // namespace

void input_controller::wait_for_peer_input(std::uint32_t frame)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto last_pass = start;
    clock::duration waited{};  // this side's own waiting
    // However it ends, the wait is told as this side's waiting for the partner, and not as a stall of its own.
    struct told_on_exit {
        const clock::time_point& last_pass;
        clock::duration& waited;
        ~told_on_exit()
        {
            const clock::duration total = waited + std::min<clock::duration>(clock::now() - last_pass, longest_pass);
            netplay_note_partner_wait(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count());
        }
    } told{last_pass, waited};
    // A partner whose packets keep coming is no silent one: it stands, waiting on this side (its lobby thread kept
    // off the processor, say, with this side's records unread); the second runs from its last packet.
    clock::duration heard_at{};
    constexpr std::uint64_t no_deadline = ~std::uint64_t{0};
    std::uint64_t reads_at_deadline = no_deadline;
    const std::uint64_t reads_at_start = netplay_socket_reads();
    wait_facts facts;
    while (!holds_frame(netplay, frame)) {
        const auto now = clock::now();
        // A pass far longer than its short sleep spent the rest off the CPU (a late wake-up, a stopped
        // process): that time is no silence of the partner's.
        waited += std::min<clock::duration>(now - last_pass, longest_pass);
        last_pass = now;
        // Taken before the queue is read: reads of the socket that ended by now are all in the queue.
        const std::uint64_t socket_reads = netplay_socket_reads();
        // Read after the time is taken: what came in meanwhile counts before any give-up.
        if (receive_netplay_packets()) {
            ++facts.arrivals;
            heard_at = waited;
            reads_at_deadline = no_deadline;
            // A goodbye ends the game as it is: no silence to wait out.
            if (netplay_peer_lost())
                return;
            continue;
        }
        // Both sides may wait on each other, each for a record the other sent once and lost: what
        // this side sends tells the partner it stands still, and carries what it may have lost.
        if (waited >= resend_interval && resend_due(netplay, now))
            resend_records(netplay, now);
        if (netplay.peer_seen && waited - heard_at >= std::chrono::seconds(1)) {
            // The lobby thread reads the socket: kept off the CPU, it may hold the partner's datagrams unread.
            // Given up only once a whole read of the socket began after the second ran out (or at 3 s below).
            if (reads_at_deadline == no_deadline)
                reads_at_deadline = socket_reads;
            if (socket_reads >= reads_at_deadline + 2)
                break;
        }
        if (waited >= std::chrono::seconds(3)) {
            std::fprintf(stderr, "Netplay: no input for frame %u after waiting (peer seen before: %s)\n", frame,
                         netplay.peer_seen ? "yes" : "no");
            if (netplay.peer_seen)
                break;
            return;
        }
        // sleep_for resumes an interrupted sleep by itself.
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    if (holds_frame(netplay, frame))
        return;
    facts.socket_reads = netplay_socket_reads() - reads_at_start;
    report_silent_partner(netplay, frame, waited, clock::now() - start, facts);
    netplay_set_peer_lost(true, silence_ms(netplay));
}

void input_controller::exchange_netplay_inputs(input_controller& controller, cabinet_input_state& state)
{
    netplay_link_state& link = controller.netplay;
    if (link.node == 0 || !netplay_has_channel())
        return;
    const cabinet_input_state own = state;
    controller.send_netplay_input(own, false);
    const bool arrived = controller.receive_netplay_packets();
    if (!arrived && link.silent_frames != netplay_never_heard && link.silent_frames < netplay_never_heard - 1)
        ++link.silent_frames;

    const auto stop = [&] {
        controller.state = link.node == 2 ? neutral_cabinet_input_state : own;
        link.stalled = false;
        netplay_set_stalled(false);
    };
    const bool heard = link.silent_frames < silent_limit;
    if (link.lockstep) {
        if (!heard) {
            if (link.peer_seen)
                netplay_set_peer_lost(true, silence_ms(link));
            netplay_set_peer_connected(false);
            stop();
            return;
        }
        link.peer_seen = true;
        netplay_set_peer_connected(true);
    } else {
        netplay_set_peer_connected(heard);
        if (!heard) {
            stop();
            return;
        }
    }

    cabinet_input_state local;
    cabinet_input_state peer;
    if (link.lockstep) {
        const std::uint32_t frame = link.frame;
        const std::size_t slot = frame % netplay_ring_size;
        if (!holds_frame(link, frame))
            controller.wait_for_peer_input(frame);
        link.stalled = !holds_frame(link, frame);
        netplay_set_stalled(link.stalled);
        netplay_set_frames_buffered(static_cast<std::int32_t>(link.max_peer_frame - frame));
        local = link.local_frames[slot] == frame ? link.local_ring[slot] : neutral_cabinet_input_state;
        if (link.stalled) {
            // The frame does not advance: the board sees this machine's own input of three frames ago.
            controller.state = local;
            return;
        }
        peer = link.peer_ring[slot];
        link.peer_present[slot] = false;
        link.frame = frame + 1;
        netplay_publish_frame(link.frame);
    } else {
        local = own;
        peer = link.silent_frames > 5 ? neutral_cabinet_input_state : link.peer_input;
    }

    const cabinet_input_state& base = link.node == 1 ? local : peer;
    const cabinet_input_state& other = link.node == 2 ? local : peer;
    const netplay_record merged = netplay_merge(bytes_of(base), bytes_of(other), link.lockstep || link.two_player);
    if (link.lockstep) {
        const std::uint64_t hash = games_hash(merged.data(), merged.size());
        netplay_record_merged_hash(link.frame - 1, hash == 0 ? 1 : hash);
    }
    controller.state = record_of(merged);
}

void input_controller::netplay_frame_check()
{
    if (!netplay.lockstep || !netplay_has_channel())
        return;
    resend_newest_record(netplay);
    if (receive_netplay_packets()) {
        netplay.peer_seen = true;
        netplay.silent_frames = 0;
        netplay_set_peer_connected(true);
        return;
    }
    if (netplay.silent_frames != netplay_never_heard && netplay.silent_frames < netplay_never_heard - 1)
        ++netplay.silent_frames;
    if (netplay.peer_seen && netplay.silent_frames >= silent_limit) {
        netplay_set_peer_lost(true, silence_ms(netplay));
        netplay_set_peer_connected(false);
    }
}

void input_controller::send_netplay_goodbye()
{
    if (!netplay.lockstep || !netplay_has_channel())
        return;
    for (int i = 0; i < 3; ++i)
        send_netplay_input(state, true);
}
