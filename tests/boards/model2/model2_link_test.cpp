// The cabinet link on 127.0.0.1: whole cabinets in one process, each with its own environment
// and free ports, and raw sockets as scripted peers.
#include "boards/model2/model2_link.h"
#include "boards/model2/model2_link_pass.h"
#include "config/paths.h"
#include "net/udp_socket.h"
#include "tests/boards/model2/model2_environment_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/net/lobby_test_kit.h"
#include "tests/support/recorded_link_sends.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using model2_kit::fake_environment;
using model2_kit::free_udp_port;

// One cabinet: its environment, comm RAM and link.
struct cabinet {
    // Declared before link and so destroyed after it, since link holds the lookup taken from this
    // environment.
    fake_environment env;
    std::vector<uint8_t> comm = std::vector<uint8_t>(16384, 0);
    model2_link link;
    uint32_t frame = 0;

    explicit cabinet(fake_environment e) : env(std::move(e)) { link.environment = env.lookup(); }
    // Writing 1 to CN opens the link: with a node set it binds the socket and loads the countdown,
    // so this comes before any tick or wait.
    void start() { link.write_cn(1, comm, frame); }
    // The counter moves before the call, so start() runs as frame 0 and the first tick as frame 1.
    void tick() { link.frame_tick(comm, ++frame); }
    // Lets loopback delivery finish before a test runs a receive pass. The result is dropped: if
    // nothing came, the expectations that follow show it.
    void wait_for_data() const { net::wait_readable(link.socket, 60000); }
};

fake_environment node_environment(int node, uint16_t local, uint16_t peer, int count = 0)
{
    fake_environment env;
    env.set("MODEL2_COMM_NODE", std::to_string(node));
    env.set("MODEL2_COMM_LOCAL_PORT", std::to_string(local));
    env.set("MODEL2_COMM_PEER_PORT", std::to_string(peer));
    // A count of 0 leaves the variable unset, and the settings then derive the count from the
    // node: 2 for nodes 1 and 2, 3 for node 3.
    if (count) env.set("MODEL2_COMM_COUNT", std::to_string(count));
    return env;
}

// A raw socket on `address` sending datagrams of the link's format.
struct scripted_peer {
    // With port 0 the system picks a free port, so two peers on the same address still differ as
    // senders.
    int fd = net::open_udp_socket();
    explicit scripted_peer(uint32_t address = net::loopback_address(), uint16_t port = 0)
    {
        net::bind_ipv4(fd, address, port);
    }
    ~scripted_peer() { net::close_socket(fd); }
    // `length` cuts the datagram short or makes it one byte too long; the contents stay a valid
    // header and payload filled with `fill`. The sequence number is 1 in every datagram, so tests
    // tell blocks apart by their fill.
    void send(uint16_t port, uint8_t node, uint8_t fill, std::size_t length = model2_link_datagram::size) const
    {
        std::vector<uint8_t> payload(model2_link_datagram::payload_size, fill);
        // One byte more than a block, so that a length of size + 1 still reads inside the buffer.
        std::vector<uint8_t> datagram(model2_link_datagram::size + 1);
        model2_link_datagram header;
        header.node = node;
        header.sequence = 1;
        header.write(datagram.data(), payload.data());
        net::send_datagram(fd, datagram.data(), length, net::loopback_address(), port);
    }
};

// Only for literals that parse, as the result is dereferenced without a check.
uint32_t ip(const char* text) { return *net::parse_ipv4(text); }

