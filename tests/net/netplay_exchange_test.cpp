// The input controller's netplay link against scripted peer packets: they are fed to
// netplay_queue_packet as the lobby thread would, and the channel records what the link sends.
// No sockets.
#include "input/input_controller.h"
#include "net/games_hash.h"
#include "net/local_interfaces.h"
#include "net/netplay_link.h"
#include "tests/input/input_test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <type_traits>

namespace {

using testing::HasSubstr;
using testing::Not;

cabinet_input_state record_of(const netplay_record& bytes)
{
    cabinet_input_state record;
    std::memcpy(&record, bytes.data(), bytes.size());
    return record;
}

netplay_record bytes_of(const cabinet_input_state& record)
{
    netplay_record bytes;
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A link's nonce is its own: one that ended here is never heard again, so every scripted peer link
// takes a nonce no other link in this process had.
uint32_t fresh_nonce()
{
    static uint32_t next = 0xBEEF0000;
    return ++next;
}

class NetplayExchange : public testing::Test {
protected:
    isolated_input_env env;
    std::vector<netplay_packet> sent;
    uint32_t peer_seq = 0;
    uint32_t peer_nonce = fresh_nonce();

    void SetUp() override
    {
        netplay_take_packets();
        netplay_set_channel([this](const void* bytes, std::size_t length) {
            const auto packet = decode_netplay_packet(static_cast<const uint8_t*>(bytes), length);
            EXPECT_TRUE(packet.has_value());
            if (packet) sent.push_back(*packet);
            return 1;
        });
    }
    void TearDown() override
    {
        netplay_set_channel({});
        netplay_take_packets();
        netplay_set_peer_lost(false);
        netplay_set_active_player(0);
    }

    std::unique_ptr<input_controller> open(int node, bool lockstep, const char* two_player = "0")
    {
        setenv("VELK_INPUT_LINK", "1", 1);
        setenv("VELK_CABINET_NODE", std::to_string(node).c_str(), 1);
        setenv("VELK_NETPLAY", lockstep ? "1" : "0", 1);
        setenv("VELK_TWO_PLAYER", two_player, 1);
        auto controller = std::make_unique<input_controller>();
        testing::internal::CaptureStderr();
        const bool opened = controller->open_netplay_link();
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(opened) << out;
        EXPECT_THAT(out, HasSubstr("VELK player " + std::to_string(node) + " input link over the lobby channel\n"));
        return controller;
    }

    netplay_packet peer_packet(uint8_t node, uint32_t frame, const cabinet_input_state& record = {})
    {
        netplay_packet p;
        p.node = node;
        p.nonce = peer_nonce;
        p.seq = ++peer_seq;
        p.lockstep = true;
        p.frame = frame;
        p.record = bytes_of(record);
        return p;
    }

    static void queue(const netplay_packet& packet)
    {
        const auto bytes = encode_netplay_packet(packet);
        netplay_queue_packet(bytes.data(), bytes.size());
    }

    // One lockstep frame from `peer_node`'s side: its record for three frames ahead arrives
    // (with the check hashes `fill` puts in), then the exchange runs with `own`.
    cabinet_input_state step(input_controller& c, uint8_t peer_node, const cabinet_input_state& own = {},
                             const cabinet_input_state& peer = {},
                             const std::function<void(netplay_packet&)>& fill = {})
    {
        netplay_packet p = peer_packet(peer_node, netplay_frame() + 3, peer);
        if (netplay_frame() > 0) p.check_frame = netplay_frame() - 1;
        if (fill) fill(p);
        queue(p);
        cabinet_input_state record = own;
        input_controller::exchange_netplay_inputs(c, record);
        return c.state;
    }

    // Five frames with the peer's records (they reach frame 7), then three on those alone: the next frame, 8, waits
    // for the peer.
    void play_the_peers_records_up(input_controller& c)
    {
        for (int frame = 0; frame < 5; ++frame) step(c, 2);
        for (int frame = 5; frame < 8; ++frame) {
            cabinet_input_state own;
            input_controller::exchange_netplay_inputs(c, own);
        }
    }
};

TEST(NetplayInterfaces, TheLinkStateKeepsTheNetworksOwnInterfaceList)
{
    static_assert(std::is_same_v<decltype(netplay_link_state::local), interface_scan>);
    netplay_link_state state;
    refresh_local_interfaces(state.local);
    const std::vector<local_interface> system = list_local_interfaces();
    ASSERT_EQ(state.local.interfaces.size(), system.size());
    for (std::size_t i = 0; i < system.size(); ++i) {
        EXPECT_EQ(state.local.interfaces[i].address, system[i].address);
        EXPECT_EQ(state.local.interfaces[i].broadcast, system[i].broadcast);
    }
    state.reset();  // keeps the list
    EXPECT_EQ(state.local.interfaces.size(), system.size());
}

TEST(NetplayQueue, KeepsTheNewest257AndIgnoresEmptyPackets)
{
    netplay_take_packets();
    netplay_queue_packet(nullptr, 4);
    const uint8_t one = 1;
    netplay_queue_packet(&one, 0);
    for (uint32_t i = 0; i < 300; ++i) netplay_queue_packet(&i, sizeof i);
    const auto taken = netplay_take_packets();
    ASSERT_EQ(taken.size(), 257u);
    uint32_t first = 0;
    std::memcpy(&first, taken.front().data(), sizeof first);
    EXPECT_EQ(first, 300u - 257u);
    EXPECT_TRUE(netplay_take_packets().empty());
}

TEST(NetplayMerge, OtherMachinesPlayer1DrivesPlayer2AndStartsPairInLockstep)
{
    netplay_record base = bytes_of({});
    netplay_record other = bytes_of({});
    other[6] = 0x20;  // p1_x
    other[7] = 0x90;
    other[22] = 1;    // p1_buttons[1]
    other[34] = 1;    // p2_buttons[3]
    other[10] = 1;    // coin 1
    base[14] = 1;     // start 1
    const netplay_record merged = netplay_merge(base, other, false);
    EXPECT_EQ(merged[29], 0x20);
    EXPECT_EQ(merged[30], 0x90);
    EXPECT_EQ(merged[32], 1);
    EXPECT_EQ(merged[34], 1);
    EXPECT_EQ(merged[11], 1);  // the other's coin 1 is coin 2
    EXPECT_EQ(merged[39], 0);  // base's start 1 stays its own without pairing
    EXPECT_EQ(merged[6], base[6]);
    const netplay_record paired = netplay_merge(base, bytes_of({}), true);
    EXPECT_EQ(paired[14], 1);
    EXPECT_EQ(paired[39], 1);
}

TEST_F(NetplayExchange, FirstThreeFramesMergeNeutralRecordsWithoutWaiting)
{
    auto c = open(1, true);
    EXPECT_TRUE(netplay_enabled());
    cabinet_input_state mine;
    mine.p1_x = 0x55;
    for (uint32_t frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(step(*c, 2, mine), neutral_cabinet_input_state) << frame;
        EXPECT_EQ(netplay_frame(), frame + 1);
    }
    EXPECT_FALSE(netplay_peer_lost());
    EXPECT_EQ(step(*c, 2, mine).p1_x, 0x55);  // frame 3: the record sent at frame 0
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].frame, 3u);
    EXPECT_EQ(sent[0].seq, 1u);
    EXPECT_EQ(sent[0].node, 1);
    EXPECT_TRUE(sent[0].lockstep);
    EXPECT_EQ(sent[3].seq, 4u);
    EXPECT_EQ(sent[3].check_frame, 2u);
}

