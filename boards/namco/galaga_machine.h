// The Galaga board: three Z80s (main, sub, sound) on one shared map, the Namco custom I/O chip
// that counts coins and credits and reads the controls, the interrupt and run latches, the DIP
// switches and the palette. The picture is drawn by galaga_video at the end of every frame.
// Session thread only; the sound hook is called synchronously from inside run_frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "boards/namco/namco_sets.h"
#include "cpu/z80/z80_core.h"
#include "input/cabinet_input_state.h"

namespace namco {

// (register 0-31, value 0-15) of one sound-register write; may be empty.
using galaga_sound_hook = std::function<void(unsigned int, unsigned char)>;

struct galaga_cpu {
    z80_core core{};
    uint64_t pins = 0;
    bool int_level = false;    // held until the CPU acknowledges it
    bool nmi_request = false;  // used up by the next clock
};

struct galaga_machine_deleter;

struct galaga_machine {
    static constexpr int frame_width = 224;
    static constexpr int frame_height = 288;
    static constexpr int canvas_width = 288;
    static constexpr int canvas_height = 224;
    static constexpr int slices = 8;
    static constexpr int slice_clocks = 6336;
    static constexpr int nmi_interval = 614;
    enum cpu_index { main_cpu = 0, sub_cpu = 1, sound_cpu = 2 };

    std::array<uint8_t, galaga_layout::image_size> image{};
    std::array<uint8_t, 0x2000> ram{};
    std::array<uint32_t, frame_width * frame_height> frame{};    // RGBA bytes in memory order
    std::array<uint32_t, canvas_width * canvas_height> canvas{}; // unrotated
    std::array<uint32_t, 32> palette{};
    std::array<bool, 6> star_control{};
    std::array<galaga_cpu, 3> cpu{};
    std::array<uint8_t, 4> io_inputs{0xF, 0xF, 0xF, 0xF};  // active low: buttons, coins, stick 1, stick 2
    int coin_count_a = 0, coin_count_b = 0;
    int coins_per_credit_a = 1, coins_per_credit_b = 1;
    int credits_per_coin_a = 1, credits_per_coin_b = 1;
    int io_mode = 0;  // 0 switches, 1 credits, 2 credits after a game start
    int coinage_bytes_due = 0;
    int credits_ = 0;
    int io_read_index = 0;
    int players_started_ = 0;
    uint8_t previous_buttons = 0;
    uint8_t previous_fire = 0;
    bool stick_remap = false;
    bool test_switch = false;
    galaga_sound_hook sound_hook;
    uint8_t io_command = 0;
    uint8_t dip_bank0 = 0xFF, dip_bank1 = 0xFF;
    bool main_irq_enable = false, sub_irq_enable = false, sound_nmi_enable = false, subs_running = false;
    bool flip_screen = false;
    bool link_mode = false;
    bool loaded = false;
    uint32_t frame_count = 0;
    uint16_t star_lfsr = 0x7FFF;

    static std::unique_ptr<galaga_machine, galaga_machine_deleter> create();

    // False, changing nothing, unless the set's Galaga files all loaded.
    bool load(const namco_rom_set& set);
    void reset();
    // Two-machine link play: DIP bank 0 bit 7 cleared, and the picture never flipped.
    void set_link_mode(bool on);
    void set_inputs(const cabinet_input_state& state);
    void set_sound_hook(galaga_sound_hook hook) { sound_hook = std::move(hook); }
    // Nothing until loaded: 8 slices of 6,336 clocks, then the picture.
    void run_frame();

    const uint32_t* frame_buffer() const { return frame.data(); }
    uint16_t main_cpu_pc() const { return cpu[main_cpu].core.pc; }
    // 1 or 2 from the game's turn byte; -1 for anything else.
    int player_turn() const;
    int credits() const { return credits_; }
    int players_started() const { return players_started_; }

    // The bus of one CPU, as its clock sees it.
    uint8_t read(int which, uint16_t address);
    static void write_latch(galaga_machine& machine, uint16_t address, uint8_t value);
    // One clock of one CPU with its INT level, NMI request and acknowledge.
    void tick(int which);

    // The custom I/O chip's data port.
    uint8_t read_custom_io();
    void write_custom_io(uint8_t value);
    void reset_custom_io();

    // Tile / sprite graphics and the lookup PROMs within image.
    const uint8_t* tile_rom() const { return image.data() + galaga_layout::tiles; }
    const uint8_t* sprite_rom() const { return image.data() + galaga_layout::sprites; }
    const uint8_t* tile_lookup() const { return image.data() + galaga_layout::tile_lookup; }
    const uint8_t* sprite_lookup() const { return image.data() + galaga_layout::sprite_lookup; }
    const uint8_t* wave_prom() const { return image.data() + galaga_layout::wave_prom; }

private:
    void restart_subs();
    template <int which>
    void clock();
};

struct galaga_machine_deleter {
    void operator()(galaga_machine* machine) const;
};

using galaga_machine_ptr = std::unique_ptr<galaga_machine, galaga_machine_deleter>;

// Bytes R, G, B, A in memory order.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16 | 0xFF000000u;
}

}  // namespace namco
