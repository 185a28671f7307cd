// Presenting 640x480 RGBA frames into the 1280x960 OpenGL window, vsync off: the nearest and the
// sharp bilinear post-process. Needs an X display (scripts/test's Xvfb or your own); one present
// must stay under 1/60 s, and sharp bilinear within 1.5x of nearest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "video/polygon_renderer_gpu.h"

namespace {

std::vector<unsigned char> test_frame()
{
    std::vector<unsigned char> frame(640u * 480u * 4u);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 13 + (i >> 11));
    return frame;
}

void present_frames(benchmark::State& state, bool linear)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    emulator_settings settings;
    settings.vsync = false;
    settings.linear_filtering = linear;
    polygon_renderer_gpu renderer;
    if (!renderer.initialize(settings)) {
        state.SkipWithError("renderer did not start");
        return;
    }
    const auto frame = test_frame();
    for (auto _ : state) {
        renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
        renderer.pump_events();
    }
    state.counters["presents_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
    renderer.shutdown();
}

void BM_PresentNearest(benchmark::State& state) { present_frames(state, false); }
void BM_PresentSharpBilinear(benchmark::State& state) { present_frames(state, true); }

BENCHMARK(BM_PresentNearest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PresentSharpBilinear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
