// MC6809 handlers: one function per table entry, instantiated from templates over the operation, the
// register and the addressing mode, so nothing but postbytes is decoded at run time. Each handler adds
// its own fixed cycle count; the indexed decoder adds the extra cycles of its form.
#include "cpu/m6809/m6809_core.h"

#include <mutex>
#include <utility>

// Indexed by the first opcode byte. The three tables are shared by every core and hold no usable
// entry until the first reset runs build_tables.
m6809_handler m6809_page0_handlers[256];
// Indexed by the byte that follows a 0x10 prefix.
m6809_handler m6809_page10_handlers[256];
// Indexed by the byte that follows a 0x11 prefix.
m6809_handler m6809_page11_handlers[256];
// Set as the last step of build_tables, so true means that all three tables are filled.
bool m6809_tables_built = false;

namespace {

using core = m6809_core;

constexpr uint8_t E = core::flag_e, F = core::flag_f, H = core::flag_h, I = core::flag_i;
constexpr uint8_t N = core::flag_n, Z = core::flag_z, V = core::flag_v, C = core::flag_c;

// ---- memory ----------------------------------------------------------------------------------------

inline uint8_t read8(const core& c, uint16_t address) { return c.memory[address]; }

// Big-endian: the byte at the lower address is the high half. The second address is cut to 16
// bits, so a word at 0xFFFF takes its low byte from 0x0000. Reads index memory directly with no
// bounds check, so memory must cover the whole 64 KiB space.
inline uint16_t read16(const core& c, uint16_t address) {
  return static_cast<uint16_t>(c.memory[address] << 8 | c.memory[static_cast<uint16_t>(address + 1)]);
}

// Leaves PC on the next unread byte. Handlers rely on this: once all operand bytes are fetched, PC
// is the return address and the base for relative offsets.
inline uint8_t fetch8(core& c) { return c.memory[c.pc++]; }

inline uint16_t fetch16(core& c) {
  const uint16_t value = read16(c, c.pc);
  c.pc = static_cast<uint16_t>(c.pc + 2);
  return value;
}

// Goes through write_byte twice, high byte first, so the write hook runs once per byte and the
// write limit is checked for each address separately.
inline void write16(core& c, uint16_t address, uint16_t value) {
  core::write_byte(c, address, static_cast<uint8_t>(value >> 8));
  core::write_byte(c, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value));
}

using stack_pointer = uint16_t core::*;

// The stack grows down and the pointer rests on the last byte pushed, hence the decrement before
// the write. The stack pointer is a template argument so that S and U share this code.
template <stack_pointer SP>
inline void push8(core& c, uint8_t value) {
  --(c.*SP);
  core::write_byte(c, c.*SP, value);
}

// The low byte goes first so that the word lies big-endian in memory. With S = 0x1000, pushing
// 0x1234 puts 0x34 at 0x0FFF and 0x12 at 0x0FFE, and leaves S = 0x0FFE.
template <stack_pointer SP>
inline void push16(core& c, uint16_t value) {
  push8<SP>(c, static_cast<uint8_t>(value));
  push8<SP>(c, static_cast<uint8_t>(value >> 8));
}

template <stack_pointer SP>
inline uint8_t pull8(core& c) {
  return c.memory[(c.*SP)++];
}

// The high byte is pulled in its own statement because C++ does not fix the order in which the two
// sides of | are evaluated; two pulls in one expression could swap the bytes.
template <stack_pointer SP>
inline uint16_t pull16(core& c) {
  const uint8_t high = pull8<SP>(c);
  return static_cast<uint16_t>(high << 8 | pull8<SP>(c));
}

// PC, U, Y, X, DP, B, A, CC: the frame of IRQ, SWI and CWAI. The caller sets E first.
void push_entire_state(core& c) {
  push16<&core::s>(c, c.pc);
  push16<&core::s>(c, c.u);
  push16<&core::s>(c, c.y);
  push16<&core::s>(c, c.x);
  push8<&core::s>(c, c.dp);
  push8<&core::s>(c, c.b);
  push8<&core::s>(c, c.a);
  push8<&core::s>(c, c.cc);
}

// ---- flags -----------------------------------------------------------------------------------------

inline uint8_t nz8(uint8_t value) { return static_cast<uint8_t>((value & 0x80 ? N : 0) | (value == 0 ? Z : 0)); }
// Sign and zero bits of a word, for merging by set_flags; nothing is written to CC here.
inline uint8_t nz16(uint16_t value) {
  return static_cast<uint8_t>((value & 0x8000 ? N : 0) | (value == 0 ? Z : 0));
}

// Clears the affected bits and then ORs in the new ones. The value must hold no bit outside the
// affected mask, since such a bit would be set in CC as well.
inline void set_flags(core& c, uint8_t affected, uint8_t value) {
  c.cc = static_cast<uint8_t>((c.cc & ~affected) | value);
}

// The XOR of both inputs and the sum shows the carry into each bit, so bit 4 of it is the half
// carry that daa needs: 0x0F + 0x01 = 0x10 gives 0x1E, and H is set. V is set when both inputs
// have a sign that the result lacks, as in 0x7F + 0x01 = 0x80. The incoming carry must be 0 or 1.
inline uint8_t add8(core& c, uint8_t left, uint8_t right, unsigned carry) {
  const unsigned sum = left + right + carry;
  const uint8_t result = static_cast<uint8_t>(sum);
  set_flags(c, H | N | Z | V | C,
            static_cast<uint8_t>(((left ^ right ^ sum) & 0x10 ? H : 0) | nz8(result) |
                                 ((left ^ result) & (right ^ result) & 0x80 ? V : 0) | (sum & 0x100 ? C : 0)));
  return result;
}

