// One Model 1 frame of V60 time (278,144 cycles, 34,768 instructions) through a flat byte hook: straight-line
// mov.w with register, displacement and immediate operands (target 10 or more), and a loop of mov, add, cmp,
// a conditional branch and dbr (target 5 or more). x_real_time is emulated seconds per real second at 60
// frames a second, on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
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

}  // namespace
