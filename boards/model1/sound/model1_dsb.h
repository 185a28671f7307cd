// The Model 1 digital sound board: a 4 MHz Z80 that takes command bytes over a serial port and
// starts, loops and stops MPEG Layer II streams from its data ROM, decoded by mpg123 to 32 kHz stereo.
// The sound board's worker thread makes every call; nothing here is shared with another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class model1_dsb {
public:
    static std::unique_ptr<model1_dsb> create();
    ~model1_dsb();
    model1_dsb(const model1_dsb&) = delete;
    model1_dsb& operator=(const model1_dsb&) = delete;

    // The program must be exactly 0x20000 bytes and the MPEG data not empty; both are copied.
    bool initialize(std::span<const uint8_t> program, std::span<const uint8_t> mpeg);
    // Back to power-on; the copies and the decoder's set-up stay.
    void reset();
    // One byte from the sound 68000; a full 32-byte FIFO drops it and flags an overrun.
    void write_uart(uint8_t value);
    // That many Z80 clock cycles.
    void run(uint32_t cycles);
    // Adds frames stereo frames at rate Hz, scaled by level (0..100), to the accumulator.
    void mix(int32_t* accumulator, uint32_t frames, uint32_t rate, int32_t level);
    // Finds the first Layer II sync in start..end of the MPEG data and opens the decoder there.
    bool find_stream(uint32_t start, uint32_t end);

    bool ready() const;
    uint16_t z80_pc() const;
    uint64_t cycles() const;
    uint64_t uart_bytes() const;
    uint64_t trigger_count() const;
    bool playing() const;

private:
    struct state;
    model1_dsb();
    std::unique_ptr<state> state_;
};
