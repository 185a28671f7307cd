// Kestrel's throughput against the 680x0 interpreter on one mixed 68000 program, both in the System 16B
// board's 4,000-cycle slices and alternated in the same run; and Kestrel alone on an ADD/SUB/Bcc loop with
// nothing armed in its flags, the dispatch ceiling.
#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/cpu/kestrel/kestrel_bench_bus.h"
#include "cpu/kestrel/m68000_cpu.h"
#include "cpu/m68k/m68k_core.h"

namespace {

constexpr std::uint32_t code = 0x1000;
constexpr std::uint32_t park = 0x1F00;  // illegal-instruction handler: a branch to itself
constexpr std::uint32_t source = 0x2000;
constexpr std::uint32_t output = 0x3000;
constexpr std::uint32_t output_size = 64;
constexpr std::uint32_t stack = 0x8000;
constexpr int passes = 20000;
constexpr int slice = 4000;
constexpr double clock_hz = 10e6;

// One pass: block moves and word stores into the output, add/subtract/compare with a branch, AND/OR
// immediates, shifts and a rotate, a bit test, a multiply, and a call that saves and restores four
// registers; DBF runs it 20,000 times and STOP #$2700 ends the program.
const std::vector<std::uint16_t>& program() {
  static const std::vector<std::uint16_t> words = {
      0x3E3C, passes - 1,  // MOVE.W #19999,D7
      0x7000, 0x7200, 0x7400, 0x7600, 0x7800, 0x7A00, 0x7C01,  // MOVEQ #0,D0-D5; MOVEQ #1,D6
      0x45F9, 0x0000, output,  // LEA output,A2
      // pass (code + 24):
      0x41F9, 0x0000, source,  // LEA source,A0
      0x224A,                  // MOVEA.L A2,A1
      0x22D8, 0x22D8,          // MOVE.L (A0)+,(A1)+ twice
      0x32C0, 0x32C1,          // MOVE.W D0,(A1)+; MOVE.W D1,(A1)+
      0xD087,                  // ADD.L D7,D0
      0x5681,                  // ADDQ.L #3,D1
      0x0442, 0x0101,          // SUBI.W #$0101,D2
      0xB041, 0x6402,          // CMP.W D1,D0; BCC.S +2
      0x5243,                  // ADDQ.W #1,D3
      0x0044, 0x1234,          // ORI.W #$1234,D4
      0xD880,                  // ADD.L D0,D4
      0x0284, 0x00FF, 0x0FFF,  // ANDI.L #$00FF0FFF,D4
      0xE78C,                  // LSL.L #3,D4
      0xEA5E,                  // ROR.W #5,D6
      0x0800, 0x0003, 0x6702,  // BTST #3,D0; BEQ.S +2
      0x5245,                  // ADDQ.W #1,D5
      0xCCC1,                  // MULU.W D1,D6
      0x32C4, 0x22C6,          // MOVE.W D4,(A1)+; MOVE.L D6,(A1)+
      0x610A,                  // BSR.S sub
      0x51CF, 0xFFC0,          // DBF D7,pass
      0x4E72, 0x2700,          // STOP #$2700
      0x4E71,                  // NOP, never reached
      // sub:
      0x48E7, 0xF000,  // MOVEM.L D0-D3,-(A7)
      0xD081,          // ADD.L D1,D0
      0x22C0,          // MOVE.L D0,(A1)+
      0x4CDF, 0x000F,  // MOVEM.L (A7)+,D0-D3
      0x4E75,          // RTS
  };
  return words;
}

constexpr std::uint32_t stop_end = code + 94;  // the NOP after STOP #$2700

template <class Poke>
void load(Poke poke) {
  const auto put_long = [&](std::uint32_t a, std::uint32_t v) {
    poke(a, static_cast<std::uint16_t>(v >> 16));
    poke(a + 2, static_cast<std::uint16_t>(v));
  };
  put_long(0, stack);
  put_long(4, code);
  put_long(4 * 4, park);  // a stray illegal instruction parks the core instead of running on
  poke(park, 0x60FE);
  std::uint32_t a = code;
  for (std::uint16_t w : program()) poke(a, w), a += 2;
  for (std::uint32_t i = 0; i < 8; i += 2) poke(source + i, static_cast<std::uint16_t>(0x1357 * (i + 1)));
  for (std::uint32_t i = 0; i < output_size; i += 2) poke(output + i, 0);
}

using kestrel_ram = kestrel_bench::flat_bus;

class m68k_ram final : public m68k_memory {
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
  void poke(std::uint32_t a, std::uint16_t v) { write16(a, v); }
};

struct outcome {
  std::array<std::uint32_t, 8> d{};
  std::array<std::uint8_t, output_size> out{};
  std::int64_t cycles = 0;
  double seconds = 0;
  bool stopped = false;
};

// The thread's own CPU time: on a shared machine wall time mostly measures the other processes.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs one core in slices until its PC shows it has stopped (or parked); gives up far past the expected time.
template <class Slice, class Pc>
void run_to_stop(outcome& o, Slice run_slice, Pc pc) {
  constexpr std::int64_t limit = std::int64_t{passes} * 2000;
  const double t0 = thread_seconds();
  while (o.cycles < limit) {
    o.cycles += run_slice();
    const std::uint32_t at = pc();
    if (at == stop_end || at == park) {
      o.stopped = true;
      break;
    }
  }
  o.seconds = thread_seconds() - t0;
}

outcome run_kestrel(m68000_cpu& cpu, kestrel_ram& bus) {
  load([&](std::uint32_t a, std::uint16_t v) { bus.write16(a, v); });
  cpu.reset();
  outcome o;
  run_to_stop(o, [&] { return cpu.execute(slice); }, [&] { return cpu.pc(); });
  for (int n = 0; n < 8; ++n) o.d[n] = cpu.data_register(n);
  for (std::uint32_t i = 0; i < output_size; ++i) o.out[i] = bus.ram[output + i];
  return o;
}

outcome run_m68k(m68k_ram& mem) {
  load([&](std::uint32_t a, std::uint16_t v) { mem.poke(a, v); });
  m68k_memory::make_current(&mem);
  m68k_core_pulse_reset();
  outcome o;
  run_to_stop(o, [] { return m68k_core_execute(slice); }, [] { return m68k_core_get_reg(nullptr, 16); });
  for (int n = 0; n < 8; ++n) o.d[n] = m68k_core_get_reg(nullptr, n);
  for (std::uint32_t i = 0; i < output_size; ++i) o.out[i] = mem.ram[output + i];
  m68k_memory::make_current(nullptr);
  return o;
}

std::string differences(const outcome& k, const outcome& m) {
  std::string why;
  if (!k.stopped) why += " Kestrel did not stop;";
  if (!m.stopped) why += " the interpreter did not stop;";
  for (int n = 0; n < 8; ++n)
    if (k.d[n] != m.d[n]) why += " D" + std::to_string(n) + " differs;";
  if (k.out != m.out) why += " the output buffers differ;";
  return why;
}

void bm_mix_kestrel_vs_m68k(benchmark::State& state) {
  m68k_core_init();
  m68k_core_set_cpu_type(M68000);
  kestrel_ram kestrel_bus;
  m68000_cpu kestrel(kestrel_bus);
  m68k_ram m68k_mem;
  double kestrel_seconds = 0, m68k_seconds = 0;
  std::int64_t kestrel_cycles = 0, m68k_cycles = 0;
  for (auto _ : state) {
    const outcome k = run_kestrel(kestrel, kestrel_bus);
    const outcome m = run_m68k(m68k_mem);
    if (const std::string why = differences(k, m); !why.empty()) {
      state.SkipWithError(("the cores disagree:" + why).c_str());
      return;
    }
    kestrel_seconds += k.seconds;
    m68k_seconds += m.seconds;
    kestrel_cycles += k.cycles;
    m68k_cycles += m.cycles;
  }
  state.counters["kestrel_x_realtime"] = static_cast<double>(kestrel_cycles) / clock_hz / kestrel_seconds;
  state.counters["m68k_x_realtime"] = static_cast<double>(m68k_cycles) / clock_hz / m68k_seconds;
  // Passes per second: both ran the same passes per iteration.
  state.counters["ratio"] = m68k_seconds / kestrel_seconds;
}
BENCHMARK(bm_mix_kestrel_vs_m68k)->Unit(benchmark::kMillisecond);

// ADD.L D1,D0 / SUB.L D1,D2 / BNE.S back, with no interrupt check, trace or debugger flag armed.
void bm_kestrel_dispatch_ceiling(benchmark::State& state) {
  kestrel_ram bus;
  const auto put = [&](std::uint32_t a, std::uint16_t v) { bus.write16(a, v); };
  put(0, 0), put(2, stack), put(4, 0), put(6, code);
  std::uint32_t a = code;
  for (std::uint16_t w : {0xD081, 0x9481, 0x66FA}) put(a, w), a += 2;
  m68000_cpu::core core(bus);
  core.reset();
  core.reg.d(1) = 1;
  core.reg.d(2) = 0xFFFFFFFF;
  core.flags = 0;
  std::int64_t cycles = 0;
  for (auto _ : state) {
    const std::int64_t before = core.clock;
    for (int i = 0; i < 250; ++i) core.executeCycles(slice);
    cycles += core.clock - before;
  }
  state.counters["kestrel_x_realtime"] =
      benchmark::Counter(static_cast<double>(cycles) / clock_hz, benchmark::Counter::kIsRate);
  state.counters["flags"] = core.flags;
}
BENCHMARK(bm_kestrel_dispatch_ceiling)->Unit(benchmark::kMillisecond);

}  // namespace
