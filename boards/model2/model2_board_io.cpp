// The cabinet side of the Model 2 board: controls as ports, the serial EEPROM on port 0, the
// sound-command UART, the interrupt words and interval timers, the per-slice I/O tick and the
// board's frame tick.
#include "boards/model2/model2_board.h"

#include <algorithm>
#include <cstdio>

namespace {

// Bit 10 serves both the transmit and the receive side, in the request word as well as the enable
// word.
constexpr uint32_t uart_interrupt = 1u << 10;
// Together with the next constant this is only a ratio: the I/O board gets 9,830,400 ticks for
// every 25,000,000 CPU cycles, and run_io_tick carries the remainder.
constexpr uint64_t io_board_ticks_per_step = 9'830'400;
constexpr uint64_t i960_cycles_per_step = 25'000'000;

// Active low: a held control clears its bit.
uint8_t clear_if(uint8_t value, bool held, unsigned bit)
{
    return held ? static_cast<uint8_t>(value & ~(1u << bit)) : value;
}

// Clamps to 1552 and scales to 0..255; adding 776, half the divisor, rounds to nearest. A pedal of
// 776 gives 198656 / 1552 = 128.
uint8_t pedal_value(uint16_t pedal) { return static_cast<uint8_t>((std::min<uint32_t>(pedal, 1552) * 255 + 776) / 1552); }

uint8_t steering_value(uint16_t steering)
{
    // Clamping before the subtraction keeps the unsigned result from wrapping below 640. The
    // centre, 2048, becomes 1408 and then 360448 / 2816 = 128.
    const uint32_t s = std::clamp<uint32_t>(steering, 640, 3456) - 640;
    return static_cast<uint8_t>((s * 255 + 1408) / 2816);
}

// Virtua Fighter 2's button and stick port, for either player.
uint8_t fighter_port(const std::array<bool, 8>& buttons, uint8_t x, uint8_t y)
{
    uint8_t v = 0xFF;
    for (unsigned b = 0; b < 3; ++b) v = clear_if(v, buttons[b], b);
    // Stick positions from 80 to 175 are a dead zone that leaves both bits of an axis set, so
    // opposite directions can't be reported together.
    v = clear_if(v, y >= 176, 4);
    v = clear_if(v, y < 80, 5);
    v = clear_if(v, x >= 176, 6);
    v = clear_if(v, x < 80, 7);
    return v;
}

// Lane 0 is the lowest byte, and only the low two bits of the lane count, so callers may pass a
// raw register offset. Lane 1 with 0xAA turns 0x11223344 into 0x1122AA44.
void set_lane(uint32_t& word, unsigned lane, uint8_t value)
{
    const unsigned shift = 8 * (lane & 3);
    word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
}

uint8_t lane_of(uint32_t word, unsigned lane) { return static_cast<uint8_t>(word >> (8 * (lane & 3))); }

} // namespace

// Only a null lookup means off; a variable set to any text, even "0", turns the trace on.
bool model2_board::trace_enabled(const char* name) const { return environment(name) != nullptr; }

void model2_board::set_environment(model2_environment lookup)
{
    environment = std::move(lookup);
    // Copied from the member, not from the parameter, which the move above has already emptied.
    link.environment = environment;
}

void model2_board::install_cabinet_regions()
{
    comm_ram.assign(16384, 0);
    backup_ram.assign(16384, 0);
    io_shared_ram.assign(2048, 0);
    // Destroys the board object, unlike io_board->reset() in reset_io_state, which restarts it.
    io_board.reset();
    const uint32_t kind = profile.profile_kind;
    // Other kinds, or a ROM image of another size, leave io_board null, so every use of it must be
    // guarded. The new board is handed the addresses of the ROM, the shared RAM and the EEPROM
    // bytes, so these must stay in place while it exists.
    if ((kind == 4 || kind == 5) && images && images->io_board_rom.size() == 65536)
        io_board = z80_io_board::create(kind == 4 ? 1 : 0, &images->io_board_rom, &io_shared_ram, io_board_eeprom.data());
}

