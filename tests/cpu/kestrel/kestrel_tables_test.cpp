// Kestrel's four tables: the defaults every build starts from, rebuilding by model, the registration step,
// and a census of each builder's tables against its expected totals.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>

#include "cpu/kestrel/exec_system.h"
#include "cpu/kestrel/registration.h"
#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

using namespace kestrel_test;
using kestrel::Core;
using kestrel::Instr;
using kestrel::InstrInfo;
using kestrel::Kestrel;
using kestrel::Mode;
using kestrel::Model;
using kestrel::Size;

// Pins the numeric values of enumerators spread through `Instr`. Inserting, removing or moving an
// entry ahead of one of these anchors shifts its number and stops the build.
static_assert(static_cast<int>(Instr::ILLEGAL) == 62 && static_cast<int>(Instr::LINE_A) == 66 &&
              static_cast<int>(Instr::MOVE) == 71 && static_cast<int>(Instr::SBCD) == 101 &&
              static_cast<int>(Instr::UNLK) == 129 && static_cast<int>(Instr::RTD) == 133 &&
              static_cast<int>(Instr::CHK2) == 145 && static_cast<int>(Instr::TRAPCC) == 159 &&
              static_cast<int>(Instr::UNPK) == 175 && static_cast<int>(Instr::PTEST) == 185 &&
              static_cast<int>(Instr::FTRAPCC) == 202 && static_cast<int>(Instr::FMOVECR) == 237);

// The info entries of the three defaults. They carry neither a mode nor a size, so a comparison
// with them also fails if a real row has left its mode or size behind.
constexpr InstrInfo illegal_info{Instr::ILLEGAL, Mode::Implied, Size::Unsized};
constexpr InstrInfo line_a_info{Instr::LINE_A, Mode::Implied, Size::Unsized};
constexpr InstrInfo line_f_info{Instr::LINE_F, Mode::Implied, Size::Unsized};

// The default handlers are separate instances for each core. Comparing a table entry with the
// instance of one core therefore shows both that the entry is a default and which core the table
// was built for.
template <Core C>
constexpr Kestrel::ExecHandler illegal = &Kestrel::execIllegal<C, Instr::ILLEGAL, Mode::Implied, Size::Unsized>;
template <Core C>
constexpr Kestrel::ExecHandler line_a = &Kestrel::execLineA<C, Instr::LINE_A, Mode::Implied, Size::Unsized>;
template <Core C>
constexpr Kestrel::ExecHandler line_f = &Kestrel::execLineF<C, Instr::LINE_F, Mode::Implied, Size::Unsized>;
// Printers take no core parameter, so one pointer serves as the expected default on all models.
constexpr Kestrel::DasmHandler dasm_illegal = &Kestrel::dasmIllegal<Instr::ILLEGAL, Mode::Implied, Size::Unsized>;
constexpr Kestrel::DasmHandler dasm_line_a = &Kestrel::dasmLineA<Instr::LINE_A, Mode::Implied, Size::Unsized>;
constexpr Kestrel::DasmHandler dasm_line_f = &Kestrel::dasmLineF<Instr::LINE_F, Mode::Implied, Size::Unsized>;

// `bus` must be declared before `core`: members are constructed in order of declaration, and the
// core is given the bus at construction. Each test gets a fresh pair, already built for the 68000.
struct KestrelTables : testing::Test {
  flat_bus bus;
  hook_core core{bus};
};

// No model is set here, so what is checked is the state left by the constructor alone. The opcodes
// are samples, with both ends of line A and of line F among them.
TEST_F(KestrelTables, ConstructionLeavesThe68000Defaults) {
  for (std::uint16_t op : {0x4AFC, 0x0008}) {
    EXPECT_TRUE(core.exec[op] == illegal<Core::C68000>) << op;
    EXPECT_TRUE(core.dasm[op] == dasm_illegal);
    EXPECT_EQ(core.getInfo(op), illegal_info);
    EXPECT_TRUE(core.loop[op] == nullptr);
  }
  for (std::uint16_t op : {0xA000, 0xAFFF}) {
    EXPECT_TRUE(core.exec[op] == line_a<Core::C68000>) << op;
    EXPECT_TRUE(core.dasm[op] == dasm_line_a);
    EXPECT_EQ(core.getInfo(op), line_a_info);
    EXPECT_TRUE(core.loop[op] == nullptr);
  }
  for (std::uint16_t op : {0xF000, 0xF280, 0xFFFF}) {
    EXPECT_TRUE(core.exec[op] == line_f<Core::C68000>) << op;
    EXPECT_TRUE(core.dasm[op] == dasm_line_f);
    EXPECT_EQ(core.getInfo(op), line_f_info);
  }
}

