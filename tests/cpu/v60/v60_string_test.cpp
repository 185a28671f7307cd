// Character strings of groups 58 and 5A: the element order of moves and fills (the data accesses in the
// bus log), the R27/R28 end values, and the compare and search flags both ways. String 1 is [R1] at
// 0x2000, string 2 is [R2] at 0x3000, R26 holds the fill or stop element.
#include <gtest/gtest.h>

#include <functional>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// Runs string instructions one at a time on a fresh CPU whose bus records each access, then checks
// the accesses, the memory left behind, R27/R28 and the flags. Short strings at these two
// addresses finish in a single step. Strings longer than one turn live in a second namespace at
// higher addresses and need several run calls. Both addresses here lie clear of the code at
// 0x1000, because the 0x100 bytes from there are filtered out of the log before it is compared.
constexpr uint32_t s1 = 0x2000, s2 = 0x3000;

// Lengths count elements, not bytes: a length of 2 under group 5A moves two halfwords, 4 bytes.
std::vector<uint8_t> string_op(uint8_t group, uint8_t sub, int length1, int length2) {
  return grouped(group, sub, reg_indirect(1), reg_indirect(2),
                 {reg_indirect(1).bytes, {count(length1)}, reg_indirect(2).bytes, {count(length2)}});
}

// The element is an immediate sized by the group, one byte for 58 and two otherwise, so 0x1312 is
// the byte 0x12 followed by 0x13 in memory order. quick(0) only fills the second operand's place
// in the call; the bytes supplied for that operand are the immediate's.
std::vector<uint8_t> search_op(uint8_t group, uint8_t sub, int length, int element) {
  return grouped(group, sub, reg_indirect(1), quick(0),
                 {reg_indirect(1).bytes, {count(length)}, immediate(element, group == 0x58 ? 1 : 2).bytes});
}

// The two strings hold disjoint values, 0x10-0x1F and 0x80-0x8F, so a byte found in string 2 tells
// its origin: 0x12 was copied from offset 2 of string 1, while 0x85 was never written. Only 16
// bytes of each string are set up.
struct string_rig : v60_rig {
  string_rig() {
    cpu.registers[1] = s1;
    cpu.registers[2] = s2;
    for (uint32_t i = 0; i < 16; ++i) {
      bus.memory[s1 + i] = static_cast<uint8_t>(0x10 + i);
      bus.memory[s2 + i] = static_cast<uint8_t>(0x80 + i);
    }
  }
  // The length reported by step() must equal the encoded size, so an operand decoded with the
  // wrong width fails here even if the data came out right.
  uint32_t run(const std::vector<uint8_t>& bytes) {
    code(bytes);
    const uint32_t length = step();
    EXPECT_EQ(length, bytes.size());
    return length;
  }
  // The data accesses, without the instruction's own bytes.
  std::string data() const { return to_string(bus.outside(0x1000, 0x100)); }
};

// Formats the expected list with the same to_string as data(), so a comparison covers address,
// direction, value and order at once.
std::string accesses(std::initializer_list<bus_access> list) { return to_string(std::vector<bus_access>(list)); }

