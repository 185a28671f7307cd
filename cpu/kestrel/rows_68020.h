// Registration rows of the families only the 68020 builder registers, its steps that mix them with the
// shared rows, and its five gated line-F blocks, each row with its own printer table.
#pragma once

#include "cpu/kestrel/rows_control.h"

namespace kestrel::rows {

// Constant tables that tie the opcode patterns of the 68020 builder's extra instructions to an
// execute handler and a disassembly handler. A row holds a pattern, its sizes with their
// size-field codes, a mask of EA modes, the instruction and the handlers; some go on to loop
// entries and a gate. Letters and dashes in a pattern leave bits open. Order matters where rows
// overlap, since a later row takes the opcodes it shares with an earlier one. The 68040 blocks
// also lie on coprocessor encodings: 0xF4xx and 0xF5xx read as id 2, 0xF6xx as id 3.
inline constexpr SizeCode noSize[1] = {{Size::Unsized, 0}};
inline constexpr u16 immediate020 = modeBit(Mode::Immediate);
// The control modes without the PC-relative two, because these bit field instructions store into
// their operand. BFTST, BFFFO and the extracting ones only read, so they take control.
inline constexpr u16 fieldWritten = modeSet(Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong);
// For 68040 rows whose patterns have no mode field: the mask supplies (An), since bits 5-3 encode
// other things there.
inline constexpr u16 addrInd = modeBit(Mode::AddrInd);
// The control modes plus postincrement, so that a saved state frame can be popped from a stack.
inline constexpr u16 restorable = modeSet(Mode::AddrInd, Mode::PostInc, Mode::Disp, Mode::Index, Mode::AbsShort,
                                          Mode::AbsLong, Mode::PcDisp, Mode::PcIndex);
// The counterpart of restorable: predecrement lets a frame be pushed, and the PC-relative modes
// are missing because a save writes.
inline constexpr u16 savable = modeSet(Mode::AddrInd, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                                       Mode::AbsLong);
// alterable covers memory only, so Dn is added here. An stays out, which leaves EA mode 001 to the
// CPDBCC and FDBCC rows. The cast turns the int that | yields back into u16.
inline constexpr u16 settable = static_cast<u16>(dataReg | alterable);
inline constexpr u16 general = allSources;

// Bits 10-8 select the instruction.
#define KESTREL_BIT_FIELD(INSTR, bits, memoryModes, Op)                                                          \
  {"1110 1" bits " 1100 0yyy", {longSize[0]}, 1, dataReg, Instr::INSTR, &execBitField##Op, &dasmBitField##Op},   \
      {"1110 1" bits " 11mm mrrr", {longSize[0]}, 1, memoryModes, Instr::INSTR, &execBitField##Op,              \
       &dasmBitField##Op}

inline constexpr RegGroup bitField[] = {
    KESTREL_BIT_FIELD(BFCHG, "010", fieldWritten, Bfchg),
    KESTREL_BIT_FIELD(BFCLR, "100", fieldWritten, Bfclr),
    KESTREL_BIT_FIELD(BFINS, "111", fieldWritten, Bfins),
    KESTREL_BIT_FIELD(BFSET, "110", fieldWritten, Bfset),
    KESTREL_BIT_FIELD(BFEXTS, "011", control, Bfexts),
    KESTREL_BIT_FIELD(BFEXTU, "001", control, Bfextu),
    KESTREL_BIT_FIELD(BFFFO, "101", control, Bfffo),
    KESTREL_BIT_FIELD(BFTST, "000", control, Bftst),
};
#undef KESTREL_BIT_FIELD

// The null loop handler and zero loop mask are written out only to reach the gate column. The
// control modes begin at EA mode 010, so 0x06C0 to 0x06CF stay free for RTM.
inline constexpr RegGroup callm[] = {
    {"0000 0110 11mm mrrr", {longSize[0]}, 1, control, Instr::CALLM, &execCallmFamily, &dasmCallmFamily, nullptr, 0,
     Gate::Models2And3},
};

// CAS2 is the EA field 111 100 of CAS.W and CAS.L, registered with the immediate mode.
inline constexpr RegGroup cas[] = {
    {"0000 1ss0 11mm mrrr", {{Size::Byte, 1}, {Size::Word, 2}, {Size::Long, 3}}, 3, alterable, Instr::CAS,
     &execCasFamily, &dasmCasFamily},
};
// Size codes 2 and 3 give the opcodes 0x0CFC and 0x0EFC. Code 1 is absent because CAS2 has no byte
// form.
inline constexpr RegGroup cas2[] = {
    {"0000 1ss0 1111 1100", {{Size::Word, 2}, {Size::Long, 3}}, 2, immediate020, Instr::CAS2, &execCas2Family,
     &dasmCas2Family},
};
// One Instr for CHK2 and CMP2: the extension word tells them apart.
inline constexpr RegGroup chk2[] = {
    {"0000 0ss0 11mm mrrr", {{Size::Byte, 0}, {Size::Word, 1}, {Size::Long, 2}}, 3, control, Instr::CHK2,
     &execChkCmp2Family, &dasmChkCmp2Family},
};

// Signed or unsigned is chosen in the extension word, not in the opcode, so one row is enough. Bit
// 6 separates this from MULL: 0x4C40 divides by D0, 0x4C00 multiplies by it.
inline constexpr RegGroup divl[] = {
    {"0100 1100 01mm mrrr", {longSize[0]}, 1, byteSources, Instr::DIVL, &execDivlFamily, &dasmDivlFamily},
};
inline constexpr RegGroup mull[] = {
    {"0100 1100 00mm mrrr", {longSize[0]}, 1, byteSources, Instr::MULL, &execMullFamily, &dasmMullFamily},
};

// Bit 3 selects the form: 0x8541 packs D1 into D2, 0x8549 uses -(A1) and -(A2). The mask has to
// name the mode, because read as an EA field 001 would mean An.
inline constexpr RegGroup pack[] = {
    {"1000 xxx1 0100 0yyy", {wordSize[0]}, 1, dataReg, Instr::PACK, &execPackFamily, &dasmPackFamily},
    {"1000 xxx1 0100 1yyy", {wordSize[0]}, 1, preDec, Instr::PACK, &execPackFamily, &dasmPackFamily},
};
// PACK's layout with 10 instead of 01 in bits 7-6, so D1 to D2 is 0x8581.
inline constexpr RegGroup unpk[] = {
    {"1000 xxx1 1000 0yyy", {wordSize[0]}, 1, dataReg, Instr::UNPK, &execUnpkFamily, &dasmUnpkFamily},
    {"1000 xxx1 1000 1yyy", {wordSize[0]}, 1, preDec, Instr::UNPK, &execUnpkFamily, &dasmUnpkFamily},
};

// The dash is bit 3, data or address register, so the row covers all 16 opcodes from 0x06C0 to
// 0x06CF. They are size field 11 of ADDI, whose own codes stop at 2.
inline constexpr RegGroup rtm[] = {
    {"0000 0110 1100 -yyy", {longSize[0]}, 1, implied, Instr::RTM, &execRtmFamily, &dasmRtmFamily, nullptr, 0,
     Gate::Models2And3},
};

// The EA register bits give the form: 100 no operand (Byte), 010 a word (Word), 011 a long (Long).
#define KESTREL_TRAPCC(form, size, INSTR, Cc, cccc) \
  {"0101 " cccc " 1111 1" form, {{Size::size, 0}}, 1, implied, Instr::INSTR, &execTrapcc##Cc, &dasmTrapcc##Cc}
#define KESTREL_TRAPCC_FORM(form, size)                                                                         \
  KESTREL_TRAPCC(form, size, TRAPT, T, "0000"), KESTREL_TRAPCC(form, size, TRAPF, F, "0001"),                   \
      KESTREL_TRAPCC(form, size, TRAPHI, HI, "0010"), KESTREL_TRAPCC(form, size, TRAPLS, LS, "0011"),           \
      KESTREL_TRAPCC(form, size, TRAPCC, CC, "0100"), KESTREL_TRAPCC(form, size, TRAPCS, CS, "0101"),           \
      KESTREL_TRAPCC(form, size, TRAPNE, NE, "0110"), KESTREL_TRAPCC(form, size, TRAPEQ, EQ, "0111"),           \
      KESTREL_TRAPCC(form, size, TRAPVC, VC, "1000"), KESTREL_TRAPCC(form, size, TRAPVS, VS, "1001"),           \
      KESTREL_TRAPCC(form, size, TRAPPL, PL, "1010"), KESTREL_TRAPCC(form, size, TRAPMI, MI, "1011"),           \
      KESTREL_TRAPCC(form, size, TRAPGE, GE, "1100"), KESTREL_TRAPCC(form, size, TRAPLT, LT, "1101"),           \
      KESTREL_TRAPCC(form, size, TRAPGT, GT, "1110"), KESTREL_TRAPCC(form, size, TRAPLE, LE, "1111")

// 48 rows on EA fields 111 010, 111 011 and 111 100. The Scc rows leave those free, having no
// PC-relative or immediate mode in their masks. TRAPEQ is 0x57FA with a word, 0x57FB with a long
// and 0x57FC without an operand.
inline constexpr RegGroup trapcc[] = {
    KESTREL_TRAPCC_FORM("100", Byte),
    KESTREL_TRAPCC_FORM("010", Word),
    KESTREL_TRAPCC_FORM("011", Long),
};
#undef KESTREL_TRAPCC_FORM
#undef KESTREL_TRAPCC

// The steps of the 68020 list that mix these rows with the shared ones.
inline constexpr auto casToChk2 = concat(cas, cas2, chk020, chk2);
inline constexpr auto divsToDivl = concat(divsDivu, divl);
inline constexpr auto mulsToNbcdLong = concat(mulsMulu, mull, nbcd);
inline constexpr auto returnsWithRtm = concat(reset, returns, rte, rtm);

// Coprocessor interface: iii is the coprocessor id. CPSCC comes after CPTRAPCC and takes its EA fields
// 111 000 and 111 001.
inline constexpr RegGroup coprocessor[] = {
    {"1111 iii0 10cc cccc", {wordSize[0]}, 1, implied, Instr::CPBCC, &execCpBccFamily, &dasmCpBccFamily},
    {"1111 iii0 11cc cccc", {longSize[0]}, 1, implied, Instr::CPBCC, &execCpBccFamily, &dasmCpBccFamily},
    {"1111 iii0 00-- ----", {noSize[0]}, 1, implied, Instr::CPGEN, &execCpGenFamily, &dasmCpGenFamily},
    {"1111 iii1 01mm mrrr", {wordSize[0]}, 1, restorable, Instr::CPRESTORE, &execCpRestoreFamily, &dasmCpRestoreFamily},
    {"1111 iii1 00mm mrrr", {wordSize[0]}, 1, savable, Instr::CPSAVE, &execCpSaveFamily, &dasmCpSaveFamily},
    {"1111 iii0 0111 1---", {wordSize[0]}, 1, implied, Instr::CPTRAPCC, &execCpTrapccFamily, &dasmCpTrapccFamily},
    {"1111 iii0 01mm mrrr", {byteSize[0]}, 1, settable, Instr::CPSCC, &execCpSccFamily, &dasmCpSccFamily},
    {"1111 iii0 0100 1yyy", {noSize[0]}, 1, implied, Instr::CPDBCC, &execCpDbccFamily, &dasmCpDbccFamily},
};

// The 68030 MMU over coprocessor id 0's general opcodes: all 64 implied first, then 61 again by EA mode.
inline constexpr RegGroup mmu030[] = {
    {"1111 0000 00-- ----", {noSize[0]}, 1, implied, Instr::CPGEN, &execPGenFamily, &dasmPGenFamily},
    {"1111 0000 00mm mrrr", {noSize[0]}, 1, general, Instr::CPGEN, &execPGenFamily, &dasmPGenFamily},
};

// The dashes fold variants into one row: PFLUSH covers 0xF500 to 0xF51F, PTEST 0xF548 to 0xF54F
// and 0xF568 to 0xF56F.
inline constexpr RegGroup mmu040[] = {
    {"1111 0101 000- -yyy", {noSize[0]}, 1, addrInd, Instr::PFLUSH, &execPflush40Family, &dasmPflush40Family},
    {"1111 0101 01-0 1yyy", {noSize[0]}, 1, addrInd, Instr::PTEST, &execPtest40Family, &dasmPtest40Family},
};

// Bit 5 alone separates CINV from CPUSH, and together they fill 0xF400 to 0xF4FF. MOVE16 has one
// row per form, told apart by bits 5-3: 100 for the postincrement pair, 000 to 011 for those with
// an absolute address.
inline constexpr RegGroup caches040[] = {
    {"1111 0100 --0- -yyy", {noSize[0]}, 1, addrInd, Instr::CINV, &execCinvFamily, &dasmCinvFamily},
    {"1111 0100 --1- -yyy", {noSize[0]}, 1, addrInd, Instr::CPUSH, &execCpushFamily, &dasmCpushFamily},
    {"1111 0110 0010 0yyy", {noSize[0]}, 1, implied, Instr::MOVE16, &execMove16PostInc, &dasmMove16PostInc},
    {"1111 0110 0000 0yyy", {noSize[0]}, 1, implied, Instr::MOVE16, &execMove16ToAbs, &dasmMove16ToAbs},
    {"1111 0110 0000 1yyy", {noSize[0]}, 1, implied, Instr::MOVE16, &execMove16FromAbs, &dasmMove16FromAbs},
    {"1111 0110 0001 0yyy", {noSize[0]}, 1, implied, Instr::MOVE16, &execMove16IndToAbs, &dasmMove16IndToAbs},
    {"1111 0110 0001 1yyy", {noSize[0]}, 1, implied, Instr::MOVE16, &execMove16AbsToInd, &dasmMove16AbsToInd},
};

// The FPU is coprocessor id 1. Its general opcodes carry CPGEN, first all implied, then by EA mode.
inline constexpr RegGroup fpu040[] = {
    {"1111 0010 100c cccc", {wordSize[0]}, 1, implied, Instr::FBCC, &execFBccFamily, &dasmFBccFamily},
    {"1111 0010 110c cccc", {longSize[0]}, 1, implied, Instr::FBCC, &execFBccFamily, &dasmFBccFamily},
    {"1111 0010 00-- ----", {noSize[0]}, 1, implied, Instr::CPGEN, &execFGenFamily, &dasmFGenFamily},
    {"1111 0010 00mm mrrr", {noSize[0]}, 1, general, Instr::CPGEN, &execFGenFamily, &dasmFGenFamily},
    {"1111 0011 01mm mrrr", {wordSize[0]}, 1, restorable, Instr::FRESTORE, &execFRestoreFamily,
     &dasmFRestoreFamily},
    {"1111 0011 00mm mrrr", {wordSize[0]}, 1, savable, Instr::FSAVE, &execFSaveFamily, &dasmFSaveFamily},
    {"1111 0010 0111 1010", {wordSize[0]}, 1, implied, Instr::FTRAPCC, &execFTrapccFamily, &dasmFTrapccFamily},
    {"1111 0010 0111 1011", {longSize[0]}, 1, implied, Instr::FTRAPCC, &execFTrapccFamily, &dasmFTrapccFamily},
    {"1111 0010 0111 1100", {noSize[0]}, 1, implied, Instr::FTRAPCC, &execFTrapccFamily, &dasmFTrapccFamily},
    {"1111 0010 01mm mrrr", {byteSize[0]}, 1, settable, Instr::FSCC, &execFSccFamily, &dasmFSccFamily},
    {"1111 0010 0100 1yyy", {wordSize[0]}, 1, implied, Instr::FDBCC, &execFDbccFamily, &dasmFDbccFamily},
};

}  // namespace kestrel::rows
