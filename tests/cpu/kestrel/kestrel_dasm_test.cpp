// Kestrel's disassembler: the writer's numbers and names, availability, the operand records and writers,
// the fallbacks, the first printer families in the five syntaxes, and the bounded buffer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/kestrel/dasm_operands.h"
#include "tests/cpu/kestrel/kestrel_dasm_fixture.h"

namespace {

using kestrel::DasmEa;
using kestrel::DasmStyle;
using kestrel::DasmSyntax;
using kestrel::DasmWriter;
using kestrel::Instr;
using kestrel::Kestrel;
using kestrel::Mode;
using kestrel::Model;
using kestrel::Size;

using kestrel_test::word_core;

// Runs one action on a writer over a 128-byte stack buffer and returns the text as a std::string,
// which copies it before the buffer goes out of scope. finish() has to run before the buffer is
// read as a C string, and the action must not keep the writer reference, which dies with this
// call.
std::string write(const DasmStyle& style, auto&& action) {
  char buffer[128];
  DasmWriter out(buffer, sizeof buffer, style);
  action(out);
  out.finish();
  return buffer;
}

// Zero-padded widths follow the bit count and the radix. A 16-bit value takes four hex digits or
// five decimal ones, since 65535 is its largest, so 0x00AB prints as $00ab and then as 00171. A
// 24-bit value takes six hex digits.
TEST(KestrelDasmWriter, NumbersFollowTheNumberStyle) {
  // One style object serves the whole test and its switches add up: plainZero stays on once set,
  // then upperCase, then radix 10. An expectation moved to another place would therefore see a
  // different style.
  DasmStyle style;
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeSigned(-31); }), "-$1f");
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeUnsigned(0); }), "$0");
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeImm<16>(0x00AB); }), "$00ab");
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeImm<24>(0x12); }), "$000012");
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeQuick(8); }), "#8");
  // The lowest 32-bit value has no positive counterpart in 32 signed bits. The sign is written
  // apart from the magnitude, so 0x80000000 gives a minus and $80000000.
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeImmediateSigned<Size::Long>(0x80000000); }), "#-$80000000");
  // The stream operators print plain decimal with no prefix even though the style is still in
  // radix 16 here. They suit counts and register numbers rather than operand values.
  EXPECT_EQ(write(style, [](DasmWriter& w) { w << -12 << ' ' << 34u; }), "-12 34");
  style.numberStyle.plainZero = true;
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeUnsigned(0); }), "0");
  style.numberStyle.upperCase = true;
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeUnsigned(0xABC); }), "$ABC");
  // Radix 10 also drops the prefix: -31 gave -$1f above and gives -31 below, with no dollar sign,
  // although the prefix in the style is unchanged.
  style.numberStyle.radix = 10;
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeImm<16>(0x00AB); }), "00171");
  // Two padded numbers written back to back show both widths: 8 bits take three digits, 007, and
  // 32 bits take ten, 0000000001.
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeImm<8>(7).writeImm<32>(1); }), "0070000000001");
  EXPECT_EQ(write(style, [](DasmWriter& w) { w.writeSigned(-31); }), "-31");
}

// Each expectation picks a syntax and then names registers, lists, conditions or suffixes. Several
// calls are chained without separators, so an expected string is the pieces run together and has
// to be split by hand when one fails.
TEST(KestrelDasmWriter, NamesAndListsFollowTheSyntax) {
  DasmStyle style;
  // The lambda holds the style by reference and changes only its syntax, so all calls share the
  // default number style.
  const auto in = [&](DasmSyntax syntax, auto&& action) {
    style.syntax = syntax;
    return write(style, action);
  };
  // Bit n of the mask is register n, with D0 to D7 in bits 0 to 7 and A0 to A7 in bits 8 to 15.
  // 0x80FF has bits 0 to 7 and bit 15, so it gives one run and one single register.
  EXPECT_EQ(in(DasmSyntax::motorola, [](DasmWriter& w) { w.writeRegList(0x80FF); }), "D0-D7/A7");
  EXPECT_EQ(in(DasmSyntax::gnu, [](DasmWriter& w) { w.writeMovemList(0x80FF); }), "d0-d7/sp");
  EXPECT_EQ(in(DasmSyntax::gnu, [](DasmWriter& w) { w.writeMovemList(0); }), "#0");
  // 0x01C0 sets bits 6, 7 and 8, which are D6, D7 and A0. The GNU form lets a run cross from data
  // to address registers and prints d6-a0, while the plain form on the next line breaks it at the
  // bank border into D6-D7/A0.
  EXPECT_EQ(in(DasmSyntax::gnu, [](DasmWriter& w) { w.writeRegList(0x01C0); }), "d6-a0");
  EXPECT_EQ(in(DasmSyntax::plain, [](DasmWriter& w) { w.writeMovemList(0x01C0); }), "D6-D7/A0");
  EXPECT_EQ(in(DasmSyntax::gnu_mit, [](DasmWriter& w) { w.writeAn(6).writeAn(7).writeCcr().writeZpc(); }),
            "%fp%sp%ccr%zpc");
  EXPECT_EQ(in(DasmSyntax::motorola_mit, [](DasmWriter& w) { w.writeControlReg(0x802).writeSep().writeFpn(3); }),
            "%CAAR, %FP3");
  // An unknown control register number has no name. Motorola syntax prints the word INVALID, and
  // the GNU syntax prints the number itself.
  EXPECT_EQ(in(DasmSyntax::motorola, [](DasmWriter& w) { w.writeControlReg(0x808); }), "INVALID");
  EXPECT_EQ(in(DasmSyntax::gnu, [](DasmWriter& w) { w.writeControlReg(0x808); }), "$808");
  EXPECT_EQ(in(DasmSyntax::gnu, [](DasmWriter& w) { w.writeFpuControlRegs(0); }), "");
  // Bit 0 is FPIAR and bit 2 is FPCR, so 5 names those two, lowest bit first. An empty set gives
  // nothing in the GNU syntax and a pair of braces in the plain one.
  EXPECT_EQ(in(DasmSyntax::gnu_mit, [](DasmWriter& w) { w.writeFpuControlRegs(5); }), "%fpiar/%fpcr");
  EXPECT_EQ(in(DasmSyntax::plain, [](DasmWriter& w) { w.writeFpuControlRegs(0).writeFpRegList(0x8F); }),
            "{}FP0-FP3/FP7");
  EXPECT_EQ(in(DasmSyntax::gnu, [](DasmWriter& w) { w.writeFpuFormat(2).writeFpuFormat(9); }), "x?");
  // The function code field is decoded by its upper bits: 0 names SFC, 0x08 plus a number names a
  // data register, and 0x10 plus a number is an immediate of four bits. So 0x0B gives D3, 0x12
  // gives #$2 and 0x1F gives #$f.
  EXPECT_EQ(in(DasmSyntax::motorola, [](DasmWriter& w) { w.writeFc(0).writeFc(0x0B).writeFc(0x12).writeFc(0x1F); }),
            "SFCD3#$2#$f");
  // The pieces are hi for condition 2, nothing for 16, which lies past the sixteen integer
  // conditions, then ngle for FPU condition 24 and cc for MMU condition 15.
  EXPECT_EQ(in(DasmSyntax::motorola, [](DasmWriter& w) { w.writeCond(2).writeCond(16).writeFpuCond(24).writeMmuCond(15); }),
            "hingle" "cc");
  // Scale 3 is the shift count, printed as the factor 8 with the MIT colon before it. The trailing
  // s is the byte suffix of a branch, which the plain syntax leaves out, as the last line here
  // shows.
  EXPECT_EQ(in(DasmSyntax::motorola_mit, [](DasmWriter& w) { w.writeScale(3).writeBranchSizeSuffix<Size::Byte>(); }),
            ":8s");
  EXPECT_EQ(in(DasmSyntax::plain, [](DasmWriter& w) { w.writeBranchSizeSuffix<Size::Long>(); }), "");
}

// Five calls give four notes, because BRA.W exists on all models and adds nothing. The first note
// brings the semicolon and space that open the comment, and later ones only join on. The register
// number is the low 12 bits of the word, so 0x7802 is judged as control register 0x802, while
// 0x808 is unknown and gives a question mark.
TEST(KestrelDasmWriter, NotesAreWrittenOutsideTheGnuSyntaxesOnly) {
  DasmStyle style;
  const auto notes = [](DasmWriter& w) {
    w.writeAvailability<Instr::BRA, Mode::Implied, Size::Long>()
        .writeAvailability<Instr::BRA, Mode::Implied, Size::Word>()
        .writeAvailability<Instr::MOVE16, Mode::Implied, Size::Long>()
        .writeControlRegisterAvailability(0x7802)
        .writeControlRegisterAvailability(0x808);
  };
  EXPECT_EQ(write(style, notes), "; (2+); (4); (2,3); (?)");
  style.syntax = DasmSyntax::gnu_mit;
  EXPECT_EQ(write(style, notes), "");
}

