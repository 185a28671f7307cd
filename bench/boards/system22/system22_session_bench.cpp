// The session's run_frame on the kit's busy set (68020 mix, both DSPs in a MAC/BANZ loop, the C74
// writing a C352 register every few hundred cycles) on a headless video worker with OpenAL's null
// output, against the 16.69 ms of a real frame; and each processor group's share of a frame, run
// alone in the same 64 slices on the same board.
#include <benchmark/benchmark.h>

#include "bench/boards/system22/busy_board.h"
#include "video/arcade_video_worker.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr double frame_seconds = 0.016693359375;

busy_board& board()
{
    static busy_board b(true);
    return b;
}

// One iteration is one frame, so the time column is the time per frame.
void frame_counters(benchmark::State& state, uint64_t frames)
{
    state.counters["x_realtime"] = benchmark::Counter(frame_seconds * static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void bm_run_frame(benchmark::State& state)
{
    busy_board& b = board();
    if (!b.emulator) {
        state.SkipWithError("the busy set did not initialize");
        return;
    }
    if (state.range(0) != 64)
        setenv("DUDUVO_SCHEDULER_SLICES", std::to_string(state.range(0)).c_str(), 1);
    const uint64_t writes_before = b.emulator->c74()->c352_writes();
    uint64_t frames = 0;
    for (auto _ : state) {
        b.emulator->run_frame();
        ++frames;
    }
    unsetenv("DUDUVO_SCHEDULER_SLICES");
    frame_counters(state, frames);
    const uint32_t pc = b.emulator->main_cpu()->pc();
    state.counters["cpu_in_its_loop"] = pc >= system22_kit::boot_code && pc < system22_kit::boot_code + 0x100;
    state.counters["c352_writes_per_frame"] =
        static_cast<double>(b.emulator->c74()->c352_writes() - writes_before) / static_cast<double>(frames);
}
BENCHMARK(bm_run_frame)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// One group alone for its frame budget in 64 slices.
enum group { cpu_group, dsp_group, mcu_group };

void bm_share(benchmark::State& state)
{
    busy_board& b = board();
    if (!b.emulator) {
        state.SkipWithError("the busy set did not initialize");
        return;
    }
    const group g = static_cast<group>(state.range(0));
    const int64_t budget = g == cpu_group ? 410256 : g == dsp_group ? 667734 : 273504;
    constexpr int slices = 64;
    uint64_t frames = 0;
    for (auto _ : state) {
        for (int i = 1; i <= slices; ++i) {
            const int share = static_cast<int>(budget * i / slices - budget * (i - 1) / slices);
            if (g == cpu_group)
                b.emulator->main_cpu()->execute(share);
            else if (g == dsp_group)
                b.emulator->dsp_system()->execute(share);
            else
                b.emulator->c74()->execute(share);
        }
        ++frames;
    }
    frame_counters(state, frames);
}
BENCHMARK(bm_share)->Arg(cpu_group)->Arg(dsp_group)->Arg(mcu_group)->ArgNames({"group"})->Unit(benchmark::kMillisecond);

}  // namespace
