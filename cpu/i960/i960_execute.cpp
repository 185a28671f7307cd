// One instruction word: the dispatch on the top byte with nested REG switches, operands and destinations,
// MEM addresses, branches, integer and memory instructions, the resumed burst, and the real instructions.
// Every case charges its fixed cost before it can fail; a rejected opcode charges nothing.
#include <bit>
#include <cmath>
#include <cstring>

#include "cpu/fatal_error.h"
#include "cpu/i960/i960_device.h"

namespace {

// The codes are single bits, so a branch can test several outcomes at once by masking. Callers
// pass "s1 is less than s2": 3 against 5 gives 4, 5 against 5 gives 2, 7 against 5 gives 1.
uint32_t compare_code(bool less, bool equal) { return less ? 4u : equal ? 2u : 1u; }

// The register's bits are reinterpreted, not converted as an integer. Widening float to double is
// exact, so nothing is lost before the arithmetic.
double single_bits_to_double(uint32_t bits) { return static_cast<double>(std::bit_cast<float>(bits)); }

// Range and NaN are tested first, so no conversion can leave the integer's range.
uint32_t real_to_int32(double integral) {
  // The whole test is negated so that NaN, which fails both comparisons, also ends here and gives
  // 0x80000000. Callers round first, so 2147483647.6 fits when truncated to 2147483647 but not
  // when rounded up to 2147483648.
  if (!(integral >= -2147483648.0 && integral < 2147483648.0)) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(integral));
}

uint64_t real_to_int64(double integral) {
  // The upper bound is exclusive because 2^63 - 1 has no exact double; 2^63 has one, and the
  // largest double below it still fits the integer.
  if (!(integral >= -9223372036854775808.0 && integral < 9223372036854775808.0)) return 0x8000000000000000ull;
  return static_cast<uint64_t>(static_cast<int64_t>(integral));
}

}  // namespace

// Operands and destinations.

uint64_t i960_cpu_device::src2_64(uint32_t op) const {
  // The low word is register n and the high word n + 1, and n is not forced even. With n = 31 the
  // second index is 32, beyond what the five-bit field can name, so the high word goes through
  // reg_or_zero.
  const uint32_t n = (op >> 14) & 0x1F;
  // A literal is its own five-bit field, 0 to 31, with a zero high word.
  if (op & 0x1000) return n;
  return uint64_t{regs[n]} | uint64_t{reg_or_zero(n + 1)} << 32;
}

// Bit 13 marks a destination that is not an ordinary register. The integer instructions charge and
// may change the condition code before they get here, so a rejected destination leaves those
// effects behind.
void i960_cpu_device::set_ri(uint32_t op, uint32_t v) {
  if (op & 0x2000) throw_fatal_error("I960: %x: set_ri on literal?\n", pip);
  regs[(op >> 19) & 0x1F] = v;
}

void i960_cpu_device::set_ri2(uint32_t op, uint32_t low, uint32_t high) {
  if (op & 0x2000) throw_fatal_error("I960: %x: set_ri2 on literal?\n", pip);
  const uint32_t d = (op >> 19) & 0x1F;
  regs[d] = low;
  // d may be 31, so the second register goes through the checked setter instead of a direct index.
  set_reg_checked(d + 1, high);
}

// Low word to register d, high word to d + 1: 0x100000002 leaves 2 in d and 1 in d + 1.
void i960_cpu_device::set_ri64(uint32_t op, uint64_t v) {
  if (op & 0x2000) throw_fatal_error("I960: %x: set_ri64 on literal?\n", pip);
  const uint32_t d = (op >> 19) & 0x1F;
  regs[d] = static_cast<uint32_t>(v);
  set_reg_checked(d + 1, static_cast<uint32_t>(v >> 32));
}

double i960_cpu_device::real_literal(uint32_t field) const {
  // Fields 0 to 3 name floating-point registers rather than constants. Of the remaining encodings
  // 0x16 reads as 1.0 and the others as 0.0; none is rejected here.
  if (field < 4) return fp_regs[field];
  return field == 0x16 ? 1.0 : 0.0;
}

double i960_cpu_device::src1_real(uint32_t op) const {
  const uint32_t n = op & 0x1F;
  // Bit 11 selects the floating-point field; otherwise the general register holds a
  // single-precision pattern.
  return (op & 0x800) ? real_literal(n) : single_bits_to_double(regs[n]);
}

double i960_cpu_device::src2_real(uint32_t op) const {
  const uint32_t n = (op >> 14) & 0x1F;
  return (op & 0x1000) ? real_literal(n) : single_bits_to_double(regs[n]);
}

double i960_cpu_device::src1_real_long(uint32_t op) const {
  const uint32_t n = op & 0x1F;
  if (op & 0x800) return real_literal(n);
  // A double sits in an even-aligned pair, so the low bit of the field is dropped: field 5 reads
  // registers 4 and 5. This also keeps e + 1 at 31 or below.
  const uint32_t e = n & ~1u;
  return std::bit_cast<double>(uint64_t{regs[e]} | uint64_t{regs[e + 1]} << 32);
}

double i960_cpu_device::src2_real_long(uint32_t op) const {
  const uint32_t n = (op >> 14) & 0x1F;
  if (op & 0x1000) return real_literal(n);
  const uint32_t e = n & ~1u;
  return std::bit_cast<double>(uint64_t{regs[e]} | uint64_t{regs[e + 1]} << 32);
}

void i960_cpu_device::set_rif(uint32_t op, double v) {
  if (op & 0x2000) {
    // With bit 13 set the destination is one of four floating-point registers, so the upper three
    // bits of the field must be zero.
    if ((op >> 21) & 7) throw_fatal_error("I960: %x: set_rif on literal?\n", pip);
    // The double is stored unrounded even for a single-precision instruction; narrowing to float
    // happens only when the result goes to a general register.
    fp_regs[(op >> 19) & 3] = v;
  } else {
    regs[(op >> 19) & 0x1F] = std::bit_cast<uint32_t>(static_cast<float>(v));
  }
}

void i960_cpu_device::set_rifl(uint32_t op, double v) {
  if (op & 0x2000) {
    if ((op >> 21) & 7) throw_fatal_error("I960: %x: set_rifl on literal?\n", pip);
    fp_regs[(op >> 19) & 3] = v;
  } else {
    // Mask 0x1E aligns the pair as the long sources do: field 7 writes registers 6 and 7, low word
    // first.
    const uint32_t e = (op >> 19) & 0x1E;
    const auto bits = std::bit_cast<uint64_t>(v);
    regs[e] = static_cast<uint32_t>(bits);
    regs[e + 1] = static_cast<uint32_t>(bits >> 32);
  }
}

double i960_cpu_device::round_to_mode(double x) const {
  // From 2^52 upward a double has no fraction bits, so it is already integral. NaN also passes
  // through unchanged, and the integer converters turn it into their out-of-range value.
  if (std::isnan(x) || std::fabs(x) >= 4503599627370496.0) return x;
  // The top two bits of ac hold the rounding mode. For -1.5, mode 1 gives -2, while modes 2 and 3
  // both give -1.
  switch (ac >> 30) {
    case 0: return std::round(x);
    case 1: return std::floor(x);
    case 2: return std::ceil(x);
    default: return std::trunc(x);
  }
}

