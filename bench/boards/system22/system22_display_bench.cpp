// The kit's busy set at real time (its frames paced by the steady clock, as the frame loop paces them) while
// each frame's scene goes to a video worker whose present takes a fast 0.1, then 1.5 and 3 frames: the
// emulated frames a second against real time (x_realtime; the goal is at least 0.99 at every present) and the
// pictures drawn a frame (at least one in three). The board runs on a headless worker of its own for its own
// calls; the scene it hands the slow worker has a real frame's sizes. Run it on two cores (taskset) so that
// the game has one.
#include <benchmark/benchmark.h>

#include "bench/boards/system22/busy_board.h"
#include "tests/video/fake_renderer.h"
#include "video/arcade_video_worker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double frame_seconds = 0.016693359375;
using clock_type = std::chrono::steady_clock;

std::atomic<int64_t> present_ns{0};
std::atomic<int> pictures{0};

// A renderer whose scene takes present_ns to draw and show; the state changes cost nothing.
class display_renderer : public fake_renderer {
public:
    void submit_polygons(const polygon_object*, int) {}
    void submit_gamma(const unsigned char*, unsigned long long) {}
    void submit_palette(const unsigned char*, unsigned long long) {}
    void submit_text_layer(const unsigned char*, unsigned long long, const unsigned char*, unsigned long long,
                           const unsigned char*, const unsigned char*, unsigned long long, bool)
    {
    }
    void set_system22_layer_mask(uint8_t) {}
    bool skip_scene() { return true; }
    void render_scene(const view_matrix&, const rgba_color&)
    {
        std::this_thread::sleep_for(std::chrono::nanoseconds(present_ns.load()));
        ++pictures;
    }
};
using display_worker = basic_video_worker<display_renderer>;

// Argument: the present's time in hundredths of a frame.
void bm_real_time_at_a_slow_present(benchmark::State& state)
{
    busy_board board;
    if (!board.emulator) {
        state.SkipWithError("the busy set did not initialize");
        return;
    }
    fake_script script;
    active_fake_script = &script;
    present_ns = static_cast<int64_t>(frame_seconds * 1e9 * static_cast<double>(state.range(0)) / 100.0);
    pictures = 0;
    std::vector<polygon_object> polygons(2000);
    std::vector<unsigned char> palette(0x18000, 1), characters(0x20000, 2), text(0x2000, 3), mixer(0x400, 4);
    std::array<unsigned char, 16> control{};
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(frame_seconds * 1e9));
    uint64_t frames = 0;
    std::chrono::nanoseconds longest_wait{0};
    clock_type::time_point begin;
    clock_type::time_point deadline;
    {
        display_worker display;
        display.start(emulator_settings{});
        board.emulator->run_frame();  // the 68020 releases the DSPs and the C74
        begin = deadline = clock_type::now();
        for (auto _ : state) {
            board.emulator->run_frame();
            display.submit_polygons(polygons.data(), static_cast<int>(polygons.size()));
            display.set_system22_layer_mask(7);
            display.submit_palette(palette.data(), palette.size());
            display.submit_text_layer(characters.data(), characters.size(), text.data(), text.size(),
                                      control.data(), mixer.data(), mixer.size(), false);
            display.render_scene(view_matrix{}, rgba_color{});
            ++frames;
            // The frame loop's pacing: whole periods from the start; more than one behind drops the missed time.
            deadline += period;
            const auto now = clock_type::now();
            if (now - deadline > period)
                deadline = now;
            std::this_thread::sleep_until(deadline);
        }
        const auto end = clock_type::now();
        longest_wait = display.scene_counts().longest_wait;
        display.stop();
        state.counters["x_realtime"] =
            frame_seconds * static_cast<double>(frames) / std::chrono::duration<double>(end - begin).count();
    }
    active_fake_script = nullptr;
    state.counters["pictures_a_frame"] = static_cast<double>(pictures.load()) / static_cast<double>(frames);
    state.counters["longest_wait_ms"] = static_cast<double>(longest_wait.count()) / 1e6;
}
BENCHMARK(bm_real_time_at_a_slow_present)
    ->Arg(10)
    ->Arg(150)
    ->Arg(300)
    ->ArgNames({"present_percent_of_a_frame"})
    ->Iterations(600)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
