// What the player can do with one game's saved data: back it up, reset it, export and import it.
// A backup always comes before anything is removed or overwritten, and backups are never pruned.
#pragma once

#include "saves/saved_data.h"

#include <filesystem>
#include <string_view>

// Copies the layout's existing files into a fresh <nvram>/backups/<game>/<stamp> folder. A folder
// of that second already taken gets "-2", "-3", ... so no backup is ever overwritten.
saved_data_result backup_save_files(const saved_data_layout& layout,
                                    std::filesystem::path* backup_folder = nullptr);

saved_data_result backup_game_save(std::string_view game);
saved_data_result factory_reset_saved_data(std::string_view game);
saved_data_result export_saved_data(std::string_view game, std::string_view destination);
saved_data_result import_saved_data(std::string_view game, std::string_view source);
