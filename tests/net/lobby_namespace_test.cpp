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
#include <set>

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

// On each machine in turn its link is switched on and a lobby named A, B, ... started there; "" or why not.
std::string start_lobbies(std::vector<std::unique_ptr<far_network>>& machines,
                          std::vector<std::unique_ptr<multiplayer_lobby>>& lobbies)
{
    for (std::size_t i = 0; i < machines.size() && i < lobbies.size(); ++i) {
        const std::string name(1, static_cast<char>('A' + i));
        const std::string why = machines[i]->on_thread([&] {
            std::string refused = switch_on();
            if (refused.empty()) lobbies[i] = named_lobby(name.c_str());
            return refused;
        });
        if (!why.empty()) return why;
    }
    return "";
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

// Whether `lobby` lists the machine free to ask (Ask Everyone asks only those): after a game, once its next announce
// has come.
bool lists_free(const multiplayer_lobby& lobby, uint64_t id)
{
    const auto peer = peer_of(lobby, id);
    return peer && peer->ready == 0;
}

// A hosts, B accepts: returns once A has numbered B.
bool handshake(multiplayer_lobby& a, multiplayer_lobby& b)
{
    if (!eventually([&] { return lists_free(a, b.peer_id()) && lists(b, a.peer_id()); }, a_minute_ms)) return false;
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

// The guest's launcher has taken the game (it plays it) when its host dies.
TEST(LobbyOnOneComputer, AGuestWhoseHostDiesSeesTheCabinetLeave)
{
    ENTER_PRIVATE_NETWORK();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(handshake(*a, *b));
    a->choose_game("ridgerac", 2);
    ASSERT_TRUE(eventually([&] { return b->has_launch_game(); }, a_minute_ms));
    EXPECT_EQ(b->take_launch_game(), "ridgerac");
    a.reset();
    ASSERT_TRUE(eventually([&] { return b->peers().empty(); }, a_minute_ms));
    EXPECT_FALSE(b->found_machines());
    EXPECT_TRUE(b->cabinet_left_game());
}

// Both players press Ask Everyone at once (before either lobby has heard the other's invitation): the lower id
// keeps hosting and the other shows its invitation, never both waiting on each other; the one that yielded can
// then allow and is numbered. Each side's list says what is so: the host has asked the other, which is not asked.
TEST(LobbyOnOneComputer, TwoMachinesAskingEachOtherAtOnceSettleOnTheLowerIdAsHost)
{
    ENTER_PRIVATE_NETWORK();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(eventually([&] { return lists(*a, b->peer_id()) && lists(*b, a->peer_id()); }, a_minute_ms));
    a->invite_all();
    b->invite_all();
    multiplayer_lobby& host = a->peer_id() < b->peer_id() ? *a : *b;
    multiplayer_lobby& other = &host == a.get() ? *b : *a;
    const auto settled = [&] {
        const auto invitation = other.invitation();
        return host.is_host() && !other.is_host() && invitation && invitation->id == host.peer_id();
    };
    ASSERT_TRUE(eventually(settled, a_minute_ms));
    // It stays settled through several announce periods of both.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    bool steady = true;
    while (steady && std::chrono::steady_clock::now() < end) {
        steady = settled();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(steady);
    const auto seen_by_host = peer_of(host, other.peer_id());
    ASSERT_TRUE(seen_by_host);
    EXPECT_TRUE(seen_by_host->asked);
    EXPECT_FALSE(peer_of(other, host.peer_id())->asked);
    other.answer_invitation(true);
    EXPECT_TRUE(eventually([&] { return host.player_number() == 1 && other.player_number() == 2; }, a_minute_ms));
}

// A hosts, B allows; A chooses a game that B cannot start (a damaged archive). B's word reaches A within a second,
// with B's place, its name and the reason; A giving the game up, as its wait then does, lets B go without a notice
// (B knows why), free to be asked again.
TEST(LobbyOnOneComputer, AGuestWhoseGameCannotStartTellsItsHostWithinASecond)
{
    ENTER_PRIVATE_NETWORK();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(handshake(*a, *b));
    a->choose_game("galaxian", 2);
    ASSERT_TRUE(eventually([&] { return b->has_launch_game(); }, a_minute_ms));
    EXPECT_EQ(b->take_launch_game(), "galaxian");
    const auto failed = std::chrono::steady_clock::now();
    b->report_start_failure("Galaxian ROM damaged: galmidw.u");
    ASSERT_TRUE(eventually([&] { return a->game_start_failure().has_value(); }, a_minute_ms));
    const double heard_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - failed).count();
    std::printf("The host heard the guest's start failure after %.1f ms\n", heard_ms);
    EXPECT_LT(heard_ms, 1000);
    const auto failure = *a->game_start_failure();
    EXPECT_EQ(failure.id, b->peer_id());
    EXPECT_EQ(failure.player, 2);
    EXPECT_EQ(failure.machine, "B");
    EXPECT_EQ(failure.reason, "Galaxian ROM damaged: galmidw.u");
    EXPECT_EQ(b->ready(), 0);
    a->clear_game_choice();
    ASSERT_TRUE(eventually([&] { return b->player_number() == 0 && lists_free(*a, b->peer_id()); }, a_minute_ms));
    EXPECT_FALSE(b->left_out());
    EXPECT_FALSE(b->has_launch_game());
}

// Two machines on one link, each lobby on UDP 35109 of its own network (else, where no link can be made,
// both on this network's loopback): idle, and through invitations and game choices, each sends a few
// datagrams a second, while every invitation is still answered, numbered and given its game.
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
        std::printf("%s: %.1f datagrams a second out of %s, %.1f in (%.0f and %.0f bytes a second, frames whole)\n",
                    what, sent, link.c_str(), got, per_second(now.sent_bytes - from.at.sent_bytes, took),
                    per_second(now.received_bytes - from.at.received_bytes, took));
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
        ASSERT_TRUE(eventually([&] { return lists_free(*a, b->peer_id()); }, a_minute_ms)) << round;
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
    // Shown, not judged: a busy machine may take any time; how soon the steps come is the lobby bench's.
    std::printf("Invitation answered and numbered in %.1f ms, game choice taken in %.1f ms (medians)\n",
                median_ms(answers), median_ms(choices));
    EXPECT_TRUE(lists(*a, b->peer_id()) && lists(*b, a->peer_id()));
    EXPECT_FALSE(a->cabinet_left_game());
    EXPECT_FALSE(b->cabinet_left_game());
}

// Four machines on one LAN, each a network of its own, their lobbies started one after another 3 s apart
// (in the order given, then reversed): each newcomer beside machines that already see each other, half of
// them with a link that comes up only after their lobby has started. Each pair
// lists each other within 2 s of the later one's start; idle, and through an invitation to all three and a
// game choice for four, each machine sends near the announce rate to each peer; all three are numbered.
class LobbyOnFourMachines : public testing::TestWithParam<bool> {};

TEST_P(LobbyOnFourMachines, EachListsTheOthersSoonAfterItsStartAndDatagramsStayNearTheAnnounceRate)
{
    ENTER_PRIVATE_NETWORK();
    constexpr int count = 4;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, count); !why.empty())
        GTEST_SKIP() << "no LAN of four networks (" << why
                     << "); four lobbies on one computer cannot all meet, as only one owns the discovery port";
    using clock = std::chrono::steady_clock;
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    std::vector<std::optional<clock::time_point>> started(count);
    std::vector<std::vector<std::optional<clock::time_point>>> listed(count, std::vector<std::optional<clock::time_point>>(count));
    const auto note_listings = [&] {
        for (int i = 0; i < count; ++i)
            for (int j = 0; lobbies[i] && j < count; ++j)
                if (j != i && lobbies[j] && !listed[i][j] && lists(*lobbies[i], lobbies[j]->peer_id()))
                    listed[i][j] = clock::now();
    };
    const auto all_listed = [&] {
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j)
                if (j != i && !listed[i][j]) return false;
        return true;
    };
    const auto watch_until = [&](clock::time_point end, bool stop_when_all_listed) {
        while (clock::now() < end && !(stop_when_all_listed && all_listed())) {
            note_listings();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        note_listings();
    };
    const bool reverse = GetParam();
    for (int step = 0; step < count; ++step) {
        const int i = reverse ? count - 1 - step : step;
        if (step > 0) watch_until(*started[reverse ? i + 1 : i - 1] + std::chrono::seconds(3), false);
        const std::string name(1, static_cast<char>('A' + i));
        // A and C have their link when the lobby starts; B and D start theirs first, as a machine whose
        // network comes up after the program.
        const std::string why = machines[i]->on_thread([&] {
            if (i % 2 == 1) {
                lobbies[i] = named_lobby(name.c_str());
                if (!eventually([&] { return lobbies[i]->bound_port() != 0; }, a_minute_ms)) return std::string("no socket");
            }
            std::string why = switch_on();
            if (why.empty() && !lobbies[i]) lobbies[i] = named_lobby(name.c_str());
            return why;
        });
        ASSERT_EQ(why, "");
        started[i] = clock::now();
    }
    const clock::time_point last_start = *started[reverse ? 0 : count - 1];
    watch_until(last_start + std::chrono::seconds(10), true);
    std::string times;
    for (int i = 0; i < count; ++i) {
        times += std::string(1, static_cast<char>('A' + i)) + " lists";
        for (int j = 0; j < count; ++j) {
            if (j == i) continue;
            times += std::string(" ") + static_cast<char>('A' + j);
            if (!listed[i][j]) {
                times += " never,";
                ADD_FAILURE() << static_cast<char>('A' + i) << " never listed " << static_cast<char>('A' + j);
                continue;
            }
            const auto later = std::max(*started[i], *started[j]);
            const double after_ms = std::chrono::duration<double, std::milli>(*listed[i][j] - later).count();
            char text[64];
            std::snprintf(text, sizeof text, " %.0f ms,", after_ms);
            times += text;
            EXPECT_LT(after_ms, 2000) << static_cast<char>('A' + i) << " listed " << static_cast<char>('A' + j);
        }
        times += "\n";
    }
    std::printf("%s start order; after the later one's start:\n%s", reverse ? "D-to-A" : "A-to-D", times.c_str());

    // Every datagram a machine's lobby sends, its copy to its own loopback address too.
    const auto sent_by = [&] {
        std::vector<uint64_t> datagrams(count);
        for (int i = 0; i < count; ++i)
            datagrams[i] = machines[i]->on_thread([] { return udp_datagrams_sent(); }).value_or(0);
        return datagrams;
    };
    // Each peer and the loopback address get one announce a timer period (200 ms), each peer a ping and the
    // reply to its own a second; looking for more machines adds a broadcast a second. Answering unchanged
    // announces at once would double the announces.
    constexpr double peers = count - 1, timed_a_second = (peers + 1) * 5 + 2 * peers, looks_a_second = 1, slack = 2;
    const auto rates = [&](const char* what, const std::function<void()>& during, double most) {
        const std::vector<uint64_t> before = sent_by();
        const auto from = clock::now();
        during();
        const std::vector<uint64_t> after = sent_by();
        const double seconds = std::chrono::duration<double>(clock::now() - from).count();
        std::printf("%s, datagrams a second sent by", what);
        for (int i = 0; i < count; ++i) {
            const double rate = static_cast<double>(after[i] - before[i]) / seconds;
            std::printf(" %c %.1f", 'A' + i, rate);
            EXPECT_LE(rate, most) << what << ", machine " << static_cast<char>('A' + i);
        }
        std::printf("\n");
    };
    rates("Idle", [] { std::this_thread::sleep_for(std::chrono::seconds(3)); }, timed_a_second + looks_a_second + slack);

    if (!all_listed()) return;  // no invitation reaches a machine never listed

    multiplayer_lobby& host = *lobbies[0];
    rates("Through an invitation to all and a game choice for four", [&] {
        const auto window_end = clock::now() + std::chrono::seconds(3);
        host.invite_all();
        for (int i = 1; i < count; ++i) {
            ASSERT_TRUE(eventually([&] { return lobbies[i]->invitation().has_value(); }, a_minute_ms)) << i;
            lobbies[i]->answer_invitation(true);
        }
        ASSERT_TRUE(eventually([&] { return host.player_number() == 1; }, a_minute_ms));
        host.choose_game("ridgerac", count);
        ASSERT_TRUE(eventually([&] { return host.machine_count() == count; }, a_minute_ms));
        for (int i = 1; i < count; ++i)
            ASSERT_TRUE(eventually([&] { return lobbies[i]->has_launch_game(); }, a_minute_ms)) << i;
        std::this_thread::sleep_until(window_end);
    }, 2 * timed_a_second + looks_a_second + slack);
    std::vector<uint32_t> numbers;
    for (int i = 1; i < count; ++i) {
        numbers.push_back(lobbies[i]->player_number());
        EXPECT_EQ(lobbies[i]->machine_count(), uint32_t(count)) << i;
        EXPECT_EQ(lobbies[i]->take_launch_game(), "ridgerac") << i;
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<uint32_t>{2, 3, 4}));
    for (int i = 0; i < count; ++i) EXPECT_FALSE(lobbies[i]->cabinet_left_game()) << i;
}

