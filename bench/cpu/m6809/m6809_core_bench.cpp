// Frames per second of m6809_core in the owner's frame loop (write limit 0x4000, every store hooked)
// over a mixed program of loads, stores, ALU, branches, indexed forms, calls and stack traffic.
// The board runs 100,608 cycles per frame, 6,000,000 per second; the target is 20 times that.
#include <benchmark/benchmark.h>

#include <memory>

#include "tests/cpu/m6809/m6809_harness.h"

namespace {

constexpr uint32_t frame_budget = 100'608;
constexpr double cycles_per_second = 6'000'000.0;

std::unique_ptr<m6809_harness> mixed_program() {
  auto h = std::make_unique<m6809_harness>(0x4000);
  h->load(0x8000, {
      0x10, 0xCE, 0x30, 0x00,  // 8000 LDS #$3000
      0xCE, 0x20, 0x00,        // 8004 LDU #$2000
      0x1C, 0xEF,              // 8007 ANDCC #$EF
      0x8E, 0x01, 0x00,        // 8009 loop: LDX #$0100
      0xC6, 0x40,              // 800C LDB #$40
      0xA6, 0x80,              // 800E inner: LDA ,X+
      0x8B, 0x03,              // 8010 ADDA #3
      0x44,                    // 8012 LSRA
      0xA7, 0xC0,              // 8013 STA ,U+
      0x5A,                    // 8015 DECB
      0x26, 0xF6,              // 8016 BNE inner
      0x34, 0x16,              // 8018 PSHS X,B,A
      0xBD, 0x80, 0x40,        // 801A JSR $8040
      0x35, 0x16,              // 801D PULS A,B,X
      0x11, 0x83, 0x24, 0x00,  // 801F CMPU #$2400
      0x25, 0x03,              // 8023 BCS $8028
      0xCE, 0x20, 0x00,        // 8025 LDU #$2000
      0x7E, 0x80, 0x09,        // 8028 JMP loop
  });
  h->load(0x8040, {
      0x96, 0x10,        // 8040 LDA <$10
      0x4C,              // 8042 INCA
      0x97, 0x10,        // 8043 STA <$10
      0xDC, 0x12,        // 8045 LDD <$12
      0xC3, 0x00, 0x01,  // 8047 ADDD #1
      0xDD, 0x12,        // 804A STD <$12
      0x3D,              // 804C MUL
      0x39,              // 804D RTS
  });
  h->load(0x8060, {
      0x0C, 0x20,  // 8060 INC <$20
      0x3B,        // 8062 RTI
  });
  h->set_word(0xFFF8, 0x8060);
  h->set_word(0xFFFE, 0x8000);
  h->reset();
  return h;
}

void m6809_frame(benchmark::State& state) {
  auto h = mixed_program();
  uint64_t cycles = 0;
  for (auto _ : state) {
    h->writes.clear();
    cycles += h->run_frame(frame_budget);
    benchmark::DoNotOptimize(h->cpu.a);
  }
  if (h->cpu.fault != 0) state.SkipWithError("the program faulted");
  // Emulated seconds per real second: 1.0 is the board's own speed.
  state.counters["times_real_time"] =
      benchmark::Counter(static_cast<double>(cycles) / cycles_per_second, benchmark::Counter::kIsRate);
  state.counters["hooked_writes_per_frame"] = static_cast<double>(h->writes.size());
}

}  // namespace

BENCHMARK(m6809_frame)->Unit(benchmark::kMicrosecond);
