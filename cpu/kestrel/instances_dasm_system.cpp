// Printer tables of the special-register moves, MOVEC, MOVES, MOVEM, MOVEP and the trap, frame and register
// instructions, one per form.
#include "cpu/kestrel/dasm_system.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using LongOnly = Sizes<Size::Long>;
using MovemToRegisters = Modes<Mode::AddrInd, Mode::PostInc, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong,
                               Mode::PcDisp, Mode::PcIndex>;
using MovemToMemory = Modes<Mode::AddrInd, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong>;
}  // namespace

// The register and memory forms have separate printers but one Instr. Together the two tables
// cover the eight data-alterable modes.
constinit const DasmFamily dasmMoveFromSrRgFamily =
    dasmFamily<dasmMoveFromSrRgPrinter, Instr::MOVE_FROM_SR>(DataReg{}, WordOnly{});
constinit const DasmFamily dasmMoveFromSrEaFamily =
    dasmFamily<dasmMoveFromSrEaPrinter, Instr::MOVE_FROM_SR>(Alterable{}, WordOnly{});
// Here the operand is a source, so PC-relative and immediate modes are allowed as well; only An is
// excluded.
constinit const DasmFamily dasmMoveToSrFamily = dasmFamily<dasmMoveToSrPrinter, Instr::MOVE_TO_SR>(ByteSources{}, WordOnly{});
// The CCR moves are word-sized although the register itself is a byte, so WordOnly is correct for
// this table and the two that follow.
constinit const DasmFamily dasmMoveFromCcrRgFamily =
    dasmFamily<dasmMoveFromCcrRgPrinter, Instr::MOVE_FROM_CCR>(DataReg{}, WordOnly{});
constinit const DasmFamily dasmMoveFromCcrEaFamily =
    dasmFamily<dasmMoveFromCcrEaPrinter, Instr::MOVE_FROM_CCR>(Alterable{}, WordOnly{});
constinit const DasmFamily dasmMoveToCcrFamily =
    dasmFamily<dasmMoveToCcrPrinter, Instr::MOVE_TO_CCR>(ByteSources{}, WordOnly{});
// Both directions carry Instr::MOVE_USP with the same mode and size, so the direction is known
// from the table and its printer alone.
constinit const DasmFamily dasmMoveAnUspFamily = dasmFamily<dasmMoveAnUspPrinter, Instr::MOVE_USP>(Implied{}, LongOnly{});
constinit const DasmFamily dasmMoveUspAnFamily = dasmFamily<dasmMoveUspAnPrinter, Instr::MOVE_USP>(Implied{}, LongOnly{});
// MOVEC encodes its direction in the opcode, hence two tables; the registers are named in the
// extension word.
constinit const DasmFamily dasmMovecRcRxFamily = dasmFamily<dasmMovecRcRxPrinter, Instr::MOVEC>(Implied{}, LongOnly{});
constinit const DasmFamily dasmMovecRxRcFamily = dasmFamily<dasmMovecRxRcPrinter, Instr::MOVEC>(Implied{}, LongOnly{});
// MOVES keeps its direction in the extension word, so one table serves both ways. Its operand is
// in memory: 7 modes by 3 sizes.
constinit const DasmFamily dasmMovesFamily = dasmFamily<dasmMovesPrinter, Instr::MOVES>(Alterable{}, AllSizes{});
// Loading registers allows postincrement and PC-relative sources but not predecrement: 8 modes by
// 2 sizes.
constinit const DasmFamily dasmMovemEaRgFamily =
    dasmFamily<dasmMovemEaRgPrinter, Instr::MOVEM>(MovemToRegisters{}, WordLong{});
// Storing registers allows predecrement instead, and no PC-relative target: 6 modes by 2 sizes.
// Swapping the two mode sets would list illegal forms and lose legal ones.
constinit const DasmFamily dasmMovemRgEaFamily = dasmFamily<dasmMovemRgEaPrinter, Instr::MOVEM>(MovemToMemory{}, WordLong{});
// An address register with displacement is the one addressing mode MOVEP has, in both directions.
constinit const DasmFamily dasmMovepDxEaFamily =
    dasmFamily<dasmMovepDxEaPrinter, Instr::MOVEP>(Modes<Mode::Disp>{}, WordLong{});
constinit const DasmFamily dasmMovepEaDxFamily =
    dasmFamily<dasmMovepEaDxPrinter, Instr::MOVEP>(Modes<Mode::Disp>{}, WordLong{});
// The breakpoint number is part of the opcode, so there is no mode to enumerate; TRAP's vector
// works the same way.
constinit const DasmFamily dasmBkptFamily = dasmFamily<dasmBkptPrinter, Instr::BKPT>(Implied{}, LongOnly{});
constinit const DasmFamily dasmTrapFamily = dasmFamily<dasmTrapPrinter, Instr::TRAP>(Implied{}, LongOnly{});
// Word matches the 16-bit immediate that STOP loads into SR.
constinit const DasmFamily dasmStopFamily = dasmFamily<dasmStopPrinter, Instr::STOP>(Implied{}, WordOnly{});
// The two sizes are those of the displacement, so LINK needs both while UNLK, which has none,
// takes one.
constinit const DasmFamily dasmLinkFamily = dasmFamily<dasmLinkPrinter, Instr::LINK>(Implied{}, WordLong{});
constinit const DasmFamily dasmUnlkFamily = dasmFamily<dasmUnlkPrinter, Instr::UNLK>(Implied{}, WordOnly{});
// SWAP exchanges the two 16-bit halves of a data register, and its size is listed as Word.
constinit const DasmFamily dasmSwapFamily = dasmFamily<dasmSwapPrinter, Instr::SWAP>(DataReg{}, WordOnly{});
// EXTB extends a byte straight to a long; the byte-to-word and word-to-long steps belong to EXT.
constinit const DasmFamily dasmExtbFamily = dasmFamily<dasmExtbPrinter, Instr::EXTB>(DataReg{}, LongOnly{});
constinit const DasmFamily dasmResetFamily = dasmFamily<dasmResetPrinter, Instr::RESET>(Implied{}, LongOnly{});
constinit const DasmFamily dasmTrapvFamily = dasmFamily<dasmTrapvPrinter, Instr::TRAPV>(Implied{}, LongOnly{});

}  // namespace kestrel
