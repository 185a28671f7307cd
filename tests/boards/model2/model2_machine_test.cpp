// The Model 2 machine's frame schedule: the carried budget split into slices by the cumulative rule,
// the cycle debt and the TGP gates of a slice, the latched fault, and loading failures.
#include <gtest/gtest.h>

#include "tests/boards/model2/model2_kit.h"
#include "tests/boards/model2/model2_machine_kit.h"
#include "tests/boards/model2/model2_test_parts.h"
#include "tests/boards/model2/model2_video_kit.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using model2_kit::test_machine;
using namespace i960_test;

// What the slices of one frame were given, split at the board's frame tick.
struct frame_split {
    int64_t active = 0, blank = 0;
    int slices = 0;
};

// Needs a machine that has not run a frame yet. A slice counts as active while the board's frame
// number still equals the index of the running frame; once the frame tick raises it, the frame's
// remaining slices count as blanking.
std::vector<frame_split> run_frames(test_machine& t, int frames)
{
    std::vector<frame_split> split(frames);
    int current = 0;
    model2_board& board = t.board();
    // The callback holds references to the locals above. Declared after them, the watch is
    // destroyed before them.
    const model2_slice_watch watch([&](int32_t cycles) {
        frame_split& f = split[current];
        ++f.slices;
        (board.frame_number == static_cast<uint32_t>(current) ? f.active : f.blank) += cycles;
    });
    for (current = 0; current < frames; ++current)
        t.machine->run_frame(false);
    return split;
}

TEST(Model2Machine, EveryFrameRunsTheWholeBudgetAsActiveAndBlankingSlices)
{
    test_machine t;
    for (const frame_split& f : run_frames(t, 5)) {
        // The 1696 slices are 424 lines of 4. A line is 434600 / 424 = 1025 cycles, so 384 lines
        // make the active 393600 and 40 lines the blanking 41000.
        EXPECT_EQ(f.active, 393600);
        EXPECT_EQ(f.blank, 41000);
        EXPECT_EQ(f.slices, 1696);
    }
    EXPECT_EQ(t.machine->cycle_carry(), 0.0);
    EXPECT_EQ(t.machine->frame_number(), 5u);
    EXPECT_GE(t.machine->total_cycles(), 5u * 434600 - 16);  // the idle loop stops at most one branch early
}

TEST(Model2Machine, SlicesPerLineFollowTheSettingWithinItsBounds)
{
    // One slice per line gives 424, so 2 gives 848. Zero and negative settings are raised to 1,
    // and 100000 is cut to 64, since 64 * 424 = 27136.
    const std::pair<const char*, int> cases[] = {{"0", 424}, {"-3", 424}, {"2", 848}, {"100000", 27136}};
    for (const auto& [setting, slices] : cases) {
        SCOPED_TRACE(setting);
        test_machine t;
        t.env.set("MODEL2_SLICES_PER_LINE", setting);
        const frame_split f = run_frames(t, 1)[0];
        EXPECT_EQ(f.slices, slices);
        // Finer slicing must not change the frame's length: 27136 does not divide 434600, yet the
        // grants still have to add up to it.
        EXPECT_EQ(f.active + f.blank, 434600);
    }
}

TEST(Model2Machine, CyclesTheI960RunsPastItsSliceAreOwedByTheNext)
{
    // 973 one-cycle instructions, then one of 37 that ends the first slice 10 cycles late.
    std::vector<uint32_t> program(973, reg(0x581, g(0), g(0), g(0)));  // and
    program.push_back(reg(0x670, g(2), g(0), g(0)));                    // emul
    program.insert(program.end(), 2000, reg(0x581, g(0), g(0), g(0)));
    test_machine t(model2_set::srallyc, program);
    model2_board& b = t.board();
    // This slice runs 973 + 37 = 1010 cycles and owes 10. The next is granted 1000, pays the 10
    // and runs 990 one-cycle instructions, which lands on exactly 2000.
    t.machine->run_slice(1000);
    EXPECT_EQ(t.machine->total_cycles(), 1010u);
    EXPECT_EQ(b.cycle_debt, 10);
    t.machine->run_slice(1000);
    EXPECT_EQ(t.machine->total_cycles(), 2000u);
    EXPECT_EQ(b.cycle_debt, 0);

    t.machine->run_slice(5);  // within a debt: nothing runs
    // A debt of 30 swallows the whole grant of 20 and leaves 10, so the total stays at the 2005
    // that the five debt-free cycles before it reached.
    b.cycle_debt = 30;
    t.machine->run_slice(20);
    EXPECT_EQ(b.cycle_debt, 10);
    EXPECT_EQ(t.machine->total_cycles(), 2005u);
}

