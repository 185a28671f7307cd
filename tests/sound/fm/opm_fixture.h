#pragma once
#include <vector>

#include "sound/fm/ym2151.h"
#include "tests/sound/fm/test_bus.h"

namespace fm_test {

constexpr double opm_clock = 3579545.0;
constexpr double opm_rate = opm_clock / 64.0;

struct opm_fixture {
  test_bus bus;
  fm::ym2151 chip{bus};

  opm_fixture() {
    chip.reset();
    clear_log();
  }
  void clear_log() {
    bus.timer_calls.clear();
    bus.irq_calls.clear();
    bus.writes.clear();
    bus.busy_calls.clear();
  }
  void write(uint8_t reg, uint8_t data) {
    chip.write_address(reg);
    chip.write_data(data);
  }
  // Renders sample by sample; the bus clock runs 64 input clocks per sample.
  std::vector<fm::ym2151::output_data> render(size_t n) {
    std::vector<fm::ym2151::output_data> out(n);
    for (auto& f : out) {
      chip.generate(&f, 1);
      bus.advance(64);
    }
    return out;
  }
  std::vector<double> render_left(size_t n) {
    std::vector<double> x;
    for (const auto& f : render(n)) x.push_back(f.data[0]);
    return x;
  }
  // Channel ch as one sine: algorithm 7, M1 at TL tl, the other three operators silent, instant attack.
  void setup_sine(uint32_t ch, uint8_t kc, uint8_t kf = 0, uint8_t mul = 1, uint8_t tl = 0) {
    write(0x20 + ch, 0xC7);
    write(0x28 + ch, kc);
    write(0x30 + ch, kf);
    for (uint32_t slot = 0; slot < 4; ++slot) {
      uint32_t o = ch + 8 * slot;
      write(0x40 + o, mul);
      write(0x60 + o, slot == 0 ? tl : 0x7F);
      write(0x80 + o, 0x1F);
      write(0xA0 + o, 0x00);
      write(0xC0 + o, 0x00);
      write(0xE0 + o, 0x0F);
    }
  }
  void key_on(uint32_t ch, uint8_t slots = 0xF) { write(0x08, static_cast<uint8_t>((slots << 3) | ch)); }
  void key_off(uint32_t ch) { write(0x08, static_cast<uint8_t>(ch)); }
};

}  // namespace fm_test
