// The Model 1 renderer on a busy frame: four full tile passes and 2,000 lit object quads covering the
// screen about twice, some crossing the viewport edges. "x_real_time" is 1/60 s against the frame's
// CPU time; "tiles_ms" is a frame with the polygon layer off, "polygons_ms" what the polygon layer adds;
// "allocations" counts heap allocations per frame after the first, which must stay 0.
#include "bench/allocation_counter.h"
#include "boards/model1/video/model1_video.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include "tests/boards/model1/video/model1_video_kit.h"

namespace {

using namespace model1_video_kit;

vec3 view_at(float x, float y, float z) { return {(x - 248) / 100 * z, (192 - y) / 100 * z, z}; }

void prepare(model1_video& video, video_memory& memory)
{
    for (int n = 1; n < 64; ++n)
        for (int i = 0; i < 32; ++i)
            memory.character_ram[n * 32 + i] = static_cast<uint8_t>(n * 37 + i * 11);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 4096; ++i)
            memory.tile_word(p * 4096 + i, static_cast<uint16_t>(((i & 1) << 15) | ((i % 31) << 7) | (i % 63)));
    for (int i = 0; i < 8192; ++i)
        memory.palette_word(i, static_cast<uint16_t>(i * 2654435761u >> 17));

    // 2,000 objects of one 14 x 14 quad each, in a grid reaching past every edge.
    object_data all({0, 0, 0}, {0, 0, 0});
    all.words.clear();
    display_list list;
    list.viewport(248, 192, 0, 0, 495, 383).scale(100, 100).light({0.3f, -0.4f, -0.8f}).materials(0, {0x40C0});
    for (int q = 0; q < 2000; ++q) {
        const float x = static_cast<float>(-12 + (q % 50) * 10.4);
        const float y = static_cast<float>(-12 + (q / 50) * 10.2);
        const float z = 2 + static_cast<float>(q % 7) * 0.25f;
        const uint32_t address = static_cast<uint32_t>(all.words.size());
        object_data o(view_at(x + 14, y, z), view_at(x, y, z));
        o.record(quad | depth_min, {0.1f, 0.2f, -1}, view_at(x + 14, y + 14, z), view_at(x, y + 14, z)).finish();
        all.words.insert(all.words.end(), o.words.begin(), o.words.end());
        list.object(0x40000 + static_cast<uint32_t>(q % 4), address);
    }
    list.end();
    video.load_polygon_rom(all.rom_bytes());
    memory.list0 = list.bytes();
}

void bm_model1_busy_frame(benchmark::State& state)
{
    model1_video video;
    video_memory memory;
    prepare(video, memory);
    render(video, memory, 0, 0x1F);
    render(video, memory, 0, 0x0F);
    const uint64_t polygons = [&] {
        render(video, memory, 0, 0x1F);
        return video.frame_statistics().polygons;
    }();

    // Thread CPU time, so a loaded machine still gives the renderer's own cost.
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    double tiles = 0, full = 0;
    uint64_t frames = 0;
    const uint64_t before = bench_allocations::count.load();
    for (auto _ : state) {
        const double t0 = now();
        render(video, memory, 0, 0x0F);
        const double t1 = now();
        render(video, memory, 0, 0x1F);
        const double t2 = now();
        tiles += t1 - t0;
        full += t2 - t1;
        ++frames;
        benchmark::DoNotOptimize(video.output().data());
    }
    const uint64_t allocations = bench_allocations::count.load() - before;
    const double frame = full / static_cast<double>(frames);
    state.counters["x_real_time"] = (1.0 / 60) / frame;
    state.counters["tiles_ms"] = tiles / static_cast<double>(frames) * 1e3;
    state.counters["polygons_ms"] = (full - tiles) / static_cast<double>(frames) * 1e3;
    state.counters["polygons"] = static_cast<double>(polygons);
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(2 * frames);
}
BENCHMARK(bm_model1_busy_frame)->Unit(benchmark::kMillisecond);

}  // namespace
