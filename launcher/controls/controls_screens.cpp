/*
 * Runs the controls screens as nested modal loops, in which a negative pick goes back one level. A
 * top-level entry loads one input_mapping and builds the game list, then show_input_devices picks
 * a device, show_device_mapping_editor picks a tab or a whole-device action, and
 * edit_control_binding captures one binding. All levels share that mapping by reference: an edit
 * changes a profile inside it first and is then saved. If the save fails, the edit stays in the
 * mapping and a notice may be shown.
 */
#include "launcher/controls/controls_screens.h"

#include <SDL3/SDL.h>

#include "input/input_mapping_file.h"
#include "platform/background_saver.h"
#include "romset/board_registry.h"
#include "romset/catalogue.h"

namespace {

constexpr const char* back_to_controls = "Back to Controls";

// What a player reads when an edit is kept but not on the disk yet: a cabinet has no console for the saver's line.
// Said once until the file is written, so that the edits after it cost no extra key.
constexpr const char* controls_kept_title = "Controls kept - saving later";
// The reason goes in brackets only when write_failure_words has words for it, so an empty answer
// leaves no empty brackets in the sentence.
std::string controls_kept_text(platform::write_failure why)
{
    const std::string words = platform::write_failure_words(why);
    return "The controls file cannot be written just now" + (words.empty() ? std::string() : " (" + words + ")") +
           ". VELK keeps the new controls and every change after them, uses them and saves them to:\n\n" +
           input_mapping_path() + "\n\nonce its folder can be written.";
}

// An edit is in use at once; a save that cannot be written now keeps it. True when it is on the disk.
bool save_edit(const input_mapping& mapping) { return mapping.save(); }

// Why the edit just kept is not on the disk, when the player has not read it since the file was last written.
std::optional<platform::write_failure> kept_notice_due() { return platform::kept_notice_due(input_mapping_path()); }

// The same, saying on the screen when the edit is kept for later.
void save_edit(launcher_menu& menu, const input_mapping& mapping)
{
    // The notice is looked up only after a failed save. When none is due, because the player has
    // already read it, the failure passes silently and the edit stays in mapping.
    if (save_edit(mapping)) return;
    if (const auto why = kept_notice_due()) menu.show_message(controls_kept_title, controls_kept_text(*why), back_to_controls);
}

// One row to confirm under a "Cancel" back row, which is selected when it opens.
bool confirm(launcher_menu& menu, const std::string& title, const std::string& text, const std::string& row)
{
    // Only row 0 counts as consent; the back row comes back as a negative number.
    return menu.choose_line(title, text, {row}, "Cancel", -1) == 0;
}

std::string counted(const std::string& name, std::size_t count)
{
    return name + "  (" + std::to_string(count) + ")";
}

// Rows of the boards that hold games of the list, in board-table order, and each row's board.
struct board_rows {
    // Entry i of both vectors describes the same board, so they must be filled together. The menus
    // put a General row in front, which makes menu row n stand for boards[n - 1].
    std::vector<std::string> rows;
    std::vector<board_type> boards;
};

board_rows boards_with_games(const std::vector<controls_game>& games, const std::string& excluded_key)
{
    board_rows result;
    for (const board_descriptor& board : board_table()) {
        const std::size_t count = board_games(games, board.id, excluded_key).size();
        // A board without games gets no row, so the game list opened from a row has at least one
        // entry.
        if (count == 0) continue;
        result.rows.push_back(counted(board.display_name, count));
        result.boards.push_back(board.id);
    }
    return result;
}

std::vector<std::string> labels_of(const std::vector<controls_game>& games, const std::vector<std::size_t>& positions)
{
    std::vector<std::string> labels;
    // Keeps the order of positions, so a picked row number is also an index into positions.
    for (std::size_t at : positions) labels.push_back(games[at].label);
    return labels;
}

// Builds the text as label, binding, then the optional controller twin and the [General] mark. The
// game's own wording for the action is used where the label table has one.
std::string binding_row(const controls_game& game, input_action action, const input_profile& profile,
                        const input_profile& fallback, bool keyboard)
{
    std::string row = game_control_labels(game.key, action, input_actions()[action_index(action)].label) + "  :  ";
    const bool inherited = profile[action].kind == binding_kind::inherit;
    // Only the inherit kind looks through to General. Any other kind, none included, is the game's
    // own choice and is shown as it stands.
    const input_binding shown = inherited ? fallback[action] : profile[action];
    row += describe_binding(shown);
    if (!keyboard) {
        // The twin is worked out from the binding shown, so an inherited binding gets its mirror
        // text too. Keyboard rows skip this step.
        const input_binding twin = dpad_twin_binding(action, shown);
        if (twin.kind != binding_kind::none) row += " + " + describe_binding(twin) + "  [Default mirror]";
    }
    if (inherited) row += "  [General]";
    return row;
}

void show_reserved_key(launcher_menu& menu, std::int32_t scancode, const std::string& description)
{
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    // SDL gives an empty name for a scancode it has no name for, so the title then falls back to
    // "Key".
    const std::string key = name && *name ? name : "Key";
    menu.show_message(key + " Is Reserved",
                      "This key is reserved to " + description +
                          " while a cabinet is running. Choose a different gameplay key.",
                      back_to_controls);
}

// Runs in a fixed order: choose a source, confirm, copy inside mapping, save, then report. Leaving
// either of the first two screens returns before anything has changed. The edited argument must be
// the profile inside mapping that the copy replaces, because the restore after a failure is
// written through it.
void copy_from_another_game(launcher_menu& menu, input_mapping& mapping, const std::vector<controls_game>& games,
                            const controls_game& game, bool keyboard, const std::string& device_word,
                            const std::string& guid, input_profile& edited)
{
    const std::optional<std::size_t> source = choose_copy_source(menu, games, game);
    if (!source) return;
    const controls_game& from = games[*source];
    if (!confirm(menu, "Copy " + device_word + " to " + game.label,
                 "Replace this device's game-specific mappings with " + from.label +
                     "? Other devices will not be changed.",
                 "Copy this device"))
        return;
    // Taken by value before the copy, because edited refers to a profile inside mapping and would
    // not keep the old bindings.
    const input_profile backup = edited;
    // The keyboard copy needs only the two game keys, while a controller copy is also told which
    // guid to work on. When General is the source, from.key is empty.
    const bool copied = keyboard ? mapping.copy_keyboard_overrides(game.key, from.key)
                                 : mapping.copy_controller_overrides(game.key, from.key, guid);
    if (!copied) {
        // Puts the old bindings back and returns without saving, so a refused copy is not written
        // out.
        edited = backup;
        menu.show_message("Could Not Copy Controls", "The selected device profile could not be copied.",
                          back_to_controls);
        return;
    }
    const std::string said = from.label + " is now the " + device_word + " profile for " + game.label + ".";
    // Uses the save_edit that shows nothing, so that the result and any notice share one message.
    // An empty why means either that the save worked or that the player has already read the
    // notice; both cases show the plain "Controls Copied".
    const std::optional<platform::write_failure> why = save_edit(mapping) ? std::nullopt : kept_notice_due();
    if (!why)
        menu.show_message("Controls Copied", said, back_to_controls);
    else
        menu.show_message(controls_kept_title, said + "\n\n" + controls_kept_text(*why), back_to_controls);
}

} // namespace

