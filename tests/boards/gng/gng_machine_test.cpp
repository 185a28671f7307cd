// The main board on the fixture's program: frame schedule, registers, banking, halting, the
// picture's four passes and the high-score table.
#include <gtest/gtest.h>

#include "boards/gng/gng_machine.h"
#include "platform/background_saver.h"
#include "saves/high_score_store.h"
#include "tests/boards/gng/gng_fixture.h"

#include <cstring>
#include <filesystem>

namespace {

// Runs the main board on the fixture's small program and checks its state after whole frames or
// single register writes. The gng_machine fixture loads the set and records what the board sends
// to the sound side; gng_video adds a white sprite and draws with render_frame(), without running
// the CPU. Through s() the tests reach the live machine state, so they can set up RAM, palette and
// decoded graphics directly, while write() goes over the CPU bus and so triggers the registers.
// The last test follows the score table from file to RAM and back.
const uint32_t black = gng::rgba(0, 0, 0);
const uint32_t red = gng::rgba(255, 0, 0);
const uint32_t green = gng::rgba(0, 255, 0);
const uint32_t white = gng::rgba(255, 255, 255);

// Built on first use and shared, since making the set means forging a CRC for every file in it.
const gng_rom_set& fixture_set()
{
    static const gng_rom_set set = gng_fixture::loaded_set();
    return set;
}

struct gng_machine : ::testing::Test {
    // Destroying the machine flushes its scores, so the folder is declared first and is removed
    // after it.
    rom_fixture::temp_home home;  // the high-score folder
    std::unique_ptr<gng::machine> m = gng::make_machine();
    std::vector<uint8_t> latches;
    std::vector<bool> resets;

    void SetUp() override
    {
        ASSERT_TRUE(m->load(fixture_set()));
        m->set_sound_callbacks([this](uint8_t v) { latches.push_back(v); }, [this](bool h) { resets.push_back(h); });
    }
    gng::machine_state& s() { return m->state(); }
    uint32_t pixel(int x, int y) const { return m->frame_buffer()[y * gng::screen_width + x]; }
    // Takes the path of a CPU store, so registers react and ROM stays unchanged; assigning to
    // s().memory does neither.
    void write(uint16_t address, uint8_t value) { m6809_core::write_byte(s().cpu, address, value); }
    bool block_is(int x0, int y0, uint32_t colour) const
    {
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x0 + 8; ++x)
                if (pixel(x, y) != colour)
                    return false;
        return true;
    }
};

TEST(gng_machine_unloaded, runs_nothing_before_a_complete_set_loads)
{
    auto m = gng::make_machine();
    gng_rom_set incomplete = gng_fixture::loaded_set();
    // The contents are good; the cleared flag alone makes load() refuse the set. Frames then use
    // no cycles and leave a full-sized black picture.
    incomplete.complete = 0;
    EXPECT_FALSE(m->load(incomplete));
    m->run_frame();
    EXPECT_EQ(m->state().cpu.cycles, 0u);
    ASSERT_EQ(m->frame_buffer().size(), 256u * 224u);
    for (uint32_t p : m->frame_buffer())
        ASSERT_EQ(p, black);
}