void model2_board::reset_io_state()
{
    inputs = cabinet_input_state{};
    port_bytes.fill(0xFF);
    // A set bit makes a port an input, so after a reset ports 0 to 6 read the controls and not the
    // latches.
    port_direction = 0xFF;
    port14 = 0;
    mux_index = 0;
    gun_select = 0;
    gear = 0;
    previous_shift_down = previous_shift_up = false;
    eeprom.reset_serial();
    uart = model2_uart{};
    io_clock_remainder = 0;
    if (io_board) io_board->reset();
    interrupt_request = 0;
    interrupt_enable = 0;
    // All ones acknowledges nothing, so the first write to one lane leaves requests in the other
    // lanes standing.
    interrupt_acknowledge = 0xFFFFFFFF;
    for (model2_interval_timer& t : timers) t = model2_interval_timer{};
    active_timers = 0;
    io_elapsed = 0;
    // No finite count of elapsed cycles reaches this, so settle_io stays idle until a UART or
    // timer write schedules something.
    io_next_event = UINT64_MAX;
}

void model2_board::reset_cabinet_state()
{
    reset_io_state();
    load_nvram_files();
    // save_nvram_files refuses to run until this is set, which keeps unloaded memory from
    // overwriting the saved files.
    nvram_loaded = true;
    nvram_changed = false;
    last_save_frame = 0;
    link.reset_state();
    link.environment = environment;
    if (environment_link_node(environment) != 0) {
        link.cn = 1;
        link.open(comm_ram, frame_number);
    }
}

void model2_board::set_inputs(const cabinet_input_state& record)
{
    inputs = record;
    // The gear moves only when a lever goes from released to held, so holding it counts once. The
    // two guards keep gear within 0..4, the range used to index gear_codes.
    if (record.shift_down && !previous_shift_down && gear > 0) --gear;
    if (record.shift_up && !previous_shift_up && gear <= 3) ++gear;
    previous_shift_down = record.shift_down;
    previous_shift_up = record.shift_up;
    if (io_board) {
        if (profile.profile_kind == 5) io_board->set_driving_inputs(record, gear_codes[gear]);
        else io_board->set_panel_inputs(record);
    }
    if (trace_enabled("MODEL2_INPUT_TRACE") &&
        (record.coin1 || record.start1 || record.accelerator || record.brake || record.steering != 2048))
        std::fprintf(stderr, "Model 2 input frame=%u coin=%d start=%d steer=%03x gas=%03x brake=%03x\n", frame_number,
                     record.coin1 ? 1 : 0, record.start1 ? 1 : 0, record.steering, record.accelerator, record.brake);
}

uint8_t model2_board::switch_port() const
{
    const uint32_t kind = profile.profile_kind;
    uint8_t v = 0xFF;
    v = clear_if(v, inputs.coin1, 0);
    v = clear_if(v, inputs.coin2, 1);
    v = clear_if(v, inputs.test, 2);
    v = clear_if(v, inputs.service, 3);
    // Bits 4 to 6 depend on the kind: kinds 1 and 2 put the two start buttons on bits 4 and 5, the
    // others put view1 on 5 and start1 on 6.
    if (kind == 1 || kind == 2) {
        v = clear_if(v, inputs.start1, 4);
        v = clear_if(v, inputs.start2, 5);
    } else {
        v = clear_if(v, inputs.view1, 5);
        v = clear_if(v, inputs.start1, 6);
    }
    // While the EEPROM is selected its output bit takes over bit 5, and bits 4, 6 and 7 read as
    // ones, hiding the start buttons. The low four switches stay readable: with none held, the
    // port gives 0xFF for a data bit of 1 and 0xDF for 0.
    if (eeprom.select) v = static_cast<uint8_t>((v & 0x0F) | 0xD0 | (eeprom.data_out & 1) << 5);
    return v;
}

uint8_t model2_board::gun_converter() const
{
    // Selectors above 7 return the second button of each player. Here a held button sets its bit,
    // the opposite of the switch ports.
    if (gun_select > 7)
        return static_cast<uint8_t>(0xFC | (inputs.p1_buttons[1] ? 1 : 0) | (inputs.p2_buttons[1] ? 2 : 0));
    uint32_t v = 0;
    // The selector's upper bits pick the axis and bit 0 picks the byte. With p1_x at 255 the value
    // is 493 + 137 = 630, or 0x276, so selector 2 reads 0x76 and selector 3 reads 0x02.
    switch (gun_select / 2) {
    case 0: v = inputs.p1_y * 389u / 255 + 36; break;
    case 1: v = inputs.p1_x * 493u / 255 + 137; break;
    case 2: v = inputs.p2_y * 389u / 255 + 36; break;
    default: v = inputs.p2_x * 493u / 255 + 134; break;
    }
    return static_cast<uint8_t>(gun_select & 1 ? v >> 8 : v);
}

