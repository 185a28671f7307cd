// The two bit-addressing kinds: BAM1 (the word holding the bit and its position 0-7) through extbfz and
// direct entry calls, BAM2 (base and unreduced offset) through insbfr and direct entry calls, and their
// illegal forms.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// The tests reach the bit-address decoders by two routes. Instructions encoded by extbfz and
// insbfr are stepped on a rig and judged by registers, memory and the bus log. The direct tests
// prepare decoder state in entry_rig, call read_bit_am or read_bit_am_address, then compare the
// returned specifier length with am_result, bit_offset and am_is_register. BAM1 splits a bit
// number n into byte n >> 3 and bit n & 7 before reading, while BAM2 passes the number on whole.
// The last two tests expect a std::runtime_error with an exact text.
constexpr uint8_t bit_string = v60_device::size_bit_string, bit_field = v60_device::size_bit_field;

std::vector<uint8_t> extbfz(const specifier& source, int count_value, const specifier& target) {
  // The count byte sits between the two specifiers in the instruction stream, so the target
  // specifier starts only after the source specifier and that byte.
  return grouped(0x5D, 0x09, source, target, {source.bytes, {count(count_value)}, target.bytes});
}

std::vector<uint8_t> insbfr(const specifier& source, int count_value, const specifier& target) {
  return grouped(0x5D, 0x18, source, target, {source.bytes, {count(count_value)}, target.bytes});
}

// extbfz of 8 bits into R0 from the BAM1 operand: the word it reads and the bit it starts at.
TEST(v60_bit_addressing, bam1_reads_the_word_of_the_bit_and_its_position) {
  struct bam1_case {
    const char* name;
    specifier spec;
    uint32_t rx;
    uint32_t address;
    uint32_t position;
  };
  // Each address is 0x1000 plus the bit number divided by 8, and the position is the remainder.
  // Displacement 0x0B is bit 11, so byte 1, bit 3. Displacement FF counts as 255, not -1, which
  // gives byte 0x1F, bit 7. Rx 0x21 is bit 33, so byte 4, bit 1.
  const bam1_case cases[] = {
      {"d8 0B", disp8(1, 0x0B), 0, 0x1001, 3},
      {"d8 FF is zero-extended", disp8(1, -1), 0, 0x101F, 7},
      {"d16 FFFF is zero-extended", disp16(1, -1), 0, 0x1000 + 0x1FFF, 7},
      {"register indirect indexed Rx 21", idx_reg_indirect(2, 1), 0x21, 0x1004, 1},
      {"register indirect indexed Rx FFFFFFFF", idx_reg_indirect(2, 1), 0xFFFFFFFF, 0x1000 + 0x1FFFFFFF, 7},
      {"register indirect reads at Rn", reg_indirect(1), 0, 0x1000, 0},
  };
  for (const bam1_case& c : cases) {
    SCOPED_TRACE(c.name);
    v60_rig rig(0x8000);
    rig.cpu.registers[1] = 0x1000;
    rig.cpu.registers[2] = c.rx;
    rig.bus.put32(c.address, 0xA5C3E187);
    const auto code = extbfz(c.spec, 8, reg(0));
    rig.code(code);
    EXPECT_EQ(rig.step(), code.size());
    // At position 3 this expects 0x30, at position 7 it expects 0xC3. The test word has no simple
    // repeating pattern, so a wrong shift shows up in the result.
    EXPECT_EQ(rig.cpu.registers[0], (0xA5C3E187u >> c.position) & 0xFF);
    // With code fetches filtered out, one word read must remain. The field word is not read twice,
    // and a register target adds no bus access.
    EXPECT_EQ(to_string(rig.bus.outside(0x8000, 0x100)), to_string(words('r', {{c.address, 0xA5C3E187}})));
  }
}

