// The Phoenix sound generator: two melody voices playing one of three built-in tunes (music), and
// the control-B tone, the control-A tone with vibrato and noise (effects), driven by the two
// sound-control registers. Register changes take effect at the next render. Audio worker only.
#pragma once

#include <cstdint>
#include <memory>

#include "boards/galaxian/galaxian_audio.h"

class phoenix_sound_synth : public galaxian_sound_synth {
public:
    void reset() override;
    // 0: control A, 1: control B; other addresses are ignored.
    void write(unsigned int address, unsigned int value) override;
    void render(int16_t* samples, int count, int music_level, int effects_level) override;
    // The current tune, 0-3.
    int activity() override { return static_cast<int>(tune); }

    double melody1_phase = 0, melody1_freq = 0, melody1_env = 0, melody1_decay = 0;
    double melody2_phase = 0, melody2_freq = 0, melody2_env = 0, melody2_decay = 0;
    double tone_b_phase = 0, tone_b_freq = 0;
    double tone_a_phase = 0, tone_a_freq = 0;
    uint32_t tune = 0;
    int32_t tune_step = 0;
    int32_t step_countdown = 0;
    double tone_b_env = 0, tone_a_env = 0;
    double vibrato_phase = 0;
    double noise_env = 0, noise_phase = 0;
    uint32_t noise_lfsr = 0x1FFFF;
    uint8_t control_a = 0, control_b = 0;
    uint8_t previous_a = 0, previous_b = 0;
};

std::unique_ptr<galaxian_sound_synth> make_phoenix_sound_synth();
