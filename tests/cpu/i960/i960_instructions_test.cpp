// Decoding and branches, the rejected opcodes with their messages, MEM addresses, and the integer, logical,
// move and control-register instructions, as tables of encoded words with registers and AC before and after.
#include <gtest/gtest.h>

#include <set>

#include "tests/cpu/i960/i960_harness.h"

namespace i960_test {
namespace {

TEST(i960_branches, ctrl_targets_keep_or_clear_the_low_bits_of_the_displacement) {
  machine m;
  EXPECT_EQ(m.run_words({ctrl(0x08, 6)}), 1);  // b
  EXPECT_EQ(m.cpu.ip, 0x1006u);
  m.cpu.ac = 2;
  EXPECT_EQ(m.run_words({ctrl(0x12, 6)}), 1);  // be, taken
  // The low bits are cleared, so 0x1006 becomes 0x1004, the same address as falling through. The
  // backward branch that follows is what proves that the condition was taken.
  EXPECT_EQ(m.cpu.ip, 0x1004u);
  EXPECT_EQ(m.run_words({ctrl(0x12, -0x100)}), 1);
  EXPECT_EQ(m.cpu.ip, 0x0F00u);
  // AC still holds 2 (equal) while bl needs the bit of value 4, so execution falls through instead
  // of going to 0x1040.
  EXPECT_EQ(m.run_words({ctrl(0x14, 0x40)}), 1);  // bl, not taken
  EXPECT_EQ(m.cpu.ip, 0x1004u);
  m.cpu.ac = 0;
  // The mask of this opcode is 0, which cannot match a bit. It branches when the condition code is
  // 0, and unlike be it leaves the low bits of the target in place.
  EXPECT_EQ(m.run_words({ctrl(0x10, 6)}), 1);  // bno keeps the low bits
  EXPECT_EQ(m.cpu.ip, 0x1006u);

  EXPECT_EQ(m.run_words({ctrl(0x0B, 0x20)}), 5);  // bal
  // The link register is fixed at g14 for bal and holds the address of the next instruction.
  EXPECT_EQ(m.cpu.regs[g(14)], 0x1004u);
  EXPECT_EQ(m.cpu.ip, 0x1020u);
}

TEST(i960_branches, fault_instructions_throw_only_when_their_condition_holds) {
  machine m;
  // The low three bits of the opcode are the condition mask. Mask 0 (0x18) fires when the code is
  // 0, and mask 2 (0x1A) fires when the equal bit is set, so the same AC of 2 quiets the first and
  // trips the second.
  m.cpu.ac = 0;
  EXPECT_EQ(fatal_message([&] { m.run_words({ctrl(0x18, 0)}); }),
            "Taking the fault on a FAULT insn not yet supported\n");
  m.cpu.ac = 2;
  EXPECT_EQ(m.run_words({ctrl(0x18, 0)}), 1);
  EXPECT_EQ(m.cpu.ip, 0x1004u);
  EXPECT_EQ(fatal_message([&] { m.run_words({ctrl(0x1A, 0)}); }),
            "Taking the fault on a FAULT insn not yet supported\n");
}

TEST(i960_branches, compare_and_branch_sets_the_condition_code_and_branches_by_it) {
  struct cobr_case {
    const char* name;
    uint32_t word;
    uint32_t g0, g1;
    uint32_t target;  // ip afterwards
    uint32_t cc;
  };
  // The first two rows compare the same bits: 3 is below 0xFFFFFFFF unsigned (code 4, taken) but
  // above -1 signed (code 1, not taken). Compare branches drop the low bits of the target, so 0x42
  // leads to 0x1040, while bbs and bbc keep them and 0x22 leads to 0x1022. Bit numbers count
  // modulo 32, so 33 tests bit 1. Both bit branches set code 2 when taken and 0 when not.
  const cobr_case cases[] = {
      {"cmpobl 3 < 0xFFFFFFFF unsigned", cobr(0x34, 3, g(0), 0x42, true), 0xFFFFFFFF, 0, 0x1040, 4},
      {"cmpibl 3 > -1 signed", cobr(0x3C, 3, g(0), 0x42, true), 0xFFFFFFFF, 0, 0x1004, 1},
      {"cmpobe equal", cobr(0x32, g(0), g(1), -0x20, false), 5, 5, 0x0FE0, 2},
      {"cmpobne equal", cobr(0x35, g(0), g(1), 0x20, false), 5, 5, 0x1004, 2},
      {"cmpibge -2 >= -3", cobr(0x3B, g(0), g(1), 0x20, false), 0xFFFFFFFE, 0xFFFFFFFD, 0x1020, 1},
      {"cmpible -2 <= -3", cobr(0x3E, g(0), g(1), 0x20, false), 0xFFFFFFFE, 0xFFFFFFFD, 0x1004, 1},
      {"bbs with 33 tests bit 1, kept low bits", cobr(0x37, g(0), g(1), 0x22, false), 33, 2, 0x1022, 2},
      {"bbs bit clear", cobr(0x37, 4, g(1), 0x22, true), 0, 2, 0x1004, 0},
      {"bbc bit clear", cobr(0x30, 4, g(1), 0x22, true), 0, 2, 0x1022, 2},
      {"bbc bit set", cobr(0x30, 1, g(1), 0x22, true), 0, 2, 0x1004, 0},
  };
  for (const cobr_case& c : cases) {
    SCOPED_TRACE(c.name);
    machine m;
    // All condition bits and both rounding bits start set, so the check of AC shows that the code
    // is replaced as a whole and the rest is kept.
    m.cpu.ac = 0xC0000007;
    m.cpu.regs[g(0)] = c.g0;
    m.cpu.regs[g(1)] = c.g1;
    EXPECT_EQ(m.run_words({c.word}), 4);
    EXPECT_EQ(m.cpu.ip, c.target);
    EXPECT_EQ(m.cpu.ac, 0xC0000000 | c.cc);
  }
}

TEST(i960_branches, test_instructions_write_the_condition_as_0_or_1) {
  machine m;
  const struct {
    // The low three bits of the opcode are the mask: 0x23 has mask 3, which meets code 2 but not
    // code 4. Mask 0 is the special case and gives 1 when the code is 0.
    uint32_t opcode, cc, expected;
  } cases[] = {{0x23, 2, 1}, {0x23, 4, 0}, {0x20, 0, 1}, {0x20, 1, 0}, {0x25, 4, 1}, {0x27, 7, 1}};
  for (const auto& c : cases) {
    m.cpu.ac = c.cc;
    // The destination is named in the first operand field of the COBR format, even though the flag
    // that marks a literal there in compares is set.
    EXPECT_EQ(m.run_words({cobr(c.opcode, g(3), 0, 0, true)}), 1);
    EXPECT_EQ(m.cpu.regs[g(3)], c.expected) << std::hex << c.opcode << " cc " << c.cc;
  }
}

// The handled sub-opcodes of each REG group; every other one is rejected with the group's message.
const std::vector<std::pair<uint32_t, std::set<uint32_t>>> handled_groups = {
    {0x58, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {0x59, {0, 1, 2, 3, 8, 10, 11, 12, 13, 14}},
    {0x5A, {0, 1, 2, 3, 4, 5, 6, 7, 12, 14}},
    {0x5B, {0, 2}},
    {0x5C, {12}}, {0x5D, {12}}, {0x5E, {12}}, {0x5F, {12}},
    {0x60, {0, 2}},
    {0x64, {0, 1, 4, 5}},
    {0x65, {5}},
    {0x66, {0, 13}},
    {0x67, {0, 1, 4, 5, 6, 7}},
    {0x68, {0, 1, 2, 3, 5, 8, 9, 10, 11, 12, 13, 14}},
    {0x69, {0, 2, 5, 8, 9, 10, 11, 12, 13, 14}},
    {0x6C, {0, 1, 2, 3, 9}},
    {0x6D, {9}},
    {0x6E, {1, 2}},
    {0x70, {1, 8, 11}},
    {0x74, {1, 8, 9, 11}},
    {0x78, {11, 12, 13, 15}},
    {0x79, {11, 12, 13, 15}},
};

TEST(i960_decoding, every_rejected_top_byte_and_sub_opcode_throws_its_message_and_charges_nothing) {
  std::set<uint32_t> handled_tops = {0x08, 0x09, 0x0A, 0x0B, 0x80, 0x82, 0x84, 0x85, 0x86, 0x88, 0x8A, 0x8C,
                                     0x90, 0x92, 0x98, 0x9A, 0xA0, 0xA2, 0xB0, 0xB2, 0xC0, 0xC2, 0xC8, 0xCA};
  for (uint32_t t = 0x10; t <= 0x27; ++t) handled_tops.insert(t);
  for (uint32_t t = 0x30; t <= 0x3E; ++t)
    if (t != 0x38) handled_tops.insert(t);
  // A REG top byte counts as handled even where its sub-opcode 0 is not. The word for 0x5C, for
  // example, is rejected as "5c.0", which differs from the message expected here for an unknown
  // top byte.
  for (const auto& group : handled_groups) handled_tops.insert(group.first);

  char expected[64];
  for (uint32_t top = 0; top < 256; ++top) {
    // Each opcode gets a new machine because the handled ones really execute and may change
    // registers, ip or memory.
    machine m;
    m.cpu.ac = 2;  // keeps the fault instructions quiet
    m.load({top << 24});
    // execute_op is called directly, without the fetch that would set pip, and the messages print
    // pip as the address of the instruction.
    m.cpu.pip = machine::code;
    const int32_t before = m.cpu.cycles_left;
    std::snprintf(expected, sizeof expected, "I960: 1000: Unhandled %02x\n", top);
    const std::string message = fatal_message([&] { m.cpu.execute_op(top << 24); });
    if (handled_tops.count(top)) {
      // A handled opcode may still throw for another reason, such as a fault or a bad operand. It
      // must not produce the unhandled message.
      EXPECT_NE(message, expected);
    } else {
      EXPECT_EQ(message, expected);
      EXPECT_EQ(m.cpu.cycles_left, before);
    }
  }

  for (const auto& [top, subs] : handled_groups) {
    for (uint32_t sub = 0; sub < 16; ++sub) {
      machine m;
      // The REG key is the top byte followed by four bits of sub-opcode, so 0x59 with sub-opcode 2
      // makes 0x592.
      const uint32_t word = reg(top << 4 | sub, g(0), g(0), g(0));
      m.load({word});
      m.cpu.pip = machine::code;
      std::snprintf(expected, sizeof expected, "I960: 1000: Unhandled %02x.%x\n", top, sub);
      const std::string message = fatal_message([&] { m.cpu.execute_op(word); });
      if (subs.count(sub)) {
        EXPECT_NE(message, expected);
      } else {
        EXPECT_EQ(message, expected);
        // The new machine starts with no cycles, so 0 means that nothing was charged before the
        // throw.
        EXPECT_EQ(m.cpu.cycles_left, 0);
      }
    }
  }
}

TEST(i960_decoding, the_word_zero_and_memb_mode_6_are_rejected_with_pip) {
  machine m;
  // Code away from the usual address shows that the message prints the address of the instruction,
  // in hex without padding.
  m.load({0}, 0x40);
  EXPECT_EQ(fatal_message([&] { m.step(); }), "I960: 40: Unhandled 00\n");
  EXPECT_EQ(fatal_message([&] { m.run_words(memb(0x8C, g(0), 6)); }), "I960: 1000: unhandled MEMB mode 6\n");
  // lit3 turns the destination into a literal, which cannot be written. The three messages differ
  // because a single result, a 64-bit product and the two words of a division are stored by
  // different routines.
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x590, 3, g(0), g(0), lit3)}); }),
            "I960: 1000: set_ri on literal?\n");
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x670, 3, g(0), g(0), lit3)}); }),
            "I960: 1000: set_ri64 on literal?\n");
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x671, 3, g(0), g(0), lit3)}); }),
            "I960: 1000: set_ri2 on literal?\n");
}

