/*
 * Keeps one block of process-wide netplay state behind free functions, so that threads can
 * exchange values without knowing each other. Simple status sits in atomics, while the queue, the
 * channel, the link pointer and the retired nonces each have a mutex. Packets have a fixed 88-byte
 * layout; they leave through the channel and arrive through a queue that is emptied in one batch.
 * Hashes of local pictures and merged inputs go into rings of 256 slots, and a peer's hashes are
 * compared with them to count disagreements and declare a desync.
 */
#include "net/netplay_link.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace {

constexpr std::size_t hash_slots = 256;
constexpr std::size_t queue_limit = 256;  // more waiting than this drops the oldest first
constexpr std::size_t retired_kept = 16;

// The atomics are independent of one another: a reader that loads two of them may see values from
// different moments. Each mutex guards the fields listed right after it.
struct netplay_state {
    std::atomic<bool> enabled{false};
    std::atomic<bool> peer_connected{false};
    std::atomic<bool> stalled{false};
    std::atomic<int32_t> frames_buffered{0};
    std::atomic<uint32_t> frame{0};
    // Written by the render thread and the shell, read by the main thread: no lock.
    std::array<std::atomic<uint64_t>, hash_slots> frame_hashes{};
    std::array<std::atomic<uint64_t>, hash_slots> merged_hashes{};
    std::atomic<uint32_t> desync_frame{0};
    std::atomic<uint64_t> socket_reads{0};
    // Goes up with each mismatch and back to 0 on a match, so it measures a run, not a total.
    std::atomic<uint32_t> disagreements{0};
    std::atomic<bool> peer_lost{false};
    std::atomic<int32_t> peer_lost_silence_ms{0};
    std::atomic<uint32_t> peer_ipv4{0};
    std::atomic<int64_t> partner_wait_ns{0};
    std::atomic<int> active_player{0};

    std::mutex queue_lock;
    std::deque<std::vector<uint8_t>> queue;

    std::mutex channel_lock;
    netplay_channel channel;

    std::mutex link_lock;
    netplay_link_endpoint* link = nullptr;

    std::mutex retired_lock;
    std::array<uint32_t, retired_kept> retired{};  // 0: an empty place
    // The place the next retired nonce goes to, 0..15; once the array is full it holds the oldest
    // entry.
    std::size_t next_retired = 0;
};

// Built on first use; the language guards the initialisation, so the first calls may come from
// several threads at once.
netplay_state& state()
{
    static netplay_state instance;
    return instance;
}