TEST_F(NetplayExchange, MergedRecordIsTheSameOnBothNodes)
{
    cabinet_input_state node2_own;
    node2_own.p1_x = 0x20;
    node2_own.p1_buttons[1] = true;
    cabinet_input_state node1_own;
    node1_own.start1 = true;

    // Node 1: its own start 1 is start 1 and start 2; node 2's stick and button are Player 2's.
    auto host = open(1, true);
    for (int i = 0; i < 3; ++i) step(*host, 2, i == 0 ? node1_own : cabinet_input_state{}, node2_own);
    const cabinet_input_state on_host = step(*host, 2, {}, node2_own);
    EXPECT_TRUE(on_host.start1);
    EXPECT_TRUE(on_host.start2);
    EXPECT_EQ(bytes_of(on_host)[29], 0x20);
    EXPECT_EQ(bytes_of(on_host)[32], 1);
    host.reset();

    auto guest = open(2, true);
    peer_nonce = fresh_nonce();
    for (int i = 0; i < 3; ++i) step(*guest, 1, i == 0 ? node2_own : cabinet_input_state{}, node1_own);
    const cabinet_input_state on_guest = step(*guest, 1, {}, node1_own);
    EXPECT_EQ(on_guest, on_host);
}

TEST_F(NetplayExchange, Node2WhoseHostNeverAnswersFeedsItsBoardNeutralInput)
{
    for (const bool lockstep : {true, false}) {
        auto c = open(2, lockstep);
        cabinet_input_state mine;
        mine.coin1 = true;
        mine.p1_x = 10;
        for (int i = 0; i < 5; ++i) {
            cabinet_input_state record = mine;
            input_controller::exchange_netplay_inputs(*c, record);
            EXPECT_EQ(c->state, neutral_cabinet_input_state);
        }
        EXPECT_FALSE(netplay_peer_connected());
        EXPECT_FALSE(netplay_peer_lost());
        EXPECT_EQ(netplay_frame(), 0u);
        EXPECT_EQ(sent.size(), 5u);
        sent.clear();
    }
}

