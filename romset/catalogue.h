// The games VELK supports, with the installed native game plugins as extra rows.
#pragma once

#include "romset/board_registry.h"
#include "romset/plugin_game.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The built-in rows store only values 0..3; 3 there means "multi-cabinet" and
// game_play_style tells twin cabinets from linked networks.
enum class cabinet_layout : uint8_t {
    single_screen = 0,
    alternating = 1,
    shared_screen = 2,
    twin_cabinet = 3,
    linked_network = 4,
};

struct game_catalogue_entry {
    // Texts are never null; an absent text is "".
    const char* short_name;
    const char* title;
    board_type board;
    const char* parent_archive;
    const char* extra_files;
    bool working;
    cabinet_layout layout;
    const char* publisher;

    // Marked working and on a board this build can run: what lists and the launcher call working.
    bool playable() const;
    bool supports_local_two_player() const;
    bool is_twin_cabinet() const;
};

inline constexpr std::size_t builtin_game_count = 46;

// The catalogue: the built-in rows, then one row per installed plugin. Element pointers stay
// valid until the next set_plugin_games.
const std::vector<game_catalogue_entry>& game_catalogue();
const std::vector<game_catalogue_entry>& supported_games();
const std::vector<game_catalogue_entry>& all_games();
const std::vector<plugin_game>& plugin_games();
// Takes the list over (the argument is left empty) and rebuilds the catalogue.
const std::vector<game_catalogue_entry>& set_plugin_games(std::vector<plugin_game>&& games);

const plugin_game* find_plugin_game(std::string_view name);
const game_catalogue_entry* find_game(std::string_view short_name);

bool is_twin_game_set(const char* name);
cabinet_layout game_play_style(const game_catalogue_entry& game);
const char* cabinet_layout_name(cabinet_layout layout);