TEST(v60_string, moves_upward_copy_then_fill) {
  string_rig rig;
  // This move has no fill, so R26 must leave no trace although string 2 is two elements longer.
  rig.cpu.registers[26] = 0xEE;
  rig.run(string_op(0x58, 0x08, 3, 5));  // movcu.b
  EXPECT_EQ(rig.data(), accesses({{s1, 'r', 0x10}, {s2, 'w', 0x10}, {s1 + 1, 'r', 0x11}, {s2 + 1, 'w', 0x11},
                                  {s1 + 2, 'r', 0x12}, {s2 + 2, 'w', 0x12}}));
  // Upward moves end one past the last element handled on each side, here three bytes on.
  EXPECT_EQ(rig.cpu.registers[28], s1 + 3);
  EXPECT_EQ(rig.cpu.registers[27], s2 + 3);

  string_rig fill;
  // Only the low byte, 0xEE, may be used by the byte form; the upper bits are there to show up if
  // they leak.
  fill.cpu.registers[26] = 0x123456EE;
  fill.run(string_op(0x58, 0x0A, 3, 5));  // movcfu.b
  // Bytes 10 11 12 EE read as a little-endian word. The second fill byte is at offset 4, and 0x85
  // at offset 5 proves the fill ended at length 5. R28 stays where the copying ended, while R27
  // also counts the fill.
  EXPECT_EQ(fill.bus.get(s2, 4), 0xEE121110u);
  EXPECT_EQ(fill.bus.get(s2 + 4, 2), 0x85EEu);
  EXPECT_EQ(fill.cpu.registers[28], s1 + 3);
  EXPECT_EQ(fill.cpu.registers[27], s2 + 5);

  string_rig longer_source;
  // The shorter length, 2 halfwords, limits the copy, so bytes 4 and 5 of string 2 keep 0x84 and
  // 0x85.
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
  // Downward moves end one element below the start of each string.
  EXPECT_EQ(rig.cpu.registers[28], s1 - 1);
  EXPECT_EQ(rig.cpu.registers[27], s2 - 1);

  string_rig half;
  half.cpu.registers[26] = 0xBEEF;
  half.run(string_op(0x5A, 0x0B, 2, 5));  // movcfd.h
  // Elements 1 and 0 are copied first. The 5 - 2 = 3 fills then go to elements 2, 1 and 0, so in
  // the halfword form they cover the two copied elements; the byte form further down fills
  // elements 4 to 2 instead. Each halfword appears as two byte accesses, low byte first.
  EXPECT_EQ(half.data(),
            accesses({{s1 + 2, 'r', 0x12}, {s1 + 3, 'r', 0x13}, {s2 + 2, 'w', 0x12}, {s2 + 3, 'w', 0x13},
                      {s1, 'r', 0x10}, {s1 + 1, 'r', 0x11}, {s2, 'w', 0x10}, {s2 + 1, 'w', 0x11},
                      {s2 + 4, 'w', 0xEF}, {s2 + 5, 'w', 0xBE}, {s2 + 2, 'w', 0xEF}, {s2 + 3, 'w', 0xBE},
                      {s2, 'w', 0xEF}, {s2 + 1, 'w', 0xBE}}));
  EXPECT_EQ(half.cpu.registers[27], s2 - 2);
  // The unsigned sum wraps: 2 - 1 - 2 is 0xFFFFFFFF, doubled 0xFFFFFFFE, which added to s1 gives
  // s1 - 2.
  EXPECT_EQ(half.cpu.registers[28], s1 + (2u - 1 - 2) * 2);

  string_rig bytes;
  bytes.cpu.registers[26] = 0xEE;
  bytes.run(string_op(0x58, 0x0B, 2, 5));  // movcfd.b fills op2 + 4 down to op2 + 2
  const auto log = bytes.bus.outside(0x1000, 0x100);
  // Two copied bytes give four accesses and three fills give three more, so the fills are entries
  // 4 to 6. The check must stop the test, since those entries are indexed next.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(accesses({log[4], log[5], log[6]}), accesses({{s2 + 4, 'w', 0xEE}, {s2 + 3, 'w', 0xEE}, {s2 + 2, 'w', 0xEE}}));
  // R27 ends one below string 2 even though the last fill was at offset 2.
  EXPECT_EQ(bytes.cpu.registers[27], s2 - 1);
}

// Overlapping strings copy element by element in the stated order.
TEST(v60_string, overlapping_upward_move_repeats_the_first_element) {
  string_rig rig;
  // String 2 starts one byte into string 1, so each write changes the byte read next and 0x10
  // spreads through all five bytes. Copying as a block, or reading ahead, would leave 10 10 11 12
  // 13.
  rig.cpu.registers[2] = s1 + 1;
  rig.run(string_op(0x58, 0x08, 4, 4));
  EXPECT_EQ(rig.bus.get(s1, 4), 0x10101010u);
  EXPECT_EQ(rig.bus.get(s1 + 4, 1), 0x10u);
}

TEST(v60_string, move_until_stop_copies_the_stop_element) {
  string_rig rig;
  // The byte form compares only the low byte, 0x12, which is the third element of string 1.
  rig.cpu.registers[26] = 0xFF12;
  rig.run(string_op(0x58, 0x0C, 8, 8));  // movcs.b: 10 11 12 copied
  EXPECT_EQ(rig.bus.get(s2, 4), 0x83121110u);
  // After a stop both registers point at the stop element itself, not past it. Without a stop, as
  // in the halfword case below, they point one past the last element copied.
  EXPECT_EQ(rig.cpu.registers[28], s1 + 2);
  EXPECT_EQ(rig.cpu.registers[27], s2 + 2);

  string_rig half;
  half.cpu.registers[26] = 0x9999;
  half.run(string_op(0x5A, 0x0C, 2, 3));  // movcs.h without a stop: the shorter length
  EXPECT_EQ(half.bus.get(s2, 4), 0x13121110u);
  EXPECT_EQ(half.cpu.registers[28], s1 + 4);
  EXPECT_EQ(half.cpu.registers[27], s2 + 4);
}

