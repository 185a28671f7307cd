// Kestrel's fault records and fault frames: the record builders, the handlers that replace an address error
// with their own record, the frames of each core, and the faults that halt instead: during a fault frame, at
// the trace entry, in the stopped state, and anything that leaves the board-facing 68000.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "cpu/kestrel/exec_system.h"
#include "cpu/kestrel/m68000_cpu.h"
#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

using namespace kestrel_test;
using kestrel::AddressError;
using kestrel::BusError;
using kestrel::FaultRecord;
using kestrel::Kestrel;
using kestrel::Model;
using kind = kestrel_test::access;

// Makes bus accesses throw and checks the fault records and stack frames that the core builds in
// response. A typical case selects a model with use(), sets registers, lays down code with
// place(), arms bus.fault and calls execute(). The frame is then read at A7, and the PC tells
// which vector was taken. use() resets SR and A7, so it has to come before any setup that changes
// them. The last test drives the board-facing CPU class instead, with exceptions that are not CPU
// faults.
constexpr std::uint32_t start = 0x1000;
constexpr std::uint32_t data = 0x2000;
constexpr std::uint32_t ssp = 0x8000;

struct KestrelFaults : testing::Test {
  throwing_bus bus;
  hook_core core{bus};

  // Gives vectors 2 to 15 separate handler addresses, 0x3000 + 0x10 * v, so vector 3 leads to
  // 0x3030 and vectored() can recover the number from the PC. Supervisor state with interrupt
  // level 7 is the SR value 0x2700 that the frames are expected to contain.
  void use(Model model) {
    core.setModel(model, model);
    for (std::uint32_t v = 2; v < 16; ++v) bus.put_long(v * 4, 0x3000 + 0x10 * v);
    core.reg.sr = {};
    core.reg.sr.s = true;
    core.reg.sr.ipl = 7;
    core.reg.a(7) = ssp;
  }
  // Sets up the state after a prefetch without a reset: both PCs at the opcode, IRD holding it and
  // IRC the following word. The list must not be empty; a single word leaves IRC at 0.
  void place(std::initializer_list<std::uint16_t> words) {
    bus.words(start, words);
    core.reg.pc = core.reg.pc0 = start;
    core.queue.ird = *words.begin();
    core.queue.irc = words.size() > 1 ? *(words.begin() + 1) : 0;
  }
  // The first access of this kind at this address throws an address error with an empty record.
  void address_error_once(kind k0, std::uint32_t address) {
    bus.fault = [this, k0, address](kind k, std::uint32_t a) {
      if (k != k0 || a != address) return;
      // Dropped before the throw, so the frame writes, the handler's fetch and a repeated read of
      // the same address go through.
      bus.fault = nullptr;
      throw AddressError(FaultRecord{});
    };
  }
  std::vector<std::uint16_t> words_at(std::uint32_t a, int n) {
    std::vector<std::uint16_t> out;
    for (int i = 0; i < n; ++i) out.push_back(bus.word_at(a + 2 * static_cast<std::uint32_t>(i)));
    return out;
  }
  std::uint32_t vectored() const { return (core.reg.pc - 0x3000) / 0x10; }
};

TEST_F(KestrelFaults, RecordsTakeIrdTheFunctionCodeAndTheirOptions) {
  core.queue.ird = 0x3068;
  core.reg.sr.s = true;
  core.reg.pc = 0x4000;
  core.fcl = 1;
  FaultRecord r = core.makeFrame<0>(0x1234);
  // The low five bits of IRD are replaced: 0x3068 becomes 0x3060, plus 0x10 for a read and
  // function code 5, which is 4 for supervisor and 1 from fcl. The result is 0x3075.
  EXPECT_EQ(r.code, 0x3075);
  EXPECT_EQ(r.fc, 5);
  EXPECT_EQ(r.ssw, 5);
  EXPECT_EQ(r.addr, 0x1234u);
  EXPECT_EQ(r.pc, 0x4000u);
  EXPECT_EQ(core.makeFrame<kestrel::FaultSswData>(0x1234).ssw, 0x1105);

  using namespace kestrel;
  r = core.makeFrame<FaultWrite | FaultSpaceProgram | FaultNotInstr | FaultPcMinus2 | FaultAddrPlus2 | FaultSswInstr>(
      0x1234);
  // A write leaves 0x10 clear, FaultNotInstr adds 8 and supervisor program space is 6, so 0x3060
  // becomes 0x306E. The plus and minus options move only the recorded address and PC.
  EXPECT_EQ(r.code, 0x306E);
  EXPECT_EQ(core.fcl, 2);  // the space option stays on the lines
  EXPECT_EQ(r.addr, 0x1236u);
  EXPECT_EQ(r.pc, 0x3FFEu);
  EXPECT_EQ(r.ssw, 0x2106);
  EXPECT_EQ(core.makeFrame<FaultPcPlus2>(0, 0x100).pc, 0x102u);

  r = core.makeFrame(0x10, 0x20, 0x0015, 0x1111);
  // The function code is still 5, although the SR passed in, 0x0015, has the supervisor bit clear.
  EXPECT_EQ(r.code, 0x1105);
  EXPECT_EQ(r.sr, 0x0015);
  EXPECT_EQ(r.ird, 0x1111);
  // With this source selected, the function code is taken from DFC and not from fcl and the
  // supervisor state.
  core.fcSource = 2;
  core.reg.dfc = 3;
  EXPECT_EQ(core.makeFrame<0>(0).fc, 3);
}

