// The System 16B machine on synthetic sets: the 68000 on its slices, interrupts, the i8751 wiring,
// the Z80 and its YM clock, and the high scores serviced every frame.
#include <gtest/gtest.h>

#include "boards/system16b/system16b_machine.h"
#include "cpu/mcs51/mcs51.h"
#include "platform/background_saver.h"
#include "saves/high_score_store.h"
#include "tests/boards/system16b/system16b_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using board_kit::bytes;
using board_kit::m68k_code;
namespace fx = system16b_fixture;

// Runs a System 16B machine by frames and slices on small programs for its 68000, Z80 and i8751,
// then judges timing by what they leave in work RAM. start writes a synthetic set to disk, loads
// it and starts the machine; tests then call run_frame or run_slice and read the counts with
// word_at. The interrupt handler counts its entries at this address, while the main loops count
// their passes at 0xFF0002, so the two stay apart.
constexpr uint32_t counter = 0xFF0000;

// Pads a short program with 0xFF to the i8751's 4,096 bytes. A file that cannot be opened gives an
// image of 0xFF throughout, with no error raised here.
bytes mcu_program(const std::string& name)
{
    std::ifstream file(std::string(VELK_SYSTEM16B_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
    bytes program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    program.resize(fx::mcu_size(), 0xFF);
    return program;
}

struct system16b_machine : ::testing::Test {
    test_env::temp_dir dir;

    // A failed load is recorded with EXPECT because ASSERT cannot be used in a function that
    // returns a value. A test that starts two machines writes both sets to the same folder.
    std::unique_ptr<system16b::machine> start(const board_kit::rom_set& set)
    {
        const auto folder = set.write_folder(dir.path() / "set");
        auto machine = std::make_unique<system16b::machine>();
        EXPECT_TRUE(machine->initialize(folder.string()));
        machine->start();
        return machine;
    }
    // Masking turns a 68000 address into a work RAM index, and 0xFFFFFF takes its low byte from
    // index 0. The high byte comes first.
    uint16_t word_at(const system16b::machine& m, uint32_t address)
    {
        return uint16_t(m.board->work_ram[address & 0xFFFF] << 8 | m.board->work_ram[(address + 1) & 0xFFFF]);
    }
};

// Main code: interrupts on, then wait.
m68k_code idle_main()
{
    m68k_code code(fx::main_origin);
    // 0x2000 keeps supervisor mode and sets the interrupt mask to 0; a 68000 leaves reset with
    // mask 7, which would hold off level 4.
    code.move_sr(0x2000).bra_self();
    return code;
}

m68k_code counting_handler(bool wait_5000_cycles)
{
    m68k_code code(fx::handler_origin);
    code.addq_w_abs(1, counter);
    // DBF from 600 runs 601 times, about 6,000 cycles at 10 cycles a branch. That outlasts the
    // 4,000 cycles of the vertical-blank level, so the handler is not entered again on return.
    if (wait_5000_cycles)
        code.move_w_imm(600, 0).label("wait").dbf(0, "wait");
    code.rte();
    return code;
}

TEST_F(system16b_machine, a_move_long_lands_in_work_ram_big_endian)
{
    m68k_code main(fx::main_origin);
    main.move_l_imm_abs(0x11223344, 0xFF0010).bra_self();
    auto m = start(fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::silent_z80()));
    m->run_frame();
    EXPECT_EQ(word_at(*m, 0xFF0010), 0x1122);
    EXPECT_EQ(word_at(*m, 0xFF0012), 0x3344);
}

TEST_F(system16b_machine, the_vertical_blank_level_stays_on_for_4000_cycles)
{
    // A handler that returns at once is entered again while the level stays on, hence several
    // counts in one frame. The waiting one must count exactly once a frame, 10 in 10 frames.
    struct row {
        bool waits;
        int frames;
        int at_least, at_most;
    } rows[] = {{false, 1, 6, 1000}, {true, 10, 10, 10}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.waits ? "waiting handler" : "returning handler");
        const m68k_code handler = counting_handler(r.waits);
        auto m = start(fx::aliensyn(fx::program_image(0x30000, idle_main(), 0xFFFF00, &handler), fx::silent_z80()));
        for (int i = 0; i < r.frames; ++i)
            m->run_frame();
        EXPECT_GE(word_at(*m, counter), r.at_least);
        EXPECT_LE(word_at(*m, counter), r.at_most);
    }
}

