// M37710 owner operations, the memory map and bus rules, reset, the execute loop and its cycle accounting,
// register-width modes, register access, and the unassigned-opcode report with its limiter.
#include <gtest/gtest.h>

#include "tests/cpu/m37710/m37710_rig.h"

namespace {

using access = m37710_test_access;

TEST(M37710Execute, NothingRunsWithoutRomOrWithoutBudget)
{
    m37710_rig rig;
    EXPECT_EQ(rig.cpu->execute(100), 0);  // no ROM yet
    EXPECT_TRUE(rig.log.empty());

    rig.put(0xC000, {0xEA});  // NOP
    rig.boot();
    EXPECT_EQ(rig.run(0), 0);
    EXPECT_EQ(rig.run(-5), 0);
    EXPECT_EQ(rig.cpu->get_register(1), 0xC000u);
}

TEST(M37710Execute, OneCycleRunsOneInstructionAndTheOvershootCounts)
{
    m37710_rig rig;
    rig.put(0xC000, {0xEA});  // NOP
    rig.boot();
    EXPECT_EQ(rig.run(1), 2);
    EXPECT_EQ(rig.cpu->get_register(1), 0xC001u);

    m37710_rig stream;
    for (std::uint32_t a = 0xC000; a < 0xC030; a += 3)
        stream.put(a, {0xA9, 0x34, 0x12});  // LDA A #0x1234, 3 cycles each
    stream.boot();
    EXPECT_EQ(stream.run(10), 12);
    EXPECT_EQ(stream.cpu->get_register(1), 0xC00Cu);
    EXPECT_EQ(stream.cpu->get_register(4), 0x1234u);
}

TEST(M37710Execute, IdleCoreSpendsTheWholeSliceAndRunsNothing)
{
    for (std::uint32_t flags : {1u, 2u}) {
        m37710_rig rig;
        rig.put(0xC000, {0xEA});
        rig.boot();
        access::wait_stop(*rig.cpu) = flags;
        EXPECT_EQ(rig.run(1000), 1000);
        EXPECT_EQ(rig.run(7), 7);
        EXPECT_EQ(rig.cpu->get_register(1), 0xC000u);
    }
}

TEST(M37710Execute, WitEndsTheSliceAndTheCoreIdlesUntilAnEntryStpUntilReset)
{
    m37710_rig rig;
    rig.put(0xC000, {0xEA, 0xCB, 0xEA, 0xDB, 0xEA});  // NOP; WIT; NOP; STP; NOP
    rig.vector(0xFFF4, 0xC002);                       // INT0 resumes after the WIT
    rig.boot();
    EXPECT_EQ(rig.run(1000), 1000);
    EXPECT_EQ(rig.cpu->get_register(1), 0xC002u);
    EXPECT_EQ(rig.run(50), 50);
    EXPECT_EQ(rig.cpu->get_register(1), 0xC002u);

    rig.cpu->set_register(3, 0x00);  // I clear
    access::interrupt_control(*rig.cpu, 19) = 1;
    rig.cpu->set_irq_line(19, 1);
    EXPECT_EQ(rig.run(1), 2);  // entry, then the NOP at the vector
    EXPECT_EQ(rig.run(10), 10);  // STP
    EXPECT_EQ(rig.cpu->get_register(1), 0xC004u);
    rig.cpu->set_irq_line(19, 1);
    EXPECT_EQ(rig.run(10), 10);
    rig.cpu->reset();
    EXPECT_EQ(rig.run(1), 2);
}

TEST(M37710Rom, OnlyAnImageOfExactly16KiBLoads)
{
    m37710_rig rig;
    std::vector<std::uint8_t> image(0x4000, 0x11);
    ASSERT_TRUE(rig.cpu->load_internal_rom(image.data(), image.size()));
    std::vector<std::uint8_t> other(0x4001, 0x22);
    EXPECT_FALSE(rig.cpu->load_internal_rom(other.data(), other.size()));
    EXPECT_FALSE(rig.cpu->load_internal_rom(other.data(), 0x3FFF));
    EXPECT_FALSE(rig.cpu->load_internal_rom(nullptr, 0x4000));
    EXPECT_EQ(access::read8(*rig.cpu, 0xC000), 0x11);
    EXPECT_EQ(access::read8(*rig.cpu, 0xFFFF), 0x11);
    EXPECT_GT(rig.cpu->execute(1), 0);  // still loaded
}

TEST(M37710Reset, HighBytesGoAsideStackMovesToPageOneAndPcComesFromTheVector)
{
    m37710_rig rig(false);  // byte hooks only, so the store shows byte by byte
    rig.put(0xC123, {0x8D, 0x00, 0x20});  // STA A 0x2000
    rig.vector(0xFFFE, 0xC123);
    ASSERT_TRUE(rig.cpu->load_internal_rom(rig.rom.data(), rig.rom.size()));
    rig.cpu->set_register(4, 0x1234);
    rig.cpu->set_register(2, 0xABCD);
    rig.cpu->set_register(6, 0x5678);
    rig.cpu->set_register(3, 0xC3);  // N V Z C set, M X clear
    access::dpr(*rig.cpu) = 0x1201;
    access::ipl(*rig.cpu) = 5;

    EXPECT_EQ(rig.cpu->reset(), 0xC123u);
    EXPECT_EQ(rig.cpu->get_register(2), 0x01CDu);
    EXPECT_EQ(rig.cpu->get_register(3), 0xC7u);  // I set, N V Z C kept, M X D clear
    EXPECT_TRUE(access::table_is(*rig.cpu, m37710_m0x0));
    EXPECT_EQ(rig.cpu->get_register(10), 0u);
    EXPECT_EQ(access::ipl(*rig.cpu), 0u);
    EXPECT_EQ(access::x(*rig.cpu), 0x78u);
    EXPECT_EQ(rig.cpu->get_register(4), 0x1234u);  // the high byte is only put aside

    rig.log.clear();
    EXPECT_EQ(rig.run(1), 5);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0x2000, 0x34), w8(0x2001, 0x00)}));
}

