/*
 * Drives one module-level core through load, input, frame and readout. A load hands the ROM pieces
 * to the core, resets it and clears the rumble state; after that, set_inputs goes before
 * run_frame, which leaves an RGBA picture and perhaps a pending event for take_rumble_event. The
 * emulated state lives in the core, not in the object, so two machines would share it.
 */
#include "boards/namco/system1_machine.h"

#include <algorithm>

namespace core = namco_system1_machine;

namespace {

// Active low: a pressed control clears its bit.
uint8_t player_byte(uint8_t x, uint8_t y, const std::array<bool, 8>& buttons, bool start)
{
    // Positions 0x60 to 0x90 count as centred. Bits 0-3 are the directions, 4-6 the buttons and 7
    // start, so x = 0xFF with y centred and start held gives 0x7E.
    uint8_t value = 0xFF;
    const bool pressed[8] = {x > 0x90, x < 0x60, y > 0x90, y < 0x60, buttons[0], buttons[1], buttons[2], start};
    for (int bit = 0; bit < 8; ++bit)
        if (pressed[bit])
            value = static_cast<uint8_t>(value & ~(1u << bit));
    return value;
}

pacmania_rumble_sample read_sample()
{
    pacmania_rumble_sample s;
    s.a = core::debug_read(0x0621);
    s.b = core::debug_read(0x0074);
    s.c = core::debug_read(0x0059);
    // The lowest address is the most significant byte of D.
    for (uint16_t address = 0x0614; address <= 0x0617; ++address)
        s.d = s.d << 8 | core::debug_read(address);
    return s;
}

}  // namespace

uint16_t pacmania_rumble_tracker::update(const pacmania_rumble_sample& now)
{
    // The first sample only sets the baseline; compared with a zeroed one it could raise a false
    // event.
    if (!primed) {
        last = now;
        primed = 1;
        return system1_machine::no_event;
    }
    const pacmania_rumble_sample prev = last;
    const bool lost = prev.a >= 1 && prev.a <= 9 && now.a < prev.a;
    // The cast makes 0xFF to 0x00 count as a step.
    const bool b_stepped = now.b == static_cast<uint8_t>(prev.b + 1);
    uint8_t kind = 0, strength = 1;
    // C leaving zero, or rising by at least 32 in one frame, outranks a step of B or a change of
    // D.
    if (now.c >= prev.c && ((prev.c == 0 && now.c != 0) || now.c - prev.c > 31)) {
        streak = 0;
        kind = 2;
    } else if (prev.c == 0 && now.c == 0) {
        streak = 0;
        kind = b_stepped ? 1 : 0;
    } else if (now.d == prev.d || b_stepped) {
        if (now.c == 0)
            streak = 0;
        kind = b_stepped ? 1 : 0;
    } else {
        // Here D changed and C was nonzero. Successive changes return 0x0103, 0x0203, 0x0303, then
        // stay at 0x0403; quiet frames in between keep the streak while C stays nonzero.
        streak = now.c == 0 ? 1 : static_cast<uint8_t>(std::min(streak + 1, 4));
        kind = 3;
        strength = streak;
    }
    // A drop of A from 1-9 replaces the kind found above but leaves the streak as that branch set
    // it.
    if (lost) {
        kind = 4;
        strength = 1;
    }
    last = now;
    return static_cast<uint16_t>(strength << 8 | kind);
}

bool system1_machine::load_pacmania(const namco_rom_set& set)
{
    if (!set.pacmania_complete)
        return false;
    // The core receives positions, not names, so this order must match what its loader expects.
    const std::array<core::piece, 13> pieces{
        set.pacmania_program6, set.pacmania_program7, set.pacmania_sound0, set.pacmania_sound1,
        set.pacmania_mcu,      set.pacmania_voice0,   set.pacmania_chr[0], set.pacmania_chr[1],
        set.pacmania_chr[2],   set.pacmania_chr[3],   set.pacmania_chr_mask, set.pacmania_obj0,
        set.pacmania_obj1};
    if (!core::load_pacmania(pieces))
        return false;
    loaded = 1;
    rumble_enabled = 1;
    core::reset();
    tracker.reset();
    pending_event = no_event;
    return true;
}

bool system1_machine::load_galaga88(const namco_rom_set& set)
{
    if (!set.galaga88_complete)
        return false;
    std::array<core::piece, 25> pieces;
    std::size_t n = 0;
    for (const namco_bytes& p : set.galaga88_program)
        pieces[n++] = p;
    for (const namco_bytes& p : set.galaga88_sound)
        pieces[n++] = p;
    pieces[n++] = set.galaga88_mcu;
    for (const namco_bytes& p : set.galaga88_voice)
        pieces[n++] = p;
    for (const namco_bytes& p : set.galaga88_chr)
        pieces[n++] = p;
    pieces[n++] = set.galaga88_chr_mask;
    for (const namco_bytes& p : set.galaga88_obj)
        pieces[n++] = p;
    if (!core::load_galaga88(pieces))
        return false;
    loaded = 1;
    // The tracker's addresses belong to Pac-Mania's RAM, so it stays off here.
    rumble_enabled = 0;
    core::reset();
    tracker.reset();
    pending_event = no_event;
    return true;
}

void system1_machine::set_inputs(const cabinet_input_state& in, uint8_t dip_switches)
{
    core::set_player1_input(player_byte(in.p1_x, in.p1_y, in.p1_buttons, in.start1));
    core::set_player2_input(player_byte(in.p2_x, in.p2_y, in.p2_buttons, in.start2));
    uint8_t port = 0xFF;
    // These take bits 3-6 in order: coin 1 alone clears bit 4 and gives 0xEF.
    const bool pressed[4] = {in.coin2, in.coin1, in.service, in.test};
    for (int i = 0; i < 4; ++i)
        if (pressed[i])
            port = static_cast<uint8_t>(port & ~(1u << (3 + i)));
    core::set_mcu_port1(port);
    core::set_dip_switches(dip_switches);
}

void system1_machine::run_frame()
{
    if (!loaded)
        return;
    core::run_frame();
    if (rumble_enabled) {
        const uint16_t event = tracker.update(read_sample());
        // A quiet frame has a zero low byte and leaves an uncollected event in place; a newer
        // event replaces it.
        if (event & 0xFF)
            pending_event = event;
    }
    core::render_rgb(raw_frame.data());
    for (std::size_t i = 0; i < raw_frame.size(); ++i) {
        const uint32_t rgb = raw_frame[i];
        picture[i * 4 + 0] = static_cast<uint8_t>(rgb >> 16);
        picture[i * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
        picture[i * 4 + 2] = static_cast<uint8_t>(rgb);
        picture[i * 4 + 3] = 0xFF;
    }
}

uint16_t system1_machine::main_pc() const
{
    return core::cpu_pc(0);
}

uint32_t system1_machine::fault() const
{
    const uint32_t code = core::fault_code();
    return code ? code : core::mcu_halt_code();
}

uint16_t system1_machine::take_rumble_event()
{
    const uint16_t event = pending_event;
    pending_event = no_event;
    return event;
}

void system1_machine_deleter::operator()(system1_machine* machine) const
{
    delete machine;
}

system1_machine_ptr make_system1_machine()
{
    return system1_machine_ptr(new system1_machine{});
}
