// The Taito Z machine with recording sound callbacks (no OpenAL): controls, the nibble port, the
// Z80's hold and bank, the frame's programs, and the picture's layers, road, sprites and palette.
#include <gtest/gtest.h>

#include "boards/taitoz/taitoz_machine.h"
#include "tests/boards/taitoz/taitoz_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using taitoz::taitoz_machine;

// Checks the machine from the processors' side and its picture from the video memory's side. The
// first tests write and read bus addresses as CPU A, CPU B or the Z80 would, then compare the
// answers with the fields of the board state. One test loads the synthetic set and runs whole
// frames, joining programs, inputs and picture. The video tests derive from the same fixture but
// skip the processors: they fill graphics, tile, road and sprite memory by hand, call render_frame
// and look at palette indices or final colours.
struct taitoz_machine_test : ::testing::Test {
    taitoz_machine machine;
    taitoz::board_state& board = machine.board();
    std::vector<unsigned> timer_advances;
    std::vector<std::pair<unsigned, uint8_t>> ym_writes;

    void install_recorders()
    {
        // 0x5A is an arbitrary marker: reading it back at the Z80's 0xE000 shows that the read
        // went through this callback.
        machine.set_sound_callbacks([this](unsigned o, uint8_t v) { ym_writes.push_back({o, v}); },
                                    [](unsigned) { return uint8_t(0x5A); },
                                    [this](unsigned clocks) { timer_advances.push_back(clocks); },
                                    [] { return false; });
    }
    // CPU B reaches the inputs in two steps, selecting an index at 0x100003 and then reading the
    // data at 0x100001, so the write has to come first.
    uint8_t read_port(uint8_t index)
    {
        machine.write(1, 0x100003, index);
        return machine.read(1, 0x100001);
    }
    // The 68000 is big-endian, so the high byte goes to the lower address.
    void put_word(std::size_t at, uint16_t value, uint8_t* memory)
    {
        memory[at] = uint8_t(value >> 8);
        memory[at + 1] = uint8_t(value);
    }
};

TEST_F(taitoz_machine_test, input_ports_by_index)
{
    for (uint8_t index : {5, 6, 10, 200})
        EXPECT_EQ(read_port(index), 0xFF) << int(index);
    // Port 4 gives back what was written to it, unlike the unused indices above, which read 0xFF.
    machine.write(1, 0x100003, 4);
    machine.write(1, 0x100001, 0x3C);
    EXPECT_EQ(read_port(4), 0x3C);
    EXPECT_EQ(read_port(0), 0xFF);
    EXPECT_EQ(read_port(1), 0xCF);
    EXPECT_EQ(read_port(2), 0x13);
    EXPECT_EQ(read_port(3), 0x1F);
}

TEST_F(taitoz_machine_test, pedals_and_steering_become_port_codes)
{
    struct pedal_case {
        uint16_t accelerator, brake;
        bool buttons;
        uint8_t port_2, port_3;
    };
    // A pedal's position appears as a 3-bit Gray code in bits 5 to 7. Brake 776 is 4 x 194, step
    // 4; its code is 4 ^ (4 >> 1) = 6, and 6 << 5 over the idle 0x1F gives 0xDF. Full travel at
    // 1552 is step 7, code 4, and a button alone gives that same code.
    for (const pedal_case& c : {pedal_case{0, 0, true, 0x93, 0x9F}, pedal_case{1552, 0, false, 0x93, 0x1F},
                                pedal_case{0, 0, false, 0x13, 0x1F}, pedal_case{194, 776, false, 0x33, 0xDF},
                                pedal_case{582, 1164, false, 0x53, 0xBF}}) {
        cabinet_input_state state;
        state.accelerator = c.accelerator;
        state.brake = c.brake;
        state.p1_buttons[0] = state.p1_buttons[1] = c.buttons;
        machine.set_inputs(state);
        EXPECT_EQ(read_port(2), c.port_2) << c.accelerator;
        EXPECT_EQ(read_port(3), c.port_3) << c.brake;
    }
    struct steering_case {
        uint16_t steering;
        uint8_t axis;
        uint16_t word;
    };
    // The word is the negated distance from the centre. A wheel at 3456 is 1408 off 2048, and 1408
    // / 16 = 88 gives -88, or 0xFFA8. Only a wheel exactly at 2048 hands over to the axis, centred
    // on 128: 183 gives -55, or 0xFFC9, and 127 gives 1.
    for (const steering_case& c : {steering_case{2048, 127, 1}, steering_case{2048, 183, 0xFFC9},
                                   steering_case{3456, 127, 0xFFA8}, steering_case{640, 127, 0x0058},
                                   steering_case{2064, 127, 0xFFFF}}) {
        cabinet_input_state state;
        state.steering = c.steering;
        state.p1_x = c.axis;
        machine.set_inputs(state);
        // Port 8 holds the low byte and port 9 the high one. The two calls may run in either
        // order, since each selects its own index.
        EXPECT_EQ(read_port(8) | read_port(9) << 8, c.word) << c.steering << "," << int(c.axis);
    }
    cabinet_input_state buttons;
    buttons.coin1 = buttons.coin2 = buttons.service = buttons.start1 = buttons.shift_up = true;
    machine.set_inputs(buttons);
    // The inputs do not share one polarity: against the idle 0x13, bits 2 and 3 rise while bit 4
    // falls. In port 3, bits 3 and 4 fall from 0x1F.
    EXPECT_EQ(read_port(2), 0x0F);
    EXPECT_EQ(read_port(3), 0x07);
}

