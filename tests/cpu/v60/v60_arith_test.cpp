// Arithmetic, logic, tests, multiply, divide and remainder: every flag rule set and clear, in each width
// where the width changes the answer, and the single read and write of operand 2.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// Operand 1 is R2, operand 2 is R1 unless the row says otherwise.
std::vector<uint8_t> r2_r1(uint8_t opcode) { return two(opcode, reg(2), rf(1)); }

// Each row gives the code, registers, memory and flags before, then the length, registers, memory
// and flags after. The flags before are often the opposite of the result, to show what is cleared
// as well as set. Add and subtract replace all four; and, or, xor and not clear V but keep C; test
// clears both. Tasi sets flags as for the byte minus 0xFF, then stores 0xFF: 0x7F - 0xFF gives
// 0x80 with a borrow and signed overflow, so S, V and C.
const instruction_case alu_cases[] = {
    {"add.b 7F+01", r2_r1(0x80), {{1, 0x7F}, {2, 1}}, {}, 0, 3, {{1, 0x80}}, {}, S | V},
    {"add.b FF+01 keeps bits 8-31", r2_r1(0x80), {{1, 0x123456FF}, {2, 1}}, {}, S | V, 3, {{1, 0x12345600}}, {}, Z | C},
    {"add.h 7FFF+0001", r2_r1(0x82), {{1, 0x7FFF}, {2, 1}}, {}, 0, 3, {{1, 0x8000}}, {}, S | V},
    {"add.h FF+01 no carry", r2_r1(0x82), {{1, 0xFF}, {2, 1}}, {}, C, 3, {{1, 0x100}}, {}, 0},
    {"add.w FFFFFFFF+1", r2_r1(0x84), {{1, 0xFFFFFFFF}, {2, 1}}, {}, 0, 3, {{1, 0}}, {}, Z | C},
    {"add.w 80000000+80000000", r2_r1(0x84), {{1, 0x80000000}, {2, 0x80000000}}, {}, 0, 3, {{1, 0}}, {}, Z | V | C},
    {"addc.h FFFF+0+CY", r2_r1(0x92), {{1, 0xFFFF}, {2, 0}}, {}, C, 3, {{1, 0}}, {}, Z | C},
    {"addc.b FF+0 without CY", r2_r1(0x90), {{1, 0xFF}, {2, 0}}, {}, Z, 3, {{1, 0xFF}}, {}, S},
    {"addc.w 7FFFFFFF+0+CY", r2_r1(0x94), {{1, 0x7FFFFFFF}, {2, 0}}, {}, C, 3, {{1, 0x80000000}}, {}, S | V},
    {"sub.w 0-1", r2_r1(0xAC), {{1, 0}, {2, 1}}, {}, V, 3, {{1, 0xFFFFFFFF}}, {}, S | C},
    {"sub.b 80-01", r2_r1(0xA8), {{1, 0x80}, {2, 1}}, {}, 0, 3, {{1, 0x7F}}, {}, V},
    {"sub.h 8000-0001", r2_r1(0xAA), {{1, 0x8000}, {2, 1}}, {}, 0, 3, {{1, 0x7FFF}}, {}, V},
    {"sub.h 80-01 no overflow", r2_r1(0xAA), {{1, 0x80}, {2, 1}}, {}, V | C, 3, {{1, 0x7F}}, {}, 0},
    {"sub.b 5-5", r2_r1(0xA8), {{1, 5}, {2, 5}}, {}, C, 3, {{1, 0}}, {}, Z},
    {"subc.b 00-00-CY", r2_r1(0x98), {{1, 0}, {2, 0}}, {}, C, 3, {{1, 0xFF}}, {}, S | C},
    {"subc.w 1-0-CY", r2_r1(0x9C), {{1, 1}, {2, 0}}, {}, C, 3, {{1, 0}}, {}, Z},
    {"subc.h 8000-0-CY", r2_r1(0x9A), {{1, 0x8000}, {2, 0}}, {}, C, 3, {{1, 0x7FFF}}, {}, V},
    {"cmp.w equal", r2_r1(0xBC), {{1, 0x12345678}, {2, 0x12345678}}, {}, S | V | C, 3, {}, {}, Z},
    {"cmp.b 01 against 02", r2_r1(0xB8), {{1, 0xFF01}, {2, 0x02}}, {}, 0, 3, {}, {}, S | C},
    {"cmp.h 8000 against 1", r2_r1(0xBA), {{1, 0x8000}, {2, 1}}, {}, 0, 3, {}, {}, V},
    {"cmp.w [r3] against #2", two(0xBC, quick(2), reg_indirect(3)), {{3, 0x2000}}, {{0x2000, 1}}, 0, 4, {},
     {{0x2000, 4, 1}}, S | C},
    {"and.h keeps bits 16-31 and CY", r2_r1(0xA2), {{1, 0xABCD1234}, {2, 0xFFFF00F0}}, {}, V | C, 3,
     {{1, 0xABCD0030}}, {}, C},
    {"and.b to zero", r2_r1(0xA0), {{1, 0xF0}, {2, 0x0F}}, {}, S, 3, {{1, 0}}, {}, Z},
    {"or.b", r2_r1(0x88), {{1, 0x12345670}, {2, 0x8F}}, {}, C, 3, {{1, 0x123456FF}}, {}, S | C},
    {"or.w top bit", r2_r1(0x8C), {{1, 0}, {2, 0x80000000}}, {}, Z | V, 3, {{1, 0x80000000}}, {}, S},
    {"xor.w to zero", r2_r1(0xB4), {{1, 0xFFFFFFFF}, {2, 0xFFFFFFFF}}, {}, V | C, 3, {{1, 0}}, {}, Z | C},
    {"xor.h sign", r2_r1(0xB2), {{1, 0x0001}, {2, 0x8001}}, {}, 0, 3, {{1, 0x8000}}, {}, S},
    {"not.b", r2_r1(0x38), {{1, 0xAAAAAAAA}, {2, 0x0F}}, {}, V | C, 3, {{1, 0xAAAAAAF0}}, {}, S | C},
    {"not.w of all ones", r2_r1(0x3C), {{1, 5}, {2, 0xFFFFFFFF}}, {}, S, 3, {{1, 0}}, {}, Z},
    {"neg.b 80", r2_r1(0x39), {{1, 0xAAAAAAAA}, {2, 0x80}}, {}, 0, 3, {{1, 0xAAAAAA80}}, {}, S | V | C},
    {"neg.w 0", r2_r1(0x3D), {{1, 7}, {2, 0}}, {}, C, 3, {{1, 0}}, {}, Z},
    {"neg.h 0080", r2_r1(0x3B), {{1, 0}, {2, 0x80}}, {}, 0, 3, {{1, 0xFF80}}, {}, S | C},
    {"neg.h 8000", r2_r1(0x3B), {{1, 0}, {2, 0x8000}}, {}, 0, 3, {{1, 0x8000}}, {}, S | V | C},
    {"inc.h FFFF", one(0xDA, reg(1)), {{1, 0x1234FFFF}}, {}, 0, 2, {{1, 0x12340000}}, {}, Z | C},
    {"inc.b 7F", one(0xD8, reg(1)), {{1, 0x7F}}, {}, C, 2, {{1, 0x80}}, {}, S | V},
    {"inc.h 7F", one(0xDA, reg(1)), {{1, 0x7F}}, {}, Z, 2, {{1, 0x80}}, {}, 0},
    {"inc.w 7FFFFFFF", one(0xDC, reg(1)), {{1, 0x7FFFFFFF}}, {}, 0, 2, {{1, 0x80000000}}, {}, S | V},
    {"inc.w [r3]", one(0xDC, reg_indirect(3)), {{3, 0x2000}}, {{0x2000, 0xFFFFFFFF}}, 0, 2, {}, {{0x2000, 4, 0}},
     Z | C},
    {"dec.w 0", one(0xD4, reg(1)), {{1, 0}}, {}, 0, 2, {{1, 0xFFFFFFFF}}, {}, S | C},
    {"dec.b 1", one(0xD0, reg(1)), {{1, 0x301}}, {}, C, 2, {{1, 0x300}}, {}, Z},
    {"dec.b D0 61 is [r1]", {0xD0, 0x61}, {{1, 0x2000}}, {{0x2000, 0x105}}, 0, 2, {}, {{0x2000, 4, 0x104}}, 0},
    {"dec.b D1 61 is r1", {0xD1, 0x61}, {{1, 0x2000}}, {{0x2000, 0x105}}, 0, 2, {{1, 0x20FF}}, {{0x2000, 4, 0x105}},
     S | C},
    {"dec.h 8000", one(0xD2, reg(1)), {{1, 0x8000}}, {}, 0, 2, {{1, 0x7FFF}}, {}, V},
    {"dec.b 80 as halfword", one(0xD2, reg(1)), {{1, 0x80}}, {}, V, 2, {{1, 0x7F}}, {}, 0},
    {"tasi [r3] of 00", one(0xE0, reg_indirect(3)), {{3, 0x2000}}, {{0x2000, 0x12345600}}, Z | S | V, 2, {},
     {{0x2000, 4, 0x123456FF}}, C},
    {"tasi r1 of FF", one(0xE0, reg(1)), {{1, 0xAB00FF}}, {}, C, 2, {}, {}, Z},
    {"tasi r1 of 7F", one(0xE0, reg(1)), {{1, 0x7F}}, {}, 0, 2, {{1, 0xFF}}, {}, S | V | C},
    {"test.b of 0x180", one(0xF0, reg(1)), {{1, 0x180}}, {}, Z | V | C, 2, {}, {}, S},
    {"test.h of 0x180", one(0xF2, reg(1)), {{1, 0x180}}, {}, S, 2, {}, {}, 0},
    {"test.w of 0", one(0xF4, reg(1)), {{1, 0}}, {}, C, 2, {}, {}, Z},
    {"test.w #imm", one(0xF4, immediate(0x80000000, 4)), {}, {}, 0, 6, {}, {}, S},
};

