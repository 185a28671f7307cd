// The disassembler: exact texts (padding visible) and result words, decode_am's forms and marks, the
// device's disassemble through the program read hook, and the round trip of every specifier form and
// instruction shape the test byte builder emits, which vets the builder the other V60 tests rely on.
#include "cpu/v60/v60_disassembler.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// For list, result is the word disassemble returns, with the length in its low bits and
// control-flow marks at the top; for am it is just the specifier's length.
struct listing {
  std::string text;
  uint32_t result;
};

// Bytes placed at address; everything else reads as 0.
util::disasm_interface::data_reader reader_of(const std::vector<uint8_t>& bytes, uint32_t address) {
  // The bytes are copied into the reader, so it stays valid after the vector passed in is gone.
  return [bytes, address](uint32_t a) -> uint8_t {
    // An address below the start wraps to a huge index: with bytes at 0x1000, 0xFFF gives
    // 0xFFFFFFFF, fails the size test and reads 0.
    const uint32_t i = a - address;
    return i < bytes.size() ? bytes[i] : 0;
  };
}

listing list(const std::vector<uint8_t>& bytes, uint32_t address = 0x1000) {
  v60_disassembler d;
  std::ostringstream out;
  const uint32_t result = d.disassemble(out, address, reader_of(bytes, address));
  return {out.str(), result};
}

listing am(const std::vector<uint8_t>& bytes, int m, unsigned size, uint32_t pc = 0x1000) {
  std::ostringstream out;
  // The specifier is read at pc + 2, but PC-relative operands count from pc itself: displacement
  // 0xFE in an instruction at 0x1000 gives FFE, not 1000.
  const uint32_t length = v60_disassembler::decode_am(pc, pc + 2, m, size, reader_of(bytes, pc + 2), out);
  return {out.str(), length};
}

TEST(v60_disassembler, interface) {
  v60_disassembler d;
  EXPECT_EQ(d.instruction_alignment(), 1u);
  const util::disasm_interface& base = d;
  EXPECT_EQ(base.instruction_alignment(), 1u);
}

struct text_case {
  std::vector<uint8_t> bytes;
  uint32_t address;
  const char* text;
  uint32_t result;
};

