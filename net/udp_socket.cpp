/*
 * Wraps the IPv4 datagram calls, along with the closing and non-blocking helpers that the TCP code
 * also uses, and the name and address lookups. A socket is opened, given its options, bound, and
 * then used to send and receive; address reuse must be set before the bind to count. Failures come
 * back as false, -1, 0 or an empty value. Receiving does not wait on any socket, but sending may
 * unless `set_nonblocking` was called.
 */
#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace net {

namespace {

// The address is already in network order and is stored as it is; only the port is converted.
sockaddr_in ipv4_endpoint(uint32_t address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    return to;
}

} // namespace

bool start_socket_library() { return true; }

uint32_t loopback_address() { return htonl(INADDR_LOOPBACK); }

int open_udp_socket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? invalid_socket : fd;
}

void close_socket(int fd)
{
    // A negative descriptor is ignored, so the result of a failed open can be passed here.
    if (fd >= 0) ::close(fd);
}

bool set_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool enable_broadcast(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool bind_any(int fd, uint16_t port)
{
    // Never SO_REUSEADDR: a second copy on this computer must fall back to another port.
    const sockaddr_in at = ipv4_endpoint(htonl(INADDR_ANY), port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

bool enable_address_reuse(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool bind_ipv4(int fd, uint32_t address, uint16_t port)
{
    const sockaddr_in at = ipv4_endpoint(address, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

bool set_receive_buffer(int fd, int bytes)
{
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

uint16_t bound_port(int fd)
{
    sockaddr_in at{};
    socklen_t size = sizeof at;
    // A socket that is not bound yet also gives 0; after a bind to port 0 this tells which port
    // the system chose.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) return 0;
    return ntohs(at.sin_port);
}

bool send_datagram(int fd, const void* bytes, std::size_t length, uint32_t address, uint16_t port)
{
    if (fd < 0) return false;
    const sockaddr_in to = ipv4_endpoint(address, port);
    // A datagram is sent whole or not at all, so any other count is a failure.
    return ::sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(length);
}

long unsent_bytes(int fd)
{
    int queued = 0;
    return fd >= 0 && ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

long send_buffer_bytes(int fd)
{
    int bytes = 0;
    socklen_t size = sizeof bytes;
    // Linux reports twice the size that was asked for, as it counts its own bookkeeping too.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, &size) == 0 ? bytes : 0;
}

long receive_datagram(int fd, void* buffer, std::size_t capacity, uint32_t& address, uint16_t& port)
{
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t got;
    // MSG_DONTWAIT keeps this from waiting even on a blocking socket. A datagram longer than
    // `capacity` is cut and its rest is lost.
    do got = ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
    while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    address = from.sin_addr.s_addr;
    port = ntohs(from.sin_port);
    // 0 is a real result, an empty datagram, so callers must test for a negative value. Address
    // and port are set only when something arrived.
    return static_cast<long>(got);
}

bool wait_readable(int fd, int timeout_ms)
{
    pollfd one{fd, POLLIN, 0};
    // A signal can end the wait early with false, and so can an error with nothing to read.
    return ::poll(&one, 1, timeout_ms) > 0 && (one.revents & POLLIN) != 0;
}

std::string host_name()
{
    char name[64];
    if (::gethostname(name, sizeof name) != 0) return {};
    name[sizeof name - 1] = '\0';  // gethostname need not terminate a cut name
    return name;
}

std::string ipv4_text(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    if (!::inet_ntop(AF_INET, &in, text, sizeof text)) return "?";
    return text;
}

std::optional<uint32_t> parse_ipv4(const std::string& text)
{
    in_addr in{};
    if (::inet_pton(AF_INET, text.c_str(), &in) != 1) return std::nullopt;
    return in.s_addr;
}

std::optional<uint32_t> resolve_ipv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps the lookup from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // A name may need a DNS query, which blocks the calling thread until it is answered or given
    // up.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<uint32_t> address;
    for (const addrinfo* each = found; each && !address; each = each->ai_next)
        if (each->ai_family == AF_INET)
            address = reinterpret_cast<const sockaddr_in*>(each->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    // The address was copied out of the list, so it outlives the freeing; it is empty if no IPv4
    // entry was found.
    return address;
}

} // namespace net
