/*
 * Runs the board's two 68000s and its Z80 in turn, slice by slice, and decodes their memory
 * accesses. A frame is the slices, then an interrupt for each 68000, then the picture. The 68000s
 * meet in one shared RAM window; CPU A owns the video memories, while CPU B reads the controls and
 * talks to the Z80 through a mailbox of four nibbles each way with one status byte. Memories and
 * latches live in board_state, and no CPU runs until load has succeeded.
 */
#include "boards/taitoz/taitoz_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace taitoz {

namespace {

struct trace_switches {
    bool rst, syt, ymrd;
};

const trace_switches& traces()
{
    // Read once per process, and only the presence of the variable counts: even a value of 0 turns
    // its trace on.
    static const trace_switches switches{std::getenv("TAITOZ_TRACE_RST") != nullptr,
                                         std::getenv("TAITOZ_TRACE_SYT") != nullptr,
                                         std::getenv("TAITOZ_TRACE_YMRD") != nullptr};
    return switches;
}

// Per process, as the traces count them.
unsigned slave_port_traces = 0;
unsigned status_poll_traces = 0;
uint8_t last_polled_status = 0xFF;

// Reads past the end of a region, or from an empty one, give 0xFF.
uint8_t rom_byte(const std::vector<uint8_t>& rom, uint32_t at)
{
    return at < rom.size() ? rom[at] : 0xFF;
}

// Neighbouring levels differ in one bit, as levels 3 and 4 do with codes 2 and 6.
constexpr uint8_t gray_code[8] = {0, 1, 3, 2, 6, 7, 5, 4};

uint8_t pedal_code(uint16_t value, bool button)
{
    // The button counts only while the analog pedal is at rest, and gives code 4, the same as a
    // fully pressed pedal.
    if (value == 0)
        return button ? 4 : 0;
    // The pedal's whole travel spans all eight levels.
    const unsigned level = std::min<unsigned>(static_cast<unsigned>(value) * 8 / 1552, 7);
    return gray_code[level];
}

}  // namespace

board_state::board_state()
{
    reset();
}

// ROM regions, input ports and the YM callbacks are left alone, so a reset needs neither a reload
// nor a new connection.
void board_state::reset()
{
    work_ram_a.fill(0);
    work_ram_b.fill(0);
    shared_ram.fill(0);
    tile_ram.fill(0);
    tile_registers.fill(0);
    road_ram.fill(0);
    sprite_ram.fill(0);
    palette.fill(0);
    sound_ram.fill(0);
    std::fill(frame_buffer.begin(), frame_buffer.end(), 0);
    palette_address = 0;
    road_colour_bank = 3;
    nmi_enable = nmi_pending = 0;
    // The Z80 starts out held and executes nothing until a 68000 releases it.
    sound_hold = true;
    sound_release = false;
    port_index = 0;
    port_latches.fill(0);
    main_mode = sound_mode = status = 0;
    to_sound.fill(0);
    to_main.fill(0);
    commands_sent = 0;
    sound_bank = 0;
}

control_bytes controls_from(const cabinet_input_state& state)
{
    control_bytes out{};
    // Coins are active high, service and start active low, and the pedal code fills bits 5 to 7.
    // With the accelerator button alone the byte is 0x03 | 0x10 | 0x80 = 0x93.
    out.port_2 = static_cast<uint8_t>(0x03 | (state.coin2 ? 0x04 : 0) | (state.coin1 ? 0x08 : 0) |
                                      (state.service ? 0 : 0x10) |
                                      pedal_code(state.accelerator, state.p1_buttons[0]) << 5);
    out.port_3 = static_cast<uint8_t>(0x07 | (state.start1 ? 0 : 0x08) | (state.shift_up ? 0 : 0x10) |
                                      pedal_code(state.brake, state.p1_buttons[1]) << 5);
    // A wheel at exactly 2048 counts as centred and lets p1_x steer instead. Otherwise 12 bits
    // shrink to 8 around 128: 1024 gives -64 + 128 = 64.
    int v = state.steering == 2048 ? int(state.p1_x) : ((int(state.steering) - 2048) >> 4) + 128;
    v = std::clamp(v, 32, 224);
    // Signed offset from the centre, kept as two's complement for two byte reads: 64 becomes
    // 0x0040, and the limit 224 becomes -96, or 0xFFA0.
    out.steering = static_cast<uint16_t>(128 - v);
    return out;
}

