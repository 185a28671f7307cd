// Operand specifiers of the bit-string and bit-field instructions. BAM1 reads the word that holds the
// addressed bit and gives the bit's position in its first byte; BAM2 gives a base address and the bit
// offset unreduced. Same table layout as the general kinds; the register and immediate forms are illegal.
#include "cpu/v60/v60_device.h"

#include "cpu/fatal_error.h"

namespace {

// Used wherever the displacement helps form a base address: the halfword 0xFFFE becomes 0xFFFFFFFE
// and moves the base back by 2. With N of 0 there are no bytes to fetch and the result is 0.
template <int N>
uint32_t signed_displacement(const v60_device& cpu, uint32_t address) {
  if constexpr (N == 1) return static_cast<uint32_t>(static_cast<int8_t>(cpu.fetch_byte(address)));
  else if constexpr (N == 2) return static_cast<uint32_t>(static_cast<int16_t>(cpu.fetch_half(address)));
  else if constexpr (N == 4) return cpu.fetch_word(address);
  else return 0;
}

// A displacement that selects a bit: BAM1 takes 8 and 16 bits unsigned, so it never lands before the base.
template <bool ZeroExtend, int N>
uint32_t bit_displacement(const v60_device& cpu, uint32_t address) {
  // The same byte 0xFF means bit 255 for BAM1, which is byte 31, bit 7, but becomes 0xFFFFFFFF, or
  // -1, for BAM2. A 4-byte displacement is taken whole in both kinds.
  if constexpr (ZeroExtend && N == 1) return cpu.fetch_byte(address);
  else if constexpr (ZeroExtend && N == 2) return cpu.fetch_half(address);
  else return signed_displacement<N>(cpu, address);
}

// Auto-increment and auto-decrement step: a byte for bit strings, a word for bit fields, else none.
uint32_t bit_step(uint8_t size) {
  // The step depends on the kind of instruction and not on how many bits it handles. A result of 0
  // marks a size that the auto-increment and auto-decrement forms refuse.
  return size == v60_device::size_bit_string ? 1 : size == v60_device::size_bit_field ? 4 : 0;
}

}  // namespace

// Both return the specifier's length in bytes and leave their results in am_result and bit_offset.
// The caller has to copy bit_offset before decoding another bit operand, as decode_bit_strings
// does between source and destination.
uint32_t v60_device::read_bit_am() { return bam_dispatch<bam_kind::read>(); }
uint32_t v60_device::read_bit_am_address() { return bam_dispatch<bam_kind::address>(); }

template <v60_device::bam_kind K>
uint32_t v60_device::bam_dispatch() {
  using enum am_base;
  using enum am_shape;
  // Indexed by mode_m and the top three bits of the mode byte. A bit operand has to lie in memory,
  // so entry 11, the register form, ends in class 6.
  static constexpr handler table[16] = {
      &v60_device::bam_memory<K, rn, 1, direct, false>,
      &v60_device::bam_memory<K, rn, 2, direct, false>,
      &v60_device::bam_memory<K, rn, 4, direct, false>,
      &v60_device::bam_memory<K, rn, 0, direct, false>,  // register indirect
      &v60_device::bam_memory<K, rn, 1, indirect, false>,
      &v60_device::bam_memory<K, rn, 2, indirect, false>,
      &v60_device::bam_memory<K, rn, 4, indirect, false>,
      &v60_device::bam_extended<K>,
      &v60_device::bam_memory<K, rn, 1, double_displacement, false>,
      &v60_device::bam_memory<K, rn, 2, double_displacement, false>,
      &v60_device::bam_memory<K, rn, 4, double_displacement, false>,
      &v60_device::bam_illegal<K, 6>,  // register
      &v60_device::bam_autoincrement<K>,
      &v60_device::bam_autodecrement<K>,
      &v60_device::bam_indexed<K>,
      &v60_device::bam_illegal<K, 1>,
  };
  // Has to be exactly 0 or 1, since eight times this value is part of the table index.
  mode_m = mode_m ? 1 : 0;
  mode_byte = fetch_byte(operand_address);
  return (this->*table[mode_m * 8 + (mode_byte >> 5)])();
}