TEST_F(NetplayExchange, SequencesNoncesAndOwnNodeDecideWhichPacketsCount)
{
    // Input link mode on node 1: the peer's latest accepted stick shows as Player 2's.
    auto c = open(1, false);
    const auto offer = [&](uint8_t node, uint32_t nonce, uint32_t seq, uint8_t x) {
        cabinet_input_state record;
        record.p1_x = x;
        netplay_packet p = peer_packet(node, 0, record);
        p.lockstep = false;
        p.nonce = nonce;
        p.seq = seq;
        queue(p);
        cabinet_input_state own;
        input_controller::exchange_netplay_inputs(*c, own);
        return c->state.p2_x;
    };
    EXPECT_EQ(offer(2, 7, 5, 1), 1);
    EXPECT_TRUE(netplay_peer_connected());
    EXPECT_EQ(offer(2, 7, 5, 2), 1);   // same sequence: dropped
    EXPECT_EQ(offer(2, 7, 4, 3), 1);   // older: dropped
    EXPECT_EQ(offer(2, 7, 6, 4), 4);
    EXPECT_EQ(offer(2, 9, 1, 5), 5);   // a restarted peer, new nonce, sequence 1
    EXPECT_EQ(offer(1, 11, 50, 6), 5); // this machine's own node: ignored
    std::vector<uint8_t> short_packet(87, 0);
    netplay_queue_packet(short_packet.data(), short_packet.size());
    EXPECT_EQ(offer(2, 9, 2, 7), 7);
}

TEST_F(NetplayExchange, EveryPacketForAFrameCarriesTheRecordFirstSentForIt)
{
    // The peer may merge a frame as soon as one packet for it arrived, so a later packet for the
    // same frame must not bring another record: not from a held frame's check, nor from a repeat.
    auto c = open(1, true);
    c->state.p1_x = 0x11;  // what the board saw last, before the peer is heard
    netplay_end_frame();
    cabinet_input_state mine;
    mine.p1_x = 0x55;
    for (uint8_t frame = 0; frame < 6; ++frame) {
        mine.p1_y = frame;
        step(*c, 2, mine);
        netplay_end_frame();  // the shell held the next frame for a moment
    }
    std::map<uint32_t, netplay_record> first_sent;
    for (const netplay_packet& each : sent) {
        const auto [at, fresh] = first_sent.emplace(each.frame, each.record);
        EXPECT_EQ(at->second, each.record) << "frame " << each.frame;
    }
    ASSERT_TRUE(first_sent.count(3));
    EXPECT_EQ(record_of(first_sent[3]).p1_x, 0x55);  // the exchange's controls of frame 0
    EXPECT_EQ(record_of(first_sent[3]).p1_y, 0);
    EXPECT_EQ(c->state.p1_y, 2);  // frame 5 merged what frame 2 sent
}

