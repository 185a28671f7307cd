/*
 * Advances a Z80 by one clock tick per call. The caller passes in the pin mask; tick runs the one
 * case of the included step list that the step field selects and returns the pins to drive.
 * Everything that outlives a tick sits in the z80_core record, so an instruction is a chain of
 * steps, with data_latch carrying bytes between the bus and the arithmetic helpers. An instruction
 * ends in boundary or boundary_ei, which clear the prefix state and start a fetch or an interrupt
 * sequence. Interrupt pins are sampled after the step has run, so a step sees the requests of the
 * tick before.
 */
#include "cpu/z80/z80_core.h"

#include <cassert>
#include <utility>

namespace {

// S, Y and X sit at bits 7, 5 and 3, where a result byte has the bits they copy, so masking the
// result yields them directly. Several shifts below also rely on these exact positions.
constexpr uint8_t sf = 0x80, zf = 0x40, yf = 0x20, hf = 0x10, xf = 0x08, pf = 0x04, nf = 0x02, cf = 0x01;

// Entry points into the switch in tick. They must equal the case labels of the step list, so
// renumbering that list means changing them too.
constexpr uint16_t step_fetch = 1706;
constexpr uint16_t step_nmi = 1674;
constexpr uint16_t step_im0 = 1636;
constexpr uint16_t step_im1 = 1642;
constexpr uint16_t step_im2 = 1655;

inline uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
inline uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v); }
inline void set_hi(uint16_t& pair, uint8_t v) { pair = static_cast<uint16_t>((pair & 0x00FF) | (v << 8)); }
inline void set_lo(uint16_t& pair, uint8_t v) { pair = static_cast<uint16_t>((pair & 0xFF00) | v); }

// The pair that stands for HL in this instruction.
inline uint16_t& xy(z80_core& cpu) {
  // Returned by reference, so a write lands in the selected register. Any value other than 0 and 1
  // selects IY.
  return cpu.index_select == 0 ? cpu.hl : (cpu.index_select == 1 ? cpu.ix : cpu.iy);
}

inline void set_a(z80_core& cpu, uint8_t v) { set_hi(cpu.af, v); }
inline void set_f(z80_core& cpu, unsigned v) { set_lo(cpu.af, static_cast<uint8_t>(v)); }

// The address is ORed in unshifted, so the address field has to be the low 16 pins. The bus
// helpers below only add control pins; removing those of an earlier tick is left to the mask at
// the head of tick.
inline uint64_t with_address(uint64_t pins, uint16_t address) { return (pins & ~z80_address_mask) | address; }
inline uint64_t fetch(uint64_t pins, uint16_t address) {
  return with_address(pins, address) | z80_m1 | z80_mreq | z80_rd;
}
inline uint64_t mem_read(uint64_t pins, uint16_t address) { return with_address(pins, address) | z80_mreq | z80_rd; }
inline uint64_t mem_write(uint64_t pins, uint16_t address, uint8_t value) {
  return z80_set_data(with_address(pins, address), value) | z80_mreq | z80_wr;
}
inline uint64_t io_read(uint64_t pins, uint16_t port) { return with_address(pins, port) | z80_iorq | z80_rd; }
inline uint64_t io_write(uint64_t pins, uint16_t port, uint8_t value) {
  return z80_set_data(with_address(pins, port), value) | z80_iorq | z80_wr;
}

// WZ after storing A through a pointer: low byte of pointer + 1, high byte A.
inline uint16_t store_pointer(const z80_core& cpu, uint16_t pointer) {
  // The carry out of the low byte is dropped: pointer 0x12FF with A = 0x34 gives 0x3400.
  return static_cast<uint16_t>(((pointer + 1) & 0xFF) | (hi(cpu.af) << 8));
}

// Port of IN A,(n) and OUT (n),A: A high, n low.
inline uint16_t port_n(const z80_core& cpu) { return static_cast<uint16_t>((hi(cpu.af) << 8) | cpu.data_latch); }

// Tick 3 of every M1 cycle: I:R on the bus, then R + 1 on bits 0-6.
inline uint64_t refresh(z80_core& cpu, uint64_t pins) {
  // The address goes out before R changes, so the bus shows the old value. Bit 7 of R is kept:
  // 0x7F becomes 0x00 and 0xFF becomes 0x80.
  pins = with_address(pins, cpu.ir) | z80_mreq | z80_rfsh;
  const uint8_t r = lo(cpu.ir);
  set_lo(cpu.ir, static_cast<uint8_t>((r & 0x80) | ((r + 1) & 0x7F)));
  return pins;
}