// Fields in order: code, address, IRD, SR, PC, function code, SSW. The values differ from one
// another, so a misplaced word shows up in the frame.
const FaultRecord sample{0x4A55, 0x1001, 0x4A50, 0x2700, 0x1000, 5, 0x1105};

TEST_F(KestrelFaults, The68000FrameIsTheRecordAlone) {
  use(Model::M68000);
  core.processException(AddressError(sample));
  // Seven words take 14 bytes, and 0x8000 - 14 is 0x7FF2.
  EXPECT_EQ(core.reg.a(7), 0x7FF2u);
  EXPECT_EQ(words_at(0x7FF2, 7), (std::vector<std::uint16_t>{0x4A55, 0x0000, 0x1001, 0x4A50, 0x2700, 0x0000, 0x1000}));
  EXPECT_EQ(core.reg.pc, bus.long_at(12));
}

TEST_F(KestrelFaults, The68010FrameIsFormat8AndSkipsItsReservedWords) {
  use(Model::M68010);
  // Fills the 58 bytes below the stack pointer with a marker. The reserved words at offsets 14, 18
  // and 22 must still hold it afterwards, which shows they are stepped over and not written.
  for (std::uint32_t a = ssp - 58; a < ssp; a += 2) bus.word(a, 0xAAAA);
  core.writeBuffer = 0x1357;
  core.processException(AddressError(sample));
  const std::uint32_t sp = ssp - 58;
  EXPECT_EQ(core.reg.a(7), sp);
  EXPECT_EQ(bus.word_at(sp), 0x2700);
  EXPECT_EQ(bus.long_at(sp + 2), 0x1000u);
  // Format 8 in the top digit, and the vector offset 3 * 4 = 0x0C below it.
  EXPECT_EQ(bus.word_at(sp + 6), 0x800C);
  EXPECT_EQ(bus.word_at(sp + 8), 0x1105);
  EXPECT_EQ(bus.long_at(sp + 10), 0x1001u);
  EXPECT_EQ(bus.word_at(sp + 16), 0x1357);
  for (std::uint32_t offset : {14u, 18u, 22u}) EXPECT_EQ(bus.word_at(sp + offset), 0xAAAA) << offset;
  EXPECT_EQ(vectored(), 3u);
}

TEST_F(KestrelFaults, AFaultDuringTheFaultFrameHaltsTheCore) {
  use(Model::M68000);
  core.reg.a(0) = data;
  place({0x4A50, 0x4E71});  // TST.W (A0)
  // This hook stays armed: the operand read raises the address error, then the first word written
  // for its frame fails too, and that second fault halts the core.
  bus.fault = [](kind k, std::uint32_t a) {
    if (k == kind::read16 && a == data) throw AddressError(FaultRecord{});
    if (k == kind::write16) throw BusError(FaultRecord{});
  };
  core.execute();
  EXPECT_TRUE(core.flags & Kestrel::flagHalted);
  EXPECT_EQ(core.reg.pc, start);
  for (int i = 0; i < 2; ++i) {
    const std::int64_t before = core.clock;
    core.execute();
    // A halted core still advances its clock by 2 on each call, without running an instruction.
    EXPECT_EQ(core.clock - before, 2);
  }
}

TEST_F(KestrelFaults, FaultsAtTheTraceEntryAndInTheStoppedStateHalt) {
  const auto writes_fail = [](kind k, std::uint32_t) {
    if (k == kind::write16) throw BusError(FaultRecord{});
  };
  use(Model::M68000);
  bus.fault = writes_fail;
  core.flags = Kestrel::flagTraceException;
  core.execute();
  EXPECT_TRUE(core.flags & Kestrel::flagHalted);

  bus.fault = nullptr;
  use(Model::M68010);
  bus.fault = writes_fail;
  // A plain assignment, so the halted flag from the first half is gone and the final check can
  // only see a new halt.
  core.flags = Kestrel::flagStopped;
  // With S clear, the stopped core enters an exception, and the writes of its frame fail.
  core.reg.sr.s = false;
  core.execute();
  EXPECT_TRUE(core.flags & Kestrel::flagHalted);
}

TEST_F(KestrelFaults, Chk68000RecordsThePcOfItsMode) {
  use(Model::M68000);
  core.reg.a(0) = data;
  place({0x41A8, 0x0010, 0x4E71});  // CHK (16,A0),D0
  address_error_once(kind::read16, data + 0x10);
  core.execute();
  EXPECT_EQ(vectored(), 3u);
  // The thrown record was empty, so these values come from the handler's own: 0x41A8 turns into
  // 0x41B5, and the PC is one word past the opcode.
  EXPECT_EQ(words_at(core.reg.a(7), 7), (std::vector<std::uint16_t>{0x41B5, 0x0000, data + 0x10, 0x41A8, 0x2700,
                                                                       0x0000, start + 2}));
}

