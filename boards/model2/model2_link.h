// The Model 2 communication board as a UDP ring of cabinets: the CN and FG registers, the
// per-frame service, and the block each cabinet sends from its comm RAM to the next node.
// A cabinet without a node is a ring of one that echoes its own window back (loopback).
// Single-threaded: only the board's own worker thread calls any of this.
#pragma once

#include "boards/model2/model2_environment.h"
#include "net/local_interfaces.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The UDP payload: a 16-byte little-endian header and the sender's transmit window.
struct model2_link_datagram {
    static constexpr std::size_t header_size = 16;
    static constexpr std::size_t payload_size = 3584;
    static constexpr std::size_t size = header_size + payload_size;

    uint8_t node = 0;
    uint8_t flags = 1;  // bit 0: carries a comm block
    uint32_t sequence = 0;
    uint32_t length = payload_size;

    // Header into `out` (at least `size` bytes) and `payload_size` bytes of `payload` after it.
    void write(uint8_t* out, const uint8_t* payload) const;
    // False unless the magic and version match; the other fields are read from the header.
    bool read_header(const uint8_t* bytes, std::size_t length_received);
};

// What the environment asks of the link, read every time the link opens.
struct model2_link_settings {
    bool enabled = false;  // a node 1..8 is configured
    bool network = false;
    bool loopback = false;
    uint8_t node = 0;
    uint8_t count = 0;
    uint16_t local_port = 15112;
    uint16_t peer_port = 15113;
    uint32_t peer_host = 0;  // network order, 0 = none
};
model2_link_settings read_model2_link_settings(const model2_environment& environment);

struct model2_link {
    static constexpr std::size_t comm_ram_needed = 0x2FC0;
    static constexpr std::size_t transmit_window = 0x2000;
    static constexpr std::size_t receive_window = 0x21C0;
    static constexpr uint16_t link_countdown_frames = 232;
    // Far more than the one block a frame a peer sends; junk from anyone else does not count.
    static constexpr std::size_t max_blocks_per_pass = 64;
    // What the receive passes of one frame may spend reading, however much junk keeps coming: the
    // frame tick's pass and the FG polls until the next one share it.
    static constexpr int64_t receive_budget_ns = 2'000'000;
    // Asked of the block socket (the system may give less): several frames of a flood of small
    // datagrams fit beside the peer's blocks.
    static constexpr int receive_buffer_bytes = 1 << 20;

    uint8_t cn = 0;
    uint8_t fg = 0;
    uint8_t receive_toggle = 0;
    bool loopback = false;
    bool enabled = false;
    bool network = false;
    bool peer_seen = false;
    uint32_t fg_read_count = 0;
    uint8_t count = 0;
    bool linked = false;
    uint16_t countdown = 0;
    uint8_t node = 0;
    uint16_t local_port = 0;
    uint16_t peer_port = 0;
    int socket = -1;
    // Network mode's LAN sweep sends from a socket of its own on the same port: datagrams to hosts
    // that never answer wait in the kernel for address resolution and would fill the send buffer
    // the peer's blocks need.
    int sweep_socket = -1;
    uint32_t peer_address = 0;
    interface_scan interfaces;
    int64_t next_sweep_ns = 0;
    int64_t receive_budget_left_ns = receive_budget_ns;
    uint32_t sequence = 0;
    std::array<uint8_t, model2_link_datagram::payload_size> loopback_block{};
    bool loopback_block_valid = false;

    // The one sender this link listens to once it has heard it; a named host pins the address.
    bool peer_named = false;
    bool sender_held = false;
    uint32_t sender_address = 0;
    uint16_t sender_port = 0;
    uint8_t sender_node = 0;

    model2_environment environment = process_environment;
    model2_link();
    ~model2_link();
    model2_link(const model2_link&) = delete;
    model2_link& operator=(const model2_link&) = delete;

    // Clears the comm RAM, configures from the environment and opens the socket when a node is set.
    void open(std::vector<uint8_t>& comm, uint32_t frame);
    bool open_socket();
    void close_socket();
    // Back to the closed state of a new board (the socket closed, every field cleared).
    void reset_state();
    void send_block(const std::vector<uint8_t>& comm);
    void receive_blocks(std::vector<uint8_t>& comm);
    // The receive pass over any source of datagrams and time (model2_link_pass.h): the link's own
    // pass reads its socket and the steady clock.
    template <class source> void receive_blocks_from(source& datagrams, std::vector<uint8_t>& comm);
    // One received datagram of `length` bytes from `from`:`from_port` (network-order address); true
    // when it was a block of the peer's.
    bool take_datagram(std::vector<uint8_t>& comm, const uint8_t* bytes, std::size_t length, uint32_t from,
                       uint16_t from_port);
    void service(std::vector<uint8_t>& comm);
    // The link part of the board's frame tick.
    void frame_tick(std::vector<uint8_t>& comm, uint32_t frame);

    void write_cn(uint8_t value, std::vector<uint8_t>& comm, uint32_t frame);
    void write_fg(uint8_t value, uint32_t pc, uint32_t frame);
    uint8_t read_cn() const { return static_cast<uint8_t>(0xFE | cn); }
    uint8_t read_fg(std::vector<uint8_t>& comm, uint32_t address, uint32_t pc, uint32_t frame);
    void trace_comm_read(uint32_t address, uint8_t value, uint32_t pc, uint32_t frame) const;

private:
    bool flag(const char* name) const;
    void write_unlinked_status(std::vector<uint8_t>& comm) const;
    bool open_sweep_socket();
    void send_to(int fd, const uint8_t* datagram, uint32_t address);
    bool sender_allowed(uint32_t address, uint16_t port, uint8_t sender) const;
    void hold_sender(uint32_t address, uint16_t port, uint8_t sender);
};

// Every datagram of a link goes out here: an object of its own (model2_link_send.cpp), so a test program can
// link one that records where blocks go in its place.
bool send_link_datagram(const model2_link& link, int fd, const uint8_t* datagram, std::size_t length,
                        uint32_t address, uint16_t port);
