#include "boards/system22/system22_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Offset of address inside [base, base + size), or size when outside.
inline uint32_t in_block(uint32_t address, uint32_t base, uint32_t size)
{
    const uint32_t offset = address - base;
    return offset < size ? offset : size;
}

constexpr uint32_t s22_key = 0x20000000, super_key = 0x400000;
constexpr uint32_t s22_c139 = 0x20020000, super_c139 = 0x420000;
constexpr uint32_t s22_latches = 0x50000008, super_latches = 0x450008;

}  // namespace

system22_key_chip system22_key_chip_answer(system22_set)
{
    return {};
}

system22_bus::system22_bus()
    : program_rom_(program_rom_size, 0xFF),
      work_ram_(work_ram_size, 0),
      link_ram_(link_ram_size, 0),
      eeprom_(eeprom_size, 0xFF),
      shared_ram_(shared_ram_size, 0),
      dsp_ram_(dsp_ram_words, 0),
      depth_cue_ram_(depth_cue_ram_size, 0),
      mixer_ram_(mixer_ram_size, 0),
      palette_ram_(palette_ram_size, 0),
      character_ram_(character_ram_size, 0),
      text_ram_(text_ram_size, 0),
      sprite_list_ram_(sprite_list_ram_size, 0),
      sprite_registers_(sprite_register_size, 0),
      sprite_ram_(sprite_ram_size, 0),
      indexed_ram_(indexed_ram_size, 0)
{
    irq_trace_ = std::getenv("DUDUVO_IRQ_TRACE") != nullptr;
}

void system22_bus::set_super_mode(bool super)
{
    if (super == super_mode_)
        return;
    super_mode_ = super;
    program_loaded_ = false;
    std::fill(program_rom_.begin(), program_rom_.end(), 0xFF);
    std::fill(work_ram_.begin(), work_ram_.end(), 0);
    irq_level_ = 0;
    irq_enable_ = 0;
    irq_pending_ = 0;
    system_controller_.fill(0);
    if (irq_handler_)
        irq_handler_(0);
}

void system22_bus::set_irq_handler(std::function<void(int)> handler)
{
    irq_handler_ = std::move(handler);
    if (irq_handler_)
        irq_handler_(irq_level_);
}

void system22_bus::set_dsp_control_handler(std::function<void(uint8_t)> handler)
{
    dsp_control_handler_ = std::move(handler);
    if (dsp_control_handler_)
        dsp_control_handler_(system_controller_[super_mode_ ? 0x1C : 0x1A]);
}

void system22_bus::set_mcu_control_handler(std::function<void(uint8_t)> handler)
{
    mcu_control_handler_ = std::move(handler);
    if (mcu_control_handler_)
        mcu_control_handler_(system_controller_[super_mode_ ? 0x16 : 0x18]);
}

bool system22_bus::load_program_rom(const uint8_t* data, std::size_t size)
{
    const std::size_t expected = super_mode_ ? 0x400000 : 0x200000;
    if (!data || size != expected) {
        std::fprintf(stderr, "MC68020 ROM must be exactly 0x%zx bytes (got 0x%zx)\n", expected, size);
        program_loaded_ = false;
        return false;
    }
    std::fill(program_rom_.begin(), program_rom_.end(), 0xFF);
    std::memcpy(program_rom_.data(), data, size);
    program_loaded_ = true;
    return true;
}

void system22_bus::load_eeprom(const uint8_t* data, std::size_t size)
{
    if (data && size == eeprom_size)
        std::memcpy(eeprom_.data(), data, size);
}

void system22_bus::set_c139_link(bool enabled, uint8_t cabinet)
{
    c139_status_ = 4;
    transmit_requested_ = false;
    if (enabled && (cabinet == 1 || cabinet == 2)) {
        cabinet_number_ = cabinet;
        link_enabled_ = true;
        work_ram_[0x685C] = static_cast<uint8_t>(cabinet - 1);
    } else {
        link_enabled_ = false;
        cabinet_number_ = 0;
    }
}

// ---- key chip, C139, latches ----

