// Moves, extensions, truncations, exchanges, bit and byte reversal, setf and the port instructions.
// Only the truncating moves touch a flag (OV).
#include "cpu/v60/v60_device.h"

namespace {

// Sign extension turns a byte 0x80 into 0xFFFFFF80. The unsigned case returns the value unchanged,
// so the operand must arrive already cut to its size. A signed word must not be passed: it would
// take the halfword path.
constexpr uint32_t extend(uint32_t value, uint8_t size, bool sign) {
  if (!sign) return value;
  return size == v60_device::size_byte ? static_cast<uint32_t>(static_cast<int8_t>(value))
                                       : static_cast<uint32_t>(static_cast<int16_t>(value));
}

}  // namespace

template <uint8_t From, uint8_t To, bool Signed>
uint32_t v60_device::op_move() {
  // This decode must come first: it leaves format_byte and am_length1, from which
  // write_second_operand finds the destination.
  decode_first_operand(&v60_device::read_am, From);
  set_write_value(extend(op1, From, Signed));
  write_second_operand(To);
  // The 2 covers the opcode and the format byte; an operand named in the format byte's register
  // field adds 0.
  return am_length1 + am_length2 + 2;
}

template <uint8_t From, uint8_t To>
uint32_t v60_device::op_movt() {
  decode_first_operand(&v60_device::read_am, From);
  const uint32_t value = op1;
  if constexpr (From == size_half) {
    // Bits 8-15 must all repeat bit 7 for the value to survive as a signed byte: 0xFF80 clears OV,
    // 0x0080 sets it.
    flag_ov = (value & 0x80) ? ((value & 0xFF00) != 0xFF00) : ((value & 0xFF00) != 0);
  } else if constexpr (To == size_byte) {
    // The same test on a word as an unsigned comparison: with bit 7 set, 0xFFFFFF80 fits and
    // 0x00000180 does not.
    flag_ov = (value & 0x80) ? (value < 0xFFFFFF00) : (value >= 0x100);
  } else {
    flag_ov = (value & 0x8000) ? (value < 0xFFFF0000) : (value > 0xFFFF);
  }
  // OV reports the loss but does not stop the store.
  set_write_value(value);
  write_second_operand(To);
  return am_length1 + am_length2 + 2;
}

template <uint8_t Size>
uint32_t v60_device::op_movea() {
  // The address form leaves the operand's address in op1 instead of its contents, hence a word
  // result whatever Size is.
  decode_first_operand(&v60_device::read_am_address, Size);
  set_write_value(op1);
  write_second_operand(size_word);
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_mov_d() {
  decode_two_addresses(size_double, size_double);
  // The read finishes before the write starts, so overlapping pairs work: from R1 to R2, R2 gets
  // the old R1 and R3 the old R2.
  write_doubleword(op2_is_register, op2, read_doubleword(op1_is_register, op1));
  return am_length1 + am_length2 + 2;
}

template <uint8_t Size>
uint32_t v60_device::op_xch() {
  decode_two_addresses(Size, Size);
  // Both values are read before either is written, or one would be lost. One decode as addresses
  // serves both the read and the write-back.
  const uint32_t first = read_operand(op1_is_register, op1, Size);
  const uint32_t second = read_operand(op2_is_register, op2, Size);
  write_operand(op1_is_register, op1, Size, second);
  write_operand(op2_is_register, op2, Size, first);
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_rvbit() {
  decode_first_operand(&v60_device::read_am, size_byte);
  uint32_t reversed = 0;
  // Bit 7 - i of the operand lands in bit i, so 0x16 becomes 0x68.
  for (int i = 0; i < 8; ++i) reversed |= ((op1 >> (7 - i)) & 1) << i;
  set_write_value(reversed);
  write_second_operand(size_byte);
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_rvbyt() {
  decode_first_operand(&v60_device::read_am, size_word);
  set_write_value(__builtin_bswap32(op1));
  write_second_operand(size_word);
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_setf() {
  decode_first_operand(&v60_device::read_am, size_byte);
  // The operand's low four bits are a condition code as in the branches: 10 stores 1 and 11 stores
  // 0 whatever the flags.
  set_write_value(condition_holds(op1 & 0xF) ? 1 : 0);
  write_second_operand(size_byte);
  return am_length1 + am_length2 + 2;
}

template <uint8_t Size>
uint32_t v60_device::op_in() {
  decode_first_operand(&v60_device::read_am_address, Size);
  uint32_t value;
  if constexpr (Size == size_byte) value = io.read8(op1);
  else if constexpr (Size == size_half) value = io.read16(op1);
  else value = io.read32(op1);
  if (stall_requested) {
    // The port had nothing yet: run the same instruction again on the next turn.
    stall_requested = 0;
    // Nothing is stored yet, and length 0 keeps PC here; the retry decodes afresh and is charged
    // cycles again.
    return 0;
  }
  set_write_value(value);
  write_second_operand(Size);
  return am_length1 + am_length2 + 2;
}

template <uint8_t Size>
uint32_t v60_device::op_out() {
  decode_two_operands(Size, &v60_device::read_am_address, size_word);
  if constexpr (Size == size_byte) io.write8(op2, static_cast<uint8_t>(op1));
  else if constexpr (Size == size_half) io.write16(op2, static_cast<uint16_t>(op1));
  else io.write32(op2, op1);
  return am_length1 + am_length2 + 2;
}

// The template bodies are visible only in this source file, so a form used from another one must
// be instantiated here or linking fails. Same-size moves use the unsigned form, as there is
// nothing to extend.
template uint32_t v60_device::op_move<v60_device::size_byte, v60_device::size_byte, false>();
template uint32_t v60_device::op_move<v60_device::size_byte, v60_device::size_half, true>();
template uint32_t v60_device::op_move<v60_device::size_byte, v60_device::size_half, false>();
template uint32_t v60_device::op_move<v60_device::size_byte, v60_device::size_word, true>();
template uint32_t v60_device::op_move<v60_device::size_byte, v60_device::size_word, false>();
template uint32_t v60_device::op_move<v60_device::size_half, v60_device::size_half, false>();
template uint32_t v60_device::op_move<v60_device::size_half, v60_device::size_word, true>();
template uint32_t v60_device::op_move<v60_device::size_half, v60_device::size_word, false>();
template uint32_t v60_device::op_move<v60_device::size_word, v60_device::size_word, false>();
template uint32_t v60_device::op_movt<v60_device::size_half, v60_device::size_byte>();
template uint32_t v60_device::op_movt<v60_device::size_word, v60_device::size_byte>();
template uint32_t v60_device::op_movt<v60_device::size_word, v60_device::size_half>();
template uint32_t v60_device::op_movea<v60_device::size_byte>();
template uint32_t v60_device::op_movea<v60_device::size_half>();
template uint32_t v60_device::op_movea<v60_device::size_word>();
template uint32_t v60_device::op_xch<v60_device::size_byte>();
template uint32_t v60_device::op_xch<v60_device::size_half>();
template uint32_t v60_device::op_xch<v60_device::size_word>();
template uint32_t v60_device::op_in<v60_device::size_byte>();
template uint32_t v60_device::op_in<v60_device::size_half>();
template uint32_t v60_device::op_in<v60_device::size_word>();
template uint32_t v60_device::op_out<v60_device::size_byte>();
template uint32_t v60_device::op_out<v60_device::size_half>();
template uint32_t v60_device::op_out<v60_device::size_word>();
