// Two lobbies with network play on, each test in a network namespace of its own: they may own
// UDP 35109 side by side and nothing they send leaves the namespace.
#include "net/local_interfaces.h"
#include "net/multiplayer_lobby.h"
#include "net/stun.h"

#include "lobby_test_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using namespace lobby_kit;
using testing::HasSubstr;

std::unique_ptr<multiplayer_lobby> named_lobby(const char* name)
{
    scoped_env env("VELK_MACHINE_NAME", name);
    auto lobby = std::make_unique<multiplayer_lobby>();
    lobby->set_network_play(true);
    return lobby;
}

bool lists(const multiplayer_lobby& lobby, uint64_t id)
{
    for (const lobby_peer& each : lobby.peers())
        if (each.id == id) return true;
    return false;
}

std::optional<lobby_peer> peer_of(const multiplayer_lobby& lobby, uint64_t id)
{
    for (const lobby_peer& each : lobby.peers())
        if (each.id == id) return each;
    return std::nullopt;
}

TEST(LobbyOnOneComputer, SecondCopyJoinsAndEachListsTheOther)
{
    ENTER_PRIVATE_NETWORK();
    testing::internal::CaptureStdout();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    const bool met = eventually([&] { return lists(*a, b->peer_id()) && lists(*b, a->peer_id()); }, a_minute_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Multiplayer lobby discovery on UDP 35109 (host candidate) as \"A\"\n"));
    EXPECT_THAT(out, HasSubstr("Multiplayer lobby discovery on UDP 35109 (join candidate) as \"B\"\n"));
    ASSERT_TRUE(met);
    EXPECT_EQ(peer_of(*a, b->peer_id())->name, "B");
    EXPECT_EQ(peer_of(*a, b->peer_id())->address_text, "127.0.0.1");
    EXPECT_EQ(peer_of(*b, a->peer_id())->name, "A");
    EXPECT_EQ(peer_of(*b, a->peer_id())->port, lobby_port);
    EXPECT_TRUE(a->found_machines());
    a->set_network_play(false);
    EXPECT_TRUE(a->peers().empty());
}

// A hosts, B accepts: returns once A has numbered B.
bool handshake(multiplayer_lobby& a, multiplayer_lobby& b)
{
    if (!eventually([&] { return lists(a, b.peer_id()) && lists(b, a.peer_id()); }, a_minute_ms)) return false;
    a.invite_all();
    if (!eventually([&] { return b.invitation().has_value(); }, a_minute_ms)) return false;
    b.answer_invitation(true);
    return eventually([&] { return a.player_number() == 1 && b.player_number() == 2; }, a_minute_ms);
}

TEST(LobbyOnOneComputer, InviteAnswerAndChooseAGameTwice)
{
    ENTER_PRIVATE_NETWORK();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(handshake(*a, *b));
    EXPECT_EQ(a->machine_count(), 2u);
    EXPECT_TRUE(eventually([&] { return b->machine_count() == 2; }, a_minute_ms));
    a->choose_game("ridgerac", 2);
    ASSERT_TRUE(eventually([&] { return b->has_launch_game(); }, a_minute_ms));
    EXPECT_EQ(b->take_launch_game(), "ridgerac");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(b->take_launch_game());  // taken once
    const uint16_t base = static_cast<uint16_t>(36000 + 8 * (a->peer_id() % 3000));
    EXPECT_EQ(a->session_port_base(), base);
    EXPECT_EQ(b->session_port_base(), base);
    EXPECT_FALSE(a->cabinet_left_game());
    EXPECT_FALSE(b->cabinet_left_game());

    a->clear_game_choice();
    b->clear_game_choice();
    ASSERT_TRUE(handshake(*a, *b));
    a->choose_game("ridgerac", 2);
    ASSERT_TRUE(eventually([&] { return b->has_launch_game(); }, a_minute_ms));
    EXPECT_EQ(b->take_launch_game(), "ridgerac");
}

