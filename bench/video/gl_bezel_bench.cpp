// The OpenGL window fullscreen (1920 x 1080 on the X server it is given), vsync off, presenting a 4:3 game's
// 320 x 240 frames bare and framed by a bezel shaped as the generated one (an opaque frame with a clear 4:3
// window, made at the window's size). Run it on one core with software rendering to see what the bezel costs:
//   taskset -c 3 env LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 DISPLAY=:N build/bench/video/video_gl_bezel_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>

#include "video/bezel_library.h"
#include "video/polygon_renderer_gpu.h"

namespace {

// Frame and window as the generated bezel makes them: an opaque frame, a clear 4:3 window.
bezel::finished_bezel generated_shape(const std::string& name, bezel::drawn_size size)
{
    bezel::finished_bezel made;
    made.name = name;
    made.width = size.width;
    made.height = size.height;
    made.made_for = size;
    int32_t w = size.width - size.width / 8;
    int32_t h = w * 3 / 4;
    if (h > size.height - size.height / 10) {
        h = size.height - size.height / 10;
        w = h * 4 / 3;
    }
    made.window = {(size.width - w) / 2, (size.height - h) / 2, w, h, true};
    made.rgba.assign(std::size_t(size.width) * std::size_t(size.height) * 4, 0);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            const bool inside = x >= made.window.x && x < made.window.x + w && y >= made.window.y &&
                                y < made.window.y + h;
            if (inside) continue;
            uint8_t* p = made.rgba.data() + (std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * 4;
            p[0] = 13, p[1] = 29, p[2] = 39, p[3] = 255;
        }
    return made;
}

class shaped_source final : public bezel::source {
public:
    void request(const std::string& name, bezel::drawn_size size) override
    {
        if (size.width > 0 && size.height > 0) ready_.push_back(generated_shape(name, size));
    }
    std::vector<bezel::finished_bezel> take_finished() override { return std::exchange(ready_, {}); }

private:
    std::vector<bezel::finished_bezel> ready_;
};

std::vector<unsigned char> test_frame()
{
    std::vector<unsigned char> frame(320u * 240u * 4u);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 13 + (i >> 11));
    return frame;
}

void present_fullscreen(benchmark::State& state, bool with_bezel)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    bezel::installed_source_maker() = []() -> std::unique_ptr<bezel::source> {
        return std::make_unique<shaped_source>();
    };
    emulator_settings settings;
    settings.vsync = false;
    settings.fullscreen = true;
    polygon_renderer_gpu renderer;
    if (!renderer.initialize(settings)) {
        state.SkipWithError("renderer did not start");
        bezel::installed_source_maker() = nullptr;
        return;
    }
    if (with_bezel) renderer.set_board_name("galaga");
    const auto frame = test_frame();
    // The first pictures take the bezel in and settle the window's size.
    for (int i = 0; i < 10; ++i) {
        renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
        renderer.pump_events();
    }
    // The processor time of the whole process (the rasteriser's threads too) a picture: on a busy machine it
    // varies far less than the wall time.
    const auto cpu_seconds = [] {
        rusage used{};
        getrusage(RUSAGE_SELF, &used);
        return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
               double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    };
    const double cpu_before = cpu_seconds();
    for (auto _ : state) {
        renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
        renderer.pump_events();
    }
    state.counters["cpu_ms"] = 1000.0 * (cpu_seconds() - cpu_before) / double(std::max<int64_t>(state.iterations(), 1));
    int32_t width = 0, height = 0;
    SDL_GetWindowSizeInPixels(renderer.main_window(), &width, &height);
    state.counters["width"] = width;
    state.counters["height"] = height;
    renderer.shutdown();
    bezel::installed_source_maker() = nullptr;
}

void BM_PresentBare(benchmark::State& state) { present_fullscreen(state, false); }
void BM_PresentWithBezel(benchmark::State& state) { present_fullscreen(state, true); }

BENCHMARK(BM_PresentBare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PresentWithBezel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