TEST_F(gng_machine, one_irq_a_frame_and_the_coin_seen_at_the_next_frame_start)
{
    // These are the power-on values of the last two input ports. set_inputs() below passes the
    // same two, so the coin bit is the one change.
    EXPECT_EQ(s().inputs[3], 0xDF);
    EXPECT_EQ(s().inputs[4], 0xFB);
    // Low byte from entry 3 (0xFF), high byte from entry 2 (0xAA). The bytes at 0x3800 hold red
    // and green, those at 0x3900 blue in the high nibble.
    const uint16_t grey = s().memory[0x3803] | s().memory[0x3902] << 8;
    EXPECT_EQ(grey, 0xAAFF);  // the power-on ramp
    for (int frame = 0; frame < 10; ++frame) {
        const uint32_t start = s().cpu.cycles;
        m->run_frame();
        // A frame ends at an instruction boundary, so it may run past its budget by less than 20
        // cycles but never falls short.
        EXPECT_GE(s().cpu.cycles - start, gng::frame_cycles);
        EXPECT_LT(s().cpu.cycles - start, gng::frame_cycles + 20);
    }
    EXPECT_EQ(s().memory[gng_fixture::irq_counter], 10);
    // The program latches 75 and releases the sound CPU once, then spins in place, so ten frames
    // add nothing more.
    EXPECT_EQ(latches, std::vector<uint8_t>{75});
    EXPECT_EQ(resets, std::vector<bool>{false});
    EXPECT_TRUE(block_is(0, 0, red));
    EXPECT_TRUE(block_is(8, 0, black));

    m->set_inputs(0xBF, 0xFF, 0xFF, 0xDF, 0xFB);  // coin 1
    EXPECT_EQ(s().memory[0x3000], 0xFF);  // copied only at the frame start
    m->run_frame();
    EXPECT_EQ(s().memory[0x3000], 0xBF);
    // The ports are copied before the interrupt handler reads 0x3000, so the coin shows within the
    // same frame. Character colours start at entry 128 with four pens each: colour 1, pen 1 is 128
    // + 4 + 1 = 133, green.
    EXPECT_TRUE(block_is(8, 0, green));
    EXPECT_EQ(s().memory[gng_fixture::irq_counter], 11);
}

TEST_F(gng_machine, registers_bank_flip_scroll_and_sprite_copy)
{
    struct bank {
        uint8_t value;
        uint8_t first_byte;
    };
    // Value 4 maps in the first half of mm_c_04, filled with 0x44. For the others the low two bits
    // choose one of the four 0x2000-byte banks of mm_c_05, so 5 acts as 1 and 7 as 3.
    for (const bank& b : {bank{0, 0x50}, bank{1, 0x51}, bank{5, 0x51}, bank{3, 0x53}, bank{4, 0x44}, bank{7, 0x53}}) {
        write(0x3E00, b.value);
        EXPECT_EQ(s().memory[0x4000], b.first_byte) << int(b.value);
        EXPECT_EQ(s().memory[0x5FF0], b.value == 4 ? 0x44 : b.first_byte) << int(b.value);
    }
    // 0x6000 is outside the switched window: it keeps the second half of mm_c_04 whatever bank was
    // chosen last.
    EXPECT_EQ(s().memory[0x6000], 0x46);
    // The flip register is active low: writing 0 turns the picture over.
    write(0x3D00, 0);
    EXPECT_EQ(s().flip_screen, 1);
    write(0x3D00, 1);
    EXPECT_EQ(s().flip_screen, 0);
    write(0x3B08, 0x34);
    write(0x3B09, 0x12);
    // 0x3B0B is the high byte of the vertical scroll, so 1 there means 0x100.
    write(0x3B0B, 0x01);
    EXPECT_EQ(s().scroll_x, 0x1234);
    EXPECT_EQ(s().scroll_y, 0x0100);
    EXPECT_EQ(s().memory[0x3B09], 0x12);  // registers keep the last byte written
    write(0x1E00, 0x77);
    write(0x1FFF, 0x66);
    // Sprite RAM at 0x1E00-0x1FFF reaches the buffer on a write to 0x3C00 and not before; 512
    // bytes make 128 sprites of four bytes.
    EXPECT_EQ(s().sprite_buffer[0], 0);
    write(0x3C00, 0);
    EXPECT_EQ(s().sprite_buffer[0], 0x77);
    EXPECT_EQ(s().sprite_buffer[511], 0x66);
    const uint8_t rom = s().memory[0x8000];
    // Adding 1 guarantees a value different from the one in ROM, so a store that got through would
    // show.
    write(0x8000, static_cast<uint8_t>(rom + 1));
    EXPECT_EQ(s().memory[0x8000], rom);
    // The callback reports whether reset is held, the opposite of the bit written: 0 holds the
    // sound CPU and arrives as true.
    write(0x3D01, 0);
    write(0x3A00, 9);
    EXPECT_EQ(resets, std::vector<bool>{true});
    EXPECT_EQ(latches, std::vector<uint8_t>{9});
}

