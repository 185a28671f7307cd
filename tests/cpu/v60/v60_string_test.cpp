// Character strings of groups 58 and 5A: the element order of moves and fills (the data accesses in the
// bus log), the R27/R28 end values, and the compare and search flags both ways. String 1 is [R1] at
// 0x2000, string 2 is [R2] at 0x3000, R26 holds the fill or stop element.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

constexpr uint32_t s1 = 0x2000, s2 = 0x3000;

std::vector<uint8_t> string_op(uint8_t group, uint8_t sub, int length1, int length2) {
  return grouped(group, sub, reg_indirect(1), reg_indirect(2),
                 {reg_indirect(1).bytes, {count(length1)}, reg_indirect(2).bytes, {count(length2)}});
}

std::vector<uint8_t> search_op(uint8_t group, uint8_t sub, int length, int element) {
  return grouped(group, sub, reg_indirect(1), quick(0),
                 {reg_indirect(1).bytes, {count(length)}, immediate(element, group == 0x58 ? 1 : 2).bytes});
}

struct string_rig : v60_rig {
  string_rig() {
    cpu.registers[1] = s1;
    cpu.registers[2] = s2;
    for (uint32_t i = 0; i < 16; ++i) {
      bus.memory[s1 + i] = static_cast<uint8_t>(0x10 + i);
      bus.memory[s2 + i] = static_cast<uint8_t>(0x80 + i);
    }
  }
  uint32_t run(const std::vector<uint8_t>& bytes) {
    code(bytes);
    const uint32_t length = step();
    EXPECT_EQ(length, bytes.size());
    return length;
  }
  // The data accesses, without the instruction's own bytes.
  std::string data() const { return to_string(bus.outside(0x1000, 0x100)); }
};

std::string accesses(std::initializer_list<bus_access> list) { return to_string(std::vector<bus_access>(list)); }

TEST(v60_string, moves_upward_copy_then_fill) {
  string_rig rig;
  rig.cpu.registers[26] = 0xEE;
  rig.run(string_op(0x58, 0x08, 3, 5));  // movcu.b
  EXPECT_EQ(rig.data(), accesses({{s1, 'r', 0x10}, {s2, 'w', 0x10}, {s1 + 1, 'r', 0x11}, {s2 + 1, 'w', 0x11},
                                  {s1 + 2, 'r', 0x12}, {s2 + 2, 'w', 0x12}}));
  EXPECT_EQ(rig.cpu.registers[28], s1 + 3);
  EXPECT_EQ(rig.cpu.registers[27], s2 + 3);

  string_rig fill;
  fill.cpu.registers[26] = 0x123456EE;
  fill.run(string_op(0x58, 0x0A, 3, 5));  // movcfu.b
  EXPECT_EQ(fill.bus.get(s2, 4), 0xEE121110u);
  EXPECT_EQ(fill.bus.get(s2 + 4, 2), 0x85EEu);
  EXPECT_EQ(fill.cpu.registers[28], s1 + 3);
  EXPECT_EQ(fill.cpu.registers[27], s2 + 5);

  string_rig longer_source;
  longer_source.run(string_op(0x5A, 0x0A, 3, 2));  // movcfu.h, nothing to fill
  EXPECT_EQ(longer_source.bus.get(s2, 4), 0x13121110u);
  EXPECT_EQ(longer_source.bus.get(s2 + 4, 2), 0x8584u);
  EXPECT_EQ(longer_source.cpu.registers[27], s2 + 4);
  EXPECT_EQ(longer_source.cpu.registers[28], s1 + 4);
}

TEST(v60_string, moves_downward_copy_highest_first_then_fill_downward) {
  string_rig rig;
  rig.run(string_op(0x58, 0x09, 4, 4));  // movcd.b
  EXPECT_EQ(rig.data(), accesses({{s1 + 3, 'r', 0x13}, {s2 + 3, 'w', 0x13}, {s1 + 2, 'r', 0x12}, {s2 + 2, 'w', 0x12},
                                  {s1 + 1, 'r', 0x11}, {s2 + 1, 'w', 0x11}, {s1, 'r', 0x10}, {s2, 'w', 0x10}}));
  EXPECT_EQ(rig.cpu.registers[28], s1 - 1);
  EXPECT_EQ(rig.cpu.registers[27], s2 - 1);

  string_rig half;
  half.cpu.registers[26] = 0xBEEF;
  half.run(string_op(0x5A, 0x0B, 2, 5));  // movcfd.h
  EXPECT_EQ(half.data(),
            accesses({{s1 + 2, 'r', 0x12}, {s1 + 3, 'r', 0x13}, {s2 + 2, 'w', 0x12}, {s2 + 3, 'w', 0x13},
                      {s1, 'r', 0x10}, {s1 + 1, 'r', 0x11}, {s2, 'w', 0x10}, {s2 + 1, 'w', 0x11},
                      {s2 + 4, 'w', 0xEF}, {s2 + 5, 'w', 0xBE}, {s2 + 2, 'w', 0xEF}, {s2 + 3, 'w', 0xBE},
                      {s2, 'w', 0xEF}, {s2 + 1, 'w', 0xBE}}));
  EXPECT_EQ(half.cpu.registers[27], s2 - 2);
  EXPECT_EQ(half.cpu.registers[28], s1 + (2u - 1 - 2) * 2);

  string_rig bytes;
  bytes.cpu.registers[26] = 0xEE;
  bytes.run(string_op(0x58, 0x0B, 2, 5));  // movcfd.b fills op2 + 4 down to op2 + 2
  const auto log = bytes.bus.outside(0x1000, 0x100);
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(accesses({log[4], log[5], log[6]}), accesses({{s2 + 4, 'w', 0xEE}, {s2 + 3, 'w', 0xEE}, {s2 + 2, 'w', 0xEE}}));
  EXPECT_EQ(bytes.cpu.registers[27], s2 - 1);
}

