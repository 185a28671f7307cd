// MCS-51 instruction set: the cycle table and one switch over all 256 opcodes.
#include "cpu/mcs51/mcs51.h"

namespace {

// Intel's machine cycles per opcode; the undefined 0xA5 runs as a one-cycle no-operation.
constexpr uint8_t cycle_table[256] = {
    1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x00
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x10
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x20
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x30
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x70
    2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x80
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    2, 2, 1, 2, 4, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xA0
    2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xB0
    2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xC0
    2, 2, 1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xD0
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xE0
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xF0
};

// The opcodes that read a port's output latch instead of its pins.
constexpr bool is_read_modify_write(uint8_t opcode) {
  // Each of these changes a direct byte or bit on the basis of its old value. Reading pins here
  // would let an output that is held low from outside come back as 0 and be written into the
  // latch, losing a 1 the program had set. JBC (0x10) is listed because it can clear its bit,
  // while JB and JNB only test.
  switch (opcode) {
    case 0x05: case 0x10: case 0x15: case 0x42: case 0x43: case 0x52: case 0x53:
    case 0x62: case 0x63: case 0x92: case 0xB2: case 0xC2: case 0xD2: case 0xD5:
      return true;
    default:
      return false;
  }
}

// The last label has no colon, so the place of use supplies it and the macro can sit inside a
// longer label list. The base must end in 0 or 8, because the cases take the register number from
// opcode & 7.
#define CASE8(base)                                                                                      \
  case (base):                                                                                         \
  case (base) + 1:                                                                                     \
  case (base) + 2:                                                                                     \
  case (base) + 3:                                                                                     \
  case (base) + 4:                                                                                     \
  case (base) + 5:                                                                                     \
  case (base) + 6:                                                                                     \
  case (base) + 7
// The base must be even, because the cases pick R0 or R1 as the pointer with opcode & 1.
#define CASE2(base) \
  case (base):      \
  case (base) + 1

}  // namespace

// CY and AC are carries out of bits 7 and 3, and OV is a signed result outside -128 to 127. 0x7F +
// 0x01 gives 0x80 with AC and OV set and CY clear; 0xFF + 0x01 gives 0x00 with CY and AC set and
// OV clear.
void mcs51_cpu_device::add(uint8_t operand, int carry_in) {
  const uint8_t a = sfr[ACC];
  const int sum = a + operand + carry_in;
  const int signed_sum = static_cast<int8_t>(a) + static_cast<int8_t>(operand) + carry_in;
  set_flag(CY, sum > 0xFF);
  set_flag(AC, (a & 0x0F) + (operand & 0x0F) + carry_in > 0x0F);
  set_flag(OV, signed_sum < -128 || signed_sum > 127);
  set_acc(static_cast<unsigned>(sum));
}

// The old carry is the incoming borrow, so it is read before CY is overwritten. 0x00 - 0x01
// without borrow gives 0xFF with CY and AC set and OV clear.
void mcs51_cpu_device::subb(uint8_t operand) {
  const uint8_t a = sfr[ACC];
  const int c = carry() ? 1 : 0;
  const int signed_difference = static_cast<int8_t>(a) - static_cast<int8_t>(operand) - c;
  // The comparison is done in int, so operand + c can reach 256: 0xFF - 0xFF with a borrow still
  // reports a borrow and leaves 0xFF.
  set_flag(CY, a < operand + c);
  set_flag(AC, (a & 0x0F) < (operand & 0x0F) + c);
  set_flag(OV, signed_difference < -128 || signed_difference > 127);
  set_acc(static_cast<unsigned>(a - operand - c));
}

// Callers must fetch the compared operand first, since the offset is the last byte of the
// instruction. It is fetched even when no jump follows, so that pc ends up past it. CY is an
// unsigned less-than, and neither operand is changed.
void mcs51_cpu_device::cjne(uint8_t first, uint8_t second) {
  const uint8_t offset = fetch();
  set_flag(CY, first < second);
  if (first != second) jump_relative(offset);
}