INSTANTIATE_TEST_SUITE_P(StartOrder, LobbyOnFourMachines, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& order) { return order.param ? "DToA" : "AToD"; });

// Two pairs of machines on two switches, each machine listing its partner, then a cable joins the switches:
// machines that already know one another keep looking for more (while fewer than eight are known), so all four
// list each other within a look period, not never.
TEST(LobbyOnTwoSwitches, PairsThatKnowTheirPartnersFindEachOtherOnceTheSwitchesAreJoined)
{
    ENTER_PRIVATE_NETWORK();
    constexpr int count = 4;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, 2, "velkbr0", 0); !why.empty())
        GTEST_SKIP() << "no first switch (" << why << ")";
    if (const std::string why = add_bridged_networks(machines, 2, "velkbr1", 2); !why.empty())
        GTEST_SKIP() << "no second switch (" << why << ")";
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    ASSERT_EQ(start_lobbies(machines, lobbies), "");
    const auto listed = [&](int i, int j) { return lists(*lobbies[i], lobbies[j]->peer_id()); };
    ASSERT_TRUE(eventually([&] { return listed(0, 1) && listed(1, 0) && listed(2, 3) && listed(3, 2); }, a_minute_ms));
    // From here each lobby knows its partner: no look that follows is the look of a machine alone. What the
    // looks alone sent to the other switch's addresses waits for their address lookup, and would arrive once the
    // cable is in: it is given up first.
    ASSERT_TRUE(eventually([&] {
        for (const auto& machine : machines)
            if (machine->on_thread([] { return command_output("ip neigh show nud incomplete"); }).value_or("x") != "")
                return false;
        return true;
    }, a_minute_ms)) << "address lookups still waiting";
    for (int i = 0; i < 2; ++i)
        for (int j = 2; j < count; ++j) ASSERT_FALSE(listed(i, j) || listed(j, i)) << "the switches are apart";
    ASSERT_EQ(join_bridges("velkbr0", "velkbr1"), "");
    const auto joined = std::chrono::steady_clock::now();
    const bool all = eventually([&] {
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j)
                if (i != j && !listed(i, j)) return false;
        return true;
    }, 10000);
    const double after_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - joined).count();
    std::printf("All four list each other %.0f ms after the switches were joined%s\n", after_ms, all ? "" : " (never)");
    ASSERT_TRUE(all) << "the pairs never found each other in 10 s";
    EXPECT_LT(after_ms, 2500);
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

