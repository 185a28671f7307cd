/*
 * Opens, accepts and connects IPv4 TCP sockets and moves exact byte counts over them. Sockets from
 * `accept_tcp` arrive blocking and with time-outs; `connect_tcp` sets no time-outs, so
 * `set_io_timeouts` has to be called for such a socket. The transfer loops depend on them: a
 * timed-out call comes back, `stop` is tested, and the call is repeated. Functions that create a
 * socket close it when a later step fails, while a socket passed in stays the caller's to close.
 */
#include "net/tcp_socket.h"

#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace net {

namespace {

// A time-out set with SO_RCVTIMEO or SO_SNDTIMEO shows up as EAGAIN, so here it means "try again"
// and not a broken connection.
bool retried(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

sockaddr_in ipv4_endpoint(uint32_t address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    return to;
}

} // namespace

int open_tcp_socket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? invalid_socket : fd;
}

bool set_blocking(int fd)
{
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool set_io_timeouts(int fd, int milliseconds)
{
    timeval limit{};
    // 2250 ms becomes 2 s and 250000 µs. Zero would mean no time-out at all.
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

int listen_tcp(uint16_t port, int backlog)
{
    const int fd = open_tcp_socket();
    if (fd < 0) return invalid_socket;
    const int on = 1;
    const sockaddr_in at = ipv4_endpoint(htonl(INADDR_ANY), port);
    // Address reuse only helps when set before the bind; it lets a restarted listener take its
    // port while old connections are still in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0 ||
        !set_nonblocking(fd)) {
        close_socket(fd);
        return invalid_socket;
    }
    return fd;
}

int accept_tcp(int listener, uint32_t& address)
{
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
    if (fd < 0) return invalid_socket;
    // Whether an accepted socket inherits non-blocking mode differs between systems: say it.
    if (!set_blocking(fd) || !set_io_timeouts(fd, tcp_timeout_ms)) {
        close_socket(fd);
        return invalid_socket;
    }
    // Written only on success; after a failure the caller's value is untouched.
    address = from.sin_addr.s_addr;
    return fd;
}

bool connect_tcp(int fd, uint32_t address, uint16_t port, const std::atomic<bool>& stop, int limit_ms)
{
    if (!set_nonblocking(fd)) return false;
    const sockaddr_in to = ipv4_endpoint(address, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // An interrupted connect goes on in the background just like one in progress, so both are
        // waited for below. On any failure the socket is left non-blocking.
        if (errno != EINPROGRESS && errno != EINTR) return false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            if (stop) return false;
            // Worked out anew on each turn, so interrupted waits do not stretch the total limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd wait{fd, POLLOUT, 0};
            // With the default limit of 2000 ms this makes about eight waits of 250 ms, with
            // `stop` tested before each.
            const int ready = ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), tcp_timeout_ms)));
            if (ready < 0 && errno != EINTR) return false;
            if (ready > 0) break;
        }
        int error = 0;
        socklen_t size = sizeof error;
        // A refused connection also ends the poll; only SO_ERROR tells it from a made one.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
    }
    return set_blocking(fd);
}

bool send_all(int fd, const void* bytes, uint64_t count, const std::atomic<bool>& stop)
{
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        if (stop) return false;
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(count, INT_MAX));
        // A display that went away must not kill the sender with SIGPIPE.
        const ssize_t sent = ::send(fd, at, chunk, MSG_NOSIGNAL);
        // The system may take just part of a chunk. After a false return some bytes may already be
        // sent, so the stream can stand in the middle of a message.
        if (sent > 0) {
            at += sent;
            count -= static_cast<uint64_t>(sent);
        } else if (sent == 0 || !retried(errno)) {
            return false;
        }
    }
    return true;
}

bool recv_all(int fd, void* buffer, uint64_t count, const std::atomic<bool>& stop)
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        if (stop) return false;
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(count, INT_MAX));
        const ssize_t got = ::recv(fd, at, chunk, 0);
        if (got > 0) {
            at += got;
            count -= static_cast<uint64_t>(got);
        } else if (got == 0 || !retried(errno)) {
            // Zero means the peer closed its side; bytes received before that stay in the buffer.
            return false;
        }
    }
    return true;
}

} // namespace net
