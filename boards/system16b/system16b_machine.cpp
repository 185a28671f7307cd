/*
 * Steps the processors of one board through a frame in turn rather than in parallel. initialize
 * loads the ROMs, start builds the 68000, and run_frame does nothing until both have been done. A
 * frame runs the 68000 in slices, interleaved with the MCU when there is one, draws the picture,
 * signals the frame interrupt, and then lets the Z80 catch up with a whole frame of ticks. The
 * processors meet only in the board's fields, such as pending_irq, cpu_held and sound_irq_pending.
 */
#include "boards/system16b/system16b_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace system16b {

namespace {

// With an MCU the 68000 runs in short slices so that the two see each other's changes soon; alone
// it can take ten times as many cycles at once.
constexpr int mcu_slice = 2000;
constexpr int plain_slice = 20000;
constexpr int irq_cycles = 4000;
constexpr uint64_t z80_clock = 5000000;
constexpr uint64_t ym_clock = 4000000;
constexpr uint32_t conversion_ticks = 512;

// Builds an active-low input byte: 0xFF is nothing pressed. An axis counts from 0x5F down or 0x91
// up, so 0x60 to 0x90 is the dead zone. A centred stick with button 0 held clears bit 1 and gives
// 0xFD. Bit 3 is not used here and stays set.
uint8_t player_byte(uint8_t x, uint8_t y, const std::array<bool, 8>& buttons)
{
    uint8_t value = 0xFF;
    const auto clear = [&](bool on, int bit) {
        if (on)
            value = static_cast<uint8_t>(value & ~(1u << bit));
    };
    clear(x <= 0x5F, 7);
    clear(x >= 0x91, 6);
    clear(y <= 0x5F, 5);
    clear(y >= 0x91, 4);
    clear(buttons[1], 2);
    clear(buttons[0], 1);
    clear(buttons[2], 0);
    return value;
}

// The ROM loader fills the sound program with 0xFF when its file is missing, and this recognises
// that filling.
bool all_ff(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

machine::machine() : board(std::make_unique<system16b::board>()) {}

// Users go before what they use: the 68000 was built on the bus and the bus on the board, and the
// flush needs the board alive.
machine::~machine()
{
    board->flush_high_scores();
    sound_cpu.reset();
    cpu.reset();
    bus.reset();
    board.reset();
}

// Either hook setter or initialize may need the sound CPU first. One that exists is kept, so hooks
// already set are not lost.
system16b::sound_cpu& machine::ensure_sound_cpu()
{
    if (!sound_cpu)
        sound_cpu = std::make_unique<system16b::sound_cpu>();
    return *sound_cpu;
}

bool machine::initialize(const std::string& rom_path)
{
    const system16b_rom_set set = load_system16b_roms(rom_path);
    if (!set.error_text.empty() || !system16b_rom_set_usable(set)) {
        std::fprintf(stderr, "shinobi: failed to load %s: %s\n", rom_path.c_str(), set.error_text.c_str());
        // Every file the set lacks is named, those it could have run without too.
        for (const std::string& line : set.left_out)
            std::fprintf(stderr, "shinobi: %s\n", line.c_str());
        return false;
    }
    // The board runs a set without its sprites or sound; the start says which files it goes without.
    for (const std::string& line : set.left_out)
        std::fprintf(stderr, "shinobi: %s runs without a file: %s\n", system16b_set_name(set.set_id), line.c_str());
    system16b::board& b = *board;
    std::copy(set.program_rom.begin(), set.program_rom.end(), b.program_rom.begin());
    std::copy(set.tile_planes[0].begin(), set.tile_planes[0].end(), b.tile_plane0.begin());
    std::copy(set.tile_planes[1].begin(), set.tile_planes[1].end(), b.tile_plane1.begin());
    std::copy(set.tile_planes[2].begin(), set.tile_planes[2].end(), b.tile_plane2.begin());
    std::copy(set.sprite_rom.begin(), set.sprite_rom.end(), b.sprite_rom.begin());
    if (all_ff(set.sound_program)) {
        b.sound_present = false;
    } else {
        std::copy(set.sound_program.begin(), set.sound_program.end(), b.sound_program_rom.begin());
        std::copy(set.sound_data.begin(), set.sound_data.end(), b.sound_data_rom.begin());
        b.sound_present = true;
        system16b::sound_cpu& sound = ensure_sound_cpu();
        // init gives the pin state that the first tick in run_sound_cpu starts from.
        sound.pins = z80_core::init(sound.z80);
    }
    b.configure_for_set(set.set_id);
    if (!set.mcu_program.empty())
        b.install_mcu(set.mcu_program.data(), set.mcu_program.size());
    b.reset();
    loaded = true;
    return true;
}

void machine::start()
{
    if (!loaded)
        return;
    // A restart keeps the bus, which refers to the same board, but replaces the 68000 so that no
    // state of the old one is left.
    board->reset();
    if (!bus)
        bus = std::make_unique<bus_adapter>(*board);
    cpu.reset();
    cpu = std::make_unique<m68000_cpu>(*bus);
    cpu->reset();
}

void machine::apply_inputs(const cabinet_input_state& state)
{
    if (!loaded)
        return;
    board->player1_input = player_byte(state.p1_x, state.p1_y, state.p1_buttons);
    board->player2_input = player_byte(state.p2_x, state.p2_y, state.p2_buttons);
    uint8_t service = 0xFF;
    // The array order is the bit order, active low: start1 is bit 4, so start1 alone gives 0xEF.
    const bool lines[6] = {state.coin1, state.coin2, state.test, state.service, state.start1, state.start2};
    for (int bit = 0; bit < 6; ++bit)
        if (lines[bit])
            service = static_cast<uint8_t>(service & ~(1u << bit));
    board->service_input = service;
}

void machine::set_sound_port_writer(std::function<void(uint8_t, uint8_t)> fn)
{
    ensure_sound_cpu().port_writer = std::move(fn);
}

void machine::set_sound_clock(std::function<void(uint32_t)> fn)
{
    ensure_sound_cpu().clock_sink = std::move(fn);
}

int machine::run_slice(int cycles)
{
    system16b::board& b = *board;
    int run = cycles;
    // A stall uses up slices without running the CPU: 5000 stalled cycles swallow two slices of
    // 2000 whole and leave 1000 for the third.
    if (b.stall_cycles > 0) {
        const int skipped = std::min(b.stall_cycles, cycles);
        b.stall_cycles -= skipped;
        if (skipped == cycles)
            return cycles;
        run = cycles - skipped;
    }
    if (b.cpu_reset_pending) {
        b.cpu_reset_pending = false;
        cpu->reset();
    }
    if (b.pending_irq < 0)
        return cpu->execute(run);
    // The level stays on for a whole 4,000 cycles: the handler may take it several times.
    cpu->set_irq_level(b.pending_irq);
    // Cleared before the CPU runs, so a request made during the run is kept for the next slice.
    b.pending_irq = -1;
    const int first = cpu->execute(irq_cycles);
    cpu->set_irq_level(0);
    // With a 20000-cycle slice 16000 cycles follow the interrupt's 4000. A 2000-cycle slice is
    // already used up, so 1 more is asked for and the result exceeds the slice; the callers'
    // budgets may therefore end below zero.
    return first + cpu->execute(first < run ? run - first : 1);
}

void machine::frame_without_mcu()
{
    for (int remaining = frame_cycles; remaining > 0;) {
        const int slice = std::min(remaining, plain_slice);
        // A held 68000 still uses up frame time, otherwise this loop would not end.
        remaining -= board->cpu_held ? slice : run_slice(slice);
    }
    board->render_frame();
    cpu->set_irq_level(4);
    cpu->execute(irq_cycles);
    cpu->set_irq_level(0);
}

void machine::frame_with_mcu()
{
    system16b::board& b = *board;
    for (int remaining = frame_cycles;;) {
        int slice = mcu_slice;
        if (remaining <= mcu_slice) {
            if (b.cpu_held) {
                // The frame's last part is shorter: after 83 slices of 2000, 666 cycles are left,
                // which is 44 MCU cycles against the usual 133.
                b.run_mcu(remaining / 15);
                break;
            }
            slice = remaining;
        } else if (b.cpu_held) {
            b.run_mcu(mcu_slice / 15);
            remaining -= mcu_slice;
            continue;
        }
        remaining -= run_slice(slice);
        b.run_mcu(slice / 15);
        if (remaining <= 0)
            break;
    }
    b.render_frame();
    // The frame signal goes to the MCU here, not straight to the 68000. The MCU gets 500 cycles to
    // answer, then both run in four short turns, where run_slice delivers an interrupt that is
    // pending by then. None of this is charged to the frame budget.
    b.set_mcu_int0(1);
    b.run_mcu(500);
    b.set_mcu_int0(0);
    for (int i = 0; i < 4; ++i) {
        if (!b.cpu_held)
            run_slice(1000);
        b.run_mcu(70);
    }
}

void machine::run_sound_cpu()
{
    system16b::sound_cpu& sound = *sound_cpu;
    system16b::board& b = *board;
    if (const char* trace = std::getenv("SHINOBI_TRACE_Z80"); trace && *trace && ++traced_z80_frames_ % 30 == 0)
        std::fprintf(stderr, "z80 pc=%04x iff=%02x sp=%04x\n", sound.z80.pc,
                     (sound.z80.iff2 ? 2 : 0) | (sound.z80.iff1 ? 1 : 0), sound.z80.sp);
    uint64_t pins = sound.pins;
    uint32_t since = 0;
    const auto convert = [&](uint32_t ticks) {
        if (!sound.clock_sink)
            return;
        // The remainder carries the fraction from block to block: 512 ticks are 409.6 clocks, so
        // the first block sends 409 and the next 410.
        sound.clock_remainder += uint64_t{ticks} * ym_clock;
        const uint64_t clocks = sound.clock_remainder / z80_clock;
        sound.clock_remainder %= z80_clock;
        if (clocks > 0)
            sound.clock_sink(static_cast<uint32_t>(clocks));
    };
    for (int tick = 0; tick < z80_frame_ticks; ++tick) {
        // The interrupt pin is set anew from the board's flag on every tick, so it follows the
        // flag at once in both directions.
        pins = z80_core::tick(sound.z80, b.sound_irq_pending ? pins | z80_int : pins & ~z80_int);
        const uint16_t address = z80_get_address(pins);
        if (pins & z80_mreq) {
            if (pins & z80_rd)
                pins = z80_set_data(pins, b.sound_read(address));
            else if (pins & z80_wr)
                b.sound_write(address, z80_get_data(pins));
        } else if ((pins & z80_iorq) && !(pins & z80_m1)) {
            // IORQ together with M1 acknowledges an interrupt and is no port access, so the test
            // above leaves it out. The port is the low address byte: 0x1280 is port 0x80.
            const auto port = static_cast<uint8_t>(address);
            if (pins & z80_rd) {
                pins = z80_set_data(pins, b.sound_port_read(port));
            } else if (pins & z80_wr) {
                const uint8_t value = z80_get_data(pins);
                b.sound_port_write(port, value);
                if (sound.port_writer && (port == 0x00 || port == 0x01 || port == 0x80))
                    sound.port_writer(port, value);
            }
        }
        if (++since == conversion_ticks) {
            convert(since);
            since = 0;
        }
    }
    // 83333 is not a multiple of 512: the last 389 ticks are converted here.
    convert(since);
    sound.pins = pins & ~z80_int;
}

void machine::run_frame()
{
    if (!loaded || !cpu)
        return;
    if (board->mcu)
        frame_with_mcu();
    else
        frame_without_mcu();
    if (sound_cpu && board->sound_present)
        run_sound_cpu();
    board->service_high_scores();
}

}  // namespace system16b