TEST_F(system16b_machine, a_held_cpu_runs_only_the_vertical_blank)
{
    m68k_code main(fx::main_origin);
    main.label("loop").addq_w_abs(1, 0xFF0002).bra_s("loop");
    auto m = start(fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::silent_z80()));
    m->board->write_mapper_register(2, 3);
    m->run_frame();
    const uint16_t during_hold = word_at(*m, 0xFF0002);
    EXPECT_GT(during_hold, 0);   // the 4,000 vertical-blank cycles
    // One pass of the loop takes 30 cycles (20 for ADDQ, 10 for BRA), so 4,000 cycles give about
    // 133 passes.
    EXPECT_LT(during_hold, 200);
    m->board->write_mapper_register(2, 0);
    m->run_frame();
    // The program does not clear its count after the reset, but the held frame left less than 200,
    // so the rest comes from this frame.
    EXPECT_GT(word_at(*m, 0xFF0002), 1000);  // reset, then a whole frame
}

// altbeast: the mapper puts work RAM at 0xFF0000 (region 3) before interrupts go on.
bytes altbeast_program(const m68k_code& handler)
{
    // 0xFE002F reaches mapper register 0x17 (0x2F >> 1), the base of region 3. It must be written
    // before interrupts go on, since the exception stack and the handler's counter are both in
    // work RAM.
    m68k_code main(fx::main_origin);
    main.move_b_imm_abs(0xFF, 0xFE002F).move_sr(0x2000).label("loop").addq_w_abs(1, 0xFF0002).bra_s("loop");
    return fx::program_image(0x40000, main, 0xFF8000, &handler);
}

TEST_F(system16b_machine, the_mcu_raises_the_68000_interrupt_once_a_frame)
{
    const m68k_code handler = counting_handler(true);
    auto m = start(fx::altbeast(altbeast_program(handler), mcu_program("int0_irq"), fx::silent_z80()));
    ASSERT_NE(m->board->microcontroller(), nullptr);
    for (int i = 0; i < 10; ++i)
        m->run_frame();
    EXPECT_EQ(word_at(*m, counter), 10);
}

TEST_F(system16b_machine, a_port_1_write_stalls_the_next_ten_slices)
{
    const m68k_code handler = counting_handler(false);
    auto m = start(fx::altbeast(altbeast_program(handler), mcu_program("int0_irq"), fx::silent_z80()));
    // The 68000 needs this slice to map work RAM and begin counting before the i8751 program is
    // exchanged; otherwise an unchanged count would prove nothing.
    m->run_slice(2000);
    const bytes stall = mcu_program("port1_stall");
    m->board->install_mcu(stall.data(), stall.size());
    m->board->run_mcu(10);
    // Ten slices of 2,000 cycles.
    EXPECT_EQ(m->board->stall_cycles, 20000);
    const uint16_t before = word_at(*m, 0xFF0002);
    // A stalled slice still reports its full 2,000 cycles, so the caller's timing goes on while
    // the 68000 makes no progress.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m->run_slice(2000), 2000);
    EXPECT_EQ(word_at(*m, 0xFF0002), before);
    EXPECT_EQ(m->board->stall_cycles, 0);
    m->run_slice(2000);
    EXPECT_GT(word_at(*m, 0xFF0002), before);
}

