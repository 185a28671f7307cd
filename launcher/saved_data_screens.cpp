// The EEPROM / NVRAM manager: board list, game list, game screen. The store does every file
// operation; these screens choose, confirm, ask for paths and report. Nothing is cached between
// redraws: each list is built from a fresh store listing and the game is carried by its name.
#include <array>
#include <string>
#include <vector>

#include "launcher/file_dialog.h"
#include "launcher/launcher_pages.h"
#include "launcher/settings_screens.h"
#include "romset/board_registry.h"
#include "romset/catalogue.h"
#include "saves/save_operations.h"
#include "saves/saved_data.h"

namespace {

// The board row of the layout's game, or -1 when the catalogue does not know it.
int board_row(const saved_data_layout& layout)
{
    // Two lookups can miss: a game the catalogue lacks, and a board whose table index is not below
    // the table's size. Both give -1, and such a game is then counted and listed under no board.
    const game_catalogue_entry* game = find_game(layout.game);
    if (!game) return -1;
    const std::size_t row = board_table_index(game->board);
    return row < board_table().size() ? static_cast<int>(row) : -1;
}

// A file is complete only when it exists at exactly its expected size. With two files and one
// complete the answer is "incomplete"; a single file of the wrong size counts as none, so it reads
// "no save yet". Testing for zero first also gives that answer for a layout without files.
const char* save_status(const saved_data_layout& layout)
{
    std::size_t complete = 0;
    for (const saved_data_file& file : layout.files)
        if (file.exists && file.size == file.expected_size) ++complete;
    if (complete == 0) return "no save yet";
    return complete == layout.files.size() ? "saved" : "incomplete";
}

// An empty list becomes an empty path, which show_game takes as nothing picked.
std::string first_path(const std::vector<std::string>& paths) { return paths.empty() ? std::string() : paths.front(); }

// Loops until the player goes back, looking the game up again by name on each pass, so sizes and
// dates shown after an action are the new ones. It also returns when the name is no longer in the
// store's listing.
void show_game(launcher_menu& menu, const std::string& name)
{
    for (;;) {
        const std::optional<saved_data_layout> layout = find_saved_data_layout(list_saved_data(), name);
        if (!layout) return;
        std::string prompt;
        for (const saved_data_file& file : layout->files) {
            prompt += file.label + ": ";
            prompt += file.exists ? std::to_string(file.size) + " bytes, " + file.last_changed : "not created";
            prompt += '\n';
        }
        prompt += "\nChanges take effect the next time the game starts.";
        const std::int32_t row = menu.choose_line(
            layout->title, prompt, {"Create backup", "Export...", "Import / restore...", "Reset to factory defaults..."},
            "Back to Games", 0);
        // Any answer outside the four rows leaves, which is why the last else below can only mean
        // row 3, the factory reset. A row added to the list needs this limit and the branches
        // changed together.
        if (row < 0 || row > 3) return;
        saved_data_result result;
        if (row == 0) {
            result = backup_game_save(name);
        } else if (row == 1) {
            const std::string folder = first_path(pick_files_dialog(true, false, "Choose a save export folder", &menu));
            // Without a path, continue redraws the game screen and skips the result box, as no
            // operation ran.
            if (folder.empty()) continue;
            result = export_saved_data(name, folder);
        } else if (row == 2) {
            // A game with more than one file is imported from a folder, one with a single file
            // from that file; the same flag picks the dialog's mode and its title.
            const bool several = layout->files.size() > 1;
            const std::string source = first_path(pick_files_dialog(
                several, false, several ? "Choose a folder containing eeprom and backup1" : "Choose an EEPROM file", &menu));
            if (source.empty()) continue;
            result = import_saved_data(name, source);
        } else {
            // Only row 0 goes on to the reset; every other answer returns to the game screen. No
            // backup is made here, so the promise in this text rests on factory_reset_saved_data.
            if (menu.choose_line("Confirm factory reset",
                                 "The current EEPROM/NVRAM will be backed up before it is removed. The game will "
                                 "recreate factory data on next boot.",
                                 {"Back up and factory reset"}, "Keep current data", -1) != 0)
                continue;
            result = factory_reset_saved_data(name);
        }
        show_result_box(menu, "Saved data", result.ok, result.message);
    }
}

// The board must be a valid row of the board table, since it is used as an index unchecked;
// show_saved_data_manager passes only rows it read from that table.
void show_board(launcher_menu& menu, int board)
{
    const board_descriptor& info = board_table()[static_cast<std::size_t>(board)];
    for (;;) {
        // The two lists grow in step, so the chosen row indexes names directly. The title and
        // status are for display, while the game's own name is what show_game searches by.
        std::vector<std::string> names, rows;
        for (const saved_data_layout& layout : list_saved_data())
            if (board_row(layout) == board) {
                names.push_back(layout.game);
                rows.push_back(layout.title + "  [" + save_status(layout) + "]");
            }
        const std::int32_t row =
            menu.choose_line(std::string(info.display_name) + " Saved Data",
                             "Choose a game. Storage root: " + nvram_directory_utf8(), rows, "Back to Boards", 0);
        if (row < 0 || static_cast<std::size_t>(row) >= names.size()) return;
        show_game(menu, names[static_cast<std::size_t>(row)]);
    }
}

}  // namespace

void show_saved_data_manager(launcher_menu& menu)
{
    for (;;) {
        // One counter per board table row, indexed by what board_row returns. Rows from 13 up are
        // neither counted nor listed, so this size limits which boards can appear.
        std::array<std::int32_t, 13> counts{};
        for (const saved_data_layout& layout : list_saved_data()) {
            const int row = board_row(layout);
            if (row >= 0 && static_cast<std::size_t>(row) < counts.size()) ++counts[static_cast<std::size_t>(row)];
        }
        std::vector<int> boards;
        std::vector<std::string> rows;
        const auto table = board_table();
        for (std::size_t i = 0; i < table.size() && i < counts.size(); ++i) {
            // Skipping rows makes the menu position differ from the table row, so boards keeps the
            // way back. If only table rows 0 and 2 have games, boards is {0, 2} and picking the
            // second line opens board 2.
            if (table[i].id == board_type::games || counts[i] == 0) continue;
            boards.push_back(static_cast<int>(i));
            rows.push_back(std::string(table[i].display_name) + "  (" + std::to_string(counts[i]) + ")");
        }
        const std::int32_t row = menu.choose_line(
            "EEPROM / NVRAM Manager",
            "Choose a board, then a game. Back up, restore, export or factory-reset its operator data.", rows, "Back", 0);
        if (row < 0 || static_cast<std::size_t>(row) >= boards.size()) return;
        show_board(menu, boards[static_cast<std::size_t>(row)]);
    }
}
