// CPU cost of the scene paths per frame, as a share of a 60 Hz frame (16.67 ms): render_scene's
// steps for 10,000 System 22 polygons and the Model 2 vertex builder for 10,000 records.
#include <benchmark/benchmark.h>

#include <vector>

#include "video/model2_frame.h"
#include "video/system22_scene.h"

namespace {

// Times two CPU paths that turn 10,000 polygons into vertices, without opening a window or using a
// GPU. Each benchmark builds its input once outside the timed loop and reuses its output buffers
// between iterations. The System 22 case runs marker handling, ordering and vertex building on a
// fresh copy each time, while the Model 2 case makes a single call. Both report the time per
// iteration as a share of this constant.
constexpr double frame_seconds = 1.0 / 60.0;

std::vector<polygon_object> system22_polygons()
{
    std::vector<polygon_object> polygons(10000);
    for (int i = 0; i < 10000; ++i) {
        polygon_object& p = polygons[i];
        // 7919 is odd, so 4096 consecutive polygons get 4096 different keys in scattered order (0,
        // 3823, 3550, ...). With 10,000 polygons each key occurs two or three times, so ties are
        // exercised too.
        p.sort_key = static_cast<uint32_t>((i * 7919) % 4096);
        p.palette = i & 0x7F;
        p.clip_rect = {0, 639, 0, 479};
        // Bit 0 of k picks the x side and bit 1 the y side. In every fifth polygon corner 0 has
        // depth -1 and the others 6, 7 and 8, so it straddles zero.
        for (int k = 0; k < 4; ++k)
            p.vertices[k] = {float(k & 1) * 10, float(k >> 1) * 10, (i % 5 == 0 && k == 0) ? -1.0f : 5.0f + k,
                             k * 8, k * 4, 64};
    }
    return polygons;
}

void BM_System22SceneSteps(benchmark::State& state)
{
    const std::vector<polygon_object> submitted = system22_polygons();
    std::vector<polygon_object> held;
    int32_t marker_state = system22::markers_none;
    std::vector<polygon_object> frame;
    std::vector<system22::gpu_vertex> vertices;
    for (auto _ : state) {
        // The copy brings back the submitted order; without it, later iterations would order a
        // list already ordered. Its cost is part of the result.
        frame = submitted;
        system22::apply_held_markers(frame, held, marker_state, false);
        system22::order_for_drawing(frame);
        system22::build_vertices(frame, vertices);
        benchmark::DoNotOptimize(vertices.data());
    }
    // Inverting the rate gives time over frame time: 100 iterations in 0.2 s are 2 ms each,
    // reported as 0.12.
    state.counters["frame_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frame_seconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_System22SceneSteps)->Unit(benchmark::kMillisecond);

void BM_Model2BuildGpuVertices(benchmark::State& state)
{
    model2_gpu_frame frame;
    frame.display_list.resize(10000);
    for (int i = 0; i < 10000; ++i) {
        model2_polygon& r = frame.display_list[i];
        r.vertex_count = 4;
        r.kind = 2;
        r.header = 0x100;
        r.window = {0, 0, 495, 383};
        r.centre = {248, 192};
        r.window_number = static_cast<uint16_t>(i % 3);
        // 31 shares no factor with 1000, so the keys are scattered and each occurs ten times.
        r.depth_key = static_cast<uint16_t>((i * 31) % 1000);
        const float x = float(i % 600) - 300.0f; // some cross the window edges
        for (int k = 0; k < 4; ++k)
            r.vertices[k] = {x + float(k & 1) * 20, float(k >> 1) * 20, 1.0f, 0, 0};
    }
    model2_video::gpu_vertex_buffers buffers; // kept from frame to frame, as the render thread does
    for (auto _ : state) {
        model2_video::build_gpu_vertices(frame, buffers);
        benchmark::DoNotOptimize(buffers.vertices.data());
    }
    state.counters["frame_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * frame_seconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Model2BuildGpuVertices)->Unit(benchmark::kMillisecond);

} // namespace
