#pragma once
// Which cabinet actions the controls screens offer a game, the five tabs they fall into and the
// names the game's own cabinet gives them. Pure tables keyed by the set's short name; the empty
// key is the General scope, which offers every action.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_bindings.h"

enum class control_tab : std::uint8_t { cabinet = 0, driving = 1, shooting = 2, player1 = 3, player2 = 4 };

inline constexpr int control_tab_count = 5;

using action_list = std::vector<input_action>;

// "Controls" for a value outside the five tabs.
std::string control_tab_name(control_tab tab);

action_list game_control_tabs(std::string_view game);
// The members of actions that sit in the tab, in their order in actions.
action_list tab_actions(std::string_view game, const action_list& actions, control_tab tab);
std::string game_control_labels(std::string_view game, input_action action, const std::string& default_label);
void append_missing_actions(action_list& list, const action_list& actions);
