// The discrete-sound Galaxian board on the host: creation, both memory maps and their latches,
// sound messages, the NMI, inputs, loading, the render layers and Moon Cresta's high scores.
#include <gtest/gtest.h>

#include "platform/background_saver.h"
#include "saves/high_score_store.h"
#include "tests/boards/galaxian/discrete_fixture.h"

#include <utility>
#include <vector>

namespace {

using board_kit::bytes;
using namespace discrete_fixture;

// Drives whole boards through a host and checks what comes out: memory, latches, sound messages,
// input ports and pixels. Each discrete_board owns its host and keeps a plain pointer to the board
// inside it, so that pointer is good only as long as the host. Bus writes change RAM and latches,
// render turns them into the host's frame buffer, and at() reads that back by frame line and
// pixel. Sound writes go through the hook into a list, and only once hook() has been called. Tests
// that need ROM contents go through load, which writes the files, loads them, resets and then
// hooks.
struct discrete_board {
    std::unique_ptr<galaxian_host> host;
    galaxian_discrete_board_interface* board;
    std::vector<std::pair<unsigned, unsigned>> sounds;

    explicit discrete_board(discrete_board_kind kind)
        : host(galaxian_host::create(make_galaxian_discrete_board(kind))),
          board(static_cast<galaxian_discrete_board_interface*>(&host->board()))
    {
    }
    void hook()
    {
        // The lambda keeps this object's address, so a discrete_board must stay where it is once
        // hooked.
        host->set_sound_hook([this](unsigned reg, unsigned char value) { sounds.emplace_back(reg, value); });
    }
    // Frame line and pixel as RRGGBB in the picture (picture x = 239 - line, y = pixel).
    uint32_t at(uint32_t line, uint32_t pixel) const
    {
        const uint32_t v = host->frame_buffer()[pixel * 224 + (239 - line)];
        // The buffer has red in its low byte, so red and blue change places and alpha is dropped:
        // 0xFFFF0000 comes back as 0x0000FF, blue.
        return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
    }
    void render() { board->render(host->frame_buffer()); }
};

struct discrete_board_test : ::testing::Test {
    rom_fixture::temp_home home;  // the high-score store writes beneath it