TEST_F(gng_machine, an_undefined_opcode_stops_every_later_frame)
{
    m->run_frame();
    // The set-up code is 37 (0x25) bytes long, so the closing branch sits at 0x8025.
    EXPECT_EQ(s().cpu.pc, 0x8025);  // in its BRA *
    // Patched directly in memory because a bus write to ROM would be ignored.
    s().memory[0x8025] = 0x01;      // undefined on the MC6809
    m->run_frame();
    ASSERT_NE(s().cpu.fault, 0);
    const uint32_t cycles = s().cpu.cycles;
    const uint8_t irqs = s().memory[gng_fixture::irq_counter];
    // A copy, not a reference, so the later picture can be compared with it.
    const std::vector<uint32_t> picture = m->frame_buffer();
    s().memory[0x2080] = 1;  // would draw a character
    // After the fault a frame neither executes nor draws: cycles, interrupt count and picture stay
    // put although a new character is waiting in RAM.
    m->run_frame();
    EXPECT_EQ(s().cpu.cycles, cycles);
    EXPECT_EQ(s().memory[gng_fixture::irq_counter], irqs);
    EXPECT_EQ(m->frame_buffer(), picture);
}

// The base SetUp() has to come first because load() decodes the graphics and would overwrite the
// sprite pixels set here. A sprite is 256 pixels, so sprite 1 starts at 256, and its pen 1 with
// attribute 0 uses palette entry 0x41.
struct gng_video : gng_machine {
    void SetUp() override
    {
        gng_machine::SetUp();
        // Sprite 1 all pen 1, white; background black; characters transparent.
        std::fill_n(s().sprite_pixels.begin() + 256, 256, uint8_t{1});
        s().memory[0x3841] = 0xFF;
        s().memory[0x3941] = 0xF0;
    }
    // Writes the buffer that the renderer reads, so no copy through 0x3C00 is needed. The byte
    // order is code, attribute, y, x.
    void sprite(int entry, uint8_t code, uint8_t attribute, uint8_t y, uint8_t x)
    {
        uint8_t* e = s().sprite_buffer.data() + entry * 4;
        e[0] = code;
        e[1] = attribute;
        e[2] = y;
        e[3] = x;
    }
    // Counts white pixels across a whole row, so a part of the sprite drawn in the wrong place
    // would be counted too.
    int lit_columns(int row) const
    {
        int n = 0;
        for (int x = 0; x < gng::screen_width; ++x)
            n += pixel(x, row) == white;
        return n;
    }
};

TEST_F(gng_video, a_sprite_at_x_250_shows_its_first_6_columns_or_with_bit_0_its_last_10)
{
    // 256 - 250 leaves 6 columns on screen. The picture starts 16 lines down, so y 100 lands on
    // rows 84-99.
    sprite(0, 1, 0x00, 100, 250);
    m->render_frame();
    EXPECT_EQ(lit_columns(84), 6);
    EXPECT_EQ(pixel(250, 84), white);
    EXPECT_EQ(pixel(249, 84), black);
    EXPECT_EQ(lit_columns(83), 0);
    EXPECT_EQ(lit_columns(99), 6);
    EXPECT_EQ(lit_columns(100), 0);

    // Attribute bit 0 moves the sprite 256 to the left: x becomes -6 and its last 10 columns fill
    // 0-9.
    sprite(0, 1, 0x01, 100, 250);
    m->render_frame();
    EXPECT_EQ(lit_columns(84), 10);
    EXPECT_EQ(pixel(9, 84), white);
    EXPECT_EQ(pixel(10, 84), black);

    sprite(0, 1, 0x00, 10, 40);  // clipped at the top: rows -6..9
    m->render_frame();
    EXPECT_EQ(lit_columns(0), 16);
    EXPECT_EQ(lit_columns(9), 16);
    EXPECT_EQ(lit_columns(10), 0);
}