// The unsigned subtraction wraps below zero, which sets bit 8, and that bit is the borrow reported
// in C: 0x10 - 0x20 gives 0xFFFFFFF0, so the result is 0xF0 with N and C set. V needs inputs of
// different sign and a result whose sign differs from the left one, as in 0x80 - 0x01 = 0x7F. H
// keeps its old value.
inline uint8_t sub8(core& c, uint8_t left, uint8_t right, unsigned borrow) {
  const unsigned difference = left - right - borrow;
  const uint8_t result = static_cast<uint8_t>(difference);
  set_flags(c, N | Z | V | C,
            static_cast<uint8_t>(nz8(result) | ((left ^ right) & (left ^ result) & 0x80 ? V : 0) |
                                 (difference & 0x100 ? C : 0)));
  return result;
}

// N, Z, V, C of a 16-bit sum or difference (C = borrow); H is untouched.
template <bool Subtract>
inline uint16_t add_or_subtract16(core& c, uint16_t left, uint16_t right) {
  // Working in 32 bits keeps the carry or borrow visible in bit 16: 0x0000 - 0x0001 gives
  // 0xFFFFFFFF, so the result is 0xFFFF and C is set.
  const uint32_t wide = Subtract ? uint32_t{left} - right : uint32_t{left} + right;
  const uint16_t result = static_cast<uint16_t>(wide);
  const unsigned overflow = Subtract ? (left ^ right) & (left ^ result) : (left ^ result) & (right ^ result);
  set_flags(c, N | Z | V | C,
            static_cast<uint8_t>(nz16(result) | (overflow & 0x8000 ? V : 0) | (wide & 0x10000 ? C : 0)));
  return result;
}

// Clears V and leaves C alone, so a program can load, store or mask bytes in the middle of a
// multi-byte addition without losing its carry.
inline void logic8(core& c, uint8_t value) { set_flags(c, N | Z | V, nz8(value)); }
inline void logic16(core& c, uint16_t value) { set_flags(c, N | Z | V, nz16(value)); }

// ---- two-operand operations ------------------------------------------------------------------------

using op8 = void (*)(core&, uint8_t&, uint8_t);
using op16 = void (*)(core&, uint16_t&, uint16_t);

void op_sub(core& c, uint8_t& r, uint8_t m) { r = sub8(c, r, m, 0); }
// The difference is dropped; only the flags remain for a following conditional branch.
void op_cmp(core& c, uint8_t& r, uint8_t m) { sub8(c, r, m, 0); }
// C is bit 0 of CC, so the masked flag is already the 0 or 1 that sub8 expects. The argument is
// evaluated before sub8 overwrites the flag.
void op_sbc(core& c, uint8_t& r, uint8_t m) { r = sub8(c, r, m, c.cc & C); }
void op_and(core& c, uint8_t& r, uint8_t m) { logic8(c, r &= m); }
void op_bit(core& c, uint8_t& r, uint8_t m) { logic8(c, static_cast<uint8_t>(r & m)); }
void op_ld(core& c, uint8_t& r, uint8_t m) { logic8(c, r = m); }
void op_eor(core& c, uint8_t& r, uint8_t m) { logic8(c, r ^= m); }
void op_adc(core& c, uint8_t& r, uint8_t m) { r = add8(c, r, m, c.cc & C); }
void op_or(core& c, uint8_t& r, uint8_t m) { logic8(c, r |= m); }
void op_add(core& c, uint8_t& r, uint8_t m) { r = add8(c, r, m, 0); }

void op_sub16(core& c, uint16_t& r, uint16_t m) { r = add_or_subtract16<true>(c, r, m); }
// Leaves r as it was, so the write-back in alu16 stores the same value again.
void op_cmp16(core& c, uint16_t& r, uint16_t m) { add_or_subtract16<true>(c, r, m); }
void op_add16(core& c, uint16_t& r, uint16_t m) { r = add_or_subtract16<false>(c, r, m); }
void op_ld16(core& c, uint16_t& r, uint16_t m) { logic16(c, r = m); }

// ---- one-operand operations (memory and A, B) ------------------------------------------------------

using unary = uint8_t (*)(core&, uint8_t);

