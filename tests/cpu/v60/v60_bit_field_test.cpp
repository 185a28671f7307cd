// Bit strings (group 5B) and bit fields (group 5D): search results and R28, the byte order of the moves in
// the bus log, the three extract forms and the two inserts, counts taken modulo 32.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// Operand 1, the count, operand 2: the layout of every instruction here.
std::vector<uint8_t> bit_op(uint8_t group, uint8_t sub, const specifier& a, uint8_t count_byte, const specifier& b) {
  return grouped(group, sub, a, b, {a.bytes, {count_byte}, b.bytes});
}

// Fixes the addresses the tests rely on: R1 points at 0x2000, used mainly as the source or field,
// and R2 at 0x3000, the destination of the moves. Code runs at 0x1000, so data() can drop that
// 0x100-byte range and keep the operand traffic.
struct bit_rig : v60_rig {
  bit_rig() {
    cpu.registers[1] = 0x2000;
    cpu.registers[2] = 0x3000;
  }
  void run(const std::vector<uint8_t>& bytes) {
    code(bytes);
    // Comparing with the encoded size catches an operand decoded with the wrong length, which
    // would make the next instruction start in the wrong place.
    EXPECT_EQ(step(), bytes.size());
  }
  std::string data() const { return to_string(bus.outside(0x1000, 0x100)); }
};

std::string accesses(std::initializer_list<bus_access> list) { return to_string(std::vector<bus_access>(list)); }

TEST(v60_bit_string, searches_store_the_index_and_leave_r28_on_the_last_byte_examined) {
  {
    // The stored index counts from the starting bit, not from the byte. Bits 5, 6 and 7 are
    // indexes 0 to 2, bits 0 and 1 of the next byte are 3 and 4, so its bit 2 is index 5. The set
    // bits below offset 5 must be ignored. Z starts at 1 to prove that a hit clears it.
    SCOPED_TRACE("sch1bsu 16 bits from offset 5");
    bit_rig rig;
    rig.bus.memory[0x2000] = 0x1F;  // bits 5-7 clear
    rig.bus.memory[0x2001] = 0x04;  // bit 2 set: the sixth bit examined
    rig.cpu.flag_z = 1;
    rig.run(bit_op(0x5B, 0x02, disp8(1, 5), count(16), reg(0)));
    EXPECT_EQ(rig.cpu.registers[0], 5u);
    EXPECT_EQ(rig.cpu.flag_z, 0);
    EXPECT_EQ(rig.cpu.registers[28], 0x2001u);
  }
  {
    // A failed search stores the count itself and sets Z. Bits 4 to 7 are 0, so a search running
    // past its four bits would wrongly succeed.
    SCOPED_TRACE("sch0bsu over four 1 bits");
    bit_rig rig;
    rig.bus.memory[0x2000] = 0x0F;
    rig.run(bit_op(0x5B, 0x00, reg_indirect(1), count(4), reg(0)));
    EXPECT_EQ(rig.cpu.registers[0], 4u);
    EXPECT_EQ(rig.cpu.flag_z, 1);
    EXPECT_EQ(rig.cpu.registers[28], 0x2000u);
  }
  {
    // With a zero count no byte is examined, so R28 keeps its old value, yet the index 0 is still
    // written and Z is set as for a failed search.
    SCOPED_TRACE("sch0bsu of no bits into memory");
    bit_rig rig;
    rig.cpu.registers[28] = 0x12345678;
    rig.cpu.registers[3] = 0x4000;
    rig.run(bit_op(0x5B, 0x00, reg_indirect(1), count(0), reg_indirect(3)));
    EXPECT_EQ(rig.bus.get32(0x4000), 0u);
    EXPECT_EQ(rig.cpu.flag_z, 1);
    EXPECT_EQ(rig.cpu.registers[28], 0x12345678u);
  }
}

