// Two whole launchers on one bridge (a LAN), each in a network of its own and on an X server of its own, play
// Galaxian from their Network Play lobbies, taking turns (tests/app/launcher_lan.h). The test is a third machine of
// the LAN that only announces itself; while the game plays it writes what the lobby did not expect:
// - late: the host's copy for the guest from before the host asked it, caught on the wire and delivered again;
// - copy-from-third, copy-from-host: the host's copy made for the third machine, sent on to the guest by the third
//   machine, and as if from the host's own address;
// - forged-to-guest, forged-to-host: copies under the host's id to the guest and under the guest's id to the host,
//   from the third machine.
// And, written on the wire with the source address (and port) of the machine it names, as a third machine that sets
// its datagrams' source itself does, each without the token that machine gave the other (in the form that carries
// one, with another token, and in the older form without):
// - raised: a copy for anyone under the host's id, its sequence 2^30 ahead of the host's, to the guest;
// - netplay: data under the host's id to the guest, a netplay packet of a new link and then that link's goodbye;
// - start-failure: word under the guest's id to the host that it could not start the game.
// - made-up: while the game plays on, copies for anyone under VELK_LOBBY_HOSTILE_MADE_UP ids (40 by default), each
//   again once a second, from 40 addresses of the LAN's /24 that no machine holds and that answer no address lookup.
// Both cabinets play on, and neither says the game ended. VELK_LOBBY_HOSTILE picks the kinds (a comma list, all by
// default) and VELK_LOBBY_HOSTILE_PLAY_S how long the game must play on afterwards (10 s by default).
// Beside the made-up machines alone, two lobbies that list each other keep their rows, start Arcade System Link, and it
// plays on for as long.
#include <gtest/gtest.h>

#include "net/netplay_link.h"
#include "tests/app/launcher_lan.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using launcher_lan::count_of;
using launcher_lan::machine;
using lobby_kit::announce;
using lobby_kit::announce_fields;
using lobby_kit::get_le;

uint32_t address_of(const char* text) { return *net::parse_ipv4(text); }

// The third machine: a lobby socket on the LAN's last address that announces itself to both machines every period
// (made for each once its probe has brought the token to carry back, as a lobby's) and keeps the last announce each
// sends it.
class stranger {
public:
    static constexpr uint64_t id = 0x57A4;

    explicit stranger(std::vector<uint32_t> machines) : machines_(std::move(machines))
    {
        fd_ = net::open_udp_socket();
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(lobby_port);
        at.sin_addr.s_addr = address_of("10.99.0.14");
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        if (bound_) worker_ = std::thread([this] { run(); });
    }
    ~stranger()
    {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        net::close_socket(fd_);
    }
    bool bound() const { return bound_; }
    // The last announce the machine at that address sent here.
    std::optional<std::vector<uint8_t>> last_from(uint32_t address) const
    {
        std::lock_guard hold(lock_);
        for (const auto& [from, bytes] : heard_)
            if (from == address) return bytes;
        return std::nullopt;
    }
    void send(const std::vector<uint8_t>& bytes, uint32_t to) const
    {
        net::send_datagram(fd_, bytes.data(), bytes.size(), to, lobby_port);
    }
    // Its announce under `as` (its own id or another's) to the machine at `to`: made for that machine with the token it
    // sent here for `as` once one has come, else a copy for anyone.
    void announce_as(uint64_t as, const std::string& name, uint32_t to) const
    {
        std::optional<std::pair<uint64_t, uint64_t>> known;
        {
            std::lock_guard hold(lock_);
            if (const auto found = tokens_.find({to, as}); found != tokens_.end()) known = found->second;
        }
        send(known ? announce({.id = as, .name = name, .to = known->first, .token = 0x57A5, .echo = known->second})
                   : announce({.id = as, .name = name, .addressed = false}),
             to);
    }

private:
    void run()
    {
        auto next = clock_type::now();
        std::vector<uint8_t> buffer(2048);
        while (!stop_) {
            if (clock_type::now() >= next) {
                for (const uint32_t to : machines_) announce_as(id, "Stranger", to);
                next += std::chrono::milliseconds(200);
            }
            if (!net::wait_readable(fd_, 20)) continue;
            uint32_t from = 0;
            uint16_t port = 0;
            const long size = net::receive_datagram(fd_, buffer.data(), buffer.size(), from, port);
            if (size < 5 || std::memcmp(buffer.data(), "WAL1", 4) != 0) continue;
            std::lock_guard hold(lock_);
            if (size == static_cast<long>(lobby_kit::announce_size) && (buffer[30] == 1 || buffer[30] == 2))
                tokens_[{from, get_le(&buffer[92], 8)}] = {get_le(&buffer[8], 8), get_le(&buffer[100], 8)};
            bool kept = false;
            for (auto& [address, bytes] : heard_)
                if (address == from) {
                    bytes.assign(buffer.begin(), buffer.begin() + size);
                    kept = true;
                }
            if (!kept) heard_.emplace_back(from, std::vector<uint8_t>(buffer.begin(), buffer.begin() + size));
        }
    }

