// Operand specifiers under the three general kinds: AM1 reads the value, AM2 yields the address (or the
// register number), AM3 stores. Each kind has four tables (primary, extended, indexed, PC-indexed); every
// memory form is one instance of am_memory, differing in base, displacement width and shape.
#include "cpu/v60/v60_device.h"

#include "cpu/fatal_error.h"

namespace {

// Byte and halfword displacements are sign-extended and then kept as uint32_t, so adding one wraps
// modulo 2^32 and can move an address backwards: the byte 0xFC becomes 0xFFFFFFFC, and 0x1000 plus
// that is 0xFFC. An N of 0 fetches nothing and gives 0, which lets the register-indirect forms
// share am_memory.
template <int N>
uint32_t displacement(const v60_device& cpu, uint32_t address) {
  if constexpr (N == 1) return static_cast<uint32_t>(static_cast<int8_t>(cpu.fetch_byte(address)));
  else if constexpr (N == 2) return static_cast<uint32_t>(static_cast<int16_t>(cpu.fetch_half(address)));
  else if constexpr (N == 4) return cpu.fetch_word(address);
  else return 0;
}

}  // namespace

// The three entries differ only in the kind, fixed at compile time. Each decodes the specifier at
// operand_address and returns its length in bytes; what was read or addressed is left in
// am_result.
uint32_t v60_device::read_am() { return am_dispatch<am_kind::value>(); }
uint32_t v60_device::read_am_address() { return am_dispatch<am_kind::address>(); }
uint32_t v60_device::write_am() { return am_dispatch<am_kind::store>(); }

// Bytes per element for index scale and step; 0 where the kind makes no access at that size.
template <v60_device::am_kind K>
constexpr uint32_t v60_device::element_bytes(uint8_t size) {
  switch (size) {
    case size_byte: return 1;
    case size_half: return 2;
    case size_word: return 4;
    // A doubleword has a step of 8 only where an address is wanted, because am_finish has no
    // 8-byte read or write. op_mulx and op_divx rely on this when operand 2 is auto-incremented or
    // indexed.
    case size_double: return K == am_kind::address ? 8 : 0;
    default: return 0;
  }
}

template <v60_device::am_kind K>
uint32_t v60_device::am_dispatch() {
  using enum am_base;
  using enum am_shape;
  // The order of the entries is the encoding: mode_m picks the first or second eight, the top
  // three bits of the mode byte pick within them. With mode_m 0, 0x45 gives entry 2, register 5
  // plus a 4-byte displacement; with mode_m 1, 0x83 gives entry 12, auto-increment of register 3.
  static constexpr handler table[16] = {
      &v60_device::am_memory<K, rn, 1, direct, false>,
      &v60_device::am_memory<K, rn, 2, direct, false>,
      &v60_device::am_memory<K, rn, 4, direct, false>,
      &v60_device::am_memory<K, rn, 0, direct, false>,  // register indirect
      &v60_device::am_memory<K, rn, 1, indirect, false>,
      &v60_device::am_memory<K, rn, 2, indirect, false>,
      &v60_device::am_memory<K, rn, 4, indirect, false>,
      &v60_device::am_extended<K>,
      &v60_device::am_memory<K, rn, 1, double_displacement, false>,
      &v60_device::am_memory<K, rn, 2, double_displacement, false>,
      &v60_device::am_memory<K, rn, 4, double_displacement, false>,
      &v60_device::am_register<K>,
      &v60_device::am_autoincrement<K>,
      &v60_device::am_autodecrement<K>,
      &v60_device::am_indexed<K>,
      &v60_device::am_illegal<K, 1>,
  };
  // Reduced to 0 or 1 because it is multiplied by 8 below; a larger value would index past the 16
  // entries.
  mode_m = mode_m ? 1 : 0;
  mode_byte = fetch_byte(operand_address);
  return (this->*table[mode_m * 8 + (mode_byte >> 5)])();
}

template <v60_device::am_kind K>
uint32_t v60_device::am_extended() {
  using enum am_base;
  using enum am_shape;
  constexpr handler quick = &v60_device::am_quick_immediate<K>;
  constexpr handler illegal = &v60_device::am_illegal<K, 2>;
  // Reached when the top three bits are 111, so the low five bits are free to pick a form instead
  // of a register. For the quick immediates the index is also the value: 0xE7 selects entry 7 and
  // yields 7.
  static constexpr handler table[32] = {
      quick, quick, quick, quick, quick, quick, quick, quick,
      quick, quick, quick, quick, quick, quick, quick, quick,
      &v60_device::am_memory<K, pc, 1, direct, false>,
      &v60_device::am_memory<K, pc, 2, direct, false>,
      &v60_device::am_memory<K, pc, 4, direct, false>,
      &v60_device::am_memory<K, zero, 4, direct, false>,  // direct address
      &v60_device::am_immediate<K>,
      illegal, illegal, illegal,
      &v60_device::am_memory<K, pc, 1, indirect, false>,
      &v60_device::am_memory<K, pc, 2, indirect, false>,
      &v60_device::am_memory<K, pc, 4, indirect, false>,
      &v60_device::am_memory<K, zero, 4, indirect, false>,  // direct address deferred
      &v60_device::am_memory<K, pc, 1, double_displacement, false>,
      &v60_device::am_memory<K, pc, 2, double_displacement, false>,
      &v60_device::am_memory<K, pc, 4, double_displacement, false>,
      illegal,
  };
  return (this->*table[mode_byte & 0x1F])();
}

