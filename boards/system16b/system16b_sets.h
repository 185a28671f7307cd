// Which System 16B set a folder or zip archive holds.
#pragma once

#include <cstdint>
#include <string>

// 0 none, 1 shinobi4, 2 aliensyn, 3 aurail, 4 riotcity, 5 goldnaxe2, 6 altbeast, 7 ddux1,
// 8 tturfu, 9 bayroute1, 10 eswatd, 11 wb33d
using system16b_set_id = uint8_t;

// Probes the container alone (no sibling archives) for each set's characteristic files.
system16b_set_id identify_system16b_set(const std::string& path);
const char* system16b_set_name(system16b_set_id id);
