// Program control, single-bit and bit-field, shift, system control and bounds-check families:
// results, flags, access order, model gates and cycles, each on a small program at 0x400.
#include <gtest/gtest.h>

#include "tests/cpu/m68k/m68k_test_kit.h"

namespace {

using namespace m68k_test;

// Condition code bits as they stand in the low byte of the status register; expected values are
// built by or-ing them.
constexpr std::uint32_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// Register number 17 is the status register; the mask drops the system byte and leaves the five
// condition codes. Elsewhere 0 to 7 are the data registers, 8 to 15 the address registers and 16
// the program counter.
std::uint32_t ccr() { return m68k_core_get_reg(nullptr, 17) & 0x1F; }

// Data accesses at or above `from` (the program and its stack lie below).
std::vector<bus_access> accesses_from(const flat_memory& memory, std::uint32_t from) {
    // The order of the log is kept, so a caller can compare sequence as well as content. With
    // `from` at 0x2000, the instruction fetches at 0x400 and the stack below 0x1000 fall away and
    // only operand accesses remain.
    std::vector<bus_access> out;
    for (const bus_access& a : memory.log)
        if (a.address >= from) out.push_back(a);
    return out;
}

// The displacement counts from the address after the opcode, 0x402: 4 gives 0x406, 0x10 gives
// 0x412. A byte displacement of 0xFF announces a 32-bit one on the 68020, giving 0x402 + 0x100 =
// 0x502, while the 68000 takes it as -1 and lands on 0x401. A branch not taken must still step
// over its extension words.
TEST_F(m68k_core, branches_count_and_land_by_model) {
    struct branch_case {
        const char* what;
        std::uint32_t model;
        std::vector<std::uint32_t> program;
        std::uint32_t ccr;
        std::int32_t cycles;
        std::uint32_t pc;
    };
    const branch_case cases[] = {
        {"BNE.B not taken", M68000, {0x6604}, Z, 8, 0x402},
        {"BNE.B taken", M68000, {0x6604}, 0, 10, 0x406},
        {"BEQ.W not taken", M68000, {0x6700, 0x0010}, 0, 12, 0x404},
        {"BEQ.W not taken on a 68020", M68020, {0x6700, 0x0010}, 0, 6, 0x404},
        {"BEQ.W taken", M68000, {0x6700, 0x0010}, Z, 10, 0x412},
        {"BHI.B not taken on a 68010", M68010, {0x6204}, C, 6, 0x402},
        {"BRA.L on a 68000 is displacement -1", M68000, {0x60FF}, 0, 10, 0x401},
        {"BRA.L on a 68020", M68020, {0x60FF, 0x0000, 0x0100}, 0, 10, 0x502},
        {"BCC.L not taken on a 68020 skips four bytes", M68020, {0x64FF, 0x0000, 0x0100}, C, 6, 0x406},
    };
    for (const branch_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The machine is reset before each case so that registers and the access log of the
        // previous one cannot influence it.
        start(c.model, {});
        memory.words(0x400, c.program);
        // 0x27 in the high byte keeps supervisor state with interrupts masked, so only the
        // condition under test varies.
        m68k_core_set_reg(17, 0x2700 | c.ccr);
        // A budget of one cycle is used up by the first instruction, so the returned count is the
        // cost of that instruction alone. The other tests step through their programs in the same
        // way.
        EXPECT_EQ(m68k_core_execute(1), c.cycles);
        EXPECT_EQ(reg(16), c.pc);
    }
}

// Calls and returns are judged by the stack pointer, which starts at 0x1000, and by the long word
// pushed below it. The return address must lie after the extension words: 0x404 for a two-word
// call at 0x400.
TEST_F(m68k_core, subroutine_calls_push_the_address_after_their_words) {
    start(M68000, {0x6100, 0x0010});  // BSR.W to 0x412
    memory.words(0x412, {0x4E75});    // RTS
    EXPECT_EQ(m68k_core_execute(1), 18);
    EXPECT_EQ(reg(16), 0x412u);
    EXPECT_EQ(reg(15), 0xFFCu);
    EXPECT_EQ(memory.peek32(0xFFC), 0x404u);
    // The return continues the same machine, so it consumes the address the call has just pushed
    // and must bring A7 back to 0x1000.
    EXPECT_EQ(m68k_core_execute(1), 16);
    EXPECT_EQ(reg(16), 0x404u);
    EXPECT_EQ(reg(15), 0x1000u);

    // 0x1000 + 16 = 0x1010; a target computed after the push would be 0x100C.
    start(M68000, {0x4EAF, 0x0010});  // JSR (16,A7): the target from A7 before the push
    EXPECT_EQ(m68k_core_execute(1), 18);
    EXPECT_EQ(reg(16), 0x1010u);
    EXPECT_EQ(memory.peek32(0xFFC), 0x404u);

    // A7 first takes the value of A6, then the saved A6 is popped from there, which leaves A7 at
    // 0x2000 + 4.
    start(M68000, {0x4E5E});  // UNLK A6
    m68k_core_set_reg(14, 0x2000);
    memory.poke32(0x2000, 0x12345678);
    EXPECT_EQ(m68k_core_execute(1), 12);
    EXPECT_EQ(reg(15), 0x2004u);
    EXPECT_EQ(reg(14), 0x12345678u);

    start(M68000, {0x4E77});  // RTR: only the condition codes come back
    // The stack holds a condition code word and then the return address as a long. The high byte
    // 0xFF must be ignored and only five bits of the low byte taken, so the status register reads
    // 0x271F.
    memory.words(0x1000, {0xFF1F, 0x0000, 0x0800});
    m68k_core_execute(1);
    EXPECT_EQ(reg(17), 0x271Fu);
    EXPECT_EQ(reg(16), 0x800u);

    // Four bytes for the return address and then the 8 from the operand: 0x1000 + 4 + 8 = 0x100C.
    start(M68010, {0x4E74, 0x0008});  // RTD #8
    memory.poke32(0x1000, 0x800);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x800u);
    EXPECT_EQ(reg(15), 0x100Cu);
}