uint8_t model2_board::analog_channel(unsigned channel) const
{
    switch (profile.profile_kind) {
    case 2:
        return 0xFF;
    case 3:
        if (channel == 0) return pedal_value(inputs.accelerator);
        if (channel == 1) return pedal_value(inputs.brake);
        // This kind has the pedals first and the wheel reversed: a centred wheel reads 255 - 128 =
        // 127.
        if (channel == 2) return static_cast<uint8_t>(255 - steering_value(inputs.steering));
        return 0xFF;
    default:
        if (channel == 0) return steering_value(inputs.steering);
        if (channel == 1) return pedal_value(inputs.accelerator);
        if (channel == 2) return pedal_value(inputs.brake);
        return 0xFF;
    }
}

uint8_t model2_board::read_input_port(unsigned port)
{
    const uint32_t kind = profile.profile_kind;
    // A clear direction bit makes the port an output, which reads back the last byte written
    // instead of the controls.
    if (port <= 6 && !(port_direction >> port & 1)) return port_bytes[port];
    switch (port) {
    case 1: {
        const uint8_t v = switch_port();
        if (trace_enabled("MODEL2_INPUT_TRACE") && (inputs.coin1 || inputs.start1))
            std::fprintf(stderr, "Model 2 port B frame=%u value=%02x dir=%02x eeprom=%d\n", frame_number, v,
                         port_direction, eeprom.select ? 1 : 0);
        return v;
    }
    case 2:
        if (kind == 3) return clear_if(clear_if(0xFF, inputs.shift_up, 4), inputs.shift_down, 5);
        if (kind == 2) return fighter_port(inputs.p1_buttons, inputs.p1_x, inputs.p1_y);
        if (kind == 1) return clear_if(clear_if(0xFF, inputs.p1_buttons[0], 0), inputs.p2_buttons[0], 1);
        // The gear code sits from bit 4 upward, with bits 0 to 3 and bit 7 forced to one.
        return static_cast<uint8_t>(gear_codes[gear] << 4 | 0x8F);
    case 3:
        if (kind == 1 || kind == 3) return 0xFF;
        if (kind == 2) return fighter_port(inputs.p2_buttons, inputs.p2_x, inputs.p2_y);
        return inputs.view4 ? 0xFF : 0x00;
    case 12:
        return kind == 1 ? gun_converter() : 0xFF;
    case 13:
        return 0x0C;
    case 15: {
        // Reading has a side effect: each read moves to the next channel and wraps after 7.
        // Writing 0 to port 15 and reading three times returns channels 0, 1 and 2.
        const uint8_t v = analog_channel(mux_index);
        mux_index = (mux_index + 1) & 7;
        return v;
    }
    default:
        return 0xFF;
    }
}

void model2_board::write_input_port(unsigned port, uint8_t value)
{
    if (port <= 6) {
        // The latch is kept even while the port is an input, so the byte shows up if the direction
        // changes later. Port 0 drives the EEPROM lines whatever its direction.
        port_bytes[port] = value;
        if (port == 0) write_eeprom_control(value);
        return;
    }
    switch (port) {
    case 8: port_direction = value; break;
    case 10:
        if (profile.profile_kind == 1) gun_select = value;
        break;
    case 14: port14 = value; break;
    case 15: mux_index = value & 7; break;
    default: break;
    }
}

void model2_board::write_eeprom_control(uint8_t value)
{
    // This bit only chooses what switch_port shows; the chip's own select line is bit 6.
    eeprom.select = value & 1;
    const bool select = value >> 6 & 1;
    const bool clock = value >> 7 & 1;
    // A data bit is taken only on a rising clock with the chip selected. Writing 0x60 and then
    // 0xE0 shifts in a single 1; repeating 0xE0 shifts in nothing more. The old clock level must
    // be compared before it is replaced below.
    if (!select) eeprom.end_selection();
    else if (clock && !eeprom.clock) clock_eeprom_bit(value >> 5 & 1);
    eeprom.chip_select = select;
    eeprom.clock = clock;
}

