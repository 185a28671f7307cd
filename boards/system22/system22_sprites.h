// Super System 22 sprites: the sprite RAM list and the register lists decoded into screen-space
// quads, one record per tile. Reads the RAM images only; no state of its own.
#pragma once

#include "video/scene_records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Empty unless the images have their full sizes and the graphics hold at least one 1024-byte tile.
std::vector<polygon_object> build_system22_sprites(std::span<const uint8_t> sprite_ram,
                                                   std::span<const uint8_t> sprite_list_ram,
                                                   std::span<const uint8_t> sprite_registers,
                                                   std::size_t graphics_size, bool dirtdash);
