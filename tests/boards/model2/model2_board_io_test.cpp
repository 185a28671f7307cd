// The cabinet-facing devices as the i960 reaches them: ports, the serial EEPROM bit by bit, the
// UART and the per-slice tick, the interrupt words and the timers.
#include "platform/background_saver.h"
#include "tests/boards/model2/model2_board_kit.h"

#include <gtest/gtest.h>

namespace {

using model2_kit::cabinet_board;

// Bits of the byte written to port 0. The EEPROM helpers below also keep bit 0 set in each write,
// while the EEPROM's answer comes back on another port, as bit 5 of port 1.
constexpr uint8_t chip_select = 0x40, clock_high = 0x80, data_in = 0x20;

// Port 0 as the games drive the EEPROM: DI with the clock low, then the rising edge.
void clock_in(model2_board& b, unsigned bit)
{
    const uint8_t di = bit ? data_in : 0;
    // DI is the same in both writes, so it is steady when the clock rises. This first write also
    // takes the clock low again after the previous bit; without it the next write would make no
    // new edge.
    b.write_input_port(0, static_cast<uint8_t>(1 | chip_select | di));
    b.write_input_port(0, static_cast<uint8_t>(1 | chip_select | clock_high | di));
}

// Sends the low `count` bits, most significant first. A read of word 63 goes out as 0x1BF in nine
// bits: 1, then 10, then 111111.
void send_bits(model2_board& b, uint32_t bits, unsigned count)
{
    for (unsigned i = count; i-- > 0;) clock_in(b, bits >> i & 1);
}

// Start bit, two opcode bits and six address bits.
void command(model2_board& b, unsigned opcode, unsigned address) { send_bits(b, 1u << 8 | opcode << 6 | address, 9); }

// Drops chip select, clock and DI together, which ends the command. The tests do this before they
// look at the result of a write or an erase, and before the next command.
void deselect(model2_board& b) { b.write_input_port(0, 1); }

uint8_t data_out(model2_board& b) { return b.read_input_port(1) >> 5 & 1; }

// Clocks before it samples, so the dummy bit already on the line after the address is not taken as
// data. Calling it again without deselect carries on with the next word.
uint16_t read_word_bits(model2_board& b)
{
    uint16_t word = 0;
    for (int i = 0; i < 16; ++i) {
        clock_in(b, 0);
        word = static_cast<uint16_t>(word << 1 | data_out(b));
    }
    return word;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture. Fields the edit leaves
// alone keep their default values.
cabinet_input_state with(void (*edit)(cabinet_input_state&))
{
    cabinet_input_state s;
    edit(s);
    return s;
}

} // namespace

TEST(Model2BoardPorts, GearStepsOnEdgesAndShowsOnPortTwo)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    EXPECT_EQ(b.read_input_port(2), 0x8F);
    cabinet_input_state up;
    up.shift_up = true;
    for (int press = 0; press < 5; ++press) {
        b.set_inputs(up);
        b.set_inputs(up);  // held: no second step
        // The release gives the next round a fresh edge to step on.
        b.set_inputs(cabinet_input_state{});
    }
    EXPECT_EQ(b.gear, 4);
    // Against the 0x8F read at the start, only bits 4 to 6 have changed, from 000 to 101.
    EXPECT_EQ(b.read_input_port(2), 0xDF);
}

TEST(Model2BoardPorts, AnalogMultiplexerChannelsAndScaling)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    // The rows fit a range of 640 to 3456 scaled to 0 to 255, with values outside it clamped. For
    // 2048: (2048 - 640) * 255 / 2816 = 127.5, which reads as 128.
    const struct {
        uint16_t steering;
        uint8_t value;
    } steering[] = {{600, 0}, {640, 0}, {2048, 128}, {3456, 255}, {4000, 255}};
    for (const auto& row : steering) {
        cabinet_input_state s;
        s.steering = row.steering;
        b.set_inputs(s);
        // Selects channel 0 again for each row, because a read of port 15 moves on to the next
        // channel.
        b.write_input_port(15, 0);
        EXPECT_EQ(b.read_input_port(15), row.value) << row.steering;
    }
    cabinet_input_state s;
    s.steering = 640;
    s.accelerator = 1552;
    s.brake = 776;
    b.set_inputs(s);
    b.write_input_port(15, 0);
    // One select, then three reads in a row: steering at its low end, accelerator, brake. The
    // brake's 776 is half of the 1552 that gives the accelerator 255, so it reads 128.
    EXPECT_EQ(b.read_input_port(15), 0);
    EXPECT_EQ(b.read_input_port(15), 255);
    EXPECT_EQ(b.read_input_port(15), 128);
    EXPECT_EQ(b.mux_index, 3);
    EXPECT_EQ(b.read_input_port(15), 0xFF);

    cabinet_board manx(model2_set::manxttc);
    // Here the write goes straight to channel 2 without stepping through reads, and the inputs are
    // still the defaults.
    manx.board->write_input_port(15, 2);
    EXPECT_EQ(manx.board->read_input_port(15), 127);
}

