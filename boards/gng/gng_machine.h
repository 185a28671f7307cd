// The Ghosts'n Goblins main board: an MC6809 over one 64 KiB image with banked program ROM, work,
// video, sprite and palette RAM, the inputs and DIP switches copied in once per frame, and
// write-only registers for scroll, sprite copy, flip, ROM bank, the sound latch and the sound
// CPU's reset line. The sound board is reached only through the two callbacks.
#pragma once

#include "boards/gng/gng_sets.h"
#include "cpu/m6809/m6809_core.h"
#include "saves/high_score_store.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gng {

constexpr int screen_width = 256;
constexpr int screen_height = 224;
// Cycles as the core counts them: 6,000,000 a second at the session's frame period.
constexpr uint32_t frame_cycles = 100608;

struct machine_state {
    std::vector<uint8_t> rom_image = std::vector<uint8_t>(rom_image_size + 1, 0);  // image, then its complete byte
    std::array<uint8_t, 65536> memory{};
    std::array<uint8_t, 512> sprite_buffer{};
    std::vector<uint8_t> char_pixels = std::vector<uint8_t>(1024 * 64, 0);
    std::vector<uint8_t> tile_pixels = std::vector<uint8_t>(1024 * 256, 0);
    std::vector<uint8_t> sprite_pixels = std::vector<uint8_t>(1024 * 256, 0);
    std::array<uint32_t, 256> palette{};  // bytes R, G, B, A in memory order
    std::vector<uint8_t> priority_mask = std::vector<uint8_t>(screen_width * screen_height, 0);
    std::vector<uint32_t> frame;
    m6809_core cpu{};
    std::array<uint8_t, 5> inputs{0xFF, 0xFF, 0xFF, 0xDF, 0xFB};
    uint16_t scroll_x = 0;
    uint16_t scroll_y = 0;
    uint8_t flip_screen = 0;
    uint8_t loaded = 0;
    std::function<void(uint8_t)> sound_latch_write;
    std::function<void(bool)> sound_reset_write;
    high_score_store high_scores{"gng"};
};

// Bytes R, G, B, A as one pixel word in memory order.
uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

class machine {
public:
    explicit machine(std::unique_ptr<machine_state> state);
    ~machine();  // flushes the high scores of a loaded machine
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    // Accepts only a complete set; decodes the graphics and resets.
    bool load(const gng_rom_set& set);
    void reset();
    void set_inputs(uint8_t system, uint8_t player_1, uint8_t player_2, uint8_t dip_1, uint8_t dip_2);
    void set_sound_callbacks(std::function<void(uint8_t)> latch, std::function<void(bool)> reset);
    // One video frame: the CPU's budget, the high scores, then the picture. Nothing once halted.
    void run_frame();
    const std::vector<uint32_t>& frame_buffer() const { return state_->frame; }
    uint16_t program_counter() const { return state_->cpu.pc; }

    void decode_graphics();
    void render_frame();

    machine_state& state() { return *state_; }
    const machine_state& state() const { return *state_; }

private:
    std::unique_ptr<machine_state> state_;
};

std::unique_ptr<machine> make_machine();

}  // namespace gng