// A rejected number format must leave the style as it was, so the checks have to come before the
// assignment. A half-stored style would show up in the two comparisons after each throw.
TEST(KestrelDasmStyle, SetNumberFormatChecksBeforeItStores) {
  word_core core;
  EXPECT_EQ(core.instrStyle.tab, 8);
  EXPECT_STREQ(core.dataStyle.numberStyle.prefix, "");
  const DasmStyle before = core.instrStyle;
  // Expects the call to throw with exactly this message. ADD_FAILURE is reached only when nothing
  // was thrown, and the comparisons after the catch run in both cases.
  const auto rejects = [&](const kestrel::DasmNumberStyle& ns, const char* message) {
    try {
      Kestrel::setNumberFormat(core.instrStyle, ns);
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_STREQ(core.instrStyle.numberStyle.prefix, before.numberStyle.prefix);
    EXPECT_EQ(core.instrStyle.numberStyle.radix, before.numberStyle.radix);
  };
  // Each rejected format has one bad member and is otherwise valid, so the message shows which
  // check fired: first radix 8 with a good prefix, then a null prefix with a good radix.
  rejects({"$", 8, false, false}, "radix must be 10 or 16");
  rejects({nullptr, 16, false, false}, "prefix must not be NULL");
  Kestrel::setNumberFormat(core.instrStyle, {"0x", 16, true, true});
  EXPECT_STREQ(core.instrStyle.numberStyle.prefix, "0x");
}

// In the status dump a set flag prints as a capital and a clear one in lower case, the interrupt
// level prints as three binary digits, and the dashes hold the places of bits without a flag. S, Z
// and level 7 therefore give ttSm-111---xnZvc.
TEST(KestrelDasmDumps, StatusAndMemoryDumpsUseTheDataStyle) {
  word_core core;
  char buffer[64];
  kestrel::StatusRegister sr{};
  sr.s = true;
  sr.z = true;
  sr.ipl = 7;
  core.disassembleSR(sr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "ttSm-111---xnZvc");
  // Only the low 8 bits are dumped, so 0x1FF prints as ff. There is no dollar sign because the
  // data style starts with an empty prefix, unlike the instruction style.
  core.dump<8>(0x1FF, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "ff");
  core.dump<24>(0xABCDEF, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abcdef");
  const std::uint16_t words[] = {0x4E71, 0x0001};
  // For dumps the tab is the number of blanks between two words, not a column to pad to as in an
  // instruction line.
  core.dataStyle.tab = 2;
  core.dumpWords(buffer, sizeof buffer, words, 2);
  EXPECT_STREQ(buffer, "4e71  0001");
  // The words sit at an odd base and come back only through read16Dasm. The fixture's read16
  // returns 0, so a dump that went through the execution bus would print zeros here.
  core.load(0x2001, {0x1234, 0x5678, 0x9ABC});
  core.dumpMemory(buffer, sizeof buffer, 0x2001, 3);
  EXPECT_STREQ(buffer, "1234  5678  9abc");
  // A count of zero writes nothing at all, not even a terminator, so the buffer keeps its earlier
  // text. A caller with a fresh buffer has to terminate it first.
  std::strcpy(buffer, "kept");
  core.dumpMemory(buffer, sizeof buffer, 0x2001, 0);
  EXPECT_STREQ(buffer, "kept");
}

// A mask holds one bit per model and bit 0 is the 68000: 0x1FF means all nine, 0x1FE all but the
// 68000, and 0x1FC starts at the 68020. The instruction gives the widest mask, and mode, size and
// extension word can only take bits away, so CHK is 0x1FC for a long operand but still present on
// the 68000 for a word.
TEST(KestrelDasmAvailability, MasksNarrowByModeSizeAndExtension) {
  EXPECT_EQ(Kestrel::availabilityMask(Instr::ADD), 0x1FF);
  EXPECT_EQ(Kestrel::availabilityMask(static_cast<Instr>(73)), 0x1FE);
  EXPECT_EQ(Kestrel::availabilityMask(Instr::MOVEC, Mode::Implied, Size::Long, 0x802), 0x03C);
  // These values start where the integer and MMU instructions end, and only the top mask bit is
  // set for them.
  for (int id : {186, 200, 219}) EXPECT_EQ(Kestrel::availabilityMask(static_cast<Instr>(id)), 0x100) << id;
  EXPECT_EQ(Kestrel::availabilityMask(static_cast<Instr>(142)), 0x00C);
  // An empty mask means that no model has the instruction, while a value such as 300 falls back to
  // the full mask. Zero and unknown are thus told apart.
  EXPECT_EQ(Kestrel::availabilityMask(static_cast<Instr>(230)), 0);
  EXPECT_EQ(Kestrel::availabilityMask(static_cast<Instr>(300)), 0x1FF);
  EXPECT_EQ(Kestrel::availabilityMask(Instr::CHK, Mode::Dn, Size::Long), 0x1FC);
  EXPECT_EQ(Kestrel::availabilityMask(Instr::CMPI, Mode::PcDisp, Size::Word), 0x1FE);
  EXPECT_EQ(Kestrel::availabilityMask(Instr::TST, Mode::Immediate, Size::Byte), 0x1FC);
  // The extension word counts too. A MOVES word with a bit set below bit 11 is refused on all
  // models and the mask becomes 0, whereas 0x8800, with a register number and the direction bit,
  // is accepted.
  EXPECT_EQ(Kestrel::availabilityMask(Instr::MOVES, Mode::AddrInd, Size::Byte, 0x0001), 0);
  EXPECT_TRUE(Kestrel::isAvailable(Model::M68010, Instr::MOVES, Mode::AddrInd, Size::Byte, 0x8800));
  EXPECT_FALSE(Kestrel::isAvailable(Model::M68000, Instr::CHK, Mode::Dn, Size::Long));
  EXPECT_TRUE(Kestrel::isAvailable(Model::M68000, Instr::CHK, Mode::Dn, Size::Word));
  // The strings name model generations by their last digit: (1+) is from the 68010 on, (2-3) a
  // closed range. They are spelled differently from the writer's own notes, which show (2,3) and
  // (4) for the same cases. An instruction that all models have, such as ADD, gets the question
  // mark.
  EXPECT_STREQ(Kestrel::availabilityString(Instr::RTD, Mode::Implied, Size::Unsized, 0), "(1+)");
  EXPECT_STREQ(Kestrel::availabilityString(Instr::MOVEC, Mode::Implied, Size::Long, 0x802), "(2-3)");
  EXPECT_STREQ(Kestrel::availabilityString(Instr::MOVE16, Mode::Implied, Size::Long, 0), "(4+)");
  EXPECT_STREQ(Kestrel::availabilityString(Instr::ADD, Mode::Dn, Size::Long, 0), "(?)");
}

// A word is valid when no bit outside the instruction's fields is set. For BFCHG the low twelve
// bits are free and bit 12 is not. For DIVL 0x7C07 fills the two register fields and both option
// bits, while bit 15 alone is refused.
TEST(KestrelDasmAvailability, ExtensionWordsAreJudgedByTheirFields) {
  EXPECT_TRUE(Kestrel::isValidExt(Instr::BFCHG, 0x0FFF));
  EXPECT_FALSE(Kestrel::isValidExt(Instr::BFCHG, 0x1000));
  EXPECT_FALSE(Kestrel::isValidExt(Instr::CAS, 0x0008));
  // CAS2 has two extension words, passed together as one 32-bit value. Here bit 3 of the second
  // word is the offending one.
  EXPECT_FALSE(Kestrel::isValidExt(Instr::CAS2, 0x00000008));
  EXPECT_FALSE(Kestrel::isValidExt(Instr::DIVL, 0x8000));
  EXPECT_TRUE(Kestrel::isValidExt(Instr::DIVL, 0x7C07));
  // For the MMU the opcode and the addressing mode are judged along with the extension word: the
  // same 0x2400 is valid after 0xF000 and refused after 0xF001, and the same 0x3810 is valid for
  // (An) but not for (An)+.
  EXPECT_TRUE(Kestrel::isValidExtMMU(Instr::PFLUSHA, Mode::Implied, 0xF000, 0x2400));
  EXPECT_FALSE(Kestrel::isValidExtMMU(Instr::PFLUSHA, Mode::Implied, 0xF001, 0x2400));
  EXPECT_TRUE(Kestrel::isValidExtMMU(Instr::PFLUSH, Mode::AddrInd, 0xF010, 0x3810));
  EXPECT_FALSE(Kestrel::isValidExtMMU(Instr::PFLUSH, Mode::PostInc, 0xF018, 0x3810));
  EXPECT_TRUE(Kestrel::isValidExtMMU(Instr::PMOVE, Mode::AddrInd, 0xF010, 0x6000));
  EXPECT_FALSE(Kestrel::isValidExtMMU(Instr::PMOVE, Mode::Implied, 0xF03C, 0x6000));
  // The FPU condition field ends at bit 4, so 0x001F is the last valid condition word and 0x0020
  // is refused. In the rows below, the verdict depends on the mode, as for FMOVEM, or on the
  // operand format, as for FMOVE to a data register.
  EXPECT_TRUE(Kestrel::isValidExtFPU(Instr::FDBCC, Mode::Dn, 0xF248, 0x001F));
  EXPECT_FALSE(Kestrel::isValidExtFPU(Instr::FDBCC, Mode::Dn, 0xF248, 0x0020));
  EXPECT_TRUE(Kestrel::isValidExtFPU(Instr::FMOVEM, Mode::PreDec, 0xF220, 0xE0FF));
  EXPECT_FALSE(Kestrel::isValidExtFPU(Instr::FMOVEM, Mode::PostInc, 0xF218, 0xF0FF));
  EXPECT_TRUE(Kestrel::isValidExtFPU(Instr::FMOVE, Mode::Dn, 0xF200, 0x4000));
  EXPECT_FALSE(Kestrel::isValidExtFPU(Instr::FMOVE, Mode::Dn, 0xF200, 0x6C00));
  EXPECT_FALSE(Kestrel::isValidExtFPU(Instr::FMOVECR, Mode::Implied, 0xF201, 0x5C00));
}

// The operand records: what a builder fetches, in which order, and what it keeps.
TEST(KestrelDasmOperands, RecordsFetchTheirWordsInStreamOrder) {
  word_core core;
  // The address is a cursor that the builder moves. It stands on the last word read, not on the
  // next one: it starts on the opcode, is raised by 2 before each fetch, and ends at 0x1002 after
  // one extension word.
  std::uint32_t address = 0x1000;
  core.load(0x1000, {0xD070, 0x1210});
  DasmEa brief = kestrel::dasmOperand<Mode::Index, Size::Word>(core, 3, address);
  EXPECT_EQ(address, 0x1002u);
  // The record's pc is the cursor before the extension word was fetched. The PC-relative base is
  // therefore pc + 2, which the target calculation relies on.
  EXPECT_EQ(brief.pc, 0x1000u);
  EXPECT_EQ(brief.reg, 3);
  EXPECT_EQ(brief.extValue, 0x1210u);
  // In the brief format the displacement stays in the low byte of the extension word, here 0x10.
  // baseDisp is filled only from the separate displacement words of the full format.
  EXPECT_EQ(brief.baseDisp, 0);

  // 0x0133 has bit 8 set, so it is a full-format word. Bits 4 and 5 are 3, a long base
  // displacement, and the low bits are 3, a long outer one. The builder reads five words: the
  // extension word, 0x8000 and 0x0001 for the base, then 0x0000 and 0x0002 for the outer
  // displacement.
  core.load(0x1000, {0xD070, 0x0133, 0x8000, 0x0001, 0x0000, 0x0002});
  core.reads.clear();
  address = 0x1000;
  const DasmEa full = kestrel::dasmOperand<Mode::PcIndex, Size::Long>(core, 2, address);
  EXPECT_EQ(core.reads, (std::vector<std::uint32_t>{0x1002, 0x1004, 0x1006, 0x1008, 0x100A}));
  EXPECT_EQ(full.baseWords, 2);
  EXPECT_EQ(full.outerWords, 2);
  EXPECT_EQ(full.baseDisp, static_cast<std::int32_t>(0x80000001));
  EXPECT_EQ(full.outerDisp, 2);

  // Size code 2 is one displacement word, sign-extended, so 0xFFFE becomes -2. Size code 1 is a
  // null displacement: no word is read, and the cursor stays on the extension word.
  core.load(0x1000, {0xD070, 0x0120, 0xFFFE});
  address = 0x1000;
  EXPECT_EQ((kestrel::dasmOperand<Mode::Index, Size::Byte>(core, 0, address).baseDisp), -2);
  core.load(0x1000, {0xD070, 0x0110});
  address = 0x1000;
  EXPECT_EQ((kestrel::dasmOperand<Mode::Index, Size::Byte>(core, 0, address).baseWords), 0);
  EXPECT_EQ(address, 0x1002u);

  // Long absolute addresses come high word first, so 0x00FF and 0x1234 join to 0x00FF1234.
  core.load(0x1000, {0xD079, 0x00FF, 0x1234});
  address = 0x1000;
  EXPECT_EQ((kestrel::dasmOperand<Mode::AbsLong, Size::Word>(core, 1, address).extValue), 0x00FF1234u);
  // A byte immediate keeps its whole word; only the writer drops the high byte.
  core.load(0x1000, {0x903C, 0x12FF});
  address = 0x1000;
  EXPECT_EQ((kestrel::dasmOperand<Mode::Immediate, Size::Byte>(core, 4, address).extValue), 0x12FFu);
}

// In 0x0147 bit 6 suppresses the index and the low bits 7 ask for a long outer displacement.
// Motorola syntax reads the two words, prints $20 and counts 8 bytes. Plain syntax stops after the
// extension word and counts 4, so a listing that steps by the returned length takes the
// displacement words as the next instruction.
TEST(KestrelDasmOperands, TheSuppressedPostIndexedOuterDisplacementIsSkippedInPlain) {
  word_core core;
  core.load(0x1000, {0xD070, 0x0147, 0x0000, 0x0020});
  EXPECT_EQ(core.text(), "add.w   ([$0, A0], $20), D0");
  EXPECT_EQ(core.length, 8);
  core.setDasmSyntax(DasmSyntax::plain);
  EXPECT_EQ(core.text(), "add.w   ([A0]), D0");
  EXPECT_EQ(core.length, 4);
  // The word is changed in place, which keeps the base and the syntax. Outer size 2 now reads one
  // word, 0x0000, so Motorola syntax prints $0 and counts 6 bytes.
  core.words[1] = 0x0146;  // a word outer displacement: one word shorter
  EXPECT_EQ(core.text(), "add.w   ([A0]), D0");
  EXPECT_EQ(core.length, 4);
  core.setDasmSyntax(DasmSyntax::motorola);
  EXPECT_EQ(core.text(), "add.w   ([$0, A0], $0), D0");
  EXPECT_EQ(core.length, 6);
}

// One worked line per row, in the five syntaxes, with its length.
struct golden {
  // The opcode followed by its extension words. Reads past the list give 0, so a printer that
  // fetches too much shows up in the length rather than in a failed read.
  std::vector<std::uint16_t> words;
  // The index is the DasmSyntax value: motorola, motorola_mit, gnu, gnu_mit, plain. The order of
  // the strings in a row must follow the order of the enum.
  const char* text[5];
  // Bytes used, opcode included. A refused instruction counts 2 even when the row lists extension
  // words, because only the opcode is then printed as data.
  int length;
  Model model = Model::M68000;
  // The address matters for branches and PC-relative operands, and it may sit where the sum wraps:
  // 0x60FC at 0 gives 0 + 2 - 4, printed as $fffffffe.
  std::uint32_t at = 0x1000;
  int plain_length = 0;  // where the plain syntax, which skips a check, reads more words
};

// A row is read as words, five texts and a length, then optionally the model, address and plain
// length. These are positional, so a row that sets an address must also name its model.
// PC-relative targets count from the extension word that holds the displacement: in 0x0C7A,
// 0x0001, 0x0010 at 0x1000 the immediate comes first, the displacement word is at 0x1004, and the
// target is $1014. A case that depends on the model has one row for each model, as for 0x4E74 and
// 0x66FF.
const golden goldens[] = {
    {{0x9041}, {"sub.w   D1, D0", "subw    %D1, %D0", "subw d1,d0", "subw %d1,%d0", "sub.w   D1, D0"}, 2},
    {{0xD658}, {"add.w   (A0)+, D3", "addw    %A0@+, %D3", "addw (a0)+,d3", "addw %a0@+,%d3", "add.w   (A0)+, D3"}, 2},
    {{0xB5A7}, {"eor.l   D2, -(A7)", "eorl    %D2, %A7@-", "eorl d2,-(sp)", "eorl %d2,%sp@-", "eor.l   D2, -(A7)"}, 2},
    {{0x903C, 0x12FF}, {"sub.b   #$ff, D0", "subb    #$ff, %D0", "subb #-$1,d0", "subb #-$1,%d0", "sub.b   #$ff, D0"}, 4},
    {{0x90BC, 0xFFFF, 0xFFFF},
     {"sub.l   #$ffffffff, D0", "subl    #$ffffffff, %D0", "subl #-$1,d0", "subl #-$1,%d0", "sub.l   #$ffffffff, D0"},
     6},
    {{0xCF4E}, {"exg     A7, A6", "exg     %A7, %A6", "exg sp,a6", "exg %sp,%fp", "exg     A7, A6"}, 2},
    {{0xC342}, {"exg     D1, D2", "exg     %D1, %D2", "exg d1,d2", "exg %d1,%d2", "exg     D1, D2"}, 2},
    {{0xC38F}, {"exg     D1, A7", "exg     %D1, %A7", "exg d1,sp", "exg %d1,%sp", "exg     D1, A7"}, 2},
    {{0xC03C, 0x00F0}, {"and.b   #$f0, D0", "andb    #$f0, %D0", "andb #-$10,d0", "andb #-$10,%d0", "and.b   #$f0, D0"}, 4},
    {{0x8250}, {"or.w    (A0), D1", "orw     %A0@, %D1", "orw (a0),d1", "orw %a0@,%d1", "or.w    (A0), D1"}, 2},
    {{0x8350}, {"or.w    D1, (A0)", "orw     %D1, %A0@", "orw d1,(a0)", "orw %d1,%a0@", "or.w    D1, (A0)"}, 2},
    {{0xB300}, {"eor.b   D1, D0", "eorb    %D1, %D0", "eorb d1,d0", "eorb %d1,%d0", "eor.b   D1, D0"}, 2},
    {{0xD048}, {"add.w   A0, D0", "addw    %A0, %D0", "addw a0,d0", "addw %a0,%d0", "add.w   A0, D0"}, 2},
    {{0xD008}, {"dc.w    $d008; ILLEGAL", "dc.w    $d008; ILLEGAL", ".short $d008", ".short $d008", "dc.w $d008; ILLEGAL"}, 2},
    {{0xD068, 0x0010},
     {"add.w   ($10,A0), D0", "addw    %A0@($10), %D0", "addw $10(a0),d0", "addw %a0@($10),%d0", "add.w   ($10,A0), D0"},
     4},
    {{0xD070, 0x1210},
     {"add.w   ($10,A0,D1.w*2), D0", "addw    %A0@($10,%D1:w:2), %D0", "addw ($10,a0,d1.w*2),d0",
      "addw %a0@($10,%d1:w:2),%d0", "add.w   ($10,A0,D1.w*2), D0"},
     4},
    {{0xD070, 0x1200},
     {"add.w   ($0,A0,D1.w*2), D0", "addw    %A0@($0,%D1:w:2), %D0", "addw ($0,a0,d1.w*2),d0",
      "addw %a0@($0,%d1:w:2),%d0", "add.w   (A0,D1.w*2), D0"},
     4},
    {{0xC030, 0x0133, 0x0000, 0x0010, 0x0000, 0x0020},
     {"and.b   ([$10, A0, D0.w], $20), D0", "andb    %A0@($10, %D0:w)@($20), %D0", "andb ([$10,a0,d0.w],$20),d0",
      "andb %a0@($10,%d0:w)@($20),%d0", "and.b   ([$10,A0,D0.w],$20), D0"},
     12},
    {{0xD07A, 0xFFFE},
     {"add.w   (-$2,PC), D0; ($1000)", "addw    %PC@($1000), %D0", "addw $1000(pc),d0", "addw %pc@($1000),%d0",
      "add.w   (-$2,PC), D0; ($1000)"},
     4},
    {{0xD07B, 0x8180},
     {"add.w   ($0, ZPC, A0.w), D0", "addw    %ZPC@($0, %A0:w), %D0", "addw ($0,zpc,a0.w),d0",
      "addw %zpc@($0,%a0:w),%d0", "add.w   (A0.w), D0"},
     4},
    {{0xD070, 0x01D0}, {"add.w   ($0), D0", "addw    @($0), %D0", "addw ($0),d0", "addw @($0),%d0", "add.w   0, D0"}, 4},
    {{0xD078, 0x8000},
     {"add.w   $8000.w, D0", "addw    $8000w, %D0", "addw $8000,d0", "addw $8000,%d0", "add.w   $8000.w, D0"}, 4},
    {{0xD079, 0x00FF, 0x1234},
     {"add.w   $ff1234.l, D0", "addw    $ff1234l, %D0", "addw $ff1234,d0", "addw $ff1234,%d0", "add.w   $ff1234.l, D0"},
     6},
    {{0x0610, 0x0012},
     {"addi.b  #$12, (A0)", "addib   #$12, %A0@", "addib #$12,(a0)", "addib #$12,%a0@", "addi.b  #$12, (A0)"}, 4},
    {{0x0483, 0x1234, 0x5678},
     {"subi.l  #$12345678, D3", "subil   #$12345678, %D3", "subil #$12345678,d3", "subil #$12345678,%d3",
      "subi.l  #$12345678, D3"},
     6},
    {{0x5080}, {"addq.l  #$8, D0", "addql   #$8, %D0", "addql #$8,d0", "addql #$8,%d0", "addq.l  #8, D0"}, 2},
    {{0x5348}, {"subq.w  #$1, A0", "subqw   #$1, %A0", "subqw #$1,a0", "subqw #$1,%a0", "subq.w  #1, A0"}, 2},
    {{0x0210, 0x00F0},
     {"andi.b  #-$10,(A0)", "andib   #-$10,%A0@", "andib #-$10,(a0)", "andib #-$10,%a0@", "andi.b  #$f0, (A0)"}, 4},
    {{0x0A00, 0x00FF}, {"eori.b  #-$1, D0", "eorib   #-$1, %D0", "eorib #-$1,d0", "eorib #-$1,%d0", "eori.b  #$ff, D0"}, 4},
    {{0x027C, 0xF8FF},
     {"andi.w  #-$701, SR", "andiw   #-$701, %SR", "andiw #-$701,sr", "andiw #-$701,%sr", "andi    #$f8ff, SR"}, 4},
    {{0x003C, 0x001F}, {"ori.b   #$1f, CCR", "orib    #$1f, %CCR", "orib #$1f,ccr", "orib #$1f,%ccr", "ori     #$1f, CCR"}, 4},
    {{0xC109}, {"abcd    -(A1), -(A0)", "abcd    %A1@-, %A0@-", "abcd -(a1),-(a0)", "abcd %a1@-,%a0@-", "abcd    -(A1), -(A0)"}, 2},
    {{0x8300}, {"sbcd    D0, D1", "sbcd    %D0, %D1", "sbcd d0,d1", "sbcd %d0,%d1", "sbcd    D0, D1"}, 2},
    {{0xD189}, {"addx.l  -(A1), -(A0)", "addxl   %A1@-, %A0@-", "addxl -(a1),-(a0)", "addxl %a1@-,%a0@-", "addx.l  -(A1), -(A0)"}, 2},
    {{0x0C40, 0xFFFF}, {"cmpi.w  #-$1, D0", "cmpiw   #-$1, %D0", "cmpiw #-$1,d0", "cmpiw #-$1,%d0", "cmpi.w  #-$1, D0"}, 4},
    {{0x0C7A, 0x0001, 0x0010},
     {"dc.w    $0c7a; ILLEGAL", "dc.w    $0c7a; ILLEGAL", ".short $c7a", ".short $c7a", "dc.w $0c7a; ILLEGAL"}, 2},
    {{0x0C7A, 0x0001, 0x0010},
     {"cmpi.w  #$1, ($10,PC); (1+); ($1014)", "cmpiw   #$1, %PC@($1014); (1+)", "cmpiw #$1,$1014(pc)",
      "cmpiw #$1,%pc@($1014)", "cmpi.w  #$1, ($10,PC); (1+); ($1014)"},
     6, Model::M68010},
    {{0x11C3, 0x7FF0},
     {"move.b  D3, $7ff0.w", "moveb   %D3, $7ff0w", "moveb d3,$7ff0", "moveb %d3,$7ff0", "move.b  D3, $7ff0.w"}, 4},
    {{0x337A, 0x0010, 0xFFFE},
     {"move.w  ($10,PC), (-$2,A1); ($a012)", "movew   %PC@($a012), %A1@(-$2)", "movew $a012(pc),-$2(a1)",
      "movew %pc@($a012),%a1@(-$2)", "move.w  ($10,PC), (-$2,A1); ($a012)"},
     6, Model::M68000, 0xA000},
    {{0x23BC, 0xABCD, 0x0EF1, 0x2004},
     {"move.l  #$abcd0ef1, ($4,A1,D2.w)", "movel   #$abcd0ef1, %A1@($4,%D2:w)", "movel #-$5432f10f,($4,a1,d2.w)",
      "movel #-$5432f10f,%a1@($4,%d2:w)", "move.l  #$abcd0ef1, ($4,A1,D2.w)"},
     8},
    {{0x11FC, 0x0180, 0x7FF0},
     {"move.b  #$80, $7ff0.w", "moveb   #$80, $7ff0w", "moveb #-$80,$7ff0", "moveb #-$80,$7ff0", "move.b  #$80, $7ff0.w"}, 6},
    {{0x13F9, 0x00FF, 0x8000, 0x00FF, 0x9000},
     {"move.b  $ff8000.l, $ff9000.l", "moveb   $ff8000l, $ff9000l", "moveb $ff8000,$ff9000", "moveb $ff8000,$ff9000",
      "move.b  $ff8000.l, $ff9000.l"},
     10},
    {{0x3368, 0x0004, 0xFFF8},
     {"move.w  ($4,A0), (-$8,A1)", "movew   %A0@($4), %A1@(-$8)", "movew $4(a0),-$8(a1)", "movew %a0@($4),%a1@(-$8)",
      "move.w  ($4,A0), (-$8,A1)"},
     6},
    {{0x303A, 0x0010},
     {"move.w  ($10,PC), D0; ($1012)", "movew   %PC@($1012), %D0", "movew $1012(pc),d0", "movew %pc@($1012),%d0",
      "move.w  ($10,PC), D0; ($1012)"},
     4},
    {{0x2F01}, {"move.l  D1, -(A7)", "movel   %D1, %A7@-", "movel d1,-(sp)", "movel %d1,%sp@-", "move.l  D1, -(A7)"}, 2},
    {{0x1080}, {"move.b  D0, (A0)", "moveb   %D0, %A0@", "moveb d0,(a0)", "moveb %d0,%a0@", "move.b  D0, (A0)"}, 2},
    {{0x20D8}, {"move.l  (A0)+, (A0)+", "movel   %A0@+, %A0@+", "movel (a0)+,(a0)+", "movel %a0@+,%a0@+", "move.l  (A0)+, (A0)+"}, 2},
    {{0x300B}, {"move.w  A3, D0", "movew   %A3, %D0", "movew a3,d0", "movew %a3,%d0", "move.w  A3, D0"}, 2},
    {{0x23C0, 0x0001, 0x0000},
     {"move.l  D0, $10000.l", "movel   %D0, $10000l", "movel d0,$10000", "movel %d0,$10000", "move.l  D0, $10000.l"}, 6},
    {{0x307C, 0xFFFF}, {"movea.w #$ffff, A0", "moveaw  #$ffff, %A0", "moveaw #-$1,a0", "moveaw #-$1,%a0", "movea.w #$ffff, A0"}, 4},
    {{0x3E4F}, {"movea.w A7, A7", "moveaw  %A7, %A7", "moveaw sp,sp", "moveaw %sp,%sp", "movea.w A7, A7"}, 2},
    {{0x2268, 0x0002},
     {"movea.l ($2,A0), A1", "moveal  %A0@($2), %A1", "moveal $2(a0),a1", "moveal %a0@($2),%a1", "movea.l ($2,A0), A1"}, 4},
    {{0x72FF}, {"moveq   #-$1, D1", "moveq   #-$1, %D1", "moveq #-$1,d1", "moveq #-$1,%d1", "moveq   #-$1, D1"}, 2},
    {{0x7080}, {"moveq   #-$80, D0", "moveq   #-$80, %D0", "moveq #-$80,d0", "moveq #-$80,%d0", "moveq   #-$80, D0"}, 2},
    {{0x7E7F}, {"moveq   #$7f, D7", "moveq   #$7f, %D7", "moveq #$7f,d7", "moveq #$7f,%d7", "moveq   #$7f, D7"}, 2},
    {{0x6700, 0xFFFE}, {"beq     $1000", "beq     $1000", "beqw $1000", "beqw $1000", "beq     $1000"}, 4},
    {{0x66FF}, {"bne     $1001", "bne     $1001", "bnes $1001", "bnes $1001", "dc.w $66ff; ILLEGAL"}, 2},
    {{0x66FF}, {"bne     $1001", "bne     $1001", "bnes $1001", "bnes $1001", "dc.w $66ff; ILLEGAL"}, 2, Model::M68010},
    {{0x66FF, 0x0000, 0x0010},
     {"bne     $1012; (2+)", "bne     $1012; (2+)", "bnel $1012", "bnel $1012", "bne     $1012; (2+)"}, 6, Model::M68020},
    {{0x61FE}, {"bsr     $1000", "bsr     $1000", "bsrs $1000", "bsrs $1000", "bsr     $1000"}, 2},
    {{0x6000, 0x0000}, {"bra     $1002", "bra     $1002", "braw $1002", "braw $1002", "bra     $1002"}, 4},
    {{0x60FC}, {"bra     $fffffffe", "bra     $fffffffe", "bras $fffffffe", "bras $fffffffe", "bra     $fffffffe"}, 2,
     Model::M68000, 0},
    {{0x6E7E}, {"bgt     $1080", "bgt     $1080", "bgts $1080", "bgts $1080", "bgt     $1080"}, 2},
    {{0x51C8, 0xFFF0}, {"dbra    D0, $fffffff2", "dbra    %D0, $fffffff2", "dbf d0,$fffffff2", "dbf %d0,$fffffff2",
      "dbra    D0, $fffffff2"}, 4, Model::M68000, 0},
    {{0x50CB, 0x7FFF}, {"dbt     D3, $9001", "dbt     %D3, $9001", "dbt d3,$9001", "dbt %d3,$9001", "dbt     D3, $9001"}, 4},
    {{0x5FCF, 0x8000}, {"dble    D7, $ffff9002", "dble    %D7, $ffff9002", "dble d7,$ffff9002", "dble %d7,$ffff9002",
      "dble    D7, $ffff9002"}, 4},
    {{0x4E71}, {"nop", "nop", "nop", "nop", "nop"}, 2},
    {{0x4E73}, {"rte", "rte", "rte", "rte", "rte"}, 2},
    {{0x4E75}, {"rts", "rts", "rts", "rts", "rts"}, 2},
    {{0x4E77}, {"rtr", "rtr", "rtr", "rtr", "rtr"}, 2},
    {{0x4E74, 0xFFFE},
     {"rtd     #-$2; (1+)", "rtd     #-$2; (1+)", "rtd #-$2", "rtd #-$2", "rtd     #-$2; (1+)"}, 4, Model::M68010},
    {{0x4E74, 0x8000},
     {"rtd     #-$8000; (1+)", "rtd     #-$8000; (1+)", "rtd #-$8000", "rtd #-$8000", "rtd     #-$8000; (1+)"}, 4,
     Model::M68010},
    {{0x4E74, 0xFFFE}, {"dc.w    $4e74; ILLEGAL", "dc.w    $4e74; ILLEGAL", ".short $4e74", ".short $4e74", "dc.w $4e74; ILLEGAL"}, 2},
    {{0x4ED0}, {"jmp     (A0)", "jmp     %A0@", "jmp (a0)", "jmp %a0@", "jmp     (A0)"}, 2},
    {{0x4EBA, 0x0010},
     {"jsr     ($10,PC); ($1012)", "jsr     %PC@($1012)", "jsr $1012(pc)", "jsr %pc@($1012)", "jsr     ($10,PC); ($1012)"}, 4},
    {{0x4EB9, 0x00FF, 0x0000}, {"jsr     $ff0000.l", "jsr     $ff0000l", "jsr $ff0000", "jsr $ff0000", "jsr     $ff0000.l"}, 6},
    // Shifts and rotates: the count is decimal, its field 0 reads 8; the memory form shifts by one.
    {{0xE140}, {"asl.w   #8, D0", "aslw    #8, %D0", "aslw #8,d0", "aslw #8,%d0", "asl.w   #8, D0"}, 2},
    {{0xE28B}, {"lsr.l   #1, D3", "lsrl    #1, %D3", "lsrl #1,d3", "lsrl #1,%d3", "lsr.l   #1, D3"}, 2},
    {{0xE531}, {"roxl.b  D2, D1", "roxlb   %D2, %D1", "roxlb d2,d1", "roxlb %d2,%d1", "roxl.b  D2, D1"}, 2},
    {{0xE6E8, 0x0010}, {"ror.w   ($10,A0)", "rorw    %A0@($10)", "rorw $10(a0)", "rorw %a0@($10)", "ror.w   ($10,A0)"}, 4},
    {{0xE1F9, 0x0001, 0x0000}, {"asl.w   $10000.l", "aslw    $10000l", "aslw $10000", "aslw $10000", "asl.w   $10000.l"}, 6},
    // Single bits: no size; an immediate bit number is signed in the GNU syntaxes only and never reduced.
    {{0x0340}, {"bchg    D1, D0", "bchg    %D1, %D0", "bchg d1,d0", "bchg %d1,%d0", "bchg    D1, D0"}, 2},
    {{0x08C0, 0x0085}, {"bset    #$85, D0", "bset    #$85, %D0", "bset #-$7b,d0", "bset #-$7b,%d0", "bset    #$85, D0"}, 4},
    {{0x08C0, 0x00FF}, {"bset    #$ff, D0", "bset    #$ff, %D0", "bset #-$1,d0", "bset #-$1,%d0", "bset    #$ff, D0"}, 4},
    {{0x0811, 0x1203}, {"btst    #$3, (A1)", "btst    #$3, %A1@", "btst #$3,(a1)", "btst #$3,%a1@", "btst    #$3, (A1)"}, 4},
    {{0x053C, 0x0012}, {"btst    D2, #$12", "btst    %D2, #$12", "btst d2,#$12", "btst %d2,#$12", "btst    D2, #$12"}, 4},
    {{0x08D0, 0x0009}, {"bset    #$9, (A0)", "bset    #$9, %A0@", "bset #$9,(a0)", "bset #$9,%a0@", "bset    #$9, (A0)"}, 4},
    {{0x0868, 0x0003, 0x0010},
     {"bchg    #$3, ($10,A0)", "bchg    #$3, %A0@($10)", "bchg #$3,$10(a0)", "bchg #$3,%a0@($10)", "bchg    #$3, ($10,A0)"}, 6},
    {{0x4800}, {"nbcd    D0", "nbcd    %D0", "nbcd d0", "nbcd %d0", "nbcd    D0"}, 2},
    {{0x4839, 0x0001, 0x0000}, {"nbcd    $10000.l", "nbcd    $10000l", "nbcd $10000", "nbcd $10000", "nbcd    $10000.l"}, 6},
    // Word multiply and divide.
    {{0x81FC, 0x0003}, {"divs.w  #$3, D0", "divsw   #$3, %D0", "divsw #$3,d0", "divsw #$3,%d0", "divs.w  #$3, D0"}, 4},
    {{0x80FA, 0x0010},
     {"divu.w  ($10,PC), D0; ($1012)", "divuw   %PC@($1012), %D0", "divuw $1012(pc),d0", "divuw %pc@($1012),%d0",
      "divu.w  ($10,PC), D0; ($1012)"},
     4},
    {{0xC4C1}, {"mulu.w  D1, D2", "muluw   %D1, %D2", "muluw d1,d2", "muluw %d1,%d2", "mulu.w  D1, D2"}, 2},
    {{0xC5C1}, {"muls.w  D1, D2", "mulsw   %D1, %D2", "mulsw d1,d2", "mulsw %d1,%d2", "muls.w  D1, D2"}, 2},
    // MOVES, from the 68010 on: reserved bits refuse it, except in plain, which checks nothing.
    {{0x0E50, 0x1800},
     {"moves.w D1, (A0); (1+)", "movesw  %D1, %A0@; (1+)", "movesw d1,(a0)", "movesw %d1,%a0@", "moves.w D1, (A0); (1+)"}, 4,
     Model::M68010},
    {{0x0E50, 0x1801},
     {"dc.w    $0e50; ILLEGAL", "dc.w    $0e50; ILLEGAL", ".short $e50", ".short $e50", "moves.w D1, (A0); (1+)"}, 2,
     Model::M68010, 0x1000, 4},
    {{0x0E50, 0xF800},
     {"moves.w A7, (A0); (1+)", "movesw  %A7, %A0@; (1+)", "movesw sp,(a0)", "movesw %sp,%a0@", "moves.w A7, (A0); (1+)"}, 4,
     Model::M68010},
    {{0x0E50, 0x7000},
     {"moves.w (A0), D7; (1+)", "movesw  %A0@, %D7; (1+)", "movesw (a0),d7", "movesw %a0@,%d7", "moves.w (A0), D7; (1+)"}, 4,
     Model::M68010},
    // The status and USP moves, MOVEC.
    {{0x40C3}, {"move.w  SR, D3", "movew   %SR, %D3", "movew sr,d3", "movew %sr,%d3", "move    SR, D3"}, 2},
    {{0x42C3}, {"move.w  CCR, D3", "movew   %CCR, %D3", "movew ccr,d3", "movew %ccr,%d3", "move    CCR, D3; (1+)"}, 2,
     Model::M68010},
    {{0x42C3}, {"dc.w    $42c3; ILLEGAL", "dc.w    $42c3; ILLEGAL", ".short $42c3", ".short $42c3", "dc.w $42c3; ILLEGAL"}, 2},
    {{0x44FC, 0x12FF}, {"move.w  #$ff, CCR", "movew   #$ff, %CCR", "movew #$12ff,ccr", "movew #$12ff,%ccr", "move    #$ff, CCR"}, 4},
    {{0x46FA, 0x0010},
     {"move.w  ($10,PC), SR; ($1012)", "movew   %PC@($1012), %SR", "movew $1012(pc),sr", "movew %pc@($1012),%sr",
      "move    ($10,PC), SR; ($1012)"},
     4},
    {{0x4E65}, {"move    A5, USP", "move    %A5, %USP", "movel a5,usp", "movel %a5,%usp", "move    A5, USP"}, 2},
    {{0x4E6F}, {"move    USP, A7", "move    %USP, %A7", "movel usp,sp", "movel %usp,%sp", "move    USP, A7"}, 2},
    {{0x4E7A, 0x0801}, {"movec   VBR, D0; (1+)", "movec   %VBR, %D0; (1+)", "movec vbr,d0", "movec %vbr,%d0", "movec   VBR, D0; (1+)"},
     4, Model::M68010},
    {{0x4E7B, 0x8002}, {"movec   A0, CACR; (2+)", "movec   %A0, %CACR; (2+)", "movec a0,cacr", "movec %a0,%cacr",
      "movec   A0, CACR; (2+)"}, 4, Model::M68010},
    {{0x4E7A, 0x0009}, {"movec   INVALID, D0; (?)", "movec   INVALID, %D0; (?)", "movec $9,d0", "movec $9,%d0",
      "movec   $9, D0; (?)"}, 4, Model::M68010},
    // MOVEM: the mask comes first; in the -(An) form it runs from A7 up to D0. MOVEP.
    {{0x48E7, 0xF0C0}, {"movem.l D0-D3/A0-A1, -(A7)", "moveml  %D0-%D3/%A0-%A1, %A7@-", "moveml d0-d3/a0-a1,-(sp)",
      "moveml %d0-%d3/%a0-%a1,%sp@-", "movem.l D0-D3/A0-A1, -(A7)"}, 4},
    {{0x4CD0, 0x03C0}, {"movem.l (A0), D6-D7/A0-A1", "moveml  %A0@, %D6-%D7/%A0-%A1", "moveml (a0),d6-a1",
      "moveml %a0@,%d6-%a1", "movem.l (A0), D6-D7/A0-A1"}, 4},
    {{0x48E7, 0x0001}, {"movem.l A7, -(A7)", "moveml  %A7, %A7@-", "moveml sp,-(sp)", "moveml %sp,%sp@-", "movem.l A7, -(A7)"}, 4},
    {{0x48D0, 0x0001}, {"movem.l D0, (A0)", "moveml  %D0, %A0@", "moveml d0,(a0)", "moveml %d0,%a0@", "movem.l D0, (A0)"}, 4},
    {{0x48D0, 0x0000}, {"movem.l , (A0)", "moveml  , %A0@", "moveml #0,(a0)", "moveml #0,%a0@", "movem.l , (A0)"}, 4},
    {{0x4CBA, 0x0003, 0x0010},
     {"movem.w ($10,PC), D0-D1; ($1014)", "movemw  %PC@($1014), %D0-%D1", "movemw $1014(pc),d0-d1",
      "movemw %pc@($1014),%d0-%d1", "movem.w ($10,PC), D0-D1; ($1014)"},
     6},
    {{0x07CA, 0x0010}, {"movep.l D3, ($10,A2)", "movepl  %D3, %A2@($10)", "movepl d3,$10(a2)", "movepl %d3,%a2@($10)",
      "movep.l D3, ($10,A2)"}, 4},
    {{0x070A, 0xFFFE}, {"movep.w (-$2,A2), D3", "movepw  %A2@(-$2), %D3", "movepw -$2(a2),d3", "movepw %a2@(-$2),%d3",
      "movep.w (-$2,A2), D3"}, 4},
    // CHK, CLR, the compares and TST; TST's An, PC-relative and immediate forms are the 68020's.
    {{0x41BC, 0x0010}, {"chk.w   #$10, D0", "chkw    #$10, %D0", "chkw #$10,d0", "chkw #$10,%d0", "chk.w   #$10, D0"}, 4},
    {{0x41BA, 0x0010},
     {"chk.w   ($10,PC), D0; ($1012)", "chkw    %PC@($1012), %D0", "chkw $1012(pc),d0", "chkw %pc@($1012),%d0",
      "chk.w   ($10,PC), D0; ($1012)"},
     4},
    {{0x4101}, {"chk.l   D1, D0; (2+)", "chkl    %D1, %D0; (2+)", "chkl d1,d0", "chkl %d1,%d0", "chk.l   D1, D0; (2+)"}, 2,
     Model::M68020},
    {{0x4240}, {"clr.w   D0", "clrw    %D0", "clrw d0", "clrw %d0", "clr.w   D0"}, 2},
    {{0x42B9, 0x0001, 0x0000}, {"clr.l   $10000.l", "clrl    $10000l", "clrl $10000", "clrl $10000", "clr.l   $10000.l"}, 6},
    {{0xB03C, 0x00FF}, {"cmp.b   #$ff, D0", "cmpb    #$ff, %D0", "cmpb #-$1,d0", "cmpb #-$1,%d0", "cmp.b   #$ff, D0"}, 4},
    {{0xB1FC, 0x0001, 0x0000}, {"cmpa.l  #$10000, A0", "cmpal   #$10000, %A0", "cmpal #$10000,a0", "cmpal #$10000,%a0",
      "cmpa.l  #$10000, A0"}, 6},
    {{0xB308}, {"cmpm.b  (A0)+, (A1)+", "cmpmb   %A0@+, %A1@+", "cmpmb (a0)+,(a1)+", "cmpmb %a0@+,%a1@+", "cmpm.b  (A0)+, (A1)+"}, 2},
    {{0x4A00}, {"tst.b   D0", "tstb    %D0", "tstb d0", "tstb %d0", "tst.b   D0"}, 2},
    {{0x4A4B}, {"tst.w   A3; (2+)", "tstw    %A3; (2+)", "tstw a3", "tstw %a3", "tst.w   A3; (2+)"}, 2, Model::M68020},
    {{0x4A7A, 0x0010},
     {"tst.w   ($10,PC); (2+); ($1012)", "tstw    %PC@($1012); (2+)", "tstw $1012(pc)", "tstw %pc@($1012)",
      "tst.w   ($10,PC); (2+); ($1012)"},
     4, Model::M68020},
    // Address arithmetic.
    {{0x41FA, 0x0010},
     {"lea     ($10,PC), A0; ($1012)", "lea     %PC@($1012), %A0", "lea $1012(pc),a0", "lea %pc@($1012),%a0",
      "lea     ($10,PC), A0; ($1012)"},
     4},
    {{0x4850}, {"pea     (A0)", "pea     %A0@", "pea (a0)", "pea %a0@", "pea     (A0)"}, 2},
    {{0x90FC, 0xFFFF}, {"suba.w  #$ffff, A0", "subaw   #$ffff, %A0", "subaw #-$1,a0", "subaw #-$1,%a0", "suba.w  #$ffff, A0"}, 4},
    {{0x91FC, 0x0000, 0x0010}, {"suba.l  #$10, A0", "subal   #$10, %A0", "subal #$10,a0", "subal #$10,%a0", "suba.l  #$10, A0"}, 6},
    {{0xD5C1}, {"adda.l  D1, A2", "addal   %D1, %A2", "addal d1,a2", "addal %d1,%a2", "adda.l  D1, A2"}, 2},
    {{0x4883}, {"ext.w   D3", "extw    %D3", "extw d3", "extw %d3", "ext.w   D3"}, 2},
    {{0x48C3}, {"ext.l   D3", "extl    %D3", "extl d3", "extl %d3", "ext.l   D3"}, 2},
    // The unary instructions and Scc and TAS, which print no size.
    {{0x4405}, {"neg.b   D5", "negb    %D5", "negb d5", "negb %d5", "neg.b   D5"}, 2},
    {{0x44A7}, {"neg.l   -(A7)", "negl    %A7@-", "negl -(sp)", "negl %sp@-", "neg.l   -(A7)"}, 2},
    {{0x406E, 0xFFF0}, {"negx.w  (-$10,A6)", "negxw   %A6@(-$10)", "negxw -$10(a6)", "negxw %fp@(-$10)", "negx.w  (-$10,A6)"}, 4},
    {{0x46B9, 0x00FF, 0x8000}, {"not.l   $ff8000.l", "notl    $ff8000l", "notl $ff8000", "notl $ff8000", "not.l   $ff8000.l"}, 6},
    {{0x56DF}, {"sne     (A7)+", "sne     %A7@+", "sne (sp)+", "sne %sp@+", "sne     (A7)+"}, 2},
    {{0x51F0, 0x1006}, {"sf      ($6,A0,D1.w)", "sf      %A0@($6,%D1:w)", "sf ($6,a0,d1.w)", "sf %a0@($6,%d1:w)",
      "sf      ($6,A0,D1.w)"}, 4},
    {{0x50C7}, {"st      D7", "st      %D7", "st d7", "st %d7", "st      D7"}, 2},
    {{0x4AC0}, {"tas     D0", "tas     %D0", "tas d0", "tas %d0", "tas     D0"}, 2},
    {{0x4AD0}, {"tas     (A0)", "tas     %A0@", "tas (a0)", "tas %a0@", "tas     (A0)"}, 2},
    {{0x4E70}, {"reset", "reset", "reset", "reset", "reset"}, 2},
    {{0x4E76}, {"trapv", "trapv", "trapv", "trapv", "trapv"}, 2},
    // Traps, frames and registers; 4848 is BKPT only from the 68010 on.
    {{0x4848}, {"dc.w    $4848; ILLEGAL", "dc.w    $4848; ILLEGAL", ".short $4848", ".short $4848", "dc.w $4848; ILLEGAL"}, 2},
    {{0x4848}, {"bkpt    #$0", "bkpt    #$0", "bkpt $0", "bkpt $0", "bkpt    #0; (1+)"}, 2, Model::M68010},
    {{0x484D}, {"bkpt    #$5", "bkpt    #$5", "bkpt $5", "bkpt $5", "bkpt    #5; (1+)"}, 2, Model::M68010},
    {{0x4E4F}, {"trap    #$f", "trap    #$f", "trap #$f", "trap #$f", "trap    #$f"}, 2},
    {{0x4E72, 0x2700}, {"stop    #$2700", "stop    #$2700", "stop #$2700", "stop #$2700", "stop    #$2700"}, 4},
    {{0x4E72, 0xA700}, {"stop    #-$5900", "stop    #-$5900", "stop #-$5900", "stop #-$5900", "stop    #-$5900"}, 4},
    {{0x4E56, 0xFFF8}, {"link    A6, #-$8", "link    %A6, #-$8", "linkw a6,#-$8", "linkw %fp,#-$8", "link    A6, #-$8"}, 4},
    {{0x480E, 0xFFFF, 0xFFF8}, {"link    A6, #-$8; (2+)", "link    %A6, #-$8; (2+)", "linkl a6,#-$8", "linkl %fp,#-$8",
      "link    A6, #-$8; (2+)"}, 6, Model::M68020},
    {{0x4E5F}, {"unlk    A7", "unlk    %A7", "unlk sp", "unlk %sp", "unlk    A7"}, 2},
    {{0x4840}, {"swap    D0", "swap    %D0", "swap d0", "swap %d0", "swap    D0"}, 2},
    {{0x49C3}, {"extb.l  D3; (2+)", "extbl   %D3; (2+)", "extbl d3", "extbl %d3", "extb.l  D3; (2+)"}, 2, Model::M68020},
    {{0x4AFC}, {"dc.w    $4afc; ILLEGAL", "dc.w    $4afc; ILLEGAL", ".short $4afc", ".short $4afc", "dc.w $4afc; ILLEGAL"}, 2},
    {{0x00FC}, {"dc.w    $00fc; ILLEGAL", "dc.w    $00fc; ILLEGAL", ".short $fc", ".short $fc", "dc.w $00fc; ILLEGAL"}, 2},
    {{0xA123},
     {"dc.w    $a123; opcode 1010", "dc.w    $a123; opcode 1010", ".short $a123", ".short $a123",
      "dc.w    $a123; opcode 1010"},
     2},
    {{0xFFFF},
     {"dc.w    $ffff; opcode 1111", "dc.w    $ffff; opcode 1111", ".short $ffff", ".short $ffff",
      "dc.w    $ffff; opcode 1111"},
     2},
};

// Each row is loaded once and printed in all five syntaxes, each with ample room, exact room and
// one byte less. A failure names the opcode in hex and the syntax index, which is also the
// position of the expected string in the row.
TEST(KestrelDasmGolden, WorkedLinesInEverySyntaxAndAnyRoom) {
  word_core core;
  for (const golden& g : goldens) {
    // The same model is given for both arguments, so that the jump table and the disassembler's
    // own model checks agree. Rows that differ in the model alone depend on this being set before
    // the line is printed.
    core.setModel(g.model, g.model);
    core.load(g.at, g.words);
    for (int syntax = 0; syntax < 5; ++syntax) {
      core.setDasmSyntax(static_cast<DasmSyntax>(syntax));
      const std::string expected = g.text[syntax];
      EXPECT_EQ(core.text(), expected) << std::hex << g.words[0] << " syntax " << syntax;
      // The plain syntax may accept what the others refuse. 0x0E50 with 0x1801 is two bytes of
      // data elsewhere but a four-byte MOVES in plain; a plain_length of 0 means there is no such
      // difference.
      const int length = syntax == 4 && g.plain_length ? g.plain_length : g.length;
      EXPECT_EQ(core.length, length) << std::hex << g.words[0] << " syntax " << syntax;
      // Exactly enough room gives the same line; one less cuts its last character.
      EXPECT_EQ(core.text(expected.size() + 1), expected);
      EXPECT_EQ(core.text(expected.size()), expected.substr(0, expected.size() - 1));
    }
  }
}

// Every condition's branch and DBcc mnemonic, by the condition field.
TEST(KestrelDasmGolden, BranchAndDbccMnemonicsFollowTheConditionField) {
  // The table is indexed by bits 8 to 11 of the opcode. Entries 0 and 1 are the branch spellings
  // bra and bsr. DBcc has the conditions true and false there, so its names for these two are
  // built separately below.
  static constexpr const char* conditions[16] = {"ra", "sr", "hi", "ls", "cc", "cs", "ne", "eq",
                                                 "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
  word_core core;
  core.setDasmSyntax(DasmSyntax::gnu);
  for (unsigned c = 0; c < 16; ++c) {
    // The low byte 2 is the displacement, counted from the word after the opcode: 0x1000 + 2 + 2
    // gives $1004. DBcc below reaches the same target with a displacement word at 0x1002.
    core.load(0x1000, {static_cast<std::uint16_t>(0x6002 | c << 8)});
    EXPECT_EQ(core.text(), std::string("b") + conditions[c] + "s $1004") << c;
    core.load(0x1000, {static_cast<std::uint16_t>(0x50C9 | c << 8), 0x0002});
    // The GNU syntax writes dbf for condition 1, where the Motorola rows of the table above show
    // dbra.
    const std::string db = c == 0 ? "dbt" : c == 1 ? "dbf" : std::string("db") + conditions[c];
    EXPECT_EQ(core.text(), db + " d1,$1004") << c;
  }
}

// The settings carry on from line to line: upperCase stays on from its first use, and the radix is
// put back to 16 near the end. Letter case 0 leaves the text as the printers wrote it, 1 lowers
// the whole line and 2 raises it, numbers and comments included.
TEST(KestrelDasmGolden, LetterCaseDigitsAndRadixApplyToTheWholeLine) {
  word_core core;
  core.load(0x1000, {0x4AFC});
  core.setDasmSyntax(DasmSyntax::plain);
  core.setDasmLetterCase(2);
  EXPECT_EQ(core.text(), "DC.W $4AFC; ILLEGAL");
  core.setDasmLetterCase(1);
  EXPECT_EQ(core.text(), "dc.w $4afc; illegal");
  core.setDasmLetterCase(0);
  // With letter case 0 this switch reaches only the digits: 4AFC turns into capitals while dc.w
  // stays as it was.
  core.instrStyle.numberStyle.upperCase = true;
  EXPECT_EQ(core.text(), "dc.w $4AFC; ILLEGAL");
  core.instrStyle.numberStyle.radix = 10;
  // 0x4AFC is 19196. Decimal output has no dollar sign, and no padding in this data line.
  EXPECT_EQ(core.text(), "dc.w 19196; ILLEGAL");
  core.setDasmSyntax(DasmSyntax::gnu);
  EXPECT_EQ(core.text(), ".short 19196");
  // A syntax value outside the enum does not fail. The line comes out with the padded mnemonic of
  // the Motorola form, not with the single blank of the plain one.
  core.setDasmSyntax(static_cast<DasmSyntax>(7));
  core.instrStyle.numberStyle.radix = 16;
  EXPECT_EQ(core.text(), "dc.w    $4AFC; ILLEGAL");
  core.load(0x1000, {0x9041});
  core.setDasmLetterCase(1);
  // The numeric upperCase switch is still on, yet the line is in lower case: the letter case
  // applies to the finished line and has the last word.
  EXPECT_EQ(core.text(), "sub.w   d1, d0");
  // The pending target comment is cased with the rest of the line.
  core.load(0x1000, {0x303A, 0x0010});
  core.setDasmSyntax(DasmSyntax::motorola);
  core.setDasmLetterCase(2);
  EXPECT_EQ(core.text(), "MOVE.W  ($10,PC), D0; ($1012)");
}

// The recorded reads show that each word is fetched once, in stream order, through read16Dasm.
// Addresses are 32-bit and wrap, so the word after 0xFFFFFFFE comes from 0, and an odd start keeps
// all later words odd without being rounded.
TEST(KestrelDasmFetch, WordsComeThroughTheHookAtOddAndWrappingAddresses) {
  word_core core;
  core.load(0xFFFFFFFE, {0x0600, 0x0012});
  EXPECT_EQ(core.text(), "addi.b  #$12, D0");
  EXPECT_EQ(core.length, 4);
  EXPECT_EQ(core.reads, (std::vector<std::uint32_t>{0xFFFFFFFE, 0x00000000}));
  core.reads.clear();
  core.load(0x1001, {0x0080, 0x1234, 0x5678});
  EXPECT_EQ(core.text(), "ori.l   #$12345678, D0");
  EXPECT_EQ(core.length, 6);
  EXPECT_EQ(core.reads, (std::vector<std::uint32_t>{0x1001, 0x1003, 0x1005}));
}

// A short buffer cuts the text but not the decoding: the returned length stays that of the whole
// instruction, so a caller can step on after a cut line.
TEST(KestrelDasmBounds, TheLineStopsAtItsCapacity) {
  word_core core;
  core.load(0x1000, {0x9041});
  // The mnemonic is padded up to the tab column, which is far beyond the buffer here. The padding
  // has to stop at 63 characters and leave one byte for the terminator.
  core.instrStyle.tab = 100000;
  const std::string line = core.text(64);
  EXPECT_EQ(line.size(), 63u);
  EXPECT_EQ(line.substr(0, 8), "sub.w   ");
  EXPECT_EQ(core.length, 2);
  core.instrStyle.tab = 8;
  char untouched = 'x';
  // With no capacity there is not even room for a terminator, so the byte must stay as it was. The
  // length is still worked out and returned.
  EXPECT_EQ(core.disassemble(&untouched, 0, 0x1000), 2);
  EXPECT_EQ(untouched, 'x');

  // A long prefix: the comment keeps what fits in its own buffer, the line what fits in its.
  const std::string prefix(40, 'p');
  // The style holds a pointer, not a copy, so the prefix string has to live until the last line is
  // printed.
  core.instrStyle.numberStyle.prefix = prefix.c_str();
  core.load(0x1000, {0xD07A, 0xFFFE});
  const std::string wide = core.text(512);
  // The comment buffer loses one byte to the terminator and three to the opening semicolon, blank
  // and bracket; the rest is filled by the prefix. This holds while the prefix is at least
  // commentSize - 4 characters long. With a larger buffer, substr would stop at 40 and the
  // target's digits would be missing here.
  const std::string comment = "; (" + prefix.substr(0, kestrel::DasmWriter::commentSize - 1 - 3);
  // Both buffers cut on their own: the operand keeps its full prefix and digits, although the
  // comment behind it is cut before its number.
  EXPECT_EQ(wide, "add.w   (-" + prefix + "2,PC), D0" + comment);
  EXPECT_EQ(core.text(20), wide.substr(0, 19));
}

// Every registered opcode of the 68000 and 68010 tables has a printer: with zero extension words none of them
// reads as a data word, while every unregistered one does.
TEST(KestrelDasmTables, NoRegisteredOpcodeOfThe68000Or68010PrintsAsData) {
  word_core core;
  for (Model model : {Model::M68000, Model::M68010}) {
    core.setModel(model, model);
    int printed = 0;
    // The counter is wider than an opcode on purpose: a 16-bit one would wrap to 0 and the loop
    // would not end.
    for (std::uint32_t op = 0; op < 0x10000; ++op) {
      core.load(0x1000, {static_cast<std::uint16_t>(op), 0, 0, 0, 0});
      const Instr instr = core.getInfo(static_cast<std::uint16_t>(op)).instr;
      // The core is left in its starting syntax, in which data lines begin with dc.w. The ILLEGAL,
      // line A and line F printers give that form as well, which is why those three count as
      // unregistered.
      const bool data = core.text().starts_with("dc.w");
      const bool registered = instr != Instr::ILLEGAL && instr != Instr::LINE_A && instr != Instr::LINE_F;
      // The comparison works both ways: a registered opcode printed as data fails, and so does an
      // unregistered one printed as an instruction.
      ASSERT_EQ(data, !registered) << std::hex << op << " model " << static_cast<int>(model);
      printed += registered;
    }
    // The totals catch what the comparison above cannot: an opcode dropped from or added to a
    // table along with its printer. The 68010 has 193 more than the 68000, so a change to the
    // registered rows has to change these numbers as well.
    EXPECT_EQ(printed, model == Model::M68000 ? 45815 : 46008);
  }
}

// CHK.L and MOVES ask the disassembler model, not the table they stand in; the plain syntax never asks.
TEST(KestrelDasmTables, RefusalsFollowTheDisassemblerModel) {
  word_core core;
  // Prints the same words in Motorola and then in plain syntax and joins the results as line /
  // length | line / length. The syntax is set anew in each round, so the plain setting left over
  // from the last call does no harm.
  const auto both = [&](std::vector<std::uint16_t> words) {
    core.load(0x1000, std::move(words));
    std::string line;
    for (DasmSyntax syntax : {DasmSyntax::motorola, DasmSyntax::plain}) {
      core.setDasmSyntax(syntax);
      line += (line.empty() ? "" : " | ") + core.text();
      line += " / " + std::to_string(core.length);
    }
    return line;
  };
  // Building the 68020 table alone puts the CHK.L printer in place but leaves dasmModel at the
  // 68000. The assertion that follows is fatal because the next three lines mean nothing unless
  // table and model differ.
  core.buildJumpTable68020(Model::M68020, true);
  ASSERT_EQ(core.dasmModel, Model::M68000);
  // In Motorola syntax the printer asks the model, is refused and falls back to two bytes of data.
  // Plain prints the instruction with its (2+) note. CHK.W on the next line exists on the 68000,
  // so both accept it.
  EXPECT_EQ(both({0x4101}), "dc.w    $4101; ILLEGAL / 2 | chk.l   D1, D0; (2+) / 2");
  EXPECT_EQ(both({0x41A8, 0x0010}), "chk.w   ($10,A0), D0 / 4 | chk.w   ($10,A0), D0 / 4");
  EXPECT_EQ(both({0x4128, 0x0010}), "dc.w    $4128; ILLEGAL / 2 | chk.l   ($10,A0), D0; (2+) / 4");
  core.buildJumpTable68010(Model::M68010, true);
  EXPECT_EQ(both({0x0E50, 0x1800}), "dc.w    $0e50; ILLEGAL / 2 | moves.w D1, (A0); (1+) / 4");
  // Now the disassembler model changes too, and the MOVES form that was refused above is accepted.
  // The last case has bit 0 of the extension word set, which is still refused, except in plain.
  core.setModel(Model::M68010, Model::M68010);
  EXPECT_EQ(both({0x0E68, 0x1800, 0x0010}), "moves.w D1, ($10,A0); (1+) / 6 | moves.w D1, ($10,A0); (1+) / 6");
  EXPECT_EQ(both({0x0E68, 0x1801, 0x0010}), "dc.w    $0e68; ILLEGAL / 2 | moves.w D1, ($10,A0); (1+) / 6");
}

TEST(KestrelDasmTables, EveryOpcodeDisassemblesWithinItsWords) {
  word_core core;
  // Words of all ones set the full-format bit and ask for long displacements wherever an index
  // word is read. The list is one word longer than the longest instruction, so the upper limit
  // below is met by real words and not by the fixture's zeros.
  std::vector<std::uint16_t> stream(12, 0xFFFF);
  for (Model model : {Model::M68000, Model::M68010}) {
    core.setModel(model, model);
    for (int syntax = 0; syntax < 5; ++syntax) {
      core.setDasmSyntax(static_cast<DasmSyntax>(syntax));
      for (std::uint32_t op = 0; op < 0x10000; ++op) {
        stream[0] = static_cast<std::uint16_t>(op);
        core.load(0x1000, stream);
        char buffer[96];
        const int length = core.disassemble(buffer, sizeof buffer, 0x1000);
        // Two bytes are the opcode alone. 22 bytes are eleven words: the opcode plus two operands,
        // each with an extension word, a long base and a long outer displacement, five words
        // apiece.
        ASSERT_TRUE(length >= 2 && length <= 22) << std::hex << op;
        // Holds only if a terminator was written inside the buffer. A line longer than 95
        // characters may be cut, and that is not a failure here.
        ASSERT_LT(std::strlen(buffer), sizeof buffer);
      }
    }
  }
}

// The operand round trip: records built from generated extension words are written in every syntax and
// read back by a small grammar of each mode's written form to the same register, displacements and index
// fields. The grammar is told the mode, as a reader knows it from the opcode: a full-format word with a
// suppressed index prints like (d16,An), so the text alone cannot always name it.
namespace round_trip {

// The common ground of the round trip: read() fills it from the printed text and expected() from
// the raw words. Members that a mode does not use must keep their defaults on both sides, because
// the comparison covers all of them.
struct fields {
  int reg = -1;  // base register; -1 when the base is suppressed (or ZPC)
  // Wide enough for any 32-bit displacement with its sign. A displacement that is not printed
  // stays 0, which is what lets the plain syntax leave out a zero one.
  std::int64_t disp = 0, outer = 0;
  bool index = false;
  // The index register counts 0 to 7 for D and 8 to 15 for A. The scale is the shift count, so 3
  // means times 8.
  int xreg = 0, scale = 0;
  bool xlong = false;
  int indirect = 0;  // 1 pre-indexed, 2 post-indexed
  std::uint32_t value = 0;
  bool operator==(const fields&) const = default;
};

// Lets the test framework print both sides of a failed comparison in readable form. It must stay
// in the namespace of the type to be found from there.
std::ostream& operator<<(std::ostream& os, const fields& f) {
  return os << "{reg " << f.reg << " disp " << f.disp << " outer " << f.outer << " index " << f.index << " x "
            << f.xreg << (f.xlong ? ".l" : ".w") << "*" << f.scale << " ind " << f.indirect << " value " << f.value
            << "}";
}

// A cursor over one operand text. Methods that try something return false or -1 and leave the
// cursor where it was, and those that demand something call fail(). This lets items() and
// readIndexed() try one kind of item after another at the same place.
class reader {
 public:
  reader(std::string text, DasmSyntax syntax) : s(std::move(text)), mit(syntax == DasmSyntax::motorola_mit || syntax == DasmSyntax::gnu_mit) {}

  // Moves past the literal only on a full match. An empty literal matches without moving, which
  // callers use where a syntax has no mark. The cursor must not lie beyond the end of the text,
  // where compare would throw.
  bool eat(const char* literal) {
    const std::size_t n = std::strlen(literal);
    if (s.compare(p, n, literal) != 0) return false;
    p += n;
    return true;
  }
  void expect(const char* literal) {
    if (!eat(literal)) fail("expected " + std::string(literal));
  }
  void spaces() {
    while (p < s.size() && s[p] == ' ') ++p;
  }
  bool done() const { return p == s.size(); }
  char peek() const { return p < s.size() ? s[p] : 0; }
  // Keeps the first error, as later ones are mostly its consequences, and jumps to the end of the
  // text so that the loops over the remaining characters stop.
  void fail(const std::string& why) {
    if (error.empty()) error = why + " at " + std::to_string(p) + " in '" + s + "'";
    p = s.size();
  }

  // A register: 0-7 D, 8-15 A, 16 PC, 17 ZPC; -1 when none stands here.
  int reg() {
    // The start is kept so that text which is no register can be given back, percent sign
    // included. A number begins with a dollar sign or a minus, so it yields an empty name and -1.
    const std::size_t at = p;
    const bool percent = eat("%");
    std::string name;
    while (p < s.size() && std::isalnum(static_cast<unsigned char>(s[p]))) name += static_cast<char>(std::tolower(s[p++]));
    int r = -1;
    if (name.size() == 2 && (name[0] == 'd' || name[0] == 'a') && name[1] >= '0' && name[1] <= '7')
      r = (name[0] == 'a' ? 8 : 0) + name[1] - '0';
    else if (name == "sp") r = 15;
    else if (name == "fp") r = 14;
    else if (name == "pc") r = 16;
    else if (name == "zpc") r = 17;
    if (r < 0) {
      p = at;
      return -1;
    }
    // The prefix is part of the syntax: it must be there in the two MIT forms and must be absent
    // in the others.
    if (percent != mit) fail("register prefix");
    return r;
  }
  // Returns false and restores the cursor when no dollar sign follows the optional minus. Once the
  // dollar sign is read it is committed: missing digits are an error, not a reason to try
  // something else.
  bool number(std::int64_t& out) {
    const std::size_t at = p;
    const bool negative = eat("-");
    if (!eat("$")) {
      p = at;
      return false;
    }
    std::uint64_t v = 0;
    int digits = 0;
    while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p]))) {
      v = v * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(s[p])) ? s[p] - '0' : std::tolower(s[p]) - 'a' + 10);
      ++p, ++digits;
    }
    if (digits == 0) fail("digits");
    // The sign is applied in 64 bits, so -$80000000 becomes -2147483648 without overflow.
    out = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
  }
  std::int64_t number() {
    std::int64_t v = 0;
    if (!number(v)) fail("number");
    return v;
  }
  // An index register with its size and scale, or false when none stands here.
  bool index(fields& f) {
    const std::size_t at = p;
    const int r = reg();
    // An index is told from a base register by the size mark behind it, a colon in the MIT forms
    // and a dot elsewhere. A0 followed by a comma is put back here and read again as a base.
    if (r < 0 || r > 15 || !(eat(mit ? ":" : "."))) {
      p = at;
      return false;
    }
    f.index = true;
    f.xreg = r;
    f.xlong = eat("l");
    if (!f.xlong) expect("w");
    if (eat(mit ? ":" : "*")) {
      const char k = peek();
      // At the end of the text peek() gives 0 and this steps one past the end. No scale matches 0,
      // so fail() follows and sets the cursor back to the end.
      ++p;
      // The printed factor is turned back into its shift count: 2, 4 and 8 give 1, 2 and 3. When
      // no factor is printed the scale keeps its default of 0.
      f.scale = k == '2' ? 1 : k == '4' ? 2 : k == '8' ? 3 : (fail("scale"), 0);
    }
    return true;
  }
  // One comma-separated list up to ']' or ')': numbers, a base register and an index.
  void items(fields& f, bool outer, bool& sawIndex) {
    bool first = true;
    while (p < s.size() && peek() != ']' && peek() != ')') {
      if (!first) expect(","), spaces();
      first = false;
      std::int64_t v;
      // The order of attempts matters. The index comes first because it puts back a register
      // without a size mark. Had the base register been tried first, the A0 of A0.w would be taken
      // as the base and the size mark left over.
      if (index(f)) sawIndex = true;
      else if (number(v)) (outer ? f.outer : f.disp) = v;
      else if (const int r = reg(); r >= 8) f.reg = r == 17 ? -1 : r;
      else fail("item");
    }
  }

  std::string s;
  std::size_t p = 0;
  bool mit;
  std::string error;
};

