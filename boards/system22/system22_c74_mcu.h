// The C74 sound and I/O MCU: an M37710 with the board around it. Its external map reaches the
// C352 register window, the RAM shared with the 68020 and the data ROM; its ports and A/D inputs
// present the cabinet's switches and analog controls. The 68020 holds and releases it through the
// system controller; on Super System 22 the session also gives it two interrupts a frame.
#pragma once

#include "boards/system22/system22_bus.h"
#include "cpu/m37710/m37710_core.h"
#include "input/cabinet_input_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class audio_system;

class system22_c74_mcu {
public:
    static constexpr std::size_t data_rom_size = 0x80000;
    static constexpr std::size_t c352_window_size = 0x1000;

    system22_c74_mcu(system22_bus& bus, audio_system& audio);
    system22_c74_mcu(const system22_c74_mcu&) = delete;
    system22_c74_mcu& operator=(const system22_c74_mcu&) = delete;

    // System 22: c74.bin (exactly 0x4000 bytes) and the 512 KiB data ROM.
    bool load_firmware(const uint8_t* internal_rom, std::size_t internal_size, const uint8_t* data_rom,
                       std::size_t data_size);
    // Super System 22: the data ROM alone; its bytes 0xC000-0xFFFF are the internal ROM.
    bool load_super_firmware(const uint8_t* data_rom, std::size_t data_size);
    // The system controller's MCU byte: non-zero releases (resetting a held MCU), zero holds.
    void set_control(uint8_t value);
    int execute(int budget);
    void mid_frame_irq();
    void end_of_frame_irq();

    // The C352 window by window offset, as the mapped accesses reach it.
    void write_c352_byte(std::size_t offset, uint8_t value);
    void write_c352_word(std::size_t offset, uint16_t value);

    // The external map, with the address already reduced to 24 bits.
    uint8_t read8(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    uint16_t read16(uint32_t address);
    void write16(uint32_t address, uint16_t value);

    uint8_t port4_read() const { return super_firmware_ ? port4_latch_ : 0x10; }
    uint8_t port5_read() const;
    uint16_t switch_word() const;
    uint16_t analog_channel(int channel) const;

    // Controls as of the current frame; written by the session on Super System 22.
    cabinet_input_state input{};
    uint8_t analog_mode = 0;

    bool running() const { return running_; }
    bool super_firmware() const { return super_firmware_; }
    bool firmware_loaded() const { return firmware_loaded_; }
    uint8_t port4_latch() const { return port4_latch_; }
    uint8_t port5_latch() const { return port5_latch_; }
    uint64_t c352_reads() const { return c352_reads_; }
    uint64_t c352_writes() const { return c352_writes_; }
    uint8_t c352_shadow_byte(std::size_t offset) const { return offset < c352_window_size ? shadow_[offset] : 0; }
    // Program bank and counter: bank << 16 | PC.
    uint32_t program_counter() const;
    m37710_core& core() { return core_; }

private:
    void reset_state();

    system22_bus& bus_;
    audio_system& audio_;
    m37710_core core_;
    std::vector<uint8_t> data_rom_;
    std::array<uint8_t, c352_window_size> shadow_{};
    uint64_t c352_reads_ = 0, c352_writes_ = 0;
    uint8_t port4_latch_ = 0, port5_latch_ = 0;
    bool super_firmware_ = false;
    bool running_ = false;
    bool firmware_loaded_ = false;
};