TEST(i960_decoding, mem_addresses_by_format_and_mode) {
  struct address_case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t address;
    uint32_t ip_after;
  };
  // g1 = 0x100 (abase), g2 = 3 (index).
  const address_case cases[] = {
      {"MEMA offset", {mema(0x8C, g(0), 0x123)}, 0x123, 0x1004},
      {"MEMA abase + offset", {mema(0x8C, g(0), 0x123, g(1))}, 0x223, 0x1004},
      {"MEMB 4 (abase)", memb(0x8C, g(0), 4, g(1)), 0x100, 0x1004},
      {"MEMB 5 ip-relative", memb(0x8C, g(0), 5, 0, 0, 0, 0x10), 0x1018, 0x1008},
      {"MEMB 7 abase + index << scale", memb(0x8C, g(0), 7, g(1), g(2), 2), 0x10C, 0x1004},
      {"MEMB 12 absolute", memb(0x8C, g(0), 12, 0, 0, 0, 0xFFFFFFF0), 0xFFFFFFF0, 0x1008},
      {"MEMB 13 displacement + abase", memb(0x8C, g(0), 13, g(1), 0, 0, 0xFFFFFFF0), 0xF0, 0x1008},
      {"MEMB 14 displacement + index << scale", memb(0x8C, g(0), 14, 0, g(2), 4, 0x20), 0x50, 0x1008},
      {"MEMB 15 all three", memb(0x8C, g(0), 15, g(1), g(2), 1, 0x20), 0x126, 0x1008},
  };
  for (const address_case& c : cases) {
    SCOPED_TRACE(c.name);
    machine m;
    m.cpu.regs[g(1)] = 0x100;
    m.cpu.regs[g(2)] = 3;
    EXPECT_EQ(m.run_words(c.words), 1);
    EXPECT_EQ(m.cpu.regs[g(0)], c.address);
    EXPECT_EQ(m.cpu.ip, c.ip_after);
  }
}