TEST_F(KestrelTables, ABuildWithoutDisassemblyLeavesEveryDasmEntry) {
  // Marks the whole printer table with one handler. Outside line F a build with disassembly would
  // write something else, so a surviving marker shows that the entry was not touched.
  for (int op = 0; op < Kestrel::tableSize; ++op) core.dasm[op] = dasm_line_f;
  core.buildJumpTable68010(Model::M68010, false);
  // The second core gets the same build with disassembly. Equal exec, loop and info tables then
  // show that the switch affects the printers alone.
  hook_core reference(bus);
  reference.buildJumpTable68010(Model::M68010, true);
  for (int op = 0; op < Kestrel::tableSize; ++op) {
    ASSERT_TRUE(core.dasm[op] == dasm_line_f) << op;
    ASSERT_TRUE(core.exec[op] == reference.exec[op]) << op;
    ASSERT_TRUE(core.loop[op] == reference.loop[op]) << op;
    ASSERT_EQ(core.info[op], reference.info[op]) << op;
  }
  // Guards against both cores having skipped the rebuild, which would also leave them equal: the
  // entry must now be the 68010 instance and no longer the constructor's 68000 one.
  EXPECT_TRUE(core.exec[0x4AFC] == illegal<Core::C68010>);
}

TEST_F(KestrelTables, SetModelRebuildsOnlyWhenThePairChanges) {
  // A deliberately wrong entry for an illegal opcode. It lasts as long as the tables are not
  // rebuilt, and any rebuild puts the default back.
  const InstrInfo sentinel{Instr::NOP, Mode::Dn, Size::Word};
  core.info[0x0008] = sentinel;
  core.setModel(Model::M68000, Model::M68000);
  EXPECT_EQ(core.info[0x0008], sentinel);

  core.flags = Kestrel::flagLooping;
  // With all bits set beforehand, what is left in `cacr` after a model change is exactly the mask
  // of that model: 0xFFFF for the 68010 and 0x3 for the 68020.
  core.reg.cacr = 0xFFFFFFFF;
  // Only the first model of the pair changes, and that is enough to rebuild the tables and to
  // clear the looping flag.
  core.setModel(Model::M68010, Model::M68000);
  EXPECT_EQ(core.info[0x0008], illegal_info);
  EXPECT_TRUE(core.exec[0x0008] == illegal<Core::C68010>);
  EXPECT_EQ(core.flags, 0u);
  EXPECT_EQ(core.reg.cacr, 0xFFFFu);

  core.setModel(Model::M68020, Model::M68020);
  EXPECT_TRUE(core.exec[0x0008] == illegal<Core::C68020>);
  EXPECT_TRUE(core.exec[0xA000] == line_a<Core::C68020>);
  EXPECT_TRUE(core.exec[0xF180] == line_f<Core::C68020>);
  EXPECT_EQ(core.reg.cacr, 0x3u);
}

// A test family: ILLEGAL instances standing in under other triples, with 68010 loop-mode stand-ins.
struct stand_in_family {
  // A different triple makes a different instance of the ILLEGAL handler, so a test can tell from
  // the pointer which core, instruction, mode and size were registered, without using the real
  // instruction's code.
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execIllegal<C, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler loop = &Kestrel::execIllegal<Core::C68010, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::DasmHandler dasm = &Kestrel::dasmIllegal<I, M, S>;
};

using ea_modes = kestrel::Modes<Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                                Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate>;
using all_sizes = kestrel::Sizes<Size::Byte, Size::Word, Size::Long>;
// The families for the rows registered below. Their modes and sizes have to cover those the row
// lists, since the row picks its handlers from them.
constexpr kestrel::ExecFamily add_exec =
    kestrel::execFamily<stand_in_family, Instr::ADD>(kestrel::AllCores{}, ea_modes{}, all_sizes{});
// Covers just the three modes that the ADD row names as its loop modes; the other modes have no
// loop instance.
constexpr kestrel::LoopFamily add_loop = kestrel::loopFamily<stand_in_family, Instr::ADD>(
    kestrel::Modes<Mode::AddrInd, Mode::PostInc, Mode::PreDec>{}, all_sizes{});
