// The lobby against scripted peers on 127.0.0.1 with network play off: every other machine is a
// seeded remote peer and every lobby listens on a private port, so nothing is broadcast, nothing else
// reaches them and the tests may run side by side.
#include "net/multiplayer_lobby.h"
#include "net/netplay_link.h"

#include "lobby_test_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>

namespace {

using namespace lobby_kit;
using testing::HasSubstr;

std::optional<lobby_peer> find_peer(const multiplayer_lobby& lobby, uint64_t id)
{
    for (const lobby_peer& each : lobby.peers())
        if (each.id == id) return each;
    return std::nullopt;
}

// A lobby whose remote peers are the given raw sockets; `port` is where the lobby listens.
struct seeded_lobby {
    std::unique_ptr<multiplayer_lobby> lobby;
    uint16_t port = 0;

    explicit seeded_lobby(const std::vector<const raw_peer*>& raws, lobby_console console = {})
        : lobby(std::make_unique<multiplayer_lobby>(std::move(console), private_port))
    {
        std::vector<multiplayer_lobby::endpoint> remote;
        for (const raw_peer* raw : raws) remote.emplace_back(loopback(), raw->port());
        lobby->set_remote_peers(remote);
        port = raws.front()->wait_for_lobby();
        lobby_ids::note(port, lobby->peer_id());
    }
    // With network play on, in a private network of the test's own: the raw sockets are machines of its LAN, which it
    // keeps only as long as it keeps LAN machines, not remote peers.
    struct on_lan_t {};
    static constexpr on_lan_t on_lan{};
    explicit seeded_lobby(on_lan_t) : lobby(std::make_unique<multiplayer_lobby>(lobby_console{}, private_port))
    {
        lobby->set_network_play(true);
        if (eventually([&] { return lobby->bound_port() != 0; }, a_minute_ms)) port = lobby->bound_port();
        lobby_ids::note(port, lobby->peer_id());
    }
};

// Keeps announcing `fields` from `raw` until `done`, so the ids stay alive while a test waits.
bool announce_until(const raw_peer& raw, uint16_t port, const std::vector<announce_fields>& fields,
                    const std::function<bool()>& done, int timeout_ms = a_minute_ms)
{
    return eventually(
        [&] {
            for (const announce_fields& f : fields) raw.send(announce(f), port);
            return done();
        },
        timeout_ms);
}

// Returns once the lobby has handled what reached it before the call: two of its announces have come to `raw` since
// (the second from a later pass of its thread than any under way at the call).
bool lobby_passed(const raw_peer& raw, uint16_t port)
{
    while (raw.receive(0)) {
    }
    int rounds = 0;
    return eventually([&] {
        while (const auto got = raw.receive(0))
            if (got->is("WAL1") && got->port == port) ++rounds;
        return rounds >= 2;
    }, a_minute_ms);
}

TEST(LobbyIdentity, MachineNameFromTheVariableCutTo23ElseTheComputerName)
{
    {
        scoped_env env("VELK_MACHINE_NAME", "abcdefghijklmnopqrstuvwxyz1234");
        multiplayer_lobby lobby{{}, private_port};
        EXPECT_EQ(lobby.machine_name(), "abcdefghijklmnopqrstuvw");
        EXPECT_NE(lobby.peer_id(), 0u);
    }
    scoped_env env("VELK_MACHINE_NAME", nullptr);
    multiplayer_lobby lobby{{}, private_port};
    const std::string host = net::host_name();
    EXPECT_EQ(lobby.machine_name(), host.empty() ? "this machine" : host);
}

// A name that does not fit ends before the character that would be cut: no broken letter on any screen.
TEST(LobbyIdentity, MachineNameIsCutAtACharacterBoundary)
{
    struct row {
        const char* name;
        const char* kept;
    } rows[] = {
        {"ABCDEFGHIJKLMNOPQRSTUV\xC3\x89", "ABCDEFGHIJKLMNOPQRSTUV"},              // 24 bytes, the last a two-byte letter
        {"ABCDEFGHIJKLMNOPQRSTU\xC3\x89X", "ABCDEFGHIJKLMNOPQRSTU\xC3\x89"},      // the letter fits whole
        {"ABCDEFGHIJKLMNOPQRSTU\xE2\x82\xAC", "ABCDEFGHIJKLMNOPQRSTU"},            // a three-byte sign across the end
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
    };
    for (const row& r : rows) {
        scoped_env env("VELK_MACHINE_NAME", r.name);
        multiplayer_lobby lobby{multiplayer_lobby::without_thread};
        EXPECT_EQ(lobby.machine_name(), r.kept) << r.name;
    }
}

TEST(LobbyStart, SeedsValidRemotePeersFromTheVariable)
{
    scoped_env env("VELK_REMOTE_PEER", "127.0.0.1:9,word,127.0.0.1:0");  // 9: nothing here listens
    testing::internal::CaptureStdout();
    {
        multiplayer_lobby lobby{{}, private_port};
        ASSERT_TRUE(eventually([&] { return lobby.remote_peer_count() == 1; }, a_minute_ms));
    }
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Lobby seeded with 1 remote peer(s) from VELK_REMOTE_PEER\n"));
}

TEST(LobbyPeers, AnnouncedFieldsAreRecordedWithCapsOnWireValues)
{
    raw_peer raw;
    seeded_lobby s({&raw});
    ASSERT_NE(s.port, 0);
    announce_fields f{.id = 4242, .player = 9, .invite = 0, .games = 0x5, .ready = 7,
                      .name = "abcdefghijklmnopqrstuvwxyz"};
    ASSERT_TRUE(announce_until(raw, s.port, {f}, [&] { return find_peer(*s.lobby, 4242).has_value(); }));
    const lobby_peer peer = *find_peer(*s.lobby, 4242);
    EXPECT_EQ(peer.address_text, "127.0.0.1");
    EXPECT_EQ(peer.port, raw.port());
    EXPECT_EQ(peer.name, "abcdefghijklmnopqrstuvw");
    EXPECT_EQ(peer.player_number, 0);  // byte 5 above 8 reads 0
    EXPECT_EQ(peer.ready, 0);
    EXPECT_EQ(peer.installed_games, 0x5u);
    EXPECT_TRUE(s.lobby->found_machines());
    // An announce under the lobby's own id is never a peer.
    raw.send(announce({.id = s.lobby->peer_id(), .name = "me"}), s.port);
    // Nor is another lobby on this machine announcing to the shared discovery port.
    raw_peer other;
    for (int i = 0; i < 5; ++i) {
        other.send(announce({.id = 5150}), lobby_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.lobby->peers().size(), 1u);
}

TEST(LobbyPeers, AMachineWhoseDataKeepsComingStaysListedThoughItsAnnouncesStop)
{
    ENTER_PRIVATE_NETWORK();
    raw_peer raw;
    multiplayer_lobby lobby{{}, private_port};
    lobby.set_network_play(true);
    std::atomic<int> handled{0};
    lobby.set_message_handler([&handled](const void*, std::size_t) { ++handled; });
    ASSERT_TRUE(eventually([&] { return lobby.bound_port() != 0; }, a_minute_ms));
    lobby_ids::note(lobby.bound_port(), lobby.peer_id());  // its copies for the lobby carry its token for it
    ASSERT_TRUE(announce_until(raw, lobby.bound_port(), {{.id = 4343}}, [&] { return find_peer(lobby, 4343).has_value(); }));

    // Its lobby thread announces no more for 2.5 s, well past the 1.5 s of silence, while its game sends on.
    const std::vector<uint8_t> payload(4, 0x44);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end) {
        raw.send(data_datagram(4343, payload, 4), lobby.bound_port());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(find_peer(lobby, 4343).has_value());
    const int before = handled;
    raw.send(data_datagram(4343, payload, 4), lobby.bound_port());
    EXPECT_TRUE(eventually([&] { return handled > before; }, a_minute_ms));

    // Silent altogether, it goes as any silent machine does.
    EXPECT_TRUE(eventually([&] { return !find_peer(lobby, 4343).has_value(); }, a_minute_ms));
}

// What a waiting screen shows of a machine's silence is the silence the lobby's keep counts: small while it
// announces, growing once it stops, until the keep runs out and it goes.
TEST(LobbyPeers, EachMachinesSilenceIsTheOneItsKeepCounts)
{
    ENTER_PRIVATE_NETWORK();
    raw_peer raw;
    multiplayer_lobby lobby{{}, private_port};
    lobby.set_network_play(true);
    ASSERT_TRUE(eventually([&] { return lobby.bound_port() != 0; }, a_minute_ms));
    ASSERT_TRUE(announce_until(raw, lobby.bound_port(), {{.id = 4545}}, [&] { return find_peer(lobby, 4545).has_value(); }));
    int heard_silence = 0;
    for (int i = 0; i < 20; ++i) {
        raw.send(announce({.id = 4545}), lobby.bound_port());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (const auto peer = find_peer(lobby, 4545)) heard_silence = std::max(heard_silence, peer->silent_ms);
    }
    EXPECT_LT(heard_silence, 1000) << "a machine that announces is no silent one";

    int last = -1;
    bool counted_up = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(a_minute_ms);
    while (const auto peer = find_peer(lobby, 4545)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "a silent machine goes";
        counted_up = counted_up && peer->silent_ms >= last;
        last = peer->silent_ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(counted_up);
    EXPECT_GE(last, 500) << "its silence was shown as it grew";
}

TEST(LobbyPeers, AnnouncesFromAnAddressNotSeededAreIgnoredWhileNetworkPlayIsOff)
{
    raw_peer raw;
    multiplayer_lobby lobby{{}, private_port};
    lobby.set_remote_peers({{net::parse_ipv4("10.255.0.1").value(), 40000}});
    // Reach the lobby on the port it took.
    ASSERT_TRUE(eventually([&] { return lobby.bound_port() != 0; }, a_minute_ms));
    raw.send(announce({.id = 77}), lobby.bound_port());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(find_peer(lobby, 77));
}

TEST(LobbyWithoutThread, ReceiveDispatchesOnTheCallersThreadAndOpensNoSocket)
{
    multiplayer_lobby lobby{multiplayer_lobby::without_thread};
    const uint32_t other = net::parse_ipv4("10.1.2.3").value();
    lobby.set_remote_peers({{loopback(), 40001}});
    const uint64_t token = lobby.token_for(4242, loopback(), 40001);
    const auto hello = [&](uint64_t echo) {
        return announce({.id = 4242, .games = 0x5, .name = "ann", .to = lobby.peer_id(), .echo = echo});
    };
    lobby.receive(hello(lobby.token_for(4242, other, 40001)).data(), announce_size, other, 40001);  // not seeded
    EXPECT_TRUE(lobby.peers().empty());
    // Listed once it carries back the token this lobby sent to its address: without it, never.
    for (int i = 0; i < 3; ++i) lobby.receive(hello(0x5eed).data(), announce_size, loopback(), 40001);
    EXPECT_TRUE(lobby.peers().empty());
    lobby.receive(hello(token).data(), announce_size, loopback(), 40001);
    ASSERT_EQ(lobby.peers().size(), 1u);
    EXPECT_EQ(lobby.peers()[0].name, "ann");
    // Lines count only from the recorded sender's address and port, and with the token.
    const std::vector<uint8_t> lines = lines_datagram(4242, 0, "a\nb\n", token);
    lobby.receive(lines.data(), lines.size(), loopback(), 40002);
    EXPECT_TRUE(lobby.peer_log_lines(4242).empty());
    lobby.receive(lines.data(), lines.size(), loopback(), 40001);
    EXPECT_EQ(lobby.peer_log_lines(4242), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lobby.bound_port(), 0);
}

// A machine of another version (the 88-byte record of version 2, or a record of any other version) is not listed,
// but the lobby says one is there; with network play off, only a seeded remote peer's counts.
TEST(LobbyWithoutThread, AnAnnounceOfAnotherVersionIsNotListedButHeard)
{
    const std::vector<uint8_t> ours = announce({.id = 4242, .name = "new", .addressed = false});
    std::vector<uint8_t> older(ours.begin(), ours.begin() + 88);
    older[4] = 2;
    std::vector<uint8_t> other = ours;
    ++other[4];
    for (const auto& [what, bytes] : {std::pair{"the older record", older}, std::pair{"another version", other}}) {
        SCOPED_TRACE(what);
        multiplayer_lobby lobby{multiplayer_lobby::without_thread};
        lobby.receive(bytes.data(), bytes.size(), net::parse_ipv4("10.1.2.3").value(), lobby_port);
        EXPECT_FALSE(lobby.other_version_heard()) << "network play is off";
        lobby.set_remote_peers({{loopback(), 40001}});
        lobby.receive(bytes.data(), bytes.size(), loopback(), 40001);
        EXPECT_TRUE(lobby.other_version_heard());
        EXPECT_TRUE(lobby.peers().empty());
    }
    multiplayer_lobby lobby{multiplayer_lobby::without_thread};
    lobby.set_network_play(true);
    const uint32_t sender = net::parse_ipv4("10.1.2.3").value();
    const std::vector<uint8_t> proven = announce(
        {.id = 4242, .name = "new", .to = lobby.peer_id(), .echo = lobby.token_for(4242, sender, lobby_port)});
    lobby.receive(proven.data(), proven.size(), sender, lobby_port);
    EXPECT_EQ(lobby.peers().size(), 1u);
    EXPECT_FALSE(lobby.other_version_heard()) << "a record of this version";
    lobby.receive(older.data(), older.size(), net::parse_ipv4("10.1.2.4").value(), lobby_port);
    EXPECT_TRUE(lobby.other_version_heard());
    EXPECT_EQ(lobby.peers().size(), 1u);
}

TEST(LobbyWithoutThread, ALobbyWithItsThreadLeavesReceiveAlone)
{
    multiplayer_lobby lobby{{}, private_port};
    lobby.set_remote_peers({{loopback(), 40001}});
    const std::vector<uint8_t> hello = announce({.id = 4242});
    lobby.receive(hello.data(), hello.size(), loopback(), 40001);
    EXPECT_TRUE(lobby.peers().empty());
}

// The last announce each raw peer got within 250 ms, by id.
std::map<uint64_t, datagram> last_announces(const std::vector<const raw_peer*>& raws, const uint64_t* ids)
{
    std::map<uint64_t, datagram> last;
    for (std::size_t i = 0; i < raws.size(); ++i)
        for (datagram& got : raws[i]->collect(250))
            if (got.is("WAL1") && got.bytes.size() == announce_size) last[ids[i]] = std::move(got);
    return last;
}

// Before a choice every machine that accepts has a place (up to eight), so the host counts them all; the
// choice keeps the places of its count, in ascending id, and tells the others they are not asked any more.
TEST(LobbyHost, NumbersEveryAcceptedGuestBeforeAChoiceAndKeepsThePlacesOfTheChosenCount)
{
    raw_peer a, b, c, d;
    const std::vector<const raw_peer*> raws = {&a, &b, &c, &d};
    const uint64_t ids[] = {50, 7, 900, 12};
    seeded_lobby s(raws);
    auto send_all = [&](uint8_t invite) {
        for (int i = 0; i < 4; ++i) raws[i]->send(announce({.id = ids[i], .invite = invite}), s.port);
    };
    ASSERT_TRUE(eventually([&] { send_all(0); return s.lobby->peers().size() == 4; }, a_minute_ms));
    s.lobby->invite_all();
    ASSERT_TRUE(s.lobby->is_host());
    ASSERT_TRUE(eventually([&] { send_all(2); return s.lobby->machine_count() == 5; }, a_minute_ms))
        << s.lobby->machine_count();
    EXPECT_EQ(s.lobby->player_number(), 1u);
    std::map<uint64_t, int> byte7;
    for (const auto& [id, got] : last_announces(raws, ids)) {
        byte7[id] = got.bytes[7];
        EXPECT_EQ(got.bytes[6], 1) << id;  // each is invited
        EXPECT_EQ(got.bytes[28], 5) << id;
    }
    EXPECT_EQ(byte7, (std::map<uint64_t, int>{{7, 2}, {12, 3}, {50, 4}, {900, 5}}));
    EXPECT_EQ(s.lobby->expected_count(), 0);

    s.lobby->choose_game("ridgerac", 3);
    ASSERT_TRUE(eventually([&] { send_all(2); return s.lobby->machine_count() == 3; }, a_minute_ms));
    byte7.clear();
    std::map<uint64_t, int> byte6;
    for (const auto& [id, got] : last_announces(raws, ids)) {
        byte7[id] = got.bytes[7];
        byte6[id] = got.bytes[6];
        EXPECT_EQ(got.bytes[28], 3) << id;
        EXPECT_NE(get_le(&got.bytes[24], 4), 0u) << id;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got.bytes[32])), "ridgerac") << id;
    }
    EXPECT_EQ(byte7, (std::map<uint64_t, int>{{7, 2}, {12, 3}, {50, 0}, {900, 0}}));
    EXPECT_EQ(byte6, (std::map<uint64_t, int>{{7, 1}, {12, 1}, {50, 0}, {900, 0}}));
    EXPECT_EQ(find_peer(*s.lobby, 7)->player_number, 2);
    EXPECT_EQ(find_peer(*s.lobby, 900)->player_number, 0);
    EXPECT_EQ(s.lobby->machine_count(), 3u);
    EXPECT_EQ(s.lobby->expected_count(), 3);
    EXPECT_FALSE(s.lobby->cabinet_left_game());
    EXPECT_EQ(s.lobby->session_port_base(), 36000 + 8 * (s.lobby->peer_id() % 3000));
}