TEST(Model2BoardPorts, GunConverterSwitchesAndFixedPorts)
{
    cabinet_board cop(model2_set::vcop2);
    model2_board& b = *cop.board;
    cabinet_input_state s;
    s.p1_x = 255;
    s.p1_buttons[1] = true;
    b.set_inputs(s);
    // Port 10 selects what port 12 returns. In the third row 127 * 389 / 255 is 193 in integer
    // division, and adding 36 gives 229, or 0xE5; the 127 is a default, since the test sets only
    // p1_x. In the last row the held button 1 clears bit 1, giving 0xFD.
    const struct {
        uint8_t select, value;
    } rows[] = {{2, 0x76}, {3, 0x02}, {0, (127 * 389 / 255 + 36) & 0xFF}, {8, 0xFD}};
    for (const auto& row : rows) {
        b.write_input_port(10, row.select);
        EXPECT_EQ(b.read_input_port(12), row.value) << int(row.select);
    }
    EXPECT_EQ(b.read_input_port(13), 0x0C);
    EXPECT_EQ(b.read_input_port(9), 0xFF);

    // The switch port: active low, start 1 at bit 4 on this kind; an output port reads back.
    b.set_inputs(with([](cabinet_input_state& in) { in.coin1 = in.start1 = true; }));
    EXPECT_EQ(b.read_input_port(1), 0xFF & ~0x01 & ~0x10);
    // Clearing bit 4 here comes before the write to port 4, which then reads back the byte
    // written.
    b.write_input_port(8, 0xFF & ~(1 << 4));
    b.write_input_port(4, 0x5A);
    EXPECT_EQ(b.read_input_port(4), 0x5A);

    cabinet_board fighter(model2_set::vf2);
    fighter.board->set_inputs(with([](cabinet_input_state& in) {
        in.p1_buttons[0] = true;
        in.p1_x = 200;
        in.p1_y = 60;
    }));
    // The stick position arrives as active-low switches next to the button: bits 0, 5 and 6 are
    // clear, so the port reads 0x9E.
    EXPECT_EQ(fighter.board->read_input_port(2), 0xFF & ~0x01 & ~0x40 & ~0x20);
    EXPECT_EQ(fighter.board->read_input_port(15), 0xFF);
}

TEST(Model2BoardEeprom, ReadRunsOnFromTheLastWordToTheFirst)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    b.eeprom.set_word(63, 0x1234);
    command(b, 2, 63);
    EXPECT_EQ(data_out(b), 0);  // the dummy bit
    EXPECT_EQ(read_word_bits(b), 0x1234);
    // No deselect and no new command: the clock alone carries the read past word 63, the highest a
    // six-bit address can name, to word 0.
    EXPECT_EQ(read_word_bits(b), b.eeprom.word(0));
    deselect(b);
    EXPECT_EQ(data_out(b), 1);
}

TEST(Model2BoardEeprom, WritesNeedWriteEnableAndEraseMarksTheMemoryChanged)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    const uint16_t before = b.eeprom.word(20);
    command(b, 1, 20);
    // All 16 data bits are clocked in as for a real write, so the missing write enable is the one
    // reason the word stays as it was.
    send_bits(b, 0xBEEF, 16);
    deselect(b);
    EXPECT_EQ(b.eeprom.word(20), before);
    EXPECT_FALSE(b.nvram_changed);

    // Opcode 0 takes its meaning from the address bits, here 110000. The enable outlasts deselect:
    // it covers the write below and the later erase, which sends no enable of its own.
    command(b, 0, 0x30);  // write enable
    deselect(b);
    command(b, 1, 20);
    send_bits(b, 0xBEEF, 16);
    deselect(b);
    EXPECT_EQ(b.eeprom.word(20), 0xBEEF);

    // Cleared so that the check at the end does not pass on the flag left by the write above. Word
    // 12 is zeroed next so that the erased value 0xFFFF is a visible change.
    b.nvram_changed = false;
    b.eeprom.set_word(12, 0);
    command(b, 3, 12);
    deselect(b);
    EXPECT_EQ(b.eeprom.word(12), 0xFFFF);
    EXPECT_TRUE(b.nvram_changed);
}