TEST_F(NetplayExchange, RecordsOutsideTheComingWindowChangeNothing)
{
    auto c = open(1, true);
    cabinet_input_state at10;
    at10.p1_x = 0x42;
    while (netplay_frame() < 10) step(*c, 2, {}, netplay_frame() + 3 == 10 ? at10 : cabinet_input_state{});
    ASSERT_EQ(netplay_frame(), 10u);
    cabinet_input_state stray;
    stray.p1_x = 0x99;
    queue(peer_packet(2, 74, stray));  // frame 10's slot, 64 frames on
    queue(peer_packet(2, 9, stray));   // already merged
    const cabinet_input_state merged = step(*c, 2);
    EXPECT_EQ(merged.p2_x, 0x42);
    EXPECT_EQ(netplay_frames_buffered(), 3);  // the highest stored record is frame 13
    EXPECT_EQ(netplay_frame(), 11u);
}

TEST_F(NetplayExchange, LeavingPacketLosesThePeerAtOnceAndGoodbyeSendsThree)
{
    auto c = open(1, true);
    step(*c, 2);
    EXPECT_TRUE(netplay_peer_connected());
    netplay_packet bye = peer_packet(2, netplay_frame() + 3);
    bye.leaving = true;
    queue(bye);
    EXPECT_TRUE(c->receive_netplay_packets());
    EXPECT_TRUE(netplay_peer_lost());
    EXPECT_EQ(netplay_peer_lost_silence_ms(), 0) << "a goodbye is no silence";
    EXPECT_FALSE(netplay_peer_connected());

    sent.clear();
    netplay_say_goodbye();
    ASSERT_EQ(sent.size(), 3u);
    for (const netplay_packet& each : sent) EXPECT_TRUE(each.leaving);
    c->close_netplay_link();
    netplay_say_goodbye();  // nothing is registered any more
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(NetplayExchange, TheLastGamesGoodbyesDoNotEndTheNextGame)
{
    // The peer says goodbye three times; this machine stops reading after the first. The other two
    // reach the queue before this link closes, or later, until the lobby's handler is removed.
    for (const bool before_close : {true, false}) {
        SCOPED_TRACE(before_close ? "goodbyes waiting when the link closes" : "goodbyes after the link closed");
        peer_nonce = fresh_nonce();
        peer_seq = 0;
        auto last = open(1, true);
        for (int frame = 0; frame < 5; ++frame) step(*last, 2);
        netplay_packet bye = peer_packet(2, netplay_frame() + 3);
        bye.leaving = true;
        queue(bye);
        ASSERT_TRUE(last->receive_netplay_packets());
        ASSERT_TRUE(netplay_peer_lost());
        const auto late_goodbyes = [&] {
            for (int i = 0; i < 2; ++i) {
                bye.seq = ++peer_seq;
                queue(bye);
            }
        };
        // Whether the link left them in the queue is for the next game to show.
        if (before_close) late_goodbyes();
        last->close_netplay_link();
        if (!before_close) late_goodbyes();

        peer_nonce = fresh_nonce();  // the peer's next link
        peer_seq = 0;
        auto next = open(1, true);
        EXPECT_FALSE(netplay_peer_lost());
        for (int frame = 0; frame < 6; ++frame) step(*next, 2);
        EXPECT_FALSE(netplay_peer_lost());
        EXPECT_TRUE(netplay_peer_connected());
        EXPECT_EQ(netplay_frame(), 6u);
        next->close_netplay_link();
    }
}

TEST_F(NetplayExchange, AGoodbyeFromTheLastGameNeitherMakesNorEndsTheNextOne)
{
    // The last game's leaving packet is still on its way when the next link opens, and reaches the
    // queue before the new peer is first heard, or after.
    for (const bool before_peer : {true, false}) {
        SCOPED_TRACE(before_peer ? "before the peer's first packet" : "after the peer's first packets");
        netplay_packet stale = peer_packet(2, 40);
        stale.nonce = fresh_nonce();
        stale.seq = 900;
        stale.leaving = true;
        peer_nonce = fresh_nonce();
        peer_seq = 0;
        auto next = open(1, true);
        if (before_peer) {
            queue(stale);
            EXPECT_FALSE(next->receive_netplay_packets());  // a goodbye alone makes no peer
            EXPECT_FALSE(netplay_peer_connected());
        }
        for (int frame = 0; frame < 3; ++frame) step(*next, 2);
        if (!before_peer) queue(stale);
        for (int frame = 0; frame < 3; ++frame) step(*next, 2);
        EXPECT_FALSE(netplay_peer_lost());
        EXPECT_TRUE(netplay_peer_connected());
        EXPECT_EQ(netplay_frame(), 6u);
        next->close_netplay_link();
    }
}

TEST_F(NetplayExchange, ALatePacketOfTheLastGameAndItsGoodbyeLeaveTheNextGamePlaying)
{
    // An ordinary packet of the last game and its goodbye reach the queue after the next link opened,
    // in either order, before the next game's peer is first heard or after. They come from the last
    // link's peer, or from this machine itself when it played node 2 in the last game.
    struct late_case {
        const char* name;
        bool goodbye_first;
        bool peer_heard_first;
        bool own_last_link;
    };
    const late_case cases[] = {
        {"ordinary then goodbye, the next peer heard", false, true, false},
        {"goodbye then ordinary, the next peer heard", true, true, false},
        {"ordinary then goodbye, the next peer not heard yet", false, false, false},
        {"goodbye then ordinary, the next peer not heard yet", true, false, false},
        {"this machine's own last link, ordinary then goodbye", false, true, true},
    };
    for (const late_case& each : cases) {
        SCOPED_TRACE(each.name);
        const int last_node = each.own_last_link ? 2 : 1;
        peer_nonce = fresh_nonce();
        peer_seq = 0;
        sent.clear();
        auto last = open(last_node, true);
        for (int frame = 0; frame < 5; ++frame) step(*last, static_cast<uint8_t>(3 - last_node));
        ASSERT_EQ(netplay_frame(), 5u);
        cabinet_input_state stray;
        stray.p1_x = 0x99;
        netplay_packet ordinary = peer_packet(2, netplay_frame() + 3, stray);
        if (each.own_last_link) ordinary = sent.back();
        netplay_packet goodbye = ordinary;
        goodbye.seq = ordinary.seq + 1;
        goodbye.leaving = true;
        last->close_netplay_link();

        peer_nonce = fresh_nonce();  // the next game's peer
        peer_seq = 0;
        auto next = open(1, true);
        if (each.peer_heard_first)
            for (int frame = 0; frame < 3; ++frame) step(*next, 2);
        for (const netplay_packet& late : each.goodbye_first ? std::vector{goodbye, ordinary}
                                                             : std::vector{ordinary, goodbye})
            queue(late);
        EXPECT_FALSE(next->receive_netplay_packets());
        if (!each.peer_heard_first) {
            // The peer's link opens a moment later: until then nothing is heard and no frame is merged.
            for (int frame = 0; frame < 4; ++frame) {
                cabinet_input_state own;
                input_controller::exchange_netplay_inputs(*next, own);
            }
            EXPECT_FALSE(netplay_peer_connected());
            EXPECT_EQ(netplay_frame(), 0u);
        }
        for (int frame = 0; frame < 6; ++frame) EXPECT_NE(step(*next, 2).p2_x, 0x99);
        EXPECT_FALSE(netplay_peer_lost());
        EXPECT_TRUE(netplay_peer_connected());
        EXPECT_EQ(netplay_frame(), each.peer_heard_first ? 9u : 6u);
        next->close_netplay_link();
    }
}

TEST_F(NetplayExchange, DifferentOperatorDataIsADesyncAtOnce)
{
    auto c = open(2, true);
    netplay_record_frame_hash(0, 0x1111);
    step(*c, 1);
    testing::internal::CaptureStderr();
    step(*c, 1, {}, {}, [](netplay_packet& p) { p.frame_hash = 0x2222; });
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("Netplay: the two machines have different operator data for this game."));
    EXPECT_THAT(out, HasSubstr("Netplay desync at frame 1 after 1 disagreements: local 0000000000001111 peer "
                               "0000000000002222\n"));
    EXPECT_LT(out.find("operator data"), out.find("Netplay desync"));
    EXPECT_EQ(netplay_desync_frame(), 1u);
}