// On entry pc must already point past the opcode byte, because fetch() takes the operands from
// there. Operand bytes have to be fetched in code order, which is why many cases store them in
// locals before acting.
void mcs51_cpu_device::execute_opcode(uint8_t opcode) {
  // The count is the same whether or not a conditional jump is taken; no case below adjusts it.
  instruction_cycles = cycle_table[opcode];
  // set_acc only marks parity as out of date. The flag is brought up to date here, before the
  // switch, so an instruction that reads PSW finds the parity of the accumulator as the previous
  // instruction left it.
  if (parity_stale) {
    parity_stale = 0;
    set_flag(PARITY, __builtin_parity(sfr[ACC]) != 0);
  }
  last_opcode = opcode;
  const bool rmw = is_read_modify_write(opcode);
  // This must be set before the switch, so that it already holds during the port reads the
  // instruction makes.
  latch_read = rmw;

  switch (opcode) {
    case 0x00: case 0xA5: break;  // NOP; 0xA5 is undefined and does nothing

    // AJMP / ACALL: an 11-bit target in the 2 KB page of the next instruction.
    case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1:
    case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1: {
      const uint8_t low = fetch();
      // The page comes from pc after both bytes are fetched, so an AJMP at 0x07FE lands in the
      // page at 0x0800. With opcode 0x71, low byte 0x34 and pc at 0x0802, the target is 0x0800 |
      // 0x300 | 0x34 = 0x0B34.
      const uint16_t target = static_cast<uint16_t>((pc & 0xF800) | (opcode >> 5) << 8 | low);
      // Bit 4 separates ACALL from AJMP. The push comes before pc is replaced, so the return
      // address is the next instruction.
      if (opcode & 0x10) push_pc();
      pc = target;
      break;
    }
    case 0x02: case 0x12: {  // LJMP, LCALL
      const uint8_t high = fetch();
      const uint8_t low = fetch();
      // Both target bytes are already fetched, so the pushed address is the one after this
      // three-byte instruction.
      if (opcode == 0x12) push_pc();
      pc = static_cast<uint16_t>(high << 8 | low);
      break;
    }
    case 0x22: case 0x32: {  // RET, RETI
      const uint8_t sp = sfr[SP];
      // The high byte is on top of the stack and the low byte below it. With SP at 0x09 they come
      // from 0x09 and 0x08, and SP ends at 0x07. Stack bytes are read indirectly, so an address
      // above ram_mask yields 0xFF.
      pc = static_cast<uint16_t>(read_indirect(sp) << 8 | read_indirect(static_cast<uint8_t>(sp - 1)));
      sfr[SP] = static_cast<uint8_t>(sp - 2);
      if (opcode == 0x32) {
        // RETI ends the level in service, then falls back to the highest one still marked. With
        // active_levels 3 and priority 1, bit 1 is cleared and priority becomes 0; a second RETI
        // leaves -1, meaning none. The test for -1 avoids a negative shift.
        if (active_priority >= 0) active_levels &= static_cast<uint8_t>(~(1u << active_priority));
        active_priority = (active_levels & 4) ? 2 : (active_levels & 2) ? 1 : (active_levels & 1) ? 0 : -1;
      }
      break;
    }
    case 0x73: pc = static_cast<uint16_t>(sfr[ACC] + dptr()); break;  // JMP @A+DPTR
    // The offset is signed and counts from the next instruction, so 0xFE (-2) jumps back to the
    // SJMP itself.
    case 0x80: jump_relative(fetch()); break;                          // SJMP

    // Rotates and accumulator unary operations.
    case 0x03: set_acc((sfr[ACC] >> 1) | (sfr[ACC] << 7)); break;  // RR A
    case 0x13: {                                                     // RRC A
      const uint8_t a = sfr[ACC];
      // The old carry moves into bit 7 before the next line replaces it with the old bit 0;
      // swapping the two would feed the new carry back in. RLC below depends on the same order.
      set_acc((a >> 1) | (carry() ? 0x80 : 0));
      set_flag(CY, a & 1);
      break;
    }
    case 0x23: set_acc((sfr[ACC] << 1) | (sfr[ACC] >> 7)); break;  // RL A
    case 0x33: {                                                     // RLC A
      const uint8_t a = sfr[ACC];
      set_acc((a << 1) | (carry() ? 1 : 0));
      set_flag(CY, a & 0x80);
      break;
    }
    // INC and DEC wrap at 8 bits and leave CY, AC and OV alone; only parity follows.
    case 0x04: set_acc(sfr[ACC] + 1u); break;
    case 0x14: set_acc(sfr[ACC] - 1u); break;
    case 0xC4: set_acc((sfr[ACC] << 4) | (sfr[ACC] >> 4)); break;  // SWAP A
    case 0xE4: set_acc(0); break;                                    // CLR A
    case 0xF4: set_acc(~sfr[ACC] & 0xFFu); break;                     // CPL A

    // INC / DEC.
    case 0x05: case 0x15: {
      const uint8_t address = fetch();
      write_direct(address, static_cast<uint8_t>(read_direct(address) + (opcode == 0x05 ? 1 : -1)));
      break;
    }
    // If the pointer in R0 or R1 lies above ram_mask, the read gives 0xFF and the write is
    // dropped.
    CASE2(0x06) : {
      const uint8_t address = reg(opcode & 1);
      write_indirect(address, static_cast<uint8_t>(read_indirect(address) + 1));
      break;
    }
    CASE2(0x16) : {
      const uint8_t address = reg(opcode & 1);
      write_indirect(address, static_cast<uint8_t>(read_indirect(address) - 1));
      break;
    }
    CASE8(0x08) : ++reg(opcode & 7); break;
    CASE8(0x18) : --reg(opcode & 7); break;
    case 0xA3: {  // INC DPTR
      // The pair is stepped as one 16-bit value so the carry reaches DPH: 0x00FF becomes 0x0100
      // and 0xFFFF wraps to 0. No flag changes.
      const uint16_t value = static_cast<uint16_t>(dptr() + 1);
      sfr[DPL] = static_cast<uint8_t>(value);
      sfr[DPH] = static_cast<uint8_t>(value >> 8);
      break;
    }

    // Bit-conditional jumps.
    case 0x10: case 0x20: case 0x30: {  // JBC, JB, JNB
      const uint8_t bit = fetch();
      const uint8_t offset = fetch();
      last_bit_address = bit;
      const bool set = read_bit(bit);
      // Both operand bytes are consumed by now, so falling through continues at the next
      // instruction. JBC clears the bit only when it was set, so a clear bit causes no write.
      if (opcode == 0x30 ? !set : set) {
        if (opcode == 0x10) write_bit(bit, false);
        jump_relative(offset);
      }
      break;
    }
    case 0x40: case 0x50: {  // JC, JNC
      const uint8_t offset = fetch();
      if (carry() == (opcode == 0x40)) jump_relative(offset);
      break;
    }
    case 0x60: case 0x70: {  // JZ, JNZ
      const uint8_t offset = fetch();
      // There is no zero flag; the accumulator itself is tested at the moment of the jump.
      if ((sfr[ACC] == 0) == (opcode == 0x60)) jump_relative(offset);
      break;
    }

    // ADD, ADDC, SUBB and the logic operations on A: the operand form is in the low nibble.
    case 0x24: case 0x25: case 0x26: case 0x27: CASE8(0x28):
    case 0x34: case 0x35: case 0x36: case 0x37: CASE8(0x38):
    case 0x94: case 0x95: case 0x96: case 0x97: CASE8(0x98):
    case 0x44: case 0x45: case 0x46: case 0x47: CASE8(0x48):
    case 0x54: case 0x55: case 0x56: case 0x57: CASE8(0x58):
    case 0x64: case 0x65: case 0x66: case 0x67: CASE8(0x68): {
      // Form 4 is immediate, 5 direct, 6 and 7 are @R0 and @R1, and 8 to 15 are R0 to R7. The high
      // nibble then picks the operation: 0x97 has form 7 and high nibble 9, so it subtracts the
      // byte R1 points to.
      const int form = opcode & 0x0F;
      uint8_t operand;
      if (form == 4)
        operand = fetch();
      else if (form == 5)
        operand = read_direct(fetch());
      else if (form < 8)
        operand = read_indirect(reg(opcode & 1));
      else
        operand = reg(opcode & 7);
      switch (opcode >> 4) {
        case 0x2: add(operand, 0); break;
        case 0x3: add(operand, carry() ? 1 : 0); break;
        case 0x9: subb(operand); break;
        case 0x4: set_acc(sfr[ACC] | operand); break;
        case 0x5: set_acc(sfr[ACC] & operand); break;
        default: set_acc(sfr[ACC] ^ operand); break;
      }
      break;
    }
    case 0x42: case 0x43: case 0x52: case 0x53: case 0x62: case 0x63: {  // ORL/ANL/XRL direct,A / direct,#data
      const uint8_t address = fetch();
      // Odd opcodes carry an immediate byte after the address, even ones use A. The result goes
      // only to the direct location, and no flag is set here.
      const uint8_t operand = (opcode & 1) ? fetch() : sfr[ACC];
      const uint8_t value = read_direct(address);
      const uint8_t result = static_cast<uint8_t>(opcode < 0x50   ? value | operand
                                                  : opcode < 0x60 ? value & operand
                                                                  : value ^ operand);
      write_direct(address, result);
      break;
    }

    // Carry and bit operations.
    case 0x72: case 0x82: case 0xA0: case 0xB0: {  // ORL C,bit  ANL C,bit  ORL C,/bit  ANL C,/bit
      const uint8_t bit = fetch();
      last_bit_address = bit;
      // Comparing with the opcode test inverts the bit for the two /bit forms. For 0xB0 a set bit
      // gives false, so the AND clears CY; the bit itself is not modified.
      const bool value = read_bit(bit) != (opcode >= 0xA0);
      const bool is_or = opcode == 0x72 || opcode == 0xA0;
      set_flag(CY, is_or ? carry() || value : carry() && value);
      break;
    }
    case 0xA2: {  // MOV C,bit
      const uint8_t bit = fetch();
      last_bit_address = bit;
      set_flag(CY, read_bit(bit));
      break;
    }
    case 0x92: write_bit(fetch(), carry()); break;  // MOV bit,C
    case 0xB2: {                                     // CPL bit
      const uint8_t bit = fetch();
      last_bit_address = bit;
      // The bit number is kept in a local because it is needed twice and must be fetched once.
      write_bit(bit, !read_bit(bit));
      break;
    }
    case 0xC2: write_bit(fetch(), false); break;
    case 0xD2: write_bit(fetch(), true); break;
    case 0xB3: set_flag(CY, !carry()); break;
    case 0xC3: set_flag(CY, false); break;
    case 0xD3: set_flag(CY, true); break;

    // MUL, DIV, DA.
    case 0xA4: {
      // The low byte goes to A and the high byte to B, and OV tells that B is not zero. 0x50 *
      // 0xA0 = 0x3200 leaves A 0x00, B 0x32 and OV set; CY is always cleared.
      const unsigned product = sfr[ACC] * sfr[B];
      set_acc(product & 0xFF);
      sfr[B] = static_cast<uint8_t>(product >> 8);
      set_flag(CY, false);
      set_flag(OV, product > 0xFF);
      break;
    }
    case 0x84: {
      const uint8_t divisor = sfr[B];
      set_flag(CY, false);
      set_flag(OV, divisor == 0);
      // Division by zero leaves A and B as they were and is reported through OV alone. Otherwise
      // 0xFB / 0x12 leaves quotient 0x0D in A and remainder 0x11 in B.
      if (divisor != 0) {
        const uint8_t a = sfr[ACC];
        set_acc(a / divisor);
        sfr[B] = static_cast<uint8_t>(a % divisor);
      }
      break;
    }
    case 0xD4: {
      // The working value is wider than a byte so that a carry from adding 6 survives for the next
      // test: 0xFA becomes 0x100, whose high nibble alone would look valid. After 0x19 + 0x28 =
      // 0x41 with AC set, the result is 0x47.
      unsigned a = sfr[ACC];
      if ((sfr[PSW] & AC) || (a & 0x0F) > 9) a += 6;
      if (carry() || ((a >> 4) & 0x0F) > 9 || a > 0xFF) {
        a += 0x60;
        // CY is only ever set here, never cleared, so a carry from the preceding addition is kept.
        // 0x9A becomes 0xA0, then 0x100, leaving 0x00 with CY set.
        set_flag(CY, true);
      }
      set_acc(a & 0xFF);
      break;
    }

    // Data moves.
    case 0x74: set_acc(fetch()); break;
    case 0x75: {
      // The address is fetched in its own statement because C++ does not fix the order in which
      // function arguments are evaluated, and two fetches in one call could swap address and data.
      const uint8_t address = fetch();
      write_direct(address, fetch());
      break;
    }
    CASE2(0x76) : write_indirect(reg(opcode & 1), fetch()); break;
    CASE8(0x78) : reg(opcode & 7) = fetch(); break;
    case 0x85: {  // MOV direct,direct: source first
      const uint8_t source = fetch();
      const uint8_t destination = fetch();
      write_direct(destination, read_direct(source));
      break;
    }
    CASE2(0x86) : {
      const uint8_t address = fetch();
      write_direct(address, read_indirect(reg(opcode & 1)));
      break;
    }
    CASE8(0x88) : {
      const uint8_t address = fetch();
      write_direct(address, reg(opcode & 7));
      break;
    }
    case 0x90: {
      // The high byte comes first in the code. Both halves are stored straight into sfr, without
      // going through sfr_write.
      sfr[DPH] = fetch();
      sfr[DPL] = fetch();
      break;
    }
    // pc is already past this one-byte instruction, so A = 0 reads the byte right after it.
    // Addresses at or beyond program_size read 0xFF.
    case 0x83: set_acc(code_byte(sfr[ACC] + static_cast<uint32_t>(pc))); break;     // MOVC A,@A+PC
    case 0x93: set_acc(code_byte(sfr[ACC] + static_cast<uint32_t>(dptr()))); break;  // MOVC A,@A+DPTR
    CASE2(0xA6) : write_indirect(reg(opcode & 1), read_direct(fetch())); break;
    CASE8(0xA8) : reg(opcode & 7) = read_direct(fetch()); break;
    case 0xE5: set_acc(read_direct(fetch())); break;
    CASE2(0xE6) : set_acc(read_indirect(reg(opcode & 1))); break;
    CASE8(0xE8) : set_acc(reg(opcode & 7)); break;
    case 0xF5: write_direct(fetch(), sfr[ACC]); break;
    CASE2(0xF6) : write_indirect(reg(opcode & 1), sfr[ACC]); break;
    CASE8(0xF8) : reg(opcode & 7) = sfr[ACC]; break;

    // CJNE.
    case 0xB4: {
      const uint8_t data = fetch();
      cjne(sfr[ACC], data);
      break;
    }
    case 0xB5: {
      // The direct address is fetched and read here, before cjne fetches the offset that follows
      // it.
      const uint8_t value = read_direct(fetch());
      cjne(sfr[ACC], value);
      break;
    }
    CASE2(0xB6) : {
      const uint8_t data = fetch();
      cjne(read_indirect(reg(opcode & 1)), data);
      break;
    }
    CASE8(0xB8) : {
      const uint8_t data = fetch();
      cjne(reg(opcode & 7), data);
      break;
    }

    // Stack.
    case 0xC0: {  // PUSH: SP moves first, so PUSH SP pushes the new SP
      const uint8_t sp = static_cast<uint8_t>(sfr[SP] + 1);
      sfr[SP] = sp;
      write_indirect(sp, read_direct(fetch()));
      break;
    }
    case 0xD0: {  // POP: SP drops last, so POP SP keeps the popped value minus one
      const uint8_t value = read_indirect(sfr[SP]);
      write_direct(fetch(), value);
      sfr[SP] = static_cast<uint8_t>(sfr[SP] - 1);
      break;
    }

    // Exchanges.
    case 0xC5: {
      const uint8_t address = fetch();
      const uint8_t value = read_direct(address);
      write_direct(address, sfr[ACC]);
      set_acc(value);
      break;
    }
    CASE2(0xC6) : {
      const uint8_t address = reg(opcode & 1);
      const uint8_t value = read_indirect(address);
      write_indirect(address, sfr[ACC]);
      set_acc(value);
      break;
    }
    CASE8(0xC8) : {
      // The reference keeps naming the same register through the read and the write, and the old
      // value is saved before A overwrites it.
      uint8_t& r = reg(opcode & 7);
      const uint8_t value = r;
      r = sfr[ACC];
      set_acc(value);
      break;
    }
    CASE2(0xD6) : {  // XCHD: low nibbles only
      const uint8_t address = reg(opcode & 1);
      const uint8_t value = read_indirect(address);
      const uint8_t a = sfr[ACC];
      // Each side keeps its own high nibble: A 0x36 and memory 0x75 become A 0x35 and memory 0x76.
      write_indirect(address, static_cast<uint8_t>((value & 0xF0) | (a & 0x0F)));
      set_acc((a & 0xF0) | (value & 0x0F));
      break;
    }

    // DJNZ.
    case 0xD5: {  // the location is read back after the write, so a dropped write keeps jumping
      const uint8_t address = fetch();
      const uint8_t offset = fetch();
      write_direct(address, static_cast<uint8_t>(read_direct(address) - 1));
      if (read_direct(address) != 0) jump_relative(offset);
      break;
    }
    CASE8(0xD8) : {
      const uint8_t offset = fetch();
      // The decrement comes before the test, so a register holding 0 wraps to 0xFF and jumps,
      // giving 256 passes of a loop. CY is untouched.
      if (--reg(opcode & 7) != 0) jump_relative(offset);
      break;
    }

    // MOVX.
    case 0xE0: case 0xE2: case 0xE3: {
      // DPTR supplies a 16-bit address, R0 or R1 only 8 bits, and the mask tells the virtual
      // mapping function which width applies.
      const uint32_t address = opcode == 0xE0 ? external_ram_address(dptr(), 0xFFFF)
                                              : external_ram_address(reg(opcode & 1), 0xFF);
      // With no read callback installed the bus reads as 0xFF; in the same situation the write
      // below is dropped.
      set_acc(external_data_read ? external_data_read(address) : 0xFF);
      break;
    }
    case 0xF0: case 0xF2: case 0xF3: {
      const uint32_t address = opcode == 0xF0 ? external_ram_address(dptr(), 0xFFFF)
                                              : external_ram_address(reg(opcode & 1), 0xFF);
      if (external_data_write) external_data_write(address, sfr[ACC]);
      break;
    }
  }
  // Clearing this afterwards keeps port reads made between instructions from being taken for latch
  // reads.
  if (rmw) latch_read = false;
}