// Empty datagrams from a socket of its own to `port`, `per_second` of them on a steady clock. It never
// runs ahead of the frames: frame f's share (per_second / 60) lands between the passes of frames f - 1 and
// f, so every pass faces the same flood however busy the machine is.
class paced_flood {
public:
    paced_flood(uint16_t port, uint64_t per_second) : port_(port), per_second_(per_second), thread_([this] { run(); })
    {
    }
    ~paced_flood()
    {
        // A thread waiting for its next frame looks only at frames_done_, so the count jumps to
        // its maximum to let it through. It then finds stop_ already set and leaves both loops,
        // and join() can return.
        stop_ = true;
        frames_done_.store(UINT32_MAX);
        frames_done_.notify_all();
        thread_.join();
    }
    // Waits until frame `frame`'s share has been sent.
    void wait_for_share(uint32_t frame)
    {
        const uint64_t due = due_before(frame + 1);
        // wait() returns at once if the count has changed since it was loaded, so a datagram sent
        // between the load and the wait is not missed.
        for (uint64_t sent = 0; (sent = sent_.load()) < due;) sent_.wait(sent);
    }
    void frame_done(uint32_t frame)
    {
        frames_done_.store(frame + 1);
        frames_done_.notify_all();
    }

private:
    // Divides the running total, not each frame's share, so rounding never adds up. At 10,000 a
    // second the totals before frames 1, 2 and 3 are 166, 333 and 500: shares of 166, 167 and 167.
    // The product is 64 bits wide.
    uint64_t due_before(uint32_t frame) const { return frame * per_second_ / 60; }
    void run()
    {
        const scripted_peer stranger;
        const uint8_t nothing = 0;
        const auto gap = std::chrono::nanoseconds(1'000'000'000 / per_second_);
        auto next = std::chrono::steady_clock::now();
        for (uint32_t frame = 0; !stop_; ++frame) {
            // Frame f starts once frame_done(f - 1) has stored f; frame 0 passes straight through.
            for (uint32_t done = 0; (done = frames_done_.load()) < frame;) frames_done_.wait(done);
            for (uint64_t i = due_before(frame); i < due_before(frame + 1) && !stop_; ++i) {
                // Adds to the planned time, not to the current one. After a slow frame the planned
                // times lie in the past, sleep_until returns at once and the thread catches up.
                std::this_thread::sleep_until(next += gap);
                net::send_datagram(stranger.fd, &nothing, 0, net::loopback_address(), port_);
                // Counted after the send, so wait_for_share cannot return while a datagram of the
                // share is still to be sent.
                sent_.fetch_add(1);
                sent_.notify_all();
            }
        }
    }

    uint16_t port_;
    uint64_t per_second_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<uint32_t> frames_done_{0};
    // Declared last: members are initialised in this order, and run() uses the others as soon as
    // the thread starts.
    std::thread thread_;
};


// Entries of the kernel's neighbour table on `device` (waiting, failed or answered).
int neighbours_on(const std::string& device)
{
    std::ifstream table("/proc/net/arp");
    std::string line;
    int count = 0;
    // The device is the last column of the table, so a line counts when it ends in the name. A
    // table that cannot be opened gives 0.
    while (std::getline(table, line))
        if (line.size() > device.size() && line.compare(line.size() - device.size(), device.size(), device) == 0) ++count;
    return count;
}

} // namespace

TEST(Model2LinkSettings, PortsAndCountFollowTheNodeAndTheAcceptedValues)
{
    struct row {
        std::vector<std::pair<std::string, std::string>> vars;
        uint16_t local, peer;
        uint8_t count;
    };
    // By default node n listens on 15111 + n and sends to the next node's port, the last node back
    // to 15112. A count of 1 is raised to 2 and 12 lowered to 8; ports 0 and 70000 are refused in
    // favour of the default. A count of 0 marks a disabled link, whose ports are those of node 1.
    const row rows[] = {
        {{{"MODEL2_COMM_NODE", "1"}}, 15112, 15113, 2},
        {{{"MODEL2_COMM_NODE", "2"}}, 15113, 15112, 2},
        {{{"MODEL2_COMM_NODE", "3"}}, 15114, 15112, 3},
        {{{"MODEL2_COMM_NODE", "1"}, {"MODEL2_COMM_COUNT", "1"}}, 15112, 15113, 2},
        {{{"MODEL2_COMM_NODE", "1"}, {"MODEL2_COMM_COUNT", "12"}}, 15112, 15113, 8},
        {{{"MODEL2_COMM_NODE", "1"}, {"MODEL2_COMM_LOCAL_PORT", "0"}}, 15112, 15113, 2},
        {{{"MODEL2_COMM_NODE", "1"}, {"MODEL2_COMM_LOCAL_PORT", "70000"}}, 15112, 15113, 2},
        {{{"MODEL2_COMM_NODE", "1"}, {"MODEL2_COMM_PEER_PORT", "4000"}}, 15112, 4000, 2},
        {{{"MODEL2_COMM_NODE", "9"}}, 15112, 15113, 0},
        {{}, 15112, 15113, 0},
    };
    for (const row& r : rows) {
        fake_environment env;
        for (const auto& [name, value] : r.vars) env.set(name, value);
        const model2_link_settings s = read_model2_link_settings(env.lookup());
        SCOPED_TRACE(r.vars.empty() ? "no node" : r.vars.back().first + "=" + r.vars.back().second);
        EXPECT_EQ(s.local_port, r.local);
        EXPECT_EQ(s.peer_port, r.peer);
        EXPECT_EQ(s.count, r.count);
        EXPECT_EQ(s.enabled, r.count != 0);
    }
}

