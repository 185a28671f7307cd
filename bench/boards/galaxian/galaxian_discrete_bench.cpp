// The discrete Galaxian board and sound against real time: one host frame (51,200 clocks of the
// test program, the render and the score service) and one 800-sample block of the sound model with
// every latch and LFO bit on, neither allocating per frame.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/galaxian/galaxian_discrete_sound.h"
#include "tests/boards/galaxian/discrete_fixture.h"

#include <vector>

namespace {

// Both benchmarks follow one path: set up the subject, read the allocation counter, run the timed
// loop, then divide the counter's growth by the iterations. Setup belongs before that first
// reading, because an allocation made after it counts against the measured code. Each iteration
// stands for a fixed stretch of emulated time, so the real-time factor is emulated seconds per CPU
// second.
void discrete_host_frame(benchmark::State& state)
{
    // Declared before the host so that it is destroyed after it.
    rom_fixture::temp_home home;
    const discrete_board_kind kind = discrete_fixture::mooncrst_kind;  // the kind with the score service
    const auto folder = board_kit::write_rom_folder(home.root() / "mooncrst", discrete_fixture::set_files(kind));
    auto host = galaxian_host::create(make_galaxian_discrete_board(kind));
    if (!host->load_roms(folder.string())) {
        state.SkipWithError("the set did not load");
        return;
    }
    host->reset();
    unsigned writes = 0;
    host->set_sound_hook([&writes](unsigned, unsigned char) { ++writes; });
    // Stars on, and sprites and bullets in use, so every layer draws.
    auto& board = static_cast<galaxian_discrete_board_interface&>(host->board());
    board.write(0xB004, 1);
    // Eight entries of four bytes each in both areas, spread out by the steps. At i = 7 the sprite
    // writes reach 0x985C and 0x985F, the bullet writes 0x987D and 0x987F; the largest value is
    // 0x30 + 140 = 0xBC, so no cast truncates.
    for (int i = 0; i < 8; ++i) {
        board.write(static_cast<uint16_t>(0x9840 + 4 * i), static_cast<uint8_t>(0x20 + 16 * i));
        board.write(static_cast<uint16_t>(0x9843 + 4 * i), static_cast<uint8_t>(0x10 + 24 * i));
        board.write(static_cast<uint16_t>(0x9861 + 4 * i), static_cast<uint8_t>(0x30 + 20 * i));
        board.write(static_cast<uint16_t>(0x9863 + 4 * i), static_cast<uint8_t>(0x40 + 16 * i));
    }
    const cabinet_input_state idle{};
    // Unmeasured frames, so that one-off work and first-use allocations fall before the counter is
    // read.
    for (int i = 0; i < 60; ++i) {
        host->set_inputs(idle);
        host->run_frame();
    }
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        host->set_inputs(idle);
        host->run_frame();
        benchmark::DoNotOptimize(host->frame_buffer()[0]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["realtime_x"] = benchmark::Counter(1.0 / galaxian_discrete_board_interface::frame_rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(discrete_host_frame)->Unit(benchmark::kMillisecond);

void discrete_sound_block(benchmark::State& state)
{
    galaxian_discrete_sound_synth synth(static_cast<uint8_t>(state.range(0)));
    for (unsigned reg = 0x80; reg <= 0x87; ++reg)
        synth.write(reg, 1);
    for (unsigned reg = 0xA0; reg <= 0xA3; ++reg)
        synth.write(reg, 1);
    synth.write(0x90, 0x40);
    std::vector<int16_t> block(800);
    // No block is rendered before this reading, so anything the first render allocates is averaged
    // into allocs_per_block.
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        synth.render(block.data(), static_cast<int>(block.size()), 100, 100);
        benchmark::DoNotOptimize(block[799]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    // A block lasts 800 / 48000 s, about 16.7 ms; rendering one in 0.1 ms would report about 167.
    state.counters["realtime_x"] = benchmark::Counter(800.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
// Each argument is a separate run and reaches the synth's constructor through range(0).
BENCHMARK(discrete_sound_block)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
