// The System 22 and Super System 22 main-CPU address space and the owner of the board's RAMs
// and registers. Values are big-endian as the 68020 sees them.
#pragma once

#include "boards/system22/system22_sets.h"
#include "input/cabinet_input_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The key chip's answer of one set: the word at window index `index` reads `value`.
struct system22_key_chip {
    uint16_t value = 0;
    uint8_t index = 0;
};
// Every set answers 0 (the generator alone) until the boards' real answers are known.
system22_key_chip system22_key_chip_answer(system22_set set);

class system22_bus {
public:
    static constexpr std::size_t program_rom_size = 0x400000;
    static constexpr std::size_t work_ram_size = 0x40000;
    static constexpr std::size_t link_ram_size = 0x4000;
    static constexpr std::size_t eeprom_size = 0x2000;
    static constexpr std::size_t shared_ram_size = 0x8000;
    static constexpr std::size_t dsp_ram_words = 0x8000;
    static constexpr std::size_t depth_cue_ram_size = 0x8000;
    static constexpr std::size_t mixer_ram_size = 0x8000;
    static constexpr std::size_t palette_ram_size = 0x18000;
    static constexpr std::size_t character_ram_size = 0x20000;
    static constexpr std::size_t text_ram_size = 0x2000;
    static constexpr std::size_t sprite_list_ram_size = 0x10000;
    static constexpr std::size_t sprite_register_size = 0x80;
    static constexpr std::size_t sprite_ram_size = 0x30000;
    static constexpr std::size_t indexed_ram_size = 0x1000;

    system22_bus();

    void set_super_mode(bool super);
    bool super_mode() const { return super_mode_; }
    void set_irq_handler(std::function<void(int)> handler);
    void set_dsp_control_handler(std::function<void(uint8_t)> handler);
    void set_mcu_control_handler(std::function<void(uint8_t)> handler);
    bool load_program_rom(const uint8_t* data, std::size_t size);
    void load_eeprom(const uint8_t* data, std::size_t size);
    void set_c139_link(bool enabled, uint8_t cabinet);

    // The 68020's accesses.
    uint8_t read8(uint32_t address)
    {
        if (!super_mode_ && address < 0x200000)
            return program_rom_[address];
        return super_mode_ ? read8_super(address) : read8_system22(address);
    }
    void write8(uint32_t address, uint8_t value)
    {
        if (super_mode_) {
            write8_super(address, value);
            return;
        }
        const uint32_t work = (address & ~0x08000000u) - 0x10000000u;
        if (work < 0x20000)
            work_ram_[work] = value;
        else
            write8_system22(address, value);
    }
    // Program ROM and System 22 work RAM are served inline; the rest by the special cases.
    uint16_t read16(uint32_t address)
    {
        if (!super_mode_) {
            if (address < 0x1FFFFF)
                return uint16_t(program_rom_[address] << 8 | program_rom_[address + 1]);
            const uint32_t work = (address & ~0x08000000u) - 0x10000000u;
            if (work < 0x1FFFF)
                return uint16_t(work_ram_[work] << 8 | work_ram_[work + 1]);
        }
        return read16_slow(address);
    }
    uint32_t read32(uint32_t address)
    {
        if (!super_mode_) {
            if (address < 0x1FFFFD)
                return load32(program_rom_.data() + address);
            const uint32_t work = (address & ~0x08000000u) - 0x10000000u;
            if (work < 0x1FFFD)
                return load32(work_ram_.data() + work);
        }
        return read32_slow(address);
    }
    void write16(uint32_t address, uint16_t value)
    {
        if (!super_mode_) {
            const uint32_t work = (address & ~0x08000000u) - 0x10000000u;
            if (work < 0x1FFFF) {
                work_ram_[work] = uint8_t(value >> 8);
                work_ram_[work + 1] = uint8_t(value);
                return;
            }
        }
        write16_slow(address, value);
    }
    void write32(uint32_t address, uint32_t value)
    {
        if (!super_mode_) {
            const uint32_t work = (address & ~0x08000000u) - 0x10000000u;
            if (work < 0x1FFFD) {
                uint8_t* p = work_ram_.data() + work;
                p[0] = uint8_t(value >> 24);
                p[1] = uint8_t(value >> 16);
                p[2] = uint8_t(value >> 8);
                p[3] = uint8_t(value);
                return;
            }
        }
        write32_slow(address, value);
    }

    uint8_t read8_system22(uint32_t address);
    void write8_system22(uint32_t address, uint8_t value);
    uint8_t read8_super(uint32_t address);
    void write8_super(uint32_t address, uint8_t value);
    uint8_t program_rom_byte(uint32_t address) const { return program_rom_[address & (program_rom_size - 1)]; }

    // Once a frame.
    void apply_inputs(const cabinet_input_state& input);
    void raise_vblank();
    void signal_c139_irq();
    int shared_ram_byte(std::size_t offset) const;