// Three machines on one LAN; A invites B alone. What A sends C never says C is invited: a host's look for
// more machines would carry its invitation to every machine that hears the broadcast.
TEST(LobbyOnThreeMachines, AHostsInvitationReachesOnlyTheMachineItInvited)
{
    ENTER_PRIVATE_NETWORK();
    constexpr int count = 3;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, count); !why.empty())
        GTEST_SKIP() << "no LAN of three networks (" << why << ")";
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    ASSERT_EQ(start_lobbies(machines, lobbies), "");
    multiplayer_lobby &a = *lobbies[0], &b = *lobbies[1], &c = *lobbies[2];
    ASSERT_TRUE(eventually([&] {
        return lists(a, b.peer_id()) && lists(a, c.peer_id()) && lists(b, c.peer_id()) && lists(b, a.peer_id()) &&
               lists(c, a.peer_id()) && lists(c, b.peer_id());
    }, a_minute_ms));
    a.invite(b.peer_id());
    ASSERT_TRUE(eventually([&] { return b.invitation().has_value(); }, a_minute_ms));
    // Two looks' worth of what A sends.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2200);
    bool c_invited = false;
    while (std::chrono::steady_clock::now() < end && !c_invited) {
        c_invited = c.invitation().has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(c_invited);
    EXPECT_TRUE(b.invitation().has_value());
}

