// M37710 instructions with an 8-bit accumulator: loads, stores, logic, binary and decimal add and subtract,
// compares, shifts, rotates, steps, and the index instructions whose operand width follows X. Hand-worked cases
// run in M1X0 and M1X1 when the index registers fit in a byte; the high byte put aside while M is 1 must come
// through every one of them unchanged.
#include <gtest/gtest.h>

#include "tests/cpu/m37710/m37710_cases.h"

namespace {

using access = m37710_test_access;
using namespace m37710_status;

// The effective addresses are chosen so that a wrong page, bank or direct-page sum lands on
// another address or gives another cycle count. In LDA (d),Y the pointer 0xFFF0 in bank 5 plus Y =
// 0x20 must give 0x060010, so the sum carries into the bank instead of wrapping at 0x050010.
TEST(M37710Accumulator8, LoadsStoresAndLogicMoveOneByteAndKeepTheHighByteAside)
{
    // The last list of a row is the expected data accesses in order; immediate rows leave it
    // empty, so operand fetches are not listed there. Cycle counts carry the addressing rules: LDA
    // d takes 3, but 4 once DPR is 0x1201 and its low byte is not zero. STA a,X takes 5 at 0x1230
    // and 6 at 0x1310, where 0x12F0 + 0x20 leaves page 0x12.
    run_cases({
        {"LDA # sets N", {0xA9, 0x80}, {.a = 0x12, .a_high = 0x3400}, {}, {.a = 0x80, .p = N}, 2, {}},
        {"LDA d reads one byte", {0xA5, 0x10}, {.a = 0x77, .dpr = 0x1200}, {{0x1210, {0x00, 0x55}}},
         {.a = 0x00, .p = Z}, 3, {r8(0x1210, 0x00)}},
        {"LDA d with DPR's low byte set", {0xA5, 0x10}, {.dpr = 0x1201}, {{0x1211, {0x05}}}, {.a = 5}, 4,
         {r8(0x1211, 0x05)}},
        {"LDA (d),Y: the pointer is one word read, the data one byte", {0xB1, 0x10},
         {.y = 0x20, .dpr = 0x1200, .dt = 5}, {{0x1210, {0xF0, 0xFF}}, {0x060010, {5}}}, {.a = 5}, 6,
         {r16(0x1210, 0xFFF0), r8(0x060010, 5)}},
        {"LDA a,X judges the page on X", {0xBD, 0xF0, 0x12}, {.x = 0x20, .dt = 2}, {{0x021310, {0x42}}},
         {.a = 0x42}, 5, {r8(0x021310, 0x42)}},
        {"LDA al,X carries into the bank", {0xBF, 0xF0, 0xFF, 0x12}, {.x = 0x20}, {{0x130010, {0x01}}},
         {.a = 0x01}, 5, {r8(0x130010, 0x01)}},
        {"STA a writes the live byte only", {0x8D, 0x34, 0x12}, {.a = 0x5A, .dt = 2, .a_high = 0x1200}, {}, {}, 4,
         {w8(0x021234, 0x5A)}},
        {"STA a,X inside a page: 5", {0x9D, 0x10, 0x12}, {.a = 1, .x = 0x20}, {}, {}, 5, {w8(0x1230, 1)}},
        {"STA a,X across a page: 6", {0x9D, 0xF0, 0x12}, {.a = 1, .x = 0x20}, {}, {}, 6, {w8(0x1310, 1)}},
        {"STA [d],Y", {0x97, 0x10}, {.a = 9, .y = 0x20, .dpr = 0x1200},
         {{0x1210, {0xF0, 0xFF, 0x12}}}, {}, 6, {r16(0x1210, 0xFFF0), r8(0x1212, 0x12), w8(0x130010, 9)}},
        {"ORA a,Y across a page on Y: 5", {0x19, 0xF0, 0x12}, {.a = 0x01, .y = 0x20}, {{0x1310, {0x80}}},
         {.a = 0x81, .p = N}, 5, {r8(0x1310, 0x80)}},
        {"ORA a,Y ignores X: 4", {0x19, 0xF0, 0x12}, {.a = 0x01, .x = 0x20}, {{0x12F0, {0x02}}}, {.a = 0x03}, 4,
         {r8(0x12F0, 0x02)}},
        {"ORA # keeps the high byte", {0x09, 0x01}, {.a = 0x12, .a_high = 0x3400}, {}, {.a = 0x13}, 2, {}},
        {"AND # to zero sets Z, keeps V and C", {0x29, 0x0F}, {.a = 0xF0, .p = V | C}, {}, {.a = 0, .p = V | Z | C},
         2, {}},
        {"EOR # sets N from bit 7", {0x49, 0xFF}, {.a = 0x0F}, {}, {.a = 0xF0, .p = N}, 2, {}},
    },
              M);
}

// C works as an inverted borrow in SBC and CMP: it is set going in for a plain subtraction and
// stays set when nothing was borrowed. 0x80 - 1 gives 0x7F with C set, and V because the sign
// flipped; 0 - 1 gives 0xFF with C clear.
TEST(M37710Accumulator8, BinaryAddSubtractAndCompareAtEightBits)
{
    // The D row tells the two subtractions apart: 0x10 - 0x09 is 7 in binary with no borrow, so
    // only C joins D. The 0xFF + 1 row starts with 0x1200 aside, so a carry leaking out of bit 7
    // would have a high byte to disturb.
    run_cases({
        {"ADC 0x7F + 1 overflows", {0x69, 0x01}, {.a = 0x7F}, {}, {.a = 0x80, .p = N | V}, 2, {}},
        {"ADC 0xFF + 1 carries", {0x69, 0x01}, {.a = 0xFF, .a_high = 0x1200}, {}, {.a = 0x00, .p = Z | C}, 2, {}},
        {"ADC adds the carry", {0x69, 0x10}, {.a = 0x01, .p = C}, {}, {.a = 0x12, .p = 0}, 2, {}},
        {"SBC 0x80 - 1 overflows, no borrow", {0xE9, 0x01}, {.a = 0x80, .p = C}, {}, {.a = 0x7F, .p = V | C}, 2, {}},
        {"SBC 0 - 1 borrows", {0xE9, 0x01}, {.a = 0x00, .p = C}, {}, {.a = 0xFF, .p = N}, 2, {}},
        {"CMP equal sets Z and C, keeps V", {0xC9, 0x42}, {.a = 0x42, .p = V}, {}, {.p = V | Z | C}, 2, {}},
        {"CMP 0 with 1 sets N, clears C", {0xC9, 0x01}, {.a = 0x00, .p = C}, {}, {.p = N}, 2, {}},
        {"CMP d reads one byte", {0xC5, 0x10}, {.a = 0x80, .dpr = 0x1200}, {{0x1210, {0x7F}}}, {.p = C}, 3,
         {r8(0x1210, 0x7F)}},
        {"CMP with D set compares in binary", {0xC9, 0x09}, {.a = 0x10, .p = D}, {}, {.p = D | C}, 2, {}},
    },
              M);
}

// The digits adjust one at a time: a digit above 9 takes 6 more and carries, one that borrowed takes 6 less.
TEST(M37710Accumulator8, DecimalAddAndSubtractAdjustDigitByDigit)
{
    // In the first row the low digits give 8 + 6 + 1 = 15, which leaves 5 and carries; the high
    // digits give 5 + 4 + 1 = 10, which leaves 0 and sets C, hence 0x05. 0x09 + 0x09 needs the
    // carry out of the low digit as well as its value: the binary sum is 0x12, whose low digit 2
    // looks valid, yet 6 must still be added to reach 0x18. For 0x00 - 0x01 both digits borrow,
    // giving 0x99 with C clear.
    run_cases({
        {"0x58 + 0x46 + 1", {0x69, 0x46}, {.a = 0x58, .p = D | C}, {}, {.a = 0x05, .p = D | C}, 2, {}},
        {"0x99 + 0x01", {0x69, 0x01}, {.a = 0x99, .p = D}, {}, {.a = 0x00, .p = D | Z | C}, 2, {}},
        {"0x09 + 0x01", {0x69, 0x01}, {.a = 0x09, .p = D}, {}, {.a = 0x10, .p = D}, 2, {}},
        {"0x09 + 0x09", {0x69, 0x09}, {.a = 0x09, .p = D}, {}, {.a = 0x18, .p = D}, 2, {}},
        {"0x00 - 0x01", {0xE9, 0x01}, {.a = 0x00, .p = D | C}, {}, {.a = 0x99, .p = D | N}, 2, {}},
        {"0x10 - 0x01", {0xE9, 0x01}, {.a = 0x10, .p = D | C}, {}, {.a = 0x09, .p = D | C}, 2, {}},
        {"0x10 - 0x09", {0xE9, 0x09}, {.a = 0x10, .p = D | C}, {}, {.a = 0x01, .p = D | C}, 2, {}},
        {"the high byte aside takes no part", {0x69, 0x01}, {.a = 0x99, .p = D, .a_high = 0x9900}, {},
         {.a = 0x00, .p = D | Z | C}, 2, {}},
    },
              M);
}

// Shifts and rotates replace C with the bit pushed out, while INC and DEC leave it alone: INC A on
// 0xFF wraps to 0 and sets Z, and the C in its result is the one it started with.
TEST(M37710Accumulator8, ShiftsRotatesAndStepsOnAOrOneMemoryByte)
{
    // Memory forms expect one read and then one write at the same address. ASL d turns 0xC1 into
    // 0x82 with bit 7 going to C, and the 0x77 beside it must be neither read nor written. ROR a
    // moves the old C into bit 7, so 0x02 becomes 0x81 and C ends clear because bit 0 was 0.
    run_cases({
        {"ASL A 0x80", {0x0A}, {.a = 0x80, .a_high = 0x1200}, {}, {.a = 0x00, .p = Z | C}, 2, {}},
        {"LSR A 0x01", {0x4A}, {.a = 0x01, .p = N}, {}, {.a = 0x00, .p = Z | C}, 2, {}},
        {"ROR A brings C into bit 7", {0x6A}, {.a = 0x00, .p = C}, {}, {.a = 0x80, .p = N}, 2, {}},
        {"ROL A brings C into bit 0", {0x2A}, {.a = 0x80, .p = C}, {}, {.a = 0x01, .p = C}, 2, {}},
        {"INC A 0xFF keeps C", {0x3A}, {.a = 0xFF, .p = C}, {}, {.a = 0x00, .p = Z | C}, 2, {}},
        {"DEC A 0x00 keeps the high byte", {0x1A}, {.a = 0x00, .a_high = 0x1200}, {}, {.a = 0xFF, .p = N}, 2, {}},
        {"ASL d: one byte read, one byte written", {0x06, 0x10}, {.dpr = 0x1200}, {{0x1210, {0xC1, 0x77}}},
         {.p = N | C}, 5, {r8(0x1210, 0xC1), w8(0x1210, 0x82)}},
        {"INC a,X across a page", {0xFE, 0xF0, 0x12}, {.x = 0x20, .dt = 1}, {{0x011310, {0xFF}}}, {.p = Z}, 8,
         {r8(0x011310, 0xFF), w8(0x011310, 0x00)}},
        {"DEC d,X", {0xD6, 0x10}, {.x = 2, .dpr = 0x1201}, {{0x1213, {0x01}}}, {.p = Z}, 6,
         {r8(0x1213, 0x01), w8(0x1213, 0x00)}},
        {"ROR a", {0x6E, 0x00, 0x20}, {.p = C}, {{0x2000, {0x02}}}, {.p = N}, 6,
         {r8(0x2000, 0x02), w8(0x2000, 0x81)}},
        {"LSR a,X", {0x5E, 0x00, 0x20}, {.x = 1}, {{0x2001, {0x03}}}, {.p = C}, 7,
         {r8(0x2001, 0x03), w8(0x2001, 0x01)}},
    },
              M);
}

// One byte stream, two decodings: the index immediates are two bytes with X = 0 and one with X = 1.
TEST(M37710Accumulator8, IndexImmediatesTakeTheIndexWidth)
{
    // The first byte is a placeholder that the loop replaces with the opcode. The other two are
    // the operand 0x1234, low byte first; an 8-bit index takes only the 0x34.
    const std::vector<std::uint8_t> stream = {0x00, 0x34, 0x12};
    struct index_opcode {
        std::uint8_t opcode;
        // y selects Y instead of X as the register under test; compare selects CPX or CPY instead
        // of a load.
        bool y, compare;
    };
    for (const index_opcode& op : {index_opcode{0xA2, false, false}, {0xA0, true, false}, {0xE0, false, true},
                                   {0xC0, true, true}}) {
        std::vector<std::uint8_t> bytes = stream;
        bytes[0] = op.opcode;
        // A compare starts one above the operand, so 0x1235 against 0x1234 and 0x35 against 0x34
        // both leave C set with N and Z clear. A load starts from 0, so the loaded value can't be
        // there already.
        const std::uint32_t start = op.compare ? 0x1235 : 0;
        start_state wide = {.x = op.y ? 0u : start, .y = op.y ? start : 0u};
        // The end pc shows the decoded length: 0xC003 after three bytes here, 0xC002 after two in
        // the narrow case.
        end_state wide_end = {.pc = 0xC003, .p = op.compare ? std::uint8_t{C} : std::uint8_t{0}};
        // The start value is cut to its low byte because the upper part of an 8-bit index register
        // is given separately, in x_high and y_high.
        start_state narrow = {.x = op.y ? 0u : start & 0xFF, .y = op.y ? start & 0xFF : 0u, .x_high = 0x1200,
                              .y_high = 0x1200};
        end_state narrow_end = {.pc = 0xC002, .p = op.compare ? std::uint8_t{C} : std::uint8_t{0}};
        // Only a load names a new register value; for a compare the expectation stays at pc and
        // flags.
        if (!op.compare) {
            (op.y ? wide_end.y : wide_end.x) = 0x1234;
            (op.y ? narrow_end.y : narrow_end.x) = 0x34;
        }
        // Both calls get the same bytes, so the X flag alone decides the length, and the extra
        // operand byte costs one cycle.
        run_cases_at({{"16-bit index", bytes, wide, {}, wide_end, 3, {}}}, M);
        run_cases_at({{"8-bit index", bytes, narrow, {}, narrow_end, 2, {}}}, M | X);
    }
}

TEST(M37710Accumulator8, IndexDataIsOneWordAccessWithSixteenBitsOneByteWithEight)
{
    // A word at an odd address is still a single access: STX a expects one w16 at 0x2001, and STY
    // d,X one at 0x1200 + 0x10 + 1 = 0x1211. N comes from bit 15 although M is 1, as INX from
    // 0x7FFF to 0x8000 shows.
    run_cases_at({
        {"LDX a", {0xAE, 0x00, 0x20}, {}, {{0x2000, {0x00, 0x80}}}, {.x = 0x8000, .p = N}, 5,
         {r16(0x2000, 0x8000)}},
        {"STY d,X", {0x94, 0x10}, {.x = 1, .y = 0x1234, .dpr = 0x1200}, {}, {}, 5, {w16(0x1211, 0x1234)}},
        {"STX a at an odd address", {0x8E, 0x01, 0x20}, {.x = 0xBEEF}, {}, {}, 5, {w16(0x2001, 0xBEEF)}},
        {"CPX # 0x1235 with 0x1234", {0xE0, 0x35, 0x12}, {.x = 0x1234}, {}, {.p = N}, 3, {}},
        {"CPY a", {0xCC, 0x00, 0x20}, {.y = 0x8000}, {{0x2000, {0x00, 0x80}}}, {.p = Z | C}, 5,
         {r16(0x2000, 0x8000)}},
        {"INX 0xFFFF", {0xE8}, {.x = 0xFFFF}, {}, {.x = 0, .p = Z}, 2, {}},
        {"INX 0x7FFF", {0xE8}, {.x = 0x7FFF}, {}, {.x = 0x8000, .p = N}, 2, {}},
        {"DEY 0", {0x88}, {.y = 0}, {}, {.y = 0xFFFF, .p = N}, 2, {}},
    },
                 M);
    // With X set, N comes from bit 7 and the byte access saves a cycle, 4 instead of 5 for LDX a.
    // The 0x55 after the operand would show up in the result if a word were read. INX from 0xFF
    // must wrap to 0 and set Z without carrying into the 0x1200 aside.
    run_cases_at({
        {"LDX a", {0xAE, 0x00, 0x20}, {.x_high = 0x1200}, {{0x2000, {0x80, 0x55}}}, {.x = 0x80, .p = N}, 4,
         {r8(0x2000, 0x80)}},
        {"STX a", {0x8E, 0x01, 0x20}, {.x = 0xEF}, {}, {}, 4, {w8(0x2001, 0xEF)}},
        {"CPX # reads one byte", {0xE0, 0x35}, {.x = 0x34}, {}, {.p = N}, 2, {}},
        {"INX 0xFF keeps the high byte aside", {0xE8}, {.x = 0xFF, .x_high = 0x1200}, {}, {.x = 0, .p = Z}, 2, {}},
        {"DEY 0", {0x88}, {.y = 0, .y_high = 0x3400}, {}, {.y = 0xFF, .p = N}, 2, {}},
    },
                 M | X);
}

}  // namespace