TEST(LobbyOnOneComputer, AHostWhoseGuestDiesSeesTheCabinetLeave)
{
    ENTER_PRIVATE_NETWORK();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(handshake(*a, *b));
    a->choose_game("ridgerac", 2);
    ASSERT_TRUE(eventually([&] { return b->has_launch_game(); }, a_minute_ms));
    b.reset();
    ASSERT_TRUE(eventually([&] { return a->peers().empty(); }, a_minute_ms));
    EXPECT_FALSE(a->found_machines());
    EXPECT_TRUE(a->cabinet_left_game());
}

TEST(LobbyOnOneComputer, AGuestWhoseHostDiesSeesTheCabinetLeave)
{
    ENTER_PRIVATE_NETWORK();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(handshake(*a, *b));
    a->choose_game("ridgerac", 2);
    ASSERT_TRUE(eventually([&] { return b->has_launch_game(); }, a_minute_ms));
    a.reset();
    ASSERT_TRUE(eventually([&] { return b->peers().empty(); }, a_minute_ms));
    EXPECT_FALSE(b->found_machines());
    EXPECT_TRUE(b->cabinet_left_game());
}

// Two machines on one link, each lobby on UDP 35109 of its own network (else, where no link can be made,
// both on this network's loopback): idle, and through invitations and game choices, each sends a few
// datagrams a second, while an invitation is still answered, numbered and given its game without waiting
// for an announce period.
TEST(LobbyOnTwoMachines, DatagramsStayNearTheAnnounceRateAndInvitationsAreAnsweredAtOnce)
{
    ENTER_PRIVATE_NETWORK();
    std::unique_ptr<multiplayer_lobby> a, b;
    const std::string no_link = add_linked_network([&] { b = named_lobby("B"); });
    a = named_lobby("A");
    if (!no_link.empty()) {
        std::printf("No link between two networks (%s): both lobbies on the loopback\n", no_link.c_str());
        ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
        b = named_lobby("B");
    }
    ASSERT_TRUE(eventually([&] { return lists(*a, b->peer_id()) && lists(*b, a->peer_id()); }, a_minute_ms));

    // Over the link each way is what velkv0 sends and receives. On one loopback both ways pass lo together,
    // with each lobby's copy to the loopback address besides.
    const std::string link = no_link.empty() ? "velkv0" : "lo";
    constexpr double announces_a_second = 5, most_each_way = 3 * announces_a_second;
    const double most_sent = no_link.empty() ? most_each_way : 2 * (most_each_way + announces_a_second);
    using clock = std::chrono::steady_clock;
    const auto per_second = [](uint64_t count, clock::duration took) {
        return static_cast<double>(count) / std::chrono::duration<double>(took).count();
    };
    struct window {
        interface_packets at{};
        clock::time_point start = clock::now();
    };
    const auto open_window = [&] { return window{packets_of(link).value_or(interface_packets{}), clock::now()}; };
    const auto close_window = [&](const window& from, const char* what) {
        const interface_packets now = packets_of(link).value_or(interface_packets{});
        const clock::duration took = clock::now() - from.start;
        const double sent = per_second(now.sent - from.at.sent, took), got = per_second(now.received - from.at.received, took);
        std::printf("%s: %.1f datagrams a second out of %s, %.1f in\n", what, sent, link.c_str(), got);
        EXPECT_LE(sent, most_sent) << what;
        if (no_link.empty()) {
            EXPECT_LE(got, most_each_way) << what;
        }
    };
    ASSERT_TRUE(packets_of(link)) << "no counters for " << link;

    const auto ten_seconds = std::chrono::seconds(10);
    window idle = open_window();
    std::this_thread::sleep_for(ten_seconds);
    close_window(idle, "Idle");

    // Five handshakes two seconds apart, the last game kept chosen to the end of the window.
    window busy = open_window();
    constexpr int handshakes = 5;
    std::vector<clock::duration> answers, choices;
    for (int round = 0; round < handshakes; ++round) {
        if (round > 0) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            a->clear_game_choice();
            b->clear_game_choice();
        }
        const auto asked = clock::now();
        a->invite_all();
        ASSERT_TRUE(eventually([&] { return b->invitation().has_value(); }, a_minute_ms)) << round;
        b->answer_invitation(true);
        ASSERT_TRUE(eventually([&] { return a->player_number() == 1 && b->player_number() == 2; }, a_minute_ms))
            << round;
        answers.push_back(clock::now() - asked);
        const auto chosen = clock::now();
        a->choose_game("ridgerac", 2);
        ASSERT_TRUE(eventually([&] { return b->has_launch_game(); }, a_minute_ms)) << round;
        choices.push_back(clock::now() - chosen);
        EXPECT_EQ(b->take_launch_game(), "ridgerac");
    }
    std::this_thread::sleep_until(busy.start + ten_seconds);
    close_window(busy, "Through five invitations and game choices");
    const auto median_ms = [](std::vector<clock::duration> took) {
        std::nth_element(took.begin(), took.begin() + took.size() / 2, took.end());
        return std::chrono::duration<double, std::milli>(took[took.size() / 2]).count();
    };
    std::printf("Invitation answered and numbered in %.1f ms, game choice taken in %.1f ms (medians)\n",
                median_ms(answers), median_ms(choices));
    // A step answered at once takes a millisecond or so; one left to the timer waits up to an announce period
    // (200 ms), so the medians of five would seldom come in under a quarter of it.
    EXPECT_LT(median_ms(answers), 50);
    EXPECT_LT(median_ms(choices), 50);
    EXPECT_TRUE(lists(*a, b->peer_id()) && lists(*b, a->peer_id()));
    EXPECT_FALSE(a->cabinet_left_game());
    EXPECT_FALSE(b->cabinet_left_game());
}

