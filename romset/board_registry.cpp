/*
 * Keeps one constant row for each listed board and finds rows by id, board_info relying on the
 * search in board_table_index.
 */
#include "romset/board_registry.h"

#include <array>
#include <stdexcept>

namespace {

// A row's position is its index, so reordering changes what board_table_index returns. A new row
// needs the array's count raised with it.
constexpr std::array<board_descriptor, 13> boards{{
    {board_type::games, "games", "Native Games", "NATIVE GAMES", "games"},
    {board_type::system22, "system22", "Namco System 22", "NAMCO SYSTEM 22", "system22"},
    {board_type::system246, "system246", "Namco System 246/256", "NAMCO SYSTEM 246/256", "system246"},
    {board_type::model1, "model1", "Sega Model 1", "SEGA MODEL 1", "model1"},
    {board_type::model2, "model2", "Sega Model 2", "SEGA MODEL 2", "model2"},
    {board_type::phoenix, "phoenix", "Phoenix hardware", "PHOENIX HARDWARE", "phoenix"},
    {board_type::galaxian, "galaxian", "Galaxian hardware", "GALAXIAN HARDWARE", "galaxian"},
    {board_type::system16b, "system16b", "Sega System 16B", "SEGA SYSTEM 16B", "system16b"},
    {board_type::capcom_gng, "capcom_gng", "Capcom Ghosts'n Goblins hardware", "CAPCOM GHOSTS'N GOBLINS",
     "capcom_gng"},
    {board_type::namco_galaga, "namco_galaga", "Namco Galaga hardware", "NAMCO GALAGA", "namco_galaga"},
    {board_type::namco_system1, "namco_system1", "Namco System 1", "NAMCO SYSTEM 1", "namco_system1"},
    {board_type::taito_z, "taito_z", "Taito Z System", "TAITO Z SYSTEM", "taito_z"},
    {board_type::midway, "midway", "Midway Wolf Unit", "MIDWAY WOLF UNIT", "midway"},
}};

} // namespace

std::span<const board_descriptor> board_table()
{
    return boards;
}

// Searches by id instead of using the enum's value. An id with no row gives the table's size, 13,
// so compare before indexing; system246 gives 2.
std::size_t board_table_index(board_type id)
{
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (boards[i].id == id)
            return i;
    }
    return boards.size();
}

const board_descriptor& board_info(board_type id)
{
    const std::size_t index = board_table_index(id);
    if (index == boards.size())
        throw std::invalid_argument("Unknown arcade board type");
    return boards[index];
}

// Does not consult the table: any id but system246 answers true, so a board added without a core
// has to be excluded here too.
bool board_has_core(board_type id)
{
    return id != board_type::system246;
}
