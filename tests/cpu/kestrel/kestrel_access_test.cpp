// Kestrel's memory, queue, effective-address and operand primitives, seen from a recording bus.
#include <gtest/gtest.h>

#include "cpu/kestrel/access.h"
#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

using namespace kestrel_test;
using kestrel::AddressSpace;
using kestrel::Core;
using kestrel::Kestrel;
using kestrel::Mode;
using kestrel::Size;

// The fixture wires one core to one recording bus, and bus must stay declared before core because
// core is constructed from it. Calls pile up in bus.calls for the whole test, so a test that
// compares the complete list clears it after its own setup traffic.
struct KestrelAccess : testing::Test {
  recording_bus bus;
  hook_core core{bus};

  void SetUp() override { bus.core = &core; }
  std::vector<std::uint32_t> addresses() const {
    std::vector<std::uint32_t> out;
    for (const bus_call& c : bus.calls) out.push_back(c.address);
    return out;
  }
};

TEST_F(KestrelAccess, LongReadsAreTwoWordCallsEachMaskedOnItsOwn) {
  // The second word's address is formed first and masked afterwards: 0x00FFFFFE + 2 = 0x01000000,
  // which 24 address bits reduce to 0.
  core.readM<Core::C68000, AddressSpace::DATA, Size::Long>(0x00FFFFFE);
  EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{0x00FFFFFE, 0x00000000}));

  core.cpuModel = kestrel::Model::M68020;
  bus.calls.clear();
  core.readM<Core::C68020, AddressSpace::DATA, Size::Long>(0x00FFFFFE);
  EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{0x00FFFFFE, 0x01000000}));
  // The address width follows cpuModel at run time, not the template argument: the same C68020
  // instantiation wraps for the EC020 and does not for the full 68020.
  core.cpuModel = kestrel::Model::M68EC020;
  bus.calls.clear();
  core.readM<Core::C68020, AddressSpace::DATA, Size::Long>(0x00FFFFFE);
  EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{0x00FFFFFE, 0x00000000}));
}

TEST_F(KestrelAccess, OddWordAccessesReachTheBusUnchanged) {
  core.clock = 55;
  // Neither primitive rounds an odd address down or rejects it. The last two fields expected of
  // each call are the clock, 55 here, and the function code, 1 for data and 2 for program space.
  core.writeM<Core::C68000, Size::Word>(0x1001, 0xBEEF);
  EXPECT_EQ(bus.calls, (std::vector<bus_call>{{access::write16, 0x1001, 0xBEEF, 55, 1}}));
  bus.calls.clear();
  const std::uint32_t value = core.readM<Core::C68000, AddressSpace::PROGRAM, Size::Word>(0x1001);
  EXPECT_EQ(bus.calls, (std::vector<bus_call>{{access::read16, 0x1001, 0xBEEF, 55, 2}}));
  EXPECT_EQ(value, bus.calls[0].value);
}

TEST_F(KestrelAccess, LongWritesHighWordFirstUnlessLowWordFirst) {
  core.writeM<Core::C68000, Size::Long>(0x2000, 0x12345678);
  // The option changes the order only, not the layout: 0x5678 still lands at the higher address,
  // 0x3002.
  core.writeM<Core::C68000, Size::Long, kestrel::LOW_WORD_FIRST>(0x3000, 0x12345678);
  EXPECT_EQ(bus.calls, (std::vector<bus_call>{{access::write16, 0x2000, 0x1234, 0, 1},
                                              {access::write16, 0x2002, 0x5678, 0, 1},
                                              {access::write16, 0x3002, 0x5678, 0, 1},
                                              {access::write16, 0x3000, 0x1234, 0, 1}}));
}

TEST_F(KestrelAccess, SampleIplSeesALineChangeDuringTheFirstWordOnly) {
  int n = 0;
  // The hook runs inside each bus call and drives level 3 during the first word and 5 during the
  // second. A sampled 3 therefore places the sample after the first access and before the second.
  bus.during = [&](const bus_call&) { core.ipl = static_cast<std::uint8_t>(++n == 1 ? 3 : 5); };
  core.readM<Core::C68000, AddressSpace::DATA, Size::Long, kestrel::SAMPLE_IPL>(0x100);
  EXPECT_EQ(core.reg.ipl, 3);

  // Both resets matter: n makes the hook start at 3 again, and clearing reg.ipl keeps the read's
  // sample from satisfying the write's check.
  n = 0;
  core.reg.ipl = 0;
  core.writeM<Core::C68000, Size::Long, kestrel::SAMPLE_IPL>(0x100, 1);
  EXPECT_EQ(core.reg.ipl, 3);

  // Without the option the lines are not sampled at all.
  core.reg.ipl = 0;
  core.readM<Core::C68000, AddressSpace::DATA, Size::Word>(0x100);
  EXPECT_EQ(core.reg.ipl, 0);
}