TEST(Model2BoardEeprom, LinkTypeRaisesTheRevisionResealsAndSavesAtOnce)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    ASSERT_EQ(b.link_type(), 0u);
    // The revision is a 32-bit number in bytes 4 to 7 of the image, lowest byte first.
    const auto revision = [&] {
        return b.eeprom.image[4] | b.eeprom.image[5] << 8 | b.eeprom.image[6] << 16 | b.eeprom.image[7] << 24;
    };
    const int old_revision = revision();
    EXPECT_TRUE(b.set_link_type(2));
    EXPECT_EQ(b.link_type(), 2u);
    EXPECT_EQ(revision(), old_revision + 1);
    EXPECT_EQ(b.eeprom.word(0), model2_eeprom_checksum(b.eeprom.image));
    model2_eeprom_image saved{};
    b.finish_nvram_files();  // saved at once: handed over, on the disk once the saver is done
    ASSERT_TRUE(read_file_exact(rally.folder() / "eeprom", saved.data(), saved.size()));
    EXPECT_EQ(saved, b.eeprom.image);
    // Asking for the type already set succeeds but leaves the revision alone, unlike the refusals
    // below, which return false.
    EXPECT_TRUE(b.set_link_type(2));  // already so
    EXPECT_EQ(revision(), old_revision + 1);
    EXPECT_FALSE(b.set_link_type(5));

    cabinet_board fighter(model2_set::vf2);
    EXPECT_FALSE(fighter.board->set_link_type(1));
}

TEST(Model2BoardUart, BytesLeaveInOrderAndAWaitingByteRaisesBitTenEverySlice)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    std::vector<uint8_t> sent;
    b.set_sound_output([&](uint8_t byte) { sent.push_back(byte); });
    b.write_uart(2, 0x4E);  // mode word
    b.write_uart(2, 0x05);  // transmit and receive enable
    b.write_uart(0, 0x11);
    b.write_uart(0, 0x22);  // waits behind the first
    EXPECT_EQ(b.read_uart(2) & 4, 0);
    // 100 slices of 256 are 25,600 cycles, enough for two bytes at 8,000 cycles each.
    for (int slice = 0; slice < 100; ++slice) b.tick_io(256);
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(b.read_uart(2), 0x80 | 1 | 4);

    b.write_interrupt_enable(1, 0x04);  // bit 10
    b.receive_uart_byte(0x7F);
    for (int slice = 0; slice < 3; ++slice) {
        b.tick_io(10);
        EXPECT_TRUE(b.interrupt_request & (1u << 10)) << slice;
        // A zero bit acknowledges its request, so this clears bit 10 alone. The next slice raises
        // it again for as long as the byte is unread; once read_uart(0) has taken it, the tick
        // raises nothing.
        b.write_interrupt_acknowledge(1, static_cast<uint8_t>(~0x04));
        b.write_interrupt_acknowledge(1, 0xFF);
    }
    EXPECT_EQ(b.read_uart(0), 0x7F);
    b.tick_io(10);
    EXPECT_FALSE(b.interrupt_request & (1u << 10));
}

TEST(Model2BoardUart, TwoBytesAreExactlyEightThousandCyclesApart)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    std::vector<uint64_t> at;
    uint64_t now = 0;
    b.set_sound_output([&](uint8_t) { at.push_back(now); });
    b.write_uart(0, 1);
    b.write_uart(0, 2);
    for (int cycle = 0; cycle < 20000; ++cycle) {
        // Counted before the tick, so a byte sent during the 8,000th one-cycle tick is recorded as
        // 8,000 and not 7,999.
        ++now;
        b.tick_io(1);
    }
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], 8000u);
    EXPECT_EQ(at[1], 16000u);
}

TEST(Model2BoardTick, TheIoBoardRunsAtItsOwnClockWithTheRemainderKept)
{
    for (model2_set set : {model2_set::vcop, model2_set::daytona}) {
        cabinet_board cabinet(set);
        ASSERT_TRUE(cabinet.board->io_board) << model2_set_name(set);
        for (int slice = 0; slice < 1000; ++slice) cabinet.board->tick_io(256);
        // 256,000 cycles give about 100.66 ticks a slice. Dropping the fraction at each slice
        // would end at 100,000.
        EXPECT_EQ(cabinet.board->io_board->ticks_run(), 100663u) << model2_set_name(set);
    }
    cabinet_board without_program(model2_set::daytona, {}, false);
    EXPECT_FALSE(without_program.board->io_board);
}

