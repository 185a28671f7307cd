// Taito Z against real time and against plain baselines: one machine frame (both 68000s for
// 200,000 cycles, the Z80 for 66,664 ticks against the chip lock, a full road and 32 sprites of 64 x 64,
// with the sound worker rendering on OpenAL's null device), the chip-lock reads of one frame
// alone, the road decode against one plain pass over the same ROM bytes, and one sound block.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/taitoz/taitoz_audio.h"
#include "boards/taitoz/taitoz_machine.h"
#include "tests/boards/taitoz/taitoz_fixture.h"

#include <cstdlib>
#include <numeric>

namespace {

// Stores a word high byte first, the order the 68000 reads it in. The offset counts bytes, so
// callers double a word index, and it must leave room for two bytes.
void put_word(uint8_t* memory, std::size_t at, uint16_t value)
{
    memory[at] = uint8_t(value >> 8);
    memory[at + 1] = uint8_t(value);
}

// A road on every row of table 1 and 32 half-size (64 x 64) sprites over it, with graphics to draw.
void fill_video(taitoz::board_state& board)
{
    put_word(board.road_ram.data(), 0xFFF * 2, 0x0100);
    for (int y = 0; y < taitoz::screen_height; ++y) {
        // Each row owns four consecutive words from word 0x400 - 12 = 1012 on: row 0 starts at
        // byte 2024, row 1 at byte 2032, and the + 2, + 4 and + 6 below reach the other words of
        // the same row.
        const std::size_t entry = std::size_t(0x400 - 12 + 4 * y) * 2;
        put_word(board.road_ram.data(), entry, 0x0100);
        put_word(board.road_ram.data(), entry + 2, uint16_t(0x0100 + y));
        put_word(board.road_ram.data(), entry + 4, 1036);
        put_word(board.road_ram.data(), entry + 6, uint16_t(0x1000 | (y + 1)));
    }
    for (int s = 0; s < 32; ++s) {
        uint8_t* sprite = board.sprite_ram.data() + s * 8;
        // The 63 takes bits 9 to 15 and s * 6 the bits below: sprite 31 gives 0x7E00 | 186 =
        // 0x7EBA. At 186 or less, the low part cannot spill into the 63.
        put_word(sprite, 0, uint16_t(63 << 9 | (s * 6)));
        put_word(sprite, 2, 1);
        put_word(sprite, 4, uint16_t(s * 9));
        sprite[6] = uint8_t(s);
        sprite[7] = 63;
    }
    // The value goes in the first byte of each pair, the reverse of put_word. Chunk 0 stores 1 at
    // byte 256 and chunk 127 stores 128 at byte 510, so no entry is zero.
    for (int chunk = 0; chunk < 128; ++chunk) {
        board.gfx_4[256 + std::size_t(chunk) * 2] = uint8_t(chunk + 1);
        board.gfx_4[256 + std::size_t(chunk) * 2 + 1] = 0;
    }
    // 37 is odd, so the stored byte takes all 256 values before the pattern repeats.
    for (std::size_t i = 0; i < 64 * 130; ++i)
        board.gfx_2[i] = uint8_t(i * 37);
}

// The home is declared before the machine, so its folder is removed only after the machine is
// gone. Check ok before running: the video memory is filled only once load has succeeded.
struct loaded_board {
    rom_fixture::temp_home home;
    taitoz::taitoz_machine machine;
    bool ok = false;
    loaded_board()
    {
        const auto folder = taitoz_fixture::set_files().write_folder(home.root() / "contcirc");
        ok = machine.load(folder.string());
        if (ok)
            fill_video(machine.board());
    }
};

std::unique_ptr<taitoz_audio_system> make_audio()
{
    // Has to be set before OpenAL Soft picks its backend; the last argument replaces a value
    // already in the environment.
    setenv("ALSOFT_DRIVERS", "null", 1);
    return std::make_unique<taitoz_audio_system>(taitoz_audio_system::create_sound_board());
}

void taitoz_machine_frame(benchmark::State& state)
{
    loaded_board board;
    auto audio = make_audio();
    if (!board.ok || !audio->initialize()) {
        state.SkipWithError("no set or no null device");
        return;
    }
    // The callbacks keep this raw pointer, so no frame may run once audio has been destroyed.
    taitoz_audio_system* sound = audio.get();
    board.machine.set_sound_callbacks([sound](unsigned o, uint8_t v) { sound->write_ym(o, v); },
                                      [sound](unsigned o) { return sound->read_ym_status(o); },
                                      [sound](unsigned c) { sound->advance_timers(c); },
                                      [sound] { return sound->read_irq_line(); });
    audio->start();
    // Ten untimed frames let first-use allocations happen before the counter is sampled.
    for (int i = 0; i < 10; ++i)
        board.machine.run_frame();
    const cabinet_input_state inputs;
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        board.machine.set_inputs(inputs);
        board.machine.run_frame();
        benchmark::DoNotOptimize(board.machine.frame_buffer()[0]);
    }
    // Sampled before shutdown, so that allocations made while stopping the sound are left out of
    // the per-frame figure.
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    audio->shutdown();
    // The library multiplies this by the iterations and divides by the time: a frame that takes 2
    // ms shows (1/60) / 0.002, about 8.3 times real time.
    state.counters["realtime_x"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
// Wall time, because time spent waiting for the chip lock would not show in this thread's CPU
// time.
BENCHMARK(taitoz_machine_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The IRQ line as the Z80 asks for it every tick of one frame, nothing else: through the chip
// mutex, and through the mirror the frame uses.
void taitoz_irq_line_locked_reads_of_a_frame(benchmark::State& state)
{
    auto audio = make_audio();
    for (auto _ : state) {
        bool any = false;
        for (int tick = 0; tick < taitoz::frame_slices * taitoz::slice_ticks; ++tick)
            any |= audio->read_irq_line_locked();
        benchmark::DoNotOptimize(any);
    }
}
BENCHMARK(taitoz_irq_line_locked_reads_of_a_frame)->Unit(benchmark::kMillisecond);

void taitoz_irq_line_mirror_reads_of_a_frame(benchmark::State& state)
{
    auto audio = make_audio();
    for (auto _ : state) {
        bool any = false;
        for (int tick = 0; tick < taitoz::frame_slices * taitoz::slice_ticks; ++tick) {
            // Making the pointer escape forces memory to be read again on each tick; otherwise the
            // compiler could fold the reads of an unchanged mirror into one.
            benchmark::DoNotOptimize(audio.get());
            any |= audio->read_irq_line();
        }
        benchmark::DoNotOptimize(any);
    }
}
BENCHMARK(taitoz_irq_line_mirror_reads_of_a_frame)->Unit(benchmark::kMillisecond);

void taitoz_road_decode(benchmark::State& state)
{
    taitoz::board_state board;
    board.gfx_3.resize(0x80000);
    // The i >> 9 term sets each 512-byte block apart from the one before: byte 0 is 0 and byte 512
    // is 1, where i * 131 alone would give 0 for both. The plain pass must use the same size and
    // formula.
    for (std::size_t i = 0; i < board.gfx_3.size(); ++i)
        board.gfx_3[i] = uint8_t(i * 131 + (i >> 9));
    for (auto _ : state) {
        board.decode_road_graphics();
        benchmark::DoNotOptimize(board.road_pixels.data());
    }
    // Counts ROM bytes read, not pixels written, so the rate compares directly with the plain
    // pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(board.gfx_3.size()));
}
BENCHMARK(taitoz_road_decode)->Unit(benchmark::kMicrosecond);

// The baseline: one plain pass reading the same ROM bytes.
void taitoz_road_plain_pass(benchmark::State& state)
{
    std::vector<uint8_t> rom(0x80000);
    for (std::size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 131 + (i >> 9));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rom.data());
        // The sum cannot overflow: 0x80000 bytes of at most 255 add up to less than 2^27.
        const unsigned sum = std::accumulate(rom.begin(), rom.end(), 0u);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rom.size()));
}
BENCHMARK(taitoz_road_plain_pass)->Unit(benchmark::kMicrosecond);

void taitoz_sound_block(benchmark::State& state)
{
    auto audio = make_audio();
    // Offset 0 takes the register number and offset 1 its value, so the two writes must stay
    // paired and in this order.
    for (const auto& [reg, value] : taitoz_fixture::tone_registers()) {
        audio->write_ym(0, reg);
        audio->write_ym(1, value);
    }
    audio->render_buffer();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        audio->render_buffer();
        benchmark::DoNotOptimize(audio->block()[0]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    // A block is 800 samples at 48 kHz, 1/60 s of sound; rendering one in 0.1 ms shows as about
    // 167.
    state.counters["realtime_x"] = benchmark::Counter(800.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(taitoz_sound_block)->Unit(benchmark::kMicrosecond);

}  // namespace