// The widths are told apart by operands that overflow in one and not in another: 7F + 1 sets S and
// V as a byte but no flag as a halfword. Register rows with high bits set show that a narrow
// result leaves them alone, as when 0x123456FF becomes 0x12345600.
TEST(v60_arith, flags_and_results) {
  for (const instruction_case& c : alu_cases) run_case(c);
}

const instruction_case multiply_divide_cases[] = {
    {"mul.b FF*01", r2_r1(0x81), {{1, 0xFF}, {2, 1}}, {}, C, 3, {}, {}, S | V | C},
    {"mul.b 10*08", r2_r1(0x81), {{1, 0x10}, {2, 8}}, {}, V, 3, {{1, 0x80}}, {}, S},
    {"mul.b 10*10", r2_r1(0x81), {{1, 0x10}, {2, 0x10}}, {}, 0, 3, {{1, 0}}, {}, Z | V},
    {"mul.h FFFE*3", r2_r1(0x83), {{1, 0xFFFE}, {2, 3}}, {}, 0, 3, {{1, 0xFFFA}}, {}, S | V},
    {"mul.h 0100*0080", r2_r1(0x83), {{1, 0x100}, {2, 0x80}}, {}, 0, 3, {{1, 0x8000}}, {}, S},
    {"mul.w 10000*10000", r2_r1(0x85), {{1, 0x10000}, {2, 0x10000}}, {}, 0, 3, {{1, 0}}, {}, Z | V},
    {"mul.w -1*-1", r2_r1(0x85), {{1, 0xFFFFFFFF}, {2, 0xFFFFFFFF}}, {}, 0, 3, {{1, 1}}, {}, 0},
    {"mulu.h FFFF*2", r2_r1(0x93), {{1, 0xFFFF}, {2, 2}}, {}, 0, 3, {{1, 0xFFFE}}, {}, S | V},
    {"mulu.h 7FFF*2", r2_r1(0x93), {{1, 0x7FFF}, {2, 2}}, {}, V, 3, {{1, 0xFFFE}}, {}, S},
    {"mulu.b FF*FF", r2_r1(0x91), {{1, 0xFF}, {2, 0xFF}}, {}, 0, 3, {{1, 0x01}}, {}, V},
    {"mulu.w FFFFFFFF*1", r2_r1(0x95), {{1, 0xFFFFFFFF}, {2, 1}}, {}, 0, 3, {}, {}, S},
    {"mulx R2=-1 by 2", two(0x86, quick(2), rf(2)), {{2, 0xFFFFFFFF}, {3, 0x55}}, {}, V | C, 3,
     {{2, 0xFFFFFFFE}, {3, 0xFFFFFFFF}}, {}, S | V | C},
    {"mulux R2=FFFFFFFF by 2", two(0x96, quick(2), rf(2)), {{2, 0xFFFFFFFF}, {3, 0x55}}, {}, S, 3,
     {{2, 0xFFFFFFFE}, {3, 1}}, {}, 0},
    {"mulx 0", two(0x86, quick(2), rf(2)), {{2, 0}, {3, 9}}, {}, 0, 3, {{3, 0}}, {}, Z},
    {"mulx [r4] by -1", two(0x86, immediate(0xFFFFFFFF, 4), reg_indirect(4)), {{4, 0x2000}},
     {{0x2000, 3}, {0x2004, 0x77}}, 0, 8, {}, {{0x2000, 4, 0xFFFFFFFD}, {0x2004, 4, 0xFFFFFFFF}}, S},
    {"div.w 7/-2", r2_r1(0xA5), {{1, 7}, {2, 0xFFFFFFFE}}, {}, V, 3, {{1, 0xFFFFFFFD}}, {}, S},
    {"div.b -7/2", r2_r1(0xA1), {{1, 0xF9}, {2, 2}}, {}, 0, 3, {{1, 0xFD}}, {}, S},
    {"div.h 8000/FFFF", r2_r1(0xA3), {{1, 0x8000}, {2, 0xFFFF}}, {}, Z, 3, {}, {}, S | V},
    {"div.w 80000000/FFFFFFFF", r2_r1(0xA5), {{1, 0x80000000}, {2, 0xFFFFFFFF}}, {}, C, 3, {}, {}, S | V | C},
    {"div.b by 0", r2_r1(0xA1), {{1, 0x85}, {2, 0x100}}, {}, V | Z, 3, {}, {}, S},
    {"div.w 0 by 0", r2_r1(0xA5), {{1, 0}, {2, 0}}, {}, V, 3, {}, {}, Z},
    {"divu.h 8000/FFFF", r2_r1(0xB3), {{1, 0x8000}, {2, 0xFFFF}}, {}, V, 3, {{1, 0}}, {}, Z},
    {"divu.w FFFFFFFF/10", r2_r1(0xB5), {{1, 0xFFFFFFFF}, {2, 0x10}}, {}, 0, 3, {{1, 0x0FFFFFFF}}, {}, 0},
    {"divu.b by 0", r2_r1(0xB1), {{1, 0x80}, {2, 0}}, {}, V, 3, {}, {}, S},
    {"rem.w 7 rem -2", r2_r1(0x54), {{1, 7}, {2, 0xFFFFFFFE}}, {}, 0, 3, {{1, 1}}, {}, 0},
    {"rem.w -7 rem 2", r2_r1(0x54), {{1, 0xFFFFFFF9}, {2, 2}}, {}, 0, 3, {{1, 0xFFFFFFFF}}, {}, S},
    {"rem.w 80000000 by FFFFFFFF", r2_r1(0x54), {{1, 0x80000000}, {2, 0xFFFFFFFF}}, {}, S | V, 3, {{1, 0}}, {}, Z},
    {"rem.b 80 by FF", r2_r1(0x50), {{1, 0x80}, {2, 0xFF}}, {}, 0, 3, {{1, 0}}, {}, Z},
    {"rem.h 8000 by FFFF", r2_r1(0x52), {{1, 0x8000}, {2, 0xFFFF}}, {}, 0, 3, {{1, 0}}, {}, Z},
    {"rem.b by 0", r2_r1(0x50), {{1, 0}, {2, 0}}, {}, V, 3, {}, {}, Z},
    {"remu.b FF rem 10", r2_r1(0x51), {{1, 0xFF}, {2, 0x10}}, {}, 0, 3, {{1, 0x0F}}, {}, 0},
    {"remu.w by 0", r2_r1(0x55), {{1, 0x80000000}, {2, 0}}, {}, V, 3, {}, {}, S},
    {"divx 7 by -2", two(0xA6, immediate(0xFFFFFFFE, 4), rf(0)), {{0, 7}, {1, 0}}, {}, V | C, 7,
     {{0, 0xFFFFFFFD}, {1, 1}}, {}, S | V | C},
    {"divux 2^32 by 1", two(0xB6, quick(1), rf(0)), {{0, 0}, {1, 1}}, {}, 0, 3, {{1, 0}}, {}, Z},
    {"divux [r4] 100 by 7", two(0xB6, quick(7), reg_indirect(4)), {{4, 0x2000}}, {{0x2000, 100}, {0x2004, 0}}, Z,
     4, {}, {{0x2000, 4, 14}, {0x2004, 4, 2}}, 0},
    {"divx by 0 keeps the doubleword", two(0xA6, quick(0), rf(0)), {{0, 0x80000000}, {1, 5}}, {}, V | C, 3, {}, {},
     S | V | C},
    {"divux by 0 keeps the doubleword", two(0xB6, quick(0), rf(0)), {{0, 0}, {1, 5}}, {}, S, 3, {}, {}, Z},
    {"divx 8000000000000000 by -1 keeps it", two(0xA6, immediate(0xFFFFFFFF, 4), rf(0)), {{0, 0}, {1, 0x80000000}},
     {}, 0, 7, {}, {}, Z},
};

