// Instance tables of JMP, JSR, LEA, PEA, the returns, EXT, EXTB, SWAP, LINK, UNLK and NOP.
#include "cpu/kestrel/exec_flow.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using Control = Modes<Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex>;
using LongOnly = Sizes<Size::Long>;
using WordOnly = Sizes<Size::Word>;
using Later = Cores<Core::C68010, Core::C68020>;
using Cores020 = Cores<Core::C68020>;
}  // namespace

// These four use the address itself and not the data behind it. That rules out registers and
// immediates, and also (An)+ and -(An), whose step depends on an operand size. Long is merely the
// slot they are filed under.
constinit const ExecFamily execJmpFamily = execFamily<JmpFamily, Instr::JMP>(AllCores{}, Control{}, LongOnly{});
constinit const ExecFamily execJsrFamily = execFamily<JsrFamily, Instr::JSR>(AllCores{}, Control{}, LongOnly{});
constinit const ExecFamily execLeaFamily = execFamily<LeaFamily, Instr::LEA>(AllCores{}, Control{}, LongOnly{});
constinit const ExecFamily execPeaFamily = execFamily<PeaFamily, Instr::PEA>(AllCores{}, Control{}, LongOnly{});
constinit const ExecFamily execRtsFamily = execFamily<RtsFamily, Instr::RTS>(AllCores{}, Implied{}, LongOnly{});
// RTR takes a word with the condition codes off the stack before the return address, so it cannot
// share the handler of RTS.
constinit const ExecFamily execRtrFamily = execFamily<RtrFamily, Instr::RTR>(AllCores{}, Implied{}, LongOnly{});
// RTD arrived with the 68010, so no 68000 slot is requested.
constinit const ExecFamily execRtdFamily = execFamily<RtdFamily, Instr::RTD>(Later{}, Implied{}, LongOnly{});
// The size names the result: word extends a byte, $80 to $FF80, and long extends a word.
constinit const ExecFamily execExtFamily = execFamily<ExtFamily, Instr::EXT>(AllCores{}, DataReg{}, WordLong{});
// EXTB.L and EXT.L are both long on a data register and would claim the same slot, hence a second
// table from the same family.
constinit const ExecFamily execExtbFamily = execFamily<ExtFamily, Instr::EXTB>(Cores020{}, DataReg{}, LongOnly{});
constinit const ExecFamily execSwapFamily = execFamily<SwapFamily, Instr::SWAP>(AllCores{}, DataReg{}, WordOnly{});
constexpr ExecFamily link() {
  ExecFamily f = execFamily<LinkFamily, Instr::LINK>(AllCores{}, Implied{}, WordOnly{});
  // The 32-bit displacement exists on the 68020 only, so it is added for that core alone.
  return addExec<LinkFamily, Instr::LINK>(f, Cores020{}, Implied{}, LongOnly{});
}
constinit const ExecFamily execLinkFamily = link();
constinit const ExecFamily execUnlkFamily = execFamily<UnlkFamily, Instr::UNLK>(AllCores{}, Implied{}, WordOnly{});
// NOP has no operand, and its size is just a slot. It is filed under long while UNLK uses word, so
// lookups have to match each table.
constinit const ExecFamily execNopFamily = execFamily<NopFamily, Instr::NOP>(AllCores{}, Implied{}, LongOnly{});

}  // namespace kestrel
