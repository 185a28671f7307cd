// Ghosts'n Goblins against real time: one machine frame (100,608 cycles of a mixed MC6809 loop, the
// score service and the four-pass picture) and one 800-sample sound block (50,000 Z80 ticks, about
// 2,083 chip samples and the level stage), neither allocating per frame or block.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/gng/gng_audio.h"
#include "boards/gng/gng_machine.h"
#include "tests/boards/gng/gng_fixture.h"

#include <cstdlib>

namespace {

// The fixture's program with its idle loop turned into loads, 16-bit adds, stores with auto
// increment, MUL, a subroutine with stack traffic and counted branches.
gng_rom_set mixed_set()
{
    gng_rom_set set = gng_fixture::loaded_set();
    uint8_t* rom = set.image.data() + gng::image_main_03;
    gng_fixture::bytes program(0x8000);
    std::copy(rom, rom + 0x8000, program.begin());
    gng_fixture::put(program, 0x0025, {0x7E, 0x81, 0x00});  // JMP $8100
    gng_fixture::put(program, 0x0100, {
        0x8E, 0x04, 0x00,        // LDX #$0400
        0x10, 0x8E, 0x00, 0x40,  // LDY #$0040
        0xEC, 0x84,              // inner: LDD ,X
        0xC3, 0x01, 0x01,        // ADDD #$0101
        0xED, 0x81,              // STD ,X++
        0x86, 0x07, 0xC6, 0x09,  // LDA #7; LDB #9
        0x3D,                    // MUL
        0x8D, 0x06,              // BSR sub
        0x31, 0x3F,              // LEAY -1,Y
        0x26, 0xEE,              // BNE inner
        0x20, 0xE5,              // BRA to LDX
        0x34, 0x06, 0xA8, 0xE4, 0x35, 0x06, 0x39,  // sub: PSHS A,B; EORA ,S; PULS A,B; RTS
    });
    std::copy(program.begin(), program.end(), rom);
    return set;
}

void gng_machine_frame(benchmark::State& state)
{
    rom_fixture::temp_home home;
    auto machine = gng::make_machine();
    if (!machine->load(mixed_set())) {
        state.SkipWithError("the set did not load");
        return;
    }
    for (int i = 0; i < 60; ++i)
        machine->run_frame();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        machine->set_inputs(0xFF, 0xFF, 0xFF, 0xDF, 0xFB);
        machine->run_frame();
        benchmark::DoNotOptimize(machine->frame_buffer()[0]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    if (machine->state().cpu.fault != 0)
        state.SkipWithError("the program faulted");
    state.counters["realtime_x"] = benchmark::Counter(0.016768, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(gng_machine_frame)->Unit(benchmark::kMillisecond);

void gng_sound_block(benchmark::State& state)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    gng::audio_system audio;
    audio.initialize(gng_fixture::loaded_set());  // without a device the board is still prepared
    audio.set_sound_latch(75);
    audio.set_sound_reset(false);
    audio.render_block();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        audio.render_block();
        benchmark::DoNotOptimize(audio.samples()[799]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["realtime_x"] = benchmark::Counter(800.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(gng_sound_block)->Unit(benchmark::kMicrosecond);

}  // namespace
