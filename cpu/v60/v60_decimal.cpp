// Packed decimal (group 59): add and subtract of two-digit bytes with CY as decimal carry and borrow, and
// the conversions between a packed byte and a zoned halfword. Z is only ever cleared here, so a chain over
// a multi-byte number leaves it set only when every byte came out zero. Bad digits are not checked by the
// arithmetic; the conversion's checks only report.
#include "cpu/v60/v60_device.h"

namespace {

// The packed byte of a value, each digit computed on the 8-bit value.
uint8_t packed(uint8_t value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }

}  // namespace

template <v60_device::decimal_op Op>
uint32_t v60_device::op_decimal() {
  decode_operands_and_count(size_byte, size_byte);
  const uint8_t source = static_cast<uint8_t>(op1);
  const uint8_t destination = static_cast<uint8_t>(read_operand(op2_is_register, op2, size_byte));
  if (length1 != 0) {
    if constexpr (Op == decimal_op::add) report(v60_report::adddc_pattern, "ADDDC %x (pat: %x)\n", source, length1);
    else if constexpr (Op == decimal_op::sub)
      report(v60_report::subdc_pattern, "SUBDC %x (pat: %x)\n", source, length1);
    else report(v60_report::subrdc_pattern, "SUBRDC %x (pat: %x)\n", source, length1);
  }
  const int sh = source >> 4, sl = source & 0xF, dh = destination >> 4, dl = destination & 0xF;
  const int carry = flag_cy ? 1 : 0;
  uint8_t result = 0;
  if constexpr (Op == decimal_op::add) {
    const uint8_t t = static_cast<uint8_t>((sh + dh) * 10 + carry + sl + dl);
    if (t >= 100) {
      flag_cy = 1;
      flag_z = 0;
      result = packed(static_cast<uint8_t>(t - 100));
    } else {
      flag_cy = 0;
      if (t != 0) {
        flag_z = 0;
        result = packed(t);
      }
    }
  } else {
    const int8_t vs = static_cast<int8_t>(sh * 10 + sl), vd = static_cast<int8_t>(dh * 10 + dl);
    const int8_t a = Op == decimal_op::sub ? vd : static_cast<int8_t>(vs - carry);
    const int8_t b = Op == decimal_op::sub ? static_cast<int8_t>(vs + carry) : vd;
    const int8_t f = static_cast<int8_t>(a - b);
    if (f < 0) {
      flag_cy = 1;
      flag_z = 0;
      result = packed(static_cast<uint8_t>(f + 100));
    } else {
      flag_cy = 0;
      if (a != b) {
        flag_z = 0;
        result = packed(static_cast<uint8_t>(f));
      }
    }
  }
  write_operand(op2_is_register, op2, size_byte, result);
  return am_length1 + am_length2 + 3;
}

// Tens digit into the byte at the lower address, units into the higher one, each with the zone.
uint32_t v60_device::op_cvtd_pz() {
  decode_operands_and_count(size_byte, size_half);
  const uint32_t s = op1 & 0xFF;
  const uint32_t zone = length1;
  const uint32_t result = ((s & 0xF) << 8 | s >> 4 | zone | zone << 8) & 0xFFFF;
  if (s != 0) flag_z = 0;
  write_operand(op2_is_register, op2, size_half, result);
  return am_length1 + am_length2 + 3;
}

uint32_t v60_device::op_cvtd_zp() {
  decode_operands_and_count(size_half, size_byte);
  const uint32_t low = op1 & 0xFF, high = (op1 >> 8) & 0xFF;
  const uint32_t zone = length1;
  if (((zone ^ low) | (zone ^ high)) & 0xF0) report(v60_report::cvtd_zone, "CVTD.ZP Decimal exception #1!\n");
  if ((low & 0xF) > 9 || (high & 0xF) > 9) report(v60_report::cvtd_digit, "CVTD.ZP Decimal exception #2!\n");
  const uint32_t result = (low << 4 | (high & 0xF)) & 0xFF;
  if (result != 0) flag_z = 0;
  write_operand(op2_is_register, op2, size_byte, result);
  return am_length1 + am_length2 + 3;
}

void v60_device::fill_group_59(group_table& t) {
  t[0x00] = &v60_device::op_decimal<decimal_op::add>;
  t[0x01] = &v60_device::op_decimal<decimal_op::sub>;
  t[0x02] = &v60_device::op_decimal<decimal_op::subr>;
  t[0x10] = &v60_device::op_cvtd_pz;
  t[0x18] = &v60_device::op_cvtd_zp;
}
