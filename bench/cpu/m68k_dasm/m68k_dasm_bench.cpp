// The disassembler's two costs: building the 65,536-printer lookup (target at most 50 ms), and
// listing a 2 MiB mixed 68020 image instruction after instruction through the raw entry, as a
// board's listing of a whole program ROM does (target at least 2 M instructions/s, no allocation).
#include <benchmark/benchmark.h>

#include "cpu/m68k_dasm/m68k_dasm.h"
#include "cpu/m68k_dasm/m68k_dasm_internal.h"

#include "bench/allocation_counter.h"

#include <cstdint>
#include <vector>

namespace {

// Real encodings of every family, drawn at random: integer, 68020 extensions, full-format
// operands, FPU and MMU words.
const std::vector<std::vector<std::uint16_t>> samples = {
    {0x4E71}, {0x4E75}, {0x7080}, {0x5248}, {0xE2A8}, {0xC188}, {0x3040}, {0x2E80},
    {0x6780}, {0x6100, 0x0010}, {0x51C8, 0xFFFE}, {0x0640, 0xFFFF}, {0x027C, 0xF8FF},
    {0x237A, 0x1111, 0x2222}, {0x33FC, 0x1234, 0x0000, 0x4000}, {0x48E7, 0xFFFE}, {0x4CDF, 0x7FFF},
    {0x41F9, 0x00FF, 0xFFF0}, {0x4A30, 0x9A7F}, {0x4A70, 0x0126, 0x0010, 0x0020},
    {0x21B0, 0x0133, 0x1111, 0x2222, 0x3333, 0x4444, 0x0133, 0x5555, 0x6666, 0x7777, 0x8888},
    {0x60FF, 0xFFFF, 0xFFFE}, {0x4E7A, 0x0801}, {0x0CFC, 0x9041, 0x2082}, {0xE8C0, 0x0863},
    {0x4C40, 0x1802}, {0x4809, 0xFFFF, 0xFFF0}, {0x0C3A, 0x0080, 0x0010}, {0xF010, 0x4200},
    {0xF281, 0x1111, 0xFFFE, 0x8000}, {0x13FC, 0x0014, 0x4000, 0x0004}, {0x4EB9, 0x0001, 0x0000},
};

std::vector<unsigned char> mixed_image()
{
    std::vector<unsigned char> image;
    image.reserve(2 << 20);
    std::uint32_t seed = 12345;
    while (image.size() < (2u << 20) - 32) {
        seed = seed * 1664525u + 1013904223u;
        for (std::uint16_t w : samples[(seed >> 16) % samples.size()]) {
            image.push_back(static_cast<unsigned char>(w >> 8));
            image.push_back(static_cast<unsigned char>(w));
        }
    }
    image.resize(2u << 20, 0);
    return image;
}

void BM_BuildLookup(benchmark::State& state)
{
    for (auto _ : state)
        m68k_dasm_build_table();
    // Builds that fit in the 50 ms budget.
    state.counters["builds_per_budget"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.05, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildLookup)->Unit(benchmark::kMillisecond);

void BM_ListMixedImage(benchmark::State& state)
{
    const std::vector<unsigned char> image = mixed_image();
    char text[128];
    m68k_dasm_disassemble_raw(text, 0, image.data(), nullptr, 4);  // builds the lookup
    long instructions = 0;
    long allocated = 0;
    for (auto _ : state) {
        const long before = static_cast<long>(bench_allocations::count.load());
        for (std::uint32_t pc = 0; pc + 32 <= image.size();) {
            pc += m68k_dasm_disassemble_raw(text, pc, image.data() + pc, nullptr, 4);
            ++instructions;
        }
        allocated += static_cast<long>(bench_allocations::count.load()) - before;
        benchmark::DoNotOptimize(text);
    }
    state.counters["instructions_per_s"] = benchmark::Counter(static_cast<double>(instructions),
                                                              benchmark::Counter::kIsRate);
    state.counters["times_target_rate"] = benchmark::Counter(static_cast<double>(instructions) / 2e6,
                                                             benchmark::Counter::kIsRate);
    state.counters["allocations_per_call"] =
        static_cast<double>(allocated) / static_cast<double>(instructions);
}
BENCHMARK(BM_ListMixedImage)->Unit(benchmark::kMillisecond);

}  // namespace