// The count a choice starts with is what the host expects back during the game, in a session of any size:
// a guest of the game that goes silent is seen leaving; one left out of it is not missed.
TEST(LobbyHost, ExpectsTheMachinesOfTheChosenGameAndSeesADeadOneLeave)
{
    struct choice {
        int count;
        uint32_t expected;
    };
    for (const choice& each : {choice{2, 2}, choice{8, 4}}) {
        SCOPED_TRACE(each.count);
        raw_peer a, b, c;
        const std::vector<const raw_peer*> raws = {&a, &b, &c};
        const uint64_t ids[] = {70, 80, 90};
        seeded_lobby s(raws);
        // Ids 80 and 90 keep answering; id 70, with the first place, stops once the game is chosen.
        std::atomic<bool> chosen{false};
        auto send_all = [&](uint8_t invite) {
            for (int i = 0; i < 3; ++i)
                if (i != 0 || !chosen) raws[i]->send(announce({.id = ids[i], .invite = invite}), s.port);
        };
        ASSERT_TRUE(eventually([&] { send_all(0); return s.lobby->peers().size() == 3; }, a_minute_ms));
        s.lobby->invite_all();
        ASSERT_TRUE(eventually([&] { send_all(2); return s.lobby->machine_count() == 4; }, a_minute_ms));
        s.lobby->choose_game("ridgerac", each.count);
        chosen = true;
        ASSERT_TRUE(eventually([&] { send_all(2); return s.lobby->machine_count() == std::min(each.expected, 4u); },
                               a_minute_ms));
        EXPECT_EQ(s.lobby->expected_count(), static_cast<int32_t>(each.expected));
        EXPECT_FALSE(s.lobby->cabinet_left_game());
        // A machine of the game is kept for seconds of silence (it may be loading), then dropped.
        EXPECT_TRUE(eventually([&] { send_all(2); return s.lobby->cabinet_left_game(); }, a_minute_ms))
            << "machines " << s.lobby->machine_count() << " expected " << s.lobby->expected_count();
    }
}

// A game chosen for more machines than have accepted keeps its places open: a machine that accepts later takes
// the next one, and the machines already placed keep theirs (a lower id does not push them along).
TEST(LobbyHost, AMachineAcceptingAfterTheChoiceTakesTheNextPlace)
{
    raw_peer a, b, c;
    const std::vector<const raw_peer*> raws = {&a, &b, &c};
    const uint64_t ids[] = {50, 900, 7};
    seeded_lobby s(raws);
    std::atomic<bool> late_accepts{false};
    auto send_all = [&] {
        for (int i = 0; i < 3; ++i)
            raws[i]->send(announce({.id = ids[i], .invite = uint8_t(i < 2 || late_accepts ? 2 : 0)}), s.port);
    };
    ASSERT_TRUE(eventually([&] { send_all(); return s.lobby->peers().size() == 3; }, a_minute_ms));
    s.lobby->invite_all();
    ASSERT_TRUE(eventually([&] { send_all(); return s.lobby->machine_count() == 3; }, a_minute_ms));
    s.lobby->choose_game("ridgerac", 4);
    late_accepts = true;
    ASSERT_TRUE(eventually([&] { send_all(); return s.lobby->machine_count() == 4; }, a_minute_ms));
    std::map<uint64_t, int> byte7;
    for (const auto& [id, got] : last_announces(raws, ids)) byte7[id] = got.bytes[7];
    EXPECT_EQ(byte7, (std::map<uint64_t, int>{{50, 2}, {900, 3}, {7, 4}}));
    EXPECT_EQ(s.lobby->expected_count(), 4);
}

TEST(LobbyHost, EveryInvitedMachineDecliningEndsTheSession)
{
    raw_peer raw;
    seeded_lobby s({&raw});
    ASSERT_TRUE(announce_until(raw, s.port, {{.id = 31}}, [&] { return !s.lobby->peers().empty(); }));
    s.lobby->invite(31);
    ASSERT_TRUE(announce_until(raw, s.port, {{.id = 31, .invite = 3}}, [&] { return s.lobby->session_ended(); }));
    EXPECT_FALSE(s.lobby->is_host());
    s.lobby->choose_game("ridgerac", 2);  // no longer hosting: nothing changes
    EXPECT_FALSE(s.lobby->cabinet_left_game());
}

// An accepted guest that stands still (a busy cabinet's load, a swap) keeps its place through seconds of silence: the
// count stays. Silent past the keep, it is dropped, and once back it is told so in the copies made for it until it
// says it follows this host no more.
TEST(LobbyHost, KeepsAnAcceptedGuestThroughSecondsOfSilenceAndTellsOneDroppedWhyOnceBack)
{
    ENTER_PRIVATE_NETWORK();
    raw_peer guest;
    seeded_lobby s(seeded_lobby::on_lan);
    ASSERT_NE(s.port, 0);
    ASSERT_TRUE(announce_until(guest, s.port, {{.id = 31}}, [&] { return find_peer(*s.lobby, 31).has_value(); }));
    s.lobby->invite(31);
    ASSERT_TRUE(
        announce_until(guest, s.port, {{.id = 31, .invite = 2}}, [&] { return s.lobby->machine_count() == 2; }));
    const auto silent_from = std::chrono::steady_clock::now();
    bool kept = true;
    while (kept && std::chrono::steady_clock::now() - silent_from < std::chrono::seconds(3)) {
        kept = s.lobby->machine_count() == 2 && find_peer(*s.lobby, 31) && find_peer(*s.lobby, 31)->player_number == 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(kept) << "dropped after "
                      << std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_from).count() << " s";
    ASSERT_TRUE(eventually([&] { return s.lobby->peers().empty(); }, a_minute_ms));
    const double dropped_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_from).count();
    std::printf("The silent accepted guest was dropped after %.2f s\n", dropped_after);
    EXPECT_GE(dropped_after, lobby_session_keep_ms / 1000.0);
    EXPECT_EQ(s.lobby->machine_count(), 0u);

    // Back, it still says it follows this host: the copies for it take its place back and say it went unheard.
    const auto last_copy = [&](const announce_fields& says) {
        std::optional<datagram> last;
        for (int i = 0; i < 10; ++i) {
            guest.send(announce(says), s.port);
            for (datagram& got : guest.collect(30))
                if (got.is("WAL1") && got.port == s.port) last = std::move(got);
        }
        return last;
    };
    const auto back = last_copy({.id = 31, .invite = 2});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes[30], 1);
    EXPECT_EQ(back->bytes[6], 0);
    EXPECT_EQ(back->bytes[7], 0);
    EXPECT_EQ(back->bytes[31], 1);
    EXPECT_EQ(s.lobby->machine_count(), 0u);  // never numbered again without being asked
    const auto out = last_copy({.id = 31});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes[31], 0);
}