void i960_cpu_device::compare_real(double a, double b) {
  // NaN fails all three comparisons and gives code 0, the one state in which bno branches.
  set_cc(a < b ? 4u : a == b ? 2u : a > b ? 1u : 0u);
}

// Forming an address can consume a displacement word and move ip past it. Call it exactly once per
// instruction, and before ip is used as a return address.
uint32_t i960_cpu_device::effective_address(uint32_t op) {
  const uint32_t abase = regs[(op >> 14) & 0x1F];
  if (!(op & 0x1000)) {
    const uint32_t offset = op & 0xFFF;
    // The short form has an unsigned 12-bit offset, 0 to 4095, added to the base register only
    // when bit 13 is set.
    return (op & 0x2000) ? abase + offset : offset;
  }
  // Bit 12 is known to be set here and is also bit 2 of the mode, so the mode can only be 4 to 7
  // or 12 to 15. The default case below is therefore mode 15 alone.
  const uint32_t mode = (op >> 10) & 0xF;
  // The scale is a shift of 0 to 7: index 3 with scale 2 adds 12.
  const uint32_t scaled = regs[op & 0x1F] << ((op >> 7) & 7);
  // Modes 4 and 7 have no second word and must return before the fetch, or the next instruction
  // would be swallowed as a displacement.
  if (mode == 4) return abase;
  if (mode == 7) return abase + scaled;
  if (mode == 6) throw_fatal_error("I960: %x: unhandled MEMB mode %x\n", pip, mode);
  const uint32_t displacement = fetch_code(ip);
  ip += 4;
  switch (mode) {
    // pip + 8 is the address after both words of this instruction: at 0x1000 a displacement of
    // 0x20 gives 0x1028.
    case 5: return displacement + pip + 8;
    case 12: return displacement;
    case 13: return displacement + abase;
    case 14: return displacement + scaled;
    default: return displacement + abase + scaled;
  }
}

// Callers leave their result variable unset on this path, so this must not return to them.
void i960_cpu_device::unhandled_group(uint32_t op) const {
  throw_fatal_error("I960: %x: Unhandled %02x.%x\n", pip, op >> 24, (op >> 7) & 0xF);
}

// Dispatch.

void i960_cpu_device::execute_op(uint32_t op) {
  const uint32_t top = op >> 24;
  switch (top) {
    case 0x08:  // b
      cycles_left -= 1;
      ip = ip + ctrl_displacement(op);
      return;
    case 0x09:  // call
      push_frame(ip + ctrl_displacement(op), 0, regs[reg_sp]);
      return;
    case 0x0A:  // ret
      return_from_procedure();
      return;
    case 0x0B:  // bal
      cycles_left -= 5;
      // ip already points at the next instruction, which is the return address, so it must be
      // saved before the branch overwrites it.
      regs[reg_g14] = ip;
      ip = ip + ctrl_displacement(op);
      return;
    case 0x10:  // bno keeps the low bits of its displacement
      cycles_left -= 1;
      if ((ac & 7) == 0) ip = ip + ctrl_displacement(op);
      return;
    case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
      cycles_left -= 1;
      // The low three opcode bits are the mask of accepted condition codes: 0x12 takes equal (2),
      // and 0x15 takes less or greater (4 or 1). The target is forced to a word boundary.
      if (ac & top & 7) ip = (ip + ctrl_displacement(op)) & ~3u;
      return;
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
      cycles_left -= 1;
      // A fault test whose condition does not hold is a one-cycle no-op; one that holds stops with
      // an error.
      if (condition(top & 7)) throw_fatal_error("Taking the fault on a FAULT insn not yet supported\n");
      return;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
      cycles_left -= 1;
      regs[(op >> 19) & 0x1F] = condition(top & 7) ? 1 : 0;
      return;
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37:
    case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E:
      op_cobr(op);
      return;
    case 0x58: op_logical(op); return;
    case 0x59: op_arithmetic(op); return;
    case 0x5A: op_compare(op); return;
    case 0x5B: op_carry(op); return;
    case 0x5C: case 0x5D: case 0x5E: case 0x5F: op_move(op); return;
    case 0x60: op_synchronous(op); return;
    case 0x64: op_scan_control(op); return;
    case 0x65: op_modpc(op); return;
    case 0x66: op_procedure(op); return;
    case 0x67: op_extended(op); return;
    case 0x68: case 0x69: op_real_functions(op); return;
    case 0x6C: op_real_convert(op); return;
    case 0x6D: case 0x6E: op_real_move(op); return;
    case 0x70: op_multiply(op); return;
    case 0x74: op_multiply_signed(op); return;
    case 0x78: case 0x79: op_real_arithmetic(op); return;
    case 0x80: case 0x82: case 0x84: case 0x85: case 0x86: case 0x88: case 0x8A: case 0x8C: case 0x90:
    case 0x92: case 0xC0: case 0xC2: case 0xC8: case 0xCA:
      op_mem(op);
      return;
    // The whole transfer is charged here once. If it stalls, resume_burst charges one more cycle
    // for each word it attempts.
    case 0x98: cycles_left -= 5; op_multi_word(op, 2, false); return;
    case 0x9A: cycles_left -= 3; op_multi_word(op, 2, true); return;
    case 0xA0: cycles_left -= 6; op_multi_word(op, 3, false); return;
    case 0xA2: cycles_left -= 4; op_multi_word(op, 3, true); return;
    case 0xB0: cycles_left -= 7; op_multi_word(op, 4, false); return;
    case 0xB2: cycles_left -= 5; op_multi_word(op, 4, true); return;
    default:
      throw_fatal_error("I960: %x: Unhandled %02x\n", pip, top);
  }
}

// The decoded-word cache.

namespace {

// The order matters. k_slow comes first, so a kind of zero means the slow path; decode treats
// k_and to k_mul as the register-form kinds; and writes_destination depends on the compare kinds
// standing together from k_cmpo to k_chkbit.
enum decoded_kind : uint8_t {
  k_slow,
  k_b, k_bal, k_bno, k_bcc, k_test, k_bbc, k_bbs, k_cmpob, k_cmpib,
  k_and, k_or, k_xor, k_andnot, k_notand, k_nor, k_xnor, k_not, k_ornot, k_notor, k_nand,
  k_notbit, k_setbit, k_clrbit, k_alterbit,
  k_add, k_sub, k_shro, k_shrdi, k_shri, k_shl, k_rotate,
  k_cmpo, k_cmpi, k_concmpo, k_concmpi, k_cmpinco, k_cmpinci, k_cmpdeco, k_cmpdeci, k_scanbyte, k_chkbit,
  k_mov, k_mul,
  k_ldob, k_ldib, k_ldos, k_ldis, k_ld, k_stob, k_stos, k_st, k_lda, k_bx, k_balx,
};

// These are separate bits because one address can need both: mode 5 sets 3.
constexpr uint8_t displacement_follows = 1, ip_relative = 2;

// REG sub-opcodes by group that decode to a kind of their own; k_slow elsewhere.
constexpr decoded_kind logical_kinds[16] = {k_notbit, k_and, k_andnot, k_setbit, k_notand, k_slow, k_xor, k_or,
                                            k_nor,    k_xnor, k_not, k_ornot, k_clrbit, k_notor, k_nand, k_alterbit};
// The ordinal and integer forms of add and of subtract share a kind, since two's-complement
// results are the same bits. Sub-opcodes 0xC and 0xE share the left shift for the same reason.
constexpr decoded_kind arithmetic_kinds[16] = {k_add,  k_add,  k_sub, k_sub,  k_slow, k_slow, k_slow, k_slow,
                                               k_shro, k_slow, k_shrdi, k_shri, k_shl, k_rotate, k_shl, k_slow};
constexpr decoded_kind compare_kinds[16] = {k_cmpo,    k_cmpi,    k_concmpo, k_concmpi, k_cmpinco, k_cmpinci,
                                            k_cmpdeco, k_cmpdeci, k_slow,    k_slow,    k_slow,    k_slow,
                                            k_scanbyte, k_slow,   k_chkbit,  k_slow};

// False for the plain and conditional compares, scanbyte and chkbit, which ignore the destination
// field. The compare-and-increment and compare-and-decrement kinds lie inside that range but do
// write, hence the last clause.
bool writes_destination(decoded_kind k) { return k < k_cmpo || k > k_chkbit || (k >= k_cmpinco && k <= k_cmpdeci); }

}  // namespace