template <v60_device::am_kind K>
uint32_t v60_device::am_indexed() {
  using enum am_base;
  using enum am_shape;
  // The second mode byte gives the form in its top three bits and the base register in its low
  // five; the low five bits of the first byte name the index register. Form 7 has no base register
  // and goes on to the PC table.
  static constexpr handler table[8] = {
      &v60_device::am_memory<K, rb, 1, direct, true>,
      &v60_device::am_memory<K, rb, 2, direct, true>,
      &v60_device::am_memory<K, rb, 4, direct, true>,
      &v60_device::am_memory<K, rb, 0, direct, true>,  // register indirect indexed
      &v60_device::am_memory<K, rb, 1, indirect, true>,
      &v60_device::am_memory<K, rb, 2, indirect, true>,
      &v60_device::am_memory<K, rb, 4, indirect, true>,
      &v60_device::am_pc_indexed<K>,
  };
  // Must be stored before the handler runs, since am_memory takes the rb base from it.
  mode_byte2 = fetch_byte(operand_address + 1);
  return (this->*table[mode_byte2 >> 5])();
}

template <v60_device::am_kind K>
uint32_t v60_device::am_pc_indexed() {
  using enum am_base;
  using enum am_shape;
  constexpr handler illegal = &v60_device::am_illegal<K, 5>;
  static constexpr handler table[16] = {
      &v60_device::am_memory<K, pc, 1, direct, true>,
      &v60_device::am_memory<K, pc, 2, direct, true>,
      &v60_device::am_memory<K, pc, 4, direct, true>,
      &v60_device::am_memory<K, zero, 4, direct, true>,  // direct address indexed
      illegal, illegal, illegal, illegal,
      &v60_device::am_memory<K, pc, 1, indirect, true>,
      &v60_device::am_memory<K, pc, 2, indirect, true>,
      &v60_device::am_memory<K, pc, 4, indirect, true>,
      &v60_device::am_memory<K, zero, 4, indirect, true>,  // direct address deferred indexed
      illegal, illegal, illegal, illegal,
  };
  // Bit 4 has to be set before the low four bits count as an index: 0xF1 selects PC plus a 2-byte
  // displacement, while 0xE1 is refused as class 4.
  if (!(mode_byte2 & 0x10)) return am_illegal<K, 4>();
  return (this->*table[mode_byte2 & 0x0F])();
}

// Displacement first, then the pointer, then the second displacement, then the operand access.
template <v60_device::am_kind K, v60_device::am_base B, int N, v60_device::am_shape S, bool Indexed>
uint32_t v60_device::am_memory() {
  // Displacement bytes start after the mode bytes, of which the indexed forms have two.
  constexpr uint32_t at = Indexed ? 2 : 1;
  uint32_t address;
  if constexpr (B == am_base::rn) address = registers[mode_byte & 0x1F];
  else if constexpr (B == am_base::rb) address = registers[mode_byte2 & 0x1F];
  else if constexpr (B == am_base::pc) address = registers[reg_pc];
  else address = 0;
  address += displacement<N>(*this, operand_address + at);
  if constexpr (S != am_shape::direct) address = program.read32(address);
  // The second displacement lies N bytes after the first and is added to the pointer just loaded,
  // not to the place it was loaded from.
  if constexpr (S == am_shape::double_displacement) address += displacement<N>(*this, operand_address + at + N);
  // The index is applied last, so in the indirect forms it moves the loaded pointer and not the
  // location of the pointer.
  if constexpr (Indexed) am_finish_indexed<K>(address);
  else am_finish<K>(address);
  // For example, a double displacement of 2 bytes each takes 1 + 4 = 5 bytes, and an indexed form
  // with a 4-byte displacement takes 2 + 4 = 6.
  return at + (S == am_shape::double_displacement ? 2 * N : N);
}

