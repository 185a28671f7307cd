// The tile layer decoder on its own: which page, tile and pattern pixel lands on each output pixel.
#include "boards/model1/video/tilemap_layer.h"

#include <gtest/gtest.h>

#include "tests/boards/model1/video/model1_video_kit.h"

namespace {

using model1_video_kit::video_memory;

constexpr int W = 496;
constexpr int H = 384;
// A marker no sink here can return: a bare tile word stops at 0xFFFF, and tile * 16 + pixel stays
// below 0x100000 for 4-bit pixels. A pixel that still holds it was not drawn.
constexpr uint32_t untouched = 0xDEADBEEF;

// Returns the tile word itself, so each pixel tells which tile was read.
const tile_pixel_sink tile_of = [](uint16_t tile, uint32_t) -> uint32_t { return tile; };

struct layer_fixture {
    video_memory memory;
    std::vector<uint32_t> out = std::vector<uint32_t>(W * H, untouched);

    layer_fixture()
    {
        // Every pattern is solid pixel 1, so every pixel shows its tile.
        std::fill(memory.character_ram.begin(), memory.character_ram.end(), 0x11);
    }
    // The defaults draw tiles of both priorities and leave pixel 0 out. The buffer is not cleared
    // first, so a second draw into the same fixture needs a refill to be judged on its own.
    void draw(int layer, int priority = -1, bool opaque = false)
    {
        render_tilemap_layer(out.data(), W, H, memory.tile_ram, memory.character_ram, layer, priority, opaque,
                             tile_of);
    }
    // There is no range check; callers keep x below W and y below H.
    uint32_t at(int x, int y) const { return out[static_cast<std::size_t>(y) * W + x]; }
    // Tiles that name their page: page p holds 0x100 + p everywhere.
    void page_tiles()
    {
        // Layer 0 reads pages 0 and 1 and layer 1 reads pages 2 and 3, so four distinct words also
        // reveal a mix-up between layers.
        for (int p = 0; p < 4; ++p)
            memory.fill_page(p, static_cast<uint16_t>(0x100 + p));
    }
};

// The low nine bits of 0x300 are 0x100, so the low page is expected in columns 0 to 255 and the
// high page from 256 on, on whichever line is sampled.
TEST(TilemapLayer, SideBySidePagesSplitAtTheScrollColumn)
{
    for (uint16_t mode : {0x4000, 0x6000}) {
        for (int layer : {0, 1}) {
            layer_fixture f;
            f.page_tiles();
            // The control words are interleaved by layer: horizontal scroll at 0x5000 and 0x5002,
            // vertical position with the mode bits at 0x5004 and 0x5006.
            f.memory.tile_word(0x5000 + 2 * layer, 0x300);
            f.memory.tile_word(0x5004 + 2 * layer, mode);
            f.draw(layer);
            // 0x100 for layer 0 and 0x102 for layer 1; the high page is one more.
            const uint32_t low = 0x100 + 2 * layer;
            for (int y : {0, 200, 383}) {
                EXPECT_EQ(f.at(0, y), low) << mode;
                EXPECT_EQ(f.at(255, y), low) << mode;
                EXPECT_EQ(f.at(256, y), low + 1) << mode;
                EXPECT_EQ(f.at(495, y), low + 1) << mode;
            }
        }
    }
    // No horizontal scroll is written here. The low page must then reach both corners, with no
    // split at column 0.
    layer_fixture zero;
    zero.page_tiles();
    zero.memory.tile_word(0x5004, 0x4000);
    zero.draw(0);
    EXPECT_EQ(zero.at(0, 0), 0x100u);
    EXPECT_EQ(zero.at(495, 383), 0x100u);
}

TEST(TilemapLayer, StackedPagesSplitAtTheNegatedVerticalPosition)
{
    // The position is the low nine bits, with 0x2000 as the mode. For 0x21F0 it is 0x1F0 = 496,
    // and 512 - 496 leaves 16 low-page lines; position 0 gives no split at all.
    const struct {
        uint16_t y0;
        int low_lines;  // lines from the top that show the low page
    } cases[] = {{0x2000, H}, {0x21F0, 16}};
    for (const auto& c : cases) {
        layer_fixture f;
        f.page_tiles();
        f.memory.tile_word(0x5004, c.y0);
        f.draw(0);
        // An assertion that stops at the first bad line, since a wrong split would otherwise
        // report hundreds of them.
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(f.at(10, y), y < c.low_lines ? 0x100u : 0x101u) << c.y0 << " line " << y;
    }
}

TEST(TilemapLayer, ModeZeroWithAClearMaskShowsTheLowPageScrolled)
{
    layer_fixture f;
    // Numbers run from 8 to 4103, no two alike, so a pixel identifies its exact row and column.
    // The 0x7FFF in page 1 lies outside that range and exposes a read from the wrong page.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            f.memory.tile(0, r, c, static_cast<uint16_t>(8 + r * 64 + c));
    f.memory.fill_page(1, 0x7FFF);
    const uint32_t x0 = 0x1F3, y0 = 0x15;
    f.memory.tile_word(0x5000, x0);
    f.memory.tile_word(0x5004, y0);
    f.draw(0);
    for (int y : {0, 7, 100, 383})
        for (int x : {0, 13, 300, 495}) {
            // Vertical scroll is added, horizontal scroll subtracted, both wrapping at 512. At
            // pixel 0,0 that gives v = 21 and u = (0 - 499) & 0x1FF = 13, so row 2, column 1 and
            // tile 8 + 128 + 1 = 137. The unsigned wrap is harmless because 512 divides 2^32.
            const uint32_t v = (y0 + y) & 0x1FF, u = (x - x0) & 0x1FF;
            EXPECT_EQ(f.at(x, y), 8 + ((v >> 3) & 63) * 64 + ((u >> 3) & 63)) << x << "," << y;
        }
}

TEST(TilemapLayer, ModeZeroPageOffHidesOnlyTheLowPage)
{
    layer_fixture f;
    f.page_tiles();
    // Bit 15 of the vertical word switches the low page off while the mode bits stay zero.
    f.memory.tile_word(0x5004, 0x8000);
    // Columns 0-7 of every line take the high page.
    for (int n = 0; n < H; ++n)
        f.memory.tile_word(0x6000 + 4 * n, 0x8000);
    f.draw(0);
    EXPECT_EQ(f.at(0, 0), 0x101u);
    EXPECT_EQ(f.at(7, 383), 0x101u);
    // From column 8 on the mask is clear and selects the hidden low page, so the pixel keeps its
    // old value and is not filled with a background.
    EXPECT_EQ(f.at(8, 0), untouched);
    EXPECT_EQ(f.at(495, 200), untouched);
}

TEST(TilemapLayer, ScrollWordWithBitFifteenTakesOneLineTableValuePerLine)
{
    // Both modes must take their scroll from the same table, whether the mask or the split chooses
    // the page.
    const struct {
        uint16_t mode;
        uint32_t table;  // line-table base of layer 0's low page
    } cases[] = {{0x0000, 0x4000}, {0x4000, 0x4000}};
    for (const auto& c : cases) {
        layer_fixture f;
        for (int r = 0; r < 64; ++r)
            for (int col = 0; col < 64; ++col)
                f.memory.tile(0, r, col, static_cast<uint16_t>(8 + col));
        f.memory.fill_page(1, static_cast<uint16_t>(8 + 1000));
        f.memory.tile_word(0x5000, 0x8000);
        f.memory.tile_word(0x5004, c.mode);
        for (int n = 0; n < H; ++n)
            f.memory.tile_word(c.table + n, static_cast<uint16_t>(n * 8));
        f.draw(0);
        // 61 is the last usable line: 61 * 8 = 488 is still on screen, while 62 * 8 = 496 is not.
        for (int n : {0, 1, 5, 61})
            EXPECT_EQ(f.at(n * 8, n), 8u) << c.mode << " line " << n;
    }
}

TEST(TilemapLayer, PriorityOpaqueAndTheSinkOnlyForDrawnPixels)
{
    layer_fixture f;
    // Replaces the fixture's solid patterns, because this test needs transparent pixels as well.
    std::fill(f.memory.character_ram.begin(), f.memory.character_ram.end(), 0);
    f.memory.solid_pattern(1, 5);
    f.memory.tile(0, 0, 0, 0x8001);  // high priority, pixel 5
    f.memory.tile(0, 0, 1, 0x0001);  // low priority, pixel 5
    // Every other tile is pattern 0, pixel 0.
    const struct {
        // Priority -1 accepts both kinds, 1 wants bit 15 of the tile set and 0 wants it clear.
        // Opaque adds pixel 0 but does not override the priority choice.
        int priority;
        bool opaque;
        bool high, low, blank;
    } cases[] = {{-1, false, true, true, false}, {1, false, true, false, false}, {0, false, false, true, false},
                 {0, true, false, true, true},  {-1, true, true, true, true}};
    for (const auto& c : cases) {
        std::fill(f.out.begin(), f.out.end(), untouched);
        int calls = 0;
        // Packs tile and pixel into one value: 0x8001 with pixel 5 becomes 0x80015, and a drawn
        // blank becomes 0, which still differs from the marker.
        const tile_pixel_sink counting = [&calls](uint16_t tile, uint32_t pixel) -> uint32_t {
            ++calls;
            return tile * 16u + pixel;
        };
        render_tilemap_layer(f.out.data(), W, H, f.memory.tile_ram, f.memory.character_ram, 0, c.priority, c.opaque,
                             counting);
        EXPECT_EQ(f.at(0, 0), c.high ? 0x80015u : untouched) << c.priority << c.opaque;
        EXPECT_EQ(f.at(8, 0), c.low ? 0x00015u : untouched) << c.priority << c.opaque;
        EXPECT_EQ(f.at(100, 100), c.blank ? 0u : untouched) << c.priority << c.opaque;
        // Counting changed pixels and comparing with the calls shows that the sink runs once per
        // drawn pixel and not for skipped ones.
        int drawn = 0;
        for (uint32_t v : f.out)
            drawn += v != untouched;
        EXPECT_EQ(calls, drawn);
    }
}

TEST(TilemapLayer, InvalidArgumentsDrawNothing)
{
    layer_fixture f;
    f.page_tiles();
    // Both sizes sit just under a limit: 65534 bytes is one 16-bit word short of 64 KB, and 31 is
    // one byte short of a 32-byte pattern.
    const std::vector<uint8_t> short_tiles(65534, 0), short_chars(31, 0x11);
    // Each of these calls spoils one argument: layer, priority, width, tile RAM, character RAM,
    // sink and output pointer, in that order.
    render_tilemap_layer(f.out.data(), W, H, f.memory.tile_ram, f.memory.character_ram, 2, -1, true, tile_of);
    render_tilemap_layer(f.out.data(), W, H, f.memory.tile_ram, f.memory.character_ram, 0, 2, true, tile_of);
    render_tilemap_layer(f.out.data(), 0, H, f.memory.tile_ram, f.memory.character_ram, 0, -1, true, tile_of);
    render_tilemap_layer(f.out.data(), W, H, short_tiles, f.memory.character_ram, 0, -1, true, tile_of);
    render_tilemap_layer(f.out.data(), W, H, f.memory.tile_ram, short_chars, 0, -1, true, tile_of);
    render_tilemap_layer(f.out.data(), W, H, f.memory.tile_ram, f.memory.character_ram, 0, -1, true, {});
    render_tilemap_layer(nullptr, W, H, f.memory.tile_ram, f.memory.character_ram, 0, -1, true, tile_of);
    for (uint32_t v : f.out)
        ASSERT_EQ(v, untouched);
    // A pattern whose row runs past the end of character RAM is not drawn.
    const std::vector<uint8_t> one_pattern(32, 0x11);
    f.draw(0);
    // The draw above filled the buffer, so the marker has to be restored before the next check.
    std::fill(f.out.begin(), f.out.end(), untouched);
    // Page 0 holds tile 0x100, whose pattern would start at byte 0x100 * 32 = 8192, far beyond
    // these 32 bytes. Opaque drawing must not turn it into pixel 0.
    render_tilemap_layer(f.out.data(), W, H, f.memory.tile_ram, one_pattern, 0, -1, true, tile_of);
    EXPECT_EQ(f.at(0, 0), untouched);
}

}  // namespace