// Decoding depends on the instruction word alone, never on its address, so an entry stays valid
// wherever the same word turns up. Words without a fast form keep k_slow and are run by
// execute_op.
void i960_cpu_device::decode(decoded_op& d, uint32_t op) {
  d = decoded_op{};
  d.word = op;
  const uint32_t top = op >> 24;
  const uint32_t sub = (op >> 7) & 0xF;
  d.reg = static_cast<uint8_t>((op >> 19) & 0x1F);
  // Both operands are read through pointers, to a register or to the entry's own literal. The
  // pointers are set after the reset, and an operand the instruction lacks keeps pointing at its
  // reset literal, so it adds nothing to an address. Copying an entry would leave the copy
  // pointing into the original.
  d.s1 = &d.literal1;
  d.s2 = &d.literal2;
  decoded_kind kind = k_slow;
  if (top == 0x08 || top == 0x0B || (top >= 0x10 && top <= 0x17)) {
    kind = top == 0x08 ? k_b : top == 0x0B ? k_bal : top == 0x10 ? k_bno : k_bcc;
    // Shifting up by 8 drops the opcode, and the arithmetic shift back extends bit 23: a field of
    // 0xFFFFF0 becomes -16. The branch cases add this to pip, not to the advanced ip.
    d.constant = static_cast<uint32_t>(static_cast<int32_t>(op << 8) >> 8);
    // For branches, tests and compare-and-branch this field carries the condition mask, not a
    // shift count.
    d.shift = static_cast<uint8_t>(top & 7);
  } else if (top >= 0x20 && top <= 0x27) {
    kind = k_test;
    d.shift = static_cast<uint8_t>(top & 7);
  } else if ((top >= 0x30 && top <= 0x37) || (top >= 0x39 && top <= 0x3E)) {
    kind = top == 0x30 ? k_bbc : top == 0x37 ? k_bbs : top < 0x38 ? k_cmpob : k_cmpib;
    d.shift = static_cast<uint8_t>(top & 7);
    // The displacement here is 13 bits, sign-extended from bit 12: 0x1FF8 becomes -8.
    d.constant = static_cast<uint32_t>(static_cast<int32_t>(op << 19) >> 19);
    // In this format the first operand sits where other formats keep the destination, and bit 13
    // makes it a literal. The second operand has no literal form.
    if (op & 0x2000)
      d.literal1 = (op >> 19) & 0x1F;
    else
      d.s1 = &regs[(op >> 19) & 0x1F];
    d.s2 = &regs[(op >> 14) & 0x1F];
  } else if (top >= 0x58 && top <= 0x5A) {
    kind = (top == 0x58 ? logical_kinds : top == 0x59 ? arithmetic_kinds : compare_kinds)[sub];
  } else if (top == 0x5C && sub == 0xC) {
    kind = k_mov;
  } else if ((top == 0x70 || top == 0x74) && sub == 1) {
    // Signed and unsigned multiplication agree in the low 32 bits, so both opcodes use one kind.
    kind = k_mul;
  } else if (top >= 0x80 && top <= 0xCA) {
    switch (top) {
      case 0x80: kind = k_ldob; break;
      case 0xC0: kind = k_ldib; break;
      case 0x88: kind = k_ldos; break;
      case 0xC8: kind = k_ldis; break;
      case 0x90: kind = k_ld; break;
      // Signed and unsigned stores write the same low bits, so each pair shares a kind; loads
      // cannot, because they differ in how they extend.
      case 0x82: case 0xC2: kind = k_stob; break;
      case 0x8A: case 0xCA: kind = k_stos; break;
      case 0x92: kind = k_st; break;
      case 0x8C: kind = k_lda; break;
      case 0x84: kind = k_bx; break;
      case 0x85: kind = k_balx; break;
      // callx and the multi-word transfers stay k_slow; the address fields filled in below go
      // unused for them.
      default: break;
    }
    const uint32_t abase = (op >> 14) & 0x1F;
    if (!(op & 0x1000)) {
      d.constant = op & 0xFFF;
      // Without bit 13 the base keeps pointing at the zero literal, which makes the offset an
      // absolute address.
      if (op & 0x2000) d.s1 = &regs[abase];
    } else {
      const uint32_t mode = (op >> 10) & 0xF;
      if (mode == 4 || mode == 7 || mode == 13 || mode == 15) d.s1 = &regs[abase];
      if (mode == 7 || mode == 14 || mode == 15) {
        d.s2 = &regs[op & 0x1F];
        d.shift = static_cast<uint8_t>((op >> 7) & 7);
      }
      // Only the presence of a displacement word is recorded, not its value. The cache compares
      // the first word alone, so a changed second word would go unnoticed if it were stored.
      if (mode == 5 || mode >= 12) d.flags = displacement_follows;
      if (mode == 5) d.flags |= ip_relative;
      if (mode == 6) kind = k_slow;  // rejected while the address is formed
    }
  }
  // This range is exactly the register-form kinds. The branch and memory kinds outside it have set
  // their operands already and must not have them replaced from these bit positions.
  if (kind >= k_and && kind <= k_mul) {
    if (op & 0x800)
      d.literal1 = op & 0x1F;
    else
      d.s1 = &regs[op & 0x1F];
    if (op & 0x1000)
      d.literal2 = (op >> 14) & 0x1F;
    else
      d.s2 = &regs[(op >> 14) & 0x1F];
    // A literal destination fails in execute_op, after what it charges and changes first.
    if ((op & 0x2000) && writes_destination(kind)) kind = k_slow;
  }
  d.kind = kind;
}

[[gnu::always_inline]] inline uint32_t i960_cpu_device::decoded_address(const decoded_op& d) {
  // Absent parts are zero, so one sum serves each addressing form: base 0x1000, index 3 and shift
  // 2 give 0x100C. The sum wraps at 32 bits.
  uint32_t a = *d.s1 + (*d.s2 << d.shift) + d.constant;
  if (d.flags & displacement_follows) {
    const uint32_t displacement = fetch_code(ip);
    // As in effective_address, ip moves past the displacement, so a memory case must call this
    // once and read ip only afterwards.
    ip += 4;
    a += displacement;
    if (d.flags & ip_relative) a += pip + 8;
  }
  return a;
}