TEST_F(NetplayExchange, TwelfthDifferingPictureHashInARowDeclaresTheDesync)
{
    auto c = open(1, true);
    // The local picture hash of every frame; the peer reports another one for each.
    const auto differing = [](netplay_packet& p) {
        netplay_record_frame_hash(p.check_frame, 1000 + p.check_frame);
        p.frame_hash = 5000 + p.check_frame;
        p.merged_hash = netplay_merged_hash(p.check_frame);
    };
    step(*c, 2);
    step(*c, 2);  // past frame 0, whose hash is the operator data
    testing::internal::CaptureStderr();
    for (int i = 0; i < 11; ++i) step(*c, 2, {}, {}, differing);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(out, "Netplay: merged input AGREES at frame "), 11u);
    EXPECT_THAT(out, HasSubstr("- the emulation drifted\n"));
    EXPECT_THAT(out, Not(HasSubstr("Netplay desync")));
    EXPECT_EQ(netplay_desync_frame(), 0u);

    testing::internal::CaptureStderr();
    const uint32_t twelfth = netplay_frame() - 1;
    step(*c, 2, {}, {}, [&](netplay_packet& p) {
        differing(p);
        p.merged_hash ^= 1;
    });
    out = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("Netplay: merged input DIFFERS at frame " + std::to_string(twelfth)));
    EXPECT_THAT(out, HasSubstr("- the link fed the boards differently\n"));
    EXPECT_THAT(out, HasSubstr("Netplay desync at frame " + std::to_string(twelfth) + " after 12 disagreements"));
    EXPECT_EQ(netplay_desync_frame(), twelfth);

    step(*c, 2, {}, {}, [](netplay_packet& p) {
        netplay_record_frame_hash(p.check_frame, 77);
        p.frame_hash = 77;
    });
    EXPECT_EQ(netplay_desync_frame(), 0u);
}