TEST(v60_disassembler, instruction_texts_and_result_words) {
  // The low part of the result is the length and the top digit is a sum of marks: 8 in every row,
  // 1 for conditional, 2 for calls and traps, 4 for returns. So bsr is A, brkv B and ret C.
  // Mnemonics are padded to eight columns, so updpsw.w, which fills them, runs into its operand.
  // Branch displacements are signed and count from the opcode: FE at 0x1000 gives FFE. In C6 and
  // C7 the second byte holds part of the condition in its top three bits and the register in the
  // low five.
  const text_case cases[] = {
      {{0x00}, 0, "halt", 0x80000001},
      {{0x6F, 0xFE}, 0x1000, "bgt     FFE", 0x90000002},
      {{0x6A, 0x10}, 0x1000, "br      1010", 0x80000002},
      {{0x7A, 0x00, 0x01}, 0x2000, "br      2100", 0x80000003},
      {{0x48, 0x00, 0x01}, 0x2000, "bsr     2100", 0xA0000003},
      {{0x80, 0x21, 0x63}, 0, "add.b   [R3], R1", 0x80000003},
      {{0x80, 0x01, 0x63}, 0, "add.b   R1, [R3]", 0x80000003},
      {{0x80, 0xE0, 0x61, 0x62}, 0, "add.b   R1, R2", 0x80000004},
      {{0x13, 0xE0, 0x61, 0x62}, 0, "updpsw.wR1, R2", 0x80000004},
      {{0xD1, 0x63}, 0, "dec.b   R3", 0x80000002},
      {{0xD0, 0x63}, 0, "dec.b   [R3]", 0x80000002},
      {{0xE3, 0x61}, 0, "ret     R1", 0xC0000002},
      {{0xE9, 0x61}, 0, "jsr     R1", 0xA0000002},
      {{0xC6, 0x03, 0xFC, 0xFF}, 0x100, "dbv     R3, FC[PC]", 0x90000004},
      {{0xC7, 0xA5, 0x10, 0x00}, 0x100, "tb      R5, 110[PC]", 0x90000004},
      {{0xC6, 0xE3, 0x00, 0x00}, 0x100, "dble    R3, 100[PC]", 0x90000004},
      {{0xC6, 0xC3, 0x00, 0x00}, 0x100, "dblt    R3, 100[PC]", 0x90000004},
      {{0xC6, 0x00, 0x00, 0x00}, 0x100, "dbv     R0, 100[PC]", 0x90000004},
      {{0xC7, 0xBF, 0x00, 0x80}, 0x100, "tb      SP, FFFF8100[PC]", 0x90000004},
      {{0x06}, 0x1234, "$06", 0x80000001},
      {{0x58, 0x05}, 0, "$58", 0x80000001},
      {{0x5E, 0x02}, 0, "$5E", 0x80000001},
      {{0x59, 0x1F}, 0, "$59", 0x80000001},
      {{0x58, 0x08, 0x61, 0x85, 0x62, 0x0A}, 0, "movcu.b [R1], R5, [R2], #A", 0x80000006},
      {{0x5B, 0x10, 0x61, 0x03, 0x62}, 0, "andbsu  @[R1], #3, @[R2]", 0x80000005},
      {{0x5C, 0x78, 0x61, 0x62}, 0, "addf.s  R1, R2", 0x80000004},
      {{0x5E, 0x78, 0x61, 0x62}, 0, "addf.l  R1, R2", 0x80000004},
      {{0x5F, 0x08, 0xF4, 0x12, 0x34, 0x61}, 0, "cvt.ls  #3412, [R1]", 0x80000006},
      {{0x5A, 0x0B, 0x61, 0x02, 0x62, 0x05}, 0, "movcfd.h[R1], #2, [R2], #5", 0x80000006},
      {{0x5D, 0x00, 0x61, 0x04, 0x62}, 0, "cmpbfs  @[R1], #4, [R2]", 0x80000005},
      {{0x3F, 0x80, 0xF4, 0x61}, 0, "mov.d   !ERRAM6, [R1]", 0x80000004},
      {{0x41, 0x80, 0x61}, 0, "xch.b   R0, [R1]", 0x80000005},  // the core fetches [R1] and 0[R0]
      {{0x45, 0x22, 0x61}, 0, "xch.w   [R1], R2", 0x80000003},
      {{0xC8}, 0, "brk", 0xA0000001},
      {{0xC9}, 0, "brkv", 0xB0000001},
      {{0xCA}, 0, "rsr", 0xC0000001},
      {{0xF8, 0xE3}, 0, "trap    #3", 0xA0000002},
      {{0xFA, 0x61}, 0, "retis   [R1]", 0xC0000002},
      {{0xEB, 0x61}, 0, "retiu   R1", 0xC0000002},
      {{0x49, 0x80, 0x61, 0x62}, 0, "call    [R1], [R2]", 0xA0000004},
      {{0xF4, 0xF3, 0x78, 0x56, 0x34, 0x12}, 0, "test.w  12345678", 0x80000006},
  };
  for (const text_case& c : cases) {
    const listing l = list(c.bytes, c.address);
    EXPECT_EQ(l.text, c.text);
    EXPECT_EQ(l.result, c.result) << c.text;
  }
}

struct am_case {
  std::vector<uint8_t> bytes;
  int m;
  // The operand size as a power of two, 0 for a byte, 1 for a halfword and 2 for a word, with the
  // bit-address marker ORed in where wanted.
  unsigned size;
  uint32_t pc;
  const char* text;
  uint32_t length;
};

