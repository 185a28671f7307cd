// Sprite lists decoded from hand-filled RAM images.
#include "boards/system22/system22_sprites.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct sprite_images {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x30000, 0);
    std::vector<uint8_t> list = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> registers = std::vector<uint8_t>(128, 0);
    std::size_t graphics = 0x80000;  // 512 tiles

    // Stores value big-endian: put(ram, 0, 0x00040000) leaves the bytes 00 04 00 00. at + 4 must
    // not pass the end of the image.
    static void put(std::vector<uint8_t>& image, std::size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    sprite_images()
    {
        put(ram, 0, 0x00040000);  // full vertical resolution, base 0, one sprite
        // Clip window 0 runs from 0 to 0x7FFF both ways, so trimming to the screen gives the
        // 0..639 by 0..479 rectangle that FlippedSingleTile expects.
        put(ram, 0x200, 0x00007FFF);
        put(ram, 0x204, 0x00007FFF);
    }
    // The sprite RAM list's first sprite at screen (x, y) with deltax 45 and deltay 42.
    void sprite(std::size_t records, std::size_t attributes, std::vector<uint8_t>& area, int x, int y,
                uint32_t control, uint32_t tile = 7, uint32_t size = 32u << 16 | 32)
    {
        // Both offsets share one word, so y + 42 must not be negative or its sign bits would fill
        // the x half. Sprite (100, 50) is stored as 145 and 92.
        put(area, records, static_cast<uint32_t>(x + 45) << 16 | static_cast<uint32_t>(y + 42));
        put(area, records + 4, size);
        put(area, records + 8, control);
        put(area, records + 12, tile << 16 | 0x80 << 8);
        // An attribute pair that would pass the end of the area is left out: in a 0x10000-byte
        // list, 0xFFF8 still fits and 0x10000 does not.
        if (attributes + 8 <= area.size()) {
            put(area, attributes, 0x123456);
            put(area, attributes + 4, 0x00AB00FE);
        }
    }
    std::vector<polygon_object> build(bool dirtdash = false) const
    {
        return build_system22_sprites(ram, list, registers, graphics, dirtdash);
    }
};

TEST(System22Sprites, FlippedSingleTile)
{
    sprite_images s;
    // 0x91 is one row by one column with bit 0x80 added for the flip: u falls from 31 to 0 as x
    // goes from 99 to 131, while v still rises with y.
    s.sprite(0x4000, 0x20000, s.ram, 100, 50, 0x00FF0091);
    std::vector<polygon_object> out = s.build();
    ASSERT_EQ(out.size(), 1u);
    const polygon_object& p = out[0];
    EXPECT_EQ(p.sort_key, 0x123456u);
    EXPECT_EQ(p.palette, 0xAB);
    EXPECT_EQ(p.color_mode, 1);
    EXPECT_EQ(p.sprite, 1);
    EXPECT_EQ(p.sprite_tile, 7u);
    EXPECT_EQ(p.sprite_alpha, 0x80u);
    EXPECT_EQ(p.direct, 1);
    EXPECT_EQ(p.clip_rect, (std::array<float, 4>{0, 639, 0, 479}));
    EXPECT_EQ(p.vertices[0].x, 99.0f);  // starts at the right edge and steps left
    EXPECT_EQ(p.vertices[1].x, 131.0f);
    EXPECT_EQ(p.vertices[0].y, 50.0f);
    EXPECT_EQ(p.vertices[2].y, 82.0f);
    EXPECT_EQ(p.vertices[0].u, 31);
    EXPECT_EQ(p.vertices[3].u, 31);
    EXPECT_EQ(p.vertices[1].u, 0);
    EXPECT_EQ(p.vertices[0].v, 0);
    EXPECT_EQ(p.vertices[2].v, 31);
    EXPECT_EQ(p.vertices[0].brightness, 64);
}

TEST(System22Sprites, ClipWindowPastTheScreenSkipsTheSprite)
{
    sprite_images s;
    // Window 1 begins at screen column 640, one past the last. The 0x01 in the sprite's control
    // word picks it over window 0, which would let the sprite through.
    sprite_images::put(s.ram, 0x208, static_cast<uint32_t>(640 + 45) << 16 | 0x7FFF);
    sprite_images::put(s.ram, 0x20C, 0x00007FFF);
    s.sprite(0x4000, 0x20000, s.ram, 100, 50, 0x01FF0011);
    EXPECT_TRUE(s.build().empty());
}

TEST(System22Sprites, TileCountsHalfResolutionAndWrap)
{
    sprite_images s;
    s.sprite(0x4000, 0x20000, s.ram, 0, 0, 0x00FF0000, 600);  // rows 0, columns 0: 8 x 8
    std::vector<polygon_object> out = s.build();
    ASSERT_EQ(out.size(), 64u);
    // Tile numbers wrap at the 512 tiles held: 600 - 512 = 88, and the 64 tiles follow on from
    // there.
    EXPECT_EQ(out[0].sprite_tile, 88u);
    EXPECT_EQ(out[63].sprite_tile, 88u + 63);

    sprite_images half;
    sprite_images::put(half.ram, 0, 0);  // half resolution: deltay 21
    // The helper adds 42, so 79 is stored as 121; taking off 21 gives 100, and half resolution
    // doubles that to 200 and the height of 16 to 32.
    half.sprite(0x4000, 0x20000, half.ram, 0, 100 + 21 - 42, 0x00FF0011, 7, 32u << 16 | 16);
    out = half.build();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].vertices[0].y, 200.0f);
    EXPECT_EQ(out[0].vertices[2].y, 232.0f);
}

TEST(System22Sprites, RegisterListStopsWhereItsAttributesLeaveTheRam)
{
    sprite_images s;
    sprite_images::put(s.ram, 0, 0x00050000);  // sprite RAM list off
    sprite_images::put(s.registers, 0x30, 0x04000000);
    sprite_images::put(s.registers, 0x40, 3 << 4);
    sprite_images::put(s.registers, 0x48, 0x100);
    sprite_images::put(s.registers, 0x58, 0xFFF0);
    // Attributes fall at 0xFFF0, 0xFFF8 and 0x10000; the third pair would start past the list's
    // end, so two of the three sprites come out.
    for (std::size_t i = 0; i < 3; ++i)
        s.sprite(0x100 + 16 * i, 0xFFF0 + 8 * i, s.list, 10, 10, 0x00FF0011);
    EXPECT_EQ(s.build().size(), 2u);
    sprite_images::put(s.registers, 0x30, 0x05000000);  // register lists off
    EXPECT_TRUE(s.build().empty());
}

TEST(System22Sprites, ShortImagesGiveNothing)
{
    sprite_images s;
    s.sprite(0x4000, 0x20000, s.ram, 100, 50, 0x00FF0011);
    EXPECT_EQ(s.build().size(), 1u);
    s.graphics = 1023;
    EXPECT_TRUE(s.build().empty());
    s.graphics = 1024;
    s.registers.resize(127);
    EXPECT_TRUE(s.build().empty());
}

}  // namespace