TEST(Model2Link, TwoCabinetsLinkWhenTheCountdownEndsAndNodeOneLogsItsPorts)
{
    rom_fixture::temp_home home;
    std::filesystem::create_directories(log_directory());
    open_cabinet_log(1);
    ASSERT_TRUE(log_is_open());
    // Fixed ports, not free ones, because the log line checked at the end names them.
    cabinet one(node_environment(1, 15112, 15113));
    cabinet two(node_environment(2, 15113, 15112));
    one.start();
    two.start();
    EXPECT_EQ(net::bound_port(one.link.socket), 15112);
    // Runs 231 ticks, one short of the countdown of 232. Each side waits for the other's block
    // before it ticks, so both have long seen their peer and only the countdown still holds the
    // link back.
    for (int frame = 1; frame < 232; ++frame) {
        one.tick();
        two.wait_for_data();
        two.tick();
        one.wait_for_data();
        ASSERT_FALSE(one.link.linked) << frame;
        ASSERT_FALSE(two.link.linked) << frame;
        ASSERT_EQ(one.comm[2], 0xFF);
    }
    EXPECT_TRUE(one.link.peer_seen);
    one.tick();
    two.wait_for_data();
    two.tick();
    EXPECT_TRUE(one.link.linked);
    EXPECT_TRUE(two.link.linked);
    // Once linked, byte 0 is 1, byte 2 is the cabinet's position and byte 3 the number of
    // cabinets. Until then byte 2 reads 0xFF.
    EXPECT_EQ((std::vector<uint8_t>{one.comm[0], one.comm[2], one.comm[3]}), (std::vector<uint8_t>{1, 1, 2}));
    EXPECT_EQ((std::vector<uint8_t>{two.comm[0], two.comm[2], two.comm[3]}), (std::vector<uint8_t>{1, 2, 2}));

    // Node 1's window lands in node 2's receive window.
    one.comm[model2_link::transmit_window] = 0xA5;
    one.tick();
    two.wait_for_data();
    // A receive pass alone, without a tick, so the byte can only have come from the block just
    // sent.
    two.link.receive_blocks(two.comm);
    EXPECT_EQ(two.comm[model2_link::receive_window], 0xA5);

    std::ifstream log(cabinet_log_path(1));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("comm: linked, local port 15112 peer port 15113"), std::string::npos);
}

TEST(Model2Link, ARingOfThreeWritesEachCabinetsPosition)
{
    const uint16_t p1 = free_udp_port(), p2 = free_udp_port(), p3 = free_udp_port();
    cabinet c1(node_environment(1, p1, p2, 3)), c2(node_environment(2, p2, p3, 3)), c3(node_environment(3, p3, p1, 3));
    cabinet* ring[] = {&c1, &c2, &c3};
    for (cabinet* c : ring) c->start();
    // Eight frames more than the countdown, and no waits: a block that arrives a frame late does
    // no harm here.
    for (int frame = 0; frame < 240; ++frame)
        for (cabinet* c : ring) c->tick();
    for (cabinet* c : ring) EXPECT_TRUE(c->link.linked);
    EXPECT_EQ(c1.comm[2], 1);
    // Positions run against the direction of sending. Node 1 sends to 2, 2 to 3 and 3 to 1, yet
    // node 2 writes position 3 and node 3 writes 2.
    EXPECT_EQ(c2.comm[2], 3);
    EXPECT_EQ(c3.comm[2], 2);
    EXPECT_EQ(c3.comm[3], 3);
}

