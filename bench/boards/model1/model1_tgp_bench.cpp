// The host-code TGP on the streams a V60 sends most: each iteration composes a matrix and
// transforms points with their results popped. "x_v60_rate" is words taken per second against the
// 2 M words/s a 16 MHz V60 issues (one per 8 cycles); "allocations" counts heap allocations after
// the warm-up, which must stay 0.
#include "bench/allocation_counter.h"
#include "boards/model1/tgp/model1_tgp_hle.h"

#include <benchmark/benchmark.h>

#include <bit>

namespace {

constexpr double v60_words_per_second = 16e6 / 8;

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

void bm_tgp_matrix_and_point_stream(benchmark::State& state)
{
    model1_tgp_hle tgp;
    const uint32_t matrix[12] = {bits(0.5f), bits(0.25f), 0, bits(-0.25f), bits(0.5f), 0,
                                 0,          0,           bits(1.0f), bits(3.0f), bits(-2.0f), bits(7.0f)};
    constexpr int points = 16;
    uint64_t words = 0;
    uint32_t sink = 0;
    const auto one_stream = [&] {
        tgp.push_input(0x09u << 23, 0x100);
        for (uint32_t word : matrix)
            tgp.push_input(word, 0x104);
        for (int p = 0; p < points; ++p) {
            tgp.push_input(0x1Au << 23, 0x108);
            tgp.push_input(bits(static_cast<float>(p)), 0x10C);
            tgp.push_input(bits(1.5f), 0x10C);
            tgp.push_input(bits(-0.75f), 0x10C);
            sink ^= tgp.pop_output();
            sink ^= tgp.pop_output();
            sink ^= tgp.pop_output();
        }
        tgp.push_input(0x10u << 23, 0x110);  // identity again, so values stay bounded
        return 13 + 4 * points + 1;
    };
    one_stream();  // warm-up: the FIFOs reach their working size
    const uint64_t allocations_before = bench_allocations::count.load();
    for (auto _ : state) {
        words += static_cast<uint64_t>(one_stream());
        benchmark::DoNotOptimize(sink);
    }
    state.counters["allocations"] = static_cast<double>(bench_allocations::count.load() - allocations_before);
    state.counters["words_per_second"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
    state.counters["x_v60_rate"] =
        benchmark::Counter(static_cast<double>(words) / v60_words_per_second, benchmark::Counter::kIsRate);
}
BENCHMARK(bm_tgp_matrix_and_point_stream);

}  // namespace