uint16_t system22_bus::step_lfsr()
{
    const uint16_t old = lfsr_;
    lfsr_ = static_cast<uint16_t>((old >> 1) ^ ((old & 1) ? 0xB400 : 0));
    return lfsr_;
}

uint8_t system22_bus::key_chip_byte(uint32_t offset)
{
    const uint16_t word = (security_value != 0 && (offset & ~1u) == 2u * security_index) ? security_value : step_lfsr();
    return static_cast<uint8_t>((offset & 1) ? word : word >> 8);
}

uint16_t system22_bus::key_chip_word(uint32_t offset)
{
    if (security_value != 0 && offset == 2u * security_index)
        return security_value;
    return step_lfsr();
}

uint16_t system22_bus::c139_word(std::size_t index) const
{
    if (index == 0)
        return link_enabled_ ? c139_status_ : 4;
    return c139_registers_[index];
}

void system22_bus::c139_store(std::size_t index, uint16_t value)
{
    c139_registers_[index] = value;
    if (index == 0)
        c139_status_ = value & 7;
    if (index == 2) {
        if ((value & 3) == 1)
            transmit_requested_ = false;
        else if ((value & 3) == 3)
            transmit_requested_ = true;
    }
}

uint16_t system22_bus::read_c139_register(std::size_t index) const
{
    return index < c139_registers_.size() ? c139_word(index) : 0;
}

void system22_bus::write_c139_register(std::size_t index, uint16_t value)
{
    if (index < c139_registers_.size())
        c139_store(index, value);
}

uint16_t system22_bus::shift_latch(std::size_t index)
{
    uint16_t& latch = serial_latches_[index];
    const uint16_t bit = latch & 1;
    latch = static_cast<uint16_t>((latch >> 1) | 0x8000);
    return bit;
}

// ---- system controller ----

void system22_bus::recompute_irq()
{
    const int sources = super_mode_ ? 4 : 5;
    int level = 0;
    for (int i = 0; i < sources; ++i)
        if ((irq_enable_ & irq_pending_) & (1u << i))
            level = std::max(level, system_controller_[i] & 7);
    if (level != irq_level_) {
        irq_level_ = level;
        if (irq_handler_)
            irq_handler_(level);
    }
}

void system22_bus::set_pending(int source)
{
    if (irq_enable_ & (1u << source)) {
        irq_pending_ |= static_cast<uint8_t>(1u << source);
        recompute_irq();
    }
}

void system22_bus::system_controller_write(std::size_t reg, uint8_t value)
{
    const std::size_t sources = super_mode_ ? 4 : 5;
    if (reg < sources) {
        const uint8_t bit = static_cast<uint8_t>(1u << reg);
        if (super_mode_ ? (value & 7) != 0 : (value & 0x10) != 0) {
            irq_enable_ |= bit;
        } else {
            irq_enable_ &= static_cast<uint8_t>(~bit);
            irq_pending_ &= static_cast<uint8_t>(~bit);
        }
    } else if (reg < 2 * sources) {
        irq_pending_ &= static_cast<uint8_t>(~(1u << (reg - sources)));
    }
    system_controller_[reg] = value;
    if (irq_trace_ && reg <= 9)
        std::printf("System controller[%02zx] = %02x, enabled=%02x state=%02x\n", reg, value, irq_enable_,
                    irq_pending_);
    recompute_irq();
    if (reg == (super_mode_ ? 0x16u : 0x18u) && mcu_control_handler_)
        mcu_control_handler_(value);
    if (reg == (super_mode_ ? 0x1Cu : 0x1Au) && dsp_control_handler_)
        dsp_control_handler_(value);
}

// ---- block helpers ----

uint8_t system22_bus::dsp_byte(uint32_t offset) const
{
    return static_cast<uint8_t>(dsp_ram_[offset >> 2] >> ((3 - (offset & 3)) * 8));
}

