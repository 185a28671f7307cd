// M37710 interrupts: request lines, arbitration by level and source, the 13-cycle five-byte entry and where
// requests are examined, interrupt control registers, BRK and RTI.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cpu/m37710/m37710_rig.h"

namespace {

using access = m37710_test_access;

// Vector of source s.
constexpr std::uint32_t vector_of(int source) { return 0xFFCE + 2 * static_cast<std::uint32_t>(source); }

// Control register address of each source with one.
std::uint32_t control_address(int source)
{
    // Entry i is the source whose control register sits at 0x70 + i, so the search runs the table
    // backwards: source 19 is found at index 13 and gives 0x7D, source 4 at index 0 gives 0x70.
    static const int order[16] = {4, 7, 8, 5, 6, 16, 15, 14, 13, 12, 11, 10, 9, 19, 18, 17};
    for (int i = 0; i < 16; ++i)
        if (order[i] == source)
            return 0x70 + static_cast<std::uint32_t>(i);
    // Sources 0 to 3 are not in the table and end here, so callers have to pass 4 to 19; 0 is not
    // a control register address.
    return 0;
}

// Main code of NOPs at 0xC000; each source's handler is a NOP at 0xD000 + 0x10 * source.
struct interrupt_rig : m37710_rig {
    interrupt_rig()
    {
        for (std::uint32_t a = 0xC000; a < 0xC100; ++a)
            put(a, {0xEA});
        // Vectors run from 0xFFCE for source 0 to 0xFFF4 for source 19. Handlers lie 0x10 apart,
        // so the PC after an entry tells which source was taken: 0xD110 is source 17.
        for (int source = 0; source < 20; ++source) {
            vector(vector_of(source), static_cast<std::uint16_t>(0xD000 + 0x10 * source));
            put(0xD000 + 0x10 * static_cast<std::uint32_t>(source), {0xEA});
        }
        boot();
        // Zero clears M and X as well, so A, B, X and Y are 16 bits wide here; the control
        // register store further down relies on that to write two registers at once.
        access::set_status(*cpu, 0x00);  // I clear
    }
    // Assigns the whole control byte inside the core rather than by a bus write, so setting up a
    // level does not make the core examine its requests. The level is the low three bits.
    void level(int source, std::uint8_t value) { access::interrupt_control(*cpu, source) = value; }
};

TEST(M37710Interrupts, EntryAtTheStartOfASliceIsFreeAndPushesTheFiveByteFrame)
{
    interrupt_rig rig;
    auto& cpu = *rig.cpu;
    access::s(cpu) = 0x0100;
    access::pg(cpu) = 0x020000;  // interrupted in bank 2
    access::pc(cpu) = 0x1234;
    rig.memory[0x021234] = 0xEA;
    rig.level(19, 3);
    cpu.set_irq_line(19, 1);
    // Read before the run because entry sets I, while the frame must hold the status as it was.
    const std::uint8_t status = access::status(cpu);

    EXPECT_EQ(rig.run(1), 2);  // only the handler's NOP
    EXPECT_EQ(cpu.get_register(1), 0xD000u + 0x10 * 19 + 1);
    EXPECT_EQ(cpu.get_register(8), 0u);
    EXPECT_EQ(cpu.get_register(2), 0x00FBu);
    EXPECT_EQ(access::ipl(cpu), 3u);
    EXPECT_EQ(access::status(cpu) & 0x04, 0x04);
    // Entry uses the request up in both places that record it, the pending mask and bit 3 of the
    // control register; otherwise the same request would still stand after RTI.
    EXPECT_EQ(access::pending(cpu), 0u);
    EXPECT_EQ(access::interrupt_control(cpu, 19) & 0x08, 0);
    // Pushed in the order PG, PC high, PC low, IPL, status. The 0x00 is the interrupted code's
    // IPL, not the new level 3, which is what lets RTI restore it.
    const std::uint8_t frame[5] = {0x02, 0x12, 0x34, 0x00, status};  // at 0x100 down to 0xFC
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(access::read8(cpu, 0x100 - i), frame[i]) << i;
}

TEST(M37710Interrupts, NothingIsEnteredWhileIIsSet)
{
    interrupt_rig rig;
    access::set_status(*rig.cpu, 0x04);
    rig.level(19, 7);
    rig.cpu->set_irq_line(19, 1);
    EXPECT_EQ(rig.run(4), 4);
    EXPECT_EQ(rig.cpu->get_register(1), 0xC002u);
    EXPECT_EQ(access::pending(*rig.cpu), 1u << 19);
}

TEST(M37710Interrupts, HighestLevelAboveIplWinsAndEqualLevelsGoToTheHigherSource)
{
    struct arbitration {
        const char* name;
        std::vector<std::pair<int, std::uint8_t>> requests;  // source, control register
        std::uint32_t ipl;
        int entered;  // -1: none
    };
    const std::vector<arbitration> cases = {
        {"timer A0 at level 5 beats INT2 at 4", {{16, 5}, {17, 4}}, 0, 16},
        {"INT0 before INT2 at one level", {{19, 3}, {17, 3}}, 2, 19},
        {"a level equal to IPL waits", {{17, 3}}, 3, -1},
        {"level 0 is never entered", {{12, 0}}, 0, -1},
        {"sources 0-3 have no level", {{2, 7}}, 0, -1},
        {"A/D loses ties to everything", {{4, 2}, {5, 2}}, 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case keeps requests, levels and IPL of one case out of the next.
        interrupt_rig rig;
        for (auto [source, control] : c.requests) {
            rig.level(source, control);
            rig.cpu->set_irq_line(source, 1);
        }
        access::ipl(*rig.cpu) = c.ipl;
        rig.run(1);
        // One NOP has run in either outcome: the main code's, leaving 0xC001, or the handler's, so
        // source 16 leaves 0xD101.
        const std::uint32_t expected = c.entered < 0 ? 0xC001 : 0xD001 + 0x10 * static_cast<std::uint32_t>(c.entered);
        EXPECT_EQ(rig.cpu->get_register(1), expected);
    }
}

// Both requests are at level 3 and IPL starts at 2. Entering source 19 raises IPL to 3, which
// source 17 no longer exceeds, and sets I; both bars fall when RTI pulls the old status and IPL.
TEST(M37710Interrupts, ALowerRequestWaitsUntilTheFrameIsUnwound)
{
    interrupt_rig rig;
    auto& cpu = *rig.cpu;
    rig.put(0xD000 + 0x10 * 19, {0x40});  // INT0 handler: RTI
    rig.level(19, 3);
    rig.level(17, 3);
    access::ipl(cpu) = 2;
    access::s(cpu) = 0x0200;
    cpu.set_irq_line(19, 1);
    cpu.set_irq_line(17, 1);

    // INT0 enters for free; its RTI restores IPL 2 and at once enters INT2 (8 + 13 cycles).
    EXPECT_EQ(rig.run(1), 21);
    EXPECT_EQ(cpu.get_register(1), 0xD000u + 0x10 * 17);
    EXPECT_EQ(access::ipl(cpu), 3u);
    // RTI brought S back to 0x0200 before the second entry pushed five bytes, so the stack is one
    // frame deep, not two.
    EXPECT_EQ(cpu.get_register(2), 0x01FBu);
    EXPECT_EQ(access::pending(cpu), 0u);
}

// The request is pending at level 0 until the 16-bit store puts 0x05 into 0x7D. That write
// examines the requests, so the 13 entry cycles are added to the store's 5 and no handler
// instruction fits in the slice.
TEST(M37710Interrupts, ControlRegisterWriteEntersInsideTheStoringInstruction)
{
    interrupt_rig rig;
    auto& cpu = *rig.cpu;
    rig.put(0xC000, {0x8D, 0x7D, 0x00});  // STA A 0x007D: INT0 and INT1 control
    cpu.set_register(4, 0x0605);
    access::s(cpu) = 0x0200;
    cpu.set_irq_line(19, 1);

    EXPECT_EQ(rig.run(1), 5 + 13);
    EXPECT_EQ(cpu.get_register(1), 0xD000u + 0x10 * 19);
    EXPECT_EQ(access::read8(cpu, 0x1FF), 0xC0);  // pushed PC is past the operands
    EXPECT_EQ(access::read8(cpu, 0x1FE), 0x03);
    EXPECT_EQ(access::interrupt_control(cpu, 19), 0x05);
    EXPECT_EQ(access::interrupt_control(cpu, 18), 0x06);  // the second byte still stored
}

// Bit 5 selects level sense in the three INT registers. Setting it is reported but the byte is
// kept whole, and a request is still entered at the level in its low bits: 0x25 gives IPL 5.
TEST(M37710Interrupts, LevelSenseIsReportedAndTreatedAsBefore)
{
    interrupt_rig rig;
    auto& cpu = *rig.cpu;
    const std::string text = capture_stderr([&] {
        access::write8(cpu, 0x7D, 0x25);
        access::write8(cpu, 0x7E, 0x21);
        access::write8(cpu, 0x7F, 0x20);
        access::write8(cpu, 0x70, 0x20);  // A/D: no sense bit
    });
    EXPECT_EQ(text, "error M37710: INT0 level-sense\nerror M37710: INT1 level-sense\n"
                    "error M37710: INT2 level-sense\n");
    EXPECT_EQ(access::read8(cpu, 0x7D), 0x25);
    cpu.set_irq_line(19, 1);
    rig.run(1);
    EXPECT_EQ(cpu.get_register(1), 0xD000u + 0x10 * 19 + 1);
    EXPECT_EQ(access::ipl(cpu), 5u);
}

TEST(M37710Interrupts, LevelSenseMessagesAreLimited)
{
    interrupt_rig rig;
    const std::string text = capture_stderr([&] {
        for (int i = 0; i < 150; ++i)
            access::write8(*rig.cpu, 0x7F, 0x20);
    });
    // 150 writes give 100 messages and one closing notice, hence 101 lines; the last 50 writes
    // print nothing.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101);
    EXPECT_TRUE(text.starts_with("error M37710: INT2 level-sense\n"));
    EXPECT_TRUE(text.ends_with("error M37710: INT2 level-sense\nM37710: further level-sense messages suppressed\n"));
}

TEST(M37710Interrupts, ControlRegistersMapToTheirSourcesAndResetKeepTheirUpperBits)
{
    interrupt_rig rig;
    auto& cpu = *rig.cpu;
    access::set_status(cpu, 0x04);
    for (int source = 4; source < 20; ++source)
        access::write8(cpu, control_address(source), static_cast<std::uint8_t>(0xC0 + source));
    for (int source = 4; source < 20; ++source)
        EXPECT_EQ(access::interrupt_control(cpu, source), 0xC0 + source) << source;

    for (int source = 4; source < 20; ++source)
        access::interrupt_control(cpu, source) = 0xFF;
    cpu.reset();
    // Reset clears the low six bits for INT0 to INT2, which have the extra sense bits, and the low
    // four for the others: 0xFF becomes 0xC0 or 0xF0.
    for (int source = 4; source < 20; ++source)
        EXPECT_EQ(access::interrupt_control(cpu, source), source >= 17 ? 0xC0 : 0xF0) << source;
}

TEST(M37710Interrupts, RequestLinesSetAndClearThePendingAndRequestBits)
{
    interrupt_rig rig;
    auto& cpu = *rig.cpu;
    // State 2 asserts the line just as 1 does, and the request shows up in the control register as
    // bit 3.
    cpu.set_irq_line(9, 2);
    EXPECT_EQ(access::pending(cpu), 1u << 9);
    EXPECT_EQ(access::interrupt_control(cpu, 9), 0x08);
    cpu.set_irq_line(9, 3);  // not a state
    cpu.set_irq_line(20, 1);
    cpu.set_irq_line(-1, 1);
    EXPECT_EQ(access::pending(cpu), 1u << 9);
    cpu.set_irq_line(9, 0);
    EXPECT_EQ(access::pending(cpu), 0u);
    EXPECT_EQ(access::interrupt_control(cpu, 9), 0x00);

    cpu.set_input_line(4, 1);
    cpu.set_input_line(17, 0x01);
    cpu.set_input_line(18, 0xFF);
    cpu.set_input_line(19, 0x100);  // low byte 0: not asserted
    cpu.set_input_line(5, 1);
    cpu.set_input_line(16, 1);
    EXPECT_EQ(access::pending(cpu), (1u << 4) | (1u << 17) | (1u << 18));
    cpu.set_input_line(17, 0);
    EXPECT_EQ(access::pending(cpu), (1u << 4) | (1u << 18));

    // The request bit written by software does not make a request.
    access::write8(cpu, control_address(12), 0x0F);
    // 0x0F is level 7 with the request bit, which would outrank IPL 0 if the control register were
    // the source of requests; arbitration goes by the pending mask.
    rig.run(1);
    EXPECT_EQ(access::pending(cpu) & (1u << 12), 0u);
}

TEST(M37710Interrupts, EntryEndsAWaitButNotAStop)
{
    interrupt_rig rig;
    auto& cpu = *rig.cpu;
    rig.level(19, 1);
    access::wait_stop(cpu) = 1;
    cpu.set_irq_line(19, 1);
    EXPECT_EQ(rig.run(1), 2);
    EXPECT_EQ(cpu.get_register(1), 0xD000u + 0x10 * 19 + 1);

    interrupt_rig stopped;
    stopped.level(19, 1);
    access::wait_stop(*stopped.cpu) = 2;
    access::s(*stopped.cpu) = 0x0200;
    stopped.cpu->set_irq_line(19, 1);
    // The entry has moved PC to the handler, yet the stop state persists and uses up the whole
    // budget of 100.
    EXPECT_EQ(stopped.run(100), 100);
    EXPECT_EQ(stopped.cpu->get_register(1), 0xD000u + 0x10 * 19);  // frame pushed, nothing run
    EXPECT_EQ(stopped.cpu->get_register(2), 0x01FBu);
}

TEST(M37710Interrupts, BrkReportsSkipsItsSignatureAndEntersThroughFFFA)
{
    m37710_rig rig;
    rig.put(0xC000, {0x5C, 0x00, 0x80, 0x00});  // JML 00:8000
    rig.put(0x8000, {0x00, 0x55});               // BRK with its signature byte
    rig.vector(0xFFFA, 0xE000);
    rig.put(0xE000, {0xEA});
    rig.boot();
    access::s(*rig.cpu) = 0x0200;
    access::ipl(*rig.cpu) = 2;
    ASSERT_EQ(rig.run(1), 4);
    const std::uint8_t status = access::status(*rig.cpu);
    std::int32_t used = 0;
    const std::string text = capture_stderr([&] { used = rig.run(1); });
    EXPECT_EQ(text, "error M37710: BRK at PC=008002\n");
    EXPECT_EQ(used, 15);
    EXPECT_EQ(rig.cpu->get_register(1), 0xE000u);
    EXPECT_EQ(access::ipl(*rig.cpu), 2u);  // a software entry keeps IPL
    const std::uint8_t frame[5] = {0x00, 0x80, 0x02, 0x02, status};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(access::read8(*rig.cpu, 0x200 - i), frame[i]) << i;
}

TEST(M37710Interrupts, BrkMessagesAreLimitedLikeTheOthers)
{
    m37710_rig rig;
    rig.put(0xC000, {0x00, 0x00});  // BRK
    rig.vector(0xFFFA, 0xC000);     // ... to itself
    rig.boot();
    access::s(*rig.cpu) = 0x8000;  // the frames go to external memory
    // Each BRK costs 15 cycles and vectors back to itself, so this budget runs 150 of them. With
    // no RTI, S falls by 5 each time, 750 bytes in total.
    const std::string text = capture_stderr([&] { rig.run(15 * 150); });
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101);
    EXPECT_NE(text.find("error M37710: BRK at PC=00c002\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("M37710: further BRK messages suppressed\n"));
}

}  // namespace
