/*
 * Feeds hand-built command lists and object data to process_geometry and checks the registers,
 * counters and polygon records it leaves in the state. A test writes words into list.window, calls
 * run and then reads state; object data comes from data RAM A or from the polygon ROM. Assigning a
 * new command_list starts another list while the state stays, which is how the tests see what
 * carries over from one run to the next. Cases in a loop that must not affect each other assign a
 * new state as well.
 */
#include "boards/model2/model2_geometry.h"

#include <gtest/gtest.h>

#include "tests/boards/model2/model2_video_kit.h"

namespace {

using namespace model2_video;
using namespace model2_video_kit;

// GoogleTest builds a new fixture for each test, so a test starts with a fresh state, an empty
// list and empty ROMs. Within one test the state lives on across runs unless it is replaced.
struct model2_geometry : ::testing::Test {
    model2_geometry_state state;
    command_list list;
    std::vector<uint8_t> polygon_rom;
    std::vector<uint8_t> rom16;

    // Returns what process_geometry returns, which the tests compare with the number of polygon
    // records made. The defaults start at the first word of the list with the reject threshold at
    // 255.
    uint32_t run(uint32_t start = 0, int32_t threshold = 255)
    {
        return process_geometry(state, list.window, start, polygon_rom, rom16, threshold);
    }
    // Object data in data RAM A from index 0.
    void load_ram(const object_data& data)
    {
        // The data must fit in data RAM A, as the copy has no bound of its own. Words past its end
        // keep their earlier contents, so an object with count 0 needs an end header in the data.
        std::copy(data.words.begin(), data.words.end(), state.data_ram_a.begin());
    }
};

TEST_F(model2_geometry, AnEndCommandFirstMakesNothingAndLeavesEveryRegister)
{
    // Both command numbers end a list. The first list gives the registers values of their own, so
    // that a reset or a stray write by the second would show; the mode(7) behind the end word must
    // not run.
    for (uint32_t end : {15u, 31u}) {
        list = command_list();
        list.focus(3, 4).mode(2).matrix({2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1}).window_and_centres(1, 2, 3, 4).end();
        run();
        const model2_geometry_state before = state;
        list = command_list();
        list.command(end).mode(7);
        EXPECT_EQ(run(), 0u);
        EXPECT_EQ(state.ended, 1);
        // The end word itself is counted, and the count starts again with each run: the longer
        // first list adds nothing to it.
        EXPECT_EQ(state.words_consumed, 1u);
        EXPECT_EQ(state.mode, before.mode);
        EXPECT_EQ(state.matrix, before.matrix);
        EXPECT_EQ(state.focus, before.focus);
        EXPECT_EQ(state.window, before.window);
        EXPECT_TRUE(state.polygons.empty());
    }
}

TEST_F(model2_geometry, JumpsAndTheWordBudget)
{
    // Each pass round the loop takes one word and counts one command, so the budget of 32,768
    // words is what stops it. The run then reports overflow and not an end.
    list.jump(0); // to itself
    run();
    EXPECT_EQ(state.overflow, 1);
    EXPECT_EQ(state.ended, 0);
    EXPECT_EQ(state.words_consumed, 32768u);
    EXPECT_EQ(state.commands_executed, 32768u);

    // Bits beyond 0-16 of the target are masked off.
    list = command_list();
    // 0x20004 has bit 17 set; masked with 0x1FFFF it leaves 4, the byte offset of the second word,
    // where the mode command stands right behind the one-word jump.
    list.jump(0x20004).mode(0x55).end();
    run();
    EXPECT_EQ(state.mode, 0x55u);
    EXPECT_EQ(state.ended, 1);
    EXPECT_EQ(state.overflow, 0);

    // Command 13 needs two words; with 32,767 consumed only one is left.
    list = command_list();
    // The write position counts bytes, hence the 4. The 32,766 untouched words before the command
    // take one word of budget each and the command word makes 32,767; the last word is not
    // consumed when two are needed.
    list.at = 32766 * 4;
    list.command(13);
    run();
    EXPECT_EQ(state.overflow, 1);
    EXPECT_EQ(state.words_consumed, 32767u);
}

TEST_F(model2_geometry, SkippingCommandsCountTheirWords)
{
    list.command(14);
    for (int i = 0; i < 32; ++i)
        list.word(0x7F800000); // would be end or jump words if executed
    // The word after the 32 is a count of three-word groups: 2 stands for the six words behind it.
    // Command 29 has one word before its count, so 9 is passed over and 1 stands for three words.
    list.word(2).words({1, 2, 3, 4, 5, 6}).command(29).word(9).word(1).words({7, 8, 9}).command(16).word(0);
    list.command(30).word(0).command(13).words({0, 0}).mode(3).end();
    run();
    EXPECT_EQ(state.mode, 3u);
    EXPECT_EQ(state.ended, 1);
    // In list order: command 14 takes 1 + 33 + 6, command 29 takes 1 + 2 + 3, commands 16 and 30
    // two each, command 13 three, mode two and end one, 56 in all. A wrong length anywhere would
    // make the reader miss the mode command or the sum.
    EXPECT_EQ(state.words_consumed, 1u + 33 + 6 + 1 + 2 + 3 + 2 + 2 + 3 + 2 + 1);

    // A count whose words would pass the budget overflows at once.
    list = command_list();
    // 20,000 groups of three are 60,000 words, more than the whole budget. Only the command, the
    // word after it and the count are consumed; the groups are not walked.
    list.command(29).word(0).word(20000);
    run();
    EXPECT_EQ(state.overflow, 1);
    EXPECT_EQ(state.words_consumed, 3u);
}

TEST_F(model2_geometry, WindowWordsAndWindowNumbers)
{
    // Window words hold two signed 12-bit values, the first in the upper half: 0x800 reads as 2048
    // - 4096 = -2048 and 0xFFF as -1. The four words after the two corners are the centres 0 to 3.
    list.command(3).words({0x08000FFF, pair(100, 50), pair(-3, 7), pair(1, 2), pair(3, 4), pair(5, 6)});
    list.direct(0, 0, {0, 0, 1}, {1, 0, 1}).direct_polygon(triangle | link(2), 0, false, 0, {0, 1, 1}).direct_end();
    list.window_and_centres(0, 0, 10, 10).window_and_centres(0, 0, 20, 20);
    list.direct(0, 0, {0, 0, 1}, {1, 0, 1}).direct_polygon(triangle | link(2), 0, false, 0, {0, 1, 1}).direct_end();
    list.end();
    ASSERT_EQ(run(), 2u);
    const model2_polygon& first = state.polygons[0];
    EXPECT_EQ(first.window, (std::array<int16_t, 4>{-2048, -1, 100, 50}));
    EXPECT_EQ(first.centre, (std::array<int16_t, 2>{-3, 7}));
    // The number counts window commands in the run, not windows used: the first polygon comes
    // after one command, the second after three, though no polygon was drawn with the middle
    // window.
    EXPECT_EQ(first.window_number, 1);
    EXPECT_EQ(state.polygons[1].window_number, 3);
    EXPECT_EQ(state.polygons[1].window, (std::array<int16_t, 4>{0, 0, 20, 20}));
    // Centre 3 was 5, 6 after the first command; the later commands, given no centres, overwrite
    // it with zeros.
    EXPECT_EQ(state.centres[3], (std::array<int16_t, 2>{0, 0}));

    // The last two words of the budget hold w0 and w1; w2..w5 read 0, and the values still land.
    list = command_list();
    // The command stands at word 32,765, counted from 0, which leaves just two words of the budget
    // for its parameters.
    list.at = 32765 * 4;
    list.command(3).word(pair(1, 2)).word(pair(30, 40));
    list.at = 0;
    list.words({pair(9, 9), pair(9, 9)}); // what the wrapped reads would find
    run();
    EXPECT_EQ(state.overflow, 1);
    EXPECT_EQ(state.window, (std::array<int16_t, 4>{1, 2, 30, 40}));
    EXPECT_EQ(state.centres[0], (std::array<int16_t, 2>{0, 0}));
}

TEST_F(model2_geometry, UploadsLandInTheirTablesAndPersist)
{
    // Bit 23 of the address picks table RAM; without it the words go to the log table. log_table
    // packs four entries in a word, lowest byte first, and its index wraps from 0x7FFF to 0.
    list.table(0x800010, {0x1234, 0xABCD}).table(0x000005, {0x77}).log_table(0x7FFE, {0x04030201});
    // Bit 24 of the address picks data RAM B, otherwise A. The index wraps inside the chosen RAM,
    // so 22 lands in B's word 0 and not in A.
    list.data_ram(0x1000000 | 0x7FFF, {11, 22}).data_ram(3, {33});
    list.lighting(31, {{1, 2, 3, 4, 1.5f}, {5, 6, 7, 8, 2.5f}}).lod_factor(0.25f).z_sort_base(0x3F8000FF).end();
    run();
    // A second run with nothing but an end word: the checks below hold only if starting a run
    // leaves the uploaded tables, lighting and sort base alone.
    list = command_list();
    list.end();
    run();
    EXPECT_EQ(state.table_ram[0x10], 0x1234);
    EXPECT_EQ(state.table_ram[0x11], 0xABCD);
    EXPECT_EQ(state.log_table[5], 0x77);
    EXPECT_EQ(state.log_table[0x7FFE], 1);
    EXPECT_EQ(state.log_table[0x7FFF], 2);
    EXPECT_EQ(state.log_table[0], 3);
    EXPECT_EQ(state.log_table[1], 4);
    EXPECT_EQ(state.data_ram_b[0x7FFF], 11u);
    EXPECT_EQ(state.data_ram_b[0], 22u);
    EXPECT_EQ(state.data_ram_a[3], 33u);
    EXPECT_EQ(state.lighting[31].diffuse, 1.0f);
    EXPECT_EQ(state.lighting[31].ambient, 2.0f);
    EXPECT_EQ(state.lighting[31].specular, 3.0f);
    EXPECT_EQ(state.lighting[31].exponent, 4);
    EXPECT_EQ(state.lod_scales[31], 1.5f);
    EXPECT_EQ(state.lighting[0].exponent, 8); // wrapped to entry 0
    EXPECT_EQ(state.lod_scales[0], 2.5f);
    EXPECT_EQ(state.lod_factor, 0.25f);
    // The low byte of the uploaded word, 0xFF, is dropped.
    EXPECT_EQ(state.z_sort_base, 0x3F800000u);
}

TEST_F(model2_geometry, ObjectsRunUntilAnEndHeaderAndAdvanceTheirIndices)
{
    object_data data({0, 0, 2}, {1, 0, 2});
    data.polygon(triangle | link(2), {0, 0, -1}, {0, 1, 2}, {9, 9, 9});
    data.polygon(quad | link(2) | (2u << 12), {0, 0, -1}, {2, 1, 2}, {2, 2, 2});
    data.polygon(triangle | link(1) | (0x1Fu << 12), {0, 0, -1}, {3, 3, 2}, {8, 8, 8});
    data.end();
    load_ram(data);
    for (uint32_t i = 0; i < 32; ++i)
        state.table_ram[0x100 + i] = static_cast<uint16_t>(8 * i);
    // Count 0 means run until the end header, and such an object is what empty_objects counts,
    // even when it yields polygons.
    list.object(0x800100, 0x800200, 0, 0).end();
    ASSERT_EQ(run(), 3u);
    EXPECT_EQ(state.empty_objects, 1u);
    const auto& r = state.polygons;
    EXPECT_EQ(r[0].uv_index, 0x800100u);
    // The texture index moves on by two entries a vertex: 6 for the triangle, then 8 for the quad.
    // The attribute index moves by four times the header field at bit 12, after the polygon is
    // read: 0 for the first, 2 * 4 = 8 for the quad.
    EXPECT_EQ(r[1].uv_index, 0x800106u);
    EXPECT_EQ(r[2].uv_index, 0x80010Eu);
    EXPECT_EQ(r[1].attribute_index, 0x800200u);
    EXPECT_EQ(r[2].attribute_index, 0x800208u);
    // Order Q, P, C (, D); the triangle's D was read but not used, and the links carried P and Q.
    EXPECT_EQ(r[0].vertex_count, 3);
    EXPECT_EQ(r[0].vertices[0].x, 1.0f);
    EXPECT_EQ(r[0].vertices[2].y, 1.0f);
    EXPECT_EQ(r[0].vertices[3].x, 0.0f); // C again
    EXPECT_EQ(r[1].vertex_count, 4);
    EXPECT_EQ(r[1].vertices[0].y, 1.0f); // Q = old C copy (fourth of a triangle)
    EXPECT_EQ(r[1].vertices[2].x, 2.0f);
    EXPECT_EQ(r[1].vertices[3].y, 2.0f);
    EXPECT_EQ(r[2].vertices[0].x, 2.0f); // Q = D of the quad
    EXPECT_EQ(r[2].vertices[1].x, 2.0f); // P = C of the quad
    // u is entry U + 2k + 1 and v entry U + 2k, over 8.
    EXPECT_EQ(r[1].vertices[2].u, static_cast<float>(6 + 5));
    EXPECT_EQ(r[1].vertices[2].v, static_cast<float>(6 + 4));
    EXPECT_EQ(r[0].source_word, 0u);
    EXPECT_EQ(r[0].object_number, 0);
}

TEST_F(model2_geometry, CountZeroStopsAt4096AndTheListAt32768)
{
    object_data data({0, 0, 2}, {1, 0, 2});
    // 4,100 polygons are more than the cap of 4,096 for one object, so the cap stops it before the
    // end header is reached.
    for (int i = 0; i < 4100; ++i)
        data.polygon(triangle | link(2), {0, 0, -1}, {0, 1, 2});
    data.end();
    data.words.resize(65536); // so that source word 0x800000 starts at ROM word 0
    polygon_rom = data.rom_bytes();
    for (int i = 0; i < 8; ++i)
        list.object(0, 0, 0x800000, 0);
    // Eight objects of 4,096 polygons fill the list to 32,768, so this ninth object finds no room
    // and the last record still belongs to object 7.
    list.object(0, 0, 0x800000, 1).end();
    EXPECT_EQ(run(), 32768u);
    EXPECT_EQ(state.polygons.back().object_number, 7);
    EXPECT_EQ(state.empty_objects, 8u);
    const std::size_t capacity = state.polygons.capacity();
    run();
    // Running the same full list again must reuse the storage, without allocating for each frame.
    EXPECT_EQ(state.polygons.capacity(), capacity);

    list = command_list();
    // An explicit count is capped as well: 5,000 gives 4,096, though the data holds 4,100
    // polygons.
    list.object(0, 0, 0x800000, 5000).end();
    EXPECT_EQ(run(), 4096u);
}

TEST_F(model2_geometry, StatisticsMatchTheList)
{
    object_data data({0, 0, 2}, {1, 0, 2});
    data.polygon(triangle | link(2), {0, 0, 1}, {0, 1, 2});                 // drawn
    data.polygon(triangle | link(0), {0, 0, 1}, {0, 1, 2});                 // link 0
    data.polygon(triangle | link(2), {0, 0, -1}, {0, 1, 2});                // back-facing
    data.polygon(triangle | link(2) | double_sided, {0, 0, -1}, {0, 1, 2}); // drawn both ways
    data.end();
    load_ram(data);
    // The first object runs to the end header and makes four records, the second stops after two.
    // With the two direct polygons that is 8: culled polygons keep their place in the list.
    list.object(0, 0, 0, 0).object(0, 0, 0, 2);
    list.direct(0, 0, {0, 0, 1}, {1, 0, 1});
    list.direct_polygon(triangle | link(2), 0, false, 0, {0, 1, 1});
    list.direct_polygon(quad | link(2), 0, true, 0, {1, 1, 1}, {2, 2, 1});
    list.direct_end().end();
    EXPECT_EQ(run(), 8u);
    EXPECT_EQ(state.empty_objects, 1u);
    EXPECT_EQ(state.culled_polygons, 3u); // two in the first object, one in the second
    EXPECT_EQ(state.direct_polygons, 2u);
    // Record 6 is the first direct polygon. It has no object data behind it, and its source word
    // is all ones to say so.
    EXPECT_EQ(state.polygons[6].source_word, 0xFFFFFFFFu);
    EXPECT_EQ(state.polygons[7].back_facing, 1);
    EXPECT_EQ(state.polygons[7].object_number, 2);
    EXPECT_EQ(state.polygons_present, 1);
}

TEST_F(model2_geometry, DirectPolygonsKeepTheirWordsWithoutTheLowByte)
{
    list.direct(0, 0, {0, 0, 1}, {1, 0, 1});
    // The header loses its top byte, and the shade is read from bit 23 up: 200 comes back as 200.
    // The coordinates below lose their lowest byte, so the set bits there leave 1.5, -2 and 3
    // exact.
    list.word(triangle | link(2) | 0xFF000000u).word(200u << 23).word(0);
    list.word(float_bits(1.5f) | 0xFF).word(float_bits(-2.0f) | 0x7F).word(float_bits(3.0f) | 0x01);
    list.direct_end().end();
    ASSERT_EQ(run(), 1u);
    const model2_polygon& r = state.polygons[0];
    EXPECT_EQ(r.vertices[2].x, 1.5f);
    EXPECT_EQ(r.vertices[2].y, -2.0f);
    EXPECT_EQ(r.vertices[2].z, 3.0f);
    EXPECT_EQ(r.header, triangle | link(2));
    EXPECT_EQ(r.shade, 200);
}

TEST_F(model2_geometry, LightingShadeAndFacing)
{
    struct shading_case {
        vec3 light, normal;
        int shade, back_facing;
    };
    const shading_case cases[] = {
        {{0, 0, 1}, {0, 0, 1}, 120, 0},  // light along the normal: diffuse plus ambient
        {{0, 0, -1}, {0, 0, 1}, 20, 0},  // light from behind: ambient only
        {{0, 0, 1}, {0, 0, -1}, 120, 1}, // facing away from the eye
    };
    // With diffuse 100 and ambient 20, light along the normal gives 100 * 1 + 20 = 120, and a
    // negative product counts as 0, leaving 20. In the last case the product is -1 but the shade
    // is 120: a polygon facing away is lit as if its normal were turned round.
    for (const shading_case& c : cases) {
        state = model2_geometry_state();
        object_data data({0, 0, 5}, {1, 0, 5});
        data.polygon(triangle | link(2) | light_entry(3), c.normal, {0, 1, 5}).end();
        load_ram(data);
        list = command_list();
        list.lighting(3, {{100, 20, 0, 0, 0.0f}}).light(c.light).object(0, 0, 0, 1).end();
        ASSERT_EQ(run(), 1u);
        EXPECT_EQ(state.polygons[0].shade, c.shade) << c.light.z << " " << c.normal.z;
        EXPECT_EQ(state.polygons[0].back_facing, c.back_facing);
    }
}

TEST_F(model2_geometry, SpecularTermSquaresByExponent)
{
    // l = 0.75 and s0 = 2 l nz - Lz = 0.75; the specular level 128 scales the squared term.
    struct specular_case {
        uint32_t mode;
        uint8_t exponent;
        int shade;
    };
    // Diffuse and ambient are 0, so the shade is the specular part alone: exponent 1 gives 128 *
    // 0.75 = 96, 2 gives 0.75 squared and 72, 4 the fourth power and 40.5 cut to 40, 7 the eighth
    // power and 12.8 cut to 12. Exponent 0 gives nothing, and neither does mode 0.
    const specular_case cases[] = {{1, 0, 0}, {1, 1, 96}, {1, 2, 72}, {1, 4, 40}, {1, 7, 12}, {0, 2, 0}};
    for (const specular_case& c : cases) {
        state = model2_geometry_state();
        object_data data({0, 0, 5}, {1, 0, 5});
        data.polygon(triangle | link(2), {0, 0, 1}, {0, 1, 5}).end();
        load_ram(data);
        list = command_list();
        list.mode(c.mode).lighting(0, {{0, 0, 128, c.exponent, 0.0f}}).light({0, 0, 0.75f}).object(0, 0, 0, 1).end();
        ASSERT_EQ(run(), 1u);
        EXPECT_EQ(state.polygons[0].shade, c.shade) << int(c.exponent);
    }
}

TEST_F(model2_geometry, NormalsFromTheVerticesAreUnitLengthAndFollowTheTurn)
{
    // Mode bit 1: n = (Q - P) x (C - P) of the unfocused vertices, normalised; the data's normal is unused.
    for (const float qx : {1.0f, 3.0f}) {
        state = model2_geometry_state();
        // P is the origin point and Q lies qx along x, so with C one up the cross product is (0,
        // 0, qx). Unnormalised, qx = 3 would give a shade of 320 instead of 120. The data's normal
        // points the other way, so using it would show in the facing.
        object_data turning_left({0, 0, 5}, {qx, 0, 5});
        turning_left.polygon(triangle | link(2), {0, 0, -9}, {0, 1, 5}).end();
        object_data turning_right({0, 0, 5}, {qx, 0, 5});
        turning_right.polygon(triangle | link(2), {0, 0, 9}, {0, -1, 5}).end();
        load_ram(turning_left);
        // The second object goes to word 100, clear of the first, and is addressed there below.
        std::copy(turning_right.words.begin(), turning_right.words.end(), state.data_ram_a.begin() + 100);
        list = command_list();
        list.mode(2).focus(2, 4).lighting(0, {{100, 20, 0, 0, 0.0f}}).light({0, 0, 1});
        list.object(0, 0, 0, 1).object(0, 0, 100, 1).end();
        ASSERT_EQ(run(), 2u);
        EXPECT_EQ(state.polygons[0].shade, 120) << qx;
        EXPECT_EQ(state.polygons[0].back_facing, 0);
        EXPECT_EQ(state.polygons[0].vertices[0].x, 2 * qx); // focus applied to the record
        EXPECT_EQ(state.polygons[1].back_facing, 1);        // the turn reverses
    }
}

TEST_F(model2_geometry, TheRejectThreshold)
{
    object_data data({0, 0, 0.5f}, {1, 0, 0.5f});
    data.polygon(triangle | link(2), {0, 0, 1}, {0, 1, 0.5f}).end();
    load_ram(data);
    list.object(0, 0, 0, 1).end();
    // A polygon is rejected when 1 / z is above the threshold. Here z is 0.5, so the value is 2:
    // it passes at 255 and fails at 0. A rejected polygon keeps its record and counts as culled.
    run(0, 255);
    EXPECT_EQ(state.polygons[0].rejected, 0);
    run(0, 0);
    EXPECT_EQ(state.polygons[0].rejected, 1);
    EXPECT_EQ(state.culled_polygons, 1u);
    run(0, 2); // 1 / 0.5 is not above 2
    EXPECT_EQ(state.polygons[0].rejected, 0);
}

TEST_F(model2_geometry, DepthModesAndTheSortKey)
{
    object_data data({0, 0, 2}, {1, 0, 3});
    // The vertices have depths 2, 3 and 4. Mode 0 reuses the last depth worked out, which is 1e10
    // before there is one; mode 1 takes the smallest and mode 2 the largest. The order matters:
    // the third polygon must follow the mode 1 polygon to inherit its 2.
    data.polygon(triangle | link(1) | depth_mode(0), {0, 0, -1}, {0, 1, 4});
    data.polygon(triangle | link(1) | depth_mode(1), {0, 0, -1}, {0, 1, 4});
    data.polygon(triangle | link(1) | depth_mode(0), {0, 0, -1}, {0, 1, 4});
    data.polygon(triangle | link(1) | depth_mode(2), {0, 0, -1}, {0, 1, 4});
    data.end();
    load_ram(data);
    list.z_sort_base(0x3F800000).object(0, 0, 0, 0).end();
    run();
    EXPECT_EQ(state.polygons[0].depth_key, z_sort_key(1e10f, 0x3F800000));
    EXPECT_EQ(state.polygons[1].depth_key, z_sort_key(2.0f, 0x3F800000));
    EXPECT_EQ(state.polygons[2].depth_key, z_sort_key(2.0f, 0x3F800000)); // last depth kept
    EXPECT_EQ(state.polygons[3].depth_key, z_sort_key(4.0f, 0x3F800000));

    // For values from the base up, the top four bits hold the exponent's distance from the base
    // plus one, over 12 bits of mantissa. 16384 is 2 to the 14th, so 15 and 0xF000; one power more
    // no longer fits and the key stays at 0xFFFF. Negative depths give 0.
    EXPECT_EQ(z_sort_key(-1.0f, 0x3F800000), 0);
    EXPECT_EQ(z_sort_key(1.0f, 0x3F800000), 0x1000);      // exponent equal to the base
    EXPECT_EQ(z_sort_key(1.5f, 0x3F800000), 0x1800);      // mantissa in the low 12 bits
    EXPECT_EQ(z_sort_key(0.5f, 0x3F800000), 0x0800);      // one below shifts in the leading one
    EXPECT_EQ(z_sort_key(32768.0f, 0x3F800000), 0xFFFF);  // 15 above
    EXPECT_EQ(z_sort_key(16384.0f, 0x3F800000), 0xF000); // 14 above
}

TEST_F(model2_geometry, ResetRestoresPowerOnValues)
{
    list.focus(3, 4).mode(3).light({1, 2, 3}).window_and_centres(1, 2, 3, 4, {{{5, 6}}}).data_ram(0, {7}).end();
    run();
    reset_geometry(state);
    EXPECT_EQ(state.focus, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(state.mode, 0u);
    EXPECT_EQ(state.matrix, (std::array<float, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    // The right and bottom edges are inclusive: 495 and 383 are the last column and row of a 496
    // by 384 area.
    EXPECT_EQ(state.window, (std::array<int16_t, 4>{0, 0, 495, 383}));
    EXPECT_EQ(state.data_ram_a[0], 0u);
    EXPECT_EQ(state.reject_threshold, 255);
}

} // namespace
