// The Namco System 1 board (Galaga '88, Pac-Mania): its memories and latches, the banked 23-bit
// space of the main and sub CPUs, the key custom chip, the CPU control registers, the sound CPU's
// and the MCU's maps, the ROM images, and the frame that runs three MC6809s and the HD63701 in
// interleaved 40-cycle slices. The picture is composed from the same state (system1_video.cpp).
//
// One machine per process: the state is plain zero-initialised module data, nothing is built before
// main and nothing is allocated. Tests share it, so each case calls reset (after a load) first.
// Main thread only; the YM2151 it drives is the process-wide system1_ym.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "boards/namco/hd63701.h"
#include "boards/namco/mc6809.h"

namespace namco_system1_machine {

inline constexpr uint32_t frame_cycles = 0x6300;     // main CPU cycles a frame (1,536,000 a second)
inline constexpr uint32_t slice_cycles = 40;
inline constexpr uint32_t sound_irq_cycles = 0x0F00;  // into the frame
inline constexpr int output_width = 224;
inline constexpr int output_height = 288;
inline constexpr int bitmap_width = 384;
inline constexpr int bitmap_height = 264;

struct key_chip_state {
    uint8_t reg[5];
    uint32_t high_word;
    uint32_t quotient;
    uint32_t remainder;
};

// Everything the module keeps, zero at program start. The loaders fill the ROMs; reset the rest.
struct machine_state {
    uint8_t program_rom[0x400000];  // physical 0x400000-0x7FFFFF
    uint8_t main_ram[0x8000];
    uint8_t shared_ram[0x800];
    uint8_t wavetable_ram[0x400];
    uint8_t playfield_control[32];
    uint8_t sprite_ram[0x800];
    uint8_t scratch_ram[0x800];
    uint8_t video_ram[0x8000];
    uint8_t palette_ram[0x8000];  // four blocks: red, green, blue planes of 2,048, then registers
    uint16_t palette_registers[8];
    uint8_t sound_rom[0x20000];
    uint8_t sound_ram[0x2000];
    uint8_t mcu_internal_rom[0x1000];
    uint8_t mcu_rom[0xC0000];  // 24 banks of 32 KB
    uint8_t mcu_ram[0x800];
    uint8_t mcu_registers[0x100];
    uint8_t char_rom[0x100000];
    uint8_t char_mask_rom[0x20000];
    uint8_t sprite_rom[0x100000];
    uint32_t bank_registers[16];  // physical base of each 8 KB window: main 0-7, sub 8-15
    uint32_t slaves_running;
    uint32_t cpu_control_latch;
    uint32_t sound_rom_bank;
    uint32_t mcu_rom_bank;
    key_chip_state key_chip;
    uint8_t mcu_patch_byte;
    uint32_t machine_fault;
    uint32_t flip_screen;
    uint32_t sprite_copy_pending;
    uint32_t mcu_irq_request;
    mc6809_state main_cpu;
    mc6809_state sub_cpu;
    mc6809_state sound_cpu;
    hd63701_core mcu;
    // The compositor's, rebuilt every frame.
    uint16_t bitmap[bitmap_width * bitmap_height];
    uint8_t priority[bitmap_width * bitmap_height];
    uint8_t red[8192];
    uint8_t green[8192];
    uint8_t blue[8192];
    int32_t x_min, x_max, y_min, y_max;
};

// The bytes the session sets and the loaders' key id, with their start values.
struct input_state {
    uint8_t dip_switches = 0xFF;
    uint8_t mcu_port1 = 0xFF;
    uint8_t player1 = 0xFF;
    uint8_t player2 = 0xFF;
    uint8_t key_id = 0x12;  // key register 4: 0x12 Pac-Mania, 0x31 Galaga '88
};

machine_state& state();
input_state& inputs();

using piece = std::span<const uint8_t>;
// The pieces in the order of namco_rom_set's fields. A piece shorter than its size refuses the
// whole load (false), building nothing; neither loader resets.
bool load_galaga88(const std::array<piece, 25>& pieces);
bool load_pacmania(const std::array<piece, 13>& pieces);

void reset();
void run_frame();

void set_player1_input(uint8_t value);
void set_player2_input(uint8_t value);
void set_mcu_port1(uint8_t value);
void set_dip_switches(uint8_t value);

// 0 main, 1 sub, anything else the sound CPU.
uint16_t cpu_pc(int index);
uint32_t fault_code();
uint32_t mcu_halt_code();
// A main CPU read through its current banks, side effects included.
uint8_t debug_read(uint16_t address);
uint16_t palette_register(int index);

// The processors' callbacks, installed by reset.
uint8_t main_read(mc6809_state* cpu, uint16_t address, uint8_t fetch);
void main_write(mc6809_state* cpu, uint16_t address, uint8_t value);
uint8_t sub_read(mc6809_state* cpu, uint16_t address, uint8_t fetch);
void sub_write(mc6809_state* cpu, uint16_t address, uint8_t value);
uint8_t sound_read(mc6809_state* cpu, uint16_t address, uint8_t fetch);
void sound_write(mc6809_state* cpu, uint16_t address, uint8_t value);
// Records the code (1 for 0) and returns; the interpreter ends the step.
void raise_fault(mc6809_state* cpu, int code);
uint8_t mcu_read(hd63701_core* mcu, uint16_t address);
void mcu_write(hd63701_core* mcu, uint16_t address, uint8_t value);

// The picture (system1_video.cpp): compose fills bitmap and priority; render_rgb composes and
// writes 224 x 288 pixels of red << 16 | green << 8 | blue, rows of 224.
void compose();
void render_rgb(uint32_t* out);

}  // namespace namco_system1_machine
