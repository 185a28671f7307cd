// Shifts and rotates with the signed count in R2 (operand 2 in R1), and the single-bit operations.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// Runs tables of shift, rotate and single-bit instructions through run_case, each row giving the
// registers and flags before and after. shift() builds a row whose count comes from R2 and whose
// operand is R1. The flags set beforehand often differ from the expected ones, so a flag left
// stale shows up. One test steps a rig by hand instead, to follow the carry from one instruction
// into the next.
instruction_case shift(const char* name, uint8_t opcode, uint32_t v, int count, uint8_t flags, uint32_t result,
                       uint8_t flags_after) {
  // A count of -1 goes into R2 as 0xFF with the upper 24 bits zero, so the core has to sign-extend
  // the low byte itself. For shl.b the bytes are A9 61 62: R1 sits in the format byte and R2 in
  // the specifier, hence the length 3.
  return {name, two(opcode, reg(2), rf(1)), {{1, v}, {2, static_cast<uint8_t>(count)}}, {}, flags, 3,
          {{1, result}}, {}, flags_after};
}

constexpr uint8_t shl_b = 0xA9, shl_h = 0xAB, shl_w = 0xAD, sha_b = 0xB9, sha_h = 0xBB, sha_w = 0xBD,
                  rot_b = 0x89, rot_w = 0x8D, rotc_b = 0x99, rotc_h = 0x9B, rotc_w = 0x9D;

// Carry is the last bit moved out: shl.b 81 by 8 ends with bit 0, so C is set, while by 9 a zero
// follows it. For sha, V means that some bit shifted out to the left differed from the original
// sign: 60 by 2 loses 0 then 1 and sets V, C0 by 2 loses 1 and 1 and does not. A rotate by 127
// gives the value of one by -1, but with a different carry.
const instruction_case shift_cases[] = {
    shift("shl.b 81 by 1", shl_b, 0x81, 1, V, 0x02, C),
    shift("shl.b 81 by -1", shl_b, 0x81, -1, S, 0x40, C),
    shift("shl.b 81 by 8", shl_b, 0x81, 8, 0, 0x00, Z | C),
    shift("shl.b 81 by 9", shl_b, 0x81, 9, C, 0x00, Z),
    shift("shl.b 81 by 0", shl_b, 0x81, 0, C | V, 0x81, S),
    shift("shl.b 81 by 32 keeps it", shl_b, 0x81, 32, C, 0x81, S),
    shift("shl.b 81 by -32 keeps it", shl_b, 0x81, -32, C, 0x81, S),
    shift("shl.b 81 by 33 is by 1", shl_b, 0x81, 33, 0, 0x02, C),
    shift("shl.h 8001 by 1", shl_h, 0xAAAA8001, 1, 0, 0xAAAA0002, C),
    shift("shl.h 0081 by 1 no carry", shl_h, 0x81, 1, C, 0x102, 0),
    shift("shl.w 80000000 by -31", shl_w, 0x80000000, -31, C, 0x00000001, 0),
    shift("shl.w 1 by 31", shl_w, 1, 31, 0, 0x80000000, S),
    shift("shl.w 80000000 by -32 keeps it", shl_w, 0x80000000, -32, C, 0x80000000, S),
    shift("sha.b 40 by 1", sha_b, 0x40, 1, V, 0x80, S),
    shift("sha.b 60 by 2", sha_b, 0x60, 2, 0, 0x80, S | V | C),
    shift("sha.b C0 by 2", sha_b, 0xC0, 2, 0, 0x00, Z | C),
    shift("sha.b 85 by 9", sha_b, 0x85, 9, C, 0x00, Z | V),
    shift("sha.b 85 by -1", sha_b, 0x85, -1, V, 0xC2, S | C),
    shift("sha.b 85 by 32 keeps it", sha_b, 0x85, 32, V | C, 0x85, S),
    shift("sha.h 8000 by -15", sha_h, 0x8000, -15, C, 0xFFFF, S),
    shift("sha.h 8000 by -16", sha_h, 0x8000, -16, 0, 0xFFFF, S | C),
    shift("sha.h 8000 by -17", sha_h, 0x8000, -17, C, 0xFFFF, S),
    shift("sha.h 4000 by 1", sha_h, 0x4000, 1, 0, 0x8000, S),
    shift("sha.h 6000 by 2", sha_h, 0x6000, 2, 0, 0x8000, S | V | C),
    shift("sha.h 2000 by 2", sha_h, 0x2000, 2, V, 0x8000, S),
    shift("sha.w 1 by 32", sha_w, 1, 32, 0, 0, Z | V | C),
    shift("sha.w 0 by 40", sha_w, 0, 40, C, 0, Z),
    shift("sha.w 80000000 by 33", sha_w, 0x80000000, 33, 0, 0, Z | V),
    shift("sha.w 80000000 by -32", sha_w, 0x80000000, -32, 0, 0xFFFFFFFF, S | C),
    shift("sha.w 80000000 by -40", sha_w, 0x80000000, -40, C, 0xFFFFFFFF, S),
    shift("sha.w 7FFFFFFF by -128", sha_w, 0x7FFFFFFF, -128, C, 0, Z),
    shift("rot.b 81 by 1", rot_b, 0x81, 1, 0, 0x03, C),
    shift("rot.b 81 by -1", rot_b, 0x81, -1, 0, 0xC0, S | C),
    shift("rot.b 81 by 9", rot_b, 0x81, 9, 0, 0x03, C),
    shift("rot.b 81 by 0", rot_b, 0x81, 0, C | V, 0x81, S),
    shift("rot.b 81 by 8", rot_b, 0x81, 8, 0, 0x81, S | C),
    shift("rot.b 02 by -1", rot_b, 0x02, -1, C, 0x01, 0),
    shift("rot.w 80000001 by -1", rot_w, 0x80000001, -1, 0, 0xC0000000, S | C),
    shift("rot.w 80000001 by 127", rot_w, 0x80000001, 127, 0, 0xC0000000, S),
    shift("rotc.b 80 by 1", rotc_b, 0x80, 1, 0, 0x00, Z | C),
    shift("rotc.b 00 with CY by 1", rotc_b, 0x00, 1, C, 0x01, 0),
    shift("rotc.b 01 by -1", rotc_b, 0x01, -1, 0, 0x00, Z | C),
    shift("rotc.b 00 with CY by -1", rotc_b, 0x00, -1, C, 0x80, S),
    shift("rotc.b 01 by 9 comes back", rotc_b, 0x01, 9, 0, 0x01, 0),
    shift("rotc.h 8000 by 2", rotc_h, 0x8000, 2, 0, 0x0001, 0),
    shift("rotc.w by -128 keeps value and CY", rotc_w, 0x12345678, -128, C, 0x12345678, C),
    shift("rotc.w by 0 clears CY", rotc_w, 0x12345678, 0, C | V, 0x12345678, 0),
};

