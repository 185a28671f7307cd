// The passive part of the System 16B: every memory of the board, the memory mapper through which the
// 68000 sees it, the multiplier and comparator chips, the inputs and DIP banks, the two sound latches,
// the Z80's memory and port map and the i8751 wiring. It runs no processor: the machine does.
// Frame thread only; the YM status reader it calls takes the sound system's lock.
#pragma once

#include "boards/system16b/system16b_sets.h"
#include "cpu/kestrel/m68000_cpu.h"
#include "saves/high_score_store.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class i8751_cpu;

namespace system16b {

constexpr int screen_width = 320;
constexpr int screen_height = 224;

struct multiplier {
    std::array<uint16_t, 2> operands{};
};

// Registers 0 bound 1, 1 bound 2, 2 value, 3 result flags, 4 history bits, 7 clamped value.
struct comparator {
    std::array<uint16_t, 16> regs{};
    uint8_t history_count = 0;
};

// What mapper regions 0-2 decode to, besides a program ROM offset.
constexpr int32_t region_unmapped = -1;
constexpr int32_t region_arithmetic = -2;
constexpr int32_t region_comparator_b = -3;

class board {
public:
    board();
    ~board();
    board(const board&) = delete;
    board& operator=(const board&) = delete;

    void configure_for_set(system16b_set_id id);
    // Leaves tile, text and sprite RAM, the CPU hold, pending interrupt and stall as they are.
    void reset();

    // One 68000 access, address taken modulo 2^24; a read gives -1 where nothing answers.
    int32_t read_byte(uint32_t address);
    void write_byte(uint32_t address, uint8_t value);
    uint16_t read_word(uint32_t address);
    void write_word(uint32_t address, uint16_t value);

    void write_mapper_register(int index, uint8_t value);
    uint8_t read_mapper_register(uint32_t address);
    // The value the 68000 reads at the register's odd address; the MCU reads it by index.
    uint8_t mapper_register_value(int index) const;

    uint8_t sound_read(uint16_t address);
    void sound_write(uint16_t address, uint8_t value);
    uint8_t sound_port_read(uint8_t port);
    void sound_port_write(uint8_t port, uint8_t value);

    void install_mcu(const uint8_t* program, std::size_t length);
    void run_mcu(int cycles);
    void set_mcu_int0(int level);
    i8751_cpu* microcontroller() { return mcu.get(); }

    void service_high_scores();
    void flush_high_scores();

    // Draws the whole picture into frame_buffer: clear, layer 1 opaque, layer 0, text, then sprites.
    void render_frame();
    struct rgb {
        uint8_t red, green, blue;
    };
    rgb palette_color(int entry) const;
    // Layer 0 is the foreground, 1 the background; opaque also paints pixel value 0.
    void draw_tile_layer(int layer, bool opaque);

    std::unique_ptr<i8751_cpu> mcu;
    std::array<uint8_t, program_size> program_rom{};
    std::array<uint8_t, tile_plane_size> tile_plane0{}, tile_plane1{}, tile_plane2{};
    std::array<uint8_t, sprite_size> sprite_rom{};
    std::array<uint8_t, 0x10000> tile_ram{};
    std::array<uint8_t, 0x1000> text_ram{};
    std::array<uint8_t, 0x800> sprite_ram{};
    std::array<uint8_t, 0x1000> palette_ram{};
    std::array<uint8_t, 0x10000> work_ram{};
    std::array<uint8_t, 0x10000> sound_ram{};
    uint8_t dip_switch_1 = 0xFF;
    uint8_t dip_switch_2 = 0x7C;
    uint8_t player1_input = 0xFF;
    uint8_t player2_input = 0xFF;
    uint8_t service_input = 0xFF;
    std::array<uint8_t, sound_program_size> sound_program_rom{};
    std::array<uint8_t, sound_data_size> sound_data_rom{};
    bool sound_present = false;
    uint8_t sound_command = 0;
    std::array<uint8_t, 32> mapper_regs{};
    std::function<uint8_t()> ym_status_reader;
    bool sound_irq_pending = false;
    uint32_t sound_bank_offset = 0;
    uint8_t sound_response = 0xFF;
    std::array<uint32_t, screen_width * screen_height> frame_buffer{};
    high_score_store high_scores{"shinobi4"};
    const uint8_t* sprite_bank_map = nullptr;  // 16 entries; 255 hides the sprite
    bool cpu_held = false;
    bool cpu_reset_pending = false;
    int32_t pending_irq = -1;
    int32_t stall_cycles = 0;
    int32_t sprite_bank_count = 4;
    bool mapper_enabled = false;
    std::array<int32_t, 3> region_config{0, 0x40000, region_unmapped};
    int32_t rom_mask = 0x3FFFF;
    std::array<uint8_t, 2> tile_bank{0, 1};
    system16b::multiplier multiplier;
    comparator comparator_a, comparator_b;

private:
    int32_t read_fixed(uint32_t address);
    void write_fixed(uint32_t address, uint8_t value);
    int region_of(uint32_t address, uint32_t& offset) const;
    int32_t read_mapped(uint32_t address);
    void write_mapped(uint32_t address, uint8_t value);
    uint8_t read_io(uint32_t offset) const;
    int32_t read_arithmetic(uint32_t offset);
    void write_arithmetic(uint32_t offset, uint8_t value);
    void write_tile_bank(uint32_t offset, uint8_t value);
    void trace_fixed_write(uint32_t address, uint8_t before, uint8_t value, bool palette);
    uint16_t text_word(uint32_t offset) const { return uint16_t(text_ram[offset & 0xFFF] << 8 | text_ram[(offset + 1) & 0xFFF]); }
    void put_pixel(int x, int y, int entry);
    void draw_text_layer();
    void draw_sprites();

    int palette_traces_ = 0;
    int ram_watch_traces_ = 0;
    int region_bank_traces_ = 0;
    int block_bank_traces_ = 0;
    int mapper_traces_ = 0;
};

// The 68000's view of the board.
class bus_adapter final : public m68000_bus {
public:
    explicit bus_adapter(system16b::board& b) : board_(&b) {}
    uint8_t read8(uint32_t address) override { return static_cast<uint8_t>(board_->read_byte(address)); }
    uint16_t read16(uint32_t address) override { return board_->read_word(address); }
    void write8(uint32_t address, uint8_t value) override { board_->write_byte(address, value); }
    void write16(uint32_t address, uint16_t value) override { board_->write_word(address, value); }

private:
    system16b::board* board_;
};

}  // namespace system16b