inline uint64_t take_nmi(z80_core& cpu, uint64_t pins) {
  // The request is a latched edge, so it is dropped here; otherwise one edge would be served at
  // every boundary.
  cpu.pending_interrupts &= ~z80_nmi;
  if (pins & z80_halt) {
    pins &= ~z80_halt;
    // While halted, PC stays on the HALT opcode. Stepping past it makes the handler return to the
    // next instruction instead of halting again.
    cpu.pc++;
  }
  cpu.step = step_nmi;
  return fetch(pins, cpu.pc);  // the byte read is ignored and PC stays
}

// Last step of an instruction and tick 1 of whatever follows it.
inline uint64_t boundary(z80_core& cpu, uint64_t pins) {
  cpu.index_select = 0;
  cpu.in_prefix = false;
  // NMI is tested first and ignores iff1, so it wins when both requests are pending.
  if (cpu.pending_interrupts & z80_nmi) return take_nmi(cpu, pins);
  if ((cpu.pending_interrupts & z80_int) && cpu.iff1) {
    if (pins & z80_halt) {
      pins &= ~z80_halt;
      cpu.pc++;
    }
    // Any mode other than 1 and 2 takes the mode 0 path. No fetch is issued on this tick and PC is
    // not advanced past an opcode.
    cpu.step = cpu.im == 1 ? step_im1 : (cpu.im == 2 ? step_im2 : step_im0);
    return pins;
  }
  cpu.step = step_fetch;
  // The old PC goes on the bus, and PC already points past the opcode when the byte arrives.
  return fetch(pins, cpu.pc++);
}

// EI: only an NMI may be taken here; the flip-flops are set after the check.
inline uint64_t boundary_ei(z80_core& cpu, uint64_t pins) {
  cpu.index_select = 0;
  cpu.in_prefix = false;
  if (cpu.pending_interrupts & z80_nmi) {
    pins = take_nmi(cpu, pins);
  } else {
    cpu.step = step_fetch;
    pins = fetch(pins, cpu.pc++);
  }
  // An INT held during EI is therefore seen at the next boundary, one instruction later, which
  // lets EI followed by RET return before the next interrupt.
  cpu.iff1 = cpu.iff2 = true;
  return pins;
}

// --- arithmetic and logic ---

inline void add8(z80_core& cpu, uint8_t v, unsigned carry) {
  const uint8_t a = hi(cpu.af);
  const unsigned sum = a + v + carry;
  const uint8_t r = static_cast<uint8_t>(sum);
  // Overflow means equal operand signs and a different result sign; bit 7 shifted right by 5 lands
  // on P/V. 0x7F + 0x01 gives 0x80 with S, H and P/V set and C clear.
  set_f(cpu, (r & (sf | yf | xf)) | (r ? 0 : zf) | ((a ^ v ^ r) & hf) | ((((a ^ ~v) & (a ^ r)) & 0x80) >> 5) |
                 ((sum >> 8) & cf));
  set_a(cpu, r);
}

// SUB, SBC and (store = false) CP, whose X and Y come from the operand.
inline void sub8(z80_core& cpu, uint8_t v, unsigned carry, bool store) {
  const uint8_t a = hi(cpu.af);
  // A borrow wraps the unsigned difference, so bit 8 is the carry: 0x10 - 0x20 gives 0xFFFFFFF0,
  // hence result 0xF0 with C set.
  const unsigned diff = a - v - carry;
  const uint8_t r = static_cast<uint8_t>(diff);
  set_f(cpu, (r & sf) | (r ? 0 : zf) | ((a ^ v ^ r) & hf) | ((((a ^ v) & (a ^ r)) & 0x80) >> 5) | nf |
                 ((diff >> 8) & cf) | ((store ? r : v) & (yf | xf)));
  if (store) set_a(cpu, r);
}

inline void and8(z80_core& cpu, uint8_t v) {
  const uint8_t r = hi(cpu.af) & v;
  set_a(cpu, r);
  // AND sets H, unlike XOR and OR. The old F is not merged in, so the previous carry is lost.
  set_f(cpu, z80_core::flag_table[r] | hf);
}