void model2_board::clock_eeprom_bit(uint8_t bit)
{
    const model2_serial_eeprom::clock_result r = eeprom.clock_bit(bit);
    if (r.erased) nvram_changed = true;
    // Most clocks just move a bit along; the rest of the method runs only when one completes a
    // word write.
    if (!r.stored) return;
    const unsigned address = eeprom.address;
    uint16_t value = r.written;
    // A link type chosen through set_link_type survives the game's own write of word 5, whose high
    // byte is image byte 11. With type 2 pending, a written 0x0105 is stored as 0x0205. A negative
    // pending type means none was chosen.
    if (address == 5 && pending_link_type >= 0 && environment_link_node(environment) != 0)
        value = static_cast<uint16_t>((value & 0xFF) | pending_link_type << 8);
    eeprom.set_word(address, value);
    // Once word 17 is stored the type is put back and the checksum in word 0 is recomputed, since
    // the game's own sum may not cover the replaced byte.
    if (address == 17 && pending_link_type >= 0) {
        eeprom.image[11] = static_cast<uint8_t>(pending_link_type);
        eeprom.set_word(0, model2_eeprom_checksum(eeprom.image));
    }
    nvram_changed = true;
    if (address <= 17 && trace_enabled("MODEL2_NVRAM_TRACE"))
        std::fprintf(stderr, "Sega Rally EEPROM word %u: %04x -> %04x\n", address, r.old_value, value);
}

unsigned model2_board::link_type() const
{
    const uint8_t type = eeprom.image[11];
    // A stored byte above 4 is reported as type 0.
    return type <= 4 ? type : 0;
}

bool model2_board::set_link_type(unsigned type)
{
    if (type > 4 || !images || images->set_id != model2_set::srallyc) return false;
    if (eeprom.word(1) != 0x0024) return false;
    // Recorded before the equality test, so that later writes by the game are still overridden
    // when the image already holds this type.
    pending_link_type = static_cast<int8_t>(type);
    if (eeprom.image[11] == type) return true;
    eeprom.image[11] = static_cast<uint8_t>(type);
    // The revision is a little-endian number in bytes 4 to 7: FF 00 00 00 reads as 255 and goes
    // back as 00 01 00 00. The checksum has to follow this edit and the type's.
    uint32_t revision = 0;
    for (int i = 3; i >= 0; --i) revision = revision << 8 | eeprom.image[4 + i];
    ++revision;
    for (int i = 0; i < 4; ++i) eeprom.image[4 + i] = static_cast<uint8_t>(revision >> (8 * i));
    eeprom.set_word(0, model2_eeprom_checksum(eeprom.image));
    if (trace_enabled("MODEL2_NVRAM_TRACE"))
        std::fprintf(stderr, "Sega Rally EEPROM LINK TYPE=%u revision=%u crc=%04x\n", type, revision, eeprom.word(0));
    nvram_changed = true;
    // True means the files were handed to the background saver, not that they are on the disk yet.
    return save_nvram_files();
}

void model2_board::write_uart(unsigned offset, uint8_t value)
{
    uart.registers[offset & 3] = value;
    if ((offset & 3) == 0) write_uart_data(value);
    else if ((offset & 3) == 2) write_uart_control(value);
}

uint8_t model2_board::read_uart(unsigned offset)
{
    switch (offset & 3) {
    case 0:
        // Taking the byte clears the ready flag, which also stops run_io_tick from raising the
        // receive interrupt again. With nothing waiting, the last value written to this register
        // is returned.
        if (uart.receiver_ready) {
            uart.receiver_ready = 0;
            return uart.received_byte;
        }
        return uart.registers[0];
    case 2: {
        // Bit 0 is transmitter ready, bit 1 receiver ready, bit 2 transmitter empty, and bit 7
        // always reads one. An idle transmitter with nothing received gives 0x85.
        const uint8_t v = static_cast<uint8_t>(0x80 | uart.transmitter_ready | uart.receiver_ready << 1 |
                                               uart.transmitter_empty << 2);
        const uint64_t n = ++uart_status_reads;
        if (trace_enabled("MODEL2_UART_TRACE") && (n <= 32 || n % 1024 == 0))
            std::fprintf(stderr, "Model 2 UART status poll #%llu value=%02x\n", static_cast<unsigned long long>(n), v);
        return v;
    }
    default:
        return 0;
    }
}

