// Registration rows of the logic, compare, clear, test and negate families, shared by the three builders;
// each builder places them in its own block order. TST has a wider 68020 row set of its own.
#pragma once

#include <array>
#include <cstddef>

#include "cpu/kestrel/rows_arith.h"

namespace kestrel::rows {

// Two row lists as one, for a block that holds both.
template <std::size_t A, std::size_t B>
constexpr std::array<RegGroup, A + B> join(const RegGroup (&first)[A], const RegGroup (&second)[B]) {
  std::array<RegGroup, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = first[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = second[i];
  return out;
}

inline constexpr u16 dataAlterable = dataReg | alterable;
inline constexpr u16 pcRelative = modeSet(Mode::PcDisp, Mode::PcIndex);
inline constexpr u16 immediate = modeBit(Mode::Immediate);
inline constexpr u16 postInc = modeBit(Mode::PostInc);

// The two directions of AND or OR, then the immediate, CCR and SR forms; EOR has only the register source,
// and its Dn,Dy form takes the mode 0 slot.
#define KESTREL_LOGIC_ROWS(INSTR, immediateByte, Op)                                                               \
  {"0000 " immediateByte " ss00 0yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::INSTR##I,      \
   &execAndiRg##Op, &dasmLogicImmediate##Op##i},                                                                         \
  {"0000 " immediateByte " ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::INSTR##I,    \
   &execAndiEa##Op, &dasmLogicImmediate##Op##i},                                                                         \
  {"0000 " immediateByte " 0011 1100", {{Size::Byte, 0}}, 1, immediate, Instr::INSTR##I_CCR, &execAndiCcr##Op,    \
   &dasmLogicImmediate##Op##iCcr},                                                                                       \
  {"0000 " immediateByte " 0111 1100", {{Size::Word, 0}}, 1, immediate, Instr::INSTR##I_SR, &execAndiSr##Op,      \
   &dasmLogicImmediate##Op##iSr},

inline constexpr RegGroup and_[] = {
    {"1100 xxx0 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, byteSources, Instr::AND, &execAndEaRgAnd,
     &dasmAndEaRgAnd, &loopAndEaRgAnd, looped},
    {"1100 xxx1 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::AND, &execAndRgEaAnd,
     &dasmAndRgEaAnd, &loopAndRgEaAnd, looped},
    KESTREL_LOGIC_ROWS(AND, "0010", And)};

inline constexpr RegGroup or_[] = {
    {"1000 xxx0 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, byteSources, Instr::OR, &execAndEaRgOr,
     &dasmAndEaRgOr, &loopAndEaRgOr, looped},
    {"1000 xxx1 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::OR, &execAndRgEaOr,
     &dasmAndRgEaOr, &loopAndRgEaOr, looped},
    KESTREL_LOGIC_ROWS(OR, "0000", Or)};

inline constexpr RegGroup eor[] = {
    {"1011 xxx1 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataAlterable, Instr::EOR, &execAndRgEaEor,
     &dasmAndRgEaEor, &loopAndRgEaEor, looped},
    KESTREL_LOGIC_ROWS(EOR, "1010", Eor)};
#undef KESTREL_LOGIC_ROWS

// CLR to CMPM in block order; CMPI's PC-relative operands come last, from the 68010 on.
inline constexpr RegGroup clrToCmpm[] = {
    {"0100 0010 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataAlterable, Instr::CLR, &execClrFamily,
     &dasmClrFamily, &loopClrFamily, looped},
    {"1011 xxx0 ssmm mrrr", {{Size::Byte, 0}}, 1, byteSources, Instr::CMP, &execCmpFamily, &dasmCmpFamily,
     &loopCmpFamily, looped},
    {"1011 xxx0 ssmm mrrr", {{Size::Word, 1}, {Size::Long, 2}}, 2, allSources, Instr::CMP, &execCmpFamily,
     &dasmCmpFamily, &loopCmpFamily, looped},
    {"1011 xxxs 11mm mrrr", {{Size::Word, 0}, {Size::Long, 1}}, 2, allSources, Instr::CMPA, &execCmpaFamily,
     &dasmCmpaFamily, &loopCmpaFamily, looped},
    {"0000 1100 ss00 0yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::CMPI, &execCmpiRgFamily,
     &dasmCmpiFamily},
    {"0000 1100 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::CMPI, &execCmpiEaFamily,
     &dasmCmpiFamily},
    {"0000 1100 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, pcRelative, Instr::CMPI, &execCmpiEaFamily,
     &dasmCmpiFamily, nullptr, 0, Gate::Only68010},
    {"1011 xxx1 ss00 1yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, postInc, Instr::CMPM, &execCmpmFamily,
     &dasmCmpmFamily, &loopCmpmFamily, postInc},
};

inline constexpr RegGroup negNot[] = {
    {"0100 0100 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::NEG, &execNegRgNeg,
     &dasmNegRgNeg},
    {"0100 0100 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::NEG, &execNegEaNeg,
     &dasmNegEaNeg, &loopNegEaNeg, looped},
    {"0100 0000 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::NEGX, &execNegRgNegx,
     &dasmNegRgNegx},
    {"0100 0000 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::NEGX, &execNegEaNegx,
     &dasmNegEaNegx, &loopNegEaNegx, looped},
    {"0100 0110 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::NOT, &execNegRgNot,
     &dasmNegRgNot},
    {"0100 0110 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, alterable, Instr::NOT, &execNegEaNot,
     &dasmNegEaNot, &loopNegEaNot, looped},
};

// The 68000 block that runs from NEG to ORI_SR.
inline constexpr auto negToOriSr = join(negNot, or_);

inline constexpr RegGroup tst[] = {
    {"0100 1010 ssmm mrrr", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataAlterable, Instr::TST, &execTstFamily,
     &dasmTstFamily, &loopTstFamily, looped},
};

// The 68020 list: An for word and long, PC-relative operands and immediates for every size.
inline constexpr RegGroup tst020[] = {
    {"0100 1010 ssmm mrrr", {{Size::Byte, 0}}, 1, byteSources, Instr::TST, &execTstFamily, &dasmTstFamily,
     &loopTstFamily, looped},
    {"0100 1010 ssmm mrrr", {{Size::Word, 1}, {Size::Long, 2}}, 2, allSources, Instr::TST, &execTstFamily,
     &dasmTstFamily, &loopTstFamily, looped},
};

}  // namespace kestrel::rows