inline void xor8(z80_core& cpu, uint8_t v) {
  const uint8_t r = hi(cpu.af) ^ v;
  set_a(cpu, r);
  set_f(cpu, z80_core::flag_table[r]);
}

inline void or8(z80_core& cpu, uint8_t v) {
  const uint8_t r = hi(cpu.af) | v;
  set_a(cpu, r);
  set_f(cpu, z80_core::flag_table[r]);
}

inline uint8_t inc8(z80_core& cpu, uint8_t v) {
  const uint8_t r = static_cast<uint8_t>(v + 1);
  // C survives. A low nibble of 0 after the increment means a carry out of bit 3, and only 0x7F to
  // 0x80 overflows.
  set_f(cpu, (lo(cpu.af) & cf) | (r & (sf | yf | xf)) | (r ? 0 : zf) | ((r & 0x0F) == 0 ? hf : 0) |
                 (r == 0x80 ? pf : 0));
  return r;
}

inline uint8_t dec8(z80_core& cpu, uint8_t v) {
  const uint8_t r = static_cast<uint8_t>(v - 1);
  // Here the old value is tested: a low nibble of 0 had to borrow, and only 0x80 to 0x7F
  // overflows.
  set_f(cpu, (lo(cpu.af) & cf) | (r & (sf | yf | xf)) | (r ? 0 : zf) | ((v & 0x0F) == 0 ? hf : 0) |
                 (v == 0x80 ? pf : 0) | nf);
  return r;
}

inline void neg(z80_core& cpu) {
  const uint8_t v = hi(cpu.af);
  // sub8 takes its minuend from A, so A is zeroed after its value is saved. 0x80 negates to itself
  // with P/V and C set.
  set_a(cpu, 0);
  sub8(cpu, v, 0, true);
}

inline void daa(z80_core& cpu) {
  const uint8_t a = hi(cpu.af), f = lo(cpu.af);
  uint8_t correction = 0;
  unsigned carry = f & cf;
  // 0x15 + 0x27 leaves 0x3C; the low digit exceeds 9, so 0x06 is added and A becomes 0x42.
  if ((a & 0x0F) > 9 || (f & hf)) correction |= 0x06;
  // This tests the uncorrected A, so 0x9A gets 0x66 in one go and becomes 0x00 with C set. A carry
  // already set is kept.
  if (a > 0x99 || carry) {
    correction |= 0x60;
    carry = cf;
  }
  const uint8_t r = static_cast<uint8_t>((f & nf) ? a - correction : a + correction);
  set_a(cpu, r);
  set_f(cpu, z80_core::flag_table[r] | ((a ^ r) & hf) | (f & nf) | carry);
}

inline void rotate_a(z80_core& cpu, uint8_t r, unsigned carry) {
  set_a(cpu, r);
  // S, Z and P/V keep their old values, unlike the CB rotates, which take them from the result. H
  // and N are cleared.
  set_f(cpu, (lo(cpu.af) & (sf | zf | pf)) | (r & (yf | xf)) | carry);
}
inline void rlca(z80_core& cpu) {
  const uint8_t a = hi(cpu.af);
  rotate_a(cpu, static_cast<uint8_t>((a << 1) | (a >> 7)), a >> 7);
}
inline void rrca(z80_core& cpu) {
  const uint8_t a = hi(cpu.af);
  rotate_a(cpu, static_cast<uint8_t>((a >> 1) | (a << 7)), a & 1);
}
inline void rla(z80_core& cpu) {
  const uint8_t a = hi(cpu.af);
  rotate_a(cpu, static_cast<uint8_t>((a << 1) | (cpu.af & cf)), a >> 7);
}
inline void rra(z80_core& cpu) {
  const uint8_t a = hi(cpu.af);
  rotate_a(cpu, static_cast<uint8_t>((a >> 1) | ((cpu.af & cf) << 7)), a & 1);
}

inline void cpl(z80_core& cpu) {
  const uint8_t r = static_cast<uint8_t>(~hi(cpu.af));
  set_a(cpu, r);
  set_f(cpu, (lo(cpu.af) & (sf | zf | pf | cf)) | hf | nf | (r & (yf | xf)));
}

