// One 68020-family table build per model, against filling the four tables with the defaults alone (the
// first step of every build) in the same run; "allocs" counts heap allocations made during the builds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/cpu/kestrel/kestrel_bench_bus.h"
#include "cpu/kestrel/m68000_cpu.h"
#include "cpu/kestrel/registration.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Out of line, so the compiler does not pair malloc with the sized deletes across the replacement.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kestrel::Model;

void Build68020(benchmark::State& state) {
  kestrel_bench::flat_bus bus;
  m68000_cpu::core core{bus};
  const Model model = static_cast<Model>(state.range(0));
  core.setModel(model, model);
  const long before = allocations.load();
  for (auto _ : state) {
    core.buildJumpTable68020(model, true);
    benchmark::DoNotOptimize(core.exec[0xF000]);
  }
  state.counters["allocs"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(Build68020)->ArgName("model")->DenseRange(2, 8)->Unit(benchmark::kMicrosecond);

void DefaultsOnly(benchmark::State& state) {
  kestrel_bench::flat_bus bus;
  m68000_cpu::core core{bus};
  for (auto _ : state) {
    kestrel::registerDefaults(core, kestrel::Core::C68020, true);
    benchmark::DoNotOptimize(core.exec[0xF000]);
  }
}
BENCHMARK(DefaultsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