// Three machines on one LAN; A asks everyone and both allow: each has a place and reads the true count (3).
// A game for two keeps the lower place and tells the other it has none; a game for all three (after the first
// ends) starts all three, and a guest of it that dies is seen leaving by the host.
TEST(LobbyOnThreeMachines, EveryMachineThatAllowsHasAPlaceAndTheChoiceSetsTheCount)
{
    ENTER_PRIVATE_NETWORK();
    constexpr int count = 3;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, count); !why.empty())
        GTEST_SKIP() << "no LAN of three networks (" << why << ")";
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    ASSERT_EQ(start_lobbies(machines, lobbies), "");
    multiplayer_lobby& host = *lobbies[0];
    ASSERT_TRUE(eventually([&] { return host.peers().size() == 2 && lobbies[1]->peers().size() == 2 &&
                                        lobbies[2]->peers().size() == 2; }, a_minute_ms));
    const auto ask_everyone = [&] {
        ASSERT_TRUE(eventually(
            [&] { return lists_free(host, lobbies[1]->peer_id()) && lists_free(host, lobbies[2]->peer_id()); },
            a_minute_ms));
        host.invite_all();
        for (int i = 1; i < count; ++i) {
            ASSERT_TRUE(eventually([&] { return lobbies[i]->invitation().has_value(); }, a_minute_ms)) << i;
            lobbies[i]->answer_invitation(true);
        }
        ASSERT_TRUE(eventually([&] {
            return host.machine_count() == 3 && lobbies[1]->machine_count() == 3 && lobbies[2]->machine_count() == 3;
        }, a_minute_ms)) << host.machine_count() << " " << lobbies[1]->machine_count() << " " << lobbies[2]->machine_count();
    };
    ask_everyone();
    ASSERT_FALSE(HasFailure());
    std::vector<uint32_t> numbers = {lobbies[1]->player_number(), lobbies[2]->player_number()};
    EXPECT_EQ(host.player_number(), 1u);
    EXPECT_EQ(std::set<uint32_t>(numbers.begin(), numbers.end()), (std::set<uint32_t>{2, 3}));
    multiplayer_lobby& second = *lobbies[numbers[0] == 2 ? 1 : 2];
    multiplayer_lobby& third = *lobbies[numbers[0] == 2 ? 2 : 1];

    // Take Turns: two machines.
    host.choose_game("galaxian", 2);
    ASSERT_TRUE(eventually([&] { return second.has_launch_game() && third.left_out(); }, a_minute_ms));
    EXPECT_EQ(second.machine_count(), 2u);
    EXPECT_EQ(second.player_number(), 2u);
    EXPECT_EQ(host.machine_count(), 2u);
    EXPECT_EQ(host.expected_count(), 2);
    EXPECT_EQ(third.player_number(), 0u);
    EXPECT_EQ(third.machine_count(), 0u);
    EXPECT_FALSE(third.has_launch_game());
    const auto told = third.take_left_out();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->game, "galaxian");
    EXPECT_EQ(told->count, 2u);
    EXPECT_FALSE(third.invitation());
    EXPECT_EQ(second.take_launch_game(), "galaxian");
    EXPECT_FALSE(host.cabinet_left_game());
    host.clear_game_choice();
    second.clear_game_choice();

    // Arcade System Link: all three, one cabinet each.
    ask_everyone();
    ASSERT_FALSE(HasFailure());
    host.choose_game("srallyc", static_cast<int>(host.machine_count()));
    for (int i = 1; i < count; ++i)
        ASSERT_TRUE(eventually([&] { return lobbies[i]->has_launch_game(); }, a_minute_ms)) << i;
    EXPECT_EQ(host.expected_count(), 3);
    numbers = {lobbies[1]->player_number(), lobbies[2]->player_number()};
    EXPECT_EQ(std::set<uint32_t>(numbers.begin(), numbers.end()), (std::set<uint32_t>{2, 3}));
    for (int i = 1; i < count; ++i) EXPECT_EQ(lobbies[i]->machine_count(), 3u) << i;
    EXPECT_FALSE(host.cabinet_left_game());
    machines[2]->on_thread([&] { lobbies[2].reset(); });
    EXPECT_TRUE(eventually([&] { return host.cabinet_left_game(); }, a_minute_ms)) << host.machine_count();
    EXPECT_FALSE(lobbies[1]->cabinet_left_game());
}

// Three machines: the one with the highest id asks everyone, the middle one allows and is numbered, the lowest has
// not answered. The lowest then asks everyone, and each of them by name as well (a page drawn before their state
// came): the host with its accepted guest keeps hosting, its guest keeps its place and its host, and the lowest
// numbers and counts neither, listing both as in another host's lobby.
TEST(LobbyOnThreeMachines, AHostWithAnAcceptedGuestKeepsHostingWhenALowerIdAsksEveryoneAfterIt)
{
    ENTER_PRIVATE_NETWORK();
    constexpr int count = 3;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, count); !why.empty())
        GTEST_SKIP() << "no LAN of three networks (" << why << ")";
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    ASSERT_EQ(start_lobbies(machines, lobbies), "");
    std::vector<multiplayer_lobby*> by_id = {lobbies[0].get(), lobbies[1].get(), lobbies[2].get()};
    std::sort(by_id.begin(), by_id.end(), [](auto* x, auto* y) { return x->peer_id() < y->peer_id(); });
    multiplayer_lobby &asker = *by_id[0], &guest = *by_id[1], &host = *by_id[2];
    ASSERT_TRUE(eventually([&] {
        return lists_free(host, asker.peer_id()) && lists_free(host, guest.peer_id()) && lists(asker, host.peer_id()) &&
               lists(asker, guest.peer_id()) && lists(guest, host.peer_id());
    }, a_minute_ms));
    host.invite_all();
    ASSERT_TRUE(
        eventually([&] { return guest.invitation().has_value() && asker.invitation().has_value(); }, a_minute_ms));
    guest.answer_invitation(true);
    ASSERT_TRUE(eventually([&] { return host.machine_count() == 2 && guest.player_number() == 2; }, a_minute_ms));
    const uint16_t base = host.session_port_base();
    EXPECT_EQ(guest.session_port_base(), base);

    asker.invite_all();
    asker.invite(host.peer_id());
    asker.invite(guest.peer_id());
    ASSERT_TRUE(asker.is_host());
    // Its invitation reaches both: then several announce periods of all three.
    ASSERT_TRUE(eventually([&] {
        const auto at_host = peer_of(host, asker.peer_id()), at_guest = peer_of(guest, asker.peer_id());
        return at_host && at_host->invite == 1 && at_guest && at_guest->invite == 1;
    }, a_minute_ms));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    std::string broken;
    while (broken.empty() && std::chrono::steady_clock::now() < end) {
        if (!host.is_host() || host.machine_count() != 2) broken = "the host gave way";
        else if (guest.player_number() != 2 || guest.session_port_base() != base) broken = "the guest moved";
        else if (asker.machine_count() > 1) broken = "the asker counted a machine";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(broken, "");
    // The asker lists the guest in another host's lobby and the host as still asking it; it places neither.
    EXPECT_TRUE(eventually([&] {
        const auto h = peer_of(asker, host.peer_id()), g = peer_of(asker, guest.peer_id());
        return h && h->invite == 1 && h->player_number == 0 && g && g->ready == 3 && g->invite == 0 &&
               g->player_number == 0;
    }, a_minute_ms));
    EXPECT_FALSE(guest.invitation());
}