void model2_board::write_uart_data(uint8_t value)
{
    if (trace_enabled("MODEL2_UART_TRACE"))
        std::fprintf(stderr, "Model 2 UART TX %02x enable=%08x req=%08x\n", value, interrupt_enable, interrupt_request);
    // Cycles already gathered must be charged to the old state first, or they would be taken off
    // the new byte's countdown.
    settle_io();
    uart.transmitter_ready = 0;
    interrupt_request &= ~uart_interrupt;
    // An idle transmitter takes the byte straight into the shifter and is ready again at once.
    // Otherwise the byte waits and ready stays low until settle_io moves it along; another write
    // before then replaces the waiting byte.
    if (!uart.transmitting) {
        uart.transmitting = 1;
        uart.shift_byte = value;
        uart.countdown = uart_byte_cycles;
        uart.transmitter_ready = 1;
        if (interrupt_enable & uart_interrupt) interrupt_request |= uart_interrupt;
    } else {
        uart.pending_byte = value;
        uart.byte_pending = 1;
    }
    uart.transmitter_empty = 0;
    // The schedule made inside settle_io predates the new countdown, so it is worked out again.
    schedule_io();
}

void model2_board::write_uart_control(uint8_t value)
{
    if (trace_enabled("MODEL2_UART_TRACE")) std::fprintf(stderr, "Model 2 UART control %02x\n", value);
    // A command with bit 6 set makes the next control write a mode byte, which is swallowed here
    // so that its bits aren't taken for enables.
    if (uart.mode_expected) {
        uart.mode_expected = 0;
    } else if (value & 0x40) {
        uart.mode_expected = 1;
        uart.transmit_enable = uart.receive_enable = 0;
    } else {
        uart.transmit_enable = value & 1;
        uart.receive_enable = value >> 2 & 1;
        // Enabling a transmitter that is already ready requests the interrupt at once, as no later
        // event would announce it.
        if (uart.transmit_enable && uart.transmitter_ready && (interrupt_enable & uart_interrupt))
            interrupt_request |= uart_interrupt;
    }
}

void model2_board::receive_uart_byte(uint8_t value)
{
    uart.received_byte = value;
    // No interrupt is raised here; run_io_tick does that on its next slice if reception and the
    // interrupt are enabled.
    uart.receiver_ready = 1;
    if (trace_enabled("MODEL2_UART_TRACE")) std::fprintf(stderr, "Model 2 UART RX %02x\n", value);
}

void model2_board::set_sound_output(std::function<void(uint8_t)> callback) { sound_output = std::move(callback); }

void model2_board::run_io_tick(uint32_t cycles)
{
    if (io_board) {
        // The remainder carries over so that short slices lose no time. From zero, 625 cycles give
        // 6,144,000,000 / 25,000,000 = 245 ticks with 19,000,000 carried.
        const uint64_t t = cycles * io_board_ticks_per_step + io_clock_remainder;
        const uint64_t ticks = t / i960_cycles_per_step;
        if (ticks) io_board->run(static_cast<int64_t>(ticks));
        io_clock_remainder = t % i960_cycles_per_step;
    }
    // Repeated each slice while a byte is unread, so acknowledging without reading the byte brings
    // the request back.
    if (uart.receiver_ready && uart.receive_enable && (interrupt_enable & uart_interrupt))
        interrupt_request |= uart_interrupt;
    io_elapsed += cycles;
    // UART and timer counters aren't touched every slice; cycles pile up until the nearest event
    // is due.
    if (io_elapsed >= io_next_event) settle_io();
}

void model2_board::settle_io()
{
    // The UART loop uses up n byte by byte, while the timers below need the whole elapsed time,
    // hence two copies.
    uint64_t n = io_elapsed;
    const uint64_t elapsed = io_elapsed;
    io_elapsed = 0;
    while (uart.transmitting) {
        if (n < uart.countdown) {
            uart.countdown -= static_cast<uint32_t>(n);
            break;
        }
        if (sound_output) sound_output(uart.shift_byte);
        if (!uart.byte_pending) {
            uart.countdown = 0;
            uart.transmitter_empty = 1;
            uart.transmitting = 0;
            break;
        }
        uart.shift_byte = uart.pending_byte;
        uart.byte_pending = 0;
        // Time left over goes to the next byte: with 130 cycles elapsed and a countdown of 100,
        // the waiting byte starts with 30 already spent.
        n -= uart.countdown;
        uart.countdown = uart_byte_cycles;
        uart.transmitter_ready = 1;
        if (interrupt_enable & uart_interrupt) interrupt_request |= uart_interrupt;
    }

    // Walks the set bits of a copy, lowest first, so clearing a bit of active_timers inside the
    // loop is harmless. A mask of 0101 visits timers 0 and 2.
    for (uint8_t running = active_timers; running != 0; running &= running - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(running));
        model2_interval_timer& t = timers[i];
        if (elapsed < t.counter) {
            t.counter -= static_cast<uint32_t>(elapsed);
            continue;
        }
        // Timer i requests interrupt bit 2 + i, but only if it is enabled at expiry; one that is
        // masked is not remembered. The timer then stops until it is written again.
        if (interrupt_enable & (1u << (2 + i))) interrupt_request |= 1u << (2 + i);
        t.counter = 0xFFFFF;
        t.active = false;
        active_timers &= static_cast<uint8_t>(~(1u << i));
    }
    schedule_io();
}

