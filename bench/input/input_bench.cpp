// input_controller::update with a virtual gamepad whose motors are driven every frame: the budget is
// 1/1000 of a 60 Hz frame per call, and no heap allocation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/allocation_counter.h"
#include "input/input_controller.h"
#include "tests/input/input_test_env.h"
#include "tests/input/virtual_pad.h"
#include "tests/input/x11_test_window.h"

namespace {

// Times controller.update() on a virtual pad held at full right trigger and full left stick, and
// fails the run if the loop allocates. Setup, the first update and the teardown stay outside the
// timed loop.
void BM_InputControllerUpdate(benchmark::State& state)
{
    isolated_input_env env;
    std::unique_ptr<x11_test_window> window;
    // With a display, the test window is opened and focused; without one, only SDL's gamepad
    // subsystem is started here, and the last lines of the function must balance that.
    if (std::getenv("DISPLAY")) {
        window = std::make_unique<x11_test_window>(640, 480);
        if (!window->focus())
            state.SkipWithError("the window never got focus");
    } else if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        state.SkipWithError("no SDL gamepad subsystem");
        return;
    }
    virtual_pad pad;
    input_controller controller;
    controller.open("daytona"); // driving bumps refresh the motors every frame
    pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
    // Lets SDL take in the axis values set above before the first, uncounted update reads the pad.
    SDL_UpdateJoysticks();
    controller.update();

    const std::uint64_t before = bench_allocations::count.load();
    for (auto _ : state) {
        // Both rumble calls sit inside the loop, so their time and any allocation they make count
        // too.
        rumble_feed_audio_peak(0.5f);
        rumble_request_pulse(2, 1);
        controller.update();
        benchmark::DoNotOptimize(controller.state);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - before;
    state.counters["allocations_per_call"] =
        benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(state.iterations()));
    state.counters["focused"] = SDL_GetKeyboardFocus() ? 1 : 0;
    // Tests the total, not the average: a single allocation in 1,000 iterations shows as 0.001 per
    // call and still fails.
    if (allocated != 0)
        state.SkipWithError("update allocated on the heap");
    controller.close();
    if (!window)
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}
BENCHMARK(BM_InputControllerUpdate);

} // namespace