// The indexed forms: (...), ([...]...) and the MIT base@(...)@(...); a missing base is a suppressed one.
fields readIndexed(reader& in) {
  fields f;
  bool inner = false, after = false;
  if (in.mit) {
    // With the base suppressed the text starts at the @ sign, so reg() gives -1 and the base stays
    // -1. ZPC is treated in the same way.
    const int r = in.reg();
    f.reg = r < 8 || r == 17 ? -1 : r;
    in.expect("@(");
    in.items(f, false, inner);
    in.expect(")");
    // A second bracket group means memory indirection. It holds the outer displacement and, for
    // the post-indexed form, the index. So %A0@($10,%D0:w)@($20) has its index in the first group
    // and is read as pre-indexed, with displacement 0x10 and outer 0x20.
    if (in.eat("@(")) {
      in.items(f, true, after);
      in.expect(")");
      f.indirect = after ? 2 : 1;
    }
    return f;
  }
  f.reg = -1;
  in.expect("(");
  // The square bracket marks the memory indirect form. What stands inside is the base part, and
  // what follows it is the outer part, where an index makes the form post-indexed. With no index
  // on either side it counts as pre-indexed, the same choice that expected() makes.
  if (in.eat("[")) {
    in.items(f, false, inner);
    in.expect("]");
    while (in.eat(",")) {
      in.spaces();
      std::int64_t v;
      if (in.index(f)) after = true;
      else if (in.number(v)) f.outer = v;
      else in.fail("after bracket");
    }
    f.indirect = after ? 2 : 1;
  } else {
    in.items(f, false, inner);
  }
  in.expect(")");
  return f;
}

