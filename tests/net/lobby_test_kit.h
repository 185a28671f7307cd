// Scripted peers for the lobby tests: raw UDP sockets on 127.0.0.1, datagram builders, a fake
// console and private network namespaces (so tests may own UDP 35109 side by side).
#pragma once

#include "net/multiplayer_lobby.h"
#include "net/stun.h"
#include "net/udp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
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

// Runs a shell command on this thread (in its network). Empty when it exits 0, else the command and what
// it said: a link that cannot be made is never taken for made.
inline std::string run_command(const std::string& command)
{
    FILE* out = ::popen(("{ " + command + "; } 2>&1 </dev/null").c_str(), "r");
    if (!out) return "cannot start a shell for \"" + command + "\": " + std::strerror(errno);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) said += buffer;
    const int status = ::pclose(out);
    if (status == 0) return {};
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    std::string why = "\"" + command + "\" failed";
    if (status == -1)
        why += std::string(": ") + std::strerror(errno);
    else if (WIFEXITED(status))
        why += " with exit status " + std::to_string(WEXITSTATUS(status));
    else
        why += " (ended by a signal)";
    return said.empty() ? why : why + ": " + said;
}

// What a shell command run on this thread (in its network) prints, or nothing when it cannot run or fails.
inline std::optional<std::string> command_output(const std::string& command)
{
    FILE* out = ::popen(("{ " + command + "; } 2>/dev/null </dev/null").c_str(), "r");
    if (!out) return std::nullopt;
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) said += buffer;
    if (::pclose(out) != 0) return std::nullopt;
    return said;
}

// An interface of this thread's network sends nothing of its own over IPv6 (router and neighbour
// solicitations), where the kernel has IPv6; best effort, as a kernel without it has nothing to stop.
inline void without_ipv6(const std::string& interface)
{
    std::ofstream("/proc/sys/net/ipv6/conf/" + interface + "/disable_ipv6") << 1;
}

// Inside a private network: a veth pair, velkv0 holding 10.99.0.1/`prefix` and nothing behind velkv1, so no
// other host of the subnet ever answers and datagrams to them wait for address resolution that fails.
// Empty on success, else why it could not be made.
inline std::string add_silent_lan(int prefix = 24)
{
    return run_command("ip link add velkv0 type veth peer name velkv1 && ip addr add 10.99.0.1/" +
                       std::to_string(prefix) + " dev velkv0 && ip link set velkv0 up && ip link set velkv1 up");
}

