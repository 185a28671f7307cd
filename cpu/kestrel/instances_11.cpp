// Instance tables of BTST, BCHG, BCLR and BSET in their four forms, EXG, MULU, MULS, DIVU and DIVS on the
// three cores.
#include "cpu/kestrel/exec_bits.h"
#include "cpu/kestrel/exec_muldiv.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using LongOnly = Sizes<Size::Long>;
// BTST also reads PC-relative bytes, and with a register bit number the immediate byte.
using TestDxSources = Modes<Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                            Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate>;
using TestImSources = Modes<Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort,
                            Mode::AbsLong, Mode::PcDisp, Mode::PcIndex>;
}  // namespace

// Op is pasted into the table names and INSTR picks the enumerator, so (Bchg, BCHG, ...) defines
// execBitDxDyBchg for Instr::BCHG. The mode sets must be passed as alias names: a written-out
// Modes<A, B> would be split at its comma into two macro arguments. Byte is the size key of the
// register forms too, although a bit operation on Dn reaches all 32 bits.
#define KESTREL_BIT_TABLES(Op, INSTR, DxSources, ImSources)                                                       \
  constinit const ExecFamily execBitDxDy##Op = execFamily<BitDxDyFamily, Instr::INSTR>(AllCores{}, DataReg{}, ByteOnly{}); \
  constinit const ExecFamily execBitImDy##Op = execFamily<BitImDyFamily, Instr::INSTR>(AllCores{}, DataReg{}, ByteOnly{}); \
  constinit const ExecFamily execBitDxEa##Op = execFamily<BitDxEaFamily, Instr::INSTR>(AllCores{}, DxSources{}, ByteOnly{}); \
  constinit const ExecFamily execBitImEa##Op = execFamily<BitImEaFamily, Instr::INSTR>(AllCores{}, ImSources{}, ByteOnly{});

// BTST only reads its operand, so it alone gets sets with modes that cannot be written; the other
// three write the byte back.
KESTREL_BIT_TABLES(Btst, BTST, TestDxSources, TestImSources)
KESTREL_BIT_TABLES(Bchg, BCHG, Alterable, Alterable)
KESTREL_BIT_TABLES(Bclr, BCLR, Alterable, Alterable)
KESTREL_BIT_TABLES(Bset, BSET, Alterable, Alterable)
#undef KESTREL_BIT_TABLES

constinit const ExecFamily execExgDxDyFamily = execFamily<ExgDxDyFamily, Instr::EXG>(AllCores{}, Implied{}, LongOnly{});
// Both register numbers sit in the opcode, hence Implied. The three EXG tables share Instr::EXG,
// so only the family type tells the register pairings apart.
constinit const ExecFamily execExgDxAyFamily = execFamily<ExgDxAyFamily, Instr::EXG>(AllCores{}, Implied{}, LongOnly{});
constinit const ExecFamily execExgAxAyFamily = execFamily<ExgAxAyFamily, Instr::EXG>(AllCores{}, Implied{}, LongOnly{});

// ByteSources is used at word size because it leaves out An, which is no multiply or divide
// source. The handlers fetch a Word whatever S is, so adding a size here would not widen the
// operation.
constinit const ExecFamily execMuluFamily = execFamily<MuluFamily, Instr::MULU>(AllCores{}, ByteSources{}, WordOnly{});
constinit const ExecFamily execMulsFamily = execFamily<MulsFamily, Instr::MULS>(AllCores{}, ByteSources{}, WordOnly{});
// Each core needs its own instance because divide() picks the time from C: for DIVU 140 cycles on
// the 68000 and 108 on the 68010, plus the source's address time.
constinit const ExecFamily execDivuFamily = execFamily<DivuFamily, Instr::DIVU>(AllCores{}, ByteSources{}, WordOnly{});
constinit const ExecFamily execDivsFamily = execFamily<DivsFamily, Instr::DIVS>(AllCores{}, ByteSources{}, WordOnly{});

}  // namespace kestrel
