// Ticks per second of z80_core with a flat-RAM owner over a mixed instruction stream, alone and as
// three cores on three threads. A real Z80 at 4 MHz is 4 M ticks/s; the target is 20 times that.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "cpu/z80/z80_core.h"

namespace {

struct flat_owner {
  z80_core cpu{};
  uint64_t pins = 0;
  std::array<uint8_t, 65536> ram{};
  long countdown = 0;
  uint8_t last_out = 0;

  flat_owner() {
    const uint8_t program[] = {
        0x31, 0x00, 0xF0,        // 0000 LD SP,0xF000
        0xED, 0x56,              // 0003 IM 1
        0xFB,                    // 0005 EI
        0x21, 0x00, 0x80,        // 0006 LD HL,0x8000
        0x11, 0x00, 0x90,        // 0009 LD DE,0x9000
        0x06, 0x10,              // 000C LD B,0x10
        0x7E,                    // 000E loop: LD A,(HL)
        0x80,                    // 000F ADD A,B
        0x12,                    // 0010 LD (DE),A
        0x23,                    // 0011 INC HL
        0x13,                    // 0012 INC DE
        0xAE,                    // 0013 XOR (HL)
        0xCD, 0x50, 0x00,        // 0014 CALL 0x0050
        0xDD, 0x21, 0x00, 0x81,  // 0017 LD IX,0x8100
        0xDD, 0x34, 0x03,        // 001B INC (IX+3)
        0xDD, 0xCB, 0x02, 0x4E,  // 001E BIT 1,(IX+2)
        0xC5,                    // 0022 PUSH BC
        0x01, 0x08, 0x00,        // 0023 LD BC,8
        0xED, 0xB0,              // 0026 LDIR
        0xC1,                    // 0028 POP BC
        0x10, 0xE3,              // 0029 DJNZ 0x000E
        0xC3, 0x06, 0x00,        // 002B JP 0x0006
    };
    const uint8_t handler[] = {0xF5, 0xF1, 0xFB, 0xED, 0x4D};  // 0038 PUSH AF; POP AF; EI; RETI
    const uint8_t subroutine[] = {
        0xCB, 0x01,  // 0050 RLC C
        0x08,        // 0052 EX AF,AF'
        0xD3, 0x10,  // 0053 OUT (0x10),A
        0xDB, 0x11,  // 0055 IN A,(0x11)
        0x08,        // 0057 EX AF,AF'
        0xC9,        // 0058 RET
    };
    std::copy(std::begin(program), std::end(program), ram.begin());
    std::copy(std::begin(handler), std::end(handler), ram.begin() + 0x38);
    std::copy(std::begin(subroutine), std::end(subroutine), ram.begin() + 0x50);
    pins = z80_core::init(cpu);
  }

  void run(long ticks) {
    for (long i = 0; i < ticks; ++i) {
      if (--countdown <= 0) {  // a frame interrupt every 70,000 ticks, held until acknowledged
        pins |= z80_int;
        countdown = 70000;
      }
      pins = z80_core::tick(cpu, pins);
      const uint16_t address = z80_get_address(pins);
      if (pins & z80_mreq) {
        if (pins & z80_rd) pins = z80_set_data(pins, ram[address]);
        else if (pins & z80_wr) ram[address] = z80_get_data(pins);
      } else if (pins & z80_iorq) {
        if (pins & z80_m1) pins = z80_set_data(pins & ~z80_int, 0xFF);
        else if (pins & z80_rd) pins = z80_set_data(pins, 0x5A);
        else if (pins & z80_wr) last_out = z80_get_data(pins);
      }
    }
  }
};

constexpr long ticks_per_iteration = 1'000'000;

void z80_tick(benchmark::State& state) {
  auto owner = std::make_unique<flat_owner>();
  for (auto _ : state) {
    owner->run(ticks_per_iteration);
    benchmark::DoNotOptimize(owner->cpu.af);
  }
  state.counters["ticks_per_second_per_core"] = benchmark::Counter(
      static_cast<double>(state.iterations() * ticks_per_iteration),
      benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

}  // namespace

BENCHMARK(z80_tick)->Unit(benchmark::kMillisecond);
BENCHMARK(z80_tick)->Unit(benchmark::kMillisecond)->Threads(3)->UseRealTime();
