#include "boards/model2/model2_video.h"

#include <gtest/gtest.h>

#include "tests/boards/model2/model2_video_kit.h"

namespace {

using namespace model2_video;
using namespace model2_video_kit;

TEST(model2_colour_table, LevelsMapOntoTheFullRange)
{
    video_memory memory;
    for (const auto& [entry, expected] : {std::pair{64, 0}, {65, 1}, {254, 253}, {255, 255}, {0, 0}, {0x1FF, 255}}) {
        memory.colour_entry(0, 3, 7, static_cast<uint16_t>(entry)); // only the low byte counts
        EXPECT_EQ(colour_table_lookup(3, memory.colour_table, 7), static_cast<uint32_t>(expected) << 16) << entry;
    }
    // Each channel reads its own block at its own level.
    memory.colour_entry(1, 5, 7, 255);
    memory.colour_entry(2, 31, 7, 65);
    EXPECT_EQ(colour_table_lookup(3 | 5 << 5 | 31 << 10, memory.colour_table, 7), 0xFFFF01u);
}

TEST(model2_colour_table, EntriesPastTheTableReadZero)
{
    video_memory memory;
    memory.identity_colour_table(255);
    const std::vector<uint8_t> red_only(memory.colour_table.begin(), memory.colour_table.begin() + 8192 * 2);
    EXPECT_EQ(colour_table_lookup(0x7FFF, red_only, 0), 0xFF0000u);
    const std::vector<uint8_t> short_red(memory.colour_table.begin(), memory.colour_table.begin() + 0x300 * 2);
    EXPECT_EQ(colour_table_lookup(2, short_red, 0), 0xFF0000u); // red entry 0x200 fits, green's does not
    EXPECT_EQ(colour_table_lookup(3, short_red, 0), 0u);                  // red entry 0x300 lies outside
}

struct model2_layers : ::testing::Test {
    video_memory memory;
    video_buffers video;

    void SetUp() override
    {
        // Palette index = tile colour bits * 16 + pen; colours at column 64 map to themselves.
        for (int c = 0; c < 3; ++c)
            for (uint32_t l = 0; l < 32; ++l)
                memory.colour_entry(c, l, 64, static_cast<uint16_t>(64 + l * 6));
        memory.palette_word(0, 1);           // background: red level 1
        memory.palette_word(1, 2 << 5);      // tile 0's pen 1: green level 2
        memory.palette_word(16 + 1, 3 << 10); // colour 1 pen 1: blue level 3
    }
    static uint32_t level(uint32_t l) { return colour_level(64 + l * 6); }
};

TEST_F(model2_layers, AllZeroMapsFillBothLayersFromTileZero)
{
    memory.solid_tile(0, 1);
    render_layers(video, memory.tile_ram, memory.tile_data, memory.palette, memory.colour_table);
    const uint32_t green = level(2) << 8;
    EXPECT_EQ(video.back_layer[0], green);
    EXPECT_EQ(video.back_layer[layer_pixels - 1], green);
    EXPECT_EQ(video.back_rgba[0], 0xFF000000u | green);
    EXPECT_EQ(video.front_layer[0], transparent_pixel); // no priority-1 tile anywhere
    EXPECT_EQ(video.front_rgba[0], 0u);
}

TEST_F(model2_layers, PenZeroOfLayerOneIsOpaqueAndPriorityTilesReachTheFront)
{
    // Tile 0 is pen 0 (opaque in the back layer's first pass only); layer 1 is page 2.
    // The colour bits are also the tile number's upper bits.
    memory.solid_tile(0x80, 1);
    memory.tile_word(2, 0, 0x8000 | 1 << 7); // top-left tile of layer 1: priority 1, colour 1, pen 1
    memory.tile_word(2, 1, 2 << 7);          // the next one: colour 2, pen 0
    memory.palette_word(32, 4 << 5);
    render_layers(video, memory.tile_ram, memory.tile_data, memory.palette, memory.colour_table);
    const uint32_t blue = level(3);
    EXPECT_EQ(video.back_layer[0], blue); // layer 1's priority-1 tile in both layers
    EXPECT_EQ(video.front_layer[0], blue);
    EXPECT_EQ(video.front_rgba[0], 0xFF000000u | blue << 16);
    EXPECT_EQ(video.back_layer[8], level(4) << 8); // pen 0 of layer 1 drawn: palette entry 32
    EXPECT_EQ(video.front_layer[8], transparent_pixel);
    EXPECT_EQ(video.front_rgba[8], 0u);
}

TEST_F(model2_layers, AShortPaletteGivesTheBackgroundOfColourZero)
{
    memory.colour_entry(0, 0, 64, 200);
    const std::vector<uint8_t> one_byte(1, 0xFF);
    // Tile RAM too short for the tile renderer: only the background shows.
    render_layers(video, std::vector<uint8_t>(16), memory.tile_data, one_byte, memory.colour_table);
    EXPECT_EQ(video.back_layer[1234], colour_level(200) << 16);
    EXPECT_EQ(video.front_rgba[1234], 0u);
}

} // namespace