constexpr kestrel::DasmFamily add_dasm = kestrel::dasmFamily<stand_in_family, Instr::ADD>(ea_modes{}, all_sizes{});
constexpr kestrel::ExecFamily abcd_exec = kestrel::execFamily<stand_in_family, Instr::ABCD>(
    kestrel::AllCores{}, kestrel::Modes<Mode::PreDec>{}, kestrel::Sizes<Size::Byte>{});
constexpr kestrel::DasmFamily abcd_dasm =
    kestrel::dasmFamily<stand_in_family, Instr::ABCD>(kestrel::Modes<Mode::PreDec>{}, kestrel::Sizes<Size::Byte>{});

TEST_F(KestrelTables, RegisterGroupExpandsPatternSizesAndModes) {
  using kestrel::modeSet;
  // The constructor has already registered the real instructions, ADD among them. Going back to
  // the defaults first is what makes the counts below belong to this test's rows alone.
  kestrel::registerDefaults(core, Core::C68010, true);
  // In the pattern, `s` takes the size field, `m` and `r` the mode and register, and `x` runs over
  // all values. The size list pairs each size with its field value, followed by the number of
  // sizes in use. The last mode set limits the loop entries.
  const kestrel::RegGroup add{"1101 xxx0 ssmm mrrr",
                              {{Size::Byte, 0}, {Size::Word, 1}, {Size::Long, 2}},
                              3,
                              modeSet(Mode::Dn, Mode::AddrInd, Mode::PostInc, Mode::PreDec, Mode::Disp, Mode::Index,
                                      Mode::AbsShort, Mode::AbsLong, Mode::PcDisp, Mode::PcIndex, Mode::Immediate),
                              Instr::ADD,
                              &add_exec,
                              &add_dasm,
                              &add_loop,
                              modeSet(Mode::AddrInd, Mode::PostInc, Mode::PreDec)};
  kestrel::registerGroup(core, add, Core::C68010, true);
  // This row has no size or mode field: the opcode bits fix both, and `x` and `y` alone vary. It
  // names no loop family.
  const kestrel::RegGroup abcd{"1100 xxx1 0000 1yyy", {{Size::Byte, 0}}, 1, modeSet(Mode::PreDec),
                               Instr::ABCD, &abcd_exec, &abcd_dasm};
  // Registered without disassembly, so the printers of these opcodes keep the default set above.
  kestrel::registerGroup(core, abcd, Core::C68010, false);

  int registered = 0, looped = 0;
  for (int op = 0; op < Kestrel::tableSize; ++op) {
    registered += core.info[op].instr == Instr::ADD;
    looped += core.loop[op] != nullptr;
  }
  // Eight registers times three sizes times 53 operands: six modes with eight registers each, and
  // five modes without a register.
  EXPECT_EQ(registered, 1272);
  // Eight registers times three sizes times 24 operands, from three loop modes with eight
  // registers each.
  EXPECT_EQ(looped, 576);
  EXPECT_EQ(core.getInfo(0xD03C), (InstrInfo{Instr::ADD, Mode::Immediate, Size::Byte}));
  EXPECT_EQ(core.getInfo(0xDEBC), (InstrInfo{Instr::ADD, Mode::Immediate, Size::Long}));
  EXPECT_EQ(core.getInfo(0xD048), illegal_info);  // no An in the row
  EXPECT_EQ(core.getInfo(0xD03D), illegal_info);  // 111 101 is no mode
  EXPECT_EQ(core.getInfo(0xD0C0), illegal_info);  // size field 11 not listed
  EXPECT_TRUE(core.exec[0xD010] == (&Kestrel::execIllegal<Core::C68010, Instr::ADD, Mode::AddrInd, Size::Byte>));
  EXPECT_TRUE(core.dasm[0xD010] == (&Kestrel::dasmIllegal<Instr::ADD, Mode::AddrInd, Size::Byte>));
  EXPECT_TRUE(core.loop[0xD010] != nullptr);
  // Displacement mode is registered for execution but is not in the loop set.
  EXPECT_TRUE(core.loop[0xD028] == nullptr);

  EXPECT_EQ(core.getInfo(0xC108), (InstrInfo{Instr::ABCD, Mode::PreDec, Size::Byte}));
  // The last opcode of the pattern, with both register fields at 7.
  EXPECT_EQ(core.getInfo(0xCF0F), (InstrInfo{Instr::ABCD, Mode::PreDec, Size::Byte}));
  EXPECT_TRUE(core.dasm[0xC108] == dasm_illegal);  // registered without disassembly
  // Bit 3 is a fixed 1 in the pattern, so the opcode with that bit clear stays illegal.
  EXPECT_EQ(core.getInfo(0xC100), illegal_info);
}