// C reports the borrow of 0 - m, which occurs for every m but 0. For m = 0x80 the result is 0x80
// again, with N, V and C set, because +128 does not fit in a signed byte.
uint8_t op_neg(core& c, uint8_t m) {
  const uint8_t r = static_cast<uint8_t>(-m);
  set_flags(c, N | Z | V | C, static_cast<uint8_t>(nz8(r) | (m == 0x80 ? V : 0) | (r != 0 ? C : 0)));
  return r;
}
// C is set whatever the operand, and V is cleared.
uint8_t op_com(core& c, uint8_t m) {
  const uint8_t r = static_cast<uint8_t>(~m);
  set_flags(c, N | Z | V | C, static_cast<uint8_t>(nz8(r) | C));
  return r;
}
// Bit 0 moves into C. The result has a clear top bit, so N always ends up 0; V is not touched by
// any of the right shifts.
uint8_t op_lsr(core& c, uint8_t m) {
  const uint8_t r = static_cast<uint8_t>(m >> 1);
  set_flags(c, N | Z | C, static_cast<uint8_t>(nz8(r) | (m & 1 ? C : 0)));
  return r;
}
// The old carry enters at bit 7 and must be read before set_flags replaces it with bit 0 of the
// operand. With C set, 0x01 becomes 0x80 and C is set again.
uint8_t op_ror(core& c, uint8_t m) {
  const uint8_t r = static_cast<uint8_t>((c.cc & C) << 7 | m >> 1);
  set_flags(c, N | Z | C, static_cast<uint8_t>(nz8(r) | (m & 1 ? C : 0)));
  return r;
}
// Bit 7 is kept as a copy of the sign, so 0x81 becomes 0xC0 with C set.
uint8_t op_asr(core& c, uint8_t m) {
  const uint8_t r = static_cast<uint8_t>((m & 0x80) | m >> 1);
  set_flags(c, N | Z | C, static_cast<uint8_t>(nz8(r) | (m & 1 ? C : 0)));
  return r;
}
// V is the XOR of the old bits 7 and 6, which says whether the shift changed the sign: 0x40
// becomes 0x80 and sets V. The old bit 7 goes to C.
uint8_t shift_left(core& c, uint8_t m, unsigned in) {
  const uint8_t r = static_cast<uint8_t>(m << 1 | in);
  set_flags(c, N | Z | V | C,
            static_cast<uint8_t>(nz8(r) | (((m >> 7) ^ (m >> 6)) & 1 ? V : 0) | (m & 0x80 ? C : 0)));
  return r;
}
uint8_t op_asl(core& c, uint8_t m) { return shift_left(c, m, 0); }
uint8_t op_rol(core& c, uint8_t m) { return shift_left(c, m, c.cc & C); }
// C is left out of the affected flags, so a loop counter can be stepped between the parts of a
// multi-byte sum. V is set only when 0x80 steps to 0x7F; op_inc mirrors this at 0x7F.
uint8_t op_dec(core& c, uint8_t m) {
  const uint8_t r = static_cast<uint8_t>(m - 1);
  set_flags(c, N | Z | V, static_cast<uint8_t>(nz8(r) | (m == 0x80 ? V : 0)));
  return r;
}
uint8_t op_inc(core& c, uint8_t m) {
  const uint8_t r = static_cast<uint8_t>(m + 1);
  set_flags(c, N | Z | V, static_cast<uint8_t>(nz8(r) | (m == 0x7F ? V : 0)));
  return r;
}
// Returns its input so that register_unary can store the result unconditionally; for memory the
// write is switched off when the handler is installed.
uint8_t op_tst(core& c, uint8_t m) {
  logic8(c, m);
  return m;
}
// The flags are fixed: Z is set and N, V and C are cleared. The operand is ignored, which lets the
// memory form skip its read.
uint8_t op_clr(core& c, uint8_t) {
  set_flags(c, N | Z | V | C, Z);
  return 0;
}

// ---- addressing ------------------------------------------------------------------------------------

enum class mode { imm, dir, idx, ext };

// Consumes the operand bytes and may step an index register, so a handler must call it exactly
// once. Direct mode takes the high byte from DP: DP = 0x20 with operand 0x45 gives 0x2045.
template <mode M>
inline uint16_t address(core& c) {
  // An immediate operand has no address, so a store or jump in that mode is refused at compile
  // time.
  static_assert(M != mode::imm);
  if constexpr (M == mode::dir) return static_cast<uint16_t>(c.dp << 8 | fetch8(c));
  else if constexpr (M == mode::ext) return fetch16(c);
  else return core::indexed_address(c);
}

template <mode M>
inline uint8_t operand8(core& c) {
  if constexpr (M == mode::imm) return fetch8(c);
  else return read8(c, address<M>(c));
}

template <mode M>
inline uint16_t operand16(core& c) {
  if constexpr (M == mode::imm) return fetch16(c);
  else return read16(c, address<M>(c));
}

enum class r16 { d, x, y, u, s };

// D is not stored as such: it is built from A as the high byte and B as the low byte, and set16
// splits it again. A change to A or B is therefore visible in D at once.
template <r16 R>
inline uint16_t get16(const core& c) {
  if constexpr (R == r16::d) return static_cast<uint16_t>(c.a << 8 | c.b);
  else if constexpr (R == r16::x) return c.x;
  else if constexpr (R == r16::y) return c.y;
  else if constexpr (R == r16::u) return c.u;
  else return c.s;
}

template <r16 R>
inline void set16(core& c, uint16_t value) {
  if constexpr (R == r16::d) {
    c.a = static_cast<uint8_t>(value >> 8);
    c.b = static_cast<uint8_t>(value);
  } else if constexpr (R == r16::x) {
    c.x = value;
  } else if constexpr (R == r16::y) {
    c.y = value;
  } else if constexpr (R == r16::u) {
    c.u = value;
  } else {
    c.s = value;
  }
}

// ---- handler templates -----------------------------------------------------------------------------

using reg8 = uint8_t core::*;

template <op8 Op, reg8 R, mode M, int Cycles>
void alu8(core& c) {
  c.cycles += Cycles;
  const uint8_t m = operand8<M>(c);
  Op(c, c.*R, m);
}

// Flags are set from the register before the write, so a write hook that inspects the core sees
// them already updated.
template <reg8 R, mode M, int Cycles>
void store8(core& c) {
  c.cycles += Cycles;
  const uint16_t ea = address<M>(c);
  logic8(c, c.*R);
  core::write_byte(c, ea, c.*R);
}

// The register is read after the operand so that an auto step of the same register is kept.
template <op16 Op, r16 R, mode M, int Cycles>
void alu16(core& c) {
  c.cycles += Cycles;
  const uint16_t m = operand16<M>(c);
  uint16_t r = get16<R>(c);
  Op(c, r, m);
  set16<R>(c, r);
}

// The register is read after the address is formed, so an indexed form that steps the same
// register stores the stepped value.
template <r16 R, mode M, int Cycles>
void store16(core& c) {
  c.cycles += Cycles;
  const uint16_t ea = address<M>(c);
  const uint16_t value = get16<R>(c);
  logic16(c, value);
  write16(c, ea, value);
}