// Members are initialized in the order they are declared, whatever this list says, so the buses
// must be declared ahead of the CPUs built on them.
taitoz_machine::taitoz_machine()
    : sound_(std::make_unique<sound_cpu_state>()),
      board_(std::make_unique<board_state>()),
      bus_a_(std::make_unique<bus_a>(*this)),
      bus_b_(std::make_unique<bus_b>(*this)),
      cpu_a_(std::make_unique<m68000_cpu>(*bus_a_)),
      cpu_b_(std::make_unique<m68000_cpu>(*bus_b_))
{
}

taitoz_machine::~taitoz_machine() = default;

void taitoz_machine::set_sound_callbacks(ym_write_callback write, ym_read_callback read, timer_callback advance,
                                         irq_callback irq)
{
    board_->ym_write = std::move(write);
    board_->ym_read = std::move(read);
    advance_timers_ = std::move(advance);
    irq_line_ = std::move(irq);
}

bool taitoz_machine::load(const std::string& rom_path)
{
    taitoz_rom_set set = find_rom_set(rom_path);
    // A failed lookup returns before the board is touched, so whatever was loaded earlier stays in
    // place.
    if (!set.error.empty() || !set.is_complete()) {
        std::fprintf(stderr, "taitoz: failed to load %s: %s\n", rom_path.c_str(), set.error.c_str());
        return false;
    }
    board_state& b = *board_;
    b.program_a = std::move(set.program_a);
    b.program_b = std::move(set.program_b);
    b.sound_program = std::move(set.sound_program);
    b.gfx_1 = std::move(set.gfx_1);
    b.gfx_2 = std::move(set.gfx_2);
    b.gfx_3 = std::move(set.gfx_3);
    b.gfx_4 = std::move(set.gfx_4);
    b.road_pixels.clear();
    loaded_ = true;
    b.reset();
    // A 68000 fetches its stack pointer and start address from the bottom of memory on reset, so
    // the programs must be in place first.
    cpu_a_->reset();
    cpu_b_->reset();
    return true;
}

void taitoz_machine::reset()
{
    if (!loaded_)
        return;
    board_->reset();
    cpu_a_->reset();
    cpu_b_->reset();
}

void taitoz_machine::set_inputs(const cabinet_input_state& state)
{
    const control_bytes c = controls_from(state);
    board_->port_2 = c.port_2;
    board_->port_3 = c.port_3;
    board_->steering = c.steering;
}

void taitoz_machine::run_frame()
{
    if (!loaded_)
        return;
    // Short turns let the CPUs see each other's writes to shared RAM and the mailbox within the
    // frame; a processor sees what a later one wrote only in its next slice.
    for (int slice = 0; slice < frame_slices; ++slice) {
        cpu_a_->execute(slice_cycles);
        cpu_b_->execute(slice_cycles);
        run_sound_cpu(slice_ticks);
    }
    // Both 68000s get cycles after their level 6 interrupt is raised, and only then is the picture
    // drawn, so it includes what they write in that time. The Z80 does not run in this stretch.
    cpu_a_->hold_irq(6);
    cpu_a_->execute(interrupt_cycles);
    cpu_b_->hold_irq(6);
    cpu_b_->execute(interrupt_cycles);
    board_->render_frame();
}

