// The stand-in printers: every dasmIllegal instance a row can name, its own Instr's or ILLEGAL's, compared by
// handler address. The defaults (ILLEGAL, line A, line F) are final printers, not stand-ins.
#include <array>
#include <utility>

#include "cpu/kestrel/exec_system.h"
#include "cpu/kestrel/registration.h"
#include "tests/cpu/kestrel/kestrel_dasm_crosscheck.h"

namespace kestrel_test {

namespace {

using kestrel::DasmFamily;
using kestrel::Instr;
using kestrel::Mode;
using kestrel::Size;

using EveryMode = kestrel::Modes<Mode::Dn, Mode::An, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp,
                                 Mode::Index, Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex,
                                 Mode::Immediate, Mode::Implied>;
using EverySize = kestrel::Sizes<Size::Unsized, Size::Byte, Size::Word, Size::Long>;

// The integer and MMU Instr values; later rows stand in with ILLEGAL's instances.
constexpr int stemCount = 186;

template <int... Is>
constexpr std::array<DasmFamily, sizeof...(Is)> standIns(std::integer_sequence<int, Is...>) {
  return {kestrel::dasmFamily<kestrel::IllegalFamily, static_cast<Instr>(Is)>(EveryMode{}, EverySize{})...};
}

constinit const std::array<DasmFamily, stemCount> standInTables = standIns(std::make_integer_sequence<int, stemCount>{});

}  // namespace

bool isPlaceholderDasm(const kestrel::Kestrel& core, std::uint16_t opcode) {
  const kestrel::InstrInfo info = core.getInfo(opcode);
  if (info.instr == Instr::ILLEGAL || info.instr == Instr::LINE_A || info.instr == Instr::LINE_F) return false;
  const kestrel::Kestrel::DasmHandler handler = core.dasm[opcode];
  const int own = static_cast<int>(info.instr);
  for (const DasmFamily* family : {&standInTables[static_cast<int>(Instr::ILLEGAL)],
                                   own >= 0 && own < stemCount ? &standInTables[own] : nullptr}) {
    if (!family) continue;
    for (const auto& byMode : family->at)
      for (const auto h : byMode)
        if (h && h == handler) return true;
  }
  return false;
}

}  // namespace kestrel_test
