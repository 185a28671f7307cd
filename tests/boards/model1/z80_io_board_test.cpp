// The I/O board running hand-assembled Z80 programs: the active rule, the ports after reset, the
// serial converter, the I/O-area commands and the EEPROM bit-banged on port 0.
#include "boards/model1/io/z80_io_board.h"
#include "tests/boards/board_test_kit.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct io_bench {
    std::vector<uint8_t> rom;
    std::vector<uint8_t> io_area = std::vector<uint8_t>(2048, 0);
    std::array<uint8_t, 128> eeprom{};
    std::unique_ptr<z80_io_board> board;

    explicit io_bench(const board_kit::z80_program& program)
        : rom(program.build(65536, 0x00)), board(z80_io_board::create(0, &rom, &io_area, eeprom.data()))
    {
    }
};

// Ends in a jump to itself.
board_kit::z80_program& park(board_kit::z80_program& program)
{
    return program.label("park").jr(0x18, "park");
}

TEST(z80_io_board, runs_only_with_a_full_rom_and_a_big_enough_io_area)
{
    std::vector<uint8_t> short_rom(65535, 0), rom(65536, 0), small_area(2047, 0), area(2048, 0);
    std::array<uint8_t, 128> eeprom{};
    const struct {
        uint8_t variant;
        std::vector<uint8_t>* rom;
        std::vector<uint8_t>* area;
        bool active;
    } cases[] = {
        {0, &short_rom, &area, false}, {0, &rom, &small_area, false}, {0, &rom, &area, true}, {2, &rom, &area, false}};
    for (const auto& c : cases) {
        auto board = z80_io_board::create(c.variant, c.rom, c.area, eeprom.data());
        board->run(1000);
        EXPECT_EQ(board->is_active(), c.active);
        EXPECT_EQ(board->ticks_run(), c.active ? 1000u : 0u);
    }
}

TEST(z80_io_board, reads_ports_the_converter_and_fills_the_io_area)
{
    board_kit::z80_program program;
    for (uint16_t port = 0x8000; port <= 0x8006; ++port)
        program.ld_a_from(port).ld_a_to(static_cast<uint16_t>(0x4010 + (port - 0x8000)));
    program.ld_a(0).ld_a_to(0xC001);
    for (uint16_t i = 0; i < 8; ++i)
        program.ld_a_from(0xC000).ld_a_to(static_cast<uint16_t>(0x4000 + i));
    for (const auto& [data, command] : {std::pair<uint8_t, uint8_t>{0x34, 0}, {0x01, 1}, {0x5A, 7}})
        program.ld_a(data).ld_a_to(0x800A).ld_a(command).ld_a_to(0x8009);
    park(program);
    io_bench bench(program);
    bench.board->run(5000);
    for (std::size_t port = 0; port < 7; ++port)
        EXPECT_EQ(bench.board->ram[0x10 + port], 0xFF) << port;
    EXPECT_EQ(std::vector<uint8_t>(bench.board->ram.begin(), bench.board->ram.begin() + 8),
              (std::vector<uint8_t>{0, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(bench.io_area[0x134], 0x5A);
    EXPECT_EQ(bench.board->io_address, 0x134);
}

// Port 0 levels: bit 5 data in, bit 6 chip select, bit 7 clock.
class eeprom_program {
public:
    void clock_bits(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            const uint8_t level = static_cast<uint8_t>(0x40 | (((value >> i) & 1) ? 0x20 : 0));
            port0(level);
            port0(level | 0x80);
        }
    }
    void deselect() { port0(0x00); }
    void port0(uint8_t value) { program.ld_a(value).ld_a_to(0x8000); }
    void read_port6_to(uint16_t address) { program.ld_a_from(0x8006).ld_a_to(address); }

    board_kit::z80_program program;
};

TEST(z80_io_board, eeprom_writes_only_when_enabled_and_reads_most_significant_bit_first)
{
    eeprom_program e;
    e.clock_bits(0b100110000, 9);  // enable writes
    e.deselect();
    e.clock_bits(0b101000101, 9);  // write word 5
    e.clock_bits(0xBEEF, 16);
    e.deselect();
    e.clock_bits(0b100000000, 9);  // disable writes
    e.deselect();
    e.clock_bits(0b101000110, 9);  // write word 6: shifted in, not stored
    e.clock_bits(0x1234, 16);
    e.deselect();
    e.clock_bits(0b110000101, 9);  // read word 5
    e.program.ld_a(0x40).ld_a_to(0x8008);  // port 6 reads its input
    e.read_port6_to(0x4000);
    e.port0(0x40);
    e.port0(0xC0);
    e.read_port6_to(0x4001);
    e.port0(0x40);
    e.port0(0xC0);
    e.read_port6_to(0x4002);
    e.deselect();
    park(e.program);
    io_bench bench(e.program);
    bench.eeprom[12] = 0x77;
    bench.eeprom[13] = 0x66;
    bench.board->run(60000);
    EXPECT_EQ(bench.eeprom[10], 0xBE);
    EXPECT_EQ(bench.eeprom[11], 0xEF);
    EXPECT_EQ(bench.eeprom[12], 0x77);
    EXPECT_EQ(bench.eeprom[13], 0x66);
    EXPECT_FALSE(bench.board->eeprom.write_enabled);
    EXPECT_EQ(bench.board->ram[0], 0xFF) << "bit 15 before the first clock";
    EXPECT_EQ(bench.board->ram[1], 0xFF) << "bit 15 again on it";
    EXPECT_EQ(bench.board->ram[2], 0x7F) << "then bit 14";
}

TEST(z80_io_board, clearing_direction_bit_0_replays_latch_0_to_the_eeprom)
{
    std::vector<uint8_t> rom(65536, 0), area(2048, 0);
    std::array<uint8_t, 128> eeprom{};
    auto board = z80_io_board::create(0, &rom, &area, eeprom.data());
    board->write_memory(0x8008, 0x01);
    board->write_memory(0x8000, 0x41);  // latched only: direction bit 0 is set
    EXPECT_FALSE(board->bank_select);
    board->write_memory(0x8008, 0x00);
    EXPECT_TRUE(board->bank_select);
    EXPECT_TRUE(board->eeprom.last_select);
    board->input_bank1 = {0x11, 0x22, 0x33};
    board->write_memory(0x8008, 0x0E);
    EXPECT_EQ(board->read_memory(0x8002), 0x22);
    board->write_memory(0xC002, 0);
    EXPECT_EQ(board->adc_latch, 0x7F) << "bank 1 picks channel 4 + 2";
}

}  // namespace
