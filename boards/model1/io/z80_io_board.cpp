/*
 * Emulates a Z80 I/O board one clock at a time: the core returns its pins, and the run loop
 * answers the memory or I/O request they show. Variant 0 has a simple memory map; variant 1 has
 * its own map plus four timer channels that interrupt the CPU. The host stores control states in
 * the input banks and analog values, the board's program reads them through ports or the
 * converter, and it passes results to the host through the I/O area. Both variants share the
 * command register and the serial EEPROM.
 */
#include "boards/model1/io/z80_io_board.h"

#include "cpu/z80/z80_pins.h"

#include <algorithm>

namespace {

// Switches are active low: a pressed one clears its bit.
void press(uint8_t& byte, bool pressed, unsigned bit)
{
    // Bits are only cleared here, so callers refill the byte with 0xFF before pressing anything.
    if (pressed)
        byte = static_cast<uint8_t>(byte & ~(1u << bit));
}

uint8_t stick(uint8_t value, bool inverted)
{
    // Scales 0..255 to 27..227; 128 gives 27 + 100 = 127.
    return static_cast<uint8_t>(27 + (inverted ? 255 - value : value) * 200 / 255);
}

}  // namespace

// The board keeps the ROM, I/O area and EEPROM pointers without owning them, so they must outlive
// it. A null eeprom_image is allowed: reads then give 0xFFFF and stores are dropped. Otherwise it
// must hold 128 bytes.
std::unique_ptr<z80_io_board> z80_io_board::create(uint8_t variant, const std::vector<uint8_t>* rom,
                                                   std::vector<uint8_t>* io_area, uint8_t* eeprom_image)
{
    auto board = std::make_unique<z80_io_board>();
    board->variant = variant;
    board->rom = rom;
    board->io_area = io_area;
    board->eeprom_image = eeprom_image;
    // An inactive board never runs, so the memory handlers can dereference rom and io_area
    // unchecked. The full 64 KiB ROM size makes each 16-bit address a valid index.
    board->active = variant <= 1 && rom && rom->size() == 65536 && io_area && io_area->size() >= 2048;
    board->reset();
    return board;
}

void z80_io_board::reset()
{
    pins = z80_core::init(cpu);
    ticks = 0;
    ram.fill(0);
    latches.fill(0xFF);
    input_bank0.fill(0xFF);
    analog.fill(0x7F);
    input_bank1.fill(0xFF);
    direction = 0;
    data_register = 0;
    io_address = 0;
    bank_select = false;
    adc_latch = 0;
    // Clears the serial protocol state only; the stored words in eeprom_image survive a reset.
    eeprom = {};
    channels = {};
    vector_base = 0;
    channel_in_service = -1;
    timer_clock = 0;
    // The largest value means no timer is running, so the timed loop does not call update_timers.
    next_timer_event = INT64_MAX;
    pending_mask = 0;
    adc_start_count = 0;
    analog_words = {};
}

void z80_io_board::run(int64_t tick_count)
{
    if (!active || tick_count <= 0)
        return;
    // Handed over before ticks is advanced, because run_with_timers adds the count itself.
    if (variant == 1) {
        run_with_timers(tick_count);
        return;
    }
    ticks += static_cast<uint64_t>(tick_count);
    for (int64_t i = 0; i < tick_count; ++i) {
        // The pins are kept between calls, so a run may stop in the middle of an instruction and
        // the next one continues it.
        pins = z80_core::tick(cpu, pins);
        if (pins & z80_mreq) {
            if (pins & z80_rd)
                pins = z80_set_data(pins, read_memory(z80_get_address(pins)));
            else if (pins & z80_wr)
                write_memory(z80_get_address(pins), z80_get_data(pins));
        } else if ((pins & z80_iorq) && (pins & (z80_m1 | z80_rd))) {
            pins = z80_set_data(pins, 0xFF);
        }
    }
}

uint8_t z80_io_board::read_port(unsigned n) const
{
    // A clear direction bit makes the port an output, which reads back its latch; a set bit reads
    // the outside inputs.
    if (!(direction & (1u << n)))
        return latches[n];
    switch (n) {
    case 1:
    case 2:
    case 3:
        return (bank_select ? input_bank1 : input_bank0)[n - 1];
    case 6:
        // EEPROM data appears in bit 7, with the other bits high.
        return eeprom.data_out ? 0xFF : 0x7F;
    default:
        return 0xFF;
    }
}

