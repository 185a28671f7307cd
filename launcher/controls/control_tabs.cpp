/*
 * Turns a set name into the actions a controls screen offers, the tab each one sits in and the
 * text shown for it. A caller takes the list from game_control_tabs, passes it to tab_actions once
 * for each tab, and asks game_control_labels for the wording of each row. Two tables hold what
 * differs by game; a name they do not hold falls back to the complete action list or to the
 * caller's default label. The tables are constant, so results depend only on the arguments.
 */
#include "launcher/controls/control_tabs.h"

#include <algorithm>
#include <initializer_list>

namespace {

using enum input_action;

// An initializer_list does not own its elements. That works here because the rows sit in
// namespace-scope tables, whose backing arrays last as long as the tables do.
struct game_actions {
    std::initializer_list<std::string_view> games;
    std::initializer_list<input_action> actions;
};

// The six cabinet actions are left out of these rows, because game_control_tabs puts them in front
// of the row it finds. Name a game in one row only: the search stops at the first row that holds
// it.
const game_actions own_actions[] = {
    {{"ridgerac", "ridgera2", "raverace", "acedrive", "vformula", "victlap", "srallyc", "daytona", "manxttc",
      "ridgeracf", "motoraid"},
     {steer_left, steer_right, gas, brake, shift_down, shift_up, view1, view2, view3, view4}},
    {{"dirtdash"}, {steer_left, steer_right, gas, brake, shift_down, shift_up, view1, view4}},
    {{"aquajet"}, {steer_left, steer_right, gas, p1_up, p1_down}},
    {{"cybrcomm"},
     {p1_left, p1_right, p1_up, p1_down, right_left, right_right, right_up, right_down, shift_down, shift_up, view1}},
    {{"timecris", "vcop", "vcop2"}, {p1_left, p1_right, p1_up, p1_down, p1_action1, p1_action2}},
    {{"vf"}, {p1_left, p1_right, p1_up, p1_down, view1, view2, view3}},
    {{"vf2"},
     {p1_left, p1_right, p1_up, p1_down, p1_action1, p1_action2, p1_action3, p2_left, p2_right, p2_up, p2_down,
      p2_action1, p2_action2, p2_action3}},
    {{"swa"},
     {p1_left, p1_right, p1_up, p1_down, right_left, right_right, right_up, right_down, gas, view1, view2, view3}},
    {{"wingwar"}, {p1_left, p1_right, p1_up, p1_down, gas, brake, shift_down, shift_up, view1, view2, view3, view4}},
    {{"phoenix"}, {p1_left, p1_right, p1_action1, p1_action2}},
    {{"galaxian", "mooncrst", "uniwars", "galaga"}, {p1_left, p1_right, p1_action1, p2_left, p2_right, p2_action1}},
    {{"shinobi4", "aliensyn", "aurail", "riotcity", "goldnaxe2", "altbeast", "ddux1", "tturfu"},
     {p1_left, p1_right, p1_up, p1_down, p1_action1, p1_action2, p1_action3, p2_left, p2_right, p2_up, p2_down,
      p2_action1}},
    {{"gng"},
     {p1_left, p1_right, p1_up, p1_down, p1_action1, p1_action2, p2_left, p2_right, p2_up, p2_down, p2_action1,
      p2_action2}},
    {{"pacmania"}, {p1_left, p1_right, p1_up, p1_down, p1_action1, p2_left, p2_right, p2_up, p2_down, p2_action1}},
};

struct game_label {
    std::initializer_list<std::string_view> games;
    input_action action;
    const char* label;
};

// The key is the pair of game and action, so a game may stand in several rows. timecris shares the
// aiming rows with vcop and vcop2 but has its own text for p1_action2.
const game_label own_labels[] = {
    {{"vf"}, view1, "Fighter - Punch"},
    {{"vf"}, view2, "Fighter - Kick"},
    {{"vf"}, view3, "Fighter - Guard"},
    {{"pacmania"}, p1_action1, "Player 1 - Jump"},
    {{"pacmania"}, p2_action1, "Player 2 - Jump"},
    {{"wingwar"}, brake, "Aircraft - Smoke"},
    {{"wingwar"}, shift_down, "Weapons - Machine gun"},
    {{"wingwar"}, shift_up, "Weapons - Missile"},
    {{"gng"}, p1_action1, "Player 1 - Fire"},
    {{"gng"}, p1_action2, "Player 1 - Jump"},
    {{"gng"}, p2_action1, "Player 2 - Fire"},
    {{"gng"}, p2_action2, "Player 2 - Jump"},
    {{"galaga", "uniwars", "galaxian", "mooncrst"}, p1_action1, "Player 1 - Fire"},
    {{"galaga", "uniwars", "galaxian", "mooncrst"}, p2_action1, "Player 2 - Fire"},
    {{"vcop", "vcop2", "timecris"}, p1_left, "Light gun - Aim left"},
    {{"vcop", "vcop2", "timecris"}, p1_right, "Light gun - Aim right"},
    {{"vcop", "vcop2", "timecris"}, p1_up, "Light gun - Aim up"},
    {{"vcop", "vcop2", "timecris"}, p1_down, "Light gun - Aim down"},
    {{"vcop", "vcop2", "timecris"}, p1_action1, "Light gun - Trigger (mouse left click)"},
    {{"vcop", "vcop2"}, p1_action2, "Reload - Shoot off-screen (mouse right click)"},
    {{"timecris"}, p1_action2, "Foot pedal - Hold to stand (Space; right click reloads)"},
    {{"aquajet"}, steer_left, "Handlebar - Turn left"},
    {{"aquajet"}, steer_right, "Handlebar - Turn right"},
    {{"aquajet"}, gas, "Throttle lever"},
    {{"aquajet"}, p1_up, "Body lean - Forward"},
    {{"aquajet"}, p1_down, "Body lean - Back"},
    {{"dirtdash"}, view1, "Driving - View change"},
    {{"dirtdash"}, view4, "Cabinet - Motion stop"},
    {{"cybrcomm"}, shift_down, "Weapons - Gun trigger"},
    {{"cybrcomm"}, shift_up, "Weapons - Missile"},
};

bool names(std::initializer_list<std::string_view> games, std::string_view game)
{
    return std::find(games.begin(), games.end(), game) != games.end();
}

action_list all_actions()
{
    action_list list;
    // Needs the input_action values to run from 0 to input_action_count - 1 without gaps, since
    // each index is cast straight to an action.
    for (std::size_t i = 0; i < input_action_count; ++i) list.push_back(static_cast<input_action>(i));
    return list;
}

// Works on the position of an action in input_action, so inserting or moving an action there
// shifts every range below. The vf and light gun tests must stay ahead of the general ranges they
// override. Index 12 gives player1 for vf, shooting for wingwar and driving for daytona; index 16
// gives shooting for vcop and player1 for vf.
control_tab tab_of(std::string_view game, input_action action)
{
    const std::size_t c = action_index(action);
    if (c <= 5) return control_tab::cabinet;
    if (game == "vf" && c >= 12 && c <= 14) return control_tab::player1;
    if (names({"timecris", "vcop", "vcop2"}, game) && c >= 16 && c <= 21) return control_tab::shooting;
    const bool flight = names({"swa", "wingwar", "cybrcomm"}, game);
    if (c <= 9) return control_tab::driving;
    // Only indices 10 to 15 depend on flight, as 6 to 9 have already returned driving.
    if (c <= 15) return flight ? control_tab::shooting : control_tab::driving;
    if (c <= 22) return control_tab::player1;
    if (c <= 26) return control_tab::shooting;
    return control_tab::player2;
}

} // namespace

