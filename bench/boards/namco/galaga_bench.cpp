// Galaga against real time: one machine frame (three Z80s of 50,688 clocks each running the test
// program, the 65,536 star steps, the render and the turn) and one 800-sample block of the
// waveform generator with all three voices sounding, neither allocating per frame.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/namco/galaga_machine.h"
#include "boards/namco/galaga_wsg.h"
#include "tests/boards/namco/galaga_fixture.h"

#include <vector>

namespace {

// At 60.606 frames a second, 50,688 clocks a frame come to about 3.072 MHz for each Z80.
constexpr double frame_seconds = 1.0 / 60.606;

void galaga_machine_frame(benchmark::State& state)
{
    rom_fixture::temp_home home;
    const auto folder = board_kit::write_rom_folder(home.root() / "galaga", galaga_fixture::set_files());
    const namco_rom_set set = load_namco_roms(folder.string());
    auto machine = namco::galaga_machine::create();
    // SkipWithError only marks the run as failed, so the return is needed to keep an unloaded
    // machine from being run.
    if (!machine->load(set)) {
        state.SkipWithError("the set did not load");
        return;
    }
    unsigned writes = 0;
    machine->set_sound_hook([&writes](unsigned, unsigned char) { ++writes; });
    machine->star_control[5] = true;
    const cabinet_input_state idle{};
    machine->set_inputs(idle);
    // One untimed frame first, so that work done only on the first frame stays out of both the
    // time and the allocation count.
    machine->run_frame();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        machine->set_inputs(idle);
        machine->run_frame();
        benchmark::DoNotOptimize(machine->frame_buffer()[0]);
    }
    // Read before the counters below are filled, since inserting them allocates too.
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    // With the sub CPUs still stopped a frame would cost less and the figure would flatter, so the
    // run is failed instead.
    if (!machine->subs_running)
        state.SkipWithError("the sub CPUs did not start");
    // The rate is emulated seconds per measured second: 1.65 ms a frame gives 10.
    state.counters["realtime_x"] = benchmark::Counter(frame_seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(galaga_machine_frame)->Unit(benchmark::kMillisecond);

void galaga_wsg_block(benchmark::State& state)
{
    std::vector<uint8_t> prom(256);
    // The product wraps at 256, and 7 being odd each byte value occurs once: i = 37 gives 259,
    // stored as 3.
    for (std::size_t i = 0; i < prom.size(); ++i)
        prom[i] = static_cast<uint8_t>(i * 7);
    auto wsg = make_galaga_wsg_synth(prom.data());
    for (unsigned r = 0x10; r < 0x20; ++r)
        wsg->write(r, r);
    std::vector<int16_t> block(800);
    // The table, synth and block already exist here, but no render has run, so an allocation in
    // the first one would count.
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        wsg->render(block.data(), static_cast<int>(block.size()), 100, 100);
        benchmark::DoNotOptimize(block[799]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    // 800 samples at 48 kHz last 16.67 ms, so a block rendered in 16.67 us shows as 1000.
    state.counters["realtime_x"] = benchmark::Counter(800.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(galaga_wsg_block)->Unit(benchmark::kMicrosecond);

}  // namespace