// A thread in a network namespace of its own, which runs what it is handed there; the threads that work
// starts stay in that network, which lives as long as something in it does.
class far_network {
public:
    far_network()
    {
        std::promise<std::string> started;
        thread_ = std::thread([this, &started] {
            if (::unshare(CLONE_NEWNET) != 0) {
                started.set_value(std::string("no network namespace of its own: ") + std::strerror(errno));
                return;
            }
            started.set_value({});
            while (true) {
                std::function<void()> work;
                {
                    std::unique_lock hold(lock_);
                    wake_.wait(hold, [this] { return stop_ || work_; });
                    if (!work_) return;
                    work = work_;
                }
                work();
                {
                    std::lock_guard hold(lock_);
                    work_ = nullptr;
                }
                wake_.notify_all();
            }
        });
        why_ = started.get_future().get();
        thread_id_ = why_.empty() ? on_thread([] { return std::to_string(::gettid()); }) : std::string();
    }
    ~far_network()
    {
        {
            std::lock_guard hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    far_network(const far_network&) = delete;
    far_network& operator=(const far_network&) = delete;

    // Empty when the thread has a network of its own, else why not.
    const std::string& why() const { return why_; }
    // What `ip link ... netns` takes to reach the network.
    const std::string& thread_id() const { return thread_id_; }
    // Runs `work` inside the network and returns what it returns; the caller waits.
    template <typename Work>
    auto on_thread(Work work) -> decltype(work())
    {
        using result = decltype(work());
        std::packaged_task<result()> task(std::move(work));
        auto done = task.get_future();
        {
            std::unique_lock hold(lock_);
            wake_.wait(hold, [this] { return !work_; });
            work_ = [&task] { task(); };
        }
        wake_.notify_all();
        return done.get();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::function<void()> work_;
    bool stop_ = false;
    std::string why_, thread_id_;
    std::thread thread_;
};

// Inside a private network: a veth pair to a second private network, as two machines on one LAN: velkv0
// here holds 10.99.0.1/30, velkv1 there 10.99.0.2/30. The link carries nothing of its own: no IPv6, and no
// other host to look up (a sweep of a wider subnet leaves address lookups going on for seconds).
// `there` runs on a thread inside the second network, and what it starts stays there; the second network
// lives as long as something in it does. Empty on success, else why it could not be made.
inline std::string add_linked_network(const std::function<void()>& there)
{
    far_network far;
    if (!far.why().empty()) return far.why();
    if (std::string why = run_command("ip link add velkv0 type veth peer name velkv1 netns " + far.thread_id() +
                                      " && ip addr add 10.99.0.1/30 dev velkv0 && ip link set velkv0 up");
        !why.empty())
        return why;
    without_ipv6("velkv0");
    return far.on_thread([&] {
        std::string why = run_command("ip link set lo up && ip addr add 10.99.0.2/30 dev velkv1 && "
                                      "ip link set velkv1 up");
        if (!why.empty()) return why;
        without_ipv6("velkv1");
        there();
        return std::string();
    });
}

// Inside a private network: `count` machines on one LAN, each a network of its own whose velkv0 holds
// 10.99.0.<first+i+1>/`prefix` (28 unless given), joined by the bridge `bridge` here through velkb<first+i>. A machine's velkv0 stays
// down until it is switched on (`switch_on`), as a cabinet's link comes up as it starts. Nothing but the
// machines sends on the LAN (no IPv6). Appends the machines; a second call with another bridge and `first`
// makes a second switch of the same subnet (`join_bridges`). Empty on success, else why not.
inline std::string add_bridged_networks(std::vector<std::unique_ptr<far_network>>& machines, int count,
                                        const std::string& bridge = "velkbr0", int first = 0, int prefix = 28)
{
    if (std::string why = run_command("ip link add " + bridge + " type bridge && ip link set " + bridge + " up");
        !why.empty())
        return why;
    without_ipv6(bridge);
    for (int i = 0; i < count; ++i) {
        machines.push_back(std::make_unique<far_network>());
        far_network& far = *machines.back();
        if (!far.why().empty()) return far.why();
        const std::string hub = "velkb" + std::to_string(first + i);
        if (std::string why = run_command("ip link add " + hub + " type veth peer name velkv0 netns " +
                                          far.thread_id() + " && ip link set " + hub + " master " + bridge +
                                          " && ip link set " + hub + " up");
            !why.empty())
            return why;
        without_ipv6(hub);
        const std::string address = "10.99.0." + std::to_string(first + i + 1) + "/" + std::to_string(prefix);
        if (std::string why = far.on_thread([&] {
                std::string why = run_command("ip link set lo up && ip addr add " + address + " dev velkv0");
                if (why.empty()) without_ipv6("velkv0");
                return why;
            });
            !why.empty())
            return why;
    }
    return {};
}

// Inside the private network of two switches: a cable between them, so their machines are one LAN. Empty on
// success, else why not.
inline std::string join_bridges(const std::string& one, const std::string& other)
{
    std::string why = run_command("ip link add velkj0 type veth peer name velkj1 && ip link set velkj0 master " + one +
                                  " && ip link set velkj1 master " + other +
                                  " && ip link set velkj0 up && ip link set velkj1 up");
    if (why.empty()) {
        without_ipv6("velkj0");
        without_ipv6("velkj1");
    }
    return why;
}

// On a machine's thread: brings its link to the LAN up. Empty on success, else why not.
inline std::string switch_on() { return run_command("ip link set velkv0 up"); }

// The UDP datagrams this thread's network has sent, from /proc/thread-self/net/snmp.
inline std::optional<uint64_t> udp_datagrams_sent()
{
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names)) {
        if (names.rfind("Udp: ", 0) != 0 || !std::getline(snmp, values)) continue;
        std::istringstream name_fields(names), value_fields(values);
        std::string name, value;
        while (name_fields >> name && value_fields >> value)
            if (name == "OutDatagrams") return std::stoull(value);
    }
    return std::nullopt;
}

// The packets (and their bytes) an interface of this thread's network has sent and received, from
// /proc/thread-self/net/dev.
struct interface_packets {
    uint64_t received = 0, sent = 0;
    uint64_t received_bytes = 0, sent_bytes = 0;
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
        return interface_packets{value[1], value[9], value[0], value[8]};  // receive: bytes packets ...; transmit: bytes packets ...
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

// An announce: 88 bytes of record, then the sender's sequence (88), the id the copy is made for (92), the sender's
// token for it (100) and the receiver's token for the sender, echoed (108). Byte 30: 0 a copy for anyone, 1 a copy made
// for the machine named, 2 a probe made for it.
inline constexpr std::size_t announce_size = 116;
inline constexpr std::size_t echo_at = 108;

// Every announce the kit writes is one later than the last, whoever it stands for: an announce held back and sent
// again later is older than those sent since.
inline uint32_t next_announce_sequence()
{
    static std::atomic<uint32_t> next{1};
    return next++;
}

// The lobby listening at a port (as the tests reach lobbies, all on one address), so that a copy "for the lobby it
// is sent to" names it: noted by the tests' lobbies, and learned from the announces a raw peer receives.
class lobby_ids {
public:
    static void note(uint16_t port, uint64_t id)
    {
        std::lock_guard hold(lock());
        ids()[port] = id;
    }
    static uint64_t at(uint16_t port)
    {
        std::lock_guard hold(lock());
        const auto found = ids().find(port);
        return found == ids().end() ? 0 : found->second;
    }

private:
    static std::mutex& lock()
    {
        static std::mutex shared;
        return shared;
    }
    static std::map<uint16_t, uint64_t>& ids()
    {
        static std::map<uint16_t, uint64_t> shared;
        return shared;
    }
};

// A scripted machine's token for the machine it makes a copy for, unless a test says otherwise: one of its own for
// each receiver, as a lobby draws them, so a token that serves every receiver is never taken for right.
inline uint64_t own_token(uint64_t id, uint64_t for_id)
{
    uint64_t mixed = id * 0x9E3779B97F4A7C15ull ^ (for_id + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 31;
    return mixed | 1;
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
    bool addressed = true;  // byte 30: a copy made for the lobby (its invitation, place and release count)
    uint8_t released = 0;   // byte 31: 1, the sender dropped the lobby from its session unheard
    uint64_t to = 0;        // the machine the copy is made for; 0: the lobby it is sent to
    uint64_t token = 0;     // the sender's token for that machine; 0: the sender's own for it
    // The lobby's token for the sender, which a copy made for it carries back; 0: raw_peer::send writes the one the
    // lobby sent to the raw peer (asking for it first). A forger writing the sender's address gives another.
    uint64_t echo = 0;
};

inline std::vector<uint8_t> announce(const announce_fields& f)
{
    std::vector<uint8_t> out(announce_size, 0);
    std::memcpy(out.data(), "WAL1", 4);
    out[4] = 5;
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
    out[30] = f.addressed ? 1 : 0;
    out[31] = f.released;
    put_le(&out[88], next_announce_sequence(), 4);
    if (f.addressed) {
        put_le(&out[92], f.to, 8);  // 0: raw_peer::send names the lobby it sends to (and writes the token for it)
        put_le(&out[100], f.token ? f.token : f.to ? own_token(f.id, f.to) : 0, 8);
        put_le(&out[echo_at], f.echo, 8);
    }
    return out;
}

// Every other record carries the receiver's token for the sender (`token`; 0: raw_peer::send writes the one the lobby
// it sends to sent it): console lines at 24 (text at 32), data at 16, word of a failed start at 24, pings at 24.
inline constexpr std::size_t failure_size = 288, data_size = 536, lines_size = 800, ping_size = 32;
inline std::vector<uint8_t> start_failure_datagram(uint64_t id, uint32_t counter, const std::string& text,
                                                   uint16_t length_field, uint64_t token = 0)
{
    std::vector<uint8_t> out(failure_size, 0);
    std::memcpy(out.data(), "WAL5", 4);
    out[4] = 3;
    put_le(&out[6], length_field, 2);
    put_le(&out[8], id, 8);
    put_le(&out[16], counter, 4);
    put_le(&out[24], token, 8);
    std::memcpy(&out[32], text.data(), std::min<std::size_t>(text.size(), 256));
    return out;
}

inline std::vector<uint8_t> data_datagram(uint64_t id, const std::vector<uint8_t>& payload, uint16_t length_field,
                                          uint64_t token = 0)
{
    std::vector<uint8_t> out(data_size, 0);
    std::memcpy(out.data(), "WAL3", 4);
    out[4] = 3;
    put_le(&out[6], length_field, 2);
    put_le(&out[8], id, 8);
    put_le(&out[16], token, 8);
    std::memcpy(&out[24], payload.data(), std::min<std::size_t>(payload.size(), 512));
    return out;
}

inline std::vector<uint8_t> lines_datagram(uint64_t id, uint32_t first, const std::string& text, uint64_t token = 0)
{
    std::vector<uint8_t> out(lines_size, 0);
    std::memcpy(out.data(), "WAL2", 4);
    out[4] = 2;
    put_le(&out[6], text.size(), 2);
    put_le(&out[8], id, 8);
    put_le(&out[16], first, 4);
    put_le(&out[24], token, 8);
    std::memcpy(&out[32], text.data(), std::min<std::size_t>(text.size(), 768));
    return out;
}

inline std::vector<uint8_t> ping_datagram(uint64_t id, uint8_t kind, uint64_t stamp_us, uint64_t token = 0)
{
    std::vector<uint8_t> out(ping_size, 0);
    std::memcpy(out.data(), "WAL4", 4);
    out[4] = 2;
    out[5] = kind;
    put_le(&out[8], id, 8);
    put_le(&out[16], stamp_us, 8);
    put_le(&out[24], token, 8);
    return out;
}

// Where each kind of record carries the receiver's token for the sender; 0 for an announce or anything else.
inline std::size_t echo_offset(const std::vector<uint8_t>& bytes)
{
    const auto is = [&](const char* tag, std::size_t size) {
        return bytes.size() == size && std::memcmp(bytes.data(), tag, 4) == 0;
    };
    return is("WAL3", data_size) ? 16 : is("WAL5", failure_size) || is("WAL2", lines_size) || is("WAL4", ping_size) ? 24 : 0;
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
    // An announce made for the lobby it is sent to (no id named) names the lobby at that port, with the sender's
    // token for it where the test gave none; where none is known, it goes as a copy for anyone. It carries back the
    // lobby's token for the sender, as the lobby sent it here: where none has come yet, the copy goes out first
    // without it (which the lobby answers with a probe carrying it), and then again with it, as a lobby does. Every
    // other record without a token gets the lobby's too. `send_once` sends what it is given as it stands.
    void send(const std::vector<uint8_t>& bytes, uint16_t to_port, uint32_t to = loopback()) const
    {
        take(0);  // what the lobby sent here so far: its id and its tokens
        std::vector<uint8_t> named = bytes;
        const uint64_t sender = bytes.size() >= 16 ? get_le(&bytes[8], 8) : 0;
        const uint64_t lobby = lobby_ids::at(to_port);
        std::size_t echo = echo_offset(bytes);
        if (bytes.size() == announce_size && std::memcmp(bytes.data(), "WAL1", 4) == 0 && bytes[30] == 1 &&
            get_le(&bytes[92], 8) == 0) {
            if (lobby) {
                put_le(&named[92], lobby, 8);
                if (get_le(&named[100], 8) == 0) put_le(&named[100], own_token(sender, lobby), 8);
            } else {
                named[30] = 0;
            }
        }
        if (named.size() == announce_size && std::memcmp(named.data(), "WAL1", 4) == 0 && named[30] == 1) echo = echo_at;
        if (echo && get_le(&named[echo], 8) == 0) {
            uint64_t token = token_from(to_port, sender);
            if (token == 0 && echo == echo_at && sender != lobby) {
                net::send_datagram(fd_, named.data(), named.size(), to, to_port);
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
                while (token == 0 && std::chrono::steady_clock::now() < end) {
                    take(5);
                    token = token_from(to_port, sender);
                }
            }
            put_le(&named[echo], token, 8);
        }
        send_once(named, to_port, to);
    }
    void send_once(const std::vector<uint8_t>& bytes, uint16_t to_port, uint32_t to = loopback()) const
    {
        net::send_datagram(fd_, bytes.data(), bytes.size(), to, to_port);
    }
    // The token the lobby at that port sent here for the machine `id`; 0 before one came.
    uint64_t token_from(uint16_t lobby_port_, uint64_t id) const
    {
        std::lock_guard hold(lock_);
        const auto found = tokens_.find({lobby_port_, id});
        return found == tokens_.end() ? 0 : found->second;
    }
    std::optional<datagram> receive(int timeout_ms) const
    {
        {
            std::lock_guard hold(lock_);
            if (!held_.empty()) {
                datagram got = std::move(held_.front());
                held_.pop_front();
                return got;
            }
        }
        return read(timeout_ms);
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
    std::optional<datagram> read(int timeout_ms) const
    {
        if (!net::wait_readable(fd_, timeout_ms)) return std::nullopt;
        datagram got;
        got.bytes.resize(2048);
        const long size = net::receive_datagram(fd_, got.bytes.data(), got.bytes.size(), got.address, got.port);
        if (size < 0) return std::nullopt;
        got.bytes.resize(static_cast<std::size_t>(size));
        if (got.is("WAL1") && got.bytes.size() == announce_size) {
            lobby_ids::note(got.port, get_le(&got.bytes[8], 8));
            if (got.bytes[30] == 1 || got.bytes[30] == 2) {
                std::lock_guard hold(lock_);
                tokens_[{got.port, get_le(&got.bytes[92], 8)}] = get_le(&got.bytes[100], 8);
            }
        }
        return got;
    }
    // Reads what comes within `timeout_ms` and keeps it for `receive`, as a test would have read it.
    void take(int timeout_ms) const
    {
        for (auto got = read(timeout_ms); got; got = read(0)) {
            std::lock_guard hold(lock_);
            if (held_.size() < 4096) held_.push_back(std::move(*got));
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex lock_;
    mutable std::map<std::pair<uint16_t, uint64_t>, uint64_t> tokens_;
    mutable std::deque<datagram> held_;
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

// A computer of a LAN that sends the lobbies made-up ids, `rate` new ids a second to each machine (UDP 35109), each
// `repeats` times: from its own address `own` over many ports, or, with forged source addresses (whole frames written
// out of the bridge port toward each machine, a new address off the LAN for each id). Each is an invitation made for the
// machine where its id is known (`name_machine`), else a copy for anyone. Runs on the thread that makes it, in its
// network, until destroyed.
class lan_flood {
public:
    struct machine {
        uint32_t address = 0;     // network order
        std::string bridge_port;  // forged: the port of the bridge toward it
        std::string mac;          // forged: its link's hardware address, "aa:bb:..."
    };
    lan_flood(std::vector<machine> machines, uint32_t own, bool forged, int repeats = 1, int rate = 1000)
        : machines_(std::move(machines)), ids_(machines_.size()), forged_(forged), repeats_(repeats), rate_(rate)
    {
        start(own);
    }
    // Forged, as the made-up machines of a LAN: `ids` made-up ids, each a copy for anyone re-sent once a second (so
    // `ids` datagrams a second to each machine), id k from host `first_host + k % hosts` of the machines' own subnet
    // (network order `subnet`), an address no machine holds, which answers no address lookup.
    struct made_up_lan {
        uint32_t subnet = 0;
        int first_host = 100, hosts = 40, ids = 40;
    };
    lan_flood(std::vector<machine> machines, made_up_lan lan)
        : machines_(std::move(machines)), ids_(machines_.size()), forged_(true), rate_(lan.ids), lan_(lan)
    {
        start(0);
    }

private:
    void start(uint32_t own)
    {
        if (forged_) {
            for (const machine& each : machines_) {
                const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
                packet_fds_.push_back(fd);
                indexes_.push_back(::if_nametoindex(each.bridge_port.c_str()));
            }
        } else {
            for (int i = 0; i < 32; ++i) {
                const int fd = net::open_udp_socket();
                sockaddr_in at{};
                at.sin_family = AF_INET;
                at.sin_addr.s_addr = own;
                if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) udp_fds_.push_back(fd);
                else if (fd >= 0) net::close_socket(fd);
            }
        }
        worker_ = std::thread([this] { run(); });
    }

public:
    ~lan_flood()
    {
        stop_ = true;
        worker_.join();
        for (const int fd : udp_fds_) net::close_socket(fd);
        for (const int fd : packet_fds_)
            if (fd >= 0) ::close(fd);
    }
    lan_flood(const lan_flood&) = delete;
    lan_flood& operator=(const lan_flood&) = delete;

    // Empty when it can send, else why not.
    std::string why() const
    {
        if (forged_) {
            for (std::size_t i = 0; i < machines_.size(); ++i)
                if (packet_fds_[i] < 0 || indexes_[i] == 0) return "no packet socket on " + machines_[i].bridge_port;
            return {};
        }
        return udp_fds_.empty() ? "no socket on its address" : "";
    }
    void name_machine(std::size_t index, uint64_t id) { ids_[index] = id; }
    uint64_t ids_sent() const { return sent_; }
    static bool made_up(uint64_t id) { return (id >> 32) == 0xF1; }

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        uint64_t next = 0;
        while (!stop_) {
            const auto due = static_cast<uint64_t>((std::chrono::steady_clock::now() - start) /
                                                   std::chrono::microseconds(1'000'000 / rate_));
            for (; next < due && !stop_; ++next) {
                if (lan_) {
                    const int k = static_cast<int>(next % static_cast<uint64_t>(lan_->ids));
                    const uint32_t source =
                        htonl(ntohl(lan_->subnet) + static_cast<uint32_t>(lan_->first_host + k % lan_->hosts));
                    const std::vector<uint8_t> bytes =
                        announce({.id = 0xF100000000ull | static_cast<uint64_t>(k), .name = "F" + std::to_string(k),
                                  .addressed = false});
                    for (std::size_t i = 0; i < machines_.size(); ++i) write_frame(i, bytes, next, source);
                    sent_ = next + 1;
                    continue;
                }
                const uint64_t id = 0xF100000000ull | next;
                for (std::size_t i = 0; i < machines_.size(); ++i) {
                    const uint64_t to = ids_[i];
                    for (int repeat = 0; repeat < repeats_; ++repeat) {
                        const std::vector<uint8_t> bytes =
                            announce({.id = id, .invite = 1, .name = "F" + std::to_string(next), .addressed = to != 0,
                                      .to = to, .token = id | 1});
                        if (forged_) write_frame(i, bytes, next);
                        else
                            net::send_datagram(udp_fds_[next % udp_fds_.size()], bytes.data(), bytes.size(),
                                               machines_[i].address, lobby_port);
                    }
                }
                sent_ = next + 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // An IPv4 datagram from 10.77.x.y (a new address each id, off the LAN), UDP checksum left out as IPv4 allows.
    void write_frame(std::size_t index, const std::vector<uint8_t>& payload, uint64_t n,
                     std::optional<uint32_t> from = std::nullopt)
    {
        std::vector<uint8_t> frame(14 + 20 + 8 + payload.size(), 0);
        unsigned mac[6] = {};
        std::sscanf(machines_[index].mac.c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
                    &mac[5]);
        for (int i = 0; i < 6; ++i) frame[i] = static_cast<uint8_t>(mac[i]);
        const uint8_t source_mac[6] = {0x02, 0, 0x77, 0, 0, 1};
        std::memcpy(&frame[6], source_mac, 6);
        frame[12] = 0x08;
        uint8_t* ip = &frame[14];
        ip[0] = 0x45;
        const std::size_t total = 20 + 8 + payload.size();
        ip[2] = static_cast<uint8_t>(total >> 8);
        ip[3] = static_cast<uint8_t>(total);
        ip[8] = 64;
        ip[9] = 17;
        const uint32_t source = from ? *from : htonl(0x0A4D0000u | static_cast<uint32_t>((n % 65000) + 1));
        std::memcpy(ip + 12, &source, 4);
        std::memcpy(ip + 16, &machines_[index].address, 4);
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2) sum += uint32_t(ip[i]) << 8 | ip[i + 1];
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = static_cast<uint8_t>(~sum >> 8);
        ip[11] = static_cast<uint8_t>(~sum);
        uint8_t* udp = ip + 20;
        const uint16_t source_port = from ? lobby_port : static_cast<uint16_t>(20000 + n % 40000);
        udp[0] = static_cast<uint8_t>(source_port >> 8);
        udp[1] = static_cast<uint8_t>(source_port);
        udp[2] = static_cast<uint8_t>(lobby_port >> 8);
        udp[3] = static_cast<uint8_t>(lobby_port);
        udp[4] = static_cast<uint8_t>((8 + payload.size()) >> 8);
        udp[5] = static_cast<uint8_t>(8 + payload.size());
        std::memcpy(udp + 8, payload.data(), payload.size());
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(indexes_[index]);
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, frame.data(), 6);
        ::sendto(packet_fds_[index], frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    std::vector<machine> machines_;
    std::vector<std::atomic<uint64_t>> ids_;
    bool forged_ = false;
    int repeats_ = 1;
    int rate_ = 1000;
    std::optional<made_up_lan> lan_;
    std::vector<int> udp_fds_, packet_fds_;
    std::vector<unsigned> indexes_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread worker_;
};

} // namespace lobby_kit