TEST(v60_disassembler, decode_am_forms_and_marks) {
  constexpr unsigned bit = v60_disassembler::bit_address_marker;
  // The m bit picks between two readings of one byte: 0x7E is [FP] with 0 and FP with 1. Size
  // decides how many immediate bytes follow 0xF4: byte size takes one and prints #34, halfword
  // takes two and prints #1234, and size 3 gives !ERRAM6. The marker puts @ before the address
  // part and moves an index register to the front, as in R5@-4[R3]. Displacements print signed,
  // while PC-relative ones are added up and wrap at 32 bits: FF at 0 gives FFFFFFFF. Failed forms
  // still return a length, 0 for !ERRAM1 and 1 for the others.
  const am_case cases[] = {
      {{0x03, 0xF0}, 0, 0, 0x1000, "-10[R3]", 2},
      {{0x03, 0xF0}, 0, bit, 0x1000, "-10@[R3]", 2},
      {{0x1F, 0x80}, 0, 0, 0x1000, "-80[SP]", 2},
      {{0x23, 0x00, 0x80}, 0, 0, 0x1000, "-8000[R3]", 3},
      {{0x43, 0x00, 0x00, 0x00, 0x80}, 0, 0, 0x1000, "-80000000[R3]", 5},
      {{0x7E}, 0, bit, 0x1000, "@[FP]", 1},
      {{0x7E}, 1, bit, 0x1000, "FP", 1},
      {{0x83, 0x04}, 0, 0, 0x1000, "[4[R3]]", 2},
      {{0x83, 0x04}, 0, bit, 0x1000, "@[4[R3]]", 2},
      {{0xEA}, 0, 3, 0x1000, "#A", 1},
      {{0xF0, 0xFE}, 0, 0, 0x1000, "FFE[PC]", 2},
      {{0xF0, 0xFF}, 0, 0, 0, "FFFFFFFF[PC]", 2},
      {{0xF4, 0x34, 0x12}, 0, 1, 0x1000, "#1234", 3},
      {{0xF4, 0x34, 0x12}, 0, 0, 0x1000, "#34", 2},
      {{0xF4, 0x34, 0x12}, 0, 3, 0x1000, "!ERRAM6", 1},
      {{0xF4, 0x34, 0x12}, 0, 3 | bit, 0x1000, "!ERRAM6", 1},
      {{0xF3, 0x78, 0x56, 0x34, 0x12}, 0, bit, 0x1000, "@12345678", 5},
      {{0xFB, 0x78, 0x56, 0x34, 0x12}, 0, bit, 0x1000, "@[12345678]", 5},
      {{0xF0, 0x10}, 0, bit, 0x1000, "1010@[PC]", 2},
      {{0xF8, 0x10}, 0, bit, 0x1000, "@[1010[PC]]", 2},
      {{0xFC, 0x10, 0xFC}, 0, 0, 0x100, "-4[110[PC]]", 3},
      {{0xFC, 0x10, 0xFC}, 0, bit, 0x100, "-4@[110[PC]]", 3},
      {{0x03, 0x04, 0x08}, 1, 0, 0x1000, "8[4[R3]]", 3},
      {{0x03, 0xFC, 0x08}, 1, bit, 0x1000, "8@[-4[R3]]", 3},
      {{0x85}, 1, bit, 0x1000, "@[R5+]", 1},
      {{0xA5}, 1, 0, 0x1000, "[-R5]", 1},
      {{0xC5, 0x03, 0xFC}, 1, 0, 0x1000, "-4[R3](R5)", 3},
      {{0xC5, 0x03, 0xFC}, 1, bit, 0x1000, "R5@-4[R3]", 3},
      {{0xC5, 0x63}, 1, bit, 0x1000, "R5@[R3]", 2},
      {{0xC5, 0x83, 0x04}, 1, bit, 0x1000, "R5@[4[R3]]", 3},
      {{0xC5, 0xF0, 0x10}, 1, 0, 0x200, "210[PC](R5)", 3},
      {{0xC5, 0xF0, 0x10}, 1, bit, 0x200, "R5@210[PC]", 3},
      {{0xC5, 0xF3, 0x00, 0x40, 0x00, 0x00}, 1, bit, 0x200, "R5@4000", 6},
      {{0xC5, 0xF8, 0x10}, 1, bit, 0x200, "R5@[210[PC]]", 3},
      {{0xC5, 0xFB, 0x00, 0x40, 0x00, 0x00}, 1, bit, 0x200, "R5@[4000]", 6},
      {{0xC5, 0xE0}, 1, 0, 0x1000, "!ERRAM3", 1},
      {{0xC5, 0xF4}, 1, 0, 0x1000, "!ERRAM3", 1},
      {{0xE0}, 1, 0, 0x1000, "!ERRAM1", 0},
      {{0xF5}, 0, 0, 0x1000, "!ERRAM5", 1},
      {{0xFF}, 0, 0, 0x1000, "!ERRAM5", 1},
  };
  for (const am_case& c : cases) {
    const listing l = am(c.bytes, c.m, c.size, c.pc);
    EXPECT_EQ(l.text, c.text);
    EXPECT_EQ(l.result, c.length) << c.text;
  }
}