TEST(Model2Link, OwnDatagramsAreIgnoredAndAShortBlockOnlyMarksThePeer)
{
    const uint16_t port = free_udp_port();
    cabinet self(node_environment(1, port, port));  // sends to itself
    self.start();
    // Goes past the countdown of 232, so what keeps this cabinet unlinked is the missing peer: its
    // own blocks carry its own node number and do not count as one.
    for (int frame = 0; frame < 240; ++frame) self.tick();
    EXPECT_FALSE(self.link.peer_seen);
    EXPECT_FALSE(self.link.linked);

    const uint16_t other = free_udp_port();
    cabinet c(node_environment(1, other, free_udp_port()));
    c.start();
    // Copied after start(), which is handed the comm RAM and may write to it.
    const std::vector<uint8_t> before = c.comm;
    scripted_peer peer;
    peer.send(other, 2, 0x5A, model2_link_datagram::size - 1);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    EXPECT_TRUE(c.link.peer_seen);
    EXPECT_EQ(c.comm, before);
    // One byte too long is no block either.
    peer.send(other, 2, 0x5A, model2_link_datagram::size + 1);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    EXPECT_EQ(c.comm, before);
}

TEST(Model2Link, WithoutANodeTheLinkComesUpAloneAndEchoesItsWindow)
{
    cabinet c{fake_environment{}};
    c.start();
    EXPECT_EQ(c.link.socket, -1);
    for (int i = 0; i < 50; ++i) c.tick();  // FG clear: the countdown waits
    // Without a node the countdown runs only while FG is set. The 50 ticks before this count for
    // nothing, so the link still needs the full 232 from here.
    c.link.write_fg(1, 0, c.frame);
    for (int i = 1; i < 232; ++i) {
        c.tick();
        ASSERT_FALSE(c.link.linked) << i;
    }
    c.tick();
    ASSERT_TRUE(c.link.linked);
    // Alone, the cabinet is position 1 of 1.
    EXPECT_EQ((std::vector<uint8_t>{c.comm[0], c.comm[2], c.comm[3]}), (std::vector<uint8_t>{1, 1, 1}));

    c.comm[model2_link::transmit_window] = 0x42;
    const uint8_t toggle = c.link.receive_toggle;
    c.tick();  // taken
    EXPECT_EQ(c.link.receive_toggle, toggle);
    // A new value goes in before the delivery. Getting 0x42 back and not 0x43 shows that the
    // window was copied a frame earlier and not read at delivery.
    c.comm[model2_link::transmit_window] = 0x43;
    c.tick();  // delivered: the window of the frame before
    EXPECT_EQ(c.comm[model2_link::receive_window], 0x42);
    EXPECT_NE(c.link.receive_toggle, toggle);
}

TEST(Model2Link, LoopbackOffKeepsTheStatusAndTheToggleStill)
{
    fake_environment env;
    env.set("MODEL2_COMM_LINK", "0");
    cabinet c(env);
    c.start();
    c.link.write_fg(1, 0, 0);
    // Well past the 232 frames that bring the link up when loopback is on, with FG set as it
    // needs.
    for (int i = 0; i < 300; ++i) c.tick();
    EXPECT_FALSE(c.link.linked);
    EXPECT_EQ((std::vector<uint8_t>{c.comm[0], c.comm[2], c.comm[3]}), (std::vector<uint8_t>{0, 0xFF, 0xFF}));
    EXPECT_EQ(c.link.receive_toggle, 0);
    EXPECT_EQ(c.link.read_fg(c.comm, 0x1A04002, 0, 0), 0xFF);
}

TEST(Model2Link, CnReopensOnlyFromZero)
{
    cabinet c(node_environment(1, free_udp_port(), free_udp_port()));
    c.start();
    for (int i = 0; i < 10; ++i) c.tick();
    const int socket = c.link.socket;
    // CN is already 1, so this write changes nothing: the socket stays and the countdown keeps its
    // 232 - 10 = 222.
    c.link.write_cn(1, c.comm, c.frame);
    EXPECT_EQ(c.link.socket, socket);
    EXPECT_EQ(c.link.countdown, 222);
    c.link.write_cn(0, c.comm, c.frame);
    EXPECT_EQ(c.link.socket, -1);
    // Only bit 0 follows what was written; the other bits read as 1.
    EXPECT_EQ(c.link.read_cn(), 0xFE);
    c.link.write_cn(1, c.comm, c.frame);
    // Compared with -1 and not with the old socket, since the system may hand out the same
    // descriptor number again.
    EXPECT_NE(c.link.socket, -1);
    EXPECT_EQ(c.link.countdown, 232);
    EXPECT_EQ(c.link.read_cn(), 0xFF);
}

