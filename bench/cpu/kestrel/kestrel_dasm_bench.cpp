// Kestrel's disassembler over the whole 68000 table: every opcode once in each of the five syntaxes, with
// long extension words behind it. The figure is the sweep's share of its one-second budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "cpu/kestrel/kestrel.h"

namespace {

// Serves the opcode under test at 0x1000 and 0xFFFF (a full-format index word with long displacements)
// everywhere else.
class sweep_core final : public kestrel::Kestrel {
 public:
  std::uint8_t read8(std::uint32_t) override { return 0; }
  std::uint16_t read16(std::uint32_t) override { return 0; }
  void write8(std::uint32_t, std::uint8_t) override {}
  void write16(std::uint32_t, std::uint16_t) override {}
  std::uint16_t read16Dasm(std::uint32_t a) override { return a == 0x1000 ? opcode : 0xFFFF; }
  std::uint16_t opcode = 0;
};

void BM_DisassembleEveryOpcodeInFiveSyntaxes(benchmark::State& state) {
  sweep_core core;
  char buffer[128];
  std::int64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int syntax = 0; syntax < 5; ++syntax) {
      core.setDasmSyntax(static_cast<kestrel::DasmSyntax>(syntax));
      for (std::uint32_t op = 0; op < 0x10000; ++op) {
        core.opcode = static_cast<std::uint16_t>(op);
        bytes += core.disassemble(buffer, sizeof buffer, 0x1000);
        benchmark::DoNotOptimize(buffer);
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["budget_share"] = seconds / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DisassembleEveryOpcodeInFiveSyntaxes)->Unit(benchmark::kMillisecond);

}  // namespace