TEST_F(taitoz_machine_test, a_command_moves_through_the_nibble_port)
{
    machine.write_sound_port_mode(6);  // NMI enable with nothing waiting
    machine.write_sound_port_data(0);
    EXPECT_EQ(board.nmi_enable, 1);
    EXPECT_EQ(board.nmi_pending, 0);
    machine.write_sound_port_mode(5);
    machine.write_sound_port_data(0);  // NMI off: the command raises none
    // Each nibble moves the port on by one place. The first pair sets status bit 0 and the second
    // bit 1, hence 0x03, and the command counts as sent after the fourth nibble.
    for (uint8_t n : {0x1, 0x2, 0x3, 0x4})
        machine.write(1, 0x200003, n);
    EXPECT_EQ(board.status, 0x03);
    EXPECT_EQ(board.nmi_pending, 0);
    EXPECT_EQ(board.commands_sent, 1u);

    machine.write_sound_port_mode(0);
    EXPECT_EQ(machine.read_sound_port_data(), 0x1);
    EXPECT_EQ(machine.read_sound_port_data(), 0x2);
    // Reading the first pair clears bit 0 alone, so the second pair is still marked as waiting.
    EXPECT_EQ(board.status, 0x02);
    EXPECT_EQ(machine.read_sound_port_data(), 0x3);
    EXPECT_EQ(machine.read_sound_port_data(), 0x4);
    EXPECT_EQ(board.status, 0x00);
    EXPECT_EQ(board.commands_taken, 1u);

    // With the enable on, each full pair raises it.
    machine.write_sound_port_mode(6);
    machine.write_sound_port_data(0);
    machine.write(1, 0x200001, 0);
    machine.write(1, 0x200003, 0x5);
    EXPECT_EQ(board.nmi_pending, 0);
    machine.write(1, 0x200003, 0x6);
    EXPECT_EQ(board.nmi_pending, 1);

    // A fifth write is reset control: 0 releases the held Z80.
    machine.write(1, 0x200001, 3);
    machine.write(1, 0x200003, 0x7);
    EXPECT_EQ(board.main_mode, 4);
    ASSERT_TRUE(board.sound_hold);
    machine.write(1, 0x200003, 0x0);
    EXPECT_FALSE(board.sound_hold);
    EXPECT_TRUE(board.sound_release);
    EXPECT_EQ(board.main_mode, 4);
    EXPECT_EQ(machine.read(1, 0x200003), board.status);

    // The reply side.
    machine.write_sound_port_mode(0);
    for (uint8_t n : {0x9, 0xA, 0xB, 0xC})
        machine.write_sound_port_data(n);
    EXPECT_EQ(board.status & 0x0C, 0x0C);
    // The mode has stayed at 4, where reads give the status, so it must go back to 0 before the
    // reply's nibbles can be read.
    machine.write(1, 0x200001, 0);
    EXPECT_EQ(machine.read(1, 0x200003), 0x9);
    EXPECT_EQ(machine.read(1, 0x200003), 0xA);
    EXPECT_EQ(machine.read(1, 0x200003), 0xB);
    EXPECT_EQ(machine.read(1, 0x200003), 0xC);
    EXPECT_EQ(board.status & 0x0C, 0);
}