TEST(Model2Link, EveryEighthFgReadDrainsTheSocket)
{
    const uint16_t port = free_udp_port();
    cabinet c(node_environment(1, port, free_udp_port()));
    c.start();
    scripted_peer peer;
    peer.send(port, 2, 0x77);
    c.wait_for_data();
    // Bit 7 is the receive toggle inverted: it reads 1 while the toggle is 0. Seven reads leave
    // the waiting block in the socket; the eighth runs a receive pass, which takes it and flips
    // the toggle.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(c.link.read_fg(c.comm, 0x1A04002, 0, 0) & 0x80, 0x80);
    EXPECT_EQ(c.comm[model2_link::receive_window], 0);
    EXPECT_EQ(c.link.read_fg(c.comm, 0x1A04002, 0, 0) & 0x80, 0);  // toggle flipped
    EXPECT_EQ(c.comm[model2_link::receive_window], 0x77);
}

TEST(Model2Link, AStrayHeaderTakesNoHoldAndThePeersBlocksAllCount)
{
    const uint16_t port = free_udp_port();
    cabinet c(node_environment(1, port, free_udp_port()));
    c.start();
    scripted_peer stray, peer;
    // A whole header with no payload. If it made its sender the held peer, the 20 blocks that
    // follow from another port would all be turned away.
    stray.send(port, 2, 0xEE, model2_link_datagram::header_size);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    int accepted = 0;
    // Starts at 1 because the window begins as 0, so a lost block can never look accepted. All 20
    // carry sequence number 1, so a repeated number must not get a block dropped.
    for (uint8_t fill = 1; fill <= 20; ++fill) {
        peer.send(port, 2, fill);
        c.wait_for_data();
        c.link.receive_blocks(c.comm);
        accepted += c.comm[model2_link::receive_window] == fill;
    }
    EXPECT_EQ(accepted, 20);
}

TEST(Model2Link, RuntsAheadOfABlockDoNotDelayIt)
{
    // None of these lengths holds a complete header: nothing, one byte, and one byte short of it.
    for (const std::size_t runt : {std::size_t{0}, std::size_t{1}, model2_link_datagram::header_size - 1}) {
        SCOPED_TRACE("runts of " + std::to_string(runt) + " bytes");
        const uint16_t port = free_udp_port();
        cabinet c(node_environment(1, port, free_udp_port()));
        c.start();
        scripted_peer stranger, peer;
        for (int i = 0; i < 10; ++i) stranger.send(port, 2, 0xEE, runt);
        peer.send(port, 2, 0x5A);
        c.wait_for_data();
        // A single pass has to read past all ten runts and still take the block queued behind
        // them.
        c.link.receive_blocks(c.comm);
        EXPECT_EQ(c.comm[model2_link::receive_window], 0x5A);
        EXPECT_TRUE(c.link.peer_seen);
    }
}

TEST(Model2Link, APeersBlocksGetThroughAFloodOfTenThousandEmptyDatagramsASecond)
{
    const uint16_t p1 = free_udp_port(), p2 = free_udp_port();
    fake_environment e1 = node_environment(1, p1, p2), e2 = node_environment(2, p2, p1);
    e1.set("MODEL2_COMM_NETWORK", "1");
    e2.set("MODEL2_COMM_NETWORK", "1");
    cabinet one(e1), two(e2);
    std::vector<model2_link_destination> sent_one, sent_two;  // the LAN sweeps stay on this computer
    // Declared after the cabinets and the lists they refer to, so they are destroyed before
    // either.
    const recorded_link_sends record_one(one.link, sent_one), record_two(two.link, sent_two);
    one.start();
    two.start();
    paced_flood flood(p2, 10'000);

    // Ten seconds of frames. Once linked, node 1 sends a block every frame and node 2 forwards each
    // block it takes, so the two sequence numbers count what was sent and what got through.
    constexpr uint32_t frames = 600;
    uint32_t sent_at_link = 0, forwarded_at_link = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        flood.wait_for_share(frame);
        // Remembered before the ticks to catch the frame in which node 2 links. The sequence
        // numbers of that moment become the zero point for both counts.
        const bool linked = two.link.linked;
        one.tick();
        two.tick();
        flood.frame_done(frame);
        if (!linked && two.link.linked) {
            sent_at_link = one.link.sequence;
            forwarded_at_link = two.link.sequence;
        }
        sent_one.clear();
        sent_two.clear();
    }
    ASSERT_TRUE(one.link.linked);
    ASSERT_TRUE(two.link.linked);
    const uint32_t sent = one.link.sequence - sent_at_link, taken = two.link.sequence - forwarded_at_link;
    // 600 - 232 = 368 frames are left once the countdown has run out, each with a block from node
    // 1.
    EXPECT_GE(sent, frames - model2_link::link_countdown_frames);
    // Integer arithmetic: of 368 blocks, at least 349 have to arrive.
    EXPECT_GE(taken, sent * 95 / 100) << "of " << sent << " blocks";
}