// A jump to its own address can change nothing until an interrupt, so its passes are accounted for
// without being executed. A call to itself pushes a return address each time and has to be run for
// real.
TEST_F(m68k_core, a_jump_to_itself_ends_the_slice_and_a_call_does_not) {
    auto fetches_at_start = [&] {
        int n = 0;
        // Counting the word reads at 0x400 tells how often the instruction was really fetched,
        // which the cycle total alone would not show.
        for (const bus_access& a : memory.log) n += a.kind == 'r' && a.address == 0x400 && a.width == 16;
        return n;
    };
    start(M68000, {0x4ED0});  // JMP (A0)
    m68k_core_set_reg(8, 0x400);
    // JMP (A0) costs 8. 1003 mod 8 is 3, so 1000 cycles are taken off as whole passes and the pass
    // that was executed adds its own 8, giving 1008.
    EXPECT_EQ(m68k_core_execute(1003), 1003 - 1003 % 8 + 8);
    EXPECT_EQ(fetches_at_start(), 1);

    start(M68000, {0x60FE});  // BRA.B to itself: 1000 mod 10 is 0, then the pass's own 10
    EXPECT_EQ(m68k_core_execute(1000), 1010);

    start(M68000, {0x4E90});  // JSR (A0)
    m68k_core_set_reg(8, 0x400);
    EXPECT_GE(m68k_core_execute(1000), 1000);
    // At 16 cycles a call, 63 are needed to use up 1000. They push 252 bytes, so the stack stays
    // well above the program at 0x400.
    EXPECT_EQ(fetches_at_start(), 63);
}

// Exception entry and return differ by model in the frames they write and accept. Each vector used
// is pointed at an address of its own, so the program counter shows which exception was taken, or
// that none was.
TEST_F(m68k_core, trapcc_rte_and_module_calls_by_model) {
    // The condition is false, so the instruction only steps over its long operand: 0x400 + 2 + 4 =
    // 0x406.
    start(M68020, {0x56FB, 0x1234, 0x5678});  // TRAPNE.L with Z set: no trap
    m68k_core_set_reg(17, 0x2704);
    EXPECT_EQ(m68k_core_execute(1), 8);
    EXPECT_EQ(reg(16), 0x406u);

    start(M68020, {0x56FA, 0x1234});  // TRAPNE.W with Z clear: vector 7, format 2
    // Vector 7 is fetched from 7 * 4 = 0x1C.
    memory.poke32(0x1C, 0x800);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x800u);
    // A format 2 frame has 12 bytes, so it starts at 0xFF4: status at 0xFF4, return address at
    // 0xFF6 and the format word at 0xFFA, with 2 in its top digit and the vector offset 0x1C
    // below.
    EXPECT_EQ(memory.peek16(0xFFA), 0x2000u | 7 * 4);
    EXPECT_EQ(memory.peek32(0xFF6), 0x404u);

    start(M68000, {0x56FC});  // TRAPcc on a 68000: illegal
    // Illegal instruction is vector 4, fetched from 0x10.
    memory.poke32(0x10, 0x900);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x900u);

    // 68020: a throwaway frame on the interrupt stack, then a format-0 frame on the master stack.
    start(M68020, {0x4E73});
    m68k_core_set_reg(15, 0x1000);
    // Restoring 0x3000 sets both the supervisor and the master bit, so A7 switches to the master
    // stack and the return goes on with the frame found there.
    memory.words(0x1000, {0x3000, 0x0000, 0x0000, 0x1000});  // format 1, SR with M set
    // Register 21 is the master stack pointer. It is set by its own number because A7 stands for
    // the interrupt stack at this point.
    m68k_core_set_reg(21, 0x2000);
    memory.words(0x2000, {0x0000, 0x0000, 0x0700, 0x0000});  // user SR, PC 0x700, format 0
    // Register 19 is the user stack pointer. The second frame restores a status of 0, which is
    // user state, so A7 must read 0x5000 afterwards, and the master pointer is left 8 bytes
    // higher.
    m68k_core_set_reg(19, 0x5000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x700u);
    EXPECT_EQ(reg(15), 0x5000u);
    EXPECT_EQ(reg(21), 0x2008u);

    // Nine throwaway frames in one RTE are taken as a corrupt stack.
    start(M68020, {0x4E73});
    // The status in these frames has the master bit clear, so each next frame is looked for on the
    // same stack, eight bytes further up.
    for (std::uint32_t i = 0; i < 9; ++i) memory.words(0x1000 + 8 * i, {0x2700, 0, 0, 0x1000});
    // Vector 14, format error, is fetched from 0x38.
    memory.poke32(0x38, 0xA00);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0xA00u);

    for (std::uint32_t model : {M68010, M68020}) {
        start(model, {0x4E73});  // a format-2 frame: accepted on a 68020 only
        // Status 0x2700, return address 0x700, then format 2 with vector offset 0x18 and the extra
        // address long that this format carries.
        memory.words(0x1000, {0x2700, 0x0000, 0x0700, 0x2018, 0x0000, 0x0400});
        memory.poke32(0x38, 0xA00);
        m68k_core_execute(1);
        EXPECT_EQ(reg(16), model == M68010 ? 0xA00u : 0x700u) << model;
    }

    start(M68030, {0x06D0, 0x0000});  // CALLM on a 68030: illegal
    memory.poke32(0x10, 0x900);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x900u);
    start(M68020, {0x06E8, 0x0000, 0x0010});  // CALLM #0,(16,A0): words consumed, nothing more
    EXPECT_EQ(m68k_core_execute(1), 65);
    // Opcode, argument word and displacement make three words, so execution goes on at 0x400 + 6.
    EXPECT_EQ(reg(16), 0x406u);
}

