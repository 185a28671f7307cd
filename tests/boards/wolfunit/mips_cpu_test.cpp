// The MIPS interpreter through hand-encoded programs on a logging flat bus: reset, timing, the
// arithmetic corners, partial-word accesses, exceptions, the timer and interrupts, the trace
// switches (in child processes) and the direct-memory run against the callback-only step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "boards/wolfunit/mips_cpu.h"
#include "tests/boards/wolfunit/mips_code.h"
#include "tests/boards/wolfunit/mips_flat_bus.h"

namespace {

using namespace mips_code;

constexpr uint32_t code = 0x80001000u;  // test programs run in the cached kernel segment
constexpr uint64_t sx(int64_t v) { return static_cast<uint64_t>(v); }

TEST(MipsCpu, CreatesInResetStateAndFetchesTheBootVectorFirst) {
    mips_flat_bus bus;
    mips_cpu* cpu = bus.cpu;
    EXPECT_EQ(cpu->pc, 0xBFC00000u);
    EXPECT_EQ(cpu->next_pc, 0xBFC00004u);
    EXPECT_EQ(cpu->status, 0x00400004u);
    EXPECT_EQ(cpu->compare, 0xFFFFFFFFu);
    EXPECT_EQ(mips_current_pc(cpu), 0u);
    EXPECT_EQ(mips_step(cpu), 1u);
    ASSERT_FALSE(bus.log.empty());
    EXPECT_EQ(bus.log[0], (mips_bus_access{'r', 32, 0x1FC00000u, 0}));
    EXPECT_EQ(mips_current_pc(cpu), 0xBFC00000u);
    EXPECT_EQ(mips_read_cop0(cpu, 15), 0x200u);
    EXPECT_EQ(mips_read_cop0(cpu, 8), 0u);
}

TEST(MipsCpu, CountRunsAtHalfTheChargedCycles) {
    mips_flat_bus bus;
    bus.program(code, {nop(), nop(), nop(), mult(1, 2), mfc0(3, 15), mfc0(4, 8)});
    bus.start_at(code);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mips_step(bus.cpu), 1u);
    EXPECT_EQ(bus.cpu->count, 1u);
    EXPECT_EQ(bus.cpu->count_half, 1u);
    EXPECT_EQ(mips_step(bus.cpu), 5u);
    EXPECT_EQ(bus.cpu->count, 4u);
    EXPECT_EQ(bus.cpu->count_half, 0u);
    mips_step(bus.cpu);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[3], 0x200u);
    EXPECT_EQ(bus.cpu->gpr[4], 0u);
}

// One instruction on chosen registers: the destination, hi/lo and the cycles charged.
struct alu_case {
    const char* name;
    uint32_t word;
    uint64_t rs, rt;  // into r1 and r2
    uint64_t expect;  // r3 afterwards
};

TEST(MipsCpu, ArithmeticLogicAndShifts) {
    const alu_case cases[] = {
        {"addu wraps, sign-extends", addu(3, 1, 2), 0x7FFFFFFF, 1, sx(-2147483648LL)},
        {"addiu sign-extends", addiu(3, 1, -1), 0, 0, ~uint64_t(0)},
        {"subu", subu(3, 1, 2), 1, 2, ~uint64_t(0)},
        {"daddu 64-bit wraps", daddu(3, 1, 2), ~uint64_t(0), 2, 1},
        {"dadd does not trap", dadd(3, 1, 2), 0x7FFFFFFFFFFFFFFFull, 1, 0x8000000000000000ull},
        {"dsub does not trap", dsub(3, 1, 2), 0x8000000000000000ull, 1, 0x7FFFFFFFFFFFFFFFull},
        {"daddi does not trap", daddi(3, 1, 1), 0x7FFFFFFFFFFFFFFFull, 0, 0x8000000000000000ull},
        {"slt low words signed", slt(3, 1, 2), 0x1FFFFFFFF, 0, 1},
        {"sltu 64 bits", sltu(3, 1, 2), 1, ~uint64_t(0), 1},
        {"slti", slti(3, 1, -1), sx(-2), 0, 1},
        {"sltiu -1 against negative rs", sltiu(3, 1, -1), sx(-2147483648LL), 0, 1},
        {"sltiu -1 against 5", sltiu(3, 1, -1), 5, 0, 1},
        {"sltiu -1 against all ones", sltiu(3, 1, -1), ~uint64_t(0), 0, 0},
        {"sltiu 0x8000 against 0x9000", sltiu(3, 1, int16_t(0x8000)), 0x9000, 0, 1},
        {"andi zero-extends", andi(3, 1, 0xFFFF), ~uint64_t(0), 0, 0xFFFF},
        {"ori", ori(3, 1, 0x8000), 0x100000000ull, 0, 0x100008000ull},
        {"xori", xori(3, 1, 0xFFFF), 0xFF, 0, 0xFF00},
        {"lui sign-extends", lui(3, 0x8000), 0, 0, sx(-2147483648LL)},
        {"nor", nor(3, 1, 2), 0, 0, ~uint64_t(0)},
        {"sll 32-bit result", sll(3, 2, 31), 0, 1, sx(-2147483648LL)},
        {"srl low word", srl(3, 2, 4), 0, 0xFFFFFFFF000000F0ull, 0xF},
        {"sra", sra(3, 2, 4), 0, 0x80000000, sx(-134217728LL)},
        {"sllv masks to 5 bits", sllv(3, 2, 1), 33, 1, 2},
        {"srav masks to 5 bits", srav(3, 2, 1), 63, 0x80000000, ~uint64_t(0)},
        {"dsllv masks to 6 bits", dsllv(3, 2, 1), 65, 1, 2},
        {"dsrav", dsrav(3, 2, 1), 63, 0x8000000000000000ull, ~uint64_t(0)},
        {"dsrlv", dsrlv(3, 2, 1), 60, 0x8000000000000000ull, 8},
        {"dsll32", dsll32(3, 2, 31), 0, 1, 0x8000000000000000ull},
        {"dsrl32", dsrl32(3, 2, 0), 0, 0x1234567800000000ull, 0x12345678},
        {"dsra32", dsra32(3, 2, 31), 0, 0x8000000000000000ull, ~uint64_t(0)},
        {"dsra", dsra(3, 2, 4), 0, 0x8000000000000000ull, 0xF800000000000000ull},
    };
    for (const alu_case& c : cases) {
        SCOPED_TRACE(c.name);
        mips_flat_bus bus;
        bus.program(code, {c.word});
        bus.start_at(code);
        bus.cpu->gpr[1] = c.rs;
        bus.cpu->gpr[2] = c.rt;
        bus.cpu->gpr[3] = 0xDEAD;
        EXPECT_EQ(mips_step(bus.cpu), 1u);
        EXPECT_EQ(bus.cpu->gpr[3], c.expect);
    }
}