// The address is formed once and used for both the read and the write, so an auto step happens a
// single time. Reads and Writes are off for operations that ignore the old value or produce no new
// one.
template <unary Op, mode M, int Cycles, bool Reads, bool Writes>
void memory_unary(core& c) {
  c.cycles += Cycles;
  const uint16_t ea = address<M>(c);
  const uint8_t result = Op(c, Reads ? read8(c, ea) : 0);
  if constexpr (Writes) core::write_byte(c, ea, result);
}

template <unary Op, reg8 R>
void register_unary(core& c) {
  c.cycles += 2;
  c.*R = Op(c, c.*R);
}

template <mode M, int Cycles>
void jmp(core& c) {
  c.cycles += Cycles;
  c.pc = address<M>(c);
}

template <mode M, int Cycles>
void jsr(core& c) {
  c.cycles += Cycles;
  // The target comes before the push for two reasons: its operand bytes must be consumed for PC to
  // be the return address, and an address indexed by S must use S as it was before the push.
  const uint16_t target = address<M>(c);
  push16<&core::s>(c, c.pc);
  c.pc = target;
}

// Each odd condition is the complement of the even one below it. The signed tests compare N with
// V, because V marks a wrong sign: 0x80 - 0x01 gives 0x7F with N clear and V set, so BLT holds for
// -128 < 1.
template <int Condition>
inline bool condition_holds(uint8_t cc) {
  const bool n = cc & N, z = cc & Z, v = cc & V, carry = cc & C;
  switch (Condition) {
    case 0x0: return true;                 // BRA
    case 0x1: return false;                // BRN
    case 0x2: return !(carry || z);        // BHI
    case 0x3: return carry || z;           // BLS
    case 0x4: return !carry;               // BCC
    case 0x5: return carry;                // BCS
    case 0x6: return !z;                   // BNE
    case 0x7: return z;                    // BEQ
    case 0x8: return !v;                   // BVC
    case 0x9: return v;                    // BVS
    case 0xA: return !n;                   // BPL
    case 0xB: return n;                    // BMI
    case 0xC: return n == v;               // BGE
    case 0xD: return n != v;               // BLT
    case 0xE: return !z && n == v;         // BGT
    default: return z || n != v;           // BLE
  }
}

template <int Condition>
void short_branch(core& c) {
  c.cycles += 3;
  // The offset is fetched even when the branch is not taken, otherwise it would be run as an
  // opcode. It counts from the byte after itself: at 0x1000, offset 0xFE (-2) is added to 0x1002
  // and branches back to 0x1000.
  const auto offset = static_cast<int8_t>(fetch8(c));
  if (condition_holds<Condition>(c.cc)) c.pc = static_cast<uint16_t>(c.pc + offset);
}

template <int Condition>
void long_branch(core& c) {
  // No sign extension is needed at full width, since the addition wraps at 16 bits: 0xFFFE acts as
  // -2. Only a taken branch costs the sixth cycle.
  const uint16_t offset = fetch16(c);
  if (condition_holds<Condition>(c.cc)) {
    c.pc = static_cast<uint16_t>(c.pc + offset);
    c.cycles += 6;
  } else {
    c.cycles += 5;
  }
}

// Stores the address itself without reading memory there. Z is updated for X and Y, so they can
// serve as loop counters, but not for S and U, so adjusting a stack leaves the flags intact. The
// register is assigned last and thus overrides an auto step of the same register.
template <stack_pointer R, bool SetsZ>
void lea(core& c) {
  c.cycles += 4;
  const uint16_t ea = core::indexed_address(c);
  c.*R = ea;
  if constexpr (SetsZ) set_flags(c, Z, ea == 0 ? Z : 0);
}

// Tests the mask from bit 7 down, so CC ends at the lowest address, as in push_entire_state. Bit 6
// names the other stack pointer, because a stack does not push its own pointer. Mask 0x06 pushes
// B, then A, which leaves D in big-endian order and costs 5 + 2 = 7 cycles.
template <stack_pointer SP, stack_pointer Other>
void push_registers(core& c) {
  const uint8_t mask = fetch8(c);
  unsigned bytes = 0;
  if (mask & 0x80) { push16<SP>(c, c.pc); bytes += 2; }
  if (mask & 0x40) { push16<SP>(c, c.*Other); bytes += 2; }
  if (mask & 0x20) { push16<SP>(c, c.y); bytes += 2; }
  if (mask & 0x10) { push16<SP>(c, c.x); bytes += 2; }
  if (mask & 0x08) { push8<SP>(c, c.dp); bytes += 1; }
  if (mask & 0x04) { push8<SP>(c, c.b); bytes += 1; }
  if (mask & 0x02) { push8<SP>(c, c.a); bytes += 1; }
  if (mask & 0x01) { push8<SP>(c, c.cc); bytes += 1; }
  c.cycles += 5 + bytes;
}

// Runs the mask from bit 0 up, the exact reverse of push_registers; the two orders must stay
// matched. Pulling PC with bit 7 also ends a subroutine, since execution goes on from the pulled
// address.
template <stack_pointer SP, stack_pointer Other>
void pull_registers(core& c) {
  const uint8_t mask = fetch8(c);
  unsigned bytes = 0;
  if (mask & 0x01) { c.cc = pull8<SP>(c); bytes += 1; }
  if (mask & 0x02) { c.a = pull8<SP>(c); bytes += 1; }
  if (mask & 0x04) { c.b = pull8<SP>(c); bytes += 1; }
  if (mask & 0x08) { c.dp = pull8<SP>(c); bytes += 1; }
  if (mask & 0x10) { c.x = pull16<SP>(c); bytes += 2; }
  if (mask & 0x20) { c.y = pull16<SP>(c); bytes += 2; }
  if (mask & 0x40) { c.*Other = pull16<SP>(c); bytes += 2; }
  if (mask & 0x80) { c.pc = pull16<SP>(c); bytes += 2; }
  c.cycles += 5 + bytes;
}

// ---- single handlers -------------------------------------------------------------------------------