// Covers the order in which registers and words move, what is stored or kept when the address
// register is itself in the list, and the cost per register.
TEST_F(m68k_core, movem_orders_and_steps) {
    // With predecrement the mask is reversed, so bit 15 is D0. A long goes out as two words, the
    // low one first at the higher address, as the expected log shows.
    start(M68000, {0x48E0, 0x8000});  // MOVEM.L D0,-(A0)
    m68k_core_set_reg(0, 0x11112222);
    m68k_core_set_reg(8, 0x2000);
    EXPECT_EQ(m68k_core_execute(1), 8 + 8);
    const std::vector<bus_access> expected = {{'w', 16, 0x1FFE, 0x2222}, {'w', 16, 0x1FFC, 0x1111}};
    EXPECT_EQ(memory.writes(), expected);
    EXPECT_EQ(reg(8), 0x1FFCu);

    // A7 is bit 0 of the reversed mask and goes first, to 0xFFC; D0 follows at 0xFF8.
    start(M68000, {0x48E7, 0x8001});  // MOVEM.L D0/A7,-(A7): the old A7 is stored
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0xFF8u);
    EXPECT_EQ(memory.peek32(0xFFC), 0x1000u);

    // Bit 1 is D1 and bit 8 is A0. Words are sign-extended into the whole register, so 0x8000
    // becomes 0xFFFF8000. The 0x1234 loaded for A0 is then replaced by the stepped address 0x2000
    // + 4.
    start(M68000, {0x4C98, 0x0102});  // MOVEM.W (A0)+,D1/A0: the final address wins
    m68k_core_set_reg(8, 0x2000);
    memory.words(0x2000, {0x8000, 0x1234});
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 0xFFFF8000u);
    EXPECT_EQ(reg(8), 0x2004u);

    for (std::uint32_t model : {M68000, M68020}) {
        start(model, {0x4CD0, 0x0007});  // MOVEM.L (A0),D0-D2
        m68k_core_set_reg(8, 0x2000);
        // Three long registers cost 8 cycles each on the 68000 and 4 each on the 68020.
        EXPECT_EQ(m68k_core_execute(1), model == M68000 ? 12 + 24 : 12 + 12);
    }

    // If the two words were read in the wrong order, 0x0010 would be the mask and select D4, and a
    // write would appear.
    start(M68000, {0x48A8, 0x0000, 0x0010});  // MOVEM.W <none>,(16,A0): the list before the displacement
    m68k_core_set_reg(8, 0x2000);
    EXPECT_EQ(m68k_core_execute(1), 12);
    EXPECT_TRUE(memory.writes().empty());
}

