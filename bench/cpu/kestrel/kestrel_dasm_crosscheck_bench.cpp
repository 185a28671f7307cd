// The cross-check sweep of one disassembler model: all 65,536 opcodes in the five syntaxes, each behind fresh
// random extension words, with the bounds the sweep test holds every line to. The figure is the sweep's share
// of its five-second budget (below 1 is within it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "tests/cpu/kestrel/kestrel_dasm_crosscheck.h"

namespace {

void BM_CrossCheckSweepOfOneModel(benchmark::State& state) {
  kestrel_test::stream_core core;
  const auto model = static_cast<kestrel::Model>(state.range(0));
  core.setModel(model, model);
  std::mt19937 random(1);
  constexpr double budgetSeconds = 5.0;
  double seconds = 0;
  std::int64_t faults = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t op = 0; op < 0x10000; ++op) {
      kestrel_test::fillStream(core, static_cast<std::uint16_t>(op), random, false);
      for (int syntax = 0; syntax < 5; ++syntax) {
        char buffer[80];
        const int length = core.text(static_cast<kestrel::DasmSyntax>(syntax), buffer, sizeof buffer);
        faults += length < 2 || length > 22 || length % 2 || std::strlen(buffer) >= sizeof buffer;
        benchmark::DoNotOptimize(buffer);
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["budget_share"] = seconds / static_cast<double>(state.iterations()) / budgetSeconds;
  state.counters["faults"] = static_cast<double>(faults);
}
BENCHMARK(BM_CrossCheckSweepOfOneModel)->Arg(0)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
