// Logical and arithmetic shifts and the two rotates, whose signed 8-bit count gives the direction
// (positive toward the top bit), and the four single-bit operations on a word. No host shift is ever
// by the width of its type or more.
#include "cpu/v60/v60_device.h"

#include "cpu/v60/v60_width.h"

namespace {

// Bit k of v, 0 beyond the width.
template <uint8_t Size>
constexpr uint8_t bit_of(uint32_t v, int k) {
  return k >= 0 && k < v60_width<Size>::bits ? (v >> k) & 1 : 0;
}

template <uint8_t Size>
constexpr uint32_t shift_left(uint32_t v, int n) {
  return n >= v60_width<Size>::bits ? 0 : (v << n) & v60_width<Size>::mask;
}

template <uint8_t Size>
constexpr uint32_t shift_right(uint32_t v, int n) {
  return n >= v60_width<Size>::bits ? 0 : (v & v60_width<Size>::mask) >> n;
}

template <uint8_t Size>
uint32_t logical_shift(v60_device& cpu, uint32_t v, int c) {
  constexpr int w = v60_width<Size>::bits;
  c %= 32;  // counts of 32 or more keep their sign and reduce modulo 32
  if (c > 0) {
    cpu.flag_cy = c <= w ? bit_of<Size>(v, w - c) : 0;
    return shift_left<Size>(v, c);
  }
  if (c < 0) {
    cpu.flag_cy = -c <= w ? bit_of<Size>(v, -c - 1) : 0;
    return shift_right<Size>(v, -c);
  }
  cpu.flag_cy = 0;
  return v & v60_width<Size>::mask;
}

template <uint8_t Size>
uint32_t arithmetic_shift(v60_device& cpu, uint32_t v, int c) {
  using width = v60_width<Size>;
  constexpr int w = width::bits;
  if constexpr (Size != v60_device::size_word) c %= 32;  // the word form applies the rules to any count
  v &= width::mask;
  if (c > 0) {
    cpu.flag_cy = c <= w ? bit_of<Size>(v, w - c) : 0;
    if (c <= w) {
      // The c top bits (W-1 down to W-c) must all be equal.
      const uint64_t top = v >> (w - c);
      cpu.flag_ov = top != 0 && top != (uint64_t{1} << c) - 1;
    } else {
      cpu.flag_ov = (v & width::sign) != 0;
    }
    return shift_left<Size>(v, c);
  }
  if (c < 0) {
    const int n = -c;
    cpu.flag_cy = n <= w ? bit_of<Size>(v, n - 1) : 0;
    const int64_t sv = width::extend(v);
    return static_cast<uint32_t>(sv >> (n < w ? n : w - 1)) & width::mask;
  }
  cpu.flag_cy = 0;
  return v;
}

template <uint8_t Size>
uint32_t rotate(v60_device& cpu, uint32_t v, int c) {
  using width = v60_width<Size>;
  constexpr int w = width::bits;
  v &= width::mask;
  if (c == 0) {
    cpu.flag_cy = 0;
    return v;
  }
  const int k = ((c % w) + w) % w;  // left by c is left by c mod W; right by n is left by W - n mod W
  const uint32_t r = k == 0 ? v : (shift_left<Size>(v, k) | (v >> (w - k)));
  cpu.flag_cy = c > 0 ? r & 1 : (r & width::sign) != 0;
  return r;
}

template <uint8_t Size>
uint32_t rotate_through_carry(v60_device& cpu, uint32_t v, int c) {
  using width = v60_width<Size>;
  v &= width::mask;
  if (c == -128) return v;
  if (c == 0) {
    cpu.flag_cy = 0;
    return v;
  }
  uint32_t carry = cpu.flag_cy ? 1 : 0;
  for (int i = 0; i < c; ++i) {
    const uint32_t out = (v & width::sign) ? 1 : 0;
    v = ((v << 1) | carry) & width::mask;
    carry = out;
  }
  for (int i = 0; i < -c; ++i) {
    const uint32_t out = v & 1;
    v = (v >> 1) | (carry ? width::sign : 0);
    carry = out;
  }
  cpu.flag_cy = static_cast<uint8_t>(carry);
  return v;
}

}  // namespace

template <uint8_t Size, v60_device::shift_op Op>
uint32_t v60_device::op_shift() {
  decode_two_operands(size_byte, &v60_device::read_am_address, Size);
  const int count = static_cast<int8_t>(op1);
  const uint32_t v = read_operand(op2_is_register, op2, Size);
  flag_ov = 0;
  uint32_t r;
  if constexpr (Op == shift_op::shl) r = logical_shift<Size>(*this, v, count);
  else if constexpr (Op == shift_op::sha) r = arithmetic_shift<Size>(*this, v, count);
  else if constexpr (Op == shift_op::rot) r = rotate<Size>(*this, v, count);
  else r = rotate_through_carry<Size>(*this, v, count);
  set_zero_and_sign<Size>(*this, r);
  write_operand(op2_is_register, op2, Size, r);
  return am_length1 + am_length2 + 2;
}

template <v60_device::bit_op Op>
uint32_t v60_device::op_bit() {
  if constexpr (Op == bit_op::test) decode_two_operands(size_word, &v60_device::read_am, size_word);
  else decode_two_operands(size_word, &v60_device::read_am_address, size_word);
  const uint32_t mask = 1u << (op1 & 31);
  const uint32_t v = Op == bit_op::test ? op2 : read_operand(op2_is_register, op2, size_word);
  flag_cy = (v & mask) != 0;
  flag_z = !flag_cy;
  if constexpr (Op == bit_op::set) write_operand(op2_is_register, op2, size_word, v | mask);
  else if constexpr (Op == bit_op::clear) write_operand(op2_is_register, op2, size_word, v & ~mask);
  else if constexpr (Op == bit_op::invert) write_operand(op2_is_register, op2, size_word, v ^ mask);
  return am_length1 + am_length2 + 2;
}

void v60_device::fill_shift_entries(opcode_table& t) {
  using enum shift_op;
  t[0xA9] = &v60_device::op_shift<size_byte, shl>;
  t[0xAB] = &v60_device::op_shift<size_half, shl>;
  t[0xAD] = &v60_device::op_shift<size_word, shl>;
  t[0xB9] = &v60_device::op_shift<size_byte, sha>;
  t[0xBB] = &v60_device::op_shift<size_half, sha>;
  t[0xBD] = &v60_device::op_shift<size_word, sha>;
  t[0x89] = &v60_device::op_shift<size_byte, rot>;
  t[0x8B] = &v60_device::op_shift<size_half, rot>;
  t[0x8D] = &v60_device::op_shift<size_word, rot>;
  t[0x99] = &v60_device::op_shift<size_byte, rotc>;
  t[0x9B] = &v60_device::op_shift<size_half, rotc>;
  t[0x9D] = &v60_device::op_shift<size_word, rotc>;
  t[0x87] = &v60_device::op_bit<bit_op::test>;
  t[0x97] = &v60_device::op_bit<bit_op::set>;
  t[0xA7] = &v60_device::op_bit<bit_op::clear>;
  t[0xB7] = &v60_device::op_bit<bit_op::invert>;
}
