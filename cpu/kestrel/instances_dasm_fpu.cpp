// Printer tables of the 68040 FPU rows: the general dispatcher over all thirteen modes (its sub-disassemblers
// are instantiated with it), FTRAPcc's three forms, FBcc, FScc, FDBcc, FSAVE and FRESTORE.
#include "cpu/kestrel/dasm_fpu.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using NoSize = Sizes<Size::Unsized>;
using Restorable = Modes<Mode::AddrInd, Mode::PostInc, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong,
                         Mode::PcDisp, Mode::PcIndex>;
using Savable = Modes<Mode::AddrInd, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong>;
using General = Modes<Mode::Dn, Mode::An, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                      Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate, Mode::Implied>;
}  // namespace

// The operand format is encoded in the second instruction word, so the first word gives no size to
// list and each mode appears once, as Unsized.
constinit const DasmFamily dasmFGenFamily = dasmFamily<dasmFGenPrinter, Instr::CPGEN>(General{}, NoSize{});
// The three sizes stand for no operand, one word and two words. The integer TRAPcc tables use Byte
// for the form without an operand, so the two families can't share a size set.
constinit const DasmFamily dasmFTrapccFamily =
    dasmFamily<dasmFTrapccPrinter, Instr::FTRAPCC>(Implied{}, Sizes<Size::Unsized, Size::Word, Size::Long>{});
// The condition is a field of the opcode, and one Instr covers all conditions, unlike the integer
// Bcc tables.
constinit const DasmFamily dasmFBccFamily = dasmFamily<dasmFBccPrinter, Instr::FBCC>(Implied{}, WordLong{});
constinit const DasmFamily dasmFSccFamily = dasmFamily<dasmFSccPrinter, Instr::FSCC>(DataAlterable{}, ByteOnly{});
constinit const DasmFamily dasmFDbccFamily = dasmFamily<dasmFDbccPrinter, Instr::FDBCC>(Implied{}, WordOnly{});
// The frame is written, so predecrement is allowed and postincrement is not.
constinit const DasmFamily dasmFSaveFamily = dasmFamily<dasmFSavePrinter, Instr::FSAVE>(Savable{}, WordOnly{});
// The frame is read, which admits postincrement and the PC-relative modes but not predecrement.
constinit const DasmFamily dasmFRestoreFamily =
    dasmFamily<dasmFRestorePrinter, Instr::FRESTORE>(Restorable{}, WordOnly{});

}  // namespace kestrel