// The pc is the address of the opcode and is needed only to turn a printed target back into a
// displacement. The first parse error is handed out in error, and the fields mean nothing while it
// is not empty.
fields read(const std::string& text, Mode mode, DasmSyntax syntax, std::uint32_t pc, std::string& error) {
  reader in(text, syntax);
  const bool gnu = syntax == DasmSyntax::gnu || syntax == DasmSyntax::gnu_mit;
  fields f;
  const auto areg = [&] {
    const int r = in.reg();
    if (r < 8 || r > 15) in.fail("address register");
    return r;
  };
  switch (mode) {
    case Mode::Dn:
      f.reg = in.reg();
      if (f.reg > 7) in.fail("data register");
      break;
    case Mode::An: f.reg = areg(); break;
    case Mode::AddrInd:
    case Mode::PostInc:
    case Mode::PreDec: {
      const char* tail = mode == Mode::AddrInd ? "" : mode == Mode::PostInc ? "+" : "-";
      if (in.mit) {
        f.reg = areg();
        in.expect("@"), in.expect(tail);
      } else {
        if (mode == Mode::PreDec) in.expect("-");
        in.expect("("), f.reg = areg(), in.expect(")");
        if (mode == Mode::PostInc) in.expect("+");
      }
      break;
    }
    case Mode::Disp:
      if (in.mit) f.reg = areg(), in.expect("@("), f.disp = in.number(), in.expect(")");
      else if (syntax == DasmSyntax::gnu) f.disp = in.number(), in.expect("("), f.reg = areg(), in.expect(")");
      else in.expect("("), f.disp = in.number(), in.expect(","), f.reg = areg(), in.expect(")");
      break;
    case Mode::PcDisp: {
      f.reg = 16;
      if (in.mit || syntax == DasmSyntax::gnu) {
        std::int64_t target = 0;
        if (in.mit) in.reg(), in.expect("@("), target = in.number(), in.expect(")");
        else target = in.number(), in.expect("("), in.reg(), in.expect(")");
        // These syntaxes print the target, not the displacement. Taking off the opcode address and
        // 2 gives it back: at 0x2000 a target of $2000 is -2. The unsigned difference wraps, and
        // the cast to 16 bits restores the sign even when the target lies below address 0.
        f.disp = static_cast<std::int16_t>(static_cast<std::uint32_t>(target) - pc - 2);
      } else {
        in.expect("("), f.disp = in.number(), in.expect(",PC)");
      }
      break;
    }
    case Mode::Index:
    case Mode::PcIndex: f = readIndexed(in); break;
    case Mode::AbsShort:
    case Mode::AbsLong:
      // A short address is printed as its 16-bit word, not sign-extended, so $8000 is compared
      // with 0x8000.
      f.value = static_cast<std::uint32_t>(in.number());
      // The GNU forms carry no size mark. Motorola MIT glues the letter to the number, as in
      // $8000w, and the other two put a dot before it.
      if (!gnu) in.expect(syntax == DasmSyntax::motorola_mit ? "" : "."), in.expect(mode == Mode::AbsShort ? "w" : "l");
      break;
    // The GNU forms print the immediate as a signed number. The cast folds #-$2 and #$fffe into
    // the same 0xFFFE, which is the word in the stream.
    case Mode::Immediate: in.expect("#"), f.value = static_cast<std::uint16_t>(in.number()); break;
    default: in.fail("mode");
  }
  // Text left over after a complete operand is an error, so extra output does not slip through
  // merely because its beginning could be read.
  if (!in.done()) in.fail("trailing text");
  error = in.error;
  return f;
}

