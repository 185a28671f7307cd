// The System 1 machine object: input bytes, the unloaded machine, the loads from real sets, the
// RGBA picture of the test program and Pac-Mania's rumble detector.
#include <gtest/gtest.h>

#include "boards/namco/system1_machine.h"
#include "tests/boards/namco/system1_fixture.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace core = namco_system1_machine;

namespace {

// Starts from a default cabinet_input_state, the same state as the "all released" row, and lets
// the callback change just the fields a case is about.
cabinet_input_state with(const std::function<void(cabinet_input_state&)>& change)
{
    cabinet_input_state in;
    change(in);
    return in;
}

// Inputs are active low: a pressed control clears its bit, a released one leaves it at 1. One
// machine serves all the rows with no reset between them, so set_inputs() has to rebuild the bytes
// in full; a bit left over from one row would fail the next.
TEST(system1_machine, inputs_clear_their_bits)
{
    struct input_case {
        const char* what;
        cabinet_input_state in;
        uint8_t player1, player2, port1;
    };
    // Right clears bit 0 and up bit 3, which turns 0xFF into 0xF6. 0x89 has bits 1, 2, 4, 5 and 6
    // clear: two directions and three action bits, although four buttons are held. Coin 1 alone
    // clears bit 4 of port 1 (0xEF); with coin 2, service and test held too, bits 3 to 6 are clear
    // (0x87).
    const input_case cases[] = {
        {"all released", {}, 0xFF, 0xFF, 0xFF},
        {"right, up", with([](auto& s) { s.p1_x = 183; s.p1_y = 71; }), 0xF6, 0xFF, 0xFF},
        {"left, down, actions", with([](auto& s) {
             s.p1_x = 71;
             s.p1_y = 183;
             s.p1_buttons = {true, true, true, true};
         }), 0x89, 0xFF, 0xFF},
        {"axes just inside the dead band", with([](auto& s) { s.p1_x = 0x90; s.p2_y = 0x60; }), 0xFF, 0xFF, 0xFF},
        {"starts", with([](auto& s) { s.start1 = s.start2 = true; }), 0x7F, 0x7F, 0xFF},
        {"player 2", with([](auto& s) { s.p2_x = 183; s.p2_buttons[1] = true; }), 0xFF, 0xDE, 0xFF},
        {"coin 2, coin 1, service, test",
         with([](auto& s) { s.coin1 = s.coin2 = s.service = s.test = true; }), 0xFF, 0xFF, 0x87},
        {"coin 1", with([](auto& s) { s.coin1 = true; }), 0xFF, 0xFF, 0xEF},
    };
    system1_machine_ptr machine = make_system1_machine();
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.what);
        machine->set_inputs(c.in, 0xA5);
        EXPECT_EQ(core::inputs().player1, c.player1);
        EXPECT_EQ(core::inputs().player2, c.player2);
        EXPECT_EQ(core::inputs().mcu_port1, c.port1);
        EXPECT_EQ(core::inputs().dip_switches, 0xA5);
    }
}

// A machine without a loaded set must do no work: the marker 1234 in the cycle count survives
// run_frame(), the picture stays zero and the rumble event is the idle 0x0100. An empty set is
// refused and leaves loaded at 0.
TEST(system1_machine, nothing_runs_before_a_load)
{
    system1_machine_ptr machine = make_system1_machine();
    core::state().main_cpu.cycles = 1234;
    machine->run_frame();
    EXPECT_EQ(core::state().main_cpu.cycles, 1234u);
    for (uint8_t byte : machine->picture)
        ASSERT_EQ(byte, 0);
    EXPECT_EQ(machine->take_rumble_event(), 0x0100);
    EXPECT_FALSE(machine->load_pacmania(namco_rom_set{}));
    EXPECT_FALSE(machine->load_galaga88(namco_rom_set{}));
    EXPECT_EQ(machine->loaded, 0);
}

// Writes a fixture's files to a folder under a temporary home and reads them back with
// load_namco_roms(), so these tests cover the file loading as well.
struct system1_loaded : ::testing::Test {
    rom_fixture::temp_home home;

