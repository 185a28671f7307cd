// Kestrel's disassembler on the 68020 family: the integer, coprocessor-interface and MMU printers in the five
// syntaxes, with the disassembler model that holds them, and their rows reaching the printers on every model.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cpu/kestrel/kestrel_dasm_fixture.h"

namespace {

using kestrel::DasmSyntax;
using kestrel::Instr;
using kestrel::Model;

using kestrel_test::word_core;

// The line of a word list at an address.
std::string line(word_core& core, std::uint32_t at, std::vector<std::uint16_t> words) {
  // The list arrives by value, so a table row passed in is copied and can serve the next syntax
  // too; that copy is then handed on to the core.
  core.load(at, std::move(words));
  // Disassembly comes after the load, and a caller that also wants the length reads core.length
  // after this returns.
  return core.text();
}

// One line per row in the five syntaxes (motorola, motorola_mit, gnu, gnu_mit, plain), its length and,
// where the GNU syntaxes refuse the words, their length.
struct golden {
  // Given to setModel for both of its arguments, so in these rows the CPU and the disassembler
  // agree.
  Model model;
  // Opcode first, then extension words in memory order. It must not be empty, because the failure
  // messages print words[0]. A row may list fewer words than the line covers: {0xF0A0, 0xFFFF} has
  // two but a length of 8, and its text shows the words after them read as zero.
  std::vector<std::uint16_t> words;
  // Indexed by the numeric value of DasmSyntax, so the order of the strings has to follow the
  // enumerators: 0 and 1 are the Motorola pair, 2 and 3 the GNU pair, 4 is plain.
  const char* text[5];
  // Counted in bytes from the opcode, two per word: {0x4C50, 0x1C02} gives 4, and the long
  // immediate in {0x4C7C, 0x0C01, 0x1234, 0x5678} brings it to 8.
  int length;
  // Read for syntaxes 2 and 3 only. A refused row prints just its opcode as a .short and so covers
  // 2 bytes, while the other syntaxes still decode all the words: {0x4C50, 0x1C0A} is 4 there and
  // 2 here.
  int gnuLength = 0;  // 0: the same
};

// Short names keep the rows narrow. The 68020 rows hold the integer and coprocessor-interface
// cases, the 68030 rows the MMU ones, the 68040 rows the caches, MOVE16 and that model's own
// pflush and ptest forms.
constexpr Model m020 = Model::M68020;
constexpr Model m030 = Model::M68030;
constexpr Model m040 = Model::M68040;

// The expected texts assume that each row is loaded at 0x1000, since PC-relative targets are
// printed as absolute addresses. The base is the address of the displacement word: in {0x4C7A,
// 0x0000, 0x0010} that word is at 0x1004, giving $1014, while in {0xF37A, 0x0010} it is at 0x1002,
// giving $1012. Syntaxes may also differ in the value they show: for 0x39E9 the pflush mask is $7
// from bits 7-5 in the Motorola pair, but $f from bits 8-5 in the others.
const golden goldens[] = {
    // Long multiply and divide: the pair separator, the extra "l", plain's single register, reserved bits.
    {m020, {0x4C50, 0x1C02},
     {"divs.l  (A0), D2:D1; (2+)", "divsl   %A0@, %D2:%D1; (2+)", "divsl (a0),d2,d1", "divsl %a0@,%d2,%d1",
      "divs.l  (A0), D2:D1; (2+)"},
     4},
    {m020, {0x4C43, 0x3003},
     {"divul.l D3, D3:D3; (2+)", "divull  %D3, %D3:%D3; (2+)", "divull d3,d3,d3", "divull %d3,%d3,%d3",
      "divu.l  D3, D3; (2+)"},
     4},
    {m020, {0x4C50, 0x1C0A},
     {"divs.l  (A0), D2:D1; (2+)", "divsl   %A0@, %D2:%D1; (2+)", ".short $4c50", ".short $4c50",
      "divs.l  (A0), D2:D1; (2+)"},
     4, 2},
    {m020, {0x4C7C, 0x0C01, 0x1234, 0x5678},
     {"divs.l  #$12345678, D1:D0; (2+)", "divsl   #$12345678, %D1:%D0; (2+)", "divsl #$12345678,d1,d0",
      "divsl #$12345678,%d1,%d0", "divs.l  #$12345678, D1:D0; (2+)"},
     8},
    {m020, {0x4C7A, 0x0000, 0x0010},
     {"divul.l ($10,PC), D0:D0; (2+); ($1014)", "divull  %PC@($1014), %D0:%D0; (2+)", "divull $1014(pc),d0,d0",
      "divull %pc@($1014),%d0,%d0", "divu.l  ($10,PC), D0; (2+); ($1014)"},
     6},
    {m020, {0x4C00, 0x2C05},
     {"muls.l  D0, D5:D2; (2+)", "mulsl   %D0, %D5:%D2; (2+)", "mulsl d0,d5,d2", "mulsl %d0,%d5,%d2",
      "muls.l  D0, D5:D2; (2+)"},
     4},
    {m020, {0x4C00, 0x2005},
     {"mulu.l  D0, D2; (2+)", "mulul   %D0, %D2; (2+)", "mulul d0,d2", "mulul %d0,%d2", "mulu.l  D0, D2; (2+)"}, 4},
    // CAS and CAS2, both extension words tested.
    {m020, {0x0CD0, 0x0081},
     {"cas.w   D1, D2, (A0); (2+)", "casw    %D1, %D2, %A0@; (2+)", "casw d1,d2,(a0)", "casw %d1,%d2,%a0@",
      "cas.w   D1, D2, (A0); (2+)"},
     4},
    {m020, {0x0CD0, 0x0049},
     {"cas.w   D1, D1, (A0); (2+)", "casw    %D1, %D1, %A0@; (2+)", ".short $cd0", ".short $cd0",
      "cas.w   D1, D1, (A0); (2+)"},
     4, 2},
    {m020, {0x0EF9, 0x0081, 0x00FF, 0x1234},
     {"cas.l   D1, D2, $ff1234.l; (2+)", "casl    %D1, %D2, $ff1234l; (2+)", "casl d1,d2,$ff1234",
      "casl %d1,%d2,$ff1234", "cas.l   D1, D2, $ff1234.l; (2+)"},
     8},
    {m020, {0x0CFC, 0x8081, 0x90C2},
     {"cas2.w  D1:D2, D2:D3, (A0):(A1); (2+)", "cas2w   %D1:%D2, %D2:%D3, %A0@:%A1@; (2+)",
      "cas2w d1,d2,d2,d3,(a0),(a1)", "cas2w %d1,%d2,%d2,%d3,%a0@,%a1@", "cas2.w  D1:D2, D2:D3, (A0):(A1); (2+)"},
     6},
    {m020, {0x0EFC, 0x1081, 0x90C2},
     {"cas2.l  D1:D2, D2:D3, (D1):(A1); (2+)", "cas2l   %D1:%D2, %D2:%D3, @(%D1):%A1@; (2+)",
      "cas2l d1,d2,d2,d3,(d1),(a1)", "cas2l %d1,%d2,%d2,%d3,@(%d1),%a1@", "cas2.l  D1:D2, D2:D3, (D1):(A1); (2+)"},
     6},
    {m020, {0x0CFC, 0x8081, 0x90CA},
     {"cas2.w  D1:D2, D2:D3, (A0):(A1); (2+)", "cas2w   %D1:%D2, %D2:%D3, %A0@:%A1@; (2+)", ".short $cfc",
      ".short $cfc", "cas2.w  D1:D2, D2:D3, (A0):(A1); (2+)"},
     6, 2},
    // CHK2 and CMP2; the note comes before the PC target.
    {m020, {0x02D0, 0x1800},
     {"chk2.w  (A0), D1; (2+)", "chk2w   %A0@, %D1; (2+)", "chk2w (a0),d1", "chk2w %a0@,%d1", "chk2.w  (A0), D1; (2+)"},
     4},
    {m020, {0x04D0, 0x9000},
     {"cmp2.l  (A0), A1; (2+)", "cmp2l   %A0@, %A1; (2+)", "cmp2l (a0),a1", "cmp2l %a0@,%a1", "cmp2.l  (A0), A1; (2+)"},
     4},
    {m020, {0x02FA, 0x1800, 0x0010},
     {"chk2.w  ($10,PC), D1; (2+); ($1014)", "chk2w   %PC@($1014), %D1; (2+)", "chk2w $1014(pc),d1",
      "chk2w %pc@($1014),%d1", "chk2.w  ($10,PC), D1; (2+); ($1014)"},
     6},
    {m020, {0x02D0, 0x1801},
     {"chk2.w  (A0), D1; (2+)", "chk2w   %A0@, %D1; (2+)", ".short $2d0", ".short $2d0", "chk2.w  (A0), D1; (2+)"}, 4,
     2},
    // Bit fields: brace and comma forms, 0 as 32 in braces only, decimal fields, register fields.
    {m020, {0xE8C0, 0x0000},
     {"bftst   D0 {0:32}; (2+)", "bftst   %D0 {0:32}; (2+)", "bftst d0,0,0", "bftst %d0,0,0",
      "bftst   D0 {0:32}; (2+)"},
     4},
    {m020, {0xEAC0, 0x1000},
     {"bfchg   D0 {0:32}; (2+)", "bfchg   %D0 {0:32}; (2+)", ".short $eac0", ".short $eac0", "bfchg   D0 {0:32}; (2+)"},
     4, 2},
    {m020, {0xEBD0, 0x3408},
     {"bfexts  (A0) {16:8}, D3; (2+)", "bfexts  %A0@ {16:8}, %D3; (2+)", "bfexts (a0),16,8,d3", "bfexts %a0@,16,8,%d3",
      "bfexts  (A0) {16:8}, D3; (2+)"},
     4},
    {m020, {0xEFD0, 0x3EA5},
     {"bfins   D3, (A0) {D2:D5}; (2+)", "bfins   %D3, %A0@ {%D2:%D5}; (2+)", "bfins d3,(a0),d2,d5",
      "bfins %d3,%a0@,%d2,%d5", "bfins   D3, (A0) {D2:D5}; (2+)"},
     4},
    {m020, {0xE8FA, 0x0000, 0x0010},
     {"bftst   ($10,PC) {0:32}; (2+); ($1014)", "bftst   %PC@($1014) {0:32}; (2+)", "bftst $1014(pc),0,0",
      "bftst %pc@($1014),0,0", "bftst   ($10,PC) {0:32}; (2+); ($1014)"},
     6},
    // CALLM and RTM, 68020 only; PACK, UNPK and TRAPcc.
    {m020, {0x06D0, 0x0085},
     {"callm   #$85, (A0); (2)", "callm   #$85, %A0@; (2)", "callm #-$7b,(a0)", "callm #-$7b,%a0@",
      "callm   #$85, (A0); (2)"},
     4},
    {m020, {0x06FA, 0x0005, 0xFFFC},
     {"callm   #$5, (-$4,PC); (2); ($1000)", "callm   #$5, %PC@($1000); (2)", "callm #$5,$1000(pc)",
      "callm #$5,%pc@($1000)", "callm   #$5, (-$4,PC); (2); ($1000)"},
     6},
    {m020, {0x0CF0, 0x0049, 0x0120, 0x1234},
     {"cas.w   D1, D1, ($1234, A0, D0.w); (2+)", "casw    %D1, %D1, %A0@($1234, %D0:w); (2+)", ".short $cf0",
      ".short $cf0", "cas.w   D1, D1, ($1234,A0,D0.w); (2+)"},
     8, 2},
    {m020, {0x06CF}, {"rtm     A7; (2)", "rtm     %A7; (2)", "rtm sp", "rtm %sp", "rtm     A7; (2)"}, 2},
    {m020, {0x8F49, 0xFFFF},
     {"pack    -(A1), -(A7), #$ffff; (2+)", "pack    %A1@-, %A7@-, #$ffff; (2+)", "pack -(a1),-(sp),#-$1",
      "pack %a1@-,%sp@-,#-$1", "pack    -(A1), -(A7), #$ffff; (2+)"},
     4},
    {m020, {0x8380, 0x3030},
     {"unpk    D0, D1, #$3030; (2+)", "unpk    %D0, %D1, #$3030; (2+)", "unpk d0,d1,#$3030", "unpk %d0,%d1,#$3030",
      "unpk    D0, D1, #$3030; (2+)"},
     4},
    {m020, {0x57FC}, {"trapeq  ; (2+)", "trapeq  ; (2+)", "trapeq", "trapeq", "trapeq  ; (2+)"}, 2},
    {m020, {0x50FA, 0xFFFF},
     {"trapt   #$ffff; (2+)", "trapt   #$ffff; (2+)", "traptw #-$1", "traptw #-$1", "trapt   #$ffff; (2+)"}, 4},
    {m020, {0x5FFB, 0x0001, 0x0000},
     {"traple  #$10000; (2+)", "traple  #$10000; (2+)", "traplel #$10000", "traplel #$10000", "traple  #$10000; (2+)"},
     6},
    // The 68040's caches and MOVE16.
    {m040, {0xF4C8},
     {"cinvl   bc, (A0); (4)", "cinvl   bc, %A0@; (4)", "cinvl bc,(a0)", "cinvl bc,%a0@", "cinvl   bc, (A0); (4)"}, 2},
    {m040, {0xF458}, {"cinva   dc; (4)", "cinva   dc; (4)", "cinva dc", "cinva dc", "cinva   dc; (4)"}, 2},
    {m040, {0xF400},
     {"dc.w    $f400; ILLEGAL", "dc.w    $f400; ILLEGAL", ".short $f400", ".short $f400", "dc.w $f400; ILLEGAL"}, 2},
    {m040, {0xF430},
     {"cpushp  nc, (A0); (4)", "cpushp  nc, %A0@; (4)", "cpushp nc,(a0)", "cpushp nc,%a0@", "cpushp  nc, (A0); (4)"},
     2},
    {m040, {0xF620, 0x9000},
     {"move16  (A0)+, (A1)+; (4)", "move16  %A0@+, %A1@+; (4)", "move16 (a0)+,(a1)+", "move16 %a0@+,%a1@+",
      "move16  (A0)+, (A1)+; (4)"},
     4},
    {m040, {0xF620, 0x1000},
     {"dc.w    $f620; ILLEGAL", "dc.w    $f620; ILLEGAL", ".short $f620", ".short $f620", "dc.w $f620; ILLEGAL"}, 2},
    {m040, {0xF620, 0x9001},
     {"dc.w    $f620; ILLEGAL", "dc.w    $f620; ILLEGAL", ".short $f620", ".short $f620", "dc.w $f620; ILLEGAL"}, 2},
    {m040, {0xF600, 0x00FF, 0x1234},
     {"move16  (A0)+, $ff1234; (4)", "move16  %A0@+, $ff1234; (4)", "move16 (a0)+,$ff1234", "move16 %a0@+,$ff1234",
      "move16  (A0)+, $ff1234; (4)"},
     6},
    {m040, {0xF61B, 0x0001, 0x0000},
     {"move16  $10000, (A3); (4)", "move16  $10000, %A3@; (4)", "move16 $10000,(a3)", "move16 $10000,%a3@",
      "move16  $10000, (A3); (4)"},
     6},
    {m040, {0xF50B}, {"pflush  (A3)", "pflush  %A3@", "pflush (a3)", "pflush %a3@", "pflush  (A3)"}, 2},
    {m040, {0xF503}, {"pflushn (A3)", "pflushn %A3@", "pflushn (a3)", "pflushn %a3@", "pflushn (A3)"}, 2},
    {m040, {0xF513}, {"pflushan", "pflushan", "pflushan", "pflushan", "pflushan"}, 2},
    {m040, {0xF518}, {"pflusha", "pflusha", "pflusha", "pflusha", "pflusha"}, 2},
    {m040, {0xF568}, {"ptestr  (A0)", "ptestr  %A0@", "ptestr (a0)", "ptestr %a0@", "ptestr  (A0)"}, 2},
    {m040, {0xF54F}, {"ptestw  (A7)", "ptestw  %A7@", "ptestw (sp)", "ptestw %sp@", "ptestw  (A7)"}, 2},
    // The coprocessor interface at 0x1000: data words in the GNU syntaxes.
    {m020, {0xF281, 0x0012, 0x0010, 0x00FF},
     {"1beq    #$ff; $1012 (extension = $12) (2-3)", "1beq    #$ff; $1012 (extension = $12) (2-3)", ".short $f281",
      ".short $f281", "1beq    #$ff; $1012 (extension = $12) (2-3)"},
     8, 2},
    {m020, {0xF281, 0x0012, 0xFFF8, 0x00FF},
     {"1beq    #$ff; $ffa (extension = $12) (2-3)", "1beq    #$ff; $ffa (extension = $12) (2-3)", ".short $f281",
      ".short $f281", "1beq    #$ff; $ffa (extension = $12) (2-3)"},
     8, 2},
    {m020, {0xF0C0, 0x0000, 0x0001, 0x0000, 0x0000},
     {"0bf     #$0; $11002 (extension = $0) (2-3)", "0bf     #$0; $11002 (extension = $0) (2-3)", ".short $f0c0",
      ".short $f0c0", "0bf     #$0; $11002 (extension = $0) (2-3)"},
     10, 2},
    {m020, {0xF0A0, 0xFFFF},
     {"0b?     #$0; $1002 (extension = $ffff) (2-3)", "0b?     #$0; $1002 (extension = $ffff) (2-3)", ".short $f0a0",
      ".short $f0a0", "0b?     #$0; $1002 (extension = $ffff) (2-3)"},
     8, 2},
    {m020, {0xF200, 0x1234, 0x5678},
     {"1gen    #$12345678; (2-3)", "1gen    #$12345678; (2-3)", ".short $f200", ".short $f200", "1gen    #$12345678; (2-3)"},
     6, 2},
    {m020, {0xF240, 0x0001, 0x8000},
     {"1seq    D0; (extension = $8000) (2-3)", "1seq    %D0; (extension = $8000) (2-3)", ".short $f240", ".short $f240",
      "1seq    D0; (extension = $8000) (2-3)"},
     6, 2},
    {m020, {0xFE68, 0x0000, 0x0000, 0x0010},
     {"7sf     ($10,A0); (extension = $0) (2-3)", "7sf     %A0@($10); (extension = $0) (2-3)", ".short $fe68",
      ".short $fe68", "7sf     ($10,A0); (extension = $0) (2-3)"},
     8, 2},
    {m020, {0xF350},
     {"1restore (A0); (2-3)", "1restore %A0@; (2-3)", ".short $f350", ".short $f350", "1restore (A0); (2-3)"}, 2},
    {m020, {0xF37A, 0x0010},
     {"1restore ($10,PC); (2-3); ($1012)", "1restore %PC@($1012); (2-3)", ".short $f37a", ".short $f37a",
      "1restore ($10,PC); (2-3); ($1012)"},
     4, 2},
    {m020, {0xF110}, {"0save   (A0); (2-3)", "0save   %A0@; (2-3)", ".short $f110", ".short $f110", "0save   (A0); (2-3)"}, 2},
    {m020, {0xF249, 0x000E, 0x0007, 0xFFFE, 0xFFFB},
     {"1dbne   D1,#-$5; $1000 (extension = $7) (2-3)", "1dbne   %D1,#-$5; $1000 (extension = $7) (2-3)",
      ".short $f249", ".short $f249", "1dbne   D1,#-$5; $1000 (extension = $7) (2-3)"},
     10, 2},
    {m020, {0xF27A, 0x0001, 0x0002, 0xFFFF},
     {"1trapeq   #$ffff; (extension = $2) (2-3)", "1trapeq   #$ffff; (extension = $2) (2-3)", ".short $f27a",
      ".short $f27a", "1trapeq   #$ffff; (extension = $2) (2-3)"},
     8, 2},
    {m020, {0xF27B, 0x0021, 0x0002, 0x0001, 0x0000},
     {"1trap?    #$10000; (extension = $2) (2-3)", "1trap?    #$10000; (extension = $2) (2-3)", ".short $f27b",
      ".short $f27b", "1trap?    #$10000; (extension = $2) (2-3)"},
     10, 2},
    {m020, {0xF27C, 0x0001, 0x0002},
     {"1trapeq  ; (extension = $2) (2-3)", "1trapeq  ; (extension = $2) (2-3)", ".short $f27c", ".short $f27c",
      "1trapeq  ; (extension = $2) (2-3)"},
     6, 2},
    {m020, {0xF07D}, {"MMU 001 group", "MMU 001 group", ".short $f07d", ".short $f07d", "MMU 001 group"}, 2},
    {m020, {0xF27F},
     {"dc.w    $f27f; opcode 1111", "dc.w    $f27f; opcode 1111", ".short $f27f", ".short $f27f",
      "dc.w    $f27f; opcode 1111"},
     2},
    // The 68030 MMU: PMOVE, PTEST, PLOAD, PFLUSH and PFLUSHA by the extension word.
    {m030, {0xF010, 0x4000},
     {"pmove   (A0), tc", "pmove   %A0@, %tc", "pmove (a0),tc", "pmove %a0@,%tc", "pmove   (A0), tc"}, 4},
    {m030, {0xF010, 0x4200},
     {"pmove   tc, (A0)", "pmove   %tc, %A0@", "pmove tc,(a0)", "pmove %tc,%a0@", "pmove   tc, (A0)"}, 4},
    {m030, {0xF010, 0x4900},
     {"pmovefd (A0), srp", "pmovefd %A0@, %srp", "pmovefd (a0),srp", "pmovefd %a0@,%srp", "pmovefd (A0), srp"}, 4},
    {m030, {0xF03C, 0x4000, 0xABCD, 0x0EF1},
     {"pmove   #$abcd0ef1, tc", "pmove   #$abcd0ef1, %tc", "pmove #-$5432f10f,tc", "pmove #-$5432f10f,%tc",
      "pmove   #$abcd0ef1, tc"},
     8},
    {m030, {0xF03C, 0x6000, 0xABCD},
     {"pmove   #$abcd, psr", "pmove   #$abcd, %psr", "pmove #-$5433,psr", "pmove #-$5433,%psr", "pmove   #$abcd, psr"},
     6},
    {m030, {0xF03C, 0x4200, 0x0000, 0x0000},
     {"pmove   tc, #$0", "pmove   %tc, #$0", ".short $f03c", ".short $f03c", "pmove   tc, #$0"}, 8, 2},
    {m030, {0xF001, 0x4C00}, {"pmove   D1, crp", "pmove   %D1, %crp", ".short $f001", ".short $f001", "pmove   D1, crp"}, 4, 2},
    {m030, {0xF000, 0x0000}, {"pmove   ", "pmove   %", ".short $f000", ".short $f000", "pmove   "}, 4, 2},
    {m030, {0xF010, 0x9E08},
     {"ptestr  D0, (A0), 7", "ptestr  %D0, %A0@, 7", "ptestr d0,(a0),7", "ptestr %d0,%a0@,7", "ptestr  D0, (A0), 7"}, 4},
    {m030, {0xF010, 0x8320},
     {"ptestr  SFC, (A0), 0, A1", "ptestr  %SFC, %A0@, 0, %A1", "ptestr sfc,(a0),0,a1", "ptestr %sfc,%a0@,0,%a1",
      "ptestr  SFC, (A0), 0, A1"},
     4},
    {m030, {0xF010, 0x8030},
     {"ptestw  #$0, (A0), 0", "ptestw  #$0, %A0@, 0", ".short $f010", ".short $f010", "ptestw  #$0, (A0), 0"}, 4, 2},
    {m030, {0xF03D, 0x9E08},
     {"ptestr  D0, ???, 7", "ptestr  %D0, ???, 7", ".short $f03d", ".short $f03d", "ptestr  D0, ???, 7"}, 4, 2},
    {m030, {0xF010, 0x2208},
     {"ploadr  D0, (A0)", "ploadr  %D0, %A0@", "ploadr d0,(a0)", "ploadr %d0,%a0@", "ploadr  D0, (A0)"}, 4},
    {m030, {0xF010, 0x2007},
     {"ploadw  #$7, (A0)", "ploadw  #$7, %A0@", ".short $f010", ".short $f010", "ploadw  #$7, (A0)"}, 4, 2},
    {m030, {0xF010, 0x39E9},
     {"pflush  D1, #$7, (A0)", "pflush  %D1, #$7, %A0@", "pflush d1,#$f,(a0)", "pflush %d1,#$f,%a0@",
      "pflush  D1, #$f, (A0)"},
     4},
    {m030, {0xF018, 0x3002}, {"pflush  #$2, #$0", "pflush  #$2, #$0", ".short $f018", ".short $f018", "pflush  #$2, #$0"}, 4, 2},
    {m030, {0xF03D, 0x3800},
     {"pflush  SFC, #$0, ???", "pflush  %SFC, #$0, ???", ".short $f03d", ".short $f03d", "pflush  SFC, #$0, ???"}, 4, 2},
    {m030, {0xF010, 0x2A00},
     {"dc.w    $f010; ILLEGAL", "dc.w    $f010; ILLEGAL", ".short $f010", ".short $f010", "dc.w $f010; ILLEGAL"}, 2},
    {m030, {0xF000, 0x2400}, {"pflusha", "pflusha", "pflusha", "pflusha", "pflusha"}, 4},
    {m030, {0xF008, 0x2400}, {"pflusha", "pflusha", ".short $f008", ".short $f008", "pflusha"}, 4, 2},
    {m030, {0xF000, 0x2401}, {"pflusha", "pflusha", ".short $f000", ".short $f000", "pflusha"}, 4, 2},
    {m030, {0xF000, 0x0001},
     {"dc.w    $f000; ILLEGAL", "dc.w    $f000; ILLEGAL", ".short $f000", ".short $f000", "dc.w $f000; ILLEGAL"}, 2},
};

// Each row is disassembled five times on one shared core, so model and syntax are set again before
// every line and nothing carries over from the row before.
TEST(KestrelDasm020, WorkedLinesInEverySyntax) {
  word_core core;
  for (const golden& g : goldens) {
    // The first argument is the CPU model and the second the disassembler model; the next test
    // sets them apart.
    core.setModel(g.model, g.model);
    // The bound is the size of golden::text, so a sixth syntax would need a sixth string in every
    // row as well as a new limit here.
    for (int syntax = 0; syntax < 5; ++syntax) {
      // The cast relies on the enumerators being numbered 0 to 4 in the order of the strings in a
      // row.
      core.setDasmSyntax(static_cast<DasmSyntax>(syntax));
      // This has to run before the length check below, because it is the call that loads and
      // prints the row. The std::hex stays in force for the syntax number too, which reads the
      // same since it is below 10.
      EXPECT_EQ(line(core, 0x1000, g.words), g.text[syntax]) << std::hex << g.words[0] << " syntax " << syntax;
      // These are gnu and gnu_mit, the two syntaxes that reject reserved bits and turn
      // coprocessor-interface words into data.
      const bool gnu = syntax == 2 || syntax == 3;
      // The && binds tighter than the conditional, so the shorter length applies only when the
      // syntax is GNU and the row gives one. For {0x0CF0, 0x0049, 0x0120, 0x1234} that means 2 in
      // syntaxes 2 and 3, and 8 in the rest.
      EXPECT_EQ(core.length, gnu && g.gnuLength ? g.gnuLength : g.length) << std::hex << g.words[0] << " syntax "
                                                                            << syntax;
    }
  }
}

// The disassembler model picks the table: CALLM, RTM and the coprocessor interface belong to the 68020's,
// the caches to the 68040's, whatever the CPU model.
TEST(KestrelDasm020, TheDisassemblerModelChoosesThePrinters) {
  word_core core;
  // The 68030 has no CALLM, so printing it below shows that the second argument decides and not
  // the CPU model.
  core.setModel(Model::M68030, Model::M68020);
  EXPECT_EQ(line(core, 0x1000, {0x06D0, 0x0085}), "callm   #$85, (A0); (2)");
  // The bits of 0xF350 split into coprocessor id 1 (bits 11-9), type 5 for restore (bits 8-6) and
  // mode 2, register 0 for (A0). The id becomes the digit in front of the mnemonic.
  EXPECT_EQ(line(core, 0x1000, {0xF350}), "1restore (A0); (2-3)");
  // Now the reverse: the CPU has CALLM but the disassembler's table does not, so the same two
  // words must come out as a data word.
  core.setModel(Model::M68020, Model::M68040);
  EXPECT_EQ(line(core, 0x1000, {0x06D0, 0x0085}), "dc.w    $06d0; ILLEGAL");
  // In 0xF4C8 bits 7-6 are 3 for both caches, bit 5 is clear for CINV rather than CPUSH, and bits
  // 4-3 are 1 for the line scope.
  EXPECT_EQ(line(core, 0x1000, {0xF4C8}), "cinvl   bc, (A0); (4)");
  // A 68000 table under a 68040 CPU: the words that print as bftst in the 68020 rows above fall
  // back to data, since bit fields came with the 68020.
  core.setModel(Model::M68040, Model::M68000);
  EXPECT_EQ(line(core, 0x1000, {0xE8C0, 0x0000}), "dc.w    $e8c0; ILLEGAL");
}

// Offsets and widths stay decimal and the id digit stays a digit in any number style.
TEST(KestrelDasm020, FieldsAndIdsIgnoreTheNumberStyle) {
  word_core core;
  core.setModel(Model::M68020, Model::M68020);
  // Only the radix changes. Immediates, targets and extension words follow it, which gives the
  // lines below something to contrast with the fixed decimal fields.
  core.instrStyle.numberStyle.radix = 10;
  // The extension word 0x741F holds register 7 in bits 14-12, offset 16 in bits 10-6 and width 31
  // in bits 4-0. In hexadecimal the braces would read 10 and 1f, so a field that followed the
  // number style would show up in other tests' radix.
  EXPECT_EQ(line(core, 0x1000, {0xE9C0, 0x741F}), "bfextu  D0 {16:31}, D7; (2+)");
  // The same words as a row of the table, where they read #$ff, $1012 and $12; here they become
  // 255, 4114 and 18, while the leading id stays 1.
  EXPECT_EQ(line(core, 0x1000, {0xF281, 0x0012, 0x0010, 0x00FF}), "1beq    #255; 4114 (extension = 18) (2-3)");
  // Case 2 is upper case, and the expected line shows it reaching the note in parentheses as well
  // as the mnemonic.
  core.setDasmLetterCase(2);
  EXPECT_EQ(line(core, 0x1000, {0xF27C, 0x0001, 0x0002}), "1TRAPEQ  ; (EXTENSION = 2) (2-3)");
}

// Tells whether an opcode may print as something other than its instruction when the words after
// it are zero. The sweep below still disassembles such opcodes but neither checks nor counts them.
bool refusable(Instr instr, std::uint16_t op) {
  switch (instr) {
    case Instr::CINV:
    // The shift binds tighter than the mask, so this takes bits 4-3, the scope: 0xF400 gives 0 and
    // is refused, 0xF4C8 gives 1 (line) and 0xF430 gives 2 (page).
    case Instr::CPUSH: return (op >> 3 & 3) == 0;
    // Matches 0xF620 to 0xF627, whose second word needs bit 15 set, as in 0x9000; a zero word is
    // therefore malformed. The other MOVE16 forms carry an absolute address, for which zero is a
    // valid value.
    case Instr::MOVE16: return (op & 0xFFF8) == 0xF620;
    // The low three bits are the operation mode: 2 takes a word operand, 3 a long and 4 none, as
    // the rows for 0xF27A, 0xF27B and 0xF27C show.
    case Instr::CPTRAPCC: return (op & 7) >= 5;
    // For every other instruction a fallback line counts as a failure in the sweep.
    default: return false;
  }
}

// Every opcode of these rows reaches its printer on every model that has it: with zero extension words no
// line is a data word but the encodings that are none (CINV and CPUSH of scope 0, MOVE16 (Ax)+,(Ay)+ with a
// malformed word, cpTRAPcc operation modes 5-7). The FPU's opcodes are left out.
TEST(KestrelDasm020, EveryRowOfTheFamilyPrintsOnEveryModel) {
  word_core core;
  // Runs over the numeric values of Model, so it depends on the order in which that enumeration is
  // declared.
  for (int m = 2; m <= 8; ++m) {
    const auto model = static_cast<Model>(m);
    // Both models are set alike, so the instruction looked up below and the line printed for it
    // come from the same model.
    core.setModel(model, model);
    int printed = 0;
    // The counter is wider than an opcode on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (std::uint32_t op = 0; op < 0x10000; ++op) {
      const auto opcode = static_cast<std::uint16_t>(op);
      const Instr instr = core.getInfo(opcode).instr;
      const int i = static_cast<int>(instr);
      // The family is picked by position in the Instr enumeration, so adding or moving enumerators
      // before or inside 134 to 185 means adjusting these bounds. EXTB lies in a range that is
      // otherwise wanted and is taken out by name. For model 8 the mask 0xFE00 keeps the top four
      // bits and the coprocessor id, which drops 0xF200 to 0xF3FF, the opcodes of id 1.
      const bool family = (i >= 134 && i <= 185 && instr != Instr::EXTB) && !(m == 8 && (op & 0xFE00) == 0xF200);
      if (!family) continue;
      // Only the opcode is loaded, so its extension words read as zero. The line is made before
      // the refusable check, which means that refused opcodes run through their printers too.
      const std::string text = line(core, 0x1000, {opcode});
      if (refusable(instr, opcode)) continue;
      // The prefix fits the Motorola form of a data word, which the core prints here as no syntax
      // has been set; the GNU syntaxes write .short and would slip past it. A failed ASSERT leaves
      // the whole test, so the first bad opcode is the only one reported.
      ASSERT_NE(text.substr(0, 4), "dc.w") << std::hex << op << " model " << m;
      // The other fallback text, seen in the table as "MMU 001 group" for 0xF07D, does not begin
      // with dc.w and needs its own check.
      ASSERT_NE(text.substr(0, 4), "MMU ") << std::hex << op << " model " << m;
      ++printed;
    }
    // Guards against a sweep that checks nothing: if the bounds above no longer matched the
    // enumeration, the loop could skip nearly every opcode and still pass. Being an EXPECT, it
    // lets the remaining models run after a failure.
    EXPECT_GT(printed, 900) << m;
  }
}

}  // namespace