void model2_board::schedule_io()
{
    // Must run after any change to a countdown or to the set of running timers, because
    // run_io_tick looks only at this one value.
    uint64_t next = uart.transmitting ? uart.countdown : UINT64_MAX;
    for (uint8_t running = active_timers; running != 0; running &= running - 1)
        next = std::min<uint64_t>(next, timers[static_cast<unsigned>(__builtin_ctz(running))].counter);
    io_next_event = next;
}

uint8_t model2_board::read_interrupt_request(unsigned lane) const { return lane_of(interrupt_request, lane); }
uint8_t model2_board::read_interrupt_enable(unsigned lane) const { return lane_of(interrupt_enable, lane); }

void model2_board::write_interrupt_acknowledge(unsigned lane, uint8_t value)
{
    set_lane(interrupt_acknowledge, lane, value);
    // A zero bit clears its request and a one keeps it: 0xFB in lane 0 clears bit 2, the request
    // of timer 0. The whole stored mask is applied, including zeros written earlier to other
    // lanes.
    interrupt_request &= interrupt_acknowledge;
}

void model2_board::write_interrupt_enable(unsigned lane, uint8_t value) { set_lane(interrupt_enable, lane, value); }

uint8_t model2_board::read_timer(unsigned offset) const
{
    const unsigned index = (offset >> 2) & 3;
    // Subtracts the cycles not yet settled, so a read is exact without changing state. A counter
    // of 1000 with 300 cycles pending reads as 700, or 0x2BC: lane 0 gives 0xBC and lane 1 gives
    // 0x02.
    const uint64_t pending = active_timers >> index & 1 ? io_elapsed : 0;
    return lane_of(static_cast<uint32_t>(timers[index].counter - pending), offset);
}

void model2_board::write_timer(unsigned offset, uint8_t value)
{
    // Brings the running timers up to date first; otherwise cycles from before this write would be
    // taken off the new count.
    settle_io();
    const unsigned index = (offset >> 2) & 3;
    model2_interval_timer& t = timers[index];
    set_lane(t.counter, offset, value);
    set_lane(t.reload, offset, value);
    // A write to any one lane starts the timer, with the other three bytes of the counter left as
    // they stood.
    t.active = true;
    active_timers |= static_cast<uint8_t>(1u << index);
    schedule_io();
}

uint8_t model2_board::read_link_register(uint32_t address)
{
    // The mask drops bit 16, so 0x1A04002 and 0x1A14002 reach the same register; other addresses
    // go to the cn side.
    if ((address & 0xFFFEFFFF) == 0x1A04002)
        return link.read_fg(comm_ram, address, instruction_pointer ? instruction_pointer() : 0, frame_number);
    return link.read_cn();
}

void model2_board::write_link_register(uint32_t address, uint8_t value)
{
    if ((address & 0xFFFEFFFF) == 0x1A04002)
        link.write_fg(value, instruction_pointer ? instruction_pointer() : 0, frame_number);
    else
        link.write_cn(value, comm_ram, frame_number);
}

bool model2_board::link_active() const { return link.linked; }

void model2_board::frame_tick()
{
    ++frame_number;
    // The I/O board works directly on the EEPROM bytes, with no write hook, so a change is found
    // by comparing them with the last saved copy.
    if (io_board && io_board_eeprom != io_eeprom_saved) nvram_changed = true;
    // Saves are at least 60 frames apart; a change made sooner keeps its flag and waits. The
    // unsigned difference stays right if the frame counter wraps.
    if (nvram_changed && frame_number - last_save_frame > 59) save_nvram_files();
    link.frame_tick(comm_ram, frame_number);
    // Bit 0 is the once-a-frame interrupt, requested only if enabled at this moment.
    if (interrupt_enable & 1) interrupt_request |= 1;
}