// What the words say, in the reader's terms.
fields expected(Mode mode, const std::vector<std::uint16_t>& words, int reg) {
  // Decodes the raw words without the disassembler's own records, so that a mistake shared by
  // builder and writer does not cancel out.
  fields f;
  const std::uint16_t e = words.empty() ? 0 : words[0];
  switch (mode) {
    case Mode::Dn: f.reg = reg; break;
    case Mode::An:
    case Mode::AddrInd:
    case Mode::PostInc:
    case Mode::PreDec: f.reg = 8 + reg; break;
    case Mode::Disp: f.reg = 8 + reg, f.disp = static_cast<std::int16_t>(e); break;
    case Mode::PcDisp: f.reg = 16, f.disp = static_cast<std::int16_t>(e); break;
    case Mode::AbsShort:
    case Mode::Immediate: f.value = e; break;
    case Mode::AbsLong: f.value = static_cast<std::uint32_t>(e) << 16 | words[1]; break;
    default: {
      const int base = mode == Mode::Index ? 8 + reg : 16;
      f.index = true;
      // The top four bits are the D/A bit and the register number, which gives 0 to 15 directly in
      // the reader's numbering.
      f.xreg = e >> 12;
      f.xlong = e & 0x800;
      f.scale = e >> 9 & 3;
      // Bit 8 clear is the brief format: the low byte is a signed displacement, so 0x80 means
      // -128, and no further words follow.
      if (!(e & 0x100)) {
        f.reg = base;
        f.disp = static_cast<std::int8_t>(e);
        break;
      }
      f.reg = (e & 0x80) ? -1 : base;
      f.index = !(e & 0x40);
      // With bit 6 set the index is not printed, so its leftover register, size and scale bits are
      // cleared to match what the reader can see.
      if (!f.index) f.xreg = 0, f.xlong = false, f.scale = 0;
      std::size_t next = 1;
      // Fetches a displacement by its two-bit size code: 2 is one sign-extended word and 3 is two
      // words, high first. Other codes give 0 and leave the position alone, so nothing is skipped
      // for a null displacement.
      const auto take = [&](int size) -> std::int64_t {
        if (size == 2) return static_cast<std::int16_t>(words[next++]);
        if (size == 3) {
          const std::uint32_t v = static_cast<std::uint32_t>(words[next]) << 16 | words[next + 1];
          next += 2;
          return static_cast<std::int32_t>(v);
        }
        return 0;
      };
      // The base displacement must be taken before the outer one, since both calls move the same
      // position and the words lie in that order.
      f.disp = take(e >> 4 & 3);
      const int iis = e & 7;
      f.outer = iis ? take(iis & 3) : 0;
      // Codes 1 to 3 index before the memory fetch and 5 to 7 after it. The low two bits of the
      // code are the outer size, used in the line above.
      f.indirect = iis == 0 ? 0 : iis < 4 ? 1 : 2;
    }
  }
  return f;
}

