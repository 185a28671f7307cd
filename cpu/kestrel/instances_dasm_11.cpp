// Printer tables of the coprocessor interface, one per row, and of the MMU rows: the 68030's general
// opcodes by mode, the 68040's PFLUSH and PTEST.
#include "cpu/kestrel/dasm_coproc.h"
#include "cpu/kestrel/dasm_mmu.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using Unsized = Sizes<Size::Unsized>;
using WordOrLong = Sizes<Size::Word, Size::Long>;
using Restorable = Modes<Mode::AddrInd, Mode::PostInc, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong,
                         Mode::PcDisp, Mode::PcIndex>;
using Savable = Modes<Mode::AddrInd, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong>;
using EveryMode = Modes<Mode::Dn, Mode::An, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                        Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate, Mode::Implied>;
}  // namespace

// The two sizes are those of the displacement; coprocessor branches have no byte form.
constinit const DasmFamily dasmCpBccFamily = dasmFamily<dasmCpBccPrinter, Instr::CPBCC>(Implied{}, WordOrLong{});
// The effective address is not enumerated here: a single Implied combination covers the general
// opcode.
constinit const DasmFamily dasmCpGenFamily = dasmFamily<dasmCpGenPrinter, Instr::CPGEN>(Implied{}, Unsized{});
// Restoring reads a state frame, so postincrement and the PC-relative modes are allowed and
// predecrement is not.
constinit const DasmFamily dasmCpRestoreFamily =
    dasmFamily<dasmCpRestorePrinter, Instr::CPRESTORE>(Restorable{}, WordOnly{});
// Saving writes the frame, which reverses the rule: predecrement is in the set, while
// postincrement and the PC-relative modes are not.
constinit const DasmFamily dasmCpSaveFamily = dasmFamily<dasmCpSavePrinter, Instr::CPSAVE>(Savable{}, WordOnly{});
constinit const DasmFamily dasmCpTrapccFamily = dasmFamily<dasmCpTrapccPrinter, Instr::CPTRAPCC>(Implied{}, WordOnly{});
constinit const DasmFamily dasmCpSccFamily = dasmFamily<dasmCpSccPrinter, Instr::CPSCC>(DataAlterable{}, ByteOnly{});
constinit const DasmFamily dasmCpDbccFamily = dasmFamily<dasmCpDbccPrinter, Instr::CPDBCC>(Implied{}, Unsized{});

// This shares Instr::CPGEN with dasmCpGenFamily but lists all 13 modes, so the Instr alone does
// not identify a table; the printer and mode set differ.
constinit const DasmFamily dasmPGenFamily = dasmFamily<dasmPGenPrinter, Instr::CPGEN>(EveryMode{}, Unsized{});
// The 68040 forms have opcodes of their own with an address register as the operand, so one mode
// is enough.
constinit const DasmFamily dasmPflush40Family =
    dasmFamily<dasmPflush40Printer, Instr::PFLUSH>(Modes<Mode::AddrInd>{}, Unsized{});
constinit const DasmFamily dasmPtest40Family =
    dasmFamily<dasmPtest40Printer, Instr::PTEST>(Modes<Mode::AddrInd>{}, Unsized{});

}  // namespace kestrel