TEST_F(KestrelTables, The68010AddsExactlyItsOwnOpcodes) {
  hook_core later(bus);
  later.setModel(Model::M68010, Model::M68010);
  std::map<Instr, int> extra;
  for (int op = 0; op < Kestrel::tableSize; ++op) {
    // The comparison uses the info entries, because the handlers are instances per core and would
    // differ even where the instruction is the same.
    if (core.info[op] == later.info[op]) continue;
    // A difference is allowed only where the 68000 had nothing, so the 68010 may add opcodes but
    // not redefine or drop one.
    ASSERT_EQ(core.info[op], illegal_info) << op;
    ++extra[later.info[op].instr];
  }
  // The counts add up to 193. MOVES has 126, from three sizes times 42 memory operands, and
  // MOVE_FROM_CCR has 50, one for each data-alterable operand.
  EXPECT_EQ(extra, (std::map<Instr, int>{{Instr::CMPI, 6}, {Instr::BKPT, 8}, {Instr::MOVEC, 2}, {Instr::MOVES, 126},
                                         {Instr::MOVE_FROM_CCR, 50}, {Instr::RTD, 1}}));
}

// The system-control rows at their edges: {opcode, 68000 info, 68010 info, 68020 info}.
TEST_F(KestrelTables, SystemControlRowsKeepTheirEdges) {
  struct row {
    std::uint16_t op;
    InstrInfo m68000, m68010, m68020;
  };
  const InstrInfo bkpt{Instr::BKPT, Mode::Implied, Size::Long};
  const InstrInfo chk_imm{Instr::CHK, Mode::Immediate, Size::Word};
  const InstrInfo tas_dn{Instr::TAS, Mode::Dn, Size::Byte};
  const InstrInfo stop{Instr::STOP, Mode::Implied, Size::Word};
  const InstrInfo trap{Instr::TRAP, Mode::Implied, Size::Long};
  const InstrInfo moves{Instr::MOVES, Mode::AddrInd, Size::Byte};
  const InstrInfo from_ccr{Instr::MOVE_FROM_CCR, Mode::AbsLong, Size::Word};
  const InstrInfo movec{Instr::MOVEC, Mode::Implied, Size::Long};
  const InstrInfo to_sr{Instr::MOVE_TO_SR, Mode::Immediate, Size::Word};
  const InstrInfo usp{Instr::MOVE_USP, Mode::Implied, Size::Long};
  const InstrInfo chk_long{Instr::CHK, Mode::Dn, Size::Long};
  // Valid opcodes stand beside illegal neighbours. 0x4E7B is MOVEC from the 68010 on, while 0x4E7C
  // stays illegal. 0x4AC0 is TAS on D0, while 0x4AFA and 0x4AFC, where the operand field would be
  // PC-relative or immediate, are not TAS. 0x4100, the long form of CHK, exists only in the 68020
  // column.
  const row rows[] = {
      {0x4848, illegal_info, bkpt, bkpt},         {0x41BC, chk_imm, chk_imm, chk_imm},
      {0x4188, illegal_info, illegal_info, illegal_info}, {0x4100, illegal_info, illegal_info, chk_long},
      {0x4AC0, tas_dn, tas_dn, tas_dn},           {0x4AFC, illegal_info, illegal_info, illegal_info},
      {0x4AFA, illegal_info, illegal_info, illegal_info}, {0x4E72, stop, stop, stop},
      {0x4E4F, trap, trap, trap},                 {0x0E10, illegal_info, moves, moves},
      {0x0EC0, illegal_info, illegal_info, illegal_info}, {0x42F9, illegal_info, from_ccr, from_ccr},
      {0x4E7B, illegal_info, movec, movec},       {0x4E7C, illegal_info, illegal_info, illegal_info},
      {0x46FC, to_sr, to_sr, to_sr},              {0x40FA, illegal_info, illegal_info, illegal_info},
      {0x4E6F, usp, usp, usp},
  };
  for (const row& r : rows) {
    // Going through the models inside the row loop changes the pair at nearly every step, so the
    // tables are also rebuilt in both directions, from the 68020 back to the 68000 included.
    for (const auto& [model, info] : {std::pair{Model::M68000, r.m68000}, std::pair{Model::M68010, r.m68010},
                                      std::pair{Model::M68020, r.m68020}}) {
      core.setModel(model, model);
      EXPECT_EQ(core.getInfo(r.op), info) << std::hex << r.op << " model " << static_cast<int>(model);
      EXPECT_TRUE(core.loop[r.op] == nullptr);
    }
  }
  // The first and last TRAP opcodes share one handler instance, so the vector is not part of what
  // the instance is chosen by.
  EXPECT_TRUE(core.exec[0x4E40] == core.exec[0x4E4F]);
}