void illegal(core& c) { c.fault = m6809_fault::illegal_opcode; }

// Only this second byte selects the handler, and the cycle counts of that page already include the
// prefix. A prefix after a prefix finds the illegal handler, because pages 0x10 and 0x11 have no
// prefix entries of their own.
void prefix10(core& c) { m6809_page10_handlers[fetch8(c)](c); }
void prefix11(core& c) { m6809_page11_handlers[fetch8(c)](c); }

void nop(core& c) { c.cycles += 2; }

// From here step only idles until service_irq or reset clears the flag.
void sync(core& c) {
  c.cycles += 2;
  c.sync_wait = true;
}

void lbra(core& c) {
  c.cycles += 5;
  const uint16_t offset = fetch16(c);
  c.pc = static_cast<uint16_t>(c.pc + offset);
}

void lbsr(core& c) {
  c.cycles += 9;
  const uint16_t offset = fetch16(c);
  push16<&core::s>(c, c.pc);
  c.pc = static_cast<uint16_t>(c.pc + offset);
}

void bsr(core& c) {
  c.cycles += 7;
  const auto offset = static_cast<int8_t>(fetch8(c));
  push16<&core::s>(c, c.pc);
  c.pc = static_cast<uint16_t>(c.pc + offset);
}

// Corrects A after an addition of packed decimal bytes, using the H and C left by add8. 0x19 +
// 0x28 gives 0x41 with H set, and adding 0x06 makes 0x47.
void daa(core& c) {
  c.cycles += 2;
  const unsigned a = c.a, low = a & 0x0F, high = a >> 4;
  unsigned correction = 0;
  if (low > 9 || (c.cc & H)) correction |= 0x06;
  // The last test covers a high digit of 9 that the low correction will carry past 9: 0x9A gets
  // 0x66, giving 0x100, so A is 0x00 and C is set.
  if (a >= 0xA0 || (c.cc & C) || (high == 9 && low > 9)) correction |= 0x60;
  const unsigned sum = a + correction;
  c.a = static_cast<uint8_t>(sum);
  // A carry from the addition is kept even if the correction itself does not overflow, so the
  // hundreds digit is not lost.
  set_flags(c, N | Z | V | C, static_cast<uint8_t>(nz8(c.a) | ((c.cc & C) || sum > 0xFF ? C : 0)));
}

void orcc(core& c) {
  c.cycles += 3;
  c.cc |= fetch8(c);
}

void andcc(core& c) {
  c.cycles += 3;
  c.cc &= fetch8(c);
}

// Extends B into D: B = 0x80 gives D = 0xFF80. The flags describe the whole of D.
void sex(core& c) {
  c.cycles += 2;
  c.a = c.b & 0x80 ? 0xFF : 0x00;
  set_flags(c, N | Z | V, static_cast<uint8_t>((c.b & 0x80 ? N : 0) | (c.a == 0 && c.b == 0 ? Z : 0)));
}

// Codes 0 to 5 are 16-bit registers and 8 to 11 are 8-bit ones. Mixed pairs and the remaining
// codes are rejected, which is why register_value and set_register can treat their default case as
// DP.
bool same_size_pair(uint8_t postbyte) {
  const unsigned first = postbyte >> 4, second = postbyte & 0x0F;
  return (first <= 5 && second <= 5) || (first >= 8 && first <= 11 && second >= 8 && second <= 11);
}

uint16_t register_value(const core& c, unsigned code) {
  switch (code) {
    case 0: return get16<r16::d>(c);
    case 1: return c.x;
    case 2: return c.y;
    case 3: return c.u;
    case 4: return c.s;
    case 5: return c.pc;
    case 8: return c.a;
    case 9: return c.b;
    case 10: return c.cc;
    default: return c.dp;
  }
}

void set_register(core& c, unsigned code, uint16_t value) {
  switch (code) {
    case 0: set16<r16::d>(c, value); break;
    case 1: c.x = value; break;
    case 2: c.y = value; break;
    case 3: c.u = value; break;
    case 4: c.s = value; break;
    case 5: c.pc = value; break;
    case 8: c.a = static_cast<uint8_t>(value); break;
    case 9: c.b = static_cast<uint8_t>(value); break;
    case 10: c.cc = static_cast<uint8_t>(value); break;
    default: c.dp = static_cast<uint8_t>(value); break;
  }
}

// EXG (8 cycles) or TFR (7); an invalid pair still counts its cycles.
template <bool Exchange>
void transfer(core& c) {
  c.cycles += Exchange ? 8 : 7;
  const uint8_t postbyte = fetch8(c);
  if (!same_size_pair(postbyte)) {
    c.fault = m6809_fault::bad_register_pair;
    return;
  }
  const unsigned first = postbyte >> 4, second = postbyte & 0x0F;
  // The first value is saved before anything is written, so an exchange does not read back a
  // register it has just overwritten. PC is read after the postbyte, and a transfer into PC acts
  // as a jump.
  const uint16_t first_value = register_value(c, first);
  if constexpr (Exchange) set_register(c, first, register_value(c, second));
  set_register(c, second, first_value);
}

void rts(core& c) {
  c.cycles += 5;
  c.pc = pull16<&core::s>(c);
}

// B is added unsigned and no flag changes: 0x80 adds 128 here, while the indexed form with B as
// offset subtracts 128.
void abx(core& c) {
  c.cycles += 3;
  c.x = static_cast<uint16_t>(c.x + c.b);
}

