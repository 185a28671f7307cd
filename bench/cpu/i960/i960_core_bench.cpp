// The i960 on one core through std::function hooks over flat memory, as the Model 2 board drives it, one
// board frame (26,076,000 / 60 cycles) per iteration. x_board is emulated cycles per second against the
// board's 26,076,000: the ld/st/addo/cmpobne loop should reach 6 or more, the idle "b ." loop 5 or more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/i960/i960_device.h"
#include "tests/cpu/i960/i960_encoder.h"

namespace {

constexpr double board_clock = 26'076'000.0;
constexpr int32_t frame_cycles = 26'076'000 / 60;
constexpr uint32_t ram_mask = 0xFFFFF;

struct flat_machine {
  i80960kb_device cpu;
  std::vector<uint8_t> ram = std::vector<uint8_t>(ram_mask + 1);

  uint32_t word(uint32_t a) const {
    uint32_t v;
    std::memcpy(&v, &ram[a & (ram_mask & ~3u)], 4);
    return v;
  }
  void put(uint32_t a, uint32_t v) { std::memcpy(&ram[a & (ram_mask & ~3u)], &v, 4); }

  explicit flat_machine(const std::vector<uint32_t>& code) {
    cpu.set_memory_hooks([this](uint32_t a) { return ram[a & ram_mask]; },
                         [this](uint32_t a, uint8_t v) { ram[a & ram_mask] = v; },
                         [](uint32_t) { return true; }, [this](uint32_t a) { return word(a); },
                         [this](uint32_t a, uint32_t v) { put(a, v); },
                         [this](uint32_t a, uint16_t v) { std::memcpy(&ram[a & (ram_mask & ~1u)], &v, 2); });
    put(0, 0x100);
    put(4, 0x200);
    put(12, 0x1000);
    put(0x200 + 24, 0x80000);
    for (size_t i = 0; i < code.size(); ++i) put(0x1000 + 4 * static_cast<uint32_t>(i), code[i]);
    cpu.start();
  }
};

void run_frames(benchmark::State& state, const std::vector<uint32_t>& code) {
  flat_machine machine(code);
  machine.cpu.regs[i960_test::g(3)] = 0xFFFFFFFF;  // never reached by the loop counter
  int64_t cycles = 0;
  for (auto _ : state) {
    cycles += machine.cpu.run(frame_cycles);
    benchmark::DoNotOptimize(machine.cpu.regs[i960_test::g(2)]);
  }
  if (machine.cpu.ip < 0x1000 || machine.cpu.ip >= 0x1000 + 4 * code.size())
    state.SkipWithError("the loop left its code");
  state.counters["x_board"] = benchmark::Counter(static_cast<double>(cycles) / board_clock,
                                                 benchmark::Counter::kIsRate);
  state.counters["cycles_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

// ld 0x800,g1; st g1,0x804; addo 1,g2,g2; cmpobne g2,g3,loop (11 cycles a turn).
void i960_load_store_loop(benchmark::State& state) {
  using namespace i960_test;
  run_frames(state, {mema(0x90, g(1), 0x800), mema(0x92, g(1), 0x804), reg(0x590, g(2), 1, g(2), lit1),
                     cobr(0x35, g(2), g(3), -12)});
}
BENCHMARK(i960_load_store_loop)->Unit(benchmark::kMillisecond);

// b . (1 cycle each).
void i960_idle_branch(benchmark::State& state) { run_frames(state, {i960_test::ctrl(0x08, 0)}); }
BENCHMARK(i960_idle_branch)->Unit(benchmark::kMillisecond);

}  // namespace