TEST_F(gng_video, background_pens_other_than_0_and_6_cover_sprites_when_bit_3_is_set)
{
    sprite(0, 1, 0x00, 116, 100);
    // Bit 3 is set for every background tile. The tile codes are left at 0, so refilling the
    // pixels of tile 0 changes the whole background.
    for (int i = 0; i < 0x400; ++i)
        s().memory[0x2C00 + i] = 0x08;
    s().memory[0x3805] = 0xF0;  // entry 5 red
    s().memory[0x3806] = 0x0F;  // entry 6 green
    s().memory[0x3905] = s().memory[0x3906] = 0;
    for (uint8_t pen : {uint8_t{5}, uint8_t{6}}) {
        std::fill_n(s().tile_pixels.begin(), 256, pen);
        m->render_frame();
        // This point is under the sprite (columns and rows 100-115): pen 5 hides it, pen 6 lets
        // its white show. The second point lies outside the sprite and shows the pen's own colour.
        EXPECT_EQ(pixel(105, 105), pen == 5 ? red : white) << int(pen);
        EXPECT_EQ(pixel(20, 20), pen == 5 ? red : green) << int(pen);
    }
}

TEST_F(gng_video, flip_mirrors_the_characters_and_sprites_through_the_centre)
{
    m->run_frame();
    ASSERT_TRUE(block_is(0, 0, red));
    sprite(0, 1, 0x00, 116, 100);  // screen x 100-115, rows 100-115
    write(0x3D00, 0);
    m->render_frame();
    // The character at (0, 0) moves to 256 - 8 = 248 and 224 - 8 = 216.
    EXPECT_TRUE(block_is(248, 216, red));
    EXPECT_TRUE(block_is(0, 0, black));
    // The same mirroring takes columns 100-115 to 140-155 and rows 100-115 to 108-123.
    EXPECT_EQ(pixel(140, 108), white);  // x0 = 240 - 100, y0 = 240 - 116
    EXPECT_EQ(pixel(155, 123), white);
    EXPECT_EQ(pixel(139, 108), black);
    EXPECT_EQ(pixel(140, 107), black);
}

TEST_F(gng_video, palette_and_graphics_decode)
{
    // Four-bit components are widened to eight, so 0xF becomes 255 and not 240.
    s().memory[0x3800] = 0xFF;
    s().memory[0x3900] = 0xF0;
    m->render_frame();
    EXPECT_EQ(s().palette[0], gng::rgba(255, 255, 255, 255));

    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(s().char_pixels[i], 3);
        // A character byte holds four pixels, with pen bit 0 in the high nibble and bit 1 in the
        // low one: 0xF0 gives four pixels of pen 1 and 0xFF four of pen 3.
        ASSERT_EQ(s().char_pixels[64 + i], 1);
    }
    // One set bit per plane, at the column each plane's layout gives it.
    gng_rom_set set = gng_fixture::loaded_set();
    uint8_t* tiles = set.image.data() + gng::image_tiles;
    // Three tile planes of 0x8000 bytes each. Within a plane a tile's right half starts 16 bytes
    // after its left half.
    std::fill_n(tiles, 0x18000, 0);
    tiles[0] = 0x80;            // pen bit 0 at (0, 0)
    tiles[0x8000] = 0x40;       // pen bit 1 at (1, 0)
    tiles[0x10000 + 16] = 0x80; // pen bit 2 at (8, 0)
    tiles[1] = 0x01;            // row 1, column 7
    uint8_t* sprites = set.image.data() + gng::image_sprites;
    // Sprites keep two pen bits in each 0x10000-byte half, one per nibble. A byte covers four
    // columns, two bytes make half a row, and the right half of the sprite starts at byte 32.
    std::fill_n(sprites, 0x20000, 0);
    sprites[0] = 0x88;            // pens 1 + 2 at (0, 0)
    sprites[0x10000 + 32] = 0x81; // pen 4 at (8, 0), pen 8 at (11, 0)
    sprites[0x10000 + 33] = 0x01; // pen 8 at (15, 0)
    sprites[2] = 0x80;            // row 1, column 0
    // Loading again decodes the edited image; changing set.image has no effect on the machine
    // until then.
    ASSERT_TRUE(m->load(set));
    const auto& t = s().tile_pixels;
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[1], 2);
    EXPECT_EQ(t[8], 4);
    EXPECT_EQ(t[16 + 7], 1);
    // The pixels beside the set bits must be empty; pens are unsigned, so a zero sum means that
    // each of the three is zero.
    EXPECT_EQ(t[2] + t[9] + t[16], 0);
    const auto& p = s().sprite_pixels;
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[8], 4);
    EXPECT_EQ(p[11], 8);
    EXPECT_EQ(p[15], 8);
    EXPECT_EQ(p[16], 1);
}