// No hidden Q state: X and Y come from A alone.
inline void scf(z80_core& cpu) {
  set_f(cpu, (lo(cpu.af) & (sf | zf | pf)) | (hi(cpu.af) & (yf | xf)) | cf);
}
inline void ccf(z80_core& cpu) {
  const uint8_t f = lo(cpu.af);
  // The old carry moves to H (bit 0 shifted to bit 4) before C is inverted.
  set_f(cpu, (f & (sf | zf | pf)) | ((f & cf) << 4) | (hi(cpu.af) & (yf | xf)) | ((f & cf) ^ cf));
}

inline void add16(z80_core& cpu, uint16_t& dst, uint16_t v) {
  const unsigned d = dst;
  const unsigned sum = d + v;
  // WZ needs the old destination, so it is set before dst is overwritten. v is a copy, so adding a
  // pair to itself works.
  cpu.wz = static_cast<uint16_t>(d + 1);
  // H is the carry out of bit 11: 0x0FFF + 0x0001 sets it. S, Z and P/V are left alone.
  set_f(cpu, (lo(cpu.af) & (sf | zf | pf)) | ((sum >> 8) & (yf | xf)) | (((d ^ v ^ sum) >> 8) & hf) |
                 ((sum >> 16) & cf));
  dst = static_cast<uint16_t>(sum);
}

inline void adc16(z80_core& cpu, uint16_t v) {
  const unsigned h = cpu.hl;
  const unsigned sum = h + v + (cpu.af & cf);
  const uint16_t r = static_cast<uint16_t>(sum);
  cpu.wz = static_cast<uint16_t>(h + 1);
  // Unlike add16, this also sets S, Z and P/V from the result, with Z covering all 16 bits. Bit 15
  // shifted right by 13 lands on P/V.
  set_f(cpu, ((r >> 8) & (sf | yf | xf)) | (r ? 0 : zf) | (((h ^ v ^ r) >> 8) & hf) |
                 ((((h ^ ~v) & (h ^ r)) & 0x8000) >> 13) | ((sum >> 16) & cf));
  cpu.hl = r;
}

inline void sbc16(z80_core& cpu, uint16_t v) {
  const unsigned h = cpu.hl;
  // A borrow wraps the difference, so bit 16 serves as C: 0x0000 - 0x0001 gives 0xFFFF with C set.
  const unsigned diff = h - v - (cpu.af & cf);
  const uint16_t r = static_cast<uint16_t>(diff);
  cpu.wz = static_cast<uint16_t>(h + 1);
  set_f(cpu, ((r >> 8) & (sf | yf | xf)) | (r ? 0 : zf) | (((h ^ v ^ r) >> 8) & hf) |
                 ((((h ^ v) & (h ^ r)) & 0x8000) >> 13) | nf | ((diff >> 16) & cf));
  cpu.hl = r;
}

inline void in_flags(z80_core& cpu, uint8_t v) { set_f(cpu, (lo(cpu.af) & cf) | z80_core::flag_table[v]); }

inline void ld_a_ir(z80_core& cpu, uint8_t v) {
  set_a(cpu, v);
  // P/V reports iff2, which lets a program read the interrupt state. C is kept.
  set_f(cpu, (lo(cpu.af) & cf) | (v & (sf | yf | xf)) | (v ? 0 : zf) | (cpu.iff2 ? pf : 0));
}

inline void rld(z80_core& cpu) {
  const uint8_t m = cpu.data_latch, a = hi(cpu.af);
  // The new memory byte is left in data_latch for the write. With A = 0x7A and memory 0x31, memory
  // becomes 0x1A and A becomes 0x73.
  cpu.data_latch = static_cast<uint8_t>((m << 4) | (a & 0x0F));
  set_a(cpu, static_cast<uint8_t>((a & 0xF0) | (m >> 4)));
  set_f(cpu, (lo(cpu.af) & cf) | z80_core::flag_table[hi(cpu.af)]);
}

inline void rrd(z80_core& cpu) {
  const uint8_t m = cpu.data_latch, a = hi(cpu.af);
  // The opposite rotation: A = 0x7A and memory 0x31 give memory 0xA3 and A = 0x71.
  cpu.data_latch = static_cast<uint8_t>((a << 4) | (m >> 4));
  set_a(cpu, static_cast<uint8_t>((a & 0xF0) | (m & 0x0F)));
  set_f(cpu, (lo(cpu.af) & cf) | z80_core::flag_table[hi(cpu.af)]);
}

