// The catalogue facts the saved-data code needs: which games keep board memory, on which board.
// Kept here, behind one lookup, until the catalogue itself can answer; the board values are
// the catalogue's board_type numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class saved_data_board : uint8_t { system22 = 0, system246 = 1, model1 = 2, model2 = 3 };

struct saved_data_game {
    const char* short_name;
    const char* title;
    saved_data_board board;
    bool working;
};

// Every catalogue game of the four boards that keep saved data, in catalogue order.
std::span<const saved_data_game> saved_data_games();

// Exact, case-sensitive match on the short name; null when the game has no such board.
const saved_data_game* find_saved_data_game(std::string_view short_name);
