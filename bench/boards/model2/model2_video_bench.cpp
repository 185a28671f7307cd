// The Model 2 picture path, each stage on one core against a 60 Hz frame: "x_real_time" is 1/60 s over
// the stage's thread CPU time. A worst-case geometry run (32,768 lit, specular object quads), the two
// tilemap layers, the GPU vertices and shade palette of 32,768 records, and a software frame of 2,000
// textured quads over the screen. "allocations" counts heap allocations per geometry run after the
// first, which must stay 0.
#include "bench/allocation_counter.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include "tests/boards/model2/model2_video_kit.h"

namespace {

using namespace model2_video;
using namespace model2_video_kit;

double thread_seconds()
{
    // The clock counts only the processor time of the calling thread, so sleeping and work on
    // other threads add nothing. Only differences between two readings mean anything.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The products bind before the xor and wrap at 32 bits. The result depends on i alone, so every
// run fills the same bytes.
uint32_t noise(uint32_t i) { return i * 2654435761u ^ (i >> 7) * 40503u; }

// Calls the step once per benchmark iteration and turns the mean into a ratio to a 60 Hz frame: a
// mean of 2 ms gives 16.67 / 2, about 8.3. Setup the caller does beforehand stays out of the
// figure.
template <typename Step>
void measure(benchmark::State& state, Step step)
{
    double spent = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        const double t0 = thread_seconds();
        step();
        spent += thread_seconds() - t0;
        ++runs;
    }
    state.counters["x_real_time"] = (1.0 / 60) / (spent / static_cast<double>(runs));
}

void fill_memory(video_memory& memory)
{
    // Entries are 16 bits wide, hence the step of two; the mask keeps bit 14 clear in each.
    for (std::size_t i = 0; i < memory.tile_ram.size(); i += 2)
        put16(memory.tile_ram, i, noise(static_cast<uint32_t>(i)) & 0xBFFF);
    // Plain scrolling on the low pages: no scroll registers, no line tables, no page masks.
    for (std::size_t i = 0x5000 * 2; i < 0x5008 * 2; ++i)
        memory.tile_ram[i] = 0;
    // Word addresses are doubled into byte offsets, here 0xC000 to 0xDFFF. Both clearing loops
    // must follow the noise fill, which would otherwise overwrite the zeros.
    for (std::size_t i = 0x6000 * 2; i < 0x7000 * 2; ++i)
        memory.tile_ram[i] = 0;
    for (std::size_t i = 0; i < memory.tile_data.size(); ++i)
        memory.tile_data[i] = static_cast<uint8_t>(noise(static_cast<uint32_t>(i)) >> 8);
    for (std::size_t i = 0; i < memory.palette.size(); ++i)
        memory.palette[i] = static_cast<uint8_t>(noise(static_cast<uint32_t>(i) + 7));
    for (std::size_t i = 0; i < memory.colour_table.size(); ++i)
        memory.colour_table[i] = static_cast<uint8_t>(noise(static_cast<uint32_t>(i) + 3) >> 3);
    for (std::size_t i = 0; i < memory.luma.size(); ++i)
        memory.luma[i] = static_cast<uint8_t>(noise(static_cast<uint32_t>(i) + 5));
    // The loop is bounded by sheet0 alone, so sheet1 must be at least as long.
    for (std::size_t i = 0; i < memory.sheet0.size(); ++i) {
        memory.sheet0[i] = static_cast<uint8_t>(noise(static_cast<uint32_t>(i)) >> 12);
        memory.sheet1[i] = static_cast<uint8_t>(noise(static_cast<uint32_t>(i)) >> 16);
    }
}

void bm_model2_geometry_worst_case(benchmark::State& state)
{
    object_data data({0, 0, 4}, {1, 0, 4});
    // A 64 by 64 grid with x and y from -32 to 31 and depths from 4 to 10. For i = 100, x is 4, y
    // is -31 and z is 4 + 9 * 0.5 = 8.5.
    for (int i = 0; i < 4096; ++i) {
        const float x = static_cast<float>(i % 64) - 32, y = static_cast<float>(i / 64) - 32;
        const float z = 4 + static_cast<float>(i % 13) * 0.5f;
        data.polygon(quad | link(2) | depth_mode(1 + i % 2) | light_entry(1) | lod_entry(1), {0.2f, -0.3f, 0.9f},
                     {x, y + 1, z}, {x + 1, y + 1, z});
    }
    data.end();
    // Pads the object to a fixed size after its end is written; resize would cut longer data, so a
    // larger grid needs a larger number here.
    data.words.resize(65536);
    const std::vector<uint8_t> rom = data.rom_bytes();
    std::vector<uint8_t> rom16(0x20000);
    for (std::size_t i = 0; i < rom16.size(); ++i)
        rom16[i] = static_cast<uint8_t>(noise(static_cast<uint32_t>(i)));

    command_list list;
    list.mode(1).lighting(1, {{120, 30, 90, 8, 0.01f}}).lod_factor(2.0f).light({0.3f, 0.4f, 0.85f});
    list.matrix({0.9f, 0.1f, 0, -0.1f, 0.9f, 0, 0, 0, 1, 0, 0, 0}).focus(200, 200).z_sort_base(0x3F800000);
    list.window_and_centres(0, 0, 495, 383, {{{248, 192}}});
    // The same 4,096-polygon object eight times makes the 32,768 records.
    for (int i = 0; i < 8; ++i)
        list.object(0, 0, 0x800000, 0);
    list.end();

    model2_geometry_state geometry;
    // This first run is left out of the count, as it may grow the storage in geometry. The later
    // runs must reuse that same object, or they would pay for the growth again.
    process_geometry(geometry, list.window, 0, rom, rom16, 255);
    const uint64_t before = bench_allocations::count.load();
    for (int i = 0; i < 4; ++i)
        process_geometry(geometry, list.window, 0, rom, rom16, 255);
    // Taken before measure, so allocations by the benchmark loop are not counted. The counter is a
    // mean over four runs: a single allocation would show as 0.25.
    const uint64_t allocations = bench_allocations::count.load() - before;
    measure(state, [&] {
        process_geometry(geometry, list.window, 0, rom, rom16, 255);
        benchmark::DoNotOptimize(geometry.polygons.data());
    });
    state.counters["records"] = static_cast<double>(geometry.record_count);
    state.counters["allocations"] = static_cast<double>(allocations) / 4;
}
BENCHMARK(bm_model2_geometry_worst_case)->Unit(benchmark::kMillisecond);

void bm_model2_render_layers(benchmark::State& state)
{
    video_memory memory;
    fill_memory(memory);
    // Kept outside the step, so storage it holds carries over from one run to the next.
    video_buffers video;
    measure(state, [&] {
        render_layers(video, memory.tile_ram, memory.tile_data, memory.palette, memory.colour_table);
        benchmark::DoNotOptimize(video.front_rgba.data());
    });
}
BENCHMARK(bm_model2_render_layers)->Unit(benchmark::kMillisecond);

// 32,768 small quads over and past the screen, all drawn, with their own depth keys.
std::vector<model2_polygon> screen_quads(std::size_t count, float size, bool textured)
{
    std::vector<model2_polygon> records(count);
    // 32,768 records make 256 columns by 128 rows, and 2,000 make 50 by 40. A count below 50 would
    // make count / across zero and spoil the row spacing.
    const std::size_t across = count >= 32768 ? 256 : 50;
    for (std::size_t i = 0; i < count; ++i) {
        model2_polygon& r = records[i];
        // Depth runs from 1 to 3. Position and size are multiplied by it, so x / z and y / z stay
        // on the grid at any depth: with 2,000 records, i = 60 is column 10, row 1, giving -156
        // and -190.
        const float z = 1.0f + static_cast<float>(i % 17) * 0.125f;
        const float x = (-260.0f + static_cast<float>(i % across) * (520.0f / across)) * z;
        const float y = (-200.0f + static_cast<float>(i / across % across) * (400.0f / (count / across))) * z;
        const float s = size * z;
        r.vertex_count = 4;
        r.vertices = {{{x, y, z, 0, 0}, {x + s, y, z, 32, 0}, {x + s, y + s, z, 32, 32}, {x, y + s, z, 0, 32}}};
        r.header = quad | link(2);
        r.kind = textured ? 2 : 0;
        // Wraps at 256, and as 7 is odd every shade value comes up in turn.
        r.shade = static_cast<uint8_t>(i * 7);
        r.palette_index = static_cast<uint16_t>(i % 1024);
        r.depth_key = static_cast<uint16_t>(noise(static_cast<uint32_t>(i)));
        // The three parts use separate bits: 0 to 1, 3 and 12. For i = 4 the first word is 0x1001,
        // for i = 5 it is 0x000A.
        r.attributes = {static_cast<uint16_t>(i % 3 | (i % 2) << 3 | (i % 4 == 0 ? 0x1000 : 0)),
                        static_cast<uint16_t>(i % 256), static_cast<uint16_t>(noise(static_cast<uint32_t>(i)) & 0x7FF),
                        0};
        r.lod_base = -static_cast<int32_t>(i % 300);
        r.window = {0, 0, 495, 383};
        r.centre = {248, 192};
    }
    return records;
}

void bm_model2_gpu_vertices_and_shades(benchmark::State& state)
{
    video_memory memory;
    fill_memory(memory);
    model2_gpu_frame frame;
    frame.display_list = screen_quads(32768, 3, true);
    frame.palette = memory.palette;
    frame.color_levels = memory.colour_table;
    std::size_t vertices = 0;
    double shading = 0;
    uint64_t runs = 0;
    // The render thread keeps its vertex storage from frame to frame.
    gpu_vertex_buffers buffers;
    measure(state, [&] {
        build_gpu_vertices(frame, buffers);
        const auto& built = buffers.vertices;
        // This inner timing lies within the step, so x_real_time covers vertices and shades
        // together while shade_palette_ms gives the second part alone.
        const double t0 = thread_seconds();
        const auto shades = build_shade_palette(frame);
        shading += thread_seconds() - t0;
        ++runs;
        vertices = built.size();
        benchmark::DoNotOptimize(shades.data());
    });
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["shade_palette_ms"] = shading / static_cast<double>(runs) * 1e3;
}
BENCHMARK(bm_model2_gpu_vertices_and_shades)->Unit(benchmark::kMillisecond);

void bm_model2_software_frame(benchmark::State& state)
{
    video_memory memory;
    fill_memory(memory);
    video_buffers video;
    // Built once, outside the timing. At size 14 on a grid about 10 apart, neighbouring quads
    // overlap, so pixels are covered more than once.
    const std::vector<model2_polygon> polygons = screen_quads(2000, 14, true);
    measure(state, [&] {
        render_frame(video, memory.frame(), polygons, 0, 0, 0, 0);
        benchmark::DoNotOptimize(video.hash);
    });
    // Read from the last frame drawn; zero would mean that the timing covered an empty picture.
    state.counters["non_black"] = static_cast<double>(video.non_black_pixels);
}
BENCHMARK(bm_model2_software_frame)->Unit(benchmark::kMillisecond);

} // namespace