    std::string folder(discrete_board_kind kind, const std::vector<board_kit::rom_file>& files)
    {
        return board_kit::write_rom_folder(home.root() / layout(kind).set, files).string();
    }
    // Loads the set (quietly), resets and installs the recording hook.
    void load(discrete_board& b, discrete_board_kind kind, const bytes& gfx)
    {
        const std::string path = folder(kind, set_files(kind, test_program(kind), gfx));
        ::testing::internal::CaptureStdout();
        // A failed assertion returns from this helper only; the test that called it carries on.
        ASSERT_TRUE(b.host->load_roms(path));
        ::testing::internal::GetCapturedStdout();
        // The hook goes in after the reset, so the list starts with what the test itself writes.
        b.host->reset();
        b.hook();
    }
};

TEST_F(discrete_board_test, creation_geometry_switch_bytes_and_the_star_table)
{
    struct expected {
        discrete_board_kind kind;
        const char* store;
        uint8_t in1_after_reset;
        uint8_t dip;
    };
    for (const expected& e : {expected{galaxian_kind, "galaxian", 0x00, 0x04}, expected{mooncrst_kind, "mooncrst", 0x80, 0x00},
                              expected{uniwars_kind, "uniwars", 0x00, 0x01}, expected{warofbug_kind, "warofbug", 0x00, 0x0A}}) {
        discrete_board b(e.kind);
        EXPECT_EQ(b.board->kind(), e.kind);
        // The values at creation differ from those after reset, so both are pinned: IN0 goes from
        // 0xFF to 0x00, and IN2 takes the kind's switch byte only at the reset.
        EXPECT_EQ(b.board->in0(), 0xFF);
        EXPECT_EQ(b.board->in1(), 0x80);
        EXPECT_EQ(b.board->in2(), 0x00);
        EXPECT_EQ(b.board->high_scores().game_name(), e.store);
        b.host->reset();
        EXPECT_EQ(b.board->in0(), 0x00);
        EXPECT_EQ(b.board->in1(), e.in1_after_reset);
        EXPECT_EQ(b.board->in2(), e.dip);
    }
    EXPECT_THROW(make_galaxian_discrete_board(4), std::invalid_argument);

    discrete_board b(galaxian_kind);
    EXPECT_EQ(b.host->width(), 224u);
    EXPECT_EQ(b.host->height(), 256u);
    EXPECT_EQ(b.host->frame_rate(), 60.606);
    EXPECT_EQ(b.host->cycles_per_frame(), 51200);
    // No ROM has been loaded, so both ends of the program area read as 0xFF.
    EXPECT_EQ(b.board->read(0x0000, 0), 0xFF);
    EXPECT_EQ(b.board->read(0x3FFF, 0), 0xFF);

    const std::vector<uint8_t>& stars = b.board->star_table();
    // 131071 is 2^17 - 1, the full period of a 17-bit shift register, which leaves out one state.
    ASSERT_EQ(stars.size(), 131071u);
    int count = 0, first = -1;
    // Bit 7 marks an entry that holds a star. The count and the first index together would catch a
    // table that is shifted or built from another sequence.
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (stars[i] & 0x80) {
            ++count;
            if (first < 0)
                first = static_cast<int>(i);
        }
    EXPECT_EQ(count, 256);
    EXPECT_EQ(first, 503);
    EXPECT_EQ(stars[503], 0x98);
    const auto& colours = b.board->star_palette();
    EXPECT_EQ(colours[0], 0xFF000000u);
    EXPECT_EQ(colours[63], 0xFFFFFFFFu);
    EXPECT_EQ(colours[0x21], 0xFFAA0055u);  // red 85, blue 170 in memory order R, G, B, A
}

TEST_F(discrete_board_test, both_maps_with_their_mirrors_and_unmapped_reads)
{
    discrete_board g(galaxian_kind);
    g.host->reset();
    EXPECT_EQ(g.board->read(0x4800, 0), 0xFF);
    EXPECT_EQ(g.board->read(0x7800, 0), 0xFF);
    EXPECT_EQ(g.board->read(0x8000, 0), 0xFF);
    // 0x4400 is the second copy of the 1 KB work RAM at 0x4000, so the byte arrives at index 0.
    g.board->write(0x4400, 0x5A);
    EXPECT_EQ(g.board->work_ram()[0], 0x5A);
    // The mask clears the low ten bits, so 0x47FF becomes 0x4400 and the read uses the mirror
    // again.
    EXPECT_EQ(g.board->read(0x47FF & ~0x3FF, 0), 0x5A);
    g.board->write(0x5400, 0x11);
    // Object RAM repeats every 0x100 bytes from 0x5800, so 0x5F00 is index 0 and the read at
    // 0x5800 finds the same byte.
    g.board->write(0x5F00, 0x22);
    EXPECT_EQ(g.board->video_ram()[0], 0x11);
    EXPECT_EQ(g.board->object_ram()[0], 0x22);
    EXPECT_EQ(g.board->read(0x5800, 0), 0x22);
    g.board->write(0x0000, 0x00);  // ROM
    EXPECT_EQ(g.board->read(0x0000, 0), 0xFF);

    discrete_board m(mooncrst_kind);
    m.host->reset();
    // One probe in each 256-byte page shows that nothing answers between the program area and work
    // RAM on this map.
    for (uint32_t a = 0x4000; a < 0x8000; a += 0x100)
        ASSERT_EQ(m.board->read(static_cast<uint16_t>(a), 0), 0xFF) << a;
    m.board->write(0x4000, 0x33);  // the Galaxian map's work RAM is nothing here
    EXPECT_EQ(m.board->work_ram()[0], 0x00);
    // 0x9400 and 0x9900 are mirrors of 0x9000 and 0x9800, the addresses the tile test writes to.
    m.board->write(0x9400, 0x44);
    m.board->write(0x9900, 0x55);
    EXPECT_EQ(m.board->video_ram()[0], 0x44);
    EXPECT_EQ(m.board->object_ram()[0], 0x55);
    EXPECT_EQ(m.board->read(0x9400, 0), 0x44);
    EXPECT_EQ(m.board->read(0x9900, 0), 0x55);
    m.board->write(0x8401, 0x66);
    EXPECT_EQ(m.board->work_ram()[1], 0x66);
    // 0xB800 takes the pitch on writes, yet reading it gives the same 0xFF as an unmapped address.
    EXPECT_EQ(m.board->read(0xB800, 0), 0xFF);
    EXPECT_EQ(m.board->read(0xC000, 0), 0xFF);
}

TEST_F(discrete_board_test, latches_and_sound_messages)
{
    discrete_board g(galaxian_kind);
    g.host->reset();
    g.board->write(0x7800, 0x37);  // no hook: dropped
    g.hook();
    g.board->write(0x7800, 0x37);
    g.board->write(0x6805, 0x03);
    g.board->write(0x6007, 0x03);
    g.board->write(0x6001, 0x01);  // low bits 0, 1 and 3 of IN0's window: nothing
    g.board->write(0x6002, 0x01);  // bank latch on uniwars_kind only
    // The register is built from the address: 0x7800 gives 0x90, 0x6805 gives 0x80 + 5, and 0x6004
    // to 0x6007 give 0xA0 to 0xA3. The value is passed on whole, so 0x03 isn't cut to one bit
    // here.
    EXPECT_EQ(g.sounds, (std::vector<std::pair<unsigned, unsigned>>{{0x90, 0x37}, {0x85, 0x03}, {0xA3, 0x03}}));
    EXPECT_EQ(g.board->bank_latch(0), 0u);
    // Latches keep bit 0 only, so 0x03 reads back as 1.
    g.board->write(0x7001, 0x03);
    g.board->write(0x7004, 0x01);
    g.board->write(0x7006, 0x01);
    g.board->write(0x7007, 0x01);
    // On this map the NMI enable is at 0x7001, so a zero written to 0x7000 must leave it set. Moon
    // Cresta has it at the even address, as the end of this test shows.
    g.board->write(0x7000, 0x00);
    EXPECT_EQ(g.board->nmi_enable(), 1);
    EXPECT_EQ(g.board->stars_on(), 1);
    EXPECT_EQ(g.board->flip_x(), 1);
    EXPECT_EQ(g.board->flip_y(), 1);

    discrete_board u(uniwars_kind);
    u.host->reset();
    u.board->write(0x6002, 0x01);
    EXPECT_EQ(u.board->bank_latch(0), 1u);
    discrete_board w(warofbug_kind);
    w.host->reset();
    // The same address that sets the bank on uniwars_kind does nothing here, though both kinds use
    // the Galaxian map.
    w.board->write(0x6002, 0x01);
    EXPECT_EQ(w.board->bank_latch(0), 0u);

    discrete_board m(mooncrst_kind);
    m.host->reset();
    m.hook();
    m.board->write(0xB800, 0x37);
    m.board->write(0xA805, 0xFE);
    m.board->write(0xA004, 0x01);
    EXPECT_EQ(m.sounds, (std::vector<std::pair<unsigned, unsigned>>{{0x90, 0x37}, {0x85, 0xFE}, {0xA0, 0x01}}));
    m.board->write(0xA000, 1);
    m.board->write(0xA001, 1);
    m.board->write(0xA002, 1);
    // The sum reaches 3 when each of the three writes has set its own latch to 1.
    EXPECT_EQ(m.board->bank_latch(0) + m.board->bank_latch(1) + m.board->bank_latch(2), 3u);
    m.board->write(0xB001, 0x01);
    EXPECT_EQ(m.board->nmi_enable(), 0);
    m.board->write(0xB000, 0x01);
    EXPECT_EQ(m.board->nmi_enable(), 1);
}

TEST_F(discrete_board_test, one_nmi_per_frame_once_the_program_enables_it)
{
    discrete_board b(galaxian_kind);
    load(b, galaxian_kind, graphics(galaxian_kind));
    // Nothing has run since the reset, so no request can be waiting.
    EXPECT_FALSE(b.board->nmi_line());
    for (int frame = 0; frame < 10; ++frame)
        b.host->run_frame();
    EXPECT_EQ(b.board->work_ram()[0x10], 9);  // enabled in frame 1, so frames 2 to 10
    b.board->begin_frame();
    // Reading the line uses up the request: begin_frame raises it once, the first read returns
    // true and later ones false. Code that polls it must act on that first true.
    EXPECT_TRUE(b.board->nmi_line());
    EXPECT_FALSE(b.board->nmi_line());
    EXPECT_FALSE(b.board->nmi_line());
}

TEST_F(discrete_board_test, inputs_per_kind)
{
    struct axis_case {
        uint8_t axis;
        uint8_t bits;
    };
    discrete_board g(galaxian_kind);
    g.host->reset();
    // Positions 96 to 144 count as centred; 95 is the first value to one side and 145 the first to
    // the other. Each player's axis sets the same two bits, player 1 in IN0 and player 2 in IN1.
    for (const axis_case& c : {axis_case{95, 0x04}, axis_case{96, 0}, axis_case{144, 0}, axis_case{145, 0x08}}) {
        cabinet_input_state state;
        state.p1_x = c.axis;
        state.p2_x = c.axis;
        g.host->set_inputs(state);
        EXPECT_EQ(g.board->in0() & 0x0C, c.bits) << int(c.axis);
        EXPECT_EQ(g.board->in1() & 0x0C, c.bits) << int(c.axis);
    }
    cabinet_input_state all;
    all.coin1 = all.coin2 = all.service = all.test = all.start1 = all.start2 = true;
    all.p1_buttons[0] = all.p2_buttons[0] = true;
    g.host->set_inputs(all);
    // 0xD3 is both coins (bits 0 and 1), the button (bit 4) and test and service (bits 6 and 7).
    // The axes keep their default, which sets neither direction bit.
    EXPECT_EQ(g.board->in0(), 0xD3);
    EXPECT_EQ(g.board->in1(), 0x13);
    EXPECT_EQ(g.board->read(0x6000, 0), 0xD3);
    // 0x7000 returns IN2, which still holds the switch byte 0x04 after all the buttons are
    // pressed.
    EXPECT_EQ(g.board->read(0x7000, 0), 0x04);

    discrete_board m(mooncrst_kind);
    m.host->reset();
    m.host->set_inputs(all);
    EXPECT_EQ(m.board->in0(), 0x13);  // coin 2 counts; test and service do not
    // The start buttons and the button give 0x13; bit 7 is the 0x80 that this kind has in IN1
    // after a reset.
    EXPECT_EQ(m.board->in1(), 0x93);
    EXPECT_EQ(m.board->in2(), 0x00);

    discrete_board u(uniwars_kind);
    u.host->reset();
    u.host->set_inputs(all);
    // Coin 2 is held but its bit stays clear on this kind.
    EXPECT_EQ(u.board->in0() & 0x02, 0);
    EXPECT_EQ(u.board->in2(), 0x01);

    std::array<uint8_t, 2> ports{0xFF, 0xFF};
    // A count of 1 allows one byte to be written, so the second keeps its 0xFF even though the
    // board has more ports.
    u.board->set_inputs(cabinet_input_state{}, ports.data(), 1);
    EXPECT_EQ(ports[0], 0x00);
    EXPECT_EQ(ports[1], 0xFF);
}

TEST_F(discrete_board_test, mooncrst_decryption_is_a_bijection_at_each_parity)
{
    bytes plain(512);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i >> 1);  // every value at an even and at an odd offset
    bytes round = encrypt_mooncrst(plain);
    // Getting all 256 values back at a parity means decryption can produce each of them, and a map
    // of 256 values onto 256 never sends two to the same result.
    galaxian::decrypt_mooncrst(round);
    EXPECT_EQ(round, plain);
}

