// The catalogue facts the saved-data code needs: which games keep board memory, on which board.
// Kept here, behind one lookup, until the game catalogue itself can answer.
#pragma once

#include "catalog/board_registry.h"

#include <span>
#include <string_view>

struct saved_data_game {
    const char* short_name;
    const char* title;
    board_type board;
    bool working;
};

// Every catalogue game of the four boards that keep saved data, in catalogue order.
std::span<const saved_data_game> saved_data_games();

// Exact, case-sensitive match on the short name; null when the game has no such board.
const saved_data_game* find_saved_data_game(std::string_view short_name);
