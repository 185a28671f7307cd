// Printer tables of the relative branches, one per Instr, each over the three displacement sizes.
#include "cpu/kestrel/dasm_flow.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
}  // namespace

#define KESTREL_BCC_TABLE(Cond) \
  constinit const DasmFamily dasmBcc##Cond = dasmFamily<dasmBccPrinter, Instr::B##Cond>(Implied{}, AllSizes{});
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
constinit const DasmFamily dasmBsrFamily = dasmFamily<dasmBsrPrinter, Instr::BSR>(Implied{}, AllSizes{});

}  // namespace kestrel
