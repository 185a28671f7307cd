// Registration rows of the system-control families, shared by the three builders, and the blocks that
// hold them. MOVEC, MOVES, MOVE from CCR and BKPT are 68010-only rows; the 68020 list adds CHK.L.
#pragma once

#include "cpu/kestrel/rows_bits.h"

namespace kestrel::rows {

// Rows for the instructions that deal with status, control registers, traps and processor state,
// joined by concat into blocks in the order the builders' lists need. Many are single fixed
// opcodes, so their mode is implied and their size code is 0, as no s bits exist to fill. Where
// register and memory forms share a pattern, separate masks send them to separate handlers. Gated
// rows keep their gate in whichever block reuses them.
inline constexpr SizeCode longSize[1] = {{Size::Long, 0}};

// Lies in the An slot of PEA and SWAP, which neither of them takes: 0x4848 to 0x484F, with the
// breakpoint number in vvv.
inline constexpr RegGroup bkpt[] = {
    {"0100 1000 0100 1vvv", {longSize[0]}, 1, implied, Instr::BKPT, &execBkptFamily, &dasmBkptFamily, nullptr, 0,
     Gate::Only68010},
};
// The pattern fixes bit 7 at 1, so only the word form exists here: 0x4390 is CHK (A0),D1.
inline constexpr RegGroup chk[] = {
    {"0100 xxx1 10mm mrrr", {wordSize[0]}, 1, byteSources, Instr::CHK, &execChkFamily, &dasmChkFamily},
};
// Bit 7: 1 Word, 0 Long.
inline constexpr RegGroup chk020[] = {
    {"0100 xxx1 s0mm mrrr", {{Size::Word, 1}, {Size::Long, 0}}, 2, byteSources, Instr::CHK, &execChkFamily,
     &dasmChkFamily},
};
// Bit 0 gives the direction: 0x4E7A reads a control register, 0x4E7B writes one.
inline constexpr RegGroup movec[] = {
    {"0100 1110 0111 1010", {longSize[0]}, 1, implied, Instr::MOVEC, &execMovecRcRxFamily, &dasmMovecRcRxFamily,
     nullptr, 0, Gate::Only68010},
    {"0100 1110 0111 1011", {longSize[0]}, 1, implied, Instr::MOVEC, &execMovecRxRcFamily, &dasmMovecRxRcFamily,
     nullptr, 0, Gate::Only68010},
};
// The sizes are listed from Long down, but each keeps its usual code. Code 3 must stay out, since
// 0x0EC0 onwards belongs to CAS.L.
inline constexpr RegGroup moves[] = {
    {"0000 1110 ssmm mrrr", {sizesBWL[2], sizesBWL[1], sizesBWL[0]}, 3, alterable, Instr::MOVES, &execMovesFamily,
     &dasmMovesFamily, nullptr, 0, Gate::Only68010},
};
// The size field 11 of CLR, NEG, NEGX and NOT.
inline constexpr RegGroup statusMoves[] = {
    {"0100 0010 11mm mrrr", {wordSize[0]}, 1, dataReg, Instr::MOVE_FROM_CCR, &execMoveFromCcrRgFamily,
     &dasmMoveFromCcrRgFamily, nullptr, 0, Gate::Only68010},
    {"0100 0010 11mm mrrr", {wordSize[0]}, 1, alterable, Instr::MOVE_FROM_CCR, &execMoveFromCcrEaFamily,
     &dasmMoveFromCcrEaFamily, nullptr, 0, Gate::Only68010},
    {"0100 0100 11mm mrrr", {wordSize[0]}, 1, byteSources, Instr::MOVE_TO_CCR, &execMoveToCcrFamily,
     &dasmMoveToCcrFamily},
    {"0100 0000 11mm mrrr", {wordSize[0]}, 1, dataReg, Instr::MOVE_FROM_SR, &execMoveFromSrRgFamily,
     &dasmMoveFromSrRgFamily},
    {"0100 0000 11mm mrrr", {wordSize[0]}, 1, alterable, Instr::MOVE_FROM_SR, &execMoveFromSrEaFamily,
     &dasmMoveFromSrEaFamily},
    {"0100 0110 11mm mrrr", {wordSize[0]}, 1, byteSources, Instr::MOVE_TO_SR, &execMoveToSrFamily,
     &dasmMoveToSrFamily},
    {"0100 1110 0110 1yyy", {longSize[0]}, 1, implied, Instr::MOVE_USP, &execMoveUspAnFamily, &dasmMoveUspAnFamily},
    {"0100 1110 0110 0yyy", {longSize[0]}, 1, implied, Instr::MOVE_USP, &execMoveAnUspFamily, &dasmMoveAnUspFamily},
};
inline constexpr RegGroup reset[] = {
    {"0100 1110 0111 0000", {longSize[0]}, 1, implied, Instr::RESET, &execResetFamily, &dasmResetFamily},
};
inline constexpr RegGroup rte[] = {
    {"0100 1110 0111 0011", {longSize[0]}, 1, implied, Instr::RTE, &execRteFamily, &dasmRteFamily},
};
// Sized as a word because the new status register value follows the opcode as one word.
inline constexpr RegGroup stop[] = {
    {"0100 1110 0111 0010", {wordSize[0]}, 1, implied, Instr::STOP, &execStopFamily, &dasmStopFamily},
};
// Occupies size field 11 of TST. The immediate mode is in neither mask, so 0x4AFC, the ILLEGAL
// opcode, is not claimed.
inline constexpr RegGroup tas[] = {
    {"0100 1010 11mm mrrr", {byteSize[0]}, 1, dataReg, Instr::TAS, &execTasRgFamily, &dasmTasRgFamily},
    {"0100 1010 11mm mrrr", {byteSize[0]}, 1, alterable, Instr::TAS, &execTasEaFamily, &dasmTasEaFamily},
};
// The four v bits are the trap number, giving 0x4E40 to 0x4E4F, just below LINK.
inline constexpr RegGroup trap[] = {
    {"0100 1110 0100 vvvv", {longSize[0]}, 1, implied, Instr::TRAP, &execTrapFamily, &dasmTrapFamily},
};
inline constexpr RegGroup trapv[] = {
    {"0100 1110 0111 0110", {longSize[0]}, 1, implied, Instr::TRAPV, &execTrapvFamily, &dasmTrapvFamily},
};

// The 68000/68010 list's blocks "BSET to CMPM", "MOVE to MOVE_USP", "PEA to RTS" and "SWAP to UNLK".
inline constexpr auto bsetToCmpm = concat(bset, btst, chk, clrToCmpm);
inline constexpr auto moveBlock = concat(move, movea, movec, movem, movep, moveq, moves, statusMoves);
inline constexpr auto peaToRts = concat(pea, reset, returns, rte, nop);
inline constexpr auto swapToUnlk = concat(swap, tas, trap, trapv, tst, unlk);

// The 68020's step "MOVEC to MOVE_USP".
inline constexpr auto movecToMoveUsp020 = concat(movec, movem, movep, moveq, moves, statusMoves);

}  // namespace kestrel::rows