template <v60_device::bam_kind K>
uint32_t v60_device::bam_extended() {
  using enum am_base;
  using enum am_shape;
  constexpr handler illegal6 = &v60_device::bam_illegal<K, 6>;
  constexpr handler illegal2 = &v60_device::bam_illegal<K, 2>;
  // The low five bits of the mode byte select the form. Class 6 marks forms that exist for
  // ordinary operands but not for bits, class 2 the encodings that select no form at all.
  static constexpr handler table[32] = {
      illegal6, illegal6, illegal6, illegal6, illegal6, illegal6, illegal6, illegal6,
      illegal6, illegal6, illegal6, illegal6, illegal6, illegal6, illegal6, illegal6,  // quick immediate
      &v60_device::bam_memory<K, pc, 1, direct, false>,
      &v60_device::bam_memory<K, pc, 2, direct, false>,
      &v60_device::bam_memory<K, pc, 4, direct, false>,
      &v60_device::bam_memory<K, zero, 4, direct, false>,  // direct address
      illegal6,                                            // immediate
      illegal2, illegal2, illegal2,
      &v60_device::bam_memory<K, pc, 1, indirect, false>,
      &v60_device::bam_memory<K, pc, 2, indirect, false>,
      &v60_device::bam_memory<K, pc, 4, indirect, false>,
      &v60_device::bam_memory<K, zero, 4, indirect, false>,  // direct address deferred
      &v60_device::bam_memory<K, pc, 1, double_displacement, false>,
      &v60_device::bam_memory<K, pc, 2, double_displacement, false>,
      &v60_device::bam_memory<K, pc, 4, double_displacement, false>,
      illegal2,
  };
  return (this->*table[mode_byte & 0x1F])();
}

template <v60_device::bam_kind K>
uint32_t v60_device::bam_indexed() {
  using enum am_base;
  using enum am_shape;
  // The base register comes from the second mode byte and the bit index from the register named in
  // the first. Entry 7 has no base register and continues in bam_pc_indexed.
  static constexpr handler table[8] = {
      &v60_device::bam_memory<K, rb, 1, direct, true>,
      &v60_device::bam_memory<K, rb, 2, direct, true>,
      &v60_device::bam_memory<K, rb, 4, direct, true>,
      &v60_device::bam_memory<K, rb, 0, direct, true>,  // register indirect indexed
      &v60_device::bam_memory<K, rb, 1, indirect, true>,
      &v60_device::bam_memory<K, rb, 2, indirect, true>,
      &v60_device::bam_memory<K, rb, 4, indirect, true>,
      &v60_device::bam_pc_indexed<K>,
  };
  mode_byte2 = fetch_byte(operand_address + 1);
  return (this->*table[mode_byte2 >> 5])();
}

template <v60_device::bam_kind K>
uint32_t v60_device::bam_pc_indexed() {
  using enum am_base;
  using enum am_shape;
  constexpr handler illegal = &v60_device::bam_illegal<K, 5>;
  static constexpr handler table[16] = {
      &v60_device::bam_memory<K, pc, 1, direct, true>,
      &v60_device::bam_memory<K, pc, 2, direct, true>,
      &v60_device::bam_memory<K, pc, 4, direct, true>,
      &v60_device::bam_memory<K, zero, 4, direct, true>,  // direct address indexed
      illegal, illegal, illegal, illegal,
      &v60_device::bam_memory<K, pc, 1, indirect, true>,
      &v60_device::bam_memory<K, pc, 2, indirect, true>,
      &v60_device::bam_memory<K, pc, 4, indirect, true>,
      &v60_device::bam_memory<K, zero, 4, indirect, true>,  // direct address deferred indexed
      illegal, illegal, illegal, illegal,
  };
  // Without bit 4 the low four bits select nothing, so the specifier is refused before the table
  // is used.
  if (!(mode_byte2 & 0x10)) return bam_illegal<K, 4>();
  return (this->*table[mode_byte2 & 0x0F])();
}

