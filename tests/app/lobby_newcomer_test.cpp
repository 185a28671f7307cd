// Four whole launchers play Arcade System Link (Sega Rally, the kit's twin-cabinet set) on one bridge; a fifth,
// started beside their game, opens Network Play, asks everyone and backs out, three times. Each program is in a
// network of its own and on an X server of its own, driven by keys as players would (tests/app/launcher_lan.h).
// The four play on through every ask and withdraw, none leaves its game, and the fifth's page counts none of them
// (where it offers no Ask Everyone, its Back alone is pressed). All the while another computer of the LAN sends every
// machine 1,000 made-up ids a second from its address: the fifth's page lists the four as soon as beside no flood
// (the time is printed) and none of the made-up machines.
#include <gtest/gtest.h>

#include "tests/app/launcher_lan.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using launcher_lan::count_of;
using launcher_lan::machine;

class LobbyNewcomer : public launcher_lan::lan_test {
protected:
    void SetUp() override { start_lan({"Host", "Second", "Third", "Fourth", "Fifth"}, 4); }

    double seconds() const { return std::chrono::duration<double>(clock_type::now() - started).count(); }

    clock_type::time_point started = clock_type::now();
};

TEST_F(LobbyNewcomer, AskEveryoneAndBackFromAFifthMachineLeaveFourCabinetsPlayingSystemLink)
{
    machine &host = lan[0], &fifth = lan[4];
    const std::vector<machine*> four = {&lan[0], &lan[1], &lan[2], &lan[3]};
    for (machine* m : four) ASSERT_TRUE(lan.open_network_play(*m));
    ASSERT_TRUE(lan.gather(host, {&lan[1], &lan[2], &lan[3]}));
    ASSERT_TRUE(lan.start_system_link(host, four));
    std::fprintf(stderr, "[%.1f s] System Link: all four play\n", seconds());

    std::vector<lobby_kit::lan_flood::machine> all;
    for (int i = 0; i < 5; ++i) all.push_back({*net::parse_ipv4("10.99.0." + std::to_string(i + 1)), "", ""});
    lobby_kit::lan_flood flood(all, *net::parse_ipv4("10.99.0.14"), false);
    ASSERT_EQ(flood.why(), "");
    std::fprintf(stderr, "[%.1f s] 1,000 made-up ids a second to every machine\n", seconds());

    const auto launched = clock_type::now();
    ASSERT_TRUE(lan.start(4));
    ASSERT_TRUE(lan.open_network_play(fifth));
    const auto opened = clock_type::now();
    const auto frames = [](const machine& m) { return count_of(m.velk->out(), "Model 2 core frame="); };
    // The first of the four that left its game: told another cabinet left, or back at its launcher.
    const auto game_lost = [&] {
        for (const machine* m : four)
            if (count_of(m->velk->out(), "Another cabinet left the game") != 0 ||
                count_of(m->log_text(), "event loop ended") != 0)
                return m->name;
        return std::string();
    };
    // "N machines are in." or "(In as Player N)" on the fifth's page: it counted a machine of the game.
    const auto counted = [&] {
        const std::string log = fifth.log_text();
        return count_of(log, " machines are in.") + count_of(log, "(In as Player ") != 0;
    };
    // The four keep their game for `seconds` of real time (what the lobbies' keeps count, however fast a loaded
    // machine plays), and each then shows more of it (a line each 60 frames), unless the game is lost or the fifth
    // counts one of them first.
    const auto play_on = [&](int seconds) -> testing::AssertionResult {
        for (const auto end = clock_type::now() + std::chrono::seconds(seconds);
             clock_type::now() < end && game_lost().empty() && !counted();)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::size_t> since;
        for (const machine* m : four) since.push_back(frames(*m));
        for (std::size_t i = 0; i < four.size(); ++i)
            if (testing::AssertionResult went_on = lan.wait_for(*four[i], [&] {
                    return frames(*four[i]) > since[i] || !game_lost().empty() || counted();
                }, "its game stood still");
                !went_on)
                return went_on;
        if (const std::string lost = game_lost(); !lost.empty())
            return testing::AssertionFailure() << lost << " left its game";
        if (counted())
            return testing::AssertionFailure() << "the fifth counted a machine of the game: "
                                               << fifth.lobby_line("You Are The Host");
        return testing::AssertionSuccess();
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Its page lists the four, with their lines relayed (so that it stays as it is between the keys).
        ASSERT_TRUE(lan.wait_for(fifth, [&] {
            const std::string page = fifth.lobby_line("Multiplayer Lobby: ");
            for (const machine* m : four)
                if (page.find("| Ask " + m->name + " (") == std::string::npos) return false;
            return page.find("| Machine Logs (Relayed from the network)") != std::string::npos;
        }, "no lobby screen listing the four"));
        const std::string found = fifth.lobby_line("Multiplayer Lobby: ");
        if (round == 1) {
            // Its lobby listens from the program's start; the page shows what it has heard once opened.
            const auto listed = clock_type::now();
            std::fprintf(stderr,
                         "[%.1f s] the fifth's page lists the four %.1f s after its program started, %.1f s after "
                         "Network Play opened: %s\n",
                         seconds(), std::chrono::duration<double>(listed - launched).count(),
                         std::chrono::duration<double>(listed - opened).count(), found.c_str());
        }
        const std::string pages = fifth.log_text();
        for (std::size_t at = pages.find("| Ask F"); at != std::string::npos; at = pages.find("| Ask F", at + 1))
            EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(pages[at + 7])))
                << "the fifth's page listed a made-up machine: " << pages.substr(at, 20);
        // Where a machine in a game cannot be asked, the page may offer no Ask Everyone at all.
        if (launcher_lan::row_index(found, "Ask Everyone") >= 0) {
            const std::size_t pages = count_of(fifth.log_text(), "Lobby screen: ");
            ASSERT_TRUE(lan.pick_row(fifth, "Multiplayer Lobby", "Ask Everyone"));
            ASSERT_TRUE(lan.wait_for(fifth, [&] { return count_of(fifth.log_text(), "Lobby screen: ") > pages; },
                                     "its page did not change after Ask Everyone"));
            std::fprintf(stderr, "[%.1f s] round %d: the fifth asked everyone\n", seconds(), round);
        } else {
            std::fprintf(stderr, "[%.1f s] round %d: the fifth's page offers no Ask Everyone: %s\n", seconds(), round,
                         found.c_str());
        }
        // Longer than a machine of the game took to be counted as the fifth's (6 s).
        ASSERT_TRUE(play_on(8));
        std::fprintf(stderr, "[%.1f s] round %d: the fifth's page: %s\n", seconds(), round,
                     fifth.lobby_line("Multiplayer Lobby").c_str());
        // Back: its withdraw; the four play on for longer than the withdraw took to end their game.
        ASSERT_TRUE(lan.keys(fifth, "Multiplayer Lobby", {"Escape"}));
        ASSERT_TRUE(play_on(3));
        if (round < 3) {
            ASSERT_TRUE(lan.open_network_play(fifth));
        }
    }
    std::fprintf(stderr, "[%.1f s] the four played on through three asks and withdraws\n", seconds());
}

}  // namespace