// Loops over list, capture, check and save until the player goes back. The rows are rebuilt on
// each pass, so a new binding shows at once. The profile must live inside mapping, since saving
// mapping is what stores the edit, and actions must not be empty or change during the loop,
// because a picked row indexes it directly.
void edit_control_binding(launcher_menu& menu, input_mapping& mapping, const controls_game& game,
                          const std::string& device_name, bool keyboard,
                          const std::optional<connected_controller>& device, input_profile& profile, control_tab tab,
                          const action_list& actions)
{
    const bool general = game.key.empty();
    const std::string guid = device ? device->guid : std::string();
    std::string text = keyboard ? "Choose a control, then press its keyboard key."
                                : "Choose a control, then press a button or move an axis on this controller.";
    // General has nothing behind it to inherit from, so both keys clear there. A game tells
    // unmapped from inherited and needs two keys; the last argument of capture_binding below must
    // agree with this text.
    text += general ? " Delete or Backspace clears a mapping."
                    : " Delete leaves it unmapped for this game; Backspace restores the General mapping.";
    const std::string title = game.label + " - " + device_name + " - " + control_tab_name(tab);
    std::int32_t selected = 0;
    for (;;) {
        // The General bindings shown for inherited controls: the one keyboard profile, or the one
        // for this controller's guid. This is a copy used for display only; edits go to profile.
        const input_profile fallback =
            keyboard ? mapping.keyboard : mapping.general_controller_profile_or_default(guid);
        std::vector<std::string> rows;
        for (input_action action : actions) rows.push_back(binding_row(game, action, profile, fallback, keyboard));
        const std::int32_t picked = menu.choose_line(title, text, rows, "Back to Control Tabs", selected);
        if (picked < 0) return;
        // Remembered so that the list opens again on the control just handled.
        selected = picked;
        const input_action action = actions[static_cast<std::size_t>(picked)];
        const std::string label = game_control_labels(game.key, action, input_actions()[action_index(action)].label);
        // Names the controller to capture from by its joystick id; -1 stands for the keyboard or
        // no device.
        const std::int32_t joystick = device && !keyboard ? static_cast<std::int32_t>(device->joystick_id) : -1;
        const captured_binding got =
            menu.capture_binding("Map " + game.label + " - " + device_name,
                                 "Mapping: " + label + "\n\nEscape cancels without changing the current mapping.",
                                 keyboard, joystick, !general);
        // A cancelled capture leaves the profile alone and opens the list again.
        if (!got.captured) continue;
        if (got.binding.kind == binding_kind::key) {
            // Only keyboard keys can be reserved, and an empty description means that the key is
            // free. The test comes before the assignment, so a refused key leaves the old binding
            // in place.
            const std::string reserved = reserved_key_description(got.binding.code);
            if (!reserved.empty()) {
                show_reserved_key(menu, got.binding.code, reserved);
                continue;
            }
        }
        // The same binding again changes nothing, and there is nothing to save.
        if (profile[action] == got.binding) continue;
        // Must come before the save, because this writes into mapping through the reference and
        // the save stores mapping.
        profile[action] = got.binding;
        save_edit(menu, mapping);
    }
}