// A machine of the chosen game that cannot start it says why: the host has it at once, with the machine's place and
// name and the reason made safe to show. Word for another choice, from a machine without a place, from an address
// not recorded, or from the machine's own address without the token the host gave it (a third machine writing that
// address, in the older form without a token too) counts for nothing.
TEST(LobbyHost, HearsWhichMachineCouldNotStartTheGameAndWhy)
{
    raw_peer guest, stranger;
    seeded_lobby s({&guest, &stranger});
    ASSERT_TRUE(announce_until(guest, s.port, {{.id = 31, .name = "cab \\x1b" "2"}, {.id = 32}},
                               [&] { return s.lobby->peers().size() == 2; }));
    s.lobby->invite(31);
    ASSERT_TRUE(announce_until(guest, s.port, {{.id = 31, .invite = 2, .name = "cab \\x1b" "2"}, {.id = 32}},
                               [&] { return s.lobby->machine_count() == 2; }));
    EXPECT_FALSE(s.lobby->game_start_failure());  // no game chosen
    s.lobby->choose_game("galaxian", 2);
    uint32_t counter = 0;
    ASSERT_TRUE(eventually([&] {
        guest.send(announce({.id = 31, .invite = 2, .name = "cab \x1b" "2"}), s.port);
        for (const datagram& got : guest.collect(20))
            if (got.is("WAL1") && got.port == s.port && got.bytes[32] != 0) counter = get_le(&got.bytes[24], 4);
        return counter != 0;
    }, a_minute_ms));
    const std::string reason = "Galaxian ROM damaged: galmidw.u\n\x07second line\n";
    guest.send(start_failure_datagram(31, counter + 1, reason, 60), s.port);     // another choice
    guest.send(start_failure_datagram(32, counter, reason, 60), s.port);         // not placed in the game
    stranger.send(start_failure_datagram(31, counter, reason, 60), s.port);      // not its recorded address
    guest.send(start_failure_datagram(31, counter, reason, 60, 0x5eed), s.port);  // not the token it was given
    std::vector<uint8_t> older(280, 0);  // the form without a token
    std::memcpy(older.data(), "WAL5\x01", 5);
    put_le(&older[6], 60, 2);
    put_le(&older[8], 31, 8);
    put_le(&older[16], counter, 4);
    std::memcpy(&older[24], reason.data(), reason.size());
    guest.send(older, s.port);
    ASSERT_TRUE(lobby_passed(guest, s.port));
    EXPECT_FALSE(s.lobby->game_start_failure());
    guest.send(start_failure_datagram(31, counter, reason, 700), s.port);  // the length field is capped
    ASSERT_TRUE(eventually([&] { return s.lobby->game_start_failure().has_value(); }, a_minute_ms));
    const auto failure = *s.lobby->game_start_failure();
    EXPECT_EQ(failure.id, 31u);
    EXPECT_EQ(failure.player, 2);
    EXPECT_EQ(failure.machine, "cab ?2");
    EXPECT_EQ(failure.reason, "Galaxian ROM damaged: galmidw.u\n?second line");
    s.lobby->clear_game_choice();
    EXPECT_FALSE(s.lobby->game_start_failure());
}

// A scripted host (id 9001) inviting the lobby, numbering it 2 of 3 and choosing a game.
TEST(LobbyGuest, FollowsTheHostTakesItsNumberAndEachChoiceOnce)
{
    raw_peer host;
    seeded_lobby s({&host});
    announce_fields invite{.id = 9001, .invite = 1, .name = "host"};
    ASSERT_TRUE(announce_until(host, s.port, {invite}, [&] { return s.lobby->invitation().has_value(); }));
    EXPECT_EQ(s.lobby->invitation()->id, 9001u);
    EXPECT_EQ(s.lobby->session_port_base(), 36008);
    s.lobby->answer_invitation(true);
    EXPECT_FALSE(s.lobby->invitation());

    announce_fields chosen = invite;
    chosen.given = 2;
    chosen.count = 30;  // clamped to 8
    chosen.counter = 5;
    chosen.game = "ridgerac";
    ASSERT_TRUE(announce_until(host, s.port, {chosen}, [&] { return s.lobby->has_launch_game(); }));
    EXPECT_EQ(s.lobby->player_number(), 2u);
    EXPECT_EQ(s.lobby->machine_count(), 8u);
    EXPECT_EQ(s.lobby->take_launch_game(), "ridgerac");
    EXPECT_FALSE(s.lobby->take_launch_game());
    EXPECT_EQ(s.lobby->ready(), 1);
    EXPECT_FALSE(s.lobby->cabinet_left_game());
    // The same counter again is not a new choice; a number above 8 is no number.
    chosen.given = 9;
    for (int i = 0; i < 5; ++i) host.send(announce(chosen), s.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(s.lobby->has_launch_game());
    EXPECT_EQ(s.lobby->player_number(), 2u);
    // The host stops inviting: the session has gone for the guest.
    ASSERT_TRUE(announce_until(host, s.port, {{.id = 9001}}, [&] { return s.lobby->cabinet_left_game(); }));
}

// A guest that accepted (id 9001 numbered it 3 of 3) and is ready for the host's choice.
void accept_and_take_place(raw_peer& host, seeded_lobby& s, const announce_fields& invite)
{
    ASSERT_TRUE(announce_until(host, s.port, {invite}, [&] { return s.lobby->invitation().has_value(); }));
    s.lobby->answer_invitation(true);
    announce_fields numbered = invite;
    numbered.player = 1;
    numbered.given = 3;
    numbered.count = 3;
    ASSERT_TRUE(announce_until(host, s.port, {numbered}, [&] { return s.lobby->player_number() == 3; }));
    EXPECT_EQ(s.lobby->machine_count(), 3u);
}

// A guest numbered 3 of 3 whose host takes the place back, for every reason a host has: it withdrew, chose a game
// for two without it, dropped it unheard, or said no more. Each time the number and count are cleared, the guest is
// out of the session (a new invitation is offered again) and told why, once, naming the host.
TEST(LobbyGuest, APlaceTakenBackForAnyReasonIsClearedAndToldOnceWithWhy)
{
    using why = multiplayer_lobby::left_out_notice::reason;
    struct taking_back {
        const char* how;
        uint8_t count;  // byte 28: 0 once the host no longer hosts
        int32_t counter;
        std::string game;
        uint8_t released;
        why told;
    };
    for (const taking_back& each : {taking_back{"withdrawn", 0, 0, "", 0, why::host_withdrew},
                                    taking_back{"left out", 2, 5, "ridgerac", 0, why::no_place},
                                    taking_back{"dropped unheard", 3, 0, "", 1, why::host_gave_up},
                                    taking_back{"no more said", 3, 0, "", 0, why::place_taken_back}}) {
        SCOPED_TRACE(each.how);
        raw_peer host;
        seeded_lobby s({&host});
        const announce_fields invite{.id = 9001, .invite = 1, .name = "host"};
        accept_and_take_place(host, s, invite);
        if (HasFailure()) return;

        announce_fields taken = invite;
        taken.player = 1;
        taken.count = each.count;
        taken.counter = each.counter;
        taken.game = each.game;
        taken.invite = 0;
        taken.released = each.released;
        ASSERT_TRUE(announce_until(host, s.port, {taken}, [&] { return s.lobby->player_number() == 0; }));
        EXPECT_EQ(s.lobby->machine_count(), 0u);
        EXPECT_FALSE(s.lobby->has_launch_game());
        EXPECT_FALSE(s.lobby->cabinet_left_game());
        EXPECT_TRUE(s.lobby->left_out());
        const auto notice = s.lobby->take_left_out();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->why, each.told);
        EXPECT_EQ(notice->host, "host");
        EXPECT_EQ(notice->game, each.told == why::no_place ? "ridgerac" : "");
        EXPECT_EQ(notice->count, each.told == why::no_place ? 2u : 0u);
        for (int i = 0; i < 5; ++i) host.send(announce(taken), s.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(s.lobby->take_left_out());  // told once
        // Out of the session: the host's next invitation is asked again, not taken as accepted.
        ASSERT_TRUE(announce_until(host, s.port, {invite}, [&] { return s.lobby->invitation().has_value(); }));
        EXPECT_EQ(s.lobby->player_number(), 0u);
    }
}

// An accepted guest whose host stands still (a busy cabinet's load) keeps its place through seconds of silence,
// not the 1.5 s of a machine it has no session with; a host that stays silent is gone, and the guest is told.
TEST(LobbyGuest, KeepsItsHostThroughSecondsOfSilenceAndIsToldWhenTheHostIsGone)
{
    ENTER_PRIVATE_NETWORK();
    raw_peer host;
    seeded_lobby s(seeded_lobby::on_lan);
    ASSERT_NE(s.port, 0);
    const announce_fields invite{.id = 9001, .invite = 1, .name = "host"};
    accept_and_take_place(host, s, invite);
    ASSERT_FALSE(HasFailure());
    const auto silent_from = std::chrono::steady_clock::now();
    bool kept = true;
    while (kept && std::chrono::steady_clock::now() - silent_from < std::chrono::seconds(3)) {
        kept = s.lobby->player_number() == 3 && s.lobby->machine_count() == 3 && !s.lobby->left_out();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(kept) << "the place went after "
                      << std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_from).count() << " s";
    ASSERT_TRUE(eventually([&] { return s.lobby->left_out(); }, a_minute_ms));
    const double gone_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_from).count();
    std::printf("The silent host was given up after %.2f s\n", gone_after);
    EXPECT_GE(gone_after, lobby_session_keep_ms / 1000.0);
    const auto notice = s.lobby->take_left_out();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->why, multiplayer_lobby::left_out_notice::reason::host_gone);
    EXPECT_EQ(notice->host, "host");
    EXPECT_EQ(s.lobby->player_number(), 0u);
    EXPECT_TRUE(s.lobby->peers().empty());
}

// Two hosts invite the lobby: the first to ask is shown while it asks, then the other. An answer given for the first
// after its invitation has gone joins nobody (a page drawn for one host never joins another); allowing the one shown
// answers that one alone.
TEST(LobbyGuest, AnInvitationIsAllowedOnlyForTheHostItWasShownFor)
{
    raw_peer first, second;
    seeded_lobby s({&first, &second});
    const announce_fields first_asks{.id = 10, .invite = 1, .count = 1, .name = "first"};
    const announce_fields second_asks{.id = 20, .invite = 1, .count = 1, .name = "second"};
    ASSERT_TRUE(announce_until(first, s.port, {first_asks}, [&] { return s.lobby->invitation().has_value(); }));
    for (int i = 0; i < 5; ++i) {
        second.send(announce(second_asks), s.port);
        first.send(announce(first_asks), s.port);
    }
    ASSERT_TRUE(
        eventually([&] { return find_peer(*s.lobby, 20) && find_peer(*s.lobby, 20)->invite == 1; }, a_minute_ms));
    EXPECT_EQ(s.lobby->invitation()->id, 10u);
    ASSERT_TRUE(announce_until(first, s.port, {{.id = 10, .name = "first"}}, [&] {
        second.send(announce(second_asks), s.port);
        const auto shown = s.lobby->invitation();
        return shown && shown->id == 20;
    }));
    s.lobby->answer_invitation(true, 10);
    EXPECT_EQ(s.lobby->invitation()->id, 20u);  // not answered
    s.lobby->answer_invitation(true, 20);
    EXPECT_FALSE(s.lobby->invitation());
    const auto last_copy = [&](const raw_peer& to, const announce_fields& says) {
        std::optional<datagram> last;
        for (int i = 0; i < 8; ++i) {
            to.send(announce(says), s.port);
            for (datagram& got : to.collect(30))
                if (got.is("WAL1") && got.port == s.port) last = std::move(got);
        }
        return last;
    };
    const auto to_second = last_copy(second, second_asks), to_first = last_copy(first, {.id = 10, .name = "first"});
    ASSERT_TRUE(to_second && to_first);
    EXPECT_EQ(to_second->bytes[6], 2);
    EXPECT_EQ(to_first->bytes[6], 0);
    EXPECT_EQ(s.lobby->session_port_base(), 36000 + 8 * (20 % 3000));
}

