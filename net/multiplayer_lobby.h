// LAN peer discovery and relay between cabinets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One machine seen on the local network.
struct lobby_peer {
    uint32_t peer_id = 0;
    std::string name;
    uint8_t ready = 0;  // what the machine announces with set_ready
    std::string address = ""; // dotted IPv4 text
};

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

    // Until discovery runs no peer is ever seen: no lobby game, no session, nothing to relay.
    void set_ready(bool ready) { ready_ = ready; }
    bool ready() const { return ready_; }
    int session_port_base() const { return 0; }
    std::vector<lobby_peer> peers() const { return {}; }
    bool waiting_for_others() const { return false; }
    int max_peer_rtt_ms() const { return 0; }
    void clear_game_choice() {}
    void set_message_handler(std::function<void(const void*, std::size_t)> handler) { handler_ = std::move(handler); }
    int send_data(const void*, std::size_t) { return 0; }

private:
    std::string machine_name_;
    uint32_t peer_id_ = 0;
    bool network_play_ = false;
    bool ready_ = false;
    std::function<void(const void*, std::size_t)> handler_;
};