// What a build leaves in the tables, counted the way the builders' totals are stated.
struct census {
  // The first four counts split the table between them and must add up to 65,536; `loop` is
  // counted separately and overlaps them. The instance counts are of distinct handlers, the three
  // defaults included.
  int registered = 0, illegal = 0, line_a = 0, line_f = 0, loop = 0;
  std::size_t exec_instances = 0, dasm_instances = 0;
  // Lets a single EXPECT_EQ compare all the totals at once.
  bool operator==(const census&) const = default;
};

// Pointers to member functions have no ordering, so they cannot be keys of a std::set. Their
// bytes, copied into an array, can be ordered and serve as the key for counting distinct handlers.
template <class T>
std::array<unsigned char, sizeof(T)> bytes_of(const T& handler) {
  std::array<unsigned char, sizeof(T)> out;
  std::memcpy(out.data(), &handler, sizeof(T));
  return out;
}

// Sorts the opcodes by the instruction in their info entry and collects the handlers in sets,
// whose final sizes are the numbers of instances. It reads the tables without changing them.
census take_census(const Kestrel& core) {
  census c;
  std::set<std::array<unsigned char, sizeof(Kestrel::ExecHandler)>> exec;
  std::set<std::array<unsigned char, sizeof(Kestrel::DasmHandler)>> dasm;
  for (int op = 0; op < Kestrel::tableSize; ++op) {
    const Instr instr = core.info[op].instr;
    if (instr == Instr::ILLEGAL) ++c.illegal;
    else if (instr == Instr::LINE_A) ++c.line_a;
    else if (instr == Instr::LINE_F) ++c.line_f;
    else ++c.registered;
    c.loop += core.loop[op] != nullptr;
    exec.insert(bytes_of(core.exec[op]));
    dasm.insert(bytes_of(core.dasm[op]));
  }
  c.exec_instances = exec.size();
  c.dasm_instances = dasm.size();
  return c;
}

struct census_case {
  Model model;
  census totals;
};

class KestrelCensus : public KestrelTables, public testing::WithParamInterface<census_case> {};

TEST_P(KestrelCensus, EachBuilderMatchesItsTotals) {
  // For the 68000 case the pair does not change, so nothing is rebuilt and the census counts the
  // constructor's own tables.
  core.setModel(GetParam().model, GetParam().model);
  EXPECT_EQ(take_census(core), GetParam().totals);
}