// Two hosts ask the lobby, A first. Denying A alone leaves B's invitation to be shown (a player reaches every host
// that asks). B's, allowed and then left (the player's Back), is told no and is not offered again while B still asks
// as before; once B has taken the no and asks anew, it is.
TEST(LobbyGuest, EveryHostThatAsksCanBeReachedAndLeavingOneTellsItNo)
{
    raw_peer a, b;
    seeded_lobby s({&a, &b});
    const announce_fields a_asks{.id = 10, .invite = 1, .count = 1, .name = "A"};
    const announce_fields b_asks{.id = 20, .invite = 1, .count = 1, .name = "B"};
    ASSERT_TRUE(announce_until(a, s.port, {a_asks}, [&] { return s.lobby->invitation().has_value(); }));
    ASSERT_TRUE(announce_until(b, s.port, {b_asks}, [&] {
        a.send(announce(a_asks), s.port);
        return s.lobby->invitations().size() == 2;
    }));
    EXPECT_EQ(s.lobby->invitation()->id, 10u);
    s.lobby->answer_invitation(false, 10);
    ASSERT_TRUE(s.lobby->invitation()) << "B's invitation cannot be reached once A's is denied";
    EXPECT_EQ(s.lobby->invitation()->id, 20u);
    const auto answer_to = [&](const raw_peer& to, const announce_fields& says) {
        int answer = -1;
        for (int i = 0; i < 8; ++i) {
            to.send(announce(says), s.port);
            for (const datagram& got : to.collect(30))
                if (got.is("WAL1") && got.port == s.port) answer = got.bytes[6];
        }
        return answer;
    };
    EXPECT_EQ(answer_to(a, a_asks), 3);
    EXPECT_EQ(answer_to(b, b_asks), 0);

    s.lobby->answer_invitation(true, 20);
    announce_fields b_numbered = b_asks;
    b_numbered.player = 1;
    b_numbered.given = 2;
    b_numbered.count = 2;
    ASSERT_TRUE(announce_until(b, s.port, {b_numbered}, [&] { return s.lobby->player_number() == 2; }));
    s.lobby->reset_session();
    EXPECT_EQ(answer_to(b, b_numbered), 3) << "the host it left was not told";
    EXPECT_FALSE(s.lobby->invitation() && s.lobby->invitation()->id == 20u) << "the host it left is offered at once";
    EXPECT_EQ(s.lobby->player_number(), 0u);

    EXPECT_EQ(answer_to(b, {.id = 20, .count = 1, .name = "B"}), 0);
    EXPECT_TRUE(announce_until(b, s.port, {b_asks}, [&] {
        const auto shown = s.lobby->invitation();
        return shown && shown->id == 20;
    }));
}

