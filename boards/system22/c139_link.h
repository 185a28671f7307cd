// The C139 serial link between two System 22 cabinets, carried as one UDP datagram per emulated frame
// ("WAR2" frames) to the other cabinet on this computer or, in network mode, on the LAN, where each
// finds the other by broadcasting until it hears from it. The bus owns the C139's registers and
// buffers; this is only the carrier. One thread: the emulated frame's, and the socket never blocks.
#pragma once

#include "boards/system22/system22_bus.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Kept out of this header: the input controller's own interface record shares the name.
struct interface_scan;

class c139_link {
public:
    // Stands in for the process environment: the variable's value, or nothing when it is not set.
    using env_lookup = std::function<std::optional<std::string>(const char* name)>;
    // Discovery targets of one burst, network order (link_candidate_addresses unless replaced).
    using address_provider = std::function<std::vector<uint32_t>(interface_scan& scan, std::size_t host_budget)>;

    static constexpr std::size_t header_size = 16;
    static constexpr std::size_t max_words = 4096;
    static constexpr std::size_t receive_capacity = header_size + 2 * max_words + 16;
    static constexpr int datagrams_per_exchange = 64;
    static constexpr uint64_t silent_frames = 180;  // more than this without a frame drops the link
    static constexpr std::size_t discovery_hosts = 48;
    static constexpr auto discovery_interval = std::chrono::milliseconds(200);

    c139_link();
    ~c139_link();
    c139_link(const c139_link&) = delete;
    c139_link& operator=(const c139_link&) = delete;

    // Reads the node (forced_node when non-zero), the mode and the ports, binds the socket and enables
    // the bus's link. True also when no link is wanted (the bus's link is then off); false only when a
    // socket step failed, the bus's link left off.
    bool open(system22_bus& bus, const env_lookup& lookup = {}, uint8_t forced_node = 0);
    // Once per emulated frame: sends the bus's pending words (or a keep-alive) and hands every fresh
    // frame of the other cabinet to the bus.
    void exchange(system22_bus& bus);

    static std::vector<uint8_t> build_frame(uint8_t node, uint32_t sequence, const std::vector<uint16_t>& words);
    static bool parse_frame(const uint8_t* bytes, std::size_t length, uint8_t& node, uint32_t& sequence,
                            std::vector<uint16_t>& words);

    uint8_t node() const { return node_; }
    bool linked() const { return linked_; }
    bool network() const { return network_; }
    uint16_t local_port() const { return local_port_; }
    uint16_t peer_port() const { return peer_port_; }
    uint32_t peer_address() const { return peer_address_; }
    uint64_t frame_counter() const { return frame_counter_; }

    address_provider candidate_addresses;

private:
    void send_everywhere(const std::vector<uint8_t>& frame);
    void receive(system22_bus& bus);

    int socket_ = -1;
    uint8_t node_ = 0;
    uint16_t local_port_ = 0;
    uint16_t peer_port_ = 0;
    bool network_ = false;
    uint32_t peer_address_ = 0;
    std::unique_ptr<interface_scan> interfaces_;
    std::optional<std::chrono::steady_clock::time_point> next_discovery_;
    bool linked_ = false;
    bool transmit_logged_ = false;
    bool receive_logged_ = false;
    uint32_t transmit_sequence_ = 0;
    std::optional<uint32_t> last_receive_sequence_;
    uint64_t frame_counter_ = 0;
    uint64_t last_receive_frame_ = 0;
    std::vector<uint16_t> transmit_words_;
    std::vector<uint16_t> receive_words_;
    std::vector<uint8_t> receive_buffer_;
};

// The variable as a decimal port within 1025-65535, else fallback.
uint16_t c139_port_from_env(const char* name, uint16_t fallback, const c139_link::env_lookup& lookup = {});
// The socket library's start-up; nothing to do on POSIX.
bool c139_winsock_startup();