// insbfr of 4 bits of R0 (0xF): BAM2's base and offset decide the word it rewrites.
TEST(v60_bit_addressing, bam2_gives_base_and_unreduced_offset_to_insbfr) {
  {
    SCOPED_TRACE("d8 FF is offset -1 from an unmoved base");
    v60_rig rig(0x8000);
    rig.cpu.registers[0] = 0xF;
    rig.cpu.registers[1] = 0x1000;
    rig.code(insbfr(reg(0), 4, disp8(1, -1)));
    // Two opcode bytes, one for the register, one for the count and two for the displacement
    // specifier make 6.
    EXPECT_EQ(rig.step(), 6u);
    const uint32_t a = 0x1000 + 0x1FFFFFFF;  // offset 0xFFFFFFFF taken unsigned: byte +0x1FFFFFFF, bit 7
    auto expected = words('r', {{a, 0}});
    // Insertion is read-modify-write on the same word, so the log must show the four byte reads
    // before the four byte writes. 0xF moved up to bit 7 is 0x780, which still fits in the word.
    const auto written = words('w', {{a, 0xFu << 7}});
    expected.insert(expected.end(), written.begin(), written.end());
    EXPECT_EQ(to_string(rig.bus.outside(0x8000, 0x100)), to_string(expected));
  }
  {
    // The pointer is read at R1 + 4 = 0x1004 and gives base 0x5000. Offset 0x11 is bit 17, so the
    // insert lands at byte 0x5002, bit 1, and the word there becomes 0x1E.
    SCOPED_TRACE("double displacement 16 takes its offset from +3, length 5");
    v60_rig rig(0x8000);
    rig.cpu.registers[0] = 0xF;
    rig.cpu.registers[1] = 0x1000;
    rig.bus.put32(0x1004, 0x5000);
    const auto code = insbfr(reg(0), 4, double16(1, 4, 0x11));
    rig.code(code);
    EXPECT_EQ(code.size(), 2u + 1 + 1 + 5);
    EXPECT_EQ(rig.step(), code.size());
    EXPECT_EQ(rig.bus.get32(0x5002), 0xFu << 1);
  }
}

// One expected outcome of a direct decoder call, shared by the BAM1 and BAM2 tables. The offset is
// 0 to 7 for BAM1, but the full signed value for BAM2. The size matters to auto-increment and
// auto-decrement, where a bit string steps R1 by 1 and a bit field by 4; r1_after records that
// step.
struct entry_case {
  const char* name;
  specifier spec;
  uint8_t size;
  uint32_t result;  // BAM2: the base; BAM1: the address of the word read
  int32_t offset;
  uint32_t length;
  uint32_t r1_after;
};

// The specifier sits at 0x8002 under PC 0x8000; R1 = 0x1000, R2 = 0x80000005, word[0x1004] = 0x5000,
// word[0x8040] = 0x6000.
v60_rig entry_rig(const specifier& spec, uint8_t size) {
  v60_rig rig(0x8000);
  rig.cpu.registers[1] = 0x1000;
  // The top bit is set on purpose: BAM2 must return this index as a negative int32_t, while BAM1
  // must shift it as unsigned, giving byte 0x10000000 and bit 5.
  rig.cpu.registers[2] = 0x80000005;
  rig.bus.put32(0x1004, 0x5000);
  rig.bus.put32(0x8040, 0x6000);
  rig.bus.load(0x8002, spec.bytes);
  // No opcode is decoded on this route, so the operand address, the mode bit and the operand size
  // have to be set by hand before the call. PC stays two bytes lower, which lets the PC-relative
  // cases show that they count from the instruction and not from the specifier.
  rig.cpu.operand_address = 0x8002;
  rig.cpu.mode_m = spec.m;
  rig.cpu.operand_size = size;
  // Preset to 1 so that a decoder that clears the flag can be told from one that does not touch
  // it.
  rig.cpu.am_is_register = 1;
  return rig;
}