void system22_bus::set_dsp_byte(uint32_t offset, uint8_t value)
{
    const unsigned shift = (3 - (offset & 3)) * 8;
    uint32_t& word = dsp_ram_[offset >> 2];
    word = (word & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

void system22_bus::write_text_byte(std::size_t offset, uint8_t value)
{
    text_ram_[offset] = value;
    character_ram_[0x1E000 + offset] = value;
}

// ---- System 22 map ----

uint8_t system22_bus::read8_system22(uint32_t a)
{
    uint32_t o;
    if ((o = in_block(a & ~0x08000000u, 0x10000000, 0x20000)) < 0x20000)
        return work_ram_[o];
    if ((o = in_block(a, 0x90000000, 0xA0010)) < 0xA0010) {
        if (o >= 0x10000 && o < 0x18000)
            return depth_cue_ram_[o - 0x10000];
        if (o >= 0x20000 && o < 0x28000)
            return mixer_ram_[o - 0x20000];
        if (o >= 0x28000 && o < 0x40000)
            return palette_ram_[o - 0x28000];
        if (o >= 0x80000 && o < 0x9E000)
            return character_ram_[o - 0x80000];
        if (o >= 0x9E000 && o < 0xA0000)
            return text_ram_[o - 0x9E000];
        if (o >= 0xA0000)
            return text_control_[o - 0xA0000];
        return 0;
    }
    if ((o = in_block(a, 0x70000000, 0x20000)) < 0x20000)
        return dsp_byte(o);
    if ((o = in_block(a, 0x60004000, 0x8000)) < 0x8000)
        return shared_ram_[o];
    if ((o = in_block(a, 0x58000000, 0x2000)) < 0x2000)
        return eeprom_[o];
    if ((o = in_block(a, 0x50000000, 4)) < 4)
        return o == 0 ? uint8_t(dip_switches >> 8) : o == 1 ? uint8_t(dip_switches) : 0xFF;
    if ((o = in_block(a, 0x40000000, 32)) < 32)
        return system_controller_[o];
    if ((o = in_block(a, s22_c139, 16)) < 16) {
        const uint16_t word = c139_word(o >> 1);
        return static_cast<uint8_t>((o & 1) ? word : word >> 8);
    }
    if ((o = in_block(a, 0x20010000, 0x4000)) < 0x4000)
        return link_ram_[o];
    if ((o = in_block(a, s22_key, 16)) < 16)
        return key_chip_byte(o);
    return 0;
}

void system22_bus::write8_system22(uint32_t a, uint8_t v)
{
    uint32_t o;
    if ((o = in_block(a & ~0x08000000u, 0x10000000, 0x20000)) < 0x20000) {
        work_ram_[o] = v;
    } else if ((o = in_block(a, 0x90000000, 0xA0010)) < 0xA0010) {
        if (o >= 0x10000 && o < 0x18000)
            depth_cue_ram_[o - 0x10000] = v;
        else if (o >= 0x20000 && o < 0x28000)
            mixer_ram_[o - 0x20000] = v;
        else if (o >= 0x28000 && o < 0x40000)
            palette_ram_[o - 0x28000] = v;
        else if (o >= 0x80000 && o < 0x9E000)
            character_ram_[o - 0x80000] = v;
        else if (o >= 0x9E000 && o < 0xA0000)
            write_text_byte(o - 0x9E000, v);
        else if (o >= 0xA0000)
            text_control_[o - 0xA0000] = v;
    } else if ((o = in_block(a, 0x70000000, 0x20000)) < 0x20000) {
        set_dsp_byte(o, v);
    } else if ((o = in_block(a, 0x60004000, 0x8000)) < 0x8000) {
        shared_ram_[o] = v;
    } else if ((o = in_block(a, 0x58000000, 0x2000)) < 0x2000) {
        eeprom_[o] = v;
    } else if ((o = in_block(a, 0x40000000, 32)) < 32) {
        system_controller_write(o, v);
    } else if ((o = in_block(a, s22_c139, 16)) < 16) {
        const std::size_t index = o >> 1;
        const uint16_t old = c139_registers_[index];
        c139_store(index, (o & 1) ? uint16_t((old & 0xFF00) | v) : uint16_t((old & 0x00FF) | (v << 8)));
    } else if ((o = in_block(a, 0x20010000, 0x4000)) < 0x4000) {
        link_ram_[o] = v;
    }
}

// ---- Super System 22 map ----

uint8_t system22_bus::read8_super(uint32_t address)
{
    const uint32_t a = address & 0xFFFFFF;
    uint32_t o;
    if (a < 0x400000)
        return program_rom_[a];
    if ((o = in_block(a, 0xE00000, 0x40000)) < 0x40000)
        return work_ram_[o];
    if (a >= 0x800000 && a < 0x900000) {
        if ((o = in_block(a, 0x828000, 0x18000)) < 0x18000)
            return palette_ram_[o];
        if ((o = in_block(a, 0x880000, 0x1E000)) < 0x1E000)
            return character_ram_[o];
        if ((o = in_block(a, 0x89E000, 0x2000)) < 0x2000)
            return text_ram_[o];
        if ((o = in_block(a, 0x8A0000, 16)) < 16)
            return text_control_[o];
        if ((o = in_block(a, 0x824000, 0x400)) < 0x400)
            return mixer_ram_[o];
        if ((o = in_block(a, 0x810000, 16)) < 16)
            return depth_cue_control_[o];
        if ((o = in_block(a, 0x810200, 0x200)) < 0x200)
            return depth_cue_ram_[(depth_cue_control_word(5) & 3) * 0x200 + o];
        return 0;
    }
    if ((o = in_block(a, 0x900000, 0x10000)) < 0x10000)
        return sprite_list_ram_[o];
    if ((o = in_block(a, 0x980000, 0x30000)) < 0x30000)
        return sprite_ram_[o];
    if ((o = in_block(a, 0x940000, 0x80)) < 0x80) {
        if (o < 4)
            return 0;
        if (o == 0x40 || o == 0x50 || o == 0x60 || o == 0x70)
            return sprite_registers_[o] & 0x7F;
        return sprite_registers_[o];
    }
    if ((o = in_block(a, 0xA04000, 0x8000)) < 0x8000)
        return shared_ram_[o];
    if ((o = in_block(a, 0xC00000, 0x20000)) < 0x20000)
        return dsp_byte(o);
    if ((o = in_block(a, 0x700000, 32)) < 32)
        return system_controller_[o];
    if ((o = in_block(a, 0x460000, 0x4000)) < 0x4000)
        return (o & 1) ? 0xFF : eeprom_[o >> 1];
    if ((o = in_block(a, 0x440000, 4)) < 4)
        return o == 1 ? uint8_t(dip_switches) : 0xFF;
    if ((o = in_block(a, 0x430000, 16)) < 16) {
        switch (o) {
        case 0: return uint8_t(gun_x_ >> 8);
        case 1: return uint8_t(gun_x_);
        case 4: case 8: return uint8_t(gun_y_ >> 8);
        case 5: case 9: return uint8_t(gun_y_);
        default: return 0;
        }
    }
    if ((o = in_block(a, super_c139, 16)) < 16)
        return o == 1 ? 4 : 0;
    if ((o = in_block(a, 0x410000, 0x4000)) < 0x4000)
        return link_ram_[o];
    if ((o = in_block(a, super_key, 32)) < 32)
        return key_chip_byte(o);
    return 0;
}

void system22_bus::write8_super(uint32_t address, uint8_t v)
{
    const uint32_t a = address & 0xFFFFFF;
    uint32_t o;
    if (a < 0x400000)
        return;
    if ((o = in_block(a, 0xE00000, 0x40000)) < 0x40000) {
        work_ram_[o] = v;
    } else if (a >= 0x800000 && a < 0x900000) {
        if ((o = in_block(a, 0x828000, 0x18000)) < 0x18000) {
            palette_ram_[o] = v;
        } else if ((o = in_block(a, 0x880000, 0x1E000)) < 0x1E000) {
            character_ram_[o] = v;
        } else if ((o = in_block(a, 0x89E000, 0x2000)) < 0x2000) {
            write_text_byte(o, v);
        } else if ((o = in_block(a, 0x8A0000, 16)) < 16) {
            text_control_[o] = v;
        } else if ((o = in_block(a, 0x824000, 0x400)) < 0x400) {
            mixer_ram_[o] = v;
        } else if ((o = in_block(a, 0x810000, 16)) < 16) {
            depth_cue_control_[o] = v;
        } else if ((o = in_block(a, 0x810200, 0x200)) < 0x200) {
            const uint16_t protect = depth_cue_control_word(4);
            for (unsigned bank = 0; bank < 4; ++bank)
                if (!(protect & (1u << (4 * bank))))
                    depth_cue_ram_[bank * 0x200 + o] = v;
        }
    } else if ((o = in_block(a, 0x900000, 0x10000)) < 0x10000) {
        sprite_list_ram_[o] = v;
    } else if ((o = in_block(a, 0x980000, 0x30000)) < 0x30000) {
        sprite_ram_[o] = v;
    } else if ((o = in_block(a, 0x940000, 0x80)) < 0x80) {
        sprite_registers_[o] = v;
    } else if ((o = in_block(a, 0xA04000, 0x8000)) < 0x8000) {
        shared_ram_[o] = v;
    } else if ((o = in_block(a, 0xC00000, 0x20000)) < 0x20000) {
        set_dsp_byte(o, v);
    } else if ((o = in_block(a, 0x700000, 32)) < 32) {
        system_controller_write(o, v);
    } else if ((o = in_block(a, 0x460000, 0x4000)) < 0x4000) {
        if (!(o & 1))
            eeprom_[o >> 1] = v;
    } else if ((o = in_block(a, 0x410000, 0x4000)) < 0x4000) {
        link_ram_[o] = v;
    }
}

// ---- word and long accesses ----

uint16_t system22_bus::read16_slow(uint32_t address)
{
    const uint32_t a = super_mode_ ? address & 0xFFFFFF : address;
    if (super_mode_) {
        if (a < 0x3FFFFF)
            return uint16_t(program_rom_[a] << 8 | program_rom_[a + 1]);
        const uint32_t work = a - 0xE00000;
        if (work < 0x3FFFF)
            return uint16_t(work_ram_[work] << 8 | work_ram_[work + 1]);
    }
    if (!(a & 1)) {
        if (super_mode_ && a == 0x8A000A)
            return 0x8000;
        if (super_mode_ && a == 0x8A000E)
            return 0;
        uint32_t o;
        if ((o = in_block(a, super_mode_ ? super_c139 : s22_c139, 16)) < 16)
            return c139_word(o >> 1);
        const uint32_t key_size = super_mode_ ? 32 : 16;
        if ((o = in_block(a, super_mode_ ? super_key : s22_key, key_size)) < key_size)
            return key_chip_word(o);
        const uint32_t latches = super_mode_ ? super_latches : s22_latches;
        if (a == latches || a == latches + 2)
            return shift_latch((a - latches) >> 1);
        if (super_mode_ && (o = in_block(a, 0x860000, 8)) < 8) {
            if (o != 4)
                return 0;
            const std::size_t at = indexed_pointer_ & 0xFFE;
            indexed_pointer_ = static_cast<uint16_t>(indexed_pointer_ + 2);
            return uint16_t(indexed_ram_[at] << 8 | indexed_ram_[at + 1]);
        }
    }
    return read16_bytes(address);
}

void system22_bus::write16_slow(uint32_t address, uint16_t value)
{
    if (super_mode_) {
        const uint32_t work = (address & 0xFFFFFF) - 0xE00000u;
        if (work < 0x3FFFF) {
            work_ram_[work] = uint8_t(value >> 8);
            work_ram_[work + 1] = uint8_t(value);
            return;
        }
    }
    const uint32_t a = super_mode_ ? address & 0xFFFFFF : address;
    if (!(a & 1)) {
        uint32_t o;
        if ((o = in_block(a, super_mode_ ? super_c139 : s22_c139, 16)) < 16) {
            c139_store(o >> 1, value);
            return;
        }
        const uint32_t latches = super_mode_ ? super_latches : s22_latches;
        if (a == latches || a == latches + 2) {
            serial_latches_[(a - latches) >> 1] = 0xFFFF;
            return;
        }
        if (super_mode_ && (o = in_block(a, 0x860000, 8)) < 8) {
            if (o == 0) {
                indexed_pointer_ = value;
            } else if (o == 2) {
                const std::size_t at = indexed_pointer_ & 0xFFE;
                indexed_ram_[at] = uint8_t(value >> 8);
                indexed_ram_[at + 1] = uint8_t(value);
                indexed_pointer_ = static_cast<uint16_t>(indexed_pointer_ + 2);
            } else if (o == 6) {
                indexed_aux_ = value;
            }
            return;
        }
        if (super_mode_ && a == 0x430000) {
            led_word_ = value;
            return;
        }
    }
    write8(address, uint8_t(value >> 8));
    write8(address + 1, uint8_t(value));
}

uint32_t system22_bus::read32_slow(uint32_t address)
{
    if (super_mode_) {
        const uint32_t a = address & 0xFFFFFF;
        if (a < 0x3FFFFD)
            return uint32_t(program_rom_[a]) << 24 | uint32_t(program_rom_[a + 1]) << 16 |
                   uint32_t(program_rom_[a + 2]) << 8 | program_rom_[a + 3];
        if (!(a & 1) && a - super_key < 32)
            return uint32_t(read16(address)) << 16 | read16(address + 2);
        const uint32_t work = a - 0xE00000;
        if (work < 0x3FFFD)
            return uint32_t(work_ram_[work]) << 24 | uint32_t(work_ram_[work + 1]) << 16 |
                   uint32_t(work_ram_[work + 2]) << 8 | work_ram_[work + 3];
    }
    return uint32_t(read8(address)) << 24 | uint32_t(read8(address + 1)) << 16 | uint32_t(read8(address + 2)) << 8 |
           read8(address + 3);
}

void system22_bus::write32_slow(uint32_t address, uint32_t value)
{
    write8(address, uint8_t(value >> 24));
    write8(address + 1, uint8_t(value >> 16));
    write8(address + 2, uint8_t(value >> 8));
    write8(address + 3, uint8_t(value));
}

// ---- per-frame services ----

void system22_bus::put_shared_word(std::size_t offset, uint16_t value)
{
    if (offset < shared_ram_.size())
        shared_ram_[offset] = uint8_t(value >> 8);
    if (offset + 1 < shared_ram_.size())
        shared_ram_[offset + 1] = uint8_t(value);
}

void system22_bus::apply_inputs(const cabinet_input_state& input)
{
    const uint8_t mode = input_mode;
    if (mode == 5 || mode == 6)
        return;
    if (mode == 4) {
        const int h = std::clamp<int>(input.p1_x, 71, 183);
        const int v = std::clamp<int>(input.p1_y, 71, 183);
        gun_x_ = static_cast<uint16_t>((h - 71) * 39 / 7 + 69);
        gun_y_ = static_cast<uint16_t>(((v - 71) * 239 / 16) / 7 + 44);
        return;
    }
    const bool driving = mode != 3;
    uint16_t switches = 0xFFFF;
    auto clear_if = [&](bool active, int bit) {
        if (active)
            switches &= static_cast<uint16_t>(~(1u << bit));
    };
    clear_if(input.shift_down, 0);
    clear_if(input.shift_up, 1);
    clear_if(input.view1, 6);
    clear_if(input.coin2, 9);
    clear_if(input.test, 10);
    clear_if(input.service, 11);
    clear_if(input.coin1, 12);
    clear_if(driving && mode != 2, 8);
    put_shared_word(0x30, switches);

    if (driving) {
        struct offsets {
            int steering, accelerator, brake;
        };
        const offsets table = mode == 1 ? offsets{32, 992, 3008} : mode == 2 ? offsets{2048, 992, 3008}
                                                                             : offsets{352, 884, 809};
        int accelerator = std::min<int>(input.accelerator, 1552);
        int brake = std::min<int>(input.brake, 1552);
        if (mode == 2) {
            accelerator = accelerator * 72 / 97;
            brake = brake * 36 / 97;
        }
        put_shared_word(0x32, static_cast<uint16_t>(std::clamp<int>(input.steering, 640, 3456) + table.steering));
        put_shared_word(0x34, static_cast<uint16_t>(accelerator + table.accelerator));
        put_shared_word(0x36, static_cast<uint16_t>(brake + table.brake));
    } else {
        put_shared_word(0x32, static_cast<uint16_t>(input.right_y * 16));
        put_shared_word(0x34, static_cast<uint16_t>(input.p1_y * 16));
        put_shared_word(0x36, static_cast<uint16_t>(input.right_x * 16));
        put_shared_word(0x38, static_cast<uint16_t>(input.p1_x * 16));
    }

    const std::array<bool, 2> coins{input.coin1, input.coin2};
    if (coins_sampled_) {
        for (std::size_t i = 0; i < 2; ++i)
            if (coins[i] && !previous_coins_[i])
                ++coin_counters_[i];
    }
    coins_sampled_ = true;
    previous_coins_ = coins;
    write_shared_ram_byte(0x3A, coin_counters_[0]);
    write_shared_ram_byte(0x3B, coin_counters_[1]);
}

void system22_bus::raise_vblank()
{
    if (super_mode_) {
        set_pending(0);
        return;
    }
    if (link_enabled_) {
        if (!(c139_status_ & 3))
            c139_status_ |= 4;
        work_ram_[0x685C] = static_cast<uint8_t>(cabinet_number_ - 1);
        set_pending(2);
    }
    set_pending(4);
}

void system22_bus::signal_c139_irq()
{
    if (!super_mode_ && link_enabled_)
        set_pending(2);
}

bool system22_bus::take_c139_transmit_words(std::vector<uint16_t>& words)
{
    words.clear();
    if (!link_enabled_ || !transmit_requested_)
        return false;
    const std::size_t count = c139_registers_[5] & 0x1FFF;
    if (count == 0)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (2 * i) % link_ram_size;
        words.push_back(uint16_t(link_ram_[at] << 8 | link_ram_[at + 1]));
    }
    transmit_requested_ = false;
    return true;
}

void system22_bus::receive_c139_words(const uint16_t* words, std::size_t count)
{
    if (!words || count == 0 || !link_enabled_)
        return;
    count = std::min<std::size_t>(count, 4096);
    std::size_t p = c139_registers_[6] & 0xFFF;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 * (4096 + p);
        link_ram_[at] = i + 1 == count ? 1 : 0;
        link_ram_[at + 1] = uint8_t(words[i]);
        p = (p + 1) % 4096;
    }
    c139_registers_[6] = static_cast<uint16_t>(p);
    c139_status_ = static_cast<uint16_t>((c139_status_ & ~3u) | 2);
    if (!super_mode_)
        set_pending(2);
}