uint8_t z80_io_board::read_memory(uint16_t address)
{
    if (address < 0x4000)
        return (*rom)[address];
    if (address >= 0x4000 && address < 0x6000)
        return ram[address - 0x4000];
    if (address >= 0x8000 && address <= 0x8006)
        return read_port(address - 0x8000u);
    switch (address) {
    case 0x8008: return direction;
    case 0x800A: return data_register;
    case 0x800C: return io_address < io_area->size() ? (*io_area)[io_address] : 0xFF;
    case 0x800D: return 0x08;
    default: break;
    }
    if (address >= 0xC000 && address <= 0xC003) {
        // The converter value comes out in bit 0, most significant bit first, one bit per read. A
        // value of 0x7F therefore reads as 0 and then seven ones.
        const uint8_t bit = adc_latch >> 7;
        adc_latch = static_cast<uint8_t>(adc_latch << 1);
        return bit;
    }
    return 0xFF;
}

void z80_io_board::write_memory(uint16_t address, uint8_t value)
{
    if (address >= 0x4000 && address < 0x6000) {
        ram[address - 0x4000] = value;
    } else if (address >= 0x8000 && address <= 0x8006) {
        latches[address - 0x8000] = value;
        // The latch is kept in either direction, but it reaches the bank select and the EEPROM
        // only while port 0 is an output.
        if (address == 0x8000 && !(direction & 1))
            port0_write(value);
    } else if (address == 0x8008) {
        const uint8_t old = direction;
        direction = value;
        // Turning port 0 from input to output drives out the value latched meanwhile.
        if ((old & 1) && !(value & 1))
            port0_write(latches[0]);
    } else if (address == 0x8009) {
        command(value);
    } else if (address == 0x800A) {
        data_register = value;
    } else if (address >= 0xC000 && address <= 0xC003) {
        // Any write here samples an analog value, whatever the byte written. With the second bank
        // selected, 0xC002 samples entry 6.
        adc_latch = analog[(bank_select ? 4u : 0u) + (address & 3u)];
    }
}

// 0 and 1 set the I/O-area address's bytes; 7 stores at it; variant 1 also stores at 0..7 by
// 0x70-0x77. Stores stay inside the area.
void z80_io_board::command(uint8_t value)
{
    // The data register must be loaded before each command. Data 0x34 with command 0, then data
    // 0x02 with command 1, set the address to 0x0234. The address does not advance after a store.
    if (value == 0) {
        io_address = static_cast<uint16_t>((io_address & 0xFF00) | data_register);
    } else if (value == 1) {
        io_address = static_cast<uint16_t>((io_address & 0x00FF) | data_register << 8);
    } else if (value == 7) {
        if (io_address < io_area->size())
            (*io_area)[io_address] = data_register;
    } else if (variant == 1 && (value & 0xF8) == 0x70) {
        if ((value & 7u) < io_area->size())
            (*io_area)[value & 7u] = data_register;
    }
}

void z80_io_board::port0_write(uint8_t value)
{
    bank_select = value & 1;
    // Bit 5 is the data line, bit 6 the select and bit 7 the clock.
    eeprom_write(value & 0x20, value & 0x40, value & 0x80);
}

