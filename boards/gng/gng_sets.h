// Whether a folder or zip archive holds the Ghosts'n Goblins parent set.
#pragma once

#include <cstdint>
#include <string>

namespace gng {
// 1 when "mm_c_04" is exactly 16,384 bytes with CRC-32 0x4f94130f, else 0.
uint8_t identify_rom_set(const std::string& path);
}  // namespace gng

const char* gng_set_name(uint8_t id);
