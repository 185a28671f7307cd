// Instance tables of MOVE (one per destination, on the three cores, and the 68010 loop instances of the
// (An), (An)+ and -(An) destinations), MOVEA and MOVEQ, MOVEM and MOVEP.
#include "cpu/kestrel/exec_move.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {

using LoopSources = Modes<Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec>;

// Byte takes no address-register source.
template <Mode D>
constexpr ExecFamily move() {
  // D is the destination, so the mode index inside the table is the source. MOVE.W (A0),D1 is
  // found in execMoveDn under AddrInd and word.
  ExecFamily f{};
  // The sizes are added in two steps because the byte size has the narrower source set. One call
  // with all sources and sizes would let MOVE.B An through.
  addExec<MoveFamily<D>, Instr::MOVE>(f, AllCores{}, ByteSources{}, ByteOnly{});
  return addExec<MoveFamily<D>, Instr::MOVE>(f, AllCores{}, AllSources{}, WordLong{});
}

template <Mode D>
constexpr LoopFamily moveLoop() {
  // loopFamily fills every pairing of the given modes and sizes, so An is kept out of LoopSources.
  // With it, a byte handler for An would be made as well.
  LoopFamily f = loopFamily<MoveFamily<D>, Instr::MOVE>(LoopSources{}, AllSizes{});
  // The two legal An sources are therefore written in by hand, word here and long below.
  f.at[static_cast<int>(Mode::An)][static_cast<int>(Size::Word)] =
      MoveFamily<D>::template loop<Instr::MOVE, Mode::An, Size::Word>;
  f.at[static_cast<int>(Mode::An)][static_cast<int>(Size::Long)] =
      MoveFamily<D>::template loop<Instr::MOVE, Mode::An, Size::Long>;
  return f;
}

}  // namespace

// There is no table for an An destination, which is MOVEA's work, nor for PC-relative or immediate
// ones, which cannot be written.
constinit const ExecFamily execMoveDn = move<Mode::Dn>();
constinit const ExecFamily execMoveAddrInd = move<Mode::AddrInd>();
constinit const ExecFamily execMovePostInc = move<Mode::PostInc>();
constinit const ExecFamily execMovePreDec = move<Mode::PreDec>();
constinit const ExecFamily execMoveDisp = move<Mode::Disp>();
constinit const ExecFamily execMoveIndex = move<Mode::Index>();
constinit const ExecFamily execMoveAbsShort = move<Mode::AbsShort>();
constinit const ExecFamily execMoveAbsLong = move<Mode::AbsLong>();
constinit const LoopFamily loopMoveAddrInd = moveLoop<Mode::AddrInd>();
constinit const LoopFamily loopMovePostInc = moveLoop<Mode::PostInc>();
constinit const LoopFamily loopMovePreDec = moveLoop<Mode::PreDec>();

// MOVEA is kept apart from MOVE because it sign-extends a word to 32 bits and leaves the flags
// alone: $8000 becomes $FFFF8000.
constinit const ExecFamily execMoveaFamily = execFamily<MoveaFamily, Instr::MOVEA>(AllCores{}, AllSources{}, WordLong{});
// The operand is a signed byte inside the opcode, but the whole register is written, hence the
// long size.
constinit const ExecFamily execMoveqFamily =
    execFamily<MoveqFamily, Instr::MOVEQ>(AllCores{}, Modes<Mode::Immediate>{}, Sizes<Size::Long>{});

using MovemToRegisters = Modes<Mode::AddrInd, Mode::PostInc, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong,
                               Mode::PcDisp, Mode::PcIndex>;
using MovemToMemory = Modes<Mode::AddrInd, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong>;
// Loading registers allows (An)+ and PC-relative operands. Storing them allows -(An) instead, so
// the two directions need different mode sets.
constinit const ExecFamily execMovemEaRgFamily =
    execFamily<MovemEaRgFamily, Instr::MOVEM>(AllCores{}, MovemToRegisters{}, WordLong{});
constinit const ExecFamily execMovemRgEaFamily =
    execFamily<MovemRgEaFamily, Instr::MOVEM>(AllCores{}, MovemToMemory{}, WordLong{});
// MOVEP knows no mode other than a displacement from An, in either direction.
constinit const ExecFamily execMovepDxEaFamily =
    execFamily<MovepDxEaFamily, Instr::MOVEP>(AllCores{}, Modes<Mode::Disp>{}, WordLong{});
constinit const ExecFamily execMovepEaDxFamily =
    execFamily<MovepEaDxFamily, Instr::MOVEP>(AllCores{}, Modes<Mode::Disp>{}, WordLong{});

}  // namespace kestrel
