// Instance tables of CMP, CMPA, CMPM and CMPI, on the three cores and in loop mode.
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {

// CMP.B takes no address-register source.
constexpr ExecFamily compare() {
  ExecFamily f{};
  addExec<CmpFamily, Instr::CMP>(f, AllCores{}, ByteSources{}, ByteOnly{});
  return addExec<CmpFamily, Instr::CMP>(f, AllCores{}, AllSources{}, WordLong{});
}

// The PC-relative operands exist from the 68010 on.
constexpr ExecFamily compareImmediate() {
  ExecFamily f{};
  addExec<CmpiEaFamily, Instr::CMPI>(f, AllCores{}, Alterable{}, AllSizes{});
  return addExec<CmpiEaFamily, Instr::CMPI>(f, Cores<Core::C68010, Core::C68020>{}, PcRelative{}, AllSizes{});
}

}  // namespace

constinit const ExecFamily execCmpFamily = compare();
constinit const LoopFamily loopCmpFamily = loopFamily<CmpFamily, Instr::CMP>(Looped{}, AllSizes{});
constinit const ExecFamily execCmpaFamily = execFamily<CmpaFamily, Instr::CMPA>(AllCores{}, AllSources{}, WordLong{});
constinit const LoopFamily loopCmpaFamily = loopFamily<CmpaFamily, Instr::CMPA>(Looped{}, WordLong{});
constinit const ExecFamily execCmpmFamily = execFamily<CmpmFamily, Instr::CMPM>(AllCores{}, PostInc{}, AllSizes{});
constinit const LoopFamily loopCmpmFamily = loopFamily<CmpmFamily, Instr::CMPM>(PostInc{}, AllSizes{});
constinit const ExecFamily execCmpiRgFamily = execFamily<CmpiRgFamily, Instr::CMPI>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execCmpiEaFamily = compareImmediate();

}  // namespace kestrel