TEST_F(NetplayExchange, MergedInputHashIsTheGamesHashOfTheMergedRecord)
{
    auto c = open(1, true);
    cabinet_input_state peer;
    peer.p1_y = 3;
    for (int i = 0; i < 4; ++i) step(*c, 2, {}, peer);
    const netplay_record merged = bytes_of(c->state);
    EXPECT_EQ(record_of(merged).p2_y, 3);
    EXPECT_EQ(netplay_merged_hash(3), games_hash(merged.data(), merged.size()));
    // The next packet carries it as the check of frame 3.
    step(*c, 2);
    EXPECT_EQ(sent.back().check_frame, 3u);
    EXPECT_EQ(sent.back().merged_hash, games_hash(merged.data(), merged.size()));
}

TEST_F(NetplayExchange, ActivePlayerComesFromTheHostOnly)
{
    netplay_set_active_player(5);
    EXPECT_EQ(netplay_active_player(), 0);
    auto c = open(2, true);
    for (const auto& [from, value, expected] : {std::tuple{1, 2, 2}, {1, 3, 0}, {1, 1, 1}, {3, 2, 1}}) {
        netplay_packet p = peer_packet(static_cast<uint8_t>(from), netplay_frame() + 3);
        p.active_player = static_cast<uint8_t>(value);
        queue(p);
        c->receive_netplay_packets();
        EXPECT_EQ(netplay_active_player(), expected) << from << " " << value;
    }
}

TEST_F(NetplayExchange, FrameCheckWhileHeldKeepsTheLinkAlive)
{
    auto c = open(1, true);
    netplay_end_frame();  // not heard yet: the check only sends
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_FALSE(netplay_peer_connected());
    queue(peer_packet(2, 3));
    netplay_end_frame();
    EXPECT_TRUE(netplay_peer_connected());
    for (int i = 0; i < 179; ++i) netplay_end_frame();
    EXPECT_FALSE(netplay_peer_lost());
    netplay_end_frame();
    EXPECT_TRUE(netplay_peer_lost());
    EXPECT_FALSE(netplay_peer_connected());
}

