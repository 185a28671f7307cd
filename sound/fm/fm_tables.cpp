/*
 * Computes the numbers FM synthesis looks up: log-domain sine attenuations, detune steps and the
 * rounding of a floating-point DAC. The quarter wave is worked out on first use and kept, and the
 * full period is unfolded from it by mirroring and a sign bit. After that first fill, results
 * depend on the arguments alone.
 */
#include "sound/fm/fm_tables.h"

#include <cmath>

namespace fm {
namespace {

const std::array<uint16_t, 256>& quarter_sines() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t q = 0; q < 256; ++q) {
      // The half-step offset keeps the sine above zero, so the logarithm stays finite: q = 0 gives
      // 2137 and q = 255 gives 0.
      double s = std::sin((q + 0.5) * M_PI / 512.0);
      t[q] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
    }
    return t;
  }();
  return table;
}

// Detune rows packed as magnitude 1, 2, 3 in bytes 0-2.
constexpr uint32_t dt(uint32_t a, uint32_t b, uint32_t c) { return a | b << 8 | c << 16; }
constexpr std::array<uint32_t, 32> detunes = {
    dt(0, 1, 2),   dt(0, 1, 2),   dt(0, 1, 2),   dt(0, 1, 2),   dt(1, 2, 2),   dt(1, 2, 3),   dt(1, 2, 3),
    dt(1, 2, 3),   dt(1, 2, 4),   dt(1, 3, 4),   dt(1, 3, 4),   dt(1, 3, 5),   dt(2, 4, 5),   dt(2, 4, 6),
    dt(2, 4, 6),   dt(2, 5, 7),   dt(2, 5, 8),   dt(3, 6, 8),   dt(3, 6, 9),   dt(3, 7, 10),  dt(4, 8, 11),
    dt(4, 8, 12),  dt(4, 9, 13),  dt(5, 10, 14), dt(5, 11, 16), dt(6, 12, 17), dt(6, 13, 19), dt(7, 14, 20),
    dt(8, 16, 22), dt(8, 16, 22), dt(8, 16, 22), dt(8, 16, 22)};

}  // namespace

uint16_t quarter_sine(uint32_t q) { return quarter_sines()[q & 0xFF]; }

void build_sine_table(std::array<uint16_t, 1024>& table) {
  for (uint32_t i = 0; i < 1024; ++i) {
    uint32_t q = (i & 0x100) ? 255 - (i & 0xFF) : (i & 0xFF);
    table[i] = static_cast<uint16_t>(quarter_sine(q) | ((i & 0x200) ? 0x8000 : 0));
  }
}

uint32_t detune_value(uint32_t keycode, uint32_t magnitude) {
  // Magnitude 0 has no packed byte, and the shift count below would wrap.
  if ((magnitude & 3) == 0) return 0;
  return (detunes[keycode & 31] >> (8 * ((magnitude & 3) - 1))) & 0xFF;
}

int32_t dac_round_trip(int32_t value) {
  if (value < -32768) return -32768;
  if (value > 32767) return 32767;
  // Negatives fold onto their complement so one bit search serves both signs; 0 and -1 fold to 0,
  // for which __builtin_clz is undefined.
  uint32_t differing = static_cast<uint32_t>(value ^ (value >> 31));
  if (differing == 0) return value;
  int highest = 31 - __builtin_clz(differing);
  // Keeps nine bits from the highest one down: 32767 becomes 32704, and -1001 becomes -1002.
  if (highest >= 9) value &= ~((1 << (highest - 8)) - 1);
  return static_cast<int16_t>(value);
}

}  // namespace fm
