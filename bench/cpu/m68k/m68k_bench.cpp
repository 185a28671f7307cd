// Interpreter speed in the slices the boards use, and the one-time table build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <vector>

#include "cpu/m68k/m68k_internal.h"

namespace {

class flat_ram final : public m68k_memory {
public:
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(1u << 24);
    std::uint32_t read8(std::uint32_t a) override { return ram[a & 0xFFFFFF]; }
    std::uint32_t read16(std::uint32_t a) override {
        a &= 0xFFFFFF;
        return ram[a] << 8 | ram[(a + 1) & 0xFFFFFF];
    }
    std::uint32_t read32(std::uint32_t a) override { return read16(a) << 16 | read16(a + 2); }
    void write8(std::uint32_t a, std::uint32_t v) override { ram[a & 0xFFFFFF] = static_cast<std::uint8_t>(v); }
    void write16(std::uint32_t a, std::uint32_t v) override {
        write8(a, v >> 8);
        write8(a + 1, v);
    }
    void write32(std::uint32_t a, std::uint32_t v) override {
        write16(a, v >> 16);
        write16(a + 2, v);
    }
};

constexpr std::uint32_t code_start = 0x10000;

// A straight run of MOVE, LEA and LINK forms (no branches are needed: each slice restarts it).
void load_mix(flat_ram& mem) {
    const std::uint16_t block[] = {
        0x2200,               // MOVE.L D0,D1
        0x3410,               // MOVE.W (A0),D2
        0x22C3,               // MOVE.L D3,(A1)+
        0x47EA, 0x0010,       // LEA (16,A2),A3
        0x282C, 0x0008,       // MOVE.L (8,A4),D4
        0x4E56, 0xFFF8,       // LINK A6,#-8
        0x1A3C, 0x0042,       // MOVE.B #$42,D5
        0x3C30, 0x1000,       // MOVE.W (0,A0,D1.W),D6
        0x2F00,               // MOVE.L D0,-(A7)
        0x2E1F,               // MOVE.L (A7)+,D7
    };
    std::uint32_t a = code_start;
    while (a < 0x800000) {
        for (std::uint16_t w : block) {
            mem.ram[a] = static_cast<std::uint8_t>(w >> 8);
            mem.ram[a + 1] = static_cast<std::uint8_t>(w);
            a += 2;
        }
    }
}

void restart() {
    m68k_core_set_reg(16, code_start);
    m68k_core_set_reg(8, 0x900000);
    m68k_core_set_reg(9, 0xA00000);
    m68k_core_set_reg(10, 0xB00000);
    m68k_core_set_reg(12, 0xB00100);
    m68k_core_set_reg(15, 0xF00000);
    m68k_core_set_reg(1, 0);
}

void prepare(flat_ram& mem, std::uint32_t model) {
    m68k_core_init();
    m68k_core_set_cpu_type(model);
    m68k_memory::make_current(&mem);
    load_mix(mem);
    m68k_core_set_reg(17, 0x2700);
    restart();
}

// Emulated seconds per real second, and a check that the mix stayed in its code.
void finish(benchmark::State& state, std::int64_t cycles, double clock_hz) {
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(cycles) / clock_hz, benchmark::Counter::kIsRate);
    if (m68k_core_get_reg(nullptr, 16) < code_start) state.SkipWithError("the mix left its code");
    m68k_memory::make_current(nullptr);
}

// One System 22 frame of the 68020 at 24.576 MHz.
void bm_68020_frame(benchmark::State& state) {
    flat_ram mem;
    prepare(mem, M68020);
    const std::int32_t frame = 410256;
    std::int64_t cycles = 0;
    for (auto _ : state) {
        restart();
        cycles += m68k_core_execute(frame);
    }
    finish(state, cycles, 24.576e6);
}
BENCHMARK(bm_68020_frame)->Unit(benchmark::kMillisecond);

