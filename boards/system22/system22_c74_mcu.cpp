#include "boards/system22/system22_c74_mcu.h"

#include "boards/system22/system22_audio.h"

#include <algorithm>

namespace {

constexpr uint32_t c352_base = 0x2000;
constexpr uint32_t shared_base = 0x4000;
constexpr uint32_t shared_end = 0xC000;
constexpr uint32_t data_base = 0x200000;

bool in_c352(uint32_t address) { return address - c352_base < system22_c74_mcu::c352_window_size; }
bool in_shared(uint32_t address) { return address >= shared_base && address < shared_end; }
bool in_data(uint32_t address) { return address - data_base < system22_c74_mcu::data_rom_size; }

}  // namespace

system22_c74_mcu::system22_c74_mcu(system22_bus& bus, audio_system& audio) : bus_(bus), audio_(audio)
{
    core_.clear();
    core_.set_memory_hooks([this](uint32_t a) { return read8(a & 0xFFFFFF); },
                           [this](uint32_t a, uint8_t v) { write8(a & 0xFFFFFF, v); },
                           [this](uint32_t a) { return read16(a & 0xFFFFFF); },
                           [this](uint32_t a, uint16_t v) { write16(a & 0xFFFFFF, v); });
    core_.set_port_hooks(
        4, [this] { return port4_read(); },
        [this](uint8_t v) {
            if (super_firmware_)
                port4_latch_ = v;
        });
    core_.set_port_hooks(
        5, [this] { return port5_read(); },
        [this](uint8_t v) {
            if (super_firmware_)
                port5_latch_ = v;
        });
    core_.set_port_hooks(6, [] { return uint8_t(0); }, {});
    for (int channel = 0; channel < 8; ++channel)
        core_.set_analog_input_hook(channel, [this, channel] { return analog_channel(channel); });
}

void system22_c74_mcu::reset_state()
{
    shadow_.fill(0);
    c352_reads_ = c352_writes_ = 0;
    port4_latch_ = port5_latch_ = 0;
    running_ = false;
    input = neutral_cabinet_input_state;
}

bool system22_c74_mcu::load_firmware(const uint8_t* internal_rom, std::size_t internal_size, const uint8_t* data_rom,
                                     std::size_t data_size)
{
    if (!internal_rom || !core_.load_internal_rom(internal_rom, internal_size))
        return false;
    if (!data_rom || data_size != data_rom_size)
        return false;
    super_firmware_ = false;
    data_rom_.assign(data_rom, data_rom + data_size);
    reset_state();
    firmware_loaded_ = true;
    return true;
}

bool system22_c74_mcu::load_super_firmware(const uint8_t* data_rom, std::size_t data_size)
{
    if (!data_rom || data_size != data_rom_size)
        return false;
    if (!core_.load_internal_rom(data_rom + 0xC000, m37710_core::rom_size))
        return false;
    super_firmware_ = true;
    data_rom_.assign(data_rom, data_rom + data_size);
    reset_state();
    firmware_loaded_ = true;
    return true;
}

void system22_c74_mcu::set_control(uint8_t value)
{
    if (value == 0) {
        running_ = false;
        return;
    }
    if (!running_ && firmware_loaded_)
        core_.reset();
    running_ = firmware_loaded_;
}

int system22_c74_mcu::execute(int budget)
{
    return running_ ? core_.execute(budget) : 0;
}

void system22_c74_mcu::mid_frame_irq()
{
    if (running_ && super_firmware_)
        core_.set_input_line(17, 1);
}

void system22_c74_mcu::end_of_frame_irq()
{
    if (running_ && super_firmware_)
        core_.set_input_line(19, 1);
}

uint32_t system22_c74_mcu::program_counter() const
{
    return (core_.get_register(8) & 0xFF) << 16 | (core_.get_register(1) & 0xFFFF);
}

// ---- C352 window ----

void system22_c74_mcu::write_c352_byte(std::size_t offset, uint8_t value)
{
    if (offset >= c352_window_size)
        return;
    ++c352_writes_;
    shadow_[offset] = value;
    const uint32_t index = static_cast<uint16_t>(offset / 2);
    const uint16_t word = audio_.read_c352(index);
    const uint16_t merged = (offset & 1) ? static_cast<uint16_t>((word & 0x00FF) | value << 8)
                                         : static_cast<uint16_t>((word & 0xFF00) | value);
    audio_.write_c352(index, merged);
}

