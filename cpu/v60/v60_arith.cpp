// Addition, subtraction, comparison, logic, negation, increment and decrement, the tests, and the
// multiplications, divisions and remainders. One routine per operation over the width; sums and
// differences are formed in 64 bits so the carry is bit W. Operand 2 is read once and written once.
#include "cpu/v60/v60_device.h"

#include "cpu/v60/v60_width.h"

namespace {

// Expects operands already cut to the width, so that the carry lands exactly in bit w::bits. Byte
// 0xFF + 1 gives wide 0x100, hence result 0, carry and zero. Overflow needs both operands to
// differ in sign from the result: 0x7F + 1 = 0x80 sets it.
template <uint8_t Size>
uint32_t add_with_flags(v60_device& cpu, uint32_t a, uint32_t b, uint32_t carry) {
  using w = v60_width<Size>;
  // The first operand is widened before adding; in 32 bits the carry out of a word sum would be
  // lost.
  const uint64_t wide = uint64_t{a} + b + carry;
  const uint32_t r = static_cast<uint32_t>(wide) & w::mask;
  cpu.flag_cy = (wide >> w::bits) & 1;
  cpu.flag_ov = ((b ^ r) & (a ^ r) & w::sign) != 0;
  set_zero_and_sign<Size>(cpu, r);
  return r;
}

// a - b - borrow.
template <uint8_t Size>
uint32_t subtract_with_flags(v60_device& cpu, uint32_t a, uint32_t b, uint32_t borrow) {
  using w = v60_width<Size>;
  const uint64_t wide = uint64_t{a} - b - borrow;
  const uint32_t r = static_cast<uint32_t>(wide) & w::mask;
  // A negative difference wraps in 64 bits and fills the upper bits with ones, so this bit is the
  // borrow: byte 0 - 1 gives 0xFF with carry set.
  cpu.flag_cy = (wide >> w::bits) & 1;
  // Overflow needs operands of different sign and a result whose sign differs from a, as in byte
  // 0x80 - 1 = 0x7F.
  cpu.flag_ov = ((a ^ b) & (a ^ r) & w::sign) != 0;
  set_zero_and_sign<Size>(cpu, r);
  return r;
}

// Clears overflow and leaves carry as it was; a caller that wants carry cleared, such as op_test,
// does so itself. The returned value is cut to the width.
template <uint8_t Size>
uint32_t logic_flags(v60_device& cpu, uint32_t r) {
  cpu.flag_ov = 0;
  set_zero_and_sign<Size>(cpu, r);
  return r & v60_width<Size>::mask;
}

}  // namespace

template <uint8_t Size, v60_device::alu_op Op>
uint32_t v60_device::op_alu() {
  // Operand 1 arrives as a value, operand 2 as an address or register number. Decoding operand 2
  // only once matters for auto-increment and auto-decrement, whose register changes during the
  // decode; the read and the write below then share one location.
  decode_two_operands(Size, &v60_device::read_am_address, Size);
  const uint32_t a = read_operand(op2_is_register, op2, Size);
  const uint32_t b = op1;
  uint32_t r;
  if constexpr (Op == alu_op::add) r = add_with_flags<Size>(*this, a, b, 0);
  else if constexpr (Op == alu_op::addc) r = add_with_flags<Size>(*this, a, b, flag_cy ? 1 : 0);
  else if constexpr (Op == alu_op::sub) r = subtract_with_flags<Size>(*this, a, b, 0);
  else if constexpr (Op == alu_op::subc) r = subtract_with_flags<Size>(*this, a, b, flag_cy ? 1 : 0);
  else if constexpr (Op == alu_op::and_) r = logic_flags<Size>(*this, a & b);
  else if constexpr (Op == alu_op::or_) r = logic_flags<Size>(*this, a | b);
  else r = logic_flags<Size>(*this, a ^ b);
  write_operand(op2_is_register, op2, Size, r);
  return am_length1 + am_length2 + 2;
}

template <uint8_t Size>
uint32_t v60_device::op_cmp() {
  // Both operands are read as values since nothing is written back. The difference is operand 2
  // minus operand 1, so 3 compared with 5 sets carry and sign.
  decode_two_operands(Size, &v60_device::read_am, Size);
  subtract_with_flags<Size>(*this, op2, op1, 0);
  return am_length1 + am_length2 + 2;
}

