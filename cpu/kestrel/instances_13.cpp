// Instance tables of the 68020 family outside line F: the bit fields, CAS, CAS2, CHK2/CMP2, MULL, DIVL,
// PACK, UNPK, TRAPcc, CALLM and RTM.
#include "cpu/kestrel/exec_68020.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using LongOnly = Sizes<Size::Long>;
using Cores020 = Cores<Core::C68020>;
using Control = Modes<Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong, Mode::PcDisp,
                      Mode::PcIndex>;
using FieldWritten = Modes<Mode::AddrInd, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong>;

// The register form in the Dn slot, the memory forms in the others.
template <Instr I, class MemoryModes>
constexpr ExecFamily bitField(MemoryModes modes) {
  // Only the Dn slot is filled here, and from its own handler family. A field in a register stays
  // within 32 bits and wraps round, while one in memory can span up to five bytes.
  ExecFamily f = execFamily<BitFieldDnFamily, I>(Cores020{}, DataReg{}, LongOnly{});
  // The memory handlers go into the same table, so the mode set passed in must leave out Dn.
  // Otherwise both families would claim the register slot.
  return addExec<BitFieldEaFamily, I>(f, Cores020{}, modes, LongOnly{});
}
}  // namespace

// These four write the field back, so PC-relative operands are left out of their memory modes.
constinit const ExecFamily execBitFieldBfchg = bitField<Instr::BFCHG>(FieldWritten{});
constinit const ExecFamily execBitFieldBfclr = bitField<Instr::BFCLR>(FieldWritten{});
constinit const ExecFamily execBitFieldBfins = bitField<Instr::BFINS>(FieldWritten{});
constinit const ExecFamily execBitFieldBfset = bitField<Instr::BFSET>(FieldWritten{});
// These four only read the field, which lets them take the PC-relative modes as well.
constinit const ExecFamily execBitFieldBfexts = bitField<Instr::BFEXTS>(Control{});
constinit const ExecFamily execBitFieldBfextu = bitField<Instr::BFEXTU>(Control{});
constinit const ExecFamily execBitFieldBfffo = bitField<Instr::BFFFO>(Control{});
constinit const ExecFamily execBitFieldBftst = bitField<Instr::BFTST>(Control{});

constinit const ExecFamily execCasFamily = execFamily<CasFamily, Instr::CAS>(Cores020{}, Alterable{}, AllSizes{});
// CAS2 finds both its addresses through extension words and has no effective address. The low six
// opcode bits are 111100, the pattern of an immediate operand, hence the immediate slot.
constinit const ExecFamily execCas2Family =
    execFamily<Cas2Family, Instr::CAS2>(Cores020{}, ImmediateOnly{}, WordLong{});
// One table serves CHK2 and CMP2 under the CHK2 enumerator. The two share their opcode word, and a
// bit in the extension word tells them apart.
constinit const ExecFamily execChkCmp2Family =
    execFamily<ChkCmp2Family, Instr::CHK2>(Cores020{}, Control{}, AllSizes{});
constinit const ExecFamily execMullFamily = execFamily<MullFamily, Instr::MULL>(Cores020{}, ByteSources{}, LongOnly{});
constinit const ExecFamily execDivlFamily = execFamily<DivlFamily, Instr::DIVL>(Cores020{}, ByteSources{}, LongOnly{});
// Source and destination use the same mode, either two data registers or two predecremented
// addresses, so one mode index describes the pair.
constinit const ExecFamily execPackFamily =
    execFamily<PackFamily, Instr::PACK>(Cores020{}, Modes<Mode::Dn, Mode::PreDec>{}, WordOnly{});
constinit const ExecFamily execUnpkFamily =
    execFamily<UnpkFamily, Instr::UNPK>(Cores020{}, Modes<Mode::Dn, Mode::PreDec>{}, WordOnly{});
constinit const ExecFamily execCallmFamily = execFamily<CallmFamily, Instr::CALLM>(Cores020{}, Control{}, LongOnly{});
constinit const ExecFamily execRtmFamily = execFamily<RtmFamily, Instr::RTM>(Cores020{}, Implied{}, LongOnly{});

// Byte: no operand, Word: one extension word, Long: two.
#define KESTREL_TRAPCC_TABLE(Cc, INSTR)          \
  constinit const ExecFamily execTrapcc##Cc =    \
      execFamily<TrapccFamily, Instr::INSTR>(Cores020{}, Implied{}, AllSizes{});
// The first argument is pasted into the table name and the second picks the enumerator, so HI with
// TRAPHI gives execTrapccHI. Nothing checks that the two name the same condition. The macro brings
// its own semicolon.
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

}  // namespace kestrel
