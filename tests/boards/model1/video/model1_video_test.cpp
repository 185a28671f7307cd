// The Model 1 renderer end to end: composition, the display-list walk, geometry, clipping, sort and fill,
// fed with synthetic video memory; every frame is also written out as a PNG.
#include "boards/model1/video/model1_video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/boards/model1/video/model1_video_kit.h"

namespace {

using namespace model1_video_kit;

constexpr uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
constexpr uint16_t red_word = 0x001F, green_word = 0x03E0, blue_word = 0x7C00, white_word = 0x7FFF;

struct scene {
    video_memory memory;
    std::unique_ptr<model1_video> video = std::make_unique<model1_video>();
    display_list list;

    scene()
    {
        memory.palette_word(0x1000, red_word);
        memory.palette_word(0x1001, blue_word);
        memory.palette_word(0x1002, white_word);
    }
    void run(uint16_t control = 0, uint16_t enable = 0x1F)
    {
        memory.list0 = list.bytes();
        render(*video, memory, control, enable);
        save_frame(*video, ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    uint32_t at(int x, int y) const { return pixel(*video, x, y); }
    uint64_t polygons() const { return video->frame_statistics().polygons; }
    int count(uint32_t colour) const
    {
        int n = 0;
        for (int y = 0; y < model1_video::height; ++y)
            for (int x = 0; x < model1_video::width; ++x)
                n += at(x, y) == colour;
        return n;
    }
};

// Strip positions are screen pixels with the origin at the top left.
vec3 screen(float x, float y) { return {x, -y, 1}; }

// A strip quad from (x0, y0) to (x1, y1) inclusive.
display_list& rect(display_list& list, uint32_t colour_index, int x0, int y0, int x1, int y1, uint16_t flags = 0x0201)
{
    return list.strip(colour_index, screen(x1, y0), screen(x0, y0))
        .strip_record(flags, 0, screen(x1, y1), screen(x0, y1))
        .strip_end();
}

display_list& strip_screen(display_list& list) { return list.viewport(0, 0, 0, 0, 495, 383); }

// Objects see a camera with its origin at the screen centre and scale 100.
display_list& camera(display_list& list) { return list.viewport(248, 192, 0, 0, 495, 383).scale(100, 100); }

// The view-space point that projects to screen (x, y) at depth z.
vec3 view_at(float x, float y, float z) { return {(x - 248) / 100 * z, (192 - y) / 100 * z, z}; }

// A front-facing object quad covering screen (x0, y0)-(x1, y1) at depth z.
object_data quad_object(int x0, int y0, int x1, int y1, float z, uint32_t flags = quad)
{
    object_data data(view_at(x1, y0, z), view_at(x0, y0, z));
    data.record(flags, {0, 0, -1}, view_at(x1, y1, z), view_at(x0, y1, z));
    return data;
}

// Places objects one after the other in polygon ROM and returns their addresses.
std::vector<uint32_t> load_objects(model1_video& video, const std::vector<object_data>& objects)
{
    object_data all({0, 0, 0}, {0, 0, 0});
    all.words.clear();
    std::vector<uint32_t> addresses;
    for (const object_data& o : objects) {
        addresses.push_back(static_cast<uint32_t>(all.words.size()));
        all.words.insert(all.words.end(), o.words.begin(), o.words.end());
        all.words.push_back(0);
    }
    video.load_polygon_rom(all.rom_bytes());
    return addresses;
}

TEST(Model1Video, PaletteWordZeroIsTheBackgroundAndMissingEntriesAreBlack)
{
    scene s;
    s.memory.palette_word(0, green_word);
    s.run();
    for (std::size_t i = 0; i < s.video->output().size(); i += 4)
        ASSERT_TRUE(s.video->output()[i] == 0 && s.video->output()[i + 1] == 255 && s.video->output()[i + 2] == 0 &&
                    s.video->output()[i + 3] == 255)
            << i;

    scene empty;
    empty.memory.palette.clear();
    empty.run();
    EXPECT_EQ(empty.count(0), model1_video::width * model1_video::height);

    scene short_palette;
    short_palette.memory.palette.assign(32, 0);
    video_memory::put(short_palette.memory.palette, 0, white_word);
    short_palette.memory.tile(2, 0, 0, 5 << 7);  // bank 5 lies beyond 16 entries
    short_palette.run();
    EXPECT_EQ(short_palette.at(3, 3), 0u);
    EXPECT_EQ(short_palette.at(100, 100), white);
}

TEST(Model1Video, LayersStackAroundThePolygons)
{
    const uint32_t bg = 0x000084, l1 = green, l0 = blue, poly = red;
    const uint32_t expected[] = {bg, l1, l0, poly, l1, l0};
    for (int stage = 0; stage < 6; ++stage) {
        scene s;
        s.memory.palette_word(0, 0x4000);
        s.memory.palette_word(17, green_word);
        s.memory.palette_word(33, blue_word);
        // The pattern number includes the palette bank bits.
        s.memory.solid_pattern((1 << 7) | 1, 1);
        s.memory.solid_pattern((2 << 7) | 1, 1);
        if (stage >= 1)
            s.memory.fill_page(2, static_cast<uint16_t>((stage >= 4 ? 0x8000 : 0) | (1 << 7) | 1));
        if (stage >= 2)
            s.memory.fill_page(0, static_cast<uint16_t>((stage >= 5 ? 0x8000 : 0) | (2 << 7) | 1));
        if (stage >= 3)
            rect(strip_screen(s.list), 0x40000, 90, 90, 110, 110).end();
        s.run();
        EXPECT_EQ(s.at(100, 100), expected[stage]) << "stage " << stage;
    }

    // A layer-1 pixel of value 0: bank colour in the opaque pass, see-through in the priority-1 pass.
    for (bool high : {false, true}) {
        scene s;
        s.memory.palette_word(48, white_word);
        s.memory.fill_page(2, static_cast<uint16_t>((high ? 0x8000 : 0) | (3 << 7)));
        rect(strip_screen(s.list), 0x40000, 90, 90, 110, 110).end();
        s.run();
        EXPECT_EQ(s.at(100, 100), red) << high;
        EXPECT_EQ(s.at(10, 10), white) << high;
    }
}

TEST(Model1Video, PolygonLayerRunsOnlyWithAllFiveEnableBits)
{
    scene s;
    rect(strip_screen(s.list).colour_index(0x40000, 0, {1}), 0x40000, 10, 10, 20, 20).end();
    s.run(0, 0x0F);
    EXPECT_EQ(s.count(0), model1_video::width * model1_video::height);
    EXPECT_EQ(s.polygons(), 0u);
    EXPECT_EQ(s.video->frame_statistics().command, 0u);

    s.list = display_list();
    rect(strip_screen(s.list), 0x40000, 10, 10, 20, 20).end();
    s.run(0, 0x1F);
    EXPECT_EQ(s.at(15, 15), red);  // colour index still 0
    EXPECT_EQ(s.polygons(), 1u);
}

TEST(Model1Video, ControlRegisterChoosesTheListBuffer)
{
    const struct {
        uint16_t control;
        uint32_t colour;
    } cases[] = {{0x0008, blue}, {0x0040, red}, {0x0044, blue}, {0x000C, red}, {0x0000, red}};
    for (const auto& c : cases) {
        scene s;
        display_list zero, one;
        rect(strip_screen(zero), 0x40000, 10, 10, 20, 20).end();
        rect(strip_screen(one).colour_index(0x40000, 0, {1}), 0x40000, 10, 10, 20, 20).end();
        s.memory.list0 = zero.bytes();
        s.memory.list1 = one.bytes();
        render(*s.video, s.memory, c.control);
        EXPECT_EQ(s.at(15, 15), c.colour) << std::hex << c.control;
    }
}

TEST(Model1Video, FillCoversSpansRowsAndViewportEdges)
{
    // Four vertices on one row: one span from the leftmost to the rightmost.
    scene row;
    strip_screen(row.list)
        .strip(0x40000, screen(30, 50), screen(10, 50))
        .strip_record(0x0201, 0, screen(40, 50), screen(20, 50))
        .strip_end()
        .end();
    row.run();
    EXPECT_EQ(row.count(red), 31);
    EXPECT_EQ(row.at(10, 50), red);
    EXPECT_EQ(row.at(40, 50), red);

    // Reaching below the viewport: stops at its bottom row.
    scene below;
    rect(below.list.viewport(0, 0, 0, 0, 495, 200), 0x40000, 50, 150, 60, 300).end();
    below.run();
    EXPECT_EQ(below.at(55, 150), red);
    EXPECT_EQ(below.at(55, 200), red);
    EXPECT_EQ(below.at(55, 201), 0u);
    EXPECT_EQ(below.count(red), 11 * 51);

    // Starting above the viewport: begins at its top row with the edges advanced.
    scene above;
    above.list.viewport(0, 0, 0, 100, 495, 383)
        .strip(0x40000, screen(200, 200), screen(100, 0))
        .strip_record(0x0202, 0, screen(0, 200), screen(0, 200))
        .strip_end()
        .end();
    above.run();
    EXPECT_EQ(above.at(100, 99), 0u);
    EXPECT_EQ(above.at(49, 100), 0u);
    EXPECT_EQ(above.at(50, 100), red);
    EXPECT_EQ(above.at(150, 100), red);
    EXPECT_EQ(above.at(151, 100), 0u);
}

TEST(Model1Video, DepthSortDrawsFarFirstAndKeepsQueueOrderOnTies)
{
    const struct {
        float first_z, second_z;
        uint32_t on_top;
    } cases[] = {{4, 4, blue}, {2, 3, red}, {3, 2, blue}};
    for (const auto& c : cases) {
        scene s;
        const auto at = load_objects(*s.video, {quad_object(100, 100, 200, 200, c.first_z, quad | depth_min),
                                                quad_object(150, 150, 250, 250, c.second_z, quad | depth_min)});
        camera(s.list).colour_index(0x40001, 0, {1}).object(0x40000, at[0]).object(0x40001, at[1]).end();
        s.run();
        EXPECT_EQ(s.at(175, 175), c.on_top) << c.first_z << " " << c.second_z;
        EXPECT_EQ(s.at(120, 120), red);
        EXPECT_EQ(s.at(230, 230), blue);
        EXPECT_EQ(s.polygons(), 2u);
    }
}

TEST(Model1Video, StippleLeavesEvenPixelsAndItsMarkerNeverReachesTheOutput)
{
    scene s;
    s.memory.palette_word(0, green_word);
    rect(strip_screen(s.list), 0x40000, 10, 10, 19, 19, 0x0201 | stipple).end();
    s.run();
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) {
            ASSERT_EQ(s.at(x, y), ((x + y) & 1) ? red : green) << x << "," << y;
            ASSERT_EQ(s.video->target().at(x, y) >> 24, ((x + y) & 1) ? 1u : 0u);
        }
    EXPECT_EQ(s.count(red), 50);
}

TEST(Model1Video, ColourIndexUploadCountsAndTheirWalkLengths)
{
    scene s;
    strip_screen(s.list).colour_index(0x40003, -1, {}).colour_index(0x40001, 0, {1});
    rect(s.list, 0x40001, 10, 10, 20, 20);
    rect(s.list, 0x40002, 30, 10, 40, 20);
    rect(s.list, 0x40003, 50, 10, 60, 20).end();
    s.run();
    EXPECT_EQ(s.at(15, 15), blue);  // written
    EXPECT_EQ(s.at(35, 15), red);   // n = 0 wrote one word only
    EXPECT_EQ(s.at(55, 15), red);   // n = -1 wrote nothing
    EXPECT_EQ(s.polygons(), 3u);
}

TEST(Model1Video, UnknownCommandIsRecordedAndTheFrameStillFinishes)
{
    scene s;
    s.memory.solid_pattern((1 << 7) | 1, 1);
    s.memory.solid_pattern((2 << 7) | 1, 1);
    s.memory.palette_word(17, green_word);
    s.memory.palette_word(33, blue_word);
    // Priority-1 tiles over the polygon, one of each layer.
    s.memory.tile(2, 18, 18, 0x8000 | (1 << 7) | 1);
    s.memory.tile(0, 18, 19, 0x8000 | (2 << 7) | 1);
    const auto at = load_objects(*s.video, {quad_object(100, 100, 200, 200, 2)});
    camera(s.list).object(0x40000, at[0]).u32(0x1234);
    rect(s.list, 0x40001, 300, 300, 310, 310).end();
    s.run();
    EXPECT_EQ(s.video->frame_statistics().command, 0x1234u);
    EXPECT_EQ(s.polygons(), 1u);
    EXPECT_EQ(s.at(170, 170), red);
    EXPECT_EQ(s.at(305, 305), 0u);
    EXPECT_EQ(s.at(147, 147), green);
    EXPECT_EQ(s.at(155, 147), blue);
}

TEST(Model1Video, ObjectRecordsLimitsAndCulling)
{
    const vec3 n{0, 0, -1};
    auto run = [&](const object_data& data, uint32_t limit) {
        scene s;
        const auto at = load_objects(*s.video, {data});
        camera(s.list).object(0x40000, at[0], limit).end();
        s.run();
        return s.polygons();
    };
    // The first record ends the object.
    object_data empty(view_at(200, 100, 2), view_at(100, 100, 2));
    empty.record(0x0200, n, view_at(200, 200, 2), view_at(100, 200, 2));
    EXPECT_EQ(run(empty, 0), 0u);

    // Two quads, one after the other; limit 1 keeps the first.
    object_data two = quad_object(100, 100, 200, 200, 2);
    two.record(quad, n, view_at(200, 300, 2), view_at(100, 300, 2));
    EXPECT_EQ(run(two, 0), 2u);
    EXPECT_EQ(run(two, 1), 1u);

    // Edge-on (every point in the plane x = 0 through the eye) is drawn.
    object_data edge_on({0, 1, 2}, {0, -1, 2});
    edge_on.record(quad, n, {0, 1, 3}, {0, -1, 3});
    EXPECT_EQ(run(edge_on, 0), 1u);

    // Facing away: dropped, unless culling is off.
    object_data away(view_at(100, 100, 2), view_at(200, 100, 2));
    away.record(quad, n, view_at(100, 200, 2), view_at(200, 200, 2));
    EXPECT_EQ(run(away, 0), 0u);
    object_data away_drawn(view_at(100, 100, 2), view_at(200, 100, 2));
    away_drawn.record(quad | no_cull, n, view_at(100, 200, 2), view_at(200, 200, 2));
    EXPECT_EQ(run(away_drawn, 0), 1u);
}

TEST(Model1Video, DepthModeZeroOnTheFirstPolygonUsesDepthZero)
{
    scene s;
    // Queued first with depth 0 (mode 3), then one at z = 5 taking the shared depth, which is still 0.
    const auto at = load_objects(*s.video, {quad_object(100, 100, 200, 200, 2, quad | depth_zero),
                                            quad_object(100, 100, 200, 200, 5, quad)});
    camera(s.list).colour_index(0x40001, 0, {1}).object(0x40000, at[0]).object(0x40001, at[1]).end();
    s.run();
    EXPECT_EQ(s.at(150, 150), blue);
}

TEST(Model1Video, ClippingCutsAgainstPlanes)
{
    // A twisted quad with its two opposite corners beyond the right plane at x = 300: two triangles.
    scene bow;
    object_data twisted(view_at(350, 100, 1), view_at(150, 100, 1));
    twisted.record(quad | no_cull, {0, 0, -1}, view_at(150, 300, 1), view_at(350, 300, 1));
    const auto at = load_objects(*bow.video, {twisted});
    bow.list.viewport(248, 192, 0, 0, 300, 383).scale(100, 100).object(0x40000, at[0]).end();
    bow.run();
    EXPECT_EQ(bow.polygons(), 2u);
    EXPECT_EQ(bow.at(200, 120), red);
    EXPECT_EQ(bow.at(200, 280), red);
    EXPECT_EQ(bow.at(200, 200), 0u);
    EXPECT_EQ(bow.at(310, 110), 0u);

    // A corner behind the eye is cut by the near plane: two pieces, and nothing runs to the origin.
    scene near;
    object_data behind({0.5f, 0.5f, 2}, {-0.5f, 0.5f, 2});
    behind.record(quad | no_cull, {0, 0, -1}, {0.5f, -0.5f, 2}, {-0.5f, -0.5f, -1});
    const auto at_near = load_objects(*near.video, {behind});
    camera(near.list).object(0x40000, at_near[0]).end();
    near.run();
    EXPECT_GE(near.polygons(), 2u);
    EXPECT_EQ(near.at(258, 182), red);
    EXPECT_EQ(near.at(0, 0), 0u);
}

TEST(Model1Video, StateCarriesOverFramesButTheMatrixResets)
{
    scene s;
    s.memory.palette_word(0x1003, white_word);
    // Light levels: the red channel table gives level l as component l / 2.
    for (int c = 0; c < 32; ++c)
        for (int level = 0; level < 64; ++level)
            video_memory::put(s.memory.shading, c * 256 + level, static_cast<uint16_t>((level / 2) * 8));
    object_data data = quad_object(100, 100, 200, 200, 2, quad | (1u << 17));
    data.finish();
    // Frame 1: viewport, projection, light, a material, colour index, object data and a shifting matrix.
    const float shifted[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    camera(s.list)
        .light({0, 0, -1})
        .materials(1, {0x00FF})
        .colour_index(0x40005, 0, {3})
        .polygon_data(0x800000, data.words)
        .matrix(shifted)
        .end();
    s.run();
    EXPECT_EQ(s.polygons(), 0u);

    // Frame 2 only draws.
    s.list = display_list();
    s.list.object(0x40005, 0x800000).end();
    s.run();
    EXPECT_EQ(s.polygons(), 1u);
    EXPECT_EQ(s.at(120, 150), white);  // colour index 3, material 1 at full light, no shift
    EXPECT_EQ(s.at(99, 150), 0u);
    EXPECT_EQ(s.at(201, 150), 0u);
}

TEST(Model1Video, HostileListsCompleteTheFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<display_list> lists(7);
    lists[0] = display_list();  // all zero
    camera(lists[1]).scale(0, 0).object(0x40000, 0).end();
    camera(lists[2]).polygon_data(0x800000, {}).u32(5).u32(0x800000).u32(static_cast<uint32_t>(-5)).end();
    camera(lists[3]).u32(6).u32(0).u32(static_cast<uint32_t>(-1)).u32(4).u32(0x40000).u32(static_cast<uint32_t>(-7));
    camera(lists[4])
        .colour_index(0x1000000, 2, {1, 2, 3})
        .colour_index(0x3FFFF, 0, {1})
        .polygon_data(0xFFFFFFFF, {1, 2})
        .materials(1000, {1})
        .object(0xFFFFF, 0x7FFFFF)
        .object(0x12345678, 0xFFFFFF)
        .object(0x40000, 0x800000 + 0x3FFFFE)
        .end();
    camera(lists[5]).offset(nan, inf).light({0, 0, 0}).object(0x40000, 0).end();
    camera(lists[6]).u32(2).u32(0x40000);  // a strip without records, then nothing but zeros
    for (std::size_t i = 0; i < lists.size(); ++i) {
        scene s;
        object_data odd({nan, 1, 2}, {inf, -inf, nan});
        odd.record(quad | no_cull | depth_min, {nan, 0, 0}, {1e30f, -1e30f, 1e-30f}, {nan, nan, nan});
        odd.record(quad | no_cull, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        load_objects(*s.video, {odd});
        s.list = lists[i];
        s.run();
        EXPECT_LE(s.polygons(), 10u) << i;
    }

    // More visible records in ROM than the pools hold: the excess is dropped.
    scene big;
    object_data many(view_at(110, 100, 2), view_at(100, 100, 2));
    for (int i = 0; i < 250000; ++i) {
        const float y = static_cast<float>(100 + (i % 200));
        many.record(quad | no_cull, {0, 0, -1}, view_at(110, y + 1, 2), view_at(100, y + 1, 2));
    }
    load_objects(*big.video, {many});
    camera(big.list).object(0x40000, 0).end();
    big.run();
    EXPECT_GT(big.polygons(), 0u);
    EXPECT_LE(big.polygons(), model1_video::polygon_pool_size);
    EXPECT_EQ(big.at(105, 150), red);
}

// A list that would fill 200,000 polygons, screen-sized or one pixel each, does at most ten times the
// drawing of a busy real frame, the rest of that list is dropped, and the next frame draws in full.
TEST(Model1Video, AFrameDrawsABoundedAmountAndTheNextStartsAfresh)
{
    const struct {
        const char* name;
        float x0, y0, x1, y1;
        int covered;
    } floods[] = {{"screen-sized", -50, -50, 550, 450, model1_video::width * model1_video::height},
                  {"one pixel", 100, 100, 100, 100, 1}};
    for (const auto& f : floods) {
        // The busy frame: 3,000 quads in three layers, each layer tiling the screen.
        std::vector<object_data> objects;
        for (int q = 0; q < 3000; ++q) {
            const int x = q % 40, y = q / 40 % 25;
            objects.push_back(quad_object(x * 496 / 40, y * 384 / 25, (x + 1) * 496 / 40 - 1,
                                          (y + 1) * 384 / 25 - 1, static_cast<float>(4 - q / 1000),
                                          quad | depth_min));
        }
        // Records down to the bottom edge and back up to the top, each one a polygon.
        const vec3 n{0, 0, -1};
        object_data flood(view_at(f.x1, f.y0, 2), view_at(f.x0, f.y0, 2));
        for (int i = 0; i < 100000; ++i)
            flood.record(quad | no_cull, n, view_at(f.x1, f.y1, 2), view_at(f.x0, f.y1, 2))
                .record(quad | no_cull, n, view_at(f.x1, f.y0, 2), view_at(f.x0, f.y0, 2));
        objects.push_back(flood);
        scene s;
        const auto at = load_objects(*s.video, objects);

        display_list busy;
        camera(busy).colour_index(0x40000, 2, {0, 1, 2});
        for (int q = 0; q < 3000; ++q)
            busy.object(0x40000 + static_cast<uint32_t>(q / 1000), at[q]);
        busy.end();
        s.list = busy;
        s.run();
        const model1_video::statistics_t normal = s.video->frame_statistics();
        const std::vector<uint8_t> picture = s.video->output();
        ASSERT_EQ(normal.polygons, 3000u);
        ASSERT_GT(normal.pixels, 2u * model1_video::width * model1_video::height);

        s.list = display_list();
        camera(s.list).object(0x40000, at[3000]);
        rect(strip_screen(s.list), 0x40002, 400, 300, 410, 310).end();
        s.run();
        const model1_video::statistics_t flooded = s.video->frame_statistics();
        EXPECT_GT(flooded.polygons, 0u) << f.name;
        EXPECT_LE(flooded.polygons, 10 * normal.polygons) << f.name;
        EXPECT_LE(flooded.pixels, 10 * normal.pixels) << f.name;
        EXPECT_EQ(s.count(red), f.covered) << f.name;
        EXPECT_EQ(s.count(white), 0) << f.name;

        s.list = busy;
        s.run();
        EXPECT_EQ(s.video->frame_statistics().polygons, normal.polygons) << f.name;
        EXPECT_EQ(s.video->frame_statistics().pixels, normal.pixels) << f.name;
        EXPECT_TRUE(s.video->output() == picture) << f.name;
    }
}

}  // namespace