TEST(i960_decoding, bx_and_balx_jump_to_the_address_and_balx_links_past_the_displacement) {
  machine m;
  EXPECT_EQ(m.run_words(memb(0x84, 0, 12, 0, 0, 0, 0x2000)), 3);
  EXPECT_EQ(m.cpu.ip, 0x2000u);
  EXPECT_EQ(m.run_words(memb(0x85, g(5), 12, 0, 0, 0, 0x2000)), 5);
  // The link goes to the register named in the instruction, not to a fixed g14, and skips both
  // words of the instruction.
  EXPECT_EQ(m.cpu.regs[g(5)], 0x1008u);
  EXPECT_EQ(m.cpu.ip, 0x2000u);
}

// One REG instruction d = op(s1, s2) with s1 in g1, s2 in g2 and the destination g3 (0xDEADBEEF before).
struct alu_case {
  const char* name;
  uint32_t key;
  uint32_t s1, s2;
  uint32_t ac_in;
  uint32_t d;
  uint32_t ac_out;
  int32_t cost;
};

// Compares and bit tests list this value as their result, which proves that they leave the
// destination register alone.
constexpr uint32_t untouched = 0xDEADBEEF;

// Each row runs on a new machine, so no AC bit or register carries over from one row to the next.
// The trace names the failing row, since the line number would be the same for every one.
void run_alu_cases(const std::vector<alu_case>& cases) {
  for (const alu_case& c : cases) {
    SCOPED_TRACE(c.name);
    machine m;
    m.cpu.regs[g(1)] = c.s1;
    m.cpu.regs[g(2)] = c.s2;
    m.cpu.regs[g(3)] = untouched;
    m.cpu.ac = c.ac_in;
    EXPECT_EQ(m.run_words({reg(c.key, g(3), g(1), g(2))}), c.cost);
    EXPECT_EQ(m.cpu.regs[g(3)], c.d);
    EXPECT_EQ(m.cpu.ac, c.ac_out);
  }
}

