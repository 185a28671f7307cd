/*
 * Turns two stored control bytes into a block of 48 kHz samples. write() only keeps the bytes;
 * render() compares them with the copies from its previous call, restarts the voices whose bits
 * changed, then mixes sample by sample. Each voice has an envelope that jumps to 1 and falls
 * linearly to 0, so bytes left unchanged end in silence once the tune has run out. reset() has to
 * run before the first render(), because it sets the melody decay times.
 */
#include "boards/galaxian/phoenix_sound.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Both values are in Hz: render() divides them by the sample rate, so 1769 moves the first voice
// about 0.037 of a cycle per sample.
struct melody_step {
    uint16_t f1;
    uint16_t f2;
};

// Steps every 10,080 samples (0.21 s); 0 leaves a voice as it is.
constexpr std::array<melody_step, 32> tune1{{
    {1769, 884}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0},
    {1769, 3539}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0},
    {1769, 884}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0},
    {1769, 3539}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0}, {1769, 0}, {2651, 0},
}};

constexpr std::array<melody_step, 48> tune2{{
    {1986, 0}, {1874, 0}, {1986, 0}, {1874, 0}, {1986, 0}, {1488, 0}, {1769, 0}, {1576, 0},
    {1325, 0}, {496, 0}, {662, 0}, {788, 0}, {993, 0}, {1325, 0}, {1488, 0}, {496, 0},
    {744, 0}, {993, 0}, {1251, 0}, {1488, 0}, {1576, 0}, {496, 0}, {662, 0}, {788, 0},
    {1986, 0}, {1874, 0}, {1986, 0}, {1874, 0}, {1986, 0}, {1488, 0}, {1769, 0}, {1576, 0},
    {1325, 0}, {496, 0}, {662, 0}, {788, 0}, {993, 0}, {1325, 0}, {1488, 0}, {496, 0},
    {744, 0}, {993, 0}, {1576, 0}, {1488, 0}, {0, 1325}, {496, 0}, {662, 0}, {0, 0},
}};

// A {0, 0} step is not a rest, as both voices go on fading. A first-voice note followed by one
// such step runs for 0.42 s of its 0.5 s decay and is down to 0.16 by then.
constexpr std::array<melody_step, 96> tune3{{
    {1488, 496}, {0, 0}, {1488, 0}, {0, 0}, {1488, 0}, {0, 0}, {1488, 744}, {0, 0},
    {1325, 0}, {0, 0}, {1181, 0}, {0, 0}, {1181, 590}, {0, 0}, {1114, 590}, {0, 0},
    {993, 590}, {0, 0}, {993, 744}, {0, 0}, {1181, 0}, {0, 0}, {1488, 0}, {0, 0},
    {1986, 496}, {0, 0}, {0, 496}, {0, 590}, {0, 744}, {0, 993}, {1986, 496}, {0, 0},
    {1769, 0}, {0, 0}, {1576, 0}, {0, 0}, {1576, 788}, {0, 0}, {1488, 0}, {0, 0},
    {1325, 0}, {0, 0}, {1325, 662}, {0, 0}, {1488, 0}, {0, 0}, {1576, 0}, {0, 0},
    {1488, 744}, {0, 0}, {1576, 0}, {0, 0}, {1488, 0}, {0, 0}, {1874, 744}, {0, 0},
    {1576, 0}, {0, 0}, {1488, 0}, {0, 0}, {1488, 590}, {0, 0}, {1325, 0}, {0, 0},
    {1181, 0}, {0, 0}, {1181, 496}, {0, 0}, {1114, 0}, {0, 0}, {993, 0}, {0, 0},
    {1114, 557}, {0, 0}, {1114, 0}, {0, 0}, {1114, 0}, {0, 0}, {1114, 788}, {0, 0},
    {1181, 0}, {0, 0}, {1114, 590}, {0, 0}, {993, 496}, {0, 0}, {1181, 744}, {0, 0},
    {1488, 590}, {0, 0}, {1986, 496}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
}};

