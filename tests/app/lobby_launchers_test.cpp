// Whole launchers on one bridge (machines on a LAN), each in a network of its own and on an X server of its own,
// driven by keys as players would (tests/app/launcher_lan.h).
// Three: the host opens Network Play and asks everyone; both others allow on their own lobby screens, each reads its
// own place of three, and the host's screen counts three machines. Arcade System Link then starts all three on Sega
// Rally (the kit's twin-cabinet set), one cabinet each, and they play, each window on its whole display; Alt+Return
// gives each window a lone game's size and place, centred on its display (cabinets 1 and 2 too, which share a
// display only when started together on one machine). After the host ends it, the host asks again;
// both allow from their grids and the host picks Take Turns (Galaxian): two machines start, and the third is told on
// its screen that it has no place.
#include <gtest/gtest.h>

#include "tests/app/launcher_lan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using launcher_lan::count_of;
using launcher_lan::machine;

class LobbyLaunchers : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = lobby_kit::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << why;
        if (const std::string no_lan = lan.make({"Host", "Second", "Third"}); !no_lan.empty()) GTEST_SKIP() << no_lan;
        // The host presents through OpenGL, the second through Vulkan, the third through the software output window.
        launcher_lan::set_renderer(lan[1], 1);
        launcher_lan::set_renderer(lan[2], 2);
        for (std::size_t i = 0; i < lan.size(); ++i) ASSERT_TRUE(lan.start(i));
    }
    void TearDown() override { lan.end(HasFailure()); }

    double seconds() const { return std::chrono::duration<double>(clock_type::now() - started).count(); }

    launcher_lan::hall lan;
    clock_type::time_point started = clock_type::now();
};

TEST_F(LobbyLaunchers, ThreeMachinesStartSystemLinkTogetherAndTakeTurnsTellsTheThirdItHasNoPlace)
{
    machine &host = lan[0], &second = lan[1], &third = lan[2];

    for (machine* m : {&host, &second, &third}) ASSERT_TRUE(lan.open_network_play(*m));
    ASSERT_TRUE(lan.gather(host, {&second, &third}));
    for (machine* guest : {&second, &third})
        ASSERT_TRUE(lan.wait_for(
            *guest, [&] { return guest->lobby_line(" of 3. ").find("In the game as Player ") != std::string::npos; },
            "no place of 3 on its lobby screen"));
    std::fprintf(stderr, "[%.1f s] before the choice:\n  Host: %s\n  Second: %s\n  Third: %s\n", seconds(),
                 host.lobby_line("You Are The Host").c_str(), second.lobby_line("Multiplayer Lobby - Player").c_str(),
                 third.lobby_line("Multiplayer Lobby - Player").c_str());
    std::vector<int> places = {second.place(), third.place()};
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<int>{2, 3}));

    // Arcade System Link: every machine in, one cabinet each.
    ASSERT_TRUE(lan.start_system_link(host, {&host, &second, &third}));
    std::fprintf(stderr, "[%.1f s] System Link: all three play\n", seconds());
    // Each alone on its machine: its window takes the whole display, no cell of a grid of three.
    for (machine* m : {&host, &second, &third}) EXPECT_TRUE(lan.fills_its_display(*m));
    // Alt+Return in play: each, alone on its machine, goes windowed as a lone game does: not to the corner, nor at
    // half the display's width as cabinets 1 and 2 side by side on one display would be.
    for (machine* m : {&host, &second, &third}) EXPECT_TRUE(lan.goes_windowed_as_a_lone_game(*m));

    // The host ends its game; the others go back to their launchers.
    const std::size_t ends = count_of(host.log_text(), "event loop ended, action=1");
    ASSERT_TRUE(lan.keys(host, "VELK", {"Escape"}));
    ASSERT_TRUE(lan.wait_for_log(host, "event loop ended, action=1", ends));
    for (machine* guest : {&second, &third}) {
        ASSERT_TRUE(lan.wait_for_output(*guest, "Another cabinet left the game"));
        // Its launcher says who left and how, and its player goes on from there.
        ASSERT_TRUE(lan.wait_for_log(*guest, "so it was ended here: Player 1 (Host) left the game."));
        ASSERT_TRUE(lan.keys(*guest, "The game ended", {"Return"}));
    }

    // Take Turns: the host asks again from Network Play; the others allow from their grids.
    const std::size_t hosted = count_of(host.log_text(), "You Are The Host: 3 machines are in.");
    ASSERT_TRUE(lan.open_network_play(host));
    ASSERT_TRUE(lan.ask_everyone(host, 2));
    for (machine* guest : {&second, &third}) ASSERT_TRUE(lan.allow(host, *guest, "Multiplayer - Invitation"));
    ASSERT_TRUE(lan.wait_for_log(host, "You Are The Host: 3 machines are in.", hosted));
    // The first Back after Allow opens the System Menu (there is no Online Play here); the host's game reaches it there.
    ASSERT_TRUE(lan.keys(second, "Namco", {"Escape"}));
    EXPECT_TRUE(second.velk->wait_for_title("VELK", 2 * launcher_lan::step_ms)) << "Second: Back after Allow was lost";
    std::fprintf(stderr, "[%.1f s] before Take Turns:\n  Host: %s\n", seconds(),
                 host.lobby_line("You Are The Host").c_str());
    ASSERT_TRUE(lan.pick_row(host, "Multiplayer Lobby - You Are The Host", "Take Turns"));
    ASSERT_TRUE(lan.pick(host, "Take Turns", 0));
    // The host's screen says who has which place; the game for two keeps Player 2.
    const bool second_kept = host.lobby_line("3 machines are in.").find("| Second (In as Player 2)") != std::string::npos;
    machine& kept = second_kept ? second : third;
    machine& left = second_kept ? third : second;
    for (machine* playing : {&host, &kept})
        ASSERT_TRUE(lan.wait_for_output(*playing, "Starting cabinet", 1)) << playing->name;
    ASSERT_TRUE(lan.wait_for_log(left, "No place in this game: The host started Galaxian (Namco set 1) for 2 machines"));
    EXPECT_TRUE(left.velk->focus_window("No place in this game", launcher_lan::step_ms, 2 * launcher_lan::step_ms));
    std::fprintf(stderr, "[%.1f s] Take Turns: Host and %s play; %s is told: %s\n", seconds(), kept.name.c_str(),
                 left.name.c_str(), left.log_text().substr(left.log_text().rfind("No place in this game: ")).c_str());
    EXPECT_EQ(count_of(left.velk->out(), "Starting cabinet"), 1u) << "the third started a second game";
}

}  // namespace
