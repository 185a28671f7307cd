// Phoenix against real time: one host frame (45,056 clocks of the test program, the render and the
// score service) and one 800-sample block of the sound generator, neither allocating per frame.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/galaxian/phoenix_board.h"
#include "boards/galaxian/phoenix_sound.h"
#include "tests/boards/galaxian/phoenix_fixture.h"

#include <vector>

namespace {

void phoenix_host_frame(benchmark::State& state)
{
    rom_fixture::temp_home home;
    const auto folder = board_kit::write_rom_folder(home.root() / "phoenix", phoenix_fixture::set_files());
    auto host = galaxian_host::create(make_phoenix_board());
    if (!host->load_roms(folder.string())) {
        state.SkipWithError("the set did not load");
        return;
    }
    host->reset();
    unsigned writes = 0;
    host->set_sound_hook([&writes](unsigned, unsigned char) { ++writes; });
    const cabinet_input_state idle{};
    for (int i = 0; i < 60; ++i) {  // past the first save of the score table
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
    state.counters["realtime_x"] = benchmark::Counter(1.0 / phoenix_board_interface::frame_rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(phoenix_host_frame)->Unit(benchmark::kMillisecond);

void phoenix_sound_block(benchmark::State& state)
{
    phoenix_sound_synth synth;
    synth.reset();
    std::vector<int16_t> block(800);
    unsigned frame = 0;
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        // A tune with the control-B tone and control-A tone and noise restarting every block.
        synth.write(1, (frame & 1) ? 0x5F : 0x7F);
        synth.write(0, (frame & 1) ? 0x4F : 0x85);
        synth.render(block.data(), static_cast<int>(block.size()), 100, 100);
        benchmark::DoNotOptimize(block[799]);
        ++frame;
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["realtime_x"] = benchmark::Counter(800.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(phoenix_sound_block)->Unit(benchmark::kMicrosecond);

}  // namespace