// Works in two levels, boards and then the games of one board. Going back from the games returns
// to the boards, and going back from the boards gives nothing. The game being edited is left out
// of both levels, so it cannot be its own source and a board that holds only this game is not
// offered.
std::optional<std::size_t> choose_copy_source(launcher_menu& menu, const std::vector<controls_game>& games,
                                              const controls_game& game)
{
    for (;;) {
        const board_rows boards = boards_with_games(games, game.key);
        std::vector<std::string> rows{"General Defaults  [remove all game overrides]"};
        rows.insert(rows.end(), boards.rows.begin(), boards.rows.end());
        const std::int32_t picked = menu.choose_line(
            "Copy Controls From",
            "Choose General or a board containing an installed source game. Copying replaces every override for " +
                game.label + ".",
            rows, "Cancel Copy", 0);
        if (picked < 0) return std::nullopt;
        // This 0 is a position in games, where row 0 is General, and not just the menu row.
        if (picked == 0) return 0;
        // Row 0 is General, so menu row 3 is boards[2].
        const board_type board = boards.boards[static_cast<std::size_t>(picked - 1)];
        // Needs the same excluded key as the board rows above, or the count shown there would
        // differ from this list.
        const std::vector<std::size_t> positions = board_games(games, board, game.key);
        const std::int32_t chosen =
            menu.choose_line(std::string(board_info(board).display_name) + " Profiles",
                             "Choose the installed game whose keyboard and controller overrides should be copied.",
                             labels_of(games, positions), "Back to Boards", 0);
        // A negative choice falls through to the next pass, which shows the boards again.
        if (chosen >= 0) return positions[static_cast<std::size_t>(chosen)];
    }
}