void taitoz_machine::write_output_latch(uint8_t value)
{
    board_state& b = *board_;
    // Bit 0 low holds the Z80 and bits 6 and 7 pick the road colour bank: 0x41 lets it run with
    // bank 1.
    const bool hold = (value & 1) == 0;
    if (traces().rst)
        std::fprintf(stderr, "RST out_w f=%d val=%02x hold=%d (was %d)\n", int(b.frame), value, int(hold),
                     int(b.sound_hold));
    // Only the change from held to running asks for a Z80 reset; writing a set bit again leaves a
    // running program undisturbed.
    if (b.sound_hold && !hold)
        b.sound_release = true;
    b.sound_hold = hold;
    b.road_colour_bank = (value >> 6) & 3;
}

uint8_t taitoz_machine::read(int cpu, uint32_t address)
{
    board_state& b = *board_;
    // The address is cut to the 24 bits of the 68000 bus. Here cpu 0 is CPU A and any other value
    // is CPU B.
    address &= 0xFFFFFF;
    if (address < 0x40000)
        return rom_byte(cpu == 0 ? b.program_a : b.program_b, address);
    if (address >= 0x080000 && address < 0x084000)
        return (cpu == 0 ? b.work_ram_a : b.work_ram_b)[address - 0x080000];
    if (address >= 0x084000 && address < 0x088000)
        return b.shared_ram[address - 0x084000];
    if (cpu == 0) {
        if (address == 0x100002 || address == 0x100003) {
            // The pointer keeps 16 bits but only the low 12 choose an entry, and an access does
            // not advance it.
            const uint16_t word = b.palette[b.palette_address & 0xFFF];
            return static_cast<uint8_t>(address & 1 ? word : word >> 8);
        }
        if (address >= 0x200000 && address < 0x210000)
            return b.tile_ram[address - 0x200000];
        if (address >= 0x220000 && address < 0x220010)
            return b.tile_registers[address - 0x220000];
        if (address >= 0x300000 && address < 0x302000)
            return b.road_ram[address - 0x300000];
        if (address >= 0x400000 && address < 0x400700)
            return b.sprite_ram[address - 0x400000];
        return 0;
    }
    if (address == 0x100001)
        return read_input_port();
    if (address >= 0x200000 && address <= 0x200002) {
        if (traces().rst)
            std::fprintf(stderr, "68K unmapped RD f=%d a=%06x mode=%d\n", int(b.frame), address, int(b.main_mode));
        return 0;
    }
    // This read has side effects: it steps the mailbox mode and can clear a status flag, so it
    // must happen once per access.
    if (address == 0x200003)
        return read_sound_comm();
    return 0;
}

void taitoz_machine::write(int cpu, uint32_t address, uint8_t value)
{
    board_state& b = *board_;
    address &= 0xFFFFFF;
    if (address >= 0x080000 && address < 0x084000) {
        (cpu == 0 ? b.work_ram_a : b.work_ram_b)[address - 0x080000] = value;
        return;
    }
    if (address >= 0x084000 && address < 0x088000) {
        b.shared_ram[address - 0x084000] = value;
        return;
    }
    if (cpu == 0) {
        if (address == 0x090001) {
            write_output_latch(value);
        } else if (address == 0x100000 || address == 0x100001) {
            // The even address is the high byte. Writing 0x12 and then 0x34 makes the pointer
            // 0x1234, which selects entry 0x234.
            const int shift = address & 1 ? 0 : 8;
            b.palette_address = (b.palette_address & ~(0xFFu << shift)) | uint32_t(value) << shift;
        } else if (address == 0x100002 || address == 0x100003) {
            uint16_t& word = b.palette[b.palette_address & 0xFFF];
            const int shift = address & 1 ? 0 : 8;
            word = static_cast<uint16_t>((word & ~(0xFF << shift)) | value << shift);
        } else if (address >= 0x200000 && address < 0x210000) {
            b.tile_ram[address - 0x200000] = value;
        } else if (address >= 0x220000 && address < 0x220010) {
            b.tile_registers[address - 0x220000] = value;
        } else if (address >= 0x300000 && address < 0x302000) {
            b.road_ram[address - 0x300000] = value;
        } else if (address >= 0x400000 && address < 0x400700) {
            b.sprite_ram[address - 0x400000] = value;
        }
        return;
    }
    // The index is masked for the latch array here, yet reads compare the whole byte: index 12
    // writes latch 4 but reads back 0xFF.
    if (address == 0x100001)
        b.port_latches[b.port_index & 7] = value;
    else if (address == 0x100003)
        b.port_index = value;
    else if (address == 0x200001)
        b.main_mode = value & 0x0F;
    else if (address == 0x200003)
        write_sound_comm(value);
}