TEST(LobbyOnALink, LanEndpointIsTheInterfaceAddressAndTheBoundPort)
{
    ENTER_PRIVATE_NETWORK();
    if (const std::string why = add_silent_lan(); !why.empty()) GTEST_SKIP() << why;
    const auto interfaces = list_local_interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    const uint32_t address = net::parse_ipv4("10.99.0.1").value();
    EXPECT_EQ(interfaces[0].address, address);
    EXPECT_EQ(interfaces[0].broadcast, net::parse_ipv4("10.99.0.255").value());
    EXPECT_TRUE(is_local_address(address));

    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(eventually([&] { return lists(*a, b->peer_id()); }, a_minute_ms));
    EXPECT_EQ(a->lan_endpoint(), (multiplayer_lobby::endpoint{address, lobby_port}));
    const auto seen = peer_of(*a, b->peer_id());
    ASSERT_TRUE(b->lan_endpoint());
    EXPECT_EQ(b->lan_endpoint()->first, address);
    EXPECT_EQ(b->lan_endpoint()->second, seen->port);
    EXPECT_NE(seen->port, lobby_port);
}

TEST(LobbyStun, TwoHonestServersAgreeAndALyingOneRevealsThePortPerDestinationRouter)
{
    ENTER_PRIVATE_NETWORK();
    for (const int lie : {0, 1}) {
        testing::internal::CaptureStdout();
        std::string out;
        {
            multiplayer_lobby lobby;
            // The lobby's port first: a responder's free port may be 35109, which moves the lobby to another.
            const bool bound = eventually([&] { return lobby.bound_port() != 0; }, a_minute_ms);
            stun_responder first(0), second(lie);
            scoped_env servers("VELK_STUN_SERVERS", (first.entry() + "," + second.entry()).c_str());
            lobby.start_stun_resolver();
            const bool settled = bound && eventually([&] { return lobby.nat_state() != 0; }, a_minute_ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            out = testing::internal::GetCapturedStdout();
            ASSERT_EQ(lobby.bound_port(), lobby_port) << out;
            ASSERT_TRUE(settled) << out;
            EXPECT_EQ(lobby.nat_state(), lie ? 2 : 1);
            EXPECT_EQ(lobby.public_endpoint(), (multiplayer_lobby::endpoint{net::loopback_address(), lobby_port}));
        }
        EXPECT_THAT(out, HasSubstr("Lobby socket is seen from the internet as 127.0.0.1:35109\n"));
        EXPECT_EQ(out.find("This router gives every destination its own port") != std::string::npos, lie == 1);
    }
}

} // namespace