TEST_F(taitoz_machine_test, the_held_z80_stands_still_and_a_release_resets_it)
{
    install_recorders();
    board.sound_program = taitoz_fixture::sound_program();
    // While held, the Z80 neither executes nor passes any time to the chip's timers, so both
    // recorders stay empty.
    machine.run_sound_cpu(1000);
    EXPECT_EQ(machine.sound_cpu().z80.pc, 0);
    EXPECT_TRUE(timer_advances.empty());
    EXPECT_TRUE(ym_writes.empty());

    // CPU A's write only marks the release; the next run_sound_cpu call performs the reset and
    // clears the mark.
    machine.write(0, 0x090001, 0x01);
    ASSERT_TRUE(board.sound_release);
    machine.sound_cpu().z80.pc = 0x1234;  // a stale state the release must not keep
    machine.run_sound_cpu(100);
    EXPECT_FALSE(board.sound_release);
    EXPECT_NE(machine.sound_cpu().z80.pc, 0x1234);
    // 64 ticks then 36: two input clocks a tick.
    EXPECT_EQ(timer_advances, (std::vector<unsigned>{128, 72}));
    // The program sends 29 registers as address and value pairs. The last value is 0xF1, the
    // key-on, so finding it last shows that the whole list went out.
    machine.run_sound_cpu(20000);
    EXPECT_FALSE(ym_writes.empty());
    EXPECT_EQ(ym_writes.back(), (std::pair<unsigned, uint8_t>{1, 0xF1}));

    EXPECT_EQ(machine.sound_read(0xE000), 0x5A);
    board.sound_program[0x0005] = 0x42;
    board.sound_program[0x4005] = 0x43;
    EXPECT_EQ(machine.sound_read(0x4005), 0x42);
    // Bank 0 mapped 0x4005 to byte 0x0005 of the program. Writing 0x09 selects bank 1, as bit 3 is
    // dropped, and 1 x 0x4000 + 5 reaches byte 0x4005.
    machine.sound_write(0xF200, 0x09);
    EXPECT_EQ(board.sound_bank, 1u);
    EXPECT_EQ(machine.sound_read(0x4005), 0x43);
    EXPECT_EQ(machine.sound_read(0x9000), 0xFF);

    // A machine without callbacks must answer chip reads with 0 instead of calling an empty
    // function.
    taitoz_machine bare;
    EXPECT_EQ(bare.sound_read(0xE000), 0);
    EXPECT_EQ(bare.sound_read(0xE002), 0);
}

TEST(taitoz_machine_frame, the_programs_draw_the_text_and_the_coin_turns_it_green)
{
    test_env::temp_dir dir;
    const auto folder = taitoz_fixture::set_files().write_folder(dir.path() / "contcirc");
    taitoz_machine machine;
    std::vector<std::pair<unsigned, uint8_t>> writes;
    machine.set_sound_callbacks([&](unsigned o, uint8_t v) { writes.push_back({o, v}); },
                                [](unsigned) { return uint8_t(0); }, [](unsigned) {}, [] { return false; });
    EXPECT_FALSE(taitoz_machine().loaded());
    ASSERT_TRUE(machine.load(folder.string()));
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = machine.frame_buffer() + (y * taitoz::screen_width + x) * 4;
        return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    };
    for (int frame = 0; frame < 3; ++frame)
        machine.run_frame();
    // Text word 0x0101 is character 1 in colour 1, and its pen 1 is palette entry 1 x 16 + 1 = 17,
    // which CPU A set to red.
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(7, 7), 0xFF0000u);
    EXPECT_EQ(pixel(8, 0), 0x000000u);
    EXPECT_FALSE(machine.board().sound_hold);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (std::pair<unsigned, uint8_t>{1, 0xF1}));

    cabinet_input_state coin;
    coin.coin1 = true;
    // One frame with the coin down is enough: CPU A leaves its wait loop as soon as it sees the
    // bit and never returns to it, so the character stays after the coin is let go. Colour 2 with
    // pen 1 is entry 33, green.
    machine.set_inputs(coin);
    machine.run_frame();
    machine.set_inputs(cabinet_input_state{});
    machine.run_frame();
    EXPECT_EQ(pixel(8, 0), 0x00FF00u);
    EXPECT_EQ(pixel(15, 7), 0x00FF00u);
    EXPECT_EQ(pixel(0, 8), 0x000000u);
}