// Rotates and shifts of the CB group (op 0-7: RLC RRC RL RR SLA SRA SLL SRL), flags included.
inline uint8_t cb_shift(z80_core& cpu, unsigned op, uint8_t v) {
  unsigned r = 0, carry = 0;
  switch (op) {
    case 0: r = (v << 1) | (v >> 7); carry = v >> 7; break;
    case 1: r = (v >> 1) | (v << 7); carry = v & 1; break;
    case 2: r = (v << 1) | (cpu.af & cf); carry = v >> 7; break;
    case 3: r = (v >> 1) | ((cpu.af & cf) << 7); carry = v & 1; break;
    case 4: r = v << 1; carry = v >> 7; break;
    case 5: r = (v >> 1) | (v & 0x80); carry = v & 1; break;
    case 6: r = (v << 1) | 1; carry = v >> 7; break;
    default: r = v >> 1; carry = v & 1; break;
  }
  // Left shifts can leave bit 8 set in r; it must be cut off before r indexes the flag table.
  const uint8_t result = static_cast<uint8_t>(r);
  set_f(cpu, z80_core::flag_table[result] | carry);
  return result;
}

inline void bit_flags(z80_core& cpu, unsigned n, uint8_t v, uint8_t xy_source) {
  const bool set = (v >> n) & 1;
  // A clear bit sets both Z and P/V. S is set only when bit 7 is tested and found set.
  set_f(cpu, (lo(cpu.af) & cf) | hf | (set ? (n == 7 ? sf : 0) : (zf | pf)) | (xy_source & (yf | xf)));
}

// CB-group result on a byte; BIT only sets flags and returns false.
inline bool cb_compute(z80_core& cpu, uint8_t op, uint8_t& v, uint8_t xy_source) {
  // Bits 7-6 choose the group, and bits 5-3 the shift or the bit number: 0xCE is group 3 with n =
  // 1, so it sets bit 1.
  const unsigned n = (op >> 3) & 7;
  switch (op >> 6) {
    case 0: v = cb_shift(cpu, n, v); return true;
    case 1: bit_flags(cpu, n, v, xy_source); return false;
    case 2: v = static_cast<uint8_t>(v & ~(1u << n)); return true;
    default: v = static_cast<uint8_t>(v | (1u << n)); return true;
  }
}

// Register r of the CB encoding (B C D E H L - A), H and L being the real ones.
inline uint8_t get_register(const z80_core& cpu, unsigned r) {
  switch (r) {
    case 0: return hi(cpu.bc);
    case 1: return lo(cpu.bc);
    case 2: return hi(cpu.de);
    case 3: return lo(cpu.de);
    case 4: return hi(cpu.hl);
    case 5: return lo(cpu.hl);
    default: return hi(cpu.af);
  }
}

inline void set_register(z80_core& cpu, unsigned r, uint8_t v) {
  switch (r) {
    case 0: set_hi(cpu.bc, v); break;
    case 1: set_lo(cpu.bc, v); break;
    case 2: set_hi(cpu.de, v); break;
    case 3: set_lo(cpu.de, v); break;
    case 4: set_hi(cpu.hl, v); break;
    case 5: set_lo(cpu.hl, v); break;
    case 7: set_hi(cpu.af, v); break;
    // Code 6 stands for the memory operand, so there is no register to store to.
    default: break;
  }
}

inline void cb_register(z80_core& cpu) {
  const unsigned r = cpu.opcode & 7;
  uint8_t v = get_register(cpu, r);
  // The second v is passed by value, so BIT on a register takes X and Y from that register.
  if (cb_compute(cpu, cpu.opcode, v, v)) set_register(cpu, r, v);
}

// CB on (HL) or DDCB/FDCB on (IX+d): X and Y of BIT come from W. True when the result is written back.
inline bool cb_memory(z80_core& cpu, uint8_t w) {
  if (!cb_compute(cpu, cpu.opcode, cpu.data_latch, w)) return false;
  set_register(cpu, cpu.opcode & 7, cpu.data_latch);  // the undocumented copy; 6 stores nothing
  return true;
}

inline void block_load(z80_core& cpu, bool decrement) {
  const uint8_t n = static_cast<uint8_t>(hi(cpu.af) + cpu.data_latch);
  cpu.hl = static_cast<uint16_t>(decrement ? cpu.hl - 1 : cpu.hl + 1);
  cpu.de = static_cast<uint16_t>(decrement ? cpu.de - 1 : cpu.de + 1);
  cpu.bc--;
  // X is bit 3 and Y is bit 1 of A plus the byte moved: a sum of 0x02 sets Y only. P/V tells
  // whether BC is still nonzero after the decrement.
  set_f(cpu, (lo(cpu.af) & (sf | zf | cf)) | (cpu.bc ? pf : 0) | (n & xf) | ((n & 0x02) << 4));
}