template <uint8_t Size>
uint32_t v60_device::op_not() {
  // Operand 2 is left undecoded here; write_second_operand deals with it and sets the am_length2
  // used in the return. It is given no value, so set_write_value has to come first.
  decode_first_operand(&v60_device::read_am, Size);
  // The complement also sets the bits above the width, and logic_flags strips them: byte 0x0F
  // gives 0xF0.
  set_write_value(logic_flags<Size>(*this, ~op1));
  write_second_operand(Size);
  return am_length1 + am_length2 + 2;
}

template <uint8_t Size>
uint32_t v60_device::op_neg() {
  decode_first_operand(&v60_device::read_am, Size);
  const uint32_t v = op1 & v60_width<Size>::mask;
  // Subtracting from 0 sets carry for any nonzero operand. Byte 1 becomes 0xFF with carry; 0x80
  // stays 0x80 and sets overflow; 0 sets only zero.
  set_write_value(subtract_with_flags<Size>(*this, 0, v, 0));
  write_second_operand(Size);
  return am_length1 + am_length2 + 2;
}

// inc and dec.
template <uint8_t Size, bool Up>
uint32_t v60_device::op_step() {
  const uint32_t length = decode_single(&v60_device::read_am_address, Size);
  const uint32_t v = read_operand(op1_is_register, op1, Size);
  // Both directions go through the general helpers and so set carry too: byte 0xFF counted up
  // becomes 0 with carry and zero set.
  const uint32_t r = Up ? add_with_flags<Size>(*this, v, 1, 0) : subtract_with_flags<Size>(*this, v, 1, 0);
  write_operand(op1_is_register, op1, Size, r);
  return length + 1;
}

template <uint8_t Size>
uint32_t v60_device::op_test() {
  const uint32_t length = decode_single(&v60_device::read_am, Size);
  flag_cy = 0;
  logic_flags<Size>(*this, op1);
  return length + 1;
}

// Test and set: the flags of v - 0xFF, then the byte becomes 0xFF.
uint32_t v60_device::op_tasi() {
  const uint32_t length = decode_single(&v60_device::read_am_address, size_byte);
  const uint32_t v = read_operand(op1_is_register, op1, size_byte);
  // The flags describe the byte as it was before the write. An old 0xFF sets zero and leaves carry
  // clear; an old 0 gives 0x01 with carry set and zero clear.
  subtract_with_flags<size_byte>(*this, v, 0xFF, 0);
  write_operand(op1_is_register, op1, size_byte, 0xFF);
  return length + 1;
}

// The product is formed in 64 bits, where even two words cannot overflow, and then cut to the
// width. Carry is not touched.
template <uint8_t Size, bool Signed>
uint32_t v60_device::op_mul() {
  using w = v60_width<Size>;
  decode_two_operands(Size, &v60_device::read_am_address, Size);
  const uint32_t a = read_operand(op2_is_register, op2, Size);
  uint64_t product;
  if constexpr (Signed) {
    product = static_cast<uint64_t>(int64_t{w::extend(a)} * int64_t{w::extend(op1)});
    // The byte and halfword products are read as 32-bit patterns, the word product as 64.
    if constexpr (Size != size_word) product &= 0xFFFFFFFFu;
  } else {
    product = uint64_t{a} * (op1 & w::mask);
  }
  const uint32_t r = static_cast<uint32_t>(product) & w::mask;
  // Tested on the uncut product: unsigned byte 16 * 16 = 256 stores 0, so zero and overflow are
  // both set.
  flag_ov = (product >> w::bits) != 0;
  set_zero_and_sign<Size>(*this, r);
  write_operand(op2_is_register, op2, Size, r);
  return am_length1 + am_length2 + 2;
}

