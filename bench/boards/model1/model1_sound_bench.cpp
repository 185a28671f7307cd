// Real-time factors of the Model 1 sample players: "x_realtime" is emulated seconds per second, and
// the sync search runs beside a plain one-bit-at-a-time scan of the same data, its baseline.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "boards/model1/sound/model1_dsb.h"
#include "boards/model1/sound/multipcm.h"
#include "tests/boards/model1/dsb_programs.h"

namespace {

using bytes = std::vector<uint8_t>;

// Port 1 selects the slot and port 2 the register for the data byte written to port 0, so the data
// must go last. The added slot / 7 leaves out 7, 15 and 23: slot 6 stays 6, 7 becomes 8 and 27
// becomes 30.
void multipcm_write(multipcm* chip, int slot, int reg, uint8_t value)
{
    multipcm::write(chip, 1, static_cast<uint8_t>(slot + slot / 7));  // skip the dead slot values
    multipcm::write(chip, 2, static_cast<uint8_t>(reg));
    multipcm::write(chip, 0, value);
}

// 28 voices of 12-bit samples, each with both LFOs, one second of output per iteration.
void BM_MultiPcmTwentyEightVoices(benchmark::State& state)
{
    bytes rom(0x400000);
    std::mt19937 random(68);
    for (uint8_t& b : rom)
        b = static_cast<uint8_t>(random());
    // The headers go in after the random fill, which would otherwise overwrite them. They take 28
    // * 12 = 336 bytes, well below the first sample at 0x10000.
    for (int sample = 0; sample < 28; ++sample) {
        // Bit 22 lies beyond the 4 MiB ROM, so it marks the 12-bit format and is no part of the
        // address. Sample 1 gives 0x418000, stored as 0x41, 0x80, 0x00.
        const uint32_t start = 0x400000 | static_cast<uint32_t>(0x10000 + sample * 0x8000);
        uint8_t* h = &rom[static_cast<std::size_t>(sample) * 12];
        const uint8_t header[12] = {static_cast<uint8_t>(start >> 16), static_cast<uint8_t>(start >> 8),
                                    static_cast<uint8_t>(start), 0x00, 0x00, 0xC0, 0x00,
                                    0x2B,  // LFO frequency 5, pitch depth 3
                                    0xF2, 0x12, 0xF3, 0x03};
        std::copy(header, header + 12, h);
    }
    multipcm* chip = multipcm::initialize(rom.data(), static_cast<uint32_t>(rom.size()));
    for (int slot = 0; slot < 28; ++slot) {
        multipcm_write(chip, slot, 0, static_cast<uint8_t>((slot % 16) << 4));
        // Slot n plays the sample of header n.
        multipcm_write(chip, slot, 1, static_cast<uint8_t>(slot));
        multipcm_write(chip, slot, 2, static_cast<uint8_t>(slot * 8));
        multipcm_write(chip, slot, 3, static_cast<uint8_t>(0x10 + (slot & 0x0F)));
        multipcm_write(chip, slot, 5, 0x21);
        // Key-on comes last, once the slot's sample, pitch and level are set.
        multipcm_write(chip, slot, 4, 0x80);
    }
    std::vector<int32_t> out(2 * multipcm::output_rate);
    for (auto _ : state) {
        multipcm::render(chip, out.data(), multipcm::output_rate);
        benchmark::DoNotOptimize(out.data());
    }
    // A count below 28 would mean the timed load was lighter than intended.
    state.counters["voices"] = multipcm::active_voices(chip);
    // One emulated second per iteration, so 20 ms an iteration reads as 50.
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    multipcm::destroy(chip);
}
BENCHMARK(BM_MultiPcmTwentyEightVoices)->Unit(benchmark::kMillisecond);

// A file that cannot be opened gives an empty vector, not an error.
bytes fixture(const char* name)
{
    std::ifstream in(std::string(MODEL1_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// One second of the sound board's schedule on a looping stream: 60 chunks of Z80 and mixing.
void BM_DsbOneSecondOfLoopingPlay(benchmark::State& state)
{
    const bytes mpeg = fixture("tone_1000hz.mp2");
    auto dsb = model1_dsb::create();
    if (!dsb->initialize(dsb_programs::poke_program(), mpeg)) {
        state.SkipWithError("initialize failed");
        return;
    }
    const uint32_t len = static_cast<uint32_t>(mpeg.size());
    // Number and value pairs: E2 to E4 hold start 0, E5 to E7 the end, high byte first, and E0
    // starts looping play once both are set. A length of 0x1234 sends 0x12 and 0x34; with E5 fixed
    // at 0, the fixture must stay below 64 KiB.
    for (uint8_t b : {0xE2, 0, 0xE3, 0, 0xE4, 0, 0xE5, 0, 0xE6, static_cast<int>(len >> 8), 0xE7,
                      static_cast<int>(len & 0xFF), 0xE0, 2})
        dsb->write_uart(b);
    std::vector<int32_t> acc(1600);
    for (auto _ : state) {
        // 60 chunks of 800 frames make the 48,000 of one second; the buffer holds two values per
        // frame.
        for (int chunk = 0; chunk < 60; ++chunk) {
            dsb->run(69536);
            dsb->mix(acc.data(), 800, 48000, 100);
        }
        benchmark::DoNotOptimize(acc.data());
    }
    state.counters["playing"] = dsb->playing();
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DsbOneSecondOfLoopingPlay)->Unit(benchmark::kMillisecond);

// 8 MiB of data without twelve ones in a row, one Layer II header 2 KiB before the end.
bytes sync_region()
{
    bytes mpeg(8u << 20);
    std::mt19937 random(68);
    // Clearing each byte's top bit limits a run of ones to seven.
    for (uint8_t& b : mpeg)
        b = static_cast<uint8_t>(random() & 0x7F);
    const std::size_t at = mpeg.size() - 2048;
    const uint8_t header[4] = {0xFF, 0xFD, 0x88, 0x04};
    std::copy(header, header + 4, mpeg.begin() + static_cast<std::ptrdiff_t>(at));
    return mpeg;
}

// Searches the same data as the bit-by-bit baseline, so the two times compare directly.
void BM_FindStreamInEightMegabytes(benchmark::State& state)
{
    const bytes mpeg = sync_region();
    auto dsb = model1_dsb::create();
    if (!dsb->initialize(dsb_programs::poke_program(), mpeg)) {
        state.SkipWithError("initialize failed");
        return;
    }
    bool found = false;
    for (auto _ : state)
        found = dsb->find_stream(0, static_cast<uint32_t>(mpeg.size()));
    state.counters["found"] = found;
}
BENCHMARK(BM_FindStreamInEightMegabytes)->Unit(benchmark::kMillisecond);

// The baseline: the plain scan, one bit position at a time.
void BM_BitByBitSyncScanBaseline(benchmark::State& state)
{
    const bytes mpeg = sync_region();
    const uint64_t end_bit = uint64_t{mpeg.size()} * 8;
    // Bit 0 is the top bit of byte 0, the order in which the stream is read.
    const auto bit = [&](uint64_t b) { return (mpeg[b >> 3] >> (7 - (b & 7))) & 1; };
    int64_t found = -1;
    for (auto _ : state) {
        found = -1;
        // A test reads bits b to b + 14, so this bound keeps it inside the data.
        for (uint64_t b = 0; b + 15 <= end_bit; ++b) {
            bool ones = true;
            for (uint64_t i = 0; i < 12 && ones; ++i)
                ones = bit(b + i);
            // Layer II is the bit pair 1, 0 after the ID bit at b + 12, which may have either
            // value. The header starts with 14 ones, so a start one bit early reads 1 at b + 14
            // and is rejected.
            if (ones && bit(b + 13) && !bit(b + 14)) {
                found = static_cast<int64_t>(b);
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    // The header sits at byte 8,386,560, so the expected value is 67,092,480; -1 means nothing was
    // found.
    state.counters["found_at"] = static_cast<double>(found);
}
BENCHMARK(BM_BitByBitSyncScanBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