TEST(Model2BoardTick, TimersExpireOnceIntoTheirRequestBits)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    b.write_interrupt_enable(0, 0x08);  // timer 1
    // Bytes 4 to 6 hold this timer's count, lowest first: 0x0003E8 is 1,000.
    b.write_timer(4, 0xE8);
    b.write_timer(5, 0x03);
    b.write_timer(6, 0x00);  // 1,000 cycles
    b.tick_io(999);
    EXPECT_EQ(b.read_timer(4), 1);
    EXPECT_EQ(b.interrupt_request, 0u);
    b.tick_io(1);
    EXPECT_EQ(b.interrupt_request, 0x08u);
    EXPECT_EQ(b.read_timer(6), 0x0F);
    // Long enough for a counter still running to have moved well away from the value it showed at
    // expiry.
    b.tick_io(2000000);
    EXPECT_EQ(b.read_timer(6), 0x0F);  // stopped
    b.write_interrupt_acknowledge(0, static_cast<uint8_t>(~0x08));
    EXPECT_EQ(b.read_interrupt_request(0), 0);
}

TEST(Model2BoardTick, FrameTickRequestsTheVerticalBlankWhenEnabled)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    // With nothing enabled the frame is still counted, but no request is recorded.
    b.frame_tick();
    EXPECT_EQ(b.interrupt_request, 0u);
    EXPECT_EQ(b.frame_number, 1u);
    b.write_interrupt_enable(0, 1);
    b.frame_tick();
    EXPECT_EQ(b.interrupt_request, 1u);
}

TEST(Model2BoardEeprom, APendingLinkTypeSurvivesTheGameRewritingItsSettings)
{
    model2_kit::fake_environment env;
    env.set("MODEL2_COMM_NODE", "1");
    env.set("MODEL2_COMM_LOCAL_PORT", std::to_string(model2_kit::free_udp_port()));
    env.set("MODEL2_COMM_PEER_PORT", std::to_string(model2_kit::free_udp_port()));
    cabinet_board rally(model2_set::srallyc, env);
    model2_board& b = *rally.board;
    ASSERT_TRUE(b.set_link_type(3));
    command(b, 0, 0x30);
    deselect(b);
    // The write enable above covers both writes. Word 5 would set the link type back to 0, yet the
    // board must end with type 3, the game's own word 17 and a checksum matching the result.
    for (unsigned address : {5u, 17u}) {
        command(b, 1, address);
        send_bits(b, address == 5 ? 0x0001 : 0x0202, 16);  // link type 0 in word 5
        deselect(b);
    }
    EXPECT_EQ(b.link_type(), 3u);
    EXPECT_EQ(b.eeprom.word(17), 0x0202);
    EXPECT_EQ(b.eeprom.word(0), model2_eeprom_checksum(b.eeprom.image));
}

TEST(Model2BoardLink, AResetWithANodeOpensTheLinkAndTheRegistersMirrorAtBitSixteen)
{
    model2_kit::fake_environment env;
    env.set("MODEL2_COMM_NODE", "2");
    env.set("MODEL2_COMM_LOCAL_PORT", std::to_string(model2_kit::free_udp_port()));
    env.set("MODEL2_COMM_PEER_PORT", std::to_string(model2_kit::free_udp_port()));
    cabinet_board second(model2_set::srallyc, env);
    model2_board& b = *second.board;
    EXPECT_NE(b.link.socket, -1);
    EXPECT_EQ(b.read_link_register(0x1A14000), 0xFF);
    EXPECT_EQ((std::vector<uint8_t>{b.comm_ram[1], b.comm_ram[2], b.comm_ram[0x13]}),
              (std::vector<uint8_t>{2, 0xFF, 0x0E}));
    // 0x1A14002 and 0x1A04002 differ only in bit 16, so the value written through one address is
    // read through the other.
    b.write_link_register(0x1A14002, 1);
    EXPECT_EQ(b.read_link_register(0x1A04002) & 1, 1);
    // Writing 0 to this register closes the socket, so the link is no longer active.
    b.write_link_register(0x1A04000, 0);
    EXPECT_EQ(b.link.socket, -1);
    EXPECT_FALSE(b.link_active());

    cabinet_board alone(model2_set::srallyc);
    EXPECT_EQ(alone.board->read_link_register(0x1A04000), 0xFE);  // closed until the game opens it
}
