// Both MB86233 interpreters inside the program-running TGP for one frame's budget of 695,360
// cycles, on a loop of data loads, register moves and float ALU operations. "x_realtime" is
// emulated frames per second over 60; "allocations" counts heap allocations while running.
#include "bench/allocation_counter.h"
#include "boards/model1/tgp/model1_tgp_lle.h"
#include "tests/boards/model1/mb86233_code.h"

#include <benchmark/benchmark.h>

namespace {

using namespace mb86233_code;

constexpr int32_t frame_budget = 695360;

std::vector<uint8_t> workload()
{
    return region({
        write_register(0, 0x000),
        write_register(5, 1),                        // i0
        alu_loads(6, 3, direct(2), indexed_step(0)), // a <- data[x0], b <- data[0x202]; d += a
        register_move(9, 3, 19, direct(3)),          // b <- data[3]; d = p + d, p = b * a
        register_move(0, 0, 25, direct(4)),          // data[4] <- d
        alu_move(12, 3, direct(5), direct(1)),       // data[0x205] <- data[1]; d = p + d
        register_move(0, 6, 16, 25),                 // a <- d
        alu(19),                                     // d = b + a
        write_register(12, 64),
        alu_loads(8, 4, direct(6), indexed_step(0)), // p = b * a
        branch(16, 0, 9),
        write_register(2, 0),
        jump(2),
    });
}

void run_frame(benchmark::State& state, bool kind_2_4)
{
    model1_tgp_lle tgp(workload(), {}, {}, false, kind_2_4);
    tgp.run(frame_budget);
    const uint64_t allocations_before = bench_allocations::count.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(tgp.run(frame_budget));
    state.counters["allocations"] = static_cast<double>(bench_allocations::count.load() - allocations_before);
    state.counters["x_realtime"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
}

void bm_tgp_mb86233_core_frame(benchmark::State& state) { run_frame(state, true); }
void bm_tgp_mb86233_native_core_frame(benchmark::State& state) { run_frame(state, false); }
BENCHMARK(bm_tgp_mb86233_core_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_tgp_mb86233_native_core_frame)->Unit(benchmark::kMillisecond);

}  // namespace
