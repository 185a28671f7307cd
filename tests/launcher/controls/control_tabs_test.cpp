// The tables that decide which actions a game's controls screens offer, in which tab, under which name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/controls/control_tabs.h"

namespace {

using enum input_action;

// Tab name and count of every listed tab, as the tab menu shows them.
std::vector<std::pair<std::string, std::size_t>> tabs_of(const std::string& game)
{
    // The game's list is fetched once and each tab filters it. Tabs left without actions are
    // dropped, so the result holds just the tabs a player would see, in enum order.
    const action_list offered = game_control_tabs(game);
    std::vector<std::pair<std::string, std::size_t>> tabs;
    for (int t = 0; t < control_tab_count; ++t) {
        // The cast needs the tab enumerators to run from 0 without gaps.
        const auto tab = static_cast<control_tab>(t);
        const std::size_t n = tab_actions(game, offered, tab).size();
        if (n) tabs.emplace_back(control_tab_name(tab), n);
    }
    return tabs;
}

} // namespace

// An empty, unknown or wrongly cased key gets the full set of five tabs, 6 + 10 + 4 + 7 + 7 = 34
// entries. A known game gets a subset, sometimes with other counts: aquajet keeps 3 driving
// actions out of 10.
TEST(ControlTabs, EachGameListsItsCabinetsTabsWithTheirCounts)
{
    using tabs = std::vector<std::pair<std::string, std::size_t>>;
    const tabs everything{{"Cabinet", 6}, {"Driving / Flight", 10}, {"Shooting / Right Stick", 4}, {"Player 1", 7},
                          {"Player 2", 7}};
    const tabs racing{{"Cabinet", 6}, {"Driving / Flight", 10}};
    const struct {
        std::string game;
        tabs expected;
    } cases[] = {
        {"", everything},
        {"RIDGERAC", everything}, // keys match case-sensitively
        {"ridgeracx", everything},
        {"ridgeracf", racing},
        {"daytona", racing},
        {"dirtdash", {{"Cabinet", 6}, {"Driving / Flight", 8}}},
        {"aquajet", {{"Cabinet", 6}, {"Driving / Flight", 3}, {"Player 1", 2}}},
        {"cybrcomm", {{"Cabinet", 6}, {"Shooting / Right Stick", 7}, {"Player 1", 4}}},
        {"vcop", {{"Cabinet", 6}, {"Shooting / Right Stick", 6}}},
        {"vf", {{"Cabinet", 6}, {"Player 1", 7}}},
        {"swa", {{"Cabinet", 6}, {"Driving / Flight", 1}, {"Shooting / Right Stick", 7}, {"Player 1", 4}}},
        {"wingwar", {{"Cabinet", 6}, {"Driving / Flight", 2}, {"Shooting / Right Stick", 6}, {"Player 1", 4}}},
        {"shinobi4", {{"Cabinet", 6}, {"Player 1", 7}, {"Player 2", 5}}},
        {"galaga", {{"Cabinet", 6}, {"Player 1", 3}, {"Player 2", 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(tabs_of(c.game), c.expected) << c.game;
    // Fails when an action is added to the enum and its count but not to the full list.
    EXPECT_EQ(game_control_tabs("").size(), input_action_count);
    EXPECT_EQ(game_control_tabs("nosuchgame"), game_control_tabs(""));
}

// The tab of an action depends on the game: view1 is under shooting for cybrcomm and swa, player 1
// for vf and driving for daytona. Whole lists are compared, so a changed order fails as well as a
// missing action.
TEST(ControlTabs, TabsKeepTheOrderOfTheGamesOwnList)
{
    EXPECT_EQ(tab_actions("cybrcomm", game_control_tabs("cybrcomm"), control_tab::shooting),
              (action_list{right_left, right_right, right_up, right_down, shift_down, shift_up, view1}));
    EXPECT_EQ(tab_actions("vf", game_control_tabs("vf"), control_tab::player1),
              (action_list{p1_left, p1_right, p1_up, p1_down, view1, view2, view3}));
    // The list passed in decides what can come back: swa's shooting tab has 7 actions with its own
    // list, but a list of view1 alone yields view1 alone.
    EXPECT_EQ(tab_actions("daytona", {view1}, control_tab::driving), action_list{view1});
    EXPECT_EQ(tab_actions("swa", {view1}, control_tab::shooting), action_list{view1});
    EXPECT_EQ(tab_actions("timecris", game_control_tabs("timecris"), control_tab::shooting),
              (action_list{p1_left, p1_right, p1_up, p1_down, p1_action1, p1_action2}));
    // A value that belongs to no tab, here 7, gets a general name instead of failing.
    EXPECT_EQ(control_tab_name(static_cast<control_tab>(7)), "Controls");
}

// The third argument comes back unchanged when the game has no name for the action. The vf2 case
// shows that keys match whole: vf names view1, but its name does not carry over to a longer key.
TEST(ControlTabs, GamesNameTheirOwnControls)
{
    const struct {
        const char* game;
        input_action action;
        std::string label;
    } cases[] = {
        {"vf", view1, "Fighter - Punch"},
        {"vf2", view1, "default"},
        {"timecris", p1_action2, "Foot pedal - Hold to stand (Space; right click reloads)"},
        {"vcop", p1_action2, "Reload - Shoot off-screen (mouse right click)"},
        {"mooncrst", p2_action1, "Player 2 - Fire"},
        {"aquajet", gas, "Throttle lever"},
        {"cybrcomm", shift_down, "Weapons - Gun trigger"},
        {"wingwar", coin1, "default"},
        {"dirtdash", steer_left, "default"}, // offered, but no name of its own
        {"aquajet", view4, "default"},       // not offered at all
    };
    for (const auto& c : cases) EXPECT_EQ(game_control_labels(c.game, c.action, "default"), c.label) << c.game;
}

TEST(ControlTabs, AppendingSkipsActionsAlreadyListed)
{
    action_list list{coin1, gas};
    // Both coin1 and gas are already there, and the second brake is a duplicate of one just added,
    // so the check must look at the growing list. New actions go to the end in the order given.
    append_missing_actions(list, {gas, brake, coin1, view1, brake});
    EXPECT_EQ(list, (action_list{coin1, gas, brake, view1}));
}
