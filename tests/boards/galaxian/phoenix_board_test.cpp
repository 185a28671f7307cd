// The Phoenix board on the host: memory map, frame timing, loaders, colours, render and inputs.
#include <gtest/gtest.h>

#include "boards/galaxian/phoenix_board.h"
#include "tests/boards/galaxian/phoenix_fixture.h"

#include <utility>
#include <vector>

namespace {

using board_kit::bytes;

// Drives a galaxian_host built around the Phoenix board and checks what comes out of its bus,
// picture and sound hook. A test that needs a program calls load(), which writes the synthetic set
// to a folder, loads it, resets the host and hooks the sound writes. The tests then poke the bus
// through board or run whole frames, and look at read(), colours(), pixel() and the recorded
// sounds. Tests that never call load() exercise the host as it is before any ROM is present.
struct phoenix_fixture_test : ::testing::Test {
    rom_fixture::temp_home home;  // the high-score store writes beneath it
    // Members are destroyed in reverse order, so home, declared first, outlives the host; board is
    // a reference into the host and is valid just as long.
    std::unique_ptr<galaxian_host> host = galaxian_host::create(make_phoenix_board());
    phoenix_board_interface& board = static_cast<phoenix_board_interface&>(host->board());
    std::vector<std::pair<unsigned, unsigned>> sounds;

