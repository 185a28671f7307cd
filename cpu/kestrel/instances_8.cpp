// Instance tables of the branches, DBcc (with its 68010 loop instances) and Scc.
#include "cpu/kestrel/exec_flow.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Implied = Modes<Mode::Implied>;
using BranchSizes = Sizes<Size::Byte, Size::Word, Size::Long>;
}  // namespace

// The condition is part of the template argument, so each table holds handlers for one fixed test.
// The target is a displacement and not an effective address, which leaves only the Implied slot.
// HI is an unsigned test and needs both C and Z clear.
constinit const ExecFamily execBccHI = execFamily<BccFamily, Instr::BHI>(AllCores{}, Implied{}, BranchSizes{});
// LS is the exact opposite of HI. Comparing the byte $7F with $80 borrows and sets C, so LS holds
// and $7F counts as the lower value.
constinit const ExecFamily execBccLS = execFamily<BccFamily, Instr::BLS>(AllCores{}, Implied{}, BranchSizes{});
// CC and CS look at the carry alone. After a compare they mean unsigned higher or same, and
// unsigned lower.
constinit const ExecFamily execBccCC = execFamily<BccFamily, Instr::BCC>(AllCores{}, Implied{}, BranchSizes{});
constinit const ExecFamily execBccCS = execFamily<BccFamily, Instr::BCS>(AllCores{}, Implied{}, BranchSizes{});
// NE and EQ test Z only, so they serve signed and unsigned compares alike.
constinit const ExecFamily execBccNE = execFamily<BccFamily, Instr::BNE>(AllCores{}, Implied{}, BranchSizes{});
constinit const ExecFamily execBccEQ = execFamily<BccFamily, Instr::BEQ>(AllCores{}, Implied{}, BranchSizes{});
// VC and VS test the overflow flag alone, which tells whether a signed result fitted the operand
// size.
constinit const ExecFamily execBccVC = execFamily<BccFamily, Instr::BVC>(AllCores{}, Implied{}, BranchSizes{});
constinit const ExecFamily execBccVS = execFamily<BccFamily, Instr::BVS>(AllCores{}, Implied{}, BranchSizes{});
// PL and MI read the sign of the result as it stands. After a signed overflow that sign is the
// wrong one, which is why GE and LT also look at V.
constinit const ExecFamily execBccPL = execFamily<BccFamily, Instr::BPL>(AllCores{}, Implied{}, BranchSizes{});
constinit const ExecFamily execBccMI = execFamily<BccFamily, Instr::BMI>(AllCores{}, Implied{}, BranchSizes{});
// GE holds when N equals V. Taking the byte $80 from $7F leaves $FF with N and V both set, so GE
// holds, as 127 is above -128. The unsigned test HI fails on the same flags.
constinit const ExecFamily execBccGE = execFamily<BccFamily, Instr::BGE>(AllCores{}, Implied{}, BranchSizes{});
constinit const ExecFamily execBccLT = execFamily<BccFamily, Instr::BLT>(AllCores{}, Implied{}, BranchSizes{});
// GT is GE with Z clear as well, and LE is its opposite, so equal operands take the LE branch.
constinit const ExecFamily execBccGT = execFamily<BccFamily, Instr::BGT>(AllCores{}, Implied{}, BranchSizes{});
constinit const ExecFamily execBccLE = execFamily<BccFamily, Instr::BLE>(AllCores{}, Implied{}, BranchSizes{});
// BRA runs through the conditional family with a condition that is true every time. The encoding
// has no branch for the false condition, since BSR takes its place, so there is no matching F
// table.
constinit const ExecFamily execBra = execFamily<BccFamily, Instr::BRA>(AllCores{}, Implied{}, BranchSizes{});
// BSR must push the return address before it jumps, so it cannot use the family of the plain
// branches.
constinit const ExecFamily execBsr = execFamily<BsrFamily, Instr::BSR>(AllCores{}, Implied{}, BranchSizes{});
// Unlike the branches, DBcc has both a true and a false condition. The condition ends the loop, so
// DBT falls through at once and leaves its counter as it was.
constinit const ExecFamily execDbccT = execFamily<DbccFamily, Instr::DBT>(AllCores{}, Implied{}, Sizes<Size::Word>{});
// DBF never meets its condition and runs on the counter alone. Starting from 3, the low word goes
// 2, 1, 0 and then $FFFF, where the loop ends, so a body placed before it runs four times.
constinit const ExecFamily execDbccF = execFamily<DbccFamily, Instr::DBF>(AllCores{}, Implied{}, Sizes<Size::Word>{});
// The condition is tested before the counter is touched. When it holds, the register keeps its
// value, which lets the program tell how many turns were left.
constinit const ExecFamily execDbccHI = execFamily<DbccFamily, Instr::DBHI>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccLS = execFamily<DbccFamily, Instr::DBLS>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccCC = execFamily<DbccFamily, Instr::DBCC>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccCS = execFamily<DbccFamily, Instr::DBCS>(AllCores{}, Implied{}, Sizes<Size::Word>{});
// DBNE leaves the loop at the first result that is not zero, as when skipping over equal elements.
constinit const ExecFamily execDbccNE = execFamily<DbccFamily, Instr::DBNE>(AllCores{}, Implied{}, Sizes<Size::Word>{});
// DBEQ leaves at the first match. A search can then tell a find from a used-up counter by looking
// at Z, as DBcc itself does not change the flags.
constinit const ExecFamily execDbccEQ = execFamily<DbccFamily, Instr::DBEQ>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccVC = execFamily<DbccFamily, Instr::DBVC>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccVS = execFamily<DbccFamily, Instr::DBVS>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccPL = execFamily<DbccFamily, Instr::DBPL>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccMI = execFamily<DbccFamily, Instr::DBMI>(AllCores{}, Implied{}, Sizes<Size::Word>{});
// The signed conditions use N and V just as the branches do, so the choice between DBGE and DBCC
// depends on how the compared values are read.
constinit const ExecFamily execDbccGE = execFamily<DbccFamily, Instr::DBGE>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccLT = execFamily<DbccFamily, Instr::DBLT>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccGT = execFamily<DbccFamily, Instr::DBGT>(AllCores{}, Implied{}, Sizes<Size::Word>{});
constinit const ExecFamily execDbccLE = execFamily<DbccFamily, Instr::DBLE>(AllCores{}, Implied{}, Sizes<Size::Word>{});
// These are the DBcc halves of the 68010's loop mode, in which a one-word instruction and the DBcc
// behind it repeat without being fetched again. They pair with the loop tables of the instructions
// that can form such a body.
constinit const LoopFamily loopDbccT = loopFamily<DbccFamily, Instr::DBT>(Implied{}, Sizes<Size::Word>{});
// Each condition has its own loop instance, so leaving on the condition works in loop mode too and
// not just leaving on the counter.
constinit const LoopFamily loopDbccF = loopFamily<DbccFamily, Instr::DBF>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccHI = loopFamily<DbccFamily, Instr::DBHI>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccLS = loopFamily<DbccFamily, Instr::DBLS>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccCC = loopFamily<DbccFamily, Instr::DBCC>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccCS = loopFamily<DbccFamily, Instr::DBCS>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccNE = loopFamily<DbccFamily, Instr::DBNE>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccEQ = loopFamily<DbccFamily, Instr::DBEQ>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccVC = loopFamily<DbccFamily, Instr::DBVC>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccVS = loopFamily<DbccFamily, Instr::DBVS>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccPL = loopFamily<DbccFamily, Instr::DBPL>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccMI = loopFamily<DbccFamily, Instr::DBMI>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccGE = loopFamily<DbccFamily, Instr::DBGE>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccLT = loopFamily<DbccFamily, Instr::DBLT>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccGT = loopFamily<DbccFamily, Instr::DBGT>(Implied{}, Sizes<Size::Word>{});
constinit const LoopFamily loopDbccLE = loopFamily<DbccFamily, Instr::DBLE>(Implied{}, Sizes<Size::Word>{});
// Scc sets the low byte of the register to $FF when the condition holds and to $00 when it does
// not. The upper 24 bits are kept, which is what the byte size stands for. ST therefore gives $FF
// every time.
constinit const ExecFamily execSccRgT = execFamily<SccRgFamily, Instr::ST>(AllCores{}, DataReg{}, ByteOnly{});
// SF is the constant opposite and gives $00 every time. Both constants go through the same family
// as the real conditions.
constinit const ExecFamily execSccRgF = execFamily<SccRgFamily, Instr::SF>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgHI = execFamily<SccRgFamily, Instr::SHI>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgLS = execFamily<SccRgFamily, Instr::SLS>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgCC = execFamily<SccRgFamily, Instr::SCC>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgCS = execFamily<SccRgFamily, Instr::SCS>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgNE = execFamily<SccRgFamily, Instr::SNE>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgEQ = execFamily<SccRgFamily, Instr::SEQ>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgVC = execFamily<SccRgFamily, Instr::SVC>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgVS = execFamily<SccRgFamily, Instr::SVS>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgPL = execFamily<SccRgFamily, Instr::SPL>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgMI = execFamily<SccRgFamily, Instr::SMI>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgGE = execFamily<SccRgFamily, Instr::SGE>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgLT = execFamily<SccRgFamily, Instr::SLT>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgGT = execFamily<SccRgFamily, Instr::SGT>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execSccRgLE = execFamily<SccRgFamily, Instr::SLE>(AllCores{}, DataReg{}, ByteOnly{});
// The memory forms have a family of their own because the result goes out on the bus. The mode
// slot picks the address calculation, and the enumerator again fixes the condition.
constinit const ExecFamily execSccEaT = execFamily<SccEaFamily, Instr::ST>(AllCores{}, Alterable{}, ByteOnly{});
// There is a table here for each condition of the register set, so a condition added to one group
// needs its partner in the other.
constinit const ExecFamily execSccEaF = execFamily<SccEaFamily, Instr::SF>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaHI = execFamily<SccEaFamily, Instr::SHI>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaLS = execFamily<SccEaFamily, Instr::SLS>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaCC = execFamily<SccEaFamily, Instr::SCC>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaCS = execFamily<SccEaFamily, Instr::SCS>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaNE = execFamily<SccEaFamily, Instr::SNE>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaEQ = execFamily<SccEaFamily, Instr::SEQ>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaVC = execFamily<SccEaFamily, Instr::SVC>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaVS = execFamily<SccEaFamily, Instr::SVS>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaPL = execFamily<SccEaFamily, Instr::SPL>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaMI = execFamily<SccEaFamily, Instr::SMI>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaGE = execFamily<SccEaFamily, Instr::SGE>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaLT = execFamily<SccEaFamily, Instr::SLT>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaGT = execFamily<SccEaFamily, Instr::SGT>(AllCores{}, Alterable{}, ByteOnly{});
constinit const ExecFamily execSccEaLE = execFamily<SccEaFamily, Instr::SLE>(AllCores{}, Alterable{}, ByteOnly{});

}  // namespace kestrel
