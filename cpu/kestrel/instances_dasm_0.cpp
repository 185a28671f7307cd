// Printer tables of the add, subtract and decimal families, one per row form and Instr.
#include "cpu/kestrel/dasm_arith.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {

// A printer table over two mode and size products.
template <class F, Instr I, class M1, class S1, class M2, class S2>
constexpr DasmFamily twoProducts(M1 firstModes, S1 firstSizes, M2 secondModes, S2 secondSizes) {
  // A family is built from a full product of modes and sizes, so a form whose sizes depend on the
  // mode can't be written in one call. Adding An to a set used with AllSizes would also list the
  // combination An with Byte.
  DasmFamily f = dasmFamily<F, I>(firstModes, firstSizes);
  // Both calls must name the same printer and Instr, since the two products together describe one
  // form.
  return addDasm<F, I>(f, secondModes, secondSizes);
}

}  // namespace

// The register and predecrement forms are the two ABCD has, both byte-sized: two combinations.
constinit const DasmFamily dasmAbcdSbcdAbcd = twoProducts<dasmAbcdSbcdPrinter, Instr::ABCD>(DataReg{}, ByteOnly{}, PreDec{}, ByteOnly{});
constinit const DasmFamily dasmAbcdSbcdSbcd = twoProducts<dasmAbcdSbcdPrinter, Instr::SBCD>(DataReg{}, ByteOnly{}, PreDec{}, ByteOnly{});
constinit const DasmFamily dasmAddxSubxAdd = twoProducts<dasmAddxSubxPrinter, Instr::ADDX>(DataReg{}, AllSizes{}, PreDec{}, AllSizes{});
constinit const DasmFamily dasmAddxSubxSub = twoProducts<dasmAddxSubxPrinter, Instr::SUBX>(DataReg{}, AllSizes{}, PreDec{}, AllSizes{});
constinit const DasmFamily dasmAddiSubiAdd = dasmFamily<dasmAddiSubiPrinter, Instr::ADDI>(DataAlterable{}, AllSizes{});
constinit const DasmFamily dasmAddiSubiSub = dasmFamily<dasmAddiSubiPrinter, Instr::SUBI>(DataAlterable{}, AllSizes{});
// An is legal for word and long but not for byte, hence the second product: 8 modes by 3 sizes
// plus An by 2 gives 26 combinations.
constinit const DasmFamily dasmAddqSubqAdd = twoProducts<dasmAddqSubqPrinter, Instr::ADDQ>(DataAlterable{}, AllSizes{}, AddrReg{}, WordLong{});
constinit const DasmFamily dasmAddqSubqSub = twoProducts<dasmAddqSubqPrinter, Instr::SUBQ>(DataAlterable{}, AllSizes{}, AddrReg{}, WordLong{});
// The source may be An except at byte size: 11 byte modes plus 12 modes by 2 sizes gives 35
// combinations.
constinit const DasmFamily dasmAddEaRgAdd = twoProducts<dasmAddEaRgPrinter, Instr::ADD>(ByteSources{}, ByteOnly{}, AllSources{}, WordLong{});
constinit const DasmFamily dasmAddEaRgSub = twoProducts<dasmAddEaRgPrinter, Instr::SUB>(ByteSources{}, ByteOnly{}, AllSources{}, WordLong{});
// Alterable leaves out Dn and An because those mode values in this opcode pattern encode ADDX, and
// SUBX for SUB.
constinit const DasmFamily dasmAddRgEaAdd = dasmFamily<dasmAddRgEaPrinter, Instr::ADD>(Alterable{}, AllSizes{});
constinit const DasmFamily dasmAddRgEaSub = dasmFamily<dasmAddRgEaPrinter, Instr::SUB>(Alterable{}, AllSizes{});

}  // namespace kestrel
