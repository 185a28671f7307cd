// Scripted peers for the lobby tests: raw UDP sockets on 127.0.0.1, datagram builders, a fake
// console and private network namespaces (so tests may own UDP 35109 side by side).
#pragma once

#include "net/multiplayer_lobby.h"
#include "net/stun.h"
#include "net/udp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lobby_kit {

// Moves this thread (and the threads it starts) into a fresh network namespace with lo up.
// Empty on success, else why it could not be made.
inline std::string enter_private_network()
{
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("no private network namespace: ") + std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) ::close(fd);
    return up ? std::string() : std::string("cannot bring lo up: ") + std::strerror(errno);
}

#define ENTER_PRIVATE_NETWORK()                                                   \
    do {                                                                          \
        const std::string why = lobby_kit::enter_private_network();               \
        if (!why.empty()) GTEST_SKIP() << why;                                    \
    } while (0)

// Inside a private network: a veth pair, velkv0 holding 10.99.0.1/24 and nothing behind velkv1, so no
// other host of the subnet ever answers and datagrams to them wait for address resolution that fails.
// Empty on success, else why it could not be made.
inline std::string add_silent_lan()
{
    if (std::system("ip link add velkv0 type veth peer name velkv1 && ip addr add 10.99.0.1/24 dev velkv0 && "
                    "ip link set velkv0 up && ip link set velkv1 up") != 0)
        return "cannot make a veth pair in the namespace";
    return {};
}

// Inside a private network: a veth pair to a second private network, as two machines on one LAN: velkv0
// here holds 10.99.0.1/30, velkv1 there 10.99.0.2/30. The link carries nothing of its own: no IPv6, and no
// other host to look up (a sweep of a wider subnet leaves address lookups going on for seconds).
// `there` runs on a thread inside the second network, and what it starts stays there; the second network
// lives as long as something in it does. Empty on success, else why it could not be made.
inline std::string add_linked_network(const std::function<void()>& there)
{
    std::promise<std::string> far_side;  // the far thread's id, or why it has no network of its own
    std::promise<bool> linked;
    std::string why;
    std::thread far([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            far_side.set_value(std::string("no second network namespace: ") + std::strerror(errno));
            return;
        }
        far_side.set_value(std::to_string(::gettid()));
        if (!linked.get_future().get()) return;
        if (std::system("ip link set lo up && ip addr add 10.99.0.2/30 dev velkv1 && ip link set velkv1 up && "
                        "{ echo 1 >/proc/sys/net/ipv6/conf/velkv1/disable_ipv6; } 2>/dev/null; true") != 0) {
            why = "cannot set up the far end of the veth pair";
            return;  // the second network goes with this thread, and the pair with it
        }
        there();
    });
    const std::string far_id = far_side.get_future().get();
    const bool has_far = far_id.find_first_not_of("0123456789") == std::string::npos;
    const bool made = has_far &&
                      std::system(("ip link add velkv0 type veth peer name velkv1 netns " + far_id +
                                   " && ip addr add 10.99.0.1/30 dev velkv0 && ip link set velkv0 up && "
                                   "{ echo 1 >/proc/sys/net/ipv6/conf/velkv0/disable_ipv6; } 2>/dev/null; true")
                                      .c_str()) == 0;
    linked.set_value(made);
    far.join();
    if (!has_far) return far_id;
    if (!made) return "cannot make a veth pair into the second network namespace";
    return why;
}

// The packets an interface of this thread's network has sent and received, from /proc/thread-self/net/dev.
struct interface_packets {
    uint64_t received = 0, sent = 0;
};
inline std::optional<interface_packets> packets_of(const std::string& interface)
{
    std::ifstream dev("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(dev, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t start = line.find_first_not_of(' ');
        if (line.compare(start, colon - start, interface) != 0) continue;
        std::istringstream fields(line.substr(colon + 1));
        uint64_t value[10] = {};
        for (uint64_t& each : value) fields >> each;
        if (!fields) return std::nullopt;
        return interface_packets{value[1], value[9]};  // receive: bytes packets ...; transmit: bytes packets ...
    }
    return std::nullopt;
}

// What a test waits at most for something it needs: a slow, loaded machine gets there well inside it.
inline constexpr int a_minute_ms = 60000;

inline bool eventually(const std::function<bool()>& holds, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return holds();
}

inline uint32_t loopback() { return net::loopback_address(); }

// Where a test's lobby outside a private network listens: a free port of its own, never the shared
// discovery port, so neither the lobbies of tests beside it nor other programs here can reach it.
inline constexpr uint16_t private_port = 0;

struct datagram {
    std::vector<uint8_t> bytes;
    uint32_t address = 0;
    uint16_t port = 0;
    bool is(const char* tag) const { return bytes.size() >= 5 && std::memcmp(bytes.data(), tag, 4) == 0; }
};

