// Both MB86233 interpreters on hand-assembled programs over plain memories; the shared behaviour
// runs on each, the differences on the one they belong to.
#include "boards/model1/tgp/mb86233_core.h"
#include "tests/boards/model1/mb86233_code.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace mb86233_code;

namespace {

// Registers and memory hold raw 32-bit words, so floats are compared by bit pattern, which also
// tells -0.0 from 0.0.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// Joins one core to three separate word memories through its callbacks. The lambdas capture this,
// so a rig has to stay where it was constructed: a copy's callbacks would still reach the first
// rig's vectors.
template <typename Core>
struct rig {
    Core core;
    // 0x10000 words cover the full range of a uint16_t address, so the callbacks index without a
    // bounds check.
    std::vector<uint32_t> program = std::vector<uint32_t>(0x10000);
    std::vector<uint32_t> data = std::vector<uint32_t>(0x10000);
    std::vector<uint32_t> external = std::vector<uint32_t>(0x10000);

    // The words land at address 0 and the rest of program memory stays zero. The copy has no
    // length check, so a program must fit in 0x10000 words.
    explicit rig(const std::vector<uint32_t>& words = {})
    {
        std::copy(words.begin(), words.end(), program.begin());
        core.program_read = [this](uint16_t address) { return program[address]; };
        core.data_read = [this](uint16_t address) { return data[address]; };
        core.external_read = [this](uint16_t address) { return external[address]; };
        core.data_write = [this](uint16_t address, uint32_t value) { data[address] = value; };
        core.external_write = [this](uint16_t address, uint32_t value) { external[address] = value; };
        core.reset();
    }
};

// The fixture is empty because each test builds its own rig from TypeParam; the suite then runs
// each typed test once per listed core.
template <typename Core>
struct mb86233_both : ::testing::Test {};
using cores = ::testing::Types<mb86233_core, mb86233_native_core>;
TYPED_TEST_SUITE(mb86233_both, cores);

TYPED_TEST(mb86233_both, EmptyBudgetsRunNothingAndARefusedReadRetriesTheSameInstruction)
{
    // Word 1 loads a from data[0x100] and b from the second bank while ALU op 26 adds a and d, so
    // a refused read has three results to hold back.
    rig<TypeParam> r({write_register(0, 0x100), alu_loads(26, 3, direct(0), indexed(0))});
    EXPECT_EQ(r.core.run(0), 0);
    EXPECT_EQ(r.core.run(-3), 0);
    EXPECT_EQ(r.core.pc, 0);

    bool empty = true;
    // Replaces the rig's callback. A refusal is signalled by setting stall during the read; the 0
    // returned with it must not reach a register.
    r.core.data_read = [&](uint16_t address) {
        if (address == 0x100 && empty) {
            r.core.stall = 1;
            return 0u;
        }
        return address == 0x100 ? 41u : 0u;
    };
    r.core.d = 1;
    // The register write takes one cycle and the stalled read uses up the other 99, leaving pc on
    // the load and stall cleared for the next run.
    EXPECT_EQ(r.core.run(100), 100);
    EXPECT_EQ(r.core.pc, 1);
    EXPECT_EQ(r.core.a, 0u);
    EXPECT_EQ(r.core.d, 1u) << "nothing written, ALU result included";
    EXPECT_EQ(r.core.stall, 0);
    empty = false;
    EXPECT_EQ(r.core.run(1), 1);
    EXPECT_EQ(r.core.a, 41u);
    // a was still 0 when the sum was formed, so d = 0 + 1 = 1; using the freshly loaded 41 would
    // give 42.
    EXPECT_EQ(r.core.d, 1u) << "d = a + d from the registers before the instruction";
    EXPECT_EQ(r.core.pc, 2);
}

TYPED_TEST(mb86233_both, AddressUnitsAddressThenPostModify)
{
    // Field 0x19F on unit Y: x1 + b1, then x1 -= 1.
    rig<TypeParam> r({register_move(0, 3, 16, 0x19F), alu_loads(0, 3, direct(0), 0x105)});
    // A step of -1 keeps its low five bits, 0x1F, and 0x180 | 0x1F = 0x19F.
    ASSERT_EQ(stepped(0, -1), 0x19Fu);
    r.core.x1 = 5;
    r.core.b1 = 0x10;
    r.core.x0 = 2;
    r.core.b0 = 0x20;
    r.core.i0 = 3;
    // The first move reads 5 + 0x10 = 0x15. The second reads 5 + 2 + 0x20 = 0x27, and its
    // direct(0) field reads 0x200, where the second bank starts.
    r.data[0x15] = 0xAB;
    r.data[0x27] = 0xCD;
    r.data[0x200] = 0xEF;
    r.core.run(1);
    EXPECT_EQ(r.core.a, 0xABu);
    EXPECT_EQ(r.core.x1, 4);
    // op 0, h = 3, fx 0x105: data[5 + x0 + b0], then x0 += i0; b from the second bank.
    r.core.run(1);
    EXPECT_EQ(r.core.a, 0xCDu);
    EXPECT_EQ(r.core.b, 0xEFu);
    EXPECT_EQ(r.core.x0, 5);
}

TYPED_TEST(mb86233_both, RepeatZeroRunsTheNextInstruction256Times)
{
    // With a = 1 each pass adds 1 to d, so d counts the executions. The two setup words cost one
    // cycle each, hence the budget of 2 + 256.
    rig<TypeParam> r({immediate(1, 1), repeat(0), alu(26)});
    EXPECT_EQ(r.core.run(2 + 256), 2 + 256);
    EXPECT_EQ(r.core.d, 256u);
    EXPECT_EQ(r.core.pc, 3);
    EXPECT_EQ(r.core.repeat, 1);
}

TYPED_TEST(mb86233_both, FiveCallsThenFiveReturnsLoseTheOldestEntry)
{
    // The calls sit at 0, 10, 20, 30 and 40 and push 1, 11, 21, 31 and 41. Four entries fit, so
    // the fifth call pushes out 1.
    std::vector<uint32_t> words(64);
    for (uint32_t level = 0; level < 5; ++level) {
        words[10 * level] = call(10 * (level + 1));
        words[10 * level + 1] = ret();
    }
    words[50] = ret();
    rig<TypeParam> r(words);
    r.core.run(5);
    std::vector<uint16_t> returns;
    for (int i = 0; i < 5; ++i) {
        r.core.run(1);
        returns.push_back(r.core.pc);
    }
    // Each return lands on another ret, so the pops chain: 50 to 41, 31, 21, then 11. The fifth
    // finds 11 again, as the bottom entry remains in place.
    EXPECT_EQ(returns, (std::vector<uint16_t>{41, 31, 21, 11, 11}));
}

TYPED_TEST(mb86233_both, LoopCounterRunsABodyNTimesAndOneMeansFinished)
{
    // Register 12 = 1 finishes loop 0 at once: condition 16 is false.
    rig<TypeParam> finished({write_register(12, 1), branch(16, 0, 40)});
    finished.core.run(2);
    EXPECT_TRUE(finished.core.st & (1u << 30));
    EXPECT_EQ(finished.core.pc, 2);

    // The body runs before the test, so a count of 3 adds 1 to d three times: the branch is taken
    // twice, falls through the third time to word 4, and the counter rests at 1.
    rig<TypeParam> loop({immediate(1, 1), write_register(12, 3), alu(26), branch(16, 0, 2)});
    loop.core.run(2 + 3 * 2);
    EXPECT_EQ(loop.core.d, 3u);
    EXPECT_EQ(loop.core.pc, 4);
    EXPECT_EQ(loop.core.loop0, 1);
}

TYPED_TEST(mb86233_both, AluResultComesFromTheRegistersBeforeTheLoads)
{
    // Op 6 adds a and d as floats: 1.5 + 2.0 = 3.5. Had the load come first, the sum would be
    // 102.0.
    rig<TypeParam> r({alu_loads(6, 3, direct(1), direct(0))});
    r.core.a = bits(1.5f);
    r.core.d = bits(2.0f);
    r.data[0] = bits(100.0f);
    r.core.run(1);
    EXPECT_EQ(r.core.d, bits(3.5f));
    EXPECT_EQ(r.core.a, bits(100.0f));
}

TYPED_TEST(mb86233_both, FloatToIntegerRoundsByModeAndSaturates)
{
    struct row {
        uint32_t mode;
        float value;
        uint32_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The mode sits in bits 1-2: 0 rounds to nearest with halves away from zero (2.5 to 3, -2.5 to
    // -3), 1 rounds up, 2 down and 3 toward zero. NaN gives 0, and values beyond the int32 range
    // stop at its ends.
    const row rows[] = {
        {0 << 1, 2.5f, 3},          {0 << 1, -2.5f, 0xFFFFFFFD}, {1 << 1, 2.25f, 3},  {2 << 1, -2.25f, 0xFFFFFFFD},
        {3 << 1, -2.75f, 0xFFFFFFFE}, {3 << 1, nan, 0},          {3 << 1, 3e9f, 0x7FFFFFFF},
        {3 << 1, -3e9f, 0x80000000}, {3 << 1, INFINITY, 0x7FFFFFFF},
    };
    for (const row& c : rows) {
        rig<TypeParam> r({set_mode(c.mode), alu(15)});
        r.core.d = bits(c.value);
        r.core.run(2);
        EXPECT_EQ(r.core.d, c.expected) << c.value << " mode " << c.mode;
    }
}

TYPED_TEST(mb86233_both, DiagnosticsPrintSixteenTimesPerKindThenCount)
{
    // The first word has 1 in its top six bits, the opcode type reported; the jump brings it round
    // again.
    rig<TypeParam> r({0x04000000u, jump(0)});
    ::testing::internal::CaptureStderr();
    // Each pass takes two cycles, so 80 cycles meet the unknown opcode 40 times: all are counted,
    // 16 are printed.
    r.core.run(80);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.core.diagnostics(mb86233_diagnostic::opcode_type), 40u);
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 16u);
    const std::string first = text.substr(0, text.find('\n') + 1);
    if (std::is_same_v<TypeParam, mb86233_native_core>)
        EXPECT_EQ(first, "unimplemented opcode type 01 (0)\n");
    else
        EXPECT_EQ(first, "unimplemented opcode type 01\n");
}

TEST(mb86233_core, NegativeZeroThroughRegister25SetsNAndAnIntegerAluBeatsAMove)
{
    rig<mb86233_core> r({register_move(0, 3, 25, direct(0))});
    r.data[0] = 0x80000000u;
    r.core.run(1);
    EXPECT_EQ(r.core.d, 0x80000000u);
    EXPECT_TRUE(r.core.st & mb86233_core::st_negative);
    EXPECT_FALSE(r.core.st & mb86233_core::st_zero);

    // The same word adds into d and also moves data[0] into register 25, which is d, so the value
    // left shows which write came last: 5 + 2 = 7 or 100.
    rig<mb86233_core> core({register_move(26, 3, 25, direct(0))});
    rig<mb86233_native_core> native({register_move(26, 3, 25, direct(0))});
    core.core.d = native.core.d = 5;
    core.core.a = native.core.a = 2;
    core.data[0] = native.data[0] = 100;
    core.core.run(1);
    native.core.run(1);
    EXPECT_EQ(core.core.d, 7u) << "the ALU result is written after the move";
    EXPECT_EQ(native.core.d, 100u) << "integer results are written before the move";
}

TEST(mb86233_native_core, FloatResultsCostAnExtraCycleAndFlagSignedZeroAsZero)
{
    rig<mb86233_native_core> r({alu_loads(6, 3, direct(1), direct(0))});
    r.core.d = 0x80000000u;
    r.core.a = 0x80000000u;
    // The float result's extra cycle is charged even when the budget is spent, so run can return
    // more than it was given.
    EXPECT_EQ(r.core.run(1), 2);
    EXPECT_EQ(r.core.d, 0x80000000u);
    EXPECT_TRUE(r.core.st & mb86233_native_core::st_zero);
    EXPECT_FALSE(r.core.st & mb86233_native_core::st_negative);

    // op 0x0F with a float operation: computed, nothing written, no extra cycle.
    rig<mb86233_native_core> kept({alu(6)});
    kept.core.d = bits(1.0f);
    kept.core.a = bits(1.0f);
    const uint32_t st = kept.core.st;
    EXPECT_EQ(kept.core.run(1), 1);
    EXPECT_EQ(kept.core.d, bits(1.0f));
    EXPECT_EQ(kept.core.st, st);

    // Loading d leaves the flags alone.
    rig<mb86233_native_core> load({immediate(3, 0)});
    load.core.d = 7;
    // The zero flag is cleared first, so that loading 0 would visibly change st if the load
    // touched the flags.
    const uint32_t before = load.core.st & ~mb86233_native_core::st_zero;
    load.core.st = before;
    load.core.run(1);
    EXPECT_EQ(load.core.d, 0u);
    EXPECT_EQ(load.core.st, before);
}

TEST(mb86233_native_core, StopEndsTheRunAfterTheInstructionAndItsRepeatStep)
{
    rig<mb86233_native_core> r({repeat(3), alu_loads(0, 3, direct(0), direct(0)), immediate(1, 9)});
    int reads = 0;
    r.core.data_read = [&](uint16_t) {
        // Stopping on the first read alone lets the later run(3) go through the same callback
        // undisturbed.
        if (++reads == 1)
            r.core.stop = 1;
        return 0u;
    };
    // A stopped run still reports its whole budget as used, like a stalled one, but the
    // instruction completes and is not retried.
    EXPECT_EQ(r.core.run(100), 100);
    EXPECT_EQ(reads, 2) << "data and second bank of the one instruction";
    EXPECT_EQ(r.core.pc, 1) << "repeat step taken";
    EXPECT_EQ(r.core.repeat, 2);
    EXPECT_EQ(r.core.stop, 0);
    EXPECT_EQ(r.core.run(3), 3);
    EXPECT_EQ(r.core.a, 9u) << "the two repeats left, then the next instruction";
}

TEST(mb86233_native_core, TraceWritesItsLineBudgetAndFlushesAtTheEnd)
{
    // The process id keeps test processes running at the same time from sharing a trace file.
    const auto path = std::filesystem::temp_directory_path() / ("mb86233_trace_" + std::to_string(::getpid()) + ".txt");
    ::unsetenv("MODEL2_TGP_TRACE");
    // This call comes before the variable is set: a null result is not remembered, so the next
    // call can still open the file.
    EXPECT_EQ(mb86233_native_core::open_trace(3), nullptr);
    ::setenv("MODEL2_TGP_TRACE", path.c_str(), 1);
    std::FILE* file = mb86233_native_core::open_trace(3);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(mb86233_native_core::open_trace(3), file) << "opened once per process";
    rig<mb86233_native_core> r({immediate(1, 0x12), jump(0)});
    // Ten instructions run, but the trace stops after its three lines.
    r.core.run(10);
    // The trace FILE is still open here, so the lines can be read back only because they have been
    // flushed.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ::unsetenv("MODEL2_TGP_TRACE");
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 3u);
    // Each line shows the registers before the instruction at its address runs: a is still 0 at
    // 0000 and holds 0x12 from 0001 on.
    EXPECT_EQ(lines[0], "0000: a=00000000 b=00000000 d=00000000 p=000000000000 st=f8000003");
    EXPECT_EQ(lines[1], "0001: a=00000012 b=00000000 d=00000000 p=000000000000 st=f8000003");
    EXPECT_EQ(lines[2], "0000: a=00000012 b=00000000 d=00000000 p=000000000000 st=f8000003");
}

}  // namespace
