/*
 * Joins two emulated cabinets by carrying their C139 words over UDP. open picks the cabinet
 * number, binds the socket and tells the bus whether a link exists; until it succeeds for cabinet
 * 1 or 2, exchange does nothing. Each exchange takes the words waiting on the bus, packs them with
 * build_frame and sends them, then receive checks arriving datagrams with parse_frame and hands
 * their words to the bus. Sequence numbers, the peer's address and a count of exchanges are kept
 * between calls to drop stale frames and notice a silent peer.
 */
#include "boards/system22/c139_link.h"

#include "net/local_interfaces.h"
#include "net/udp_socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t frame_version = 1;
constexpr uint16_t cabinet_1_port = 16112;
constexpr uint16_t cabinet_2_port = 16113;

// A supplied lookup replaces the process environment entirely: when it finds nothing, getenv is
// not tried.
std::optional<std::string> look_up(const char* name, const c139_link::env_lookup& lookup)
{
    if (lookup)
        return lookup(name);
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void put_le(uint8_t* at, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_le(const uint8_t* at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

void close_if_open(int& fd)
{
    // Resetting the descriptor makes a second call harmless, so open and the destructor can both
    // call this at any time.
    if (fd != net::invalid_socket)
        net::close_socket(fd);
    fd = net::invalid_socket;
}

}  // namespace

bool c139_winsock_startup()
{
    return net::start_socket_library();
}

// Text that is no number reads as 0 and, like anything outside 1025-65535, gives the fallback;
// "80" does too.
uint16_t c139_port_from_env(const char* name, uint16_t fallback, const c139_link::env_lookup& lookup)
{
    const std::optional<std::string> text = look_up(name, lookup);
    if (!text || text->empty())
        return fallback;
    const long value = std::strtol(text->c_str(), nullptr, 10);
    return value >= 1025 && value <= 65535 ? static_cast<uint16_t>(value) : fallback;
}

// Too many words give an empty vector rather than a shortened frame. Header numbers are
// little-endian but the words are big-endian, so 0x1234 is sent as 0x12, 0x34.
std::vector<uint8_t> c139_link::build_frame(uint8_t node, uint32_t sequence, const std::vector<uint16_t>& words)
{
    if (words.size() > max_words)
        return {};
    std::vector<uint8_t> frame(header_size + 2 * words.size(), 0);
    std::memcpy(frame.data(), "WAR2", 4);
    frame[4] = frame_version;
    frame[5] = node;
    frame[6] = words.empty() ? 0 : 1;
    put_le(frame.data() + 8, sequence, 4);
    put_le(frame.data() + 12, static_cast<uint32_t>(words.size()), 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        frame[header_size + 2 * i] = static_cast<uint8_t>(words[i] >> 8);
        frame[header_size + 2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    return frame;
}

bool c139_link::parse_frame(const uint8_t* bytes, std::size_t length, uint8_t& node, uint32_t& sequence,
                            std::vector<uint16_t>& words)
{
    // The length is tested before any header byte is read.
    if (!bytes || length < header_size || std::memcmp(bytes, "WAR2", 4) != 0 || bytes[4] != frame_version)
        return false;
    const std::size_t count = get_le(bytes + 12, 2);
    // The length must match the word count exactly, so cut or padded datagrams are refused. The
    // outputs are written only after this last check.
    if ((bytes[5] != 1 && bytes[5] != 2) || count > max_words || length != header_size + 2 * count)
        return false;
    node = bytes[5];
    sequence = get_le(bytes + 8, 4);
    words.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(bytes[header_size + 2 * i] << 8 | bytes[header_size + 2 * i + 1]);
    return true;
}

c139_link::c139_link()
    : candidate_addresses(link_candidate_addresses), interfaces_(std::make_unique<interface_scan>()),
      receive_buffer_(receive_capacity)
{
    refresh_local_interfaces(*interfaces_);
}

c139_link::~c139_link()
{
    close_if_open(socket_);
}

// Returns true when no link is wanted, and false only when networking or the socket fails. A
// nonzero forced_node takes the place of the environment setting.
bool c139_link::open(system22_bus& bus, const env_lookup& lookup, uint8_t forced_node)
{
    close_if_open(socket_);
    node_ = 0;
    long wanted = forced_node;
    if (wanted == 0) {
        const std::optional<std::string> text = look_up("SYSTEM22_C139_NODE", lookup);
        wanted = text ? std::strtol(text->c_str(), nullptr, 10) : 0;
    }
    // The bus is told the link is off first, so every early return leaves it that way.
    bus.set_c139_link(false, 0);
    if (wanted != 1 && wanted != 2)
        return true;
    if (!c139_winsock_startup())
        return false;
    const uint8_t node = static_cast<uint8_t>(wanted);
    // Only the variable's presence counts: even an empty value or "0" turns network mode on.
    network_ = look_up("SYSTEM22_C139_NETWORK", lookup).has_value();
    local_port_ = c139_port_from_env("SYSTEM22_C139_LOCAL_PORT", node == 1 ? cabinet_1_port : cabinet_2_port, lookup);
    peer_port_ = c139_port_from_env("SYSTEM22_C139_PEER_PORT", node == 1 ? cabinet_2_port : cabinet_1_port, lookup);
    socket_ = net::open_udp_socket();
    // The chain stops at the first failure. Address reuse has to be set before binding to take
    // effect, and non-blocking mode lets receive return when no datagram is waiting. Outside
    // network mode the socket is bound to loopback alone.
    const bool ready = socket_ != net::invalid_socket && net::enable_address_reuse(socket_) &&
                       (!network_ || net::enable_broadcast(socket_)) && net::set_nonblocking(socket_) &&
                       net::bind_ipv4(socket_, network_ ? htonl(INADDR_ANY) : net::loopback_address(), local_port_);
    if (!ready) {
        close_if_open(socket_);
        return false;
    }
    node_ = node;
    bus.set_c139_link(true, node_);
    std::printf("System 22 C139 cabinet %u: UDP %u -> %u\n", unsigned(node_), unsigned(local_port_),
                unsigned(peer_port_));
    return true;
}

// Every frame goes to loopback, for a second cabinet on the same machine. In network mode it also
// goes to the known peer or, while there is none, to the candidate addresses at most once per
// discovery_interval.
void c139_link::send_everywhere(const std::vector<uint8_t>& frame)
{
    net::send_datagram(socket_, frame.data(), frame.size(), net::loopback_address(), peer_port_);
    if (!network_)
        return;
    if (peer_address_ != 0) {
        net::send_datagram(socket_, frame.data(), frame.size(), peer_address_, peer_port_);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (next_discovery_ && now < *next_discovery_)
        return;
    next_discovery_ = now + discovery_interval;
    for (uint32_t address : candidate_addresses(*interfaces_, discovery_hosts))
        net::send_datagram(socket_, frame.data(), frame.size(), address, peer_port_);
}

void c139_link::receive(system22_bus& bus)
{
    // The limit keeps a steady stream of datagrams from holding up the caller; the rest wait for
    // the next exchange.
    for (int n = 0; n < datagrams_per_exchange; ++n) {
        uint32_t address = 0;
        uint16_t port = 0;
        const long got = net::receive_datagram(socket_, receive_buffer_.data(), receive_buffer_.size(), address, port);
        if (got < 0)
            break;
        uint8_t sender = 0;
        uint32_t sequence = 0;
        // A frame with this cabinet's own number is ignored, such as its own broadcast coming
        // back.
        if (!parse_frame(receive_buffer_.data(), static_cast<std::size_t>(got), sender, sequence, receive_words_) ||
            sender == node_)
            continue;
        if (address != net::loopback_address()) {
            // The first peer heard holds the link until it drops.
            if (peer_address_ != 0 && address != peer_address_)
                continue;
            peer_address_ = address;
        }
        // The signed difference drops repeats and late frames yet survives wrap-around: 0 after
        // 0xFFFFFFFF differs by 1 and is accepted. This also drops the second copy when a frame
        // arrives by both loopback and the network.
        if (last_receive_sequence_ && static_cast<int32_t>(sequence - *last_receive_sequence_) <= 0)
            continue;
        last_receive_sequence_ = sequence;
        last_receive_frame_ = frame_counter_;
        if (!linked_) {
            linked_ = true;
            std::printf("System 22 C139 cabinet %u: linked to cabinet %u\n", unsigned(node_), unsigned(sender));
        }
        // Frames without words have already refreshed the link above; they pass nothing to the
        // bus.
        if ((receive_buffer_[6] & 1) && !receive_words_.empty()) {
            bus.receive_c139_words(receive_words_.data(), receive_words_.size());
            if (!receive_logged_) {
                receive_logged_ = true;
                std::printf("System 22 C139 cabinet %u: receiving %zu-word RR2 frames\n", unsigned(node_),
                            receive_words_.size());
            }
        }
    }
}

// Meant to be called at a steady rate, because the silence limit is counted in calls and not in
// time.
void c139_link::exchange(system22_bus& bus)
{
    if (socket_ == net::invalid_socket || node_ == 0)
        return;
    ++frame_counter_;
    if (bus.take_c139_transmit_words(transmit_words_)) {
        // Cut to the limit here because build_frame would return nothing for a longer list.
        if (transmit_words_.size() > max_words)
            transmit_words_.resize(max_words);
        if (!transmit_logged_) {
            transmit_logged_ = true;
            std::printf("System 22 C139 cabinet %u: transmitting %zu-word RR2 frames\n", unsigned(node_),
                        transmit_words_.size());
        }
    } else {
        // Prevents the previous words from being sent again. The header-only frame that goes out
        // instead keeps the other cabinet from counting this one as silent.
        transmit_words_.clear();
    }
    send_everywhere(build_frame(node_, ++transmit_sequence_, transmit_words_));
    receive(bus);
    // Tested after receive, so a frame accepted in this call still counts. Forgetting the sequence
    // lets a restarted peer begin again from a low number, and clearing the address lets discovery
    // resume and another host take the link.
    if (linked_ && frame_counter_ - last_receive_frame_ > silent_frames) {
        linked_ = false;
        last_receive_sequence_.reset();
        peer_address_ = 0;
    }
}