// A guest of id 9001 (accepted, numbered) that another host (id 5) invites: it stays with the host it allowed, shows
// no invitation, and its copies to the other host say it is in another host's lobby and answer nothing, so that host
// can neither count nor number it; in the game, that host's withdraw is nothing to it.
TEST(LobbyGuest, AnotherHostsInvitationDoesNotMoveAGuestThatAcceptedAndItIsBusyThere)
{
    raw_peer host, other;
    seeded_lobby s({&host, &other});
    const announce_fields invite{.id = 9001, .invite = 1, .name = "host"};
    const announce_fields other_idle{.id = 5, .name = "newcomer"};
    ASSERT_TRUE(announce_until(other, s.port, {other_idle}, [&] { return find_peer(*s.lobby, 5).has_value(); }));
    accept_and_take_place(host, s, invite);
    ASSERT_FALSE(HasFailure());
    const uint16_t base = s.lobby->session_port_base();
    EXPECT_EQ(base, 36000 + 8 * (9001 % 3000));
    announce_fields numbered = invite;
    numbered.player = 1;
    numbered.given = 3;
    numbered.count = 3;
    const announce_fields other_asks{.id = 5, .player = 1, .invite = 1, .count = 1, .name = "newcomer"};
    const auto copies_to_other = [&](int ms) {
        std::vector<datagram> got;
        for (datagram& each : other.collect(ms))
            if (each.is("WAL1") && each.bytes.size() == announce_size && each.port == s.port) got.push_back(std::move(each));
        return got;
    };
    const auto steady = [&] {
        EXPECT_EQ(s.lobby->player_number(), 3u);
        EXPECT_EQ(s.lobby->session_port_base(), base);
        EXPECT_FALSE(s.lobby->invitation());
        for (const datagram& got : copies_to_other(40)) {
            EXPECT_EQ(got.bytes[6], 0);
            EXPECT_EQ(got.bytes[29], 3);
        }
    };
    while (other.receive(0)) {
    }
    for (int i = 0; i < 10; ++i) {
        other.send(announce(other_asks), s.port);
        host.send(announce(numbered), s.port);
        steady();
    }
    EXPECT_EQ(find_peer(*s.lobby, 5)->invite, 1);
    // The host's copy says it is free: it answers its host as before.
    bool answered_host = false;
    for (const datagram& got : host.collect(300))
        if (got.is("WAL1") && got.port == s.port) answered_host = got.bytes[6] == 2 && got.bytes[29] == 0;
    EXPECT_TRUE(answered_host);

    // In the host's game, the other host withdraws: the game goes on.
    announce_fields chosen = numbered;
    chosen.counter = 11;
    chosen.game = "ridgerac";
    ASSERT_TRUE(announce_until(host, s.port, {chosen}, [&] { return s.lobby->has_launch_game(); }));
    EXPECT_EQ(s.lobby->take_launch_game(), "ridgerac");
    const announce_fields other_withdrew{.id = 5, .name = "newcomer"};
    for (int i = 0; i < 10; ++i) {
        other.send(announce(other_asks), s.port);
        host.send(announce(chosen), s.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        other.send(announce(other_withdrew), s.port);
        host.send(announce(chosen), s.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(s.lobby->cabinet_left_game()) << i;
    }
    while (other.receive(0)) {
    }
    other.send(announce(other_asks), s.port);
    const auto in_game = copies_to_other(300);
    ASSERT_FALSE(in_game.empty());
    EXPECT_EQ(in_game.back().bytes[29], 1);  // in a game
    EXPECT_EQ(in_game.back().bytes[6], 0);
    EXPECT_EQ(s.lobby->player_number(), 3u);
}

// The guest's lobby thread stands still (its process stopped) while the host's choice comes and the host then gives
// it up: the choice, drained late, is not started, and the guest is told the host gave up waiting for it to start
// that game. A choice the host still holds after the stall is taken at its next announce.
TEST(LobbyGuest, AChoiceDrainedAfterItsLobbyStoodStillIsStartedOnlyWhileTheHostStillHoldsIt)
{
    for (const bool given_up : {true, false}) {
        SCOPED_TRACE(given_up ? "the host gave up" : "the host still holds it");
        struct stalling_console {
            std::mutex lock;
            std::condition_variable wake;
            bool stall = false, stalled = false;
        } console;
        lobby_console seam{{}, [&console](uint32_t, std::size_t, int32_t*) {
                               std::unique_lock hold(console.lock);
                               console.stalled = console.stall;
                               console.wake.wait(hold, [&] { return !console.stall; });
                               console.stalled = false;
                               return std::vector<std::string>{};
                           }};
        raw_peer host;
        seeded_lobby s({&host}, seam);
        const announce_fields invite{.id = 9001, .invite = 1, .name = "host"};
        accept_and_take_place(host, s, invite);
        ASSERT_FALSE(HasFailure());
        {
            std::lock_guard hold(console.lock);
            console.stall = true;
        }
        ASSERT_TRUE(eventually([&] {
            std::lock_guard hold(console.lock);
            return console.stalled;
        }, a_minute_ms));
        announce_fields chosen = invite;
        chosen.player = 1;
        chosen.given = 3;
        chosen.count = 3;
        chosen.counter = 7;
        chosen.game = "ridgerac";
        announce_fields gave_up{.id = 9001, .counter = 7, .name = "host", .released = 1};
        for (int i = 0; i < 3; ++i) host.send(announce(chosen), s.port);
        if (given_up)
            for (int i = 0; i < 3; ++i) host.send(announce(gave_up), s.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stall, well past a pass
        {
            std::lock_guard hold(console.lock);
            console.stall = false;
        }
        console.wake.notify_all();
        if (given_up) {
            bool started = false;
            ASSERT_TRUE(eventually([&] {
                started = started || s.lobby->has_launch_game();
                host.send(announce(gave_up), s.port);
                return s.lobby->left_out();
            }, a_minute_ms));
            EXPECT_FALSE(started || s.lobby->has_launch_game());
            const auto notice = s.lobby->take_left_out();
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->why, multiplayer_lobby::left_out_notice::reason::host_gave_up);
            EXPECT_EQ(notice->game, "ridgerac");
            EXPECT_EQ(notice->host, "host");
            EXPECT_EQ(s.lobby->ready(), 0);
            EXPECT_EQ(s.lobby->player_number(), 0u);
        } else {
            // Drained once, the choice waits for its repeat: nothing more comes, and it is not started.
            ASSERT_TRUE(lobby_passed(host, s.port));
            EXPECT_FALSE(s.lobby->has_launch_game()) << "a choice drained after the stall was taken without its repeat";
            ASSERT_TRUE(announce_until(host, s.port, {chosen}, [&] { return s.lobby->has_launch_game(); }));
            EXPECT_EQ(s.lobby->take_launch_game(), "ridgerac");
            EXPECT_FALSE(s.lobby->left_out());
        }
    }
}

// A guest whose game from the host cannot start tells the host why, with the host's choice, at once and again with
// each announce until the host lets it go; it is no longer in a game, and the host letting it go tells it nothing
// more (it knows why).
TEST(LobbyGuest, AGameThatCannotStartHereIsToldToTheHostUntilItLetsGo)
{
    raw_peer host;
    seeded_lobby s({&host});
    const announce_fields invite{.id = 9001, .invite = 1, .name = "host"};
    accept_and_take_place(host, s, invite);
    ASSERT_FALSE(HasFailure());
    announce_fields chosen = invite;
    chosen.player = 1;
    chosen.given = 3;
    chosen.count = 3;
    chosen.counter = 7;
    chosen.game = "galaxian";
    ASSERT_TRUE(announce_until(host, s.port, {chosen}, [&] { return s.lobby->has_launch_game(); }));
    EXPECT_EQ(s.lobby->take_launch_game(), "galaxian");
    const std::string reason = "Galaxian ROM damaged: galmidw.u\n" + std::string(300, 'x');
    while (host.receive(0)) {
    }
    const auto said = std::chrono::steady_clock::now();
    s.lobby->report_start_failure(reason);
    EXPECT_EQ(s.lobby->ready(), 0);
    std::vector<datagram> told;
    ASSERT_TRUE(eventually([&] {
        for (datagram& got : host.collect(20))
            if (got.is("WAL5")) told.push_back(std::move(got));
        return told.size() >= 2;
    }, a_minute_ms));
    std::printf("The host had word %.1f ms after the start failed\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - said).count());
    // The host's token for the guest, which everything the guest sends it carries back.
    const uint64_t token = own_token(9001, s.lobby->peer_id());
    for (const datagram& got : told) {
        ASSERT_EQ(got.bytes.size(), 288u);
        EXPECT_EQ(got.bytes[4], 3);
        EXPECT_EQ(get_le(&got.bytes[8], 8), s.lobby->peer_id());
        EXPECT_EQ(get_le(&got.bytes[16], 4), 7u);
        EXPECT_EQ(get_le(&got.bytes[24], 8), token);
        const std::size_t length = get_le(&got.bytes[6], 2);
        EXPECT_EQ(length, 255u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got.bytes[32]), length), reason.substr(0, 255));
        EXPECT_EQ(got.bytes[32 + 255], 0);
    }
    // The host gives up the game and lets the guest go: out, and no notice.
    announce_fields let_go{.id = 9001, .counter = 7, .name = "host"};
    ASSERT_TRUE(announce_until(host, s.port, {let_go}, [&] { return s.lobby->player_number() == 0; }));
    EXPECT_FALSE(s.lobby->left_out());
    while (host.receive(0)) {
    }
    for (const datagram& got : host.collect(300)) EXPECT_FALSE(got.is("WAL5"));
}

TEST(LobbyGuest, NotTakingInvitationsDeclinesByItself)
{
    raw_peer host;
    seeded_lobby s({&host});
    s.lobby->set_ready(2);
    ASSERT_TRUE(announce_until(host, s.port, {{.id = 9001, .invite = 1}}, [&] {
        for (const datagram& got : host.collect(30))
            if (got.is("WAL1") && got.bytes[6] == 3) return true;
        return false;
    }));
    EXPECT_FALSE(s.lobby->invitation());
}

// A guest numbered 3 of 3 by the scripted host (id 9001) that has taken the host's game, as its launcher does.
void take_the_hosts_game(raw_peer& host, seeded_lobby& s, announce_fields& chosen)
{
    if (s.lobby->player_number() != 3) accept_and_take_place(host, s, chosen);
    if (testing::Test::HasFatalFailure()) return;
    chosen.player = 1;
    chosen.given = 3;
    chosen.count = 3;
    chosen.counter = 7;
    chosen.game = "ridgerac";
    ASSERT_TRUE(announce_until(host, s.port, {chosen}, [&] { return s.lobby->has_launch_game(); }));
    EXPECT_EQ(s.lobby->take_launch_game(), "ridgerac");
}

// The guest plays on as the host's player 3: nothing took its place or ended its game.
testing::AssertionResult plays_on(const multiplayer_lobby& lobby)
{
    if (lobby.cabinet_left_game()) return testing::AssertionFailure() << "it saw a cabinet leave the game";
    if (lobby.player_number() != 3 || lobby.machine_count() != 3)
        return testing::AssertionFailure() << "its place is " << lobby.player_number() << " of " << lobby.machine_count();
    if (lobby.left_out()) return testing::AssertionFailure() << "it was told it is out of the session";
    return testing::AssertionSuccess();
}

// The host's copy from before it asked the lobby, delivered late (while the lobby plays the host's game, and before
// that while it only has its place): older than the host's latest, it changes nothing. The host's address starting
// again as a new run (a new id) is heard at once.
TEST(LobbyGuest, AHostsAnnounceDeliveredLateTakesNoPlaceAndEndsNoGame)
{
    raw_peer host;
    seeded_lobby s({&host});
    const announce_fields idle{.id = 9001, .name = "host"};
    ASSERT_TRUE(announce_until(host, s.port, {idle}, [&] { return find_peer(*s.lobby, 9001).has_value(); }));
    const std::vector<uint8_t> before_asking = announce(idle);  // written now, delivered late
    announce_fields invite{.id = 9001, .invite = 1, .name = "host"};
    accept_and_take_place(host, s, invite);
    ASSERT_FALSE(HasFailure());
    host.send(before_asking, s.port);
    ASSERT_TRUE(lobby_passed(host, s.port));
    EXPECT_EQ(s.lobby->player_number(), 3u) << "the late copy took the place";
    EXPECT_FALSE(s.lobby->left_out());

    announce_fields chosen = invite;
    take_the_hosts_game(host, s, chosen);
    ASSERT_FALSE(HasFailure());
    host.send(before_asking, s.port);
    ASSERT_TRUE(lobby_passed(host, s.port));
    EXPECT_TRUE(plays_on(*s.lobby));

    EXPECT_TRUE(announce_until(host, s.port, {{.id = 9002, .name = "host again"}},
                               [&] { return find_peer(*s.lobby, 9002).has_value(); }));
}

// An accepted guest's copy from before it allowed, delivered late while the host's game plays: the host keeps it in
// its place and expects it as before.
TEST(LobbyHost, AGuestsAnnounceDeliveredLateTakesNoPlaceAndEndsNoGame)
{
    raw_peer guest;
    seeded_lobby s({&guest});
    ASSERT_TRUE(announce_until(guest, s.port, {{.id = 31}}, [&] { return find_peer(*s.lobby, 31).has_value(); }));
    const std::vector<uint8_t> before_allowing = announce({.id = 31});
    s.lobby->invite(31);
    ASSERT_TRUE(
        announce_until(guest, s.port, {{.id = 31, .invite = 2}}, [&] { return s.lobby->machine_count() == 2; }));
    s.lobby->choose_game("ridgerac", 2);
    ASSERT_TRUE(announce_until(guest, s.port, {{.id = 31, .invite = 2}}, [&] { return s.lobby->expected_count() == 2; }));
    guest.send(before_allowing, s.port);
    ASSERT_TRUE(lobby_passed(guest, s.port));
    EXPECT_EQ(find_peer(*s.lobby, 31)->invite, 2) << "the late copy took its answer back";
    ASSERT_TRUE(lobby_passed(guest, s.port));
    EXPECT_EQ(s.lobby->machine_count(), 2u);
    EXPECT_FALSE(s.lobby->cabinet_left_game());
}

// The host's copy made for a third machine (which only announced itself, not asked) is sent on to the playing guest,
// by the third machine and as if from the host's own address: it is not the guest's, so it takes no place and ends no
// game. Before the guest was asked, such a copy inviting the third machine shows it no invitation.
TEST(LobbyGuest, ACopyMadeForAnotherMachineIsNotTaken)
{
    raw_peer host, third;
    seeded_lobby s({&host, &third});
    constexpr uint64_t third_id = 5;
    ASSERT_TRUE(announce_until(third, s.port, {{.id = third_id, .name = "third"}},
                               [&] { return find_peer(*s.lobby, third_id).has_value(); }));
    const announce_fields idle{.id = 9001, .name = "host"};
    ASSERT_TRUE(announce_until(host, s.port, {idle}, [&] { return find_peer(*s.lobby, 9001).has_value(); }));
    announce_fields third_asked = idle;
    third_asked.invite = 1;
    third_asked.to = third_id;
    for (int i = 0; i < 3; ++i) host.send(announce(third_asked), s.port);
    ASSERT_TRUE(lobby_passed(host, s.port));
    EXPECT_FALSE(s.lobby->invitation()) << "an invitation made for the third machine was shown";

    announce_fields chosen{.id = 9001, .invite = 1, .name = "host"};
    take_the_hosts_game(host, s, chosen);
    ASSERT_FALSE(HasFailure());
    announce_fields for_third = chosen;  // what the host sends the third machine: not asked, no place
    for_third.invite = 0;
    for_third.given = 0;
    for_third.to = third_id;
    for (const raw_peer* from : {&third, &host}) {
        SCOPED_TRACE(from == &host ? "from the host's address" : "from the third machine");
        from->send(announce(for_third), s.port);
        ASSERT_TRUE(lobby_passed(third, s.port));
        EXPECT_TRUE(plays_on(*s.lobby));
    }
}

// A third machine sends the playing guest a copy under the host's id, made for the guest and saying it is not asked:
// the host's id stays at the host's address (the guest's copies go there), and the game goes on.
TEST(LobbyGuest, AnotherAddressUnderTheHostsIdChangesNothing)
{
    raw_peer host, forger;
    seeded_lobby s({&host, &forger});
    announce_fields chosen{.id = 9001, .invite = 1, .name = "host"};
    take_the_hosts_game(host, s, chosen);
    ASSERT_FALSE(HasFailure());
    announce_fields forged = chosen;
    forged.invite = 0;
    forged.given = 0;
    forged.token = 0x5eed;
    for (int i = 0; i < 3; ++i) forger.send(announce(forged), s.port);
    ASSERT_TRUE(lobby_passed(forger, s.port));
    EXPECT_TRUE(plays_on(*s.lobby));
    EXPECT_EQ(find_peer(*s.lobby, 9001)->port, host.port());
    bool answered_forger = false;
    for (const datagram& got : forger.collect(300))
        if (got.is("WAL1") && got.bytes[6] == 2) answered_forger = true;
    EXPECT_FALSE(answered_forger) << "the guest's answer went to the forger";
}

// A third machine announces the host's id to the lobby before the host is heard, and goes on announcing it (and
// inviting the lobby with it): the id is not its own for having been heard first. The host's invitation is shown
// too, with the host's address, and allowing that one follows the host: the lobby's answer goes to the host alone.
TEST(LobbyGuest, AnIdHeardFirstFromAnotherMachineDoesNotHideTheHostsInvitation)
{
    raw_peer host, forger;
    seeded_lobby s({&host, &forger});
    const uint64_t host_id = 9001;
    const announce_fields forged{.id = host_id, .invite = 1, .name = "host", .token = 0x5eed};
    const auto from_port = [&](uint16_t port) -> std::optional<lobby_peer> {
        for (const lobby_peer& each : s.lobby->invitations())
            if (each.port == port) return each;
        return std::nullopt;
    };
    ASSERT_TRUE(announce_until(forger, s.port, {forged}, [&] { return from_port(forger.port()).has_value(); }));
    std::optional<lobby_peer> shown;
    ASSERT_TRUE(eventually([&] {
        forger.send(announce(forged), s.port);
        host.send(announce({.id = host_id, .invite = 1, .name = "host"}), s.port);
        return (shown = from_port(host.port())).has_value();
    }, a_minute_ms)) << "the host's invitation is not shown while another machine announces its id";
    EXPECT_EQ(shown->address_text, "127.0.0.1");
    s.lobby->answer_invitation(true, shown->id);
    bool host_told = false, forger_told = false;
    ASSERT_TRUE(eventually([&] {
        forger.send(announce(forged), s.port);
        host.send(announce({.id = host_id, .invite = 1, .name = "host"}), s.port);
        for (const datagram& got : host.collect(20))
            host_told = host_told || (got.is("WAL1") && got.bytes[6] == 2 && get_le(&got.bytes[92], 8) == host_id);
        for (const datagram& got : forger.collect(20))
            forger_told = forger_told || (got.is("WAL1") && got.bytes[6] == 2);
        return host_told;
    }, a_minute_ms)) << "the lobby's answer never reached the host";
    EXPECT_FALSE(forger_told) << "the answer went to the other machine";
    EXPECT_EQ(s.lobby->session_port_base(), 36000 + 8 * (host_id % 3000));
}

// A third machine sends the host a copy under its accepted guest's id saying it is not in: the guest keeps its place
// and its address, and the game goes on. The guest's own copies from a new address (a new lease) are followed.
TEST(LobbyHost, AnotherAddressUnderAGuestsIdChangesNothingButTheGuestsOwnMoveIsFollowed)
{
    raw_peer guest, forger, moved;
    seeded_lobby s({&guest, &forger, &moved});
    ASSERT_TRUE(announce_until(guest, s.port, {{.id = 31}}, [&] { return find_peer(*s.lobby, 31).has_value(); }));
    s.lobby->invite(31);
    ASSERT_TRUE(
        announce_until(guest, s.port, {{.id = 31, .invite = 2}}, [&] { return s.lobby->machine_count() == 2; }));
    s.lobby->choose_game("ridgerac", 2);
    ASSERT_TRUE(announce_until(guest, s.port, {{.id = 31, .invite = 2}}, [&] { return s.lobby->expected_count() == 2; }));
    for (int i = 0; i < 3; ++i) forger.send(announce({.id = 31, .token = 0x5eed}), s.port);
    ASSERT_TRUE(lobby_passed(forger, s.port));
    EXPECT_EQ(find_peer(*s.lobby, 31)->port, guest.port());
    EXPECT_EQ(find_peer(*s.lobby, 31)->invite, 2);
    ASSERT_TRUE(lobby_passed(forger, s.port));
    EXPECT_EQ(s.lobby->machine_count(), 2u);
    EXPECT_FALSE(s.lobby->cabinet_left_game());

    ASSERT_TRUE(announce_until(moved, s.port, {{.id = 31, .invite = 2}},
                               [&] { return find_peer(*s.lobby, 31)->port == moved.port(); }));
    bool numbered_there = false;
    ASSERT_TRUE(eventually([&] {
        for (const datagram& got : moved.collect(20))
            if (got.is("WAL1") && got.port == s.port && got.bytes[7] == 2) numbered_there = true;
        moved.send(announce({.id = 31, .invite = 2}), s.port);
        return numbered_there;
    }, a_minute_ms));
    EXPECT_EQ(s.lobby->machine_count(), 2u);
    EXPECT_FALSE(s.lobby->cabinet_left_game());
}

// What comes from the host's own address without the token the host gave this machine, with a sequence 2^30 ahead
// (a third machine writing the host's address): a copy for anyone, and a copy for this machine with another token. It
// changes nothing, and the host's own copies after it still count (a new name is shown) and keep it heard.
TEST(LobbyGuest, AnAnnounceFromTheHostsAddressWithoutItsTokenChangesNothing)
{
    raw_peer host;
    seeded_lobby s({&host});
    announce_fields chosen{.id = 9001, .invite = 1, .name = "host"};
    take_the_hosts_game(host, s, chosen);
    ASSERT_FALSE(HasFailure());
    struct forgery {
        const char* what;
        bool addressed;
        const char* renamed;
    };
    for (const forgery& f : {forgery{"a copy for anyone", false, "host a"},
                             forgery{"a copy for this machine with another token", true, "host b"}}) {
        SCOPED_TRACE(f.what);
        announce_fields forged{.id = 9001, .ready = lobby_ready::in_game, .name = "forger", .addressed = f.addressed,
                               .token = f.addressed ? 0x5eedull : 0, .echo = f.addressed ? 0x5eedull : 0};
        std::vector<uint8_t> bytes = announce(forged);
        put_le(&bytes[88], get_le(&bytes[88], 4) + (1u << 30), 4);
        for (int i = 0; i < 3; ++i) host.send(bytes, s.port);
        ASSERT_TRUE(lobby_passed(host, s.port));
        EXPECT_TRUE(plays_on(*s.lobby));
        const auto record = find_peer(*s.lobby, 9001);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->ready, lobby_ready::available) << "its availability changed";
        EXPECT_NE(record->name, "forger");
        announce_fields renamed = chosen;
        renamed.name = f.renamed;
        EXPECT_TRUE(announce_until(host, s.port, {renamed}, [&] {
            const auto now = find_peer(*s.lobby, 9001);
            return now && now->name == f.renamed;
        }, 5000)) << "the host's own copies did not count after it";
        EXPECT_TRUE(plays_on(*s.lobby));
    }
}

