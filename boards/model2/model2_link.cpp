/*
 * Links the board's communication RAM to another cabinet over UDP, or back to itself when no node
 * is configured. A rising bit in write_cn calls open, which reads the settings and opens the
 * sockets; frame_tick then drives each frame, sending the transmit window and copying received
 * blocks into the receive window. Arrivals flip receive_toggle, which the game sees through
 * read_fg, and read_fg also polls the socket between frames. The first whole block fixes the
 * accepted sender until the link is opened again or shut down.
 */
#include "boards/model2/model2_link.h"
#include "boards/model2/model2_link_pass.h"

#include "config/paths.h"
#include "net/udp_socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t magic[4] = {0x57, 0x41, 0x4D, 0x32};  // "WAM2"
constexpr uint8_t version = 1;
constexpr std::size_t candidate_batch = 48;
constexpr int64_t sweep_interval_ns = 200'000'000;

// Writes the low byte first whatever the host's byte order, so 0x0E00 becomes 00 0E 00 00.
void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* at)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit when shifted by 24.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// A port setting: non-empty decimal text of 1..65535, else the default.
uint16_t port_setting(const model2_environment& environment, const char* name, uint16_t fallback)
{
    const char* text = environment(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Text without digits parses as 0 and an oversized number saturates, so both end in the
    // fallback.
    if (value < 1 || value > 65535) return fallback;
    return static_cast<uint16_t>(value);
}

// The steady clock keeps the sweep interval unaffected by changes to the wall clock.
int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the receive pass reads: the link's socket, on the steady clock.
struct link_socket {
    int fd;
    long receive(uint8_t* buffer, std::size_t capacity, uint32_t& from, uint16_t& from_port) const
    {
        return net::receive_datagram(fd, buffer, capacity, from, from_port);
    }
    int64_t now_ns() const { return steady_now_ns(); }
};

// Process-wide budgets of the access traces.
std::atomic<uint32_t> fg_reads_traced{0};
std::atomic<uint32_t> comm_reads_traced{0};

} // namespace

// The caller provides room for header_size plus payload_size bytes. The full payload is copied
// whatever the length field says; integers sit at offsets 8 and 12.
void model2_link_datagram::write(uint8_t* out, const uint8_t* payload) const
{
    std::memcpy(out, magic, 4);
    out[4] = version;
    out[5] = node;
    out[6] = flags;
    out[7] = 0;
    put32(out + 8, sequence);
    put32(out + 12, length);
    std::memcpy(out + header_size, payload, payload_size);
}

// Checks just the header and leaves the fields untouched on failure. Whether a whole payload
// follows is for take_datagram to decide.
bool model2_link_datagram::read_header(const uint8_t* bytes, std::size_t length_received)
{
    if (length_received < header_size || std::memcmp(bytes, magic, 4) != 0 || bytes[4] != version) return false;
    node = bytes[5];
    flags = bytes[6];
    sequence = get32(bytes + 8);
    length = get32(bytes + 12);
    return true;
}

model2_link_settings read_model2_link_settings(const model2_environment& environment)
{
    model2_link_settings s;
    const unsigned node = environment_link_node(environment);
    if (node != 0) {
        s.enabled = true;
        s.network = environment("MODEL2_COMM_NETWORK") != nullptr;
        s.node = static_cast<uint8_t>(node);
        const char* count_text = environment("MODEL2_COMM_COUNT");
        const int count = count_text ? std::clamp(std::atoi(count_text), 2, 8) : 2;
        // The ring is never smaller than this node's own number: node 5 with a count of 2 gives a
        // count of 5.
        s.count = static_cast<uint8_t>(std::max<int>(count, static_cast<int>(node)));
        s.local_port = static_cast<uint16_t>(15111 + node);
        // Each node sends to the port its successor listens on, and the last wraps to the first.
        // With three nodes, node 2 listens on 15113 and sends to 15114, while node 3 listens on
        // 15114 and sends to 15112, node 1's port.
        s.peer_port = static_cast<uint16_t>(15112 + node % s.count);
    }
    s.local_port = port_setting(environment, "MODEL2_COMM_LOCAL_PORT", s.local_port);
    s.peer_port = port_setting(environment, "MODEL2_COMM_PEER_PORT", s.peer_port);
    const char* link = environment("MODEL2_COMM_LINK");
    // Loopback is the default without a node number; just the exact text "0" turns it off.
    s.loopback = !s.enabled && !(link && std::strcmp(link, "0") == 0);
    const char* host = environment("MODEL2_COMM_PEER_HOST");
    if (host && *host) {
        if (const auto address = net::parse_ipv4(host)) s.peer_host = *address;
    }
    return s;
}

model2_link::model2_link() : interfaces(refresh_local_interfaces()) {}

model2_link::~model2_link() { close_socket(); }