inline void block_compare(z80_core& cpu, bool decrement) {
  const uint8_t a = hi(cpu.af), v = cpu.data_latch;
  const uint8_t r = static_cast<uint8_t>(a - v);
  const uint8_t h = (a ^ v ^ r) & hf;
  // X and Y come from the difference less the half-borrow, while S and Z use the plain difference.
  // A is unchanged and C is kept.
  const uint8_t n = static_cast<uint8_t>(r - (h ? 1 : 0));
  cpu.hl = static_cast<uint16_t>(decrement ? cpu.hl - 1 : cpu.hl + 1);
  cpu.wz = static_cast<uint16_t>(decrement ? cpu.wz - 1 : cpu.wz + 1);
  cpu.bc--;
  set_f(cpu, (lo(cpu.af) & cf) | nf | (r & sf) | (r ? 0 : zf) | h | (cpu.bc ? pf : 0) | (n & xf) | ((n & 0x02) << 4));
}

// Flags of the block I/O group from the byte moved and k; true while B is not 0.
inline bool block_io_flags(z80_core& cpu, uint8_t value, unsigned k) {
  const unsigned t = value + k;
  // B is read as it stands, so it must already be decremented for the flags and the return value
  // to describe the remaining count.
  const uint8_t b = hi(cpu.bc);
  set_f(cpu, (b & (sf | yf | xf)) | (b ? 0 : zf) | ((value >> 6) & nf) | (t > 0xFF ? (hf | cf) : 0) |
                 (z80_core::flag_table[(t & 7) ^ b] & pf));
  return b != 0;
}

inline bool block_in_flags(z80_core& cpu, uint8_t value, unsigned k) { return block_io_flags(cpu, value, k); }
inline bool block_out_flags(z80_core& cpu, uint8_t value) { return block_io_flags(cpu, value, lo(cpu.hl)); }

}  // namespace

uint64_t z80_core::init(z80_core& cpu) {
  cpu = z80_core{};
  cpu.af = cpu.bc = cpu.de = cpu.hl = cpu.ix = cpu.iy = cpu.wz = cpu.sp = 0xFFFF;
  cpu.af_alt = cpu.bc_alt = cpu.de_alt = cpu.hl_alt = 0xFFFF;
  return 0;
}

uint64_t z80_core::reset(z80_core& cpu) { return init(cpu); }

uint64_t z80_core::set_pc(z80_core& cpu, uint16_t address) {
  // Step 0 acts as a boundary, so the unfinished instruction is abandoned. Feeding the returned 0
  // to the next tick also drops HALT, which would otherwise make an interrupt advance the new PC.
  cpu.step = 0;
  cpu.pc = address;
  return 0;
}

bool z80_core::at_instruction_start(const z80_core& cpu) {
  // An opcode fetch raises M1 and RD together. in_prefix rules out the fetches that continue a
  // prefixed instruction.
  return (cpu.last_pins & (z80_m1 | z80_rd)) == (z80_m1 | z80_rd) && !cpu.in_prefix;
}

uint64_t z80_core::tick(z80_core& cpu, uint64_t pins) {
  // Cleared before the step runs, so such a pin lasts one tick unless the step raises it again.
  pins &= ~z80_pulse_pins;
  switch (cpu.step) {
#include "cpu/z80/z80_steps.inc"
    default:
      // Only a record written from outside gets here; act as step 0.
      assert(false && "z80_core: step out of range");
      // With asserts compiled out, the record recovers by starting a new instruction.
      pins = boundary(cpu, pins);
      break;
  }
  // Needs the previous tick's pins, so it must come before last_pins is updated. Holding NMI high
  // gives one request only.
  const bool nmi_edge = (pins & z80_nmi) && !(cpu.last_pins & z80_nmi);
  // NMI stays latched until take_nmi clears it, while INT follows its pin: a request withdrawn
  // before a boundary samples it is lost.
  cpu.pending_interrupts = (cpu.pending_interrupts & z80_nmi) | (nmi_edge ? z80_nmi : 0) | (pins & z80_int);
  cpu.last_pins = pins;
  return pins;
}