    uint8_t mixer_byte(std::size_t index) const { return index < mixer_ram_size ? mixer_ram_[index] : 0; }
    uint8_t depth_cue_byte(std::size_t index) const;
    uint16_t depth_cue_control_word(std::size_t index) const;
    uint16_t depth_cue_word(std::size_t bank, std::size_t entry) const;
    uint32_t dsp_ram_word(std::size_t index) const { return index < dsp_ram_words ? dsp_ram_[index] : 0; }
    void set_dsp_ram_word(std::size_t index, uint32_t value)
    {
        if (index < dsp_ram_words)
            dsp_ram_[index] = value;
    }
    // The MCU's byte view: the two bytes of every word swapped.
    int mcu_shared_read(std::size_t offset) const;
    void mcu_shared_write(std::size_t offset, uint8_t value);
    void write_shared_ram_byte(std::size_t offset, uint8_t value);
    void write_shared_ram_word(std::size_t offset, uint16_t value);
    uint16_t read_c139_register(std::size_t index) const;
    void write_c139_register(std::size_t index, uint16_t value);
    bool take_c139_transmit_words(std::vector<uint16_t>& words);
    void receive_c139_words(const uint16_t* words, std::size_t count);
    uint16_t step_lfsr();

    std::span<const uint8_t> palette_ram() const { return palette_ram_; }
    std::span<const uint8_t> character_ram() const { return character_ram_; }
    std::span<const uint8_t> text_ram() const { return text_ram_; }
    std::span<const uint8_t> text_layer_control() const { return text_control_; }
    std::span<const uint8_t> mixer_ram() const { return mixer_ram_; }
    std::span<const uint8_t> sprite_ram() const { return sprite_ram_; }
    std::span<const uint8_t> sprite_list_ram() const { return sprite_list_ram_; }
    std::span<const uint8_t> sprite_registers() const { return sprite_registers_; }
    std::span<const uint8_t> eeprom() const { return eeprom_; }
    std::span<const uint8_t> work_ram() const { return work_ram_; }
    uint16_t led_word() const { return led_word_; }
    bool program_loaded() const { return program_loaded_; }
    int irq_level() const { return irq_level_; }
    uint8_t irq_enable() const { return irq_enable_; }
    uint8_t irq_pending() const { return irq_pending_; }
    uint16_t gun_x() const { return gun_x_; }
    uint16_t gun_y() const { return gun_y_; }
    uint16_t c139_status() const { return c139_status_; }
    bool link_enabled() const { return link_enabled_; }
    bool transmit_requested() const { return transmit_requested_; }
    uint8_t cabinet_number() const { return cabinet_number_; }
    uint16_t lfsr() const { return lfsr_; }

    // Set by the session before the 68020 runs.
    uint16_t dip_switches = 0xFFFF;
    uint8_t input_mode = 0;
    uint16_t security_value = 0;
    uint8_t security_index = 0;

private:
    static uint32_t load32(const uint8_t* p)
    {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    uint16_t read16_slow(uint32_t address);
    uint32_t read32_slow(uint32_t address);
    void write16_slow(uint32_t address, uint16_t value);
    void write32_slow(uint32_t address, uint32_t value);
    uint8_t key_chip_byte(uint32_t offset);
    uint16_t key_chip_word(uint32_t offset);
    uint16_t c139_word(std::size_t index) const;
    void c139_store(std::size_t index, uint16_t value);
    uint16_t shift_latch(std::size_t index);
    void system_controller_write(std::size_t reg, uint8_t value);
    void recompute_irq();
    void set_pending(int source);
    void put_shared_word(std::size_t offset, uint16_t value);
    uint8_t dsp_byte(uint32_t offset) const;
    void set_dsp_byte(uint32_t offset, uint8_t value);
    void write_text_byte(std::size_t offset, uint8_t value);
    uint16_t read16_bytes(uint32_t address) { return uint16_t(read8(address) << 8 | read8(address + 1)); }

    bool super_mode_ = false;
    bool program_loaded_ = false;
    uint8_t irq_enable_ = 0;
    uint8_t irq_pending_ = 0;
    int irq_level_ = 0;
    uint16_t lfsr_ = 0xACE1;
    uint16_t gun_x_ = 381;
    uint16_t gun_y_ = 163;
    uint16_t led_word_ = 0xFFFF;
    uint16_t indexed_pointer_ = 0;
    uint16_t indexed_aux_ = 0;
    uint16_t c139_status_ = 4;
    bool link_enabled_ = false;
    bool transmit_requested_ = false;
    uint8_t cabinet_number_ = 0;
    std::array<uint8_t, 2> coin_counters_{};
    bool coins_sampled_ = false;
    std::array<bool, 2> previous_coins_{};
    bool irq_trace_ = false;

    std::vector<uint8_t> program_rom_;
    std::vector<uint8_t> work_ram_;
    std::vector<uint8_t> link_ram_;
    std::vector<uint8_t> eeprom_;
    std::vector<uint8_t> shared_ram_;
    std::vector<uint32_t> dsp_ram_;
    std::vector<uint8_t> depth_cue_ram_;
    std::vector<uint8_t> mixer_ram_;
    std::vector<uint8_t> palette_ram_;
    std::vector<uint8_t> character_ram_;
    std::vector<uint8_t> text_ram_;
    std::vector<uint8_t> sprite_list_ram_;
    std::vector<uint8_t> sprite_registers_;
    std::vector<uint8_t> sprite_ram_;
    std::array<uint8_t, 16> depth_cue_control_{};
    std::vector<uint8_t> indexed_ram_;
    std::array<uint8_t, 16> text_control_{};
    std::array<uint8_t, 32> system_controller_{};
    std::array<uint16_t, 8> c139_registers_{};
    std::array<uint16_t, 2> serial_latches_{0xFFFF, 0xFFFF};

    std::function<void(int)> irq_handler_;
    std::function<void(uint8_t)> dsp_control_handler_;
    std::function<void(uint8_t)> mcu_control_handler_;
};