TEST(v60_disassembler, device_reads_through_the_program_hook) {
  v60_device bare;
  bare.start();
  uint64_t length = 0;
  // Without a program read hook the device reads all ones. Opcode 0xFF is clrtlb with m 1, and
  // 0xFF as a specifier with m 1 has no form, hence !ERRAM1.
  EXPECT_EQ(bare.disassemble(0x1000, &length), "clrtlb  !ERRAM1");
  EXPECT_EQ(length, 1u);  // a !ERRAM1 operand takes no byte, as the core skips it

  v60_rig rig;
  rig.code({0x5C, 0x78, 0x61, 0x62});
  // A null length pointer is allowed and the text still comes back.
  EXPECT_EQ(rig.cpu.disassemble(0x1000, nullptr), "addf.s  R1, R2");
  EXPECT_EQ(rig.bus.log.size(), 5u) << "opcode, sub-opcode again by the group, and the two specifiers";
  // The V70 gives the same text through the same call, although its create_disassembler returns no
  // object.
  v70_device v70;
  v70.start();
  EXPECT_EQ(v70.disassemble(0, &length), "clrtlb  !ERRAM1");
  EXPECT_EQ(v70.create_disassembler(), nullptr);
}

// Every specifier the byte builder makes, at 0x1002 under an instruction at 0x1000.
TEST(v60_disassembler, builder_specifiers_round_trip) {
  struct form {
    specifier spec;
    // Matters only to immediates, whose byte count depends on it; the other forms here use 0.
    unsigned size;
    const char* text;
  };
  // PC-relative forms show the sum with the instruction address 0x1000, not with 0x1002 where the
  // specifier lies: pc_disp16(0x100) is 1100. The width changes only the encoding, so double8 and
  // double32 with 4 and 8 both print 8[4[R3]].
  const form forms[] = {
      {disp8(3, -16), 0, "-10[R3]"},
      {disp16(3, 0x1234), 0, "1234[R3]"},
      {disp32(3, 0x12345678), 0, "12345678[R3]"},
      {reg_indirect(30), 0, "[FP]"},
      {disp_indirect8(3, 4), 0, "[4[R3]]"},
      {disp_indirect16(3, -2), 0, "[-2[R3]]"},
      {disp_indirect32(29, 0x100), 0, "[100[AP]]"},
      {quick(7), 0, "#7"},
      {pc_disp8(-2), 0, "FFE[PC]"},
      {pc_disp16(0x100), 0, "1100[PC]"},
      {pc_disp32(0x10000), 0, "11000[PC]"},
      {direct(0x4000), 0, "4000"},
      {immediate(0x12, 1), 0, "#12"},
      {immediate(0x1234, 2), 1, "#1234"},
      {immediate(0x12345678, 4), 2, "#12345678"},
      {pc_disp_indirect8(4), 0, "[1004[PC]]"},
      {pc_disp_indirect16(-4), 0, "[FFC[PC]]"},
      {pc_disp_indirect32(0x20), 0, "[1020[PC]]"},
      {direct_deferred(0x4000), 0, "[4000]"},
      {pc_double8(4, -1), 0, "-1[1004[PC]]"},
      {pc_double16(0x10, 0x20), 0, "20[1010[PC]]"},
      {pc_double32(0x10, 0x20), 0, "20[1010[PC]]"},
      {double8(3, 4, 8), 0, "8[4[R3]]"},
      {double16(3, -4, 0x100), 0, "100[-4[R3]]"},
      {double32(3, 4, 8), 0, "8[4[R3]]"},
      {reg(31), 0, "SP"},
      {autoinc(5), 0, "[R5+]"},
      {autodec(5), 0, "[-R5]"},
      {idx_disp8(5, 3, -4), 0, "-4[R3](R5)"},
      {idx_disp16(5, 3, 0x100), 0, "100[R3](R5)"},
      {idx_disp32(5, 3, 0x10000), 0, "10000[R3](R5)"},
      {idx_reg_indirect(5, 3), 0, "[R3](R5)"},
      {idx_disp_indirect8(5, 3, 4), 0, "[4[R3]](R5)"},
      {idx_disp_indirect16(5, 3, 4), 0, "[4[R3]](R5)"},
      {idx_disp_indirect32(5, 3, 4), 0, "[4[R3]](R5)"},
      {pcx_disp8(5, 0x10), 0, "1010[PC](R5)"},
      {pcx_disp16(5, 0x10), 0, "1010[PC](R5)"},
      {pcx_disp32(5, 0x10), 0, "1010[PC](R5)"},
      {direct_indexed(5, 0x4000), 0, "4000(R5)"},
      {pcx_disp_indirect8(5, 0x10), 0, "[1010[PC]](R5)"},
      {pcx_disp_indirect16(5, 0x10), 0, "[1010[PC]](R5)"},
      {pcx_disp_indirect32(5, 0x10), 0, "[1010[PC]](R5)"},
      {direct_deferred_indexed(5, 0x4000), 0, "[4000](R5)"},
  };
  for (const form& f : forms) {
    const listing l = am(f.spec.bytes, f.spec.m, f.size);
    EXPECT_EQ(l.text, f.text);
    // The text alone would not notice a builder that emits a byte too many; the length has to use
    // up exactly what it made.
    EXPECT_EQ(l.result, f.spec.bytes.size()) << f.text;
  }
}