// The zero divisor and the most negative dividend by -1 are settled before any host division.
template <uint8_t Size, v60_device::div_op Op>
uint32_t v60_device::op_div() {
  using w = v60_width<Size>;
  decode_two_operands(Size, &v60_device::read_am_address, Size);
  const uint32_t a = read_operand(op2_is_register, op2, Size);
  const uint32_t b = op1 & w::mask;
  constexpr bool is_signed = Op == div_op::div || Op == div_op::rem;
  // Starting from the dividend lets the cases that skip the division still pass through the common
  // flag setting and write-back below.
  uint32_t r = a;
  flag_ov = 0;
  if (b == 0) {
    // the dividend stays
  } else if (is_signed && a == w::sign && b == w::mask) {
    // For bytes this is 0x80 with 0xFF: div keeps 0x80 and sets overflow, rem gives 0. For words
    // the host division would overflow int32_t, which is undefined in C++.
    if constexpr (Op == div_op::div) flag_ov = 1;
    else r = 0;
  } else if constexpr (Op == div_op::div) {
    // C++ division truncates toward zero and the remainder takes the dividend's sign: byte 0xF9
    // (-7) by 2 gives quotient -3 and, in the rem case, remainder -1.
    r = static_cast<uint32_t>(w::extend(a) / w::extend(b));
  } else if constexpr (Op == div_op::rem) {
    r = static_cast<uint32_t>(w::extend(a) % w::extend(b));
  } else if constexpr (Op == div_op::divu) {
    r = a / b;
  } else {
    r = a % b;
  }
  // Negative signed results carry ones above the width; the byte quotient -3 is 0xFFFFFFFD here
  // and becomes 0xFD.
  r &= w::mask;
  set_zero_and_sign<Size>(*this, r);
  write_operand(op2_is_register, op2, Size, r);
  return am_length1 + am_length2 + 2;
}

// Operand 2 of the extended forms is a doubleword: register pair n, n+1 or two words, low word first.
template <bool Signed>
uint32_t v60_device::op_mulx() {
  // The second size is a doubleword although only its low word is multiplied, because the 64-bit
  // product is written to the same place. It also makes auto-increment step by 8.
  decode_two_operands(size_word, &v60_device::read_am_address, size_double);
  const uint32_t low = op2_is_register ? registers[op2 & 0x1F] : program.read32(op2);
  const uint64_t product = Signed ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(low)} *
                                                          int64_t{static_cast<int32_t>(op1)})
                                  : uint64_t{low} * op1;
  flag_z = product == 0;
  // The flags cover all 64 bits: signed -2 * 3 gives 0xFFFFFFFFFFFFFFFA, whose bit 63 sets sign.
  flag_s = (product >> 63) != 0;
  write_doubleword(op2_is_register, op2, product);
  return am_length1 + am_length2 + 2;
}

// A zero divisor, and for divx 0x8000000000000000 by -1, leave the doubleword as it was.
template <bool Signed>
uint32_t v60_device::op_divx() {
  decode_two_operands(size_word, &v60_device::read_am_address, size_double);
  const uint64_t dividend = read_doubleword(op2_is_register, op2);
  uint32_t low = static_cast<uint32_t>(dividend), high = static_cast<uint32_t>(dividend >> 32);
  // Both excluded cases would be undefined on the host: division by zero, and a quotient of 2^63,
  // which int64_t cannot hold. low and high then still hold the two halves of the dividend.
  if (op1 != 0 && !(Signed && dividend == 0x8000000000000000u && op1 == 0xFFFFFFFFu)) {
    if constexpr (Signed) {
      const int64_t d = static_cast<int64_t>(dividend);
      const int64_t b = static_cast<int32_t>(op1);
      // The quotient goes to the low word and the remainder to the high word: 7 by 2 stores 3 low
      // and 1 high. Only the low 32 bits of the quotient are kept.
      low = static_cast<uint32_t>(d / b);
      high = static_cast<uint32_t>(d % b);
    } else {
      low = static_cast<uint32_t>(dividend / op1);
      high = static_cast<uint32_t>(dividend % op1);
    }
  }
  // Zero and sign follow the low word alone, so the remainder does not affect them.
  flag_z = low == 0;
  flag_s = (low >> 31) != 0;
  write_doubleword(op2_is_register, op2, uint64_t{high} << 32 | low);
  return am_length1 + am_length2 + 2;
}