// Datagrams that never run out, on a clock of their own: every read gives one more, an empty one from a
// stranger or, every `block_every`th read, a whole block of node 2's, and moves the clock on by a
// microsecond. It runs dry only after a second of that clock, far past the budget, so that a pass without
// a budget still ends and the test can say how long it read.
struct endless_datagrams {
    static constexpr int64_t step_ns = 1000;
    static constexpr uint64_t most_reads = 1'000'000;
    uint64_t block_every = 0;  // 0: empty datagrams only
    int64_t clock_ns = 5'000'000'000;
    uint64_t reads = 0;

    long receive(uint8_t* buffer, std::size_t capacity, uint32_t& from, uint16_t& from_port)
    {
        // A negative result means no datagram is waiting, unlike 0, which is an empty datagram.
        if (reads == most_reads) return -1;
        ++reads;
        // The clock moves with reads and not with calls of now_ns(), so the length of a pass
        // depends on nothing but how much it reads.
        clock_ns += step_ns;
        from = net::loopback_address();
        from_port = 40000;
        if (block_every == 0 || reads % block_every != 0) return 0;
        EXPECT_GE(capacity, model2_link_datagram::size);
        // The fill is the low byte of the read number, so the window tells which read delivered
        // the last block.
        const std::vector<uint8_t> payload(model2_link_datagram::payload_size, static_cast<uint8_t>(reads));
        model2_link_datagram header;
        header.node = 2;
        header.sequence = static_cast<uint32_t>(reads);
        header.write(buffer, payload.data());
        return static_cast<long>(model2_link_datagram::size);
    }
    int64_t now_ns() const { return clock_ns; }
};

// However fast junk keeps coming, a pass reads for its budget and no longer, and a pass the frame's budget
// is spent for (an FG poll after the frame's own pass) reads once; a peer's blocks end a pass at their bound.
TEST(Model2Link, APassUnderAFloodThatNeverStopsReturns)
{
    // One read costs one step of the clock, so the time budget converts directly into a number of
    // reads.
    constexpr uint64_t budget_reads = model2_link::receive_budget_ns / endless_datagrams::step_ns;
    struct case_ {
        const char* name;
        uint64_t block_every;
        uint64_t reads;         // of the first pass
        uint64_t blocks;        // taken by it
        uint64_t next_reads;    // of a second pass in the same frame
    };
    // In the first case the first pass uses up the whole budget, which leaves the second its
    // single read. In the other the first pass stops at its block limit, after 30 reads for each
    // block, and the second gets the reads that remain.
    const case_ cases[] = {
        {"empty datagrams only", 0, budget_reads, 0, 1},
        {"a block of the peer's every thirtieth", 30, 30 * model2_link::max_blocks_per_pass,
         model2_link::max_blocks_per_pass, budget_reads - 30 * model2_link::max_blocks_per_pass},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        model2_link link;
        link.countdown = model2_link::link_countdown_frames;  // open, not linked yet
        std::vector<uint8_t> comm(16384, 0);
        endless_datagrams flood;
        flood.block_every = c.block_every;
        const uint8_t toggle = link.receive_toggle;
        link.receive_blocks_from(flood, comm);
        EXPECT_EQ(flood.reads, c.reads);
        // Each block flips the toggle once, so an odd number of blocks changes it and an even
        // number leaves it as it was.
        EXPECT_EQ((link.receive_toggle ^ toggle), c.blocks % 2);
        EXPECT_EQ(link.peer_seen, c.blocks != 0);
        if (c.blocks != 0) {
            // The first pass ended on the read that gave its last block, so the window holds the
            // low byte of that read's number.
            EXPECT_EQ(comm[model2_link::receive_window], static_cast<uint8_t>(c.reads));
        }
        const uint64_t first = flood.reads;
        // No frame_tick comes between the two passes, so this one works with what is left of the
        // same frame's budget.
        link.receive_blocks_from(flood, comm);
        EXPECT_EQ(flood.reads - first, c.next_reads);
    }
}