[[gnu::always_inline]] inline void i960_cpu_device::execute_decoded(uint32_t op) {
  // The slot comes from the word address, and the mask works only if decoded_slots is a power of
  // two. Addresses that share a slot evict each other.
  decoded_op& d = decoded_[(pip >> 2) & (decoded_slots - 1)];
  // The freshly fetched word is the cache tag, so rewritten code or another address in the same
  // slot causes a new decode instead of running a stale one.
  if (d.word != op) decode(d, op);
  if (d.kind == k_slow) {  // a fresh entry has no operands
    execute_op(op);
    return;
  }
  // Both operands are copied before anything is written through r, so the destination may be the
  // same register as a source.
  const uint32_t s1 = *d.s1, s2 = *d.s2;
  uint32_t& r = regs[d.reg];
  switch (static_cast<decoded_kind>(d.kind)) {
    case k_slow: return;
    case k_b: cycles_left -= 1; ip = pip + d.constant; return;
    case k_bal: cycles_left -= 5; regs[reg_g14] = ip; ip = pip + d.constant; return;
    case k_bno:
      cycles_left -= 1;
      if ((ac & 7) == 0) ip = pip + d.constant;
      return;
    case k_bcc:
      cycles_left -= 1;
      if (ac & d.shift) ip = (pip + d.constant) & ~3u;
      return;
    case k_test: cycles_left -= 1; r = condition(d.shift) ? 1 : 0; return;
    case k_bbc: case k_bbs: {
      cycles_left -= 4;
      // Bit numbers wrap at 32: 35 tests bit 3.
      const bool set = (s2 >> (s1 & 31)) & 1;
      // bbs branches on a set bit and bbc on a clear one. The condition code records whether the
      // branch was taken, not the state of the bit.
      if (set == (d.kind == k_bbs)) {
        set_cc(2);
        ip = pip + d.constant;
      } else {
        set_cc(0);
      }
      return;
    }
    case k_cmpob:
      cycles_left -= 4;
      set_cc(compare_code(s1 < s2, s1 == s2));
      // This reads the code just set by set_cc, so the order is fixed. The compare result stays in
      // ac whether or not the branch is taken.
      if (ac & d.shift) ip = (pip + d.constant) & ~3u;
      return;
    case k_cmpib:
      cycles_left -= 4;
      set_cc(compare_code(static_cast<int32_t>(s1) < static_cast<int32_t>(s2), s1 == s2));
      if (ac & d.shift) ip = (pip + d.constant) & ~3u;
      return;
    case k_and: cycles_left -= 1; r = s1 & s2; return;
    case k_or: cycles_left -= 1; r = s1 | s2; return;
    case k_xor: cycles_left -= 1; r = s1 ^ s2; return;
    case k_andnot: cycles_left -= 1; r = s2 & ~s1; return;
    case k_notand: cycles_left -= 1; r = ~s2 & s1; return;
    case k_nor: cycles_left -= 1; r = ~(s1 | s2); return;
    case k_xnor: cycles_left -= 1; r = ~(s1 ^ s2); return;
    case k_not: cycles_left -= 1; r = ~s1; return;
    case k_ornot: cycles_left -= 1; r = s2 | ~s1; return;
    case k_notor: cycles_left -= 1; r = ~s2 | s1; return;
    case k_nand: cycles_left -= 2; r = ~(s1 & s2); return;
    case k_notbit: cycles_left -= 2; r = s2 ^ (1u << (s1 & 31)); return;
    case k_setbit: cycles_left -= 2; r = s2 | (1u << (s1 & 31)); return;
    case k_clrbit: cycles_left -= 2; r = s2 & ~(1u << (s1 & 31)); return;
    case k_alterbit:
      cycles_left -= 2;
      // Copies the ac_carry condition bit into the selected bit of s2 and leaves the other bits
      // alone.
      r = (ac & ac_carry) ? (s2 | (1u << (s1 & 31))) : (s2 & ~(1u << (s1 & 31)));
      return;
    case k_add: cycles_left -= 1; r = s1 + s2; return;
    case k_sub: cycles_left -= 1; r = s2 - s1; return;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so large counts are answered
    // separately.
    case k_shro: cycles_left -= 1; r = s1 > 31 ? 0 : s2 >> s1; return;
    case k_shrdi: {
      cycles_left -= 1;
      uint32_t v = 0;
      if (s1 <= 31) {
        v = static_cast<uint32_t>(static_cast<int32_t>(s2) >> s1);
        // An arithmetic shift rounds down; adding 1 when a negative value loses set bits rounds
        // toward zero instead. -7 by 1 shifts to -4 and becomes -3, while -8 by 2 loses nothing
        // and stays -2.
        if (static_cast<int32_t>(s2) < 0 && (s2 & ((1u << s1) - 1))) v += 1;
      }
      r = v;
      return;
    }
    case k_shri:
      cycles_left -= 1;
      // Counts above 31 leave nothing but copies of the sign bit: 0 or 0xFFFFFFFF.
      r = s1 > 31 ? (static_cast<int32_t>(s2) < 0 ? 0xFFFFFFFFu : 0) : static_cast<uint32_t>(static_cast<int32_t>(s2) >> s1);
      return;
    case k_shl: cycles_left -= 1; r = s1 > 31 ? 0 : s2 << s1; return;
    case k_rotate: cycles_left -= 1; r = std::rotl(s2, static_cast<int>(s1 & 31)); return;
    case k_cmpo: cycles_left -= 1; set_cc(compare_code(s1 < s2, s1 == s2)); return;
    case k_cmpi:
      cycles_left -= 1;
      set_cc(compare_code(static_cast<int32_t>(s1) < static_cast<int32_t>(s2), s1 == s2));
      return;
    case k_concmpo:
      cycles_left -= 1;
      // Acts only if the earlier compare did not find "less"; otherwise that code is left
      // standing. After a compare and this one, 2 means both bounds held: the second test gives 2
      // for s1 <= s2 and 1 above it.
      if (!(ac & 4)) set_cc(s1 <= s2 ? 2 : 1);
      return;
    case k_concmpi:
      cycles_left -= 1;
      if (!(ac & 4)) set_cc(static_cast<int32_t>(s1) <= static_cast<int32_t>(s2) ? 2 : 1);
      return;
    // The compare uses s2 before it is incremented: 5 against 5 sets code 2 and writes 6. The
    // result wraps from 0xFFFFFFFF to 0.
    case k_cmpinco: cycles_left -= 2; set_cc(compare_code(s1 < s2, s1 == s2)); r = s2 + 1; return;
    case k_cmpdeco: cycles_left -= 2; set_cc(compare_code(s1 < s2, s1 == s2)); r = s2 - 1; return;
    case k_cmpinci:
      cycles_left -= 2;
      set_cc(compare_code(static_cast<int32_t>(s1) < static_cast<int32_t>(s2), s1 == s2));
      r = s2 + 1;
      return;
    case k_cmpdeci:
      cycles_left -= 2;
      set_cc(compare_code(static_cast<int32_t>(s1) < static_cast<int32_t>(s2), s1 == s2));
      r = s2 - 1;
      return;
    case k_scanbyte: {
      cycles_left -= 2;
      const uint32_t x = s1 ^ s2;
      // Equal bytes cancel to zero in the exclusive or, so one zero byte is a match: 0x11223344
      // against 0xAA22BBCC matches in the 0x22 byte and sets 2.
      set_cc(!(x & 0xFF) || !(x & 0xFF00) || !(x & 0xFF0000) || !(x & 0xFF000000) ? 2 : 0);
      return;
    }
    case k_chkbit: cycles_left -= 2; set_cc(((s2 >> (s1 & 31)) & 1) ? 2 : 0); return;
    case k_mov: cycles_left -= 2; r = s1; return;
    case k_mul: cycles_left -= 18; r = s1 * s2; return;
    case k_ldob: case k_ldib: {
      cycles_left -= 4;
      const uint8_t v = read_byte(decoded_address(d));
      // A stalled read returns no usable value, so the register keeps its old contents. That
      // matters when the destination is also the base or index of the address.
      if (!stalled) r = d.kind == k_ldob ? v : static_cast<uint32_t>(static_cast<int8_t>(v));
      return;
    }
    case k_ldos: case k_ldis: {
      cycles_left -= 4;
      const uint16_t v = read_word(decoded_address(d));
      if (!stalled) r = d.kind == k_ldos ? v : static_cast<uint32_t>(static_cast<int16_t>(v));
      return;
    }
    case k_ld: {
      cycles_left -= 4;
      const uint32_t v = read_dword(decoded_address(d));
      if (!stalled) r = v;
      return;
    }
    case k_stob: {
      cycles_left -= 2;
      const uint32_t a = decoded_address(d);
      write_byte(a, static_cast<uint8_t>(r));
      return;
    }
    case k_stos: {
      cycles_left -= 2;
      const uint32_t a = decoded_address(d);
      write_word(a, static_cast<uint16_t>(r));
      return;
    }
    case k_st: {
      cycles_left -= 2;
      const uint32_t a = decoded_address(d);
      write_dword(a, r);
      return;
    }
    // The address itself is the result and memory is not read, so this also serves as a three-part
    // addition.
    case k_lda: cycles_left -= 1; r = decoded_address(d); return;
    case k_bx: cycles_left -= 3; ip = decoded_address(d); return;
    case k_balx: {
      cycles_left -= 5;
      // The target comes first for two reasons: forming it moves ip past a displacement word, and
      // r may be the base register. With a displacement word at 0x2000, r receives 0x2008.
      const uint32_t target = decoded_address(d);
      r = ip;
      ip = target;
      return;
    }
  }
}