// The picture alone, on hand-made video memory.
struct taitoz_video : taitoz_machine_test {
    // The graphics need their sizes before render_frame draws. Zeroes make blank tiles, while 0xFF
    // throughout gfx_4 marks every sprite chunk as empty, so each test adds just what it wants to
    // see.
    void SetUp() override
    {
        board.gfx_1.assign(0x80000, 0);
        board.gfx_2.assign(0x200000, 0);
        board.gfx_3.assign(0x80000, 0);
        board.gfx_4.assign(0x80000, 0xFF);
        board.palette[0] = 0;
        board.palette[5] = 0x7FFF;
    }
    uint32_t pixel(int x, int y) const
    {
        const uint8_t* p = board.frame_buffer.data() + (y * taitoz::screen_width + x) * 4;
        return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
    // The palette index tells which layer and colour drew a pixel even where the palette would
    // show both as black.
    uint16_t index(int x, int y) const { return board.pixels[std::size_t(y * taitoz::screen_width + x)]; }
    // Sprite number n's first chunk is chunk 1, all pen 15.
    void solid_sprite(unsigned n)
    {
        // Each sprite number owns 256 bytes of the chunk map, and an entry is stored low byte
        // first, so 1, 0 means chunk 1. A chunk is 16 x 8 pixels at two per byte, 64 bytes, which
        // puts chunk 1 at bytes 64 to 127.
        board.gfx_4[n * 256] = 1;
        board.gfx_4[n * 256 + 1] = 0;
        std::fill(board.gfx_2.begin() + 64, board.gfx_2.begin() + 128, 0xFF);
    }
    void sprite(int entry, unsigned number, int x, int y, uint8_t colour, unsigned zoom = 127)
    {
        uint8_t* s = board.sprite_ram.data() + entry * 8;
        // An entry is 8 bytes. Both positions are cut to 9 bits, which leaves the top 7 bits of
        // the first word for the vertical zoom; the horizontal zoom goes into the last byte.
        put_word(0, uint16_t(zoom << 9 | (y & 0x1FF)), s);
        put_word(2, uint16_t(number), s);
        put_word(4, uint16_t(x & 0x1FF), s);
        s[6] = colour;
        s[7] = uint8_t(zoom);
    }
};

TEST_F(taitoz_video, palette_words_become_rgba)
{
    board.render_frame();
    EXPECT_EQ(pixel(0, 0), 0x000000FFu);
    board.palette[0] = 0x7FFF;
    board.render_frame();
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFFFu);
    board.palette[0] = 0x4210;  // 16 in each component
    board.render_frame();
    // Five bits widen to eight by repeating the top ones: 16 << 3 | 16 >> 2 = 132, or 0x84. The
    // pixel is the last one of the 320 x 224 screen.
    EXPECT_EQ(pixel(319, 223), 0x848484FFu);

    // A board state with no graphics assigned must leave the frame buffer alone, so the 0x33
    // filling survives.
    taitoz::board_state empty;
    std::fill(empty.frame_buffer.begin(), empty.frame_buffer.end(), 0x33);
    empty.render_frame();
    EXPECT_TRUE(std::all_of(empty.frame_buffer.begin(), empty.frame_buffer.end(), [](uint8_t b) { return b == 0x33; }));
}

TEST_F(taitoz_video, layer_order_and_layer_switches)
{
    // Layer 0 (x scroll 16: column x) tile 1 all pen 2 in colour 3; layer 1 blank in colour 4.
    std::fill(board.gfx_1.begin() + 32, board.gfx_1.begin() + 64, 0x22);
    put_word(0x00, 16, board.tile_registers.data());
    put_word(0x0000, 0x0003, board.tile_ram.data());
    put_word(0x0002, 0x0001, board.tile_ram.data());
    board.render_frame();
    EXPECT_EQ(index(0, 0), 3 * 16 + 2);
    EXPECT_EQ(index(8, 0), 0);
    put_word(0x0C, 0x0001, board.tile_registers.data());  // layer 0 off, layer 1 blank: index 0
    board.render_frame();
    EXPECT_EQ(index(0, 0), 0);
    // The fill gives layer 1 blank tiles in colour 4. At the bottom its pen 0 is drawn as 4 x 16 =
    // 64, whereas layer 0 on top lets pen 0 through, so column 8 shows 64 and column 0 keeps tile
    // 1.
    put_word(0x0C, 0x0008, board.tile_registers.data());  // swapped: layer 0 over layer 1
    for (std::size_t at = 0x8000; at < 0xC000; at += 4)
        put_word(at, 0x0004, board.tile_ram.data());
    board.render_frame();
    EXPECT_EQ(index(0, 0), 3 * 16 + 2);
    EXPECT_EQ(index(8, 0), 4 * 16);
}

