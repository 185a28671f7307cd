/*
 * Checks which parts of the board's video memory go into a frame for the GPU. The layers, the
 * display list and the screen offsets go with every frame; the texture sheets and the tables go
 * only when their generation counter has moved since the last frame, which generations_sent
 * remembers between builds. The fixture first drives build_gpu_frame with buffers and counters of
 * its own, then update_layers is tried by itself, and at the end the same rules are checked
 * through a whole machine.
 */
#include "boards/model2/model2_gpu_frame.h"
#include "tests/boards/model2/model2_machine_kit.h"

#include <gtest/gtest.h>

namespace {

using namespace model2_video;

// Board memory as a reset leaves it: every change counter raised once, nothing sent yet.
struct model2_gpu_frame_build : ::testing::Test {
    std::vector<model2_polygon> polygons;
    video_buffers video;
    // Each buffer has its own fill value, so a sheet or table copied into the wrong field fails
    // the comparison even where the sizes agree.
    std::vector<uint8_t> sheet0 = std::vector<uint8_t>(sheet_bytes, 1);
    std::vector<uint8_t> sheet1 = std::vector<uint8_t>(sheet_bytes, 2);
    std::vector<uint8_t> luma = std::vector<uint8_t>(32768, 3);
    std::vector<uint8_t> palette = std::vector<uint8_t>(16384, 4);
    std::vector<uint8_t> colours = std::vector<uint8_t>(49152, 5);
    // Both counters start at 1 while sent starts at 0; that difference is what makes the first
    // build carry everything.
    uint64_t texture_generation = 1;
    uint64_t palette_generation = 1;
    generations_sent sent;

    // The sources are filled in anew from the fixture for each call, so a test changes a member
    // and builds again. The build also updates sent, so calling it has an effect on the next
    // frame.
    model2_gpu_frame build()
    {
        frame_sources sources;
        sources.polygons = polygons;
        sources.video = &video;
        sources.texture_sheet0 = sheet0;
        sources.texture_sheet1 = sheet1;
        sources.luma_table = luma;
        sources.palette_ram = palette;
        sources.colour_table = colours;
        sources.texture_generation = texture_generation;
        sources.palette_generation = palette_generation;
        sources.crtc_x_offset = 90;
        sources.crtc_y_offset = -8;
        return build_gpu_frame(sources, sent);
    }
};

TEST_F(model2_gpu_frame_build, TheFirstFrameAfterAResetCarriesEverythingAndAnUnchangedOneNothing)
{
    const model2_gpu_frame first = build();
    EXPECT_EQ(first.texture_sheet0, sheet0);
    EXPECT_EQ(first.texture_sheet1, sheet1);
    EXPECT_EQ(first.luma_table, luma);
    EXPECT_EQ(first.palette, palette);
    EXPECT_EQ(first.color_levels, colours);

    const model2_gpu_frame second = build();
    EXPECT_TRUE(second.texture_sheet0.empty() && second.texture_sheet1.empty());
    EXPECT_TRUE(second.luma_table.empty() && second.palette.empty() && second.color_levels.empty());
    // A frame without sheets or tables still names their generations, the same numbers as in the
    // frame that last carried them.
    EXPECT_EQ(second.texture_generation, first.texture_generation);
    EXPECT_EQ(second.table_generation, first.table_generation);

    // A reset: both generations sent go back to 0 and the counters rise.
    sent = {};
    ++texture_generation;
    ++palette_generation;
    const model2_gpu_frame after_reset = build();
    EXPECT_EQ(after_reset.texture_sheet0.size(), sheet_bytes);
    EXPECT_EQ(after_reset.color_levels.size(), colours.size());
}

TEST_F(model2_gpu_frame_build, ALumaByteSendsTheTablesButNoSheets)
{
    // This build uses up the first full send. Without it the sheets would go with the next frame
    // and hide what the luma change does.
    build();
    luma[7] = 0x55;
    // One counter stands for the luma table, the palette and the colour table, so a change to one
    // byte of luma sends all three again.
    ++palette_generation;
    const model2_gpu_frame frame = build();
    EXPECT_TRUE(frame.texture_sheet0.empty() && frame.texture_sheet1.empty());
    EXPECT_EQ(frame.luma_table, luma);
    EXPECT_EQ(frame.palette, palette);
    EXPECT_EQ(frame.color_levels, colours);
    EXPECT_EQ(frame.table_generation, 2u);
    EXPECT_EQ(frame.texture_generation, 1u);
}

TEST_F(model2_gpu_frame_build, EveryFrameCarriesBothLayersTheListInOrderAndTheOffsets)
{
    video.back_rgba.assign(layer_pixels, 0xFF0000FFu);
    video.front_rgba.assign(layer_pixels, 0);
    video.front_rgba[5] = 0xFF00FF00u;
    // No polygons are set yet: an empty display list must not keep the layers or the offsets from
    // being sent.
    model2_gpu_frame empty = build();
    EXPECT_TRUE(empty.display_list.empty());
    EXPECT_EQ(empty.back_layer, video.back_rgba);
    EXPECT_EQ(empty.front_layer, video.front_rgba);
    EXPECT_EQ(empty.crtc_offset_x, 90);
    EXPECT_EQ(empty.crtc_offset_y, -8);

    polygons.resize(3);
    for (uint16_t i = 0; i < 3; ++i)
        polygons[i].object_number = i;
    const model2_gpu_frame listed = build();
    ASSERT_EQ(listed.display_list.size(), 3u);
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(listed.display_list[i].object_number, i);
    // Nothing changed in the layers since the frame before, yet they are sent whole again, as they
    // have no generation check here.
    EXPECT_EQ(listed.back_layer.size(), layer_pixels);
}

TEST(model2_layer_update, DrawsOnlyWhenTheLayerGenerationMoved)
{
    video_buffers video;
    const std::vector<uint8_t> tile_ram(0x10000), tile_data(0x40000);
    const std::vector<uint8_t> palette(16384), colours(49152);
    video.back_rgba.assign(layer_pixels, 0x12345678u);
    // This holds the layer generation last drawn. At 0 against 0 the call returns false and leaves
    // the marker pixel alone; at 3 it draws and sets this to 3, taking the new number over and not
    // counting up by one.
    uint64_t drawn = 0;
    EXPECT_FALSE(update_layers(video, drawn, 0, tile_ram, tile_data, palette, colours));
    EXPECT_EQ(video.back_rgba[0], 0x12345678u);
    EXPECT_TRUE(update_layers(video, drawn, 3, tile_ram, tile_data, palette, colours));
    EXPECT_EQ(drawn, 3u);
    EXPECT_NE(video.back_rgba[0], 0x12345678u); // drawn: opaque black at least
    video.back_rgba[0] = 0x12345678u;
    EXPECT_FALSE(update_layers(video, drawn, 3, tile_ram, tile_data, palette, colours));
    EXPECT_EQ(video.back_rgba[0], 0x12345678u);
}

} // namespace

