#pragma once
// The games every controls screen works on: the General row, then one row per distinct set of the
// library, grouped by board as the ROM selector groups them. Positions into the list name games
// between the screens.
#include <cstddef>
#include <string>
#include <vector>

#include "romset/board_registry.h"
#include "romset/rom_choice.h"

struct controls_game {
    std::string key;   // the set's short name; empty for the General row
    std::string label;
    board_type board = board_type::system22; // not used for the General row
};

inline constexpr const char* general_defaults_label = "General Defaults";

// Row 0 is {"", "General Defaults"}; the first library row of a set wins.
std::vector<controls_game> controls_game_list(const std::vector<rom_choice>& library);

// Positions (from 1, in list order) of the board's rows whose key is not excluded_key.
std::vector<std::size_t> board_games(const std::vector<controls_game>& games, board_type board,
                                     const std::string& excluded_key);
