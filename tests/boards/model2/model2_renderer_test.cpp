#include "boards/model2/model2_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/boards/model2/model2_video_kit.h"

namespace {

using namespace model2_video;
using namespace model2_video_kit;

// Every colour-table entry gives its level's output whatever the column, so a 15-bit colour of
// levels (r, g, b) always shows as (level(r), level(g), level(b)).
uint32_t level(uint32_t l) { return colour_level(64 + l * 6); }
uint32_t rgb_of_levels(uint32_t r, uint32_t g, uint32_t b) { return level(r) << 16 | level(g) << 8 | level(b); }

struct model2_renderer : ::testing::Test {
    video_memory memory;
    video_buffers video;
    std::vector<model2_polygon> polygons;

    void SetUp() override
    {
        for (int c = 0; c < 3; ++c)
            for (uint32_t l = 0; l < 32; ++l)
                for (uint32_t k = 0; k < 256; ++k)
                    memory.colour_entry(c, l, k, static_cast<uint16_t>(64 + l * 6));
        memory.palette_word(0, 1 << 10); // background: blue level 1
        memory.palette_word(4096 + 1, 20);
        memory.palette_word(4096 + 2, 20 << 5);
    }

    // A screen-aligned quad over columns [left, right) and rows [top, bottom) at depth 1.
    model2_polygon& quad_over(int left, int top, int right, int bottom, uint16_t palette_index, uint16_t depth_key = 0)
    {
        model2_polygon r;
        r.vertex_count = 4;
        const float y0 = 384.0f - static_cast<float>(top), y1 = 384.0f - static_cast<float>(bottom);
        const float l = static_cast<float>(left), rr = static_cast<float>(right);
        r.vertices = {{{l, y0, 1, 0, 0}, {rr, y0, 1, 32, 0}, {rr, y1, 1, 32, 32}, {l, y1, 1, 0, 32}}};
        r.header = quad | link(2);
        r.palette_index = palette_index;
        r.depth_key = depth_key;
        r.window = {-16, -16, 511, 400};
        polygons.push_back(r);
        return polygons.back();
    }

    void render(uint32_t frame_select = 0, uint32_t mode = 0)
    {
        render_frame(video, memory.frame(), polygons, frame_select, mode, 0, 0);
    }
    uint32_t pixel(int x, int y) const { return video.output[static_cast<std::size_t>(y) * target_width + x]; }

