#pragma once
// The boards VELK emulates: the factory's key and the registry rows lists and reports show.
#include <cstddef>
#include <cstdint>
#include <span>

enum class board_type : std::uint8_t {
    system22 = 0,
    system246 = 1,
    model1 = 2,
    model2 = 3,
    phoenix = 4,
    galaxian = 5,
    system16b = 6,
    capcom_gng = 7,
    namco_galaga = 8,
    namco_system1 = 9,
    taito_z = 10,
    midway = 11,
    games = 12,
};

struct board_descriptor {
    board_type id;
    const char* key;
    const char* display_name;
    const char* heading;
    const char* folder;
};

// The 13 rows in registry order; native games come first, so a row's index is not its id.
std::span<const board_descriptor> board_table();

// Row index 0-12 of the board, 13 when no row has it.
std::size_t board_table_index(board_type id);

// Throws std::invalid_argument "Unknown arcade board type" when no row has the id.
const board_descriptor& board_info(board_type id);

// Whether this build can run the board's games. System 246/256 sets are recognised and listed,
// but there is no core to start them with.
bool board_has_core(board_type id);