TEST_F(system16b_machine, the_z80_answers_the_command_and_clocks_the_ym)
{
    m68k_code main(fx::main_origin);
    main.move_b_imm_abs(0x42, 0x500007).label("loop").move_b_abs_abs(0x500007, 0xFF0100).bra_s("loop");
    board_kit::z80_program z80;
    z80.ld_sp(0x0000).bytes({0xED, 0x56, 0xFB}).label("idle").jr(0x18, "idle");
    // Interrupt mode 1 enters at 0x38. The handler reads the command, which also clears the
    // request, sends it to ports 0x00, 0x01 and 0x80, and answers one higher through 0xC0, so 0x42
    // returns as 0x43.
    z80.fill_to(0x38).ld_a_from(0xE800).bytes({0xD3, 0x00, 0xD3, 0x01, 0xD3, 0x80, 0x3C, 0xD3, 0xC0, 0xFB, 0xED, 0x4D});
    auto m = start(fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), z80.build(0x8000)));
    std::vector<std::pair<int, int>> ports;
    uint64_t clocks = 0;
    m->set_sound_port_writer([&](uint8_t port, uint8_t value) { ports.emplace_back(port, value); });
    m->set_sound_clock([&](uint32_t n) { clocks += n; });
    for (int frame = 0; frame < 3; ++frame) {
        const uint64_t before = clocks;
        m->run_frame();
        // A 4 MHz clock gives 4,000,000 / 60 = 66,666.67 a frame, so a whole count lands on one of
        // these two numbers.
        EXPECT_GE(clocks - before, 66666u);
        EXPECT_LE(clocks - before, 66667u);
    }
    EXPECT_EQ(m->board->work_ram[0x100], 0x43);
    // The answer on port 0xC0 goes to the board's latch and is not passed to the port writer.
    const std::vector<std::pair<int, int>> expected{{0x00, 0x42}, {0x01, 0x42}, {0x80, 0x42}};
    EXPECT_EQ(ports, expected);
}

TEST_F(system16b_machine, a_blank_sound_program_runs_no_z80_but_frames_still_serve_scores)
{
    rom_fixture::temp_home home;
    setenv("VELK_HISCORE_PATH", (dir.path() / "hi").string().c_str(), 1);
    // The score table's check bytes, so the store restores (nothing) and saves a fresh copy.
    m68k_code main(fx::main_origin);
    main.move_b_imm_abs(0x54, 0xFFFD41).label("loop").addq_w_abs(1, 0xFF0002).bra_s("loop");
    auto m = start(fx::shinobi4(fx::program_image(0x40000, main, 0xFFFF00)));
    EXPECT_FALSE(m->board->sound_present);
    int calls = 0;
    m->set_sound_port_writer([&](uint8_t, uint8_t) { ++calls; });
    m->set_sound_clock([&](uint32_t) { ++calls; });
    m->run_frame();
    m->run_frame();
    EXPECT_EQ(calls, 0);
    EXPECT_GT(word_at(*m, 0xFF0002), 1000);
    EXPECT_TRUE(m->board->high_scores.loaded());
    // The save runs in the background, so the file may not exist until this call has waited for
    // it.
    platform::finish_background_saves();  // the first table handed over is on the disk
    EXPECT_TRUE(std::filesystem::exists(high_score_path("shinobi4")));
    unsetenv("VELK_HISCORE_PATH");
}

TEST_F(system16b_machine, inputs_clear_their_bits_and_a_failed_load_says_why)
{
    m68k_code main(fx::main_origin);
    main.bra_self();
    auto m = start(fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::silent_z80()));
    cabinet_input_state state;
    state.p1_x = 71;
    state.p1_y = 183;
    state.p1_buttons[0] = true;
    state.p2_buttons[2] = true;
    state.coin1 = true;
    state.start2 = true;
    state.test = true;
    // Inputs are active low: a pressed control clears its bit. Coin 1, start 2 and test together
    // take service_input from 0xFF to 0xDA.
    m->apply_inputs(state);
    EXPECT_EQ(m->board->player1_input, 0x7F & ~0x10 & ~0x02);
    EXPECT_EQ(m->board->player2_input, 0xFE);
    EXPECT_EQ(m->board->service_input, 0xFF & ~0x20 & ~0x04 & ~0x01);

    testing::internal::CaptureStderr();
    system16b::machine empty;
    EXPECT_FALSE(empty.initialize((dir.path() / "nothing").string()));
    const std::string path = (dir.path() / "nothing").string();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "shinobi: failed to load " + path + ": No Shinobi program image or graphics ROMs found in: " + path + "\n");
}

}  // namespace