// The count comes from D1 or from the opcode, and the flags depend on the last bit moved out as
// well as on the result. Counts equal to and above the operand size matter most, because there a
// plain host shift would no longer give the right value.
TEST_F(m68k_core, shifts_and_rotates_by_count) {
    struct shift_case {
        const char* what;
        std::uint32_t opcode, d0, d1, x_before, d0_after, ccr_after;
    };
    // ASL sets V if the sign changed at any step, so 1 shifted by 16 sets it although the result
    // is 0. By 16 the last bit out of 0x8001 is its lowest one, giving X and C; by 17 it is a 0,
    // which clears both. Counts are taken modulo 64, so 65 shifts once. ROXL.W turns a ring of 16
    // bits plus X, so 17 steps restore everything, and a count of 0 still copies X to C.
    const shift_case cases[] = {
        {"ASL.B #8 on 0xFF", 0xE100, 0xFF, 0, 0, 0x00, X | Z | V | C},
        {"ASL.B #1 on 0x40", 0xE300, 0x40, 0, 0, 0x80, N | V},
        {"ASL.W by 16 on 1", 0xE360, 0x0001, 16, 0, 0, X | Z | V | C},
        {"ASL.L by 40", 0xE3A0, 0x1, 40, 0, 0, Z | V},
        {"ASR.W by 20 on 0x8000", 0xE260, 0x8000, 20, 0, 0xFFFF, X | N | C},
        {"LSL.W by 17", 0xE368, 0x8001, 17, X, 0, Z},
        {"LSL.W by 16", 0xE368, 0x8001, 16, 0, 0, X | Z | C},
        {"LSR.L by 32", 0xE2A8, 0x80000000, 32, 0, 0, X | Z | C},
        {"LSR.B by 0", 0xE228, 0x81, 0, X, 0x81, X | N},
        {"a count of 65 is 1", 0xE368, 0x4001, 65, 0, 0x8002, N},
        {"ROL.W by 16", 0xE378, 0x1235, 16, 0, 0x1235, C},
        {"ROXL.W by 17", 0xE370, 0x1234, 17, X, 0x1234, X | C},
        {"ROXL.W by 0", 0xE370, 0x1234, 0, X, 0x1234, X | C},
        {"ROXR.B #1 with X on 0", 0xE210, 0x00, 0, X, 0x80, N},
    };
    for (const shift_case& c : cases) {
        SCOPED_TRACE(c.what);
        start(M68000, {c.opcode});
        m68k_core_set_reg(0, c.d0);
        m68k_core_set_reg(1, c.d1);
        // X is set beforehand to show which operations consume it, replace it or leave it alone.
        m68k_core_set_reg(17, 0x2700 | c.x_before);
        m68k_core_execute(1);
        EXPECT_EQ(reg(0), c.d0_after);
        EXPECT_EQ(ccr(), c.ccr_after);
    }

    // The memory form moves one bit of a word. 0x8001 keeps its sign and becomes 0xC000, and the 1
    // that falls out goes to X and C.
    start(M68000, {0xE0D0});  // ASR (A0)
    m68k_core_set_reg(8, 0x2000);
    memory.poke16(0x2000, 0x8001);
    EXPECT_EQ(m68k_core_execute(1), 12);
    EXPECT_EQ(memory.peek16(0x2000), 0xC000u);
    EXPECT_EQ(ccr(), X | N | C);

    // Per count: shifts on the early models only, rotates everywhere.
    for (auto [opcode, model, cycles] : {std::tuple{0xE368u, M68000, 16}, std::tuple{0xE368u, M68020, 6},
                                         std::tuple{0xE378u, M68000, 16}, std::tuple{0xE378u, M68020, 13}}) {
        // With a count of 5 the 68000 takes 6 + 2 * 5 = 16 cycles for either operation, while the
        // 68020 shift stays at 6.
        start(model, {opcode});
        m68k_core_set_reg(1, 5);
        EXPECT_EQ(m68k_core_execute(1), cycles) << std::hex << opcode << " " << model;
    }
}

// Bit numbers are taken modulo 32 for a data register and modulo 8 for memory, and Z reports the
// bit as it was before the change. BSET with 33 thus sets bit 1, giving 2, with Z because the bit
// had been clear.
TEST_F(m68k_core, single_bits_reduce_the_number_and_always_write) {
    start(M68000, {0x03C0});  // BSET D1,D0
    m68k_core_set_reg(1, 33);
    m68k_core_execute(1);
    EXPECT_EQ(reg(0), 2u);
    EXPECT_EQ(ccr(), Z);

    start(M68000, {0x0590});  // BCLR D2,(A0) on a clear bit: still written
    m68k_core_set_reg(8, 0x2000);
    // 9 mod 8 is 1, and bit 1 of 0xFD is already clear. The write with an unchanged value must
    // appear all the same, since a bus device can notice it.
    m68k_core_set_reg(2, 9);
    memory.at(0x2000) = 0xFD;
    m68k_core_execute(1);
    const std::vector<bus_access> expected = {{'w', 8, 0x2000, 0xFD}};
    EXPECT_EQ(memory.writes(), expected);
    EXPECT_EQ(ccr(), Z);

    // Bit 7 of the immediate 0x81 is set, so Z stays clear.
    start(M68000, {0x013C, 0x0081});  // BTST D0,#$81
    m68k_core_set_reg(0, 7);
    EXPECT_EQ(m68k_core_execute(1), 8);
    EXPECT_EQ(ccr(), 0u);

    // Byte accesses through A7 step by 2 to keep the stack pointer even.
    start(M68000, {0x08DF, 0x0000});  // BSET #0,(A7)+
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x1002u);
    EXPECT_EQ(memory.at(0x1000), 1);
}