// A 93C46-style serial EEPROM of 64 words: nine command bits (start, opcode, address), then
// sixteen data bits in or out, one per rising clock edge.
void z80_io_board::eeprom_write(bool data_in, bool select, bool clock)
{
    z80_io_eeprom& e = eeprom;
    const auto store = [&](uint8_t word, uint16_t value) {
        if (!eeprom_image)
            return;
        // Each word is stored high byte first: word 5 occupies bytes 10 and 11.
        eeprom_image[2 * (word & 0x3F)] = static_cast<uint8_t>(value >> 8);
        eeprom_image[2 * (word & 0x3F) + 1] = static_cast<uint8_t>(value);
    };
    // Dropping select abandons a command or transfer in progress, but write_enabled keeps its
    // state.
    if (!select) {
        e.command = 0;
        e.command_bits = 0;
        e.read_bits = 0;
        e.write_bits = 0;
        e.data_out = true;
    } else if (clock && !e.last_clock) {
        // A transfer in progress takes the clock edge before any new command bit does, so the data
        // line is ignored while reading.
        if (e.read_bits > 0) {
            e.data_out = (e.read_shift >> 15) & 1;
            e.read_shift = static_cast<uint16_t>(e.read_shift << 1);
            --e.read_bits;
        } else if (e.write_bits > 0) {
            e.write_shift = static_cast<uint16_t>(e.write_shift << 1 | (data_in ? 1 : 0));
            // All sixteen data clocks are consumed even when writes are disabled; only the store
            // is skipped.
            if (--e.write_bits == 0 && e.write_enabled)
                store(e.write_address, e.write_shift);
        } else if (e.command_bits > 0 || data_in) {
            // Zeros before the start bit are ignored. The bits 1 10 000101 make 0x185, which is
            // opcode 2, a read, of word 5.
            e.command = static_cast<uint16_t>(e.command << 1 | (data_in ? 1 : 0));
            if (++e.command_bits == 9) {
                const unsigned opcode = (e.command >> 6) & 3;
                const uint8_t word = static_cast<uint8_t>(e.command & 0x3F);
                if (opcode == 2) {
                    const uint16_t value =
                        eeprom_image ? static_cast<uint16_t>(eeprom_image[2 * word] << 8 | eeprom_image[2 * word + 1])
                                     : 0xFFFF;
                    // Kept unshifted, so the next sixteen clocks put out all sixteen bits, top bit
                    // first.
                    e.read_shift = value;
                    e.data_out = (value >> 15) & 1;
                    e.read_bits = 16;
                } else if (opcode == 1) {
                    // Saved separately because the command register is cleared below, before the
                    // data arrives.
                    e.write_address = word;
                    e.write_bits = 16;
                } else if (opcode == 3) {
                    if (e.write_enabled)
                        store(word, 0xFFFF);
                } else {
                    // Opcode 0 uses the top two address bits as a further code: 3 enables writes,
                    // 0 disables them, and 1 and 2 do nothing.
                    const unsigned sub = (word >> 4) & 3;
                    if (sub == 3)
                        e.write_enabled = true;
                    else if (sub == 0)
                        e.write_enabled = false;
                }
                e.command = 0;
                e.command_bits = 0;
            }
        }
    }
    e.last_select = select;
    // Recorded even while deselected, so a clock that is already high when select rises is not
    // taken for an edge.
    e.last_clock = clock;
    e.data_in = data_in;
}

void z80_io_board::run_with_timers(int64_t tick_count)
{
    ticks += static_cast<uint64_t>(tick_count);
    for (int64_t i = 0; i < tick_count; ++i) {
        if (++timer_clock >= next_timer_event)
            update_timers();
        // The interrupt line is worked out afresh each tick and held off while a channel is in
        // service, so interrupts do not nest.
        pins = (channel_in_service < 0 && pending_mask != 0) ? pins | z80_int : pins & ~z80_int;
        pins = z80_core::tick(cpu, pins);
        const uint16_t address = z80_get_address(pins);
        if (pins & z80_mreq) {
            if (pins & z80_rd)
                pins = z80_set_data(pins, read_memory_v1(address));
            else if (pins & z80_wr)
                write_memory_v1(address, z80_get_data(pins));
        } else if (pins & z80_iorq) {
            // Only the low address byte is decoded, which puts the four channels at ports 0x10 to
            // 0x13.
            const bool timer_port = (address & 0xFC) == 0x10;
            // M1 together with IORQ is the Z80's interrupt acknowledge, which expects the vector
            // on the data bus.
            if (pins & z80_m1)
                pins = z80_set_data(pins, acknowledge());
            else if (pins & z80_rd)
                pins = z80_set_data(pins, timer_port ? read_timer(address & 3u) : 0xFF);
            else if ((pins & z80_wr) && timer_port)
                write_timer(address & 3u, z80_get_data(pins));
        }
        // The program's RETI ends the service and lets the next pending channel interrupt.
        if (pins & z80_reti)
            channel_in_service = -1;
    }
}

// Running channels whose deadline has passed move on by whole periods and may request.
void z80_io_board::update_timers()
{
    for (std::size_t n = 0; n < channels.size(); ++n) {
        z80_io_channel& c = channels[n];
        if (!c.running || c.deadline > timer_clock)
            continue;
        const int64_t period = int64_t{c.time_constant} * c.prescaler;
        // Moves the deadline past the present without drift. With deadline 1000, clock 1350 and
        // period 160, it adds (2 + 1) * 160 and gives 1480; the periods skipped make one request.
        // The period cannot be zero, since a running channel has a time constant of 1 to 256.
        c.deadline += ((timer_clock - c.deadline) / period + 1) * period;
        if (c.interrupt_enable) {
            pending_mask = static_cast<uint8_t>(pending_mask | 1u << n);
            c.interrupt_requested = 1;
        }
    }
    recompute_next_event();
}

void z80_io_board::recompute_next_event()
{
    // Needed after each change to a running flag or deadline, because the run loop looks only at
    // this cached minimum.
    next_timer_event = INT64_MAX;
    for (const z80_io_channel& c : channels)
        if (c.running && c.deadline < next_timer_event)
            next_timer_event = c.deadline;
}