TEST(v60_bit_addressing, bam2_forms) {
  // Indirect forms expect the pointer's contents as base: 0x5000 through 0x1004, 0x6000 through
  // 0x8040. In the plain displacement form the displacement becomes the bit offset, but in the
  // indexed form it moves the base (0x1000 - 2 = 0x0FFE) and R2 supplies the offset.
  // Auto-decrement returns the address after the step, auto-increment the one before it.
  const entry_case cases[] = {
      {"displacement 16", disp16(1, 0x123), bit_string, 0x1000, 0x123, 3, 0x1000},
      {"displacement 32", disp32(1, 0x80000000), bit_string, 0x1000, INT32_MIN, 5, 0x1000},
      {"register indirect", reg_indirect(1), bit_string, 0x1000, 0, 1, 0x1000},
      {"displacement indirect", disp_indirect8(1, 4), bit_string, 0x5000, 0, 2, 0x1000},
      {"double displacement 8", double8(1, 4, -3), bit_string, 0x5000, -3, 3, 0x1000},
      {"auto-increment, bit string", autoinc(1), bit_string, 0x1000, 0, 1, 0x1001},
      {"auto-increment, bit field", autoinc(1), bit_field, 0x1000, 0, 1, 0x1004},
      {"auto-decrement, bit string", autodec(1), bit_string, 0x0FFF, 0, 1, 0x0FFF},
      {"auto-decrement, bit field", autodec(1), bit_field, 0x0FFC, 0, 1, 0x0FFC},
      {"register indirect indexed: Rx whole", idx_reg_indirect(2, 1), bit_string, 0x1000, int32_t(0x80000005), 2,
       0x1000},
      {"displacement indexed", idx_disp8(2, 1, -2), bit_string, 0x0FFE, int32_t(0x80000005), 3, 0x1000},
      {"displacement indirect indexed", idx_disp_indirect8(2, 1, 4), bit_string, 0x5000, int32_t(0x80000005), 3,
       0x1000},
      {"PC displacement", pc_disp8(0x10), bit_string, 0x8000, 0x10, 2, 0x1000},
      {"direct address", direct(0x4000), bit_string, 0x4000, 0, 5, 0x1000},
      {"direct address deferred", direct_deferred(0x1004), bit_string, 0x5000, 0, 5, 0x1000},
      {"PC displacement indirect", pc_disp_indirect8(0x40), bit_string, 0x6000, 0, 2, 0x1000},
      {"PC double displacement", pc_double8(0x40, -1), bit_string, 0x6000, -1, 3, 0x1000},
      {"PC displacement indexed", pcx_disp8(2, 0x10), bit_string, 0x8010, int32_t(0x80000005), 3, 0x1000},
      {"direct address indexed", direct_indexed(2, 0x4000), bit_string, 0x4000, int32_t(0x80000005), 6, 0x1000},
      {"direct address deferred indexed", direct_deferred_indexed(2, 0x1004), bit_string, 0x5000,
       int32_t(0x80000005), 6, 0x1000},
      {"PC displacement indirect indexed", pcx_disp_indirect8(2, 0x40), bit_string, 0x6000, int32_t(0x80000005), 3,
       0x1000},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    v60_rig rig = entry_rig(c.spec, c.size);
    EXPECT_EQ(rig.cpu.read_bit_am_address(), c.length);
    EXPECT_EQ(rig.cpu.am_result, c.result);
    EXPECT_EQ(rig.cpu.bit_offset, c.offset);
    EXPECT_EQ(rig.cpu.am_is_register, 0);
    EXPECT_EQ(rig.cpu.registers[1], c.r1_after);
  }
}

TEST(v60_bit_addressing, bam1_forms) {
  // Byte displacements are signed and bit displacements are not. In the indexed case -2 lowers the
  // base to 0x0FFE, while -1 as the outer part of a double displacement is bit 255, so byte 0x1F,
  // bit 7. The PC double case starts from pointer 0x6000 and adds bit 0x20, giving 0x6004, bit 0.
  const entry_case cases[] = {
      {"double displacement: bit displacement zero-extended", double8(1, 4, -1), bit_field, 0x5000 + 0x1F, 7, 3,
       0x1000},
      {"auto-increment, bit field", autoinc(1), bit_field, 0x1000, 0, 1, 0x1004},
      {"auto-increment, bit string", autoinc(1), bit_string, 0x1000, 0, 1, 0x1001},
      {"auto-decrement, bit field", autodec(1), bit_field, 0x0FFC, 0, 1, 0x0FFC},
      {"displacement indirect", disp_indirect8(1, 4), bit_field, 0x5000, 0, 2, 0x1000},
      {"displacement indexed", idx_disp8(2, 1, -2), bit_field, 0x0FFE + 0x10000000, 5, 3, 0x1000},
      {"PC displacement zero-extended", pc_disp8(-1), bit_field, 0x8000 + 0x1F, 7, 2, 0x1000},
      {"direct address", direct(0x4000), bit_field, 0x4000, 0, 5, 0x1000},
      {"PC double displacement", pc_double16(0x40, 0x20), bit_field, 0x6004, 0, 5, 0x1000},
      {"direct address indexed", direct_indexed(2, 0x4000), bit_field, 0x4000 + 0x10000000, 5, 6, 0x1000},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    v60_rig rig = entry_rig(c.spec, c.size);
    rig.bus.put32(c.result, 0x13579BDF);
    // Cleared after the setup so that the log holds just the accesses of the decoder call.
    rig.bus.log.clear();
    EXPECT_EQ(rig.cpu.read_bit_am(), c.length);
    EXPECT_EQ(rig.cpu.am_result, 0x13579BDFu);
    EXPECT_EQ(rig.cpu.bit_offset, c.offset);
    EXPECT_EQ(rig.cpu.am_is_register, 1) << "BAM1 leaves it alone";
    EXPECT_EQ(rig.cpu.registers[1], c.r1_after);
    const auto& log = rig.bus.log;
    ASSERT_GE(log.size(), 4u);
    // Specifier bytes and any pointer are read earlier, so the field word has to be the last four
    // byte accesses. The size assertion before this keeps the iterator arithmetic in range.
    EXPECT_EQ(to_string({log.end() - 4, log.end()}), to_string(words('r', {{c.result, 0x13579BDF}})));
  }
}