TEST_F(NetplayExchange, APartnerStandingAtAFrameGetsEveryRecordFromItsFrameUpToTheNewest)
{
    auto c = open(1, true);
    std::map<uint32_t, netplay_record> first_sent;
    for (uint8_t frame = 0; frame < 10; ++frame) {
        cabinet_input_state mine;
        mine.p1_y = static_cast<uint8_t>(frame + 1);
        step(*c, 2, mine);
    }
    for (const netplay_packet& each : sent) first_sent.emplace(each.frame, each.record);
    ASSERT_EQ(netplay_frame(), 10u);
    ASSERT_EQ(sent.back().frame, 12u);

    // Its last packet again: the partner still stands at frame 9 (check frame 8), its newest record 12.
    sent.clear();
    netplay_packet standing = peer_packet(2, 12);
    standing.check_frame = 8;
    queue(standing);
    EXPECT_TRUE(c->receive_netplay_packets());
    std::vector<uint32_t> frames;
    for (const netplay_packet& each : sent) {
        frames.push_back(each.frame);
        EXPECT_EQ(each.record, first_sent[each.frame]) << "frame " << each.frame;
        EXPECT_EQ(each.check_frame, 9u);
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{9, 10, 11, 12}));

    // A partner that moves on is not standing: its packet brings nothing back.
    sent.clear();
    step(*c, 2);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(NetplayExchange, AWaitKeepsTheLinkAliveWithPacedResendsAndTheNextLinkIsNotHeld)
{
    auto c = open(1, true);
    for (int frame = 0; frame < 5; ++frame) step(*c, 2);  // the peer's records reach frame 7
    std::map<uint32_t, netplay_record> first_sent;
    for (const netplay_packet& each : sent) first_sent.emplace(each.frame, each.record);
    sent.clear();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 5; frame < 9 && !netplay_peer_lost(); ++frame) {
        cabinet_input_state own;
        own.p1_x = static_cast<uint8_t>(frame);
        input_controller::exchange_netplay_inputs(*c, own);
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(netplay_frame(), 8u);
    EXPECT_TRUE(netplay_peer_lost());
    EXPECT_TRUE(netplay_stalled());
    EXPECT_GE(waited, 1.0);

    ASSERT_GT(sent.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) first_sent.emplace(sent[i].frame, sent[i].record);  // frames 8 to 11
    // While it waited at frame 8, every record from the partner's frame 4 up to the newest, 11, went
    // out again as first sent, a round at a time and at most one round in 24 ms.
    std::map<uint32_t, int> resent;
    for (std::size_t i = 4; i < sent.size(); ++i) {
        ++resent[sent[i].frame];
        EXPECT_EQ(sent[i].record, first_sent[sent[i].frame]) << "frame " << sent[i].frame;
    }
    for (uint32_t frame = 4; frame <= 11; ++frame) EXPECT_GE(resent[frame], 1) << frame;
    EXPECT_EQ(resent.begin()->first, 4u);
    EXPECT_EQ(resent.rbegin()->first, 11u);
    EXPECT_LE(resent[11], static_cast<int>(waited / 0.024) + 1);
    EXPECT_GE(resent[11], 2);

    // The give-up held this game; the next link starts unheld.
    c->close_netplay_link();
    peer_nonce = fresh_nonce();
    peer_seq = 0;
    auto next = open(1, true);
    EXPECT_FALSE(netplay_stalled());
    for (int frame = 0; frame < 4; ++frame) step(*next, 2);
    EXPECT_EQ(netplay_frame(), 4u);
    EXPECT_FALSE(netplay_peer_lost());
}

