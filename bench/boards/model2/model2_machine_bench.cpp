// The Model 2 machine's frame against real time on one core: the schedule of 1,696 slices around an
// idle loop (b .), and around a load, store and ALU loop over main RAM; geometry runs on the idle
// command window each frame, nothing is drawn.
#include <benchmark/benchmark.h>

#include "tests/boards/model2/model2_machine_kit.h"

namespace {

using namespace i960_test;

void run_seconds(benchmark::State& state, model2_kit::test_machine& t)
{
    for (auto _ : state)
        for (int frame = 0; frame < 60; ++frame)
            t.machine->run_frame(false);
    // 60 frames are one emulated second.
    state.counters["realtime_x"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void idle_loop_frames(benchmark::State& state)
{
    model2_kit::test_machine t;
    run_seconds(state, t);
}

void load_store_frames(benchmark::State& state)
{
    std::vector<uint32_t> program = memb(0x8C, g(4), 12, 0, 0, 0, 0x500000);  // lda 0x500000, g4
    const uint32_t loop = model2_kit::test_machine::code + 8;
    const std::vector<uint32_t> body[] = {
        {mema(0x90, g(0), 0, static_cast<int>(g(4)))},      // ld (g4), g0
        {reg(0x590, g(0), g(0), 3, lit2)},                  // addo g0, 3, g0
        {reg(0x581, g(1), g(0), g(4))},                     // and g0, g4, g1
        {mema(0x92, g(0), 4, static_cast<int>(g(4)))},      // st g0, 4(g4)
        {reg(0x590, g(4), 8, g(4), lit1)},                  // addo 8, g4, g4
        {reg(0x581, g(4), g(4), g(5))},                     // and g5 (mask), g4, g4
        {ctrl(0x08, 0)},                                    // b loop (patched)
    };
    for (const auto& words : body)
        program.insert(program.end(), words.begin(), words.end());
    const uint32_t branch_at = model2_kit::test_machine::code + 4 * static_cast<uint32_t>(program.size() - 1);
    program.back() = ctrl(0x08, static_cast<int32_t>(loop - branch_at));
    model2_kit::test_machine t(model2_set::srallyc, program);
    t.board().i960.regs[g(5)] = 0x50FFF8;  // the first 64 KiB of main RAM
    run_seconds(state, t);
}

}  // namespace

BENCHMARK(idle_loop_frames)->Unit(benchmark::kMillisecond);
BENCHMARK(load_store_frames)->Unit(benchmark::kMillisecond);
