// Machine cycles per second of the i8751 over a mixed loop (MOVX, indirect RAM, bit operations, port writes)
// with timer 1 clocking the serial port in mode 1, run in the board's 133-cycle budgets. A real i8751 at
// 8 MHz is 666,667 machine cycles/s; the target is 50 times that.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "cpu/mcs51/mcs51.h"

namespace {

constexpr double real_cycles_per_second = 8e6 / 12;
constexpr int board_budget = 133;

struct bench_board {
  i8751_cpu cpu;
  std::array<uint8_t, 256> xram{};
  uint8_t port1 = 0;

  bench_board() {
    const uint8_t program[] = {
        0x75, 0x89, 0x20,  // 0000 MOV TMOD,#20h
        0x75, 0x8D, 0xFD,  // 0003 MOV TH1,#0FDh
        0xD2, 0x8E,        // 0006 SETB TR1
        0x75, 0x98, 0x50,  // 0008 MOV SCON,#50h
        0x75, 0x99, 0x55,  // 000B MOV SBUF,#55h
        0x90, 0x00, 0x00,  // 000E MOV DPTR,#0
        0x78, 0x30,        // 0011 loop: MOV R0,#30h
        0x79, 0x10,        // 0013 MOV R1,#10h
        0xE0,              // 0015 inner: MOVX A,@DPTR
        0x26,              // 0016 ADD A,@R0
        0xF6,              // 0017 MOV @R0,A
        0xF0,              // 0018 MOVX @DPTR,A
        0xA3,              // 0019 INC DPTR
        0x08,              // 001A INC R0
        0xB2, 0x90,        // 001B CPL P1.0
        0xA2, 0xE0,        // 001D MOV C,ACC.0
        0x92, 0x00,        // 001F MOV 20h.0,C
        0xD9, 0xF2,        // 0021 DJNZ R1,inner
        0x30, 0x99, 0x04,  // 0023 JNB TI,skip
        0xC2, 0x99,        // 0026 CLR TI
        0xF5, 0x99,        // 0028 MOV SBUF,A
        0x80, 0xE5,        // 002A skip: SJMP loop
    };
    std::copy(std::begin(program), std::end(program), cpu.program_rom);
    cpu.external_data_read = [this](uint32_t address) { return xram[address & 0xFF]; };
    cpu.external_data_write = [this](uint32_t address, uint8_t value) { xram[address & 0xFF] = value; };
    cpu.port_read[1] = [this] { return port1; };
    cpu.port_write[1] = [this](uint8_t value) { port1 = value; };
    cpu.reset();
  }
};

void mcs51_board_budgets(benchmark::State& state) {
  bench_board board;
  constexpr int runs_per_iteration = 1000;
  int64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs_per_iteration; ++i) {
      board.cpu.run(board_budget);
      cycles += board_budget - board.cpu.cycles_left;
    }
    benchmark::DoNotOptimize(board.cpu.pc);
  }
  state.counters["machine_cycles_per_second"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["times_real_i8751"] =
      benchmark::Counter(static_cast<double>(cycles) / real_cycles_per_second, benchmark::Counter::kIsRate);
  if (!(board.cpu.sfr[mcs51_cpu_device::SCON] & mcs51_cpu_device::TI) && board.cpu.tx_state == 0)
    state.SkipWithError("the serial port never transmitted");
}

}  // namespace

BENCHMARK(mcs51_board_budgets)->Unit(benchmark::kMillisecond);