struct muldiv_case {
    const char* name;
    uint32_t word;
    uint64_t rs, rt;
    uint64_t hi, lo;
    uint32_t cycles;
};

TEST(MipsCpu, MultiplyAndDivideIncludingTheOverflowCorners) {
    constexpr uint64_t keep_hi = 0x1111, keep_lo = 0x2222;
    const muldiv_case cases[] = {
        {"mult signed", mult(1, 2), sx(-2), 3, ~uint64_t(0), sx(-6), 5},
        {"multu", multu(1, 2), 0xFFFFFFFF, 0xFFFFFFFF, sx(-2), 1, 5},
        {"dmult 128-bit", dmult(1, 2), sx(-1), 2, ~uint64_t(0), sx(-2), 8},
        {"dmultu 128-bit", dmultu(1, 2), ~uint64_t(0), 2, 1, sx(-2), 8},
        {"div", div_(1, 2), sx(-7), 2, sx(-1), sx(-3), 36},
        {"div by zero keeps hi and lo", div_(1, 2), 5, 0x100000000ull, keep_hi, keep_lo, 36},
        {"div INT32_MIN by -1", div_(1, 2), 0x80000000, sx(-1), 0, sx(-2147483648LL), 36},
        {"divu", divu(1, 2), 0xFFFFFFFF, 2, 1, 0x7FFFFFFF, 36},
        {"divu by zero", divu(1, 2), 5, 0, keep_hi, keep_lo, 36},
        {"ddiv", ddiv(1, 2), sx(-7), 2, sx(-1), sx(-3), 68},
        {"ddiv by zero", ddiv(1, 2), 5, 0, keep_hi, keep_lo, 68},
        {"ddiv INT64_MIN by -1", ddiv(1, 2), 0x8000000000000000ull, sx(-1), 0, 0x8000000000000000ull, 68},
        {"ddivu", ddivu(1, 2), ~uint64_t(0), 2, 1, 0x7FFFFFFFFFFFFFFFull, 68},
        {"ddivu by zero", ddivu(1, 2), 5, 0, keep_hi, keep_lo, 68},
    };
    for (const muldiv_case& c : cases) {
        SCOPED_TRACE(c.name);
        mips_flat_bus bus;
        bus.program(code, {c.word});
        bus.start_at(code);
        bus.cpu->gpr[1] = c.rs;
        bus.cpu->gpr[2] = c.rt;
        bus.cpu->hi = keep_hi;
        bus.cpu->lo = keep_lo;
        EXPECT_EQ(mips_step(bus.cpu), c.cycles);
        EXPECT_EQ(bus.cpu->hi, c.hi);
        EXPECT_EQ(bus.cpu->lo, c.lo);
    }
}

TEST(MipsCpu, AddOverflowRaisesExceptionTwelveAndKeepsTheDestination) {
    for (uint32_t word : {add(3, 1, 2), sub(3, 1, 4), addi(3, 1, 1)}) {
        mips_flat_bus bus;
        bus.program(code, {nop(), word});
        bus.start_at(code);
        bus.cpu->gpr[1] = 0x7FFFFFFF;
        bus.cpu->gpr[2] = 1;
        bus.cpu->gpr[4] = sx(-1);
        bus.cpu->gpr[3] = 0xAB;
        mips_step(bus.cpu);
        mips_step(bus.cpu);
        EXPECT_EQ(bus.cpu->gpr[3], 0xABu);
        EXPECT_EQ(bus.cpu->cause >> 2 & 0x1F, 12u);
        EXPECT_EQ(bus.cpu->cause & 0x80000000u, 0u);
        EXPECT_EQ(bus.cpu->epc, code + 4);
        EXPECT_EQ(bus.cpu->pc, 0xBFC00380u);
        EXPECT_NE(bus.cpu->status & 2, 0u);
    }
}

TEST(MipsCpu, BranchLikelySkipsItsSlotOnlyWhenNotTaken) {
    mips_flat_bus bus;
    // +0 beql r1,r2,+3   +4 ori r5,r0,1 (slot)   +8 ori r6,r0,1   +16 target: ori r7,r0,1
    bus.program(code, {beql(1, 2, 3), ori(5, 0, 1), ori(6, 0, 1), nop(), ori(7, 0, 1)});
    bus.start_at(code);
    bus.cpu->gpr[1] = 1;
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, code + 8);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[5], 0u);
    EXPECT_EQ(bus.cpu->gpr[6], 1u);

    bus.start_at(code);
    bus.cpu->gpr[1] = 0;
    bus.cpu->gpr[6] = 0;
    mips_step(bus.cpu);
    mips_step(bus.cpu);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[5], 1u);
    EXPECT_EQ(bus.cpu->gpr[6], 0u);
    EXPECT_EQ(bus.cpu->gpr[7], 1u);
}

TEST(MipsCpu, ExceptionInADelaySlotPointsAtTheBranchAndEretRerunsIt) {
    mips_flat_bus bus;
    // The handler makes the slot's ADD safe, then returns to the branch.
    bus.program(0xBFC00380u, {or_(5, 0, 0), eret()});
    bus.program(code, {beq(0, 0, 2), add(3, 4, 5), nop(), ori(8, 0, 1)});
    bus.start_at(code);
    bus.cpu->gpr[4] = 0x7FFFFFFF;
    bus.cpu->gpr[5] = 1;
    mips_step(bus.cpu);
    mips_step(bus.cpu);
    EXPECT_NE(bus.cpu->cause & 0x80000000u, 0u);
    EXPECT_EQ(bus.cpu->epc, code);
    EXPECT_TRUE(mips_in_delay_slot(bus.cpu));
    bus.run_to(code + 12, 10);
    EXPECT_EQ(bus.cpu->pc, code + 12);
    EXPECT_EQ(bus.cpu->gpr[3], 0x7FFFFFFFu);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[8], 1u);
}

TEST(MipsCpu, JumpsLinkZeroExtendedAndRegisterZeroStaysZero) {
    mips_flat_bus bus;
    bus.program(code, {jal(0x80002000u), lw(0, 0, 0x100), nop()});
    bus.program(0x80002000u, {addu(4, 0, 0), jalr(6, 31), nop()});
    bus.put(0x100, 0x12345678);
    bus.start_at(code);
    bus.cpu->gpr[4] = 9;
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[31], uint64_t(code + 8));
    mips_step(bus.cpu);  // the slot's load into r0 is never seen
    EXPECT_EQ(bus.cpu->pc, 0x80002000u);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[4], 0u);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[6], uint64_t(0x80002000u + 12));
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, code + 8);
}