// Bit-field offsets count from the most significant bit. In a register the field wraps round the
// end; in memory it may reach into a fifth byte or start before the base address.
TEST_F(m68k_core, bit_fields_wrap_span_and_gate) {
    // Bits 28 to 31 hold 0xF, then the field wraps to the top four, 0xA, which gives 0xFA. N is
    // the first bit of the field.
    start(M68020, {0xE9C0, 0x1708});  // BFEXTU D0{28:8},D1
    m68k_core_set_reg(0, 0xA000000F);
    EXPECT_EQ(m68k_core_execute(1), 8);
    EXPECT_EQ(reg(1), 0xFAu);
    EXPECT_EQ(ccr(), N);

    // No bit is set in the field, so the result is the offset just past it, 4 + 8 = 12.
    start(M68020, {0xEDC0, 0x1108});  // BFFFO D0{4:8},D1
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 12u);
    EXPECT_EQ(ccr(), Z);

    start(M68020, {0xEBC0, 0x1008});  // BFEXTS D0{0:8},D1
    m68k_core_set_reg(0, 0x80000000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 0xFFFFFF80u);

    // The field covers bits 7 to 32, so it ends in the first bit of the fifth byte: 0x05 becomes
    // 0x85. The log checks that one long and one byte are read and written in this order.
    start(M68020, {0xEED0, 0x01DA});  // BFSET (A0){7:26}: a five-byte span
    m68k_core_set_reg(8, 0x2000);
    memory.poke32(0x2000, 0x01020304);
    memory.at(0x2004) = 0x05;
    m68k_core_execute(1);
    const std::vector<bus_access> span = {{'r', 32, 0x2000, 0x01020304}, {'r', 8, 0x2004, 0x05},
                                          {'w', 32, 0x2000, 0x01FFFFFF}, {'w', 8, 0x2004, 0x85}};
    EXPECT_EQ(accesses_from(memory, 0x2000), span);

    start(M68020, {0xE8D0, 0x01DA});  // BFTST (A0){7:26}: only the top bit of the fifth byte counts
    m68k_core_set_reg(8, 0x2000);
    memory.poke32(0x2000, 0);
    // 0x40 is the bit next to the one inside the field. Counting it by mistake would clear Z.
    memory.at(0x2004) = 0x40;
    m68k_core_execute(1);
    EXPECT_EQ(ccr(), Z);
    EXPECT_EQ(accesses_from(memory, 0x2000).size(), 2u);

    start(M68020, {0xEFD0, 0x2008});  // BFINS D2,(A0){0:8}: flags from the inserted value
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(2, 0x80);
    m68k_core_execute(1);
    EXPECT_EQ(memory.at(0x2000), 0x80);
    EXPECT_EQ(ccr(), N);

    // Offset -1 from 0x2001 is the last bit of the byte at 0x2000. That 1 and the first seven bits
    // of 0xFF make up the result.
    start(M68020, {0xE9D0, 0x1FC8});  // BFEXTU (A0){D7:8},D1 with D7 = -1: the byte before
    m68k_core_set_reg(8, 0x2001);
    m68k_core_set_reg(7, 0xFFFFFFFF);
    memory.words(0x2000, {0x01FF, 0x0000});
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 0xFFu);

    start(M68010, {0xE9C0, 0x1708});  // any bit field on a 68010: illegal, extension unread
    memory.poke32(0x10, 0x900);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x900u);
    // The log proves that the illegal opcode was rejected before its extension word was fetched.
    for (const bus_access& a : memory.log) EXPECT_NE(a.address, 0x402u);
}

