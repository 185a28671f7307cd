// The few POSIX socket calls the lobby and the cabinet links need: IPv4 UDP only, non-blocking,
// no signals on send. Addresses are network order, ports host order. Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace net {

inline constexpr int invalid_socket = -1;

// POSIX needs no socket library start-up; kept so callers read the same everywhere.
bool start_socket_library();

int open_udp_socket();
void close_socket(int fd);
bool set_nonblocking(int fd);
// Result ignored by the lobby: a socket without broadcast still reaches known peers.
bool enable_broadcast(int fd);
// Binds 0.0.0.0:`port` (0: any free port).
bool bind_any(int fd, uint16_t port);
// For the cabinet links, whose two ends may share a computer: SO_REUSEADDR, then bind to `address`.
bool enable_address_reuse(int fd);
bool bind_ipv4(int fd, uint32_t address, uint16_t port);
// Asks for a receive buffer of `bytes`; the system raises it to its own minimum.
bool set_receive_buffer(int fd, int bytes);
// The port the socket is bound to, 0 when unknown.
uint16_t bound_port(int fd);

bool send_datagram(int fd, const void* bytes, std::size_t length, uint32_t address, uint16_t port);
// Bytes the socket's sends still hold (datagrams queued in the system, also those waiting for an address lookup);
// -1 when unknown.
long unsent_bytes(int fd);
// The socket's send buffer, 0 when unknown.
long send_buffer_bytes(int fd);
// Length of one received datagram, or -1 when nothing is waiting (or on error).
long receive_datagram(int fd, void* buffer, std::size_t capacity, uint32_t& address, uint16_t& port);
// Waits up to `timeout_ms` for the socket to become readable.
bool wait_readable(int fd, int timeout_ms);

// The computer's name, or empty.
std::string host_name();
// Dotted text, "?" when it cannot be formatted.
std::string ipv4_text(uint32_t address);
std::optional<uint32_t> parse_ipv4(const std::string& text);
// First IPv4 address of `host` for datagrams (dotted text or a name).
std::optional<uint32_t> resolve_ipv4(const std::string& host);

// 127.0.0.1, network order.
uint32_t loopback_address();

} // namespace net