TEST(M37710Bus, SixteenBitAccessesTakeOneHookCallOnlyForExternalAddresses)
{
    m37710_rig rig;
    auto& cpu = *rig.cpu;
    access::write8(cpu, 0x27F, 0xAA);
    rig.memory[0x280] = 0xBB;
    rig.memory[0x1234] = 0x34;
    rig.memory[0x1235] = 0x12;

    // The top RAM byte, then the external byte through the byte hook, even with a word hook installed.
    EXPECT_EQ(access::read16(cpu, 0x00027F), 0xBBAA);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{r8(0x280, 0xBB)}));
    rig.log.clear();
    EXPECT_EQ(access::read16(cpu, 0x001234), 0x1234);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{r16(0x1234, 0x1234)}));
    rig.log.clear();
    access::write16(cpu, 0x00C000, 0xBEEF);  // the ROM area: two byte writes, the ROM untouched
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0xC000, 0xEF), w8(0xC001, 0xBE)}));
    EXPECT_EQ(access::read8(cpu, 0xC000), 0x00);

    m37710_rig bytes(false);
    bytes.memory[0x1234] = 0x34;
    bytes.memory[0x1235] = 0x12;
    EXPECT_EQ(access::read16(*bytes.cpu, 0x1234), 0x1234);
    EXPECT_EQ(bytes.log, (std::vector<bus_event>{r8(0x1234, 0x34), r8(0x1235, 0x12)}));

    m37710_core bare;
    EXPECT_EQ(access::read16(bare, 0x1234), 0xFFFF);
    access::write16(bare, 0x1234, 0x5555);  // dropped
    EXPECT_EQ(access::read8(bare, 0x1234), 0xFF);
}

TEST(M37710Bus, InternalRegionsExistInBankZeroOnlyAndAddressesKeep24Bits)
{
    m37710_rig rig;
    rig.rom[0] = 0x5A;
    ASSERT_TRUE(rig.cpu->load_internal_rom(rig.rom.data(), rig.rom.size()));
    auto& cpu = *rig.cpu;
    rig.memory[0x01C000] = 0x77;
    rig.memory[0x010100] = 0x66;

    access::write8(cpu, 0x00C000, 0x99);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0xC000, 0x99)}));
    EXPECT_EQ(access::read8(cpu, 0x00C000), 0x5A);
    EXPECT_EQ(access::read8(cpu, 0x01C000), 0x77);
    EXPECT_EQ(access::read8(cpu, 0x01000000 | 0xC000), 0x5A);
    EXPECT_EQ(access::read8(cpu, 0x010100), 0x66);  // not the internal RAM
    rig.log.clear();

    // 0x00-0x01 are external; 0x04 is a register of the core (port 0 direction).
    access::write8(cpu, 0x0001, 0x42);
    access::write8(cpu, 0x0004, 0x43);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0x0001, 0x42)}));
    EXPECT_EQ(access::read8(cpu, 0x0004), 0x43);
    rig.log.clear();
    // A word starting externally is one hook call, even when its high byte lies in the ROM area.
    EXPECT_EQ(access::read16(cpu, 0x00BFFF), 0x9900);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{r16(0xBFFF, 0x9900)}));
}