// Bit fields against a bit-by-bit model: every offset class and width, register and memory.
TEST_F(m68k_core, bit_fields_match_a_bit_by_bit_model) {
    // Negative offsets, offsets within and at the edge of a byte, and offsets past 32, which reach
    // further in memory but wrap in a register.
    const std::int32_t offsets[] = {-17, -9, -1, 0, 1, 5, 7, 8, 15, 31, 33, 70};
    const std::uint32_t widths[] = {1, 3, 7, 8, 9, 17, 24, 25, 31, 32};
    // The base lies 16 bytes into the 32-byte pattern. The fields then run from bit 128 - 17 = 111
    // to at most 128 + 70 + 32 = 230, inside the 256 bits available.
    const std::uint32_t base = 0x2010, source = 0x9ABCDEF1;
    std::vector<std::uint8_t> pattern(32);
    // The odd step gives each byte a different value, so a field read from a wrong address is
    // unlikely to match by chance.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 37 + 11);
    auto memory_bit = [&](const std::vector<std::uint8_t>& bytes, std::int64_t bit) {
        // Bit 0 is the most significant bit of the first byte, hence the 7 minus the position
        // within the byte.
        return (bytes[static_cast<std::size_t>(bit >> 3)] >> (7 - (bit & 7))) & 1;
    };
    for (std::int32_t offset : offsets) {
        for (std::uint32_t width : widths) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << " width " << width);
            const std::int64_t first = static_cast<std::int64_t>(8 * 16) + offset;  // bit of the field in the pattern
            std::uint32_t expected = 0;
            for (std::uint32_t i = 0; i < width; ++i) expected = expected << 1 | memory_bit(pattern, first + i);
            // Each call restarts the machine and lays the pattern again, so the insertion is not
            // affected by the extraction before it.
            auto load = [&](std::initializer_list<std::uint32_t> program) {
                start(M68020, program);
                for (std::size_t i = 0; i < pattern.size(); ++i) memory.at(base - 16 + static_cast<std::uint32_t>(i)) = pattern[i];
                m68k_core_set_reg(8, base);
                m68k_core_set_reg(2, source);
                m68k_core_set_reg(3, static_cast<std::uint32_t>(offset));
                // A width of 32 is passed as it is; only the low five bits count, and 0 there
                // means 32.
                m68k_core_set_reg(4, width);
                m68k_core_execute(1);
            };
            load({0xE9D0, 0x18E4});  // BFEXTU (A0){D3:D4},D1
            EXPECT_EQ(reg(1), expected);
            // Compares Z and N together: Z must be set with N clear exactly when the field is
            // zero.
            EXPECT_EQ((reg(17) & 0x0C) == 0x04, expected == 0);

            load({0xEFD0, 0x28E4});  // BFINS D2,(A0){D3:D4}
            std::vector<std::uint8_t> inserted = pattern;
            for (std::uint32_t i = 0; i < width; ++i) {
                const std::int64_t bit = first + i;
                const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit & 7));
                // The field takes the low `width` bits of the source, highest first, so the first
                // field bit is source bit width - 1.
                const bool value = (source >> (width - 1 - i)) & 1;
                std::uint8_t& byte = inserted[static_cast<std::size_t>(bit >> 3)];
                byte = static_cast<std::uint8_t>(value ? byte | mask : byte & ~mask);
            }
            // Comparing the whole pattern, and not just the field, also catches a write that
            // spills into neighbouring bits or bytes.
            for (std::size_t i = 0; i < pattern.size(); ++i)
                EXPECT_EQ(memory.at(base - 16 + static_cast<std::uint32_t>(i)), inserted[i]) << "byte " << i;

            // The same field of a register, where the offset wraps modulo 32.
            start(M68020, {0xE9C0, 0x18E4, 0xEFC0, 0x28E4});  // BFEXTU D0{D3:D4},D1; BFINS D2,D0{D3:D4}
            const std::uint32_t d0 = 0x3C5A96E1;
            m68k_core_set_reg(0, d0);
            m68k_core_set_reg(2, source);
            m68k_core_set_reg(3, static_cast<std::uint32_t>(offset));
            m68k_core_set_reg(4, width);
            m68k_core_execute(1);
            std::uint32_t in_register = 0, after = d0;
            for (std::uint32_t i = 0; i < width; ++i) {
                // Converting a negative offset to unsigned keeps it right modulo 32: -17 & 31 is
                // 15, so the field starts at bit 31 - 15 = 16.
                const std::uint32_t bit = 31 - ((static_cast<std::uint32_t>(offset) + i) & 31);
                in_register = in_register << 1 | ((d0 >> bit) & 1);
                after = (after & ~(1u << bit)) | (((source >> (width - 1 - i)) & 1) << bit);
            }
            EXPECT_EQ(reg(1), in_register);
            // Runs the second instruction of the pair. The extraction has not changed D0, so the
            // insertion starts from the same value.
            m68k_core_execute(1);
            EXPECT_EQ(reg(0), after);
        }
    }
}

