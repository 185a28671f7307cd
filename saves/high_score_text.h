// Finding a game's saved score table (our own file first, then a MAME installation's) and the
// texts the launcher's Hall of Fame shows for it. Nothing here writes a file.
#pragma once

#include "saves/high_score_decoders.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Our own file, then ~/.mame/hi and ~/.local/share/mame/hi for the set (and "shinobi" after "shinobi4").
std::vector<std::filesystem::path> find_mame_high_score_file(const std::string& set_name);

// Reads the first candidate that is a regular file; false leaves source and bytes untouched.
bool load_high_score_bytes(const std::string& set_name, std::filesystem::path& source, std::vector<uint8_t>& bytes);

bool high_score_summary(const std::string& set_name, high_score_table& table, std::string& message);
std::string format_high_scores(const std::string& set_name);
std::string to_decimal_string(uint64_t value);
