// Printer tables of MOVE, one per destination mode, and of MOVEA and MOVEQ.
#include "cpu/kestrel/dasm_move.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {

// Byte takes no address-register source.
template <Mode D>
constexpr DasmFamily move() {
  // The destination mode is fixed by the template argument, so the table varies only by source: 11
  // modes for byte plus 12 by 2 for word and long, 35 combinations per destination.
  DasmFamily f = dasmFamily<dasmMovePrinter<D>, Instr::MOVE>(ByteSources{}, ByteOnly{});
  return addDasm<dasmMovePrinter<D>, Instr::MOVE>(f, AllSources{}, WordLong{});
}

}  // namespace

// An is missing from these eight destinations because a move to an address register is MOVEA.
constinit const DasmFamily dasmMoveDn = move<Mode::Dn>();
constinit const DasmFamily dasmMoveAddrInd = move<Mode::AddrInd>();
constinit const DasmFamily dasmMovePostInc = move<Mode::PostInc>();
constinit const DasmFamily dasmMovePreDec = move<Mode::PreDec>();
constinit const DasmFamily dasmMoveDisp = move<Mode::Disp>();
constinit const DasmFamily dasmMoveIndex = move<Mode::Index>();
constinit const DasmFamily dasmMoveAbsShort = move<Mode::AbsShort>();
constinit const DasmFamily dasmMoveAbsLong = move<Mode::AbsLong>();
// MOVEA reuses the MOVE printer with An as destination and has no byte form: 12 modes by 2 sizes.
constinit const DasmFamily dasmMoveaFamily =
    dasmFamily<dasmMovePrinter<Mode::An>, Instr::MOVEA>(AllSources{}, WordLong{});
// The size is Long because the 8-bit immediate is sign-extended to the whole register.
constinit const DasmFamily dasmMoveqFamily =
    dasmFamily<dasmMoveqPrinter, Instr::MOVEQ>(Modes<Mode::Immediate>{}, Sizes<Size::Long>{});

}  // namespace kestrel
