// The I/O board running hand-assembled Z80 programs: the active rule, the ports after reset, the
// serial converter, the I/O-area commands and the EEPROM bit-banged on port 0.
#include "boards/model1/io/z80_io_board.h"
#include "tests/boards/board_test_kit.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The board receives the addresses of the ROM, I/O area and EEPROM bytes, so it is declared last
// and built after them. Tests can change or inspect those arrays directly while the board uses
// them. Do not move a bench: the EEPROM pointer would still refer to the old object.
struct io_bench {
    std::vector<uint8_t> rom;
    std::vector<uint8_t> io_area = std::vector<uint8_t>(2048, 0);
    std::array<uint8_t, 128> eeprom{};
    std::unique_ptr<z80_io_board> board;

    explicit io_bench(const board_kit::z80_program& program, uint8_t variant = 0)
        : rom(program.build(65536, 0x00)), board(z80_io_board::create(variant, &rom, &io_area, eeprom.data()))
    {
    }
};

// Ends in a jump to itself.
board_kit::z80_program& park(board_kit::z80_program& program)
{
    // 0x18 is the unconditional relative jump. It holds the CPU here while run() uses up its
    // ticks, instead of letting it go on into the bytes behind the program. The label is fixed, so
    // park a program once.
    return program.label("park").jr(0x18, "park");
}

TEST(z80_io_board, runs_only_with_a_full_rom_and_a_big_enough_io_area)
{
    // The short buffers miss their limits by one byte each, which pins the limits at exactly 65536
    // and 2048.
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
        // A rejected board must accept run() and count nothing. On the active one the zero-filled
        // ROM is a row of NOPs at 4 cycles each, so 250 of them end exactly on 1000.
        board->run(1000);
        EXPECT_EQ(board->is_active(), c.active);
        EXPECT_EQ(board->ticks_run(), c.active ? 1000u : 0u);
    }
}