    // Compares the whole picture with what each pixel should be; a mismatch writes a PPM.
    template <typename Expected>
    void expect_picture(const char* name, Expected expected)
    {
        int wrong = 0;
        for (int y = 0; y < target_height; ++y)
            for (int x = 0; x < target_width; ++x)
                if (pixel(x, y) != expected(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << name << " at " << x << "," << y << ": " << std::hex << pixel(x, y) << " not "
                                  << expected(x, y);
        if (wrong)
            ADD_FAILURE() << wrong << " pixels differ; picture in " << write_ppm(name, video.output);
    }
};

const uint32_t background = rgb_of_levels(0, 0, 1);
const uint32_t red = rgb_of_levels(20, 0, 0);
const uint32_t green = rgb_of_levels(0, 20, 0);

bool inside(int x, int y, int left, int top, int right, int bottom)
{
    return x >= left && x < right && y >= top && y < bottom;
}

TEST_F(model2_renderer, FlatQuadsFillTheirPixelsAndTheFirstDrawnKeepsThem)
{
    quad_over(10, 20, 30, 40, 1, 2);
    quad_over(20, 30, 50, 60, 2, 1); // nearer: drawn first
    render();
    expect_picture("overlap", [](int x, int y) {
        if (inside(x, y, 20, 30, 50, 60))
            return green;
        return inside(x, y, 10, 20, 30, 40) ? red : background;
    });
    EXPECT_EQ(video.non_black_pixels, layer_pixels);
    EXPECT_EQ(video.hash, fold_hash(video.output));
    EXPECT_EQ(video.output_rgba[20 * 496 + 10], opaque_rgba(red));
}

TEST_F(model2_renderer, AMeshFillsOnlyOddColumnXorRow)
{
    quad_over(100, 100, 110, 108, 1).attributes[0] = 0x8000;
    render();
    expect_picture("mesh", [](int x, int y) {
        return inside(x, y, 100, 100, 110, 108) && ((x ^ y) & 1) ? red : background;
    });
}

TEST_F(model2_renderer, TheFrontLayerCoversOnlyWhereItHasPixels)
{
    memory.solid_tile(1, 3);
    memory.palette_word(3, 31);
    memory.tile_word(0, 0, 0x8001); // layer 0, top-left tile: priority 1, tile 1
    quad_over(0, 0, 16, 16, 1);
    render();
    expect_picture("front", [](int x, int y) {
        if (inside(x, y, 0, 0, 8, 8))
            return rgb_of_levels(31, 0, 0);
        return inside(x, y, 0, 0, 16, 16) ? red : background;
    });
}

TEST_F(model2_renderer, BitmapModeShowsTheSelectedFramebuffer)
{
    put16(memory.framebuffer1, 0x20000 + 2 * 1024 + 2 * 3, 7 << 5);
    put16(memory.framebuffer0, 0x20000 + 2 * 3, 9);
    quad_over(0, 0, 100, 100, 1); // not drawn in bitmap mode
    render(1, 1);
    expect_picture("bitmap", [](int x, int y) { return x == 3 && y == 2 ? rgb_of_levels(0, 7, 0) : 0u; });
    // A framebuffer too short for the picture reads 0.
    memory.framebuffer0.resize(0x20000 + 1024);
    render(0, 1);
    EXPECT_EQ(pixel(3, 0), rgb_of_levels(9, 0, 0));
    EXPECT_EQ(pixel(3, 2), 0u);
}

TEST_F(model2_renderer, AnAllBlackPictureCountsNothingAndHashesZeros)
{
    memory.colour_table.assign(memory.colour_table.size(), 0);
    quad_over(0, 0, 100, 100, 1);
    render();
    EXPECT_EQ(video.non_black_pixels, 0u);
    EXPECT_EQ(video.hash, fold_hash(std::vector<uint32_t>(layer_pixels)));
}

TEST(model2_texture, DepthLogarithmTable)
{
    EXPECT_EQ(depth_logarithm(1.0f), 0);
    EXPECT_EQ(depth_logarithm(1.0f + 16 / 128.0f), 43);
    EXPECT_EQ(depth_logarithm(1.0f + 127 / 128.0f), 254);
    EXPECT_EQ(depth_logarithm(8.0f), 3 * 256);
    EXPECT_EQ(depth_logarithm(0.5f), -256);
    EXPECT_EQ(depth_logarithm(-3.0f), 0);
}

struct model2_texture_sampling : ::testing::Test {
    video_memory memory;
    model2_polygon record;

    void SetUp() override
    {
        record.kind = 2;
        record.attributes = {0, 0, 0, 0}; // 32 x 32 at column and row base 0
    }
    void fill(std::vector<uint8_t>& sheet, uint32_t column, uint32_t row, uint32_t size, uint8_t nibble)
    {
        for (uint32_t j = 0; j < size; ++j)
            for (uint32_t i = 0; i < size; ++i)
                video_memory::texel(sheet, column + i, row + j, nibble);
    }
    texture_sample sample(float u, float v, float z)
    {
        return sample_texture(record, memory.sheet0, memory.sheet1, u, v, z);
    }
};

TEST_F(model2_texture_sampling, ThirtyTwoTexelsGiveFourLevels)
{
    fill(memory.sheet0, 0, 0, 32, 5);       // level 0
    fill(memory.sheet0, 1920, 960, 2, 9);   // level 4 (even level: sheet 0)
    fill(memory.sheet1, 1984, 992, 1, 12);  // where a fifth level would lie
    record.lod_base = 100;
    EXPECT_EQ(sample(16, 16, 1.0f).intensity, 5 * 16 / 2); // depth logarithm below the base
    record.lod_base = 0;
    const texture_sample far = sample(16, 16, 128.0f); // 14 levels past the base
    EXPECT_TRUE(far.present);
    EXPECT_EQ(far.intensity, 9 * 16 / 2);
}

TEST_F(model2_texture_sampling, LevelsBlendAboveTheBaseAndTheDetailTextureBelowIt)
{
    fill(memory.sheet1, 1024, 512, 16, 8); // level 1 (odd level: sheet 1); level 0 stays 0
    record.lod_base = -64;                 // half a level past the base at depth 1
    EXPECT_EQ(sample(8, 8, 1.0f).intensity, 64 / 2);

    fill(memory.sheet1, 0, 0, 128, 8); // the detail texture at base 0 of sheet 1
    record.attributes[0] = 0x1000;
    record.lod_base = 64; // half a level nearer than the base: a quarter of the detail texture
    EXPECT_EQ(sample(8, 8, 1.0f).intensity, 32 / 2);
    record.lod_base = 0; // exactly at the base: no detail
    EXPECT_EQ(sample(8, 8, 1.0f).intensity, 0);
}

TEST_F(model2_texture_sampling, BlendsBetweenTexelsWithTheirWeights)
{
    // Columns alternate 0 and 8 (values 0 and 128): halfway between two texel centres gives 64.
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i)
            video_memory::texel(memory.sheet0, i, j, (i & 1) ? 8 : 0);
    record.lod_base = 1000;
    EXPECT_EQ(sample(2.0f, 2.0f, 1.0f).intensity, 64 / 2);
    EXPECT_EQ(sample(1.5f, 2.0f, 1.0f).intensity, 128 / 2); // the centre of texel 1
    EXPECT_EQ(sample(2.5f, 2.0f, 1.0f).intensity, 0);
}

TEST_F(model2_texture_sampling, TransparentTexelsOfKindThree)
{
    record.kind = 3;
    record.lod_base = 1000;
    fill(memory.sheet0, 0, 0, 32, 15);
    EXPECT_FALSE(sample(8, 8, 1.0f).present);
    EXPECT_EQ(sample_texture_level(record, memory.sheet0, memory.sheet1, 0, 8 * 256, 8 * 256, false), 240u);
    fill(memory.sheet0, 0, 0, 32, 4);
    const texture_sample solid = sample(8, 8, 1.0f);
    EXPECT_TRUE(solid.present);
    EXPECT_EQ(solid.intensity, 32);
    EXPECT_EQ(sample_texture_level(record, memory.sheet0, memory.sheet1, 0, 8 * 256, 8 * 256, false), 0x800040u);
}

TEST_F(model2_texture_sampling, FoldedColumnsSeamsMirrorsAndTheSheetEdge)
{
    // Column base 63 (2,016): columns past 1,023 are stored 1,024 to the left, rows XOR 1,024.
    record.attributes[2] = 63;
    fill(memory.sheet0, 992, 1024, 32, 7);
    record.lod_base = 1000;
    EXPECT_EQ(sample(8, 8, 1.0f).intensity, 7 * 16 / 2);

    // Without repeat, a sample near the edge takes one texel alone; with repeat it blends across.
    record.attributes[2] = 0;
    fill(memory.sheet0, 0, 0, 32, 0);
    for (uint32_t j = 0; j < 32; ++j)
        video_memory::texel(memory.sheet0, 31, j, 8);
    EXPECT_EQ(sample(32.25f, 8.5f, 1.0f).intensity, 0);  // weight bit 7 set: texel 0 alone
    EXPECT_EQ(sample(31.75f, 8.5f, 1.0f).intensity, 64); // weight bit 7 clear: texel 31 alone
    record.attributes[0] = 0x40;                          // u repeats: a quarter of the way to texel 0
    EXPECT_EQ(sample(31.75f, 8.5f, 1.0f).intensity, 48);
    // Mirrored u: the second copy reads backwards, so just under 32.5 lands on texel 31's centre.
    record.attributes[0] = 0x100;
    EXPECT_EQ(sample(32.49609375f, 8.5f, 1.0f).intensity, 64);

    // Rows past the sheet read 240 (row base 31 at level 0 starts at row 992).
    record.attributes = {0x38, 0, 31 << 6, 0}; // 32 wide, 4,096 high
    EXPECT_EQ(sample_texture_level(record, memory.sheet0, memory.sheet1, 0, 128, 2000 * 256 + 128, false), 240u);
    // Texels of a unit past a short sheet read 0.
    const std::vector<uint8_t> tiny(4, 0xFF);
    record.attributes = {0, 0, 0, 0};
    EXPECT_EQ(sample_texture_level(record, tiny, tiny, 0, 128, 128, false), 240u);
    EXPECT_EQ(sample_texture_level(record, tiny, tiny, 0, 4 * 256 + 128, 128, false), 0u);
}

TEST_F(model2_texture_sampling, ATextureAcrossTheFoldReadsBothSides)
{
    // 64 wide at column base 31 (992): texture columns 0-31 lie before the fold, 32-63 past it.
    record.attributes = {1, 0, 31, 0};
    record.lod_base = 1000;
    video_memory::texel(memory.sheet0, 992 + 10, 5, 3);
    video_memory::texel(memory.sheet0, 992 + 40, 5, 11);
    EXPECT_EQ(sample(10.5f, 5.5f, 1.0f).intensity, 3 * 16 / 2);
    EXPECT_EQ(sample(40.5f, 5.5f, 1.0f).intensity, 11 * 16 / 2);
}

TEST_F(model2_renderer, TexturedQuadsTakeTheLumaShadeAndKindThreeHoles)
{
    // Texture 0 solid 8 (intensity 64); luma row 2 maps intensity 64 to 255.
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i)
            video_memory::texel(memory.sheet0, i, j, 8);
    for (uint32_t k = 0; k < 64; ++k)
        memory.colour_entry(0, 20, k, static_cast<uint16_t>(64 + k)); // red shows the column
    memory.luma[2 * 128 + 64] = 255;
    model2_polygon& r = quad_over(0, 0, 32, 32, 1);
    r.kind = 2;
    r.shade = 200;
    r.attributes = {0, 2, 0, 0};
    r.lod_base = 1000;
    model2_polygon& hole = quad_over(100, 0, 132, 32, 1);
    hole.kind = 3;
    hole.attributes = {0, 2, 1, 0}; // column base 32, all texels 15
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i)
            video_memory::texel(memory.sheet0, 32 + i, j, 15);
    render();
    const uint32_t textured = colour_level(64 + 63) << 16; // luma 255 x shade 200 clamps to column 63
    expect_picture("textured", [&](int x, int y) { return inside(x, y, 0, 0, 32, 32) ? textured : background; });
}

