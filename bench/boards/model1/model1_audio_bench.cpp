// Real-time factor of the whole Model 1 sound board: "x_realtime" is emulated seconds per second of
// chunks rendered on one thread (68000, YM3438, both MultiPCMs, resampling and levelling). The
// argument picks what plays: 0 nothing (the idle 68000, the chips' empty passes, the mix), 1 one FM
// channel, 2 28 sample voices, 3 both; the differences between them are the chips' shares. The
// output is OpenAL's null device, never fed here.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/model1/sound/model1_audio.h"
#include "tests/boards/model1/sound_programs.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace programs = model1_sound_programs;

void ym(model1_audio_system& audio, uint8_t reg, uint8_t value)
{
    audio.write8(0xD00001, reg);
    audio.write8(0xD00003, value);
}

void pcm(model1_audio_system& audio, uint32_t chip_base, int slot, uint8_t reg, uint8_t value)
{
    audio.write8(chip_base + 3, static_cast<uint8_t>(slot + slot / 7));  // skip the dead slot values
    audio.write8(chip_base + 5, reg);
    audio.write8(chip_base + 1, value);
}

void BM_Model1SoundBoardChunks(benchmark::State& state)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    model1_rom_images images;
    images.regions[1] = programs::key_on_program();
    images.regions[2] = programs::tone_samples(0x400000);
    images.regions[3] = programs::tone_samples(0x400000);
    model1_audio_system audio;
    std::fflush(stdout);
    if (!audio.initialize(images)) {
        state.SkipWithError("initialize failed");
        return;
    }
    const bool voices = state.range(0) & 2;
    const bool fm = state.range(0) & 1;
    for (int slot = 0; voices && slot < 28; ++slot) {
        const uint32_t chip = slot < 14 ? 0xC40000 : 0xC60000;
        pcm(audio, chip, slot % 14, 0, static_cast<uint8_t>((slot % 16) << 4));
        pcm(audio, chip, slot % 14, 1, 0);
        pcm(audio, chip, slot % 14, 2, static_cast<uint8_t>(slot * 8));
        pcm(audio, chip, slot % 14, 3, static_cast<uint8_t>(0x10 + (slot & 0x0F)));
        pcm(audio, chip, slot % 14, 5, 0x21);
        pcm(audio, chip, slot % 14, 4, 0x80);
    }
    // Channel 0: four carriers, full attack, sustained, both speakers.
    for (uint8_t op = 0; fm && op < 16; op += 4) {
        ym(audio, static_cast<uint8_t>(0x30 + op), 0x01);
        ym(audio, static_cast<uint8_t>(0x40 + op), 0x10);
        ym(audio, static_cast<uint8_t>(0x50 + op), 0x1F);
        ym(audio, static_cast<uint8_t>(0x80 + op), 0x0F);
    }
    if (fm) {
        ym(audio, 0xA4, 0x22);
        ym(audio, 0xA0, 0x69);
        ym(audio, 0xB0, 0x07);
        ym(audio, 0xB4, 0xC0);
        ym(audio, 0x28, 0xF0);
    }

    std::vector<int16_t> out(model1_audio_system::chunk_samples);
    audio.render_chunk(out.data());  // the input buffers reach their size
    const uint64_t allocations = bench_allocations::count.load();
    int chunks = 0;
    for (auto _ : state) {
        audio.render_chunk(out.data());
        benchmark::DoNotOptimize(out.data());
        ++chunks;
    }
    state.counters["voices"] = audio.active_voices();
    state.counters["peak"] = audio.last_peak();
    state.counters["allocations_per_chunk"] =
        chunks ? static_cast<double>(bench_allocations::count.load() - allocations) / chunks : 0.0;
    // One chunk is 800 frames at 48 kHz.
    state.counters["x_realtime"] =
        benchmark::Counter(800.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Model1SoundBoardChunks)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