TEST(v60_disassembler, builder_instruction_shapes_round_trip) {
  // The two specifiers given to grouped supply m bits, while the byte lists after them are what
  // gets emitted: the schcu row names quick(0) there but emits immediate(0x41, 1) and prints #41.
  // count(3) is a literal and count_in(5) the number held in R5, shown as #3 and R5. The last byte
  // of cvtd.pz works alike, 0x85 printing as R5.
  const std::pair<std::vector<uint8_t>, const char*> shapes[] = {
      {two(0x80, reg(2), rf(1)), "add.b   R2, R1"},
      {two(0x80, rf(1), reg_indirect(3)), "add.b   R1, [R3]"},
      {two(0x84, disp8(1, 4), autoinc(2)), "add.w   4[R1], [R2+]"},
      {two(0x2D, immediate(0x12345678, 4), reg(2)), "mov.w   #12345678, R2"},
      {one(0xD0, reg(3)), "dec.b   R3"},
      {one(0xE8, disp16(3, 0x200)), "jsr     200[R3]"},
      {grouped(0x58, 0x08, reg_indirect(1), reg_indirect(2),
               {reg_indirect(1).bytes, {count(3)}, reg_indirect(2).bytes, {count_in(5)}}),
       "movcu.b [R1], #3, [R2], R5"},
      {grouped(0x58, 0x18, reg_indirect(1), quick(0), {reg_indirect(1).bytes, {count(8)}, immediate(0x41, 1).bytes}),
       "schcu.b [R1], #8, #41"},
      {grouped(0x5B, 0x08, disp8(1, 6), autoinc(2), {disp8(1, 6).bytes, {count(3)}, autoinc(2).bytes}),
       "movbsu  6@[R1], #3, @[R2+]"},
      {grouped(0x5B, 0x02, disp8(1, 5), reg(0), {disp8(1, 5).bytes, {count(16)}, reg(0).bytes}),
       "sch1bsu 5@[R1], #10, R0"},
      {grouped(0x5D, 0x09, idx_reg_indirect(2, 1), reg(0), {idx_reg_indirect(2, 1).bytes, {count(4)}, reg(0).bytes}),
       "extbfz  R2@[R1], #4, R0"},
      {grouped(0x59, 0x00, reg(2), reg_indirect(1), {reg(2).bytes, reg_indirect(1).bytes, {0}}), "adddc   R2, [R1], #0"},
      {grouped(0x59, 0x10, reg(2), reg(1), {reg(2).bytes, reg(1).bytes, {0x85}}), "cvtd.pz R2, R1, R5"},
      {grouped(0x5C, 0x10, reg(2), reg(1), {reg(2).bytes, reg(1).bytes}), "sclf.s  R2, R1"},
      {grouped(0x5F, 0x01, reg(2), reg_indirect(1), {reg(2).bytes, reg_indirect(1).bytes}), "cvt.sw  R2, [R1]"},
  };
  for (const auto& [bytes, text] : shapes) {
    const listing l = list(bytes);
    EXPECT_EQ(l.text, text);
    EXPECT_EQ(l.result & util::disasm_interface::length_mask, bytes.size()) << text;
  }
}