uint8_t z80_io_board::acknowledge()
{
    // The lowest channel wins. With a base of 0x40, channel 2 answers 0x44; the base's low three
    // bits are clear, so the OR cannot collide.
    for (int n = 0; n < 4; ++n) {
        z80_io_channel& c = channels[static_cast<std::size_t>(n)];
        if (!c.interrupt_requested)
            continue;
        c.interrupt_requested = 0;
        pending_mask = static_cast<uint8_t>(pending_mask & ~(1u << n));
        channel_in_service = n;
        return static_cast<uint8_t>(vector_base | (2 * n));
    }
    return 0xFF;
}

uint8_t z80_io_board::read_timer(unsigned channel) const
{
    const z80_io_channel& c = channels[channel];
    const int64_t remaining = c.running ? static_cast<int32_t>(static_cast<uint32_t>(c.deadline - timer_clock))
                                        : c.stored_remaining;
    // Rounds up to whole counts: 33 ticks left at prescaler 16 read as 3. A full count of 256
    // reads as 0.
    return static_cast<uint8_t>((remaining + c.prescaler - 1) / c.prescaler);
}

void z80_io_board::write_timer(unsigned channel, uint8_t value)
{
    z80_io_channel& c = channels[channel];
    // Tested first, because a time constant may have any bit pattern and must not be taken for a
    // control or vector byte. Zero stands for 256. Writing 0xA5 and then 10 enables the interrupt,
    // sets prescaler 256 and starts a period of 2560 ticks.
    if (c.time_constant_follows) {
        c.time_constant = value == 0 ? 256 : value;
        c.running = 1;
        c.deadline = timer_clock + int64_t{c.time_constant} * c.prescaler;
        c.time_constant_follows = 0;
        recompute_next_event();
    } else if (!(value & 1)) {
        // The vector base is shared by all channels and accepted only through channel 0.
        if (channel == 0)
            vector_base = value & 0xF8;
    } else {
        c.interrupt_enable = (value >> 7) & 1;
        c.prescaler = (value & 0x20) ? 256 : 16;
        c.time_constant_follows = (value >> 2) & 1;
        if (value & 0x02) {
            // Saves the time left while the deadline still means something, so that read_timer can
            // report it for the stopped channel.
            if (c.running)
                c.stored_remaining = static_cast<int32_t>(c.deadline - timer_clock);
            c.running = 0;
            c.interrupt_requested = 0;
            pending_mask = static_cast<uint8_t>(pending_mask & ~(1u << channel));
            recompute_next_event();
        }
    }
}

uint8_t z80_io_board::read_memory_v1(uint16_t address)
{
    if (address < 0x8000)
        return (*rom)[address];
    if (address >= 0xE000)
        return ram[address & 0x1FFF];
    if (address <= 0x8006) {
        const unsigned n = address - 0x8000u;
        if (!(direction & (1u << n)))
            return latches[n];
        // Ports 0 to 2 read the first input bank directly; in this variant bank_select plays no
        // part here.
        return n <= 2 ? input_bank0[n] : 0xFF;
    }
    switch (address) {
    case 0x8008: return direction;
    case 0x800A: return data_register;
    case 0x800C: return io_address < io_area->size() ? (*io_area)[io_address] : 0xFF;
    case 0x800D: return 0x08;
    // In this variant EEPROM data appears in bit 6.
    case 0x8040: return eeprom.data_out ? 0xFF : 0xBF;
    default: break;
    }
    if (address >= 0x8100 && address <= 0x810F) {
        // The converter answers a fixed 0x80 until the program has written to its range 5120
        // times.
        if (adc_start_count < 5120)
            return 0x80;
        if (address <= 0x8107) {
            // Words are read low byte first: 0x8102 and 0x8103 are the two halves of word 1.
            const uint16_t word = analog_words[(address & 7u) / 2];
            return static_cast<uint8_t>((address & 1) ? word >> 8 : word);
        }
        return address == 0x8108 ? converter_buttons : 0xFF;
    }
    return 0xFF;
}