// Every map is complete: each execution instance has a printer of its own, so on every builder the
// disassembly instances equal the execution ones. The 68020 family builder shares the 68000 and 68010 rows and
// adds the bit fields, CAS, CAS2, CHK2, MULL, DIVL, PACK, UNPK and TRAPcc (890 opcodes, 118 instances) on every
// model, CALLM and RTM (44 opcodes, 8 instances) on models 2 and 3, and the line-F groups: the coprocessor
// interface on 2 to 5 (2,608 opcodes, 27 instances), the 68030 MMU on 5 (13 instances over CPGEN's id 0), CINV,
// CPUSH and MOVE16 on 6 to 8 (296 opcodes, 7 instances), PFLUSH and PTEST on 7 and 8 (48, 2), the FPU on 8 (259, 41).
constexpr census landed68000{45815, 11529, 4096, 4096, 11008, 1528, 1528};
// Against the 68000, 193 opcodes move from illegal to registered, the same number as in the test
// of the 68010's additions. The loop count is equal because the loop table is filled on the 68000
// as well.
constexpr census landed68010{46008, 11336, 4096, 4096, 11008, 1567, 1567};
// Neighbouring rows can be checked by their differences. From the 68LC040 to the 68040, 259
// opcodes move from line F to registered and 41 instances are added, which is the FPU. The 68030
// registers as many opcodes as the 68EC030 but has 13 more instances, because the MMU replaces
// entries that already existed.
INSTANTIATE_TEST_SUITE_P(Builders, KestrelCensus,
                         testing::Values(census_case{Model::M68000, landed68000},
                                         census_case{Model::M68010, landed68010},
                                         census_case{Model::M68EC020, {50027, 9925, 4096, 1488, 11008, 1816, 1816}},
                                         census_case{Model::M68020, {50027, 9925, 4096, 1488, 11008, 1816, 1816}},
                                         census_case{Model::M68EC030, {49983, 9969, 4096, 1488, 11008, 1808, 1808}},
                                         census_case{Model::M68030, {49983, 9969, 4096, 1488, 11008, 1821, 1821}},
                                         census_case{Model::M68EC040, {47671, 9969, 4096, 3800, 11008, 1788, 1788}},
                                         census_case{Model::M68LC040, {47719, 9969, 4096, 3752, 11008, 1790, 1790}},
                                         census_case{Model::M68040, {47978, 9969, 4096, 3493, 11008, 1831, 1831}}));

// The 68020 builder's gated and overlapping entries, {opcode, info on models 2 to 8}.
TEST_F(KestrelTables, The68020FamilyBuilderGatesByModel) {
  struct row {
    std::uint16_t op;
    // Indexed by model number minus 2, so the order of the columns must follow the order of the
    // `Model` enumerators.
    InstrInfo on[7];
  };
  const InstrInfo cpgen{Instr::CPGEN, Mode::Implied, Size::Unsized};
  // The 68030's MMU entries share the instruction CPGEN with the coprocessor ones but carry a real
  // operand mode, and that is how a row tells the two apart.
  const InstrInfo mmu_dn{Instr::CPGEN, Mode::Dn, Size::Unsized};
  const InstrInfo cpbcc{Instr::CPBCC, Mode::Implied, Size::Word};
  const InstrInfo cpscc{Instr::CPSCC, Mode::AbsShort, Size::Byte};
  const InstrInfo cptrapcc{Instr::CPTRAPCC, Mode::Implied, Size::Word};
  const InstrInfo callm{Instr::CALLM, Mode::AddrInd, Size::Long};
  const InstrInfo rtm{Instr::RTM, Mode::Implied, Size::Long};
  const InstrInfo mull{Instr::MULL, Mode::Dn, Size::Long};
  const InstrInfo pack{Instr::PACK, Mode::Dn, Size::Word};
  const InstrInfo extb{Instr::EXTB, Mode::Dn, Size::Long};
  const InstrInfo bra{Instr::BRA, Mode::Implied, Size::Long};
  const InstrInfo fbcc{Instr::FBCC, Mode::Implied, Size::Word};
  const InstrInfo cinv{Instr::CINV, Mode::AddrInd, Size::Unsized};
  const InstrInfo pflush{Instr::PFLUSH, Mode::AddrInd, Size::Unsized};
  const InstrInfo& ill = illegal_info;
  const InstrInfo& lf = line_f_info;
  // 0xF000 is the general coprocessor entry on models 2 to 4, the MMU's on 5 and line F after
  // that. 0xF03D names no valid operand, so the MMU does not take it over and model 5 keeps the
  // coprocessor entry. 0xF280 and 0xF400 belong to the coprocessor interface up to model 5 and are
  // used again by the FPU and by CINV on later models.
  const row rows[] = {
      {0xF000, {cpgen, cpgen, cpgen, mmu_dn, lf, lf, lf}},
      {0xF03D, {cpgen, cpgen, cpgen, cpgen, lf, lf, lf}},
      {0xF080, {cpbcc, cpbcc, cpbcc, cpbcc, lf, lf, lf}},
      {0xF078, {cpscc, cpscc, cpscc, cpscc, lf, lf, lf}},
      {0xF07A, {cptrapcc, cptrapcc, cptrapcc, cptrapcc, lf, lf, lf}},
      {0xF180, {lf, lf, lf, lf, lf, lf, lf}},
      {0xF280, {cpbcc, cpbcc, cpbcc, cpbcc, lf, lf, fbcc}},
      {0xF400, {cpgen, cpgen, cpgen, cpgen, cinv, cinv, cinv}},
      {0xF518, {lf, lf, lf, lf, lf, pflush, pflush}},
      {0x06D0, {callm, callm, ill, ill, ill, ill, ill}},
      {0x06C0, {rtm, rtm, ill, ill, ill, ill, ill}},
      {0x06D8, {ill, ill, ill, ill, ill, ill, ill}},
      {0x4C00, {mull, mull, mull, mull, mull, mull, mull}},
      {0x4C08, {ill, ill, ill, ill, ill, ill, ill}},
      {0x8140, {pack, pack, pack, pack, pack, pack, pack}},
      {0x49C0, {extb, extb, extb, extb, extb, extb, extb}},
      {0x60FF, {bra, bra, bra, bra, bra, bra, bra}},
      {0x50FD, {ill, ill, ill, ill, ill, ill, ill}},
  };
  for (int m = 2; m <= 8; ++m) {
    const Model model = static_cast<Model>(m);
    core.setModel(model, model);
    for (const row& r : rows) {
      EXPECT_EQ(core.getInfo(r.op), r.on[m - 2]) << std::hex << r.op << " model " << std::dec << m;
      EXPECT_TRUE(core.loop[r.op] == nullptr);
    }
    const bool cp = m <= 4;
    // Comparing the result with a bool checks both directions: the handler must be there on the
    // models that have it and absent on the others. On models 6 to 8 both comparisons must give
    // false.
    EXPECT_EQ(core.exec[0xF000] == (&Kestrel::execCpGen<Core::C68020, Instr::CPGEN, Mode::Implied, Size::Unsized>), cp);
    EXPECT_EQ(core.exec[0xF000] == (&Kestrel::execPGen<Core::C68020, Instr::CPGEN, Mode::Dn, Size::Unsized>), m == 5);
  }
}

