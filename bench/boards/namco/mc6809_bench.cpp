// Emulated cycles per second of the System 1 MC6809 interpreter stepping a mixed program (loads, stores,
// ALU, branches, indexed and stack forms) through plain-array callbacks, against the board's need: three
// CPUs at 1,536,000 cycles per second each. The step loop must not allocate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>

#include "bench/allocation_counter.h"
#include "boards/namco/mc6809.h"

namespace {

struct flat_cpu {
    mc6809_state cpu{};
    std::array<uint8_t, 65536> memory{};

    flat_cpu()
    {
        const uint8_t program[] = {
            0x10, 0xCE, 0x7F, 0x00,  // 4000 LDS #$7F00
            0xCE, 0x60, 0x00,        // 4004 LDU #$6000
            0x8E, 0x20, 0x00,        // 4007 outer: LDX #$2000
            0x10, 0x8E, 0x30, 0x00,  // 400A LDY #$3000
            0x86, 0x40,              // 400E LDA #$40
            0x97, 0x10,              // 4010 STA <$10
            0xEC, 0x81,              // 4012 inner: LDD ,X++
            0xE3, 0xA4,              // 4014 ADDD ,Y
            0xED, 0xA1,              // 4016 STD ,Y++
            0xA6, 0x88, 0x10,        // 4018 LDA $10,X
            0x8A, 0x01,              // 401B ORA #$01
            0x84, 0x7F,              // 401D ANDA #$7F
            0x44,                    // 401F LSRA
            0xA7, 0xC2,              // 4020 STA ,-U
            0x36, 0x06,              // 4022 PSHU A,B
            0x37, 0x06,              // 4024 PULU A,B
            0x33, 0x41,              // 4026 LEAU 1,U
            0x8D, 0x0A,              // 4028 BSR 4034
            0x0A, 0x10,              // 402A DEC <$10
            0x26, 0xE4,              // 402C BNE 4012
            0x7E, 0x40, 0x07,        // 402E JMP 4007
            0x12, 0x12, 0x12,        // 4031
            0x1F, 0x89,              // 4034 TFR A,B
            0x5C,                    // 4036 INCB
            0x58,                    // 4037 ASLB
            0x1E, 0x89,              // 4038 EXG A,B
            0x81, 0x80,              // 403A CMPA #$80
            0x25, 0x01,              // 403C BLO 403F
            0x4F,                    // 403E CLRA
            0x39,                    // 403F RTS
        };
        std::copy(std::begin(program), std::end(program), memory.begin() + 0x4000);
        memory[0xFFFE] = 0x40;
        memory[0xFFFF] = 0x00;
        cpu.context = this;
        cpu.read_byte = [](mc6809_state* s, uint16_t a, uint8_t) { return static_cast<flat_cpu*>(s->context)->memory[a]; };
        cpu.write_byte = [](mc6809_state* s, uint16_t a, uint8_t v) { static_cast<flat_cpu*>(s->context)->memory[a] = v; };
        mc6809_reset(&cpu);
    }
};

constexpr uint32_t cycles_per_iteration = 1'000'000;
constexpr double board_cycles_per_second = 3 * 1'536'000.0;

void mc6809_mixed_program(benchmark::State& state)
{
    auto owner = std::make_unique<flat_cpu>();
    mc6809_state& cpu = owner->cpu;
    const uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        const uint32_t target = cpu.cycles + cycles_per_iteration;
        while (static_cast<int32_t>(target - cpu.cycles) > 0) {
            if (mc6809_step(&cpu) != 0) {
                state.SkipWithError("the program faulted");
                return;
            }
        }
        benchmark::DoNotOptimize(cpu.d);
    }
    const uint64_t allocated = bench_allocations::count.load() - allocated_before;  // before the counters allocate
    const double cycles = static_cast<double>(state.iterations()) * cycles_per_iteration;
    state.counters["cycles_per_second"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
    state.counters["x_three_system1_cpus"] = benchmark::Counter(cycles / board_cycles_per_second, benchmark::Counter::kIsRate);
    if (allocated != 0)
        state.SkipWithError("the step loop allocated");
}

}  // namespace

BENCHMARK(mc6809_mixed_program)->Unit(benchmark::kMillisecond);
