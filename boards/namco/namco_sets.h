// Which Namco parent set (Galaga, Pac-Mania, Galaga '88) a folder or zip archive holds.
#pragma once

#include <cstdint>
#include <string>

using namco_set_id = uint8_t;  // 0 none, 1 galaga, 2 pacmania, 3 galaga88

// Each set by the size and CRC-32 of its first program ROM.
namco_set_id identify_namco_set(const std::string& path);
const char* namco_set_name(namco_set_id id);
