// Printer tables of the relative branches, one per Instr over the three displacement sizes; of DBcc, one per
// condition; of JMP and JSR over the control modes; and of the returns and NOP.
#include "cpu/kestrel/dasm_flow.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using Control = Modes<Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong, Mode::PcDisp,
                      Mode::PcIndex>;
using LongOnly = Sizes<Size::Long>;
}  // namespace

// Cond is pasted into both names, so HI yields dasmBccHI for Instr::BHI. Each argument must
// therefore be the exact suffix of an Instr enumerator.
#define KESTREL_BCC_TABLE(Cond) \
  constinit const DasmFamily dasmBcc##Cond = dasmFamily<dasmBccPrinter, Instr::B##Cond>(Implied{}, AllSizes{});
// There are fourteen conditions, without T and F: in the branch opcode those two condition codes
// encode BRA and BSR.
KESTREL_BCC_TABLE(HI)
KESTREL_BCC_TABLE(LS)
KESTREL_BCC_TABLE(CC)
KESTREL_BCC_TABLE(CS)
KESTREL_BCC_TABLE(NE)
KESTREL_BCC_TABLE(EQ)
KESTREL_BCC_TABLE(VC)
KESTREL_BCC_TABLE(VS)
KESTREL_BCC_TABLE(PL)
KESTREL_BCC_TABLE(MI)
KESTREL_BCC_TABLE(GE)
KESTREL_BCC_TABLE(LT)
KESTREL_BCC_TABLE(GT)
KESTREL_BCC_TABLE(LE)
#undef KESTREL_BCC_TABLE
constinit const DasmFamily dasmBraFamily = dasmFamily<dasmBraPrinter, Instr::BRA>(Implied{}, AllSizes{});
// BSR has the same three displacement sizes as BRA and the conditional branches.
constinit const DasmFamily dasmBsrFamily = dasmFamily<dasmBsrPrinter, Instr::BSR>(Implied{}, AllSizes{});
// DBcc has a 16-bit displacement only, so each table holds one combination. Unlike Bcc, it has
// real T and F conditions, so all sixteen are listed.
#define KESTREL_DBCC_TABLE(Cond) \
  constinit const DasmFamily dasmDbcc##Cond = dasmFamily<dasmDbccPrinter, Instr::DB##Cond>(Implied{}, WordOnly{});
KESTREL_DBCC_TABLE(T)
KESTREL_DBCC_TABLE(F)
KESTREL_DBCC_TABLE(HI)
KESTREL_DBCC_TABLE(LS)
KESTREL_DBCC_TABLE(CC)
KESTREL_DBCC_TABLE(CS)
KESTREL_DBCC_TABLE(NE)
KESTREL_DBCC_TABLE(EQ)
KESTREL_DBCC_TABLE(VC)
KESTREL_DBCC_TABLE(VS)
KESTREL_DBCC_TABLE(PL)
KESTREL_DBCC_TABLE(MI)
KESTREL_DBCC_TABLE(GE)
KESTREL_DBCC_TABLE(LT)
KESTREL_DBCC_TABLE(GT)
KESTREL_DBCC_TABLE(LE)
#undef KESTREL_DBCC_TABLE
constinit const DasmFamily dasmJmpFamily = dasmFamily<dasmJmpPrinter, Instr::JMP>(Control{}, LongOnly{});
// JMP and JSR use the operand's address rather than its contents, so register, postincrement,
// predecrement and immediate operands are excluded. Long gives each of the seven modes one
// combination.
constinit const DasmFamily dasmJsrFamily = dasmFamily<dasmJsrPrinter, Instr::JSR>(Control{}, LongOnly{});
// An instruction without an effective address is listed as a single pair, Implied with Long; the
// size here does not describe an operand.
constinit const DasmFamily dasmNopFamily = dasmFamily<dasmNopPrinter, Instr::NOP>(Implied{}, LongOnly{});
// The displacement follows in an extension word, so it does not affect the mode or size listed
// here.
constinit const DasmFamily dasmRtdFamily = dasmFamily<dasmRtdPrinter, Instr::RTD>(Implied{}, LongOnly{});
constinit const DasmFamily dasmRteFamily = dasmFamily<dasmRtePrinter, Instr::RTE>(Implied{}, LongOnly{});
constinit const DasmFamily dasmRtrFamily = dasmFamily<dasmRtrPrinter, Instr::RTR>(Implied{}, LongOnly{});
constinit const DasmFamily dasmRtsFamily = dasmFamily<dasmRtsPrinter, Instr::RTS>(Implied{}, LongOnly{});

}  // namespace kestrel
