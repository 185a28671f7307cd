#pragma once
#include <array>
#include <cstdint>

namespace fm {

// Quarter-wave log-sine attenuation in 1/256 of a halving, q = 0..255.
uint16_t quarter_sine(uint32_t q);
// Full-period table: bits 0-14 attenuation, bit 15 sign.
void build_sine_table(std::array<uint16_t, 1024>& table);
// 2^(-x/256) mantissa table used to leave the log domain.
uint16_t power_entry(uint32_t j);
// Envelope increment for a rate (0-63) and index (0-7).
uint32_t envelope_increment(uint32_t rate, uint32_t index);
// Detune in phase-step units by key code (0-31) and magnitude (0-3).
uint32_t detune_value(uint32_t keycode, uint32_t magnitude);
// Output of the chips' floating-point DAC (10-bit mantissa, 3-bit exponent), clamped to 16 bits.
int32_t dac_round_trip(int32_t value);

}  // namespace fm
