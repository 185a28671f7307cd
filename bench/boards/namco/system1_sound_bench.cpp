// The System 1 MCU and the board's YM2151 against real time: the HD63701 stepping a firmware-like loop
// (loads and stores through the callbacks, ALU, branches, timer reads) against the board's 101,376 MCU
// cycles per 1/60 s, and one 800-sample block of the chip under its lock against 1/60 s. Neither may
// allocate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>

#include "bench/allocation_counter.h"
#include "boards/namco/hd63701.h"
#include "boards/namco/system1_ym.h"

namespace {

struct mcu_rig {
    hd63701_core core{};
    std::array<uint8_t, 65536> memory{};

    mcu_rig()
    {
        const uint8_t program[] = {
            0x8E, 0x01, 0xFF,  // F000 LDS #$01FF
            0xCE, 0x10, 0x00,  // F003 loop: LDX #$1000
            0xC6, 0x40,        // F006 LDAB #$40
            0xA6, 0x00,        // F008 inner: LDAA 0,X
            0x8B, 0x03,        // F00A ADDA #3
            0x84, 0x7F,        // F00C ANDA #$7F
            0xA7, 0x80,        // F00E STAA $80,X
            0x96, 0x09,        // F010 LDAA $09 (counter high)
            0x9B, 0x0A,        // F012 ADDA $0A
            0x36,              // F014 PSHA
            0x32,              // F015 PULA
            0x08,              // F016 INX
            0x5A,              // F017 DECB
            0x26, 0xEE,        // F018 BNE inner
            0x7E, 0xF0, 0x03,  // F01A JMP loop
        };
        std::copy(std::begin(program), std::end(program), memory.begin() + 0xF000);
        memory[0xFFFE] = 0xF0;
        memory[0xFFFF] = 0x00;
        core.read = [](hd63701_core* c, uint16_t a) { return reinterpret_cast<mcu_rig*>(c)->memory[a]; };
        core.write = [](hd63701_core* c, uint16_t a, uint8_t v) { reinterpret_cast<mcu_rig*>(c)->memory[a] = v; };
        hd63701_reset(&core);
    }
};

constexpr uint32_t board_cycles_per_frame = 101'376;

void hd63701_firmware_loop(benchmark::State& state)
{
    auto rig = std::make_unique<mcu_rig>();
    hd63701_core& core = rig->core;
    const uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        const uint32_t target = core.cycles + board_cycles_per_frame;
        while (static_cast<int32_t>(target - core.cycles) > 0) {
            if (hd63701_step(&core) != 0) {
                state.SkipWithError("the program halted");
                return;
            }
        }
        benchmark::DoNotOptimize(core.a);
    }
    const uint64_t allocated = bench_allocations::count.load() - allocated_before;
    const double frames = static_cast<double>(state.iterations());
    state.counters["x_real_time"] = benchmark::Counter(frames / 60.0, benchmark::Counter::kIsRate);
    if (allocated != 0)
        state.SkipWithError("the step loop allocated");
}

void system1_ym_block(benchmark::State& state)
{
    system1_ym_reset();
    const auto write = [](uint8_t reg, uint8_t value) {
        system1_ym_write_address(reg);
        system1_ym_write_data(value);
    };
    for (uint8_t channel = 0; channel < 8; ++channel) {
        write(static_cast<uint8_t>(0x20 + channel), 0xC4);
        write(static_cast<uint8_t>(0x28 + channel), static_cast<uint8_t>(0x30 + channel * 4));
        for (uint8_t op : {0x00, 0x08, 0x10, 0x18}) {
            write(static_cast<uint8_t>(0x40 + op + channel), 0x01);
            write(static_cast<uint8_t>(0x60 + op + channel), 0x10);
            write(static_cast<uint8_t>(0x80 + op + channel), 0x1F);
            write(static_cast<uint8_t>(0xE0 + op + channel), 0x0F);
        }
        write(0x08, static_cast<uint8_t>(0x78 | channel));
    }
    std::array<int16_t, 800> block{};
    const uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        system1_ym_render(block.data(), static_cast<int>(block.size()), 75);
        benchmark::DoNotOptimize(block.data());
    }
    const uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                       benchmark::Counter::kIsRate);
    if (allocated != 0)
        state.SkipWithError("rendering allocated");
}

}  // namespace

BENCHMARK(hd63701_firmware_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(system1_ym_block)->Unit(benchmark::kMicrosecond);