    namco_rom_set load(const std::vector<board_kit::rom_file>& files, const char* folder)
    {
        const auto where = board_kit::write_rom_folder(home.root() / folder, files);
        return load_namco_roms(where.string());
    }
};

TEST_F(system1_loaded, the_pacmania_program_draws_red_then_green_after_a_coin)
{
    const namco_rom_set set = load(system1_fixture::pacmania_files(), "pacmania");
    ASSERT_TRUE(set.pacmania_complete) << set.error;
    system1_machine_ptr machine = make_system1_machine();
    ASSERT_TRUE(machine->load_pacmania(set));
    // Packs the four bytes at (x, y) as 0xRRGGBBAA whatever the host's byte order: FF 00 00 FF
    // reads as 0xFF0000FF, opaque red. The cast comes before the shift because a byte promoted to
    // int could shift into the sign bit.
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = machine->pixels() + (y * system1_machine::width + x) * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    for (int frame = 0; frame < 3; ++frame) {
        machine->set_inputs({}, 0xFF);
        machine->run_frame();
    }
    EXPECT_EQ(machine->fault(), 0u);
    EXPECT_EQ(pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(7, 7), 0xFF0000FFu);
    EXPECT_EQ(pixel(8, 0), 0x000000FFu);
    EXPECT_EQ(core::state().shared_ram[1], 0xFF);  // the MCU's copy of port 1
    // The coin is held for one frame and released for the next. The second 8 by 8 tile is then
    // green from (8, 0) to (15, 7), while the third, from x = 16, is still black.
    machine->set_inputs(with([](auto& s) { s.coin1 = true; }), 0xFF);
    machine->run_frame();
    machine->set_inputs({}, 0xFF);
    machine->run_frame();
    EXPECT_EQ(pixel(8, 0), 0x00FF00FFu);
    EXPECT_EQ(pixel(15, 7), 0x00FF00FFu);
    EXPECT_EQ(pixel(16, 0), 0x000000FFu);
    EXPECT_GE(machine->main_pc(), 0xE000);
}

TEST_F(system1_loaded, a_faulted_machine_stays_frozen_and_its_frames_are_still_presented)
{
    const namco_rom_set set = load(system1_fixture::pacmania_files(), "pacmania");
    system1_machine_ptr machine = make_system1_machine();
    ASSERT_TRUE(machine->load_pacmania(set));
    machine->run_frame();
    // The main CPU's coin loop becomes an undefined opcode.
    const std::vector<uint8_t> code = system1_fixture::main_program();
    // The loop is looked up by its first bytes, so the offset follows the fixture's program when
    // that changes. Without the ASSERT_NE below, a failed search would put the patch just past the
    // program.
    const uint8_t loop_start[] = {0xB6, 0x70, 0x01};
    const auto loop = std::search(code.begin(), code.end(), std::begin(loop_start), std::end(loop_start));
    ASSERT_NE(loop, code.end());
    core::state().program_rom[0x3FE000 + static_cast<std::size_t>(loop - code.begin())] = 0x01;
    machine->run_frame();
    EXPECT_EQ(machine->fault(), 2u);
    // Read after the frame that faulted, since the CPUs may have run for part of it. From here on
    // the counts must not move.
    const uint32_t main = core::state().main_cpu.cycles, sub = core::state().sub_cpu.cycles;
    const uint32_t mcu = core::state().mcu.cycles;
    core::state().palette_ram[0x2001] = 0x80;  // the frozen memories are still composed
    machine->run_frame();
    EXPECT_EQ(machine->pixels()[0], 0x80);
    EXPECT_EQ(core::state().main_cpu.cycles, main);
    EXPECT_EQ(core::state().sub_cpu.cycles, sub);
    EXPECT_EQ(core::state().mcu.cycles, mcu);
}

