// Cost of the watchpoint test on the memory path: a word readM plus a prefetch through m68000_cpu::core on a
// flat bus, unguarded and with one watchpoint armed that never matches. "watched/unguarded" is the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/cpu/kestrel/kestrel_bench_bus.h"
#include "cpu/kestrel/access.h"
#include "cpu/kestrel/m68000_cpu.h"

namespace {

using kestrel::AddressSpace;
using kestrel::Core;
using kestrel::Size;

using kestrel_bench::flat_bus;

struct rig {
  flat_bus bus;
  m68000_cpu::core core{bus};
  explicit rig(bool watched) {
    for (std::uint32_t a = 0; a < 0x10000; ++a) bus.ram[a] = static_cast<std::uint8_t>(a * 7);
    core.reg.pc = 0x8000;
    if (watched) core.debugger.watchpoints.setAt(0x00F00000);
  }
  // One word read and one prefetch, as a handler makes them: through the base class, so each access takes
  // the board core's path to its bus, as on a board. Returns a value so the work is kept.
  std::uint32_t run(int count) {
    kestrel::Kestrel* k = &core;
    benchmark::DoNotOptimize(k);
    std::uint32_t sum = 0, address = 0;
    for (int i = 0; i < count; ++i) {
      sum += k->readM<Core::C68000, AddressSpace::DATA, Size::Word>(address);
      k->prefetch<Core::C68000>();
      address = (address + 2) & 0xFFFF;
    }
    return sum + k->queue.irc;
  }
};

void ReadAndPrefetch(benchmark::State& state) {
  rig r(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(r.run(1024));
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(ReadAndPrefetch)->ArgName("watched")->Arg(0)->Arg(1);

// Both runs interleaved in one benchmark, so a noisy machine still gives a meaningful ratio.
void WatchedOverUnguarded(benchmark::State& state) {
  rig plain(false), watched(true);
  std::chrono::nanoseconds plain_time{0}, watched_time{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(plain.run(4096));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(watched.run(4096));
    auto t2 = std::chrono::steady_clock::now();
    plain_time += t1 - t0;
    watched_time += t2 - t1;
  }
  state.counters["watched/unguarded"] = static_cast<double>(watched_time.count()) / plain_time.count();
}
BENCHMARK(WatchedOverUnguarded);

}  // namespace
