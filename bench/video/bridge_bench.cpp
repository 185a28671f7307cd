// The transfer bridge: its CPU frame (a 496x384 picture into a 1280x960 host buffer, as a share of
// a 60 Hz period, and allocations per warm frame), and whole bridge and software presents on the
// display's Vulkan device at 1280x960, vsync off (presents per second against 60). The presents
// need an X display (scripts/test's Xvfb or your own); on a machine with more cores than the run
// may use, set LP_NUM_THREADS to that count so lavapipe does not crowd them.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/allocation_counter.h"
#include "video/output_presenter.h"
#include "video/presenter_layout.h"

namespace {

std::vector<uint8_t> test_picture()
{
    std::vector<uint8_t> picture(496u * 384u * 4u);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
    return picture;
}

void BM_BridgeCpuFrame(benchmark::State& state)
{
    const auto picture = test_picture();
    std::vector<uint8_t> staging(1280u * 960u * 4u);
    std::vector<uint8_t> overlay(300u * 40u * 4u, 128);
    const pixel_target target{staging.data(), 1280, 960, 1280 * 4, true};
    bridge_layout layout;
    layout.integer_scaling = true;
    layout.single = true;
    layout.aspect_width = 4;
    layout.aspect_height = 3;
    std::vector<int32_t> column_map;
    compose_bridge_frame(target, picture.data(), 496, 384, overlay.data(), 300, 40, layout, column_map);
    const uint64_t allocations = bench_allocations::count.load();
    for (int i = 0; i < 20; ++i)
        compose_bridge_frame(target, picture.data(), 496, 384, overlay.data(), 300, 40, layout, column_map);
    state.counters["allocs_per_frame"] = static_cast<double>(bench_allocations::count.load() - allocations) / 20.0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        compose_bridge_frame(target, picture.data(), 496, 384, overlay.data(), 300, 40, layout, column_map);
        benchmark::DoNotOptimize(staging.data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double iterations = static_cast<double>(state.iterations());
    state.counters["share_of_60hz"] = seconds / iterations * 60.0;
}

void present_frames(benchmark::State& state, int32_t backend)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    SDL_Init(SDL_INIT_VIDEO);
    emulator_settings settings;
    settings.vsync = false;
    settings.renderer = backend;
    auto presenter = create_output_window(backend, 1280, 960, settings);
    if (!presenter) {
        state.SkipWithError("no output window");
        SDL_Quit();
        return;
    }
    const auto picture = test_picture();
    for (auto _ : state) {
        presenter->present_composited(picture.data(), 496, 384, nullptr, 0, 0, true, 4, 3);
        SDL_PumpEvents();
    }
    state.counters["presents_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
    presenter->shutdown();
    presenter.reset();
    SDL_Quit();
}

void BM_BridgePresent(benchmark::State& state) { present_frames(state, 1); }
void BM_SoftwarePresent(benchmark::State& state) { present_frames(state, 2); }

BENCHMARK(BM_BridgeCpuFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BridgePresent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SoftwarePresent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
