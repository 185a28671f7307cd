#pragma once
// The netplay input exchange's process-wide side: status for the shell and the video worker, the
// packet queue the lobby thread fills, the channel into the lobby, the check hashes, and the one
// registered link (the input controller that runs lockstep). The per-frame exchange itself lives
// with the controller; it reaches this state through the functions under "For the link" below.
// Every function may be called from any thread. The queue and the channel each have their own
// mutex, and the channel's callable is always called outside it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Lockstep is on (VELK_NETPLAY starting with "1" when the link opened).
bool netplay_enabled();
// Peer packets arrived within the last 180 frames.
bool netplay_peer_connected();
// The current frame has no peer input.
bool netplay_stalled();
// Highest peer frame received minus the current frame; negative while the peer is behind.
int32_t netplay_frames_buffered();
// Lockstep frames merged so far; the video worker tags its picture hashes with it.
uint32_t netplay_frame();
// Frame at which a desync was declared, 0 for none.
uint32_t netplay_desync_frame();
// The peer said goodbye or fell silent after having been heard.
bool netplay_peer_lost();
// How long nothing had come from the lost peer, in milliseconds; 0 when it said goodbye (or is not lost).
int32_t netplay_peer_lost_silence_ms();
// How long this process's lockstep has waited for the partner's input, in all (steady-clock nanoseconds, its time off
// the processor left out): a turn of the game that took long for this wait is no stall of this machine's own.
int64_t netplay_partner_wait_ns();
// The peer's IPv4 address (network order) for the Player 2 video display; 0 while unknown.
uint32_t netplay_peer_ipv4();
void netplay_set_peer_ipv4(uint32_t address);
// 0..2: the host's value for alternating-turn games.
int netplay_active_player();
// Stores 0 for anything but 1 and 2.
void netplay_set_active_player(int player);
bool netplay_has_channel();

// Frame 0 carries the saved-data fingerprint; the video worker records every 60th frame's picture.
void netplay_record_frame_hash(uint32_t frame, uint64_t hash);
// Runs the frame check of the registered link; nothing while none is registered.
void netplay_end_frame();
// Three leaving packets from the registered link (lockstep with a channel only).
void netplay_say_goodbye();

using netplay_channel = std::function<int(const void* bytes, std::size_t length)>;
// An empty channel removes it; the old callable is destroyed.
void netplay_set_channel(netplay_channel channel);
// The lobby's message handler: queues a copy (at most 257 wait; the oldest go first).
void netplay_queue_packet(const void* bytes, std::size_t length);

// ---- For the link ---------------------------------------------------------------------------

inline constexpr std::size_t netplay_record_size = 40;
inline constexpr std::size_t netplay_packet_size = 88;
using netplay_record = std::array<uint8_t, netplay_record_size>;

// One "WAI2" packet, decoded.
struct netplay_packet {
    uint8_t node = 0;
    uint32_t nonce = 0;
    uint32_t seq = 0;
    uint8_t active_player = 0;
    bool lockstep = false;
    bool leaving = false;
    uint32_t frame = 0;        // of the record
    uint32_t check_frame = 0;  // the two hashes belong to it
    uint64_t frame_hash = 0;
    uint64_t merged_hash = 0;
    netplay_record record{};
};

std::array<uint8_t, netplay_packet_size> encode_netplay_packet(const netplay_packet& packet);
// Empty unless it is 88 bytes of version 1 "WAI2" with a 40-byte record.
std::optional<netplay_packet> decode_netplay_packet(const uint8_t* bytes, std::size_t length);

// The record both boards see: `base` with the other machine's Player 1 controls as Player 2's;
// `pair_starts` (lockstep or two players) makes start 1 and coin 1 also press start 2 and coin 2.
netplay_record netplay_merge(const netplay_record& base, const netplay_record& other, bool pair_starts);

// The controller that runs the lockstep link; netplay_end_frame and netplay_say_goodbye reach it.
class netplay_link_endpoint {
public:
    virtual void netplay_frame_check() = 0;
    virtual void send_netplay_goodbye() = 0;

protected:
    ~netplay_link_endpoint() = default;
};

// Registration is held under its own mutex, so an endpoint never goes while a call runs in it.
void netplay_register_link(netplay_link_endpoint* link);
// Only when `link` is the registered one.
void netplay_unregister_link(netplay_link_endpoint* link);

// Calls the channel (copied under its mutex) with the bytes; false without a channel.
bool netplay_send(const void* bytes, std::size_t length);
// The whole queue, in arrival order.
std::vector<std::vector<uint8_t>> netplay_take_packets();
// The lobby thread counts each time it has read its socket to the end (everything read is queued by then): a
// wait can tell that datagrams sent before a moment are in the queue once two more reads have ended.
void netplay_note_socket_read();
uint64_t netplay_socket_reads();
// The nonces of links that ended in this process, this machine's own and the peers' they heard:
// a late packet of a game that is over carries one, and a peer that really restarted has a new
// one. The newest 16 are kept; 0 is never retired.
void netplay_retire_nonce(uint32_t nonce);
bool netplay_nonce_retired(uint32_t nonce);

void netplay_set_enabled(bool enabled);
void netplay_set_peer_connected(bool connected);
void netplay_set_stalled(bool stalled);
void netplay_set_frames_buffered(int32_t frames);
void netplay_publish_frame(uint32_t frame);
// Adds one wait for the partner's input to netplay_partner_wait_ns.
void netplay_note_partner_wait(int64_t ns);
// silent_ms: how long the peer had been silent when it was given up; 0 for its goodbye.
void netplay_set_peer_lost(bool lost, int32_t silent_ms = 0);
// A new lockstep game: frame, desync frame, disagreements and peer lost 0, no frame hashes.
void netplay_reset_lockstep();
uint64_t netplay_frame_hash(uint32_t frame);
void netplay_record_merged_hash(uint32_t frame, uint64_t hash);
uint64_t netplay_merged_hash(uint32_t frame);
// Compares one packet's check hashes (peer's frame hash non-zero, ours too) and reports
// disagreements; `current_frame` is the link's frame when the packet is read.
void netplay_check_peer_hashes(uint32_t check_frame, uint32_t current_frame, uint64_t peer_frame_hash,
                               uint64_t peer_merged_hash);
