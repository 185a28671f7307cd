// The board's TGP FIFOs: word pushes and pops through the queue alone, and through the board's i960
// byte writes and TGP port reads, in words per second of processor time. Nothing may be allocated
// once the first block exists; "allocations" counts what was.
#include "bench/allocation_counter.h"
#include "boards/model2/model2_board.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The count is taken before the counters map allocates its entries.
void report(benchmark::State& state, uint64_t before, double words_per_iteration)
{
    const auto allocations = static_cast<double>(bench_allocations::count.load() - before);
    state.counters["allocations"] = allocations;
    state.counters["pairs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * words_per_iteration,
                                                       benchmark::Counter::kIsRate);
}

void bm_fifo_push_pop(benchmark::State& state)
{
    model2_word_fifo fifo;
    fifo.push(0);
    (void)fifo.pop();
    const uint64_t before = bench_allocations::count.load();
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 1024; ++i) {
            fifo.push(i);
            fifo.push(i + 1);
            sum += fifo.pop();
            sum += fifo.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
    report(state, before, 2048);
}
BENCHMARK(bm_fifo_push_pop);

// Eight words queued at a time, as the i960 feeds the TGP.
void bm_board_fifo_words(benchmark::State& state)
{
    auto board = std::make_unique<model2_board>();
    board->write_fifo_byte(0x884003, 0);
    (void)board->tgp_pop_input(1);
    const uint64_t before = bench_allocations::count.load();
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 8; ++i)
            for (uint32_t k = 0; k < 4; ++k)
                board->write_fifo_byte(0x880000 + 4 * i + k, static_cast<uint8_t>(i + k));
        for (uint32_t i = 0; i < 8; ++i)
            sum += board->tgp_pop_input(1);
        benchmark::DoNotOptimize(sum);
    }
    report(state, before, 8);
}
BENCHMARK(bm_board_fifo_words);

}  // namespace
