// The disassembler: text and result word (length, supported bit, flow flags) for each format, the invalid
// encodings that print the whole word, and the core's disassemble through its byte hook.
#include <gtest/gtest.h>

#include <sstream>

#include "cpu/i960/i960_disassembler.h"
#include "tests/cpu/i960/i960_harness.h"

namespace i960_test {
namespace {

// Disassembles hand-assembled words and compares the text character by character, along with the
// result word. disassemble_at puts the words into a fresh memory at the given address and feeds
// them to the disassembler through a byte reader; the table test runs its rows that way. The last
// test goes through the core instead, where the bytes come from its read hook.
struct disasm_case {
  std::vector<uint32_t> words;
  const char* text;
  // The low digits are the length in bytes, 4 or 8, and 0x80000000 is set in each row. The rows
  // add 0x10000000 for conditional branches, 0x20000000 for calls, balx and flushreg, and
  // 0x40000000 for ret.
  uint32_t result;
};

std::pair<std::string, uint32_t> disassemble_at(uint32_t pc, const std::vector<uint32_t>& words) {
  test_memory memory;
  memory.put_words(pc, words);
  i960_disassembler disassembler;
  std::ostringstream out;
  const uint32_t result = disassembler.disassemble(out, pc, [&](uint32_t a) { return memory.byte(a); });
  return {out.str(), result};
}

// CTRL and COBR targets count from the instruction itself: 0x1000 - 8 gives 0xff8. In a MEMB word,
// mode 5 counts from the end of its two words, 0x1000 + 8 + 0x10 = 0x1018, and a scale field of 2
// prints as *4, which is 1 << 2.
TEST(i960_disassembler, formats_operands_and_result_words) {
  // An encoding that is invalid as a whole prints as ? and the word, while a bad real operand
  // becomes a ? in its own place, as in the movrl row. Trailing spaces count: intdis is padded to
  // eight columns although it has no operands. In the bbs row the displacement 1 sets bit 0, which
  // selects sf17 for src2 and leaves the target at 0x1000.
  const disasm_case cases[] = {
      // CTRL
      {{0x08000010}, "b       0x00001010", 0x80000004},
      {{ctrl(0x08, -8)}, "b       0x00000ff8", 0x80000004},
      {{0x0A000000}, "ret", 0xC0000004},
      {{0x08000001}, "? 08000001", 0x80000004},
      {{ctrl(0x09, 0x40)}, "call    0x00001040", 0xA0000004},
      {{ctrl(0x12, 0x40)}, "be      0x00001040", 0x90000004},
      {{ctrl(0x18, 0)}, "faultno", 0x80000004},
      // COBR
      {{cobr(0x34, 3, g(0), 0x40, true)}, "cmpobl  3,g0,0x1040", 0x90000004},
      {{cobr(0x38, r(3), g(0), -0x40)}, "cmpibno r3,g0,0xfc0", 0x80000004},
      {{cobr(0x39, r(3), g(0), -0x40)}, "cmpibg  r3,g0,0xfc0", 0x90000004},
      {{cobr(0x37, r(4), g(1), 1)}, "bbs     r4,sf17,0x1000", 0x90000004},
      {{cobr(0x25, g(3), 0, 0)}, "testne  g3", 0x80000004},
      // MEM
      {{0x90803000, 0x12345678}, "ld      0x12345678,g0", 0x80000008},
      {{mema(0x8C, r(3), 0x123)}, "lda     0x123,r3", 0x80000004},
      {{mema(0x92, g(2), 0x10, fp)}, "st      g2,0x10(fp)", 0x80000004},
      {{mema(0x84, 0, 0x40, g(14))}, "bx      0x40(g14)", 0x80000004},
      {{mema(0xAD, 0, 0x40)}, "dcinva  0x40", 0x80000004},
      {memb(0x90, g(0), 7, r(5), g(1), 2), "ld      (r5)[g1*4],g0", 0x80000004},
      {memb(0x90, g(0), 7, r(5), g(1), 0), "ld      (r5)[g1],g0", 0x80000004},
      {memb(0x86, 0, 4, g(3)), "callx   (g3)", 0xA0000004},
      {memb(0x90, g(0), 5, 0, 0, 0, 0x10), "ld      0x1018,g0", 0x80000008},
      {memb(0x92, g(4), 15, fp, r(3), 0, 0x20), "st      g4,0x20(fp)[r3]", 0x80000008},
      {memb(0x85, g(4), 14, 0, r(3), 3, 0x20), "balx    0x20[r3*8],g4", 0xA0000008},
      {memb(0x8C, g(4), 13, sp, 0, 0, 0x20), "lda     0x20(sp),g4", 0x80000008},
      {memb(0x8C, g(4), 6, sp), "? 8ca05800", 0x80000004},
      {{memb(0x90, g(0), 7, 0, 0, 5)[0]}, "? 90801e80", 0x80000004},
      {{memb(0x90, g(0), 4, 0)[0] | 0x20}, "? 90801020", 0x80000004},
      // Reserved bits in a mode with a displacement: shown as invalid, 8 bytes long as the core fetches it.
      {{memb(0x90, g(0), 12)[0] | 0x20, 0x12345678}, "? 90803020", 0x80000008},
      {memb(0x8C, g(4), 13, sp, 0, 5, 0x20), "? 8ca07680", 0x80000008},
      // REG
      {{reg(0x590, g(3), 5, g(2), lit1)}, "addo    5,g2,g3", 0x80000004},
      {{reg(0x590, g(3), 5, g(2)) | 0x20}, "addo    sf5,g2,g3", 0x80000004},
      {{reg(0x590, g(3), 5, g(2), lit1) | 0x20}, "? 599c8825", 0x80000004},
      {{reg(0x5CC, 3, g(0), 0, lit3)}, "mov     g0,sf3", 0x80000004},
      {{reg(0x671, g(4), g(1), g(2))}, "ediv    g1,g2,g4", 0x80000004},
      {{reg(0x603, 7, g(0), g(1), lit3)}, "cmpstr  g0,g1,7", 0x80000004},
      {{reg(0x650, 7, g(0), g(1), lit3)}, "? 653c6010", 0x80000004},
      {{reg(0x650, g(7), g(0), g(1))}, "modify  g0,g1,g7", 0x80000004},
      {{reg(0x5B4, 0, 0, 0)}, "intdis  ", 0x80000004},
      {{reg(0x66D, 0, 0, 0)}, "flushreg", 0xA0000004},
      {{reg(0x78F, 2, 1, g(2), lit1 | lit3)}, "addr    fp1,g2,fp2", 0x80000004},
      {{reg(0x6D9, 5, 22, 0, lit1 | lit3)}, "movrl   +1.0,?", 0x80000004},
      {{reg(0x685, 0, 16, 5, lit1 | lit2)}, "cmpr    +0.0,?", 0x80000004},
      {{reg(0x585, 0, 0, 0)}, "? 58000280", 0x80000004},
      {{0x00000000}, "? 00000000", 0x80000004},
      {{0xFF123456}, "? ff123456", 0x80000004},
  };
  for (const disasm_case& c : cases) {
    const auto [text, result] = disassemble_at(0x1000, c.words);
    EXPECT_EQ(text, c.text) << std::hex << c.words[0];
    EXPECT_EQ(result, c.result) << std::hex << c.words[0];
  }
}

TEST(i960_disassembler, the_core_reads_code_through_its_byte_hook_and_all_ones_without_one) {
  machine m;
  m.memory.put_words(0x2000, {0x90803000, 0x12345678});
  uint32_t result = 0;
  EXPECT_EQ(m.cpu.disassemble(0x2000, &result), "ld      0x12345678,g0");
  EXPECT_EQ(result, 0x80000008u);
  EXPECT_EQ(m.memory.calls(hook_kind::read32).size(), 0u);
  // Both words are read bytewise, 2 * 4 = 8 calls. The count has to come before the next
  // disassemble, which reads them again.
  EXPECT_EQ(m.memory.calls(hook_kind::read8).size(), 8u);
  // The result pointer may be null when the caller wants the text alone.
  EXPECT_EQ(m.cpu.disassemble(0x2000, nullptr), "ld      0x12345678,g0");

  i80960kb_device bare;
  // Without a hook the word reads as all ones, which is no valid encoding, and it is given a
  // length of 4.
  EXPECT_EQ(bare.disassemble(0, &result), "? ffffffff");
  EXPECT_EQ(result, 0x80000004u);
  EXPECT_EQ(bare.create_disassembler()->instruction_alignment(), 4u);
}

}  // namespace
}  // namespace i960_test
