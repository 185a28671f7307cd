// Registration rows of the program-flow families, shared by the three builders. In the branch rows the
// byte form is registered over all 256 displacement bytes first and the word form then takes 0x00; the
// 68020 list adds the long form over 0xFF.
#pragma once

#include "cpu/kestrel/rows_move.h"

namespace kestrel::rows {

// Rows for branches, conditional sets and decrements, jumps, returns and stack frames, plus a few
// register operations. The condition sits in bits 11-8 and picks the handler through the row, so a
// handler is named once per condition instead of decoding it. In the branch group conditions 0000
// and 0001 stand for BRA and BSR, while DBcc and Scc use them for true and false. Several groups
// share a pattern and are kept apart only by their mode masks, so widening a mask can claim
// another instruction's opcodes.
inline constexpr u16 implied = modeBit(Mode::Implied);
// Modes that yield an address without changing a register, which is why postincrement and
// predecrement are missing. Registers and immediates have no address to give.
inline constexpr u16 control = modeSet(Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong,
                                       Mode::PcDisp, Mode::PcIndex);
// Leaves out An, PC-relative and immediate fields, which DBcc and, on the 68020, TRAPcc occupy.
inline constexpr u16 sccMemory = alterable;

// The order of the two rows matters: with the word row first, the byte row would take 0x00 back
// and the word displacement would be lost. BEQ with displacement 6 is 0x6706, while 0x6700 means
// that a displacement word follows.
#define KESTREL_BRANCH(bits, INSTR, exec, dasm)                                                  \
  {"0110 " bits " dddd dddd", {{Size::Byte, 0}}, 1, implied, Instr::INSTR, &exec, &dasm},      \
      {"0110 " bits " 0000 0000", {{Size::Word, 0}}, 1, implied, Instr::INSTR, &exec, &dasm}
// Used only for the 68020. Without this row 0xFF remains a byte displacement of -1, as in the
// 68000/68010 list.
#define KESTREL_LONG_BRANCH(bits, INSTR, exec, dasm) \
  {"0110 " bits " 1111 1111", {{Size::Long, 0}}, 1, implied, Instr::INSTR, &exec, &dasm}

// Each byte and word pair shares its handlers, so only the row's size tells the two lengths apart.
// A new condition row has to go through the macro to keep that order.
inline constexpr RegGroup branches[] = {
    KESTREL_BRANCH("0000", BRA, execBra, dasmBraFamily),
    KESTREL_BRANCH("0001", BSR, execBsr, dasmBsrFamily),
    KESTREL_BRANCH("0010", BHI, execBccHI, dasmBccHI),
    KESTREL_BRANCH("0011", BLS, execBccLS, dasmBccLS),
    KESTREL_BRANCH("0100", BCC, execBccCC, dasmBccCC),
    KESTREL_BRANCH("0101", BCS, execBccCS, dasmBccCS),
    KESTREL_BRANCH("0110", BNE, execBccNE, dasmBccNE),
    KESTREL_BRANCH("0111", BEQ, execBccEQ, dasmBccEQ),
    KESTREL_BRANCH("1000", BVC, execBccVC, dasmBccVC),
    KESTREL_BRANCH("1001", BVS, execBccVS, dasmBccVS),
    KESTREL_BRANCH("1010", BPL, execBccPL, dasmBccPL),
    KESTREL_BRANCH("1011", BMI, execBccMI, dasmBccMI),
    KESTREL_BRANCH("1100", BGE, execBccGE, dasmBccGE),
    KESTREL_BRANCH("1101", BLT, execBccLT, dasmBccLT),
    KESTREL_BRANCH("1110", BGT, execBccGT, dasmBccGT),
    KESTREL_BRANCH("1111", BLE, execBccLE, dasmBccLE),
};

// Has the same handlers as branches, with the size changed to Long. These rows must be registered
// after branches, whose byte rows already cover 0xFF: 0x67FF becomes BEQ with a long displacement.
inline constexpr RegGroup longBranches[] = {
    KESTREL_LONG_BRANCH("0000", BRA, execBra, dasmBraFamily),
    KESTREL_LONG_BRANCH("0001", BSR, execBsr, dasmBsrFamily),
    KESTREL_LONG_BRANCH("0010", BHI, execBccHI, dasmBccHI),
    KESTREL_LONG_BRANCH("0011", BLS, execBccLS, dasmBccLS),
    KESTREL_LONG_BRANCH("0100", BCC, execBccCC, dasmBccCC),
    KESTREL_LONG_BRANCH("0101", BCS, execBccCS, dasmBccCS),
    KESTREL_LONG_BRANCH("0110", BNE, execBccNE, dasmBccNE),
    KESTREL_LONG_BRANCH("0111", BEQ, execBccEQ, dasmBccEQ),
    KESTREL_LONG_BRANCH("1000", BVC, execBccVC, dasmBccVC),
    KESTREL_LONG_BRANCH("1001", BVS, execBccVS, dasmBccVS),
    KESTREL_LONG_BRANCH("1010", BPL, execBccPL, dasmBccPL),
    KESTREL_LONG_BRANCH("1011", BMI, execBccMI, dasmBccMI),
    KESTREL_LONG_BRANCH("1100", BGE, execBccGE, dasmBccGE),
    KESTREL_LONG_BRANCH("1101", BLT, execBccLT, dasmBccLT),
    KESTREL_LONG_BRANCH("1110", BGT, execBccGT, dasmBccGT),
    KESTREL_LONG_BRANCH("1111", BLE, execBccLE, dasmBccLE),
};

// Uses the An slot of Scc, so the mode bits 001 are fixed in the pattern and yyy is the data
// register that counts. DBF D0 is 0x51C8. The loop mask is implied, matching the row's own mode,
// so each condition has its loop version.
inline constexpr RegGroup dbcc[] = {
    {"0101 0000 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBT, &execDbccT, &dasmDbccT, &loopDbccT, implied},
    {"0101 0001 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBF, &execDbccF, &dasmDbccF, &loopDbccF, implied},
    {"0101 0010 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBHI, &execDbccHI, &dasmDbccHI, &loopDbccHI, implied},
    {"0101 0011 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBLS, &execDbccLS, &dasmDbccLS, &loopDbccLS, implied},
    {"0101 0100 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBCC, &execDbccCC, &dasmDbccCC, &loopDbccCC, implied},
    {"0101 0101 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBCS, &execDbccCS, &dasmDbccCS, &loopDbccCS, implied},
    {"0101 0110 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBNE, &execDbccNE, &dasmDbccNE, &loopDbccNE, implied},
    {"0101 0111 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBEQ, &execDbccEQ, &dasmDbccEQ, &loopDbccEQ, implied},
    {"0101 1000 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBVC, &execDbccVC, &dasmDbccVC, &loopDbccVC, implied},
    {"0101 1001 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBVS, &execDbccVS, &dasmDbccVS, &loopDbccVS, implied},
    {"0101 1010 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBPL, &execDbccPL, &dasmDbccPL, &loopDbccPL, implied},
    {"0101 1011 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBMI, &execDbccMI, &dasmDbccMI, &loopDbccMI, implied},
    {"0101 1100 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBGE, &execDbccGE, &dasmDbccGE, &loopDbccGE, implied},
    {"0101 1101 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBLT, &execDbccLT, &dasmDbccLT, &loopDbccLT, implied},
    {"0101 1110 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBGT, &execDbccGT, &dasmDbccGT, &loopDbccGT, implied},
    {"0101 1111 1100 1yyy", {{Size::Word, 0}}, 1, implied, Instr::DBLE, &execDbccLE, &dasmDbccLE, &loopDbccLE, implied},
};

// Two rows per condition, split by mask because register and memory destinations have different
// handlers: SEQ D0 is 0x57C0, SEQ (A0) is 0x57D0. All of them lie in size field 11 of ADDQ and
// SUBQ, whose size codes stop at 2. Adding An to a mask would collide with DBcc.
inline constexpr RegGroup scc[] = {
    {"0101 0000 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::ST, &execSccRgT, &dasmSccRgT},
    {"0101 0000 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::ST, &execSccEaT, &dasmSccEaT},
    {"0101 0001 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SF, &execSccRgF, &dasmSccRgF},
    {"0101 0001 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SF, &execSccEaF, &dasmSccEaF},
    {"0101 0010 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SHI, &execSccRgHI, &dasmSccRgHI},
    {"0101 0010 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SHI, &execSccEaHI, &dasmSccEaHI},
    {"0101 0011 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SLS, &execSccRgLS, &dasmSccRgLS},
    {"0101 0011 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SLS, &execSccEaLS, &dasmSccEaLS},
    {"0101 0100 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SCC, &execSccRgCC, &dasmSccRgCC},
    {"0101 0100 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SCC, &execSccEaCC, &dasmSccEaCC},
    {"0101 0101 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SCS, &execSccRgCS, &dasmSccRgCS},
    {"0101 0101 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SCS, &execSccEaCS, &dasmSccEaCS},
    {"0101 0110 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SNE, &execSccRgNE, &dasmSccRgNE},
    {"0101 0110 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SNE, &execSccEaNE, &dasmSccEaNE},
    {"0101 0111 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SEQ, &execSccRgEQ, &dasmSccRgEQ},
    {"0101 0111 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SEQ, &execSccEaEQ, &dasmSccEaEQ},
    {"0101 1000 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SVC, &execSccRgVC, &dasmSccRgVC},
    {"0101 1000 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SVC, &execSccEaVC, &dasmSccEaVC},
    {"0101 1001 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SVS, &execSccRgVS, &dasmSccRgVS},
    {"0101 1001 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SVS, &execSccEaVS, &dasmSccEaVS},
    {"0101 1010 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SPL, &execSccRgPL, &dasmSccRgPL},
    {"0101 1010 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SPL, &execSccEaPL, &dasmSccEaPL},
    {"0101 1011 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SMI, &execSccRgMI, &dasmSccRgMI},
    {"0101 1011 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SMI, &execSccEaMI, &dasmSccEaMI},
    {"0101 1100 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SGE, &execSccRgGE, &dasmSccRgGE},
    {"0101 1100 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SGE, &execSccEaGE, &dasmSccEaGE},
    {"0101 1101 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SLT, &execSccRgLT, &dasmSccRgLT},
    {"0101 1101 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SLT, &execSccEaLT, &dasmSccEaLT},
    {"0101 1110 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SGT, &execSccRgGT, &dasmSccRgGT},
    {"0101 1110 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SGT, &execSccEaGT, &dasmSccEaGT},
    {"0101 1111 11mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::SLE, &execSccRgLE, &dasmSccRgLE},
    {"0101 1111 11mm mrrr", {{Size::Byte, 0}}, 1, sccMemory, Instr::SLE, &execSccEaLE, &dasmSccEaLE},
};

// Bit 6 is the only difference from JSR: 0x4ED0 jumps to (A0), 0x4E90 calls it.
inline constexpr RegGroup jmp[] = {
    {"0100 1110 11mm mrrr", {{Size::Long, 0}}, 1, control, Instr::JMP, &execJmpFamily, &dasmJmpFamily},
};
inline constexpr RegGroup jsr[] = {
    {"0100 1110 10mm mrrr", {{Size::Long, 0}}, 1, control, Instr::JSR, &execJsrFamily, &dasmJsrFamily},
};
// Here xxx is the destination address register, so LEA (A0),A1 is 0x43D0. The Dn slot isn't in the
// mask; the 68020 uses it for EXTB.
inline constexpr RegGroup lea[] = {
    {"0100 xxx1 11mm mrrr", {{Size::Long, 0}}, 1, control, Instr::LEA, &execLeaFamily, &dasmLeaFamily},
};
// Shares its pattern with SWAP and relies on the mask: 0x4840 is SWAP D0, 0x4848 a breakpoint, and
// 0x4850 the first PEA, on (A0).
inline constexpr RegGroup pea[] = {
    {"0100 1000 01mm mrrr", {{Size::Long, 0}}, 1, control, Instr::PEA, &execPeaFamily, &dasmPeaFamily},
};
// Only RTD is gated; RTR and RTS are registered without one. The null and 0 before the gate fill
// the loop columns.
inline constexpr RegGroup returns[] = {
    {"0100 1110 0111 0100", {{Size::Long, 0}}, 1, implied, Instr::RTD, &execRtdFamily, &dasmRtdFamily, nullptr, 0,
     Gate::Only68010},
    {"0100 1110 0111 0111", {{Size::Long, 0}}, 1, implied, Instr::RTR, &execRtrFamily, &dasmRtrFamily},
    {"0100 1110 0111 0101", {{Size::Long, 0}}, 1, implied, Instr::RTS, &execRtsFamily, &dasmRtsFamily},
};
// The size bit is written into the patterns instead of an s field, so both codes are 0: EXT.W D0
// is 0x4880 and EXT.L D0 is 0x48C0. One pair of handlers serves both, leaving the row's size to
// tell them apart.
inline constexpr RegGroup ext[] = {
    {"0100 1000 10mm mrrr", {{Size::Word, 0}}, 1, dataReg, Instr::EXT, &execExtFamily, &dasmExtFamily},
    {"0100 1000 11mm mrrr", {{Size::Long, 0}}, 1, dataReg, Instr::EXT, &execExtFamily, &dasmExtFamily},
};
// Falls on the Dn slot of LEA with xxx equal to 4, which LEA's mask excludes: EXTB.L D0 is 0x49C0.
inline constexpr RegGroup extb[] = {
    {"0100 1001 11mm mrrr", {{Size::Long, 0}}, 1, dataReg, Instr::EXTB, &execExtbFamily, &dasmExtbFamily},
};
inline constexpr RegGroup swap[] = {
    {"0100 1000 01mm mrrr", {{Size::Word, 0}}, 1, dataReg, Instr::SWAP, &execSwapFamily, &dasmSwapFamily},
};
// Bit 3 separates it from UNLK: LINK A6 is 0x4E56, UNLK A6 is 0x4E5E.
inline constexpr RegGroup link[] = {
    {"0100 1110 0101 0yyy", {{Size::Word, 0}}, 1, implied, Instr::LINK, &execLinkFamily, &dasmLinkFamily},
};
// The long form can't sit next to the word form, so it uses the An slot of NBCD: LINK.L A6 is
// 0x480E. It runs the same handlers as the word form and differs in the row's size.
inline constexpr RegGroup linkLong[] = {
    {"0100 1000 0000 1yyy", {{Size::Long, 0}}, 1, implied, Instr::LINK, &execLinkFamily, &dasmLinkFamily},
};
inline constexpr RegGroup unlk[] = {
    {"0100 1110 0101 1yyy", {{Size::Word, 0}}, 1, implied, Instr::UNLK, &execUnlkFamily, &dasmUnlkFamily},
};
inline constexpr RegGroup nop[] = {
    {"0100 1110 0111 0001", {{Size::Long, 0}}, 1, implied, Instr::NOP, &execNopFamily, &dasmNopFamily},
};

// The blocks these rows land in: the 68000/68010 list's, then the 68020's steps.
inline constexpr auto branchBlock = concat(branches);
// longBranches must stay second, because its rows replace the byte rows' entries for 0xFF.
// Swapped, the byte rows would win and the long branches would disappear.
inline constexpr auto branches020 = concat(branches, longBranches);
inline constexpr auto jmpJsr = concat(jmp, jsr);

#undef KESTREL_BRANCH
#undef KESTREL_LONG_BRANCH

}  // namespace kestrel::rows