TEST(MipsCpu, BranchAndLinkWritesRThirtyOneWhetherTakenOrNot) {
    mips_flat_bus bus;
    bus.program(code, {bltzal(1, 5), nop(), bltzall(31, 5), nop()});
    bus.start_at(code);
    bus.cpu->gpr[1] = 1;
    mips_step(bus.cpu);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[31], uint64_t(code + 8));
    EXPECT_EQ(bus.cpu->pc, code + 8);
    mips_step(bus.cpu);  // r31 is written before it is tested: a kernel address is negative, taken
    EXPECT_EQ(bus.cpu->next_pc, code + 12 + 20);
}

TEST(MipsCpu, PartialWordLoadsAndStoresAreLittleEndian) {
    mips_flat_bus bus;
    bus.put(0x200, 0x44332211);
    bus.program(code, {lwr(3, 1, 0), lwl(3, 1, 3), swr(3, 1, 8), swl(3, 1, 11), lwr(4, 1, 1), lwl(5, 1, 1)});
    bus.start_at(code);
    bus.cpu->gpr[1] = 0x80000200u;
    bus.cpu->gpr[4] = 0xAABBCCDD;
    bus.cpu->gpr[5] = 0xAABBCCDD;
    for (int i = 0; i < 6; ++i) mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[3], 0x44332211u);
    EXPECT_EQ(bus.get(0x208, 32), 0x44332211u);
    EXPECT_EQ(bus.cpu->gpr[4], 0xFFFFFFFFAA443322ull);
    EXPECT_EQ(bus.cpu->gpr[5], 0x2211CCDDu);
    // A read-merge-write store reads and writes the same aligned word.
    bus.log.clear();
    bus.program(code, {swl(3, 1, 9)});
    bus.start_at(code);
    mips_step(bus.cpu);
    ASSERT_EQ(bus.log.size(), 3u);
    EXPECT_EQ(bus.log[1].address, 0x208u);
    EXPECT_EQ(bus.log[2].kind, 'w');
    EXPECT_EQ(bus.log[2].address, 0x208u);
}

TEST(MipsCpu, DoublewordAccessesAreTwoWordsOrSingleBytes) {
    mips_flat_bus bus;
    bus.put(0, 0x11111111);
    bus.put(4, 0x22222222);
    bus.program(code, {ld(3, 1, 0), sd(3, 2, 0), ldl(4, 2, 7), ldr(5, 2, 2), sdr(3, 2, 14)});
    bus.start_at(code);
    bus.cpu->gpr[1] = 0xA0000000u;
    bus.cpu->gpr[2] = 0x80000300u;
    bus.log.clear();
    mips_step(bus.cpu);
    ASSERT_EQ(bus.log.size(), 3u);
    EXPECT_EQ(bus.log[1], (mips_bus_access{'r', 32, 0, 0x11111111}));
    EXPECT_EQ(bus.log[2], (mips_bus_access{'r', 32, 4, 0x22222222}));
    EXPECT_EQ(bus.cpu->gpr[3], 0x2222222211111111ull);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.get(0x300, 32), 0x11111111u);
    EXPECT_EQ(bus.get(0x304, 32), 0x22222222u);
    bus.cpu->gpr[5] = 0xFFFFFFFFFFFFFFFFull;
    bus.log.clear();
    mips_step(bus.cpu);  // ldl at +7: eight bytes, from 0x307 down
    EXPECT_EQ(bus.cpu->gpr[4], 0x2222222211111111ull);
    ASSERT_EQ(bus.log.size(), 9u);
    EXPECT_EQ(bus.log[1], (mips_bus_access{'r', 8, 0x307, 0x22}));
    EXPECT_EQ(bus.log[8], (mips_bus_access{'r', 8, 0x300, 0x11}));
    mips_step(bus.cpu);  // ldr at +2: bytes 0x302..0x307 into bytes 0..5
    EXPECT_EQ(bus.cpu->gpr[5], 0xFFFF222222221111ull);
    bus.log.clear();
    mips_step(bus.cpu);  // sdr at +14 (ea AND 7 = 6): two bytes
    ASSERT_EQ(bus.log.size(), 3u);
    EXPECT_EQ(bus.log[1], (mips_bus_access{'w', 8, 0x30E, 0x11}));
    EXPECT_EQ(bus.log[2], (mips_bus_access{'w', 8, 0x30F, 0x11}));
}

TEST(MipsCpu, MisalignedAccessesAlignDownAndSignOrZeroExtend) {
    mips_flat_bus bus;
    bus.put(0x400, 0x8899AABB);
    bus.program(code, {lw(3, 1, 2), lh(4, 1, 3), lhu(5, 1, 2), lb(6, 1, 3), lbu(7, 1, 3), lwu(8, 1, 0)});
    bus.start_at(code);
    bus.cpu->gpr[1] = 0x80000400u;
    for (int i = 0; i < 6; ++i) mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->gpr[3], 0xFFFFFFFF8899AABBull);
    EXPECT_EQ(bus.cpu->gpr[4], 0xFFFFFFFFFFFF8899ull);
    EXPECT_EQ(bus.cpu->gpr[5], 0x8899u);
    EXPECT_EQ(bus.cpu->gpr[6], 0xFFFFFFFFFFFFFF88ull);
    EXPECT_EQ(bus.cpu->gpr[7], 0x88u);
    EXPECT_EQ(bus.cpu->gpr[8], 0x8899AABBu);
}

TEST(MipsCpu, CoprocessorUsableFlagsTrapsAndUnusedRegimm) {
    mips_flat_bus bus;
    bus.program(code, {cop1(0), tgei(0, 0), teq(0, 0)});
    bus.start_at(code);
    bus.cpu->status = 0x20000000u;  // CU1 set, BEV clear
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, code + 4);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, code + 8);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->cause >> 2 & 0x1F, 13u);
    EXPECT_EQ(bus.cpu->pc, 0x80000180u);

    bus.start_at(code);
    bus.cpu->status = 0;
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->cause >> 2 & 0x1F, 11u);
    EXPECT_EQ(bus.cpu->epc, code);
    EXPECT_EQ(bus.cpu->cause & 0x30000000u, 0u);  // no coprocessor number
}

