// Printer tables of CHK, CLR, CMP, CMPA, CMPM, TST, ADDA and SUBA, LEA, PEA, EXT, NEG, NEGX and NOT, Scc (one
// pair per condition) and TAS.
#include "cpu/kestrel/dasm_unary.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using LongOnly = Sizes<Size::Long>;
using Control = Modes<Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong, Mode::PcDisp,
                      Mode::PcIndex>;

// Byte takes no address-register source.
template <class F, Instr I>
constexpr DasmFamily everySource() {
  // As a template over printer and Instr, this serves both CMP and TST: 11 modes for byte plus 12
  // by 2 for word and long, 35 combinations each.
  DasmFamily f = dasmFamily<F, I>(ByteSources{}, ByteOnly{});
  return addDasm<F, I>(f, AllSources{}, WordLong{});
}
}  // namespace

// CHK has no byte form and accepts no An operand, so 11 modes by 2 sizes.
constinit const DasmFamily dasmChkFamily = dasmFamily<dasmChkPrinter, Instr::CHK>(ByteSources{}, WordLong{});
constinit const DasmFamily dasmClrFamily = dasmFamily<dasmClrPrinter, Instr::CLR>(DataAlterable{}, AllSizes{});
constinit const DasmFamily dasmCmpFamily = everySource<dasmCmpPrinter, Instr::CMP>();
// CMPA compares with an address register, so there is no byte size, but An itself is a legal
// source.
constinit const DasmFamily dasmCmpaFamily = dasmFamily<dasmCmpaPrinter, Instr::CMPA>(AllSources{}, WordLong{});
// Both operands of CMPM are postincrement, so one mode describes the pair.
constinit const DasmFamily dasmCmpmFamily = dasmFamily<dasmCmpmPrinter, Instr::CMPM>(PostInc{}, AllSizes{});
// TST accepts An, PC-relative and immediate operands only from the 68020 on. The table lists them
// all, so it is wider than what a 68000 can execute.
constinit const DasmFamily dasmTstFamily = everySource<dasmTstPrinter, Instr::TST>();
// ADDA and SUBA share one printer and are told apart by the Instr: 12 modes by 2 sizes each.
constinit const DasmFamily dasmAddaAdd = dasmFamily<dasmAddaPrinter, Instr::ADDA>(AllSources{}, WordLong{});
constinit const DasmFamily dasmAddaSub = dasmFamily<dasmAddaPrinter, Instr::SUBA>(AllSources{}, WordLong{});
// LEA and PEA compute an address without reading the operand, so only control modes apply and the
// size is always Long.
constinit const DasmFamily dasmLeaFamily = dasmFamily<dasmLeaPrinter, Instr::LEA>(Control{}, LongOnly{});
constinit const DasmFamily dasmPeaFamily = dasmFamily<dasmPeaPrinter, Instr::PEA>(Control{}, LongOnly{});
// The size is that of the result: Word extends a byte, Long extends a word.
constinit const DasmFamily dasmExtFamily = dasmFamily<dasmExtPrinter, Instr::EXT>(DataReg{}, WordLong{});

// Each Instr gets a register table of 3 combinations and a memory table of 21. The split follows
// the two printers; An is in neither set, since these instructions can't operate on address
// registers.
#define KESTREL_NEG_PRINTERS(Op, INSTR)                                                                        \
  constinit const DasmFamily dasmNegRg##Op = dasmFamily<dasmNegRgPrinter, Instr::INSTR>(DataReg{}, AllSizes{}); \
  constinit const DasmFamily dasmNegEa##Op = dasmFamily<dasmNegEaPrinter, Instr::INSTR>(Alterable{}, AllSizes{});
// For example, (Neg, NEG) defines dasmNegRgNeg and dasmNegEaNeg, both for Instr::NEG.
KESTREL_NEG_PRINTERS(Neg, NEG)
KESTREL_NEG_PRINTERS(Negx, NEGX)
KESTREL_NEG_PRINTERS(Not, NOT)
#undef KESTREL_NEG_PRINTERS

#define KESTREL_SCC_PRINTERS(Cond)                                                                             \
  constinit const DasmFamily dasmSccRg##Cond = dasmFamily<dasmSccRgPrinter, Instr::S##Cond>(DataReg{}, ByteOnly{}); \
  constinit const DasmFamily dasmSccEa##Cond = dasmFamily<dasmSccEaPrinter, Instr::S##Cond>(Alterable{}, ByteOnly{});
KESTREL_SCC_PRINTERS(T)
KESTREL_SCC_PRINTERS(F)
KESTREL_SCC_PRINTERS(HI)
KESTREL_SCC_PRINTERS(LS)
KESTREL_SCC_PRINTERS(CC)
KESTREL_SCC_PRINTERS(CS)
KESTREL_SCC_PRINTERS(NE)
KESTREL_SCC_PRINTERS(EQ)
KESTREL_SCC_PRINTERS(VC)
KESTREL_SCC_PRINTERS(VS)
KESTREL_SCC_PRINTERS(PL)
KESTREL_SCC_PRINTERS(MI)
KESTREL_SCC_PRINTERS(GE)
KESTREL_SCC_PRINTERS(LT)
KESTREL_SCC_PRINTERS(GT)
KESTREL_SCC_PRINTERS(LE)
#undef KESTREL_SCC_PRINTERS

constinit const DasmFamily dasmTasRgFamily = dasmFamily<dasmTasRgPrinter, Instr::TAS>(DataReg{}, ByteOnly{});
// TAS is byte-sized in both forms; this table has the seven memory modes, and the register form is
// kept apart because it has its own printer.
constinit const DasmFamily dasmTasEaFamily = dasmFamily<dasmTasEaPrinter, Instr::TAS>(Alterable{}, ByteOnly{});

}  // namespace kestrel