TEST(z80_io_board, reads_ports_the_converter_and_fills_the_io_area)
{
    board_kit::z80_program program;
    // Copies ports 0 to 6 into RAM at 0x4010 to 0x4016, which the test sees as ram[0x10] to
    // ram[0x16].
    for (uint16_t port = 0x8000; port <= 0x8006; ++port)
        program.ld_a_from(port).ld_a_to(static_cast<uint16_t>(0x4010 + (port - 0x8000)));
    // The address picks the converter channel, here 1, and the write latches its value. The eight
    // reads that follow then return one bit each.
    program.ld_a(0).ld_a_to(0xC001);
    for (uint16_t i = 0; i < 8; ++i)
        program.ld_a_from(0xC000).ld_a_to(static_cast<uint16_t>(0x4000 + i));
    // The data byte goes to 0x800A before the command at 0x8009, because the command acts on it.
    // Command 0 sets the low address byte 0x34, command 1 the high byte 0x01, and command 7 stores
    // 0x5A at 0x134.
    for (const auto& [data, command] : {std::pair<uint8_t, uint8_t>{0x34, 0}, {0x01, 1}, {0x5A, 7}})
        program.ld_a(data).ld_a_to(0x800A).ld_a(command).ld_a_to(0x8009);
    park(program);
    io_bench bench(program);
    // The program needs roughly 530 cycles; the rest is spent in the parking loop.
    bench.board->run(5000);
    for (std::size_t port = 0; port < 7; ++port)
        EXPECT_EQ(bench.board->ram[0x10 + port], 0xFF) << port;
    // The bits arrive most significant first, so 0 followed by seven ones is 0x7F.
    EXPECT_EQ(std::vector<uint8_t>(bench.board->ram.begin(), bench.board->ram.begin() + 8),
              (std::vector<uint8_t>{0, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(bench.io_area[0x134], 0x5A);
    EXPECT_EQ(bench.board->io_address, 0x134);
}

// Port 0 levels: bit 5 data in, bit 6 chip select, bit 7 clock.
class eeprom_program {
public:
    // Sends the low count bits of value, highest first, with chip select held. Data is set up
    // while the clock is low and taken on the rising edge: a 1 is written as 0x60 then 0xE0, a 0
    // as 0x40 then 0xC0. The clock is left high afterwards.
    void clock_bits(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            const uint8_t level = static_cast<uint8_t>(0x40 | (((value >> i) & 1) ? 0x20 : 0));
            port0(level);
            port0(level | 0x80);
        }
    }
    // Drops chip select to end a command. Without it, the next start bit would be taken as more
    // bits of the current command.
    void deselect() { port0(0x00); }
    void port0(uint8_t value) { program.ld_a(value).ld_a_to(0x8000); }
    // EEPROM output appears in bit 7 of port 6, so 0xFF stands for a 1 and 0x7F for a 0.
    void read_port6_to(uint16_t address) { program.ld_a_from(0x8006).ld_a_to(address); }

    board_kit::z80_program program;
};

TEST(z80_io_board, eeprom_writes_only_when_enabled_and_reads_most_significant_bit_first)
{
    eeprom_program e;
    // A command is a start bit, two opcode bits and six address bits. Here opcode 00 with address
    // 110000 enables writes; below, 01 writes and 10 reads.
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
    // Bit 0 stays clear in this direction value, so port 0 keeps driving the EEPROM while port 6
    // is read.
    e.program.ld_a(0x40).ld_a_to(0x8008);  // port 6 reads its input
    e.read_port6_to(0x4000);
    // Lowers the clock and raises it again for one read step. The first edge after the command
    // presents bit 15, which was already visible, and the second moves on to bit 14. 0xBEEF starts
    // with binary 10, hence 0xFF, 0xFF, 0x7F.
    e.port0(0x40);
    e.port0(0xC0);
    e.read_port6_to(0x4001);
    e.port0(0x40);
    e.port0(0xC0);
    e.read_port6_to(0x4002);
    e.deselect();
    park(e.program);
    io_bench bench(e.program);
    // Word 6 occupies bytes 12 and 13. These values differ from 0x12 and 0x34, so a store made
    // while writes are disabled would show.
    bench.eeprom[12] = 0x77;
    bench.eeprom[13] = 0x66;
    bench.board->run(60000);
    // Word 5 starts at byte 2 * 5 = 10, high byte first.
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
    // Memory is accessed directly here; the CPU does not run.
    board->write_memory(0x8008, 0x01);
    board->write_memory(0x8000, 0x41);  // latched only: direction bit 0 is set
    EXPECT_FALSE(board->bank_select);
    // The latched 0x41 now reaches the pins: bit 0 selects input bank 1 and bit 6 raises the
    // EEPROM's chip select.
    board->write_memory(0x8008, 0x00);
    EXPECT_TRUE(board->bank_select);
    EXPECT_TRUE(board->eeprom.last_select);
    board->input_bank1 = {0x11, 0x22, 0x33};
    // Makes ports 1 to 3 inputs and keeps bit 0 clear. Port 2 then reads the middle byte of the
    // selected bank, 0x22.
    board->write_memory(0x8008, 0x0E);
    EXPECT_EQ(board->read_memory(0x8002), 0x22);
    board->write_memory(0xC002, 0);
    EXPECT_EQ(board->adc_latch, 0x7F) << "bank 1 picks channel 4 + 2";
}

// Variant 1 with interrupt mode 2, I = 0 and a vector table at 0x0040; each handler appends its
// channel number to a log at 0xE020 (pointer at 0xE010). Handler 0 enables interrupts first and
// logs last, so a request let through before its RETI would log first.
struct timer_bench : io_bench {
    // program() is static because it runs before the base class and its ROM exist.
    timer_bench() : io_bench(program(), 1) {}

    static board_kit::z80_program program()
    {
        board_kit::z80_program p;
        // The interrupt setup and the log pointer must be finished before ei, since a handler uses
        // both.
        p.ld_sp(0xFFF0).ld_a(0).ld_i_a().im2();
        p.bytes({0x21, 0x20, 0xE0, 0x22, 0x10, 0xE0});             // ld hl,0xE020; ld (0xE010),hl
        // Halt waits for an interrupt; after the handler returns, the jump goes back to waiting.
        p.ei().label("idle").halt().jr(0x18, "idle");
        p.fill_to(0x40).bytes({0x00, 0x01, 0x80, 0x01});  // vectors: channel 0 at 0x100, 1 at 0x180
        // The eight zero bytes are NOPs. They keep handler 0 open with interrupts enabled for 32
        // cycles, the window in which a nested request would slip in.
        p.fill_to(0x100).ei().bytes({0, 0, 0, 0, 0, 0, 0, 0}).ld_a(0).jp(0xC3, "log");
        p.fill_to(0x180).ld_a(1).jp(0xC3, "log");
        // Stores A through the log pointer and advances it. HL and A are not saved, as the idle
        // loop uses neither. The ei takes effect after the reti that follows it, so the next
        // request waits until this handler has returned.
        p.label("log").bytes({0x2A, 0x10, 0xE0, 0x77, 0x23, 0x22, 0x10, 0xE0}).ei().reti();
        return p;
    }
    std::vector<uint8_t> log() const
    {
        // Turns the logged address into an index into ram: 0xE022 gives 0x22, which means two
        // entries. The program must have set the pointer first, so call this after run().
        const std::size_t end = (board->ram[0x11] << 8 | board->ram[0x10]) & 0x1FFF;
        return std::vector<uint8_t>(board->ram.begin() + 0x20, board->ram.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // Interrupts enabled, prescaler 16, time constant next.
    void start(unsigned channel, uint8_t time_constant)
    {
        // The constant must be the very next write to the channel, because this control word
        // announces it. A constant of 0 counts as 256.
        board->write_timer(channel, 0x85);
        board->write_timer(channel, time_constant);
    }
};

TEST(z80_io_board_variant1, time_constant_0_interrupts_every_4096_ticks)
{
    timer_bench bench;
    // With bit 0 clear this write is no control word but the vector base, matching the table at
    // 0x40.
    bench.board->write_timer(0, 0x40);
    bench.start(0, 0);
    for (int k = 1; k <= 3; ++k) {
        // 256 * 16 = 4096 ticks per interrupt. This runs to 100 ticks before the k-th one, so the
        // first round stops near 3996. Subtracting ticks_run() keeps an instruction that overran
        // the last run from shifting the later checks.
        bench.board->run(4096 * k - 100 - static_cast<int64_t>(bench.board->ticks_run()));
        EXPECT_EQ(bench.log().size(), static_cast<std::size_t>(k - 1)) << k;
        bench.board->run(400);  // the handler logs about 120 ticks after the request
        EXPECT_EQ(bench.log().size(), static_cast<std::size_t>(k)) << k;
    }
    // The counter shows the time left to the fourth interrupt in units of 16, rounded up. At clock
    // 12588, 3796 ticks remain, which reads as 238. The mask makes a full 256 read as 0.
    EXPECT_EQ(bench.board->read_timer(0), (4096 * 4 - bench.board->timer_clock + 15) / 16 & 0xFF);
}

TEST(z80_io_board_variant1, two_requests_are_served_lower_channel_first_one_at_a_time)
{
    timer_bench bench;
    // Both channels get the same period with no ticks between them, so they fall due together.
    // Channel 1 is started first to show that the order of service comes from the channel number.
    bench.board->write_timer(0, 0x40);
    bench.start(1, 0);
    bench.start(0, 0);
    bench.board->run(4096 + 400);
    EXPECT_EQ(bench.log(), (std::vector<uint8_t>{0, 1}));
    // -1 means no channel is in service, so both returns from interrupt were noticed.
    EXPECT_EQ(bench.board->channel_in_service, -1);
}

TEST(z80_io_board_variant1, converter_and_control_words)
{
    timer_bench bench;
    z80_io_board& board = *bench.board;
    board.analog_words[1] = 0xABCD;
    // The result stays hidden for 5120 rounds of one read and one write. It then appears as word
    // 1, low byte at 0x8102 and high byte at 0x8103. No CPU time passes in between.
    for (int i = 0; i < 5120; ++i) {
        EXPECT_EQ(board.read_memory_v1(0x8102), 0x80) << i;
        board.write_memory_v1(0x8100, 0);
    }
    EXPECT_EQ(board.read_memory_v1(0x8102), 0xCD);
    EXPECT_EQ(board.read_memory_v1(0x8103), 0xAB);
    EXPECT_EQ(board.read_memory_v1(0x8108), 0xFC);

    bench.start(2, 10);
    // Bit 5 selects prescaler 256. Without the reset bit the channel keeps running.
    board.write_timer(2, 0xA1);  // a new mode without the reset bit
    EXPECT_TRUE(board.channels[2].running);
    EXPECT_EQ(board.channels[2].prescaler, 256);
    // Bit 1 resets the channel and stops it. No ticks have passed, so the remaining time is the
    // original 10 * 16 = 160, not rescaled to the new prescaler. With no other channel started, no
    // timer event is left.
    board.write_timer(2, 0x03);
    EXPECT_FALSE(board.channels[2].running);
    EXPECT_EQ(board.channels[2].stored_remaining, 160);
    EXPECT_EQ(board.next_timer_event, INT64_MAX);

    board.data_register = 0x5A;
    // The byte lands at index 3, the low digit of the command.
    board.write_memory_v1(0x8009, 0x73);
    EXPECT_EQ(bench.io_area[3], 0x5A);
}

}  // namespace

namespace {

// A board without EEPROM storage. The input tests call its mapping functions and look at the
// resulting fields, without running the CPU.
struct mapped {
    std::vector<uint8_t> rom = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> io_area = std::vector<uint8_t>(2048, 0);
    std::unique_ptr<z80_io_board> board = z80_io_board::create(0, &rom, &io_area, nullptr);
};

TEST(z80_io_board_inputs, model1_wirings_by_set_kind)
{
    mapped m;
    cabinet_input_state in;
    // A default state gives the resting values. Digital inputs are active low, so 0xFF means
    // nothing is pressed.
    m.board->set_inputs(3, in);
    EXPECT_EQ(m.board->analog, (std::array<uint8_t, 8>{127, 126, 200, 0x7F, 127, 126, 0x7F, 0x7F}));
    EXPECT_EQ(m.board->input_bank0, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    // The accelerator channel runs downwards, from 200 at rest to 28 at 2000. Coin and start
    // together clear bits 0 and 4 of the first byte, and view3 clears bit 4 of the second.
    in.accelerator = 2000;
    in.coin1 = in.start1 = in.view3 = true;
    m.board->set_inputs(3, in);
    EXPECT_EQ(m.board->analog[2], 28);
    EXPECT_EQ(m.board->input_bank0[0], 0xEE);
    EXPECT_EQ(m.board->input_bank0[1], 0xEF);

    // A stick becomes direction bits once it is far enough from the centre. 176 counts and 175
    // does not; on the low side 79 counts. The last row moves both axes and clears bits 5 and 6
    // together.
    const struct {
        uint8_t x, y, byte2;
    } sticks[] = {{127, 176, 0xEF}, {127, 175, 0xFF}, {79, 127, 0x7F}, {176, 79, 0x9F}};
    for (const auto& s : sticks) {
        cabinet_input_state stick;
        stick.p1_x = s.x;
        stick.p1_y = s.y;
        m.board->set_inputs(2, stick);
        EXPECT_EQ(m.board->input_bank0[1], s.byte2) << int(s.x) << "," << int(s.y);
    }
}

TEST(z80_io_board_inputs, model2_driving_and_panel_wirings)
{
    mapped m;
    cabinet_input_state in;
    // Both inputs map linearly onto 32 to 224 and are clamped there. Steering covers 640 to 3456,
    // so its middle, 2048, gives 128; the pedal covers 0 to 1552, so 776 gives 128. The values 100
    // and 5000 lie outside and stop at the ends.
    const struct {
        uint16_t steering, accelerator;
        uint8_t channel0, channel1;
    } pedals[] = {{640, 1552, 32, 224}, {3456, 0, 224, 32}, {100, 5000, 32, 224}, {2048, 776, 128, 128}};
    for (const auto& p : pedals) {
        in.steering = p.steering;
        in.accelerator = p.accelerator;
        m.board->set_driving_inputs(in, 5);
        EXPECT_EQ(m.board->analog[0], p.channel0) << p.steering;
        EXPECT_EQ(m.board->analog[1], p.channel1) << p.accelerator;
    }
    EXPECT_EQ(m.board->input_bank0[1], 0xDF);
    // Bit 5 is already clear without a button; view4 also clears bit 0, turning 0xDF into 0xDE.
    in.view4 = true;
    m.board->set_driving_inputs(in, 5);
    EXPECT_EQ(m.board->input_bank0[1], 0xDE);

    cabinet_input_state panel;
    // Three inputs, each clearing a single bit in a different byte.
    panel.p1_buttons[1] = panel.p2_buttons[0] = panel.start2 = true;
    panel.p1_y = 255;
    panel.p2_x = 0;
    m.board->set_panel_inputs(panel);
    EXPECT_EQ(m.board->input_bank0[0], 0xDF);
    EXPECT_EQ(m.board->input_bank0[1], 0xFD);
    EXPECT_EQ(m.board->converter_buttons, 0xFD);
    // 425 would not fit in a byte, so panel positions go to the 16-bit words and not to the analog
    // array.
    EXPECT_EQ(m.board->analog_words[0], 36 + 389);
    EXPECT_EQ(m.board->analog_words[3], 128);
}

}  // namespace