template <v60_device::am_kind K>
void v60_device::am_finish(uint32_t address) {
  if constexpr (K == am_kind::address) {
    am_result = address;
    // Cleared on each address result, because instructions such as op_alu use the flag to tell a
    // memory address from a register number; a leftover 1 would turn the address into a register
    // number.
    am_is_register = 0;
  } else if constexpr (K == am_kind::value) {
    switch (operand_size) {
      case size_byte: am_result = program.read8(address); break;
      case size_half: am_result = program.read16(address); break;
      case size_word: am_result = program.read32(address); break;
      default: break;
    }
  } else {
    // The data comes from the write field that matches the size, so the instruction has to fill it
    // before the store specifier is decoded.
    switch (operand_size) {
      case size_byte: program.write8(address, write_byte); break;
      case size_half: program.write16(address, write_half); break;
      case size_word: program.write32(address, write_word); break;
      default: break;
    }
  }
}

template <v60_device::am_kind K>
void v60_device::am_finish_indexed(uint32_t address) {
  const uint32_t scale = element_bytes<K>(operand_size);
  if (scale == 0) {
    if constexpr (K == am_kind::address) am_is_register = 0;
    return;
  }
  // The index counts elements: an index of 3 adds 12 for words and 6 for halfwords. The product
  // wraps, so 0xFFFFFFFF steps back one element.
  am_finish<K>(address + registers[mode_byte & 0x1F] * scale);
}

template <v60_device::am_kind K>
uint32_t v60_device::am_register() {
  const int n = mode_byte & 0x1F;
  if constexpr (K == am_kind::address) {
    // The register's number is the result, not its contents; the instruction reads and writes the
    // register later through that number.
    am_result = n;
    am_is_register = 1;
  } else if (operand_size <= size_word) {
    if constexpr (K == am_kind::value) am_result = register_value(n, operand_size);
    else write_register(n, operand_size, operand_size == size_byte ? write_byte
                                         : operand_size == size_half ? write_half : write_word);
  }
  return 1;
}

template <v60_device::am_kind K>
uint32_t v60_device::am_autoincrement() {
  uint32_t& rn = registers[mode_byte & 0x1F];
  const uint32_t step = element_bytes<K>(operand_size);
  // The access uses the register's old value and the step follows. With the address kind the old
  // address stays in am_result, so an instruction that reads and then writes its operand hits one
  // location and advances the register once.
  if (step || K == am_kind::address) am_finish<K>(rn);
  rn += step;
  return 1;
}

template <v60_device::am_kind K>
uint32_t v60_device::am_autodecrement() {
  uint32_t& rn = registers[mode_byte & 0x1F];
  const uint32_t step = element_bytes<K>(operand_size);
  // The step comes first: for a word, 0x1000 becomes 0xFFC, and 0xFFC is the address used.
  rn -= step;
  if (step || K == am_kind::address) am_finish<K>(rn);
  return 1;
}

template <v60_device::am_kind K>
uint32_t v60_device::am_quick_immediate() {
  // An immediate has no place to store to. This branch returns nothing and so depends on
  // throw_fatal_error not returning.
  if constexpr (K == am_kind::store) {
    throw_fatal_error("CPU - AM3 - IMMQ (PC=%06x)\n", registers[reg_pc]);
  } else {
    am_result = mode_byte & 0x1F;
    if constexpr (K == am_kind::address) am_is_register = 0;  // a value, never a register number
    return 1;
  }
}

template <v60_device::am_kind K>
uint32_t v60_device::am_immediate() {
  if constexpr (K == am_kind::store) {
    throw_fatal_error("CPU - AM3 - IMM (PC=%06x)\n", registers[reg_pc]);
  } else {
    if constexpr (K == am_kind::address) am_is_register = 0;
    switch (operand_size) {
      // The data follows the mode byte, so each length is one more than the operand's size.
      case size_byte: am_result = fetch_byte(operand_address + 1); return 2;
      case size_half: am_result = fetch_half(operand_address + 1); return 3;
      case size_word: am_result = fetch_word(operand_address + 1); return 5;
      default: return 1;
    }
  }
}

template <v60_device::am_kind K, int Class>
uint32_t v60_device::am_illegal() {
  // Numbers the kinds as the messages do, AM1 to AM3. Class tells which stage refused the
  // specifier: 1 the primary table, 2 the extended one, 4 the bit test in am_pc_indexed, 5 its
  // table.
  constexpr int kind_number = K == am_kind::value ? 1 : K == am_kind::address ? 2 : 3;
  if constexpr (K == am_kind::address && Class == 1) {
    // Reported and skipped: the operand takes no bytes and yields no register.
    am_is_register = 0;
    report(v60_report::am2_illegal, "CPU - AM2 - 1 (PC=%06x)", registers[reg_pc]);
    return 0;
  } else {
    throw_fatal_error("CPU - AM%d - %d (PC=%06x)\n", kind_number, Class, registers[reg_pc]);
  }
}