TEST_F(KestrelAccess, FullPrefetchReadsPcThenPcPlusTwoAndSamplesBeforeTheSecond) {
  bus.words(0x4000, {0x1111, 0x2222});
  bus.calls.clear();
  core.reg.pc = 0x4000;
  int n = 0;
  bus.during = [&](const bus_call&) { core.ipl = static_cast<std::uint8_t>(++n == 1 ? 3 : 4); };
  // The word at pc goes to ird and the word at pc + 2 to irc. pc itself does not move; pc0 is set
  // to it, marking the start of the instruction now in ird.
  core.fullPrefetch<Core::C68000>();
  EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{0x4000, 0x4002}));
  EXPECT_EQ(core.reg.ipl, 3);
  EXPECT_EQ(core.queue.ird, 0x1111);
  EXPECT_EQ(core.queue.irc, 0x2222);
  EXPECT_EQ(core.reg.pc0, 0x4000u);
  EXPECT_EQ(core.reg.pc, 0x4000u);
  EXPECT_EQ(core.readBuffer, 0x2222);
}

TEST_F(KestrelAccess, ReadExtTakesWholeWordsAndLeavesTheNewIrcInTheReadBuffer) {
  bus.words(0x4002, {0xABCD, 0x1234, 0x5678, 0x9ABC});
  core.reg.pc = 0x4002;
  core.queue.irc = 0xABCD;
  // irc holds the word at pc on entry. The byte form returns the low half of 0xABCD but still
  // consumes the full word, then refills irc from 0x4004.
  EXPECT_EQ((core.readExt<Core::C68000, Size::Byte>()), 0xCDu);
  EXPECT_EQ(core.reg.pc, 0x4004u);
  EXPECT_EQ(core.queue.irc, 0x1234);
  EXPECT_EQ(core.readBuffer, 0x1234);
  // The high word 0x1234 comes from irc and the low word 0x5678 from the bus at 0x4006. One more
  // read, at 0x4008, refills irc and is what readBuffer keeps.
  EXPECT_EQ((core.readExt<Core::C68000, Size::Long>()), 0x12345678u);
  EXPECT_EQ(core.reg.pc, 0x4008u);
  EXPECT_EQ(core.readBuffer, 0x9ABC);
}

TEST_F(KestrelAccess, EffectiveAddresses) {
  core.reg.a(0) = 0x00018000;
  // The word index is sign-extended: 0x18000 + 0xFFFF8000 + 4 = 0x10004 in 32 bits. irc is loaded
  // anew before each call because computeEA consumes it.
  core.queue.irc = 0x8004;  // (4,A0,A0.w)
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::Index, Size::Word>(0)), 0x00010004u);
  core.queue.irc = 0x8004;
  EXPECT_EQ((core.computeEA<Core::C68020, Mode::Index, Size::Word>(0)), 0x00010004u);

  core.reg.d(0) = 3;
  core.reg.a(1) = 0x100;
  // Bits 10-9 hold the scale, which the 68000 and 68010 ignore: 0x100 + 3 = 0x103, against 0x100 +
  // 3 * 8 = 0x118 on the 68020.
  core.queue.irc = 0x0600;  // (0,A1,D0.w*8)
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::Index, Size::Word>(1)), 0x103u);
  core.queue.irc = 0x0600;
  EXPECT_EQ((core.computeEA<Core::C68010, Mode::Index, Size::Word>(1)), 0x103u);
  core.queue.irc = 0x0600;
  EXPECT_EQ((core.computeEA<Core::C68020, Mode::Index, Size::Word>(1)), 0x118u);
  core.queue.irc = 0x0702;  // bit 8 on a 68000 is still brief
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::Index, Size::Word>(1)), 0x105u);

  core.reg.a(7) = 0x1000;
  core.reg.a(6) = 0x1000;
  // A byte step on A7 is 2, which keeps the stack pointer even; other address registers step by 1.
  // computeEA only returns the lowered address and leaves the register alone, whereas readOp below
  // also updates it.
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::PreDec, Size::Byte>(7)), 0x0FFEu);
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::PreDec, Size::Byte>(6)), 0x0FFFu);
  EXPECT_EQ(core.reg.a(7), 0x1000u);

  // The base is the address of the extension word, not of the opcode: 0x2002 - 2 = 0x2000.
  core.reg.pc = 0x2002;  // the extension word of an instruction at 0x2000
  core.queue.irc = 0xFFFE;
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::PcDisp, Size::Word>(0)), 0x2000u);
  EXPECT_EQ(core.reg.pc, 0x2004u);

  core.queue.irc = 0x8000;
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::AbsShort, Size::Word>(0)), 0xFFFF8000u);
  // Here readBuffer ends with the absolute address word itself, not with the word that refilled
  // irc as after readExt.
  EXPECT_EQ(core.readBuffer, 0x8000);
}