// The pulled CC decides the frame size: with E set the full frame written by push_entire_state
// follows, otherwise only PC. The pull order must mirror that function. Restoring CC also brings
// back the interrupt masks from before the interrupt.
void rti(core& c) {
  c.cc = pull8<&core::s>(c);
  if (c.cc & E) {
    c.a = pull8<&core::s>(c);
    c.b = pull8<&core::s>(c);
    c.dp = pull8<&core::s>(c);
    c.x = pull16<&core::s>(c);
    c.y = pull16<&core::s>(c);
    c.u = pull16<&core::s>(c);
    c.cycles += 15;
  } else {
    c.cycles += 6;
  }
  c.pc = pull16<&core::s>(c);
}

// Clears the flags chosen by the operand, typically to unmask interrupts, and stacks the state
// ahead of time. The pushed PC is the next instruction, where RTI will resume. cwai_wait tells
// service_irq not to push a second frame.
void cwai(core& c) {
  c.cycles += 21;
  c.cc = static_cast<uint8_t>((c.cc & fetch8(c)) | E);
  push_entire_state(c);
  c.cwai_wait = true;
}

// C copies bit 7 of the low byte, so adding the carry to A rounds the high byte. 0x0C * 0x64 =
// 0x04B0 sets C, and A becomes 5 for 1200 / 256 = 4.69. N and V are left alone.
void mul(core& c) {
  c.cycles += 11;
  const uint16_t product = static_cast<uint16_t>(c.a * c.b);
  set16<r16::d>(c, product);
  set_flags(c, Z | C, static_cast<uint8_t>((product == 0 ? Z : 0) | (product & 0x80 ? C : 0)));
}

// E is set before the push so that RTI finds a full frame. The masks are set after it, so the
// stacked CC keeps the old mask bits and RTI restores them.
template <uint16_t Vector, int Cycles, bool Masks>
void software_interrupt(core& c) {
  c.cycles += Cycles;
  c.cc |= E;
  push_entire_state(c);
  if constexpr (Masks) c.cc |= I | F;
  c.pc = read16(c, Vector);
}

// ---- tables ----------------------------------------------------------------------------------------

m6809_handler* const page0 = m6809_page0_handlers;
m6809_handler* const page10 = m6809_page10_handlers;
m6809_handler* const page11 = m6809_page11_handlers;

// An 8-bit operation on A at 0x80 + low (immediate, direct, indexed, extended rows) and on B at 0xC0 + low.
template <op8 Op>
void install_alu8(uint8_t low) {
  page0[0x80 | low] = alu8<Op, &core::a, mode::imm, 2>;
  page0[0x90 | low] = alu8<Op, &core::a, mode::dir, 4>;
  page0[0xA0 | low] = alu8<Op, &core::a, mode::idx, 4>;
  page0[0xB0 | low] = alu8<Op, &core::a, mode::ext, 5>;
  page0[0xC0 | low] = alu8<Op, &core::b, mode::imm, 2>;
  page0[0xD0 | low] = alu8<Op, &core::b, mode::dir, 4>;
  page0[0xE0 | low] = alu8<Op, &core::b, mode::idx, 4>;
  page0[0xF0 | low] = alu8<Op, &core::b, mode::ext, 5>;
}

// A 16-bit operation in four rows from its immediate opcode.
template <op16 Op, r16 R, int Imm, int Dir, int Idx, int Ext>
void install_alu16(m6809_handler* table, uint8_t immediate) {
  table[immediate] = alu16<Op, R, mode::imm, Imm>;
  table[immediate + 0x10] = alu16<Op, R, mode::dir, Dir>;
  table[immediate + 0x20] = alu16<Op, R, mode::idx, Idx>;
  table[immediate + 0x30] = alu16<Op, R, mode::ext, Ext>;
}

// Starts from the direct opcode, because a store has no immediate form.
template <r16 R, int Dir, int Idx, int Ext>
void install_store16(m6809_handler* table, uint8_t direct) {
  table[direct] = store16<R, mode::dir, Dir>;
  table[direct + 0x10] = store16<R, mode::idx, Idx>;
  table[direct + 0x20] = store16<R, mode::ext, Ext>;
}

// One of the eleven: memory in rows 0x00, 0x60, 0x70, then A in row 0x40 and B in row 0x50.
template <unary Op, bool Reads = true, bool Writes = true>
void install_unary(uint8_t low) {
  page0[low] = memory_unary<Op, mode::dir, 6, Reads, Writes>;
  page0[0x60 | low] = memory_unary<Op, mode::idx, 6, Reads, Writes>;
  page0[0x70 | low] = memory_unary<Op, mode::ext, 7, Reads, Writes>;
  page0[0x40 | low] = register_unary<Op, &core::a>;
  page0[0x50 | low] = register_unary<Op, &core::b>;
}

// The condition number is also the low digit of the opcode, on both pages.
template <int Condition>
void install_branch() {
  page0[0x20 + Condition] = short_branch<Condition>;
  // The long forms start at LBRN: 0x10 0x20 is not an instruction (LBRA is 0x16).
  if constexpr (Condition > 0) page10[0x20 + Condition] = long_branch<Condition>;
}

// The fold expression installs one branch per number in the sequence, each as its own template
// instance.
template <int... Conditions>
void install_branches(std::integer_sequence<int, Conditions...>) {
  (install_branch<Conditions>(), ...);
}