uint8_t taitoz_machine::read_input_port()
{
    const board_state& b = *board_;
    switch (b.port_index) {
    case 0: return b.port_0;
    case 1: return b.port_1;
    case 2: return b.port_2;
    case 3: return b.port_3;
    case 4: return b.port_latches[4];
    case 7: return b.port_7;
    case 8: return static_cast<uint8_t>(b.steering);
    case 9: return static_cast<uint8_t>(b.steering >> 8);
    default: return 0xFF;
    }
}

// CPU B's side of the mailbox. Modes 0 to 3 advance by themselves, so after selecting mode 0 it
// sends a command as two plain writes: 2 and then 0xA fill the first pair, set status bit 0 and
// leave mode 2. The flag rises with the second nibble, so the Z80 never sees it on half a pair.
// Modes above 4 ignore the write.
void taitoz_machine::write_sound_comm(uint8_t value)
{
    board_state& b = *board_;
    const uint8_t n = value & 0x0F;
    switch (b.main_mode) {
    case 0:
        b.to_sound[0] = n;
        b.main_mode = 1;
        break;
    case 1:
        b.status |= 0x01;
        ++b.commands_sent;
        b.main_mode = 2;
        b.to_sound[1] = n;
        if (traces().syt)
            std::fprintf(stderr, "CMD f=%d %x%x\n", int(b.frame), b.to_sound[0], n);
        // With NMIs disabled nothing is pending, but the status bit stays set, and enabling them
        // later raises the NMI.
        b.nmi_pending = b.nmi_enable;
        break;
    case 2:
        b.to_sound[2] = n;
        b.main_mode = 3;
        break;
    case 3:
        b.status |= 0x02;
        b.main_mode = 4;
        b.to_sound[3] = n;
        b.nmi_pending = b.nmi_enable;
        break;
    case 4: {
        // Nonzero holds the Z80 and zero releases it, the opposite sense to the output latch bit.
        // The mode stays at 4, so both writes can follow each other.
        const bool hold = n != 0;
        if (traces().rst)
            std::fprintf(stderr, "RST syt f=%d d=%x hold=%d (was %d)\n", int(b.frame), n, int(hold),
                         int(b.sound_hold));
        if (b.sound_hold && n == 0)
            b.sound_release = true;
        b.sound_hold = hold;
        break;
    }
    default:
        break;
    }
}

// Takes replies in the same stepping order. Reading the second nibble of a pair clears its flag,
// bit 2 or bit 3, while mode 4 returns the status without moving on, so it can be polled.
uint8_t taitoz_machine::read_sound_comm()
{
    board_state& b = *board_;
    switch (b.main_mode) {
    case 0:
        b.main_mode = 1;
        return b.to_main[0];
    case 1:
        b.status &= ~0x04;
        b.main_mode = 2;
        if (traces().rst)
            std::fprintf(stderr, "68KRD f=%d %x%x\n", int(b.frame), b.to_main[0], b.to_main[1]);
        return b.to_main[1];
    case 2:
        b.main_mode = 3;
        return b.to_main[2];
    case 3:
        b.status &= ~0x08;
        b.main_mode = 4;
        return b.to_main[3];
    case 4:
        return b.status;
    default:
        return 0;
    }
}

