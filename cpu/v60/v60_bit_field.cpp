// Bit strings (group 5B: search for a 0 or 1 bit, move upward or downward) and bit fields (group 5D:
// extract signed, zero-extended or left-justified, insert). A bit is at base + (offset >> 3), bit
// offset & 7, the offset taken unsigned. Field counts are taken modulo 32, so 32 is an empty field.
#include "cpu/v60/v60_device.h"

namespace {

constexpr int r27 = 27, r28 = 28;

// 2^c - 1 for c = 0-31, without shifting a 32-bit value by 32.
constexpr uint32_t field_mask(uint32_t c) { return static_cast<uint32_t>((uint64_t{1} << (c & 31)) - 1); }

}  // namespace

// The walkers keep their place in string_state.words when the turn's share of bits runs out (see the
// character strings): address, bit, held byte; for the moves source then destination.
template <bool One>
uint32_t v60_device::op_schbsu() {
  uint32_t i, phase;
  uint32_t address, bit;
  uint8_t byte;
  auto& kept = string_state.words;
  if (resume_string(i, phase)) {
    address = kept[0];
    bit = kept[1];
    byte = static_cast<uint8_t>(kept[2]);
  } else {
    decode_operand_and_count(&v60_device::read_bit_am_address, size_bit_string);
    bit_offset1 = bit_offset;
    const uint32_t offset = static_cast<uint32_t>(bit_offset1);
    address = op1 + (offset >> 3);
    bit = offset & 7;
    byte = program.read8(address);
  }
  flag_z = 1;
  uint32_t turn = string_elements_per_turn;
  while (i < length1) {
    if (turn-- == 0) {
      kept = {address, bit, byte, 0, 0, 0};
      return suspend_string(i, 0);
    }
    registers[r28] = address;
    if (((byte >> bit) & 1) == (One ? 1 : 0)) {
      flag_z = 0;
      break;
    }
    ++i;
    if (bit == 7) {
      byte = program.read8(++address);
      bit = 0;
    } else {
      ++bit;
    }
  }
  set_write_value(i);
  write_operand_after_count(size_word);
  return am_length1 + am_length2 + 3;
}

// Source base, offset and count, then the destination's base and offset.
void v60_device::decode_bit_strings() {
  decode_operand_and_count(&v60_device::read_bit_am_address, size_bit_string);
  bit_offset1 = bit_offset;
  am_length2 = decode_specifier(&v60_device::read_bit_am_address, size_bit_string, group_byte & 0x20,
                                registers[reg_pc] + 3 + am_length1, op2, op2_is_register);
  bit_offset2 = bit_offset;
}

// The destination byte is read when first reached and written when left, and once more at the end if
// the string stopped inside it.
template <bool Down>
uint32_t v60_device::op_movbs() {
  uint32_t i, phase;
  uint32_t a1, s, a2, d;
  uint8_t source, target;
  auto& kept = string_state.words;
  if (resume_string(i, phase)) {
    a1 = kept[0];
    s = kept[1];
    a2 = kept[2];
    d = kept[3];
    source = static_cast<uint8_t>(kept[4]);
    target = static_cast<uint8_t>(kept[5]);
  } else {
    decode_bit_strings();
    // Downward, both strings are walked from their last bit.
    const uint32_t o1 = static_cast<uint32_t>(bit_offset1) + (Down ? length1 - 1 : 0);
    const uint32_t o2 = static_cast<uint32_t>(bit_offset2) + (Down ? length1 - 1 : 0);
    a1 = op1 + (o1 >> 3);
    s = o1 & 7;
    a2 = op2 + (o2 >> 3);
    d = o2 & 7;
    source = program.read8(a1);
    target = program.read8(a2);
  }
  uint32_t turn = string_elements_per_turn;
  for (; i < length1; ++i) {
    if (turn-- == 0) {
      kept = {a1, s, a2, d, source, target};
      return suspend_string(i, 0);
    }
    registers[r27] = a2;
    registers[r28] = a1;
    target = static_cast<uint8_t>((target & ~(1u << d)) | (((source >> s) & 1u) << d));
    if constexpr (!Down) {
      if (++s == 8) {
        source = program.read8(++a1);
        s = 0;
      }
      if (++d == 8) {
        program.write8(a2, target);
        target = program.read8(++a2);
        d = 0;
      }
    } else {
      if (s == 0) {
        source = program.read8(--a1);
        s = 7;
      } else {
        --s;
      }
      if (d == 0) {
        program.write8(a2, target);
        target = program.read8(--a2);
        d = 7;
      } else {
        --d;
      }
    }
  }
  if (d != (Down ? 7u : 0u)) program.write8(a2, target);
  return am_length1 + am_length2 + 3;
}

// Only the word that holds the field's first bit is read: a field beyond its bit 31 loses those bits.
template <v60_device::extract_form Form>
uint32_t v60_device::op_extbf() {
  decode_operand_and_count(&v60_device::read_bit_am, size_bit_field);
  const uint32_t c = length1 & 31;
  length1 = field_mask(c);
  const uint32_t field = (op1 >> bit_offset) & length1;
  uint32_t result;
  if constexpr (Form == extract_form::zero) result = field;
  else if constexpr (Form == extract_form::sign) result = c != 0 && ((field >> (c - 1)) & 1) ? field | ~length1 : field;
  else result = field << ((32 - c) & 31);
  set_write_value(result);
  write_operand_after_count(size_word);
  return am_length1 + am_length2 + 3;
}

template <bool Left>
uint32_t v60_device::op_insbf() {
  decode_operand_count_operand(&v60_device::read_am, size_word, &v60_device::read_bit_am_address, size_bit_field);
  const uint32_t c = length1 & 31;
  const uint32_t mask = field_mask(c);
  const uint32_t value = Left ? op1 >> ((32 - c) & 31) : op1;
  const uint32_t offset = static_cast<uint32_t>(bit_offset);
  const uint32_t address = op2 + (offset >> 3);
  const uint32_t b = offset & 7;
  const uint32_t word = program.read32(address);
  program.write32(address, ((value & mask) << b) | (word & ~(mask << b)));
  return am_length1 + am_length2 + 3;
}

void v60_device::fill_group_5b(group_table& t) {
  t[0x00] = &v60_device::op_schbsu<false>;
  t[0x02] = &v60_device::op_schbsu<true>;
  t[0x08] = &v60_device::op_movbs<false>;
  t[0x09] = &v60_device::op_movbs<true>;
}

void v60_device::fill_group_5d(group_table& t) {
  t[0x08] = &v60_device::op_extbf<extract_form::sign>;
  t[0x09] = &v60_device::op_extbf<extract_form::zero>;
  t[0x0A] = &v60_device::op_extbf<extract_form::left>;
  t[0x18] = &v60_device::op_insbf<false>;
  t[0x19] = &v60_device::op_insbf<true>;
}