// The map's dashes are the core's unassigned opcodes, less those the core leaves out but the map lists.
TEST(v60_disassembler, unassigned_opcodes_match_the_core) {
  // Each of these must print as $ and two hex digits unless listed_only has it too: 0x06 gives
  // $06, while 0x5E is in both sets and gets a name. A change to the core's opcode table has to be
  // repeated here by hand.
  const std::set<int> core_unassigned = {
      0x03, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x0F, 0x11, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1A, 0x1E, 0x1F, 0x26, 0x27,
      0x28, 0x2A, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3E, 0x46, 0x4C, 0x56, 0x57, 0x5E,
      0x6B, 0x7B, 0x8E, 0x8F, 0x9E, 0x9F, 0xAE, 0xAF, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xCE, 0xCF};
  const std::set<int> listed_only = {0x03, 0x04, 0x05, 0x14, 0x15, 0x4C, 0x5E};  // getra ... caxi, group 5E
  for (int opcode = 0; opcode < 256; ++opcode) {
    const listing l = list({static_cast<uint8_t>(opcode), 0x00, 0x61, 0x61, 0x61, 0x61});  // 00: in every group
    char own[4];
    std::snprintf(own, sizeof own, "$%02X", opcode);
    const bool unassigned = core_unassigned.count(opcode) && !listed_only.count(opcode);
    EXPECT_EQ(l.text == own, unassigned) << l.text;
    // The supported mark is set even for an opcode that prints only its own number.
    EXPECT_NE(l.result & util::disasm_interface::supported, 0u);
  }
}

TEST(v60_disassembler, every_conditional_branch_is_marked_conditional) {
  // Opcodes 0x60 to 0x6F take a byte displacement and 0x70 to 0x7F a halfword; the low four bits
  // are the condition in both.
  for (int opcode = 0x60; opcode < 0x80; ++opcode) {
    // 0x6B and 0x7B are unassigned, so they have no branch to mark.
    if ((opcode & 0xF) == 0xB) continue;
    const uint32_t flow = list({static_cast<uint8_t>(opcode), 0, 0}).result & 0xF0000000;
    // Condition 0xA is the unconditional br, so it carries only the top mark; the others add the
    // conditional one.
    EXPECT_EQ(flow, (opcode & 0xF) == 0xA ? 0x80000000u : 0x90000000u) << std::hex << opcode;
  }
}