TEST(v60_bit_string, movbsu_reads_bytes_as_reached_and_writes_the_destination_when_left) {
  bit_rig rig;
  rig.bus.memory[0x2000] = 0xC0;
  rig.bus.memory[0x2001] = 0x01;
  rig.bus.memory[0x3000] = 0xA8;
  // Source bits 6 and 7 of 0xC0 and bit 0 of 0x01 are all 1, so the low three bits of 0xA8 turn it
  // into 0xAF. The second source byte is fetched when bit 7 has been passed, before the
  // destination is written.
  rig.run(bit_op(0x5B, 0x08, disp8(1, 6), count(3), reg_indirect(2)));
  EXPECT_EQ(rig.data(), accesses({{0x2000, 'r', 0xC0}, {0x3000, 'r', 0xA8}, {0x2001, 'r', 0x01},
                                  {0x3000, 'w', 0xAF}}));
  EXPECT_EQ(rig.cpu.registers[27], 0x3000u);
  EXPECT_EQ(rig.cpu.registers[28], 0x2001u);

  bit_rig across;  // 10 bits from offset 0 to offset 4: the first destination byte is written when left
  across.bus.memory[0x2000] = 0xFF;
  across.bus.memory[0x2001] = 0x02;
  across.run(bit_op(0x5B, 0x08, reg_indirect(1), count(10), disp8(2, 4)));
  // The ten source bits form 0x2FF, and moving them up by 4 gives 0x2FF0.
  EXPECT_EQ(across.bus.get(0x3000, 2), 0x2FF0u);
}

TEST(v60_bit_string, movbsd_starts_at_the_last_bit) {
  bit_rig rig;
  rig.bus.memory[0x2000] = 0x81;
  rig.bus.memory[0x3000] = 0x7E;
  rig.run(bit_op(0x5B, 0x09, reg_indirect(1), count(8), reg_indirect(2)));
  // Both strings end at bit 0, so stepping down fetches the next lower byte on each side although
  // no bits remain. The destination is written before its lower neighbour is read. R28 and R27
  // still name the last bytes that were moved, not the extra ones.
  EXPECT_EQ(rig.data(), accesses({{0x2000, 'r', 0x81}, {0x3000, 'r', 0x7E}, {0x1FFF, 'r', 0x00},
                                  {0x3000, 'w', 0x81}, {0x2FFF, 'r', 0x00}}));
  EXPECT_EQ(rig.cpu.registers[28], 0x2000u);
  EXPECT_EQ(rig.cpu.registers[27], 0x3000u);

  bit_rig wide;  // 12 bits from offset 0 to offset 4: both strings addressed at their last bit first
  wide.bus.memory[0x2000] = 0xAB;
  wide.bus.memory[0x2001] = 0x0C;
  wide.run(bit_op(0x5B, 0x09, reg_indirect(1), count(12), disp8(2, 4)));
  const auto log = wide.bus.outside(0x1000, 0x100);
  ASSERT_GE(log.size(), 2u);
  // The last source bit is 11, in byte 1. The last destination bit is 4 + 11 = 15, also in byte 1.
  // The twelve bits 0xCAB moved up by 4 give 0xCAB0.
  EXPECT_EQ(log[0].address, 0x2001u);
  EXPECT_EQ(log[1].address, 0x3001u);
  EXPECT_EQ(wide.bus.get(0x3000, 2), 0xCAB0u);
}

// One row serves extracts and inserts alike, and both results are checked each time. An extract
// row therefore repeats the memory word unchanged, and an insert row repeats R0.
struct field_case {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t word;          // at 0x2000 before
  uint32_t r0;            // before
  uint32_t r0_after;      // extract results
  uint32_t word_after;    // insert results
};