TEST(i960_integer, logical_and_bit_instructions) {
  // s1 is the bit number or the operand that "not" in the second half of a name applies to: andnot
  // is s2 & ~s1, while notand is ~s2 & s1. Bit numbers count modulo 32, so notbit 33 flips bit 1
  // and turns 0xF into 0xD. alterbit copies AC bit 1 into the chosen bit: with AC 5 that bit is
  // clear, so bit 8 of 0x1FF is cleared although other condition bits are set. AC comes out
  // unchanged in every row.
  run_alu_cases({
      {"notbit", 0x580, 33, 0xF, 0, 0xD, 0, 2},
      {"and", 0x581, 0xFF00FF00, 0x0FF00FF0, 0, 0x0F000F00, 0, 1},
      {"andnot", 0x582, 0xFF00FF00, 0x0FF00FF0, 0, 0x00F000F0, 0, 1},
      {"setbit", 0x583, 31, 1, 0, 0x80000001, 0, 2},
      {"notand", 0x584, 0xFF00FF00, 0x0FF00FF0, 0, 0xF000F000, 0, 1},
      {"xor", 0x586, 0xFF00FF00, 0x0FF00FF0, 0, 0xF0F0F0F0, 0, 1},
      {"or", 0x587, 0xFF00FF00, 0x0FF00FF0, 0, 0xFFF0FFF0, 0, 1},
      {"nor", 0x588, 0xFF00FF00, 0x0FF00FF0, 0, 0x000F000F, 0, 1},
      {"xnor", 0x589, 0xFF00FF00, 0x0FF00FF0, 0, 0x0F0F0F0F, 0, 1},
      {"not", 0x58A, 0xFF00FF00, 0, 0, 0x00FF00FF, 0, 1},
      {"ornot", 0x58B, 0xFF00FF00, 0x0FF00FF0, 0, 0x0FFF0FFF, 0, 1},
      {"clrbit", 0x58C, 4, 0xFF, 0, 0xEF, 0, 2},
      {"notor", 0x58D, 0xFF00FF00, 0x0FF00FF0, 0, 0xFF0FFF0F, 0, 1},
      {"nand", 0x58E, 0xFF00FF00, 0x0FF00FF0, 0, 0xF0FFF0FF, 0, 2},
      {"alterbit with carry sets", 0x58F, 8, 0, 2, 0x100, 2, 2},
      {"alterbit without carry clears", 0x58F, 8, 0x1FF, 5, 0xFF, 5, 2},
  });
}