// Lists the non-empty tabs first and the whole-device actions after them, and tells the two apart
// by row number. General offers one action, a reset to defaults; a game offers two, a copy and a
// return to General.
void show_device_mapping_editor(launcher_menu& menu, input_mapping& mapping, const std::vector<controls_game>& games,
                                const controls_game& game, const std::string& device_name, bool keyboard,
                                const std::optional<connected_controller>& device)
{
    const bool general = game.key.empty();
    const std::string guid = device ? device->guid : std::string();
    // Taken once: nothing below appends to the list this reference points into.
    input_profile& edited = keyboard ? (general ? mapping.keyboard : mapping.game_overrides(game.key).keyboard)
                                     : (general ? mapping.general_controller_profile(guid)
                                                : mapping.game_overrides(game.key).controller_profile(guid));
    const action_list offered = game_control_tabs(game.key);
    std::vector<control_tab> tabs;
    std::vector<action_list> tab_members;
    std::vector<std::string> rows;
    // Casts 0 to 4 to a tab, so the control_tab values must stay without gaps and agree with
    // control_tab_count.
    for (int t = 0; t < control_tab_count; ++t) {
        const control_tab tab = static_cast<control_tab>(t);
        action_list members = tab_actions(game.key, offered, tab);
        // Dropping empty tabs means that a row number is not a control_tab value. If shooting has
        // no members, player1 can be row 2 although its value is 3, which is why tabs and
        // tab_members are kept beside rows.
        if (members.empty()) continue;
        rows.push_back(counted(control_tab_name(tab), members.size()));
        tabs.push_back(tab);
        // The move comes last because the row text above still needs members.size().
        tab_members.push_back(std::move(members));
    }
    // The first row after the tabs. With three tabs, rows 0 to 2 open a tab, row 3 is the reset or
    // the copy, and row 4, present only for a game, returns to General.
    const std::int32_t first_action = static_cast<std::int32_t>(tabs.size());
    if (general) {
        rows.push_back("Reset this device to VELK defaults");
    } else {
        rows.push_back(keyboard ? "Copy this keyboard from another game..."
                                : "Copy this controller from another game...");
        rows.push_back("Use General mappings for every control");
    }
    const std::string device_word = keyboard ? "keyboard" : device_name;
    std::int32_t selected = 0;
    for (;;) {
        const std::int32_t picked =
            menu.choose_line(game.label + " - " + device_name,
                             "Choose a control tab. Each tab contains only one type of arcade assignment.", rows,
                             "Back to Devices", selected);
        if (picked < 0) return;
        selected = picked;
        if (picked < first_action) {
            const std::size_t at = static_cast<std::size_t>(picked);
            edit_control_binding(menu, mapping, game, device_name, keyboard, device, edited, tabs[at], tab_members[at]);
        } else if (general) {
            if (confirm(menu, "Reset " + device_name, "Replace every mapping for this device with VELK's defaults?",
                        "Reset all mappings")) {
                // Replaces the whole profile through the reference, so mapping holds the defaults
                // before it is saved.
                edited = keyboard ? default_keyboard_profile() : default_controller_profile();
                save_edit(menu, mapping);
            }
        } else if (picked == first_action) {
            copy_from_another_game(menu, mapping, games, game, keyboard, device_word, guid, edited);
        } else if (confirm(menu, "Restore General - " + device_name,
                           "Remove every game-specific override for this device? This game will follow its General "
                           "mappings again.",
                           "Use all General mappings")) {
            // Sets the game's profile to inherit instead of copying General into it, so later
            // changes to General still reach this game.
            edited = make_inherit_profile();
            save_edit(menu, mapping);
        }
    }
}

// Shows the keyboard in row 0, the controllers after it and the refresh row last. With two
// controllers, rows 1 and 2 are pads[0] and pads[1], and row 3 is the refresh.
void show_input_devices(launcher_menu& menu, input_mapping& mapping, const std::vector<controls_game>& games,
                        const controls_game& game, const std::string& back_label)
{
    for (;;) {
        // Lives for one pass only, so rows and pads come from the same enumeration and a picked
        // row cannot point at a different controller.
        const std::vector<connected_controller> pads = menu.connected_controllers();
        std::vector<std::string> rows{"Keyboard"};
        for (std::size_t n = 0; n < pads.size(); ++n) {
            std::string row = "Controller " + std::to_string(n + 1) + " - " + pads[n].name;
            // Shows the first 8 characters of the guid; substr accepts a shorter one and gives it
            // whole.
            if (!pads[n].guid.empty()) row += "  [" + pads[n].guid.substr(0, 8) + "]";
            rows.push_back(std::move(row));
        }
        rows.push_back("Refresh plugged-in devices");
        std::string text =
            game.key.empty()
                ? "These are the fallback controls used by every game unless that game has an override."
                : "Configure only " + game.label + ". Controls marked [General] follow the fallback profile.";
        if (pads.empty()) text += " No SDL game controller is currently detected.";
        // Opens on row 0 each time, as the devices may have changed and an old row number could
        // mean another one.
        const std::int32_t picked = menu.choose_line(game.label + " - Devices", text, rows, back_label, 0);
        if (picked < 0) return;
        const std::size_t at = static_cast<std::size_t>(picked);
        // The refresh row matches neither branch, so the loop simply starts again and enumerates
        // the devices.
        if (at == 0)
            show_device_mapping_editor(menu, mapping, games, game, "Keyboard", true, std::nullopt);
        else if (at <= pads.size())
            show_device_mapping_editor(menu, mapping, games, game, pads[at - 1].name, false, pads[at - 1]);
    }
}

