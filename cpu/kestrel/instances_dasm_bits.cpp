// Printer tables of NBCD, the shifts and rotates (three forms per Instr), the single-bit instructions (four
// forms per Instr) and the word multiply and divide.
#include "cpu/kestrel/dasm_bits.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Immediate = Modes<Mode::Immediate>;
using NbcdModes = Modes<Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                        Mode::AbsLong>;
using TestDxSources = Modes<Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                            Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate>;
using TestImSources = Modes<Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                            Mode::AbsLong, Mode::PcDisp, Mode::PcIndex>;
}  // namespace

// NbcdModes holds the same eight modes as DataAlterable; NBCD exists in byte size only.
constinit const DasmFamily dasmNbcdFamily = dasmFamily<dasmNbcdPrinter, Instr::NBCD>(NbcdModes{}, ByteOnly{});

// In the first two tables the mode tells where the shift count comes from, an immediate in the
// opcode or a data register; the shifted operand is a data register in both. In the third, the
// mode is that of the shifted operand itself, and the memory form exists only for words and shifts
// by one bit. That makes 3 + 3 + 7 = 13 combinations per Instr.
#define KESTREL_SHIFT_PRINTERS(Op, INSTR)                                                                      \
  constinit const DasmFamily dasmShiftIm##Op = dasmFamily<dasmShiftImPrinter, Instr::INSTR>(Immediate{}, AllSizes{}); \
  constinit const DasmFamily dasmShiftRg##Op = dasmFamily<dasmShiftRgPrinter, Instr::INSTR>(DataReg{}, AllSizes{});   \
  constinit const DasmFamily dasmShiftEa##Op = dasmFamily<dasmShiftEaPrinter, Instr::INSTR>(Alterable{}, WordOnly{});
// Op shapes the table names and INSTR selects the enumerator: (Asl, ASL) defines dasmShiftImAsl,
// dasmShiftRgAsl and dasmShiftEaAsl, all for Instr::ASL. Code that refers to these tables depends
// on the exact spelling of Op.
KESTREL_SHIFT_PRINTERS(Asl, ASL)
KESTREL_SHIFT_PRINTERS(Asr, ASR)
KESTREL_SHIFT_PRINTERS(Lsl, LSL)
KESTREL_SHIFT_PRINTERS(Lsr, LSR)
KESTREL_SHIFT_PRINTERS(Rol, ROL)
KESTREL_SHIFT_PRINTERS(Ror, ROR)
KESTREL_SHIFT_PRINTERS(Roxl, ROXL)
KESTREL_SHIFT_PRINTERS(Roxr, ROXR)
#undef KESTREL_SHIFT_PRINTERS

#define KESTREL_BIT_PRINTERS(Op, INSTR, DxSources, ImSources)                                                  \
  constinit const DasmFamily dasmBitDxDy##Op = dasmFamily<dasmBitDxDyPrinter, Instr::INSTR>(DataReg{}, ByteOnly{});   \
  constinit const DasmFamily dasmBitImDy##Op = dasmFamily<dasmBitImDyPrinter, Instr::INSTR>(DataReg{}, ByteOnly{});   \
  constinit const DasmFamily dasmBitDxEa##Op = dasmFamily<dasmBitDxEaPrinter, Instr::INSTR>(DxSources{}, ByteOnly{}); \
  constinit const DasmFamily dasmBitImEa##Op = dasmFamily<dasmBitImEaPrinter, Instr::INSTR>(ImSources{}, ByteOnly{});
KESTREL_BIT_PRINTERS(Btst, BTST, TestDxSources, TestImSources)
KESTREL_BIT_PRINTERS(Bchg, BCHG, Alterable, Alterable)
KESTREL_BIT_PRINTERS(Bclr, BCLR, Alterable, Alterable)
KESTREL_BIT_PRINTERS(Bset, BSET, Alterable, Alterable)
#undef KESTREL_BIT_PRINTERS

constinit const DasmFamily dasmMuluFamily = dasmFamily<dasmMulPrinter, Instr::MULU>(ByteSources{}, WordOnly{});
// Signed and unsigned multiply share a printer and differ only in the Instr. The size is that of
// the 16-bit source, not of the 32-bit product, and An is no legal source, which leaves 11 modes.
constinit const DasmFamily dasmMulsFamily = dasmFamily<dasmMulPrinter, Instr::MULS>(ByteSources{}, WordOnly{});
// Word is the size of the divisor; the dividend is a 32-bit data register. The 68020's 32-bit
// divisor form is DIVL, which has a separate table.
constinit const DasmFamily dasmDivuFamily = dasmFamily<dasmDivPrinter, Instr::DIVU>(ByteSources{}, WordOnly{});
constinit const DasmFamily dasmDivsFamily = dasmFamily<dasmDivPrinter, Instr::DIVS>(ByteSources{}, WordOnly{});

}  // namespace kestrel