TEST(v60_bit_field, extract_and_insert) {
  constexpr uint8_t extbfs = 0x08, extbfz = 0x09, extbfl = 0x0A, insbfr = 0x18, insbfl = 0x19;
  // Field 1010 gives 0xFFFFFFFA sign-extended, 0xA zero-extended and 0xA0000000 left-aligned.
  // Count 32 is 0 modulo 32, so an extract yields 0 and an insert changes nothing. For insbfr at
  // bit 6 the mask is 0x3C0 and 5 << 6 is 0x140, which makes 0xFFFFFD7F out of all ones. Thirty
  // bits at bit 7 run past bit 31, and the excess is not carried into the next word.
  const field_case cases[] = {
      {"extbfs 1010", bit_op(0x5D, extbfs, disp8(1, 4), count(4), reg(0)), 0xA0, 0, 0xFFFFFFFA, 0xA0},
      {"extbfz 1010", bit_op(0x5D, extbfz, disp8(1, 4), count(4), reg(0)), 0xA0, 0, 0xA, 0xA0},
      {"extbfl 1010", bit_op(0x5D, extbfl, disp8(1, 4), count(4), reg(0)), 0xA0, 0, 0xA0000000, 0xA0},
      {"extbfs positive field", bit_op(0x5D, extbfs, disp8(1, 4), count(4), reg(0)), 0x50, 0, 0x5, 0x50},
      {"extbfs of 31 bits", bit_op(0x5D, extbfs, reg_indirect(1), count(31), reg(0)), 0x40000000, 0, 0xC0000000,
       0x40000000},
      {"extbfz count 32 is empty", bit_op(0x5D, extbfz, reg_indirect(1), count(32), reg(0)), 0xFFFFFFFF, 7, 0,
       0xFFFFFFFF},
      {"extbfl count 32 is empty", bit_op(0x5D, extbfl, reg_indirect(1), count(32), reg(0)), 0xFFFFFFFF, 7, 0,
       0xFFFFFFFF},
      {"insbfr 4 bits at bit 6", bit_op(0x5D, insbfr, reg(0), count(4), disp8(1, 6)), 0xFFFFFFFF, 0x12345675,
       0x12345675, 0xFFFFFD7F},
      {"insbfl takes the top of the source", bit_op(0x5D, insbfl, reg(0), count(4), reg_indirect(1)), 0, 0xA0000000,
       0xA0000000, 0xA},
      {"insbfr count 32 changes nothing", bit_op(0x5D, insbfr, reg(0), count(32), reg_indirect(1)), 0x1234, 0xFFFF,
       0xFFFF, 0x1234},
      {"insbfr loses bits beyond the word", bit_op(0x5D, insbfr, reg(0), count(30), disp8(1, 7)), 0, 0xFFFFFFFF,
       0xFFFFFFFF, 0xFFFFFF80},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.name);
    bit_rig rig;
    rig.bus.put32(0x2000, c.word);
    rig.cpu.registers[0] = c.r0;
    rig.run(c.bytes);
    EXPECT_EQ(rig.cpu.registers[0], c.r0_after);
    EXPECT_EQ(rig.bus.get32(0x2000), c.word_after);
  }
}

// The field word is the one at the bit's byte; the count may come from a register (low five bits).
TEST(v60_bit_field, extract_reads_the_word_at_the_bit_and_takes_a_register_count) {
  bit_rig rig;
  // Bit 11 lies in byte 1 at position 3, so the word is read from the unaligned address 0x2001.
  // 0x1E8 >> 3 is 0x3D, and the 4-bit mask leaves 0xD.
  rig.bus.put32(0x2001, 0x000001E8);
  rig.cpu.registers[5] = 0xFFFFFF24;  // count 4
  rig.run(bit_op(0x5D, 0x09, disp8(1, 11), count_in(5), reg(0)));
  EXPECT_EQ(rig.cpu.registers[0], 0xDu);
  EXPECT_EQ(rig.cpu.length1, 0xFu) << "left holding the mask";
}

TEST(v60_bit_field, unlisted_sub_opcodes_keep_the_group_message) {
  for (auto [opcode, sub, message] : {std::tuple{0x5B, 0x01, "Unhandled 5B opcode at PC: /001000\n"},
                                      std::tuple{0x5B, 0x10, "Unhandled 5B opcode at PC: /001000\n"},
                                      std::tuple{0x5D, 0x00, "Unhandled 5D opcode at PC: /001000\n"}}) {
    v60_rig rig;
    // The casts are needed because the tuple holds ints, and narrowing a non-constant int inside
    // braces does not compile.
    rig.code({static_cast<uint8_t>(opcode), static_cast<uint8_t>(sub)});
    EXPECT_EQ(fatal_text(rig), message);
  }
}

}  // namespace
