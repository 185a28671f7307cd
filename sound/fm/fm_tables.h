#pragma once
#include <array>
#include <cstdint>

namespace fm {

// Quarter-wave log-sine attenuation in 1/256 of a halving, q = 0..255.
uint16_t quarter_sine(uint32_t q);
// Full-period table: bits 0-14 attenuation, bit 15 sign.
void build_sine_table(std::array<uint16_t, 1024>& table);
namespace detail {

// 2^x for 0 <= x < 1 by its series, so the table below is built at compile time.
constexpr double exp2_unit(double x) {
  double t = x * 0.69314718055994530942, term = 1, sum = 1;
  for (int k = 1; k < 30; ++k) {
    term *= t / k;
    sum += term;
  }
  return sum;
}

constexpr std::array<uint16_t, 256> make_power_table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t j = 0; j < 256; ++j) {
    double n = 1024.0 * (exp2_unit((255.0 - j) / 256.0) - 1.0);
    t[j] = static_cast<uint16_t>(4 * (1024 + static_cast<uint32_t>(n + 0.5)));
  }
  return t;
}

// Rows of eight increments, packed as nibbles with index 0 in the lowest nibble.
constexpr uint32_t increment_row(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                                 uint32_t h) {
  return a | b << 4 | c << 8 | d << 12 | e << 16 | f << 20 | g << 24 | h << 28;
}

constexpr std::array<uint32_t, 64> make_increment_table() {
  std::array<uint32_t, 64> t{};
  for (uint32_t r = 0; r < 64; ++r) {
    if (r < 2) {
      t[r] = 0;
    } else if (r < 6) {
      t[r] = increment_row(0, 1, 0, 1, 0, 1, 0, 1);
    } else if (r < 8) {
      t[r] = increment_row(0, 1, 1, 1, 0, 1, 1, 1);
    } else if (r < 48) {
      const uint32_t rows[4] = {increment_row(0, 1, 0, 1, 0, 1, 0, 1), increment_row(0, 1, 0, 1, 1, 1, 0, 1),
                                increment_row(0, 1, 1, 1, 0, 1, 1, 1), increment_row(0, 1, 1, 1, 1, 1, 1, 1)};
      t[r] = rows[r % 4];
    } else if (r < 60) {
      // Rates 48-59 repeat one pattern at doubling scale every four rates.
      uint32_t s = 1u << ((r - 48) / 4), d = 2 * s;
      const uint32_t rows[4] = {increment_row(s, s, s, s, s, s, s, s), increment_row(s, s, s, d, s, s, s, d),
                                increment_row(s, d, s, d, s, d, s, d), increment_row(s, d, d, d, s, d, d, d)};
      t[r] = rows[r % 4];
    } else {
      t[r] = increment_row(8, 8, 8, 8, 8, 8, 8, 8);
    }
  }
  return t;
}

inline constexpr std::array<uint16_t, 256> power_table = make_power_table();
inline constexpr std::array<uint32_t, 64> increment_table = make_increment_table();

}  // namespace detail

// 2^(-x/256) mantissa table used to leave the log domain: 4 x (1024 + n(j)).
inline uint16_t power_entry(uint32_t j) { return detail::power_table[j & 0xFF]; }
// Envelope increment for a rate (0-63) and index (0-7).
inline uint32_t envelope_increment(uint32_t rate, uint32_t index) {
  return (detail::increment_table[rate & 63] >> (4 * (index & 7))) & 0xF;
}
// Detune in phase-step units by key code (0-31) and magnitude (0-3).
uint32_t detune_value(uint32_t keycode, uint32_t magnitude);
// Output of the chips' floating-point DAC (10-bit mantissa, 3-bit exponent), clamped to 16 bits.
int32_t dac_round_trip(int32_t value);

}  // namespace fm