// Ten ranks pointing at records 0-9, each a BCD score and a three-letter name, then the top score.
std::vector<uint8_t> score_file()
{
    // The first 90 bytes mirror RAM from 0x1518 and the last 4 mirror the top score at 0x00D0.
    std::vector<uint8_t> bytes(94, 0);
    bytes[0] = 0x15;
    // 44 is 0x2C, the low byte of 0x152C, where the first record lies: 0x1518 plus 20 bytes of
    // pointers. Records are 7 bytes apart.
    for (int rank = 0; rank < 10; ++rank)
        bytes[2 * rank + 1] = static_cast<uint8_t>(44 + 7 * rank);
    for (int k = 0; k < 10; ++k) {
        const std::size_t base = 20 + 7 * k;
        bytes[base + 1] = static_cast<uint8_t>(0x10 * (9 - k));
        bytes[base + 4] = 'A';
        bytes[base + 5] = 'B';
        bytes[base + 6] = 'C';
    }
    // Offset 89 is the last byte of the table, at 0x1571.
    bytes[89] = 0x72;
    bytes[91] = 0x90;  // top score
    return bytes;
}

TEST_F(gng_machine, the_score_table_is_restored_when_ready_and_saved_when_it_changes)
{
    const std::vector<uint8_t> file = score_file();
    const auto path = high_score_path("gng");
    ASSERT_TRUE(write_high_score_file(path, file));
    m->run_frame();
    // Byte 21 of the file is 0x90, so a zero here shows that nothing has been restored yet.
    EXPECT_EQ(s().memory[0x1518 + 21], 0);  // the game has not built its table yet
    // The first and last byte of the table act as the sign that it is ready. They equal the same
    // bytes in the file, and the next frame copies the saved scores in.
    s().memory[0x1518] = 0x15;
    s().memory[0x1571] = 0x72;
    m->run_frame();
    for (std::size_t i = 0; i < 90; ++i)
        ASSERT_EQ(s().memory[0x1518 + i], file[i]) << i;
    for (std::size_t i = 0; i < 4; ++i)
        ASSERT_EQ(s().memory[0x00D0 + i], file[90 + i]) << i;

    s().memory[0x1518 + 21] = 0x99;
    // A changed table is handed to the background saver within these 60 frames, without ending the
    // machine.
    for (int frame = 0; frame < 60; ++frame)
        m->run_frame();
    platform::finish_background_saves();  // the table handed over is on the disk
    std::vector<uint8_t> saved;
    ASSERT_TRUE(read_high_score_file(path, saved));
    ASSERT_EQ(saved.size(), 94u);
    EXPECT_EQ(saved[21], 0x99);

    s().memory[0x00D1] = 0x42;
    // No frame runs after the change to the top score, so destroying the machine is what writes
    // it. From here on m is null and s() must not be called.
    m.reset();  // flushes
    ASSERT_TRUE(read_high_score_file(path, saved));
    ASSERT_EQ(saved.size(), 94u);
    EXPECT_EQ(saved[91], 0x42);
}
}  // namespace