// Stands in for the lobby thread: it reads its socket to the end every millisecond, handing on what came in
// and counting the read, except while it is kept in one read (off the processor) by `hold`.
class lobby_thread_stand_in {
public:
    lobby_thread_stand_in()
        : worker_([this] {
              while (!stop_) {
                  if (std::chrono::steady_clock::now() >= held_until()) {
                      std::vector<std::vector<uint8_t>> arrived;
                      {
                          std::lock_guard hold(lock_);
                          arrived.swap(socket_);
                      }
                      for (const auto& bytes : arrived) netplay_queue_packet(bytes.data(), bytes.size());
                      netplay_note_socket_read();
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~lobby_thread_stand_in()
    {
        stop_ = true;
        worker_.join();
    }
    // From now on for `time`, no read ends; `packet` is already in the socket.
    void hold(std::chrono::milliseconds time, const netplay_packet& packet)
    {
        std::lock_guard hold(lock_);
        held_until_ = std::chrono::steady_clock::now() + time;
        const auto bytes = encode_netplay_packet(packet);
        socket_.emplace_back(bytes.begin(), bytes.end());
    }

private:
    std::chrono::steady_clock::time_point held_until()
    {
        std::lock_guard hold(lock_);
        return held_until_;
    }
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> socket_;
    std::chrono::steady_clock::time_point held_until_{};
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

TEST_F(NetplayExchange, ARecordALobbyThreadIsSlowToReadIsWaitedForAndASilentPartnerIsGivenUpAfterASecond)
{
    auto c = open(1, true);
    play_the_peers_records_up(*c);
    ASSERT_EQ(netplay_frame(), 8u);
    lobby_thread_stand_in lobby;
    testing::internal::CaptureStderr();

    // The record of frame 8 is in the socket, but the lobby thread ends no read for 2 s: the wait passes its second
    // and holds on until the thread has read the socket, and the game goes on.
    lobby.hold(std::chrono::milliseconds(2000), peer_packet(2, 8));
    cabinet_input_state own;
    input_controller::exchange_netplay_inputs(*c, own);
    EXPECT_EQ(netplay_frame(), 9u);
    EXPECT_FALSE(netplay_peer_lost());

    // Nothing comes for frame 9 while the thread reads on: given up after a second of waiting, not at the 3 s.
    input_controller::exchange_netplay_inputs(*c, own);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(netplay_frame(), 9u);
    EXPECT_TRUE(netplay_peer_lost());
    std::smatch waited;
    ASSERT_TRUE(std::regex_search(said, waited, std::regex("the partner sent nothing for frame 9 in ([0-9.]+) s of waiting")))
        << said;
    EXPECT_GE(std::stod(waited[1]), 1.0);
    EXPECT_LT(std::stod(waited[1]), 2.0);
    EXPECT_THAT(said, Not(HasSubstr("Netplay: no input for frame")));
}

TEST_F(NetplayExchange, APartnerWhosePacketsKeepComingIsWaitedForAndGivenUpASecondAfterItFallsSilent)
{
    auto c = open(1, true);
    play_the_peers_records_up(*c);
    ASSERT_EQ(netplay_frame(), 8u);
    // The partner stands at its frame 5, waiting on this side, and says so every 24 ms, as a partner does whose lobby
    // thread is kept off the processor with this side's records unread; then it plays on (or falls silent).
    const auto stand = [this](std::chrono::milliseconds time, bool then_record) {
        return std::thread([this, time, then_record] {
            const auto end = std::chrono::steady_clock::now() + time;
            while (std::chrono::steady_clock::now() < end) {
                netplay_packet standing = peer_packet(2, 7);
                standing.check_frame = 4;
                queue(standing);
                std::this_thread::sleep_for(std::chrono::milliseconds(24));
            }
            if (then_record) queue(peer_packet(2, 8));
        });
    };
    lobby_thread_stand_in lobby;  // reads on throughout
    testing::internal::CaptureStderr();
    std::thread partner = stand(std::chrono::milliseconds(1600), true);
    cabinet_input_state own;
    input_controller::exchange_netplay_inputs(*c, own);
    partner.join();
    EXPECT_EQ(netplay_frame(), 9u);
    EXPECT_FALSE(netplay_peer_lost());

    // Standing for half a second, then nothing: given up a second after its last packet, before the 3 s line.
    const auto start = std::chrono::steady_clock::now();
    partner = stand(std::chrono::milliseconds(500), false);
    input_controller::exchange_netplay_inputs(*c, own);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    partner.join();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(netplay_frame(), 9u);
    EXPECT_TRUE(netplay_peer_lost());
    EXPECT_THAT(said, HasSubstr("the partner sent nothing for frame 9"));
    EXPECT_THAT(said, Not(HasSubstr("the partner sent nothing for frame 8")));
    EXPECT_THAT(said, Not(HasSubstr("Netplay: no input for frame")));
    EXPECT_GE(took, 1.4);  // its last packet came at 0.48 s or later
}

} // namespace
