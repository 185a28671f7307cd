// The Namco three-voice waveform sound generator of the Galaga board: eight 32-step 4-bit waves
// from the wave PROM, a 20-bit frequency and a 4-bit volume per voice, set through 32 four-bit
// registers. Rendered at 48 kHz on the audio system's worker thread, which applies the writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "boards/galaxian/galaxian_audio.h"

class galaga_wsg_synth : public galaxian_sound_synth {
public:
    explicit galaga_wsg_synth(const uint8_t* wave_prom);

    void reset() override;
    // Stores value & 0x0F in register address & 0x1F.
    void write(unsigned int address, unsigned int value) override;
    // The registers are read once per call; the level is the mean of music and effects.
    void render(int16_t* samples, int count, int music_level, int effects_level) override;
    int activity() override { return 0; }

    uint8_t reg(unsigned int index) const { return registers_[index & 0x1F]; }
    uint32_t phase(int voice) const { return phase_[static_cast<std::size_t>(voice)]; }

private:
    std::array<uint8_t, 256> wave_prom_{};
    std::array<uint8_t, 32> registers_{};
    std::array<uint32_t, 3> phase_{};
};

// Copies the 256-byte wave PROM.
std::unique_ptr<galaga_wsg_synth> make_galaga_wsg_synth(const uint8_t* wave_prom);
