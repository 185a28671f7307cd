// The System 16B's 16-channel 8-bit sample player. This board attaches no sample memory, so it plays
// silence; it is still reset, written (the Z80's port 0x80) and rendered every block. Each chip keeps
// its own channel countdowns and current samples. Called under the sound system's lock.
#pragma once

#include <array>
#include <cstdint>

class system16b_pcm {
public:
    void reset();
    // 0x000-0xFFF registers, 0x1000-0x11FF the channels' bank bytes (32 addresses each).
    void write(uint32_t address, uint8_t value);
    uint8_t read(uint32_t address) const;
    void set_rom(const uint8_t* samples, uint64_t count);
    void set_bank(uint32_t value);
    // count samples into each output at rate; nothing when an output is missing or count < 1.
    void render(int16_t* left, int16_t* right, int count, uint32_t rate);

    std::array<uint8_t, 0x1000> regs{};
    std::array<uint8_t, 16> bank{};
    const uint8_t* samples = nullptr;
    uint64_t sample_count = 0;
    int32_t bank_shift = 12;
    int32_t bank_mask = 0xF00000;
    uint32_t clock = 4000000;

    std::array<int32_t, 16> countdown{};
    std::array<uint8_t, 16> current{};

private:
    double tick_phase_ = 0.0;
};