// Writes the lowest `size` bytes, lowest first, whatever the host's byte order: 0x1234 with size 2
// gives 34 12.
void put_le(uint8_t* at, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get_le(const uint8_t* at, int size)
{
    uint64_t value = 0;
    // Widened before the shift, since shifting an int by 32 or more is undefined.
    for (int i = 0; i < size; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

void print_desync(uint32_t frame, uint32_t disagreements, uint64_t local, uint64_t peer)
{
    std::fprintf(stderr, "Netplay desync at frame %u after %u disagreements: local %016llx peer %016llx\n", frame,
                 disagreements, static_cast<unsigned long long>(local), static_cast<unsigned long long>(peer));
}

// One match ends the run and also withdraws a desync already declared.
void agree()
{
    state().disagreements = 0;
    state().desync_frame = 0;
}

} // namespace

bool netplay_enabled() { return state().enabled; }
bool netplay_peer_connected() { return state().peer_connected; }
bool netplay_stalled() { return state().stalled; }
int32_t netplay_frames_buffered() { return state().frames_buffered; }
uint32_t netplay_frame() { return state().frame; }
uint32_t netplay_desync_frame() { return state().desync_frame; }
bool netplay_peer_lost() { return state().peer_lost; }
int32_t netplay_peer_lost_silence_ms() { return state().peer_lost_silence_ms; }
int64_t netplay_partner_wait_ns() { return state().partner_wait_ns; }
void netplay_note_partner_wait(int64_t ns)
{
    // Zero and negative times are ignored, so a bad measurement cannot lower the total.
    if (ns > 0) state().partner_wait_ns += ns;
}
uint32_t netplay_peer_ipv4() { return state().peer_ipv4; }
void netplay_set_peer_ipv4(uint32_t address) { state().peer_ipv4 = address; }
int netplay_active_player() { return state().active_player; }
void netplay_set_active_player(int player) { state().active_player = player >= 0 && player < 3 ? player : 0; }

// The answer may be out of date once the lock is released; a sender should go by what netplay_send
// returns.
bool netplay_has_channel()
{
    std::lock_guard hold(state().channel_lock);
    return static_cast<bool>(state().channel);
}

// Frames 256 apart share a slot: frame 300 goes to 300 % 256 = 44 and replaces frame 44. The frame
// number is not stored, so a reader has to judge by age which frame a slot holds.
void netplay_record_frame_hash(uint32_t frame, uint64_t hash) { state().frame_hashes[frame % hash_slots] = hash; }

void netplay_end_frame()
{
    // The lock stays held during the call and is not recursive, so the endpoint must not register,
    // unregister, or call this function or netplay_say_goodbye from inside it.
    std::lock_guard hold(state().link_lock);
    if (state().link) state().link->netplay_frame_check();
}

void netplay_say_goodbye()
{
    std::lock_guard hold(state().link_lock);
    if (state().link) state().link->send_netplay_goodbye();
}

// A netplay_send already under way works on its own copy, so the old callable may still be running
// when this returns.
void netplay_set_channel(netplay_channel channel)
{
    netplay_channel old;
    {
        std::lock_guard hold(state().channel_lock);
        old = std::exchange(state().channel, std::move(channel));
    }
    // `old` may hold the last reference to whatever it captured: destroyed outside the lock.
}

void netplay_queue_packet(const void* bytes, std::size_t length)
{
    if (!bytes || length == 0) return;
    // Copied before the lock is taken, so the allocation does not hold up other users of the
    // queue.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    std::lock_guard hold(state().queue_lock);
    while (state().queue.size() > queue_limit) state().queue.pop_front();
    state().queue.push_back(std::move(copy));
}

std::array<uint8_t, netplay_packet_size> encode_netplay_packet(const netplay_packet& p)
{
    // Zero-filled first, so the bytes no field covers, 19 and 28 to 31, go out as 0. The record
    // starts at 48, and 48 + 40 = 88 fills the packet.
    std::array<uint8_t, netplay_packet_size> out{};
    std::memcpy(out.data(), "WAI2", 4);
    out[4] = 1;
    out[5] = p.node;
    put_le(&out[6], netplay_record_size, 2);
    put_le(&out[8], p.nonce, 4);
    put_le(&out[12], p.seq, 4);
    out[16] = p.active_player;
    out[17] = p.lockstep ? 1 : 0;
    out[18] = p.leaving ? 1 : 0;
    put_le(&out[20], p.frame, 4);
    put_le(&out[24], p.check_frame, 4);
    put_le(&out[32], p.frame_hash, 8);
    put_le(&out[40], p.merged_hash, 8);
    std::memcpy(&out[48], p.record.data(), netplay_record_size);
    return out;
}

std::optional<netplay_packet> decode_netplay_packet(const uint8_t* bytes, std::size_t length)
{
    // The length is tested before any byte is read, which keeps the reads after it inside the
    // buffer.
    if (!bytes || length != netplay_packet_size || std::memcmp(bytes, "WAI2", 4) != 0 || bytes[4] != 1 ||
        get_le(bytes + 6, 2) != netplay_record_size)
        return std::nullopt;
    netplay_packet p;
    p.node = bytes[5];
    p.nonce = static_cast<uint32_t>(get_le(bytes + 8, 4));
    p.seq = static_cast<uint32_t>(get_le(bytes + 12, 4));
    p.active_player = bytes[16];
    // Only 1 counts as set; another value reads as false.
    p.lockstep = bytes[17] == 1;
    p.leaving = bytes[18] == 1;
    p.frame = static_cast<uint32_t>(get_le(bytes + 20, 4));
    p.check_frame = static_cast<uint32_t>(get_le(bytes + 24, 4));
    p.frame_hash = get_le(bytes + 32, 8);
    p.merged_hash = get_le(bytes + 40, 8);
    std::memcpy(p.record.data(), bytes + 48, netplay_record_size);
    return p;
}

// Works on a copy of `base`, so entries not assigned here keep its values. The combined flags come
// out as 0 or 1, whatever non-zero value went in.
netplay_record netplay_merge(const netplay_record& base, const netplay_record& other, bool pair_starts)
{
    netplay_record merged = base;
    merged[11] = (base[11] || other[10] || other[11]) ? 1 : 0;
    merged[39] = (base[39] || other[14] || other[39]) ? 1 : 0;
    // Can only turn flags on. merged[10] and merged[14] are still those of `base`: with base[10] =
    // 1, merged[11] becomes 1 even if `other` is all zero.
    if (pair_starts) {
        if (merged[14]) merged[39] = 1;
        if (merged[10]) merged[11] = 1;
    }
    merged[29] = other[6];
    merged[30] = other[7];
    // Fills 31 to 38; 39 was settled above. For i = 0 the inputs are base[31], other[21] and
    // other[31].
    for (std::size_t i = 0; i < 8; ++i) merged[31 + i] = (base[31 + i] || other[21 + i] || other[31 + i]) ? 1 : 0;
    return merged;
}

void netplay_register_link(netplay_link_endpoint* link)
{
    std::lock_guard hold(state().link_lock);
    state().link = link;
}

// The comparison lets an old link unregister late without removing one registered since.
void netplay_unregister_link(netplay_link_endpoint* link)
{
    std::lock_guard hold(state().link_lock);
    if (state().link == link) state().link = nullptr;
}

// The channel runs with no lock held, so it may itself replace the channel. True says only that a
// channel was called; its int result is not passed on.
bool netplay_send(const void* bytes, std::size_t length)
{
    netplay_channel channel;
    {
        std::lock_guard hold(state().channel_lock);
        channel = state().channel;
    }
    if (!channel) return false;
    channel(bytes, length);
    return true;
}

void netplay_note_socket_read()
{
    // Release: a reader that sees the count also sees what the pass queued.
    state().socket_reads.fetch_add(1, std::memory_order_release);
}

uint64_t netplay_socket_reads()
{
    return state().socket_reads.load(std::memory_order_acquire);
}

std::vector<std::vector<uint8_t>> netplay_take_packets()
{
    std::deque<std::vector<uint8_t>> taken;
    {
        std::lock_guard hold(state().queue_lock);
        // The swap is brief under the lock; the packets are then moved, not copied, into the
        // vector outside it.
        taken.swap(state().queue);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

void netplay_retire_nonce(uint32_t nonce)
{
    if (nonce == 0) return;
    std::lock_guard hold(state().retired_lock);
    auto& retired = state().retired;
    // A nonce already there is not entered again, so a repeat neither uses up a place nor renews
    // its age.
    if (std::find(retired.begin(), retired.end(), nonce) != retired.end()) return;
    retired[state().next_retired] = nonce;
    // Place 15 is followed by 0: a 17th distinct nonce replaces the first.
    state().next_retired = (state().next_retired + 1) % retired_kept;
}

bool netplay_nonce_retired(uint32_t nonce)
{
    // 0 marks the empty places, so a search for it would report a match.
    if (nonce == 0) return false;
    std::lock_guard hold(state().retired_lock);
    const auto& retired = state().retired;
    return std::find(retired.begin(), retired.end(), nonce) != retired.end();
}

void netplay_set_enabled(bool enabled) { state().enabled = enabled; }
void netplay_set_peer_connected(bool connected) { state().peer_connected = connected; }
void netplay_set_stalled(bool stalled) { state().stalled = stalled; }
void netplay_set_frames_buffered(int32_t frames) { state().frames_buffered = frames; }
void netplay_publish_frame(uint32_t frame) { state().frame = frame; }
void netplay_set_peer_lost(bool lost, int32_t silent_ms)
{
    // Stored before the flag, so a reader that sees the peer newly lost finds the silence that
    // goes with it.
    state().peer_lost_silence_ms = lost ? silent_ms : 0;
    state().peer_lost = lost;
}

void netplay_reset_lockstep()
{
    state().frame = 0;
    state().desync_frame = 0;
    // A new game starts its own run of disagreements.
    state().disagreements = 0;
    state().peer_lost = false;
    state().peer_lost_silence_ms = 0;
    // 0 stands for no hash, and the comparison skips such frames, so pictures of the last game are
    // not held against the new one.
    for (auto& hash : state().frame_hashes) hash = 0;
}

uint64_t netplay_frame_hash(uint32_t frame) { return state().frame_hashes[frame % hash_slots]; }
void netplay_record_merged_hash(uint32_t frame, uint64_t hash) { state().merged_hashes[frame % hash_slots] = hash; }
uint64_t netplay_merged_hash(uint32_t frame) { return state().merged_hashes[frame % hash_slots]; }

void netplay_check_peer_hashes(uint32_t check_frame, uint32_t current_frame, uint64_t peer_frame_hash,
                               uint64_t peer_merged_hash)
{
    const uint64_t local = netplay_frame_hash(check_frame);
    // With a hash missing on either side there is neither a match nor a mismatch, so the current
    // run of disagreements stands.
    if (peer_frame_hash == 0 || local == 0) return;
    const bool same = local == peer_frame_hash;
    // A mismatch at frame 0 is declared at once, without waiting for a run. It is reported as
    // frame 1, because a desync_frame of 0 means none.
    if (check_frame == 0 && !same) {
        std::fprintf(stderr, "Netplay: the two machines have different operator data for this game. Match them from "
                             "the EEPROM / NVRAM manager, or the boards will diverge.\n");
        const uint32_t count = ++state().disagreements;
        state().desync_frame = 1;
        print_desync(1, count, local, peer_frame_hash);
        return;
    }
    // A frame not merged yet here, or so old its slot was reused, can only confirm.
    if (check_frame >= current_frame || current_frame - check_frame > 255) {
        // With current_frame 300, check_frame 45 is 255 back and is compared in full, while 44 is
        // 256 back and ends here.
        if (same) agree();
        return;
    }
    if (same) {
        agree();
        return;
    }
    const uint64_t local_merged = netplay_merged_hash(check_frame);
    // The frame hashes already differ at this point; comparing the inputs only chooses the
    // wording, and the mismatch counts either way.
    const bool inputs_agree = local_merged == peer_merged_hash;
    std::fprintf(stderr, "Netplay: merged input %s at frame %u (local %016llx peer %016llx) - the %s\n",
                 inputs_agree ? "AGREES" : "DIFFERS", check_frame, static_cast<unsigned long long>(local_merged),
                 static_cast<unsigned long long>(peer_merged_hash),
                 inputs_agree ? "emulation drifted" : "link fed the boards differently");
    const uint32_t count = ++state().disagreements;
    // The first 11 mismatches in a row only print the line above. From the 12th on, each one moves
    // desync_frame to its own check_frame.
    if (count >= 12) {
        state().desync_frame = check_frame;
        print_desync(check_frame, count, local, peer_frame_hash);
    }
}