// Builds the record from the loaded words and writes the operand alone, with no mnemonic around
// it. The syntax is set first because the writer takes its style from the core. The cursor starts
// on the core's base, where the opcode word stands.
template <Mode M>
std::string render(word_core& core, DasmSyntax syntax, int reg) {
  core.setDasmSyntax(syntax);
  std::uint32_t address = core.base;
  const DasmEa ea = kestrel::dasmOperand<M, Size::Word>(core, reg, address);
  char buffer[128];
  DasmWriter out(buffer, sizeof buffer, core.instrStyle);
  out.writeEa<M, Size::Word>(ea);
  *out.cur = 0;  // the operand alone, without the target comment
  return buffer;
}

// Returns 2240 word lists. There are 32 heads from four index registers, two sizes and four
// scales. Each head has 4 brief words and 66 full ones: 21 with an index and 12 without, for both
// states of the base bit. Base size 0 and indirection code 4 are left out.
std::vector<std::vector<std::uint16_t>> indexWords() {
  std::vector<std::vector<std::uint16_t>> out;
  for (int x : {0, 7, 9, 15})
    for (int size : {0, 1})
      for (int scale = 0; scale < 4; ++scale) {
        const int head = x << 12 | size << 11 | scale << 9;
        // The four bytes are zero, a small positive value, the lowest negative one and -1. None of
        // them reaches bit 8, so the word stays in the brief format.
        for (int d8 : {0x00, 0x10, 0x80, 0xFF}) out.push_back({static_cast<std::uint16_t>(head | d8)});
        for (int bs : {0, 1})
          for (int is : {0, 1})
            for (int bd = 1; bd < 4; ++bd)
              for (int iis : {0, 1, 2, 3, 5, 6, 7}) {
                if (is && iis > 3) continue;  // reserved
                const auto e = static_cast<std::uint16_t>(head | 0x100 | bs << 7 | is << 6 | bd << 4 | iis);
                std::vector<std::uint16_t> words{e};
                // The displacement words follow the extension word, base before outer. 0x8001 and
                // 0xFEDCBA98 are negative, so a lost sign extension changes the result.
                if (bd == 2) words.push_back(0x8001);
                if (bd == 3) words.insert(words.end(), {0x1234, 0x5678});
                if ((iis & 3) == 2) words.push_back(0x0020);
                if ((iis & 3) == 3) words.insert(words.end(), {0xFEDC, 0xBA98});
                out.push_back(words);
              }
      }
  return out;
}

}  // namespace round_trip

