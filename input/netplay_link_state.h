#pragma once
// What the input controller keeps of the netplay input link. Only the link operations touch it.
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "input/cabinet_input_state.h"
#include "net/local_interfaces.h"

inline constexpr std::size_t netplay_ring_size = 64;
inline constexpr std::uint16_t netplay_never_heard = 0xFFFF;

struct netplay_link_state {
    std::uint8_t node = 0; // 0: no link, else 1..8
    std::uint32_t nonce = 0;
    std::uint32_t peer_nonce = 0;
    std::uint32_t send_seq = 0;
    std::uint32_t peer_seq = 0; // the last sequence accepted
    std::uint16_t silent_frames = netplay_never_heard;
    cabinet_input_state peer_input;
    bool two_player = false;
    bool lockstep = false;
    std::uint32_t frame = 0;
    // Indexed by frame modulo 64; each slot serves only the frame it was stored for.
    std::array<cabinet_input_state, netplay_ring_size> local_ring{};
    std::array<cabinet_input_state, netplay_ring_size> peer_ring{};
    std::array<std::uint32_t, netplay_ring_size> local_frames{};
    std::array<std::uint32_t, netplay_ring_size> peer_frames{};
    std::array<bool, netplay_ring_size> peer_present{};
    std::uint32_t max_peer_frame = 0;
    // The newest frame whose record has gone out (2: the neutral frames both sides start with).
    std::uint32_t sent_frame = 0;
    bool stalled = false;
    bool peer_seen = false;
    // The partner's progress as its lockstep packets tell it: a lost record is sent again only
    // when the partner is seen standing at a frame.
    bool peer_tracked = false;          // peer_check_frame and peer_sent_frame hold a packet's values
    std::uint32_t peer_check_frame = 0; // the newest check frame heard: the partner's frame − 1
    std::uint32_t peer_sent_frame = 0;  // the newest record frame heard
    bool peer_standing = false;         // a packet brought neither a newer check frame nor a newer record
    std::chrono::steady_clock::time_point last_resend{};
    std::chrono::steady_clock::time_point heard_time{};  // the partner's last packet taken: a loss says how long ago
    interface_scan local;  // this machine's interfaces, loaded once by the controller

    // Closed, neutral, no frames counted; the interface list stays.
    void reset();
    // Frames 0, 1 and 2 have neutral records on both sides; nothing else is held.
    void start_lockstep();
};