TEST(M37710Registers, AccessByIndexFollowsTheActiveWidths)
{
    m37710_rig rig;
    auto& cpu = *rig.cpu;
    cpu.set_register(1, 0x12345);
    cpu.set_register(2, 0x1FFFF);
    cpu.set_register(4, 0x1ABCD);
    cpu.set_register(5, 0x4321);
    cpu.set_register(6, 0x9876);
    cpu.set_register(8, 7);
    cpu.set_register(9, 7);
    cpu.set_register(10, 7);
    EXPECT_EQ(cpu.get_register(1), 0x2345u);
    EXPECT_EQ(cpu.get_register(2), 0xFFFFu);
    EXPECT_EQ(cpu.get_register(4), 0xABCDu);
    EXPECT_EQ(cpu.get_register(5), 0x4321u);
    EXPECT_EQ(cpu.get_register(6), 0x9876u);
    EXPECT_EQ(cpu.get_register(8), 0u);
    EXPECT_EQ(cpu.get_register(9), 0u);
    EXPECT_EQ(cpu.get_register(10), 0u);
    EXPECT_EQ(cpu.get_register(11), 0u);
    EXPECT_EQ(cpu.get_register(12), 0u);

    cpu.set_register(13, 1);
    EXPECT_EQ(cpu.get_register(13), 1u << 19);
    cpu.set_register(13, 0);
    EXPECT_EQ(cpu.get_register(13), 0u);

    cpu.set_register(3, 0x10);  // X narrows: M0X1
    EXPECT_TRUE(access::table_is(cpu, m37710_m0x1));
    EXPECT_EQ(cpu.get_register(6), 0x76u);
    cpu.set_register(6, 0x1255);
    EXPECT_EQ(cpu.get_register(6), 0x55u);
    cpu.set_register(3, 0x30);  // M narrows too: M1X1
    EXPECT_TRUE(access::table_is(cpu, m37710_m1x1));
    EXPECT_EQ(access::a(cpu), 0xCDu);
    cpu.set_register(5, 0x1234);
    EXPECT_EQ(cpu.get_register(5), 0x1234u);
    EXPECT_EQ(access::b(cpu), 0x34u);
    cpu.set_register(3, 0x00);  // both widen again: M0X0, high bytes back in place
    EXPECT_TRUE(access::table_is(cpu, m37710_m0x0));
    EXPECT_EQ(cpu.get_register(4), 0xABCDu);
    EXPECT_EQ(access::b(cpu), 0x1234u);
    EXPECT_EQ(cpu.get_register(6), 0x9855u);
}

TEST(M37710Registers, StatusByteRoundTripsThroughTheHolders)
{
    m37710_rig rig;
    for (std::uint32_t p : {0x00u, 0x83u, 0x4Au, 0x07u, 0xCFu}) {
        rig.cpu->set_register(3, p);
        EXPECT_EQ(rig.cpu->get_register(3), p);
    }
}

TEST(M37710Unimplemented, UnassignedPairsReportTheirPrefixAddressAndCostOnlyThePrefix)
{
    m37710_rig rig;
    rig.put(0xC000, {0x89, 0xFF,                 // unassigned 0x89 pair: no cycles
                     0x42, 0x02,                 // unassigned 0x42 pair: the prefix's 2
                     0x5C, 0x00, 0x40, 0x03});   // JML 03:4000
    rig.put(0x034000, {0x42, 0x89});
    rig.boot();
    std::int32_t used = 0;
    const std::string text = capture_stderr([&] { used = rig.run(1); });
    EXPECT_EQ(used, 2);
    EXPECT_EQ(text, "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=c000\n"
                    "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=c002\n");
    EXPECT_EQ(rig.cpu->get_register(1), 0xC004u);
    EXPECT_EQ(capture_stderr([&] { used = rig.run(5); }), "error M37710: UNIMPLEMENTED OPCODE!  K=30000 PC=4000\n");
    EXPECT_EQ(used, 6);
    EXPECT_EQ(rig.cpu->get_register(4096), 0x4000u);
}

TEST(M37710Unimplemented, MessagesStopAfterAHundredWithOneSuppressionLine)
{
    m37710_rig rig;
    rig.put(0xC000, {0x5C, 0x00, 0x00, 0x01});  // JML 01:0000
    for (std::uint32_t a = 0x010000; a < 0x010000 + 2 * 10000; a += 2)
        rig.put(a, {0x42, 0x02});
    rig.boot();
    ASSERT_EQ(rig.run(1), 4);
    std::int32_t used = 0;
    const std::string text = capture_stderr([&] { used = rig.run(20000); });
    EXPECT_EQ(used, 20000);
    std::string expected;
    for (std::uint32_t i = 0; i < 100; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "error M37710: UNIMPLEMENTED OPCODE!  K=10000 PC=%x\n", 2 * i);
        expected += line;
    }
    expected += "M37710: further unimplemented messages suppressed\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(rig.cpu->get_register(1), (2u * 10000) & 0xFFFF);
}

TEST(M37710Unimplemented, ASliceOfNothingButFreeOpcodesEndsAtOnceWithItsBudget)
{
    m37710_rig rig;
    rig.put(0xC000, {0x5C, 0x00, 0x00, 0x01});  // JML 01:0000
    for (std::uint32_t a = 0x010000; a < 0x020000; a += 2)
        rig.put(a, {0x89, 0xFF});
    rig.boot();
    ASSERT_EQ(rig.run(1), 4);
    std::int32_t used = 0;
    capture_stderr([&] { used = rig.run(1000); });
    EXPECT_EQ(used, 1000);
    EXPECT_EQ(rig.cpu->get_register(1), 2u * 1024);  // the guard cut the slice after 1024 free pairs
    capture_stderr([&] { used = rig.run(3); });
    EXPECT_EQ(used, 3);
}

}  // namespace
