// Instance tables of the eight shifts and rotates in their three forms, on the three cores and, for the
// memory form, in loop mode.
#include "cpu/kestrel/exec_bits.h"
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

namespace {
using Immediate = Modes<Mode::Immediate>;

}  // namespace

#define KESTREL_SHIFT_TABLES(Op, INSTR)                                                                                 \
  constinit const ExecFamily execShiftIm##Op = execFamily<ShiftImFamily, Instr::INSTR>(AllCores{}, Immediate{}, AllSizes{}); \
  constinit const ExecFamily execShiftRg##Op = execFamily<ShiftRgFamily, Instr::INSTR>(AllCores{}, DataReg{}, AllSizes{}); \
  constinit const ExecFamily execShiftEa##Op = execFamily<ShiftEaFamily, Instr::INSTR>(AllCores{}, Alterable{}, WordOnly{}); \
  constinit const LoopFamily loopShiftEa##Op = loopFamily<ShiftEaFamily, Instr::INSTR>(Looped{}, WordOnly{});

KESTREL_SHIFT_TABLES(Asl, ASL)
KESTREL_SHIFT_TABLES(Asr, ASR)
KESTREL_SHIFT_TABLES(Lsl, LSL)
KESTREL_SHIFT_TABLES(Lsr, LSR)
KESTREL_SHIFT_TABLES(Rol, ROL)
KESTREL_SHIFT_TABLES(Ror, ROR)
KESTREL_SHIFT_TABLES(Roxl, ROXL)
KESTREL_SHIFT_TABLES(Roxr, ROXR)
#undef KESTREL_SHIFT_TABLES

}  // namespace kestrel