// One Model 1 sound block of the 68000 at 10 MHz, in 64-cycle calls.
void bm_68000_sound_block(benchmark::State& state) {
    flat_ram mem;
    prepare(mem, M68000);
    const std::int32_t block = 173840;
    std::int64_t cycles = 0;
    for (auto _ : state) {
        restart();
        std::int32_t done = 0;
        while (done < block) {
            const std::int32_t ran = m68k_core_execute(std::min(64, block - done));
            if (ran <= 0) break;
            done += ran;
        }
        cycles += done;
    }
    finish(state, cycles, 10e6);
}
BENCHMARK(bm_68000_sound_block)->Unit(benchmark::kMillisecond);

// A four-instruction loop closed by DBF D0, restarted with a full counter for every slice.
void load_loop(flat_ram& mem, std::uint32_t model, std::initializer_list<std::uint16_t> loop) {
    prepare(mem, model);
    std::uint32_t a = code_start;
    for (std::uint16_t w : loop) {
        mem.ram[a] = static_cast<std::uint8_t>(w >> 8);
        mem.ram[a + 1] = static_cast<std::uint8_t>(w);
        a += 2;
    }
}

void restart_loop() {
    restart();
    m68k_core_set_reg(0, 0xFFFF);
    m68k_core_set_reg(3, 7);
    m68k_core_set_reg(4, 0x12345);
}

// ADD.L (d16,An),Dn / CMP.L / AND.L / DBF on the 68020, one System 22 frame per slice.
void bm_68020_alu_loop(benchmark::State& state) {
    flat_ram mem;
    load_loop(mem, M68020, {0xD2A8, 0x0010, 0xB481, 0xC883, 0x51C8, 0xFFF8});
    std::int64_t cycles = 0;
    for (auto _ : state) {
        restart_loop();
        cycles += m68k_core_execute(410256);
    }
    finish(state, cycles, 24.576e6);
}
BENCHMARK(bm_68020_alu_loop)->Unit(benchmark::kMillisecond);

// MULS.W / DIVU.W / ABCD / DBF on the 68000 in the sound CPUs' 64-cycle calls.
void bm_68000_muldiv_loop(benchmark::State& state) {
    flat_ram mem;
    load_loop(mem, M68000, {0xC5C1, 0x88C3, 0xCD05, 0x51C8, 0xFFF8});
    const std::int32_t block = 173840;
    std::int64_t cycles = 0;
    for (auto _ : state) {
        restart_loop();
        m68k_core_set_reg(1, 0x5555);
        std::int32_t done = 0;
        while (done < block) done += m68k_core_execute(std::min(64, block - done));
        cycles += done;
    }
    finish(state, cycles, 10e6);
}
BENCHMARK(bm_68000_muldiv_loop)->Unit(benchmark::kMillisecond);

// LSL, ASR, ROL, ROXR and LSR with register and immediate counts, closed by DBF, on the 68020.
void bm_68020_shift_loop(benchmark::State& state) {
    flat_ram mem;
    load_loop(mem, M68020, {0xE789, 0xE662, 0xE7BC, 0xE255, 0xE2AE, 0x51C8, 0xFFF4});
    std::int64_t cycles = 0;
    for (auto _ : state) {
        restart_loop();
        cycles += m68k_core_execute(410256);
    }
    finish(state, cycles, 24.576e6);
}
BENCHMARK(bm_68020_shift_loop)->Unit(benchmark::kMillisecond);

// JSR to a routine that saves and restores four registers with MOVEM and returns, on the 68020.
void bm_68020_call_loop(benchmark::State& state) {
    flat_ram mem;
    load_loop(mem, M68020, {0x4EBA, 0x0008, 0x51C8, 0xFFFA, 0x4E71, 0x48E7, 0x7800, 0x4CDF, 0x001E, 0x4E75});
    std::int64_t cycles = 0;
    for (auto _ : state) {
        restart_loop();
        cycles += m68k_core_execute(410256);
    }
    finish(state, cycles, 24.576e6);
}
BENCHMARK(bm_68020_call_loop)->Unit(benchmark::kMillisecond);

