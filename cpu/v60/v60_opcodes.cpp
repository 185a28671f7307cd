// The 256-entry main opcode table and the 32-slot tables of the opcode groups. An entry without an
// instruction stops emulation with the unhandled-opcode error, PC still on the instruction.
#include "cpu/v60/v60_device.h"

#include "cpu/fatal_error.h"

namespace {

using handler = uint32_t (v60_device::*)();

}  // namespace

// Shares the handler signature but has no return statement, so the error call must not come back.
// No length is ever produced, and the caller cannot step past the bad instruction.
uint32_t v60_device::op_unhandled() {
  // The half read at PC covers the opcode and the byte after it. %02x is only a minimum width, so
  // up to four digits can appear.
  throw_fatal_error("Unhandled OpCode found : %02x at %08x\n", uint32_t{fetch_half(registers[reg_pc])},
                    registers[reg_pc]);
}

// Entries marked "none" have no instruction; "open" entries are filled by the family files
// (arithmetic, shifts, branches, system), each of which owns its opcodes.
const std::array<handler, 256> v60_device::main_table = [] {
  // Both names stand for the same handler and differ only for the reader. An open slot that no
  // family fills therefore raises the same error as a none slot.
  constexpr handler none = &v60_device::op_unhandled;
  constexpr handler open = &v60_device::op_unhandled;
  opcode_table table{
      // 0x00
      open, open, open, none, none, none, none, none,
      &v60_device::op_rvbit, &v60_device::op_move<size_byte, size_byte, false>,
      &v60_device::op_move<size_byte, size_half, true>, &v60_device::op_move<size_byte, size_half, false>,
      &v60_device::op_move<size_byte, size_word, true>, &v60_device::op_move<size_byte, size_word, false>,
      none, none,
      // 0x10
      open, none, open, open, none, none, none, none,
      none, &v60_device::op_movt<size_half, size_byte>, none, &v60_device::op_move<size_half, size_half, false>,
      &v60_device::op_move<size_half, size_word, true>, &v60_device::op_move<size_half, size_word, false>,
      none, none,
      // 0x20
      &v60_device::op_in<size_byte>, &v60_device::op_out<size_byte>,
      &v60_device::op_in<size_half>, &v60_device::op_out<size_half>,
      &v60_device::op_in<size_word>, &v60_device::op_out<size_word>,
      none, none,
      none, &v60_device::op_movt<size_word, size_byte>, none, &v60_device::op_movt<size_word, size_half>,
      &v60_device::op_rvbyt, &v60_device::op_move<size_word, size_word, false>, none, none,
      // 0x30
      none, none, none, none, none, none, none, none,
      open, open, open, open, open, open, none, &v60_device::op_mov_d,
      // 0x40
      &v60_device::op_movea<size_byte>, &v60_device::op_xch<size_byte>,
      &v60_device::op_movea<size_half>, &v60_device::op_xch<size_half>,
      &v60_device::op_movea<size_word>, &v60_device::op_xch<size_word>,
      none, &v60_device::op_setf,
      open, open, open, open, none, open, open, open,
      // 0x50
      open, open, open, open, open, open, none, none,
      &v60_device::op_group_58, &v60_device::op_group_59, &v60_device::op_group_5a, &v60_device::op_group_5b,
      &v60_device::op_group_5c, &v60_device::op_group_5d, none, &v60_device::op_group_5f,
      // 0x60
      open, open, open, open, open, open, open, open, open, open, open, none, open, open, open, open,
      // 0x70
      open, open, open, open, open, open, open, open, open, open, open, none, open, open, open, open,
      // 0x80
      open, open, open, open, open, open, open, open, open, open, open, open, open, open, none, none,
      // 0x90
      open, open, open, open, open, open, open, open, open, open, open, open, open, open, none, none,
      // 0xA0
      open, open, open, open, open, open, open, open, open, open, open, open, open, open, none, none,
      // 0xB0
      open, open, open, open, open, open, open, open, open, open, open, open, open, open, none, none,
      // 0xC0
      none, none, none, none, none, none, open, open, open, open, open, open, open, open, none, none,
      // 0xD0
      open, open, open, open, open, open, open, open, open, open, open, open, open, open, open, open,
      // 0xE0
      open, open, open, open, open, open, open, open, open, open, open, open, open, open, open, open,
      // 0xF0
      open, open, open, open, open, open, open, open, open, open, open, open, open, open, open, open,
  };
  // The fills write over the initial values, so they have to run after the table is laid out. If
  // two of them set one slot, the later call would win. For example, fill_shift_entries replaces
  // the open entry at 0xA9 with the byte form of shl.
  fill_arith_entries(table);
  fill_shift_entries(table);
  fill_branch_entries(table);
  fill_system_entries(table);
  return table;
}();