TEST(i960_integer, add_subtract_and_shifts_wrap_and_saturate_their_counts) {
  // s1 is the shift count and s2 the value. Counts of 32 and more need handling of their own,
  // because C++ leaves such shifts undefined: shro, shlo, shli and shrdi give 0, and shri fills
  // the word with the sign. The two signed right shifts differ on odd negatives: -5 by 1 is -3
  // with shri but -2 with shrdi, which rounds toward zero. Rotation takes its count modulo 32, so
  // 33 turns 0x80000001 by one place into 3.
  run_alu_cases({
      {"addo wraps", 0x590, 0xFFFFFFFF, 2, 0, 1, 0, 1},
      {"addi", 0x591, 5, 0xFFFFFFFE, 0, 3, 0, 1},
      {"subo is s2 - s1", 0x592, 3, 1, 0, 0xFFFFFFFE, 0, 1},
      {"subi", 0x593, 0xFFFFFFFF, 1, 0, 2, 0, 1},
      {"shro by 32", 0x598, 32, 0xFFFFFFFF, 0, 0, 0, 1},
      {"shro by 4", 0x598, 4, 0x80000000, 0, 0x08000000, 0, 1},
      {"shrdi of -5 by 1 rounds toward zero", 0x59A, 1, 0xFFFFFFFB, 0, 0xFFFFFFFE, 0, 1},
      {"shrdi of -4 by 1 exact", 0x59A, 1, 0xFFFFFFFC, 0, 0xFFFFFFFE, 0, 1},
      {"shrdi of 5 by 1", 0x59A, 1, 5, 0, 2, 0, 1},
      {"shrdi by 40", 0x59A, 40, 0xFFFFFFFB, 0, 0, 0, 1},
      {"shri of -5 by 1", 0x59B, 1, 0xFFFFFFFB, 0, 0xFFFFFFFD, 0, 1},
      {"shri of 0x80000000 by 40", 0x59B, 40, 0x80000000, 0, 0xFFFFFFFF, 0, 1},
      {"shri of a positive value by 40", 0x59B, 40, 0x7FFFFFFF, 0, 0, 0, 1},
      {"shlo by 32", 0x59C, 32, 1, 0, 0, 0, 1},
      {"shlo by 31", 0x59C, 31, 3, 0, 0x80000000, 0, 1},
      {"shli by 32", 0x59E, 32, 1, 0, 0, 0, 1},
      {"rotate of 0x80000001 by 33", 0x59D, 33, 0x80000001, 0, 3, 0, 1},
      {"rotate by 0", 0x59D, 0, 0x80000001, 0, 0x80000001, 0, 1},
  });
}

TEST(i960_integer, compares_set_only_the_condition_code) {
  // The conditional compares look at the old code first: if the less bit (4) is set they change
  // nothing, otherwise they write 2 for s1 <= s2 and 1 for s1 > s2. The forms with inc and dec
  // compare the original s2 and then store s2 plus or minus 1, so cmpdeco of 0xFFFFFFFF and 1
  // gives code 1 and result 0. scanbyte needs one equal byte in the same position, here 0x22.
  // chkbit takes its number modulo 32, so 36 tests bit 4.
  run_alu_cases({
      {"cmpo less", 0x5A0, 1, 0xFFFFFFFF, 0xC0000007, untouched, 0xC0000004, 1},
      {"cmpi greater", 0x5A1, 1, 0xFFFFFFFF, 0xC0000007, untouched, 0xC0000001, 1},
      {"cmpi equal", 0x5A1, 9, 9, 0, untouched, 2, 1},
      {"concmpo after less changes nothing", 0x5A2, 1, 0, 4, untouched, 4, 1},
      {"concmpo s1 <= s2", 0x5A2, 1, 2, 1, untouched, 2, 1},
      {"concmpi s1 > s2", 0x5A3, 1, 0xFFFFFFFF, 0, untouched, 1, 1},
      {"cmpinco", 0x5A4, 5, 5, 0, 6, 2, 2},
      {"cmpinci", 0x5A5, 0xFFFFFFFF, 1, 0, 2, 4, 2},
      {"cmpdeco", 0x5A6, 0xFFFFFFFF, 1, 0, 0, 1, 2},
      {"cmpdeci", 0x5A7, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 4, 2},
      {"scanbyte with bits 8-15 agreeing", 0x5AC, 0x11223344, 0x55226677, 7, untouched, 2, 2},
      {"scanbyte with no byte agreeing", 0x5AC, 0x11223344, 0x55667788, 7, untouched, 0, 2},
      {"chkbit set", 0x5AE, 36, 0x10, 0, untouched, 2, 2},
      {"chkbit clear", 0x5AE, 3, 0x10, 7, untouched, 0, 2},
  });
}

