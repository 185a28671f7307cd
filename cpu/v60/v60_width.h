// The operand widths of the .b, .h and .w forms and the Z and S rule that most results share.
#pragma once

#include <cstdint>

#include "cpu/v60/v60_device.h"

template <uint8_t Size>
struct v60_width {
  static constexpr int bits = 8 << Size;
  static constexpr uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  static constexpr uint32_t sign = 1u << (bits - 1);
  static constexpr int32_t extend(uint32_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>((value & mask) ^ sign) - sign);
  }
};

// Z from the W-bit result, S from its top bit.
template <uint8_t Size>
inline void set_zero_and_sign(v60_device& cpu, uint32_t result) {
  cpu.flag_z = (result & v60_width<Size>::mask) == 0;
  cpu.flag_s = (result & v60_width<Size>::sign) != 0;
}