namespace {

// A value-initialised array holds null member pointers, and dispatch_group calls its slot without
// a null check. Each slot therefore gets a real handler here before a family sets its own.
constexpr std::array<handler, 32> group_of(handler unhandled) {
  std::array<handler, 32> table{};
  table.fill(unhandled);
  return table;
}

}  // namespace

const std::array<handler, 32> v60_device::group_58_table = [] {
  // The default goes in first and the family's entries second; the other way round, the default
  // would erase them. The other group tables are built in the same order.
  group_table t = group_of(&v60_device::group_58_unhandled);
  fill_group_58(t);
  return t;
}();
const std::array<handler, 32> v60_device::group_59_table = [] {
  group_table t = group_of(&v60_device::group_59_unhandled);
  fill_group_59(t);
  return t;
}();
const std::array<handler, 32> v60_device::group_5a_table = [] {
  group_table t = group_of(&v60_device::group_5a_unhandled);
  fill_group_5a(t);
  return t;
}();
const std::array<handler, 32> v60_device::group_5b_table = [] {
  group_table t = group_of(&v60_device::group_5b_unhandled);
  fill_group_5b(t);
  return t;
}();
// fill_group_5c sets slots 00, 08-0A, 10 and 18-1B, so the other 23 keep the 5C error.
const std::array<handler, 32> v60_device::group_5c_table = [] {
  group_table t = group_of(&v60_device::group_5c_unhandled);
  fill_group_5c(t);
  return t;
}();
const std::array<handler, 32> v60_device::group_5d_table = [] {
  group_table t = group_of(&v60_device::group_5d_unhandled);
  fill_group_5d(t);
  return t;
}();
// Only slots 00 and 01 are set by fill_group_5f, which leaves 30 with the 5F error.
const std::array<handler, 32> v60_device::group_5f_table = [] {
  group_table t = group_of(&v60_device::group_5f_unhandled);
  fill_group_5f(t);
  return t;
}();

// Groups keep the byte after the opcode (58-5B and 5D in group_byte, 5C and 5F in format_byte) and run
// the slot its low five bits select.
uint32_t v60_device::dispatch_group(const std::array<handler, 32>& table, uint8_t& kept) {
  // Stored before the call because handlers read it again for the bits outside the slot number.
  // With 5C 58, the low five bits give 0x18, the float add, while bit 6 is set and bit 5 clear as
  // the mode bits of operands 1 and 2.
  kept = fetch_byte(registers[reg_pc] + 1);
  // The mask keeps the index within 0-31. PC has not moved, so handlers find their operands from
  // PC+2, and the length passed back must already include the opcode and this byte.
  return (this->*table[kept & 0x1F])();
}

uint32_t v60_device::op_group_58() { return dispatch_group(group_58_table, group_byte); }
uint32_t v60_device::op_group_59() { return dispatch_group(group_59_table, group_byte); }
uint32_t v60_device::op_group_5a() { return dispatch_group(group_5a_table, group_byte); }
uint32_t v60_device::op_group_5b() { return dispatch_group(group_5b_table, group_byte); }
// The float decoders test bits 5 and 6 of format_byte, so keeping the byte in group_byte instead
// would make them use stale mode bits.
uint32_t v60_device::op_group_5c() { return dispatch_group(group_5c_table, format_byte); }
uint32_t v60_device::op_group_5d() { return dispatch_group(group_5d_table, group_byte); }
uint32_t v60_device::op_group_5f() { return dispatch_group(group_5f_table, format_byte); }

// dispatch_group leaves PC alone, so the address printed is that of the 58 byte, not of the byte
// that chose the slot.
uint32_t v60_device::group_58_unhandled() {
  throw_fatal_error("Unhandled 58 opcode at PC: /%06x\n", registers[reg_pc]);
}
uint32_t v60_device::group_59_unhandled() {
  throw_fatal_error("Unhandled 59 opcode at PC: /%06x\n", registers[reg_pc]);
}
uint32_t v60_device::group_5a_unhandled() {
  throw_fatal_error("Unhandled 5A opcode at PC: /%06x\n", registers[reg_pc]);
}
uint32_t v60_device::group_5b_unhandled() {
  throw_fatal_error("Unhandled 5B opcode at PC: /%06x\n", registers[reg_pc]);
}
uint32_t v60_device::group_5c_unhandled() { throw_fatal_error("Unhandled 5C opcode at %08x\n", registers[reg_pc]); }
uint32_t v60_device::group_5d_unhandled() {
  throw_fatal_error("Unhandled 5D opcode at PC: /%06x\n", registers[reg_pc]);
}
// The upper three bits play no part in getting here: 5F 02 and 5F 42 both select slot 2 and end in
// this error.
uint32_t v60_device::group_5f_unhandled() { throw_fatal_error("Unhandled 5F opcode at %08x\n", registers[reg_pc]); }
