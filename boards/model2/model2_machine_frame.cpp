// The machine's side of the frame hand-over: what the board holds, given to the frame builder.
#include "boards/model2/model2_gpu_frame.h"
#include "boards/model2/model2_machine.h"

// Passes the generation the layers were last rendered at together with layer_generation, which
// moves when a write changes a byte of tile or colour memory and on clear().
void model2_machine::update_layers()
{
    model2_board& board = *board_;
    const model2_memory_regions& m = board.memory;
    model2_video::update_layers(board.video, board.layers_rendered_generation, m.layer_generation, m.tile_ram,
                                m.tile_data, m.palette_ram, m.colour_table);
}

model2_gpu_frame model2_machine::gpu_frame()
{
    const model2_board& board = *board_;
    const model2_memory_regions& m = board.memory;
    model2_video::frame_sources sources;
    sources.polygons = board.geometry.polygons;
    sources.video = &board.video;
    sources.texture_sheet0 = m.texture_sheet[0];
    sources.texture_sheet1 = m.texture_sheet[1];
    sources.luma_table = m.luma_table;
    sources.palette_ram = m.palette_ram;
    sources.colour_table = m.colour_table;
    sources.texture_generation = m.texture_generation;
    sources.palette_generation = m.palette_generation;
    // The offsets are kept as wrapped 16-bit values, so the cast restores the sign: the reset
    // value 0xFFF8 becomes -8.
    sources.crtc_x_offset = static_cast<int16_t>(m.crtc_x_offset);
    sources.crtc_y_offset = static_cast<int16_t>(m.crtc_y_offset);
    // The two sent members outlive the frame. They go in through this copy, and what
    // build_gpu_frame leaves in it is stored back below for the next call to start from.
    model2_video::generations_sent sent{texture_generation_sent_, palette_generation_sent_};
    model2_gpu_frame frame = model2_video::build_gpu_frame(sources, sent);
    texture_generation_sent_ = sent.texture;
    palette_generation_sent_ = sent.palette;
    return frame;
}
