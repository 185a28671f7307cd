// The discrete sound circuits of Galaxian, Moon Cresta, UniWar S and War of the Bugs as a per-sample
// model at 48 kHz: the pitch-divided tone through its resistor network, three 555-style background
// oscillators under an LFO, the hit noise, the fire oscillator, the mixer and a DC-blocking output.
// Mode 0 is the Moon Cresta circuit, mode 1 the Galaxian one. Audio worker only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "boards/galaxian/galaxian_audio.h"

class galaxian_discrete_sound_synth : public galaxian_sound_synth {
public:
    explicit galaxian_discrete_sound_synth(uint8_t mode);

    void reset() override;
    // 0x80-0x87 the latches, 0x90 the pitch, 0xA0-0xA3 the LFO bits (bit 0 of the value, but the
    // pitch takes the whole byte); anything else is ignored.
    void write(unsigned int address, unsigned int value) override;
    void render(int16_t* samples, int count, int music_level, int effects_level) override;
    // 0 while the tone is off, else the tone counter + 1.
    int activity() override { return pitch == 255 ? 0 : static_cast<int>(pitch_counter) + 1; }

    // One two-threshold RC step of the background and fire oscillators: voltage and phase in
    // place; the result is the output flag.
    static bool step_astable(double& voltage, uint8_t& charging, double hi, double lo, double tau_charge,
                             double tau_discharge);

    uint8_t mode;
    std::array<uint8_t, 8> latch{};
    std::array<uint8_t, 4> lfo_bits{};
    uint8_t pitch = 255;
    std::array<double, 3> osc_voltage{};
    std::array<uint8_t, 3> osc_charging{1, 1, 1};
    double lfo_voltage = 0.0;
    double background_level = 0.0;
    double pitch_phase = 0.0;
    uint32_t pitch_counter = 0;
    double tone_envelope = 0.0;
    double noise_clock_phase = 0.0;
    double noise_hold_phase = 0.0;
    uint32_t noise_lfsr = 1;
    double noise_output = -1.0;
    double noise_held = -1.0;
    double hit_envelope = 0.0;
    double hit_lowpass = 0.0;
    double hit_bandpass = 0.0;
    double fire_control = 0.0;
    double fire_voltage = 0.0;
    uint8_t fire_charging = 1;
    double fire_envelope = 0.0;
    double fire_coupling = 0.0;
    double dc_level = 0.0;
    std::array<double, 64> tone_table{};
    double coef_tone;
    double coef_hit_low;
    double coef_hit_band;
    double coef_background;
    double coef_fire_control;
    double coef_fire_release;
    double coef_fire_coupling;
    double coef_dc;
    double coef_hit_decay;

private:
    double mix_output(double background, double hit, double fire, double music, double effects) const;
};

// Entry 16 * (2 * latch 7 + latch 6) + counter: the tone network's level, -1 to 1.
void fill_divider_table(std::array<double, 64>& table);

// mode 0: Moon Cresta; mode 1: Galaxian, UniWar S and War of the Bugs.
std::unique_ptr<galaxian_sound_synth> make_galaxian_discrete_sound_synth(uint8_t mode = 0);