TEST(v60_disassembler, group_entries_listed_and_unassigned) {
  // The set for each group opcode names the sub-opcodes that have a mnemonic; the rest of the 32
  // must fall back to the text of the opcode byte alone, as 59 1F gives $59.
  const std::vector<std::pair<uint8_t, std::set<int>>> groups = {
      {0x58, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x18, 0x19, 0x1A, 0x1B}},
      {0x59, {0x00, 0x01, 0x02, 0x10, 0x18}},
      {0x5A, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x18, 0x19, 0x1A, 0x1B}},
      {0x5B, {0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
              0x19, 0x1A, 0x1B}},
      {0x5C, {0x00, 0x08, 0x09, 0x0A, 0x10, 0x18, 0x19, 0x1A, 0x1B}},
      {0x5D, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x18, 0x19}},
      {0x5E, {0x00, 0x08, 0x09, 0x0A, 0x10, 0x18, 0x19, 0x1A, 0x1B}},
      {0x5F, {0x00, 0x01, 0x08, 0x09, 0x10, 0x11}},
  };
  for (const auto& [opcode, listed] : groups) {
    char own[4];
    std::snprintf(own, sizeof own, "$%02X", opcode);
    for (int sub = 0; sub < 32; ++sub) {
      // Bits 5-7 of the sub-opcode byte carry the m bits and do not select.
      const listing l = list({opcode, static_cast<uint8_t>(sub | 0xE0), 0x61, 0x61, 0x61, 0x61});
      EXPECT_EQ(l.text == own, !listed.count(sub)) << own << " " << sub << ": " << l.text;
      if (!listed.count(sub)) {
        // An unassigned sub-opcode is read but not counted: the length is 1, so a listing that
        // goes on by it continues at the sub-opcode byte.
        EXPECT_EQ(l.result, 0x80000001u);
      }
    }
  }
}

}  // namespace

namespace {

// Where the shown operands differ from what the core fetches, the listed length is the core's, so a listing
// stays in step with execution; the text stays as shown.
struct fetch_case {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* text;  // null: not checked here
  uint32_t fetched = 0;  // 0: all of bytes
};

TEST(v60_disassembler, listed_lengths_follow_what_the_core_fetches) {
  // The insbfr row shows the mismatch: after the two opcode bytes and R1, the core takes count
  // byte 04 and then the field [R2], five bytes in all. The text instead reads 04 62 as
  // displacement 62 from R4, and the next byte, which is 0, as the count. clrtlb prints only the
  // low byte 78 of its word immediate, but all six bytes are counted.
  const fetch_case cases[] = {
      {"xch.w with two specifiers", two(0x45, reg_indirect(1), reg_indirect(2)), "xch.w   R0, [R1]"},
      {"clrtlb fetches a word immediate", one(0xFE, immediate(0x12345678, 4)), "clrtlb  #78"},
      {"cmpc.h fetches byte immediates",
       grouped(0x5A, 0x00, immediate(0x12, 1), immediate(0x34, 1),
               {immediate(0x12, 1).bytes, {count(2)}, immediate(0x34, 1).bytes, {count(2)}}),
       nullptr},
      {"insbfr fetches value, count, field",
       grouped(0x5D, 0x18, reg(1), reg_indirect(2), {reg(1).bytes, {count(4)}, reg_indirect(2).bytes}),
       "insbfr  R1, 62@[R4], #0"},
      {"insbfl likewise",
       grouped(0x5D, 0x19, reg(1), reg_indirect(2), {reg(1).bytes, {count(4)}, reg_indirect(2).bytes}), nullptr},
      {"!ERRAM1 takes no byte", {0x44, 0x62, 0xE0}, "movea.w !ERRAM1, R2", 2},
  };
  for (const fetch_case& c : cases) {
    SCOPED_TRACE(c.name);
    v60_rig rig;
    // R2 is the base register in the rows that write through [R2]; 0x3000 keeps those writes away
    // from the code at 0x1000.
    rig.cpu.registers[2] = 0x3000;
    rig.code(c.bytes);
    // The core runs the same bytes, and the length it reports is the measure for the listing.
    const uint32_t fetched = rig.step();
    EXPECT_EQ(fetched, c.fetched ? c.fetched : c.bytes.size());
    const listing l = list(c.bytes);
    EXPECT_EQ(l.result & util::disasm_interface::length_mask, fetched);
    if (c.text) {
      EXPECT_EQ(l.text, c.text);
    }
  }
}

}  // namespace