// Four machines in a game of four (A hosts, B, C and D allowed) and a fifth, E, started beside them. E lists all four
// in a game and Ask Everyone asks none of them; E asking each of them anyway (a page drawn before their state came)
// and withdrawing, twenty times over, moves none of them: their places and counts never change, none sees the game
// end, and E numbers and counts none of them.
TEST(LobbyOnFiveMachines, ANewcomerAskingFourInAGameAndWithdrawingTwentyTimesMovesNoneOfThem)
{
    ENTER_PRIVATE_NETWORK();
    constexpr int count = 5;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, count); !why.empty())
        GTEST_SKIP() << "no LAN of five networks (" << why << ")";
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    std::vector<std::unique_ptr<multiplayer_lobby>> players(count - 1);
    ASSERT_EQ(start_lobbies(machines, players), "");
    for (int i = 0; i < count - 1; ++i) lobbies[i] = std::move(players[i]);
    multiplayer_lobby& host = *lobbies[0];
    ASSERT_TRUE(eventually([&] { return host.peers().size() == 3; }, a_minute_ms));
    host.invite_all();
    for (int i = 1; i < count - 1; ++i) {
        ASSERT_TRUE(eventually([&] { return lobbies[i]->invitation().has_value(); }, a_minute_ms)) << i;
        lobbies[i]->answer_invitation(true);
    }
    ASSERT_TRUE(eventually([&] { return host.machine_count() == 4; }, a_minute_ms));
    host.choose_game("srallyc", 4);
    for (int i = 1; i < count - 1; ++i) {
        ASSERT_TRUE(eventually([&] { return lobbies[i]->has_launch_game() && lobbies[i]->machine_count() == 4; },
                               a_minute_ms)) << i;
        EXPECT_EQ(lobbies[i]->take_launch_game(), "srallyc");
        lobbies[i]->set_ready(1);  // as the shell does when the game starts
    }
    host.set_ready(1);
    std::vector<uint32_t> places;
    for (int i = 0; i < count - 1; ++i) places.push_back(lobbies[i]->player_number());
    std::vector<uint32_t> sorted = places;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<uint32_t>{1, 2, 3, 4}));

    const std::string why = machines[4]->on_thread([&] {
        std::string refused = switch_on();
        if (refused.empty()) lobbies[4] = named_lobby("E");
        return refused;
    });
    ASSERT_EQ(why, "");
    multiplayer_lobby& newcomer = *lobbies[4];
    const auto all_four = [&](const std::function<bool(const lobby_peer&)>& holds) {
        for (int i = 0; i < count - 1; ++i) {
            const auto peer = peer_of(newcomer, lobbies[i]->peer_id());
            if (!peer || !holds(*peer)) return false;
        }
        return true;
    };
    ASSERT_TRUE(eventually([&] { return all_four([](const lobby_peer& p) { return p.ready == 1; }); }, a_minute_ms));
    newcomer.invite_all();
    EXPECT_FALSE(newcomer.is_host()) << "Ask Everyone asked a machine in a game";

    // What must hold at every look, on all five.
    std::string broken;
    const auto check = [&] {
        for (int i = 0; i < count - 1 && broken.empty(); ++i) {
            const multiplayer_lobby& each = *lobbies[i];
            if (each.player_number() != places[i]) broken = "a place changed on machine " + std::to_string(i);
            else if (each.machine_count() != 4) broken = "a count changed on machine " + std::to_string(i);
            else if (each.cabinet_left_game()) broken = "machine " + std::to_string(i) + " saw its game end";
        }
        if (broken.empty() && newcomer.machine_count() > 1) broken = "the newcomer counted a machine of the game";
        if (broken.empty() && !all_four([](const lobby_peer& p) { return p.invite != 2; }))
            broken = "a machine of the game answered the newcomer";
        return broken.empty();
    };
    const auto all_see_it = [&](uint8_t invite) {
        for (int i = 0; i < count - 1; ++i) {
            const auto peer = peer_of(*lobbies[i], newcomer.peer_id());
            if (!peer || peer->invite != invite) return false;
        }
        return true;
    };
    for (int round = 0; round < 20 && broken.empty(); ++round) {
        newcomer.invite_all();
        for (int i = 0; i < count - 1; ++i) newcomer.invite(lobbies[i]->peer_id());
        ASSERT_TRUE(eventually([&] { return !check() || all_see_it(1); }, a_minute_ms)) << round;
        // A few of its announce periods asking, then the withdraw (Escape), and a few after it.
        const auto asked_until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(round % 4 == 0 ? 450 : 30);
        while (check() && std::chrono::steady_clock::now() < asked_until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        newcomer.reset_session();
        ASSERT_TRUE(eventually([&] { return !check() || all_see_it(0); }, a_minute_ms)) << round;
        const auto after_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        while (check() && std::chrono::steady_clock::now() < after_until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(broken, "") << "round " << round;
    }
    EXPECT_TRUE(all_four([](const lobby_peer& p) { return p.ready == 1 && p.invite == 0; }));
    EXPECT_FALSE(newcomer.is_host());
    // Shown: what the newcomer lists, and the four's places, after the twenty rounds.
    std::string listed, kept;
    for (int i = 0; i < count - 1; ++i) {
        const auto peer = peer_of(newcomer, lobbies[i]->peer_id());
        listed += std::string(i ? ", " : "") + (peer ? peer->name : "?") +
                  (peer && peer->ready == 1 ? " in a game" : " free");
        kept += std::string(i ? ", " : "") + std::to_string(lobbies[i]->player_number()) + " of " +
                std::to_string(lobbies[i]->machine_count());
    }
    std::printf("After 20 asks and withdraws the newcomer lists %s and counts %u; the four are %s\n", listed.c_str(),
                newcomer.machine_count(), kept.c_str());
}

// Three machines on one LAN list each other; then another computer of the LAN sends each 1,000 made-up ids a
// second (invitations made for it): from its one address over many ports, each twice, or written with forged source
// addresses off the LAN, each once. A fourth machine started during the flood lists the three within the 2 s it takes
// beside no flood (the time is printed); the three keep listing each other throughout; no page holds more than the two
// machines one source may hold (none of ids sent once), and no free machine is shown an invitation from a made-up host.
class LobbyOnAFloodedLan : public testing::TestWithParam<bool> {};

TEST_P(LobbyOnAFloodedLan, ANewcomerListsTheMachinesWithinTwoSecondsAndNoneLosesTheOthers)
{
    ENTER_PRIVATE_NETWORK();
    const bool forged = GetParam();
    constexpr int count = 4;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, count); !why.empty())
        GTEST_SKIP() << "no LAN of four networks (" << why << ")";
    ASSERT_EQ(run_command("ip addr add 10.99.0.14/28 dev velkbr0"), "");
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    {
        std::vector<std::unique_ptr<multiplayer_lobby>> first(count - 1);
        ASSERT_EQ(start_lobbies(machines, first), "");
        for (int i = 0; i < count - 1; ++i) lobbies[i] = std::move(first[i]);
    }
    const auto lists_the_others = [&](int i, int among) {
        for (int j = 0; j < among; ++j)
            if (j != i && !lists(*lobbies[i], lobbies[j]->peer_id())) return false;
        return true;
    };
    for (int i = 0; i < count - 1; ++i)
        ASSERT_TRUE(eventually([&] { return lists_the_others(i, count - 1); }, a_minute_ms)) << i;

    std::vector<lan_flood::machine> targets;
    for (int i = 0; i < count; ++i) {
        const auto link = machines[i]->on_thread([] { return command_output("ip -o link show velkv0"); });
        const std::size_t at = link ? link->find("link/ether ") : std::string::npos;
        ASSERT_NE(at, std::string::npos) << link.value_or("no link");
        targets.push_back({*net::parse_ipv4("10.99.0." + std::to_string(i + 1)), "velkb" + std::to_string(i),
                           link->substr(at + 11, 17)});
    }
    const auto received_by_a = [&] {
        return machines[0]->on_thread([] { return packets_of("velkv0"); }).value_or(interface_packets{}).received;
    };
    const uint64_t received_before = received_by_a();
    lan_flood flood(targets, *net::parse_ipv4("10.99.0.14"), forged, forged ? 1 : 2);
    ASSERT_EQ(flood.why(), "");
    for (int i = 0; i < count - 1; ++i) flood.name_machine(i, lobbies[i]->peer_id());

    using clock = std::chrono::steady_clock;
    std::size_t most_made_up = 0;
    std::string lost, invited;
    const auto watch = [&](int among) {
        for (int i = 0; i < among; ++i) {
            std::size_t made_up = 0;
            for (const lobby_peer& each : lobbies[i]->peers()) made_up += each.name.rfind("F", 0) == 0;
            most_made_up = std::max(most_made_up, made_up);
            if (i < count - 1 && lost.empty() && !lists_the_others(i, count - 1))
                lost = std::string(1, static_cast<char>('A' + i));
            for (const lobby_peer& each : lobbies[i]->invitations())
                if (invited.empty() && each.name.rfind("F", 0) == 0)
                    invited = std::string(1, static_cast<char>('A' + i)) + " by " + each.name;
        }
    };
    const auto flood_start = clock::now();
    while (clock::now() < flood_start + std::chrono::milliseconds(1500)) {
        watch(count - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(machines[3]->on_thread([&] {
        std::string why = switch_on();
        if (why.empty()) lobbies[3] = named_lobby("D");
        return why;
    }), "");
    const auto started = clock::now();
    flood.name_machine(3, lobbies[3]->peer_id());
    std::optional<clock::time_point> listed;
    while (clock::now() < started + std::chrono::seconds(20) &&
           !(listed && clock::now() > *listed + std::chrono::milliseconds(1500))) {
        if (!listed && lists_the_others(3, count)) listed = clock::now();
        watch(count);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(clock::now() - flood_start).count();
    const double received_rate = static_cast<double>(received_by_a() - received_before) / seconds;
    std::printf("%s: %.0f made-up ids a second to each machine, A received %.0f packets a second; the newcomer listed "
                "the three %s\n",
                forged ? "forged addresses, each id once" : "one address, each id twice",
                static_cast<double>(flood.ids_sent()) / seconds, received_rate,
                listed ? (std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*listed - started).count()) +
                          " ms after its start").c_str()
                       : "never");
    EXPECT_GE(received_rate, 500) << "the flood did not reach the machines";
    ASSERT_TRUE(listed) << "the newcomer listed the machines in none of 20 s";
    EXPECT_LT(*listed - started, std::chrono::seconds(2));
    EXPECT_EQ(lost, "") << "a machine lost one of the others during the flood";
    EXPECT_LE(most_made_up, forged ? 0u : 2u);
    EXPECT_EQ(invited, "") << "a free machine was shown a made-up host's invitation";
}