namespace {

// The same rules on the machine's own memory and counters.
TEST(model2_machine_frame, AResetSendsEverythingOnceAndALumaByteOnlyTheTables)
{
    model2_kit::test_machine t;
    // The first frame of a new machine must be complete, so this call also clears the way for the
    // quiet frame below.
    const model2_gpu_frame first = t.machine->gpu_frame();
    EXPECT_EQ(first.texture_sheet0.size(), sheet_bytes);
    EXPECT_EQ(first.texture_sheet1.size(), sheet_bytes);
    EXPECT_EQ(first.luma_table.size(), 32768u);
    EXPECT_EQ(first.palette.size(), 16384u);
    EXPECT_EQ(first.color_levels.size(), 49152u);
    EXPECT_EQ(first.crtc_offset_x, 90);
    EXPECT_EQ(first.crtc_offset_y, -8);

    // The layers are drawn here, ahead of the frame that is checked for their size. Drawing them
    // must not raise the texture or table generation.
    t.machine->update_layers();
    const model2_gpu_frame quiet = t.machine->gpu_frame();
    EXPECT_TRUE(quiet.texture_sheet0.empty() && quiet.luma_table.empty() && quiet.palette.empty());
    EXPECT_EQ(quiet.texture_generation, first.texture_generation);
    EXPECT_EQ(quiet.table_generation, first.table_generation);
    EXPECT_EQ(quiet.back_layer.size(), layer_pixels);
    EXPECT_EQ(quiet.front_layer.size(), layer_pixels);

    // This address is the first byte of the luma table, as entry 0 below shows. The write goes
    // through the board's bus, so it also proves that the bus raises the table counter and leaves
    // the texture counter alone.
    t.board().write8(0x12800000, 0x40);
    const model2_gpu_frame luma = t.machine->gpu_frame();
    EXPECT_TRUE(luma.texture_sheet0.empty() && luma.texture_sheet1.empty());
    ASSERT_EQ(luma.luma_table.size(), 32768u);
    EXPECT_EQ(luma.luma_table[0], 0x40);
    EXPECT_EQ(luma.palette.size(), 16384u);
    EXPECT_EQ(luma.color_levels.size(), 49152u);

    ::testing::internal::CaptureStdout();
    // The sheets were already sent and not written since; the reset alone must make them go again.
    // Standard output is captured around it to keep the text out of the test log.
    t.machine->reset();
    ::testing::internal::GetCapturedStdout();
    const model2_gpu_frame again = t.machine->gpu_frame();
    EXPECT_EQ(again.texture_sheet0.size(), sheet_bytes);
    EXPECT_EQ(again.color_levels.size(), 49152u);
}

} // namespace
