// Single-precision floating point (group 5C) and the word conversions (group 5F) in the host's IEEE
// arithmetic at its default rounding; no exception is ever raised, infinities and NaNs are results.
#include "cpu/v60/v60_device.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t bits_of(float value) { return std::bit_cast<uint32_t>(value); }

// An integral value as a signed 64-bit integer; NaN and values out of range saturate.
int64_t to_int64(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0f) return INT64_MAX;
  if (value < -9223372036854775808.0f) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// TKCW bits 0-2: 0 nearest with halves away from zero, 1 down, 2 up, 3-7 toward zero.
float round_by_mode(float value, uint32_t mode) {
  if (mode == 0) return std::round(value);
  if (std::fabs(value) >= 8388608.0f) return value;  // already integral
  switch (mode) {
    case 1: return std::floor(value);
    case 2: return std::ceil(value);
    default: return std::trunc(value);
  }
}

}  // namespace

// Operand 1 as a value at PC+2 under bit 6 of the format byte; operand 2 then starts after it.
uint32_t v60_device::decode_float_source(uint8_t size) {
  am_length1 = decode_specifier(&v60_device::read_am, size, format_byte & 0x40, registers[reg_pc] + 2, op1,
                                op1_is_register);
  return op1;
}

void v60_device::decode_float_target(am_entry entry) {
  am_length2 = decode_specifier(entry, size_word, format_byte & 0x20, registers[reg_pc] + 2 + am_length1, op2,
                                op2_is_register);
}

uint32_t v60_device::float_store(uint32_t value) {
  set_write_value(value);
  operand_size = size_word;
  mode_m = format_byte & 0x20;
  operand_address = registers[reg_pc] + 2 + am_length1;
  am_length2 = write_am();
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_cmpf() {
  const float s = as_float(decode_float_source(size_word));
  decode_float_target(&v60_device::read_am);
  const float difference = as_float(op2) - s;
  flag_cy = 0;
  flag_ov = 0;
  flag_s = difference < 0.0f;
  flag_z = difference == 0.0f;
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_movf() { return float_store(decode_float_source(size_word)); }

// Each reads the destination and writes the result back there; negate and absolute value ignore what
// they read and only touch the source's sign bit.
template <v60_device::float_op Op>
uint32_t v60_device::op_float() {
  const uint32_t source = decode_float_source(size_word);
  decode_float_target(&v60_device::read_am_address);
  const float s = as_float(source);
  const float d = as_float(read_operand(op2_is_register, op2, size_word));
  uint32_t r;
  flag_ov = 0;
  if constexpr (Op == float_op::neg) {
    r = source ^ 0x80000000;
    flag_cy = s > 0.0f;
    flag_s = !(source & 0x80000000);
    flag_z = s == 0.0f;
  } else if constexpr (Op == float_op::abs) {
    r = s < 0.0f ? source ^ 0x80000000 : source;
    flag_cy = 0;
    flag_s = (r & 0x80000000) != 0;
    flag_z = as_float(r) == 0.0f;
  } else {
    if constexpr (Op == float_op::add) r = bits_of(d + s);
    else if constexpr (Op == float_op::sub) r = bits_of(d - s);
    else if constexpr (Op == float_op::mul) r = bits_of(d * s);
    else r = bits_of(d / s);
    flag_cy = 0;
    flag_s = (r & 0x80000000) != 0;
    flag_z = r == 0;
  }
  write_operand(op2_is_register, op2, size_word, r);
  return am_length1 + am_length2 + 2;
}

// The power of two is formed as a 32-bit integer, so 2^31 converts as a negative number.
uint32_t v60_device::op_sclf() {
  const uint32_t count = decode_float_source(size_half) & 0xFFFF;
  decode_float_target(&v60_device::read_am_address);
  const float d = as_float(read_operand(op2_is_register, op2, size_word));
  float r;
  if (count & 0x8000) r = d / static_cast<float>(static_cast<int32_t>(1u << ((0u - count) & 31)));
  else r = d * static_cast<float>(static_cast<int32_t>(1u << (count & 31)));
  const uint32_t bits = bits_of(r);
  flag_cy = 0;
  flag_ov = 0;
  flag_s = (bits & 0x80000000) != 0;
  flag_z = bits == 0;
  write_operand(op2_is_register, op2, size_word, bits);
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_cvt_ws() {
  const float r = static_cast<float>(static_cast<int32_t>(decode_float_source(size_word)));
  const uint32_t bits = bits_of(r);
  flag_cy = r < 0.0f;
  flag_ov = 0;
  flag_s = (bits & 0x80000000) != 0;
  flag_z = r == 0.0f;
  return float_store(bits);
}

uint32_t v60_device::op_cvt_sw() {
  const float rounded = round_by_mode(as_float(decode_float_source(size_word)), registers[reg_tkcw] & 7);
  const uint32_t result = static_cast<uint32_t>(to_int64(rounded));
  const bool negative = static_cast<int32_t>(result) < 0;
  flag_ov = (negative && rounded >= 0.0f) || (!negative && rounded <= -1.0f);
  flag_s = negative;
  flag_z = result == 0;
  return float_store(result);
}

void v60_device::fill_group_5c(group_table& t) {
  using enum float_op;
  t[0x00] = &v60_device::op_cmpf;
  t[0x08] = &v60_device::op_movf;
  t[0x09] = &v60_device::op_float<neg>;
  t[0x0A] = &v60_device::op_float<abs>;
  t[0x10] = &v60_device::op_sclf;
  t[0x18] = &v60_device::op_float<add>;
  t[0x19] = &v60_device::op_float<sub>;
  t[0x1A] = &v60_device::op_float<mul>;
  t[0x1B] = &v60_device::op_float<div>;
}

void v60_device::fill_group_5f(group_table& t) {
  t[0x00] = &v60_device::op_cvt_ws;
  t[0x01] = &v60_device::op_cvt_sw;
}
