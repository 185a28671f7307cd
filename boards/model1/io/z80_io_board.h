// The Z80 I/O board: its program reads the cabinet's latched input ports and a serial analog
// converter, keeps operator settings in a 64-word serial EEPROM and hands what it gathered to the
// main CPU through an I/O area both boards map. Variant 0 is the Model 1 map; variant 1 adds a
// four-channel counter/timer that interrupts the Z80, a larger ROM window, RAM at the top and a
// 16-bit converter. Called only from the thread that runs the owning machine's frame.
#pragma once

#include "cpu/z80/z80_core.h"
#include "input/cabinet_input_state.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

struct z80_io_eeprom {
    bool last_select = false;
    bool last_clock = false;
    bool data_in = false;
    bool data_out = true;
    bool write_enabled = false;
    uint16_t command = 0;  // 9 bits: start, two opcode bits, six address bits
    uint8_t command_bits = 0;
    uint16_t read_shift = 0;
    uint8_t read_bits = 0;
    uint16_t write_shift = 0;
    uint8_t write_bits = 0;
    uint8_t write_address = 0;
};

// One counter/timer channel of variant 1.
struct z80_io_channel {
    uint16_t time_constant = 256;
    int64_t deadline = 0;  // timer clock at which the counter next reaches zero
    int32_t stored_remaining = 0;
    int32_t prescaler = 16;
    uint8_t running = 0;
    uint8_t interrupt_enable = 0;
    uint8_t time_constant_follows = 0;
    uint8_t interrupt_requested = 0;
};

struct z80_io_board {
    uint8_t variant = 0;
    const std::vector<uint8_t>* rom = nullptr;  // the owner's
    std::vector<uint8_t>* io_area = nullptr;    // the owner's, shared with the main CPU
    uint8_t* eeprom_image = nullptr;            // the owner's 128 bytes, words high byte first
    bool active = false;
    z80_core cpu{};
    uint64_t pins = 0;
    uint64_t ticks = 0;
    std::array<uint8_t, 8192> ram{};
    std::array<uint8_t, 7> latches{};
    std::array<uint8_t, 3> input_bank0{};
    std::array<uint8_t, 8> analog{};
    std::array<uint8_t, 3> input_bank1{};
    uint8_t direction = 0;
    uint8_t data_register = 0;
    uint16_t io_address = 0;
    bool bank_select = false;
    uint8_t adc_latch = 0;
    z80_io_eeprom eeprom;
    // Variant 1.
    std::array<z80_io_channel, 4> channels{};
    uint8_t vector_base = 0;
    int32_t channel_in_service = -1;
    int64_t timer_clock = 0;
    int64_t next_timer_event = INT64_MAX;
    uint8_t pending_mask = 0;
    uint32_t adc_start_count = 0;
    std::array<uint16_t, 4> analog_words{};
    uint8_t converter_buttons = 0xFC;  // kept across reset

    // Active only for variant 0 or 1 with a ROM of exactly 65,536 bytes and an I/O area of at
    // least 2,048 bytes.
    static std::unique_ptr<z80_io_board> create(uint8_t variant, const std::vector<uint8_t>* rom,
                                                std::vector<uint8_t>* io_area, uint8_t* eeprom_image);
    // Everything but the variant, the owner's buffers and the active flag back to power-on.
    void reset();
    // Nothing when inactive or ticks <= 0.
    void run(int64_t tick_count);
    bool is_active() const { return active; }
    uint16_t program_counter() const { return cpu.pc; }
    uint64_t ticks_run() const { return ticks; }

    // The cabinet's controls into the input bytes and converter, once per frame: the Model 1
    // wiring (set kinds 2 and 3), and the Model 2 driving (variant 0) and panel (variant 1) wirings.
    void set_inputs(uint8_t set_kind, const cabinet_input_state& in);
    void set_driving_inputs(const cabinet_input_state& in, uint8_t gear_code);
    void set_panel_inputs(const cabinet_input_state& in);

    uint8_t read_memory(uint16_t address);
    void write_memory(uint16_t address, uint8_t value);
    // Variant 1: the timers, INT and acknowledge around every tick.
    void run_with_timers(int64_t tick_count);
    uint8_t read_memory_v1(uint16_t address);
    void write_memory_v1(uint16_t address, uint8_t value);
    uint8_t read_timer(unsigned channel) const;
    void write_timer(unsigned channel, uint8_t value);

private:
    uint8_t read_port(unsigned n) const;
    void port0_write(uint8_t value);
    void eeprom_write(bool data_in, bool select, bool clock);
    void command(uint8_t value);
    void update_timers();
    void recompute_next_event();
    uint8_t acknowledge();
};