void fill_words(flat_ram& mem, std::uint32_t from, std::uint32_t to, std::initializer_list<std::uint16_t> words) {
    for (std::uint32_t a = from; a + 2 * words.size() <= to;)
        for (std::uint16_t w : words) {
            mem.ram[a] = static_cast<std::uint8_t>(w >> 8);
            mem.ram[a + 1] = static_cast<std::uint8_t>(w);
            a += 2;
        }
}

// Host nanoseconds per instruction of a straight run from `start`, one 68020 frame's worth.
double ns_per_instruction(std::uint32_t start, std::uint32_t instruction_bytes) {
    restart();
    m68k_core_set_reg(16, start);
    const auto t0 = std::chrono::steady_clock::now();
    m68k_core_execute(410256);
    const auto t1 = std::chrono::steady_clock::now();
    const double instructions = static_cast<double>(m68k_core_get_reg(nullptr, 16) - start) / instruction_bytes;
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / instructions;
}

// BFEXTU (A0){3:12},D1 against MOVE.L (A0),(A1), timed in the same run; the ratio is the figure.
void bm_68020_bitfield_against_move(benchmark::State& state) {
    flat_ram mem;
    prepare(mem, M68020);
    std::fill(mem.ram.begin(), mem.ram.end(), std::uint8_t{0});
    fill_words(mem, 0x100000, 0x400000, {0xE9D0, 0x10CC});
    fill_words(mem, 0x400000, 0x700000, {0x2290});
    double bitfield = 0, move = 0;
    for (auto _ : state) {
        bitfield += ns_per_instruction(0x100000, 4);
        move += ns_per_instruction(0x400000, 2);
    }
    state.counters["bitfield_ns"] = bitfield / static_cast<double>(state.iterations());
    state.counters["move_ns"] = move / static_cast<double>(state.iterations());
    state.counters["ratio"] = bitfield / move;
    m68k_memory::make_current(nullptr);
}
BENCHMARK(bm_68020_bitfield_against_move)->Unit(benchmark::kMillisecond);

// The ALU loop on a 68030 with translation off and on (one identity page of table A).
void bm_68030_translation_slowdown(benchmark::State& state) {
    flat_ram mem;
    load_loop(mem, M68030, {0xD2A8, 0x0010, 0xB481, 0xC883, 0x51C8, 0xFFF8});
    mem.ram[0xC00003] = 0x01;  // table A entry 0: a page at 0
    m68k_cpu.mmu_crp_limit = 2;
    m68k_cpu.mmu_crp_aptr = 0xC00000;
    m68k_cpu.mmu_tc = 0x80008000;
    double off = 0, on = 0;
    std::int64_t cycles = 0;
    for (auto _ : state) {
        for (std::uint32_t enabled : {0u, 1u}) {
            m68k_cpu.pmmu_enabled = enabled;
            restart_loop();
            const auto t0 = std::chrono::steady_clock::now();
            cycles += m68k_core_execute(410256);
            const auto t1 = std::chrono::steady_clock::now();
            (enabled ? on : off) += std::chrono::duration<double>(t1 - t0).count();
        }
    }
    m68k_cpu.pmmu_enabled = 0;
    state.counters["slowdown"] = on / off;
    finish(state, cycles, 2 * 24.576e6);
}
BENCHMARK(bm_68030_translation_slowdown)->Unit(benchmark::kMillisecond);

// What m68k_core_init costs on its first call.
void bm_build_opcode_table(benchmark::State& state) {
    for (auto _ : state) m68k_core_build_opcode_table();
}
BENCHMARK(bm_build_opcode_table)->Unit(benchmark::kMillisecond);

}  // namespace