// The coprocessor block follows the core's CPU model, the others the model being built.
TEST_F(KestrelTables, TheCoprocessorGateFollowsTheCpuModel) {
  core.setModel(Model::M68020, Model::M68020);
  // Calling the builder directly lets the model being built differ from the core's CPU model,
  // which the two gates read separately. A 68020 core with a 68040 build gets the coprocessor
  // block and the FPU entries on top of it.
  core.buildJumpTable68020(Model::M68040, false);
  EXPECT_EQ(core.getInfo(0xF080), (InstrInfo{Instr::CPBCC, Mode::Implied, Size::Word}));
  EXPECT_EQ(core.getInfo(0xF280), (InstrInfo{Instr::FBCC, Mode::Implied, Size::Word}));
  // 0xF2A0 has a condition field of 32, beyond the FPU's entries, so the coprocessor entry
  // underneath stays visible.
  EXPECT_EQ(core.getInfo(0xF2A0), (InstrInfo{Instr::CPBCC, Mode::Implied, Size::Word}));

  core.setModel(Model::M68040, Model::M68040);
  // The opposite mix: the 68040 CPU model keeps the coprocessor block out, and the 68020 build
  // brings none of the later groups, so the whole of line F stays at its default.
  core.buildJumpTable68020(Model::M68020, true);
  for (int op = 0xF000; op <= 0xFFFF; ++op) ASSERT_EQ(core.getInfo(static_cast<std::uint16_t>(op)), line_f_info) << op;

  // A disassembler model of its own: its entries, the CPU model's execution and info.
  core.setModel(Model::M68030, Model::M68020);
  EXPECT_EQ(core.getInfo(0x06D0), illegal_info);
  EXPECT_TRUE(core.exec[0x06D0] == illegal<Core::C68020>);
  // CALLM exists on the 68020 but not on the 68030, so the printer comes from the second model of
  // the pair while the handler and info come from the first.
  EXPECT_TRUE(core.dasm[0x06D0] == (&Kestrel::dasmCallm<Instr::CALLM, Mode::AddrInd, Size::Long>));
  // The immediate mode in this entry comes from the 68030's MMU rows, which shows that line F info
  // also follows the CPU model.
  EXPECT_EQ(core.getInfo(0xF03C), (InstrInfo{Instr::CPGEN, Mode::Immediate, Size::Unsized}));
}

}  // namespace