// Checks which models allow or know an instruction, and that the stack pointers, VBR and USP are
// reached through the right register numbers.
TEST_F(m68k_core, status_moves_and_control_registers_by_model) {
    struct privilege_case {
        std::uint32_t model;
        bool allowed;
        std::int32_t cycles;
    };
    for (const privilege_case& c : {privilege_case{M68000, true, 6}, {M68010, false, 38}, {M68020, false, 34}}) {
        start(c.model, {0x40C0});  // MOVE SR,D0 in user state
        // The supervisor bit is clear here, so this is user state with X, Z and C set. The 68000
        // lets the read through and the later models take the privilege violation, vector 8 at
        // 0x20.
        m68k_core_set_reg(17, 0x0015);
        memory.poke32(0x20, 0x800);
        EXPECT_EQ(m68k_core_execute(1), c.cycles) << c.model;
        EXPECT_EQ(reg(0), c.allowed ? 0x15u : 0u);
        EXPECT_EQ(reg(16), c.allowed ? 0x402u : 0x800u);
    }

    start(M68000, {0x42C0});  // MOVE CCR,D0 on a 68000: illegal
    memory.poke32(0x10, 0x900);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x900u);

    start(M68010, {0x4E7A, 0x0802});  // MOVEC CAAR,D0 on a 68010: one illegal-instruction frame
    memory.poke32(0x10, 0x900);
    m68k_core_set_reg(0, 0x55);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x900u);
    // A 68010 frame without extra data has 8 bytes. Anything more would mean that a second
    // exception had been stacked.
    EXPECT_EQ(reg(15), 0x1000u - 8);
    EXPECT_EQ(reg(0), 0x55u);

    start(M68020, {0x4E7B, 0x8801, 0x4E7A, 0x1801});  // MOVEC A0,VBR; MOVEC VBR,D1
    m68k_core_set_reg(8, 0x12340);
    m68k_core_execute(1);
    m68k_core_execute(1);
    EXPECT_EQ(reg(24), 0x12340u);
    EXPECT_EQ(reg(1), 0x12340u);

    start(M68020, {0x46FC, 0x2700});  // MOVE #$2700,SR with M set: A7 goes to the ISP
    // The master bit must be set before A7 is written, because it decides which stack pointer A7
    // stands for. After the move the value stays behind in register 21.
    m68k_core_set_reg(17, 0x3700);
    m68k_core_set_reg(15, 0x3000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(21), 0x3000u);
    EXPECT_EQ(reg(15), reg(20));

    // An address register receives the byte sign-extended to 32 bits; the data register in the
    // next case changes only in its low byte.
    start(M68010, {0x0E10, 0x9000});  // MOVES.B (A0),A1
    m68k_core_set_reg(8, 0x2000);
    memory.at(0x2000) = 0x80;
    m68k_core_execute(1);
    EXPECT_EQ(reg(9), 0xFFFFFF80u);
    start(M68010, {0x0E10, 0x1000});  // MOVES.B (A0),D1
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(1, 0x12345678);
    memory.at(0x2000) = 0x80;
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 0x12345680u);
    start(M68020, {0x0E98, 0x8800});  // MOVES.L A0,(A0)+: the stepped A0 is written, 2 more cycles
    m68k_core_set_reg(8, 0x2000);
    EXPECT_EQ(m68k_core_execute(1), 9 + 2);
    // The operand and the postincrement share A0, and the value stored is 0x2000 + 4.
    EXPECT_EQ(memory.peek32(0x2000), 0x2004u);

    start(M68020, {0x4E70});  // RESET
    EXPECT_EQ(m68k_core_execute(1), 518);
    start(M68000, {0x4E60, 0x4E69});  // MOVE A0,USP; MOVE USP,A1
    m68k_core_set_reg(8, 0x7000);
    m68k_core_execute(1);
    m68k_core_execute(1);
    EXPECT_EQ(reg(9), 0x7000u);
    EXPECT_EQ(reg(19), 0x7000u);
}

TEST_F(m68k_core, stop_ends_the_slice_until_an_interrupt) {
    // STOP loads 0x2000 into the status register, which lowers the interrupt mask to 0 and so lets
    // the level 1 request in later.
    start(M68020, {0x4E72, 0x2000, 0x4E71});
    EXPECT_EQ(m68k_core_execute(1000), 1000);
    EXPECT_EQ(reg(16), 0x404u);
    // Still stopped, the core uses up a further slice without moving on.
    EXPECT_EQ(m68k_core_execute(500), 500);
    // 0x64 is vector 25, the autovector of level 1.
    memory.poke32(0x64, 0x800);
    memory.words(0x800, {0x4E71});
    m68k_core_set_irq(1);
    m68k_core_execute(1);
    EXPECT_EQ(m68k_cpu.stop_state, 0u);
    // The one-cycle slice takes the interrupt and also runs the NOP at 0x800, which puts the
    // program counter at 0x802.
    EXPECT_EQ(reg(16), 0x802u);

    start(M68000, {0x4E72, 0x2000});
    EXPECT_EQ(m68k_core_execute(3), 4);  // the remainder when less than the count is left
}

// Opcodes with 1111 on top either take vector 11, at 0x2C, or are stepped over with a length that
// depends on the model. The NOPs after the opcode give the skipped forms words to pass over.
TEST_F(m68k_core, line_1111_by_model) {
    struct line_f_case {
        const char* what;
        std::uint32_t model, opcode;
        bool exception;
        std::uint32_t pc;
        std::int32_t cycles;
    };
    const line_f_case cases[] = {
        {"cpDBcc of coprocessor 1 on a 68020", M68020, 0xF248, false, 0x402, 4},
        {"cpTRAPcc on a 68020 skips four bytes", M68020, 0xF27C, false, 0x406, 4},
        {"cpBcc of coprocessor 2 on a 68020", M68020, 0xF480, false, 0x402, 4},
        {"cpBcc of coprocessor 2 on a 68000", M68000, 0xF480, true, 0x900, 34},
        {"coprocessor 0 on a 68020 (no PMMU)", M68020, 0xF080, true, 0x900, 20},
        {"FPU opcode on a 68040", M68040, 0xF200, true, 0x900, 20},
        {"PFLUSH on a 68020", M68020, 0xF518, true, 0x900, 20},
    };
    for (const line_f_case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.model, {c.opcode, 0x4E71, 0x4E71, 0x4E71});
        memory.poke32(0x2C, 0x900);
        EXPECT_EQ(m68k_core_execute(1), c.cycles);
        EXPECT_EQ(reg(16), c.pc);
    }

    start(M68000, {0xF620, 0x9000});  // MOVE16 (A0)+,(A1)+ runs on every model
    m68k_core_set_reg(8, 0x2001);
    m68k_core_set_reg(9, 0x3000);
    // 12 bytes past the source 0x2001 is 0x200D, and 12 past the destination is 0x300C, so this
    // checks the last of the four longs moved.
    memory.poke32(0x200D, 0xCAFEF00D);
    m68k_core_set_reg(15, 0x1000);
    memory.words(0x404, {0x4E71});
    m68k_core_execute(1);
    EXPECT_EQ(memory.peek32(0x300C), 0xCAFEF00Du);
    EXPECT_EQ(reg(8), 0x2011u);
    EXPECT_EQ(reg(9), 0x3010u);
}