TEST_F(model2_renderer, NonFiniteAndHugeCoordinatesDrawNothingOutsideTheirWindow)
{
    model2_geometry_state state;
    command_list list;
    list.window_and_centres(100, 100, 140, 140, {{{120, 120}}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    list.direct(0, 0, {nan, 0, 1}, {inf, -inf, 1});
    list.direct_polygon(quad | link(2), 100, false, 0, {1e30f, -1e30f, 1e30f}, {-1e30f, 1e30f, nan});
    list.direct_polygon(triangle | link(1), 100, false, float_bits(nan), {1e30f, 1e30f, 1e-30f});
    list.direct_end();
    object_data data({1e30f, 1e30f, 1}, {-1e30f, 0, 1e-30f});
    data.polygon(quad | link(2) | double_sided, {nan, 1, 1}, {0, 0, 1}, {inf, 2, -1e30f}).end();
    std::copy(data.words.begin(), data.words.end(), state.data_ram_a.begin());
    list.focus(0, 0).mode(2).object(0, 0x800000, 0, 1).focus(1e30f, -1e30f).mode(0).object(0, 0x800000, 0, 1).end();
    for (uint16_t& entry : state.table_ram)
        entry = 0x4000; // textured, 32 x 32
    const std::vector<uint8_t> no_rom;
    ASSERT_EQ(process_geometry(state, list.window, 0, no_rom, no_rom, 3), 4u);

    model2_gpu_frame frame;
    frame.display_list = state.polygons;
    frame.palette = memory.palette;
    frame.color_levels = memory.colour_table;
    build_gpu_vertices(frame);
    EXPECT_FALSE(build_shade_palette(frame).empty());
    for (model2_polygon& r : state.polygons)
        r.header |= double_sided;
    render_frame(video, memory.frame(), state.polygons, 0, 0, 0, 0);
    int outside = 0;
    for (int y = 0; y < target_height; ++y)
        for (int x = 0; x < target_width; ++x)
            if (!inside(x, y, 100, 384 - 140, 141, 384 - 100 + 1) && pixel(x, y) != background)
                ++outside;
    EXPECT_EQ(outside, 0);
}

} // namespace