TEST_F(KestrelAccess, NoExtFetchStepsOverTheLastWordWithoutReadingIt) {
  bus.words(0x2002, {0x0012, 0x3456});
  bus.calls.clear();
  core.reg.pc = 0x2002;
  core.queue.irc = 0x0012;
  // The high word comes from irc and only the low word is read, at 0x2004. pc still advances to
  // 0x2006 without a fetch there, so irc must be refilled before it is used as the word at pc.
  EXPECT_EQ((core.computeEA<Core::C68000, Mode::AbsLong, Size::Long, kestrel::NO_EXT_FETCH>(0)), 0x00123456u);
  EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{0x2004}));
  EXPECT_EQ(core.reg.pc, 0x2006u);
  EXPECT_EQ(core.readBuffer, 0x3456);
}

TEST_F(KestrelAccess, FullFormatWithBaseAndIndexSuppressedIsTheBaseDisplacement) {
  core.cpuModel = kestrel::Model::M68020;
  bus.words(0x2004, {0x1234, 0x4E71});
  core.reg.pc = 0x2002;
  // With the base suppressed, A0's 0x5000 must not show up in the result.
  core.queue.irc = 0x01E0;  // full format, BS, IS, word base displacement, no indirection
  core.reg.a(0) = 0x5000;
  EXPECT_EQ((core.computeEA<Core::C68020, Mode::Index, Size::Word>(0)), 0x1234u);
  EXPECT_EQ(core.penaltyCycles, 2);
  // The size field in bits 5-4 gives two words for 3 and none for 1, the null displacement.
  EXPECT_EQ(Kestrel::baseDispWords(0x0030), 2);
  EXPECT_EQ(Kestrel::baseDispWords(0x0010), 0);
  EXPECT_EQ(Kestrel::outerDispWords(0x0002), 1);
  EXPECT_EQ(Kestrel::outerDispWords(0x0001), 0);
  // The two words differ only in bit 8; without it the word is in brief format and costs nothing
  // extra, whatever its low bits hold.
  EXPECT_EQ(Kestrel::indexPenaltyCycles(0x0131), 11);
  EXPECT_EQ(Kestrel::indexPenaltyCycles(0x0031), 0);
}

TEST_F(KestrelAccess, FullFormatPostIndexedReadsThePointerBeforeAddingTheIndex) {
  core.cpuModel = kestrel::Model::M68020;
  // (bd,A0),D1.l*4,od: bd word 0x10, od word 0x20
  bus.words(0x2004, {0x0010, 0x0020});
  bus.put_long(0x5010, 0x00080000);
  core.reg.pc = 0x2002;
  // The pointer is fetched from 0x5000 + 0x10 = 0x5010; then come the index, 2 * 4, and the outer
  // displacement, giving 0x80028. Indexing before the fetch would read 0x5018 instead. The
  // extension word and two displacement words take pc from 0x2002 to 0x2008.
  core.queue.irc = 0x1D26;
  core.reg.a(0) = 0x5000;
  core.reg.d(1) = 2;
  EXPECT_EQ((core.computeEA<Core::C68020, Mode::Index, Size::Word>(0)), 0x00080000u + 8 + 0x20);
  EXPECT_EQ(core.reg.pc, 0x2008u);
}