// The expected r28 and r27 are not addresses: each is that string's length in elements plus the
// byte offset where comparing ended. For lengths 5 and 3 with equal contents the offset is 3,
// giving 8 and 6; for halfwords of length 3 that differ at element 1 it is 2, giving 5 and 5.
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
  // S means that string 1 is larger at the first difference, or longer when no difference is
  // found; Z needs equal contents and equal lengths. The values compare unsigned, as 0xF0 counts
  // as larger than 0x12. The plain compares leave V and CY alone, while the stop forms clear CY
  // when they meet the stop element and set it otherwise. Starting flags are mostly the opposite
  // of the result, so a flag left unwritten shows.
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
    // The copy has to come before the changes, as it replaces the rig's own 0x80 pattern in string
    // 2.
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
  // The padding is really written behind the shorter string, before anything is compared.
  EXPECT_EQ(accesses({log[0], log[1]}), accesses({{s1 + 2, 'w', 0xEE}, {s1 + 3, 'w', 0xEE}}));
  EXPECT_EQ(log.size(), 2u + 2);  // then only the first elements, which differ
  // R28 is the original length 2 plus offset 0, since the first elements 0x10 and 0x80 already
  // differ; the padding does not raise the length.
  EXPECT_EQ(rig.cpu.registers[28], 2u);

  string_rig other;
  other.cpu.registers[26] = 0xABCD;
  other.run(string_op(0x5A, 0x01, 3, 1));
  // Here string 2 is the shorter one, so its elements 1 and 2 receive the fill halfword.
  EXPECT_EQ(other.bus.get(s2 + 2, 4), 0xABCDABCDu);
}

// r27 is the element index where the search ended and r28 the address of that element. This order
// is the reverse of compare_case's last two fields.
struct search_case {
  const char* name;
  uint8_t group, sub;
  int length, element;
  uint8_t flags_before, flags_after;
  uint32_t r27, r28;
  std::vector<uint32_t> reads;  // data addresses read, in order
};

TEST(v60_string, searches_and_skips_stop_where_stated) {
  // In these rows Z is set exactly when the final index equals the length. An upward miss
  // therefore sets it, but a downward miss ends at index -1 and clears it. The downward byte form
  // begins at op1 + length, so length 3 reads four bytes and a hit on the first one sets Z; the
  // halfword form begins one element lower and reads three halfwords.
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
  // The count comes from R5 here. No element is read, so the index stays at the count, and Z is
  // set because the two are equal.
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
    // Sub-opcode 0x03 is listed for neither group.
    rig.code({static_cast<uint8_t>(opcode), 0x03});
    EXPECT_EQ(fatal_text(rig), message);
  }
}

}  // namespace