TEST(i960_integer, addc_and_subc_carry_through_ac_bit_1) {
  // AC bit 1 is the carry in and out, and bit 0 reports signed overflow. Bit 2 is kept, which is
  // why an AC of 4 comes out as 6 in the first row. For subc a carry of 1 means no borrow: the
  // result is s2 - s1 - 1 + C, so 1 - 1 gives 0 with C set and 0xFFFFFFFF with C clear.
  run_alu_cases({
      {"addc 0xFFFFFFFF + 1, C 0", 0x5B0, 0xFFFFFFFF, 1, 4, 0, 6, 2},
      {"addc 0 + 0, C 1", 0x5B0, 0, 0, 2, 1, 0, 2},
      {"addc signed overflow", 0x5B0, 0x7FFFFFFF, 1, 0, 0x80000000, 1, 2},
      {"subc 1 from 1, C 1", 0x5B2, 1, 1, 2, 0, 2, 2},
      {"subc 1 from 1, C 0", 0x5B2, 1, 1, 0, 0xFFFFFFFF, 0, 2},
      {"subc signed overflow", 0x5B2, 1, 0x80000000, 2, 0x7FFFFFFF, 3, 2},
  });

  // The carry of one addc feeds the next.
  machine m;
  m.cpu.regs[g(1)] = 0xFFFFFFFF;
  m.cpu.regs[g(2)] = 1;
  // Both operands of the second addc are the literal 0, so its result of 1 can come from nothing
  // but the carry of the first.
  m.load({reg(0x5B0, g(3), g(1), g(2)), reg(0x5B0, g(4), 0, 0, lit1 | lit2)});
  // A budget of 4 covers the two instructions at 2 cycles each, so both run in one call.
  EXPECT_EQ(m.cpu.run(4), 4);
  EXPECT_EQ(m.cpu.regs[g(3)], 0u);
  EXPECT_EQ(m.cpu.regs[g(4)], 1u);
  EXPECT_EQ(m.cpu.ac & 2, 0u);
}

TEST(i960_integer, multiply_and_divide_never_trap) {
  // s1 is the divisor. remi takes the sign of the dividend (-7 by 2 leaves -1) and modi that of
  // the divisor (1), with 7 by -2 giving -1 and an exact 6 by -2 staying 0. The most negative
  // value divided by -1 has no 32-bit quotient, and dividing by 0 has none at all. C++ leaves both
  // undefined and many hosts trap, so the results are fixed here: 0x80000000 with remainder 0 in
  // the first case, and 0 in the second.
  run_alu_cases({
      {"mulo low word", 0x701, 0x10000, 0x10001, 0, 0x10000, 0, 18},
      {"remo", 0x708, 7, 30, 0, 2, 0, 37},
      {"remo by 0", 0x708, 0, 30, 0, 0, 0, 37},
      {"divo", 0x70B, 7, 30, 0, 4, 0, 37},
      {"divo by 0", 0x70B, 0, 30, 0, 0, 0, 37},
      {"muli", 0x741, 0xFFFFFFFF, 5, 0, 0xFFFFFFFB, 0, 18},
      {"remi of -7 by 2", 0x748, 2, 0xFFFFFFF9, 0, 0xFFFFFFFF, 0, 37},
      {"modi of -7 by 2", 0x749, 2, 0xFFFFFFF9, 0, 1, 0, 37},
      {"modi of 7 by -2", 0x749, 0xFFFFFFFE, 7, 0, 0xFFFFFFFF, 0, 37},
      {"modi of 6 by -2", 0x749, 0xFFFFFFFE, 6, 0, 0, 0, 37},
      {"divi truncates", 0x74B, 2, 0xFFFFFFF9, 0, 0xFFFFFFFD, 0, 37},
      {"divi of the most negative by -1", 0x74B, 0xFFFFFFFF, 0x80000000, 0, 0x80000000, 0, 37},
      {"remi of the most negative by -1", 0x748, 0xFFFFFFFF, 0x80000000, 0, 0, 0, 37},
      {"modi of the most negative by -1", 0x749, 0xFFFFFFFF, 0x80000000, 0, 0, 0, 37},
      {"divi by 0", 0x74B, 0, 0x80000000, 0, 0, 0, 37},
      {"remi by 0", 0x748, 0, 5, 0, 0, 0, 37},
      {"modi by 0", 0x749, 0, 5, 0, 0, 0, 37},
  });
}

