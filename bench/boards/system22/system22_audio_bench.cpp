// The System 22 sound path against its deadlines: the C352 with all 32 voices busy against real time
// at 85333 Hz, and the register-write ring carried between two threads in pairs per second.
#include <benchmark/benchmark.h>

#include "boards/system22/c352_core.h"
#include "boards/system22/system22_audio.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int block = audio_system::block_frames;

// This thread's processor time: on a shared machine, what the code itself took.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every voice looping with interpolation, the mu-law ones on odd voices, volumes on all four channels;
// the argument is the music level (100 skips the level scaling).
void BM_C352ThirtyTwoBusyVoices(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    c352_core chip;
    std::vector<uint8_t> rom(0x20000);
    for (std::size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    chip.set_sample_rom(rom.data(), rom.size());
    for (int v = 0; v < c352_core::voice_count; ++v) {
        const std::size_t base = static_cast<std::size_t>(v) * 8;
        const uint16_t flags = static_cast<uint16_t>(c352_flag::key_on | c352_flag::loop |
                                                     (v & 1 ? c352_flag::mulaw : 0));
        const uint16_t values[8] = {0xC0A0, 0x8060, static_cast<uint16_t>(0x3000 + v * 0x531), flags, 1,
                                    static_cast<uint16_t>(v * 0x100), static_cast<uint16_t>(v * 0x100 + 0xFFF),
                                    static_cast<uint16_t>(v * 0x100 + 0x20)};
        for (std::size_t r = 0; r < 8; ++r)
            chip.write_register(base + r, values[r]);
    }
    chip.write_register(c352_core::key_command, 0);
    std::vector<int32_t> out(2 * block);
    double seconds = 0, cpu_seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_seconds();
        chip.mix(out.data(), block, level, level);
        cpu_seconds += thread_seconds() - c0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    if (chip.active_voice_count() != c352_core::voice_count)
        state.SkipWithError("a voice stopped");
    const double audio_seconds = static_cast<double>(state.iterations()) * block / audio_system::sample_rate;
    state.counters["x_realtime"] = audio_seconds / seconds;
    state.counters["x_realtime_cpu"] = audio_seconds / cpu_seconds;
}
BENCHMARK(BM_C352ThirtyTwoBusyVoices)->Arg(100)->Arg(70);

// The emulation thread writes pairs as fast as the ring takes them; a second thread drains.
void BM_WriteRingTwoThreads(benchmark::State& state)
{
    constexpr uint64_t pairs = 1 << 20;
    double seconds = 0;
    for (auto _ : state) {
        audio_system audio;
        std::atomic<bool> done{false};
        const auto t0 = std::chrono::steady_clock::now();
        std::thread sound([&] {
            while (!done.load(std::memory_order_acquire))
                audio.drain_register_writes();
            audio.drain_register_writes();
        });
        for (uint64_t i = 0; i < pairs; ++i) {
            const uint16_t index = static_cast<uint16_t>(i & 0xFF);
            while (!audio.write_c352(index, static_cast<uint16_t>(i))) {
            }
        }
        done.store(true, std::memory_order_release);
        sound.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(audio.chip().voice(0).flags);
    }
    state.counters["Mpairs_per_s"] = static_cast<double>(state.iterations()) * pairs / seconds / 1e6;
}
BENCHMARK(BM_WriteRingTwoThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