TEST(MipsCpu, SyscallAndBreakChargeTenCycles) {
    mips_flat_bus bus;
    bus.program(code, {syscall(), break_()});
    bus.start_at(code);
    EXPECT_EQ(mips_step(bus.cpu), 10u);
    EXPECT_EQ(bus.cpu->cause >> 2 & 0x1F, 8u);
    bus.start_at(code + 4);
    EXPECT_EQ(mips_step(bus.cpu), 10u);
    EXPECT_EQ(bus.cpu->cause >> 2 & 0x1F, 9u);
}

TEST(MipsCpu, CompareFiresOnceWhenCountReachesIt) {
    mips_flat_bus bus;
    bus.start_at(code);  // all NOPs
    bus.cpu->count = 100;
    mips_write_cop0(bus.cpu, 11, 110);
    int fired_at = -1, fires = 0;
    for (int step = 0; step < 60; ++step) {
        bool before = bus.cpu->cause & 0x8000;
        mips_step(bus.cpu);
        if (!before && (bus.cpu->cause & 0x8000)) {
            ++fires;
            fired_at = static_cast<int>(bus.cpu->count);
            bus.cpu->cause &= ~0x8000u;  // cleared by hand: only a Compare write re-arms
        }
    }
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(fired_at, 110);
    mips_write_cop0(bus.cpu, 11, bus.cpu->count + 1);
    EXPECT_EQ(bus.cpu->compare_armed, 1u);
    mips_step(bus.cpu);
    mips_step(bus.cpu);
    EXPECT_NE(bus.cpu->cause & 0x8000, 0u);
}

TEST(MipsCpu, InterruptWaitsForANonZeroVectorWord) {
    mips_flat_bus bus;
    bus.start_at(code);
    bus.cpu->status = 0x00000401u;  // IE, IM2, BEV clear
    mips_set_irq(bus.cpu, 0x04);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, code + 4);
    EXPECT_NE(bus.cpu->cause & 0x400, 0u);
    bus.put(0x180, nop() | 1);  // any non-zero word
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, 0x80000180u);
    EXPECT_EQ(bus.cpu->epc, code + 8);
    EXPECT_EQ(bus.cpu->cause >> 2 & 0x1F, 0u);
    EXPECT_NE(bus.cpu->cause & 0x400, 0u);  // IP2 stays pending
}

TEST(MipsCpu, MtcZeroEnablingInterruptsTakesOneAtTheEndOfThatStepAndAcknowledgesIpThree) {
    mips_flat_bus bus;
    bus.put(0x180, 0x12345678);
    bus.program(code, {ori(1, 0, 0x0C01), mtc0(1, 12), nop()});
    bus.start_at(code);
    bus.cpu->status = 0;
    mips_set_irq(bus.cpu, 0x0C);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, code + 4);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->pc, 0x80000180u);
    EXPECT_EQ(bus.cpu->epc, code + 8);
    EXPECT_EQ(bus.cpu->cause & 0x800, 0u);
    EXPECT_NE(bus.cpu->cause & 0x400, 0u);
    EXPECT_EQ(bus.cpu->cause & 0x80000000u, 0u);
}

TEST(MipsCpu, InterruptAfterATakenBranchReturnsToTheBranchAndAfterItsSlotToTheTarget) {
    mips_flat_bus bus;
    bus.put(0x180, 1);
    bus.program(code, {beq(0, 0, 3), nop()});
    bus.start_at(code);
    bus.cpu->status = 0x00000801u;
    mips_set_irq(bus.cpu, 0x08);
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->epc, code);
    EXPECT_NE(bus.cpu->cause & 0x80000000u, 0u);

    mips_flat_bus second;
    second.put(0x180, 1);
    second.program(code, {beq(0, 0, 3), nop()});
    second.start_at(code);
    second.cpu->status = 0x00000801u;
    mips_step(second.cpu);
    mips_set_irq(second.cpu, 0x08);
    mips_step(second.cpu);
    EXPECT_EQ(second.cpu->epc, code + 16);
    EXPECT_EQ(second.cpu->cause & 0x80000000u, 0u);
}

TEST(MipsCpu, CauseWritesOnlyTheSoftwareLinesAndEretClearsExlAndErl) {
    mips_flat_bus bus;
    bus.cpu->cause = 0x0000807Cu;
    mips_write_cop0(bus.cpu, 13, 0xFFFFFFFFu);
    EXPECT_EQ(bus.cpu->cause, 0x0000837Cu);
    mips_write_cop0(bus.cpu, 9, 77);
    EXPECT_EQ(bus.cpu->count, 77u);
    EXPECT_EQ(bus.cpu->count_half, 0u);
    bus.program(code, {eret()});
    bus.start_at(code);
    bus.cpu->status = 0x00400006u;
    bus.cpu->epc = 0x80004000u;
    mips_step(bus.cpu);
    EXPECT_EQ(bus.cpu->status, 0x00400000u);
    EXPECT_EQ(bus.cpu->pc, 0x80004000u);
    EXPECT_EQ(bus.cpu->next_pc, 0x80004004u);
}

