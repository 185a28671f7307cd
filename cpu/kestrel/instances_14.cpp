// Instance tables of the 68020 family's line-F groups: the coprocessor interface, the 68030 MMU, the 68040
// MMU and caches, the five MOVE16 forms and the FPU.
#include "cpu/kestrel/exec_68020.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using AddrInd = Modes<Mode::AddrInd>;
using NoSize = Sizes<Size::Unsized>;
using Cores020 = Cores<Core::C68020>;
using Restorable = Modes<Mode::AddrInd, Mode::PostInc, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong,
                         Mode::PcDisp, Mode::PcIndex>;
using Savable = Modes<Mode::AddrInd, Mode::PreDec, Mode::Disp, Mode::Index, Mode::AbsShort, Mode::AbsLong>;
using Settable = Modes<Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                       Mode::AbsShort, Mode::AbsLong>;
using General = Modes<Mode::Dn, Mode::An, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                      Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate, Mode::Implied>;
}  // namespace

// The displacement is one or two words. There is no byte form as there is for the ordinary
// branches.
constinit const ExecFamily execCpBccFamily = execFamily<CpBccFamily, Instr::CPBCC>(Cores020{}, Implied{}, WordLong{});
// The opcode does not tell the operand's length, because the coprocessor asks for what it needs
// during the dialogue. A single unsized slot is therefore enough.
constinit const ExecFamily execCpGenFamily = execFamily<CpGenFamily, Instr::CPGEN>(Cores020{}, Implied{}, NoSize{});
// A restore reads its state frame upwards, so it takes (An)+ and PC-relative operands but not
// -(An). The save below is the mirror image: -(An) is allowed, while (An)+ and PC-relative are
// not.
constinit const ExecFamily execCpRestoreFamily =
    execFamily<CpRestoreFamily, Instr::CPRESTORE>(Cores020{}, Restorable{}, WordOnly{});
constinit const ExecFamily execCpSaveFamily = execFamily<CpSaveFamily, Instr::CPSAVE>(Cores020{}, Savable{}, WordOnly{});
// Only the word slot is filled, unlike the FPU's trap table further down, which has a slot for
// each operand length.
constinit const ExecFamily execCpTrapccFamily =
    execFamily<CpTrapccFamily, Instr::CPTRAPCC>(Cores020{}, Implied{}, WordOnly{});
constinit const ExecFamily execCpSccFamily = execFamily<CpSccFamily, Instr::CPSCC>(Cores020{}, Settable{}, ByteOnly{});
// This table is filed as unsized and the FPU's FDBcc as word, so a lookup has to use the size that
// belongs to its own table.
constinit const ExecFamily execCpDbccFamily = execFamily<CpDbccFamily, Instr::CPDBCC>(Cores020{}, Implied{}, NoSize{});
// The MMU, FPU and general coprocessor tables share the CPGEN enumerator and differ only in the
// handler family. This one and the FPU's are split by addressing mode, with an Implied slot
// besides the real modes.
constinit const ExecFamily execPGenFamily = execFamily<PGenFamily, Instr::CPGEN>(Cores020{}, General{}, NoSize{});

// The address comes from an address register named in the opcode, so one mode covers the
// instruction.
constinit const ExecFamily execPflush40Family =
    execFamily<Pflush40Family, Instr::PFLUSH>(Cores020{}, AddrInd{}, NoSize{});
constinit const ExecFamily execPtest40Family = execFamily<Ptest40Family, Instr::PTEST>(Cores020{}, AddrInd{}, NoSize{});
constinit const ExecFamily execCinvFamily = execFamily<CinvFamily, Instr::CINV>(Cores020{}, AddrInd{}, NoSize{});
constinit const ExecFamily execCpushFamily = execFamily<CpushFamily, Instr::CPUSH>(Cores020{}, AddrInd{}, NoSize{});
// All five forms share one enumerator, and the number in the template argument alone selects the
// operand pair. Since each form fixes both operands, they would all fall on the same Implied slot,
// which is why each has its own table.
constinit const ExecFamily execMove16PostInc =
    execFamily<Move16Family<0>, Instr::MOVE16>(Cores020{}, Implied{}, NoSize{});
constinit const ExecFamily execMove16ToAbs =
    execFamily<Move16Family<1>, Instr::MOVE16>(Cores020{}, Implied{}, NoSize{});
constinit const ExecFamily execMove16FromAbs =
    execFamily<Move16Family<2>, Instr::MOVE16>(Cores020{}, Implied{}, NoSize{});
constinit const ExecFamily execMove16IndToAbs =
    execFamily<Move16Family<3>, Instr::MOVE16>(Cores020{}, Implied{}, NoSize{});
constinit const ExecFamily execMove16AbsToInd =
    execFamily<Move16Family<4>, Instr::MOVE16>(Cores020{}, Implied{}, NoSize{});

constinit const ExecFamily execFBccFamily = execFamily<FBccFamily, Instr::FBCC>(Cores020{}, Implied{}, WordLong{});
constinit const ExecFamily execFGenFamily = execFamily<FGenFamily, Instr::CPGEN>(Cores020{}, General{}, NoSize{});
constinit const ExecFamily execFRestoreFamily =
    execFamily<FRestoreFamily, Instr::FRESTORE>(Cores020{}, Restorable{}, WordOnly{});
constinit const ExecFamily execFSaveFamily = execFamily<FSaveFamily, Instr::FSAVE>(Cores020{}, Savable{}, WordOnly{});
// The form without an operand sits in the unsized slot here, whereas the integer TRAPcc tables put
// it in the byte slot. The two kinds of table cannot share one size index.
constinit const ExecFamily execFTrapccFamily =
    execFamily<FTrapccFamily, Instr::FTRAPCC>(Cores020{}, Implied{}, Sizes<Size::Unsized, Size::Word, Size::Long>{});
constinit const ExecFamily execFSccFamily = execFamily<FSccFamily, Instr::FSCC>(Cores020{}, Settable{}, ByteOnly{});
// The loop counter is the low word of a data register, and the table is filed under that size.
constinit const ExecFamily execFDbccFamily = execFamily<FDbccFamily, Instr::FDBCC>(Cores020{}, Implied{}, WordOnly{});

}  // namespace kestrel
