// Instance tables of CLR, TST, NEG, NEGX and NOT, on the three cores and in loop mode.
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {

// The 68020 also tests An (word and long), PC-relative operands and immediates.
constexpr ExecFamily test() {
  using Cores020 = Cores<Core::C68020>;
  // The table starts empty and is filled in three steps. The first two results are dropped, so
  // this relies on addExec changing f in place.
  ExecFamily f{};
  addExec<TstFamily, Instr::TST>(f, AllCores{}, DataAlterable{}, AllSizes{});
  // Only word and long are added for An, as TST.B An does not exist. The slots of the two older
  // cores are left alone.
  addExec<TstFamily, Instr::TST>(f, Cores020{}, AddrReg{}, WordLong{});
  // These modes allow bytes too, so they cannot be merged with the An step above without admitting
  // TST.B An.
  return addExec<TstFamily, Instr::TST>(f, Cores020{}, Modes<Mode::PcDisp, Mode::PcIndex, Mode::Immediate>{},
                                        AllSizes{});
}

}  // namespace

constinit const ExecFamily execClrFamily = execFamily<ClrFamily, Instr::CLR>(AllCores{}, DataAlterable{}, AllSizes{});
constinit const LoopFamily loopClrFamily = loopFamily<ClrFamily, Instr::CLR>(Looped{}, AllSizes{});
constinit const ExecFamily execTstFamily = test();
// The modes added for the 68020 need no counterpart here, because loop mode is a feature of the
// 68010.
constinit const LoopFamily loopTstFamily = loopFamily<TstFamily, Instr::TST>(Looped{}, AllSizes{});

// NEG, NEGX and NOT share one family and differ by the enumerator. The register forms have no loop
// table, while the memory forms do.
constinit const ExecFamily execNegRgNeg = execFamily<NegRgFamily, Instr::NEG>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execNegRgNegx = execFamily<NegRgFamily, Instr::NEGX>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execNegRgNot = execFamily<NegRgFamily, Instr::NOT>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execNegEaNeg = execFamily<NegEaFamily, Instr::NEG>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execNegEaNegx = execFamily<NegEaFamily, Instr::NEGX>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execNegEaNot = execFamily<NegEaFamily, Instr::NOT>(AllCores{}, Alterable{}, AllSizes{});
constinit const LoopFamily loopNegEaNeg = loopFamily<NegEaFamily, Instr::NEG>(Looped{}, AllSizes{});
constinit const LoopFamily loopNegEaNegx = loopFamily<NegEaFamily, Instr::NEGX>(Looped{}, AllSizes{});
constinit const LoopFamily loopNegEaNot = loopFamily<NegEaFamily, Instr::NOT>(Looped{}, AllSizes{});

}  // namespace kestrel