// Netplay under the host's id from the host's own address without the host's token (in the form that carries one,
// and in the older form without): a packet of a new link (a restarted host, as it would seem) and that link's
// goodbye never reach the game; the host's own data does.
TEST(LobbyGuest, NetplayFromTheHostsAddressWithoutItsTokenNeverReachesTheGame)
{
    raw_peer host;
    seeded_lobby s({&host});
    std::mutex lock;
    std::vector<uint32_t> nonces;
    s.lobby->set_message_handler([&](const void* bytes, std::size_t length) {
        if (const auto packet = decode_netplay_packet(static_cast<const uint8_t*>(bytes), length)) {
            std::lock_guard hold(lock);
            nonces.push_back(packet->nonce);
        }
    });
    const auto handled = [&] {
        std::lock_guard hold(lock);
        return nonces;
    };
    announce_fields chosen{.id = 9001, .invite = 1, .name = "host"};
    take_the_hosts_game(host, s, chosen);
    ASSERT_FALSE(HasFailure());
    const auto packet = [](uint32_t nonce, bool leaving) {
        netplay_packet p;
        p.node = 1;
        p.nonce = nonce;
        p.seq = 1;
        p.lockstep = true;
        p.leaving = leaving;
        const auto bytes = encode_netplay_packet(p);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    for (const bool leaving : {false, true}) {
        const std::vector<uint8_t> forged = packet(0x2222, leaving);
        host.send(data_datagram(9001, forged, 88, 0x5eed), s.port);
        std::vector<uint8_t> older(528, 0);  // the form without a token
        std::memcpy(older.data(), "WAL3\x01", 5);
        put_le(&older[6], forged.size(), 2);
        put_le(&older[8], 9001, 8);
        std::memcpy(&older[16], forged.data(), forged.size());
        host.send(older, s.port);
    }
    host.send(data_datagram(9001, packet(0x1111, false), 88), s.port);
    ASSERT_TRUE(eventually([&] { return !handled().empty(); }, a_minute_ms));
    ASSERT_TRUE(lobby_passed(host, s.port));
    EXPECT_EQ(handled(), std::vector<uint32_t>{0x1111});
    EXPECT_TRUE(plays_on(*s.lobby));
}

// The lobby's record of a machine moves to another address only with the token: a copy for anyone under a known id
// from another address changes neither its address nor what it shows, whether the machine has made copies for this
// lobby or only announced itself to anyone.
TEST(LobbyPeers, ACopyForAnyoneUnderAKnownIdFromAnotherAddressChangesNothing)
{
    raw_peer machine, forger;
    seeded_lobby s({&machine, &forger});
    const std::vector<announce_fields> real = {{.id = 71, .name = "to anyone"}, {.id = 72, .name = "to the lobby"}};
    ASSERT_TRUE(announce_until(machine, s.port, real, [&] {
        return find_peer(*s.lobby, 71).has_value() && find_peer(*s.lobby, 72).has_value();
    }));
    for (int i = 0; i < 3; ++i)
        for (const uint64_t id : {71, 72}) {
            forger.send(announce({.id = id, .name = "forged", .addressed = false}), s.port);
            forger.send(announce({.id = id, .name = "forged", .echo = 0x5eed}), s.port);
        }
    ASSERT_TRUE(lobby_passed(forger, s.port));
    for (const announce_fields& each : real) {
        SCOPED_TRACE(each.name);
        const auto record = find_peer(*s.lobby, each.id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->port, machine.port());
        EXPECT_EQ(record->name, each.name);
    }
    // Nor does one from its own address with a sequence 2^30 ahead hold back the first copy it makes for the lobby.
    std::vector<uint8_t> ahead = announce({.id = 71, .name = "to anyone", .addressed = false});
    put_le(&ahead[88], get_le(&ahead[88], 4) + (1u << 30), 4);
    machine.send(ahead, s.port);
    EXPECT_TRUE(announce_until(machine, s.port, {{.id = 71, .name = "to the lobby too"}}, [&] {
        const auto record = find_peer(*s.lobby, 71);
        return record && record->name == "to the lobby too";
    }, 5000)) << "its copies for the lobby were held back";
}

// A host's token is its own for each machine: the copies it makes for two machines carry different ones, and a third
// machine that sends its guest the host's copy made for it (with its token, as made for the guest, saying the guest
// is not asked) moves the host's record nowhere and takes no place.
TEST(LobbyGuest, TheTokenOfTheHostsCopyForAnotherMachineMovesNothing)
{
    raw_peer third, fourth;
    multiplayer_lobby host{{}, private_port}, guest{{}, private_port};
    ASSERT_TRUE(eventually([&] { return host.bound_port() != 0 && guest.bound_port() != 0; }, a_minute_ms));
    lobby_ids::note(host.bound_port(), host.peer_id());
    lobby_ids::note(guest.bound_port(), guest.peer_id());
    host.set_remote_peers({{loopback(), guest.bound_port()}, {loopback(), third.port()}, {loopback(), fourth.port()}});
    guest.set_remote_peers({{loopback(), host.bound_port()}, {loopback(), third.port()}});
    constexpr uint64_t third_id = 61, fourth_id = 62;
    std::optional<datagram> for_third, for_fourth;
    const auto keep_up = [&] {
        third.send(announce({.id = third_id, .name = "third"}), host.bound_port());
        third.send(announce({.id = third_id, .name = "third"}), guest.bound_port());
        fourth.send(announce({.id = fourth_id, .name = "fourth"}), host.bound_port());
        for (const raw_peer* raw : {&third, &fourth})
            for (datagram& got : raw->collect(20))
                if (got.is("WAL1") && got.port == host.bound_port() && got.bytes[30] == 1)
                    (raw == &third ? for_third : for_fourth) = std::move(got);
    };
    ASSERT_TRUE(eventually([&] {
        keep_up();
        return find_peer(guest, host.peer_id()).has_value() && find_peer(host, guest.peer_id()).has_value();
    }, a_minute_ms));
    host.invite(guest.peer_id());
    ASSERT_TRUE(eventually([&] {
        keep_up();
        return guest.invitation().has_value();
    }, a_minute_ms));
    guest.answer_invitation(true, host.peer_id());
    ASSERT_TRUE(eventually([&] {
        keep_up();
        return guest.player_number() == 2 && host.machine_count() == 2 && for_third && for_fourth;
    }, a_minute_ms));
    EXPECT_EQ(get_le(&for_third->bytes[92], 8), third_id);
    EXPECT_EQ(get_le(&for_fourth->bytes[92], 8), fourth_id);
    EXPECT_NE(get_le(&for_third->bytes[100], 8), get_le(&for_fourth->bytes[100], 8)) << "one token for two machines";

    std::vector<uint8_t> replayed = for_third->bytes;
    put_le(&replayed[92], guest.peer_id(), 8);
    replayed[6] = replayed[7] = replayed[28] = 0;
    put_le(&replayed[88], get_le(&replayed[88], 4) + (1u << 20), 4);
    for (int i = 0; i < 3; ++i) third.send(replayed, guest.bound_port());
    ASSERT_TRUE(lobby_passed(third, guest.bound_port()));
    EXPECT_EQ(find_peer(guest, host.peer_id())->port, host.bound_port());
    EXPECT_EQ(guest.player_number(), 2u);
    EXPECT_FALSE(guest.left_out());
}

// Ask Everyone asks only the machines free to ask: not one in a game, one not taking invitations or one in another
// host's lobby.
// A third machine writes a newcomer's own address and port and speaks first under its id, with a made-up token and
// name, and goes on while the newcomer announces: it never receives there, so the newcomer is listed under its own
// name, never the forger's, and its answer to this host's invitation takes its place.
TEST(LobbyHost, AForgerSpeakingFirstFromTheNewcomersOwnAddressTakesNeitherItsRowNorItsPlace)
{
    raw_peer newcomer;
    seeded_lobby s({&newcomer});
    const uint64_t id = 4711;
    bool hijacked = false;
    const auto forge = [&] {
        newcomer.send_once(announce({.id = id, .invite = 2, .name = "HIJACKED", .to = s.lobby->peer_id(),
                                     .token = 0x5eed, .echo = 0x5eed}),
                           s.port);
        if (const auto shown = find_peer(*s.lobby, id)) hijacked = hijacked || shown->name == "HIJACKED";
    };
    forge();
    ASSERT_TRUE(announce_until(newcomer, s.port, {{.id = id, .name = "newcomer"}}, [&] {
        forge();
        return find_peer(*s.lobby, id) && find_peer(*s.lobby, id)->name == "newcomer";
    })) << "the newcomer was never listed under its own name";
    s.lobby->invite(id);
    ASSERT_TRUE(announce_until(newcomer, s.port, {{.id = id, .invite = 2, .name = "newcomer"}}, [&] {
        forge();
        return s.lobby->machine_count() == 2;
    })) << "the newcomer's answer never reached the host";
    EXPECT_FALSE(hijacked) << "the forger's name was shown for the newcomer";
    EXPECT_EQ(s.lobby->peers().size(), 1u);
    EXPECT_EQ(find_peer(*s.lobby, id)->player_number, 2);
}

// A lobby restarted on the same computer (a new id from the same address and port): its row replaces the old one at
// once, where the old one would stand beside it until its silence ran out; two machines that both go on speaking from
// one address and port are both kept.
TEST(LobbyPeers, ALobbyRestartedAtTheSameAddressAndPortReplacesItsOldRow)
{
    raw_peer machine;
    seeded_lobby s({&machine});
    ASSERT_TRUE(announce_until(machine, s.port, {{.id = 81, .name = "cab"}}, [&] { return find_peer(*s.lobby, 81).has_value(); }));
    ASSERT_TRUE(announce_until(machine, s.port, {{.id = 82, .name = "cab"}}, [&] { return find_peer(*s.lobby, 82).has_value(); }));
    const auto listed = std::chrono::steady_clock::now();
    ASSERT_TRUE(announce_until(machine, s.port, {{.id = 82, .name = "cab"}}, [&] { return !find_peer(*s.lobby, 81); }));
    const double took_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - listed).count();
    std::printf("The old row went %.0f ms after the new one was listed\n", took_ms);
    EXPECT_LT(took_ms, 1000) << "the old row stood beside the new one";
    EXPECT_EQ(s.lobby->peers().size(), 1u);
}

