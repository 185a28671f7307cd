// Character strings of bytes (group 58) and halfwords (group 5A): compare, move, move with fill, move up to
// a stop element, search and skip. R26 holds the fill or stop element; R27 and R28 receive the end
// positions. Every element goes through the byte hooks in the stated order, so overlapping strings copy
// element by element; counts come from registers and may be huge, so nothing is buffered.
#include "cpu/v60/v60_device.h"

#include <algorithm>

namespace {

constexpr int r26 = 26, r27 = 27, r28 = 28;

template <uint8_t Size>
constexpr uint32_t element_size = Size == v60_device::size_byte ? 1 : 2;

template <uint8_t Size>
constexpr uint32_t element_mask = Size == v60_device::size_byte ? 0xFF : 0xFFFF;

}  // namespace

template <uint8_t Size>
uint32_t v60_device::read_element(uint32_t address) const {
  return Size == size_byte ? program.read8(address) : program.read16(address);
}

template <uint8_t Size>
void v60_device::write_element(uint32_t address, uint32_t value) {
  if constexpr (Size == size_byte) program.write8(address, static_cast<uint8_t>(value));
  else program.write16(address, static_cast<uint16_t>(value));
}

// Each loop counts its elements against the turn's share; on running out it keeps its place and returns
// length 0, so the same instruction runs again and resumes (phase 1 is the fill, or the compare).
template <uint8_t Size, bool Down, bool Fill>
uint32_t v60_device::op_movc() {
  constexpr uint32_t s = element_size<Size>;
  uint32_t i, phase;
  const bool resumed = resume_string(i, phase);
  if (!resumed) decode_string_operands(Size, Size);
  const uint32_t n = std::min(length1, length2);
  const uint32_t fill = registers[r26];
  uint32_t turn = string_elements_per_turn;
  if constexpr (!Down) {
    if (phase == 0) {
      for (; i < n; ++i) {
        if (turn-- == 0) return suspend_string(i, 0);
        write_element<Size>(op2 + i * s, read_element<Size>(op1 + i * s));
      }
      registers[r28] = op1 + n * s;
      registers[r27] = op2 + n * s;
    }
    if (Fill && length1 < length2) {
      for (; i < length2; ++i) {
        if (turn-- == 0) return suspend_string(i, 1);
        write_element<Size>(op2 + i * s, fill);
      }
      registers[r27] = op2 + length2 * s;
    }
  } else {
    if (phase == 0) {
      // i counts the elements still to copy, highest first.
      if (!resumed) i = n;
      for (; i > 0; --i) {
        if (turn-- == 0) return suspend_string(i, 0);
        write_element<Size>(op2 + (i - 1) * s, read_element<Size>(op1 + (i - 1) * s));
      }
      registers[r28] = op1 + (length1 - 1 - n) * s;
      registers[r27] = op2 + (length2 - 1 - n) * s;
      i = n;
    }
    if (Fill && length1 < length2) {
      for (; i < length2; ++i) {
        if (turn-- == 0) return suspend_string(i, 1);
        if constexpr (Size == size_byte) write_element<Size>(op2 + length2 - 1 + n - i, fill);
        else write_element<Size>(op2 + (length2 - 1 - i) * 2, fill);
      }
      registers[r27] = op2 - s;
    }
  }
  return am_length1 + am_length2 + 4;
}

template <uint8_t Size>
uint32_t v60_device::op_movcs() {
  constexpr uint32_t s = element_size<Size>;
  uint32_t i, phase;
  if (!resume_string(i, phase)) decode_string_operands(Size, Size);
  const uint32_t n = std::min(length1, length2);
  const uint32_t stop = registers[r26] & element_mask<Size>;
  uint32_t turn = string_elements_per_turn;
  while (i < n) {
    if (turn-- == 0) return suspend_string(i, 0);
    const uint32_t e = read_element<Size>(op1 + i * s);
    write_element<Size>(op2 + i * s, e);
    if (e == stop) break;
    ++i;
  }
  registers[r28] = op1 + i * s;
  registers[r27] = op2 + i * s;
  return am_length1 + am_length2 + 4;
}

