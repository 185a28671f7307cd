/*
 * Builds the list of games for the controls screens from the ROM library and finds a board's rows
 * in it. Each library entry is identified, reduced to one row per set name and sorted by board,
 * then label. The screens pass positions in this list around, so its order must not change while
 * they hold any.
 */
#include "launcher/controls/controls_game_list.h"

#include <algorithm>
#include <set>

#include "catalog/identify.h"
#include "romset/catalogue.h"

namespace {

// Byte order: unsigned bytes, a label that starts another one first.
bool label_before(const std::string& a, const std::string& b)
{
    // Plain char may be signed, which would sort a byte such as 0xC3 (-61) before 'A' (65) instead
    // of after it.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

std::vector<controls_game> controls_game_list(const std::vector<rom_choice>& library)
{
    std::vector<controls_game> games{{"", general_defaults_label, board_type::system22}};
    std::set<std::string> seen;
    for (const rom_choice& choice : library) {
        const std::optional<identified_set> set = identify_rom_set(choice);
        if (!set || set->set_name.empty() || !seen.insert(set->set_name).second) continue;
        const game_catalogue_entry* entry = find_game(set->set_name);
        games.push_back({set->set_name, entry ? entry->title : choice.label, set->board});
    }
    // Sorting starts after row 0, so General stays first.
    std::stable_sort(games.begin() + 1, games.end(), [](const controls_game& a, const controls_game& b) {
        const std::size_t board_a = board_table_index(a.board), board_b = board_table_index(b.board);
        if (board_a != board_b) return board_a < board_b;
        return label_before(a.label, b.label);
    });
    return games;
}

std::vector<std::size_t> board_games(const std::vector<controls_game>& games, board_type board,
                                     const std::string& excluded_key)
{
    std::vector<std::size_t> positions;
    // Skips General, whose system22 board is only a placeholder and would match that board.
    for (std::size_t i = 1; i < games.size(); ++i)
        if (games[i].board == board && games[i].key != excluded_key) positions.push_back(i);
    return positions;
}
