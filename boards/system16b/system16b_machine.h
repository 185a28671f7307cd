// The System 16B machine: the board with its 68000 (10 MHz, 166,666 cycles a frame), the i8751 at one
// machine cycle per 15 68000 cycles and the Z80 sound CPU (83,333 clock ticks a frame), run one 1/60 s
// frame at a time. The sound system hangs off the two sound hooks. Frame thread only.
#pragma once

#include "boards/system16b/system16b_board.h"
#include "cpu/z80/z80_core.h"
#include "input/cabinet_input_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace system16b {

constexpr int frame_cycles = 166666;
constexpr int z80_frame_ticks = 83333;

struct sound_cpu {
    z80_core z80{};
    uint64_t pins = 0;
    std::function<void(uint8_t port, uint8_t value)> port_writer;  // ports 0x00, 0x01 and 0x80
    std::function<void(uint32_t clocks)> clock_sink;               // YM2151 clocks at 4 MHz
    uint64_t clock_remainder = 0;
};

class machine {
public:
    machine();
    ~machine();  // flushes the high scores first
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    bool initialize(const std::string& rom_path);
    // Resets the board and builds a fresh 68000 on it.
    void start();
    void apply_inputs(const cabinet_input_state& state);
    void run_frame();
    void set_sound_port_writer(std::function<void(uint8_t, uint8_t)> fn);
    void set_sound_clock(std::function<void(uint32_t)> fn);

    // One 68000 slice of S cycles: what the frame budget is charged.
    int run_slice(int cycles);

    std::unique_ptr<system16b::board> board;
    std::unique_ptr<bus_adapter> bus;
    std::unique_ptr<m68000_cpu> cpu;
    std::unique_ptr<system16b::sound_cpu> sound_cpu;
    bool loaded = false;

private:
    void frame_without_mcu();
    void frame_with_mcu();
    void run_sound_cpu();
    system16b::sound_cpu& ensure_sound_cpu();

    uint32_t traced_z80_frames_ = 0;
};

}  // namespace system16b
