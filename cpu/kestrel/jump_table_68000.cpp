// The 68000 and 68010 builders. They share one row list in the 68000 builder's block order; rows gated
// 68010-only are skipped by the first, and each stores its own core's execution instances.
#include "cpu/kestrel/rows_control.h"

namespace kestrel {

namespace {

// The families land here with their rows, block by block.
constexpr RegBlock blocks[] = {
    {"ABCD", rows::abcd},
    {"ADD to ADDX", rows::add},
    {"AND to ANDI_SR", rows::and_},
    {"ASL, ASR", rows::aslAsr},
    {"branches", rows::branchBlock},
    {"BCHG, BCLR", rows::bchgBclr},
    {"BKPT", rows::bkpt},
    {"BSET to CMPM", rows::bsetToCmpm},
    {"DBcc", rows::dbcc},
    {"DIVS to LEA", rows::divsToLea},
    {"LSL, LSR", rows::lslLsr},
    {"MOVE to MOVE_USP", rows::moveBlock},
    {"MULS, MULU", rows::mulsMulu},
    {"NBCD", rows::nbcd},
    {"NEG to ORI_SR", rows::negToOriSr},
    {"ROL, ROR, ROXL, ROXR", rows::rotates},
    {"PEA to RTS", rows::peaToRts},
    {"SBCD", rows::sbcd},
    {"Scc", rows::scc},
    {"STOP", rows::stop},
    {"SUB to SUBX", rows::sub},
    {"SWAP to UNLK", rows::swapToUnlk},
};

void build(Kestrel& core, Core instances, bool registerDasm) {
  registerDefaults(core, instances, registerDasm);
  for (const RegBlock& block : blocks)
    for (const RegGroup& row : block.rows)
      if (row.gate != Gate::Only68010 || instances == Core::C68010) registerGroup(core, row, instances, registerDasm);
}

}  // namespace

void Kestrel::buildJumpTable68000(Model, bool registerDasm) { build(*this, Core::C68000, registerDasm); }

void Kestrel::buildJumpTable68010(Model, bool registerDasm) { build(*this, Core::C68010, registerDasm); }

}  // namespace kestrel