// When a divide keeps its operand, S and Z still have to describe what is there: 0x85 divided by 0
// sets S, and 0 divided by 0 sets Z. For a doubleword they follow the low word, so
// 0x0000000500000000 by 0 sets Z although the high word is 5.
TEST(v60_arith, multiply_divide_and_remainder) {
  for (const instruction_case& c : multiply_divide_cases) run_case(c);
}

// Results alone cannot show a second read or a store that did not need to happen, which would
// matter where an address has side effects. This test therefore compares the ordered list of data
// accesses, including their width.
TEST(v60_arith, operand_2_is_read_once_and_written_once_at_one_place) {
  struct log_case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<bus_access> log;
  };
  // One read followed by one write at the same address is the pattern for an instruction that
  // changes operand 2. Compare gets a read and no write, since it sets flags alone.
  std::vector<bus_access> add_w, cmp_w, inc_h, div_b;
  expect_bytes(add_w, 0x2000, 'r', 0x11223344, 4);
  expect_bytes(add_w, 0x2000, 'w', 0x11223345, 4);
  expect_bytes(cmp_w, 0x2000, 'r', 0x11223344, 4);
  expect_bytes(inc_h, 0x2000, 'r', 0x3344, 2);
  expect_bytes(inc_h, 0x2000, 'w', 0x3345, 2);
  // Division by zero leaves the value as it was but still writes it: 0x44 is read and 0x44 goes
  // back. Skipping the store as needless would change what the bus sees.
  expect_bytes(div_b, 0x2000, 'r', 0x44, 1);
  expect_bytes(div_b, 0x2000, 'w', 0x44, 1);
  const log_case cases[] = {
      {"add.w #1, [r3]", two(0x84, quick(1), reg_indirect(3)), add_w},
      {"cmp.w #1, [r3]", two(0xBC, quick(1), reg_indirect(3)), cmp_w},
      {"inc.h [r3]", one(0xDA, reg_indirect(3)), inc_h},
      {"div.b #0, [r3]", two(0xA1, quick(0), reg_indirect(3)), div_b},
  };
  for (const log_case& c : cases) {
    SCOPED_TRACE(c.name);
    v60_rig rig;
    rig.code(c.bytes);
    rig.cpu.registers[3] = 0x2000;
    // The lowest byte comes first, so at 0x2000 a byte operand sees 0x44, a halfword 0x3344 and a
    // word 0x11223344. The expected lists rely on these three values.
    rig.bus.put32(0x2000, 0x11223344);
    rig.step();
    // Leaving out the 16 bytes from 0x1000 removes the code fetches, so what remains is the data
    // traffic at R3. The instructions must therefore stay within that range, and the data outside
    // it.
    EXPECT_EQ(to_string(rig.bus.outside(0x1000, 16)), to_string(c.log));
  }
}

