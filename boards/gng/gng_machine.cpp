/*
 * Runs the main CPU over one flat 64 KiB memory and turns the result into a picture. Loading
 * copies the ROM image and decodes the graphics; reset then lays the program ROM into memory and
 * ties the core to the state and to the write hook, through which register writes come back. Each
 * frame copies the inputs in, raises the interrupt, steps the CPU through its cycle budget,
 * services the high scores and renders.
 */
#include "boards/gng/gng_machine.h"

#include <algorithm>
#include <cstring>

namespace gng {

namespace {

void write_register(m6809_core* core, uint16_t address, uint8_t value)
{
    machine_state& s = *static_cast<machine_state*>(core->context);
    switch (address) {
    case 0x3A00:
        if (s.sound_latch_write)
            s.sound_latch_write(value);
        break;
    case 0x3B08: s.scroll_x = static_cast<uint16_t>((s.scroll_x & 0xFF00) | value); break;
    case 0x3B09: s.scroll_x = static_cast<uint16_t>((s.scroll_x & 0x00FF) | value << 8); break;
    case 0x3B0A: s.scroll_y = static_cast<uint16_t>((s.scroll_y & 0xFF00) | value); break;
    case 0x3B0B: s.scroll_y = static_cast<uint16_t>((s.scroll_y & 0x00FF) | value << 8); break;
    // Rendering reads only this copy, so changes to the list at 0x1E00 stay unseen until the
    // program writes here again.
    case 0x3C00: std::memcpy(s.sprite_buffer.data(), s.memory.data() + 0x1E00, s.sprite_buffer.size()); break;
    case 0x3D00: s.flip_screen = (value & 1) == 0 ? 1 : 0; break;
    case 0x3D01:
        if (s.sound_reset_write)
            s.sound_reset_write((value & 1) == 0);
        break;
    case 0x3E00: {
        // Only the exact value 4 picks the page at 0x04000; otherwise the low two bits count, so 2
        // gives 0x10000 + 2 * 0x2000 = 0x14000. The page is copied in whole, so the CPU reads it
        // as plain memory.
        const std::size_t source = value == 4 ? image_main_04 : image_main_banks + (value & 3) * 0x2000u;
        std::memcpy(s.memory.data() + 0x4000, s.rom_image.data() + source, 0x2000);
        break;
    }
    default: break;
    }
}

}  // namespace

uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

machine::machine(std::unique_ptr<machine_state> state) : state_(std::move(state))
{
    state_->frame.assign(screen_width * screen_height, rgba(0, 0, 0));
}

machine::~machine()
{
    machine_state& s = *state_;
    if (s.loaded)
        s.high_scores.flush([&s](uint32_t address) { return s.memory[address & 0xFFFF]; });
}

std::unique_ptr<machine> make_machine()
{
    return std::make_unique<machine>(std::make_unique<machine_state>());
}

bool machine::load(const gng_rom_set& set)
{
    if (set.complete == 0 || set.image.size() != rom_image_size)
        return false;
    machine_state& s = *state_;
    std::copy(set.image.begin(), set.image.end(), s.rom_image.begin());
    s.rom_image[rom_image_size] = set.complete;
    decode_graphics();
    // Must be set before the reset below, which returns at once on an unloaded machine.
    s.loaded = 1;
    reset();
    return true;
}

void machine::reset()
{
    machine_state& s = *state_;
    if (!s.loaded)
        return;
    s.memory.fill(0);
    s.sprite_buffer.fill(0);
    // Fills palette RAM with the repeating bytes 0x00, 0x55, 0xAA, 0xFF.
    for (uint32_t address = 0x3800; address < 0x3A00; ++address)
        s.memory[address] = static_cast<uint8_t>((address & 3) * 0x55);
    std::memcpy(s.memory.data() + 0x6000, s.rom_image.data() + 0x6000, 0x2000);
    std::memcpy(s.memory.data() + 0x8000, s.rom_image.data() + 0x8000, 0x8000);
    std::memcpy(s.memory.data() + 0x4000, s.rom_image.data() + image_main_04, 0x2000);
    // Assigning a fresh core wipes its pointers and hook, so they are set again afterwards.
    s.cpu = m6809_core{};
    s.cpu.memory = s.memory.data();
    s.cpu.context = &s;
    s.cpu.write_limit = 0x4000;
    s.cpu.write_hook = &write_register;
    m6809_core::reset(s.cpu);
    s.high_scores.reset();
}

void machine::set_inputs(uint8_t system, uint8_t player_1, uint8_t player_2, uint8_t dip_1, uint8_t dip_2)
{
    state_->inputs = {system, player_1, player_2, dip_1, dip_2};
}

void machine::set_sound_callbacks(std::function<void(uint8_t)> latch, std::function<void(bool)> reset)
{
    state_->sound_latch_write = std::move(latch);
    state_->sound_reset_write = std::move(reset);
}

void machine::run_frame()
{
    machine_state& s = *state_;
    if (!s.loaded || s.cpu.fault != 0)
        return;
    std::copy(s.inputs.begin(), s.inputs.end(), s.memory.begin() + 0x3000);
    m6809_core& cpu = s.cpu;
    cpu.irq_pending = true;
    // The budget is tested between steps, so the last one may overrun it; the excess is not
    // carried into the next frame.
    const uint32_t start = cpu.cycles;
    while (cpu.cycles - start < frame_cycles && cpu.fault == 0) {
        m6809_core::service_irq(cpu);
        m6809_core::step(cpu);
    }
    s.high_scores.service([&s](uint32_t address) { return s.memory[address & 0xFFFF]; },
                          [&s](uint32_t address, uint8_t value) { s.memory[address & 0xFFFF] = value; });
    render_frame();
}

}  // namespace gng
