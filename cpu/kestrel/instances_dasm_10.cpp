// Printer tables of the 68020 family's integer rows, one per Instr where the row names it, and of the
// 68040's MOVE16 (one per form), CINV and CPUSH.
#include "cpu/kestrel/dasm_68020.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using LongOnly = Sizes<Size::Long>;
using Unsized = Sizes<Size::Unsized>;
using Control = Modes<Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong, Mode::PcDisp,
                      Mode::PcIndex>;
using FieldWritten = Modes<Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong>;
using DnOrPreDec = Modes<Mode::Dn, Mode::PreDec>;

// The register form prints itself; each memory form has its own entry point.
template <Instr I, class MemoryModes>
constexpr DasmFamily bitField(MemoryModes modes) {
  // The register form has its own printer and contributes one combination, Dn with Long.
  DasmFamily f = dasmFamily<dasmBitFieldPrinter, I>(DataReg{}, LongOnly{});
  // The memory modes are a parameter because instructions that write the field can't use
  // PC-relative operands, while those that only read it can.
  return addDasm<dasmBitFieldEaPrinter, I>(f, modes, LongOnly{});
}
}  // namespace

// BFCHG, BFCLR, BFINS and BFSET write the field, so they get the five control modes that are also
// alterable; with the register form that makes six combinations each.
constinit const DasmFamily dasmBitFieldBfchg = bitField<Instr::BFCHG>(FieldWritten{});
constinit const DasmFamily dasmBitFieldBfclr = bitField<Instr::BFCLR>(FieldWritten{});
constinit const DasmFamily dasmBitFieldBfins = bitField<Instr::BFINS>(FieldWritten{});
constinit const DasmFamily dasmBitFieldBfset = bitField<Instr::BFSET>(FieldWritten{});
// These four leave the field unchanged, so Control adds the two PC-relative modes: seven memory
// modes plus the register form. Neither set has postincrement or predecrement, which bit fields
// don't support.
constinit const DasmFamily dasmBitFieldBfexts = bitField<Instr::BFEXTS>(Control{});
constinit const DasmFamily dasmBitFieldBfextu = bitField<Instr::BFEXTU>(Control{});
constinit const DasmFamily dasmBitFieldBfffo = bitField<Instr::BFFFO>(Control{});
constinit const DasmFamily dasmBitFieldBftst = bitField<Instr::BFTST>(Control{});

// CAS works on memory alone, so Dn is not in the set: 7 modes by 3 sizes, 21 combinations.
constinit const DasmFamily dasmCasFamily = dasmFamily<dasmCasPrinter, Instr::CAS>(Alterable{}, AllSizes{});
// CAS2 occupies the immediate mode value of the CAS opcode pattern, which is why it is listed as
// ImmediateOnly; its registers are in extension words. It has no byte form.
constinit const DasmFamily dasmCas2Family = dasmFamily<dasmCas2Printer, Instr::CAS2>(ImmediateOnly{}, WordLong{});
// CHK2 and CMP2 share their first opcode word and differ in a bit of the extension word, so both
// fall under the one Instr, CHK2.
constinit const DasmFamily dasmChkCmp2Family = dasmFamily<dasmChkCmp2Printer, Instr::CHK2>(Control{}, AllSizes{});
// The signed and unsigned variants, and the registers used, are encoded in the extension word, so
// one Instr covers them. MULL below follows the same pattern.
constinit const DasmFamily dasmDivlFamily = dasmFamily<dasmDivlPrinter, Instr::DIVL>(ByteSources{}, LongOnly{});
constinit const DasmFamily dasmMullFamily = dasmFamily<dasmMullPrinter, Instr::MULL>(ByteSources{}, LongOnly{});
// PACK and UNPK have a register form and a predecrement form, and this one table holds both.
constinit const DasmFamily dasmPackFamily = dasmFamily<dasmPackPrinter, Instr::PACK>(DnOrPreDec{}, WordOnly{});
constinit const DasmFamily dasmUnpkFamily = dasmFamily<dasmUnpkPrinter, Instr::UNPK>(DnOrPreDec{}, WordOnly{});
// CALLM has no operand size of its own; LongOnly gives each of the seven control modes a single
// combination.
constinit const DasmFamily dasmCallmFamily = dasmFamily<dasmCallmPrinter, Instr::CALLM>(Control{}, LongOnly{});
// RTM names its register in the opcode and has no effective address to enumerate, hence Implied.
constinit const DasmFamily dasmRtmFamily = dasmFamily<dasmRtmPrinter, Instr::RTM>(Implied{}, LongOnly{});