void taitoz_machine::write_sound_port_mode(uint8_t value)
{
    // The Z80 has a mode of its own, so its place in the sequence is independent of CPU B's.
    board_->sound_mode = value & 0x0F;
    if (traces().syt && slave_port_traces < 39) {
        ++slave_port_traces;
        std::fprintf(stderr, "syt slave port <- %x\n", value & 0x0F);
    }
}

// The reply half of the mailbox: completing a pair sets bit 2 or bit 3 for CPU B to find. Modes 5
// and 6 ignore the value; the write itself disables or enables NMIs.
void taitoz_machine::write_sound_port_data(uint8_t value)
{
    board_state& b = *board_;
    const uint8_t n = value & 0x0F;
    switch (b.sound_mode) {
    case 0:
        b.to_main[0] = n;
        b.sound_mode = 1;
        break;
    case 1:
        b.status |= 0x04;
        b.sound_mode = 2;
        b.to_main[1] = n;
        if (traces().rst)
            std::fprintf(stderr, "Z80POST f=%d %x%x\n", int(b.frame), b.to_main[0], n);
        break;
    case 2:
        b.to_main[2] = n;
        b.sound_mode = 3;
        break;
    case 3:
        b.status |= 0x08;
        b.sound_mode = 4;
        b.to_main[3] = n;
        break;
    case 5:
        b.nmi_enable = 0;
        b.nmi_pending = 0;
        break;
    case 6:
        b.nmi_enable = 1;
        // A command posted while NMIs were off still has its flag set, so enabling them delivers
        // it now.
        b.nmi_pending = (b.status & 0x03) ? 1 : 0;
        break;
    default:
        break;
    }
}

uint8_t taitoz_machine::read_sound_port_data()
{
    board_state& b = *board_;
    switch (b.sound_mode) {
    case 0:
        b.sound_mode = 1;
        return b.to_sound[0];
    case 1:
        b.status &= ~0x01;
        ++b.commands_taken;
        b.sound_mode = 2;
        if (traces().syt)
            std::fprintf(stderr, "Z80RD f=%d %x%x\n", int(b.frame), b.to_sound[0], b.to_sound[1]);
        // If the other pair is waiting too, its NMI is raised again: status 0x03 drops to 0x02
        // here and leaves one pending, provided NMIs are enabled.
        b.nmi_pending = (b.status & 0x02) ? b.nmi_enable : 0;
        return b.to_sound[1];
    case 2:
        b.sound_mode = 3;
        return b.to_sound[2];
    case 3:
        b.status &= ~0x02;
        b.sound_mode = 4;
        b.nmi_pending = (b.status & 0x01) ? b.nmi_enable : 0;
        return b.to_sound[3];
    case 4:
        // Logged on a change of status only, since a polling loop would use up the limit at once.
        if (traces().syt && b.status != last_polled_status && status_poll_traces < 29) {
            ++status_poll_traces;
            last_polled_status = b.status;
            std::fprintf(stderr, "z80 polls status -> %02x (commands=%u)\n", b.status, b.commands_sent);
        }
        return b.status;
    default:
        return 0;
    }
}

uint8_t taitoz_machine::sound_read(uint16_t address)
{
    board_state& b = *board_;
    if (address < 0x4000)
        return rom_byte(b.sound_program, address);
    // The banked window: with bank 2, address 0x5000 reads ROM offset 0x8000 + 0x1000 = 0x9000.
    // Bank 0 shows the fixed first 16 KB again.
    if (address < 0x8000)
        return rom_byte(b.sound_program, b.sound_bank * 0x4000 + (address - 0x4000));
    if (address < 0xC000)
        return 0xFF;
    if (address < 0xE000)
        return b.sound_ram[address - 0xC000];
    if (address <= 0xE003) {
        // With no sound system attached, chip reads give 0 and chip writes are dropped.
        const uint8_t value = b.ym_read ? b.ym_read(address & 3) : 0;
        if (traces().ymrd && b.commands_taken > 4 && b.ym_read_traces < 400) {
            ++b.ym_read_traces;
            std::fprintf(stderr, "YMRD %04x=%02x\n", address, value);
        }
        return value;
    }
    if (address == 0xE201)
        return read_sound_port_data();
    return 0xFF;
}

