/*
 * Drives a YM2610 on a test bus at one output sample per FM sample, so that sound tests can count
 * time in FM samples. Register writes set up and key a channel; rendering then moves the chip and
 * the bus clock forward in step, which lets timers expire between samples.
 */
#pragma once
#include <vector>

#include "sound/fm/opn_chips.h"
#include "tests/sound/fm/test_bus.h"

namespace fm_test {

constexpr double opnb_clock = 8000000.0;
constexpr double opnb_rate = opnb_clock / 144.0;

// A YM2610 at low fidelity: one output sample per FM sample (144 input clocks).
struct opnb_fixture {
  test_bus bus;
  fm::ym2610 chip;

  explicit opnb_fixture(uint8_t mask = 0x3F) : chip(bus, mask) {
    chip.set_output_fidelity(fm::fidelity_low);
    chip.reset();
  }
  void write(uint32_t reg, uint8_t data) { fm_test::write_banked(chip, reg, data); }
  std::vector<fm::ym2610::output_data> render(size_t n) {
    std::vector<fm::ym2610::output_data> out(n);
    for (auto& f : out) {
      chip.generate(&f, 1);
      bus.advance(144);
    }
    return out;
  }
  std::vector<double> render_side(size_t n, int side) {
    std::vector<double> x;
    for (const auto& f : render(n)) x.push_back(f.data[side]);
    return x;
  }
  // One OPN channel as a sine: algorithm 7, op1 only, instant attack. ch 0-5.
  void setup_sine(uint32_t ch, uint32_t block, uint32_t fnum) {
    // Channels 0-2 use the first register bank and 3-5 the second: ch 4 gives 0x100 + 1 = 0x101.
    uint32_t base = (ch / 3) * 0x100 + ch % 3;
    write(base + 0xB0, 0x07);
    write(base + 0xB4, 0xC0);
    for (uint32_t slot : {0u, 4u, 8u, 12u}) {
      write(base + 0x30 + slot, 0x01);
      write(base + 0x40 + slot, slot == 0 ? 0x00 : 0x7F);
      write(base + 0x50 + slot, 0x1F);
      write(base + 0x80 + slot, 0x0F);
    }
    // This high byte is only latched, so it has to precede the low byte, which applies both.
    write(base + 0xA4, static_cast<uint8_t>(block << 3 | fnum >> 8));
    write(base + 0xA0, static_cast<uint8_t>(fnum));
  }
  void key_on(uint32_t ch) { write(0x28, static_cast<uint8_t>(0x10 | (ch / 3) << 2 | ch % 3)); }
};

}  // namespace fm_test
