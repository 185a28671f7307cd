// M37710 speed, run in the slices a System 22 frame gives the sound CPU (273,504 cycles in 64 slices).
// - The firmware-like loop over external RAM behind the owner's hooks, as a multiple of real time for a 16.384 MHz
//   part (target 25); allocations inside execute() are counted: there must be none.
// - An idle core (WIT) with all eight timers underflowing every slice and the A/D converter sweeping in repeat:
//   its cost per slice against the loop's, measured in the same run (target at most 0.05).
// - RLA #0xFFFF and a 65,535-byte MVN: emulated cycles per second against the loop's (target at least 1).
// - The 8-bit loop of the sound firmware (LDA d, ADC #, STA a,X, DEX, BNE) with a CLP/SEP pair every 64
//   iterations: a multiple of real time (target 25), no allocations; the same loop with the pair in every
//   iteration: its cost per emulated cycle against the first's, measured in the same run (target at most 1.1).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/allocation_counter.h"
#include "cpu/m37710/m37710_core.h"

namespace {

constexpr double clock_hz = 16'384'000.0;
constexpr std::int32_t frame_cycles = 273'504;
constexpr int slices_per_frame = 64;

// The mixed loop: loads, adds, logic and stores through a pointer in the direct page.
const std::vector<std::uint8_t> mixed_program = {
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

// Every timer at 400 cycles (register 199, prescaler 2), the A/D sweeping all channels in repeat, then WIT.
const std::vector<std::uint8_t> idle_program = {
    0xA9, 0xC7, 0x00,                                                        // LDA A #199
    0x85, 0x46, 0x85, 0x48, 0x85, 0x4A, 0x85, 0x4C,                          // STA A to the timer registers
    0x85, 0x4E, 0x85, 0x50, 0x85, 0x52, 0x85, 0x54,                          //
    0xA9, 0xD8, 0x00, 0x85, 0x1E,                                            // A/D: start, sweep, repeat, short
    0xA9, 0xFF, 0x00, 0x85, 0x40,                                            // count start: all eight
    0xCB,                                                                    // WIT
};

const std::vector<std::uint8_t> rotate_program = {
    0x89, 0x49, 0xFF, 0xFF,  // RLA #0xFFFF
    0x80, 0xFA,              // BRA back
};

const std::vector<std::uint8_t> move_program = {
    0xA9, 0xFF, 0xFF,  // LDA A #0xFFFF
    0xA2, 0x00, 0x00,  // LDX #0
    0xA0, 0x00, 0x00,  // LDY #0
    0x54, 0x01, 0x02,  // MVN 02 -> 01
    0x80, 0xF2,        // BRA back
};

// The 8-bit loops: X counts 64 down in M1X1; the pair widens A for a moment and narrows it again.
const std::vector<std::uint8_t> byte_loop_program = {
    0xE2, 0x30,        // C000 SEP #0x30
    0xC2, 0x20,        // C002 CLP #0x20
    0xE2, 0x20,        // C004 SEP #0x20
    0xA2, 0x40,        // C006 LDX #64
    0xA5, 0x90,        // C008 LDA 0x90
    0x69, 0x01,        // C00A ADC #1
    0x9D, 0x00, 0x30,  // C00C STA 0x3000,X
    0xCA,              // C00F DEX
    0xD0, 0xF6,        // C010 BNE C008
    0x80, 0xEE,        // C012 BRA C002
};

const std::vector<std::uint8_t> switching_loop_program = {
    0xE2, 0x30,        // C000 SEP #0x30
    0xA2, 0x40,        // C002 LDX #64
    0xC2, 0x20,        // C004 CLP #0x20
    0xE2, 0x20,        // C006 SEP #0x20
    0xA5, 0x90,        // C008 LDA 0x90
    0x69, 0x01,        // C00A ADC #1
    0x9D, 0x00, 0x30,  // C00C STA 0x3000,X
    0xCA,              // C00F DEX
    0xD0, 0xF2,        // C010 BNE C004
    0x80, 0xEE,        // C012 BRA C002
};

struct firmware_owner {
    m37710_core cpu;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0x11);

    explicit firmware_owner(const std::vector<std::uint8_t>& program)
    {
        std::vector<std::uint8_t> rom(m37710_core::rom_size, 0xEA);
        std::copy(program.begin(), program.end(), rom.begin());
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
        for (int channel = 0; channel < 8; ++channel)
            cpu.set_analog_input_hook(channel, [channel] { return static_cast<std::uint16_t>(0x100 * channel); });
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

using seconds = std::chrono::duration<double>;

// The mixed loop's speed in this run: seconds per slice and emulated cycles per second.
struct baseline {
    double seconds_per_slice;
    double cycles_per_second;
};

baseline measure_mixed_loop()
{
    auto owner = std::make_unique<firmware_owner>(mixed_program);
    owner->run_frame();  // warm up
    constexpr int frames = 40;
    std::int64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame)
        cycles += owner->run_frame();
    const double elapsed = seconds(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(owner->ram.data());
    return {elapsed / (frames * slices_per_frame), static_cast<double>(cycles) / elapsed};
}

void run_in_real_time(benchmark::State& state, const std::vector<std::uint8_t>& program)
{
    auto owner = std::make_unique<firmware_owner>(program);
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

void m37710_firmware_loop(benchmark::State& state) { run_in_real_time(state, mixed_program); }

void m37710_byte_loop(benchmark::State& state) { run_in_real_time(state, byte_loop_program); }

// The two loops frame by frame in turn, so a change in the machine's load falls on both alike.
void m37710_byte_loop_switching_widths(benchmark::State& state)
{
    auto plain = std::make_unique<firmware_owner>(byte_loop_program);
    auto switching = std::make_unique<firmware_owner>(switching_loop_program);
    std::int64_t plain_cycles = 0, switching_cycles = 0;
    double plain_seconds = 0, switching_seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        plain_cycles += plain->run_frame();
        const auto t1 = std::chrono::steady_clock::now();
        switching_cycles += switching->run_frame();
        const auto t2 = std::chrono::steady_clock::now();
        plain_seconds += seconds(t1 - t0).count();
        switching_seconds += seconds(t2 - t1).count();
        benchmark::DoNotOptimize(plain->ram.data());
        benchmark::DoNotOptimize(switching->ram.data());
    }
    state.counters["cost_per_cycle_vs_byte_loop"] = (switching_seconds / static_cast<double>(switching_cycles)) /
                                                    (plain_seconds / static_cast<double>(plain_cycles));
}

void m37710_idle_with_peripherals(benchmark::State& state)
{
    const baseline mixed = measure_mixed_loop();
    auto owner = std::make_unique<firmware_owner>(idle_program);
    owner->run_frame();  // the set-up code, then WIT
    std::int64_t frames = 0;
    const std::uint64_t before = bench_allocations::count.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        owner->run_frame();
        ++frames;
    }
    const double elapsed = seconds(std::chrono::steady_clock::now() - start).count();
    const double per_slice = elapsed / static_cast<double>(frames * slices_per_frame);
    state.counters["slice_cost_vs_mixed_loop"] = per_slice / mixed.seconds_per_slice;
    state.counters["allocations_per_frame"] = benchmark::Counter(
        static_cast<double>(bench_allocations::count.load() - before) / static_cast<double>(frames));
}

// Emulated cycles per second of a long-running instruction against the mixed loop's.
void run_against_mixed_loop(benchmark::State& state, const std::vector<std::uint8_t>& program)
{
    const baseline mixed = measure_mixed_loop();
    auto owner = std::make_unique<firmware_owner>(program);
    std::int64_t cycles = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cycles += owner->run_frame();
        benchmark::DoNotOptimize(owner->ram.data());
    }
    const double elapsed = seconds(std::chrono::steady_clock::now() - start).count();
    state.counters["cycles_per_second_vs_mixed_loop"] =
        static_cast<double>(cycles) / elapsed / mixed.cycles_per_second;
}

void m37710_rla_ffff(benchmark::State& state) { run_against_mixed_loop(state, rotate_program); }

void m37710_mvn_64k(benchmark::State& state) { run_against_mixed_loop(state, move_program); }

}  // namespace

BENCHMARK(m37710_firmware_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(m37710_byte_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(m37710_byte_loop_switching_widths)->Unit(benchmark::kMillisecond);
BENCHMARK(m37710_idle_with_peripherals)->Unit(benchmark::kMicrosecond);
BENCHMARK(m37710_rla_ffff)->Unit(benchmark::kMillisecond);
BENCHMARK(m37710_mvn_64k)->Unit(benchmark::kMillisecond);