void system22_c74_mcu::write_c352_word(std::size_t offset, uint16_t value)
{
    if (offset + 1 >= c352_window_size)
        return;
    ++c352_writes_;
    shadow_[offset] = static_cast<uint8_t>(value);
    shadow_[offset + 1] = static_cast<uint8_t>(value >> 8);
    audio_.write_c352(static_cast<uint16_t>(offset / 2), value);
}

// ---- external map ----

uint8_t system22_c74_mcu::read8(uint32_t address)
{
    if (in_c352(address)) {
        ++c352_reads_;
        const uint32_t offset = address - c352_base;
        const uint16_t word = audio_.read_c352(static_cast<uint16_t>(offset / 2));
        return static_cast<uint8_t>((offset & 1) ? word >> 8 : word);
    }
    if (in_shared(address))
        return static_cast<uint8_t>(bus_.mcu_shared_read(address - shared_base));
    if (in_data(address) && !data_rom_.empty())
        return data_rom_[address - data_base];
    return 0xFF;
}

void system22_c74_mcu::write8(uint32_t address, uint8_t value)
{
    if (in_c352(address))
        write_c352_byte(address - c352_base, value);
    else if (in_shared(address))
        bus_.mcu_shared_write(address - shared_base, value);
}

uint16_t system22_c74_mcu::read16(uint32_t address)
{
    if (in_c352(address) && in_c352(address + 1)) {
        ++c352_reads_;
        return audio_.read_c352(static_cast<uint16_t>((address - c352_base) / 2));
    }
    return static_cast<uint16_t>(read8(address) | read8((address + 1) & 0xFFFFFF) << 8);
}

void system22_c74_mcu::write16(uint32_t address, uint16_t value)
{
    if (in_c352(address)) {
        write_c352_word(address - c352_base, value);
    } else if (in_shared(address) && in_shared(address + 1)) {
        bus_.mcu_shared_write(address - shared_base, static_cast<uint8_t>(value));
        bus_.mcu_shared_write(address + 1 - shared_base, static_cast<uint8_t>(value >> 8));
    }
}

// ---- ports and analog inputs ----

uint16_t system22_c74_mcu::switch_word() const
{
    uint16_t word = 0xFFFF;
    auto clear_if = [&word](bool down, int bit) {
        if (down)
            word = static_cast<uint16_t>(word & ~(1u << bit));
    };
    clear_if(input.coin1, 0);
    clear_if(input.service, 2);
    clear_if(input.test, 3);
    switch (analog_mode) {
    case 2:
        clear_if(true, 9);
        clear_if(input.view1, 4);
        clear_if(input.shift_up, 5);
        clear_if(input.shift_down, 6);
        clear_if(input.view4, 7);
        break;
    case 3: clear_if(input.start1, 4); break;
    default:
        clear_if(input.p1_buttons[0], 4);
        clear_if(input.p1_buttons[1], 5);
        break;
    }
    return word;
}

uint8_t system22_c74_mcu::port5_read() const
{
    if (!super_firmware_)
        return 0xFF;
    const uint16_t word = switch_word();
    return static_cast<uint8_t>((port4_latch_ & 0x08) ? word : word >> 8);
}

uint16_t system22_c74_mcu::analog_channel(int channel) const
{
    const int s = std::clamp<int>(input.steering, 640, 3456);
    const int a = std::min<int>(input.accelerator, 1552);
    const int b = std::min<int>(input.brake, 1552);
    const int y = input.p1_y;
    if (analog_mode == 2) {
        switch (channel) {
        case 0: return static_cast<uint16_t>((s * 1022 - 652672) / 2816 + 1);
        case 1: return static_cast<uint16_t>(((a * 320 + 776) / 16) / 97);
        case 2: return static_cast<uint16_t>(((b * 256 + 776) / 16) / 97);
        default: return 0;
        }
    }
    if (analog_mode == 3) {
        switch (channel) {
        case 0: return static_cast<uint16_t>(1016 - (s * 1016 - 648832) / 2816);
        case 1: return static_cast<uint16_t>(508 - ((a * 284 + 776) / 16) / 97);
        case 2: return static_cast<uint16_t>(1016 - (y * 1016 + 127) / 255);
        default: return 0;
        }
    }
    return 0;
}