// The run loop, here so that the decoded instructions are run inline.

void i960_cpu_device::execute() {
  // An interrupt must not split a stalled multi-word transfer; resume_burst makes this check
  // itself once the transfer is complete.
  if (!burst.active) take_immediate_if_allowed();
  int zero_cost_run = 0;
  // The budget is tested between instructions, so the last one may take cycles_left below zero.
  while (cycles_left > 0) {
    const int32_t before = cycles_left;
    // pip keeps this instruction's own address while ip moves on. Decoded branch targets, the
    // cache slot and error messages depend on it.
    pip = ip;
    const uint32_t op = fetch_code(ip);
    stalled = false;
    // Advanced before execution, so calls and branch-and-link find the return address in ip.
    ip += 4;
    if (burst.active)
      resume_burst(op);
    else
      execute_decoded(op);
    // A stall gives up the rest of the budget. It is tested before yield_requested, so a yield
    // raised by the same instruction stays pending for the next call.
    if (stalled) {
      cycles_left = 0;
      return;
    }
    if (yield_requested) {
      yield_requested = false;
      cycles_left = 0;
      return;
    }
    // A guest stuck on instructions that cost nothing (flushreg) would never use up its budget.
    if (cycles_left != before) {
      zero_cost_run = 0;
    } else if (++zero_cost_run >= zero_cost_limit) {
      cycles_left = 0;
      return;
    }
  }
}

// Branches.

void i960_cpu_device::op_cobr(uint32_t op) {
  // Results and costs match the k_bbc, k_bbs, k_cmpob and k_cmpib cases of execute_decoded; a
  // change to one belongs in the other.
  cycles_left -= 4;
  const uint32_t top = op >> 24;
  const uint32_t s1 = cobr_src1(op);
  const uint32_t s2 = cobr_src2(op);
  const uint32_t target = ip + cobr_displacement(op);
  if (top == 0x30 || top == 0x37) {  // bbc, bbs keep the low bits of their displacement
    const bool set = (s2 >> (s1 & 31)) & 1;
    if (set == (top == 0x37)) {
      set_cc(2);
      ip = target;
    } else {
      set_cc(0);
    }
    return;
  }
  // Opcodes below 0x38 compare unsigned, the rest signed: 0xFFFFFFFF against 1 is greater (1) in
  // the first form and less (4) in the second.
  if (top < 0x38)
    set_cc(compare_code(s1 < s2, s1 == s2));
  else
    set_cc(compare_code(static_cast<int32_t>(s1) < static_cast<int32_t>(s2), s1 == s2));
  if (ac & top & 7) ip = target & ~3u;
}

// Integer instructions.

void i960_cpu_device::op_logical(uint32_t op) {
  const uint32_t s1 = src1(op), s2 = src2(op);
  // The mask keeps the shift defined for any operand. Computing the bit up front is harmless for
  // the operations that ignore it.
  const uint32_t bit = 1u << (s1 & 31);
  uint32_t d;
  switch ((op >> 7) & 0xF) {
    case 0x0: cycles_left -= 2; d = s2 ^ bit; break;
    case 0x1: cycles_left -= 1; d = s1 & s2; break;
    case 0x2: cycles_left -= 1; d = s2 & ~s1; break;
    case 0x3: cycles_left -= 2; d = s2 | bit; break;
    case 0x4: cycles_left -= 1; d = ~s2 & s1; break;
    case 0x6: cycles_left -= 1; d = s1 ^ s2; break;
    case 0x7: cycles_left -= 1; d = s1 | s2; break;
    case 0x8: cycles_left -= 1; d = ~(s1 | s2); break;
    case 0x9: cycles_left -= 1; d = ~(s1 ^ s2); break;
    case 0xA: cycles_left -= 1; d = ~s1; break;
    case 0xB: cycles_left -= 1; d = s2 | ~s1; break;
    case 0xC: cycles_left -= 2; d = s2 & ~bit; break;
    case 0xD: cycles_left -= 1; d = ~s2 | s1; break;
    case 0xE: cycles_left -= 2; d = ~(s1 & s2); break;
    case 0xF: cycles_left -= 2; d = (ac & ac_carry) ? (s2 | bit) : (s2 & ~bit); break;
    default: unhandled_group(op);
  }
  set_ri(op, d);
}

