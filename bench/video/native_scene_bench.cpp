// The System 22 scene fixture with 10,000 polygons at 640x480: drawn natively by the Vulkan
// presenter (lavapipe) against the plain OpenGL window (llvmpipe), vsync off. Needs an X display.
// The native path should reach at least 0.8x the OpenGL frame rate, and a steady native frame
// must cost no device-idle wait and exactly one queue submission. The passed-scene cases time what a
// scene that is not drawn (a newer one was queued) still costs the render thread: its palette, text
// layer and polygons, one call each, then skip_scene; the uploads, the text registers' decode and the
// held markers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "tests/video/system22_fixture.h"
#include "video/polygon_renderer_gpu.h"
#include "video/vulkan_output.h"

namespace {

using namespace system22_fixture;

std::vector<polygon_object> scene_polygons()
{
    std::vector<polygon_object> polygons;
    for (int i = 0; i < 10000; ++i) {
        const float x = static_cast<float>(i % 100) * 6.0f - 300.0f;
        const float y = static_cast<float>(i / 100 % 100) * 4.6f - 230.0f;
        polygon_object quad = direct_quad(x, x + 14.0f, y, y + 11.0f, 0x100 + i % 64, 0x140, 0x440, 0x470, 32 + i % 16);
        quad.color_mode = i % 8;
        quad.palette = i % 32;
        polygons.push_back(quad);
    }
    return polygons;
}

// The renderer on this backend with the scenes' textures and layers, or the benchmark skipped with why.
bool start_renderer(benchmark::State& state, int32_t backend, polygon_renderer_gpu& renderer, const memories& memory)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return false;
    }
    emulator_settings settings;
    settings.vsync = false;
    settings.show_renderer = false;
    settings.renderer = backend;
    if (!renderer.initialize(settings)) {
        state.SkipWithError("renderer did not start");
        return false;
    }
    renderer.submit_textures(memory.texture.data(), memory.texture.size(), memory.tile_map.data(),
                             memory.tile_map.size(), memories::offset, 8, true);
    renderer.set_system22_layer_mask(4);
    return true;
}

void draw_scenes(benchmark::State& state, int32_t backend)
{
    polygon_renderer_gpu renderer;
    const memories memory;
    if (!start_renderer(state, backend, renderer, memory))
        return;
    const auto polygons = scene_polygons();
    const auto frame = [&] {
        // The palette and text layer change every frame on a board: they ride with the frame.
        renderer.submit_palette(memory.palette.data(), memory.palette.size());
        renderer.submit_text_layer(memory.characters.data(), memory.characters.size(), memory.text_map.data(),
                                   memory.text_map.size(), memory.scroll.data(), memory.registers.data(),
                                   memory.registers.size(), false);
        renderer.submit_polygons(polygons.data(), polygons.size());
        renderer.render_scene(identity(), rgba_color{0, 0, 0, 0});
        renderer.pump_events();
    };
    for (int i = 0; i < 5; ++i)
        frame();
    const presenter_counter_values start = presenter_counters();
    for (auto _ : state)
        frame();
    const presenter_counter_values end = presenter_counters();
    const double frames = static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    if (backend == 1) {
        state.counters["idle_waits_per_frame"] = static_cast<double>(end.device_idle_waits - start.device_idle_waits) / frames;
        state.counters["submissions_per_frame"] =
            static_cast<double>(end.queue_submissions - start.queue_submissions) / frames;
    }
    renderer.shutdown();
}

void pass_scenes(benchmark::State& state, int32_t backend)
{
    polygon_renderer_gpu renderer;
    const memories memory;
    if (!start_renderer(state, backend, renderer, memory))
        return;
    const auto polygons = scene_polygons();
    const auto state_changes = [&] {
        renderer.submit_palette(memory.palette.data(), memory.palette.size());
        renderer.submit_text_layer(memory.characters.data(), memory.characters.size(), memory.text_map.data(),
                                   memory.text_map.size(), memory.scroll.data(), memory.registers.data(),
                                   memory.registers.size(), false);
        renderer.submit_polygons(polygons.data(), polygons.size());
    };
    for (int i = 0; i < 3; ++i) {
        state_changes();
        renderer.render_scene(identity(), rgba_color{0, 0, 0, 0});
        renderer.pump_events();
    }
    for (auto _ : state) {
        state_changes();
        renderer.skip_scene();
    }
    renderer.shutdown();
}

void BM_System22SceneOpenGL(benchmark::State& state) { draw_scenes(state, 0); }
void BM_System22SceneNative(benchmark::State& state) { draw_scenes(state, 1); }

BENCHMARK(BM_System22SceneOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);
BENCHMARK(BM_System22SceneNative)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);
void BM_System22PassedSceneOpenGL(benchmark::State& state) { pass_scenes(state, 0); }
void BM_System22PassedSceneNative(benchmark::State& state) { pass_scenes(state, 1); }
BENCHMARK(BM_System22PassedSceneOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(600);
BENCHMARK(BM_System22PassedSceneNative)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(600);

} // namespace
