// The Model 2 sound board against real time. "x_realtime" is 48 kHz frames rendered per second of
// this thread's processor time divided by 48,000: whole 800-frame blocks with the 68000 at 11.2896 MHz in
// a busy loop, all 32 slots sounding with LFOs and modulation and a 128-step DSP program (target >= 3). "allocs_per_block"
// must stay 0. The latency case runs the board's own thread on OpenAL's null output with a program
// that echoes each command byte: "chunks_to_reply" is the emulated time from midi_in to the echo,
// in 32-frame chunks (the byte reaches the MIDI input before the next chunk's first slice, and the
// echo leaves with that chunk's reply credit, so it stays near 1).
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/model2/model2_audio_system.h"
#include "tests/boards/model2/model2_audio_kit.h"

#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace model2_kit;

double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool quiet_initialize(model2_audio_system& board, const bytes& program)
{
    setenv("ALSOFT_DRIVERS", "null", 1);
    std::fflush(stdout);
    return board.initialize(program, square_sample_rom());
}

// Every slot looping over noise-like RAM with both LFOs, modulation on odd slots and DSP sends.
void key_on_all_slots(model2_audio_system& b)
{
    for (uint32_t a = 0x10000; a < 0x70000; a += 2)
        b.write16(a, (a * 2654435761u) >> 16);
    b.write16(0x100400, 15);
    for (uint32_t s = 0; s < 32; ++s) {
        const uint32_t r = 0x100000 + s * 32;
        b.write16(r + 2, 0x1000 + s * 0x2000);
        b.write16(r + 4, 0x100);
        b.write16(r + 6, 0x1F00);
        b.write16(r + 8, 4 << 11 | 10 << 6 | 28);
        b.write16(r + 10, 2 << 10 | 8 << 5 | 14);
        b.write16(r + 12, s * 3);
        b.write16(r + 14, s % 2 ? (9 << 12 | 31 << 6 | 30) : 0);
        b.write16(r + 16, (s % 5) << 11 | s * 29);
        b.write16(r + 18, (10 + s % 20) << 10 | (s % 4) << 8 | 3 << 5 | (s % 4) << 3 | 3);
        b.write16(r + 20, (s % 16) << 3 | 5);
        b.write16(r + 22, 6 << 13 | (s % 32) << 8 | 5 << 5 | (s % 32));
        b.write16(r, 0x0800 | 0x20 | (s < 8 ? 0x10 : 0) | 0x1);
    }
    b.write16(0x100000, b.chip().reg(0) | 0x1000);  // key execute
    // 128 DSP steps reading the sends and the ring, committed by the first word of step 126.
    for (uint32_t step = 0; step < 128; ++step) {
        const uint32_t w = 0x100800 + ((step + 1) % 128) * 8;
        b.write16(w + 6, step % 2 ? 0x8000 | (step % 64) << 9 | 2 : 0);
        b.write16(w + 4, 0x1000 | (step % 16) << 8 | 0x48);
        b.write16(w + 2, 0x8000 | (32 + step % 16) << 6 | (step % 32));
        b.write16(w, step << 8 | 0x80 | (step & 0x7F));
    }
}

void BM_Model2BlocksWithBusy68000(benchmark::State& state)
{
    model2_audio_system board;
    if (!quiet_initialize(board, program_rom(busy))) {
        state.SkipWithError("no OpenAL null output");
        return;
    }
    key_on_all_slots(board);
    std::array<int32_t, 2 * model2_audio_system::block_frames> mix{};
    std::array<int16_t, 2 * model2_audio_system::block_frames> out{};
    board.render_block(mix.data(), out.data());
    const uint64_t allocs_before = bench_allocations::count.load();
    board.render_block(mix.data(), out.data());
    const uint64_t allocs = bench_allocations::count.load() - allocs_before;
    const uint64_t cycles_before = board.cpu_cycles();
    double cpu_seconds = 0;
    for (auto _ : state) {
        const double c0 = thread_seconds();
        board.render_block(mix.data(), out.data());
        cpu_seconds += thread_seconds() - c0;
        benchmark::DoNotOptimize(out.data());
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = blocks * model2_audio_system::block_frames / 48000.0 / cpu_seconds;
    state.counters["cycles_per_block"] = static_cast<double>(board.cpu_cycles() - cycles_before) / blocks;
    state.counters["voices"] = board.voices();
    state.counters["allocs_per_block"] = static_cast<double>(allocs);
}
BENCHMARK(BM_Model2BlocksWithBusy68000)->Unit(benchmark::kMillisecond);

void BM_Model2CommandToReplyOnARunningBoard(benchmark::State& state)
{
    model2_audio_system board;
    std::atomic<uint64_t> reply_cycles{0};
    std::atomic<int> replies{0};
    board.reply = [&](uint8_t) {
        reply_cycles.store(board.cpu_cycles());
        replies.fetch_add(1);
    };
    if (!quiet_initialize(board, echo_rom())) {
        state.SkipWithError("no OpenAL null output");
        return;
    }
    board.start();
    double chunks = 0;
    int late = 0;
    constexpr double cycles_per_chunk =
        static_cast<double>(model2_audio_system::cycles_per_block) * model2_audio_system::chunk_frames /
        model2_audio_system::block_frames;
    for (auto _ : state) {
        const int before = replies.load();
        const uint64_t sent_at = board.cpu_cycles();
        board.midi_in(0x33);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (replies.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (replies.load() == before) {
            ++late;
            continue;
        }
        chunks += static_cast<double>(reply_cycles.load() - sent_at) / cycles_per_chunk;
    }
    board.stop();
    if (late)
        state.SkipWithError("a command got no echo within 2 s");
    state.counters["chunks_to_reply"] = chunks / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Model2CommandToReplyOnARunningBoard)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
