// Real-time factors of the FM chips: the "x_realtime" counter is output samples rendered per second
// divided by the chip's output rate (targets: YM2151 >= 30, the OPN chips >= 20).
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/fm/opn_chips.h"
#include "sound/fm/ym2151.h"

namespace {

// Measures how fast four FM chip emulators render once their registers hold a busy patch. Each
// benchmark builds a rom_bus, hands it to the chip, resets the chip, writes the registers and then
// enters render_loop, which does the timing and fills the counters. The bus supplies repeatable
// pseudo-random bytes for external reads and is declared before the chip, so it outlives it. The
// OPN voice and SSG helpers take the register writer as a function pointer, which lets them serve
// chips with one or two register banks.
class rom_bus : public fm::fm_interface {
 public:
  std::vector<uint8_t> rom = std::vector<uint8_t>(1 << 16);
  rom_bus() {
    uint32_t x = 12345;
    // The fixed seed gives the same ROM on every run. Unsigned overflow wraps by definition, and
    // the shift takes bits 16 to 23 because the lowest bits of such a generator repeat after short
    // cycles.
    for (auto& b : rom) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  }
  // The mask keeps the index inside the 64 KiB vector: address 0x12345 reads rom[0x2345].
  uint8_t external_read(fm::external_space, uint32_t address) override { return rom[address & 0xFFFF]; }
};

constexpr uint32_t block = 1024;

// Renders blocks until the benchmark stops; between blocks the board hook may touch the chip.
template <class Chip, class Hook>
void render_loop(benchmark::State& state, Chip& chip, double rate, Hook hook) {
  std::vector<typename Chip::output_data> out(block);
  for (auto _ : state) {
    chip.generate(out.data(), block);
    hook();
    benchmark::DoNotOptimize(out.data());
  }
  double samples = static_cast<double>(state.iterations()) * block;
  // samples / rate is seconds of audio, and kIsRate divides it by the measured time: 1000 blocks
  // at 55,555.6 Hz are 18.4 s of sound, so a 0.5 s run reports about 37. The hook's time counts
  // too.
  state.counters["x_realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

template <class Chip>
void write_banked(Chip& chip, uint32_t reg, uint8_t data) {
  // Bit 8 of reg picks the bank and the cast drops it from the address: 0x1B1 goes out as 0xB1 on
  // port 2, with its data on port 3.
  bool high = reg & 0x100;
  chip.write(high ? 2 : 0, static_cast<uint8_t>(reg));
  chip.write(high ? 3 : 1, data);
}

void write_ym2203(fm::ym2203& chip, uint32_t reg, uint8_t data) {
  chip.write(0, static_cast<uint8_t>(reg));
  chip.write(1, data);
}

// Three SSG tones at a fixed level, noise on channel C.
template <class Chip>
void ssg_tones(Chip& chip, void (*write)(Chip&, uint32_t, uint8_t), uint8_t level) {
  for (uint32_t r = 0; r < 3; ++r) {
    write(chip, 2 * r, static_cast<uint8_t>(50 + 40 * r));
    write(chip, 8 + r, level);
  }
  write(chip, 0x07, 0x30);
  write(chip, 0x06, 0x05);
}

void BM_Ym2151Generate(benchmark::State& state) {
  rom_bus bus;
  fm::ym2151 chip(bus);
  chip.reset();
  auto w = [&](uint8_t r, uint8_t d) {
    chip.write_address(r);
    chip.write_data(d);
  };
  w(0x18, 0xC8);  // LFO
  w(0x19, 0x7F);  // AM depth
  // Bit 7 of the data chooses which depth is set, so this write does not replace the one before
  // it.
  w(0x19, 0xFF);  // PM depth
  w(0x1B, 0x02);
  w(0x0F, 0x8C);  // noise on channel 7
  for (uint32_t ch = 0; ch < 8; ++ch) {
    w(0x20 + ch, static_cast<uint8_t>(0xC0 | 0x20 | (ch % 8)));
    w(0x28 + ch, static_cast<uint8_t>(0x3A + ch));
    w(0x38 + ch, 0x73);  // PMS 7, AMS 3
    for (uint32_t slot = 0; slot < 4; ++slot) {
      // A channel's slots lie eight registers apart: channel 2, slot 3 gives 26, so its first
      // write goes to 0x5A. The largest offset, 31, still fits a byte at 0xE0.
      uint32_t o = ch + 8 * slot;
      w(0x40 + o, static_cast<uint8_t>(1 + slot));
      w(0x60 + o, static_cast<uint8_t>(slot * 8));
      w(0x80 + o, 0x1F);
      w(0xA0 + o, 0x85);
      w(0xE0 + o, 0x1F);
    }
    w(0x08, static_cast<uint8_t>(0x78 | ch));
  }
  render_loop(state, chip, 3579545.0 / 64, [] {});
}
BENCHMARK(BM_Ym2151Generate);

template <class Chip>
void opn_voices(Chip& chip, uint32_t channels, void (*write)(Chip&, uint32_t, uint8_t)) {
  for (uint32_t ch = 0; ch < channels; ++ch) {
    // Three channels per bank: channel 4 gives 0x101, so its 0xB0 register is written as 0x1B1.
    uint32_t base = (ch / 3) * 0x100 + ch % 3;
    write(chip, base + 0xB0, static_cast<uint8_t>(0x20 | (ch % 8)));
    if (channels == 6) write(chip, base + 0xB4, 0xC7);
    for (uint32_t slot : {0u, 4u, 8u, 12u}) {
      write(chip, base + 0x30 + slot, static_cast<uint8_t>(1 + slot / 4));
      write(chip, base + 0x40 + slot, static_cast<uint8_t>(slot * 2));
      write(chip, base + 0x50 + slot, 0x1F);
      write(chip, base + 0x60 + slot, 0x85);
      write(chip, base + 0x80 + slot, 0x1F);
    }
    // The high pitch byte goes first because the chip latches it and applies it with the 0xA0
    // write.
    write(chip, base + 0xA4, static_cast<uint8_t>(0x20 | ch));
    write(chip, base + 0xA0, 0x69);
    // The channel code skips 3, since bit 2 holds the bank: channel 4 sends 0xF5, with the upper
    // four bits keying all slots.
    write(chip, 0x28, static_cast<uint8_t>(0xF0 | (ch / 3) << 2 | ch % 3));
  }
}

void BM_Ym2610LowFidelity(benchmark::State& state) {
  rom_bus bus;
  fm::ym2610 chip(bus, 0x36);
  chip.set_output_fidelity(fm::fidelity_low);
  chip.reset();
  auto opnb_write = write_banked<fm::ym2610>;
  opnb_write(chip, 0x22, 0x0B);
  opn_voices<fm::ym2610>(chip, 6, opnb_write);
  ssg_tones<fm::ym2610>(chip, opnb_write, 0x0C);
  // ADPCM-A: six voices over the whole ROM, restarted when they end.
  opnb_write(chip, 0x101, 0x3F);
  // Each voice gets its own range of sixteen address units, so voice 2 starts at 32 and ends at
  // 47.
  for (uint32_t v = 0; v < 6; ++v) {
    opnb_write(chip, 0x108 + v, 0xDF);
    opnb_write(chip, 0x110 + v, static_cast<uint8_t>(v * 16));
    opnb_write(chip, 0x120 + v, static_cast<uint8_t>(v * 16 + 15));
  }
  opnb_write(chip, 0x100, 0x3F);
  // ADPCM-B looping.
  opnb_write(chip, 0x11, 0xC0);
  opnb_write(chip, 0x14, 0xFF);
  opnb_write(chip, 0x19, 0x00);
  opnb_write(chip, 0x1A, 0x80);
  opnb_write(chip, 0x1B, 0xC0);
  opnb_write(chip, 0x10, 0x90);
  render_loop(state, chip, 8000000.0 / 144, [&] {
    // Checked once per block. One finished voice is enough to restart all six.
    if (chip.end_flags() & 0x3F) {
      // Writing ones clears the end flags and holds them off; the zero write lets them rise again
      // before the voices are keyed.
      opnb_write(chip, 0x1C, 0x3F);
      opnb_write(chip, 0x1C, 0x00);
      opnb_write(chip, 0x100, 0x3F);
    }
  });
}
BENCHMARK(BM_Ym2610LowFidelity);

void BM_Ym2203LowFidelity(benchmark::State& state) {
  rom_bus bus;
  fm::ym2203 chip(bus);
  chip.set_output_fidelity(fm::fidelity_low);
  chip.reset();
  opn_voices<fm::ym2203>(chip, 3, write_ym2203);
  ssg_tones<fm::ym2203>(chip, write_ym2203, 0x10);
  // Level 0x10 hands the SSG volume to the envelope, so its period and a repeating shape are set
  // here.
  write_ym2203(chip, 0x0B, 0x40);
  write_ym2203(chip, 0x0D, 0x0E);
  render_loop(state, chip, 1500000.0 / 24, [] {});
}
BENCHMARK(BM_Ym2203LowFidelity);

void BM_Ym3438SixChannelsLfo(benchmark::State& state) {
  rom_bus bus;
  fm::ym3438 chip(bus);
  chip.reset();
  write_banked(chip, 0x22, 0x0D);
  opn_voices<fm::ym3438>(chip, 6, write_banked<fm::ym3438>);
  render_loop(state, chip, 8000000.0 / 144, [] {});
}
BENCHMARK(BM_Ym3438SixChannelsLfo);

}  // namespace