// Covers the compare-and-swap forms and the bounds checks, including which registers and flags
// must stay as they were.
TEST_F(m68k_core, compare_and_swap_and_bounds) {
    start(M68020, {0x0ED0, 0x0040});  // CAS.L D0,D1,(A0), equal
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(0, 0x1234);
    m68k_core_set_reg(1, 0x5678);
    memory.poke32(0x2000, 0x1234);
    EXPECT_EQ(m68k_core_execute(1), 19);
    EXPECT_EQ(memory.peek32(0x2000), 0x5678u);
    EXPECT_EQ(ccr(), Z);
    memory.log.clear();
    // The same CAS is placed where execution goes on. Memory now holds 0x5678 while D0 still has
    // 0x1234, so the comparison fails, D0 takes the operand and nothing is written.
    memory.words(0x404, {0x0ED0, 0x0040});
    EXPECT_EQ(m68k_core_execute(1), 16);  // now unequal: D0 loads the operand
    EXPECT_EQ(reg(0), 0x5678u);
    EXPECT_TRUE(memory.writes().empty());

    start(M68020, {0x0ADF, 0x0000});  // CAS.B on (A7)+ steps by 2
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x1002u);

    // CAS2.W failing on the first compare: only the low word of each compare register changes.
    start(M68020, {0x0CFC, 0x8000, 0x9001});
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(9, 0x3000);
    // The upper halves are filled so that the test can see them survive when a word compare loads
    // the memory operand.
    m68k_core_set_reg(0, 0xAAAA0001);
    m68k_core_set_reg(1, 0xBBBB0002);
    memory.poke16(0x2000, 0x8005);
    memory.poke16(0x3000, 0x8006);
    m68k_core_execute(1);
    EXPECT_EQ(reg(0), 0xAAAA8005u);
    EXPECT_EQ(reg(1), 0xBBBB8006u);

    start(M68010, {0x0ED0, 0x0040});  // CAS on a 68010: illegal
    memory.poke32(0x10, 0x900);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x900u);

    struct chk_case {
        std::uint32_t d0, ccr_before;
        bool trap;
        std::uint32_t ccr_after;
    };
    // The bound itself is allowed: 11 traps against 10, and 10 does not. 0xFFFF is -1 as a word
    // and traps with N set. For 0 the earlier N stays, Z is set, and V and C are cleared.
    for (const chk_case& c : {chk_case{11, N, true, 0}, {0xFFFF, 0, true, N}, {0, N | V | C, false, N | Z}, {10, 0, false, 0}}) {
        start(M68000, {0x41BC, 0x000A});  // CHK.W #10,D0
        m68k_core_set_reg(0, c.d0);
        m68k_core_set_reg(17, 0x2700 | c.ccr_before);
        // CHK and CHK2 share vector 6, fetched from 0x18.
        memory.poke32(0x18, 0x800);
        m68k_core_execute(1);
        EXPECT_EQ(reg(16), c.trap ? 0x800u : 0x404u) << c.d0;
        EXPECT_EQ(ccr(), c.ccr_after) << c.d0;
    }

    start(M68020, {0x00D0, 0x0000});  // CMP2.B (A0),D0 with bounds -128 and 127
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(0, 0x90);
    // The lower bound comes first, 0x80 and then 0x7F. As signed bytes these are -128 and 127, and
    // 0x90 is -112, which lies between them without touching either, so neither Z nor C is set.
    memory.words(0x2000, {0x807F});
    m68k_core_execute(1);
    EXPECT_EQ(ccr(), 0u);
    start(M68020, {0x02D0, 0x9800});  // CHK2.W (A0),A1: all 32 bits of A1 against the bounds
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(9, 0x0001FFFF);
    memory.words(0x2000, {0x0000, 0x7FFF});
    memory.poke32(0x18, 0x800);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x800u);
    start(M68020, {0x04D0, 0x0800});  // CHK2.L at the upper bound: Z, no trap
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(0, 50);
    // Lower bound 10, upper bound 50. The register equals the upper one, which counts as inside
    // and is reported by Z.
    memory.poke32(0x2000, 10);
    memory.poke32(0x2004, 50);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x404u);
    EXPECT_EQ(ccr(), Z);
}

}  // namespace