std::string control_tab_name(control_tab tab)
{
    switch (tab) {
    case control_tab::cabinet: return "Cabinet";
    case control_tab::driving: return "Driving / Flight";
    case control_tab::shooting: return "Shooting / Right Stick";
    case control_tab::player1: return "Player 1";
    case control_tab::player2: return "Player 2";
    }
    return "Controls";
}

// Keeps the order of list and adds the newcomers in the order of actions. The search also covers
// what this call has added, so a repeat inside actions goes in once.
void append_missing_actions(action_list& list, const action_list& actions)
{
    for (input_action action : actions)
        if (std::find(list.begin(), list.end(), action) == list.end()) list.push_back(action);
}

action_list game_control_tabs(std::string_view game)
{
    if (game.empty()) return all_actions();
    action_list list{coin1, coin2, start1, start2, service, test};
    for (const game_actions& row : own_actions) {
        if (names(row.games, game)) {
            append_missing_actions(list, action_list(row.actions));
            return list;
        }
    }
    // A name without a row gets the complete set, with the cabinet six in front and not repeated.
    append_missing_actions(list, all_actions());
    return list;
}

action_list tab_actions(std::string_view game, const action_list& actions, control_tab tab)
{
    action_list list;
    for (input_action action : actions)
        if (tab_of(game, action) == tab) list.push_back(action);
    return list;
}

std::string game_control_labels(std::string_view game, input_action action, const std::string& default_label)
{
    // The first matching row wins, so table order decides if two rows ever hold the same pair.
    for (const game_label& row : own_labels)
        if (row.action == action && names(row.games, game)) return row.label;
    return default_label;
}
