// Instance tables of ADD and SUB into memory and of ADDA and SUBA, on the three cores and in loop mode.
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

constinit const ExecFamily execAddRgEaAdd = execFamily<AddRgEaFamily, Instr::ADD>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execAddRgEaSub = execFamily<AddRgEaFamily, Instr::SUB>(AllCores{}, Alterable{}, AllSizes{});
constinit const LoopFamily loopAddRgEaAdd = loopFamily<AddRgEaFamily, Instr::ADD>(Looped{}, AllSizes{});
constinit const LoopFamily loopAddRgEaSub = loopFamily<AddRgEaFamily, Instr::SUB>(Looped{}, AllSizes{});

constinit const ExecFamily execAddaAdd = execFamily<AddaFamily, Instr::ADDA>(AllCores{}, AllSources{}, WordLong{});
constinit const ExecFamily execAddaSub = execFamily<AddaFamily, Instr::SUBA>(AllCores{}, AllSources{}, WordLong{});
constinit const LoopFamily loopAddaAdd = loopFamily<AddaFamily, Instr::ADDA>(Looped{}, WordLong{});
constinit const LoopFamily loopAddaSub = loopFamily<AddaFamily, Instr::SUBA>(Looped{}, WordLong{});

}  // namespace kestrel
