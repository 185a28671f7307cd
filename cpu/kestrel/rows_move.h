// Registration rows of MOVE, MOVEA and MOVEQ, shared by the three builders. MOVE's size field has its own
// coding (01 Byte, 11 Word, 10 Long), so each row fixes it; x is the destination register.
#pragma once

#include <algorithm>
#include <iterator>

#include "cpu/kestrel/rows_logic.h"

namespace kestrel::rows {

inline constexpr u16 moveLoopSources = modeSet(Mode::Dn, Mode::An, Mode::AddrInd, Mode::PostInc, Mode::PreDec);

#define KESTREL_MOVE_ROWS(destination, exec, dasm, loop, loops)                                                           \
  {"0001 " destination " mm mrrr", {{Size::Byte, 0}}, 1, byteSources, Instr::MOVE, &exec, &dasm, loop, \
   static_cast<u16>(loops & byteSources)},                                                                        \
      {"0010 " destination " mm mrrr", {{Size::Long, 0}}, 1, allSources, Instr::MOVE, &exec, &dasm, loop, \
       loops},                                                                                                    \
      {"0011 " destination " mm mrrr", {{Size::Word, 0}}, 1, allSources, Instr::MOVE, &exec, &dasm, loop, \
       loops}

// By destination: Dn, (An), (An)+, -(An), (d16,An), (d8,An,Xn), abs.w, abs.l; each Byte, Long, Word.
inline constexpr RegGroup move[] = {
    KESTREL_MOVE_ROWS("xxx0 00", execMoveDn, dasmMoveDn, nullptr, 0),
    KESTREL_MOVE_ROWS("xxx0 10", execMoveAddrInd, dasmMoveAddrInd, &loopMoveAddrInd, moveLoopSources),
    KESTREL_MOVE_ROWS("xxx0 11", execMovePostInc, dasmMovePostInc, &loopMovePostInc, moveLoopSources),
    KESTREL_MOVE_ROWS("xxx1 00", execMovePreDec, dasmMovePreDec, &loopMovePreDec, moveLoopSources),
    KESTREL_MOVE_ROWS("xxx1 01", execMoveDisp, dasmMoveDisp, nullptr, 0),
    KESTREL_MOVE_ROWS("xxx1 10", execMoveIndex, dasmMoveIndex, nullptr, 0),
    KESTREL_MOVE_ROWS("0001 11", execMoveAbsShort, dasmMoveAbsShort, nullptr, 0),
    KESTREL_MOVE_ROWS("0011 11", execMoveAbsLong, dasmMoveAbsLong, nullptr, 0),
};
#undef KESTREL_MOVE_ROWS

inline constexpr RegGroup movea[] = {
    {"0010 xxx0 01mm mrrr", {{Size::Long, 0}}, 1, allSources, Instr::MOVEA, &execMoveaFamily, &dasmMoveaFamily},
    {"0011 xxx0 01mm mrrr", {{Size::Word, 0}}, 1, allSources, Instr::MOVEA, &execMoveaFamily, &dasmMoveaFamily},
};

inline constexpr u16 movemToRegisters = modeSet(Mode::AddrInd, Mode::PostInc, Mode::Disp, Mode::Index,
                                                Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex);
inline constexpr u16 movemToMemory = modeSet(Mode::AddrInd, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                                             Mode::AbsLong);
inline constexpr u16 displacement = modeBit(Mode::Disp);

inline constexpr RegGroup movem[] = {
    {"0100 1100 10mm mrrr", {{Size::Word, 0}}, 1, movemToRegisters, Instr::MOVEM, &execMovemEaRgFamily,
     &dasmMovemEaRgFamily},
    {"0100 1100 11mm mrrr", {{Size::Long, 0}}, 1, movemToRegisters, Instr::MOVEM, &execMovemEaRgFamily,
     &dasmMovemEaRgFamily},
    {"0100 1000 10mm mrrr", {{Size::Word, 0}}, 1, movemToMemory, Instr::MOVEM, &execMovemRgEaFamily, &dasmMovemRgEaFamily},
    {"0100 1000 11mm mrrr", {{Size::Long, 0}}, 1, movemToMemory, Instr::MOVEM, &execMovemRgEaFamily, &dasmMovemRgEaFamily},
};

// MOVEP takes the An slot of the bit instructions; every entry records (d16,An).
inline constexpr RegGroup movep[] = {
    {"0000 xxx1 1000 1yyy", {{Size::Word, 0}}, 1, displacement, Instr::MOVEP, &execMovepDxEaFamily, &dasmMovepDxEaFamily},
    {"0000 xxx1 1100 1yyy", {{Size::Long, 0}}, 1, displacement, Instr::MOVEP, &execMovepDxEaFamily, &dasmMovepDxEaFamily},
    {"0000 xxx1 0000 1yyy", {{Size::Word, 0}}, 1, displacement, Instr::MOVEP, &execMovepEaDxFamily, &dasmMovepEaDxFamily},
    {"0000 xxx1 0100 1yyy", {{Size::Long, 0}}, 1, displacement, Instr::MOVEP, &execMovepEaDxFamily, &dasmMovepEaDxFamily},
};

inline constexpr RegGroup moveq[] = {
    {"0111 xxx0 dddd dddd", {{Size::Long, 0}}, 1, immediate, Instr::MOVEQ, &execMoveqFamily, &dasmMoveqFamily},
};

// Any number of row lists as one, for a block that holds several.
template <std::size_t... N>
constexpr std::array<RegGroup, (N + ...)> concat(const RegGroup (&... lists)[N]) {
  std::array<RegGroup, (N + ...)> out{};
  std::size_t at = 0;
  ((std::copy(std::begin(lists), std::end(lists), out.begin() + at), at += N), ...);
  return out;
}

// The 68020 step "MOVE, MOVEA"; the other move blocks are in rows_control.h.
inline constexpr auto moveAndMovea = concat(move, movea);

}  // namespace kestrel::rows
