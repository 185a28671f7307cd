// Instance tables of ADD and SUB into a data register, on the three cores and in loop mode.
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {

// ADD.B and SUB.B take no address-register source.
template <Instr I>
constexpr ExecFamily intoRegister() {
  ExecFamily f{};
  addExec<AddEaRgFamily, I>(f, AllCores{}, ByteSources{}, ByteOnly{});
  return addExec<AddEaRgFamily, I>(f, AllCores{}, AllSources{}, WordLong{});
}

}  // namespace

constinit const ExecFamily execAddEaRgAdd = intoRegister<Instr::ADD>();
constinit const ExecFamily execAddEaRgSub = intoRegister<Instr::SUB>();
constinit const LoopFamily loopAddEaRgAdd = loopFamily<AddEaRgFamily, Instr::ADD>(Looped{}, AllSizes{});
constinit const LoopFamily loopAddEaRgSub = loopFamily<AddEaRgFamily, Instr::SUB>(Looped{}, AllSizes{});

}  // namespace kestrel