void z80_io_board::write_memory_v1(uint16_t address, uint8_t value)
{
    if (address >= 0xE000) {
        ram[address & 0x1FFF] = value;
    } else if (address >= 0x8000 && address <= 0x8006) {
        latches[address - 0x8000] = value;
        // Here the EEPROM lines sit on port 5, with data in bit 6, select in bit 4 and clock in
        // bit 5, and they act whatever the direction register says.
        if (address == 0x8005)
            eeprom_write(value & 0x40, value & 0x10, value & 0x20);
        else if (address == 0x8006)
            bank_select = (value >> 6) & 1;
    } else if (address == 0x8008) {
        direction = value;
    } else if (address == 0x8009) {
        command(value);
    } else if (address == 0x800A) {
        data_register = value;
    } else if (address >= 0x8100 && address <= 0x810F) {
        // Stops counting at 8192, well past the 5120 that reads wait for, so it cannot overflow.
        if (adc_start_count < 8192)
            ++adc_start_count;
    }
}

void z80_io_board::set_inputs(uint8_t set_kind, const cabinet_input_state& in)
{
    // Everything is released and centred first, so controls that a set kind does not use stay at
    // rest.
    input_bank0.fill(0xFF);
    analog.fill(0x7F);
    uint8_t& switches = input_bank0[0];
    press(switches, in.coin1, 0);
    press(switches, in.coin2, 1);
    press(switches, in.test, 2);
    press(switches, in.service, 3);
    press(switches, in.start1, 4);
    uint8_t& panel = input_bank0[1];
    if (set_kind == 2) {
        press(panel, in.view1, 0);
        press(panel, in.view2, 1);
        press(panel, in.view3, 2);
        // Turns the analog stick into four direction switches with a dead zone from 80 to 175.
        press(panel, in.p1_y >= 176, 4);
        press(panel, in.p1_y <= 79, 5);
        press(panel, in.p1_x >= 176, 6);
        press(panel, in.p1_x <= 79, 7);
    } else if (set_kind == 3) {
        press(panel, in.view1, 0);
        press(panel, in.view2, 1);
        press(panel, in.view3, 4);
        analog[0] = stick(in.p1_x, true);
        analog[1] = stick(in.p1_y, false);
        // Runs backwards, from 200 at rest to 28 at 1552 or more; 776 gives 114.
        analog[2] = static_cast<uint8_t>(200 - std::min<unsigned>(in.accelerator, 1552) * 172 / 1552);
        analog[4] = stick(in.right_x, true);
        analog[5] = stick(in.right_y, false);
    }
}

void z80_io_board::set_driving_inputs(const cabinet_input_state& in, uint8_t gear_code)
{
    input_bank0.fill(0xFF);
    analog.fill(0x7F);
    const bool switches[8] = {in.coin1, in.coin2, in.test, in.service, in.start1, in.view1, in.view2, in.view3};
    for (unsigned bit = 0; bit < 8; ++bit)
        press(input_bank0[0], switches[bit], bit);
    // The gear code fills bits 4 to 6 and the rest stay high as released switches: gear code 5
    // gives 0xDF.
    input_bank0[1] = static_cast<uint8_t>(0x8F | (gear_code & 7) << 4);
    press(input_bank0[1], in.view4, 0);
    // Travel outside 640 to 3456 is cut off, and the rest maps to 32..224; the middle, 2048, gives
    // 128.
    const int steering = std::clamp(static_cast<int>(in.steering) - 640, 0, 2816);
    analog[0] = static_cast<uint8_t>(32 + steering * 192 / 2816);
    analog[1] = static_cast<uint8_t>(32 + std::min<unsigned>(in.accelerator, 1552) * 192 / 1552);
    analog[2] = static_cast<uint8_t>(32 + std::min<unsigned>(in.brake, 1552) * 192 / 1552);
}

void z80_io_board::set_panel_inputs(const cabinet_input_state& in)
{
    input_bank0.fill(0xFF);
    const bool switches[6] = {in.coin1, in.coin2, in.test, in.service, in.start1, in.start2};
    for (unsigned bit = 0; bit < 6; ++bit)
        press(input_bank0[0], switches[bit], bit);
    press(input_bank0[1], in.p1_buttons[0], 0);
    press(input_bank0[1], in.p2_buttons[0], 1);
    // Unlike the switches, these two bits are set while pressed: 0xFC with none, 0xFF with both.
    converter_buttons = static_cast<uint8_t>(0xFC + (in.p1_buttons[1] ? 1 : 0) + (in.p2_buttons[1] ? 2 : 0));
    // Each axis has its own offset and span. For this one 0..255 maps to 36..425, and 128 gives
    // 231.
    analog_words[0] = static_cast<uint16_t>(36 + in.p1_y * 389 / 255);
    analog_words[1] = static_cast<uint16_t>(131 + in.p1_x * 499 / 255);
    analog_words[2] = static_cast<uint16_t>(39 + in.p2_y * 386 / 255);
    analog_words[3] = static_cast<uint16_t>(128 + in.p2_x * 499 / 255);
}