TEST_F(system1_loaded, galaga88_loads_and_never_rumbles)
{
    const namco_rom_set set = load(system1_fixture::galaga88_files(), "galaga88");
    ASSERT_TRUE(set.galaga88_complete) << set.error;
    system1_machine_ptr machine = make_system1_machine();
    ASSERT_TRUE(machine->load_galaga88(set));
    EXPECT_EQ(machine->rumble_enabled, 0);
    EXPECT_EQ(core::inputs().key_id, 0x31);
    for (int frame = 0; frame < 5; ++frame) {
        // The byte goes 0, 40, 80, 120, 160, so it differs on every frame after the first.
        core::state().main_ram[0x0059] = static_cast<uint8_t>(frame * 40);  // what would rumble Pac-Mania
        machine->run_frame();
        EXPECT_EQ(machine->take_rumble_event(), 0x0100);
    }
    EXPECT_EQ(machine->fault(), 0u);
}

pacmania_rumble_sample sample(uint8_t a, uint8_t b, uint8_t c, uint32_t d)
{
    return pacmania_rumble_sample{a, b, c, d};
}

// An event holds its kind in the low byte and a count in the high byte: 0x0104 is kind 4 with
// count 1, and 0x0100 means that nothing happened.
TEST(pacmania_rumble_tracker, the_first_update_primes_and_each_rule_gives_its_kind)
{
    struct step_case {
        const char* what;
        pacmania_rumble_sample before, after;
        uint16_t event;
    };
    // Rows with several changes fix the order of the rules: A going from 3 to 2 wins over B and D,
    // and a step of B wins over D. For C, a rise from 0 to 5 counts and so does one from 40 to 80,
    // but not one from 40 to 60.
    const step_case cases[] = {
        {"A 3 to 2: kind 4, even with D and B changing", sample(3, 5, 7, 1), sample(2, 6, 7, 2), 0x0104},
        {"A 10 to 9: no loss", sample(10, 5, 7, 1), sample(9, 5, 7, 1), 0x0100},
        {"C 0 to 5", sample(0, 5, 0, 1), sample(0, 5, 5, 1), 0x0102},
        {"C 40 to 80", sample(0, 5, 40, 1), sample(0, 5, 80, 1), 0x0102},
        {"C 40 to 60", sample(0, 5, 40, 1), sample(0, 5, 60, 1), 0x0100},
        {"C stays 0, B steps", sample(0, 5, 0, 1), sample(0, 6, 0, 1), 0x0101},
        {"C stays 0, B wraps", sample(0, 0xFF, 0, 1), sample(0, 0x00, 0, 9), 0x0101},
        {"C falls, D same, B steps", sample(0, 5, 9, 1), sample(0, 6, 3, 1), 0x0101},
        {"C falls, D changes, B steps", sample(0, 5, 9, 1), sample(0, 6, 3, 2), 0x0101},
        {"C falls, D changes", sample(0, 5, 9, 1), sample(0, 5, 3, 2), 0x0103},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new tracker, because the first update has nothing to compare with and
        // gives no event.
        pacmania_rumble_tracker tracker;
        EXPECT_EQ(tracker.update(c.before), 0x0100);
        EXPECT_EQ(tracker.update(c.after), c.event);
    }
}

// With C held at 12 and D changing on each update, the high byte counts 1, 2, 3, 4 and then stays
// at 4. When C falls to 0 the count is back at 1, and while C stays 0 a change of D gives nothing.
TEST(pacmania_rumble_tracker, a_streak_of_changes_grows_to_four_and_restarts_when_c_empties)
{
    pacmania_rumble_tracker tracker;
    tracker.update(sample(0, 5, 12, 0));
    std::vector<uint16_t> events;
    for (uint32_t d = 1; d <= 5; ++d)
        events.push_back(tracker.update(sample(0, 5, 12, d)));
    EXPECT_EQ(events, (std::vector<uint16_t>{0x0103, 0x0203, 0x0303, 0x0403, 0x0403}));
    EXPECT_EQ(tracker.update(sample(0, 5, 0, 6)), 0x0103);  // C fell to 0, D changed
    EXPECT_EQ(tracker.update(sample(0, 5, 0, 7)), 0x0100);  // C stays 0, B steady: nothing
    // After a reset the next sample primes again: all four values differ from the previous ones,
    // yet no event comes out.
    tracker.reset();
    EXPECT_EQ(tracker.update(sample(9, 9, 9, 9)), 0x0100);
}

}  // namespace
