// The C139 link: frames built and refused, two links on loopback moving words bus to bus, scripted
// peers on 127.0.0.x for echoes, restarts, keep-alives and the held network peer, and the built
// program's "--c139-link-test" as a user would run it.
#include "boards/system22/c139_link.h"

#include "net/udp_socket.h"
#include "tests/app/run_child.h"
#include "tests/net/lobby_test_kit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Ports of these tests, away from the defaults and from the program's own test.
constexpr uint16_t port_1 = 17622, port_2 = 17623;

// Stands in for the process environment, so no test has to change the real one. The map is
// captured by value and lives as long as the lookup; a name that is not in it gives nullopt, as an
// unset variable would.
c139_link::env_lookup environment(std::map<std::string, std::string> values)
{
    return [values](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

// The settings of one cabinet: its own port and the port where it expects its peer. The node is
// not among them, so callers pass it to open. The network variable is present only when asked for.
c139_link::env_lookup cabinet_ports(uint16_t local, uint16_t peer, bool network = false)
{
    std::map<std::string, std::string> values{{"SYSTEM22_C139_LOCAL_PORT", std::to_string(local)},
                                              {"SYSTEM22_C139_PEER_PORT", std::to_string(peer)}};
    if (network)
        values["SYSTEM22_C139_NETWORK"] = "";
    return environment(values);
}

// The parse result is used without a check, so the text must be a well-formed IPv4 address.
uint32_t address_of(const char* text)
{
    return *net::parse_ipv4(text);
}

// A raw UDP socket at address:port standing in for the other cabinet.
struct scripted_peer {
    int fd = net::open_udp_socket();
    explicit scripted_peer(const char* address, uint16_t port = 0)
    {
        // Without this, drain would block on an empty socket instead of ending its loop.
        net::set_nonblocking(fd);
        // The source address is what a link in network mode tells its peers apart by, so each peer
        // binds its own 127.0.0.x. Port 0 lets the system choose one.
        net::bind_ipv4(fd, address_of(address), port);
    }
    ~scripted_peer() { net::close_socket(fd); }
    void send(const std::vector<uint8_t>& frame, uint16_t to_port) const
    {
        net::send_datagram(fd, frame.data(), frame.size(), net::loopback_address(), to_port);
    }
    void send(uint8_t node, uint32_t sequence, const std::vector<uint16_t>& words, uint16_t to_port) const
    {
        send(c139_link::build_frame(node, sequence, words), to_port);
    }
    // Empties the socket and returns how many datagrams were waiting. It does not wait for any, so
    // a test sleeps briefly after the send it wants counted.
    int drain() const
    {
        int count = 0;
        uint8_t buffer[c139_link::receive_capacity];
        uint32_t address = 0;
        uint16_t port = 0;
        while (net::receive_datagram(fd, buffer, sizeof buffer, address, port) >= 0)
            ++count;
        return count;
    }
};

// Cabinet 2 on port_2, expecting its peer on port_1.
struct cabinet_2 {
    std::unique_ptr<system22_bus> bus = std::make_unique<system22_bus>();
    c139_link link;
    explicit cabinet_2(bool network = false)
    {
        // This has to be set before open and the first exchange. With no candidates, discovery
        // sends nothing to the machine's real network and the scripted peers are the only traffic.
        if (network)
            link.candidate_addresses = [](interface_scan&, std::size_t) { return std::vector<uint32_t>{}; };
        EXPECT_TRUE(link.open(*bus, cabinet_ports(port_2, port_1, network), 2));
    }
    // A running total of the words received, not the size of the last frame: it goes from 63 to 70
    // over two exchanges in the datagram limit test.
    uint16_t received() const { return bus->read16(0x2002000C); }
    // One exchange is one video frame to the link, and its timeout counts these calls, so a test
    // can let a link expire without waiting in real time.
    void run(int frames)
    {
        for (int i = 0; i < frames; ++i)
            link.exchange(*bus);
    }
};

TEST(C139Frame, BuildsTheHeaderAndBigEndianWords)
{
    const std::vector<uint8_t> frame = c139_link::build_frame(2, 0x01020304, {0xABCD, 0x0011});
    // The header takes 16 bytes: the magic, version 1, node 2, a byte that is 1 when words follow,
    // a zero, then the sequence and the word count in little-endian order. The words after it are
    // big-endian, so 0xABCD is sent as AB CD.
    const std::vector<uint8_t> expected = {'W', 'A', 'R', '2', 1, 2, 1, 0, 4, 3, 2, 1, 2, 0, 0, 0, 0xAB, 0xCD, 0, 0x11};
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(c139_link::build_frame(1, 1, {})[6], 0);
    // One word over the limit gives an empty vector instead of a shortened frame.
    EXPECT_TRUE(c139_link::build_frame(1, 1, std::vector<uint16_t>(4097)).empty());
    uint8_t node = 0;
    uint32_t sequence = 0;
    std::vector<uint16_t> words;
    ASSERT_TRUE(c139_link::parse_frame(frame.data(), frame.size(), node, sequence, words));
    EXPECT_EQ(node, 2);
    EXPECT_EQ(sequence, 0x01020304u);
    EXPECT_EQ(words, (std::vector<uint16_t>{0xABCD, 0x0011}));
}

TEST(C139Frame, RefusesMalformedDatagrams)
{
    // Each case below changes this valid frame of 22 bytes (16 + 3 x 2) in one respect, so a
    // refusal can be put down to that respect.
    const std::vector<uint8_t> good = c139_link::build_frame(1, 7, {1, 2, 3});
    struct bad_case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<bad_case> cases;
    cases.push_back({"one byte long", good});
    cases.back().bytes.push_back(0);
    cases.push_back({"one byte short", {good.begin(), good.end() - 1}});
    cases.push_back({"header cut", {good.begin(), good.begin() + 15}});
    cases.push_back({"version 2", good});
    cases.back().bytes[4] = 2;
    cases.push_back({"node 3", good});
    cases.back().bytes[5] = 3;
    cases.push_back({"node 0", good});
    cases.back().bytes[5] = 0;
    cases.push_back({"magic", good});
    cases.back().bytes[3] = '3';
    // The buffer has the full 8,210 bytes that a count of 4097 calls for, so the length is
    // consistent and the count itself must be what is refused.
    std::vector<uint8_t> too_many(16 + 2 * 4097, 0);
    std::copy(good.begin(), good.begin() + 16, too_many.begin());
    // The count is little-endian: 0x01 then 0x10 is 0x1001, or 4097. The two bytes above are
    // already zero in the copied header.
    too_many[12] = 0x01;
    too_many[13] = 0x10;  // 4097
    cases.push_back({"count 4097", too_many});
    for (const bad_case& c : cases) {
        uint8_t node = 0;
        uint32_t sequence = 0;
        std::vector<uint16_t> words;
        EXPECT_FALSE(c139_link::parse_frame(c.bytes.data(), c.bytes.size(), node, sequence, words)) << c.name;
    }
}

TEST(C139Link, PortsFromTheEnvironmentFallBackOutsideTheirRange)
{
    // 1025 and 65535 are taken as they are. 80 is too low, 65536 is one past the 16-bit range, and
    // text that is no number or is negative also gives the default.
    const std::pair<const char*, uint16_t> cases[] = {{"80", 16112},    {"abc", 16112},   {"", 16112},
                                                      {"1025", 1025},   {"65535", 65535}, {"65536", 16112},
                                                      {"17000", 17000}, {"-17000", 16112}};
    for (auto [text, port] : cases)
        EXPECT_EQ(c139_port_from_env("P", 16112, environment({{"P", text}})), port) << text;
    EXPECT_EQ(c139_port_from_env("P", 16112, environment({})), 16112);
}

TEST(C139Link, NodesOtherThanOneOrTwoLeaveTheBusUnlinked)
{
    // A forced node of 0 leaves the choice to the environment. A forced 5 wins over the valid node
    // 1 there and still leaves the bus unlinked.
    const std::vector<std::pair<std::map<std::string, std::string>, uint8_t>> cases = {
        {{}, 0}, {{{"SYSTEM22_C139_NODE", "3"}}, 0}, {{{"SYSTEM22_C139_NODE", "x"}}, 0},
        {{{"SYSTEM22_C139_NODE", "1"}}, 5}};
    for (const auto& [values, forced] : cases) {
        system22_bus bus;
        // The bus starts out linked, so the check below proves that open clears the state and does
        // not merely leave it alone.
        bus.set_c139_link(true, 1);
        c139_link link;
        // Running without a link is a normal outcome, so open returns true. The later exchange
        // then does nothing, and the frame counter stays at 0.
        EXPECT_TRUE(link.open(bus, environment(values), forced));
        EXPECT_FALSE(bus.link_enabled());
        EXPECT_EQ(link.node(), 0);
        link.exchange(bus);
        EXPECT_EQ(link.frame_counter(), 0u);
    }
}

TEST(C139Link, APortInUseFailsTheOpenAndLeavesTheBusUnlinked)
{
    const int holder = net::open_udp_socket();
    // Holding the port makes the bind inside open fail. Unlike a missing node, this returns false.
    ASSERT_TRUE(net::bind_ipv4(holder, net::loopback_address(), port_1));
    system22_bus bus;
    c139_link link;
    EXPECT_FALSE(link.open(bus, cabinet_ports(port_1, port_2), 1));
    EXPECT_FALSE(bus.link_enabled());
    EXPECT_EQ(link.node(), 0);
    net::close_socket(holder);
}

TEST(C139Link, TwoCabinetsWithTheDefaultsUseTheirOwnPorts)
{
    ENTER_PRIVATE_NETWORK();  // 16112 and 16113 may be taken outside
    testing::internal::CaptureStdout();
    system22_bus bus_1, bus_2;
    c139_link one, two;
    // Only the node is given. Each cabinet derives both ports from it, and they cross: what one
    // sends to is where the other listens.
    ASSERT_TRUE(one.open(bus_1, environment({{"SYSTEM22_C139_NODE", "1"}})));
    ASSERT_TRUE(two.open(bus_2, environment({{"SYSTEM22_C139_NODE", "2"}})));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("System 22 C139 cabinet 1: UDP 16112 -> 16113\n"), std::string::npos);
    EXPECT_NE(out.find("System 22 C139 cabinet 2: UDP 16113 -> 16112\n"), std::string::npos);
    EXPECT_TRUE(bus_1.link_enabled());
    EXPECT_EQ(bus_2.cabinet_number(), 2);
}

TEST(C139Link, ThreeWordsQueuedOnCabinetOneArriveOnCabinetTwo)
{
    testing::internal::CaptureStdout();
    system22_bus bus_1;
    c139_link one;
    ASSERT_TRUE(one.open(bus_1, cabinet_ports(port_1, port_2), 1));
    cabinet_2 two;
    // The three data words are written first and the two control registers after them, so the
    // words are in place when the transfer is set off.
    for (auto [address, value] : std::vector<std::pair<uint32_t, uint16_t>>{
             {0x20010000, 0x11}, {0x20010002, 0x22}, {0x20010004, 0x33}, {0x2002000A, 3}, {0x20020004, 3}})
        bus_1.write16(address, value);
    // Delivery over UDP takes a moment, so up to five rounds are tried. The loop ends at the first
    // words received, before another frame could add to the total.
    for (int i = 0; i < 5 && two.received() == 0; ++i) {
        one.exchange(bus_1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        two.run(1);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(two.link.linked());
    EXPECT_EQ(two.received(), 3);
    EXPECT_EQ(two.bus->read16(0x20012000), 0x0011);
    EXPECT_EQ(two.bus->read16(0x20012002), 0x0022);
    // The last word of a frame arrives with bit 8 set, so 0x33 reads as 0x0133 while the two
    // before it are unchanged. In a frame of one word that word carries the mark, as 0x0155 does
    // in the next test.
    EXPECT_EQ(two.bus->read16(0x20012004), 0x0133);
    // Bit 1 of this register tells the program that words have arrived. A keep-alive leaves it
    // clear.
    EXPECT_NE(two.bus->read16(0x20020000) & 2, 0);
    EXPECT_NE(out.find("System 22 C139 cabinet 1: transmitting 3-word RR2 frames\n"), std::string::npos);
    EXPECT_NE(out.find("System 22 C139 cabinet 2: linked to cabinet 1\n"), std::string::npos);
    EXPECT_NE(out.find("System 22 C139 cabinet 2: receiving 3-word RR2 frames\n"), std::string::npos);
}

TEST(C139Link, EchoesStaleFramesAndKeepAlivesAreTold)
{
    cabinet_2 two;
    scripted_peer peer("127.0.0.1");
    // A frame bearing the receiver's own node number must neither link the cabinet nor deliver its
    // word.
    peer.send(2, 1, {0x44}, port_2);  // its own node, echoed back
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    two.run(1);
    EXPECT_FALSE(two.link.linked());
    EXPECT_EQ(two.received(), 0);

    // A frame without words is enough to link the cabinets. Its sequence number, 5, becomes the
    // mark that later frames are measured against.
    peer.send(1, 5, {}, port_2);  // keep-alive
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    two.run(1);
    EXPECT_TRUE(two.link.linked());
    EXPECT_EQ(two.received(), 0);
    EXPECT_EQ(two.bus->read16(0x20020000) & 2, 0);

    peer.send(1, 1, {0x55}, port_2);  // the restarted peer while still linked: stale
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    two.run(1);
    EXPECT_EQ(two.received(), 0);

    // The stale frame did not restart the timeout: 1 + 179 exchanges make 180 and the link still
    // holds, and the next one drops it.
    two.run(179);  // with the stale one, 180 frames since the keep-alive
    EXPECT_TRUE(two.link.linked());
    two.run(1);
    EXPECT_FALSE(two.link.linked());
    // The same sequence number 1 that was stale before is accepted now, because the dropped link
    // no longer holds the peer to 5. This is how a restarted cabinet gets back in.
    peer.send(1, 1, {0x55}, port_2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    two.run(1);
    EXPECT_TRUE(two.link.linked());
    EXPECT_EQ(two.received(), 1);
    EXPECT_EQ(two.bus->read16(0x20012000), 0x0155);
}

TEST(C139Link, AShortDatagramIsSkippedAndSixtyFourAreTakenPerFrame)
{
    cabinet_2 two;
    scripted_peer peer("127.0.0.1");
    const std::vector<uint8_t> runt = {'W', 'A', 'R', '2', 1};
    peer.send(runt, port_2);
    // Each frame carries one word, so the received total is also the number of frames accepted.
    for (uint32_t sequence = 1; sequence <= 70; ++sequence)
        peer.send(1, sequence, {static_cast<uint16_t>(sequence)}, port_2);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    two.run(1);
    // The short datagram uses up one of the 64 places, which leaves 63 frames for the first
    // exchange. The remaining 7 of the 71 datagrams wait in the socket for the second.
    EXPECT_EQ(two.received(), 63);
    two.run(1);
    EXPECT_EQ(two.received(), 70);
}

TEST(C139Link, NetworkModeHoldsItsFirstPeerUntilTheLinkDrops)
{
    cabinet_2 two(true);
    ASSERT_TRUE(two.link.network());
    // Both peers use the port the cabinet expects and differ only in address, so the address must
    // decide which one is held.
    scripted_peer first("127.0.0.2", port_1), second("127.0.0.3", port_1);
    first.send(1, 1, {0x11}, port_2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    two.run(1);
    EXPECT_EQ(two.link.peer_address(), address_of("127.0.0.2"));
    EXPECT_EQ(two.received(), 1);
    // Sequence 2 is newer than the held peer's 1, so this frame is refused for its sender and not
    // for being stale.
    second.send(1, 2, {0x22}, port_2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    two.run(1);
    EXPECT_EQ(two.received(), 1);
    EXPECT_EQ(two.link.peer_address(), address_of("127.0.0.2"));
    // The held peer gets every frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // One datagram after two exchanges: the cabinet did not know its peer yet when the first
    // exchange began.
    EXPECT_EQ(first.drain(), 1);
    // That is more than the 180 frames a silent peer is allowed. Dropping the link also clears the
    // held address to 0, which opens the place for another peer.
    two.run(181);
    EXPECT_FALSE(two.link.linked());
    EXPECT_EQ(two.link.peer_address(), 0u);
    second.send(1, 3, {0x33}, port_2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    two.run(1);
    EXPECT_EQ(two.link.peer_address(), address_of("127.0.0.3"));
    EXPECT_EQ(two.received(), 2);
}

TEST(C139Link, NetworkDiscoveryBurstsAtMostEvery200ms)
{
    auto bus = std::make_unique<system22_bus>();
    c139_link link;
    int bursts = 0;
    // Replaces the search for addresses so that bursts can be counted. The budget of 48 is the
    // number of candidates the link asks for at a time.
    link.candidate_addresses = [&](interface_scan&, std::size_t budget) {
        ++bursts;
        EXPECT_EQ(budget, 48u);
        return std::vector<uint32_t>{address_of("127.0.0.2")};
    };
    ASSERT_TRUE(link.open(*bus, cabinet_ports(port_2, port_1, true), 2));
    // The listener has to be bound before the first exchange, or the burst would find no socket to
    // arrive at.
    scripted_peer listener("127.0.0.2", port_1);
    link.exchange(*bus);
    link.exchange(*bus);
    // The second exchange follows at once, inside the 200 ms, so it starts no new burst. The
    // interval is measured in real time, not in frames, hence the 210 ms sleep before the next
    // one.
    EXPECT_EQ(bursts, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(listener.drain(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(210));
    link.exchange(*bus);
    EXPECT_EQ(bursts, 2);
}

TEST(C139LinkTestMode, DeliversTheFrameEndToEnd)
{
    // Runs the built program as a child process, so the command line and the exit status are
    // tested along with the link.
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--c139-link-test"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("c139 link test: 3-word frame delivered end-to-end\n"), std::string::npos) << run.out;
}

TEST(C139LinkTestMode, FailsWhenItsFirstPortIsHeld)
{
    const int holder = net::open_udp_socket();
    ASSERT_TRUE(net::bind_ipv4(holder, net::loopback_address(), 17512));
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--c139-link-test"});
    // The port is held until the child has ended, and released before the assertion, which could
    // otherwise leave the test with the socket open.
    net::close_socket(holder);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("c139 link test: transport a init failed\n"), std::string::npos) << run.err;
}

}  // namespace