TEST(Model2Link, TheFirstSenderHoldsUntilTheLinkCloses)
{
    const uint16_t port = free_udp_port();
    cabinet c(node_environment(1, port, free_udp_port()));
    c.start();
    scripted_peer first, second;
    first.send(port, 2, 0x01);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    second.send(port, 2, 0x02);
    // Makes sure the second sender's block is really there, so that the unchanged window means it
    // was refused and not that it was late.
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    EXPECT_EQ(c.comm[model2_link::receive_window], 0x01);

    // Closing the link drops the hold. After reopening, whoever sends the first block is taken,
    // here the sender refused before.
    c.link.write_cn(0, c.comm, 0);
    c.link.write_cn(1, c.comm, 0);
    second.send(port, 2, 0x02);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    EXPECT_EQ(c.comm[model2_link::receive_window], 0x02);
}

TEST(Model2Link, ANamedHostAcceptsOnlyItselfAndLoopback)
{
    const uint16_t port = free_udp_port();
    fake_environment env = node_environment(1, port, free_udp_port());
    env.set("MODEL2_COMM_PEER_HOST", "127.0.0.3");
    cabinet c(env);
    c.start();
    EXPECT_EQ(c.link.peer_address, ip("127.0.0.3"));
    // Linux accepts every 127.x.x.x address as local, so this needs no setup. It is neither the
    // named host nor loopback_address(), so its block must be ignored.
    scripted_peer stranger(ip("127.0.0.2"));
    stranger.send(port, 2, 0x09);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    EXPECT_FALSE(c.link.peer_seen);
    EXPECT_EQ(c.comm[model2_link::receive_window], 0);

    scripted_peer local;
    local.send(port, 2, 0x0A);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    EXPECT_TRUE(c.link.peer_seen);
    EXPECT_EQ(c.comm[model2_link::receive_window], 0x0A);
    // Taking a block over loopback does not replace the named host as the address to send to.
    EXPECT_EQ(c.link.peer_address, ip("127.0.0.3"));
}

TEST(Model2Link, ANetworkRingOfThreeBroadcastsEveryBlockOnceAPeerIsKnown)
{
    const uint16_t port = free_udp_port(), next = free_udp_port();
    fake_environment env = node_environment(1, port, next, 3);
    env.set("MODEL2_COMM_NETWORK", "1");
    cabinet c(env);
    std::vector<model2_link_destination> sent;
    const recorded_link_sends recorded(c.link, sent);
    c.start();
    ASSERT_NE(c.link.socket, -1);
    scripted_peer predecessor(ip("127.0.0.2"));
    // Node 3 is the one that sends to node 1 in a ring of three, while node 1 sends to node 2.
    predecessor.send(port, 3, 0x33);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    ASSERT_EQ(c.link.peer_address, ip("127.0.0.2"));

    sent.clear();
    c.tick();
    std::vector<model2_link_destination> expected = {{net::loopback_address(), next}, {0xFFFFFFFFu, next}};
    for (const local_interface& each : c.link.interfaces.interfaces) expected.push_back({each.broadcast, next});
    EXPECT_EQ(sent, expected);  // never the learnt address: it is the predecessor
}

TEST(Model2Link, ANetworkPairSweepsTheLanUntilItLearnsThePeer)
{
    const uint16_t port = free_udp_port(), next = free_udp_port();
    fake_environment env = node_environment(1, port, next);
    env.set("MODEL2_COMM_NETWORK", "1");
    cabinet c(env);
    std::vector<model2_link_destination> sent;
    const recorded_link_sends recorded(c.link, sent);
    c.start();
    c.tick();
    // At least two, because what follows depends on the interfaces of the computer running the
    // test.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], (model2_link_destination{net::loopback_address(), next}));
    EXPECT_EQ(sent[1], (model2_link_destination{0xFFFFFFFFu, next}));
    sent.clear();
    c.tick();  // the next sweep is 200 ms away
    EXPECT_EQ(sent, (std::vector<model2_link_destination>{{net::loopback_address(), next}}));

    scripted_peer peer(ip("127.0.0.2"));
    peer.send(port, 2, 0x01);
    c.wait_for_data();
    c.link.receive_blocks(c.comm);
    sent.clear();
    c.tick();
    // In a pair the sender is also the receiver, so its address replaces the sweep. Only the
    // address is learnt: the port stays the configured one, not the port the peer sent from.
    EXPECT_EQ(sent, (std::vector<model2_link_destination>{{net::loopback_address(), next}, {ip("127.0.0.2"), next}}));
}

