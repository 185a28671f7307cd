// M37710 speed on a firmware-like loop over external RAM behind the owner's hooks, run in the slices a System 22
// frame gives the sound CPU (273,504 cycles in 64 slices). Reported as a multiple of real time for a 16.384 MHz
// part; the target is 25. Allocations inside execute() are counted: there must be none.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/allocation_counter.h"
#include "cpu/m37710/m37710_core.h"

namespace {

constexpr double clock_hz = 16'384'000.0;
constexpr std::int32_t frame_cycles = 273'504;
constexpr int slices_per_frame = 64;

struct firmware_owner {
    m37710_core cpu;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0x11);

    firmware_owner()
    {
        std::vector<std::uint8_t> rom(m37710_core::rom_size, 0xEA);
        const std::uint8_t program[] = {
            0xA9, 0x00, 0x20,  // C000 LDA A #0x2000
            0x85, 0x80,        // C003 STA A 0x80          pointer into the external RAM
            // loop:
            0xB1, 0x80,        // C005 LDA A (0x80),Y
            0x69, 0x01, 0x00,  // C007 ADC A #1
            0x9D, 0x00, 0x30,  // C00A STA A 0x3000,X
            0xA5, 0x80,        // C00D LDA A 0x80
            0x69, 0x02, 0x00,  // C00F ADC A #2
            0x29, 0xFE, 0x0F,  // C012 AND A #0x0FFE
            0x09, 0x00, 0x20,  // C015 ORA A #0x2000
            0x85, 0x80,        // C018 STA A 0x80
            0xD0, 0xE9,        // C01A BNE loop
        };
        std::copy(std::begin(program), std::end(program), rom.begin());
        rom[0x3FFE] = 0x00;
        rom[0x3FFF] = 0xC0;
        cpu.set_memory_hooks(
            [this](std::uint32_t a) { return ram[a & 0xFFFF]; },
            [this](std::uint32_t a, std::uint8_t v) { ram[a & 0xFFFF] = v; },
            [this](std::uint32_t a) {
                return static_cast<std::uint16_t>(ram[a & 0xFFFF] | (ram[(a + 1) & 0xFFFF] << 8));
            },
            [this](std::uint32_t a, std::uint16_t v) {
                ram[a & 0xFFFF] = static_cast<std::uint8_t>(v);
                ram[(a + 1) & 0xFFFF] = static_cast<std::uint8_t>(v >> 8);
            });
        cpu.load_internal_rom(rom.data(), rom.size());
        cpu.reset();
    }

    // One frame's share, the remainder spread so the 64 slices add up to the frame exactly.
    std::int64_t run_frame()
    {
        std::int64_t used = 0;
        for (int slice = 0; slice < slices_per_frame; ++slice) {
            const std::int32_t budget = frame_cycles * (slice + 1) / slices_per_frame -
                                        frame_cycles * slice / slices_per_frame;
            used += cpu.execute(budget);
        }
        return used;
    }
};

void m37710_firmware_loop(benchmark::State& state)
{
    auto owner = std::make_unique<firmware_owner>();
    std::int64_t cycles = 0;
    const std::uint64_t before = bench_allocations::count.load();
    for (auto _ : state) {
        cycles += owner->run_frame();
        benchmark::DoNotOptimize(owner->ram.data());
    }
    const std::uint64_t allocated = bench_allocations::count.load() - before;
    state.counters["times_real_time"] =
        benchmark::Counter(static_cast<double>(cycles) / clock_hz, benchmark::Counter::kIsRate);
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(m37710_firmware_loop)->Unit(benchmark::kMillisecond);