// Displacements that form a base address are signed; the one that selects the bit is the bit offset
// (indexed forms take Rx whole instead). Direct and deferred addresses carry no bit offset.
template <v60_device::bam_kind K, v60_device::am_base B, int N, v60_device::am_shape S, bool Indexed>
uint32_t v60_device::bam_memory() {
  constexpr uint32_t at = Indexed ? 2 : 1;
  // Only the reading kind widens short bit displacements without sign; the address kind hands a
  // signed offset on to the instruction.
  constexpr bool zero_extend = K == bam_kind::read;
  uint32_t base;
  if constexpr (B == am_base::rn) base = registers[mode_byte & 0x1F];
  else if constexpr (B == am_base::rb) base = registers[mode_byte2 & 0x1F];
  else if constexpr (B == am_base::pc) base = registers[reg_pc];
  else base = 0;
  uint32_t offset = 0;
  if constexpr (Indexed) {
    // In the indexed forms the displacement always belongs to the base, whatever its width,
    // because the bit comes from the index register.
    base += signed_displacement<N>(*this, operand_address + at);
    if constexpr (S == am_shape::indirect) base = program.read32(base);
    // The register counts bits and is not scaled by the operand size: 19 selects byte 2, bit 3
    // from the base.
    offset = registers[mode_byte & 0x1F];
  } else if constexpr (S == am_shape::direct) {
    // With no base register the 4 bytes are the address itself, and the offset stays 0. In every
    // other direct form they pick the bit; register indirect has no displacement and so addresses
    // bit 0.
    if constexpr (B == am_base::zero) base = signed_displacement<N>(*this, operand_address + at);
    else offset = bit_displacement<zero_extend, N>(*this, operand_address + at);
  } else if constexpr (S == am_shape::indirect) {
    // The displacement is spent on finding the pointer, so the operand starts at bit 0 of the byte
    // pointed to.
    base = program.read32(base + signed_displacement<N>(*this, operand_address + at));
  } else if constexpr (K == bam_kind::read) {
    // BAM1 fetches the bit displacement before the pointer's.
    offset = bit_displacement<zero_extend, N>(*this, operand_address + at + N);
    base = program.read32(base + signed_displacement<N>(*this, operand_address + at));
  } else {
    // The first displacement locates the pointer; the second, N bytes further on, is a bit offset
    // from the address loaded and does not change the base.
    base = program.read32(base + signed_displacement<N>(*this, operand_address + at));
    offset = bit_displacement<zero_extend, N>(*this, operand_address + at + N);
  }
  bam_finish<K>(base, offset);
  return at + (S == am_shape::double_displacement ? 2 * N : N);
}

template <v60_device::bam_kind K>
void v60_device::bam_finish(uint32_t base, uint32_t offset) {
  if constexpr (K == bam_kind::read) {
    // The offset is split into whole bytes and a bit: 21 reads the word at base + 2 and leaves 5.
    // The word starts at that byte, so the remainder is also the bit's position in the word, and
    // op_extbf can shift by it directly.
    am_result = program.read32(base + (offset >> 3));
    bit_offset = static_cast<int32_t>(offset & 7);
  } else {
    am_result = base;
    // Base and offset stay apart so that the instruction can adjust the offset before splitting
    // it; op_movbs adds the length less one when it walks downward.
    bit_offset = static_cast<int32_t>(offset);
    am_is_register = 0;
  }
}

template <v60_device::bam_kind K>
uint32_t v60_device::bam_autoincrement() {
  uint32_t& rn = registers[mode_byte & 0x1F];
  const uint32_t step = bit_step(operand_size);
  // Uses the register before it is stepped, with the bit at position 0. The size is checked before
  // the register changes, so a refused size leaves the register as it was.
  bam_finish<K>(rn, 0);
  if (step == 0) {
    if constexpr (K == bam_kind::read) throw_fatal_error("CPU - BAM1 - 7\n");
    else throw_fatal_error("CPU - AM2 - 7 (t0 PC=%x)\n", registers[reg_pc]);
  }
  rn += step;
  return 1;
}

template <v60_device::bam_kind K>
uint32_t v60_device::bam_autodecrement() {
  uint32_t& rn = registers[mode_byte & 0x1F];
  const uint32_t step = bit_step(operand_size);
  bit_offset = 0;
  if (step == 0) {
    if constexpr (K == bam_kind::read) throw_fatal_error("CPU - BAM1 - 7\n");
    else throw_fatal_error("CPU - BAM2 - 7 (PC=%06x)\n", registers[reg_pc]);
  }
  // Stepped before use, and only after the size check: for a bit field, 0x2000 becomes 0x1FFC,
  // which is then the base.
  rn -= step;
  bam_finish<K>(rn, 0);
  return 1;
}

template <v60_device::bam_kind K, int Class>
uint32_t v60_device::bam_illegal() {
  // Every refused form ends here without a return value, so throw_fatal_error must not return.
  // Unlike am_illegal, no class is merely reported and skipped.
  throw_fatal_error("CPU - BAM%d - %d (PC=%06x)\n", K == bam_kind::read ? 1 : 2, Class, registers[reg_pc]);
}