// Presence alone counts, so a variable set to "0" still switches its flag on.
bool model2_link::flag(const char* name) const { return environment(name) != nullptr; }

void model2_link::write_unlinked_status(std::vector<uint8_t>& comm) const
{
    if (comm.size() < 4) return;
    comm[0] = 0;
    comm[2] = 0xFF;
    comm[3] = 0xFF;
}

// Can be called repeatedly, because both handles go back to the invalid value after closing.
void model2_link::close_socket()
{
    if (socket != net::invalid_socket) net::close_socket(socket);
    if (sweep_socket != net::invalid_socket) net::close_socket(sweep_socket);
    socket = sweep_socket = net::invalid_socket;
}

void model2_link::reset_state()
{
    close_socket();
    // The interface list and the environment lookup outlive a reset. They are moved out here and
    // restored at the end, so nothing in between may use them.
    interface_scan kept = std::move(interfaces);
    model2_environment lookup = std::move(environment);
    cn = fg = receive_toggle = 0;
    loopback = enabled = network = peer_seen = linked = false;
    fg_read_count = 0;
    count = node = 0;
    countdown = 0;
    local_port = peer_port = 0;
    peer_address = 0;
    next_sweep_ns = 0;
    receive_budget_left_ns = receive_budget_ns;
    sequence = 0;
    loopback_block.fill(0);
    loopback_block_valid = false;
    peer_named = sender_held = false;
    sender_address = 0;
    sender_port = 0;
    sender_node = 0;
    interfaces = std::move(kept);
    environment = std::move(lookup);
}

void model2_link::open(std::vector<uint8_t>& comm, uint32_t frame)
{
    // Clearing comes first because the bytes set below and the unlinked status must survive it.
    std::fill(comm.begin(), comm.end(), 0);
    if (comm.size() > 0x15) {
        comm[1] = 2;
        comm[0x12] = 0x00;
        comm[0x13] = 0x0E;
        comm[0x14] = 0xC0;
        comm[0x15] = 0x01;
    }
    receive_toggle = 0;

    const model2_link_settings s = read_model2_link_settings(environment);
    enabled = s.enabled;
    network = s.network;
    node = s.node;
    count = s.count;
    local_port = s.local_port;
    peer_port = s.peer_port;
    loopback = s.loopback;

    peer_address = s.peer_host;
    peer_named = s.peer_host != 0;
    if (peer_named)
        std::fprintf(stderr, "Model 2 cabinet %u linking straight to %s\n", node, environment("MODEL2_COMM_PEER_HOST"));
    sender_held = false;

    linked = false;
    peer_seen = false;
    countdown = link_countdown_frames;
    loopback_block_valid = false;
    receive_budget_left_ns = receive_budget_ns;
    write_unlinked_status(comm);

    // A failed open leaves enabled set with no socket; service then returns early, and frame_tick
    // does not drop back to loopback.
    if (enabled && !open_socket())
        std::fprintf(stderr, "Model 2 cabinet %u could not open link port %u\n", node, local_port);
    if (flag("MODEL2_COMM_TRACE"))
        std::fprintf(stderr, "Model 2 comm enabled frame=%u loopback=%d peer=%d node=%u\n", frame, loopback ? 1 : 0,
                     enabled ? 1 : 0, node);
}

bool model2_link::open_sweep_socket()
{
    const int fd = net::open_udp_socket();
    if (fd == net::invalid_socket) return false;
    // Must precede the bind, since the sweep and block sockets share one local port.
    net::enable_address_reuse(fd);
    net::enable_broadcast(fd);
    // Broadcasts to the port reach both sockets and nothing reads this one: keep next to none of them.
    net::set_receive_buffer(fd, 1);
    if (!net::set_nonblocking(fd) || !net::bind_ipv4(fd, 0, local_port)) {
        net::close_socket(fd);
        return false;
    }
    sweep_socket = fd;
    return true;
}

bool model2_link::open_socket()
{
    close_socket();
    if (!net::start_socket_library()) return false;
    // Before the block socket: a port's unicast datagrams go to the socket bound to it last. Without
    // it the sweep shares the block socket.
    if (network) open_sweep_socket();
    const int fd = net::open_udp_socket();
    if (fd == net::invalid_socket) {
        close_socket();
        return false;
    }
    net::enable_address_reuse(fd);
    if (network) net::enable_broadcast(fd);
    net::set_receive_buffer(fd, receive_buffer_bytes);
    if (!net::set_nonblocking(fd)) {
        net::close_socket(fd);
        close_socket();
        return false;
    }
    // Without the network setting the socket is bound to loopback, so just cabinets on this
    // machine can reach it.
    const uint32_t bind_address = network ? 0 : net::loopback_address();
    if (!net::bind_ipv4(fd, bind_address, local_port)) {
        net::close_socket(fd);
        close_socket();
        return false;
    }
    // The member is set after the last step that can fail; earlier exits close the local handle
    // and any sweep socket.
    socket = fd;
    std::printf("Model 2 cabinet %u: link UDP %u -> %u\n", node, local_port, peer_port);
    return true;
}