TEST(v60_bit_addressing, illegal_forms_stop_with_their_class) {
  struct error_case {
    specifier spec;
    bool bam1;
    const char* message;
  };
  const error_case cases[] = {
      {reg(1), true, "CPU - BAM1 - 6 (PC=008000)\n"},
      {reg(1), false, "CPU - BAM2 - 6 (PC=008000)\n"},
      {quick(3), true, "CPU - BAM1 - 6 (PC=008000)\n"},
      {immediate(1, 4), false, "CPU - BAM2 - 6 (PC=008000)\n"},
      {with(0, {0xF5}), true, "CPU - BAM1 - 2 (PC=008000)\n"},
      {with(0, {0xFF}), false, "CPU - BAM2 - 2 (PC=008000)\n"},
      {with(1, {0xE0}), true, "CPU - BAM1 - 1 (PC=008000)\n"},
      {with(1, {0xE0}), false, "CPU - BAM2 - 1 (PC=008000)\n"},
      {indexed(1, 0xE3), true, "CPU - BAM1 - 4 (PC=008000)\n"},
      {indexed(1, 0xF4), false, "CPU - BAM2 - 5 (PC=008000)\n"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.message);
    v60_rig rig = entry_rig(c.spec, bit_field);
    try {
      // The return value is of no interest here, because a call that comes back at all is reported
      // as a failure by the next line.
      c.bam1 ? rig.cpu.read_bit_am() : rig.cpu.read_bit_am_address();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Through an instruction, the PC is the instruction's.
  v60_rig rig;
  rig.code(extbfz(reg(1), 8, reg(0)));
  EXPECT_EQ(fatal_text(rig), "CPU - BAM1 - 6 (PC=001000)\n");
}

// Size codes other than 10 and 11 have no step: BAM1 auto-increment reads first, BAM2 yields its base first.
TEST(v60_bit_addressing, auto_increment_and_decrement_need_a_bit_size) {
  struct step_case {
    specifier spec;
    bool bam1;
    const char* message;
  };
  for (const step_case& c : {step_case{autoinc(1), true, "CPU - BAM1 - 7\n"},
                             step_case{autodec(1), true, "CPU - BAM1 - 7\n"},
                             step_case{autoinc(1), false, "CPU - AM2 - 7 (t0 PC=8000)\n"},
                             step_case{autodec(1), false, "CPU - BAM2 - 7 (PC=008000)\n"}}) {
    SCOPED_TRACE(c.message);
    // A word size is neither of the two bit sizes, so the decoder finds no step for R1 and has to
    // stop.
    v60_rig rig = entry_rig(c.spec, v60_device::size_word);
    rig.bus.log.clear();
    try {
      c.bam1 ? rig.cpu.read_bit_am() : rig.cpu.read_bit_am_address();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // R1 keeps its value even in the BAM1 auto-increment case, where the word has already been
    // read when the error is raised.
    EXPECT_EQ(rig.cpu.registers[1], 0x1000u);
    // Just the BAM1 auto-increment case touches data before it fails, and its four byte reads
    // remain once the one-byte specifier at 0x8002 is filtered out. The other three cases must
    // leave no data access.
    const bool read_first = c.bam1 && c.spec.bytes[0] == autoinc(1).bytes[0];
    EXPECT_EQ(rig.bus.outside(0x8002, 1).size(), read_first ? 4u : 0u);
  }
}

}  // namespace