TEST(v60_arith, without_a_read_hook_a_memory_byte_reads_ff) {
  v60_device cpu;
  recording_bus bus;
  // The bytes are one opcode, one format byte, one for the quick value and five for the direct
  // address, eight in all, which is why PC ends at 0x1008.
  bus.load(0x1000, two(0x80, quick(1), direct(0x2000)));  // add.b #1, /0x2000
  // The hook serves memory for the code range alone and answers 0xFF elsewhere, so the operand at
  // 0x2000 reads as 0xFF. It is installed before start(), so that accesses from then on go through
  // it.
  cpu.program.read_hook = [&](uint32_t a) { return a >= 0x1000 && a < 0x1010 ? bus.read(a) : uint8_t{0xFF}; };
  cpu.start();
  cpu.pc() = 0x1000;
  // A budget of 1 is enough to begin one instruction; the check of PC confirms that it ended after
  // this one.
  cpu.run(1);
  EXPECT_EQ(cpu.pc(), 0x1008u);
  // 0xFF + 1 leaves 0 in the byte with a carry out, so Z and C are set, while S and V are clear
  // because -1 + 1 does not overflow. The test installs no write hook, so the flags are the
  // evidence of what was read; a byte read as 0 would give neither flag.
  EXPECT_EQ(flags_of(cpu), Z | C);
}

}  // namespace