constexpr int32_t samples_per_step = 10080;
constexpr double rate = 48000.0;

// Null for tune 0 and past a tune's end. render() counts on to step 96 for all tunes, so step 32
// of tune 1 gets null and starts no note. The step must not be negative.
const melody_step* tune_step_at(uint32_t tune, int32_t step)
{
    switch (tune) {
    case 1: return step < 32 ? &tune1[step] : nullptr;
    case 2: return step < 48 ? &tune2[step] : nullptr;
    case 3: return step < 96 ? &tune3[step] : nullptr;
    default: return nullptr;
    }
}

inline double advance(double phase, double step)
{
    phase += step;
    return phase - std::floor(phase);
}

inline double square(double phase, double amplitude)
{
    return phase >= 0.5 ? -amplitude : amplitude;
}

// Lands on exactly 0, which the env > 0 tests in render() rely on to drop a finished voice.
inline double fall(double env, double step)
{
    return env > step ? env - step : 0.0;
}

}  // namespace

std::unique_ptr<galaxian_sound_synth> make_phoenix_sound_synth()
{
    return std::make_unique<phoenix_sound_synth>();
}

// Assigning a fresh object clears the phases, registers and tune together and puts the noise
// register back to its seed.
void phoenix_sound_synth::reset()
{
    *this = phoenix_sound_synth();
    // Decay times in seconds. Their default of 0 would make the fall per sample infinite and cut
    // each note after one sample.
    melody1_decay = 0.5;
    melody2_decay = 1.05;
}

// Starts no sound itself: of several writes to a register between two renders only the last
// counts, and a change undone before the next render is not noticed.
void phoenix_sound_synth::write(unsigned int address, unsigned int value)
{
    if (address == 0)
        control_a = static_cast<uint8_t>(value);
    else if (address == 1)
        control_b = static_cast<uint8_t>(value);
}