// Finds the running game in the library list, or adds a row for it from the catalogue, and then
// opens the devices list for that game alone. It loads a mapping of its own, so its edits do not
// reach another input_mapping already in memory.
void show_running_game_controls(launcher_menu& menu, const std::vector<rom_choice>& library,
                                const std::string& set_name)
{
    input_mapping mapping = load_input_mapping();
    std::vector<controls_game> games = controls_game_list(library);
    std::size_t found = 0;
    // Position 0 is General and can never be the running game, so 0 also serves as "not found" and
    // ends the search at the first hit.
    for (std::size_t i = 1; i < games.size() && found == 0; ++i)
        if (games[i].key == set_name) found = i;
    if (found == 0) {
        const game_catalogue_entry* entry = find_game(set_name);
        // Without a catalogue entry there is no title or board to build a row from, so nothing can
        // be edited.
        if (!entry) {
            menu.show_message("Controls Unavailable", "The running game has no registered input profile.",
                              "Back to Game");
            return;
        }
        // Added at the end, outside the sorted order, which leaves the positions of the other rows
        // unchanged. It must happen before games[found] is passed on as a reference, because
        // growing the vector may move its elements.
        games.push_back({entry->short_name, entry->title, entry->board});
        found = games.size() - 1;
    }
    show_input_devices(menu, mapping, games, games[found], "Back to Game");
}

// Leads from General or a board to a game and its devices. One mapping serves the whole visit, so
// edits to General show up as the fallback in games opened later.
void show_controls_menu(launcher_menu& menu, const std::vector<rom_choice>& library)
{
    input_mapping mapping = load_input_mapping();
    const std::vector<controls_game> games = controls_game_list(library);
    // The empty key excludes nothing here: controls_game_list gives every library row a non-empty
    // key, and board_games skips General. The rows can be built once because games does not
    // change.
    const board_rows boards = boards_with_games(games, "");
    std::vector<std::string> rows{"General Defaults  [fallback for all games]"};
    rows.insert(rows.end(), boards.rows.begin(), boards.rows.end());
    const std::string text =
        games.size() == 1
            ? "Set General fallback controls. Installed games will appear here after they are imported."
            : "Choose General fallback controls or an arcade board. Games are grouped like the ROM selector.";
    for (;;) {
        const std::int32_t picked = menu.choose_line("Controllers / Keyboard", text, rows, "Back to Main Menu", 0);
        if (picked < 0) return;
        if (picked == 0) {
            show_input_devices(menu, mapping, games, games[0], "Back to Boards");
            continue;
        }
        // One less than the menu row, because General takes row 0.
        const board_type board = boards.boards[static_cast<std::size_t>(picked - 1)];
        const std::vector<std::size_t> positions = board_games(games, board, "");
        // Stays on this board after a game's devices are closed; only going back from the game
        // list leads to the boards.
        for (;;) {
            const std::int32_t chosen = menu.choose_line(
                std::string(board_info(board).display_name) + " Controls",
                "Choose an installed game. Only overrides are stored; every other control continues to follow General.",
                labels_of(games, positions), "Back to Boards", 0);
            if (chosen < 0) break;
            // The picked row indexes positions, and the value found there indexes games.
            show_input_devices(menu, mapping, games, games[positions[static_cast<std::size_t>(chosen)]],
                               "Back to Games");
        }
    }
}
