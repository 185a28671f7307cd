// The Taito Z board as Continental Circus runs it: two 68000s (CPU A runs the game and the video
// chips, CPU B the controls and the sound port) sharing 16 KiB, and the Z80 sound CPU behind a
// nibble-wide port. The YM2610 lives in the sound system; the machine reaches it only through the
// four callbacks the session installs. Main (emulation) thread only.
#pragma once

#include "boards/taitoz/taitoz_sets.h"
#include "cpu/kestrel/m68000_cpu.h"
#include "cpu/z80/z80_core.h"
#include "input/cabinet_input_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace taitoz {

constexpr int screen_width = 320;
constexpr int screen_height = 224;
constexpr int screen_pixels = screen_width * screen_height;

constexpr int frame_slices = 8;
constexpr int slice_cycles = 24990;     // each 68000, per slice
constexpr int slice_ticks = 8333;       // the Z80, per slice
constexpr int interrupt_cycles = 80;    // each 68000 after its level 6

struct sound_cpu_state {
    z80_core z80{};
    uint64_t pins = 0;
    uint64_t clock_remainder = 0;  // of the Z80-to-YM clock conversion
};

using ym_write_callback = std::function<void(unsigned, uint8_t)>;
using ym_read_callback = std::function<uint8_t(unsigned)>;
using timer_callback = std::function<void(unsigned)>;
using irq_callback = std::function<bool()>;

// Every RAM, register and port of the board, and the picture's working buffers.
struct board_state {
    board_state();

    // Back to power-on, the ROM copies kept; input ports and the taken-command counts stay.
    void reset();

    // The picture of the current video memories into frame; nothing without tile graphics.
    void render_frame();
    void draw_road();
    void draw_sprites();
    void decode_road_graphics();

    uint32_t frame = 0;  // printed by the traces; nothing advances it
    std::vector<uint8_t> program_a, program_b;
    std::vector<uint8_t> gfx_1, gfx_2, gfx_3, gfx_4;
    std::array<uint8_t, 0x4000> work_ram_a{}, work_ram_b{}, shared_ram{};
    std::array<uint8_t, 0x10000> tile_ram{};
    std::array<uint8_t, 16> tile_registers{};
    std::array<uint8_t, 0x2000> road_ram{};
    std::array<uint8_t, 0x700> sprite_ram{};
    std::array<uint16_t, 4096> palette{};
    uint32_t palette_address = 0;
    uint32_t road_colour_bank = 3;

    uint8_t port_0 = 0xFF, port_1 = 0xCF, port_2 = 0x13, port_3 = 0x1F, port_7 = 0xFF;
    uint32_t steering = 0;
    uint8_t port_index = 0;
    std::array<uint8_t, 8> port_latches{};

    // The nibble port between CPU B and the Z80.
    uint8_t main_mode = 0, sound_mode = 0, status = 0;
    std::array<uint8_t, 4> to_sound{}, to_main{};
    uint8_t nmi_enable = 0, nmi_pending = 0;
    uint32_t commands_sent = 0, commands_taken = 0, ym_read_traces = 0;

    bool sound_hold = true;
    bool sound_release = false;

    std::vector<uint8_t> sound_program;
    std::array<uint8_t, 0x2000> sound_ram{};
    uint32_t sound_bank = 0;

    ym_write_callback ym_write;
    ym_read_callback ym_read;

    std::vector<uint8_t> frame_buffer = std::vector<uint8_t>(screen_pixels * 4, 0);  // R, G, B, A

    std::vector<uint16_t> pixels = std::vector<uint16_t>(screen_pixels, 0);
    std::vector<uint16_t> road = std::vector<uint16_t>(screen_pixels, 0x8000);
    std::vector<uint8_t> marks = std::vector<uint8_t>(screen_pixels, 0);
    std::vector<uint8_t> road_pixels;  // decoded, one byte per pixel; empty until the next frame
    int32_t road_priority_row = 0;
};

class taitoz_machine {
public:
    // One CPU's side of the board: a word is two byte accesses of its handler, high byte first.
    template <int cpu>
    class board_bus final : public m68000_bus {
    public:
        explicit board_bus(taitoz_machine& m) : machine(&m) {}
        uint8_t read8(uint32_t a) override { return machine->read(cpu, a); }
        uint16_t read16(uint32_t a) override
        {
            return static_cast<uint16_t>(machine->read(cpu, a) << 8 | machine->read(cpu, a + 1));
        }
        void write8(uint32_t a, uint8_t v) override { machine->write(cpu, a, v); }
        void write16(uint32_t a, uint16_t v) override
        {
            machine->write(cpu, a, static_cast<uint8_t>(v >> 8));
            machine->write(cpu, a + 1, static_cast<uint8_t>(v));
        }
        taitoz_machine* machine;
    };
    using bus_a = board_bus<0>;
    using bus_b = board_bus<1>;

    taitoz_machine();
    ~taitoz_machine();
    taitoz_machine(const taitoz_machine&) = delete;
    taitoz_machine& operator=(const taitoz_machine&) = delete;

    void set_sound_callbacks(ym_write_callback write, ym_read_callback read, timer_callback advance, irq_callback irq);
    // Looks the set up at the path; false (with a line on standard error) unless it is complete.
    bool load(const std::string& rom_path);
    void reset();
    void set_inputs(const cabinet_input_state& state);
    // One video frame: eight slices of both 68000s and the Z80, the level 6s, then the picture.
    void run_frame();
    const uint8_t* frame_buffer() const { return board_->frame_buffer.data(); }
    bool loaded() const { return loaded_; }

    // The handlers, public for tests.
    uint8_t read(int cpu, uint32_t address);
    void write(int cpu, uint32_t address, uint8_t value);
    void write_sound_comm(uint8_t value);
    uint8_t read_sound_comm();
    void write_sound_port_mode(uint8_t value);
    void write_sound_port_data(uint8_t value);
    uint8_t read_sound_port_data();
    uint8_t sound_read(uint16_t address);
    void sound_write(uint16_t address, uint8_t value);
    uint8_t read_input_port();
    void run_sound_cpu(int ticks);
    void advance_sound_timers(int ticks);

    board_state& board() { return *board_; }
    const board_state& board() const { return *board_; }
    sound_cpu_state& sound_cpu() { return *sound_; }
    m68000_cpu& cpu_a() { return *cpu_a_; }
    m68000_cpu& cpu_b() { return *cpu_b_; }

private:
    void write_output_latch(uint8_t value);

    timer_callback advance_timers_;
    irq_callback irq_line_;
    std::unique_ptr<sound_cpu_state> sound_;
    std::unique_ptr<board_state> board_;
    std::unique_ptr<bus_a> bus_a_;
    std::unique_ptr<bus_b> bus_b_;
    std::unique_ptr<m68000_cpu> cpu_a_;
    std::unique_ptr<m68000_cpu> cpu_b_;
    bool loaded_ = false;
};

// Port 2 (coins, service, accelerator), port 3 (start, shift, brake) and the steering word.
struct control_bytes {
    uint8_t port_2;
    uint8_t port_3;
    uint16_t steering;
};
control_bytes controls_from(const cabinet_input_state& state);

}  // namespace taitoz
