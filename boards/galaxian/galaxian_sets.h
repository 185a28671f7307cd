// Which Galaxian-family set (Phoenix, Galaxian, Moon Cresta, UniWar S, War of the Bugs) a
// zip archive or folder holds.
#pragma once

#include <cstdint>
#include <string>

using galaxian_set_id = uint8_t;  // 0 none, 1 phoenix, 2 galaxian, 3 mooncrst, 4 uniwars, 5 warofbug

// The first set, in probe order, of which at least two of its three probe files exist.
galaxian_set_id identify_galaxian_set(const std::string& path);
const char* galaxian_set_name(galaxian_set_id id);