// ---- services for the other parts ----

int system22_bus::shared_ram_byte(std::size_t offset) const
{
    return offset < shared_ram_.size() ? shared_ram_[offset] : -1;
}

uint8_t system22_bus::depth_cue_byte(std::size_t index) const
{
    return index < depth_cue_ram_.size() ? depth_cue_ram_[index] : 0;
}

uint16_t system22_bus::depth_cue_control_word(std::size_t index) const
{
    return index < 8 ? uint16_t(depth_cue_control_[2 * index] << 8 | depth_cue_control_[2 * index + 1]) : 0;
}

uint16_t system22_bus::depth_cue_word(std::size_t bank, std::size_t entry) const
{
    if (bank > 3 || entry > 255)
        return 0;
    const std::size_t at = bank * 512 + entry * 2;
    return uint16_t(depth_cue_ram_[at] << 8 | depth_cue_ram_[at + 1]);
}

int system22_bus::mcu_shared_read(std::size_t offset) const
{
    return offset < shared_ram_.size() ? shared_ram_[offset ^ 1] : -1;
}

void system22_bus::mcu_shared_write(std::size_t offset, uint8_t value)
{
    if (offset < shared_ram_.size())
        shared_ram_[offset ^ 1] = value;
}

void system22_bus::write_shared_ram_byte(std::size_t offset, uint8_t value)
{
    if (offset < shared_ram_.size())
        shared_ram_[offset] = value;
}

void system22_bus::write_shared_ram_word(std::size_t offset, uint16_t value)
{
    put_shared_word(offset, value);
}
