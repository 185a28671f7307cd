// Printer tables of the logic and compare-immediate families and EXG, one per row form and Instr.
#include "cpu/kestrel/dasm_logic.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using LongOnly = Sizes<Size::Long>;
using CmpiDestinations = Modes<Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                               Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex>;
}  // namespace

// The eight data-alterable modes by three sizes give 24 combinations. Immediate is left out as a
// destination, because that mode value encodes the CCR and SR forms, which have tables of their
// own below.
constinit const DasmFamily dasmLogicImmediateAndi = dasmFamily<dasmLogicImmediatePrinter, Instr::ANDI>(DataAlterable{}, AllSizes{});
constinit const DasmFamily dasmLogicImmediateOri = dasmFamily<dasmLogicImmediatePrinter, Instr::ORI>(DataAlterable{}, AllSizes{});
constinit const DasmFamily dasmLogicImmediateEori = dasmFamily<dasmLogicImmediatePrinter, Instr::EORI>(DataAlterable{}, AllSizes{});
// The CCR is one byte wide, so the immediate form has Byte as its single size. Together with the
// word-sized SR tables this splits the immediate mode between the two registers by size.
constinit const DasmFamily dasmLogicImmediateAndiCcr = dasmFamily<dasmLogicImmediatePrinter, Instr::ANDI_CCR>(ImmediateOnly{}, ByteOnly{});
constinit const DasmFamily dasmLogicImmediateOriCcr = dasmFamily<dasmLogicImmediatePrinter, Instr::ORI_CCR>(ImmediateOnly{}, ByteOnly{});
constinit const DasmFamily dasmLogicImmediateEoriCcr = dasmFamily<dasmLogicImmediatePrinter, Instr::EORI_CCR>(ImmediateOnly{}, ByteOnly{});
// Word is the full width of SR. Using Byte here would describe the CCR form instead.
constinit const DasmFamily dasmLogicImmediateAndiSr = dasmFamily<dasmLogicImmediatePrinter, Instr::ANDI_SR>(ImmediateOnly{}, WordOnly{});
constinit const DasmFamily dasmLogicImmediateOriSr = dasmFamily<dasmLogicImmediatePrinter, Instr::ORI_SR>(ImmediateOnly{}, WordOnly{});
constinit const DasmFamily dasmLogicImmediateEoriSr = dasmFamily<dasmLogicImmediatePrinter, Instr::EORI_SR>(ImmediateOnly{}, WordOnly{});
// CMPI only reads its destination, so PC-relative operands can be listed too, which DataAlterable
// excludes: 10 modes by 3 sizes, 30 combinations.
constinit const DasmFamily dasmCmpiFamily = dasmFamily<dasmCmpiPrinter, Instr::CMPI>(CmpiDestinations{}, AllSizes{});
// AND and OR take no An source at any size, so one product of 11 modes by 3 sizes is enough, where
// ADD needs two.
constinit const DasmFamily dasmAndEaRgAnd = dasmFamily<dasmAndEaRgPrinter, Instr::AND>(ByteSources{}, AllSizes{});
constinit const DasmFamily dasmAndEaRgOr = dasmFamily<dasmAndEaRgPrinter, Instr::OR>(ByteSources{}, AllSizes{});
// Dn and An are absent because those mode values encode other instructions here: ABCD and EXG in
// the AND pattern, SBCD, PACK and UNPK in the OR pattern.
constinit const DasmFamily dasmAndRgEaAnd = dasmFamily<dasmAndRgEaPrinter, Instr::AND>(Alterable{}, AllSizes{});
constinit const DasmFamily dasmAndRgEaOr = dasmFamily<dasmAndRgEaPrinter, Instr::OR>(Alterable{}, AllSizes{});
// EOR has no form that reads an effective address into a register, so its Dn destination must be
// listed here: 24 combinations against 21 for AND and OR, with the same printer.
constinit const DasmFamily dasmAndRgEaEor = dasmFamily<dasmAndRgEaPrinter, Instr::EOR>(DataAlterable{}, AllSizes{});
// The three EXG tables have the same Instr, mode and size, so the printer is what tells the
// register pairings apart.
constinit const DasmFamily dasmExgDxDyFamily = dasmFamily<dasmExgDxDyPrinter, Instr::EXG>(Implied{}, LongOnly{});
constinit const DasmFamily dasmExgAxAyFamily = dasmFamily<dasmExgAxAyPrinter, Instr::EXG>(Implied{}, LongOnly{});
constinit const DasmFamily dasmExgDxAyFamily = dasmFamily<dasmExgDxAyPrinter, Instr::EXG>(Implied{}, LongOnly{});

}  // namespace kestrel
