// Printer tables of the add, subtract and decimal families, one per row form and Instr.
#include "cpu/kestrel/dasm_arith.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

constinit const DasmFamily dasmAbcdSbcdAbcd = joinDasm(dasmFamily<dasmAbcdSbcdPrinter, Instr::ABCD>(DataReg{}, ByteOnly{}),
                                                       dasmFamily<dasmAbcdSbcdPrinter, Instr::ABCD>(PreDec{}, ByteOnly{}));
constinit const DasmFamily dasmAbcdSbcdSbcd = joinDasm(dasmFamily<dasmAbcdSbcdPrinter, Instr::SBCD>(DataReg{}, ByteOnly{}),
                                                       dasmFamily<dasmAbcdSbcdPrinter, Instr::SBCD>(PreDec{}, ByteOnly{}));
constinit const DasmFamily dasmAddxSubxAdd = joinDasm(dasmFamily<dasmAddxSubxPrinter, Instr::ADDX>(DataReg{}, AllSizes{}),
                                                      dasmFamily<dasmAddxSubxPrinter, Instr::ADDX>(PreDec{}, AllSizes{}));
constinit const DasmFamily dasmAddxSubxSub = joinDasm(dasmFamily<dasmAddxSubxPrinter, Instr::SUBX>(DataReg{}, AllSizes{}),
                                                      dasmFamily<dasmAddxSubxPrinter, Instr::SUBX>(PreDec{}, AllSizes{}));
constinit const DasmFamily dasmAddiSubiAdd = dasmFamily<dasmAddiSubiPrinter, Instr::ADDI>(DataAlterable{}, AllSizes{});
constinit const DasmFamily dasmAddiSubiSub = dasmFamily<dasmAddiSubiPrinter, Instr::SUBI>(DataAlterable{}, AllSizes{});
constinit const DasmFamily dasmAddqSubqAdd = joinDasm(dasmFamily<dasmAddqSubqPrinter, Instr::ADDQ>(DataAlterable{}, AllSizes{}),
                                                      dasmFamily<dasmAddqSubqPrinter, Instr::ADDQ>(AddrReg{}, WordLong{}));
constinit const DasmFamily dasmAddqSubqSub = joinDasm(dasmFamily<dasmAddqSubqPrinter, Instr::SUBQ>(DataAlterable{}, AllSizes{}),
                                                      dasmFamily<dasmAddqSubqPrinter, Instr::SUBQ>(AddrReg{}, WordLong{}));
constinit const DasmFamily dasmAddEaRgAdd = joinDasm(dasmFamily<dasmAddEaRgPrinter, Instr::ADD>(ByteSources{}, ByteOnly{}),
                                                     dasmFamily<dasmAddEaRgPrinter, Instr::ADD>(AllSources{}, WordLong{}));
constinit const DasmFamily dasmAddEaRgSub = joinDasm(dasmFamily<dasmAddEaRgPrinter, Instr::SUB>(ByteSources{}, ByteOnly{}),
                                                     dasmFamily<dasmAddEaRgPrinter, Instr::SUB>(AllSources{}, WordLong{}));
constinit const DasmFamily dasmAddRgEaAdd = dasmFamily<dasmAddRgEaPrinter, Instr::ADD>(Alterable{}, AllSizes{});
constinit const DasmFamily dasmAddRgEaSub = dasmFamily<dasmAddRgEaPrinter, Instr::SUB>(Alterable{}, AllSizes{});

}  // namespace kestrel
