// The Sega tile generator's two scrolling layers: pages, scroll words, line tables and page-select masks
// read straight from tile RAM, 4-bit patterns from character RAM. Colours come from the caller's sink, so
// Model 1 and Model 2 share the decoding. Stateless; any thread may call it on its own buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Receives the tile word and the pattern pixel (0-15) of a drawn pixel and returns the value to store.
using tile_pixel_sink = std::function<uint32_t(uint16_t tile_word, uint32_t pixel)>;

// priority: -1 for all tiles, 0 or 1 for tiles whose bit 15 equals it. With opaque false, pattern pixel
// 0 leaves the destination untouched. Invalid arguments draw nothing.
void render_tilemap_layer(uint32_t* destination, int width, int height, const std::vector<uint8_t>& tile_ram,
                          const std::vector<uint8_t>& character_ram, int layer, int priority, bool opaque,
                          const tile_pixel_sink& sink);