    std::vector<uint32_t> machines_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> heard_;
    // By address and the id a copy was made for: the machine's id and its token for that id here.
    std::map<std::pair<uint32_t, uint64_t>, std::pair<uint64_t, uint64_t>> tokens_;
    std::thread worker_;
};

// Frames on a port of the bridge, caught and written as they are: what a datagram late on the wire looks like.
class wire {
public:
    explicit wire(const char* port) : index_(::if_nametoindex(port))
    {
        fd_ = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(index_);
        if (fd_ >= 0 && (index_ == 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~wire()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    // The last frame caught so far that carries a lobby announce from `from` to `to`, both at UDP 35109.
    std::optional<std::vector<uint8_t>> last_announce(uint32_t from, uint32_t to)
    {
        std::vector<uint8_t> frame(2048);
        for (long size; (size = ::recv(fd_, frame.data(), frame.size(), MSG_DONTWAIT)) > 0;) {
            const std::size_t length = static_cast<std::size_t>(size);
            if (length < 42 + 5 || frame[12] != 0x08 || frame[13] != 0x00 || frame[23] != 17) continue;
            const std::size_t udp = 14 + 4 * (frame[14] & 0x0F);
            if (length < udp + 8 + 5) continue;
            uint32_t source, target;
            std::memcpy(&source, &frame[26], 4);
            std::memcpy(&target, &frame[30], 4);
            const uint16_t port = static_cast<uint16_t>(frame[udp + 2] << 8 | frame[udp + 3]);
            if (source != from || target != to || port != lobby_port ||
                std::memcmp(&frame[udp + 8], "WAL1", 4) != 0)
                continue;
            caught_.assign(frame.begin(), frame.begin() + size);
            // A veth leaves the UDP checksum to the receiver's offload: the frame goes out again without one.
            caught_[udp + 6] = caught_[udp + 7] = 0;
        }
        if (caught_.empty()) return std::nullopt;
        return caught_;
    }
    // The last frame caught so far that carries a lobby announce from `from` at UDP 35109, to any address.
    std::optional<std::vector<uint8_t>> last_announce_from(uint32_t from)
    {
        std::vector<uint8_t> frame(2048);
        for (long size; (size = ::recv(fd_, frame.data(), frame.size(), MSG_DONTWAIT)) > 0;) {
            const std::size_t length = static_cast<std::size_t>(size);
            if (length < 42 + 5 || frame[12] != 0x08 || frame[13] != 0x00 || frame[23] != 17) continue;
            const std::size_t udp = 14 + 4 * (frame[14] & 0x0F);
            uint32_t source;
            std::memcpy(&source, &frame[26], 4);
            if (length < udp + 8 + 5 || source != from || std::memcmp(&frame[udp + 8], "WAL1", 4) != 0) continue;
            from_any_.assign(frame.begin(), frame.begin() + size);
        }
        if (from_any_.empty()) return std::nullopt;
        return from_any_;
    }
    // Writes a frame out of this port, as the bridge would deliver it to the machine behind it.
    bool deliver(const std::vector<uint8_t>& frame) const
    {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(index_);
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, frame.data(), 6);
        return ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<long>(frame.size());
    }

private:
    unsigned index_ = 0;
    int fd_ = -1;
    std::vector<uint8_t> caught_, from_any_;
};

// The frame with another lobby datagram of the same length in place of its own (its UDP checksum is left out, which
// IPv4 allows): as if that datagram came from the frame's sender.
std::optional<std::vector<uint8_t>> with_payload(std::vector<uint8_t> frame, const std::vector<uint8_t>& payload)
{
    const std::size_t udp = 14 + 4 * (frame[14] & 0x0F);
    if (frame.size() != udp + 8 + payload.size()) return std::nullopt;
    std::memcpy(&frame[udp + 8], payload.data(), payload.size());
    return frame;
}

// The frame (a caught lobby datagram between two machines) carrying `payload` in place of its own: the same source
// and target, lengths and IPv4 checksum made anew, the UDP checksum left out (which IPv4 allows).
std::vector<uint8_t> carrying(std::vector<uint8_t> frame, const std::vector<uint8_t>& payload)
{
    const std::size_t ip = 14, udp = ip + 4 * (frame[ip] & 0x0F);
    frame.resize(udp + 8);
    frame.insert(frame.end(), payload.begin(), payload.end());
    const auto put_be = [&frame](std::size_t at, std::size_t value) {
        frame[at] = static_cast<uint8_t>(value >> 8);
        frame[at + 1] = static_cast<uint8_t>(value);
    };
    put_be(ip + 2, frame.size() - ip);
    put_be(udp + 4, frame.size() - udp);
    put_be(udp + 6, 0);
    put_be(ip + 10, 0);
    uint32_t sum = 0;
    for (std::size_t at = ip; at < udp; at += 2) sum += uint32_t(frame[at]) << 8 | frame[at + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    put_be(ip + 10, ~sum & 0xFFFF);
    return frame;
}

// A lobby datagram of a kind that carries the receiver's token for the sender: `token` at `token_at`, the rest
// after it; with `older`, the form before tokens (version 1, no token, the rest at `token_at`).
std::vector<uint8_t> tokened(const char* tag, bool older, std::size_t size, std::size_t token_at, uint64_t id,
                             uint64_t token, const std::vector<uint8_t>& head, const std::vector<uint8_t>& rest,
                             std::size_t length)
{
    std::vector<uint8_t> out(older ? size - 8 : size, 0);
    std::memcpy(out.data(), tag, 4);
    out[4] = older ? 1 : 3;
    lobby_kit::put_le(&out[6], length, 2);
    lobby_kit::put_le(&out[8], id, 8);
    std::copy(head.begin(), head.end(), out.begin() + 16);
    if (!older) lobby_kit::put_le(&out[token_at], token, 8);
    std::copy(rest.begin(), rest.end(), out.begin() + static_cast<long>(older ? token_at : token_at + 8));
    return out;
}

bool wanted(const char* kind)
{
    const char* picked = std::getenv("VELK_LOBBY_HOSTILE");
    return !picked || !*picked ||
           ("," + std::string(picked) + ",").find("," + std::string(kind) + ",") != std::string::npos;
}

class LobbyHostileProgram : public launcher_lan::lan_test {
protected:
    void SetUp() override { start_lan({"Host", "Guest"}, -1, 24); }
    void TearDown() override
    {
        made_up.reset();
        lan_test::TearDown();
    }

    double seconds() const { return std::chrono::duration<double>(clock_type::now() - started).count(); }
    // How long a game must play on after the datagrams, in seconds.
    static unsigned long play_s()
    {
        const char* asked = std::getenv("VELK_LOBBY_HOSTILE_PLAY_S");
        return asked ? std::strtoul(asked, nullptr, 10) : 10;
    }

    // From now until the test ends: copies for anyone under VELK_LOBBY_HOSTILE_MADE_UP made-up ids (40 by default),
    // each again once a second, to both machines, from 40 addresses of the LAN's /24 that no machine holds and that
    // answer no address lookup.
    void flood_with_made_up_machines()
    {
        const char* ids = std::getenv("VELK_LOBBY_HOSTILE_MADE_UP");
        const int count = std::max(1, ids ? std::atoi(ids) : 40);
        std::fprintf(stderr, "[%.1f s] made-up: %d ids a second from 40 addresses that answer no lookup, to both\n",
                     seconds(), count);
        // Written to each machine's address behind its port of the bridge; the broadcast hardware address reaches it.
        made_up.emplace(std::vector<lobby_kit::lan_flood::machine>{{host_address, "velkb0", "ff:ff:ff:ff:ff:ff"},
                                                                     {guest_address, "velkb1", "ff:ff:ff:ff:ff:ff"}},
                        lobby_kit::lan_flood::made_up_lan{.subnet = address_of("10.99.0.0"), .ids = count});
        ASSERT_EQ(made_up->why(), "");
    }

    // The machine left its game: told another cabinet left it (or was not heard), or back at its launcher.
    static bool ended_on(const machine& m)
    {
        const std::string log = m.log_text();
        return count_of(m.velk->out(), "Another cabinet left the game") != 0 || count_of(log, "event loop ended") != 0 ||
               count_of(log, "was ended here") != 0;
    }
    // The line its launcher logged of how its game ended ("... so it was ended here: Player 2 (Guest) was not heard
    // for 1.1 s."); "plays on" where none.
    static std::string end_line(const machine& m)
    {
        const std::string log = m.log_text();
        const std::size_t told = log.find("was ended here");
        if (told == std::string::npos) return "plays on";
        const std::size_t from = log.rfind('\n', told) + 1;
        return log.substr(from, log.find('\n', told) - from);
    }

    const uint32_t host_address = address_of("10.99.0.1"), guest_address = address_of("10.99.0.2");
    std::optional<lobby_kit::lan_flood> made_up;
    clock_type::time_point started = clock_type::now();
};

TEST_F(LobbyHostileProgram, LateReplayedAndForgedAnnouncesLeaveALinkedGamePlaying)
{
    machine &host = lan[0], &guest = lan[1];
    stranger third({host_address, guest_address});
    ASSERT_TRUE(third.bound());
    wire to_host("velkb0"), to_guest("velkb1");
    ASSERT_TRUE(to_host.open() && to_guest.open()) << "no packet socket on the bridge's ports";

    for (machine* m : {&host, &guest}) ASSERT_TRUE(lan.open_network_play(*m));
    for (machine* m : {&host, &guest}) {
        const std::string other = m == &host ? guest.name : host.name;
        ASSERT_TRUE(lan.wait_for(*m, [&] {
            const std::string page = m->lobby_line("Multiplayer Lobby: ");
            return page.find("| Ask " + other + " (") != std::string::npos &&
                   page.find("| Ask Stranger (") != std::string::npos &&
                   page.find("| Machine Logs (Relayed from the network)") != std::string::npos;
        }, "no lobby screen listing the others"));
    }
    // The host's copy for the guest while it has not asked it: delivered again later, it is seconds late.
    std::optional<std::vector<uint8_t>> before_asking;
    ASSERT_TRUE(lan.wait_for(host, [&] { return (before_asking = to_host.last_announce(host_address, guest_address)).has_value(); },
                             "no announce from the host to the guest on the wire"));
    const std::size_t udp = 14 + 4 * ((*before_asking)[14] & 0x0F);
    EXPECT_EQ((*before_asking)[udp + 8 + 6], 0) << "the caught copy asks the guest already";

    ASSERT_TRUE(lan.pick_row(host, "Multiplayer Lobby", "Ask Guest"));
    ASSERT_TRUE(lan.wait_for_log(guest, "Lobby screen: Multiplayer Lobby - Invitation: Host ("));
    ASSERT_TRUE(lan.allow(host, guest, "Multiplayer Lobby - Invitation"));
    ASSERT_TRUE(lan.wait_for_log(host, "Lobby screen: Multiplayer Lobby - You Are The Host: 2 machines are in."));
    ASSERT_TRUE(lan.pick_row(host, "Multiplayer Lobby - You Are The Host", "Take Turns"));
    ASSERT_TRUE(lan.pick(host, "Take Turns", 0));
    for (machine* m : {&host, &guest}) {
        ASSERT_TRUE(lan.wait_for_output(*m, "Starting cabinet"));
        ASSERT_TRUE(lan.wait_for_log(*m, "frame 3"));
    }
    std::fprintf(stderr, "[%.1f s] Host and Guest play Galaxian, taking turns\n", seconds());

    const auto host_copy = third.last_from(host_address), guest_copy = third.last_from(guest_address);
    ASSERT_TRUE(host_copy && guest_copy && host_copy->size() >= 16 && guest_copy->size() >= 16);
    const uint64_t host_id = get_le(&(*host_copy)[8], 8), guest_id = get_le(&(*guest_copy)[8], 8);
    const auto burst = [](const std::function<void()>& once) {
        for (int i = 0; i < 5; ++i) {
            once();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    if (wanted("late")) {
        std::fprintf(stderr, "late: the host's copy for the guest from before it asked, %zu bytes, to the guest\n",
                     before_asking->size() - udp - 8);
        burst([&] { EXPECT_TRUE(to_guest.deliver(*before_asking)); });
    }
    if (wanted("copy-from-third") || wanted("copy-from-host")) {
        const auto for_third = third.last_from(host_address);
        ASSERT_TRUE(for_third);
        const auto as_host = with_payload(*before_asking, *for_third);
        ASSERT_TRUE(as_host) << "the copies differ in length";
        std::fprintf(stderr, "copy: the host's copy made for the third machine (invite %d), to the guest%s%s\n",
                     (*for_third)[6], wanted("copy-from-third") ? " from the third machine" : "",
                     wanted("copy-from-host") ? " from the host's address" : "");
        burst([&] {
            if (wanted("copy-from-third")) third.send(*for_third, guest_address);
            if (wanted("copy-from-host")) {
                EXPECT_TRUE(to_guest.deliver(*as_host));
            }
        });
    }
    if (wanted("forged-to-guest") || wanted("forged-to-host")) {
        std::fprintf(stderr, "forged: from the third machine, saying the other is not in:%s%s\n",
                     wanted("forged-to-guest") ? " under the host's id to the guest" : "",
                     wanted("forged-to-host") ? " under the guest's id to the host" : "");
        burst([&] {
            if (wanted("forged-to-guest"))
                third.send(announce({.id = host_id, .player = 1, .count = 2, .name = "Host", .to = guest_id,
                                     .token = 0x5eed}),
                           guest_address);
            if (wanted("forged-to-host"))
                third.send(announce({.id = guest_id, .name = "Guest", .to = host_id, .token = 0x5eed}), host_address);
        });
    }
    // What each machine sent the other last, on the wire: the frames the datagrams "from" it are written into.
    std::optional<std::vector<uint8_t>> host_frame, guest_frame;
    ASSERT_TRUE(lan.wait_for(host, [&] {
        if (auto caught = to_host.last_announce(host_address, guest_address)) host_frame = caught;
        if (auto caught = to_guest.last_announce(guest_address, host_address)) guest_frame = caught;
        return host_frame && guest_frame;
    }, "no announces between the two on the wire"));
    const auto payload_of = [](const std::vector<uint8_t>& frame) {
        return std::vector<uint8_t>(frame.begin() + static_cast<long>(14 + 4 * (frame[14] & 0x0F) + 8), frame.end());
    };
    const std::vector<uint8_t> host_said = payload_of(*host_frame);
    ASSERT_EQ(host_said.size(), lobby_kit::announce_size);
    if (wanted("raised")) {
        std::vector<uint8_t> raised = host_said;
        raised[5] = 0;  // and it says the host has no place: a guest that took it would send the game's data nowhere
        raised[30] = 0;
        std::fill(raised.begin() + 92, raised.end(), uint8_t(0));
        lobby_kit::put_le(&raised[88], get_le(&raised[88], 4) + (1u << 30), 4);
        std::fprintf(stderr, "raised: a copy for anyone under the host's id, sequence %u, from the host's address\n",
                     static_cast<unsigned>(get_le(&raised[88], 4)));
        burst([&] { EXPECT_TRUE(to_guest.deliver(carrying(*host_frame, raised))); });
    }
    if (wanted("netplay")) {
        std::fprintf(stderr, "netplay: a new link's packet, then its goodbye, under the host's id from its address\n");
        // Back to back, before the host's own next packet makes its link the guest's partner again.
        uint32_t nonce = 0x0BAD0000u | static_cast<uint32_t>(host_id & 0xFFF0);
        burst([&] {
            ++nonce;
            for (const bool older : {false, true})
                for (const bool leaving : {false, true}) {
                    netplay_packet p;
                    p.node = 1;
                    p.nonce = nonce + (older ? 0x8 : 0);
                    p.seq = leaving ? 2 : 1;
                    p.lockstep = true;
                    p.leaving = leaving;
                    const auto bytes = encode_netplay_packet(p);
                    const std::vector<uint8_t> packet(bytes.begin(), bytes.end());
                    EXPECT_TRUE(to_guest.deliver(carrying(
                        *host_frame, tokened("WAL3", older, 536, 16, host_id, 0x5eed, {}, packet, packet.size()))));
                }
        });
    }
    if (wanted("start-failure")) {
        const std::string text = "Forged: this cabinet could not start the game";
        std::vector<uint8_t> counter(host_said.begin() + 24, host_said.begin() + 28);
        std::fprintf(stderr, "start-failure: under the guest's id from its address to the host, choice %u\n",
                     static_cast<unsigned>(get_le(counter.data(), 4)));
        burst([&] {
            for (const bool older : {false, true})
                EXPECT_TRUE(to_host.deliver(carrying(
                    *guest_frame, tokened("WAL5", older, 288, 24, guest_id, 0x5eed, counter,
                                          std::vector<uint8_t>(text.begin(), text.end()), text.size()))));
        });
    }

    if (wanted("made-up")) flood_with_made_up_machines();
    // Each plays on for the span, a "frame" line each 600 frames (10 s at full speed, the first 597 frames after the
    // datagrams: longer than a guest took to lose a host whose copies went to another address), and neither ends.
    const std::size_t lines = std::max<std::size_t>(1, play_s() / 10);
    const auto turns = [](const machine& m) {
        std::size_t n = 0;
        for (const std::string& line : test_env::lines_of(m.log_text())) n += line.rfind("frame ", 0) == 0;
        return n;
    };
    const auto ended = [&] { return ended_on(host) || ended_on(guest); };
    const auto from = clock_type::now();
    for (machine* m : {&host, &guest}) {
        const std::size_t since = turns(*m);
        ASSERT_TRUE(lan.wait_for(*m, [&] { return turns(*m) >= since + lines || ended(); }, "its game stood still"));
    }
    // One that ended: what the other shows once it follows (its netplay gives a silent partner up within seconds).
    if (ended())
        for (machine* m : {&host, &guest}) (void)lan.wait_for(*m, [&] { return ended_on(*m); }, "it plays on");
    for (const machine* m : {&host, &guest}) std::fprintf(stderr, "%s: %s\n", m->name.c_str(), end_line(*m).c_str());
    EXPECT_FALSE(ended()) << "a cabinet left its game";
    for (const machine* m : {&host, &guest}) {
        EXPECT_EQ(count_of(m->log_text() + m->velk->out(), "Forged"), 0u) << m->name << " shows the forged text";
        EXPECT_EQ(count_of(m->log_text() + m->velk->out(), "said goodbye"), 0u) << m->name << " took a goodbye";
    }
    std::fprintf(stderr, "[%.1f s] both played on %.1f s after the datagrams\n", seconds(),
                 std::chrono::duration<double>(clock_type::now() - from).count());
}

// The made-up machines alone, from once the two lobbies list each other: for longer than two such lobbies took to drop
// each other beside them, neither page loses the other or lists a made-up machine; the host then asks the guest by
// keys, the guest allows, and Arcade System Link (Sega Rally, the kit's twin-cabinet set) starts on both. Both cabinets
// play on for the span in real time (what the lobbies' keeps count, however fast a loaded machine plays): their frames
// go on, neither says a cabinet left or was not heard, and each screen shows its game.
TEST_F(LobbyHostileProgram, MadeUpMachinesThatAnswerNoLookupLeaveTwoLobbiesStartingAndPlayingSystemLink)
{
    machine &host = lan[0], &guest = lan[1];
    const std::vector<machine*> both = {&host, &guest};
    const auto other_of = [&](const machine& m) { return &m == &host ? guest.name : host.name; };
    for (machine* m : both) ASSERT_TRUE(lan.open_network_play(*m));
    for (machine* m : both)
        ASSERT_TRUE(lan.wait_for(*m, [&] {
            const std::string page = m->lobby_line("Multiplayer Lobby: ");
            return page.find("| Ask " + other_of(*m) + " (") != std::string::npos &&
                   page.find("| Machine Logs (Relayed from the network)") != std::string::npos;
        }, "no lobby screen listing the other"));
    // Its pages logged from the `since`th line of its log on.
    const auto pages = [](const machine& m, std::size_t since) {
        std::vector<std::string> found;
        const std::vector<std::string> lines = test_env::lines_of(m.log_text());
        for (std::size_t i = since; i < lines.size(); ++i)
            if (lines[i].rfind("Lobby screen: ", 0) == 0) found.push_back(lines[i].substr(14));
        return found;
    };
    std::vector<std::size_t> since;
    for (const machine* m : both) since.push_back(test_env::lines_of(m->log_text()).size());
    flood_with_made_up_machines();
    // 5 s: longer than two such lobbies took to drop each other (2.7-3.5 s); when each page first lost the other.
    const auto flooded = clock_type::now();
    std::vector<double> lost_at(both.size(), -1);
    for (const auto kept = flooded + std::chrono::seconds(5); clock_type::now() < kept;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (std::size_t i = 0; i < both.size(); ++i)
            if (lost_at[i] < 0 && both[i]->lobby_line("Multiplayer Lobby").find("| Ask " + other_of(*both[i]) + " (") ==
                                      std::string::npos)
                lost_at[i] = std::chrono::duration<double>(clock_type::now() - flooded).count();
    }
    for (std::size_t i = 0; i < both.size(); ++i)
        if (lost_at[i] >= 0)
            std::fprintf(stderr, "%s's page lost the other %.1f s in\n", both[i]->name.c_str(), lost_at[i]);
    // The pages without the other, and those listing a made-up machine ("F" and its number).
    for (std::size_t i = 0; i < both.size(); ++i) {
        std::vector<std::string> lost, made_up_row;
        for (const std::string& page : pages(*both[i], since[i])) {
            if (page.find("| Ask " + other_of(*both[i]) + " (") == std::string::npos) lost.push_back(page);
            for (std::size_t at = page.find("| Ask F"); at != std::string::npos; at = page.find("| Ask F", at + 1))
                if (std::isdigit(static_cast<unsigned char>(page[at + 7]))) {
                    made_up_row.push_back(page);
                    break;
                }
        }
        EXPECT_TRUE(lost.empty()) << both[i]->name << ": " << lost.size() << " pages without the other, the first: "
                                  << lost.front();
        EXPECT_TRUE(made_up_row.empty()) << both[i]->name << ": " << made_up_row.size()
                                         << " pages listing a made-up machine, the first: " << made_up_row.front();
    }
    std::fprintf(stderr, "[%.1f s] after 5 s beside them:\n  Host: %s\n  Guest: %s\n", seconds(),
                 host.lobby_line("Multiplayer Lobby").c_str(), guest.lobby_line("Multiplayer Lobby").c_str());
    ASSERT_TRUE(lan.pick_row(host, "Multiplayer Lobby", "Ask Guest"));
    ASSERT_TRUE(lan.wait_for_log(guest, "Lobby screen: Multiplayer Lobby - Invitation: Host ("));
    ASSERT_TRUE(lan.allow(host, guest, "Multiplayer Lobby - Invitation"));
    ASSERT_TRUE(lan.wait_for_log(host, "Lobby screen: Multiplayer Lobby - You Are The Host: 2 machines are in."));
    ASSERT_TRUE(lan.start_system_link(host, both));
    std::fprintf(stderr, "[%.1f s] Host and Guest play Sega Rally, linked\n", seconds());

    // The last frame its game reported (a line each 60 frames).
    const auto frame_of = [](const machine& m) -> unsigned long long {
        const std::string out = m.velk->out();
        const std::size_t at = out.rfind("Model 2 core frame=");
        return at == std::string::npos ? 0 : std::strtoull(out.c_str() + at + 19, nullptr, 10);
    };
    const auto ended = [&] { return ended_on(host) || ended_on(guest); };
    const auto from = clock_type::now(), until = from + std::chrono::seconds(play_s());
    std::vector<unsigned long long> first, last;
    std::vector<clock_type::time_point> moved(both.size(), from);
    std::vector<double> longest(both.size(), 0);
    for (const machine* m : both) first.push_back(frame_of(*m));
    last = first;
    while (clock_type::now() < until && !ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (std::size_t i = 0; i < both.size(); ++i)
            if (const unsigned long long frame = frame_of(*both[i]); frame != last[i]) {
                last[i] = frame;
                moved[i] = clock_type::now();
            } else {
                longest[i] = std::max(longest[i], std::chrono::duration<double>(clock_type::now() - moved[i]).count());
            }
    }
    const double played = std::chrono::duration<double>(clock_type::now() - from).count();
    for (std::size_t i = 0; i < both.size(); ++i)
        std::fprintf(stderr, "%s: frames %llu to %llu in %.1f s (at most %.1f s without a frame line)\n",
                     both[i]->name.c_str(), first[i], last[i], played, longest[i]);
    // Then each shows more of its game, unless one ended first, and its screen is still the game's window on its
    // whole display.
    for (std::size_t i = 0; i < both.size(); ++i) {
        machine& m = *both[i];
        ASSERT_TRUE(lan.wait_for(m, [&] { return frame_of(m) > last[i] || ended(); }, "its game stood still"));
        if (!ended()) {
            EXPECT_TRUE(lan.fills_its_display(m));
        }
    }
    if (ended())
        for (machine* m : both) (void)lan.wait_for(*m, [&] { return ended_on(*m); }, "it plays on");
    for (const machine* m : both) std::fprintf(stderr, "%s: %s\n", m->name.c_str(), end_line(*m).c_str());
    EXPECT_FALSE(ended()) << "a cabinet left its game";
    for (const machine* m : both)
        for (const char* said : {"left the game", "was not heard"})
            EXPECT_EQ(count_of(m->log_text() + m->velk->out(), said), 0u) << m->name << ": " << said;
    std::fprintf(stderr, "[%.1f s] both played on %.1f s beside the made-up machines\n", seconds(), played);
}

}  // namespace

namespace {

// The third machine speaks first: it learns the host's id from the host's copies to it, and while the host is off the
// LAN announces that id to the guest, which has not heard the host yet, and goes on announcing it. Once the host is
// back and asks the guest, its invitation is shown on the guest's screen, naming the host's address, and allowing it
// puts the guest in as the host's player.
class LobbyForgerFirstProgram : public launcher_lan::lan_test {
protected:
    void SetUp() override { start_lan({"Host", "Guest"}, 1); }
};

// The third machine writes a newcomer's own address and port: as the newcomer's link comes up to a host that has not
// heard it yet, a copy made for the host under the newcomer's id (learned from its first look) with a made-up token
// and name reaches the host first, and again every second. The host lists the newcomer under its own name, never the
// forger's, and the newcomer's Allow of its invitation puts it in as the host's player.
TEST_F(LobbyForgerFirstProgram, AForgerSpeakingFirstFromTheNewcomersAddressLeavesItItsRowAndItsPlace)
{
    machine &host = lan[0], &guest = lan[1];
    const uint32_t host_address = address_of("10.99.0.1"), guest_address = address_of("10.99.0.2");
    wire to_host("velkb0"), from_guest("velkb1");
    ASSERT_TRUE(to_host.open() && from_guest.open()) << "no packet socket on the bridge's ports";
    ASSERT_TRUE(lan.open_network_play(host));
    std::optional<std::vector<uint8_t>> host_frame, guest_frame;
    ASSERT_TRUE(lan.wait_for(host, [&] { return (host_frame = to_host.last_announce_from(host_address)).has_value(); },
                             "no announce from the host on the wire"));
    const std::size_t udp = 14 + 4 * ((*host_frame)[14] & 0x0F);
    const uint64_t host_id = get_le(&(*host_frame)[udp + 8 + 8], 8);
    ASSERT_EQ(lobby_kit::run_command("ip link set velkb0 down"), "");
    ASSERT_TRUE(lan.start(1));
    ASSERT_TRUE(lan.wait_for(guest, [&] { return (guest_frame = from_guest.last_announce_from(guest_address)).has_value(); },
                             "no announce from the newcomer on the wire"));
    const uint64_t guest_id = get_le(&(*guest_frame)[udp + 8 + 8], 8);
    // Its look, written to the host's address (the frame's broadcast hardware address reaches it still).
    std::vector<uint8_t> to_host_frame = *guest_frame;
    std::memcpy(&to_host_frame[30], &host_address, 4);
    std::fill(to_host_frame.begin(), to_host_frame.begin() + 6, uint8_t(0xFF));
    // Each a later one than the last, as a machine's own.
    const auto forged = [&] {
        return carrying(to_host_frame,
                        announce({.id = guest_id, .name = "HIJACKED", .to = host_id, .token = 0x5eed, .echo = 0x5eed}));
    };
    struct speaking {
        std::atomic<bool> stop{false};
        std::thread worker;
        ~speaking()
        {
            stop = true;
            if (worker.joinable()) worker.join();
        }
    } forger;
    ASSERT_EQ(lobby_kit::run_command("ip link set velkb0 up"), "");
    forger.worker = std::thread([&] {
        for (int sent = 0; !forger.stop; ++sent) {
            to_host.deliver(forged());
            std::this_thread::sleep_for(std::chrono::milliseconds(sent < 20 ? 5 : 1000));
        }
    });
    ASSERT_TRUE(lan.open_network_play(guest));
    ASSERT_TRUE(lan.wait_for(host, [&] {
        return host.lobby_line("Multiplayer Lobby: ").find("| Ask Guest (10.99.0.2)") != std::string::npos;
    }, "the host does not list the newcomer under its own name: " + host.lobby_line("Multiplayer Lobby")));
    ASSERT_TRUE(lan.pick_row(host, "Multiplayer Lobby", "Ask Guest"));
    ASSERT_TRUE(lan.wait_for_log(guest, "Lobby screen: Multiplayer Lobby - Invitation: Host (10.99.0.1)"));
    EXPECT_TRUE(lan.allow(host, guest, "Multiplayer Lobby - Invitation")) << "the newcomer's Allow never reached the host";
    EXPECT_EQ(count_of(host.log_text(), "HIJACKED"), 0u) << "the host showed the forger's name";
}

TEST_F(LobbyForgerFirstProgram, TheHostsInvitationIsShownThoughAnotherMachineAnnouncedItsIdFirst)
{
    machine &host = lan[0], &guest = lan[1];
    const uint32_t host_address = address_of("10.99.0.1"), guest_address = address_of("10.99.0.2");
    stranger third({host_address, guest_address});
    ASSERT_TRUE(third.bound());
    std::optional<std::vector<uint8_t>> copy;
    ASSERT_TRUE(lan.wait_for(host, [&] { return (copy = third.last_from(host_address)) && copy->size() >= 16; },
                             "no announce from the host to the third machine"));
    const uint64_t host_id = get_le(&(*copy)[8], 8);
    ASSERT_EQ(lobby_kit::run_command("ip link set velkb0 down"), "");
    // Until the test ends, every 20 ms: the host's id and name, from the third machine.
    struct speaking {
        std::atomic<bool> stop{false};
        std::thread worker;
        ~speaking()
        {
            stop = true;
            worker.join();
        }
    } forger;
    forger.worker = std::thread([&] {
        while (!forger.stop) {
            third.announce_as(host_id, "Host", guest_address);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(lan.start(1));
    ASSERT_TRUE(lan.open_network_play(guest));
    ASSERT_TRUE(lan.wait_for(guest, [&] {
        return guest.lobby_line("Multiplayer Lobby: ").find("| Ask Host (10.99.0.14)") != std::string::npos;
    }, "its page does not list the third machine as Host"));
    ASSERT_EQ(lobby_kit::run_command("ip link set velkb0 up"), "");
    ASSERT_TRUE(lan.open_network_play(host));
    ASSERT_TRUE(lan.wait_for(host, [&] {
        return host.lobby_line("Multiplayer Lobby: ").find("| Ask Guest (") != std::string::npos;
    }, "its page does not list the guest"));
    ASSERT_TRUE(lan.pick_row(host, "Multiplayer Lobby", "Ask Guest"));
    const bool shown = lan.wait_for_log(guest, "Lobby screen: Multiplayer Lobby - Invitation: Host (10.99.0.1)");
    EXPECT_TRUE(shown) << "the host's invitation never reached the guest's screen: "
                       << guest.lobby_line("Multiplayer Lobby");
    if (shown) {
        EXPECT_TRUE(lan.allow(host, guest, "Multiplayer Lobby - Invitation"));
    }
}

}  // namespace