TEST(Model2Machine, ABackedUpFifoHoldsTheSideThatWouldFillIt)
{
    test_machine t;
    model2_board& b = t.board();
    for (uint32_t k = 0; k < 9; ++k)
        b.input_fifo.push(k);
    // With nine words waiting the i960 gets nothing from this slice, but the time still passes:
    // the grant of 1000 covers the debt of 300, and the other 700 are lost rather than saved up.
    b.cycle_debt = 300;
    t.machine->run_slice(1000);
    EXPECT_EQ(t.machine->total_cycles(), 0u);
    EXPECT_EQ(b.cycle_debt, 0);

    b.input_fifo.clear();
    // Setting bit 31 and then clearing it is what requests the start; a write of 0 alone would
    // request nothing.
    b.write32(0x980000, 0x80000000);
    b.write32(0x980000, 0);  // the i960 starts the TGP
    // The TGP is marked as running, yet its pc stays at 0 while nine output words wait. Taking one
    // away leaves eight, and the next slice moves it.
    for (uint32_t k = 0; k < 9; ++k)
        b.output_fifo.push(k);
    t.machine->run_slice(100);
    EXPECT_EQ(b.tgp_running, 1);
    EXPECT_EQ(b.tgp.pc, 0);
    b.output_fifo.pop();
    t.machine->run_slice(100);
    EXPECT_NE(b.tgp.pc, 0);
}

TEST(Model2Machine, AFaultHaltsTheSlicesUntilTheNextReset)
{
    test_machine t;
    int slice = 0, later = 0;
    std::optional<model2_slice_watch> watch;
    watch.emplace([&](int32_t) {
        // Slice 100 falls in the first frame, which has 1696. The 59 frames after it still run and
        // reach the status line of frame 60, but no further slice may reach the watch.
        if (++slice == 100)
            throw std::runtime_error("bad bus");
        if (slice > 100)
            ++later;
    });
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int f = 0; f < 60; ++f)
        t.machine->run_frame(false);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(later, 0);
    EXPECT_EQ(t.machine->fault_text(), "bad bus");
    EXPECT_NE(err.find("Model 2 i960 fault at 00001000: bad bus\n"), std::string::npos) << err;
    // The search starts inside the first report, so finding nothing proves that the fault was told
    // once.
    EXPECT_EQ(err.find("Model 2 i960 fault", err.find("bad bus")), std::string::npos);
    EXPECT_NE(out.find("Model 2 core frame=60 cpu="), std::string::npos) << out;

    watch.reset();
    testing::internal::CaptureStdout();
    t.machine->reset();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Model 2 i960 reset: IP=00001000 b"), std::string::npos);
    EXPECT_TRUE(t.machine->fault_text().empty());
    t.machine->run_frame(false);
    EXPECT_GT(t.machine->total_cycles(), 0u);
}

TEST(Model2Machine, AFrameTickRequestsTheVerticalBlankWhenEnabled)
{
    test_machine t;
    model2_board& b = t.board();
    b.write32(0xE80004, 1);
    t.machine->run_frame(false);
    EXPECT_EQ(b.interrupt_request & 1, 1u);
    EXPECT_EQ(b.i960.line_state[0], 1);
    EXPECT_EQ(b.frame_number, 1u);
}

