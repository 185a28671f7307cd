// The variant-0 I/O board polling its ports and converter for one frame's 69,536 ticks (a quarter
// of the V60's frame). "x_realtime" is emulated frames per second over 60; "allocations" counts
// heap allocations while running.
#include "bench/allocation_counter.h"
#include "boards/model1/io/z80_io_board.h"
#include "tests/boards/board_test_kit.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

void bm_io_board_polling_frame(benchmark::State& state)
{
    board_kit::z80_program program;
    program.label("loop");
    for (uint16_t port = 0x8001; port <= 0x8003; ++port)
        program.ld_a_from(port).ld_a_to(static_cast<uint16_t>(0x4000 + port - 0x8001));
    program.ld_a(0).ld_a_to(0xC000).ld_a_from(0xC000).ld_a_to(0x4004).ld_a_from(0x800C).jp(0xC3, "loop");
    const std::vector<uint8_t> rom = program.build(65536, 0x00);
    std::vector<uint8_t> io_area(2048, 0);
    std::array<uint8_t, 128> eeprom{};
    auto board = z80_io_board::create(0, &rom, &io_area, eeprom.data());
    board->write_memory(0x8008, 0x0E);
    board->run(69536);
    const uint64_t allocations_before = bench_allocations::count.load();
    for (auto _ : state) {
        board->run(69536);
        benchmark::DoNotOptimize(board->ram[0]);
    }
    state.counters["allocations"] = static_cast<double>(bench_allocations::count.load() - allocations_before);
    state.counters["x_realtime"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_io_board_polling_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