TEST_F(taitoz_video, empty_road_entries_and_a_disabled_road_b_draw_nothing)
{
    struct road_case {
        const char* what;
        uint16_t control;
        int table;  // word of the road's table, or -1 for no entry
        bool drawn;
    };
    for (const road_case& c : {road_case{"road A, table 1", 0x0100, 0x400, true},
                               road_case{"road A, zero entry", 0x0100, -1, false},
                               road_case{"road B, bit 11 clear", 0x0400, 0x400, false},
                               road_case{"road B, bit 11 set", 0x0C00, 0xC00, true}}) {
        // The control word and both tables share this memory, so clearing it stops one case's
        // entry from being drawn in the next.
        board.road_ram.fill(0);
        put_word(0xFFF * 2, c.control, board.road_ram.data());
        if (c.table >= 0) {
            // Row 3: clips 256 each, body offset 1036 (left edge at 100), graphics line 1.
            const std::size_t entry = std::size_t(c.table - 12 + 4 * 3) * 2;
            // For row 3 the offset 4 x 3 - 12 is 0, so its four words start at the table's own
            // address: word 0x400 is byte 0x800.
            put_word(entry, 0x0100, board.road_ram.data());
            put_word(entry + 2, 0x0100, board.road_ram.data());
            put_word(entry + 4, 1036, board.road_ram.data());
            put_word(entry + 6, 0x0001, board.road_ram.data());
        }
        board.render_frame();
        // 0x8000 marks a road pixel that was not drawn. Comparing the whole buffer's count with
        // row 3's shows that no other row was touched.
        const auto row_3 = std::count_if(board.road.begin() + 3 * 320, board.road.begin() + 4 * 320,
                                         [](uint16_t v) { return v != 0x8000; });
        const auto all = std::count_if(board.road.begin(), board.road.end(), [](uint16_t v) { return v != 0x8000; });
        EXPECT_EQ(all, row_3) << c.what;
        EXPECT_EQ(row_3 > 0, c.drawn) << c.what;
    }
}

TEST_F(taitoz_video, sprites_clip_at_row_16_wrap_at_321_and_the_later_one_shows)
{
    solid_sprite(1);
    sprite(0, 1, 40, 5, 1);  // full size: top 5 + 133 - 128 = 10, rows 10-17
    board.render_frame();
    EXPECT_EQ(index(40, 15), 0);
    EXPECT_EQ(index(40, 16), 16 + 15);
    EXPECT_EQ(index(55, 17), 16 + 15);
    EXPECT_EQ(index(56, 17), 0);

    // Entry 0 still holds the sprite at column 40, so sprite memory is emptied before the next
    // case.
    std::fill(board.sprite_ram.begin(), board.sprite_ram.end(), 0);
    sprite(0, 1, 321, 20, 1);  // column -191: nothing on screen
    board.render_frame();
    // Column 321 counts as 321 - 512 = -191, so a sprite 16 wide ends at -176, left of the screen.
    EXPECT_TRUE(std::none_of(board.pixels.begin(), board.pixels.end(), [](uint16_t v) { return v == 16 + 15; }));

    sprite(0, 1, 100, 20, 1);
    sprite(1, 1, 108, 20, 2);
    board.render_frame();
    // With y 20 the sprites cover rows 25 to 32. They overlap in columns 108 to 115, where entry 1
    // covers entry 0, so 107 is the last column that shows colour 1.
    EXPECT_EQ(index(107, 25), 16 + 15);
    EXPECT_EQ(index(108, 25), 32 + 15);
    EXPECT_EQ(index(123, 32), 32 + 15);
}

}  // namespace