// Overlapping strings copy element by element in the stated order.
TEST(v60_string, overlapping_upward_move_repeats_the_first_element) {
  string_rig rig;
  rig.cpu.registers[2] = s1 + 1;
  rig.run(string_op(0x58, 0x08, 4, 4));
  EXPECT_EQ(rig.bus.get(s1, 4), 0x10101010u);
  EXPECT_EQ(rig.bus.get(s1 + 4, 1), 0x10u);
}

TEST(v60_string, move_until_stop_copies_the_stop_element) {
  string_rig rig;
  rig.cpu.registers[26] = 0xFF12;
  rig.run(string_op(0x58, 0x0C, 8, 8));  // movcs.b: 10 11 12 copied
  EXPECT_EQ(rig.bus.get(s2, 4), 0x83121110u);
  EXPECT_EQ(rig.cpu.registers[28], s1 + 2);
  EXPECT_EQ(rig.cpu.registers[27], s2 + 2);

  string_rig half;
  half.cpu.registers[26] = 0x9999;
  half.run(string_op(0x5A, 0x0C, 2, 3));  // movcs.h without a stop: the shorter length
  EXPECT_EQ(half.bus.get(s2, 4), 0x13121110u);
  EXPECT_EQ(half.cpu.registers[28], s1 + 4);
  EXPECT_EQ(half.cpu.registers[27], s2 + 4);
}

struct compare_case {
  const char* name;
  uint8_t group, sub;
  int length1, length2;
  std::vector<std::pair<uint32_t, uint8_t>> string2;  // bytes of string 2 changed from a copy of string 1
  uint32_t r26;
  uint8_t flags_before, flags_after;
  uint32_t r28, r27;
};

TEST(v60_string, compares_set_s_z_and_cy_by_the_first_difference_and_the_lengths) {
  const compare_case cases[] = {
      {"cmpc.b equal, second longer", 0x58, 0x00, 4, 6, {}, 0, S | Z | V | C, V | C, 8, 10},
      {"cmpc.b equal, same lengths", 0x58, 0x00, 4, 4, {}, 0, S, Z, 8, 8},
      {"cmpc.b equal, first longer", 0x58, 0x00, 5, 3, {}, 0, Z, S, 8, 6},
      {"cmpc.b second smaller at 1", 0x58, 0x00, 4, 4, {{s2 + 1, 0x01}}, 0, Z, S, 5, 5},
      {"cmpc.b second larger at 2", 0x58, 0x00, 4, 4, {{s2 + 2, 0xF0}}, 0, Z | S, 0, 6, 6},
      {"cmpc.h second larger at element 1", 0x5A, 0x00, 3, 3, {{s2 + 3, 0x14}}, 0, Z | S, 0, 5, 5},
      {"cmpcs.b meets the stop byte", 0x58, 0x02, 4, 4, {}, 0x12, Z | C, 0, 6, 6},
      {"cmpcs.b without the stop byte", 0x58, 0x02, 4, 4, {}, 0x77, 0, Z | C, 8, 8},
      {"cmpcs.h stop halfword", 0x5A, 0x02, 4, 4, {}, 0x1312, C, 0, 6, 6},
  };
  for (const compare_case& c : cases) {
    SCOPED_TRACE(c.name);
    string_rig rig;
    for (uint32_t i = 0; i < 16; ++i) rig.bus.memory[s2 + i] = rig.bus.memory[s1 + i];
    for (const auto& [a, v] : c.string2) rig.bus.memory[a] = v;
    rig.cpu.registers[26] = c.r26;
    set_flags(rig.cpu, c.flags_before);
    rig.run(string_op(c.group, c.sub, c.length1, c.length2));
    EXPECT_EQ(flag_text(flags_of(rig.cpu)), flag_text(c.flags_after));
    EXPECT_EQ(rig.cpu.registers[28], c.r28);
    EXPECT_EQ(rig.cpu.registers[27], c.r27);
  }
}