TEST(i960_integer, emul_and_ediv_use_register_pairs) {
  machine m;
  m.cpu.regs[g(1)] = 0xFFFFFFFF;
  m.cpu.regs[g(2)] = 0xFFFFFFFF;
  // The square of 2^32 - 1 is 0xFFFFFFFE00000001, which fills both words, the low one in the first
  // register.
  EXPECT_EQ(m.run_words({reg(0x670, g(4), g(1), g(2))}), 37);
  EXPECT_EQ(m.cpu.regs[g(4)], 1u);
  EXPECT_EQ(m.cpu.regs[g(5)], 0xFFFFFFFEu);

  // 0x00000001:00000000 / 2
  m.cpu.regs[g(1)] = 2;
  // The dividend is the pair g2:g3 with the low word first, so this is 2^32. ediv stores the
  // remainder in the first destination register and the quotient in the second: 0 and 0x80000000.
  m.cpu.regs[g(2)] = 0;
  m.cpu.regs[g(3)] = 1;
  EXPECT_EQ(m.run_words({reg(0x671, g(6), g(1), g(2))}), 37);
  EXPECT_EQ(m.cpu.regs[g(6)], 0u);
  EXPECT_EQ(m.cpu.regs[g(7)], 0x80000000u);

  // By 0: both words 0. A pair at g15 drops its high word; a src2 at g15 reads 0 above it.
  m.cpu.regs[g(1)] = 0;
  EXPECT_EQ(m.run_words({reg(0x671, g(6), g(1), g(2))}), 37);
  EXPECT_EQ(m.cpu.regs[g(6)], 0u);
  EXPECT_EQ(m.cpu.regs[g(7)], 0u);
  m.cpu.regs[g(1)] = 3;
  // The dividend's high word would come after g15, where there is no register. Read as 0 it leaves
  // a dividend of 10, and 10 / 3 gives remainder 1 and quotient 3.
  m.cpu.regs[fp] = 10;
  EXPECT_EQ(m.run_words({reg(0x671, g(8), g(1), fp)}), 37);
  EXPECT_EQ(m.cpu.regs[g(8)], 1u);
  EXPECT_EQ(m.cpu.regs[g(9)], 3u);
  // The destination starts at the last register, so the remainder is stored and the quotient
  // 0x55555555 is dropped. g2:g3 still holds 2^32 from above.
  EXPECT_EQ(m.run_words({reg(0x671, fp, g(1), g(2))}), 37);  // remainder 1 of 0x1:00000000 / 3
  EXPECT_EQ(m.cpu.regs[fp], 1u);
}

TEST(i960_integer, moves_of_groups_round_the_destination_and_fill_literals) {
  machine m;
  // A literal fills each register of the group, so both get 5. The second is not zero-extended to
  // 0.
  EXPECT_EQ(m.run_words({reg(0x5DC, g(4), 5, 0, lit1)}), 2);  // movl 5, g4
  EXPECT_EQ(m.cpu.regs[g(4)], 5u);
  EXPECT_EQ(m.cpu.regs[g(5)], 5u);

  for (uint32_t i = 0; i < 4; ++i) m.cpu.regs[r(4) + i] = 10 + i;
  // The destination g9 is rounded down to a multiple of four, g8, which keeps the group of four
  // aligned.
  EXPECT_EQ(m.run_words({reg(0x5FC, g(9), r(4), 0)}), 4);  // movq r4, g8 (rounded)
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.cpu.regs[g(8) + i], 10 + i);

  // The source is not rounded: the triple starts at r5 itself, so r8 receives 11. lit3 would make
  // the destination a literal in other instructions and has no effect on this one.
  EXPECT_EQ(m.run_words({reg(0x5EC, r(8), r(5), 0, lit3)}), 3);  // movt ignores bit 13
  EXPECT_EQ(m.cpu.regs[r(8)], 11u);
  EXPECT_EQ(m.cpu.regs[r(10)], 13u);

  // A source group starting at g14 reads 0 past g15.
  m.cpu.regs[g(14)] = 1;
  m.cpu.regs[fp] = 2;
  // g14 and g15 are the last two registers, so the third and fourth words read 0 instead of
  // wrapping round to the local registers.
  EXPECT_EQ(m.run_words({reg(0x5FC, r(12), g(14), 0)}), 4);
  EXPECT_EQ(m.cpu.regs[r(12)], 1u);
  EXPECT_EQ(m.cpu.regs[r(13)], 2u);
  EXPECT_EQ(m.cpu.regs[r(14)], 0u);
  EXPECT_EQ(m.cpu.regs[r(15)], 0u);

  EXPECT_EQ(m.run_words({reg(0x5CC, g(0), 17, 0, lit1)}), 2);  // mov
  EXPECT_EQ(m.cpu.regs[g(0)], 17u);
}