void i960_cpu_device::op_arithmetic(uint32_t op) {
  const uint32_t s1 = src1(op), s2 = src2(op);
  uint32_t d;
  switch ((op >> 7) & 0xF) {
    case 0x0: case 0x1: d = s1 + s2; break;
    case 0x2: case 0x3: d = s2 - s1; break;
    case 0x8: d = s1 > 31 ? 0 : s2 >> s1; break;
    case 0xA:  // shrdi: a division by a power of two, rounded toward zero
      if (s1 > 31) {
        d = 0;
      } else {
        d = static_cast<uint32_t>(static_cast<int32_t>(s2) >> s1);
        // The same correction toward zero as k_shrdi: -1 shifted by 31 is still -1, loses set
        // bits, and becomes 0.
        if (static_cast<int32_t>(s2) < 0 && (s2 & ((1u << s1) - 1))) d += 1;
      }
      break;
    case 0xB:
      d = s1 > 31 ? (static_cast<int32_t>(s2) < 0 ? 0xFFFFFFFFu : 0)
                  : static_cast<uint32_t>(static_cast<int32_t>(s2) >> s1);
      break;
    case 0xC: case 0xE: d = s1 > 31 ? 0 : s2 << s1; break;
    case 0xD: d = std::rotl(s2, static_cast<int>(s1 & 31)); break;
    default: unhandled_group(op);
  }
  // Charged after the switch, so that a rejected sub-opcode costs nothing.
  cycles_left -= 1;
  set_ri(op, d);
}

void i960_cpu_device::op_compare(uint32_t op) {
  const uint32_t s1 = src1(op), s2 = src2(op);
  const auto i1 = static_cast<int32_t>(s1), i2 = static_cast<int32_t>(s2);
  const uint32_t sub = (op >> 7) & 0xF;
  switch (sub) {
    case 0x0: cycles_left -= 1; set_cc(compare_code(s1 < s2, s1 == s2)); return;
    case 0x1: cycles_left -= 1; set_cc(compare_code(i1 < i2, s1 == s2)); return;
    case 0x2:
      cycles_left -= 1;
      if (!(ac & 4)) set_cc(s1 <= s2 ? 2 : 1);
      return;
    case 0x3:
      cycles_left -= 1;
      if (!(ac & 4)) set_cc(i1 <= i2 ? 2 : 1);
      return;
    case 0x4: case 0x5: case 0x6: case 0x7:
      cycles_left -= 2;
      set_cc((sub & 1) ? compare_code(i1 < i2, s1 == s2) : compare_code(s1 < s2, s1 == s2));
      // Sub-opcodes 4 and 5 increment, 6 and 7 decrement; the low bit has already chosen the
      // signed compare. A literal destination fails here with the condition code already changed.
      set_ri(op, sub < 6 ? s2 + 1 : s2 - 1);
      return;
    case 0xC: {
      cycles_left -= 2;
      const uint32_t x = s1 ^ s2;
      const bool any = !(x & 0xFF) || !(x & 0xFF00) || !(x & 0xFF0000) || !(x & 0xFF000000);
      set_cc(any ? 2 : 0);
      return;
    }
    case 0xE: cycles_left -= 2; set_cc(((s2 >> (s1 & 31)) & 1) ? 2 : 0); return;
    default: unhandled_group(op);
  }
}

void i960_cpu_device::op_carry(uint32_t op) {
  const uint32_t s1 = src1(op), s2 = src2(op);
  // Bit 1 of ac, which compares use for "equal", is the carry for these instructions.
  const uint64_t carry_in = (ac >> 1) & 1;
  uint64_t sum;
  uint32_t overflow;
  switch ((op >> 7) & 0xF) {
    case 0x0: {
      // The sum is formed in 64 bits so that the carry shows up as bit 32: 0xFFFFFFFF + 1 leaves 0
      // with carry set.
      sum = uint64_t{s1} + s2 + carry_in;
      const auto d = static_cast<uint32_t>(sum);
      // Signed overflow means both operands differ in sign from the result: 0x7FFFFFFF + 1 gives
      // 0x80000000 and sets it.
      overflow = (((s2 ^ d) & (s1 ^ d)) >> 31) & 1;
      break;
    }
    case 0x2: {
      // Subtraction adds the complement, so a carry of 1 means no borrow. 5 - 3 with carry in set
      // is 5 + 0xFFFFFFFC + 1 = 0x100000002: result 2, carry out 1. The complement must stay 32
      // bits wide, or its high half would spoil bit 32.
      sum = uint64_t{s2} + uint32_t{~s1} + carry_in;
      const auto d = static_cast<uint32_t>(sum);
      // A difference overflows only when the operands have different signs and the result does not
      // keep the sign of s2.
      overflow = (((s1 ^ s2) & (s2 ^ d)) >> 31) & 1;
      break;
    }
    default: unhandled_group(op);
  }
  cycles_left -= 2;
  ac = (ac & ~3u) | static_cast<uint32_t>((sum >> 32) & 1) << 1 | overflow;
  set_ri(op, static_cast<uint32_t>(sum));
}

void i960_cpu_device::op_move(uint32_t op) {
  if (((op >> 7) & 0xF) != 0xC) unhandled_group(op);
  const uint32_t top = op >> 24;
  if (top == 0x5C) {
    cycles_left -= 2;
    set_ri(op, src1(op));
    return;
  }
  const uint32_t words = top == 0x5D ? 2 : top == 0x5E ? 3 : 4;
  cycles_left -= static_cast<int32_t>(words);
  // Pairs start at an even register, triples and quads at a multiple of four, so first + i cannot
  // pass 31.
  const uint32_t first = (op >> 19) & (top == 0x5D ? 0x1E : 0x1C);
  uint32_t values[4];
  const uint32_t source = op & 0x1F;
  // All words are read before any is written, because source and destination groups may overlap: a
  // move from 1..4 to 0..3 or the reverse must see the old values.
  for (uint32_t i = 0; i < words; ++i) values[i] = (op & 0x800) ? source : reg_or_zero(source + i);
  for (uint32_t i = 0; i < words; ++i) regs[first + i] = values[i];
}

void i960_cpu_device::op_synchronous(uint32_t op) {
  // Both operands are addresses, and the first one is where the data goes.
  const uint32_t destination = src1(op), source = src2(op);
  const bool from_register = !(op & 0x800);
  switch ((op >> 7) & 0xF) {
    case 0x0:
      cycles_left -= 6;
      // This address stands for the on-chip icr, so the word goes there and not to memory.
      if (from_register && destination == icr_address)
        icr = fetch_dword(source);
      else
        store_dword(destination, fetch_dword(source));
      break;
    case 0x2:
      cycles_left -= 12;
      if (from_register && destination == iac_address) {
        execute_iac(source);
      } else {
        for (uint32_t i = 0; i < 4; ++i) store_dword(destination + 4 * i, fetch_dword(source + 4 * i));
      }
      break;
    default: unhandled_group(op);
  }
  set_cc(2);
}

void i960_cpu_device::op_scan_control(uint32_t op) {
  const uint32_t s1 = src1(op);
  switch ((op >> 7) & 0xF) {
    case 0x0: case 0x1: {
      cycles_left -= 10;
      const uint32_t bits = ((op >> 7) & 1) ? s1 : ~s1;  // spanbit looks for a clear bit
      if (bits == 0) {
        set_cc(0);
        set_ri(op, 0xFFFFFFFFu);
      } else {
        set_cc(2);
        // The result is the number of the highest set bit: 0x500 has 21 leading zeros and gives
        // 10. Zero is handled above with code 0 and a result of all ones.
        set_ri(op, 31 - static_cast<uint32_t>(std::countl_zero(bits)));
      }
      return;
    }
    case 0x4: {
      cycles_left -= 7;
      const uint32_t low = s1 & 0xFF;
      // 0x30 to 0x39 are the ASCII digits; a digit gives code 0 and anything else 2. The full word
      // is moved either way.
      set_cc(low >= 0x30 && low <= 0x39 ? 0 : 2);
      set_ri(op, s1);
      return;
    }
    case 0x5: {
      cycles_left -= 10;
      const uint32_t old = ac;
      // s1 is the mask and src2 the new value: mask 7 with value 2 replaces just the condition
      // code. The previous ac was saved because it is the result.
      ac = (src2(op) & s1) | (ac & ~s1);
      set_ri(op, old);
      return;
    }
    default: unhandled_group(op);
  }
}