TEST_F(KestrelFaults, Chk68010ReadsTheOperandAgainForItsFrame) {
  use(Model::M68010);
  core.reg.a(0) = data;
  // The faulting read delivers no data, so 0xBEEF can reach the frame only through the second
  // read.
  bus.word(data, 0xBEEF);
  place({0x4190, 0x4E71});  // CHK (A0),D0
  address_error_once(kind::read16, data);
  core.execute();
  const std::uint32_t sp = core.reg.a(7);
  EXPECT_EQ(bus.long_at(sp + 2), start + 2);
  EXPECT_EQ(bus.word_at(sp + 8), 0x1105);
  EXPECT_EQ(bus.long_at(sp + 10), data);
  EXPECT_EQ(bus.word_at(sp + 20), 0xBEEF);
}

TEST_F(KestrelFaults, MoveaKeepsTheLoweredRegisterAndRecordsPcPlus2) {
  use(Model::M68000);
  core.reg.a(0) = data + 2;
  core.reg.a(1) = 0x7777;
  place({0x3260, 0x4E71});  // MOVEA.W -(A0),A1
  address_error_once(kind::read16, data);
  core.execute();
  // The decrement from 0x2002 to 0x2000 survives the fault, while A1 is not loaded. The recorded
  // PC is start + 4, against start + 2 for CHK.
  EXPECT_EQ(core.reg.a(0), data);
  EXPECT_EQ(core.reg.a(1), 0x7777u);
  EXPECT_EQ(words_at(core.reg.a(7), 7),
            (std::vector<std::uint16_t>{0x3275, 0x0000, data, 0x3260, 0x2700, 0x0000, start + 4}));
}

TEST_F(KestrelFaults, AddxRestoresBothRegistersWhenTheDestinationFaults) {
  use(Model::M68000);
  core.reg.a(0) = data + 0x10;
  core.reg.a(1) = data + 0x20;
  place({0xD348, 0x4E71});  // ADDX.W -(A0),-(A1)
  // The source read at 0x200E succeeds and the destination read at 0x201E fails. Both decrements
  // have been made by then and must be undone, unlike in the MOVEA case.
  address_error_once(kind::read16, data + 0x1E);
  core.execute();
  EXPECT_EQ(core.reg.a(0), data + 0x10);
  EXPECT_EQ(core.reg.a(1), data + 0x20);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), data + 0x1E);
  EXPECT_EQ(bus.word_at(core.reg.a(7)), 0xD355);
}

TEST_F(KestrelFaults, MovesPutsTheFunctionCodeBackOnEveryExit) {
  use(Model::M68010);
  core.reg.a(0) = data;
  core.reg.d(0) = 0x12345678;
  place({0x0E50, 0x0800, 0x4E71});  // MOVES.W D0,(A0)
  address_error_once(kind::write16, data);
  core.execute();
  // A source left switched would give the accesses that follow the wrong function code.
  EXPECT_EQ(core.fcSource, 0);
  EXPECT_EQ(vectored(), 3u);
  const std::uint32_t sp = core.reg.a(7);
  EXPECT_EQ(bus.word_at(sp + 16), 0x5678);  // the write buffer
  EXPECT_EQ(bus.word_at(sp + 24), 0x0800);  // the extension word back in IRC

  use(Model::M68010);
  core.reg.a(0) = data;
  place({0x0E50, 0x0000, 0x4E71});  // MOVES.W (A0),D0
  // Covers the other exit: a read that ends in a bus error, hence vector 2 and not 3.
  bus.fault = [this](kind k, std::uint32_t a) {
    if (k != kind::read16 || a != data) return;
    bus.fault = nullptr;
    throw BusError(FaultRecord{});
  };
  core.execute();
  EXPECT_EQ(core.fcSource, 0);
  EXPECT_EQ(vectored(), 2u);
}

TEST(KestrelBoardCore, AnExceptionLeavingTheCoreHaltsItWithOneLine) {
  throwing_bus bus;
  bus.put_long(0, ssp);
  bus.put_long(4, start);
  bus.words(start, {0x4E71, 0x4E71});
  m68000_cpu cpu(bus);
  cpu.reset();
  bus.fault = [](kind, std::uint32_t) { throw std::runtime_error("bus gone"); };
  testing::internal::CaptureStderr();
  // The full budget is reported as used even though the core halted, so a caller that counts
  // cycles keeps moving. The second call adds neither progress nor another line of output.
  EXPECT_EQ(cpu.execute(100), 100);
  const std::uint32_t halted_at = cpu.pc();
  EXPECT_EQ(cpu.execute(100), 100);
  EXPECT_EQ(cpu.pc(), halted_at);
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1);

  // reset() reads its vectors through the bus, so the hook has to go first. The reset also brings
  // the halted core back to life for the second round.
  bus.fault = nullptr;
  cpu.reset();
  // An int does not derive from std::exception, so only a handler for arbitrary types can stop it.
  bus.fault = [](kind, std::uint32_t) { throw 42; };
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu.execute(100), 100);
  const std::string second = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1);
}

}  // namespace