void build_tables() {
  // Every slot gets a handler first, so dispatch needs no null check and an unassigned opcode ends
  // in a fault. The assignments below must come after this fill.
  for (int i = 0; i < 256; ++i) page0[i] = page10[i] = page11[i] = illegal;
  page0[0x10] = prefix10;
  page0[0x11] = prefix11;

  install_unary<op_neg>(0x0);
  install_unary<op_com>(0x3);
  install_unary<op_lsr>(0x4);
  install_unary<op_ror>(0x6);
  install_unary<op_asr>(0x7);
  install_unary<op_asl>(0x8);
  install_unary<op_rol>(0x9);
  install_unary<op_dec>(0xA);
  install_unary<op_inc>(0xC);
  // Memory is read but not written, so a test does not trigger the write hook.
  install_unary<op_tst, true, false>(0xD);
  // Memory is written without being read first.
  install_unary<op_clr, false, true>(0xF);

  page0[0x0E] = jmp<mode::dir, 4>;
  page0[0x6E] = jmp<mode::idx, 4>;
  page0[0x7E] = jmp<mode::ext, 5>;

  page0[0x12] = nop;
  page0[0x13] = sync;
  page0[0x16] = lbra;
  page0[0x17] = lbsr;
  page0[0x19] = daa;
  page0[0x1A] = orcc;
  page0[0x1C] = andcc;
  page0[0x1D] = sex;
  page0[0x1E] = transfer<true>;
  page0[0x1F] = transfer<false>;

  install_branches(std::make_integer_sequence<int, 16>{});
  page0[0x8D] = bsr;

  page0[0x30] = lea<&core::x, true>;
  page0[0x31] = lea<&core::y, true>;
  page0[0x32] = lea<&core::s, false>;
  page0[0x33] = lea<&core::u, false>;
  page0[0x34] = push_registers<&core::s, &core::u>;
  page0[0x35] = pull_registers<&core::s, &core::u>;
  page0[0x36] = push_registers<&core::u, &core::s>;
  page0[0x37] = pull_registers<&core::u, &core::s>;
  page0[0x39] = rts;
  page0[0x3A] = abx;
  page0[0x3B] = rti;
  page0[0x3C] = cwai;
  page0[0x3D] = mul;
  // Only this software interrupt masks IRQ and FIRQ; the two on the prefixed pages leave the masks
  // as they are.
  page0[0x3F] = software_interrupt<0xFFFA, 19, true>;
  page10[0x3F] = software_interrupt<0xFFF4, 20, false>;
  page11[0x3F] = software_interrupt<0xFFF2, 20, false>;

  install_alu8<op_sub>(0x0);
  install_alu8<op_cmp>(0x1);
  install_alu8<op_sbc>(0x2);
  install_alu8<op_and>(0x4);
  install_alu8<op_bit>(0x5);
  install_alu8<op_ld>(0x6);
  install_alu8<op_eor>(0x8);
  install_alu8<op_adc>(0x9);
  install_alu8<op_or>(0xA);
  install_alu8<op_add>(0xB);

  page0[0x97] = store8<&core::a, mode::dir, 4>;
  page0[0xA7] = store8<&core::a, mode::idx, 4>;
  page0[0xB7] = store8<&core::a, mode::ext, 5>;
  page0[0xD7] = store8<&core::b, mode::dir, 4>;
  page0[0xE7] = store8<&core::b, mode::idx, 4>;
  page0[0xF7] = store8<&core::b, mode::ext, 5>;

  install_alu16<op_sub16, r16::d, 4, 6, 6, 7>(page0, 0x83);
  install_alu16<op_add16, r16::d, 4, 6, 6, 7>(page0, 0xC3);
  install_alu16<op_cmp16, r16::x, 4, 6, 6, 7>(page0, 0x8C);
  install_alu16<op_ld16, r16::x, 3, 5, 5, 6>(page0, 0x8E);
  install_alu16<op_ld16, r16::d, 3, 5, 5, 6>(page0, 0xCC);
  install_alu16<op_ld16, r16::u, 3, 5, 5, 6>(page0, 0xCE);
  install_store16<r16::x, 5, 5, 6>(page0, 0x9F);
  install_store16<r16::u, 5, 5, 6>(page0, 0xDF);
  install_store16<r16::d, 7, 5, 7>(page0, 0xDD);

  page0[0x9D] = jsr<mode::dir, 7>;
  page0[0xAD] = jsr<mode::idx, 7>;
  page0[0xBD] = jsr<mode::ext, 8>;

  install_alu16<op_cmp16, r16::d, 5, 7, 7, 7>(page10, 0x83);
  install_alu16<op_cmp16, r16::y, 5, 7, 7, 7>(page10, 0x8C);
  install_alu16<op_ld16, r16::y, 4, 6, 6, 6>(page10, 0x8E);
  install_store16<r16::y, 6, 6, 6>(page10, 0x9F);
  install_alu16<op_ld16, r16::s, 4, 6, 6, 7>(page10, 0xCE);
  install_store16<r16::s, 6, 6, 7>(page10, 0xDF);

  install_alu16<op_cmp16, r16::u, 5, 7, 7, 8>(page11, 0x83);
  install_alu16<op_cmp16, r16::s, 5, 7, 7, 8>(page11, 0x8C);

  m6809_tables_built = true;
}

}  // namespace

// Must run before the first step, since it builds the tables; call_once keeps that to a single
// build even when cores are reset on several threads. Memory must already hold the start address
// at 0xFFFE. Interrupts begin masked, and the index registers, stack pointers, accumulators and
// cycle count keep their values.
void m6809_core::reset(m6809_core& core) {
  static std::once_flag tables_once;
  std::call_once(tables_once, build_tables);
  core.fault = m6809_fault::none;
  core.dp = 0;
  core.cc = flag_f | flag_i;
  core.cwai_wait = false;
  core.sync_wait = false;
  core.irq_pending = false;
  core.pc = read16(core, 0xFFFE);
}

// Runs one instruction, prefix included, or lets 4 cycles pass while the core waits, so that a
// caller counting cycles still advances. Interrupts are not looked at here; service_irq has to be
// called for that.
void m6809_core::step(m6809_core& core) {
  if (core.cwai_wait || core.sync_wait) {
    core.cycles += 4;
    return;
  }
  m6809_page0_handlers[fetch8(core)](core);
}

