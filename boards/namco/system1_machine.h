// The Namco System 1 machine as the session holds it: loads a set into the module-level core,
// turns cabinet inputs into the four bytes the MCU reads, runs a frame, keeps the RGBA picture and,
// for Pac-Mania, watches a few bytes of game RAM for events worth a rumble pulse. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "boards/namco/namco_sets.h"
#include "boards/namco/system1_core.h"
#include "input/cabinet_input_state.h"

// Pac-Mania's RAM bytes A (0x0621), B (0x0074), C (0x0059) and the 32-bit D (0x0614-0x0617).
struct pacmania_rumble_sample {
    uint8_t a = 0, b = 0, c = 0;
    uint32_t d = 0;
};

// Turns frame-to-frame changes of the sample into pulse kinds 1-4 (low byte) with a strength
// (high byte); kind 0 is nothing.
struct pacmania_rumble_tracker {
    pacmania_rumble_sample last;
    uint8_t streak = 0;
    uint8_t primed = 0;

    uint16_t update(const pacmania_rumble_sample& sample);
    void reset() { *this = pacmania_rumble_tracker{}; }
};

struct system1_machine {
    static constexpr int width = namco_system1_machine::output_width;
    static constexpr int height = namco_system1_machine::output_height;
    static constexpr uint16_t no_event = 0x0100;

    std::array<uint8_t, width * height * 4> picture{};  // R, G, B, A
    std::array<uint32_t, width * height> raw_frame{};
    uint8_t loaded = 0;
    uint8_t rumble_enabled = 0;
    pacmania_rumble_tracker tracker;
    uint16_t pending_event = no_event;

    bool load_pacmania(const namco_rom_set& set);
    bool load_galaga88(const namco_rom_set& set);
    void set_inputs(const cabinet_input_state& in, uint8_t dip_switches);
    // Nothing before a load: the picture keeps what it has.
    void run_frame();
    const uint8_t* pixels() const { return picture.data(); }
    uint16_t main_pc() const;
    // The MC6809 fault, else the MCU's halt code; 0 while both run.
    uint32_t fault() const;
    uint16_t take_rumble_event();
};

struct system1_machine_deleter {
    void operator()(system1_machine* machine) const;
};

using system1_machine_ptr = std::unique_ptr<system1_machine, system1_machine_deleter>;
system1_machine_ptr make_system1_machine();
