// LAN peer discovery and relay between cabinets.
#pragma once

#include <cstdint>
#include <string>

class multiplayer_lobby {
public:
    // Picks the machine name (VELK_MACHINE_NAME, else the computer name, else "this machine") and a peer id.
    multiplayer_lobby();
    ~multiplayer_lobby();
    multiplayer_lobby(const multiplayer_lobby&) = delete;
    multiplayer_lobby& operator=(const multiplayer_lobby&) = delete;

    // Off forgets every peer.
    void set_network_play(bool enabled);
    bool network_play() const { return network_play_; }

    const std::string& machine_name() const { return machine_name_; }
    uint32_t peer_id() const { return peer_id_; }

private:
    std::string machine_name_;
    uint32_t peer_id_ = 0;
    bool network_play_ = false;
};