void m6809_core::service_irq(m6809_core& core) {
  if (!core.irq_pending) return;
  if (core.sync_wait) {
    core.sync_wait = false;
    if (core.cc & flag_i) {  // a masked request only ends the wait
      core.irq_pending = false;
      return;
    }
  } else if (core.cc & flag_i) {
    return;
  }
  if (core.cwai_wait) {
    core.cwai_wait = false;  // CWAI stacked the state already
  } else {
    // E must be in CC before the push, so that RTI restores the full frame.
    core.cc |= flag_e;
    push_entire_state(core);
  }
  core.cc |= flag_i;
  core.pc = read16(core, 0xFFF8);
  core.cycles += 19;
  core.irq_pending = false;
}

// Addresses at or above write_limit are not changed in memory, but the hook is still told of the
// attempt. For a permitted write the hook runs after the store, so it sees the new byte.
void m6809_core::write_byte(m6809_core& core, uint16_t address, uint8_t value) {
  if (address < core.write_limit) core.memory[address] = value;
  if (core.write_hook) core.write_hook(&core, address, value);
}

// Decodes the postbyte, applies any auto step and returns the effective address. Direct forms
// return from inside the switch; indirect forms set ea and extra and share the read at the end.
uint16_t m6809_core::indexed_address(m6809_core& core) {
  static constexpr uint16_t m6809_core::*index_registers[4] = {&m6809_core::x, &m6809_core::y, &m6809_core::u,
                                                              &m6809_core::s};
  const uint8_t postbyte = fetch8(core);
  // A reference, because the auto-step forms change the register in the core. Bits 5 and 6 select
  // it; the PC-relative and extended forms ignore it.
  uint16_t& r = core.*index_registers[(postbyte >> 5) & 3];
  if (!(postbyte & 0x80)) {
    core.cycles += 1;
    // Sign-extends the 5-bit offset: 0x1F becomes 0x0F - 0x10 = -1, and 0x10 becomes -16, so the
    // range is -16 to 15.
    return static_cast<uint16_t>(r + (((postbyte & 0x1F) ^ 0x10) - 0x10));
  }
  uint16_t ea;
  unsigned extra;
  switch (postbyte & 0x1F) {
    // Increments return the old address and step afterwards; decrements step first and return the
    // new one. This matches the stack order, so X or Y can be used as a further stack.
    case 0x00: core.cycles += 2; return r++;
    case 0x01: core.cycles += 3; ea = r; r = static_cast<uint16_t>(r + 2); return ea;
    case 0x02: core.cycles += 2; return --r;
    case 0x03: core.cycles += 3; r = static_cast<uint16_t>(r - 2); return r;
    case 0x04: return r;
    // An accumulator offset is signed: B = 0xFF addresses the byte before the register.
    case 0x05: core.cycles += 1; return static_cast<uint16_t>(r + static_cast<int8_t>(core.b));
    case 0x06: core.cycles += 1; return static_cast<uint16_t>(r + static_cast<int8_t>(core.a));
    case 0x08: {
      const auto offset = static_cast<int8_t>(fetch8(core));
      core.cycles += 1;
      return static_cast<uint16_t>(r + offset);
    }
    case 0x09: {
      const uint16_t offset = fetch16(core);
      core.cycles += 4;
      return static_cast<uint16_t>(r + offset);
    }
    case 0x0B: core.cycles += 4; return static_cast<uint16_t>(r + get16<r16::d>(core));
    case 0x0C: {
      const auto offset = static_cast<int8_t>(fetch8(core));
      core.cycles += 1;
      // PC is read after the offset was fetched, so the offset counts from the byte that follows
      // it.
      return static_cast<uint16_t>(core.pc + offset);
    }
    case 0x0D: {
      const uint16_t offset = fetch16(core);
      core.cycles += 5;
      return static_cast<uint16_t>(core.pc + offset);
    }
    // Indirect forms: the word at the computed address.
    case 0x11: ea = r; r = static_cast<uint16_t>(r + 2); extra = 6; break;
    case 0x13: r = static_cast<uint16_t>(r - 2); ea = r; extra = 6; break;
    case 0x14: ea = r; extra = 3; break;
    case 0x15: ea = static_cast<uint16_t>(r + static_cast<int8_t>(core.b)); extra = 4; break;
    case 0x16: ea = static_cast<uint16_t>(r + static_cast<int8_t>(core.a)); extra = 4; break;
    case 0x18: {
      const auto offset = static_cast<int8_t>(fetch8(core));
      ea = static_cast<uint16_t>(r + offset);
      extra = 4;
      break;
    }
    case 0x19: {
      const uint16_t offset = fetch16(core);
      ea = static_cast<uint16_t>(r + offset);
      extra = 7;
      break;
    }
    case 0x1B: ea = static_cast<uint16_t>(r + get16<r16::d>(core)); extra = 7; break;
    case 0x1C: {
      const auto offset = static_cast<int8_t>(fetch8(core));
      ea = static_cast<uint16_t>(core.pc + offset);
      extra = 4;
      break;
    }
    case 0x1D: {
      const uint16_t offset = fetch16(core);
      ea = static_cast<uint16_t>(core.pc + offset);
      extra = 8;
      break;
    }
    case 0x1F:
      // Extended indirect: the pointer's address is in the instruction itself. Only the postbyte
      // with zero register bits is accepted; the others fall through to the fault.
      if (postbyte == 0x9F) {
        ea = fetch16(core);
        extra = 5;
        break;
      }
      [[fallthrough]];
    default:
      // The fault is reported through core.fault and not by the return value, since 0 is also a
      // valid address.
      core.fault = m6809_fault::bad_indexed_postbyte;
      return 0;
  }
  // Only indirect forms arrive here, with ea holding the address of a pointer. The extra cycles
  // include those for reading it.
  core.cycles += extra;
  return read16(core, ea);
}