void taitoz_machine::sound_write(uint16_t address, uint8_t value)
{
    board_state& b = *board_;
    if (address >= 0xC000 && address < 0xE000) {
        b.sound_ram[address - 0xC000] = value;
    } else if (address >= 0xE000 && address <= 0xE003) {
        if (b.ym_write)
            b.ym_write(address & 3, value);
    } else if (address == 0xE200) {
        write_sound_port_mode(value);
    } else if (address == 0xE201) {
        write_sound_port_data(value);
    } else if (address == 0xF200) {
        b.sound_bank = value & 7;
    }
}

void taitoz_machine::run_sound_cpu(int ticks)
{
    board_state& b = *board_;
    sound_cpu_state& s = *sound_;
    if (b.sound_hold) {
        // While held, the program counter is put back to 0 each slice, and the chip timers do not
        // advance either.
        s.pins = z80_core::set_pc(s.z80, 0);
        return;
    }
    // The request is used up here, so one release gives one reset, made before the first tick.
    if (b.sound_release) {
        b.sound_release = false;
        s.pins = z80_core::reset(s.z80);
    }
    uint64_t pins = s.pins;
    int since_timers = 0;
    for (int t = 0; t < ticks; ++t) {
        // The line is sampled on each tick, since a chip access or a timer expiry inside this loop
        // can change it. Without a callback it stays inactive.
        pins = irq_line_ && irq_line_() ? pins | z80_int : pins & ~z80_int;
        // The Z80 takes an NMI on an edge, so the pin is raised for one tick and dropped again;
        // clearing the request keeps one posting from interrupting twice.
        pins &= ~z80_nmi;
        if (b.nmi_pending) {
            b.nmi_pending = 0;
            pins |= z80_nmi;
        }
        pins = z80_core::tick(s.z80, pins);
        // The core reports each bus access on its pins. Read data must be placed there before the
        // next tick, which picks it up.
        if (pins & z80_mreq) {
            if (pins & z80_rd)
                pins = z80_set_data(pins, sound_read(z80_get_address(pins)));
            else if (pins & z80_wr)
                sound_write(z80_get_address(pins), z80_get_data(pins));
        } else if (pins & z80_iorq) {
            // An interrupt acknowledge (M1 with IORQ) and any port read get 0xFF, which is RST 38h
            // in interrupt mode 0. Port writes have no effect.
            if ((pins & z80_m1) || (pins & z80_rd))
                pins = z80_set_data(pins, 0xFF);
        }
        // Batches of 64 ticks spare the callback, which takes the chip mutex, from running on each
        // tick. A timer can therefore expire up to a batch late.
        if (++since_timers == 64) {
            advance_sound_timers(since_timers);
            since_timers = 0;
        }
    }
    // Hands over the ticks of an unfinished batch, so none are lost at the end of a slice.
    if (since_timers > 0)
        advance_sound_timers(since_timers);
    s.pins = pins;
}

void taitoz_machine::advance_sound_timers(int ticks)
{
    sound_cpu_state& s = *sound_;
    // Converts Z80 ticks at 4 MHz to chip clocks at 8 MHz: 64 ticks make 128 clocks. The remainder
    // is carried to the next call, so a ratio that does not divide evenly would not drift.
    const uint64_t acc = static_cast<uint64_t>(ticks) * 8000000u + s.clock_remainder;
    const uint64_t clocks = acc / 4000000u;
    s.clock_remainder = acc % 4000000u;
    if (advance_timers_ && clocks != 0)
        advance_timers_(static_cast<unsigned>(clocks));
}

}  // namespace taitoz