TEST(LobbyHost, AskEveryoneAsksOnlyTheMachinesFreeToAsk)
{
    raw_peer raws[5];  // a machine each
    seeded_lobby s({&raws[0], &raws[1], &raws[2], &raws[3], &raws[4]});
    const std::map<uint64_t, uint8_t> ready_of = {{41, 0}, {42, 1}, {43, 2}, {44, 3}, {45, 0}};
    ASSERT_TRUE(eventually([&] {
        for (const auto& [id, ready] : ready_of) raws[id - 41].send(announce({.id = id, .ready = ready}), s.port);
        return s.lobby->peers().size() == ready_of.size();
    }, a_minute_ms));
    s.lobby->invite_all();
    std::map<uint64_t, bool> asked;
    for (const lobby_peer& each : s.lobby->peers()) asked[each.id] = each.asked;
    EXPECT_EQ(asked, (std::map<uint64_t, bool>{{41, true}, {42, false}, {43, false}, {44, false}, {45, true}}));
}

// A host with one numbered raw guest, for the data channel.
struct session_fixture : testing::Test {
    raw_peer guest;
    std::unique_ptr<seeded_lobby> s;
    std::mutex lock;
    std::vector<std::vector<uint8_t>> handled;
    static constexpr uint64_t guest_id = 555;

    void SetUp() override
    {
        s = std::make_unique<seeded_lobby>(std::vector<const raw_peer*>{&guest});
        s->lobby->set_message_handler([this](const void* bytes, std::size_t length) {
            std::lock_guard hold(lock);
            const auto* p = static_cast<const uint8_t*>(bytes);
            handled.emplace_back(p, p + length);
        });
        ASSERT_TRUE(announce_until(guest, s->port, {{.id = guest_id}}, [&] { return !s->lobby->peers().empty(); }));
        s->lobby->invite(guest_id);
        ASSERT_TRUE(announce_until(guest, s->port, {{.id = guest_id, .invite = 2}},
                                   [&] { return s->lobby->player_number() == 1; }));
    }
    std::size_t handled_count()
    {
        std::lock_guard hold(lock);
        return handled.size();
    }
};

TEST_F(session_fixture, SendDataCarriesOnePaddedDatagramPerSessionPeer)
{
    std::vector<uint8_t> big(513, 1);
    EXPECT_EQ(s->lobby->send_data(big.data(), big.size()), 0);
    EXPECT_EQ(s->lobby->send_data(nullptr, 1), 0);
    // The guest's token for the lobby, which all the lobby sends it carries back.
    const uint64_t token = own_token(guest_id, s->lobby->peer_id());
    const uint8_t one = 0x5A;
    EXPECT_EQ(s->lobby->send_data(&one, 1), 1);
    bool seen = false;
    for (const datagram& got : guest.collect(100))
        if (got.is("WAL3")) {
            EXPECT_FALSE(seen);
            seen = true;
            ASSERT_EQ(got.bytes.size(), 536u);
            EXPECT_EQ(got.bytes[4], 3);
            EXPECT_EQ(get_le(&got.bytes[6], 2), 1u);
            EXPECT_EQ(get_le(&got.bytes[8], 8), s->lobby->peer_id());
            EXPECT_EQ(get_le(&got.bytes[16], 8), token) << "not the guest's token for the lobby";
            EXPECT_EQ(got.bytes[24], 0x5A);
            EXPECT_EQ(got.bytes[25], 0);
        }
    EXPECT_TRUE(seen);
}

TEST_F(session_fixture, DataReachesTheHandlerOnlyFromTheRecordedSender)
{
    std::vector<uint8_t> payload(512, 0x33);
    guest.send(data_datagram(guest_id, payload, 700), s->port);
    ASSERT_TRUE(eventually([&] { return handled_count() == 1; }, a_minute_ms));
    EXPECT_EQ(handled[0].size(), 512u);

    raw_peer stranger;
    stranger.send(data_datagram(guest_id, payload, 4), s->port);  // recorded id, other port
    guest.send(data_datagram(999, payload, 4), s->port);          // unrecorded id
    stranger.send(ping_datagram(999, 0, 1), s->port);
    guest.send(ping_datagram(999, 0, 1), s->port);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(handled_count(), 1u);
    for (const datagram& got : stranger.collect(50)) EXPECT_FALSE(got.is("WAL4"));
    for (const datagram& got : guest.collect(50)) {
        if (got.is("WAL4")) {
            EXPECT_EQ(got.bytes[5], 0);  // the lobby's own pings, never a reply
        }
    }

    // The recorded sender is answered: the reply carries the lobby's id and the stamp unchanged.
    guest.send(ping_datagram(guest_id, 0, 123456), s->port);
    bool replied = false;
    for (const datagram& got : guest.collect(100))
        if (got.is("WAL4") && got.bytes[5] == 1) {
            replied = true;
            EXPECT_EQ(get_le(&got.bytes[8], 8), s->lobby->peer_id());
            EXPECT_EQ(get_le(&got.bytes[16], 8), 123456u);
        }
    EXPECT_TRUE(replied);
}

TEST_F(session_fixture, PingRepliesGiveTheRoundTripTime)
{
    // Answer the lobby's pings late by ~30 ms; a reply from the future is ignored.
    guest.send(ping_datagram(guest_id, 1, ~uint64_t(0) >> 1), s->port);
    ASSERT_TRUE(eventually([&] {
        for (const datagram& got : guest.collect(20))
            if (got.is("WAL4") && got.bytes[5] == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                guest.send(ping_datagram(guest_id, 1, get_le(&got.bytes[16], 8)), s->port);
            }
        guest.send(announce({.id = guest_id, .invite = 2}), s->port);
        return s->lobby->max_peer_rtt_ms() > 0;
    }, 3000));
    const int measured = s->lobby->max_peer_rtt_ms();
    EXPECT_GE(measured, 25);
    EXPECT_LT(measured, 1000);
    // A reply 70 s late counts as 60 s: the average moves a quarter of the way there.
    const uint64_t now_us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    guest.send(ping_datagram(guest_id, 1, now_us - 70'000'000), s->port);
    EXPECT_TRUE(eventually([&] { return s->lobby->max_peer_rtt_ms() >= (3 * measured + 60000) / 4 - 10; }, a_minute_ms));
}

// Made-up ids at 1,000 a second: from one machine, each announced again with the token the lobby's probe brought it
// (so each shows it receives, as a machine would), or from 64 sources (copies on this computer are told apart by
// port, as another computer's by its address), each once. A machine listed before the flood keeps its row throughout;
// one that starts announcing during the flood is listed within the two seconds it takes beside no flood; one source
// holds at most two places of the table and the page, and an id sent once none of the page.
struct flood_case {
    const char* name;
    int sources;
    int repeats;
    std::size_t most_made_up_rows;
};
void PrintTo(const flood_case& c, std::ostream* out) { *out << c.name; }
class LobbyFlood : public testing::TestWithParam<flood_case> {};

TEST_P(LobbyFlood, HidesNoMachineAndOneSourceHoldsTwoPlacesAtMost)
{
    const flood_case& c = GetParam();
    raw_peer old_machine, newcomer;
    std::vector<std::unique_ptr<raw_peer>> sources;
    for (int i = 0; i < c.sources; ++i) sources.push_back(std::make_unique<raw_peer>());
    seeded_lobby s({&old_machine, &newcomer, sources[0].get()});
    const uint64_t old_id = 71, new_id = 72;
    ASSERT_TRUE(announce_until(old_machine, s.port, {{.id = old_id, .name = "old"}},
                               [&] { return find_peer(*s.lobby, old_id).has_value(); }));

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto newcomer_from = start + std::chrono::seconds(1);
    auto next_machines = start;
    uint64_t made_up = 0;
    std::deque<uint64_t> again;
    std::optional<clock::time_point> listed_at;
    bool old_lost = false;
    std::size_t most_rows = 0;
    std::map<uint64_t, int> pings_to_source;  // a round's pings share one time stamp
    while (clock::now() < start + std::chrono::seconds(20) &&
           !(listed_at && clock::now() > *listed_at + std::chrono::milliseconds(1500))) {
        const auto now = clock::now();
        for (const uint64_t due = static_cast<uint64_t>((now - start) / std::chrono::milliseconds(1)); made_up < due;
             ++made_up) {
            raw_peer& from = *sources[made_up % sources.size()];
            from.send_once(announce({.id = 0xF0000000 + made_up, .invite = 1, .name = "F" + std::to_string(made_up),
                                     .to = s.lobby->peer_id()}),
                           s.port);
            if (c.repeats > 1) again.push_back(made_up);
        }
        // Again, with the token where the lobby's probe brought it, within 100 ms.
        while (again.size() > 100) again.pop_front();
        for (const uint64_t each : again)
            if (const uint64_t token = sources[0]->token_from(s.port, 0xF0000000 + each))
                sources[0]->send_once(announce({.id = 0xF0000000 + each, .invite = 1, .name = "F" + std::to_string(each),
                                                .to = s.lobby->peer_id(), .echo = token}),
                                      s.port);
        std::erase_if(again, [&](uint64_t each) { return sources[0]->token_from(s.port, 0xF0000000 + each) != 0; });
        if (now >= next_machines) {  // the two machines announce at a lobby's rate
            old_machine.send(announce({.id = old_id, .name = "old"}), s.port);
            if (now >= newcomer_from) newcomer.send(announce({.id = new_id, .name = "new"}), s.port);
            next_machines += std::chrono::milliseconds(200);
        }
        for (const auto& each : sources)
            while (const auto got = each->receive(0))
                if (each == sources[0] && got->is("WAL4") && got->bytes[5] == 0)
                    ++pings_to_source[get_le(&got->bytes[16], 8)];
        while (old_machine.receive(0) || newcomer.receive(0)) {
        }
        std::size_t rows = 0;
        bool old_listed = false;
        for (const lobby_peer& each : s.lobby->peers()) {
            rows += each.id != old_id && each.id != new_id;
            old_listed = old_listed || each.id == old_id;
            if (!listed_at && each.id == new_id) listed_at = now;
        }
        most_rows = std::max(most_rows, rows);
        old_lost = old_lost || !old_listed;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    ASSERT_TRUE(listed_at) << "the newcomer was never listed in " << seconds << " s of flood (" << made_up
                           << " made-up ids)";
    const double after_ms = std::chrono::duration<double, std::milli>(*listed_at - newcomer_from).count();
    std::printf("%s: the newcomer listed %.0f ms after it started, %.0f made-up ids a second\n", c.name, after_ms,
                static_cast<double>(made_up) / seconds);
    EXPECT_LT(after_ms, 2000);
    EXPECT_FALSE(old_lost) << "the machine listed before the flood lost its row";
    EXPECT_LE(most_rows, c.most_made_up_rows);
    int largest = 0;
    for (const auto& [stamp, count] : pings_to_source) largest = std::max(largest, count);
    EXPECT_LE(largest, 2) << "ids of the first source pinged in one round";
}

INSTANTIATE_TEST_SUITE_P(Sources, LobbyFlood,
                         testing::Values(flood_case{"OneSourceEachIdTwice", 1, 2, 2},
                                         flood_case{"SixtyFourSourcesEachIdOnce", 64, 1, 0}),
                         [](const testing::TestParamInfo<flood_case>& c) { return std::string(c.param.name); });

// Three machines bringing news (a changed ready byte) in every announce, hundreds a second: the lobby
// answers at once only once between two timed announces.
TEST(LobbyLimits, NewsFromManyMachinesGetsOneExtraRoundPerAnnouncePeriod)
{
    raw_peer a, b, c;
    const std::vector<const raw_peer*> raws = {&a, &b, &c};
    seeded_lobby s(raws);
    const auto send_all = [&](uint8_t ready) {
        for (uint64_t i = 0; i < raws.size(); ++i) raws[i]->send(announce({.id = 21 + i, .ready = ready}), s.port);
    };
    ASSERT_TRUE(eventually([&] { send_all(0); return s.lobby->peers().size() == 3; }, a_minute_ms));
    while (a.receive(0)) {
    }
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    for (uint8_t ready = 2; std::chrono::steady_clock::now() - start < std::chrono::seconds(2); ready ^= 2) {
        send_all(ready);
        while (const auto got = a.receive(1))
            if (got->is("WAL1") && got->port == s.port) ++rounds;
    }
    const auto periods = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start) /
                         std::chrono::milliseconds(200);
    EXPECT_LE(rounds, 2 * (periods + 1)) << "in " << periods << " announce periods";
    EXPECT_GE(rounds, periods / 2);  // still announcing
}