TEST_F(KestrelAccess, OperandStepsAndSpaces) {
  core.reg.a(7) = 0x1000;
  std::uint32_t ea, value;
  core.readOp<Core::C68000, Mode::PreDec, Size::Byte>(7, ea, value);
  EXPECT_EQ(ea, 0x0FFEu);
  EXPECT_EQ(core.reg.a(7), 0x0FFEu);
  core.readOp<Core::C68000, Mode::PostInc, Size::Byte>(7, ea, value);
  EXPECT_EQ(core.reg.a(7), 0x1000u);
  core.reg.a(0) = 0x1000;
  core.readOp<Core::C68000, Mode::PostInc, Size::Byte>(0, ea, value);
  EXPECT_EQ(core.reg.a(0), 0x1001u);

  bus.calls.clear();
  core.reg.pc = 0x2002;
  core.queue.irc = 0x0010;
  core.readOp<Core::C68000, Mode::PcDisp, Size::Word>(0, ea, value);
  // PC-relative operands are read from program space, code 2; the same displacement off an address
  // register goes to data space, code 1.
  EXPECT_EQ(bus.calls.back().fcl, 2);
  core.queue.irc = 0x0010;
  core.readOp<Core::C68000, Mode::Disp, Size::Word>(0, ea, value);
  EXPECT_EQ(bus.calls.back().fcl, 1);
}

TEST_F(KestrelAccess, WriteOpPostIncrementWritesHighWordFirstThenSteps) {
  core.reg.a(0) = 0x3000;
  bus.calls.clear();
  core.writeOp<Core::C68000, Mode::PostInc, Size::Long>(0, 0xCAFEF00D);
  EXPECT_EQ(addresses(), (std::vector<std::uint32_t>{0x3000, 0x3002}));
  EXPECT_EQ(core.reg.a(0), 0x3004u);
  // writeBuffer keeps the high word even though the low word is the last one written.
  EXPECT_EQ(core.writeBuffer, 0xCAFE);

  // Read-modify-write: the given address, no second step.
  std::uint32_t ea, value;
  // readOp has already stepped A0 from 0x3004 to 0x3006 and handed back the old address in ea. The
  // writeOp overload that takes ea stores there and must not step again.
  core.readOp<Core::C68000, Mode::PostInc, Size::Word>(0, ea, value);
  core.writeOp<Core::C68000, Mode::PostInc, Size::Word>(0, ea, 0x1234);
  EXPECT_EQ(core.reg.a(0), 0x3006u);
  EXPECT_EQ(bus.word_at(0x3004), 0x1234);
}

TEST_F(KestrelAccess, RegisterWritesKeepTheBitsAboveTheSize) {
  core.reg.d(0) = 0x11223344;
  core.writeD<Size::Byte>(0, 0xFFFF);
  EXPECT_EQ(core.reg.d(0), 0x112233FFu);
  core.reg.a(1) = 0x11223344;
  // Numbers 8 to 15 select address registers, so 9 is A1. The word is merged without sign
  // extension; a caller that needs a full 32-bit result has to extend the value and write a long.
  core.writeR<Size::Word>(9, 0x8000);
  EXPECT_EQ(core.reg.a(1), 0x11228000u);
}

TEST_F(KestrelAccess, PushLongLowersA7ByFourHighWordAtTheLowerAddress) {
  core.reg.a(7) = 0x1000;
  core.push<Core::C68000, Size::Long>(0x12345678);
  EXPECT_EQ(core.reg.a(7), 0x0FFCu);
  EXPECT_EQ(bus.word_at(0x0FFC), 0x1234);
  EXPECT_EQ(bus.word_at(0x0FFE), 0x5678);
  EXPECT_EQ((core.pop<Core::C68000, Size::Long>()), 0x12345678u);
  EXPECT_EQ(core.reg.a(7), 0x1000u);
}

TEST_F(KestrelAccess, WatchpointsAreConsultedOncePerAccessBeforeTheBusWithTheUnmaskedAddress) {
  core.readM<Core::C68000, AddressSpace::DATA, Size::Word>(0x1000);
  EXPECT_TRUE(core.events.empty());

  // The watched byte lies inside the long at 0x01001000, and the event reports the start of the
  // access, not the watched address. Bit 24 is set to show that the comparison comes before the
  // 24-bit mask.
  core.debugger.watchpoints.setAt(0x01001001);
  bus.calls.clear();
  // Checked in both word calls: the event exists before the first and the second adds none.
  bus.during = [&](const bus_call&) { EXPECT_EQ(core.events.size(), 1u); };
  core.readM<Core::C68000, AddressSpace::DATA, Size::Long>(0x01001000);
  EXPECT_EQ(core.events, (decltype(core.events){{"watchpoint", 0x01001000}}));
  EXPECT_EQ(bus.calls.size(), 2u);
  bus.during = nullptr;
  // This word covers 0x01001002 and 0x01001003, just past the watched byte, so the count stays at
  // one.
  core.writeM<Core::C68000, Size::Word>(0x01001002, 0);
  EXPECT_EQ(core.events.size(), 1u);
}

}  // namespace
