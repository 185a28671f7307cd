#pragma once
// What the input controller keeps of the netplay input link. Only the link operations touch it.
#include <array>
#include <cstdint>
#include <vector>

#include "input/cabinet_input_state.h"

// One local IPv4 interface, addresses in host order.
struct local_interface {
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    std::uint32_t broadcast = 0;
};

struct local_interface_list {
    std::vector<local_interface> interfaces;
    std::size_t cursor = 0; // next interface a scan looks at
};

// Clears the list and loads this computer's IPv4 interfaces, loopback included.
void refresh_local_interfaces(local_interface_list& list);

inline constexpr std::size_t netplay_ring_size = 64;

struct netplay_link_state {
    std::int32_t node = 0; // 0: no link role
    bool lockstep = false;
    bool two_players = false;
    cabinet_input_state peer;
    std::array<cabinet_input_state, netplay_ring_size> sent{};
    std::array<cabinet_input_state, netplay_ring_size> received{};
    std::array<bool, netplay_ring_size> received_flags{};
    std::uint64_t local_frame = 0;
    std::uint64_t peer_frame = 0;
    std::uint64_t session_nonce = 0;
    local_interface_list local;

    // Neutral records, no frames counted; the interface list stays.
    void reset();
};