TEST_F(discrete_board_test, loading_sizes_texts_and_the_palette)
{
    discrete_board b(galaxian_kind);
    auto files = set_files(galaxian_kind);
    // One byte too many is enough for a file to be reported as missing; it isn't cut to size.
    files[0].data.push_back(0);  // 2,049-byte galmidw.u
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b.host->load_roms(folder(galaxian_kind, files)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Galaxian: Galaxian ROM missing: galmidw.u\n");

    files = set_files(galaxian_kind);
    // The five program files come first in the set, so index 5 is the first graphics file and the
    // last entry is the palette PROM.
    files[5].data.pop_back();  // 2,047-byte 1h.bin
    files.back().data.resize(31);
    const auto zip = board_kit::write_rom_zip(home.root() / "short.zip", files);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b.host->load_roms(zip.string()));
    // Both files it cannot use are named.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Galaxian: Galaxian graphics ROM missing: 1h.bin\nGalaxian palette PROM missing: 6l.bpr\n");
    // A fresh set with only the PROM cut short shows that good graphics are not named along with
    // it.
    files = set_files(galaxian_kind);
    files.back().data.resize(31);
    const auto zip31 = board_kit::write_rom_zip(home.root() / "prom.zip", files);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b.host->load_roms(zip31.string()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Galaxian: Galaxian palette PROM missing: 6l.bpr\n");

    const auto good = board_kit::write_rom_zip(home.root() / "galaxian.zip", set_files(galaxian_kind));
    ::testing::internal::CaptureStdout();
    // The same board has refused three sets by now, so this also shows that a failed load doesn't
    // block a later good one.
    ASSERT_TRUE(b.host->load_roms(good.string()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Galaxian: loaded 5 program, 2 graphics and 1 palette ROM from zip\n");
    const bytes program = test_program(galaxian_kind);
    EXPECT_EQ(b.board->read(0x0066, 0), program[0x66]);
    // Five program files of 0x800 bytes end at 0x2800; the rest of the program area must read as
    // empty.
    for (uint32_t a = 0x2800; a < 0x4000; ++a)
        ASSERT_EQ(b.board->read(static_cast<uint16_t>(a), 0), 0xFF) << a;
    EXPECT_EQ(b.board->palette()[1], 0xFFFF0000u);  // blue 255
    EXPECT_EQ(b.board->palette()[3], 0xFF0000FFu);  // red 255
    EXPECT_EQ(b.board->graphics_rom().size(), 0x1000u);

    discrete_board m(mooncrst_kind);
    const std::string path = folder(mooncrst_kind, set_files(mooncrst_kind));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(m.host->load_roms(path));
    // For a folder the message gives the path, while for an archive it says only "zip".
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Moon Cresta: loaded 8 program, 4 graphics and 1 palette ROM from directory " + path + "\n");
    const bytes moon = test_program(mooncrst_kind);
    // The eight files fill the whole area up to 0x4000, so each byte is compared with the plain
    // program.
    for (uint32_t a = 0; a < 0x4000; ++a)
        ASSERT_EQ(m.board->read(static_cast<uint16_t>(a), 0), moon[a]) << a;  // decrypted back
}

TEST_F(discrete_board_test, tiles_scroll_colour_and_banking)
{
    discrete_board b(mooncrst_kind);
    // Tile 0x141 (bank 2 with bank 0: codes 0x80-0xBF move to 0x140 + low bits) solid in plane 0.
    load(b, mooncrst_kind, graphics(mooncrst_kind, {{0x141, false}}));
    b.board->write(0x9000 + 32 * 4 + 3, 1);  // row 4, column 3: frame line 32, pixels 24-31
    b.board->write(0x9800 + 2 * 3, 8);       // column 3 scrolls up 8 lines
    b.board->write(0x9800 + 2 * 3 + 1, 1);   // colour 1
    b.board->write(0x9000 + 32 * 10 + 5, 0x81);
    b.render();
    EXPECT_EQ(b.at(24, 24), 0x00FF00u);
    EXPECT_EQ(b.at(31, 31), 0x00FF00u);
    EXPECT_EQ(b.at(32, 24), 0x000000u);
    EXPECT_EQ(b.at(80, 40), 0x000000u);  // code 0x81 itself is empty
    // With both latches set, code 0x81 is fetched as 0x140 + (0x81 & 0x3F) = 0x141, the solid
    // tile. The video RAM isn't touched in between, so the change on screen comes from the banking
    // alone.
    b.board->write(0xA002, 1);
    b.board->write(0xA000, 1);
    b.render();
    EXPECT_EQ(b.at(80, 40), 0x0000FFu);
    EXPECT_EQ(b.at(87, 47), 0x0000FFu);

    discrete_board u(uniwars_kind);
    load(u, uniwars_kind, graphics(uniwars_kind, {{0x102, true}}));
    u.board->write(0x5000 + 32 * 10 + 5, 2);
    u.render();
    EXPECT_EQ(u.at(80, 40), 0x0000FFu);  // tile 2: plane 0 only
    // The latch adds 0x100 to the code. Tile 2 gives colour value 1, blue, and tile 0x102 with
    // both planes set gives value 3, red.
    u.board->write(0x6002, 1);
    u.render();
    EXPECT_EQ(u.at(80, 40), 0xFF0000u);  // tile 0x102: both planes
}

TEST_F(discrete_board_test, sprites_bullets_and_flips)
{
    discrete_board b(galaxian_kind);
    // Sprite code 1 (cells 4-7) solid in plane 0: colour 0 value 1, blue.
    load(b, galaxian_kind, graphics(galaxian_kind, {{4, false}, {5, false}, {6, false}, {7, false}}));
    // A sprite has four bytes from 0x5840. The third, at 0x5842, is not written here, so its
    // colour stays 0.
    const auto sprite = [&](int s, uint8_t line, uint8_t code, uint8_t pixel) {
        b.board->write(static_cast<uint16_t>(0x5840 + 4 * s), line);
        b.board->write(static_cast<uint16_t>(0x5841 + 4 * s), code);
        b.board->write(static_cast<uint16_t>(0x5843 + 4 * s), pixel);
    };
    const auto blank = [&] {
        for (uint32_t line = 16; line < 240; ++line)
            for (uint32_t pixel = 0; pixel < 256; ++pixel)
                if (b.at(line, pixel) != 0)
                    return false;
        return true;
    };
    sprite(3, 0, 1, 0);
    b.render();
    EXPECT_TRUE(blank());

    sprite(3, 0x10, 1, 250);  // first line 224, pixels 250-255, nothing wraps to 0
    b.render();
    EXPECT_EQ(b.at(224, 250), 0x0000FFu);
    EXPECT_EQ(b.at(239, 255), 0x0000FFu);
    EXPECT_EQ(b.at(224, 0), 0u);
    EXPECT_EQ(b.at(223, 250), 0u);

    sprite(3, 0x28, 1, 100);  // first line 200
    sprite(0, 0x28, 1, 140);  // sprites 0-2: one line further down
    b.render();
    EXPECT_EQ(b.at(200, 100), 0x0000FFu);
    EXPECT_EQ(b.at(200, 140), 0u);
    EXPECT_EQ(b.at(201, 140), 0x0000FFu);
    EXPECT_EQ(b.at(216, 140), 0x0000FFu);
    EXPECT_EQ(b.at(217, 140), 0u);

    // Bullets 3 and 5 on line 100: only the higher shell; bullet 7 in its own colour.
    const auto bullet = [&](int n, uint8_t line_byte, uint8_t pixel_byte) {
        b.board->write(static_cast<uint16_t>(0x5861 + 4 * n), line_byte);
        b.board->write(static_cast<uint16_t>(0x5863 + 4 * n), pixel_byte);
    };
    bullet(3, 155, 100);   // pixels 151-154
    bullet(5, 155, 60);    // pixels 191-194
    bullet(7, 155, 20);    // pixels 231-234
    bullet(1, 156, 250);   // bullets 0-2 count one line later: line 100, pixels 1-4
    b.render();
    EXPECT_EQ(b.at(100, 152), 0u);
    EXPECT_EQ(b.at(100, 191), 0xFFFFFFu);
    EXPECT_EQ(b.at(100, 194), 0xFFFFFFu);
    EXPECT_EQ(b.at(100, 195), 0u);
    EXPECT_EQ(b.at(100, 231), 0xEFEF97u);
    EXPECT_EQ(b.at(100, 2), 0u);  // bullet 1 loses to bullet 5 on the same line
    bullet(5, 0, 0);
    bullet(3, 0, 0);
    b.render();
    EXPECT_EQ(b.at(100, 1), 0xFFFFFFu);
    EXPECT_EQ(b.at(100, 4), 0xFFFFFFu);
    EXPECT_EQ(b.at(100, 0), 0u);

    // flip_x mirrors the tile, sprite and bullet layers.
    b.board->write(0x5000 + 32 * 4 + 3, 1);
    b.render();
    // The next render reuses the frame buffer, so the unflipped picture has to be copied first.
    std::vector<uint32_t> plain(b.host->frame_buffer(), b.host->frame_buffer() + 224 * 256);
    b.board->write(0x7006, 1);
    b.render();
    int drawn = 0;
    for (uint32_t line = 16; line < 240; ++line)
        for (uint32_t pixel = 0; pixel < 256; ++pixel) {
            const uint32_t v = plain[pixel * 224 + (239 - line)];
            // A pixel at p moves to 255 - p on the same line: bullet 1's pixels 1-4 end up at
            // 254-251.
            ASSERT_EQ(b.host->frame_buffer()[(255 - pixel) * 224 + (239 - line)], v) << line << "," << pixel;
            drawn += v != 0xFF000000u;
        }
    // Two black pictures would also match, so enough pixels must be lit; the two 16 by 16 sprites
    // alone give 512.
    EXPECT_GT(drawn, 300);
}

TEST_F(discrete_board_test, stars_scroll_and_are_never_mirrored)
{
    discrete_board b(galaxian_kind);
    load(b, galaxian_kind, graphics(galaxian_kind));
    b.board->write(0x7004, 1);
    b.render();
    // Each render moves the position back by one, and from 0 it wraps to the table's last index,
    // 131070.
    EXPECT_EQ(b.board->star_position(), 131070);
    std::vector<uint32_t> first(b.host->frame_buffer(), b.host->frame_buffer() + 224 * 256);
    int stars = 0;
    for (uint32_t v : first)
        stars += v != 0xFF000000u;
    EXPECT_GT(stars, 20);
    // The reset brings the scroll back to its start. Without it the second picture would differ by
    // one step even if flipping did nothing.
    b.host->reset();
    b.board->write(0x7004, 1);
    b.board->write(0x7006, 1);
    b.board->write(0x7007, 1);
    b.render();
    // Both flips are on and the picture must still match exactly, so the star layer ignores them.
    EXPECT_EQ(std::vector<uint32_t>(b.host->frame_buffer(), b.host->frame_buffer() + 224 * 256), first);
    b.render();
    EXPECT_EQ(b.board->star_position(), 131069);
}

TEST_F(discrete_board_test, mooncrst_scores_restore_once_the_table_is_built_and_save_on_change)
{
    // The 84 bytes belong at 0x8042 to 0x8095, so entry 1 is restored to 0x8043 and entry 2 to
    // 0x8044.
    bytes table(84, 0x24);
    table[0] = 0x00;
    table[1] = 0x12;
    table[2] = 0x34;
    const auto file = home.config() / "VELK" / "hi" / "mooncrst.hi";
    rom_fixture::write_file(file, table);

    discrete_board m(mooncrst_kind);
    m.host->reset();
    m.board->service_high_scores();
    EXPECT_EQ(m.board->read(0x8043, 0), 0x00);  // 0x8095 not yet 0x24
    // 0x8095 is the table's last byte. Until it holds 0x24 the stored scores are held back, or the
    // program would overwrite them while building its own table.
    m.board->write(0x8095, 0x24);
    m.board->service_high_scores();
    EXPECT_EQ(m.board->read(0x8043, 0), 0x12);
    EXPECT_EQ(m.board->read(0x8044, 0), 0x34);

    m.board->write(0x8043, 0x56);
    // The save follows from repeated service calls, not from the write itself, so a second's worth
    // of frames is run.
    for (int frame = 0; frame < 60; ++frame)
        m.board->service_high_scores();
    // The file is written in the background, so reading it before this wait could find the old
    // contents.
    platform::finish_background_saves();  // the table handed over is on the disk
    const std::string saved = test_env::read_file(file);
    ASSERT_EQ(saved.size(), 84u);
    EXPECT_EQ(static_cast<uint8_t>(saved[1]), 0x56);

    discrete_board g(galaxian_kind);  // the other kinds keep no scores
    g.host->reset();
    g.board->service_high_scores();
    EXPECT_FALSE(g.board->high_scores().loaded());
}

}  // namespace
