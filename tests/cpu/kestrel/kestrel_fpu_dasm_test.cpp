// Kestrel's FPU disassembly on the 68040 tables: worked lines of the dispatcher and every sub-disassembler in
// the five syntaxes, the opmode map with its CPU-model test, and the FPU rows' printers across the line-F map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/kestrel/dasm_fpu.h"
#include "cpu/kestrel/registration.h"
#include "tests/cpu/kestrel/kestrel_dasm_fixture.h"

namespace {

using kestrel::DasmSyntax;
using kestrel::Instr;
using kestrel::Kestrel;
using kestrel::Model;

// The shared word core, its words at 0x1000, read in one syntax.
class fpu_core : public kestrel_test::word_core {
 public:
  // The base enters the expected text wherever an operand is relative to the PC. The displacement
  // counts from its own extension word: behind a command word that is 0x1004, so $10 leads to
  // $1014, while FRESTORE has no command word and reaches $1012 from 0x1002.
  fpu_core() { base = 0x1000; }
  using word_core::text;
  // Loads the words, selects the syntax and returns the line. The inherited overload has to be
  // brought in by the using declaration, because this one would otherwise hide it. Afterwards
  // core.length describes this line, until the next call replaces it.
  std::string text(std::vector<std::uint16_t> list, DasmSyntax syntax) {
    load(base, std::move(list));
    // Has to precede text(128), which formats with the syntax in force. The setting stays on the
    // core after the call.
    setDasmSyntax(syntax);
    return text(128);
  }
};

// The position here is the index into golden::text and the number printed when a row fails, so the
// order must match the strings of every row.
constexpr DasmSyntax syntaxes[5] = {DasmSyntax::motorola, DasmSyntax::motorola_mit, DasmSyntax::gnu,
                                    DasmSyntax::gnu_mit, DasmSyntax::plain};

// One worked line per row in the five syntaxes; gnu_length 0 means the GNU syntaxes read as many bytes.
struct golden {
  // Opcode first, then the command word if there is one, then extension words. A command word such
  // as 0x5422 splits into opclass 010 (memory source), format 101 (double), destination 000 (FP0)
  // and opmode 0x22, which reads as fadd.d into FP0. In opclass 000 the format field names the
  // source register instead: 0x05B2 has source FP1, destination FP3 and opmode 0x32, whose low
  // three bits give FP2 as the cosine register of fsincos.
  std::vector<std::uint16_t> words;
  const char* text[5];
  // Bytes read, opcode included. A packed immediate takes 2 + 2 + 12 = 16. A byte immediate still
  // occupies a whole word, of which the low half counts: 0x12FF prints as -$1 and the length is 6.
  int length;
  // Set to 2 where the GNU syntaxes reject the command word and print the opcode alone as .short,
  // while the other three syntaxes still print an instruction.
  int gnu_length = 0;
};

// Some fields need care when rows are added. The static k-factor is a signed 7-bit number: 0x7F is
// -$1, 0x40 is -$40 and 0x3F is $3f. The FMOVEM register mask changes direction with the
// addressing mode: for (A0)+ the mask 0x80 means FP0, but for -(A0) bit 0 is FP0, so 0x83 means
// FP0-FP1/FP7. An empty mask prints as #0, and an empty control register list as {} or, in the GNU
// syntaxes, as nothing.
const golden goldens[] = {
    // The dispatcher and the arithmetic members.
    {{0xF200, 0x0018}, {"fabs.x  FP0, FP0", "fabs.x  %FP0, %FP0", "fabsx fp0,fp0", "fabsx %fp0,%fp0", "fabs.x  FP0, FP0"}, 4},
    {{0xF23C, 0x4C18, 1, 2, 3, 4, 5, 6},
     {"fabs.p  #<fixme>, FP0", "fabs.p  #<fixme>, %FP0", "fabsp #<fixme>,fp0", "fabsp #<fixme>,%fp0",
      "fabs.p  #<fixme>, FP0"},
     16},
    {{0xF200, 0x0005},
     {"dc.w    $f200; opcode 1111", "dc.w    $f200; opcode 1111", ".short $f200", ".short $f200",
      "dc.w    $f200; opcode 1111"},
     2},
    {{0xF228, 0x5422, 0x0010},
     {"fadd.d  ($10,A0), FP0", "fadd.d  %A0@($10), %FP0", "faddd $10(a0),fp0", "faddd %a0@($10),%fp0",
      "fadd.d  ($10,A0), FP0"},
     6},
    {{0xF23A, 0x4418, 0x0010},
     {"fabs.s  ($10,PC), FP0; ($1014)", "fabs.s  %PC@($1014), %FP0", "fabss $1014(pc),fp0",
      "fabss %pc@($1014),%fp0", "fabs.s  ($10,PC), FP0; ($1014)"},
     6},
    {{0xF23C, 0x4022, 0xFFFF, 0xFFFF},
     {"fadd.l  #-$1, FP0", "fadd.l  #-$1, %FP0", "faddl #-$1,fp0", "faddl #-$1,%fp0", "fadd.l  #-$1, FP0"}, 8},
    {{0xF23C, 0x5022, 0xFFFF},
     {"fadd.w  #$ffff, FP0", "fadd.w  #$ffff, %FP0", "faddw #-$1,fp0", "faddw #-$1,%fp0", "fadd.w  #$ffff, FP0"}, 6},
    {{0xF23C, 0x5422, 1, 2, 3, 4},
     {"fadd.d  #<fixme>, FP0", "fadd.d  #<fixme>, %FP0", "faddd #<fixme>,fp0", "faddd #<fixme>,%fp0",
      "fadd.d  #<fixme>, FP0"},
     12},
    {{0xF23C, 0x583A, 0x12FF}, {"ftst.b  #-$1", "ftst.b  #-$1", "ftstb #-$1", "ftstb #-$1", "ftst.b  #-$1"}, 6},
    {{0xF200, 0x0DBA}, {"ftst.x  FP3", "ftst.x  %FP3", "ftstx fp3", "ftstx %fp3", "ftst.x  FP3"}, 4},
    {{0xF200, 0x05B2},
     {"fsincos.x FP1, FP2, FP3", "fsincos.x %FP1, %FP2, %FP3", "fsincosx fp1,fp2,fp3", "fsincosx %fp1,%fp2,%fp3",
      "fsincos.x FP1, FP2, FP3"},
     4},
    {{0xF200, 0x0D9A}, {"fneg.x  FP3, FP3", "fneg.x  %FP3, %FP3", "fnegx fp3,fp3", "fnegx %fp3,%fp3", "fneg.x  FP3, FP3"}, 4},
    // FMOVECR before the opmode, and only from opcode 0xF200 in the GNU syntaxes.
    {{0xF200, 0x5C32}, {"fmovecr.x #$32, FP0", "fmovecr.x #$32, %FP0", "fmovecrx #$32,fp0", "fmovecrx #$32,%fp0",
                        "fmovecr.x #$32, FP0"}, 4},
    {{0xF210, 0x5DC0}, {"fmovecr.x #$40, FP3", "fmovecr.x #$40, %FP3", ".short $f210", ".short $f210",
                        "fmovecr.x #$40, FP3"}, 4, 2},
    // The An and implied instances take fewer opclasses; opclass 001 is line F everywhere.
    {{0xF208, 0x4018}, {"dc.w    $f208; opcode 1111", "dc.w    $f208; opcode 1111", ".short $f208", ".short $f208",
                        "dc.w    $f208; opcode 1111"}, 2},
    {{0xF210, 0x4018}, {"fabs.l  (A0), FP0", "fabs.l  %A0@, %FP0", "fabsl (a0),fp0", "fabsl %a0@,%fp0", "fabs.l  (A0), FP0"}, 4},
    {{0xF208, 0x0018}, {"fabs.x  FP0, FP0", "fabs.x  %FP0, %FP0", "fabsx fp0,fp0", "fabsx %fp0,%fp0", "fabs.x  FP0, FP0"}, 4},
    {{0xF23D, 0x0018}, {"fabs.x  FP0, FP0", "fabs.x  %FP0, %FP0", "fabsx fp0,fp0", "fabsx %fp0,%fp0", "fabs.x  FP0, FP0"}, 4},
    {{0xF23D, 0x4018}, {"dc.w    $f23d; opcode 1111", "dc.w    $f23d; opcode 1111", ".short $f23d", ".short $f23d",
                        "dc.w    $f23d; opcode 1111"}, 2},
    {{0xF23D, 0x5C00}, {"dc.w    $f23d; opcode 1111", "dc.w    $f23d; opcode 1111", ".short $f23d", ".short $f23d",
                        "dc.w    $f23d; opcode 1111"}, 2},
    {{0xF200, 0x2018}, {"dc.w    $f200; opcode 1111", "dc.w    $f200; opcode 1111", ".short $f200", ".short $f200",
                        "dc.w    $f200; opcode 1111"}, 2},
    // FMOVE in, out and between registers; k-factors; the GNU validity test.
    {{0xF200, 0x0000}, {"fmove.x FP0, FP0", "fmove.x %FP0, %FP0", "fmovex fp0,fp0", "fmovex %fp0,%fp0", "fmove.x FP0, FP0"}, 4},
    {{0xF201, 0x0000}, {"fmove.x FP0, FP0", "fmove.x %FP0, %FP0", ".short $f201", ".short $f201", "fmove.x FP0, FP0"}, 4, 2},
    {{0xF200, 0x0044}, {"fdmove.x FP0, FP0", "fdmove.x %FP0, %FP0", "fdmovex fp0,fp0", "fdmovex %fp0,%fp0",
                        "fdmove.x FP0, FP0"}, 4},
    {{0xF210, 0x4440}, {"fsmove.s (A0), FP0", "fsmove.s %A0@, %FP0", "fsmoves (a0),fp0", "fsmoves %a0@,%fp0",
                        "fsmove.s (A0), FP0"}, 4},
    {{0xF210, 0x6400}, {"fmove.s FP0, (A0)", "fmove.s %FP0, %A0@", "fmoves fp0,(a0)", "fmoves %fp0,%a0@", "fmove.s FP0, (A0)"}, 4},
    {{0xF210, 0x6C7F}, {"fmove.p FP0, (A0){#-$1}", "fmove.p %FP0, %A0@{#-$1}", "fmovep fp0,(a0){#-$1}",
                        "fmovep %fp0,%a0@{#-$1}", "fmove.p FP0, (A0){#-$1}"}, 4},
    {{0xF210, 0x6C40}, {"fmove.p FP0, (A0){#-$40}", "fmove.p %FP0, %A0@{#-$40}", "fmovep fp0,(a0){#-$40}",
                        "fmovep %fp0,%a0@{#-$40}", "fmove.p FP0, (A0){#-$40}"}, 4},
    {{0xF210, 0x6C3F}, {"fmove.p FP0, (A0){#$3f}", "fmove.p %FP0, %A0@{#$3f}", "fmovep fp0,(a0){#$3f}",
                        "fmovep %fp0,%a0@{#$3f}", "fmove.p FP0, (A0){#$3f}"}, 4},
    {{0xF210, 0x7C20}, {"fmove.p FP0, (A0), D2", "fmove.p %FP0, %A0@, %D2", "fmovep fp0,(a0),d2", "fmovep %fp0,%a0@,%d2",
                        "fmove.p FP0, (A0), D2"}, 4},
    {{0xF210, 0x7C21}, {"fmove.p FP0, (A0), D2", "fmove.p %FP0, %A0@, %D2", ".short $f210", ".short $f210",
                        "fmove.p FP0, (A0), D2"}, 4, 2},
    {{0xF23C, 0x6000, 0x1234, 0x5678}, {"fmove.l FP0, #$12345678", "fmove.l %FP0, #$12345678", ".short $f23c",
                                        ".short $f23c", "fmove.l FP0, #$12345678"}, 8, 2},
    {{0xF23D, 0x6000}, {"fmove.l FP0, ???", "fmove.l %FP0, ???", ".short $f23d", ".short $f23d", "fmove.l FP0, ???"}, 4, 2},
    {{0xF23C, 0x5800, 0x12FF}, {"fmove.b #-$1, FP0", "fmove.b #-$1, %FP0", "fmoveb #-$1,fp0", "fmoveb #-$1,%fp0",
                                "fmove.b #-$1, FP0"}, 6},
    // FMOVE and FMOVEM of the control registers, FMOVEM of the data registers.
    {{0xF210, 0x9000}, {"fmove.l (A0), fpcr", "fmove.l %A0@, %fpcr", "fmovel (a0),fpcr", "fmovel %a0@,%fpcr",
                        "fmove.l (A0), fpcr"}, 4},
    {{0xF210, 0xBC00}, {"fmovem.l fpiar/fpsr/fpcr, (A0)", "fmovem.l %fpiar/%fpsr/%fpcr, %A0@",
                        "fmoveml fpiar/fpsr/fpcr,(a0)", "fmoveml %fpiar/%fpsr/%fpcr,%a0@",
                        "fmovem.l fpiar/fpsr/fpcr, (A0)"}, 4},
    {{0xF210, 0x8000}, {"fmove.l (A0), {}", "fmove.l %A0@, {}", "fmovel (a0),", "fmovel %a0@,", "fmove.l (A0), {}"}, 4},
    {{0xF210, 0xA000}, {"fmove.l {}, (A0)", "fmove.l {}, %A0@", "fmovel ,(a0)", "fmovel ,%a0@", "fmove.l {}, (A0)"}, 4},
    {{0xF23C, 0x9000, 0x1234, 0x5678}, {"fmove.l #$12345678, fpcr", "fmove.l #$12345678, %fpcr",
                                        "fmovel #$12345678,fpcr", "fmovel #$12345678,%fpcr",
                                        "fmove.l #$12345678, fpcr"}, 8},
    {{0xF23D, 0x9000}, {"fmove.l ???, fpcr", "fmove.l ???, %fpcr", ".short $f23d", ".short $f23d", "fmove.l ???, fpcr"}, 4, 2},
    {{0xF218, 0xD080}, {"fmovem.x (A0)+, FP0", "fmovem.x %A0@+, %FP0", "fmovemx (a0)+,fp0", "fmovemx %a0@+,%fp0",
                        "fmovem.x (A0)+, FP0"}, 4},
    {{0xF220, 0xE083}, {"fmovem.x FP0-FP1/FP7, -(A0)", "fmovem.x %FP0-%FP1/%FP7, %A0@-", "fmovemx fp0-fp1/fp7,-(a0)",
                        "fmovemx %fp0-%fp1/%fp7,%a0@-", "fmovem.x FP0-FP1/FP7, -(A0)"}, 4},
    {{0xF210, 0xD820}, {"fmovem.x (A0), D2", "fmovem.x %A0@, %D2", "fmovemx (a0),d2", "fmovemx %a0@,%d2",
                        "fmovem.x (A0), D2"}, 4},
    {{0xF210, 0xD000}, {"fmovem.x (A0), #0", "fmovem.x %A0@, #0", "fmovemx (a0),#0", "fmovemx %a0@,#0",
                        "fmovem.x (A0), #0"}, 4},
    {{0xF220, 0xC000}, {"fmovem.x -(A0), #0", "fmovem.x %A0@-, #0", ".short $f220", ".short $f220",
                        "fmovem.x -(A0), #0"}, 4, 2},
    // FTRAPcc in its three forms.
    {{0xF27C, 0x0001}, {"ftrapeq ", "ftrapeq ", "ftrapeq ", "ftrapeq ", "ftrapeq "}, 4},
    {{0xF27A, 0x000F, 0x1234}, {"ftrapt.w #$1234", "ftraptw #$1234", "ftraptw #$1234", "ftraptw #$1234",
                                "ftrapt.w #$1234"}, 6},
    {{0xF27B, 0x0001, 0xFFFF, 0xFFFF}, {"ftrapeq.l #-$1", "ftrapeql #-$1", "ftrapeql #-$1", "ftrapeql #-$1",
                                        "ftrapeq.l #-$1"}, 8},
    {{0xF27C, 0x0021}, {"ftrapeq ", "ftrapeq ", ".short $f27c", ".short $f27c", "ftrapeq "}, 4, 2},
    // FBcc and FNOP.
    {{0xF280, 0x0000}, {"fnop", "fnop", "fnop ", "fnop ", "fnop"}, 4},
    {{0xF280, 0x0010}, {"fbf     $1012", "fbf     $1012", "fbf $1012", "fbf $1012", "fbf     $1012"}, 4},
    {{0xF281, 0xFFFE}, {"fbeq    $1000", "fbeq    $1000", "fbeq $1000", "fbeq $1000", "fbeq    $1000"}, 4},
    {{0xF2C0, 0x0000, 0x0000}, {"fbf.l   $1002", "fbfl    $1002", "fbfl $1002", "fbfl $1002", "fbf.l   $1002"}, 6},
    {{0xF29F, 0x0000}, {"fbst    $1002", "fbst    $1002", "fbst $1002", "fbst $1002", "fbst    $1002"}, 4},
    // FScc, FDBcc, FSAVE and FRESTORE.
    {{0xF240, 0x0001}, {"fseq    D0", "fseq    %D0", "fseq d0", "fseq %d0", "fseq    D0"}, 4},
    {{0xF240, 0x0021}, {"fseq    D0", "fseq    %D0", ".short $f240", ".short $f240", "fseq    D0"}, 4, 2},
    {{0xF268, 0x000E, 0x0010}, {"fsne    ($10,A0)", "fsne    %A0@($10)", "fsne $10(a0)", "fsne %a0@($10)",
                                "fsne    ($10,A0)"}, 6},
    {{0xF249, 0x000E, 0xFFFC}, {"fdbne   D1, $1000", "fdbne   %D1, $1000", "fdbne d1,$1000", "fdbne %d1,$1000",
                                "fdbne   D1, $1000"}, 6},
    {{0xF249, 0x0040, 0x0000}, {"fdbf    D1, $1004", "fdbf    %D1, $1004", ".short $f249", ".short $f249",
                                "fdbf    D1, $1004"}, 6, 2},
    {{0xF327}, {"fsave   -(A7)", "fsave   %A7@-", "fsave -(sp)", "fsave %sp@-", "fsave   -(A7)"}, 2},
    {{0xF35F}, {"frestore (A7)+", "frestore %A7@+", "frestore (sp)+", "frestore %sp@+", "frestore (A7)+"}, 2},
    {{0xF37A, 0x0010}, {"frestore ($10,PC); ($1012)", "frestore %PC@($1012)", "frestore $1012(pc)",
                        "frestore %pc@($1012)", "frestore ($10,PC); ($1012)"}, 4},
};

TEST(KestrelFpuDasm, WorkedLinesInEverySyntax) {
  fpu_core core;
  // The first model is the emulated CPU and the second the one the disassembler describes. Both
  // matter here, since some opmodes are accepted only when the emulated CPU is a 68040.
  core.setModel(Model::M68040, Model::M68040);
  for (const golden& g : goldens) {
    for (int s = 0; s < 5; ++s) {
      // Has to run before the length check below, because this call is what sets core.length.
      EXPECT_EQ(core.text(g.words, syntaxes[s]), g.text[s]) << std::hex << g.words[0] << ' ' << g.words[1] << " syntax " << s;
      const bool gnu = syntaxes[s] == DasmSyntax::gnu || syntaxes[s] == DasmSyntax::gnu_mit;
      // The shorter length applies only to the two GNU syntaxes and only when the row gives one;
      // otherwise the common length holds.
      EXPECT_EQ(core.length, gnu && g.gnu_length ? g.gnu_length : g.length) << std::hex << g.words[0] << " syntax " << s;
    }
  }
}

TEST(KestrelFpuDasm, TheLetterCaseAppliesToTheWholeLine) {
  fpu_core core;
  core.setModel(Model::M68040, Model::M68040);
  core.setDasmLetterCase(2);
  // The row for the same words in the table above reads "fseq    D0". Only the mnemonic changes,
  // since the Motorola syntax already prints register names in capitals.
  EXPECT_EQ(core.text({0xF240, 0x0021}, DasmSyntax::motorola), "FSEQ    D0");
  // The size suffix is part of the mnemonic and follows the case setting too, as .S shows. The
  // target note at the end of the line is kept.
  EXPECT_EQ(core.text({0xF23A, 0x4418, 0x0010}, DasmSyntax::motorola), "FABS.S  ($10,PC), FP0; ($1014)");
}

// The arithmetic members straight, in all thirteen modes: a register source reads nothing and ignores the EA
// field; a memory source in the An and implied instances, which the dispatcher never passes on, still reads.
TEST(KestrelFpuDasm, ArithmeticMembersInEveryMode) {
  using kestrel::Mode;
  using Member = Kestrel::DasmHandler;
  // One instance of the 0x1A printer per addressing mode, which is fneg in the opmode map. The
  // checks below pick entries by position: 1 is An, 8 is absolute long and 12 is the implied mode,
  // so the order must not change.
  static constexpr Member fneg[13] = {
      &Kestrel::dasmFpuArithmetic<0x1A, Mode::Dn>,        &Kestrel::dasmFpuArithmetic<0x1A, Mode::An>,
      &Kestrel::dasmFpuArithmetic<0x1A, Mode::AddrInd>,   &Kestrel::dasmFpuArithmetic<0x1A, Mode::PostInc>,
      &Kestrel::dasmFpuArithmetic<0x1A, Mode::PreDec>,    &Kestrel::dasmFpuArithmetic<0x1A, Mode::Disp>,
      &Kestrel::dasmFpuArithmetic<0x1A, Mode::Index>,     &Kestrel::dasmFpuArithmetic<0x1A, Mode::AbsShort>,
      &Kestrel::dasmFpuArithmetic<0x1A, Mode::AbsLong>,   &Kestrel::dasmFpuArithmetic<0x1A, Mode::PcDisp>,
      &Kestrel::dasmFpuArithmetic<0x1A, Mode::PcIndex>,   &Kestrel::dasmFpuArithmetic<0x1A, Mode::Immediate>,
      &Kestrel::dasmFpuArithmetic<0x1A, Mode::Implied>,
  };
  fpu_core core;
  // Calls one printer without the dispatcher and hands back its text. The address comes back
  // through the reference so the caller can tell how far the printer read: it ends on the last
  // word consumed, not on the one after it.
  const auto run = [&](Member member, std::uint16_t opcode, std::uint16_t command, std::uint32_t& address) {
    // The same two extension words follow every command, 0x0010 and 0x0020. A printer that takes
    // them as an absolute long address shows $100020.
    core.words = {opcode, command, 0x0010, 0x0020};
    char buffer[64];
    kestrel::DasmWriter out(buffer, sizeof buffer, core.instrStyle);
    // Starts on the opcode, because the printer steps forward to fetch the command word itself.
    address = core.base;
    (core.*member)(out, address, opcode);
    out.finish();
    return std::string(buffer);
  };
  std::uint32_t address = 0;
  for (int m = 0; m < 13; ++m) {
    // Command 0x0D9A names FP3 as source and destination. The opcode's EA field, 0x3F, is no valid
    // operand, so the same text from all thirteen instances shows that the field is ignored.
    EXPECT_EQ(run(fneg[m], 0xF23F, 0x0D9A, address), "fneg.x  FP3, FP3") << m;
    // The command word at base + 2 is the last one read; no extension word is consumed for a
    // register source, even by the modes that normally have one.
    EXPECT_EQ(address, core.base + 2) << m;
  }
  // Command 0x419A switches to a memory source in long format, so the EA field now counts and
  // 0xF209 gives A1.
  EXPECT_EQ(run(fneg[1], 0xF209, 0x419A, address), "fneg.l  A1, FP3");
  EXPECT_EQ(address, core.base + 2);
  EXPECT_EQ(run(fneg[12], 0xF23D, 0x419A, address), "fneg.l  ???, FP3");
  EXPECT_EQ(address, core.base + 2);
  // Format 100 in 0x519A selects word size. The absolute long address uses both extension words,
  // which moves the address on to base + 6.
  EXPECT_EQ(run(fneg[8], 0xF239, 0x519A, address), "fneg.w  $100020.l, FP3");
  EXPECT_EQ(address, core.base + 6);
}

// Every opmode of a register-to-register command word, and which need the emulated CPU to be the 68040.
TEST(KestrelFpuDasm, OpmodesFollowTheMapAndTheEmulatedModel) {
  // Expected mnemonic for one opmode, without the size suffix. An opmode with no row here, and
  // outside the fsincos range, is expected to be rejected.
  struct row {
    unsigned opmode;
    const char* name;
    // True where the opmode is accepted only with a 68040 as the emulated CPU. The flag does not
    // simply follow the opmode range: fsmove (0x40) and fdmove (0x44) are accepted on both models,
    // but fssqrt (0x41) is not.
    bool only68040;
  };
  static const row map[] = {
      {0x00, "fmove", false},    {0x01, "fint", false},     {0x02, "fsinh", false},   {0x03, "fintrz", false},
      {0x04, "fsqrt", false},    {0x06, "flognp1", false},  {0x08, "fetoxm1", false}, {0x09, "ftanh", false},
      {0x0A, "fatan", false},    {0x0C, "fasin", false},    {0x0D, "fatanh", false},  {0x0E, "fsin", false},
      {0x0F, "ftan", false},     {0x10, "fetox", false},    {0x11, "ftwotox", false}, {0x12, "ftentox", false},
      {0x14, "flogn", false},    {0x15, "flog10", false},   {0x16, "flog2", false},   {0x18, "fabs", false},
      {0x19, "fcosh", false},    {0x1A, "fneg", false},     {0x1C, "facos", false},   {0x1D, "fcos", false},
      {0x1E, "fgetexp", false},  {0x1F, "fgetman", false},  {0x20, "fdiv", false},    {0x21, "fmod", false},
      {0x22, "fadd", false},     {0x23, "fmul", false},     {0x24, "fsgldiv", false}, {0x25, "frem", false},
      {0x26, "fscale", false},   {0x27, "fsglmul", false},  {0x28, "fsub", false},    {0x38, "fcmp", false},
      {0x3A, "ftst", false},     {0x40, "fsmove", false},   {0x41, "fssqrt", true},   {0x44, "fdmove", false},
      {0x45, "fdsqrt", true},    {0x58, "fsabs", true},     {0x5A, "fsneg", true},    {0x5C, "fdabs", true},
      {0x5E, "fdneg", true},     {0x60, "fsdiv", true},     {0x62, "fsadd", true},    {0x63, "fsmul", true},
      {0x64, "fddiv", true},     {0x66, "fdadd", true},     {0x67, "fdmul", true},    {0x68, "fssub", true},
      {0x6C, "fdsub", true},
  };
  fpu_core core;
  for (Model cpu : {Model::M68040, Model::M68000}) {
    // The disassembler describes the 68040 either way; only the emulated CPU differs.
    core.setModel(cpu, Model::M68040);
    for (unsigned opmode = 0; opmode < 0x80; ++opmode) {
      // Source FP1 goes in bits 10 to 12 and destination FP2 in bits 7 to 9, with opclass 000
      // above them. Opmode 0x22 gives the command 0x0522. Two different registers are used so that
      // swapped operands would be noticed.
      const std::uint16_t command = static_cast<std::uint16_t>(1 << 10 | 2 << 7 | opmode);
      // Stands unless a branch below replaces it: the GNU syntax prints a rejected command as the
      // bare opcode.
      std::string expected = ".short $f200";
      // These eight opmodes are all fsincos, and their low three bits hold the cosine register.
      // They are computed instead of listed: 0x35 gives "fsincosx fp1,fp5,fp2".
      if (opmode >= 0x30 && opmode <= 0x37) {
        expected = "fsincosx fp1,fp" + std::to_string(opmode & 7) + ",fp2";
      } else {
        // Opmode 0x3A, ftst, has no destination, so its text ends after fp1. On the 68000 pass a
        // row marked only68040 is skipped, which leaves the .short text as the expectation.
        for (const row& r : map)
          if (r.opmode == opmode && (!r.only68040 || cpu == Model::M68040))
            expected = std::string(r.name) + (opmode == 0x3A ? "x fp1" : "x fp1,fp2");
      }
      EXPECT_EQ(core.text({0xF200, command}, DasmSyntax::gnu), expected) << std::hex << opmode;
      // A rejected line covers only the opcode, 2 bytes; an accepted one also covers the command
      // word, 4 bytes. The leading dot of .short tells them apart.
      EXPECT_EQ(core.length, expected[0] == '.' ? 2 : 4) << std::hex << opmode;
    }
  }
}

// True for the two modes whose extension word can take the full format, with its optional base and
// outer displacements. It reads the info table of the model currently set, so setModel() must have
// run before.
bool info_mode_indexed(const Kestrel& core, std::uint32_t op) {
  return core.info[op].mode == kestrel::Mode::Index || core.info[op].mode == kestrel::Mode::PcIndex;
}

// The 68040 table has its 259 FPU rows, and every FPU opcode, whatever its command word, reads as many words in the three non-GNU syntaxes and either as many or only the opcode in the GNU ones.
TEST(KestrelFpuDasm, EveryFpuOpcodeHasItsPrinterAndAgreesAcrossSyntaxes) {
  fpu_core core;
  core.setModel(Model::M68040, Model::M68040);
  int fpu_rows = 0;
  // 0xF200 to 0xF3FF are the 512 line-F opcodes with coprocessor number 1, the FPU's.
  for (std::uint32_t op = 0xF200; op < 0xF400; ++op) {
    const kestrel::InstrInfo info = core.info[op];
    // An opcode without an FPU instruction is registered as LINE_F, so skipping those leaves the
    // FPU rows to count.
    if (info.instr == Instr::LINE_F) continue;
    ++fpu_rows;
  }
  EXPECT_EQ(fpu_rows, 259);

  // The top three bits cover all eight opclasses, including 001, which has no instruction. The
  // values 0x4018 to 0x5C18 step through the eight source formats, and the rest add k-factors,
  // register masks and condition codes in and out of range.
  const std::uint16_t commands[] = {0x0000, 0x0018, 0x0058, 0x0022, 0x4018, 0x4418, 0x4818, 0x4C18, 0x5018,
                                    0x5418, 0x5818, 0x5C18, 0x5C32, 0x6000, 0x6C7F, 0x7C20, 0x7C21, 0x2018,
                                    0x8000, 0x9C00, 0xA400, 0xBC00, 0xC000, 0xD0FF, 0xE0FF, 0xF820, 0x0021,
                                    0x000E, 0xFFFF};
  // Unlike the count above, this pass keeps the LINE_F opcodes, whose lengths must agree as well.
  for (std::uint32_t op = 0xF200; op < 0xF400; ++op) {
    for (std::uint16_t command : commands) {
      // As an index extension word, 0x0170 has bit 8 set and so selects the full format with a
      // long base displacement, a long read for an operand. The counting words behind it fill the
      // list up to ten words.
      const std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(op), command, 0x0170, 1, 2, 3, 4, 5, 6, 7};
      core.text(words, DasmSyntax::motorola);
      // Copied, because each text() call below overwrites core.length. The Motorola reading is the
      // reference for the other four syntaxes.
      const int length = core.length;
      // The lower limit is the opcode alone. The upper limit is the ten words supplied, so a
      // longer result would mean the printer read past them. A failure ends the test here, since
      // the comparisons below would have no sound reference.
      ASSERT_TRUE(length >= 2 && length <= 20) << std::hex << op << ' ' << command;
      // The plain syntax skips the outer displacement of some full index words.
      const bool indexed = info_mode_indexed(core, op);
      for (DasmSyntax s : {DasmSyntax::motorola_mit, DasmSyntax::plain}) {
        // Leaves out only the plain syntax for indexed opcodes; the MIT variant is still held to
        // the Motorola length there.
        if (s == DasmSyntax::plain && indexed) continue;
        core.text(words, s);
        EXPECT_EQ(core.length, length) << std::hex << op << ' ' << command;
      }
      for (DasmSyntax s : {DasmSyntax::gnu, DasmSyntax::gnu_mit}) {
        core.text(words, s);
        // Two outcomes are accepted because the GNU syntaxes may reject a command word that the
        // others print. Any other length would mean that a line was accepted but its operands were
        // read differently.
        EXPECT_TRUE(core.length == length || core.length == 2) << std::hex << op << ' ' << command;
      }
    }
  }
}

}  // namespace
