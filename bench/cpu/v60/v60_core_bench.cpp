// One Model 1 frame of V60 time (278,144 cycles, 34,768 instructions) through a flat byte hook: straight-line
// mov.w with register, displacement and immediate operands (target 10 or more), and a loop of mov, add, cmp,
// a conditional branch and dbr (target 5 or more); a 64 KiB movcu.b against a plain loop of the same hook
// calls; a decimal and float loop (target 5 or more). x_real_time is emulated seconds per real second at
// 60 frames a second, on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "cpu/v60/v60_device.h"

namespace {

constexpr int32_t frame_cycles = 278'144;
constexpr uint32_t frame_instructions = frame_cycles / 8;
constexpr uint32_t ram_mask = 0x3FFFF;

// A started V60 on 256 KiB of flat RAM.
struct flat_ram {
  v60_device cpu;
  std::vector<uint8_t> ram = std::vector<uint8_t>(ram_mask + 1);

  flat_ram() {
    cpu.set_program_handlers([this](uint32_t a) { return ram[a & ram_mask]; },
                             [this](uint32_t a, uint8_t v) { ram[a & ram_mask] = v; });
    cpu.start();
  }
};

// Emulated seconds per real second at 60 frames a second.
void report_frames(benchmark::State& state) {
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                     benchmark::Counter::kIsRate);
  state.counters["instructions"] = frame_instructions;
}

struct flat_machine : flat_ram {
  uint32_t frame_end = 0;  // PC after one frame's instructions

  flat_machine() {
    const std::vector<std::vector<uint8_t>> pattern = {
        {0x2D, 0x62, 0x61},                          // mov.w r1, r2
        {0x2D, 0x24, 0x03, 0x08},                    // mov.w 8[r3], r4
        {0x2D, 0x25, 0xF4, 0x78, 0x56, 0x34, 0x12},  // mov.w #0x12345678, r5
        {0x2D, 0x04, 0x03, 0x10},                    // mov.w r4, 16[r3]
    };
    uint32_t at = 0;
    for (uint32_t i = 0; i < frame_instructions + 4; ++i) {
      if (i == frame_instructions) frame_end = at;
      for (uint8_t b : pattern[i % pattern.size()]) ram[at++] = b;
    }
  }

  void frame() {
    cpu.pc() = 0;
    cpu.registers[3] = 0x3F000;  // data clear of the code
    cpu.run(frame_cycles);
  }
};

void v60_mov_frame(benchmark::State& state) {
  flat_machine machine;
  for (auto _ : state) {
    machine.frame();
    benchmark::DoNotOptimize(machine.cpu.registers[5]);
  }
  if (machine.cpu.pc() != machine.frame_end) state.SkipWithError("the frame did not run every instruction");
  report_frames(state);
}
BENCHMARK(v60_mov_frame)->Unit(benchmark::kMillisecond);

// top: mov.w 8[r3], r4; add.w r4, r5; cmp.w r5, 16[r3]; bgt next; next: dbr r7, top
struct loop_machine : flat_ram {
  loop_machine() {
    const std::vector<uint8_t> loop = {
        0x2D, 0x24, 0x03, 0x08,  // mov.w 8[r3], r4
        0x84, 0x65, 0x64,        // add.w r4, r5
        0xBC, 0x05, 0x03, 0x10,  // cmp.w r5, 16[r3]
        0x6F, 0x02,              // bgt +2
        0xC6, 0xA7, 0xF3, 0xFF,  // dbr r7, -13
    };
    std::copy(loop.begin(), loop.end(), ram.begin());
    ram[0x3F008] = 3;  // the word the loop adds
  }

  void frame() {
    cpu.pc() = 0;
    cpu.registers[3] = 0x3F000;
    cpu.registers[7] = 0xFFFFFFFF;  // never runs out within a frame
    cpu.run(frame_cycles);
  }
};