void i960_cpu_device::op_modpc(uint32_t op) {
  if (((op >> 7) & 0xF) != 0x5) unhandled_group(op);
  cycles_left -= 10;
  const uint32_t mask = src2(op);
  const uint32_t old = pc;
  // The destination register supplies the new bits and then receives the old pc, so it has to be
  // read before set_ri.
  pc = (regs[(op >> 19) & 0x1F] & mask) | (old & ~mask);
  set_ri(op, old);
  // Lowering the priority can admit an interrupt that was being held back; raising it or leaving
  // it alone cannot, so the check is skipped then.
  if (priority() < ((old >> pc_priority_shift) & 0x1F)) check_pending_interrupts();
}

void i960_cpu_device::op_procedure(uint32_t op) {
  switch ((op >> 7) & 0xF) {
    case 0x0: {  // calls
      const uint32_t table = fetch_dword(sat + 152);
      // The table's address is read from sat + 152, and its entries start 48 bytes in: call 3
      // reads its entry at table + 60.
      const uint32_t entry = fetch_dword(table + 48 + 4 * src1(op));
      if (entry & 3) throw_fatal_error("I960: system calls that jump into supervisor mode aren't yet supported\n");
      push_frame(entry, 0, regs[reg_sp]);
      return;
    }
    case 0xD: flush_registers(); return;
    default: unhandled_group(op);
  }
}

void i960_cpu_device::op_extended(uint32_t op) {
  switch ((op >> 7) & 0xF) {
    case 0x0:
      cycles_left -= 37;
      // One factor is widened before multiplying, so the full 64-bit product survives for the
      // register pair.
      set_ri64(op, uint64_t{src1(op)} * src2(op));
      return;
    case 0x1: {
      cycles_left -= 37;
      const uint64_t dividend = src2_64(op);
      const uint32_t divisor = src1(op);
      if (divisor == 0)
        set_ri2(op, 0, 0);
      else
        set_ri2(op, static_cast<uint32_t>(dividend % divisor), static_cast<uint32_t>(dividend / divisor));
      return;
    }
    case 0x4: cycles_left -= 30; set_rif(op, static_cast<int32_t>(src1(op))); return;
    case 0x5: cycles_left -= 30; set_rifl(op, static_cast<int32_t>(src1(op))); return;
    // src1 is a signed integer exponent, not a real: 3.0 scaled by -1 gives 1.5.
    case 0x6: cycles_left -= 30; set_rifl(op, std::ldexp(src2_real_long(op), static_cast<int32_t>(src1(op)))); return;
    case 0x7: cycles_left -= 30; set_rif(op, std::ldexp(src2_real(op), static_cast<int32_t>(src1(op)))); return;
    default: unhandled_group(op);
  }
}

void i960_cpu_device::op_multiply(uint32_t op) {
  const uint32_t s1 = src1(op), s2 = src2(op);
  switch ((op >> 7) & 0xF) {
    case 0x1: cycles_left -= 18; set_ri(op, s1 * s2); return;
    case 0x8: cycles_left -= 37; set_ri(op, s1 ? s2 % s1 : 0); return;
    case 0xB: cycles_left -= 37; set_ri(op, s1 ? s2 / s1 : 0); return;
    default: unhandled_group(op);
  }
}

// Division by 0 gives 0; the most negative value by -1 gives itself (divi) or 0 (remi, modi).
void i960_cpu_device::op_multiply_signed(uint32_t op) {
  const uint32_t s1 = src1(op), s2 = src2(op);
  const auto i1 = static_cast<int32_t>(s1), i2 = static_cast<int32_t>(s2);
  // These are the two cases in which C++ leaves / and % undefined, so they are caught before
  // either operator runs.
  const bool undefined = i1 == 0 || (i1 == -1 && s2 == 0x80000000u);
  switch ((op >> 7) & 0xF) {
    case 0x1: cycles_left -= 18; set_ri(op, s1 * s2); return;
    case 0x8: cycles_left -= 37; set_ri(op, undefined ? 0 : static_cast<uint32_t>(i2 % i1)); return;
    case 0x9: {
      cycles_left -= 37;
      if (undefined) {
        set_ri(op, 0);
        return;
      }
      int32_t r = i2 % i1;
      if (r != 0 && static_cast<int32_t>(s2 * s1) < 0) r += i1;
      set_ri(op, static_cast<uint32_t>(r));
      return;
    }
    case 0xB:
      cycles_left -= 37;
      // Zero is tested first, so "undefined" in the second test can only mean the most negative
      // value divided by -1.
      set_ri(op, i1 == 0 ? 0 : undefined ? 0x80000000u : static_cast<uint32_t>(i2 / i1));
      return;
    default: unhandled_group(op);
  }
}

// Memory instructions.

void i960_cpu_device::op_mem(uint32_t op) {
  const uint32_t top = op >> 24;
  uint32_t& r = regs[(op >> 19) & 0x1F];
  switch (top) {
    case 0x80: case 0xC0: {
      cycles_left -= 4;
      const uint8_t v = read_byte(effective_address(op));
      if (!stalled) r = top == 0x80 ? v : static_cast<uint32_t>(static_cast<int8_t>(v));
      return;
    }
    case 0x88: case 0xC8: {
      cycles_left -= 4;
      const uint16_t v = read_word(effective_address(op));
      if (!stalled) r = top == 0x88 ? v : static_cast<uint32_t>(static_cast<int16_t>(v));
      return;
    }
    case 0x90: {
      cycles_left -= 4;
      const uint32_t v = read_dword(effective_address(op));
      if (!stalled) r = v;
      return;
    }
    case 0x82: case 0xC2: cycles_left -= 2; write_byte(effective_address(op), static_cast<uint8_t>(r)); return;
    case 0x8A: case 0xCA: cycles_left -= 2; write_word(effective_address(op), static_cast<uint16_t>(r)); return;
    case 0x92: cycles_left -= 2; write_dword(effective_address(op), r); return;
    case 0x8C: cycles_left -= 1; r = effective_address(op); return;
    case 0x84: cycles_left -= 3; ip = effective_address(op); return;
    case 0x85: {
      cycles_left -= 5;
      // Must precede the write to r, for the same reasons as k_balx.
      const uint32_t target = effective_address(op);
      r = ip;
      ip = target;
      return;
    }
    default: {  // 0x86 callx: rip points past a displacement word
      const uint32_t target = effective_address(op);
      push_frame(target, 0, regs[reg_sp]);
      return;
    }
  }
}

