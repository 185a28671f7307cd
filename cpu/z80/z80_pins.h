// Bits of the 64-bit pin mask that a Z80 owner and z80_core::tick exchange.
#pragma once

#include <cstdint>

inline constexpr uint64_t z80_address_mask = 0xFFFFull;  // A0-A15
inline constexpr int z80_data_shift = 16;
inline constexpr uint64_t z80_data_mask = 0xFFull << z80_data_shift;  // D0-D7
inline constexpr uint64_t z80_m1 = 1ull << 24;
inline constexpr uint64_t z80_mreq = 1ull << 25;
inline constexpr uint64_t z80_iorq = 1ull << 26;
inline constexpr uint64_t z80_rd = 1ull << 27;
inline constexpr uint64_t z80_wr = 1ull << 28;
inline constexpr uint64_t z80_halt = 1ull << 29;
inline constexpr uint64_t z80_int = 1ull << 30;
inline constexpr uint64_t z80_nmi = 1ull << 32;
inline constexpr uint64_t z80_wait = 1ull << 33;
inline constexpr uint64_t z80_rfsh = 1ull << 34;
inline constexpr uint64_t z80_reti = 1ull << 38;

// Pins that last one tick: cleared on entry to every tick.
inline constexpr uint64_t z80_pulse_pins = z80_m1 | z80_mreq | z80_iorq | z80_rd | z80_wr | z80_rfsh | z80_reti;

constexpr uint16_t z80_get_address(uint64_t pins) { return static_cast<uint16_t>(pins & z80_address_mask); }
constexpr uint8_t z80_get_data(uint64_t pins) { return static_cast<uint8_t>(pins >> z80_data_shift); }
constexpr uint64_t z80_set_data(uint64_t pins, uint8_t value) {
  return (pins & ~z80_data_mask) | (static_cast<uint64_t>(value) << z80_data_shift);
}