// The trace switches are read once per process, so each runs in a fresh child.
class MipsTraceSwitches : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MipsTraceSwitches, TrapOpReportsEachUnimplementedOpcodeOnce) {
    EXPECT_EXIT(
        {
            setenv("KI_TRAP_OP", "1", 1);
            mips_flat_bus bus;
            bus.program(code, {0x1Cu << 26, 0x1Cu << 26, 0x01, 0x01, tgei(0, 0)});
            bus.start_at(code);
            for (int i = 0; i < 5; ++i) mips_step(bus.cpu);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^\\[UNIMPL\\] primary op 0x1C at pc=0x80001000\n\\[UNIMPL\\] special fn 0x01 at pc=0x80001008\n$");
}

TEST_F(MipsTraceSwitches, TraceExcPrintsTheExceptionLine) {
    EXPECT_EXIT(
        {
            setenv("KI_TRACE_EXC", "", 1);
            mips_flat_bus bus;
            bus.program(code, {syscall()});
            bus.start_at(code);
            mips_step(bus.cpu);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^\\[EXC\\] #0 code=8 epc=0x80001000 sr=0x00400004 cause=0x00000020 ip&im=0x0\n$");
}

TEST_F(MipsTraceSwitches, WatchDumpsThirtySixWordsOnce) {
    EXPECT_EXIT(
        {
            setenv("KI_WATCH", "80001008", 1);
            mips_flat_bus bus;
            bus.put(0x1000 - 16, 0xCAFEF00D);
            bus.program(code, {nop(), nop(), nop(), j(code + 8), nop()});
            bus.start_at(code);
            for (int i = 0; i < 8; ++i) mips_step(bus.cpu);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^\\[W\\] 80000FF0: CAFEF00D\n\\[W\\] 80000FF4: 00000000\n"
        "(\\[W\\] [0-9A-F]{8}: [0-9A-F]{8}\n){33}\\[W\\] 8000107C: 00000000\n$");
}

TEST(MipsCpu, DirectCodeSeesStoresByTheCpuAndWritesTheOwnerAnnounces) {
    mips_flat_bus bus;
    const mips_memory_region ram{0, 0x80000, bus.ram.data(), true};
    mips_set_memory(bus.cpu, &ram, 1);
    // The loop rewrites its own third word from ori r5,r0,2 to ori r5,r0,3 after the first pass.
    bus.program(code, {ori(4, 0, 0), lw(6, 0, 0x1100), ori(5, 0, 2), sw(6, 0, 0x1008), j(code + 4), nop()});
    bus.put(0x1100, ori(5, 0, 3));
    bus.start_at(code);
    mips_run(bus.cpu, 6);
    EXPECT_EQ(bus.cpu->gpr[5], 2u);
    mips_run(bus.cpu, 3);
    EXPECT_EQ(bus.cpu->gpr[5], 3u);
    // Behind the CPU's back: seen once announced.
    bus.put(0x1008, ori(5, 0, 4));
    mips_invalidate(bus.cpu, 0x1008, 4);
    bus.put(0x100C, nop());
    mips_invalidate(bus.cpu, 0x100C, 4);
    bus.start_at(code + 8);
    mips_run(bus.cpu, 1);
    EXPECT_EQ(bus.cpu->gpr[5], 4u);
    EXPECT_TRUE(bus.log.empty());  // everything was direct
}

// Seeded random programs: direct memory through mips_run ends exactly as callbacks through mips_step.
uint32_t random_instruction(std::mt19937& rng) {
    auto reg = [&] { return 1 + rng() % 12; };  // r1..r12; r20/r21 hold the data bases
    auto base = [&] { return 20 + rng() % 2; };
    int32_t offset = int32_t(rng() % 256) - 128;
    int32_t branch = int32_t(rng() % 16) - 8;
    switch (rng() % 27) {
    case 24: return mfc0(13, 9);
    case 25: return addiu(13, 13, int32_t(rng() % 24));
    case 26: return mtc0(13, 11 - (rng() % 2) * 2);  // Compare, or Count
    case 0: return addu(reg(), reg(), reg());
    case 1: return add(reg(), reg(), reg());
    case 2: return sub(reg(), reg(), reg());
    case 3: return addiu(reg(), reg(), int32_t(rng() % 65536) - 32768);
    case 4: return sll(reg(), reg(), rng() % 32);
    case 5: return dsrav(reg(), reg(), reg());
    case 6: return mult(reg(), reg());
    case 7: return div_(reg(), reg());
    case 8: return mflo(reg());
    case 9: return mfhi(reg());
    case 10: return lw(reg(), base(), offset * 4);
    case 11: return sw(reg(), base(), offset * 4);
    case 12: return lb(reg(), base(), offset);
    case 13: return sh(reg(), base(), offset * 2);
    case 14: return lwl(reg(), base(), offset);
    case 15: return swr(reg(), base(), offset);
    case 16: return ld(reg(), base(), offset * 8);
    case 17: return sdl(reg(), base(), offset);
    case 18: return bne(reg(), reg(), branch);
    case 19: return bgezl(reg(), branch);
    case 20: return lui(reg(), rng() % 65536);
    case 21: return dmultu(reg(), reg());
    case 22: return mtc0(reg(), 11);
    default: return xor_(reg(), reg(), reg());
    }
}

void load_random_program(mips_flat_bus& bus, uint32_t seed) {
    std::mt19937 rng(seed);
    // The handler steps over the faulting instruction and sets the timer again, 30 counts on.
    bus.program(0xBFC00380u,
                {mfc0(26, 14), addiu(26, 26, 4), mtc0(26, 14), mfc0(27, 9), addiu(27, 27, 30), mtc0(27, 11), eret()});
    for (uint32_t i = 0; i < 256; ++i) bus.put(0x1000 + 4 * i, random_instruction(rng));
    bus.program(code + 256 * 4, {j(code), nop()});
    for (uint32_t i = 0; i < 0x400; ++i) {
        bus.put(0x40000 + 4 * i, rng());
        bus.put(0xC0000 + 4 * i, rng());
    }
    bus.start_at(code);
    for (int r = 1; r <= 12; ++r) bus.cpu->gpr[r] = uint64_t(rng()) << 32 | rng();
    bus.cpu->gpr[20] = 0x80040800u;  // inside the direct region
    bus.cpu->gpr[21] = 0x800C0800u;  // outside it: callbacks
    bus.cpu->status = 0x00408801u;  // IP3 and the timer unmasked
    bus.log.clear();
}

TEST(MipsCpu, RandomProgramsRunAlikeWithDirectMemoryAndWithCallbacks) {
    int seeds_reaching_callbacks = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        mips_flat_bus direct, plain;
        load_random_program(direct, seed);
        load_random_program(plain, seed);
        const mips_memory_region regions[] = {
            {0, 0x80000, direct.ram.data(), true},
            {mips_flat_bus::boot_base, mips_flat_bus::boot_bytes, direct.boot.data(), false},
        };
        mips_set_memory(direct.cpu, regions, 2);
        if (seed % 3 == 0) {  // IP3, acknowledged by being taken
            mips_set_irq(direct.cpu, 0x08);
            mips_set_irq(plain.cpu, 0x08);
        }
        const uint64_t budget = 20000;
        uint64_t ran = mips_run(direct.cpu, budget);
        uint64_t stepped = 0;
        while (stepped < budget) stepped += mips_step(plain.cpu);
        EXPECT_EQ(ran, stepped);
        EXPECT_EQ(0, std::memcmp(direct.cpu->gpr, plain.cpu->gpr, sizeof direct.cpu->gpr));
        EXPECT_EQ(direct.cpu->hi, plain.cpu->hi);
        EXPECT_EQ(direct.cpu->lo, plain.cpu->lo);
        EXPECT_EQ(direct.cpu->pc, plain.cpu->pc);
        EXPECT_EQ(direct.cpu->next_pc, plain.cpu->next_pc);
        EXPECT_EQ(direct.cpu->count, plain.cpu->count);
        EXPECT_EQ(direct.cpu->count_half, plain.cpu->count_half);
        EXPECT_EQ(direct.cpu->cause, plain.cpu->cause);
        EXPECT_EQ(direct.cpu->status, plain.cpu->status);
        EXPECT_EQ(direct.cpu->epc, plain.cpu->epc);
        EXPECT_EQ(direct.ram, plain.ram);
        EXPECT_EQ(direct.boot, plain.boot);
        std::vector<mips_bus_access> outside;
        for (const mips_bus_access& a : plain.log)
            if (a.address >= 0x80000 &&
                (a.address - mips_flat_bus::boot_base >= mips_flat_bus::boot_bytes || a.kind == 'w'))
                outside.push_back(a);
        EXPECT_EQ(direct.log, outside);
        if (!outside.empty()) ++seeds_reaching_callbacks;
    }
    EXPECT_GE(seeds_reaching_callbacks, 8);
}

// Direct RAM and boot memory beside an I/O page whose callbacks reach into the CPU in the middle of a
// run, as a board's devices do: each read of io_base counts, and every irq_every-th raises line 2
// (IP2); a write to io_base + 4 clears it; a write to io_base + 8 copies `patch` into RAM at the
// written physical address and announces it, as DMA would; a write to io_base + 12 maps the spare RAM
// in place of RAM, or back.
struct io_owner {
    static constexpr uint32_t ram_bytes = 1u << 20, boot_base = 0x1FC00000u, boot_bytes = 1u << 16;
    static constexpr uint32_t io_base = 0x1F000000u;  // 0xBF000000 through kseg1
    std::vector<uint8_t> ram = std::vector<uint8_t>(ram_bytes);
    std::vector<uint8_t> spare = std::vector<uint8_t>(ram_bytes);
    std::vector<uint8_t> boot = std::vector<uint8_t>(boot_bytes);
    std::vector<uint32_t> patch;
    uint32_t irq_every = 0, reads = 0;
    bool on_spare = false;
    mips_cpu* cpu = nullptr;

    io_owner() {
        cpu = mips_create(this, r32, w32, r16, w16, r8, w8);
        map();
    }
    ~io_owner() { mips_destroy(cpu); }
    io_owner(const io_owner&) = delete;
    io_owner& operator=(const io_owner&) = delete;

    void map() {
        const mips_memory_region regions[] = {{0, ram_bytes, (on_spare ? spare : ram).data(), true},
                                              {boot_base, boot_bytes, boot.data(), false}};
        mips_set_memory(cpu, regions, 2);
    }
    std::vector<uint8_t>& memory() { return on_spare ? spare : ram; }
    // Words at a virtual address into RAM (both copies) or boot memory.
    void program(uint32_t address, const std::vector<uint32_t>& words) {
        uint32_t p = mips_physical_address(address);
        for (uint32_t w : words) {
            for (int b = 0; b < 4; ++b) {
                const uint8_t v = uint8_t(w >> (8 * b));
                if (p < ram_bytes) ram[p + b] = spare[p + b] = v;
                else boot.at(p - boot_base + b) = v;
            }
            p += 4;
        }
    }
    void start_at(uint32_t address) {
        cpu->pc = address;
        cpu->next_pc = address + 4;
    }
    uint32_t read(uint32_t a) {
        if (a != io_base) return 0;
        ++reads;
        if (irq_every && reads % irq_every == 0) mips_set_irq(cpu, 0x04);
        return reads;
    }
    void write(uint32_t a, uint32_t v) {
        if (a == io_base + 4) mips_clear_irq(cpu, 0x04);
        if (a == io_base + 8 && v + 4 * patch.size() <= ram_bytes) {
            for (std::size_t i = 0; i < patch.size(); ++i)
                for (int b = 0; b < 4; ++b) memory()[v + 4 * i + b] = uint8_t(patch[i] >> (8 * b));
            mips_invalidate(cpu, v, uint32_t(4 * patch.size()));
        }
        if (a == io_base + 12) {
            on_spare = !on_spare;
            map();
        }
    }
    static uint32_t r32(void* c, uint32_t a) { return static_cast<io_owner*>(c)->read(a); }
    static uint16_t r16(void* c, uint32_t a) { return uint16_t(static_cast<io_owner*>(c)->read(a)); }
    static uint8_t r8(void* c, uint32_t a) { return uint8_t(static_cast<io_owner*>(c)->read(a)); }
    static void w32(void* c, uint32_t a, uint32_t v) { static_cast<io_owner*>(c)->write(a, v); }
    static void w16(void* c, uint32_t a, uint16_t v) { static_cast<io_owner*>(c)->write(a, v); }
    static void w8(void* c, uint32_t a, uint8_t v) { static_cast<io_owner*>(c)->write(a, v); }
};

::testing::AssertionResult same_machine(const io_owner& a, const io_owner& b) {
    const mips_cpu& x = *a.cpu;
    const mips_cpu& y = *b.cpu;
    for (int r = 0; r < 32; ++r)
        if (x.gpr[r] != y.gpr[r])
            return ::testing::AssertionFailure() << "r" << r << ": " << x.gpr[r] << " / " << y.gpr[r];
    const std::pair<const char*, uint64_t> fields[][2] = {
        {{"hi", x.hi}, {"hi", y.hi}},
        {{"lo", x.lo}, {"lo", y.lo}},
        {{"pc", x.pc}, {"pc", y.pc}},
        {{"next_pc", x.next_pc}, {"next_pc", y.next_pc}},
        {{"current_pc", x.current_pc}, {"current_pc", y.current_pc}},
        {{"count", x.count}, {"count", y.count}},
        {{"count_half", x.count_half}, {"count_half", y.count_half}},
        {{"compare", x.compare}, {"compare", y.compare}},
        {{"compare_armed", x.compare_armed}, {"compare_armed", y.compare_armed}},
        {{"status", x.status}, {"status", y.status}},
        {{"cause", x.cause}, {"cause", y.cause}},
        {{"epc", x.epc}, {"epc", y.epc}},
        {{"io reads", a.reads}, {"io reads", b.reads}},
        {{"on spare", a.on_spare}, {"on spare", b.on_spare}},
    };
    for (const auto& f : fields)
        if (f[0].second != f[1].second)
            return ::testing::AssertionFailure()
                   << f[0].first << ": 0x" << std::hex << f[0].second << " / 0x" << f[1].second;
    if (a.ram != b.ram || a.spare != b.spare || a.boot != b.boot)
        return ::testing::AssertionFailure() << "memory differs";
    return ::testing::AssertionSuccess();
}

// Runs `run` through mips_run and `step` through mips_step in the same chunks of seeded sizes: seven
// short ones (so that chunk ends fall inside blocks), then a long one (so that blocks run many times
// in one call). Every chunk must charge the same cycles and leave the same machine.
void expect_runs_as_it_steps(io_owner& run, io_owner& step, uint64_t total, uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint64_t done = 0, k = 1; done < total; ++k) {
        const uint64_t chunk = k % 8 ? 1 + rng() % 48 : 200 + rng() % 3000;
        const uint64_t ran = mips_run(run.cpu, chunk);
        uint64_t stepped = 0;
        while (stepped < chunk) stepped += mips_step(step.cpu);
        ASSERT_EQ(ran, stepped) << "after " << done << " cycles";
        ASSERT_TRUE(same_machine(run, step)) << "after " << done + ran << " cycles";
        done += ran;
    }
}

// The same program in both owners, for a few seeds.
template <class Setup>
void expect_runs_as_it_steps(Setup setup, uint64_t total) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        io_owner run, step;
        setup(run);
        setup(step);
        expect_runs_as_it_steps(run, step, total, seed);
    }
}

constexpr uint32_t io = 0xBF000000u;  // io_owner::io_base through kseg1

TEST(MipsCpuRun, AStoreIntoTheRunningBlockRunsTheNewWordNext) {
    // +8 stores ADDIU r5,r0,7 over the word at +16 before it runs, so r6 takes 7, not 2; and +24 the
    // word it keeps in r11 over the loop's delay slot, which then runs before the jump back: r10
    // counts the passes through it.
    const auto setup = [](io_owner& o) {
        o.program(code, {lw(9, 0, 0x1100), addiu(4, 4, 1), sw(9, 0, 0x1010), addiu(5, 0, 1), addiu(5, 0, 2),
                         addu(6, 5, 0), sw(11, 0, 0x1024), sw(8, 0, 0x1010), beq(0, 0, -9), ori(10, 0, 1)});
        o.program(0x80001100u, {addiu(5, 0, 7)});
        o.start_at(code);
        o.cpu->gpr[8] = addiu(5, 0, 2);  // the loop puts the first word back
        o.cpu->gpr[11] = addiu(10, 10, 1);
    };
    expect_runs_as_it_steps(setup, 5000);
    io_owner o;
    setup(o);
    mips_run(o.cpu, 5000);
    EXPECT_EQ(o.cpu->gpr[6], 7u);
    EXPECT_GT(o.cpu->gpr[4], 100u);
    EXPECT_EQ(o.cpu->gpr[10], o.cpu->gpr[4]);
}

TEST(MipsCpuRun, AWordRewrittenInABlockThatRanBeforeRunsAsWrittenAndCostsWhatItCosts) {
    // Ten passes of a loop; then another block turns its NOP into a DIV (36 cycles, not 1) and its
    // +3 into +100, and ten more passes follow. A block kept from the first passes would add 3, and
    // its cycles would miss the DIV's.
    const auto setup = [](io_owner& o) {
        o.program(code, {addiu(4, 4, 1), nop(), addiu(5, 5, 3), bne(4, 7, -4), nop(),
                         lw(9, 0, 0x1200), sw(9, 0, 0x1004), lw(9, 0, 0x1204), sw(9, 0, 0x1008),
                         addiu(7, 7, 10), bne(4, 12, -11), nop(), beq(0, 0, -1), nop()});
        o.program(0x80001200u, {div_(4, 6), addiu(5, 5, 100)});
        o.start_at(code);
        o.cpu->gpr[6] = 1;
        o.cpu->gpr[7] = 10;
        o.cpu->gpr[12] = 20;
    };
    expect_runs_as_it_steps(setup, 3000);
    io_owner o;
    setup(o);
    mips_run(o.cpu, 3000);
    EXPECT_EQ(o.cpu->gpr[4], 20u);
    EXPECT_EQ(o.cpu->gpr[5], 10u * 3 + 10u * 100);
    EXPECT_EQ(o.cpu->lo, 20u);
}

TEST(MipsCpuRun, WordsAnOwnerWritesFromACallbackRunNextInTheSameBlock) {
    // The store to the DMA port at +12 has the owner write ORI r5,r0,9 over +16 and announce it.
    const auto setup = [](io_owner& o) {
        o.patch = {ori(5, 0, 9)};
        o.program(code, {lui(8, io >> 16), ori(9, 0, 0x1010), addiu(4, 4, 1), sw(9, 8, 8), ori(5, 0, 1),
                         addu(6, 5, 0), beq(0, 0, -5), nop()});
        o.start_at(code);
    };
    expect_runs_as_it_steps(setup, 2000);
    io_owner o;
    setup(o);
    mips_run(o.cpu, 2000);
    EXPECT_EQ(o.cpu->gpr[6], 9u);
    EXPECT_GT(o.cpu->gpr[4], 50u);
}

TEST(MipsCpuRun, AnInterruptACallbackRaisesInABlockIsTakenRightAfterThatInstruction) {
    // Every third read of the port raises IP2; the handler notes EPC, drops the line and returns.
    const auto setup = [](io_owner& o) {
        o.irq_every = 3;
        o.program(0x80000180u, {mfc0(26, 14), sw(26, 0, 0x2000), lui(27, io >> 16), sw(0, 27, 4),
                                addiu(20, 20, 1), eret()});
        o.program(code, {lui(8, io >> 16), addiu(4, 4, 1), lw(9, 8, 0), addiu(5, 5, 1), addiu(6, 6, 1),
                         addu(7, 5, 6), beq(0, 0, -6), addiu(10, 10, 1)});
        o.start_at(code);
        o.cpu->status = 0x00000401u;  // IE and IM2, BEV clear
    };
    expect_runs_as_it_steps(setup, 4000);
    io_owner o;
    setup(o);
    mips_run(o.cpu, 4000);
    EXPECT_GT(o.cpu->gpr[20], 10u);
    uint32_t epc;
    std::memcpy(&epc, &o.ram[0x2000], 4);
    EXPECT_EQ(epc, code + 12);  // the instruction after the read
}

TEST(MipsCpuRun, TheTimerFiresInsideABlockAtTheInstructionThatStepsReachIt) {
    // Compare is set 7 to 23 counts on, so the timer falls at every place of a 24-word block.
    const auto setup = [](io_owner& o) {
        std::vector<uint32_t> words;
        for (int i = 0; i < 22; ++i) words.push_back(i % 5 == 4 ? mult(4, 5) : addiu(4 + i % 3, 4 + i % 3, i));
        words.push_back(beq(0, 0, -23));
        words.push_back(addiu(9, 9, 1));
        o.program(code, words);
        o.program(0x80000180u, {mfc0(26, 14), sw(26, 0, 0x2000), mfc0(27, 9), andi(26, 27, 15), addiu(26, 26, 7),
                                addu(27, 27, 26), mtc0(27, 11), addiu(20, 20, 1), eret()});
        o.start_at(code);
        o.cpu->status = 0x00008001u;  // IE and the timer
        mips_write_cop0(o.cpu, 11, 20);
    };
    expect_runs_as_it_steps(setup, 6000);
    io_owner o;
    setup(o);
    mips_run(o.cpu, 6000);
    EXPECT_GT(o.cpu->gpr[20], 50u);
}

TEST(MipsCpuRun, AnOwnerRemappingFromACallbackIsFollowedAtTheNextInstruction) {
    // The store at +8 swaps in the spare RAM, whose +12 differs: r5 takes 0x55 there, 0x11 here.
    const auto setup = [](io_owner& o) {
        o.program(code, {lui(8, io >> 16), addiu(4, 4, 1), sw(0, 8, 12), ori(5, 0, 0x11), addu(6, 6, 5),
                         beq(0, 0, -5), nop()});
        o.spare[0x100C] = 0x55;  // ORI's immediate
        o.start_at(code);
    };
    expect_runs_as_it_steps(setup, 2000);
    io_owner o;
    setup(o);
    mips_run(o.cpu, 7);
    EXPECT_TRUE(o.on_spare);
    EXPECT_EQ(o.cpu->gpr[5], 0x55u);
}

// Random programs over every block form: ALU, multiply and divide, loads and stores in and out of
// direct memory, branches of every kind with their slots, jumps and links, COP0 and the timer,
// traps and overflow, the I/O port (interrupts), stores of valid words into their own code, DMA
// over it and remaps.
uint32_t random_block_word(std::mt19937& rng, uint32_t at) {
    auto reg = [&] { return 1 + rng() % 12; };
    const int32_t offset = int32_t(rng() % 256) - 128;
    const int32_t hop = int32_t(rng() % 24) - 12;
    switch (rng() % 40) {
    case 0: return addu(reg(), reg(), reg());
    case 1: return add(reg(), reg(), reg());
    case 2: return addiu(reg(), reg(), int32_t(rng() % 65536) - 32768);
    case 3: return sll(reg(), reg(), rng() % 32);
    case 4: return dsrav(reg(), reg(), reg());
    case 5: return mult(reg(), reg());
    case 6: return div_(reg(), reg());
    case 7: return mflo(reg());
    case 8: return lw(reg(), 20, offset * 4);
    case 9: return sw(reg(), 20, offset * 4);
    case 10: return lbu(reg(), 21, offset);
    case 11: return sh(reg(), 21, offset * 2);
    case 12: return lwl(reg(), 20, offset);
    case 13: return swr(reg(), 20, offset);
    case 14: return ld(reg(), 20, offset * 8);
    case 15: return sd(reg(), 20, offset * 8);
    case 16: return bne(reg(), reg(), hop);
    case 17: return beql(reg(), reg(), hop);
    case 18: return bgezal(reg(), hop);
    case 19: return bltzl(reg(), hop);
    case 20: return jal(code + 4 * (rng() % 200));
    case 21: return j(code + 4 * (rng() % 200));
    case 22: return jr(31);
    case 23: return jalr(reg(), 31);
    case 24: return mfc0(13, 9);
    case 25: return mtc0(13, 11);
    case 26: return addiu(13, 13, int32_t(rng() % 40));
    case 27: return lw(reg(), 22, 0);         // the port: counts, and sometimes raises IP2
    case 28: return sw(0, 22, 4);             // drops IP2
    case 29: return lw(14, 23, offset * 4);   // a valid word from the pool...
    case 30: return sw(14, 24, int32_t(rng() % 200) * 4);  // ...over the code
    case 31: return rng() % 8 ? nop() : sw(24, 22, 8);     // DMA of the patch over the code
    case 32: return rng() % 16 ? nop() : sw(0, 22, 12);    // remap
    case 33: return teq(reg(), reg());
    case 34: return slt(reg(), reg(), reg());
    case 35: return lui(reg(), rng() % 65536);
    case 36: return dmultu(reg(), reg());
    case 37: return cop1(0);
    case 38: return ld(reg(), 21, offset * 8);
    default: return at & 4 ? xor_(reg(), reg(), reg()) : sltiu(reg(), reg(), offset);
    }
}

void load_random_block_program(io_owner& o, uint32_t seed) {
    std::mt19937 rng(seed);
    o.irq_every = 2 + rng() % 5;
    // The handler steps over the faulting instruction (a taken branch's slot included: it resumes at
    // the branch), drops IP2, sets the timer 40 counts on and returns.
    o.program(0x80000180u, {mfc0(26, 14), addiu(26, 26, 4), mtc0(26, 14), lui(27, io >> 16), sw(0, 27, 4),
                            mfc0(27, 9), addiu(27, 27, 40), mtc0(27, 11), eret()});
    o.program(0xBFC00380u, {j(0x80000180u), nop()});
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 200; ++i) words.push_back(random_block_word(rng, i * 4));
    words.push_back(j(code));
    words.push_back(nop());
    o.program(code, words);
    std::vector<uint32_t> pool;  // valid words for the program to copy over itself
    for (uint32_t i = 0; i < 256; ++i) pool.push_back(random_block_word(rng, i * 4));
    o.program(0x80040000u, pool);
    o.patch = {random_block_word(rng, 0), random_block_word(rng, 4), random_block_word(rng, 8)};
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < 0x400; ++i) data.push_back(rng());
    o.program(0x80050000u, data);
    o.start_at(code);
    for (int r = 1; r <= 12; ++r) o.cpu->gpr[r] = uint64_t(rng()) << 32 | rng();
    o.cpu->gpr[20] = 0x80050800u;  // direct data
    o.cpu->gpr[21] = 0x800C0800u;  // direct data too, away from the code
    o.cpu->gpr[22] = io;
    o.cpu->gpr[23] = 0x80040200u;  // the pool
    o.cpu->gpr[24] = code + 40;    // code to overwrite; also where DMA writes
    o.cpu->gpr[31] = code + 4 * (rng() % 200);
    o.cpu->status = 0x00008401u;  // IE, IP2 and the timer
    mips_write_cop0(o.cpu, 11, 100);
}

TEST(MipsCpuRun, RandomProgramsRunAsTheyStepThroughInterruptsSelfModifyingCodeDmaAndRemaps) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        io_owner run, step;
        load_random_block_program(run, seed);
        load_random_block_program(step, seed);
        expect_runs_as_it_steps(run, step, 40000, seed);
    }
}

}  // namespace