// R27 and R28 end up holding the counts plus the byte offset reached, not addresses.
template <uint8_t Size, v60_device::compare_form Form>
uint32_t v60_device::op_cmpc() {
  constexpr uint32_t s = element_size<Size>;
  uint32_t i, phase;
  const bool resumed = resume_string(i, phase);
  if (!resumed) decode_string_operands(size_byte, size_byte);
  const uint32_t n = std::min(length1, length2);
  const uint32_t f = registers[r26] & element_mask<Size>;
  uint32_t turn = string_elements_per_turn;
  if (phase == 0) {
    if constexpr (Form == compare_form::fill) {
      // The shorter string is filled up to the longer one's count.
      const uint32_t target = length1 < length2 ? op1 : op2;
      if (!resumed) i = n;
      for (; i < std::max(length1, length2); ++i) {
        if (turn-- == 0) return suspend_string(i, 0);
        write_element<Size>(target + i * s, f);
      }
    }
    i = 0;
  }
  flag_s = 0;
  flag_z = 0;
  if constexpr (Form == compare_form::stop) flag_cy = 1;
  for (; i < n; ++i) {
    if (turn-- == 0) return suspend_string(i, 1);
    const uint32_t a = read_element<Size>(op1 + i * s);
    const uint32_t b = read_element<Size>(op2 + i * s);
    if (b < a) {
      flag_s = 1;
      break;
    }
    if (a < b) break;
    if (Form == compare_form::stop && a == f) {
      flag_cy = 0;
      break;
    }
  }
  registers[r28] = length1 + i * s;
  registers[r27] = length2 + i * s;
  if (i == n) {
    if (length2 < length1) flag_s = 1;
    else if (length1 == length2) flag_z = 1;
  }
  return am_length1 + am_length2 + 4;
}

// The string and its count, then the element sought (or skipped) as a value operand; returns the element.
uint32_t v60_device::decode_scan(uint8_t size) {
  decode_operand_and_count(&v60_device::read_am_address, size);
  am_length2 = decode_specifier(&v60_device::read_am, size, group_byte & 0x20, registers[reg_pc] + 3 + am_length1,
                                op2, op2_is_register);
  return op2;
}

template <uint8_t Size, bool Skip>
uint32_t v60_device::op_scan_up() {
  constexpr uint32_t s = element_size<Size>;
  uint32_t i, phase;
  if (!resume_string(i, phase)) decode_scan(Size);
  const uint32_t wanted = op2 & element_mask<Size>;
  uint32_t turn = string_elements_per_turn;
  while (i < length1) {
    if (turn-- == 0) return suspend_string(i, 0);
    if ((read_element<Size>(op1 + i * s) == wanted) != Skip) break;
    ++i;
  }
  registers[r28] = op1 + i * s;
  registers[r27] = i;
  flag_z = i == length1;
  return am_length1 + am_length2 + 3;
}

// The byte form starts one element past the string's end, the halfword form at its last element.
template <uint8_t Size, bool Skip>
uint32_t v60_device::op_scan_down() {
  constexpr uint32_t s = element_size<Size>;
  uint32_t i, phase;
  if (!resume_string(i, phase)) {
    decode_scan(Size);
    i = Size == size_byte ? length1 : length1 - 1;
    if (i & 0x80000000) {
      registers[r27] = i;
      registers[r28] = op1 + i * s;
      flag_z = Size == size_byte;
      return am_length1 + am_length2 + 3;
    }
  }
  const uint32_t wanted = op2 & element_mask<Size>;
  uint32_t turn = string_elements_per_turn;
  while (true) {
    if (turn-- == 0) return suspend_string(i, 0);
    if ((read_element<Size>(op1 + i * s) == wanted) != Skip) break;
    if (i == 0) {
      i = 0xFFFFFFFF;
      break;
    }
    --i;
  }
  registers[r27] = i;
  registers[r28] = op1 + i * s;
  flag_z = i == length1;
  return am_length1 + am_length2 + 3;
}

template <uint8_t Size>
void v60_device::fill_string_group(group_table& t) {
  using form = compare_form;
  t[0x00] = &v60_device::op_cmpc<Size, form::plain>;
  t[0x01] = &v60_device::op_cmpc<Size, form::fill>;
  t[0x02] = &v60_device::op_cmpc<Size, form::stop>;
  t[0x08] = &v60_device::op_movc<Size, false, false>;
  t[0x09] = &v60_device::op_movc<Size, true, false>;
  t[0x0A] = &v60_device::op_movc<Size, false, true>;
  t[0x0B] = &v60_device::op_movc<Size, true, true>;
  t[0x0C] = &v60_device::op_movcs<Size>;
  t[0x18] = &v60_device::op_scan_up<Size, false>;
  t[0x19] = &v60_device::op_scan_down<Size, false>;
  t[0x1A] = &v60_device::op_scan_up<Size, true>;
  t[0x1B] = &v60_device::op_scan_down<Size, true>;
}

void v60_device::fill_group_58(group_table& t) { fill_string_group<size_byte>(t); }
void v60_device::fill_group_5a(group_table& t) { fill_string_group<size_half>(t); }
