// The overlay's per-call costs in the output window: one redraw of the settings panel (target: at
// most 20% of a 60 Hz frame) and one pump of an empty event queue (at most 1% of a frame). The
// frame fractions are reported as counters. Needs an X display.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdlib>

#include "video/polygon_renderer_gpu.h"

namespace {

constexpr double frame_seconds = 1.0 / 60.0;

bool start(benchmark::State& state, polygon_renderer_gpu& renderer)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return false;
    }
    emulator_settings settings;
    settings.vsync = false;
    if (!renderer.initialize(settings)) {
        state.SkipWithError("renderer did not start");
        return false;
    }
    renderer.pump_events();
    return true;
}

// Seconds per call over a frame's seconds.
void report_frame_share(benchmark::State& state, std::chrono::steady_clock::duration elapsed)
{
    if (state.iterations() == 0)
        return;
    const double per_call = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
    state.counters["frame_share"] = per_call / frame_seconds;
}

void BM_DrawSettingsPanel(benchmark::State& state)
{
    polygon_renderer_gpu renderer;
    if (!start(state, renderer))
        return;
    renderer.toggle_pause_overlay();
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_RETURN);
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        renderer.draw_overlay_menu();
    report_frame_share(state, std::chrono::steady_clock::now() - begin);
}

void BM_PumpEmptyQueue(benchmark::State& state)
{
    polygon_renderer_gpu renderer;
    if (!start(state, renderer))
        return;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.pump_events());
    report_frame_share(state, std::chrono::steady_clock::now() - begin);
}

BENCHMARK(BM_DrawSettingsPanel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PumpEmptyQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