TEST(i960_integer, bit_scans_dmovt_and_modac) {
  // Both scans give 0xFFFFFFFF and code 0 when no bit matches, and otherwise the bit number with
  // code 2. dmovt copies the whole word but tests its low byte: 0x39 is the digit 9 and gives code
  // 0, while 0x141 ends in 0x41, a letter, and gives code 2. In modac s1 is the mask and s2 the
  // new bits. The destination receives AC as it was before the change.
  run_alu_cases({
      {"scanbit finds the highest set bit", 0x641, 0x00010000, 0, 0, 16, 2, 10},
      {"scanbit of 0", 0x641, 0, 0, 7, 0xFFFFFFFF, 0, 10},
      {"spanbit finds the highest clear bit", 0x640, 0xFFFF7FFF, 0, 0, 15, 2, 10},
      {"spanbit of all ones", 0x640, 0xFFFFFFFF, 0, 7, 0xFFFFFFFF, 0, 10},
      {"dmovt of a digit keeps the rounding bits", 0x644, 0x39, 0, 0xC0000007, 0x39, 0xC0000000, 7},
      {"dmovt of a letter", 0x644, 0x141, 0, 0, 0x141, 2, 7},
      {"modac: old AC out, masked bits in", 0x645, 0xC0000007, 0x40000002, 0x80000005, 0x80000005, 0x40000002,
       10},
  });
  machine m;
  // A literal is at most five bits wide, so its upper bits are all clear and the highest clear bit
  // is 31.
  EXPECT_EQ(m.run_words({reg(0x640, g(3), 5, 0, lit1)}), 10);  // a literal has bit 31 clear
  EXPECT_EQ(m.cpu.regs[g(3)], 31u);
  EXPECT_EQ(m.cpu.ac & 7, 2u);
}

TEST(i960_integer, a_compare_and_modify_changes_the_condition_code_before_its_literal_destination_throws) {
  machine m;
  m.cpu.regs[g(1)] = 1;
  m.cpu.regs[g(2)] = 2;
  // The compare comes first and the write of s2 + 1 second, so the throw leaves the new code
  // behind: 1 is less than 2, hence 4.
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x5A4, 0, g(1), g(2), lit3)}); }),
            "I960: 1000: set_ri on literal?\n");
  EXPECT_EQ(m.cpu.ac & 7, 4u);
}

TEST(i960_integer, synmov_copies_a_word_or_loads_icr) {
  machine m;
  m.memory.put_word(0x800, 0x00605040);
  // Both operands are addresses: g0 holds the destination and g1 the source, and the word moves
  // from memory to memory.
  m.cpu.regs[g(0)] = 0x900;
  m.cpu.regs[g(1)] = 0x800;
  EXPECT_EQ(m.run_words({reg(0x600, 0, g(0), g(1))}), 6);
  EXPECT_EQ(m.memory.word(0x900), 0x00605040u);
  EXPECT_EQ(m.cpu.ac & 7, 2u);

  // The same instruction aimed at this address loads the core's own register. The empty write log
  // shows that nothing reached the board, and the log is cleared first so that the earlier copy
  // does not count.
  m.cpu.regs[g(0)] = i960_cpu_device::icr_address;
  m.memory.log.clear();
  EXPECT_EQ(m.run_words({reg(0x600, 0, g(0), g(1))}), 6);
  EXPECT_EQ(m.cpu.icr, 0x00605040u);
  EXPECT_TRUE(m.memory.calls(hook_kind::write32).empty());

  m.memory.put_words(0x800, {1, 2, 3, 4});
  // At an ordinary address the four-word form is a plain copy, so being read as an IAC message
  // depends on the destination alone.
  m.cpu.regs[g(0)] = 0xA00;
  EXPECT_EQ(m.run_words({reg(0x602, 0, g(0), g(1))}), 12);  // synmovq
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.memory.word(0xA00 + 4 * i), i + 1);
}

}  // namespace
}  // namespace i960_test