INSTANTIATE_TEST_SUITE_P(Source, LobbyOnAFloodedLan, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& forged) {
                             return forged.param ? "ForgedAddresses" : "OneAddress";
                         });

// Five machines of a /24 LAN, and another computer of it that sends each of them copies for anyone under `ids`
// made-up ids, each id again once a second, from 40 addresses of the subnet that no machine holds and that answer no
// address lookup (so whatever a lobby sends them waits in the system for a lookup that fails). Beside it: A and B play
// taking turns (the game's data through the lobby, a packet a frame each way, given up after a second without one),
// C and E, which see each other, start a game of their own during it (System Link: the session kept by the lobby, the
// data on links of its own), and D starts during it and lists the four within 2 s. Each plays on for
// VELK_LOBBY_FLOOD_PLAY_S seconds (5 by default) after the last of these; every machine keeps the others listed and
// shows no made-up row.
class LobbyOnALanOfMadeUpMachines : public testing::TestWithParam<int> {};

TEST_P(LobbyOnALanOfMadeUpMachines, GamesPlayOnTwoMachinesStartOneAndANewcomerListsTheMachinesWithinTwoSeconds)
{
    ENTER_PRIVATE_NETWORK();
    const int ids = GetParam();
    constexpr int count = 5, a = 0, b = 1, c = 2, e = 3, d = 4;
    std::vector<std::unique_ptr<far_network>> machines;
    if (const std::string why = add_bridged_networks(machines, count, "velkbr0", 0, 24); !why.empty())
        GTEST_SKIP() << "no LAN of five networks (" << why << ")";
    std::vector<std::unique_ptr<multiplayer_lobby>> lobbies(count);
    {
        std::vector<std::unique_ptr<multiplayer_lobby>> first(count - 1);
        ASSERT_EQ(start_lobbies(machines, first), "");
        for (int i = 0; i < count - 1; ++i) lobbies[i] = std::move(first[i]);
    }
    const auto lists_the_others = [&](int i, int among) {
        for (int j = 0; j < among; ++j)
            if (j != i && !lists(*lobbies[i], lobbies[j]->peer_id())) return false;
        return true;
    };
    for (int i = 0; i < count - 1; ++i)
        ASSERT_TRUE(eventually([&] { return lists_the_others(i, count - 1); }, a_minute_ms)) << i;

    // Taking turns: each side's data a frame, and the longest each went without the other's.
    using clock = std::chrono::steady_clock;
    struct side {
        std::atomic<int64_t> last_ns{0}, longest_ns{0};
        std::atomic<uint64_t> received{0};
    };
    side sides[2];
    for (int i : {a, b}) {
        side& mine = sides[i];
        lobbies[i]->set_message_handler([&mine](const void*, std::size_t) {
            const int64_t now = clock::now().time_since_epoch().count();
            const int64_t last = mine.last_ns.exchange(now);
            if (last != 0) mine.longest_ns = std::max<int64_t>(mine.longest_ns, now - last);
            ++mine.received;
        });
    }
    const auto start_game = [&](int host, int guest, const char* game) {
        lobbies[host]->invite(lobbies[guest]->peer_id());
        if (!eventually([&] { return lobbies[guest]->invitation().has_value(); }, a_minute_ms)) return false;
        lobbies[guest]->answer_invitation(true, lobbies[host]->peer_id());
        if (!eventually([&] { return lobbies[host]->player_number() == 1 && lobbies[guest]->player_number() == 2; },
                        a_minute_ms))
            return false;
        lobbies[host]->choose_game(game, 2);
        return eventually([&] { return lobbies[guest]->take_launch_game() == std::optional<std::string>(game); },
                          a_minute_ms);
    };
    ASSERT_TRUE(start_game(a, b, "galaxian"));
    std::atomic<bool> playing{true};
    std::thread frames([&] {
        const uint8_t input[16] = {1};
        for (auto next = clock::now(); playing; next += std::chrono::microseconds(16667)) {
            for (int i : {a, b}) lobbies[i]->send_data(input, sizeof input);
            std::this_thread::sleep_until(next);
        }
    });
    ASSERT_TRUE(eventually([&] { return sides[0].received > 60 && sides[1].received > 60; }, a_minute_ms));
    for (side& each : sides) each.longest_ns = 0;

    std::vector<lan_flood::machine> targets;
    for (int i = 0; i < count; ++i) {
        const auto link = machines[i]->on_thread([] { return command_output("ip -o link show velkv0"); });
        const std::size_t at = link ? link->find("link/ether ") : std::string::npos;
        ASSERT_NE(at, std::string::npos) << link.value_or("no link");
        targets.push_back({*net::parse_ipv4("10.99.0." + std::to_string(i + 1)), "velkb" + std::to_string(i),
                           link->substr(at + 11, 17)});
    }
    lan_flood flood(targets, lan_flood::made_up_lan{.subnet = *net::parse_ipv4("10.99.0.0"), .ids = ids});
    ASSERT_EQ(flood.why(), "");
    std::size_t most_made_up = 0;
    std::string lost, left;
    const auto watch = [&](int among) {
        for (int i = 0; i < among; ++i) {
            for (const lobby_peer& each : lobbies[i]->peers())
                most_made_up = std::max<std::size_t>(most_made_up, each.name.rfind("F", 0) == 0);
            if (i != d && lost.empty() && !lists_the_others(i, count - 1))
                lost = std::string(1, static_cast<char>('A' + i));
            if (left.empty() && lobbies[i]->cabinet_left_game())
                left = std::string(1, static_cast<char>('A' + i));
        }
    };
    const auto watch_for = [&](clock::duration span, int among) {
        for (const auto end = clock::now() + span; clock::now() < end;) {
            watch(among);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // Before, the machines lost each other 2.7 to 3.5 s into such a flood.
    watch_for(std::chrono::seconds(4), count - 1);
    const auto asked = clock::now();
    ASSERT_TRUE(start_game(c, e, "srallyc")) << "two machines that list each other could not start a game";
    const double started_ms = std::chrono::duration<double, std::milli>(clock::now() - asked).count();
    ASSERT_EQ(machines[d]->on_thread([&] {
        std::string why = switch_on();
        if (why.empty()) lobbies[d] = named_lobby("D");
        return why;
    }), "");
    const auto newcomer = clock::now();
    std::optional<clock::time_point> listed;
    while (!listed && clock::now() < newcomer + std::chrono::seconds(20)) {
        if (lists_the_others(d, count)) listed = clock::now();
        watch(count - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int play_s = 5;
    if (const char* set = std::getenv("VELK_LOBBY_FLOOD_PLAY_S")) play_s = std::max(1, std::atoi(set));
    watch_for(std::chrono::seconds(play_s), count);
    const uint64_t received_before[2] = {sides[0].received, sides[1].received};
    const auto window = clock::now();
    watch_for(std::chrono::seconds(1), count);
    const double window_s = std::chrono::duration<double>(clock::now() - window).count();
    playing = false;
    frames.join();
    const auto ms_of = [](int64_t ns) { return static_cast<double>(ns) / 1e6; };
    std::printf("%d made-up ids a second: game started by C in %.0f ms; the newcomer listed the four %s; A and B went "
                "without each other's data at most %.0f and %.0f ms and got %.0f and %.0f a second at the end, after "
                "%d s of play\n",
                ids, started_ms,
                listed ? (std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*listed - newcomer).count()) +
                          " ms after its start").c_str()
                       : "never",
                ms_of(sides[a].longest_ns), ms_of(sides[b].longest_ns),
                static_cast<double>(sides[a].received - received_before[0]) / window_s,
                static_cast<double>(sides[b].received - received_before[1]) / window_s,
                static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(clock::now() - asked).count()) + 4);
    EXPECT_GE(flood.ids_sent(), static_cast<uint64_t>(ids) * 4) << "the made-up machines did not speak";
    ASSERT_TRUE(listed) << "the newcomer listed the machines in none of 20 s";
    EXPECT_LT(*listed - newcomer, std::chrono::seconds(2));
    EXPECT_EQ(lost, "") << "a machine lost one of the others";
    EXPECT_EQ(left, "") << "a machine saw a cabinet leave its game";
    EXPECT_EQ(most_made_up, 0u) << "a made-up machine was listed";
    for (int i : {a, b}) EXPECT_LT(ms_of(sides[i].longest_ns), 1000) << "its partner would have given it up";
}

INSTANTIATE_TEST_SUITE_P(Ids, LobbyOnALanOfMadeUpMachines, testing::Values(40, 200),
                         [](const testing::TestParamInfo<int>& ids) {
                             return "MadeUpIds" + std::to_string(ids.param) + "ASecond";
                         });

// A lobby whose last peer has gone looks for machines again at the low rate it looks at beside its peers:
// on a /24 with nobody else, a few datagrams a second, not a sweep of the subnet every announce period.
TEST(LobbyOnALink, ALobbyLeftAloneLooksAtALowBoundedRate)
{
    ENTER_PRIVATE_NETWORK();
    if (const std::string why = add_silent_lan(); !why.empty()) GTEST_SKIP() << why;
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->bound_port() != 0; }, a_minute_ms));  // A binds first
    auto b = named_lobby("B");
    ASSERT_TRUE(eventually([&] { return lists(*a, b->peer_id()); }, a_minute_ms));
    b.reset();
    ASSERT_TRUE(eventually([&] { return a->peers().empty(); }, a_minute_ms));
    // Only A sends in this network now.
    const uint64_t before = udp_datagrams_sent().value_or(0);
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const double rate = static_cast<double>(udp_datagrams_sent().value_or(0) - before) / seconds;
    std::printf("Alone after its last peer went: %.1f datagrams a second\n", rate);
    // Its copy to the loopback address each announce period, and a look a second of the broadcasts and a few hosts.
    EXPECT_LE(rate, 5 + 15);
    EXPECT_FALSE(a->found_machines());
}

// Alone on a LAN where nothing answers, the advice that nothing has answered comes once the look has had ten
// seconds: on a /16 (too many hosts to sweep) not at the first look, on a /24 not only once its sweep is through.
class LobbyAloneOnALan : public testing::TestWithParam<int> {};

TEST_P(LobbyAloneOnALan, SaysNothingAnsweredAfterTheSameLookOnEverySubnetSize)
{
    ENTER_PRIVATE_NETWORK();
    if (const std::string why = add_silent_lan(GetParam()); !why.empty()) GTEST_SKIP() << why;
    const auto start = std::chrono::steady_clock::now();
    auto a = named_lobby("A");
    ASSERT_TRUE(eventually([&] { return a->search_exhausted(); }, a_minute_ms));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("On a /%d: \"Nothing has answered yet\" after %.1f s\n", GetParam(), seconds);
    EXPECT_GE(seconds, 9.9);
    EXPECT_LE(seconds, 25.0);
    EXPECT_FALSE(a->found_machines());
}

INSTANTIATE_TEST_SUITE_P(Prefix, LobbyAloneOnALan, testing::Values(16, 24),
                         [](const testing::TestParamInfo<int>& prefix) { return "Slash" + std::to_string(prefix.param); });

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
