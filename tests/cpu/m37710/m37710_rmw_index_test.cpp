// M37710 read-modify-write instructions on A, B and memory words, and the index-register instructions at both
// index widths.
#include <gtest/gtest.h>

#include "tests/cpu/m37710/m37710_cases.h"

namespace {

using access = m37710_test_access;
using namespace m37710_status;

// The shifts and rotates move the outgoing bit into C, while INC and DEC leave C alone. ROL of
// 0x8000 with C set gives 0x0001 and sets C again: the old carry enters bit 0 as bit 15 leaves.
TEST(M37710ReadModifyWrite, AccumulatorFormsShiftRotateAndCountSixteenBits)
{
    // The B forms are the same opcodes behind the prefix 0x42, which adds 2 cycles. They start
    // with a distinct value in A where a mix-up of the two accumulators should show.
    run_cases({
        {"ASL A 0x8000", {0x0A}, {.a = 0x8000}, {}, {.a = 0x0000, .p = Z | C}, 2, {}},
        {"ASL A 0x4000", {0x0A}, {.a = 0x4000, .p = C}, {}, {.a = 0x8000, .p = N}, 2, {}},
        {"ROL A takes the carry in", {0x2A}, {.a = 0x8000, .p = C}, {}, {.a = 0x0001, .p = C}, 2, {}},
        {"LSR A clears N", {0x4A}, {.a = 0x0001, .p = N}, {}, {.a = 0x0000, .p = Z | C}, 2, {}},
        {"ROR A puts the carry in bit 15", {0x6A}, {.a = 0x0001, .p = C}, {}, {.a = 0x8000, .p = N | C}, 2, {}},
        {"ROR A without carry", {0x6A}, {.a = 0x8002}, {}, {.a = 0x4001}, 2, {}},
        {"INC A wraps and keeps C", {0x3A}, {.a = 0xFFFF, .p = C}, {}, {.a = 0x0000, .p = Z | C}, 2, {}},
        {"DEC A wraps to 0xFFFF", {0x1A}, {.a = 0x0000}, {}, {.a = 0xFFFF, .p = N}, 2, {}},
        {"V, D and the other flags stay", {0x0A}, {.a = 0x0001, .p = V | D}, {}, {.a = 0x0002, .p = V | D}, 2, {}},
        {"ASL B changes only B", {0x42, 0x0A}, {.a = 0x1111, .b = 0x4000}, {}, {.b = 0x8000, .p = N}, 4, {}},
        {"INC B", {0x42, 0x3A}, {.a = 0x1111, .b = 0x00FF}, {}, {.b = 0x0100}, 4, {}},
        {"DEC B", {0x42, 0x1A}, {.b = 0x0001}, {}, {.b = 0x0000, .p = Z}, 4, {}},
        {"ROL B", {0x42, 0x2A}, {.b = 0x8001}, {}, {.b = 0x0002, .p = C}, 4, {}},
        {"LSR B", {0x42, 0x4A}, {.b = 0x8000}, {}, {.b = 0x4000}, 4, {}},
        {"ROR B", {0x42, 0x6A}, {.b = 0x0000, .p = C}, {}, {.b = 0x8000, .p = N}, 4, {}},
    });
}

// The log must hold one word read followed by one word write at the same address, even when that
// address is odd. An access split into bytes would change the log.
TEST(M37710ReadModifyWrite, MemoryFormsReadOnceAndWriteOnceAtOneAddress)
{
    // A nonzero low byte of DPR adds one cycle to the plain dp form but not to dp,X. For abs,X,
    // 0x1210 + 0x20 stays in its page and costs 9, while 0x12F0 + 0x20 = 0x1310 leaves it and
    // costs 10. Direct addresses wrap at 16 bits, 0xFFF0 + 0x20 + 0x0100 becoming 0x0110, but
    // absolute indexed ones carry on, 0xFFFF + 1 becoming 0x010000.
    run_cases({
        {"INC dp: one word read and one word write at an odd address", {0xE6, 0x01}, {.dpr = 0x1000},
         {{0x1001, {0xFF, 0x12}}}, {}, 7, {r16(0x1001, 0x12FF), w16(0x1001, 0x1300)}},
        {"DEC dp with DPR low byte set", {0xC6, 0x01}, {.dpr = 0x1001}, {{0x1002, {0x00, 0x00}}}, {.p = N}, 8,
         {r16(0x1002, 0x0000), w16(0x1002, 0xFFFF)}},
        {"DEC dp,X costs 8 either way", {0xD6, 0x01}, {.x = 2, .dpr = 0x1000}, {{0x1003, {0x02, 0x00}}}, {}, 8,
         {r16(0x1003, 2), w16(0x1003, 1)}},
        {"DEC abs,X", {0xDE, 0x10, 0x12}, {.x = 0x20, .dt = 2}, {{0x021230, {0x01, 0x00}}}, {.p = Z}, 9,
         {r16(0x021230, 1), w16(0x021230, 0)}},
        {"DEC abs,X across a page", {0xDE, 0xF0, 0x12}, {.x = 0x20, .dt = 2}, {{0x021310, {0x01, 0x00}}},
         {.p = Z}, 10, {r16(0x021310, 1), w16(0x021310, 0)}},
        {"ASL abs in DT", {0x0E, 0x00, 0x30}, {.dt = 1}, {{0x013000, {0x00, 0x80}}}, {.p = Z | C}, 8,
         {r16(0x013000, 0x8000), w16(0x013000, 0x0000)}},
        {"ROL dp,X wraps in bank 0", {0x36, 0x20}, {.x = 0x0100, .dpr = 0xFFF0, .p = C}, {{0x0110, {0x00, 0x40}}},
         {.p = N}, 8, {}},
        {"LSR abs,X carries into the next bank", {0x5E, 0xFF, 0xFF}, {.x = 1}, {{0x010000, {0x03, 0x00}}},
         {.p = C}, 10, {r16(0x010000, 3), w16(0x010000, 1)}},
        {"ROR dp", {0x66, 0x10}, {.dpr = 0x1200, .p = C}, {{0x1210, {0x00, 0x00}}}, {.p = N}, 7,
         {r16(0x1210, 0), w16(0x1210, 0x8000)}},
        {"INC abs", {0xEE, 0x34, 0x12}, {}, {{0x1234, {0xFF, 0x7F}}}, {.p = N}, 8,
         {r16(0x1234, 0x7FFF), w16(0x1234, 0x8000)}},
    });

    // Inside the internal RAM the word is changed as a word: 0x0101-0x0102.
    m37710_rig rig;
    rig.put(0xC000, {0xE6, 0x01});  // INC dp
    rig.boot();
    // DPR is set after boot because the reset would come after an earlier write. INC dp with
    // operand 0x01 then works on 0x0101.
    access::dpr(*rig.cpu) = 0x0100;
    // This address is inside the core, so the rig writes it through the core and not into its
    // memory array.
    rig.put(0x0101, {0xFF, 0x12});
    EXPECT_EQ(rig.run(1), 7);
    // 0x12FF + 1 = 0x1300 needs the carry to reach the second byte. The result is read through the
    // core because no hook sees internal RAM.
    EXPECT_EQ(access::read16(*rig.cpu, 0x0101), 0x1300);
}

// A wide immediate takes two bytes and memory operands move as one word. Compares work like a
// subtraction without storing it: C means no borrow, and V keeps its old value.
TEST(M37710IndexRegisters, LoadsStoresAndComparesAtSixteenBits)
{
    // For LDX abs,Y the index 0x20 takes 0x12F0 to 0x1310 and costs a sixth cycle, while X = 0
    // would not. LDY abs,X has it the other way round: X = 5 stays in the page although Y is
    // 0x2000. CPX of 0x7FFF with 0x8000 borrows, so C is clear and N is set; CPY of 0x9000 with
    // 0x1000 leaves 0x8000, which sets both N and C.
    run_cases_at(
        {
            {"LDX #imm is three bytes", {0xA2, 0x34, 0x12}, {}, {}, {.x = 0x1234}, 3, {}},
            {"LDY #0x8000 sets N", {0xA0, 0x00, 0x80}, {.p = Z | C}, {}, {.y = 0x8000, .p = N | C}, 3, {}},
            {"LDX abs,Y judges the page on Y", {0xBE, 0xF0, 0x12}, {.x = 0x0000, .y = 0x20},
             {{0x1310, {0x00, 0x00}}}, {.x = 0, .p = Z}, 6, {r16(0x1310, 0)}},
            {"LDY abs,X judges it on X", {0xBC, 0xF0, 0x12}, {.x = 0x05, .y = 0x2000}, {{0x12F5, {0x01, 0x00}}},
             {.y = 1}, 5, {r16(0x12F5, 1)}},
            {"LDX dp,Y", {0xB6, 0x10}, {.y = 0x0100, .dpr = 0x1001}, {{0x1111, {0x22, 0x11}}}, {.x = 0x1122}, 5,
             {r16(0x1111, 0x1122)}},
            {"LDY dp", {0xA4, 0x10}, {.dpr = 0x1001}, {{0x1011, {0x22, 0x11}}}, {.y = 0x1122}, 5,
             {r16(0x1011, 0x1122)}},
            {"STX abs: one word write", {0x8E, 0x00, 0x30}, {.x = 0x1234, .dt = 1, .p = N}, {}, {}, 5,
             {w16(0x013000, 0x1234)}},
            {"STY dp,X", {0x94, 0x10}, {.x = 2, .y = 0xBEEF, .dpr = 0x1000}, {}, {}, 5, {w16(0x1012, 0xBEEF)}},
            {"STX dp,Y", {0x96, 0x10}, {.x = 0xBEEF, .y = 2, .dpr = 0x1000}, {}, {}, 5, {w16(0x1012, 0xBEEF)}},
            {"CPX #0x8000 below", {0xE0, 0x00, 0x80}, {.x = 0x7FFF, .p = V}, {}, {.p = N | V}, 3, {}},
            {"CPX equal", {0xE0, 0x34, 0x12}, {.x = 0x1234}, {}, {.p = Z | C}, 3, {}},
            {"CPY abs", {0xCC, 0x00, 0x30}, {.y = 0x9000}, {{0x3000, {0x00, 0x10}}}, {.p = N | C}, 5,
             {r16(0x3000, 0x1000)}},
            {"INX wraps to 0", {0xE8}, {.x = 0xFFFF, .p = C}, {}, {.x = 0, .p = Z | C}, 2, {}},
            {"DEY wraps to 0xFFFF", {0x88}, {.y = 0}, {}, {.y = 0xFFFF, .p = N}, 2, {}},
            {"INY", {0xC8}, {.y = 0x00FF}, {}, {.y = 0x0100}, 2, {}},
            {"DEX", {0xCA}, {.x = 0x0100}, {}, {.x = 0x00FF}, 2, {}},
        },
        0x00);
}

// With the X flag set, N comes from bit 7, immediates shrink to one byte and a memory operand is a
// single byte access. These forms cost one cycle less than the wide ones, but the register counts
// stay at 2.
TEST(M37710IndexRegisters, LoadsStoresAndComparesAtEightBits)
{
    // The first case has 0xEA behind its operand and expects PC at 0xC002, so a core that still
    // took two immediate bytes would end at 0xC003. CPY of 0x00 with 1 gives 0xFF, a borrow with N
    // set; 0x80 with 0 sets N without a borrow.
    run_cases_at(
        {
            {"LDX #imm is two bytes: the next byte is an opcode", {0xA2, 0x80, 0xEA}, {}, {},
             {.x = 0x80, .pc = 0xC002, .p = N}, 2, {}},
            {"LDY #0 sets Z", {0xA0, 0x00}, {.y = 0x55}, {}, {.y = 0, .p = Z}, 2, {}},
            {"LDX abs reads one byte", {0xAE, 0x00, 0x30}, {}, {{0x3000, {0x7F, 0xFF}}}, {.x = 0x7F}, 4,
             {r8(0x3000, 0x7F)}},
            {"LDX abs,Y across a page", {0xBE, 0xF0, 0x12}, {.y = 0x20}, {{0x1310, {0x01}}}, {.x = 1}, 5,
             {r8(0x1310, 1)}},
            {"STX abs writes one byte", {0x8E, 0x00, 0x30}, {.x = 0xAB}, {}, {}, 4, {w8(0x3000, 0xAB)}},
            {"STY dp", {0x84, 0x10}, {.y = 0xCD, .dpr = 0x1001}, {}, {}, 4, {w8(0x1011, 0xCD)}},
            {"CPY #1 below", {0xC0, 0x01}, {.y = 0x00}, {}, {.p = N}, 2, {}},
            {"CPY #0 with 0x80", {0xC0, 0x00}, {.y = 0x80}, {}, {.p = N | C}, 2, {}},
            {"CPX dp", {0xE4, 0x10}, {.x = 0x10, .dpr = 0x1000}, {{0x1010, {0x10}}}, {.p = Z | C}, 3,
             {r8(0x1010, 0x10)}},
            {"INX wraps at 8 bits", {0xE8}, {.x = 0xFF}, {}, {.x = 0x00, .p = Z}, 2, {}},
            {"DEY wraps at 8 bits", {0x88}, {.y = 0x00}, {}, {.y = 0xFF, .p = N}, 2, {}},
        },
        0x10);
}

// An 8-bit INX must not carry into the stored high byte. Starting from 0x12FF, the count gives
// 0x00 with 0x12 set aside, and widening gives 0x1200; a carry would have made it 0x1300.
TEST(M37710IndexRegisters, AnEightBitCountLeavesTheHighByteAside)
{
    m37710_rig rig;
    rig.put(0xC000, {0xE8, 0xC2, 0x10});  // INX; CLP #0x10
    rig.boot();
    auto& cpu = *rig.cpu;
    // The full value is loaded before the status is set, so that narrowing X splits it into 0xFF
    // and the 0x12 kept aside.
    cpu.set_register(6, 0x12FF);
    access::set_status(cpu, 0x10);
    ASSERT_EQ(access::x(cpu), 0xFFu);
    EXPECT_EQ(rig.run(1), 2);
    EXPECT_EQ(access::x(cpu), 0x00u);
    // Z judges the 8-bit result alone, so the 0x12 set aside does not keep it clear.
    EXPECT_EQ(access::status(cpu) & Z, Z);
    EXPECT_EQ(rig.run(1), 3);
    // Clearing the X flag with CLP also has to switch the instruction table, since M and X
    // together select it.
    EXPECT_TRUE(access::table_is(cpu, m37710_m0x0));
    EXPECT_EQ(access::x(cpu), 0x1200u);
}

// Every index cell: its length and count in both widths with DPR's low byte 0 and no page crossing.
TEST(M37710IndexRegisters, EveryCellHasItsLengthAndCountInBothWidths)
{
    // The two pairs are length and cycles for X = 0 and then for X = 1. LDX #imm goes from 3 bytes
    // and 3 cycles to 2 and 2, while INX has 1 byte and 2 cycles in both.
    struct cell {
        std::uint8_t opcode;
        int bytes_wide, cycles_wide, bytes_narrow, cycles_narrow;
    };
    const cell cells[] = {
        {0xA2, 3, 3, 2, 2}, {0xA6, 2, 4, 2, 3}, {0xB6, 2, 5, 2, 4}, {0xAE, 3, 5, 3, 4}, {0xBE, 3, 5, 3, 4},
        {0xA0, 3, 3, 2, 2}, {0xA4, 2, 4, 2, 3}, {0xB4, 2, 5, 2, 4}, {0xAC, 3, 5, 3, 4}, {0xBC, 3, 5, 3, 4},
        {0x86, 2, 4, 2, 3}, {0x96, 2, 5, 2, 4}, {0x8E, 3, 5, 3, 4}, {0x84, 2, 4, 2, 3}, {0x94, 2, 5, 2, 4},
        {0x8C, 3, 5, 3, 4}, {0xE0, 3, 3, 2, 2}, {0xE4, 2, 4, 2, 3}, {0xEC, 3, 5, 3, 4}, {0xC0, 3, 3, 2, 2},
        {0xC4, 2, 4, 2, 3}, {0xCC, 3, 5, 3, 4}, {0xE8, 1, 2, 1, 2}, {0xC8, 1, 2, 1, 2}, {0xCA, 1, 2, 1, 2},
        {0x88, 1, 2, 1, 2},
    };
    m37710_rig rig;
    for (const cell& c : cells) {
        // M stays clear in both passes, so the differences come from the index width alone.
        for (std::uint8_t x_flag : {0x00, 0x10}) {
            SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode) << (x_flag ? " X=1" : " X=0"));
            // Two zero bytes fill the longest operand. Shorter forms leave some of them unread,
            // because a single instruction is run.
            rig.put(0xC000, {c.opcode, 0x00, 0x00});
            rig.boot();
            // The flag is set after boot, as the reset would otherwise decide the width.
            access::set_status(*rig.cpu, x_flag);
            EXPECT_EQ(rig.run(1), x_flag ? c.cycles_narrow : c.cycles_wide);
            // PC must have moved by exactly the length for this width, which would expose an
            // immediate decoded at the wrong size even if its cycle count were right.
            EXPECT_EQ(rig.cpu->get_register(1), 0xC000u + (x_flag ? c.bytes_narrow : c.bytes_wide));
        }
    }
}

}  // namespace