// A machine announcing the same thing a hundred times a second brings news once: after that the lobby
// answers it at the timer's rate alone, one announce a period (answering each at once, even one extra
// round a period, would double that).
TEST(LobbyLimits, UnchangedAnnouncesAreAnsweredByTheTimerAlone)
{
    raw_peer raw;
    seeded_lobby s({&raw});
    ASSERT_TRUE(announce_until(raw, s.port, {{.id = 31}}, [&] { return find_peer(*s.lobby, 31).has_value(); }));
    raw.collect(20);  // the answer to the news of a new machine
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int rounds = 0;
    while (clock::now() - start < std::chrono::seconds(2)) {
        raw.send(announce({.id = 31}), s.port);
        while (const auto got = raw.receive(5))
            if (got->is("WAL1") && got->port == s.port) ++rounds;
    }
    const auto periods = (clock::now() - start) / std::chrono::milliseconds(200);
    EXPECT_LE(rounds, periods + 1) << "in " << periods << " announce periods";
    EXPECT_GE(rounds, periods / 2);  // still announcing
}

// A host numbers a guest that accepted at once, even when the period's one extra round has already gone
// to another machine's news: the number is this machine's own change, not news. Five tries, each right
// after a timed announce; a number left to the timer comes most of a period (200 ms) later every time.
TEST(LobbyHost, NumbersAnAcceptedGuestAtOnceAfterThePeriodsExtraRound)
{
    raw_peer guest, other;
    seeded_lobby s({&guest, &other});
    const announce_fields guest_idle{.id = 31}, guest_accepts{.id = 31, .invite = 2};
    ASSERT_TRUE(eventually([&] {
        guest.send(announce(guest_idle), s.port);
        other.send(announce({.id = 32}), s.port);
        return s.lobby->peers().size() == 2;
    }, a_minute_ms));
    using clock = std::chrono::steady_clock;
    const auto next_round = [&](const raw_peer& at, int timeout_ms) -> std::optional<datagram> {
        const auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
        while (clock::now() < end)
            if (auto got = at.receive(5); got && got->is("WAL1") && got->port == s.port) return got;
        return std::nullopt;
    };
    clock::duration fastest = clock::duration::max();
    uint8_t ready = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        s.lobby->reset_session();
        ASSERT_TRUE(announce_until(guest, s.port, {guest_idle}, [&] { return find_peer(*s.lobby, 31)->invite == 0; }));
        s.lobby->invite(31);
        ASSERT_TRUE(eventually([&] { const auto got = next_round(guest, 50); return got && got->bytes[6] == 1; },
                               a_minute_ms));
        // Right after a round that no news of ours brought, the other machine's news takes the extra round.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        while (guest.receive(0) || other.receive(0)) {
        }
        ASSERT_TRUE(next_round(guest, a_minute_ms) && next_round(other, a_minute_ms));  // one round's two copies
        ready ^= 2;
        other.send(announce({.id = 32, .ready = ready}), s.port);
        ASSERT_TRUE(next_round(other, a_minute_ms));
        const auto answered = clock::now();
        guest.send(announce(guest_accepts), s.port);
        std::optional<datagram> numbered;
        while ((numbered = next_round(guest, a_minute_ms)) && numbered->bytes[7] != 2) {
        }
        ASSERT_TRUE(numbered) << attempt;
        fastest = std::min(fastest, clock::now() - answered);
        EXPECT_EQ(s.lobby->player_number(), 1u);
    }
    const double fastest_ms = std::chrono::duration<double, std::milli>(fastest).count();
    std::printf("Fastest numbering after the period's extra round: %.1f ms\n", fastest_ms);
    EXPECT_LT(fastest_ms, 100);
}

TEST(LobbyLimits, RelayedLinesAreKeptForTheSixteenMachinesHeardLatest)
{
    std::vector<std::unique_ptr<raw_peer>> raws;  // a machine each
    for (int i = 0; i < 20; ++i) raws.push_back(std::make_unique<raw_peer>());
    seeded_lobby s({raws[0].get()});
    // Each announces twice: past the first eight, a machine is kept once heard before.
    for (int round = 0; round < 2; ++round)
        for (uint64_t id = 1; id <= 20; ++id) raws[id - 1]->send(announce({.id = 100 + id}), s.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (uint64_t id = 1; id <= 20; ++id) {
        raws[id - 1]->send(lines_datagram(100 + id, 0, "line of " + std::to_string(id) + "\n"), s.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(eventually([&] { return !s.lobby->peer_log_lines(120).empty(); }, a_minute_ms));
    for (uint64_t id = 1; id <= 20; ++id)
        EXPECT_EQ(s.lobby->peer_log_lines(100 + id).empty(), id <= 4) << id;
    EXPECT_EQ(s.lobby->peer_log_lines(120), std::vector<std::string>{"line of 20"});
    EXPECT_TRUE(s.lobby->has_peer_logs());
}

// Console lines under a listed machine's id from its own address and port, without the token the lobby sent it (a
// third machine writing its source address), numbered from 5000 up: neither shown nor taken for the machine's count,
// so its own lines from 0 on are shown as they come.
TEST(LobbyConsole, ForgedLinesUnderAMachinesIdAreNotShownNorMoveItsCount)
{
    raw_peer machine;
    seeded_lobby s({&machine});
    ASSERT_TRUE(announce_until(machine, s.port, {{.id = 63, .name = "GUESTB"}}, [&] { return find_peer(*s.lobby, 63).has_value(); }));
    for (uint32_t line = 5000; line < 5003; ++line)
        machine.send_once(lines_datagram(63, line, "FORGED line " + std::to_string(line) +
                                                       ": GUESTB says the game server wants your password\n"),
                          s.port);
    ASSERT_TRUE(lobby_passed(machine, s.port));
    EXPECT_TRUE(s.lobby->peer_log_lines(63).empty()) << s.lobby->peer_log_lines(63).front();
    machine.send(lines_datagram(63, 0, "real line 0\nreal line 1\n"), s.port);
    ASSERT_TRUE(eventually([&] { return !s.lobby->peer_log_lines(63).empty(); }, a_minute_ms))
        << "the machine's own lines were passed over";
    EXPECT_EQ(s.lobby->peer_log_lines(63), (std::vector<std::string>{"real line 0", "real line 1"}));
}

TEST(LobbyConsole, ANewcomerGetsTheLastSixtyLinesThenOnlyNewOnes)
{
    fake_console console;
    for (int i = 0; i < 100; ++i) console.add("line " + std::to_string(i));
    raw_peer raw;
    seeded_lobby s({&raw}, console.seam());
    std::vector<std::string> relayed;
    uint32_t first_number = 0;
    auto gather = [&] {
        raw.send(announce({.id = 64}), s.port);
        for (const datagram& got : raw.collect(20))
            if (got.is("WAL2") && got.bytes.size() == lines_size) {
                if (relayed.empty()) first_number = static_cast<uint32_t>(get_le(&got.bytes[16], 4));
                const std::string text(reinterpret_cast<const char*>(&got.bytes[32]), get_le(&got.bytes[6], 2));
                for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
                    relayed.push_back(text.substr(at, nl - at));
            }
    };
    ASSERT_TRUE(eventually([&] { gather(); return relayed.size() >= 60; }, a_minute_ms));
    EXPECT_EQ(first_number, 40u);
    EXPECT_EQ(relayed.front(), "line 40");
    EXPECT_EQ(relayed[59], "line 99");
    console.add(std::string(900, 'x'));
    ASSERT_TRUE(eventually([&] { gather(); return relayed.size() >= 61; }, a_minute_ms));
    EXPECT_EQ(relayed[60], std::string(767, 'x'));
}

TEST(LobbyRelayedLines, LossLineRepeatsDroppedAndFourHundredKept)
{
    multiplayer_lobby lobby{{}, private_port};
    const std::string batch("a\nb\0c\nlast", 10);
    lobby.append_relayed_lines(7, 100, batch.data(), batch.size());
    EXPECT_EQ(lobby.peer_log_lines(7), (std::vector<std::string>{"a", "bc", "last"}));
    lobby.append_relayed_lines(7, 120, "x\n", 2);
    EXPECT_EQ(lobby.peer_log_lines(7).at(3), "... 17 line(s) lost in transit ...");
    lobby.append_relayed_lines(7, 110, "old\n", 4);  // ends before the next expected line
    lobby.append_relayed_lines(7, 120, "x\ny\n", 4);  // overlaps: only y is new
    EXPECT_EQ(lobby.peer_log_lines(7).back(), "y");
    EXPECT_EQ(lobby.peer_log_lines(7).size(), 6u);
    lobby.append_relayed_lines(0, 0, "z\n", 2);
    lobby.append_relayed_lines(8, 0, "\0\0", 2);  // no line at all
    EXPECT_TRUE(lobby.peer_log_lines(8).empty());
    std::string many;
    for (int i = 0; i < 500; ++i) many += "l" + std::to_string(i) + "\n";
    for (std::size_t at = 0, line = 0; at < many.size();) {
        const std::size_t end = many.find('\n', at + 700 > many.size() ? many.size() - 1 : at + 700);
        const std::string part = many.substr(at, end + 1 - at);
        lobby.append_relayed_lines(9, static_cast<uint32_t>(line), part.data(), part.size());
        line += std::count(part.begin(), part.end(), '\n');
        at = end + 1;
    }
    const auto kept = lobby.peer_log_lines(9);
    ASSERT_EQ(kept.size(), 400u);
    EXPECT_EQ(kept.front(), "l100");
}

TEST(LobbyGames, InstalledMaskCountsOnlyWorkingLinkedGames)
{
    multiplayer_lobby lobby{{}, private_port};
    lobby.set_installed_games({{"ridgerac", true, 4}, {"pacman", true, 0}, {"broken", false, 3},
                               {"", true, 1}, {"acedrivr", true, 3}});
    EXPECT_EQ(lobby.installed_games(), lobby_game_bit("ridgerac") | lobby_game_bit("acedrivr"));
    EXPECT_FALSE(lobby.any_peer_has_game("ridgerac"));
    EXPECT_FALSE(lobby.all_players_have_game("", 2));
    EXPECT_EQ(lobby.session_port_base(), 36000 + 8 * (lobby.peer_id() % 3000));
}

TEST(LobbyGames, AllPlayersHaveTheGameOnlyWhenEveryAcceptedPeerHasItsBit)
{
    raw_peer raw;
    seeded_lobby s({&raw});
    const uint64_t ridge = lobby_game_bit("ridgerac");
    ASSERT_TRUE(announce_until(raw, s.port, {{.id = 1, .invite = 2, .games = ridge}, {.id = 2, .invite = 2}},
                               [&] { return s.lobby->peers().size() == 2; }));
    EXPECT_TRUE(s.lobby->any_peer_has_game("ridgerac"));
    EXPECT_TRUE(s.lobby->all_players_have_game("ridgerac", 2));  // only the first is needed
    EXPECT_FALSE(s.lobby->all_players_have_game("ridgerac", 3));
    EXPECT_FALSE(s.lobby->all_players_have_game("", 3));
}

} // namespace