TEST(Model2Machine, InitializeLoadsACompleteSetAndAMissingFileFailsWithTheLoadersText)
{
    rom_fixture::temp_home home;
    model2_kit::images given;
    given.program = model2_kit::bytes(16, 0);
    // Reset takes its IP from byte 12 of the program image, and its log line shows it as 00001000.
    test_machine::put(given.program, 12, test_machine::code);
    board_kit::rom_set set = model2_kit::complete_set(model2_set::srallyc, given);
    {
        model2_machine machine;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(machine.initialize(model2_kit::write_set(set, model2_set::srallyc, home.root() / "a", false).string()));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Model 2 i960 reset: IP=00001000"), std::string::npos);
        EXPECT_EQ(machine.set_id(), model2_set::srallyc);
        EXPECT_EQ(machine.images().program_rom.size(), 0x200000u);
        EXPECT_EQ(machine.board().read32(0x2000000), 0u);  // the data ROM window holds the set's files
        EXPECT_EQ(machine.unmapped_read_count(), 0u);
    }
    const std::string missing = set.files().back().name;  // not a program ROM: the set is still known
    set.drop(missing);
    model2_machine machine;
    testing::internal::CaptureStderr();
    // The set is still recognised, so it is the load that fails, and its text has to name the file
    // that is gone.
    EXPECT_FALSE(machine.initialize(model2_kit::write_set(set, model2_set::srallyc, home.root() / "b", true).string()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    EXPECT_FALSE(machine.initialize((home.root() / "nothing.zip").string()));
}

TEST(Model2Machine, BackupRamSurvivesASavingResetAndTheMachineGoingAway)
{
    auto t = std::make_unique<test_machine>();
    t->board().write8(0x1D00000, 0x5A);
    t->machine->reset();  // reloads from disk: the unsaved byte is gone, a new cabinet's memory is erased
    EXPECT_EQ(t->board().read8(0x1D00000), 0xFF);
    t->board().write8(0x1D00000, 0x6B);
    t->machine->save_nvram_and_reset();
    EXPECT_EQ(t->board().read8(0x1D00000), 0x6B);

    t->board().write8(0x1D00001, 0x7C);
    const auto backup = t->board().nvram_folder() / "backup1";
    // This destroys the machine, where the reset above restarts it. The path is taken first
    // because the board that supplies it goes away here. No call saved 0x7C, so finding it in the
    // file proves that destruction saves.
    t->machine.reset();
    std::ifstream file(backup, std::ios::binary);
    const std::vector<uint8_t> saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(saved.size(), 16384u);
    EXPECT_EQ(saved[0], 0x6B);
    EXPECT_EQ(saved[1], 0x7C);
}

TEST(Model2Machine, GeometryRunsEveryFrameOrOnEvenFramesAndTheWindowsLineCountsItsPolygons)
{
    using namespace model2_video_kit;
    test_machine t;
    model2_board& b = t.board();
    command_list list;
    list.direct(0, 0, {0, 0, 1}, {1, 0, 1}).direct_polygon(triangle | link(2), 0, false, 0, {0, 1, 1});
    list.direct_polygon(triangle | link(2), 0, false, 0, {0, 2, 1}).direct_end().end();
    auto load = [&](const command_list& l) {
        for (uint32_t at = 0; at < l.at; at += 4)
            b.write32(0x900000 + at, model2_video::read_window_word(l.window, at));
    };
    load(list);
    testing::internal::CaptureStdout();
    for (int f = 0; f < 60; ++f)
        t.machine->run_frame(false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Model 2 windows 0=2\n"), std::string::npos) << out;
    EXPECT_EQ(t.machine->geometry_state().polygons.size(), 2u);

    command_list empty;
    empty.end();
    load(empty);
    // The command list is now empty, but the tick to frame 61 is odd and leaves the two old
    // polygons in place. The tick to 62 runs the list and clears them.
    b.write8(0x98000C, 1);  // even board frames only
    t.machine->run_frame(false);
    EXPECT_EQ(b.frame_number % 2, 1u);
    EXPECT_EQ(t.machine->geometry_state().polygons.size(), 2u);
    t.machine->run_frame(true);
    EXPECT_TRUE(t.machine->geometry_state().polygons.empty());
}

TEST(Model2Machine, TheVerticalBlankReachesTheI960HandlerWhichAcknowledgesIt)
{
    // These 64 words of 4 bytes fill 0x100 bytes, so the handler appended after them starts
    // exactly at its address.
    std::vector<uint32_t> program(64, ctrl(0x08, 0));  // b . at the code address
    const uint32_t handler = test_machine::code + 0x100;
    const std::vector<uint32_t> body[] = {
        {reg(0x5CC, g(0), 0, 0, lit1)},                  // mov 0, g0
        memb(0x92, g(0), 12, 0, 0, 0, 0xE80000),         // st g0, 0xE80000: acknowledge everything
        {reg(0x590, g(1), 1, g(1), lit1)},               // addo 1, g1, g1
        {ctrl(0x0A, 0)},                                 // ret
    };
    for (const auto& words : body)
        program.insert(program.end(), words.begin(), words.end());
    test_machine t(model2_set::srallyc, program);
    model2_board& b = t.board();
    t.set_handler(0x42, handler);
    b.i960.icr = 0x42;  // line 0: vector 0x42, level 8
    // Vector 0x42 has priority 0x42 / 8 = 8. Clearing the processor's own priority to 0 lets that
    // level interrupt it.
    b.i960.pc &= ~i960_cpu_device::pc_priority_mask;
    b.write32(0xE80004, 1);
    for (int f = 0; f < 3; ++f)
        t.machine->run_frame(false);
    // One count per frame, with the ip back on the idle branch, shows that each request was taken
    // once, acknowledged and returned from.
    EXPECT_EQ(b.i960.regs[g(1)], 3u);
    EXPECT_EQ(b.interrupt_request, 0u);
    EXPECT_EQ(b.i960.line_state[0], 0);
    EXPECT_EQ(b.i960.ip, test_machine::code);
    EXPECT_TRUE(t.machine->fault_text().empty());
}

TEST(Model2Machine, SoundCommandBytesLeaveThroughTheSlicesIoTickAndRepliesComeBack)
{
    test_machine t;
    std::vector<uint8_t> sent;
    t.machine->set_sound_output([&](uint8_t v) { sent.push_back(v); });
    t.board().write8(0x1C80000, 0x9A);
    // One cycle short of a byte's time nothing has left. The single cycle of the next slice
    // completes it, so the count has to carry over between slices.
    t.machine->run_slice(model2_board::uart_byte_cycles - 1);
    EXPECT_TRUE(sent.empty());
    t.machine->run_slice(1);
    EXPECT_EQ(sent, std::vector<uint8_t>{0x9A});
    t.machine->receive_uart_byte(0x3C);
    EXPECT_EQ(t.board().read8(0x1C80000), 0x3C);
}

}  // namespace
