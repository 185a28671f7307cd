// The TCP calls of the network video link: IPv4 only, blocking sockets with 250 ms time-outs so a
// thread never waits long without looking at its stop flag, no signals on send. Addresses are
// network order, ports host order. Any thread may call these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace net {

inline constexpr int tcp_timeout_ms = 250;

int open_tcp_socket();
bool set_blocking(int fd);
// SO_RCVTIMEO and SO_SNDTIMEO.
bool set_io_timeouts(int fd, int milliseconds);
// SO_REUSEADDR, bound to every local address, listening, non-blocking; -1 when any step fails.
int listen_tcp(uint16_t port, int backlog);
// One waiting connection, made blocking with the time-outs; -1 when none is waiting.
int accept_tcp(int listener, uint32_t& address);
// Connects without blocking for more than 250 ms at a time, testing `stop` between waits; gives up
// after `limit_ms`. The socket is blocking again afterwards.
bool connect_tcp(int fd, uint32_t address, uint16_t port, const std::atomic<bool>& stop, int limit_ms = 2000);

// Exactly `count` bytes, retrying interruptions and time-outs; false when `stop` is set before a
// call, the peer closed, or any other error.
bool send_all(int fd, const void* bytes, uint64_t count, const std::atomic<bool>& stop);
bool recv_all(int fd, void* buffer, uint64_t count, const std::atomic<bool>& stop);

} // namespace net