TEST(Model2Link, ANetworkPairOnOneComputerKeepsItsBlocksWhileTheSweepWaitsOnSilentHosts)
{
    // Comes before the ports are chosen and the sockets opened, so that they belong to the private
    // network.
    ENTER_PRIVATE_NETWORK();
    if (const std::string why = lobby_kit::add_silent_lan(); !why.empty()) GTEST_SKIP() << why;
    const uint16_t p1 = free_udp_port(), p2 = free_udp_port();
    fake_environment e1 = node_environment(1, p1, p2), e2 = node_environment(2, p2, p1);
    e1.set("MODEL2_COMM_NETWORK", "1");
    e2.set("MODEL2_COMM_NETWORK", "1");
    cabinet one(e1), two(e2);  // after the LAN came up: both sweep it
    ASSERT_EQ(one.link.interfaces.interfaces.size(), 1u);
    one.start();
    two.start();

    // Before the link comes up both send every frame; each stamps its window with the frame.
    constexpr uint32_t frames = 100;
    uint32_t one_to_two = 0, two_to_one = 0;
    // True only if the window carries this very frame's stamp, so an older block or none in time
    // counts as lost. Frames start at 1 because the window begins as zeros.
    const auto deliver = [](cabinet& from, cabinet& to, uint32_t frame) {
        from.comm[model2_link::transmit_window] = static_cast<uint8_t>(frame);
        from.comm[model2_link::transmit_window + 1] = static_cast<uint8_t>(frame >> 8);
        from.tick();
        if (!net::wait_readable(to.link.socket, 100)) return false;
        to.link.receive_blocks(to.comm);
        return to.comm[model2_link::receive_window] == static_cast<uint8_t>(frame) &&
               to.comm[model2_link::receive_window + 1] == static_cast<uint8_t>(frame >> 8);
    };
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        one_to_two += deliver(one, two, frame);
        two_to_one += deliver(two, one, frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a few sweeps in the run
    }
    // Entries for hosts that never answered count too. They prove that the sweeps ran; without
    // them the delivery figures below would say nothing about sweeping.
    EXPECT_GE(neighbours_on("velkv0"), 16);  // the sweeps reached the silent hosts
    // Up to five of the 100 blocks may go missing in each direction.
    EXPECT_GE(one_to_two, frames * 95 / 100);
    EXPECT_GE(two_to_one, frames * 95 / 100);
}

TEST(Model2Link, TheSweepGoesOutFromTheLinkPortLikeEveryBlock)
{
    ENTER_PRIVATE_NETWORK();
    if (const std::string why = lobby_kit::add_silent_lan(); !why.empty()) GTEST_SKIP() << why;
    const uint16_t port = free_udp_port(), next = free_udp_port();
    fake_environment env = node_environment(1, port, next);
    env.set("MODEL2_COMM_NETWORK", "1");
    cabinet c(env);
    const scripted_peer listener(0, next);  // on every address: the sweep's broadcasts come back here
    // The constructor does not report a failed bind, so this confirms that the listener really
    // holds the port.
    ASSERT_EQ(net::bound_port(listener.fd), next);
    c.start();
    c.tick();
    std::vector<std::pair<uint32_t, uint16_t>> senders;
    // Collects until nothing arrives within one wait, so the whole sweep is in before the senders
    // are compared.
    while (net::wait_readable(listener.fd, 200)) {
        std::vector<uint8_t> buffer(model2_link_datagram::size);
        uint32_t from = 0;
        uint16_t from_port = 0;
        if (net::receive_datagram(listener.fd, buffer.data(), buffer.size(), from, from_port) > 0)
            senders.emplace_back(from, from_port);
    }
    // A peer holds the port of the first block it takes, so the sweep must not come from another.
    ASSERT_GE(senders.size(), 2u);
    // The loopback block goes out first. The rest come from this computer's own address on the
    // silent LAN, and all of them from the link's port.
    EXPECT_EQ(senders[0], std::make_pair(net::loopback_address(), port));
    for (std::size_t i = 1; i < senders.size(); ++i)
        EXPECT_EQ(senders[i], std::make_pair(ip("10.99.0.1"), port)) << i;
}