void i960_cpu_device::op_multi_word(uint32_t op, uint32_t words, bool is_write) {
  uint32_t a = effective_address(op);
  const uint32_t first = (op >> 19) & (words == 2 ? 0x1E : 0x1C);
  for (uint32_t i = 0; i < words; ++i) {
    // The bus access reports through seq whether the address should step. When it does not, the
    // following words use the same address.
    bool seq;
    if (is_write) {
      seq = write_dword_seq(a, regs[first + i]);
    } else {
      const uint32_t v = read_dword_seq(a, seq);
      if (!stalled) regs[first + i] = v;
    }
    if (stalled) {
      // Records the word that stalled, with its address and index; earlier words are finished and
      // are not repeated. A four-word load from 0x100 that steps each time and stalls on its third
      // word saves 0x108 and index 2.
      burst = {a, first, static_cast<int32_t>(i), static_cast<int32_t>(words), true, is_write};
      return;
    }
    if (seq) a += 4;
  }
}

void i960_cpu_device::resume_burst(uint32_t op) {
  // Called only to move ip past a displacement word; the result is dropped. The saved address is
  // used instead, since words already loaded may have overwritten the base register.
  effective_address(op);
  for (int32_t i = burst.next_index; i < burst.count; ++i) {
    cycles_left -= 1;
    const uint32_t n = burst.first_register + static_cast<uint32_t>(i);
    if (burst.is_write)
      write_dword(burst.address, regs[n]);
    else
      regs[n] = read_dword(burst.address);
    if (stalled) {
      // The word that stalled again is the one to retry, so the index is not advanced and the
      // burst stays active.
      burst.next_index = i;
      return;
    }
  }
  burst.active = false;
  // Makes up for the check that execute skips while a burst is active.
  take_immediate_if_allowed();
}

// Real instructions.

void i960_cpu_device::op_real_functions(uint32_t op) {
  const bool is_long = (op >> 24) == 0x69;
  const uint32_t sub = (op >> 7) & 0xF;
  // Sub-opcodes are checked before operands are read or cycles charged. The long group lacks 1 and
  // 3, which the single group has.
  if (is_long ? !(sub == 0 || sub == 2 || sub == 5 || (sub >= 8 && sub <= 0xE))
              : !(sub <= 3 || sub == 5 || (sub >= 8 && sub <= 0xE)))
    unhandled_group(op);
  const double s1 = is_long ? src1_real_long(op) : src1_real(op);
  const double s2 = is_long ? src2_real_long(op) : src2_real(op);
  double r;
  int32_t cost;
  switch (sub) {
    // src2 is the y argument and src1 the x; the two-operand functions below likewise take src1 as
    // the second operand or the logarithm's argument.
    case 0x0: r = std::atan2(s2, s1); cost = is_long ? 350 : 267; break;
    case 0x1: r = s2 * std::log2(s1 + 1.0); cost = 400; break;
    case 0x2: r = s2 * std::log2(s1); cost = 438; break;
    case 0x3: r = std::fmod(s2, s1); cost = 67; break;
    case 0x5:
      // The compare sets only the condition code, so it returns before the shared write of r,
      // which has no value on this path.
      cycles_left -= is_long ? 12 : 10;
      compare_real(s1, s2);
      return;
    case 0x8: r = std::sqrt(s1); cost = 104; break;
    case 0x9: r = std::exp2(s1) - 1.0; cost = 334; break;
    // Gives the unbiased binary exponent as a real: 10.0 gives 3.0.
    case 0xA: r = std::logb(s1); cost = 37; break;
    case 0xB: r = round_to_mode(s1); cost = is_long ? 70 : 69; break;
    case 0xC: r = std::sin(s1); cost = is_long ? 441 : 406; break;
    case 0xD: r = std::cos(s1); cost = is_long ? 441 : 406; break;
    default: r = std::tan(s1); cost = is_long ? 323 : 293; break;
  }
  cycles_left -= cost;
  if (is_long)
    set_rifl(op, r);
  else
    set_rif(op, r);
}

void i960_cpu_device::op_real_convert(uint32_t op) {
  switch ((op >> 7) & 0xF) {
    // Sub-opcodes 0 and 1 round by the mode in ac, while 2 and 3 always cut toward zero: -2.7
    // becomes -2 there whatever the mode.
    case 0x0: cycles_left -= 33; set_ri(op, real_to_int32(round_to_mode(src1_real(op)))); return;
    case 0x1: cycles_left -= 35; set_ri64(op, real_to_int64(round_to_mode(src1_real(op)))); return;
    case 0x2: cycles_left -= 43; set_ri(op, real_to_int32(std::trunc(src1_real(op)))); return;
    case 0x3: cycles_left -= 44; set_ri64(op, real_to_int64(std::trunc(src1_real(op)))); return;
    case 0x9: cycles_left -= 5; set_rif(op, src1_real(op)); return;
    default: unhandled_group(op);
  }
}

void i960_cpu_device::op_real_move(uint32_t op) {
  // Opcode and sub-opcode are joined into one key, so 0x6E with sub-opcode 2 is 0x6E2.
  const uint32_t key = (op >> 24) << 4 | ((op >> 7) & 0xF);
  switch (key) {
    case 0x6D9: cycles_left -= 6; set_rifl(op, src1_real_long(op)); return;
    case 0x6E1: {
      // fp registers hold doubles here, not the register-triple form movre moves.
      if (op & 0x2800) throw_fatal_error("I960: %x: movre with a floating-point operand\n", pip);
      cycles_left -= 8;
      const uint32_t from = op & 0x1E, to = (op >> 19) & 0x1E;
      // An extended real is 32 + 32 + 16 bits, so the third word keeps its low half. The three are
      // read before any is written, in case the groups overlap. From register 30 the third index
      // is 32, hence reg_or_zero.
      const uint32_t w0 = regs[from], w1 = regs[from + 1], w2 = reg_or_zero(from + 2) & 0xFFFF;
      regs[to] = w0;
      regs[to + 1] = w1;
      set_reg_checked(to + 2, w2);
      return;
    }
    case 0x6E2: {
      cycles_left -= 8;
      const double s1 = src1_real_long(op);
      // The magnitude comes from src1 and the sign from the test on src2: 3.0 with -2.0 gives
      // -3.0.
      set_rifl(op, src2_real_long(op) >= 0.0 ? std::fabs(s1) : std::copysign(s1, -1.0));
      return;
    }
    default: unhandled_group(op);
  }
}

void i960_cpu_device::op_real_arithmetic(uint32_t op) {
  const bool is_long = (op >> 24) == 0x79;
  const uint32_t sub = (op >> 7) & 0xF;
  // With this check done first, the default case below can only be 0xF, the addition.
  if (sub != 0xB && sub != 0xC && sub != 0xD && sub != 0xF) unhandled_group(op);
  const double s1 = is_long ? src1_real_long(op) : src1_real(op);
  const double s2 = is_long ? src2_real_long(op) : src2_real(op);
  double r;
  switch (sub) {
    // src1 is the divisor, and for subtraction the amount taken away: src1 = 2 and src2 = 10 give
    // 5 and 8.
    case 0xB: cycles_left -= is_long ? 77 : 35; r = s2 / s1; break;
    case 0xC: cycles_left -= is_long ? 36 : 18; r = s2 * s1; break;
    case 0xD: cycles_left -= is_long ? 13 : 10; r = s2 - s1; break;
    default: cycles_left -= is_long ? 13 : 10; r = s2 + s1; break;
  }
  // Both widths are computed in double; set_rif narrows the single form when it goes to a general
  // register.
  if (is_long)
    set_rifl(op, r);
  else
    set_rif(op, r);
}