TEST(v60_string, compare_with_fill_pads_the_shorter_string_in_memory) {
  string_rig rig;
  rig.cpu.registers[26] = 0xEE;
  rig.run(string_op(0x58, 0x01, 2, 4));
  const auto log = rig.bus.outside(0x1000, 0x100);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(accesses({log[0], log[1]}), accesses({{s1 + 2, 'w', 0xEE}, {s1 + 3, 'w', 0xEE}}));
  EXPECT_EQ(log.size(), 2u + 2);  // then only the first elements, which differ
  EXPECT_EQ(rig.cpu.registers[28], 2u);

  string_rig other;
  other.cpu.registers[26] = 0xABCD;
  other.run(string_op(0x5A, 0x01, 3, 1));
  EXPECT_EQ(other.bus.get(s2 + 2, 4), 0xABCDABCDu);
}

struct search_case {
  const char* name;
  uint8_t group, sub;
  int length, element;
  uint8_t flags_before, flags_after;
  uint32_t r27, r28;
  std::vector<uint32_t> reads;  // data addresses read, in order
};

TEST(v60_string, searches_and_skips_stop_where_stated) {
  const search_case cases[] = {
      {"schcu.b misses in 8", 0x58, 0x18, 8, 0x77, 0, Z, 8, s1 + 8, {s1, s1 + 1, s1 + 2, s1 + 3, s1 + 4, s1 + 5, s1 + 6, s1 + 7}},
      {"schcu.b finds at 2", 0x58, 0x18, 8, 0x12, Z, 0, 2, s1 + 2, {s1, s1 + 1, s1 + 2}},
      {"skpcu.b stops at the first other", 0x58, 0x1A, 8, 0x10, Z, 0, 1, s1 + 1, {s1, s1 + 1}},
      {"schcu.h finds element 1", 0x5A, 0x18, 4, 0x1312, 0, 0, 1, s1 + 2, {s1, s1 + 1, s1 + 2, s1 + 3}},
      {"schcd.b misses", 0x58, 0x19, 3, 0x77, Z, 0, 0xFFFFFFFF, s1 - 1, {s1 + 3, s1 + 2, s1 + 1, s1}},
      {"schcd.b finds at op1 + 3", 0x58, 0x19, 3, 0x13, 0, Z, 3, s1 + 3, {s1 + 3}},
      {"schcd.b finds at op1 + 1", 0x58, 0x19, 3, 0x11, Z, 0, 1, s1 + 1, {s1 + 3, s1 + 2, s1 + 1}},
      {"skpcd.b skips one", 0x58, 0x1B, 3, 0x13, Z, 0, 2, s1 + 2, {s1 + 3, s1 + 2}},
      {"schcd.h misses", 0x5A, 0x19, 3, 0x7777, Z, 0, 0xFFFFFFFF, s1 - 2,
       {s1 + 4, s1 + 5, s1 + 2, s1 + 3, s1, s1 + 1}},
      {"schcd.h of length 0 reads nothing", 0x5A, 0x19, 0, 0x1110, Z, 0, 0xFFFFFFFF, s1 - 2, {}},
      {"schcu.b of length 0", 0x58, 0x18, 0, 0x10, 0, Z, 0, s1, {}},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.name);
    string_rig rig;
    set_flags(rig.cpu, c.flags_before);
    rig.run(search_op(c.group, c.sub, c.length, c.element));
    EXPECT_EQ(flag_text(flags_of(rig.cpu)), flag_text(c.flags_after));
    EXPECT_EQ(rig.cpu.registers[27], c.r27);
    EXPECT_EQ(rig.cpu.registers[28], c.r28);
    std::vector<uint32_t> reads;
    for (const bus_access& a : rig.bus.outside(0x1000, 0x100)) reads.push_back(a.address);
    EXPECT_EQ(reads, c.reads);
  }
}

// A count of 0x80000000 or more in the byte form of the downward search reads nothing.
TEST(v60_string, downward_byte_search_with_bit_31_reads_nothing) {
  string_rig rig;
  rig.cpu.registers[5] = 0x80000000;
  rig.run(grouped(0x58, 0x19, reg_indirect(1), quick(0), {reg_indirect(1).bytes, {count_in(5)}, quick(1).bytes}));
  EXPECT_TRUE(rig.bus.outside(0x1000, 0x100).empty());
  EXPECT_EQ(rig.cpu.registers[27], 0x80000000u);
  EXPECT_EQ(rig.cpu.registers[28], s1 + 0x80000000);
  EXPECT_EQ(rig.cpu.flag_z, 1);
}

TEST(v60_string, unlisted_sub_opcodes_keep_the_group_message) {
  for (auto [opcode, message] : {std::pair{0x58, "Unhandled 58 opcode at PC: /001000\n"},
                                 std::pair{0x5A, "Unhandled 5A opcode at PC: /001000\n"}}) {
    v60_rig rig;
    rig.code({static_cast<uint8_t>(opcode), 0x03});
    EXPECT_EQ(fatal_text(rig), message);
  }
}

}  // namespace
