// Instance tables of the system-control families (traps, CHK, BKPT, STOP, RTE, RESET, TAS, the SR, CCR and
// USP moves, MOVEC and MOVES).
#include "cpu/kestrel/exec_control.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using LongOnly = Sizes<Size::Long>;
using Later = Cores<Core::C68010, Core::C68020>;
using Cores020 = Cores<Core::C68020>;
}  // namespace

// The vector number is part of the opcode, so one instance per core serves all sixteen traps. TRAP
// has no operand size; Long is just the key its instances are filed under.
constinit const ExecFamily execTrapFamily = execFamily<TrapFamily, Instr::TRAP>(AllCores{}, Implied{}, LongOnly{});
constinit const ExecFamily execTrapvFamily = execFamily<TrapvFamily, Instr::TRAPV>(AllCores{}, Implied{}, LongOnly{});
// CHK.W on every core; CHK.L on the 68020.
constexpr ExecFamily chk() {
  ExecFamily f = execFamily<ChkFamily, Instr::CHK>(AllCores{}, ByteSources{}, WordOnly{});
  // Added separately because a core set applies to every size listed with it: naming Long in the
  // call above would also give CHK.L to the 68000 and 68010.
  return addExec<ChkFamily, Instr::CHK>(f, Cores020{}, ByteSources{}, LongOnly{});
}
// constinit demands a compile-time value, so chk() has to stay constexpr.
constinit const ExecFamily execChkFamily = chk();
// The 68000 gets no instance, which leaves these opcodes to ILLEGAL there.
constinit const ExecFamily execBkptFamily = execFamily<BkptFamily, Instr::BKPT>(Later{}, Implied{}, LongOnly{});
// Word is the size of the immediate that STOP loads into SR.
constinit const ExecFamily execStopFamily = execFamily<StopFamily, Instr::STOP>(AllCores{}, Implied{}, WordOnly{});
constinit const ExecFamily execRteFamily = execFamily<RteFamily, Instr::RTE>(AllCores{}, Implied{}, LongOnly{});
constinit const ExecFamily execResetFamily = execFamily<ResetFamily, Instr::RESET>(AllCores{}, Implied{}, LongOnly{});
constinit const ExecFamily execTasEaFamily = execFamily<TasEaFamily, Instr::TAS>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execTasRgFamily = execFamily<TasRgFamily, Instr::TAS>(AllCores{}, DataReg{}, ByteOnly{});

// This move is unprivileged on the 68000 and privileged from the 68010 on. One table covers both,
// so the difference can only come from the handler's core argument.
constinit const ExecFamily execMoveFromSrRgFamily =
    execFamily<MoveFromSrRgFamily, Instr::MOVE_FROM_SR>(AllCores{}, DataReg{}, WordOnly{});
constinit const ExecFamily execMoveFromSrEaFamily =
    execFamily<MoveFromSrEaFamily, Instr::MOVE_FROM_SR>(AllCores{}, Alterable{}, WordOnly{});
constinit const ExecFamily execMoveToSrFamily =
    execFamily<MoveToSrFamily, Instr::MOVE_TO_SR>(AllCores{}, ByteSources{}, WordOnly{});
constinit const ExecFamily execMoveFromCcrRgFamily =
    execFamily<MoveFromCcrRgFamily, Instr::MOVE_FROM_CCR>(Later{}, DataReg{}, WordOnly{});
constinit const ExecFamily execMoveFromCcrEaFamily =
    execFamily<MoveFromCcrEaFamily, Instr::MOVE_FROM_CCR>(Later{}, Alterable{}, WordOnly{});
// The source is a full word although only its low byte holds flags, hence WordOnly.
constinit const ExecFamily execMoveToCcrFamily =
    execFamily<MoveToCcrFamily, Instr::MOVE_TO_CCR>(AllCores{}, ByteSources{}, WordOnly{});
// Both USP directions share Instr::MOVE_USP and the same sets, so swapping the two family types
// would still compile.
constinit const ExecFamily execMoveAnUspFamily =
    execFamily<MoveAnUspFamily, Instr::MOVE_USP>(AllCores{}, Implied{}, LongOnly{});
constinit const ExecFamily execMoveUspAnFamily =
    execFamily<MoveUspAnFamily, Instr::MOVE_USP>(AllCores{}, Implied{}, LongOnly{});
// The extension word names both registers, so no mode or size varies between instances.
constinit const ExecFamily execMovecRcRxFamily =
    execFamily<MovecRcRxFamily, Instr::MOVEC>(Later{}, Implied{}, LongOnly{});
constinit const ExecFamily execMovecRxRcFamily =
    execFamily<MovecRxRcFamily, Instr::MOVEC>(Later{}, Implied{}, LongOnly{});
// The direction is a bit in the extension word, so this one table serves both loads and stores.
constinit const ExecFamily execMovesFamily = execFamily<MovesFamily, Instr::MOVES>(Later{}, Alterable{}, AllSizes{});

}  // namespace kestrel
