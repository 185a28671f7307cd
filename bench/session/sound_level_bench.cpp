// The block processing every board's sound thread runs. Target: 500 times real time on a System 22
// block (1024 stereo frames at 85,333 Hz, about 12 ms, so under 24 us) and on a 48 kHz stereo block
// through the 16-bit path with its burst detector, both without a heap allocation per block.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "bench/allocation_counter.h"
#include "input/rumble.h"
#include "session/sound_level.h"

namespace {

constexpr std::size_t frames = 1024;
constexpr int channels = 2;

// Music with a noisy edge, loud enough to keep the gain and the knee busy.
template <class Sample>
std::vector<Sample> stereo_mix(double amplitude, int rate)
{
    std::mt19937 random(22);
    std::normal_distribution<double> noise(0.0, amplitude * 0.1);
    std::vector<Sample> mix(frames * channels);
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = static_cast<Sample>(amplitude * std::sin(2 * 3.14159265 * 220.0 * double(i / 2) / rate) +
                                     noise(random));
    return mix;
}

void report(benchmark::State& state, double block_seconds, std::uint64_t allocated_before)
{
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["realtime_x"] =
        benchmark::Counter(block_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs_per_block"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
    if (allocated != 0)
        state.SkipWithError("the block processing allocated");
}

void BM_ProcessAudioBlock32System22(benchmark::State& state)
{
    constexpr int rate = 85333;
    const std::vector<std::int32_t> mix = stereo_mix<std::int32_t>(60000.0, rate);
    std::vector<std::int16_t> out(mix.size());
    auto_level level;
    level.reset();
    audio_block_stats stats;
    const std::uint64_t before = bench_allocations::count.load();
    for (auto _ : state) {
        process_audio_block(stats, level, mix.data(), out.data(), mix.size(), channels, rate, 100, 100);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(stats);
    }
    report(state, double(frames) / rate, before);
    rumble_take_audio_peak();
}
BENCHMARK(BM_ProcessAudioBlock32System22);

void BM_ProcessAudioBlock16WithBursts(benchmark::State& state)
{
    constexpr int rate = 48000;
    const std::vector<std::int16_t> mix = stereo_mix<std::int16_t>(12000.0, rate);
    std::vector<std::int16_t> block(mix.size());
    auto_level level;
    level.reset();
    audio_block_stats stats;
    const std::uint64_t before = bench_allocations::count.load();
    for (auto _ : state) {
        std::memcpy(block.data(), mix.data(), mix.size() * sizeof(std::int16_t));  // processed in place
        process_audio_block(stats, level, block.data(), block.size(), channels, rate, 100, 100);
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(stats);
    }
    report(state, double(frames) / rate, before);
    rumble_take_audio_peak();
}
BENCHMARK(BM_ProcessAudioBlock16WithBursts);

} // namespace