    // The hook goes in after the reset, so sounds holds the writes made from then on. A failed
    // ASSERT here returns from load() alone; the calling test still runs on.
    void load(std::vector<board_kit::rom_file> files = phoenix_fixture::set_files())
    {
        const auto folder = board_kit::write_rom_folder(home.root() / "phoenix", files);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(host->load_roms(folder.string()));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Phoenix: loaded ROMs from directory " + folder.string() + "\n");
        host->reset();
        host->set_sound_hook([this](unsigned address, unsigned char value) { sounds.emplace_back(address, value); });
    }
    // Picture pixel as RRGGBB.
    uint32_t pixel(uint32_t column, uint32_t row) const
    {
        // The frame buffer keeps red in the low byte, so red and blue are swapped and alpha is
        // dropped: 0xFFD21FD3 becomes 0xD31FD2.
        const uint32_t v = host->frame_buffer()[row * 208 + column];
        return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
    }
};

TEST_F(phoenix_fixture_test, geometry_and_the_visible_part_of_the_frame_on_the_dip_port)
{
    EXPECT_EQ(host->width(), 208u);
    EXPECT_EQ(host->height(), 256u);
    // 61.03515625 frames of 45056 cycles make 2,750,000 cycles a second.
    EXPECT_EQ(host->frame_rate(), 61.03515625);
    EXPECT_EQ(host->cycles_per_frame(), 45056);
    // The second argument is the cycle within the frame. Bit 7 falls at 36608, which is 208/256 of
    // 45056, and the two addresses show that the port answers across 0x7800-0x7BFF.
    EXPECT_EQ(board.read(0x7800, 36607), 0xE0);
    EXPECT_EQ(board.read(0x7BFF, 36608), 0x60);
    EXPECT_EQ(board.read(0x0000, 0), 0xFF);  // program ROM before a load
    // 0x5000 is a latch when written; reading it gives 0xFF.
    EXPECT_EQ(board.read(0x5000, 0), 0xFF);
}

TEST_F(phoenix_fixture_test, only_the_region_bound_is_checked)
{
    auto files = phoenix_fixture::set_files();
    // This file fills the last 0x800-byte program slot, so a single extra byte already passes the
    // region's end and the load is refused.
    phoenix_fixture::find(files, "h8-ic52.8a")->data = bytes(0x801, 1);
    const auto folder = board_kit::write_rom_folder(home.root() / "long", files);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host->load_roms(folder.string()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Galaxian: Phoenix ROM h8-ic52.8a overruns its region\n");

    files = phoenix_fixture::set_files();
    // The slot starts at 0x1800, so 0x900 bytes reach 0x20FF. That stays inside the program region
    // and is accepted, and the next file then overwrites everything from 0x2000.
    phoenix_fixture::find(files, "ic48")->data = bytes(0x900, 0x48);
    phoenix_fixture::find(files, "ic47")->data = bytes(0x10, 0x47);  // short: the rest of its slot stays 0xFF
    load(files);
    EXPECT_EQ(board.read(0x1FFF, 0), 0x48);
    EXPECT_EQ(board.read(0x2000, 0), phoenix_fixture::test_program()[0x2000]);  // h5 loaded over the tail
    EXPECT_EQ(board.read(0x100F, 0), 0x47);
    EXPECT_EQ(board.read(0x1010, 0), 0xFF);

    // Every file the set lacks is named, one line each.
    const auto zip = board_kit::write_rom_zip(home.root() / "missing.zip", {{"ic45", bytes(0x800, 0)}});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host->load_roms(zip.string()));
    // The prefix appears once, before the first name, because the whole list is a single message.
    std::string missing = "Galaxian: ";
    for (const char* name : {"ic46", "ic47", "ic48", "h5-ic49.5a", "h6-ic50.6a", "h7-ic51.7a", "h8-ic52.8a", "ic23.3d",
                             "ic24.4d", "b1-ic39.3b", "b2-ic40.4b", "mmi6301.ic40", "mmi6301.ic41"})
        missing += std::string("Phoenix ROM missing: ") + name + "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), missing);
}

TEST_F(phoenix_fixture_test, banks_latches_and_sound_writes)
{
    load();
    board.write(0x4000, 0xAA);
    // Bit 0 picks the RAM bank and bit 1 the palette bank, so 3 switches both. The 0xAA stays
    // behind in bank 0 and bank 1 still reads 0.
    board.write(0x5000, 0x03);
    EXPECT_EQ(board.ram_bank(), 1);
    EXPECT_EQ(board.palette_bank(), 1);
    EXPECT_EQ(board.read(0x4000, 0), 0x00);
    board.write(0x4000, 0xBB);
    // The far end of the latch's range works like 0x5000. Back in bank 0 the 0xAA is intact, which
    // shows that 0xBB went to the other bank.
    board.write(0x53FF, 0x00);
    EXPECT_EQ(board.read(0x4000, 0), 0xAA);
    board.write(0x5BFF, 0xF8);
    EXPECT_EQ(board.scroll(), 0xF8);
    // The hook receives a control number, not the bus address: 0x6000 arrives as 0 and 0x6BFF as
    // 1.
    board.write(0x6000, 0x12);
    board.write(0x6BFF, 0x34);
    board.write(0x0000, 0x99);  // ROM
    EXPECT_EQ(board.read(0x0000, 0), phoenix_fixture::test_program()[0]);
    EXPECT_EQ(sounds, (std::vector<std::pair<unsigned, unsigned>>{{0, 0x12}, {1, 0x34}}));
    // Both PROM files in the set repeat one byte throughout, yet these entries differ, so the
    // colours cannot come from the PROM contents alone.
    EXPECT_EQ(board.colours()[0], 0xFF000000u);
    EXPECT_EQ(board.colours()[39], 0xFFFFFFFFu);
    EXPECT_EQ(board.colours()[128 + 45], 0xFFD21FD3u);  // D31FD2, bytes R G B A

    // A reset also clears RAM: the 0xAA seen in bank 0 above is gone.
    host->reset();
    EXPECT_EQ(board.ram_bank(), 0);
    EXPECT_EQ(board.scroll(), 0);
    EXPECT_EQ(board.read(0x4000, 0), 0x00);
}

TEST_F(phoenix_fixture_test, render_turns_the_board_picture_a_quarter_turn)
{
    auto files = phoenix_fixture::set_files();
    // Background tile 2: pixel value 1 in its first column only.
    bytes background(0x800, 0);
    // Bit 0 is the leftmost column of a tile row. Just one of the two background planes is
    // replaced, so the pixel value is 1 and not 3.
    for (int row = 0; row < 8; ++row)
        background[2 * 8 + row] = 0x01;
    phoenix_fixture::find(files, "ic23.3d")->data = background;
    load(files);
    board.write(0x4022, 0x21);        // foreground row 1, column 2
    board.write(0x4800 + 32, 0x02);   // background row 1, column 0
    // The scroll is added to the board column modulo 256: 8 + 0xF8 = 0x100, which wraps to 0.
    board.write(0x5800, 0xF8);        // board column 8 shows background column 0
    // No frame is run, so the test program cannot touch the RAM written above.
    host->board().render(host->frame_buffer());
    // Board pixel (x, y) is picture column 207 - y, row x.
    EXPECT_EQ(pixel(207 - 8, 16), 0xFFFFFFu);
    // The tile covers board x 16-23 and y 8-15, so this is the corner opposite the one checked
    // before it.
    EXPECT_EQ(pixel(207 - 15, 23), 0xFFFFFFu);
    EXPECT_EQ(pixel(207 - 8, 8), 0x0A07BDu);  // background column 0 of tile 2: entry 1
    EXPECT_EQ(pixel(207 - 8, 9), 0x000000u);  // value 0: entry 0, drawn
    EXPECT_EQ(pixel(207 - 8, 16 + 1), 0xFFFFFFu);

    // Bit 0 stays clear, so RAM bank 0 with its tiles is still the one shown. Entries move up by
    // 64, and these hold the same colours in both banks.
    board.write(0x5000, 0x02);  // palette bank 1
    host->board().render(host->frame_buffer());
    EXPECT_EQ(pixel(207 - 8, 8), 0x0A07BDu);  // entry 65
    EXPECT_EQ(pixel(207 - 8, 16), 0xFFFFFFu);  // entry 64 + 39 = 103
}

TEST_F(phoenix_fixture_test, inputs_are_active_low)
{
    struct input_case {
        cabinet_input_state state;
        uint8_t port;
    };
    // Starts from a default state and changes one input, so each case shows which single bit that
    // input clears.
    auto with = [](auto change) {
        cabinet_input_state s{};
        change(s);
        return s;
    };
    const input_case cases[] = {
        {cabinet_input_state{}, 0xFF},
        {with([](auto& s) { s.coin1 = true; }), 0xFE},
        {with([](auto& s) { s.start1 = true; }), 0xFD},
        {with([](auto& s) { s.start2 = true; }), 0xFB},
        {with([](auto& s) { s.p1_buttons[0] = true; }), 0xEF},
        {with([](auto& s) { s.p1_x = 0x91; }), 0xDF},
        {with([](auto& s) { s.p1_x = 0x5F; }), 0xBF},
        {with([](auto& s) { s.p1_x = 0x90; }), 0xFF},
        {with([](auto& s) { s.p1_buttons[1] = true; }), 0x7F},
    };
    for (const input_case& c : cases) {
        // Zero is not an expected value, so a port that set_inputs() left unwritten would fail.
        // The copy handed back and the bus read at 0x7000 have to agree.
        uint8_t port = 0;
        board.set_inputs(c.state, &port, 1);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(board.read(0x7000, 0), c.port);
    }
}

TEST_F(phoenix_fixture_test, the_test_program_draws_its_tiles_and_plays_its_tone)
{
    load();
    cabinet_input_state idle{};
    host->set_inputs(idle);
    // The program writes its tiles after bit 7 falls, late in the frame; the second frame gives
    // the picture time to show them.
    host->run_frame();
    host->run_frame();
    for (uint32_t row = 16; row < 24; ++row)
        EXPECT_EQ(pixel(195, row), 0xFFFFFFu);
    // The cell to the right, at 0x4023, stays empty until the program has seen a coin.
    EXPECT_EQ(pixel(195, 24), 0x000000u);
    ASSERT_GE(sounds.size(), 1u);
    EXPECT_EQ(sounds.back().first, 1u);

    cabinet_input_state coin{};
    coin.coin1 = true;
    host->set_inputs(coin);
    // One frame with the coin is enough: the program notes it in RAM at 0x4400, so the mark is
    // still drawn after the release.
    host->run_frame();
    host->set_inputs(idle);
    host->run_frame();
    for (uint32_t row = 24; row < 32; ++row)
        EXPECT_EQ(pixel(192, row), 0xD31FD2u);
    const std::size_t n = sounds.size();
    ASSERT_GE(n, 2u);
    // The program flips bit 5 of control B once per pass, so neighbouring writes are 0x1F and 0x3F
    // in either order.
    EXPECT_EQ(sounds[n - 1].second ^ sounds[n - 2].second, 0x20u);
    EXPECT_EQ(sounds[n - 1].second | 0x20, 0x3Fu);
}

}  // namespace