void v60_alu_loop_frame(benchmark::State& state) {
  loop_machine machine;
  for (auto _ : state) {
    machine.frame();
    benchmark::DoNotOptimize(machine.cpu.registers[5]);
  }
  if (machine.cpu.pc() > 13) state.SkipWithError("the loop left its body");
  report_frames(state);
}
BENCHMARK(v60_alu_loop_frame)->Unit(benchmark::kMillisecond);

// movcu.b of 64 KiB (counts in R5 and R6) against a plain loop making the same 131,072 byte-hook calls;
// ratio_to_plain is the instruction's time over the loop's, both measured in the same iterations
// (target 1.5 or less).
void v60_movcu_64k(benchmark::State& state) {
  constexpr uint32_t bytes = 0x10000, from = 0x10000, to = 0x20000;
  flat_ram machine;
  const std::vector<uint8_t> movcu = {0x58, 0x08, 0x61, 0x85, 0x62, 0x86};  // movcu.b [r1], r5, [r2], r6
  std::copy(movcu.begin(), movcu.end(), machine.ram.begin());
  for (uint32_t i = 0; i < bytes; ++i) machine.ram[from + i] = static_cast<uint8_t>(i * 7);
  using clock = std::chrono::steady_clock;
  clock::duration instruction{}, plain{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    machine.cpu.pc() = 0;
    machine.cpu.registers[1] = from;
    machine.cpu.registers[2] = to;
    machine.cpu.registers[5] = machine.cpu.registers[6] = bytes;
    machine.cpu.run(1);
    const auto t1 = clock::now();
    const memory_space& space = machine.cpu.program;
    for (uint32_t i = 0; i < bytes; ++i) space.write8(to + i, space.read8(from + i));
    const auto t2 = clock::now();
    instruction += t1 - t0;
    plain += t2 - t1;
    benchmark::DoNotOptimize(machine.ram[to + bytes - 1]);
  }
  if (machine.cpu.registers[27] != to + bytes) state.SkipWithError("movcu.b did not run its count");
  state.counters["ratio_to_plain"] =
      static_cast<double>(instruction.count()) / static_cast<double>(std::max<clock::rep>(plain.count(), 1));
}
BENCHMARK(v60_movcu_64k)->Unit(benchmark::kMillisecond);

// top: adddc r2, r1, #0; addf.s r3, r4; mulf.s r5, r4; cvt.sw r4, r6; dbr r7, top (target 5 or more).
struct decimal_float_machine : flat_ram {
  decimal_float_machine() {
    const std::vector<uint8_t> loop = {
        0x59, 0x60, 0x62, 0x61, 0x00,  // adddc r2, r1, #0
        0x5C, 0x78, 0x63, 0x64,        // addf.s r3, r4
        0x5C, 0x7A, 0x65, 0x64,        // mulf.s r5, r4
        0x5F, 0x61, 0x64, 0x66,        // cvt.sw r4, r6
        0xC6, 0xA7, 0xEF, 0xFF,        // dbr r7, -17
    };
    std::copy(loop.begin(), loop.end(), ram.begin());
  }

  void frame() {
    cpu.pc() = 0;
    cpu.registers[1] = 0x12;
    cpu.registers[2] = 0x01;
    cpu.registers[3] = 0x3F800000;  // 1.0
    cpu.registers[4] = 0;
    cpu.registers[5] = 0x3F000000;  // 0.5: the sum stays bounded
    cpu.registers[7] = 0xFFFFFFFF;
    cpu.run(frame_cycles);
  }
};

void v60_decimal_float_frame(benchmark::State& state) {
  decimal_float_machine machine;
  for (auto _ : state) {
    machine.frame();
    benchmark::DoNotOptimize(machine.cpu.registers[6]);
  }
  if (machine.cpu.pc() > 17) state.SkipWithError("the loop left its body");
  report_frames(state);
}
BENCHMARK(v60_decimal_float_frame)->Unit(benchmark::kMillisecond);

}  // namespace
