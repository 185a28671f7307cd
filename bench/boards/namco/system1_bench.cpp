// Namco System 1 against real time: one machine frame of the test set (three MC6809s of 25,344
// cycles, the MCU's 101,376 units, 634 slices that each take the YM2151's lock, the compose and the
// RGBA copy) and the compositor's render_rgb alone with every layer and sprite drawing, neither
// allocating per frame.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/namco/system1_machine.h"
#include "tests/boards/namco/system1_fixture.h"

#include <algorithm>
#include <vector>

namespace {

constexpr double frame_seconds = 1.0 / 60.606;
namespace core = namco_system1_machine;

void system1_machine_frame(benchmark::State& state)
{
    rom_fixture::temp_home home;
    const auto folder = board_kit::write_rom_folder(home.root() / "pacmania", system1_fixture::pacmania_files());
    const namco_rom_set set = load_namco_roms(folder.string());
    system1_machine_ptr machine = make_system1_machine();
    if (!machine->load_pacmania(set)) {
        state.SkipWithError("the set did not load");
        return;
    }
    const cabinet_input_state idle{};
    machine->set_inputs(idle, 0xFF);
    machine->run_frame();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        machine->set_inputs(idle, 0xFF);
        machine->run_frame();
        benchmark::DoNotOptimize(machine->pixels()[0]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    if (!core::state().slaves_running || machine->fault())
        state.SkipWithError("the slaves did not run");
    state.counters["realtime_x"] = benchmark::Counter(frame_seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(system1_machine_frame)->Unit(benchmark::kMillisecond);

// Every layer full of opaque tiles at its own priority and 127 16 x 16 sprites over the picture.
void system1_render_rgb(benchmark::State& state)
{
    core::machine_state& m = core::state();
    core::reset();
    const uint16_t window[4] = {0x0000, 0x0200, 0x0000, 0x0200};
    std::copy(window, window + 4, m.palette_registers);
    for (uint32_t i = 0; i < sizeof m.char_rom; ++i)
        m.char_rom[i] = static_cast<uint8_t>(i * 7);
    std::fill(m.char_mask_rom, m.char_mask_rom + sizeof m.char_mask_rom, 0xAA);
    for (uint32_t i = 0; i < sizeof m.video_ram; i += 2)
        m.video_ram[i + 1] = static_cast<uint8_t>(i / 2);
    for (int j = 0; j < 6; ++j)
        m.playfield_control[16 + j] = static_cast<uint8_t>(j);  // on, priority j
    for (uint32_t i = 0; i < sizeof m.sprite_rom; ++i)
        m.sprite_rom[i] = static_cast<uint8_t>(i * 3);
    for (int entry = 0; entry < 127; ++entry) {
        uint8_t* s = m.sprite_ram + entry * 16;
        s[11] = static_cast<uint8_t>(entry);
        s[12] = static_cast<uint8_t>((entry % 127) << 1);
        s[13] = static_cast<uint8_t>(80 + entry * 2);
        s[14] = static_cast<uint8_t>((entry & 7) << 5);
        s[15] = static_cast<uint8_t>(entry * 3);
    }
    std::vector<uint32_t> out(core::output_width * core::output_height);
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        core::render_rgb(out.data());
        benchmark::DoNotOptimize(out[0]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["realtime_x"] = benchmark::Counter(frame_seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(system1_render_rgb)->Unit(benchmark::kMillisecond);

}  // namespace
