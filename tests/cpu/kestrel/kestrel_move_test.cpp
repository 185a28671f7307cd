// Kestrel's data movement: what the bus sees during MOVE (flags during writes, the sampling point, the
// order of words and refills), MOVE cycles by destination, source and core, MOVEA, MOVEQ, MOVEM and MOVEP,
// and what the builders register for them.
#include <gtest/gtest.h>

#include "cpu/kestrel/registration.h"
#include "tests/cpu/kestrel/kestrel_instruction_fixture.h"

namespace kestrel_test {
namespace {

using kestrel::Instr;
using kestrel::InstrInfo;
using kestrel::Mode;

// Fixture that adds a CCR log to the shared instruction fixture. A test sets registers and memory,
// installs a `bus.during` callback that can read or change the core in the middle of an access,
// then executes words with `run` and compares the cycles, the access order and the final state.
struct KestrelMove : KestrelInstruction {
  // The CCR at every write of the instruction, in order (placing the instruction writes below `data`).
  std::vector<std::uint8_t> flags_at_writes;
  // Keeps the test's own loading of the instruction words out of the log, since those words go
  // below `data`. A destination must therefore lie at or above `data`, or its writes go
  // unrecorded.
  static bool data_write(const bus_call& call) {
    return (call.kind == kind::write8 || call.kind == kind::write16) && call.address >= data;
  }
  // Starts an empty log and replaces whatever callback `bus.during` held, so a test needing more
  // than the flags has to install its own callback afterwards and push the CCR itself.
  void record_flags() {
    flags_at_writes.clear();
    bus.during = [this](const bus_call& call) {
      if (data_write(call)) flags_at_writes.push_back(core.getCCR());
    };
  }
};

TEST_F(KestrelMove, ByteToAddressRegisterIndirectWritesWithLowWordFlagsThenSamplesInTheRefill) {
  core.reg.a(0) = data;
  core.reg.d(0) = 0x80;
  // All four flags start set, so the 0 expected at the write shows that they were cleared before
  // it and not merely left alone.
  core.reg.sr.n = core.reg.sr.z = core.reg.sr.v = core.reg.sr.c = true;
  core.ipl = 0;
  record_flags();
  // 0xFF is no interrupt level, so the later comparison with 4 also fails if the refill never
  // takes place.
  std::uint8_t ipl_at_refill = 0xFF;
  // This replaces the callback that `record_flags` has just installed; only the emptied log
  // remains from that call, which is why the CCR is pushed again here.
  bus.during = [&](const bus_call& call) {
    if (data_write(call)) {
      flags_at_writes.push_back(core.getCCR());
      core.ipl = 4;  // after the write: the refill still samples it
    }
    // The words at `start` and `start + 2` are already in the queue, so the refill reads `start +
    // 4`. By the time this read is on the bus, the level raised during the write must already be
    // in `reg.ipl`.
    if (call.kind == kind::read16 && call.address == start + 4) ipl_at_refill = core.reg.ipl;
  };
  EXPECT_EQ(run({0x1080}), 8);  // MOVE.B D0,(A0)
  // During the write the flags come from the low word of D0: 0x0080 is neither zero nor negative
  // as a word, hence 0. The byte 0x80 is negative, so N appears only in the final CCR.
  EXPECT_EQ(flags_at_writes, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(core.getCCR(), N);
  EXPECT_EQ(core.reg.ipl, 4);
  EXPECT_EQ(ipl_at_refill, 4);
  EXPECT_EQ(bus.ram[data], 0x80);
}

TEST_F(KestrelMove, LongRegisterToAddressRegisterIndirectSamplesBetweenItsWords) {
  // Two passes differ only in which word's write raises the interrupt level, which places the
  // sampling point between the two words.
  for (const bool between : {true, false}) {
    SCOPED_TRACE(between);
    core.reg.a(0) = data;
    core.reg.d(0) = 0x12345678;
    core.reg.sr.z = true;
    // Both the input level and the sampled one go back to 0, or the 3 from the first pass would
    // still stand in the second.
    core.ipl = core.reg.ipl = 0;
    flags_at_writes.clear();
    bus.during = [&](const bus_call& call) {
      if (!data_write(call)) return;
      flags_at_writes.push_back(core.getCCR());
      // A change during the high word is seen; one during the low word waits for the next instruction.
      if (call.address == (between ? data : data + 2)) core.ipl = 3;
    };
    EXPECT_EQ(run({0x2080}), 12);  // MOVE.L D0,(A0)
    // High word first, then low word, and the refill last.
    const std::vector<step> expected = {{kind::write16, data}, {kind::write16, data + 2}, {kind::read16, start + 4}};
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(flags_at_writes, (std::vector<std::uint8_t>{Z, Z}));  // the flags of before
    // Raised during the write at `data`, level 3 is sampled; raised during the write at `data +
    // 2`, it comes too late and `reg.ipl` stays 0.
    EXPECT_EQ(core.reg.ipl, between ? 3 : 0);
    EXPECT_EQ(core.getCCR(), 0);
    EXPECT_EQ(bus.long_at(data), 0x12345678u);
  }
}

TEST_F(KestrelMove, LongFromMemoryToAbsoluteLongWritesBetweenTheAddressAndTheNextWord) {
  core.reg.a(1) = data;
  // The halves of this value would mislead a word-wise flag calculation: the high word alone gives
  // Z and the low word alone gives N, while the long is neither zero nor negative.
  bus.put_long(data, 0x0000FFFF);
  // A marker that has to survive, because this path leaves `writeBuffer` alone, unlike the
  // predecrement destination tested further down.
  core.writeBuffer = 0xBEEF;
  record_flags();
  EXPECT_EQ(run({0x23D1, 0x0000, 0x3000}), 28);  // MOVE.L (A1),$3000.l
  // The high address word is already queued, so one program read brings in the low one at `start +
  // 4`. Both writes follow, and only then do two reads refill the queue. Seven accesses at four
  // cycles make the 28.
  const std::vector<step> expected = {{kind::read16, data},      {kind::read16, data + 2},  {kind::read16, start + 4},
                                      {kind::write16, 0x3000},   {kind::write16, 0x3002},   {kind::read16, start + 6},
                                      {kind::read16, start + 8}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(flags_at_writes, (std::vector<std::uint8_t>{0, 0}));  // the final flags: N and Z of the long
  EXPECT_EQ(core.writeBuffer, 0xBEEF);
  EXPECT_EQ(bus.long_at(0x3000), 0x0000FFFFu);
}

TEST_F(KestrelMove, LongRegisterToDisplacementWritesWithHighWordFlags) {
  // For each value: the CCR set beforehand, the CCR expected at both writes, and the CCR at the
  // end. Together the rows show that a high word can clear Z early but never sets it.
  struct { std::uint32_t value; std::uint8_t before, during, after; } cases[] = {
      {0x00010000, Z | V | C, V | C, 0},  // Z cleared by the high word, V and C kept until the end
      {0x00000000, 0, 0, Z},              // Z stays clear during the writes
  };
  for (const auto& c : cases) {
    core.reg.a(0) = data;
    core.reg.d(0) = c.value;
    core.setCCR(c.before);
    // Called in each pass so that the log holds just the two writes of the current case.
    record_flags();
    EXPECT_EQ(run({0x2140, 0x0010}), 16);  // MOVE.L D0,(16,A0)
    EXPECT_EQ(flags_at_writes, (std::vector<std::uint8_t>{c.during, c.during}));
    EXPECT_EQ(core.getCCR(), c.after);
  }
}

struct cycle_case {
  const char* name;
  Model model;
  std::vector<std::uint16_t> words;
  int cycles;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `cycle_case`. Failures then show the row's name instead of the raw bytes of the struct.
void PrintTo(const cycle_case& c, std::ostream* os) { *os << c.name; }

class KestrelMoveCycles : public KestrelInstruction, public testing::WithParamInterface<cycle_case> {};

TEST_P(KestrelMoveCycles, MatchTheSourcePlusDestinationRule) {
  const cycle_case& c = GetParam();
  core.setModel(c.model, c.model);
  // Whatever address register a row uses, it points into the data area, with 0x100 bytes below it
  // for predecrement to step into.
  for (int n = 0; n < 8; ++n) core.reg.a(n) = data + 0x100;
  EXPECT_EQ(run(c.words), c.cycles);
}

// The 68000 rows come to four cycles per bus access plus any address calculation.
// LongAbsLongAbsLong has five instruction words, two reads and two writes, so 9 * 4 = 36.
// LongPredecPredec has five accesses plus 2 for the source predecrement, so 22; the 68010 row adds
// 2 more.
INSTANTIATE_TEST_SUITE_P(
    Table, KestrelMoveCycles,
    testing::Values(cycle_case{"ByteDnDn68000", m68000, {0x1200}, 4},
                    cycle_case{"WordIndirectIndirect68000", m68000, {0x3290}, 12},
                    cycle_case{"LongPredecPredec68000", m68000, {0x2120}, 22},
                    cycle_case{"LongPredecPredec68010", m68010, {0x2120}, 24},
                    cycle_case{"LongDnPredec68010", m68010, {0x2100}, 14},
                    cycle_case{"LongIndexAbsLong68000", m68000, {0x23F0, 0x0000, 0x0000, 0x3000}, 34},
                    cycle_case{"LongAbsLongAbsLong68000", m68000, {0x23F9, 0x0000, 0x2000, 0x0000, 0x3000}, 36},
                    cycle_case{"LongImmediateDn68000", m68000, {0x203C, 0x1234, 0x5678}, 12},
                    cycle_case{"LongImmediateDn68020", m68020, {0x203C, 0x1234, 0x5678}, 6},
                    cycle_case{"LongDnDn68020", m68020, {0x2200}, 2},
                    cycle_case{"ByteImmediatePredec68020", m68020, {0x113C, 0x0012}, 7},
                    cycle_case{"ByteDnToPostincrement68010", m68010, {0x10C0}, 8}),
    case_name{});

// Source and destination share A0, so the order of the steps shows: the source increment must be
// done before the destination address is taken, which puts the write at `data + 2` and leaves A0
// at `data + 4`.
TEST_F(KestrelMove, PostincrementToPostincrementAndTheAddressWidth) {
  core.reg.a(0) = data;
  bus.word(data, 0xCAFE);
  run({0x30D8});  // MOVE.W (A0)+,(A0)+
  const std::vector<step> expected = {{kind::read16, data}, {kind::write16, data + 2}, {kind::read16, start + 4}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(core.reg.a(0), data + 4);
  EXPECT_EQ(bus.word_at(data + 2), 0xCAFE);

  core.reg.a(0) = data;
  run({0x20C8});  // MOVE.L A0,(A0)+ writes the old A0
  EXPECT_EQ(bus.long_at(data), data);
  EXPECT_EQ(core.reg.a(0), data + 4);

  // The bus sees only the low 24 bits of the address, 0x345678, while the register keeps all 32.
  // The write precedes the refill in this mode, so it is the first recorded call.
  core.reg.a(0) = 0x12345678;
  run({0x3080});  // MOVE.W D0,(A0)
  EXPECT_EQ(bus.calls.front().address, 0x345678u);
  EXPECT_EQ(core.reg.a(0), 0x12345678u);

  // A byte step of 2 keeps the stack pointer even; any other address register would step by 1.
  core.reg.a(7) = data;
  run({0x1EC0});  // MOVE.B D0,(A7)+ steps A7 by 2
  EXPECT_EQ(core.reg.a(7), data + 2);
}

TEST_F(KestrelMove, PredecrementRefillsFirstThenWritesTheLowWordFirst) {
  core.reg.a(0) = data;
  core.reg.d(0) = 0x11112222;
  run({0x2100});  // MOVE.L D0,-(A0)
  // The reverse of the plain indirect order: the refill comes before the writes, and the low word
  // goes to `data - 2` before the high word goes to `data - 4`.
  const std::vector<step> expected = {{kind::read16, start + 4}, {kind::write16, data - 2}, {kind::write16, data - 4}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(core.reg.a(0), data - 4);
  // The buffer ends with the low word, 0x2222, although the high word is the last one on the bus.
  EXPECT_EQ(core.writeBuffer, 0x2222);
  EXPECT_EQ(bus.long_at(data - 4), 0x11112222u);
}

TEST_F(KestrelMove, MoveaSignExtendsWithoutFlagsAndMoveqLoadsAByte) {
  core.reg.d(0) = 0x8000;
  // Z and C are set against a loaded value that is negative and not zero, so any flag update by
  // MOVEA would show.
  core.setCCR(Z | C);
  EXPECT_EQ(run({0x3040}), 4);  // MOVEA.W D0,A0
  EXPECT_EQ(core.reg.a(0), 0xFFFF8000u);
  EXPECT_EQ(core.getCCR(), Z | C);

  core.reg.a(0) = data;
  bus.word(data, 0x1234);
  // The postincrement alone would leave `data + 2` in A0; the load has to come after it.
  EXPECT_EQ(run({0x3058}), 8);  // MOVEA.W (A0)+,A0: the loaded value wins
  EXPECT_EQ(core.reg.a(0), 0x1234u);

  // X must survive MOVEQ, while Z, V and C must be cleared and N set for -1.
  core.setCCR(X | Z | V | C);
  EXPECT_EQ(run({0x70FF}), 4);  // MOVEQ #-1,D0
  EXPECT_EQ(core.reg.d(0), 0xFFFFFFFFu);
  EXPECT_EQ(core.getCCR(), X | N);

  // 0x7100 is the MOVEQ pattern with bit 8 set, and 0x1040 would be a byte move into an address
  // register.
  for (const std::uint16_t illegal : {std::uint16_t{0x7100}, std::uint16_t{0x1040}})
    EXPECT_EQ(core.getInfo(illegal).instr, Instr::ILLEGAL) << std::hex << illegal;
}

TEST_F(KestrelMove, MovemOrdersItsWordsAndReadsOneWordItDrops) {
  // MOVEM.L A0/D0,-(A0): A0 (mask bit 7 in this mode) goes first, as it was; then D0 below it.
  core.reg.a(0) = data + 0x10;
  core.reg.d(0) = 0xD0D0D0D0;
  // The predecrement mask runs backwards: bit 15 is D0 and bit 7 is A0, so 0x8080 selects both.
  run({0x48E0, 0x8080});
  const std::vector<step> expected = {{kind::read16, start + 4},   {kind::write16, data + 0x0E},
                                      {kind::write16, data + 0x0C}, {kind::write16, data + 0x0A},
                                      {kind::write16, data + 0x08}, {kind::read16, start + 6}};
  EXPECT_EQ(order(), expected);
  // The stored A0 is its value from before the instruction, `data + 0x10`, not one of the
  // decremented addresses.
  EXPECT_EQ(bus.long_at(data + 0x0C), data + 0x10);
  EXPECT_EQ(bus.long_at(data + 0x08), 0xD0D0D0D0u);
  EXPECT_EQ(core.reg.a(0), data + 0x08);

  // MOVEM.W (A0),D0: sign-extended, then the word after it is read and dropped.
  core.reg.a(0) = data;
  bus.word(data, 0x8000);
  run({0x4C90, 0x0001});
  EXPECT_EQ(core.reg.d(0), 0xFFFF8000u);
  const std::vector<step> word_reads = {{kind::read16, start + 4}, {kind::read16, data}, {kind::read16, data + 2},
                                        {kind::read16, start + 6}};
  EXPECT_EQ(order(), word_reads);

  // MOVEM.W D0-D7/A0-A7,(A1): sixteen words in register order, A1 kept, 72 cycles.
  for (int r = 0; r < 16; ++r) core.reg.r[r] = 0x100u * static_cast<std::uint32_t>(r) + 0x10000;
  // Overwrites the pattern 0x10900 that the loop put in register 9, which is A1.
  core.reg.a(1) = data;
  // Sixteen writes and two refills at four cycles each give 64 + 8 = 72.
  EXPECT_EQ(run({0x4891, 0xFFFF}), 72);
  // Only the low word is stored: register 3 holds 0x10300 and memory gets 0x0300. Entry 9 is A1,
  // whose low word is that of `data`.
  for (int r = 0; r < 16; ++r) EXPECT_EQ(bus.word_at(data + 2 * static_cast<std::uint32_t>(r)), r == 9 ? 0x2000 : 0x100 * r);
  EXPECT_EQ(core.reg.a(1), data);

  // An empty mask from memory reads only the dropped word.
  core.reg.a(0) = data;
  run({0x4C90, 0x0000});
  EXPECT_EQ(order(), (std::vector<step>{{kind::read16, start + 4}, {kind::read16, data}, {kind::read16, start + 6}}));
}

TEST_F(KestrelMove, MovepUsesEverySecondByte) {
  core.reg.a(0) = data;
  core.reg.d(0) = 0x11223344;
  // The filler makes a stray write to the skipped bytes visible.
  for (int i = 0; i < 8; ++i) bus.ram[data + static_cast<std::uint32_t>(i)] = 0xEE;
  EXPECT_EQ(run({0x01C8, 0x0000}), 24);  // MOVEP.L D0,(0,A0)
  EXPECT_EQ(std::vector<std::uint8_t>(bus.ram.begin() + data, bus.ram.begin() + data + 8),
            (std::vector<std::uint8_t>{0x11, 0xEE, 0x22, 0xEE, 0x33, 0xEE, 0x44, 0xEE}));

  // The word form replaces only the low half, so 0xAAAA has to remain in the high half of D1. With
  // displacement 1 the two bytes come from `data + 1` and `data + 3`.
  core.reg.d(1) = 0xAAAA0000;
  bus.ram[data + 1] = 0x12;
  bus.ram[data + 3] = 0x34;
  EXPECT_EQ(run({0x0308, 0x0001}), 16);  // MOVEP.W (1,A0),D1
  EXPECT_EQ(core.reg.d(1), 0xAAAA1234u);

  core.reg.a(0) = data + 2;
  // 0xFFFE is sign-extended to -2, so the first byte lands at `data`. It is looked up at index 1
  // because another access comes before it.
  run({0x0188, 0xFFFE});  // MOVEP.W D0,(-2,A0)
  EXPECT_EQ(bus.calls[1].address, data);
}

TEST_F(KestrelMove, BuildersRegisterEveryDataMovementOpcode) {
  int move = 0, movea = 0, moveq = 0, movep = 0, movem = 0, move_loops = 0;
  // The counter is an int because a 16-bit one would wrap to 0 before reaching the table's 65,536
  // entries.
  for (int op = 0; op < kestrel::Kestrel::tableSize; ++op) {
    const Instr instr = core.getInfo(static_cast<std::uint16_t>(op)).instr;
    move += instr == Instr::MOVE;
    movea += instr == Instr::MOVEA;
    moveq += instr == Instr::MOVEQ;
    movep += instr == Instr::MOVEP;
    movem += instr == Instr::MOVEM;
    move_loops += instr == Instr::MOVE && core.loop[op] != nullptr;
  }
  // 50 data-alterable destinations times 175 sources: 61 for word, 61 for long and 53 for byte,
  // which has no address register source.
  EXPECT_EQ(move, 8750);
  EXPECT_EQ(move_loops, 2688);
  // The same 61 sources, times eight address registers and two sizes.
  EXPECT_EQ(movea, 976);
  EXPECT_EQ(moveq, 2048);
  EXPECT_EQ(movep, 256);
  EXPECT_EQ(movem, 140);

  // The info entry records the source mode only, so moves from D0 to a register, to (A0) and to an
  // absolute address share one entry. Only the handlers tell the destinations apart.
  const InstrInfo byte_d0{Instr::MOVE, Mode::Dn, Size::Byte};
  EXPECT_EQ(core.getInfo(0x1000), byte_d0);
  EXPECT_EQ(core.getInfo(0x1080), byte_d0);
  EXPECT_EQ(core.getInfo(0x13C0), byte_d0);
  EXPECT_NE(core.exec[0x1000], core.exec[0x1080]);
  EXPECT_NE(core.exec[0x1080], core.exec[0x13C0]);
  // A loop instance exists for the (A0) destination but not for the data register or absolute long
  // ones.
  EXPECT_EQ(core.loop[0x1000], nullptr);
  EXPECT_NE(core.loop[0x1080], nullptr);
  EXPECT_EQ(core.loop[0x13C0], nullptr);
  // The low bits 111 101 would be no valid addressing mode, but in MOVEQ they are part of the
  // immediate byte, so the opcode is registered.
  EXPECT_EQ(core.getInfo(0x703D), (InstrInfo{Instr::MOVEQ, Mode::Immediate, Size::Long}));
  EXPECT_EQ(core.getInfo(0x1008).instr, Instr::ILLEGAL);
  EXPECT_EQ(core.getInfo(0x7100).instr, Instr::ILLEGAL);

  core.setModel(Model::M68020, Model::M68020);
  EXPECT_EQ(core.getInfo(0x2040), (InstrInfo{Instr::MOVEA, Mode::Dn, Size::Long}));
  // The destination field here is PC-relative, which cannot be written on the 68020 either.
  EXPECT_EQ(core.getInfo(0x15C0).instr, Instr::ILLEGAL);
}

// The 68010 loop instances: no program read, the queue exchanged, the 68010's cycles.
TEST_F(KestrelMove, LoopInstancesKeepTheQueueAndCountAsThe68010) {
  core.setModel(Model::M68010, Model::M68010);
  core.reg.a(0) = data;
  core.reg.a(1) = data + 0x100;
  bus.ram[data] = 0x5A;
  // Memory holds the same two words as the queue set by hand below: the MOVE at `start` and the
  // DBcc at `start + 2`.
  for (int i = 0; i < 2; ++i) bus.word(start + 2 * static_cast<std::uint32_t>(i), i ? 0x51C8 : 0x12D8);
  core.reg.pc = core.reg.pc0 = start;
  core.queue.ird = 0x12D8;  // MOVE.B (A0)+,(A1)+
  core.queue.irc = 0x51C8;  // the DBcc after it
  bus.calls.clear();
  // The handler is called directly and not through `run`, so the cycles are taken as a difference
  // of the clock.
  const std::int64_t before = core.clock;
  (core.*(core.loop[0x12D8]))(0x12D8);
  EXPECT_EQ(core.clock - before, 12);
  EXPECT_EQ(order(), (std::vector<step>{{kind::read8, data}, {kind::write8, data + 0x100}}));
  // The two queue words have changed places, so the DBcc is next and the MOVE waits behind it
  // without a fetch.
  EXPECT_EQ(core.queue.ird, 0x51C8);
  EXPECT_EQ(core.queue.irc, 0x12D8);
  EXPECT_EQ(core.reg.pc, start);
  EXPECT_EQ(core.reg.a(0), data + 1);
  EXPECT_EQ(core.reg.a(1), data + 0x101);
}

}  // namespace
}  // namespace kestrel_test