void phoenix_sound_synth::render(int16_t* samples, int count, int music_level, int effects_level)
{
    // Leaves before the registers are compared, so a pending change waits for the next call that
    // does render.
    if (!samples || count <= 0)
        return;

    // A tune restarts only when the number differs from the one last rendered; holding it does not
    // replay the tune. The zero countdown makes step 0 fall on the first sample.
    const uint32_t t = control_b >> 6;
    if (t != tune) {
        tune = t;
        tune_step = 0;
        step_countdown = 0;
        melody1_env = 0;
        melody2_env = 0;
    }
    // A change in any of bits 0-5 restarts the tone; bit 5 alone does so at the same pitch.
    if ((control_b & 0x3F) != (previous_b & 0x3F)) {
        const uint32_t n = control_b & 0x0F;
        // The divisor goes from 32 at n = 0 to 2 at n = 15: 225 to 3600 Hz with bit 4 set, about
        // 134 to 2150 Hz with it clear.
        const double d = n == 15 ? 2.0 : 2.0 * (16 - n);
        tone_b_freq = ((control_b & 0x10) ? 7200.0 : 4300.0) / d;
        tone_b_env = 1.0;
    }
    const uint8_t changed_a = previous_a ^ control_a;
    // Bits 4 and 5 set only the vibrato rate, yet changing them restarts the tone too. The pitch
    // runs from 162.5 Hz at n = 0 to 2600 Hz at n = 15.
    if (changed_a & 0x3F) {
        const uint32_t n = control_a & 0x0F;
        tone_a_freq = n == 15 ? 2600.0 : 2600.0 / (16 - n);
        tone_a_env = 1.0;
    }
    // Above 0x3F means bit 6 or 7 changed, so clearing one restarts the noise just as setting it
    // does.
    if (changed_a > 0x3F)
        noise_env = 1.0;
    previous_a = control_a;
    previous_b = control_b;
    const double music = std::clamp(music_level, 0, 100) / 100.0;
    const double effects = std::clamp(effects_level, 0, 100) / 100.0;
    // Shifts of the noise register per second: 600, 2100, 3400 or 4900.
    const double noise_rate = ((control_a & 0x40) ? 3400.0 : 600.0) + ((control_a & 0x80) ? 1500.0 : 0.0);
    // The two bits select 4, 9, 14 or 19 Hz.
    const double vibrato_rate = (((control_a >> 4) & 3) * 5 + 4) / rate;
    const double melody1_fall = 1.0 / (melody1_decay * rate);
    const double melody2_fall = 1.0 / (melody2_decay * rate);

    for (int i = 0; i < count; ++i) {
        if (tune != 0) {
            // The test sees the value before the decrement. From 0 the countdown goes to -1, then
            // to 10079 after the addition, so the next step comes exactly 10,080 samples later.
            if (step_countdown-- <= 0) {
                // The step stops at 96 and does not wrap, so a tune plays once.
                if (tune_step <= 95) {
                    if (const melody_step* step = tune_step_at(tune, tune_step)) {
                        if (step->f1 != 0) {
                            melody1_freq = step->f1;
                            melody1_env = 1.0;
                        }
                        if (step->f2 != 0) {
                            melody2_freq = step->f2;
                            melody2_env = 1.0;
                        }
                    }
                    ++tune_step;
                }
                step_countdown += samples_per_step;
            }
        }

        double m = 0.0;
        if (melody1_freq > 0 && melody1_env > 0) {
            melody1_phase = advance(melody1_phase, melody1_freq / rate);
            m += square(melody1_phase, 0.32 * melody1_env);
        }
        if (melody2_freq > 0 && melody2_env > 0) {
            melody2_phase = advance(melody2_phase, melody2_freq / rate);
            m += square(melody2_phase, 0.23 * melody2_env);
        }
        melody1_env = fall(melody1_env, melody1_fall);
        melody2_env = fall(melody2_env, melody2_fall);

        double e = 0.0;
        if (tone_b_freq > 0 && tone_b_env > 0) {
            tone_b_phase = advance(tone_b_phase, tone_b_freq / rate);
            e += square(tone_b_phase, 0.22 * tone_b_env);
        }
        // 1/14400 per sample, a fade of 0.3 s.
        tone_b_env = fall(tone_b_env, 6.944444444444444e-5);

        // Advances even while the tone is silent, so a new tone joins the vibrato wherever it
        // stands.
        vibrato_phase = advance(vibrato_phase, vibrato_rate);
        // Swings the pitch by 18 percent either way: 2600 Hz moves between 2132 and 3068 Hz.
        const double f = (1.0 + 0.18 * std::sin(6.283185307 * vibrato_phase)) * tone_a_freq;
        if (f > 0 && tone_a_env > 0) {
            tone_a_phase = advance(tone_a_phase, f / rate);
            e += square(tone_a_phase, 0.2 * tone_a_env);
        }
        // 1/11520 per sample, a fade of 0.24 s.
        tone_a_env = fall(tone_a_env, 8.680555555555556e-5);

        if (noise_env > 0) {
            noise_phase += noise_rate / rate;
            // One subtraction is enough, as the largest step is 4900 / 48000, about 0.1.
            if (noise_phase >= 1.0) {
                noise_phase -= 1.0;
                // Inverted XOR of the top two of 18 bits. All ones would feed back 1 for good, so
                // the seed must not be 0x3FFFF.
                const uint32_t feedback = ~((noise_lfsr >> 16) ^ (noise_lfsr >> 17)) & 1;
                noise_lfsr = ((noise_lfsr << 1) & 0x3FFFF) | feedback;
            }
            e += 0.18 * ((noise_lfsr & 1) ? noise_env : -noise_env);
            // 1/15360 per sample, a fade of 0.32 s.
            noise_env = fall(noise_env, 6.510416666666667e-5);
        }

        // With both levels at 100 the voices add up to at most 0.55 + 0.60, a peak of 11500, which
        // is within the 16-bit range.
        const double value = std::trunc((music * m + effects * e) * 10000.0);
        samples[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
}
