// The Galaga machine: the custom I/O chip's coin, credit and stick logic, the latches, the
// starfield register, the sprite and character layout, and a frame of the fixture program.
#include <gtest/gtest.h>

#include "boards/namco/galaga_machine.h"
#include "boards/namco/galaga_video.h"
#include "tests/boards/namco/galaga_fixture.h"

#include <set>
#include <utility>
#include <vector>

namespace {

using namco::galaga_machine;

// Custom I/O data writes under command 0xA1, then reads under 0x71.
void io_commands(galaga_machine& m, std::initializer_list<uint8_t> values)
{
    // Command 0xA1 makes 0x7000 accept data. Ending on 0x71 leaves the chip ready to be read, so
    // callers can go straight to read_three.
    galaga_machine::write_latch(m, 0x7100, 0xA1);
    for (uint8_t value : values)
        galaga_machine::write_latch(m, 0x7000, value);
    galaga_machine::write_latch(m, 0x7100, 0x71);
}

// The three data bytes in the order the chip hands them out in credit mode. In switch mode the
// same fields hold raw switch bytes.
struct io_reads {
    uint8_t credit, stick1, stick2;
};

io_reads read_three(galaga_machine& m)
{
    // Separate declarators are evaluated left to right, which matters because each read moves the
    // chip on to its next byte. As arguments of one function call the reads could happen in any
    // order.
    const uint8_t a = m.read(0, 0x7000), b = m.read(0, 0x7000), c = m.read(0, 0x7000);
    return {a, b, c};
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
cabinet_input_state with(void (*set)(cabinet_input_state&))
{
    cabinet_input_state s;
    set(s);
    return s;
}

struct galaga_io : ::testing::Test {
    namco::galaga_machine_ptr m = galaga_machine::create();
    void SetUp() override { io_commands(*m, {0x02}); }  // credit mode at the power-on 1/1 coinage
};

// Coins are counted on the press, and the chip notices a change of inputs when it is read. The
// read after each release is therefore needed before another press can count.
TEST_F(galaga_io, each_coin_press_counts_once)
{
    const cabinet_input_state coin = with([](cabinet_input_state& s) { s.coin1 = true; });
    for (int expected = 1; expected <= 3; ++expected) {
        m->set_inputs(coin);
        EXPECT_EQ(read_three(*m).credit, expected);
        m->set_inputs({});
        EXPECT_EQ(read_three(*m).credit, expected);
    }
    m->set_inputs(coin);
    // Three presses gave three credits and this fourth makes 4. Five reads with the coin still
    // held must not add more.
    for (int held = 0; held < 5; ++held)
        EXPECT_EQ(read_three(*m).credit, 0x04);
    EXPECT_EQ(m->credits(), 4);
}

// The credit byte is binary-coded decimal with a tens digit that may pass 9, so 100 credits read
// as 0xA0, the same byte that free play returns.
TEST_F(galaga_io, service_passes_the_cap_and_free_play_reads_a0)
{
    m->credits_ = 98;
    // Coin and service arrive in the same read and both count: 98 + 2 = 100, which is how the
    // total gets past the limit.
    m->set_inputs(with([](cabinet_input_state& s) { s.coin1 = s.service = true; }));
    EXPECT_EQ(read_three(*m).credit, 0xA0);
    EXPECT_EQ(m->credits(), 100);
    m->set_inputs({});
    // This read lets the chip see the service switch released. Without it the next press would be
    // no new edge and the check below would prove nothing.
    read_three(*m);
    m->set_inputs(with([](cabinet_input_state& s) { s.service = true; }));
    read_three(*m);
    EXPECT_EQ(m->credits(), 100);  // nothing counts above 98

    m->set_inputs(with([](cabinet_input_state& s) { s.test = true; }));
    EXPECT_EQ(read_three(*m).credit, 0xBB);

    // Zero coins per credit selects free play, where the byte is 0xA0 whatever the credit count,
    // here 3.
    m->coins_per_credit_a = 0;
    m->credits_ = 3;
    m->set_inputs({});
    EXPECT_EQ(read_three(*m).credit, 0xA0);
}

TEST_F(galaga_io, two_coins_per_credit_and_the_start_buttons)
{
    // The byte 0x01 announces four coinage bytes: coins and credits for slot A, then for slot B.
    // The credit mode chosen in SetUp stays in force.
    io_commands(*m, {0x01, 0x02, 0x01, 0x01, 0x01});  // slot A: 2 coins, 1 credit
    const cabinet_input_state coin = with([](cabinet_input_state& s) { s.coin1 = true; });
    const cabinet_input_state start2 = with([](cabinet_input_state& s) { s.start2 = true; });
    m->set_inputs(coin);
    // The first coin is half a credit, so it is remembered but not shown. The second coin below
    // completes the credit.
    EXPECT_EQ(read_three(*m).credit, 0x00);
    m->set_inputs({});
    read_three(*m);
    m->set_inputs(coin);
    EXPECT_EQ(read_three(*m).credit, 0x01);
    // A two-player start costs two credits. With one credit the press is refused and nothing is
    // taken.
    m->set_inputs(start2);
    EXPECT_EQ(read_three(*m).credit, 0x01);  // one credit is not enough
    EXPECT_EQ(m->players_started(), 0);
    m->credits_ = 2;
    m->set_inputs({});
    read_three(*m);
    // With two credits the same button now takes both, 2 - 2 = 0, and records a two-player game.
    m->set_inputs(start2);
    EXPECT_EQ(read_three(*m).credit, 0x00);
    EXPECT_EQ(m->players_started(), 2);
    m->credits_ = 5;
    m->set_inputs({});
    read_three(*m);
    m->set_inputs(with([](cabinet_input_state& s) { s.start1 = true; }));
    EXPECT_EQ(read_three(*m).credit, 0x05);  // after a start the buttons no longer take credits
}

// In the stick bytes a pressed direction clears its bit in the low nibble, so up gives 0xE and a
// centred stick 0xF. The fire bits work the other way and are set when pressed.
TEST_F(galaga_io, sticks_fire_and_the_remap_table)
{
    cabinet_input_state up_fire;
    up_fire.p1_y = 50;
    up_fire.p1_buttons[0] = true;
    m->set_inputs(up_fire);
    io_reads r = read_three(*m);
    // 0x3E has bits 4 and 5 set. On the next read bit 4 is gone and bit 5 remains, giving 0x2E:
    // bit 4 marks the new press and bit 5 the button being down.
    EXPECT_EQ(r.stick1, 0x3E);  // up, fire newly pressed
    EXPECT_EQ(r.stick2, 0x0F);
    EXPECT_EQ(read_three(*m).stick1, 0x2E);  // still held
    // Command 0x04 turns the remap table on, replacing the direction nibble with a number: 0 for
    // up, 8 for centred. Command 0x03 turns it off, and up reads 0xE again.
    io_commands(*m, {0x04});
    cabinet_input_state up;
    up.p1_y = 50;
    m->set_inputs(up);
    r = read_three(*m);
    EXPECT_EQ(r.stick1, 0x00);
    EXPECT_EQ(r.stick2, 0x08);  // centred
    io_commands(*m, {0x03});
    EXPECT_EQ(read_three(*m).stick1, 0x0E);

    // Switch mode: the raw nibbles and a zero.
    io_commands(*m, {0x05});
    cabinet_input_state pressed;
    pressed.coin1 = pressed.start1 = true;
    pressed.p2_x = 200;
    m->set_inputs(pressed);
    r = read_three(*m);
    // Pressed switches read as 0 here. 0xEB has two bits clear, for the coin and the start button,
    // and 0xDF has one, for player 2's stick pushed sideways.
    EXPECT_EQ(r.credit, 0xEB);
    EXPECT_EQ(r.stick1, 0xDF);
    EXPECT_EQ(r.stick2, 0x00);
}

// Checks which commands let data through 0x7000, then that each latch address reaches its own
// piece of state.
TEST(galaga_latches, command_gates_and_coinage_bytes)
{
    auto m = galaga_machine::create();
    galaga_machine::write_latch(*m, 0x7100, 0x61);  // bit 4 clear
    EXPECT_EQ(m->read(0, 0x7000), 0x00);
    galaga_machine::write_latch(*m, 0x7100, 0x72);  // low nibble not 1
    EXPECT_EQ(m->read(0, 0x7000), 0xFF);
    EXPECT_EQ(m->read(0, 0x7100), 0x72);
    galaga_machine::write_latch(*m, 0x7000, 0x01);  // ignored: low five bits are not 0x01
    // A data write under command 0x72 must leave the chip alone. Had the 0x01 been accepted, four
    // coinage bytes would now be due.
    EXPECT_EQ(m->coinage_bytes_due, 0);

    io_commands(*m, {0x01, 0x01, 0x01, 0x02, 0x01});
    // The leading 0x01 starts the sequence, and the next four bytes fill these fields in order.
    // Only slot B's coin count differs from 1, so it would show up in the wrong field if the order
    // slipped.
    EXPECT_EQ(m->coins_per_credit_a, 1);
    EXPECT_EQ(m->credits_per_coin_a, 1);
    EXPECT_EQ(m->coins_per_credit_b, 2);
    EXPECT_EQ(m->credits_per_coin_b, 1);

    std::vector<std::pair<unsigned, unsigned>> sound;
    m->set_sound_hook([&](unsigned int r, unsigned char v) { sound.emplace_back(r, v); });
    // Sound registers are passed to the hook as the low address byte with a four-bit value, so
    // 0xAB at 0x6815 arrives as register 0x15, value 0x0B. The writes after it must not reach the
    // hook.
    galaga_machine::write_latch(*m, 0x6815, 0xAB);
    galaga_machine::write_latch(*m, 0x6820, 1);
    // This latch works inverted: writing 0 enables the sound CPU's NMI.
    galaga_machine::write_latch(*m, 0x6822, 0);
    galaga_machine::write_latch(*m, 0xA005, 3);
    galaga_machine::write_latch(*m, 0xA007, 1);
    galaga_machine::write_latch(*m, 0x0000, 0x55);  // ROM
    EXPECT_EQ(sound, (std::vector<std::pair<unsigned, unsigned>>{{0x15, 0x0B}}));
    EXPECT_TRUE(m->main_irq_enable && m->sound_nmi_enable && m->star_control[5] && m->flip_screen);
    EXPECT_EQ(m->read(0, 0x0000), 0x00);
    EXPECT_EQ(m->read(1, 0x1000), 0xFF);  // the subs see no ROM past 4 KiB
    EXPECT_EQ(m->read(0, 0x5000), 0xFF);
}

// The run latch acts on a change. Going from 0 to 1 resets the subs and clears the credits, while
// repeating the 1 does nothing and a 0 merely holds them.
TEST(galaga_latches, starting_the_subs_restarts_them_and_clears_the_credits)
{
    auto m = galaga_machine::create();
    galaga_machine::write_latch(*m, 0x6823, 1);
    m->credits_ = 7;
    // Recognisable values are planted in both subs, so that a reset can be told apart from a hold.
    m->cpu[1].core.pc = 0x0123;
    m->cpu[2].int_level = true;
    galaga_machine::write_latch(*m, 0x6823, 1);  // already running: nothing
    EXPECT_EQ(m->credits(), 7);
    galaga_machine::write_latch(*m, 0x6823, 0);
    EXPECT_FALSE(m->subs_running);
    EXPECT_EQ(m->cpu[1].core.pc, 0x0123);  // held, not reset
    galaga_machine::write_latch(*m, 0x6823, 1);
    EXPECT_TRUE(m->subs_running);
    EXPECT_EQ(m->credits(), 0);
    EXPECT_EQ(m->cpu[1].core.pc, 0x0000);
    EXPECT_FALSE(m->cpu[2].int_level);
}

TEST(galaga_latches, link_mode_dips_and_the_turn_byte)
{
    auto m = galaga_machine::create();
    m->dip_bank1 = 0x02;
    // The low three address bits pick one bit from each bank: bank 0 goes to bit 0 of the result
    // and bank 1 to bit 1. At 0x6807 bank 0 has bit 7 set and bank 1 does not, giving 0x01; at
    // 0x6801 both are set, giving 0x03.
    EXPECT_EQ(m->read(0, 0x6807), 0x01);
    EXPECT_EQ(m->read(0, 0x6801), 0x03);
    m->set_link_mode(true);
    // Link mode clears bit 7 of bank 0, which is why the read at 0x6807 drops to 0.
    EXPECT_EQ(m->dip_bank0, 0x7F);
    EXPECT_EQ(m->read(0, 0x6807), 0x00);
    m->set_link_mode(false);
    EXPECT_EQ(m->dip_bank0, 0xFF);
    // The game's turn byte counts from 0 and player_turn from 1. Any value but 0 or 1 yields -1.
    for (auto [byte, turn] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{5, -1}}) {
        galaga_machine::write_latch(*m, 0x9840, static_cast<uint8_t>(byte));
        EXPECT_EQ(m->player_turn(), turn);
    }
}

TEST(galaga_starfield, one_frame_moves_the_register_by_the_scroll_amount)
{
    auto m = galaga_machine::create();
    struct scroll_case {
        std::array<bool, 3> speed;
        uint16_t after;
    };
    // Starting from 0x7FFF, the first setting leaves the value shifted right once, the second
    // shifted right four times, and the third brings the register back to where it began.
    for (const scroll_case& c : {scroll_case{{false, false, false}, 0x3FFF}, scroll_case{{true, true, false}, 0x07FF},
                                 scroll_case{{true, true, true}, 0x7FFF}}) {
        // The register carries over between frames, so each case puts it back to the same starting
        // value.
        m->star_lfsr = 0x7FFF;
        m->star_control = {c.speed[0], c.speed[1], c.speed[2], false, false, true};
        m->canvas.fill(namco::rgba(0, 0, 0));
        namco::galaga_video::draw_starfield(*m);
        EXPECT_EQ(m->star_lfsr, c.after);
        std::set<uint32_t> colours(m->canvas.begin(), m->canvas.end());
        EXPECT_GT(colours.size(), 1u);  // stars drawn
    }
    // With the starfield switched off, a draw returns the register to 0x7FFF and leaves the canvas
    // as it was.
    m->star_control[5] = false;
    m->star_lfsr = 0x1234;
    m->canvas.fill(namco::rgba(0, 0, 0));
    namco::galaga_video::draw_starfield(*m);
    EXPECT_EQ(m->star_lfsr, 0x7FFF);
    for (uint32_t pixel : m->canvas)
        ASSERT_EQ(pixel, namco::rgba(0, 0, 0));
}

// A machine with empty characters, four solid sprite tiles and five palette colours.
struct galaga_video_layout : ::testing::Test {
    namco::galaga_machine_ptr m = galaga_machine::create();
    static constexpr int t = 8;