// Widths lie two entries apart in the order byte, halfword, word, as in 0x80, 0x82, 0x84. Only the
// entries named here are written, so the rest of the table stays as the caller had it.
void v60_device::fill_arith_entries(opcode_table& t) {
  using enum alu_op;
  t[0x80] = &v60_device::op_alu<size_byte, add>;
  t[0x82] = &v60_device::op_alu<size_half, add>;
  t[0x84] = &v60_device::op_alu<size_word, add>;
  t[0x90] = &v60_device::op_alu<size_byte, addc>;
  t[0x92] = &v60_device::op_alu<size_half, addc>;
  t[0x94] = &v60_device::op_alu<size_word, addc>;
  t[0xA8] = &v60_device::op_alu<size_byte, sub>;
  t[0xAA] = &v60_device::op_alu<size_half, sub>;
  t[0xAC] = &v60_device::op_alu<size_word, sub>;
  t[0x98] = &v60_device::op_alu<size_byte, subc>;
  t[0x9A] = &v60_device::op_alu<size_half, subc>;
  t[0x9C] = &v60_device::op_alu<size_word, subc>;
  t[0xA0] = &v60_device::op_alu<size_byte, and_>;
  t[0xA2] = &v60_device::op_alu<size_half, and_>;
  t[0xA4] = &v60_device::op_alu<size_word, and_>;
  t[0x88] = &v60_device::op_alu<size_byte, or_>;
  t[0x8A] = &v60_device::op_alu<size_half, or_>;
  t[0x8C] = &v60_device::op_alu<size_word, or_>;
  t[0xB0] = &v60_device::op_alu<size_byte, xor_>;
  t[0xB2] = &v60_device::op_alu<size_half, xor_>;
  t[0xB4] = &v60_device::op_alu<size_word, xor_>;
  t[0xB8] = &v60_device::op_cmp<size_byte>;
  t[0xBA] = &v60_device::op_cmp<size_half>;
  t[0xBC] = &v60_device::op_cmp<size_word>;
  t[0x38] = &v60_device::op_not<size_byte>;
  t[0x3A] = &v60_device::op_not<size_half>;
  t[0x3C] = &v60_device::op_not<size_word>;
  t[0x39] = &v60_device::op_neg<size_byte>;
  t[0x3B] = &v60_device::op_neg<size_half>;
  t[0x3D] = &v60_device::op_neg<size_word>;
  // Single-operand instructions own two neighbouring opcodes with one handler: 0xD8 and 0xD9 both
  // count a byte up.
  for (int m = 0; m < 2; ++m) {
    t[0xD8 + m] = &v60_device::op_step<size_byte, true>;
    t[0xDA + m] = &v60_device::op_step<size_half, true>;
    t[0xDC + m] = &v60_device::op_step<size_word, true>;
    t[0xD0 + m] = &v60_device::op_step<size_byte, false>;
    t[0xD2 + m] = &v60_device::op_step<size_half, false>;
    t[0xD4 + m] = &v60_device::op_step<size_word, false>;
    t[0xF0 + m] = &v60_device::op_test<size_byte>;
    t[0xF2 + m] = &v60_device::op_test<size_half>;
    t[0xF4 + m] = &v60_device::op_test<size_word>;
    t[0xE0 + m] = &v60_device::op_tasi;
  }
  t[0x81] = &v60_device::op_mul<size_byte, true>;
  t[0x83] = &v60_device::op_mul<size_half, true>;
  t[0x85] = &v60_device::op_mul<size_word, true>;
  t[0x91] = &v60_device::op_mul<size_byte, false>;
  t[0x93] = &v60_device::op_mul<size_half, false>;
  t[0x95] = &v60_device::op_mul<size_word, false>;
  // The extended forms come in one width only, so each has a single entry.
  t[0x86] = &v60_device::op_mulx<true>;
  t[0x96] = &v60_device::op_mulx<false>;
  t[0xA6] = &v60_device::op_divx<true>;
  t[0xB6] = &v60_device::op_divx<false>;
  using enum div_op;
  // The even neighbours of 0xA1 to 0xB5 are already held by and, sub and xor forms or left alone,
  // so an opcode's low bit matters here, unlike in the paired entries above.
  t[0xA1] = &v60_device::op_div<size_byte, div>;
  t[0xA3] = &v60_device::op_div<size_half, div>;
  t[0xA5] = &v60_device::op_div<size_word, div>;
  t[0xB1] = &v60_device::op_div<size_byte, divu>;
  t[0xB3] = &v60_device::op_div<size_half, divu>;
  t[0xB5] = &v60_device::op_div<size_word, divu>;
  t[0x50] = &v60_device::op_div<size_byte, rem>;
  t[0x52] = &v60_device::op_div<size_half, rem>;
  t[0x54] = &v60_device::op_div<size_word, rem>;
  t[0x51] = &v60_device::op_div<size_byte, remu>;
  t[0x53] = &v60_device::op_div<size_half, remu>;
  t[0x55] = &v60_device::op_div<size_word, remu>;
}