// The destination port is the same for either socket. As both are bound to local_port, the
// receiver sees one source port, which its sender check relies on.
void model2_link::send_to(int fd, const uint8_t* datagram, uint32_t address)
{
    send_link_datagram(*this, fd, datagram, model2_link_datagram::size, address, peer_port);
}

// Sends one block to loopback first, then, with the network setting on, by broadcast, to the known
// peer, or to a batch of candidate addresses while no peer is known.
void model2_link::send_block(const std::vector<uint8_t>& comm)
{
    if (socket == net::invalid_socket || comm.size() < comm_ram_needed) return;
    model2_link_datagram header;
    header.node = node;
    header.sequence = ++sequence;
    std::array<uint8_t, model2_link_datagram::size> datagram;
    header.write(datagram.data(), comm.data() + transmit_window);

    send_to(socket, datagram.data(), net::loopback_address());
    if (!network) return;
    // In a ring of three or more only the predecessor's address can be learnt, so blocks for the
    // successor also go to every broadcast address.
    const bool broadcast_ring = count >= 3 && !peer_named;
    if (broadcast_ring) {
        send_to(socket, datagram.data(), 0xFFFFFFFFu);
        for (const local_interface& each : interfaces.interfaces) send_to(socket, datagram.data(), each.broadcast);
    }
    // Outside a broadcast ring a known address, named or learnt, is enough and ends the search.
    if (peer_address != 0 && !broadcast_ring) {
        send_to(socket, datagram.data(), peer_address);
        return;
    }
    // Reached with an address just in a broadcast ring, where the broadcasts already cover the
    // successor and no sweep is needed.
    if (peer_address != 0 && !peer_named) return;
    const int64_t now = steady_now_ns();
    // Zero means no sweep has run yet, so the first starts at once; later ones wait 200 ms.
    if (next_sweep_ns != 0 && now < next_sweep_ns) return;
    next_sweep_ns = now + sweep_interval_ns;
    const std::vector<uint32_t> candidates = link_candidate_addresses(interfaces, candidate_batch);
    // The broadcasts lead the list; a broadcast ring has just sent them.
    const std::size_t skip = broadcast_ring ? 1 + interfaces.interfaces.size() : 0;
    const int sweep_fd = sweep_socket != net::invalid_socket ? sweep_socket : socket;
    for (std::size_t i = std::min(skip, candidates.size()); i < candidates.size(); ++i)
        send_to(sweep_fd, datagram.data(), candidates[i]);
}

// A named peer limits senders to its address or loopback. Once a sender is held, address, port and
// node number must all match.
bool model2_link::sender_allowed(uint32_t address, uint16_t port, uint8_t sender) const
{
    if (peer_named && address != peer_address && address != net::loopback_address()) return false;
    return !sender_held || (address == sender_address && port == sender_port && sender == sender_node);
}

void model2_link::hold_sender(uint32_t address, uint16_t port, uint8_t sender)
{
    if (sender_held) return;
    sender_held = true;
    sender_address = address;
    sender_port = port;
    sender_node = sender;
    // A loopback sender is not stored as the peer, because send_block already sends to loopback
    // each time.
    if (!peer_named && address != net::loopback_address()) peer_address = address;
}

void model2_link::receive_blocks(std::vector<uint8_t>& comm)
{
    if (socket == net::invalid_socket) return;
    link_socket datagrams{socket};
    receive_blocks_from(datagrams, comm);
}

bool model2_link::take_datagram(std::vector<uint8_t>& comm, const uint8_t* bytes, std::size_t length, uint32_t from,
                                uint16_t from_port)
{
    if (comm.size() < comm_ram_needed) return false;
    model2_link_datagram header;
    // Dropping our own node number discards broadcasts that come back to this cabinet.
    if (!header.read_header(bytes, length) || header.node == node) return false;
    if (!sender_allowed(from, from_port, header.node)) return false;
    // Set before the whole-block test, so a valid header alone from an allowed sender counts as
    // having seen the peer.
    peer_seen = true;
    if (!(header.flags & 1) || header.length != model2_link_datagram::payload_size || length != model2_link_datagram::size)
        return false;
    // Only a whole block takes the hold, so a stray header from any port cannot shut the peer out.
    hold_sender(from, from_port, header.node);
    std::memcpy(comm.data() + receive_window, bytes + model2_link_datagram::header_size,
                model2_link_datagram::payload_size);
    // Flipped after the copy, so the data is in place when the game sees the change through
    // read_fg.
    receive_toggle ^= 1;
    // Once linked, nodes above 1 send in answer to a block instead of once per frame, so node 1
    // sets the pace.
    if (node > 1 && linked) send_block(comm);
    return true;
}