TEST(v60_shift, shifts_and_rotates) {
  for (const instruction_case& c : shift_cases) run_case(c);
}

TEST(v60_shift, rotc_steps_through_the_carry_twice) {
  v60_rig rig;
  rig.code(cat({two(0x99, quick(1), rf(1)), two(0x99, quick(1), rf(1))}));
  rig.cpu.registers[1] = 0x80;
  // Bit 7 of 0x80 moves into CY and leaves R1 zero; the second step brings that carry back in as
  // bit 0. CY must therefore survive in the core between two instructions.
  rig.step();
  EXPECT_EQ(rig.cpu.registers[1], 0u);
  EXPECT_EQ(flags_of(rig.cpu), Z | C);
  rig.step();
  EXPECT_EQ(rig.cpu.registers[1], 1u);
  EXPECT_EQ(flags_of(rig.cpu), 0);
}

// C receives the old value of the bit and Z its inverse, while S and V pass through unchanged.
// Only the low five bits of the offset count: 35 selects bit 3, and 63 selects bit 31, which turns
// 0x80000001 into 0x00000001.
const instruction_case bit_cases[] = {
    {"test1 bit 35 tests bit 3", two(0x87, reg(2), rf(1)), {{1, 8}, {2, 35}}, {}, S | V | Z, 3, {}, {}, S | V | C},
    {"test1 clear bit", two(0x87, quick(3), rf(1)), {{1, 0xFFFFFFF7}}, {}, C, 3, {}, {}, Z},
    {"set1 bit 4", two(0x97, quick(4), rf(1)), {{1, 0}}, {}, 0, 3, {{1, 0x10}}, {}, Z},
    {"set1 bit already set", two(0x97, quick(4), rf(1)), {{1, 0x10}}, {}, 0, 3, {}, {}, C},
    {"clr1 bit 0", two(0xA7, quick(0), rf(1)), {{1, 0xFF}}, {}, 0, 3, {{1, 0xFE}}, {}, C},
    {"not1 bit 31 on R7 = 0", two(0xB7, immediate(31, 4), rf(7)), {{7, 0}}, {}, C, 7, {{7, 0x80000000}}, {}, Z},
    {"not1 bit 63 on [r3]", two(0xB7, reg(2), reg_indirect(3)), {{2, 63}, {3, 0x2000}}, {{0x2000, 0x80000001}}, V, 4,
     {}, {{0x2000, 4, 0x00000001}}, V | C},
};

TEST(v60_shift, single_bit_operations) {
  for (const instruction_case& c : bit_cases) run_case(c);
}

}  // namespace