inline void put_le(uint8_t* at, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint64_t get_le(const uint8_t* at, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

struct announce_fields {
    uint64_t id = 0;
    uint8_t player = 0;     // byte 5
    uint8_t invite = 0;     // byte 6
    uint8_t given = 0;      // byte 7
    uint64_t games = 0;
    int32_t counter = 0;
    uint8_t count = 0;      // byte 28
    uint8_t ready = 0;
    std::string game = {};
    std::string name = {};
};

inline std::vector<uint8_t> announce(const announce_fields& f)
{
    std::vector<uint8_t> out(88, 0);
    std::memcpy(out.data(), "WAL1", 4);
    out[4] = 2;
    out[5] = f.player;
    out[6] = f.invite;
    out[7] = f.given;
    put_le(&out[8], f.id, 8);
    put_le(&out[16], f.games, 8);
    put_le(&out[24], static_cast<uint32_t>(f.counter), 4);
    out[28] = f.count;
    out[29] = f.ready;
    std::memcpy(&out[32], f.game.data(), std::min<std::size_t>(f.game.size(), 31));
    std::memcpy(&out[64], f.name.data(), std::min<std::size_t>(f.name.size(), 23));
    return out;
}

inline std::vector<uint8_t> data_datagram(uint64_t id, const std::vector<uint8_t>& payload, uint16_t length_field)
{
    std::vector<uint8_t> out(528, 0);
    std::memcpy(out.data(), "WAL3", 4);
    out[4] = 1;
    put_le(&out[6], length_field, 2);
    put_le(&out[8], id, 8);
    std::memcpy(&out[16], payload.data(), std::min<std::size_t>(payload.size(), 512));
    return out;
}

inline std::vector<uint8_t> lines_datagram(uint64_t id, uint32_t first, const std::string& text)
{
    std::vector<uint8_t> out(792, 0);
    std::memcpy(out.data(), "WAL2", 4);
    out[4] = 1;
    put_le(&out[6], text.size(), 2);
    put_le(&out[8], id, 8);
    put_le(&out[16], first, 4);
    std::memcpy(&out[24], text.data(), std::min<std::size_t>(text.size(), 768));
    return out;
}

inline std::vector<uint8_t> ping_datagram(uint64_t id, uint8_t kind, uint64_t stamp_us)
{
    std::vector<uint8_t> out(24, 0);
    std::memcpy(out.data(), "WAL4", 4);
    out[4] = 1;
    out[5] = kind;
    put_le(&out[8], id, 8);
    put_le(&out[16], stamp_us, 8);
    return out;
}

// A raw UDP socket on 127.0.0.1 playing another machine.
class raw_peer {
public:
    raw_peer()
    {
        fd_ = net::open_udp_socket();
        const int room = 1 << 20;  // floods answer with bursts; keep them all
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = loopback();
        ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        port_ = net::bound_port(fd_);
    }
    ~raw_peer() { net::close_socket(fd_); }
    raw_peer(const raw_peer&) = delete;
    raw_peer& operator=(const raw_peer&) = delete;

    uint16_t port() const { return port_; }
    void send(const std::vector<uint8_t>& bytes, uint16_t to_port, uint32_t to = loopback()) const
    {
        net::send_datagram(fd_, bytes.data(), bytes.size(), to, to_port);
    }
    std::optional<datagram> receive(int timeout_ms) const
    {
        if (!net::wait_readable(fd_, timeout_ms)) return std::nullopt;
        datagram got;
        got.bytes.resize(2048);
        const long size = net::receive_datagram(fd_, got.bytes.data(), got.bytes.size(), got.address, got.port);
        if (size < 0) return std::nullopt;
        got.bytes.resize(static_cast<std::size_t>(size));
        return got;
    }
    // Every datagram arriving within `ms`.
    std::vector<datagram> collect(int ms) const
    {
        std::vector<datagram> all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            if (auto got = receive(5)) all.push_back(std::move(*got));
        return all;
    }
    // The lobby's port, from the first announce it sends here.
    uint16_t wait_for_lobby(int timeout_ms = a_minute_ms) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end)
            if (auto got = receive(20); got && got->is("WAL1")) return got->port;
        return 0;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Console lines numbered from 0, as the shell's capture gives them.
struct fake_console {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(const std::string& line)
    {
        std::lock_guard hold(lock);
        lines.push_back(line);
    }
    lobby_console seam()
    {
        return {[this] {
                    std::lock_guard hold(lock);
                    return static_cast<uint32_t>(lines.size());
                },
                [this](uint32_t first, std::size_t max, int32_t* first_returned) {
                    std::lock_guard hold(lock);
                    if (first_returned) *first_returned = static_cast<int32_t>(first);
                    std::vector<std::string> out;
                    for (std::size_t i = first; i < lines.size() && out.size() < max; ++i) out.push_back(lines[i]);
                    return out;
                }};
    }
};

// Sets an environment variable for one test's lifetime.
struct scoped_env {
    std::string name = {};
    scoped_env(const char* variable, const char* value) : name(variable)
    {
        if (value) ::setenv(variable, value, 1);
        else ::unsetenv(variable);
    }
    ~scoped_env() { ::unsetenv(name.c_str()); }
};

// Answers Binding requests on 127.0.0.1 with the request's source, the port shifted by `lie`.
class stun_responder {
public:
    explicit stun_responder(int lie) : lie_(lie)
    {
        worker_ = std::thread([this] {
            while (!stop_) {
                auto got = raw_.receive(10);
                if (!got || got->bytes.size() != 20) continue;
                const uint16_t port = static_cast<uint16_t>((got->port + lie_) ^ 0x2112);
                const uint32_t address = ntohl(got->address) ^ stun_magic_cookie;
                std::vector<uint8_t> out = {0x01, 0x01, 0, 12, 0x21, 0x12, 0xA4, 0x42};
                out.insert(out.end(), got->bytes.begin() + 8, got->bytes.end());
                const uint8_t attr[] = {0x00, 0x20, 0, 8, 0, 1, uint8_t(port >> 8), uint8_t(port),
                                        uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                                        uint8_t(address)};
                out.insert(out.end(), attr, attr + sizeof attr);
                raw_.send(out, got->port);
            }
        });
    }
    ~stun_responder()
    {
        stop_ = true;
        worker_.join();
    }
    std::string entry() const { return "127.0.0.1:" + std::to_string(raw_.port()); }

private:
    raw_peer raw_;
    int lie_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace lobby_kit