// Sends before receiving. The receive budget is refilled here once per serviced frame; the extra
// polls from read_fg do not refill it.
void model2_link::service(std::vector<uint8_t>& comm)
{
    if (socket == net::invalid_socket || comm.size() < comm_ram_needed) return;
    if (countdown > 0) --countdown;
    if (node == 1 || !linked) send_block(comm);
    receive_budget_left_ns = receive_budget_ns;
    receive_blocks(comm);
}

void model2_link::frame_tick(std::vector<uint8_t>& comm, uint32_t frame)
{
    if (!cn) return;
    if (enabled) {
        service(comm);
        return;
    }
    if (!loopback) {
        write_unlinked_status(comm);
        return;
    }
    if (comm.size() < comm_ram_needed) return;
    if (linked) {
        // Delivers the block saved on the previous tick before saving the current one, giving one
        // frame of delay. The first linked tick has nothing saved and just captures; swapping the
        // steps would remove the delay.
        if (loopback_block_valid) {
            std::memcpy(comm.data() + receive_window, loopback_block.data(), loopback_block.size());
            receive_toggle ^= 1;
        }
        std::memcpy(loopback_block.data(), comm.data() + transmit_window, loopback_block.size());
        loopback_block_valid = true;
        return;
    }
    write_unlinked_status(comm);
    receive_toggle ^= 1;
    // The countdown advances just on ticks with fg set. Clearing fg pauses it without restarting
    // it.
    if (!fg) return;
    if (countdown > 0) --countdown;
    if (countdown != 0) return;
    linked = true;
    // Replaces the unlinked 0, FF, FF with 1, 1, 1: linked, as the sole cabinet.
    comm[0] = 1;
    comm[2] = 1;
    comm[3] = 1;
    if (flag("MODEL2_COMM_TRACE")) std::fprintf(stderr, "Model 2 comm linked frame=%u id=1 count=1\n", frame);
}

void model2_link::write_cn(uint8_t value, std::vector<uint8_t>& comm, uint32_t frame)
{
    const uint8_t bit = value & 1;
    if (flag("MODEL2_COMM_TRACE"))
        std::fprintf(stderr, "Model 2 comm CN=%u frame=%u (was %u)\n", bit, frame, cn);
    const uint8_t old = cn;
    cn = bit;
    if (bit) {
        // Just a 0 to 1 change opens the link; writing 1 again leaves the running link and its RAM
        // alone.
        if (!old) open(comm, frame);
        return;
    }
    // Writing 0 drops the sockets, the held sender and the saved block, but leaves the
    // communication RAM as it was.
    close_socket();
    peer_seen = false;
    fg = 0;
    receive_toggle = 0;
    loopback = enabled = linked = false;
    countdown = 0;
    loopback_block_valid = false;
    sender_held = false;
}

void model2_link::write_fg(uint8_t value, uint32_t pc, uint32_t frame)
{
    fg = value & 1;
    if (flag("MODEL2_COMM_RW_TRACE")) std::fprintf(stderr, "COMMFGW %02x pc=%08x f=%u\n", value, pc, frame);
}

uint8_t model2_link::read_fg(std::vector<uint8_t>& comm, uint32_t address, uint32_t pc, uint32_t frame)
{
    if (enabled && cn) {
        // Every eighth read polls the socket, so a game waiting in a loop on this register can see
        // a block before the next frame tick.
        if (++fg_read_count >= 8) {
            fg_read_count = 0;
            receive_blocks(comm);
        }
    }
    // Bit 7 is the inverted toggle, bits 1 to 6 read as 1 and bit 0 returns fg. Toggle 0 with fg 1
    // gives 0xFF; toggle 1 with fg 0 gives 0x7E.
    const uint8_t value = static_cast<uint8_t>((receive_toggle ? 0 : 0x80) | 0x7E | (fg & 1));
    // The flag is tested first, so reads made with tracing off do not use up the 512 lines shared
    // by the whole process.
    if (flag("MODEL2_COMM_RW_TRACE") && fg_reads_traced.fetch_add(1) < 512)
        std::fprintf(stderr, "COMMFG %08x=%02x pc=%08x f=%u\n", address, value, pc, frame);
    return value;
}

// Logs at most 4096 reads per process, counted separately from those of read_fg.
void model2_link::trace_comm_read(uint32_t address, uint8_t value, uint32_t pc, uint32_t frame) const
{
    if (flag("MODEL2_COMM_RW_TRACE") && comm_reads_traced.fetch_add(1) < 4096)
        std::fprintf(stderr, "COMMR %08x=%02x pc=%08x f=%u\n", address, value, pc, frame);
}
