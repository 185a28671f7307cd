// Real-time factor of the SCSP: the "x_realtime" counter is frames rendered per second divided by
// 48,000 (target >= 5 with 32 sounding slots, LFOs and modulation on, and a 128-step DSP program).
// "allocs_per_block" must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/allocation_counter.h"
#include "sound/scsp/scsp.h"

namespace {

// Loads all 32 slots and the 128-step DSP program with varied settings, then times the chip
// rendering 800-frame blocks. Sound RAM is filled from a fixed seed and must outlive the chip's
// use of it, as the chip is given only its pointer and size. The slots are set up first and
// started together by one key-execute write, after which the coefficients, address words and
// program steps go in. One block is rendered before the timed loop to count its allocations.
void BM_ScspBusyRender(benchmark::State& state) {
  std::vector<uint8_t> ram(512 * 1024);
  uint32_t x = 12345;
  for (auto& b : ram) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  scsp::scsp_chip chip;
  chip.reset(ram.data(), ram.size());
  chip.write16(0x400, 15);
  for (uint32_t s = 0; s < 32; ++s) {
    const uint32_t r = s * 32;
    // The cast keeps 16 bits, so the value repeats every eight slots: slot 9 gets 0x2000, as slot
    // 1 does.
    chip.write16(r + 2, static_cast<uint16_t>(s * 0x2000));
    chip.write16(r + 4, 0x100);
    chip.write16(r + 6, 0x1F00);
    chip.write16(r + 8, static_cast<uint16_t>(4 << 11 | 10 << 6 | 28));
    chip.write16(r + 10, static_cast<uint16_t>(2 << 10 | 8 << 5 | 14));
    chip.write16(r + 12, static_cast<uint16_t>(s * 3));
    chip.write16(r + 14, static_cast<uint16_t>(s % 2 ? (9 << 12 | 31 << 6 | 30) : 0));
    chip.write16(r + 16, static_cast<uint16_t>((s % 5) << 11 | s * 29));
    chip.write16(r + 18, static_cast<uint16_t>((10 + s % 20) << 10 | (s % 4) << 8 | 3 << 5 | (s % 4) << 3 | 3));
    chip.write16(r + 20, static_cast<uint16_t>((s % 16) << 3 | 5));
    chip.write16(r + 22, static_cast<uint16_t>(6 << 13 | (s % 32) << 8 | 5 << 5 | (s % 32)));
    chip.write16(r, static_cast<uint16_t>(0x0800 | 0x20 | (s % 3 == 0 ? 0x10 : 0)));
  }
  // ORs the execute bit into the value read back, so the last slot keeps the settings written in
  // the loop.
  chip.write16(0x1F * 32, static_cast<uint16_t>(chip.reg(0x1F * 32) | 0x1000));  // key execute
  for (uint32_t c = 0; c < 64; ++c) chip.write16(0x700 + 2 * c, static_cast<uint16_t>(0x1000 + c * 0x123));
  for (uint32_t m = 0; m < 32; ++m) chip.write16(0x780 + 2 * m, static_cast<uint16_t>(m * 0x101));
  for (uint32_t st = 0; st < 128; ++st) {
    const uint32_t w = 0x800 + st * 8;
    chip.write16(w, static_cast<uint16_t>(st << 8 | 0x80 | ((st * 7) & 0x7F)));
    chip.write16(w + 2, static_cast<uint16_t>(0x8000 | ((st % 4) << 13) | ((32 + st % 16) << 6) | (st % 2) << 5 | (st % 32)));
    // Only odd steps set the 0x6000 bits; step 5 becomes 0x75D8.
    chip.write16(w + 4, static_cast<uint16_t>((st % 2 ? 0x6000 : 0) | 0x1000 | (st % 16) << 8 | 0xC0 | (st % 4) << 4 | 0x8));
    chip.write16(w + 6, static_cast<uint16_t>((st % 3 == 0 ? 0x8000 : 0) | (st % 64) << 9 | (st % 32) << 2 | 2));
  }
  // chunk must divide block, or the last render would run past the end of mix. Here 25 calls of 32
  // frames fill 1/60 s at 48,000 Hz, two values a frame.
  constexpr uint32_t block = 800, chunk = 32;
  std::vector<int32_t> mix(block * 2);
  auto render_block = [&] {
    for (uint32_t f = 0; f < block; f += chunk) chip.render(mix.data() + 2 * f, chunk, 1.0f, 100);
  };
  const uint64_t allocs_before = bench_allocations::count.load();
  render_block();
  // This counts the first block after setup, so allocations made on first use show up, while those
  // of the timed blocks do not.
  const uint64_t allocs = bench_allocations::count.load() - allocs_before;
  for (auto _ : state) {
    render_block();
    benchmark::DoNotOptimize(mix.data());
  }
  const double frames = static_cast<double>(state.iterations()) * block;
  state.counters["x_realtime"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
  state.counters["voices"] = chip.voices();
  state.counters["allocs_per_block"] = static_cast<double>(allocs);
}
BENCHMARK(BM_ScspBusyRender);

}  // namespace
