// Registration rows of the add, subtract and decimal families, shared by the three builders; each builder
// places them in its own block order.
#pragma once

#include "cpu/kestrel/registration.h"

namespace kestrel::rows {

// Builds the opcode rows of binary and decimal addition and subtraction, along with the size codes
// and EA mode masks that other row headers reuse. A size's code is what goes into the s bits of a
// pattern, so Long with code 2 puts 10 into ss. One macro lists the rows for ADD and is expanded
// again for SUB, which keeps the two in step. Rows that can run in loop mode end with a loop
// handler and the modes it accepts.
inline constexpr SizeCode sizesBWL[3] = {{Size::Byte, 0}, {Size::Word, 1}, {Size::Long, 2}};
inline constexpr SizeCode sizesWL[3] = {{Size::Word, 1}, {Size::Long, 2}};
// Seven register-based modes of eight registers each and five single fields under mode 111 make 61
// of the 64 EA fields.
inline constexpr u16 allSources = modeSet(Mode::Dn, Mode::An, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp,
                                          Mode::Index, Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex,
                                          Mode::Immediate);
// An is dropped because an address register can't be a byte operand; some word and long
// instructions exclude it too.
inline constexpr u16 byteSources = allSources & ~modeBit(Mode::An);
// Memory only, with neither Dn nor An. A family that also writes a data register needs a second
// row or dataReg added to the mask.
inline constexpr u16 alterable = modeSet(Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                                         Mode::AbsShort, Mode::AbsLong);
// A subset of alterable: the modes that need no extension word.
inline constexpr u16 looped = modeSet(Mode::AddrInd, Mode::PostInc, Mode::PreDec);
inline constexpr u16 dataReg = modeBit(Mode::Dn);
inline constexpr u16 addrReg = modeBit(Mode::An);
inline constexpr u16 preDec = modeBit(Mode::PreDec);

// Bit 3 selects the form, so 0xC501 adds D1 to D2 and 0xC509 uses -(A1) and -(A2). Only the memory
// form has a loop handler.
inline constexpr RegGroup abcd[] = {
    {"1100 xxx1 0000 0yyy", {{Size::Byte, 0}}, 1, dataReg, Instr::ABCD, &execAbcdRgAbcd, &dasmAbcdSbcdAbcd},
    {"1100 xxx1 0000 1yyy", {{Size::Byte, 0}}, 1, preDec, Instr::ABCD, &execAbcdEaAbcd, &dasmAbcdSbcdAbcd,
     &loopAbcdEaAbcd, preDec},
};

inline constexpr RegGroup sbcd[] = {
    {"1000 xxx1 0000 0yyy", {{Size::Byte, 0}}, 1, dataReg, Instr::SBCD, &execAbcdRgSbcd, &dasmAbcdSbcdSbcd},
    {"1000 xxx1 0000 1yyy", {{Size::Byte, 0}}, 1, preDec, Instr::SBCD, &execAbcdEaSbcd, &dasmAbcdSbcdSbcd,
     &loopAbcdEaSbcd, preDec},
};

// Both rows have the same pattern, but their masks don't overlap, so neither takes the other's
// opcodes. An is in neither, which leaves 0x4808 to 0x480F to the long LINK.
inline constexpr RegGroup nbcd[] = {
    {"0100 1000 00mm mrrr", {{Size::Byte, 0}}, 1, dataReg, Instr::NBCD, &execNbcdRgFamily, &dasmNbcdFamily},
    {"0100 1000 00mm mrrr", {{Size::Byte, 0}}, 1, alterable, Instr::NBCD, &execNbcdEaFamily, &dasmNbcdFamily,
     &loopNbcdEaFamily, looped},
};

// The rows of ADD or SUB with its A, I, Q and X forms, in block order; the two differ in three pattern pieces.
#define KESTREL_ADD_SUB_ROWS(ADD, ADDA, ADDI, ADDQ, ADDX, line, immediate, quick, Op)                               \
  {line " xxx0 ssmm mrrr", {{Size::Byte, 0}}, 1, byteSources, Instr::ADD, &execAddEaRg##Op, &dasmAddEaRg##Op,      \
   &loopAddEaRg##Op, looped},                                                                                      \
  {line " xxx0 ssmm mrrr", {{Size::Word, 1}, {Size::Long, 2}}, 2, allSources, Instr::ADD, &execAddEaRg##Op,        \
   &dasmAddEaRg##Op, &loopAddEaRg##Op, looped},                                                                    \
  {line " xxx1 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::ADD, &execAddRgEa##Op,    \
   &dasmAddRgEa##Op, &loopAddRgEa##Op, looped},                                                                    \
  {line " xxxs 11mm mrrr", {{Size::Word, 0}, {Size::Long, 1}}, 2, allSources, Instr::ADDA, &execAdda##Op,          \
   &dasmAdda##Op, &loopAdda##Op, looped},                                                                    \
  {"0000 " immediate " ss00 0yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::ADDI,               \
   &execAddiRg##Op, &dasmAddiSubi##Op},                                                                          \
  {"0000 " immediate " ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::ADDI,             \
   &execAddiEa##Op, &dasmAddiSubi##Op},                                                                          \
  {"0101 ddd" quick " ss00 0yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::ADDQ,                \
   &execAddqDn##Op, &dasmAddqSubq##Op},                                                                          \
  {"0101 ddd" quick " ss00 1yyy", {{Size::Word, 1}, {Size::Long, 2}}, 2, addrReg, Instr::ADDQ, &execAddqAn##Op,    \
   &dasmAddqSubq##Op},                                                                                           \
  {"0101 ddd" quick " ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::ADDQ,              \
   &execAddqEa##Op, &dasmAddqSubq##Op},                                                                          \
  {line " xxx1 ss00 0yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::ADDX, &execAddxRg##Op,      \
   &dasmAddxSubx##Op},                                                                                           \
  {line " xxx1 ss00 1yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, preDec, Instr::ADDX, &execAddxEa##Op,       \
   &dasmAddxSubx##Op, &loopAddxEa##Op, preDec},

// Size code 3 is not used by ADD, because 11 in those bits marks ADDA, whose size sits in bit 8
// instead. ADDX uses the Dn and An fields that ADD Dx,<ea> leaves out: 0xD300 is ADDX.B D0,D1.
inline constexpr RegGroup add[] = {KESTREL_ADD_SUB_ROWS(ADD, ADDA, ADDI, ADDQ, ADDX, "1101", "0110", "0", Add)};
// The quick piece is bit 8: ADDQ.B #1,D0 is 0x5200 and SUBQ.B #1,D0 is 0x5300.
inline constexpr RegGroup sub[] = {KESTREL_ADD_SUB_ROWS(SUB, SUBA, SUBI, SUBQ, SUBX, "1001", "0100", "1", Sub)};
#undef KESTREL_ADD_SUB_ROWS

}  // namespace kestrel::rows
