// The builder for the 68EC020 to 68040: the defaults, its 43 registration steps in order, then the gated
// blocks. Later rows overwrite earlier ones, so the order decides every overlap.
#include "cpu/kestrel/rows_68020.h"

namespace kestrel {

namespace {

// Array order is registration order, so moving an entry can change which row wins an opcode. The
// BSR entry has no rows: it registers nothing but still counts as a step.
constexpr RegBlock steps[] = {
    {"ABCD", rows::abcd},
    {"ADD, ADDA, ADDI, ADDQ, ADDX", rows::add},
    {"AND, ANDI, ANDI_CCR, ANDI_SR", rows::and_},
    {"ASL, ASR", rows::aslAsr},
    {"BRA, BHI to BLE", rows::branches020},
    {"BFCHG to BFTST", rows::bitField},
    {"BCHG, BCLR", rows::bchgBclr},
    {"BKPT", rows::bkpt},
    {"BSET", rows::bset},
    {"BSR", {}},
    {"BTST", rows::btst},
    {"CALLM", rows::callm},
    {"CAS, CAS2, CHK, CHK2", rows::casToChk2},
    {"CLR, CMP, CMPA, CMPI, CMPM", rows::clrToCmpm},
    {"DBcc", rows::dbcc},
    {"DIVS, DIVU, DIVL", rows::divsToDivl},
    {"EOR, EORI, EORI_CCR, EORI_SR", rows::eor},
    {"EXG, EXT, EXTB, LINK", rows::exgToLink020},
    {"JMP, JSR", rows::jmpJsr},
    {"LEA", rows::lea},
    {"LSL, LSR", rows::lslLsr},
    {"MOVE, MOVEA", rows::moveAndMovea},
    {"MOVEC to MOVE_USP", rows::movecToMoveUsp020},
    {"MULS, MULU, MULL, NBCD", rows::mulsToNbcdLong},
    {"NEG, NEGX, NOT", rows::negNot},
    {"NOP", rows::nop},
    {"OR, ORI, ORI_CCR, ORI_SR", rows::or_},
    {"ROL, ROR, ROXL, ROXR", rows::rotates},
    {"PACK", rows::pack},
    {"PEA", rows::pea},
    {"RESET, RTD, RTE, RTM, RTR, RTS", rows::returnsWithRtm},
    {"SBCD", rows::sbcd},
    {"Scc", rows::scc},
    {"STOP", rows::stop},
    {"SUB, SUBA, SUBI, SUBQ, SUBX", rows::sub},
    {"SWAP", rows::swap},
    {"TAS", rows::tas},
    {"TRAP", rows::trap},
    {"TRAPcc", rows::trapcc},
    {"TRAPV", rows::trapv},
    {"TST", rows::tst020},
    {"UNLK", rows::unlk},
    {"UNPK", rows::unpk},
};
// Catches an entry added or dropped by accident; it can't notice two entries that changed places.
static_assert(std::size(steps) == 43);

// These five blocks stay out of steps because each is registered under a condition of its own.
constexpr RegBlock coprocessorInterface{"cpBcc to cpDBcc", rows::coprocessor};
constexpr RegBlock mmu68030{"68030 MMU", rows::mmu030};
constexpr RegBlock mmu68040{"PFLUSH, PTEST", rows::mmu040};
constexpr RegBlock caches68040{"CINV, CPUSH, MOVE16", rows::caches040};
constexpr RegBlock fpu{"FPU", rows::fpu040};

// The unsigned differences select model ranges: model - 2 <= 1 is models 2 and 3, and so on.
constexpr bool inRange(Model model, Model first, u32 span) {
  // A model below first gives a negative difference, which wraps to a huge unsigned value and
  // fails the test: with first 2 and span 1, model 1 gives 4294967295. One comparison thus checks
  // both ends, provided the Model values in the range are consecutive.
  return static_cast<u32>(static_cast<i32>(model) - static_cast<i32>(first)) <= span;
}

// Only Models2And3 is tested. Rows with any other gate pass, including Only68010 rows in blocks
// shared with the 68000 builder.
bool gateOpen(Gate gate, Model model) {
  return gate != Gate::Models2And3 || inRange(model, Model::M68EC020, 1);
}

// The model only decides which rows are registered; the execution instances are C68020 for every
// model built here.
void registerBlock(Kestrel& core, const RegBlock& block, Model model, bool registerDasm) {
  for (const RegGroup& row : block.rows)
    if (gateOpen(row.gate, model)) registerGroup(core, row, Core::C68020, registerDasm);
}

}  // namespace

void Kestrel::buildJumpTable68020(Model model, bool registerDasm) {
  // The defaults go first so that the rows registered after them can replace them.
  registerDefaults(*this, Core::C68020, registerDasm);
  for (const RegBlock& step : steps) registerBlock(*this, step, model, registerDasm);
  // The coprocessor gate follows the core's own CPU model, not the model being built.
  if (hasCPI()) registerBlock(*this, coprocessorInterface, model, registerDasm);
  // An exact match, so no other model gets these rows.
  if (model == Model::M68030) registerBlock(*this, mmu68030, model, registerDasm);
  // Covers M68LC040 and the Model value after it.
  if (inRange(model, Model::M68LC040, 1)) registerBlock(*this, mmu68040, model, registerDasm);
  // Starts at M68EC040 and spans two further values, so it is wider than the MMU range. Inserting
  // a Model enumerator among them would shift both ranges.
  if (inRange(model, Model::M68EC040, 2)) registerBlock(*this, caches68040, model, registerDasm);
  // Being last, the FPU rows win wherever they overlap the coprocessor interface rows registered
  // above.
  if (model == Model::M68040) registerBlock(*this, fpu, model, registerDasm);
}

}  // namespace kestrel