// Counts beyond one turn's share of elements: each run call gives back after a bounded number of bus
// accesses with PC still on the instruction, and the finished result is that of the whole instruction.
namespace long_strings {

// Taken from the device, so that the lengths built on it still cross a turn if the limit changes.
constexpr uint32_t turn = v60_device::string_elements_per_turn;
constexpr uint32_t far1 = 0x100000, far2 = 0x400000;

// Neighbouring bytes differ and the sequence repeats only after 256 bytes, so a resume that is off
// by one element shows up as mismatches.
uint8_t pattern(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// setup fills memory before the instruction runs and check looks at the finished state. length1
// goes into R3 and length2 into R4; the search forms take no second length, so their rows pass 0.
struct long_case {
  const char* name;
  uint8_t group, sub;
  uint32_t length1, length2;
  std::function<void(recording_bus&)> setup;
  std::function<void(v60_rig&)> check;
};

std::vector<uint8_t> instruction(const long_case& c) {
  // Group 5B must be tested first: its sub-opcode 0x02 is below 0x18 and would otherwise be
  // encoded as a two-string instruction.
  if (c.group == 0x5B)
    return grouped(c.group, c.sub, reg_indirect(1), reg(0), {reg_indirect(1).bytes, {count_in(3)}, reg(0).bytes});
  if (c.sub >= 0x18)
    return grouped(c.group, c.sub, reg_indirect(1), quick(0),
                   {reg_indirect(1).bytes, {count_in(3)}, immediate(0x22, c.group == 0x58 ? 1 : 2).bytes});
  return grouped(c.group, c.sub, reg_indirect(1), reg_indirect(2),
                 {reg_indirect(1).bytes, {count_in(3)}, reg_indirect(2).bytes, {count_in(4)}});
}

void source(recording_bus& bus, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) bus.memory[far1 + i] = pattern(i);
}

void copies(v60_rig& rig, uint32_t from, uint32_t bytes) {
  // Mismatches are counted and checked once, so a bad copy gives one failure instead of thousands.
  uint32_t wrong = 0;
  for (uint32_t i = from; i < from + bytes; ++i) wrong += rig.bus.get(far2 + i, 1) != pattern(i);
  EXPECT_EQ(wrong, 0u);
}

void fills(v60_rig& rig, uint32_t from, uint32_t bytes) {
  uint32_t wrong = 0;
  for (uint32_t i = from; i < from + bytes; ++i) wrong += rig.bus.get(far2 + i, 1) != 0xEE;
  EXPECT_EQ(wrong, 0u);
}

// The parameters are in the order R28, R27: string 1's register first.
void ends(v60_rig& rig, uint32_t r28, uint32_t r27) {
  EXPECT_EQ(rig.cpu.registers[28], r28);
  EXPECT_EQ(rig.cpu.registers[27], r27);
}

// Every byte of a region equal to one value, with one marker byte.
std::function<void(recording_bus&)> plain_with_marker(uint8_t value, uint32_t bytes, uint32_t marker, uint8_t mark) {
  // Captures by value, because the returned function runs after these parameters are gone.
  return [=](recording_bus& bus) {
    for (uint32_t i = 0; i < bytes; ++i) bus.memory[far1 + i] = value;
    bus.memory[far1 + marker] = mark;
  };
}

TEST(v60_string, long_strings_give_the_run_call_back_and_resume_where_they_stopped) {
  const uint32_t n = turn + 5;
  // The stop, match or end of each case lies beyond the first turn. The filling compare still uses
  // the original lengths: its first four bytes match and string 1 is longer, so S is set, whereas
  // comparing pattern(4) = 0x1F with the fill 0xEE would have cleared it.
  const long_case cases[] = {
      {"movcu.b", 0x58, 0x08, n, n, [=](recording_bus& b) { source(b, n); },
       [=](v60_rig& r) {
         copies(r, 0, n);
         ends(r, far1 + n, far2 + n);
       }},
      {"movcfu.b, the turn ends in the fill", 0x58, 0x0A, turn - 2, turn + 10,
       [=](recording_bus& b) { source(b, turn); },
       [=](v60_rig& r) {
         copies(r, 0, turn - 2);
         fills(r, turn - 2, 12);
         ends(r, far1 + turn - 2, far2 + turn + 10);
       }},
      {"movcd.h", 0x5A, 0x09, n, n, [=](recording_bus& b) { source(b, 2 * n); },
       [=](v60_rig& r) {
         copies(r, 0, 2 * n);
         ends(r, far1 - 2, far2 - 2);
       }},
      {"movcfd.b", 0x58, 0x0B, 3, n, [=](recording_bus& b) { source(b, 3); },
       [=](v60_rig& r) {
         copies(r, 0, 3);
         fills(r, 3, n - 3);
         ends(r, far1 - 1, far2 - 1);
       }},
      {"movcs.b stops past the first turn", 0x58, 0x0C, n, n, plain_with_marker(0x11, n, turn + 3, 0xEE),
       [=](v60_rig& r) {
         EXPECT_EQ(r.bus.get(far2 + turn + 3, 1), 0xEEu);
         EXPECT_EQ(r.bus.get(far2 + turn + 4, 1), 0u);
         ends(r, far1 + turn + 3, far2 + turn + 3);
       }},
      {"cmpcf.b fills the second string, then compares", 0x58, 0x01, n, 4,
       [=](recording_bus& b) {
         source(b, n);
         for (uint32_t i = 0; i < 4; ++i) b.memory[far2 + i] = pattern(i);
       },
       [=](v60_rig& r) {
         fills(r, 4, n - 4);
         EXPECT_EQ(flags_of(r.cpu) & (S | Z), S);
         ends(r, n + 4, 4 + 4);
       }},
      {"cmpc.h of equal strings", 0x5A, 0x00, n, n,
       [=](recording_bus& b) {
         source(b, 2 * n);
         for (uint32_t i = 0; i < 2 * n; ++i) b.memory[far2 + i] = pattern(i);
       },
       [=](v60_rig& r) {
         EXPECT_EQ(flags_of(r.cpu) & (S | Z), Z);
         ends(r, n + 2 * n, n + 2 * n);
       }},
      {"schcu.b finds the element past the first turn", 0x58, 0x18, n, 0, plain_with_marker(0x11, n, turn + 2, 0x22),
       [=](v60_rig& r) {
         EXPECT_EQ(r.cpu.flag_z, 0);
         ends(r, far1 + turn + 2, turn + 2);
       }},
      {"skpcd.h runs out", 0x5A, 0x1B, n, 0,
       [=](recording_bus& b) {
         for (uint32_t i = 0; i < 2 * n; ++i) b.memory[far1 + i] = i % 2 ? 0 : 0x22;
       },
       [=](v60_rig& r) {
         EXPECT_EQ(r.cpu.flag_z, 0);
         ends(r, far1 - 2, 0xFFFFFFFFu);
       }},
      {"sch1bsu finds the bit past the first turn", 0x5B, 0x02, n, 0,
       plain_with_marker(0, n / 8 + 1, (turn + 3) / 8, 1 << ((turn + 3) % 8)),
       [=](v60_rig& r) {
         EXPECT_EQ(r.cpu.registers[0], turn + 3);
         EXPECT_EQ(r.cpu.flag_z, 0);
         EXPECT_EQ(r.cpu.registers[28], far1 + (turn + 3) / 8);
       }},
  };
  for (const long_case& c : cases) {
    SCOPED_TRACE(c.name);
    v60_rig rig;
    rig.cpu.registers[1] = far1;
    rig.cpu.registers[2] = far2;
    rig.cpu.registers[3] = c.length1;
    rig.cpu.registers[4] = c.length2;
    rig.cpu.registers[26] = 0xEE;
    c.setup(rig.bus);
    const std::vector<uint8_t> bytes = instruction(c);
    rig.code(bytes);
    int turns = 0;
    // PC leaves 0x1000 only when the instruction is finished. The cap of 8 turns ends the loop if
    // it never does, and the PC check afterwards then fails.
    while (rig.cpu.pc() == 0x1000 && turns < 8) {
      rig.bus.log.clear();
      rig.cpu.run(8);
      ++turns;
      // A halfword move needs four byte accesses per element, two reads and two writes; the 64
      // leave room for instruction fetches.
      EXPECT_LE(rig.bus.log.size(), 4 * turn + 64);
    }
    EXPECT_GE(turns, 2);
    EXPECT_EQ(rig.cpu.pc(), 0x1000 + bytes.size());
    c.check(rig);
  }
}

TEST(v60_string, a_move_of_every_address_holds_interrupts_and_resumes_on_the_next_call) {
  v60_rig rig;
  rig.cpu.registers[1] = far1;
  rig.cpu.registers[2] = far2;
  // With this count the move cannot finish within the two run calls made here.
  rig.cpu.registers[3] = rig.cpu.registers[4] = 0xFFFFFFFF;
  rig.cpu.psw() |= v60_device::psw_interrupt_enable;
  rig.code(grouped(0x58, 0x08, reg_indirect(1), reg_indirect(2),
                   {reg_indirect(1).bytes, {count_in(3)}, reg_indirect(2).bytes, {count_in(4)}}));
  rig.cpu.run(8);
  EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  EXPECT_LE(rig.bus.log.size(), 2 * turn + 64);
  // Interrupts are enabled, so outside a running move this call would take PC to a handler at
  // once; PC must stay on the move instead.
  rig.cpu.set_input_line(0, 1);  // held until the move ends
  EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  rig.bus.log.clear();
  rig.cpu.run(8);
  EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  const auto data = rig.bus.outside(0x1000, 0x100);
  ASSERT_FALSE(data.empty());
  // The first data access of the second call reads element number turn, so the move went on from
  // its saved position and did not start over.
  EXPECT_EQ(data.front().address, far1 + turn);
}

}  // namespace long_strings