// Byte: no operand, Word: one word, Long: two.
#define KESTREL_TRAPCC_TABLE(Cc, INSTR) \
  constinit const DasmFamily dasmTrapcc##Cc = dasmFamily<dasmTrapccPrinter, Instr::INSTR>(Implied{}, AllSizes{});
// The condition is pasted into the table name, while the Instr is spelled out: (HI, TRAPHI)
// defines dasmTrapccHI for Instr::TRAPHI. In the CC row, Instr::TRAPCC therefore means carry
// clear, not the whole family.
KESTREL_TRAPCC_TABLE(T, TRAPT)
KESTREL_TRAPCC_TABLE(F, TRAPF)
KESTREL_TRAPCC_TABLE(HI, TRAPHI)
KESTREL_TRAPCC_TABLE(LS, TRAPLS)
KESTREL_TRAPCC_TABLE(CC, TRAPCC)
KESTREL_TRAPCC_TABLE(CS, TRAPCS)
KESTREL_TRAPCC_TABLE(NE, TRAPNE)
KESTREL_TRAPCC_TABLE(EQ, TRAPEQ)
KESTREL_TRAPCC_TABLE(VC, TRAPVC)
KESTREL_TRAPCC_TABLE(VS, TRAPVS)
KESTREL_TRAPCC_TABLE(PL, TRAPPL)
KESTREL_TRAPCC_TABLE(MI, TRAPMI)
KESTREL_TRAPCC_TABLE(GE, TRAPGE)
KESTREL_TRAPCC_TABLE(LT, TRAPLT)
KESTREL_TRAPCC_TABLE(GT, TRAPGT)
KESTREL_TRAPCC_TABLE(LE, TRAPLE)
#undef KESTREL_TRAPCC_TABLE

constinit const DasmFamily dasmCinvFamily = dasmFamily<dasmCinvPrinter, Instr::CINV>(Modes<Mode::AddrInd>{}, Unsized{});
constinit const DasmFamily dasmCpushFamily = dasmFamily<dasmCpushPrinter, Instr::CPUSH>(Modes<Mode::AddrInd>{}, Unsized{});
// The five MOVE16 forms have the same Instr, mode and size, so one table could not keep them
// apart. The template argument selects the form, and it must stay matched to the table name; 0 to
// 3 follow the order of the instruction's opmode field.
constinit const DasmFamily dasmMove16ToAbs = dasmFamily<dasmMove16Printer<0>, Instr::MOVE16>(Implied{}, Unsized{});
constinit const DasmFamily dasmMove16FromAbs = dasmFamily<dasmMove16Printer<1>, Instr::MOVE16>(Implied{}, Unsized{});
constinit const DasmFamily dasmMove16IndToAbs = dasmFamily<dasmMove16Printer<2>, Instr::MOVE16>(Implied{}, Unsized{});
constinit const DasmFamily dasmMove16AbsToInd = dasmFamily<dasmMove16Printer<3>, Instr::MOVE16>(Implied{}, Unsized{});
constinit const DasmFamily dasmMove16PostInc = dasmFamily<dasmMove16Printer<4>, Instr::MOVE16>(Implied{}, Unsized{});

}  // namespace kestrel