TEST(KestrelDasmOperands, EveryModeReadsBackInEverySyntax) {
  using namespace round_trip;
  word_core core;
  // The words include both ends of the signed 16-bit range and both sides of zero, to bring out
  // errors in sign and width.
  const std::vector<std::vector<std::uint16_t>> plainWords = {{0x0000}, {0x0010}, {0x7FFF}, {0x8000}, {0xFFFE}};
  const std::vector<std::vector<std::uint16_t>> longWords = {{0x0001, 0x0000}, {0xFFFF, 0xFFFF}, {0x00FF, 0x1234}};
  const std::vector<std::vector<std::uint16_t>> indexed = indexWords();
  int checked = 0;
  // Renders, reads back and compares each case for all five syntaxes and eight register numbers.
  // The mode is a template parameter because the builder and the writer need it at compile time.
  const auto check = [&]<Mode M>(const std::vector<std::vector<std::uint16_t>>& cases) {
    for (int syntax = 0; syntax < 5; ++syntax)
      for (int reg = 0; reg < 8; ++reg)
        for (const auto& words : cases) {
          // The words left out below for the plain syntax have bits 7 and 6 set, which suppress
          // base and index, and no displacement to print. 0x01D0 is one of them: plain prints a
          // lone 0 for it, which the reader of indexed forms cannot parse.
          const std::uint16_t e = words.empty() ? 0 : words[0];
          // The plain form writes a base- and index-suppressed word without displacement as the single 0.
          if (syntax == 4 && (M == Mode::Index || M == Mode::PcIndex) && (e & 0x100) &&
              ((e & 0xE4) == 0xC4 || (e & 0xE2) == 0xC0))
            continue;
          // The first word only fills the opcode's place; the builder starts reading behind it, so
          // its value does not matter here.
          std::vector<std::uint16_t> stream{0xD000};
          stream.insert(stream.end(), words.begin(), words.end());
          core.load(0x2000, stream);
          const std::string text = render<M>(core, static_cast<DasmSyntax>(syntax), reg);
          std::string error;
          // The address must be the one used in load() above, since the displacement of (d16,PC)
          // is worked back from it in three of the syntaxes.
          const fields got = read(text, M, static_cast<DasmSyntax>(syntax), 0x2000, error);
          // The parse error is looked at first: it holds the position and the text, while the
          // fields of a failed parse would only show a confusing mismatch.
          ASSERT_EQ(error, "") << "mode " << static_cast<int>(M) << " syntax " << syntax;
          ASSERT_EQ(got, expected(M, words, reg)) << text << " mode " << static_cast<int>(M) << " syntax " << syntax;
          ++checked;
        }
  };
  // One case with no words, not an empty list of cases: the loop has to run once for each register
  // mode, and an empty list would pass without looking at anything.
  const std::vector<std::vector<std::uint16_t>> none = {{}};
  check.operator()<Mode::Dn>(none);
  check.operator()<Mode::An>(none);
  check.operator()<Mode::AddrInd>(none);
  check.operator()<Mode::PostInc>(none);
  check.operator()<Mode::PreDec>(none);
  check.operator()<Mode::Disp>(plainWords);
  check.operator()<Mode::Index>(indexed);
  check.operator()<Mode::AbsShort>(plainWords);
  check.operator()<Mode::AbsLong>(longWords);
  check.operator()<Mode::PcDisp>(plainWords);
  check.operator()<Mode::PcIndex>(indexed);
  check.operator()<Mode::Immediate>(plainWords);
  // Guards against a loop or a skip that quietly drops most cases. The two indexed modes alone
  // bring over 170000, so the limit leaves wide room for changes to the word lists.
  EXPECT_GT(checked, 40000);
}

}  // namespace