    void SetUp() override
    {
        // Lookup value 0x0F leaves a character pixel undrawn, so the canvas around the sprites
        // keeps its background.
        std::fill_n(m->image.begin() + galaga_layout::tile_lookup, 256, 0x0F);
        for (int i = 0; i < 4; ++i)
            m->image[galaga_layout::sprite_lookup + i] = static_cast<uint8_t>(i + 1);  // colour 0: value v -> v + 1
        for (int n = 0; n < 3; ++n) {  // tiles t..t+2 hold values 1..3, t+3 value 0
            // The two bits of a pixel value sit in separate nibbles: value 1 gives 0x0F, value 2
            // gives 0xF0 and value 3 gives 0xFF. A sprite tile takes 64 bytes.
            const uint8_t byte = static_cast<uint8_t>(((n + 1) & 1 ? 0x0F : 0) | ((n + 1) & 2 ? 0xF0 : 0));
            std::fill_n(m->image.begin() + galaga_layout::sprites + (t + n) * 64, 64, byte);
        }
        // Red carries the palette index and is the low byte of a pixel, so at() tells which
        // palette entry was drawn.
        for (uint32_t i = 0; i < 32; ++i)
            m->palette[i] = namco::rgba(i, 100, 0);
    }
    // Writes one sprite's entries and renders a whole frame. RAM index 0 is address 0x8000.
    void sprite(uint8_t flags)
    {
        m->ram[0x0B80] = t;
        m->ram[0x1380] = 159;      // top edge 50 when two cells tall
        m->ram[0x1381] = 140;      // left edge 100
        m->ram[0x1B80] = flags;
        namco::galaga_video::render_frame(*m);
    }
    uint32_t at(int x, int y) const { return m->canvas[static_cast<std::size_t>(y * 288 + x)] & 0xFF; }
};

TEST_F(galaga_video_layout, two_by_two_sprites_place_their_cells_and_mirror_columns)
{
    // Flags 0x0C make the sprite two cells wide and two tall. Cells are 16 pixels, so the samples
    // at 100 + 8, 100 + 24, 50 + 8 and 50 + 24 hit the middle of each.
    sprite(0x0C);
    EXPECT_EQ(at(108, 58), 2u);  // t: value 1
    EXPECT_EQ(at(124, 58), 3u);  // t + 1
    EXPECT_EQ(at(108, 74), 4u);  // t + 2
    EXPECT_EQ(at(124, 74), 1u);  // t + 3: value 0
    EXPECT_EQ(at(99, 58), 0u);
    // Bit 0 mirrors left and right: the cells trade columns within their row, and the rows stay
    // put.
    sprite(0x0D);
    EXPECT_EQ(at(108, 58), 3u);
    EXPECT_EQ(at(124, 58), 2u);
    EXPECT_EQ(at(108, 74), 1u);
    EXPECT_EQ(at(124, 74), 4u);

    m->flip_screen = true;
    sprite(0x0C);
    // A flipped screen is turned by 180 degrees, so (108, 58) moves to (179, 165).
    EXPECT_EQ(at(287 - 108, 223 - 58), 2u);
    m->link_mode = true;  // the link keeps the picture upright
    sprite(0x0C);
    EXPECT_EQ(at(108, 58), 2u);
}

TEST_F(galaga_video_layout, characters_follow_the_36_column_index_and_the_frame_is_turned)
{
    std::fill_n(m->image.begin() + galaga_layout::tiles + 16, 16, 0xFF);  // tile 1: value 3
    m->image[galaga_layout::tile_lookup + 3] = 5;                         // colour 0: palette 21
    struct cell {
        int p, column, row;
    };
    // Cells 64 to 959 hold the 32 middle columns row by row. The outer columns lie sideways in the
    // first and last 64 cells, where a cell's place in its group of 32, less 2, is the row: 5 - 2
    // = 3.
    const cell cells[] = {{64 + 32 * 3 + 7, 7, 3}, {3 + 2, 32, 3}, {3 + 2 + 32, 33, 3},
                          {3 + 2 + 960, -2, 3}, {3 + 2 + 992, -1, 3}};
    for (const cell& c : cells) {
        SCOPED_TRACE(c.column);
        m->ram.fill(0);
        m->ram[static_cast<std::size_t>(c.p)] = 1;
        namco::galaga_video::render_frame(*m);
        // Column -2 is the left edge of the canvas, hence the + 2. Column 33 starts at 280 and
        // ends at 287, the last of the 288 pixels.
        const int x = 8 * (c.column + 2), y = 8 * c.row;
        EXPECT_EQ(at(x, y), 21u);
        EXPECT_EQ(at(x + 7, y + 7), 21u);
        // For column 33 this index runs on to the first pixel of the next canvas row, which is
        // also empty because one character is drawn per pass.
        EXPECT_EQ(at(x + 8, y), 0u);
        // Output row r, column k shows canvas row 223 - k, column r.
        EXPECT_EQ(m->frame[static_cast<std::size_t>(x * 224 + (223 - y))] & 0xFF, 21u);
    }
}

TEST(galaga_machine_frame, the_fixture_program_runs_all_three_cpus)
{
    test_env::temp_dir dir;
    const namco_rom_set set =
        load_namco_roms(board_kit::write_rom_folder(dir.path() / "galaga", galaga_fixture::set_files()).string());
    ASSERT_TRUE(set.galaga_complete) << set.error;
    auto m = galaga_machine::create();
    namco_rom_set incomplete;
    // An incomplete set is refused and leaves the machine unloaded, so the run_frame that follows
    // does not count a frame.
    EXPECT_FALSE(m->load(incomplete));
    m->run_frame();
    EXPECT_EQ(m->frame_count, 0u);  // nothing until loaded
    ASSERT_TRUE(m->load(set));
    EXPECT_EQ(m->palette[17], namco::rgba(255, 0, 0));
    EXPECT_EQ(m->palette[18], namco::rgba(0, 255, 0));

    std::vector<std::pair<unsigned, unsigned>> sound;
    m->set_sound_hook([&](unsigned int r, unsigned char v) { sound.emplace_back(r, v); });
    m->run_frame();
    EXPECT_TRUE(m->subs_running);
    // These are the sound program's three writes in program order. They prove that the third CPU
    // ran, since it starts when the main program sets 0x6823.
    EXPECT_EQ(sound, (std::vector<std::pair<unsigned, unsigned>>{{0x05, 0}, {0x15, 15}, {0x13, 4}}));
    EXPECT_EQ(m->io_command, 0x71);
    EXPECT_EQ(m->io_mode, 1);
    EXPECT_EQ(m->ram[0x0185], 1);
    // With no credit yet, the main program keeps looping before its second character.
    EXPECT_EQ(m->ram[0x0186], 0);
    // Output rows 56-63, columns 136-143: the red character.
    EXPECT_EQ(m->frame[static_cast<std::size_t>(60 * 224 + 140)], namco::rgba(255, 0, 0));

    cabinet_input_state coin;
    coin.coin1 = true;
    m->set_inputs(coin);
    m->run_frame();
    // The coin is released after one frame. The second frame gives the program time to act on the
    // credit copied by its NMI handler.
    m->set_inputs({});
    m->run_frame();
    EXPECT_EQ(m->credits(), 1);
    EXPECT_EQ(m->ram[0x0900], 0x01);  // copied by the NMI handler
    EXPECT_EQ(m->ram[0x0586], 1);
    EXPECT_EQ(m->frame[static_cast<std::size_t>(68 * 224 + 140)], namco::rgba(0, 255, 0));
    EXPECT_EQ(m->frame_count, 3u);
}

TEST(galaga_machine_frame, until_the_run_latch_only_the_main_cpu_runs)
{
    namco_rom_set set;
    set.galaga_complete = true;
    // XOR A takes one byte and the store three, so the jump to itself sits at 0x0004 and its two
    // bytes end before 0x0006.
    const uint8_t idle[] = {0xAF, 0x32, 0x22, 0x68, 0x18, 0xFE};  // 0x6822 = 0 (sound NMIs on), then idle
    std::copy(std::begin(idle), std::end(idle), set.galaga_image.begin());
    auto m = galaga_machine::create();
    ASSERT_TRUE(m->load(set));
    m->run_frame();
    m->run_frame();
    EXPECT_TRUE(m->sound_nmi_enable);
    EXPECT_FALSE(m->subs_running);
    EXPECT_GE(m->main_cpu_pc(), 0x0004);  // in the JR $ loop
    EXPECT_LE(m->main_cpu_pc(), 0x0006);
    EXPECT_EQ(m->cpu[2].core.pc, 0x0000);
    // The NMI is enabled, yet none may be left pending while the CPU is held, or it would be taken
    // as soon as the CPU starts.
    EXPECT_FALSE(m->cpu[2].nmi_request);
    galaga_machine::write_latch(*m, 0x6823, 1);
    m->run_frame();
    EXPECT_NE(m->cpu[2].core.pc, 0x0000);
}

}  // namespace
