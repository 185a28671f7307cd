// Built with -ffp-contract=off: every double operation stays in the order written, so the model
// gives the same samples on every compiler and machine.
#include "boards/galaxian/galaxian_discrete_sound.h"

#include "input/rumble.h"

#include <algorithm>
#include <cmath>

namespace {

// One sample period at 48 kHz. The rates and filter coefficients below assume the same rate, so dt
// can't be changed alone.
constexpr double dt = 2.0833333333333333e-05;
constexpr double lfo_low = 1.6666666666666667;
constexpr double lfo_high = 3.3333333333333335;
constexpr std::array<double, 4> lfo_resistors{1000000.0, 470000.0, 220000.0, 100000.0};
constexpr std::array<double, 3> background_resistors{470000.0, 330000.0, 220000.0};

// Conductances of the tone network.
constexpr double g_leak = 1e-12;
constexpr double g_33k = 1.0 / 33000.0;
constexpr double g_22k = 4.545454545454545e-05;
constexpr double g_15k = 6.666666666666667e-05;
constexpr double g_10k = 0.0001;

// Voltage at the junction of a resistor to the high rail and one to the low rail, scaled so the
// rails are 1 and -1. It equals (g_high - g_low) / (g_high + g_low).
double divider(double g_high, double g_low)
{
    const double r_high = 1.0 / g_high;
    const double r_low = 1.0 / g_low;
    return 2.0 * r_low / (r_high + r_low) - 1.0;
}

}  // namespace

// Each resistor is added to the high side when its counter bit is 1 and to the low side when it is
// 0, apart from the 10k in the last row. With i = 1 and both latches clear, 33k pulls up and 22k
// pulls down, giving -0.2. The tiny leak keeps either side from being zero, which would turn the
// divider into a division by zero.
void fill_divider_table(std::array<double, 64>& table)
{
    for (uint32_t i = 0; i < 16; ++i) {
        double high = g_leak;
        double low = g_leak;
        (i & 1 ? high : low) += g_33k;
        const bool bit2 = i & 4;
        (bit2 ? high : low) += g_22k;
        table[i] = divider(high, low);
        // The 10k goes onto copies, because the row for latch 7 alone continues from high and low
        // without it.
        double high1 = high, low1 = low;
        (bit2 ? high1 : low1) += g_10k;
        table[16 + i] = divider(high1, low1);
        (i & 8 ? high : low) += g_15k;
        table[32 + i] = divider(high, low);
        (bit2 ? low : high) += g_10k;
        table[48 + i] = divider(high, low);
    }
}

// Most coefficients are the share of the remaining distance a filter covers in one sample.
// coef_hit_decay is instead a plain multiplier: the hit envelope falls to about 37% in some 18,160
// samples, or 0.38 s.
galaxian_discrete_sound_synth::galaxian_discrete_sound_synth(uint8_t circuit_mode)
    : mode(circuit_mode),
      coef_tone(0.011711848510381428),
      coef_hit_low(0.037249427109432465),
      coef_hit_band(0.18363565753055877),
      coef_background(0.06058693718652419),
      coef_fire_control(0.0002014626179296375),
      coef_fire_release(0.0002083116334513635),
      coef_fire_coupling(0.6850379206134758),
      coef_dc(0.002081164700700744),
      coef_hit_decay(0.9999449451378437)
{
    fill_divider_table(tone_table);
}

std::unique_ptr<galaxian_sound_synth> make_galaxian_discrete_sound_synth(uint8_t mode)
{
    return std::make_unique<galaxian_discrete_sound_synth>(mode);
}

void galaxian_discrete_sound_synth::reset()
{
    latch.fill(0);
    lfo_bits.fill(0);
    pitch = 255;
    osc_voltage.fill(0.0);
    osc_charging.fill(1);
    lfo_voltage = 0.0;
    background_level = 0.0;
    pitch_phase = 0.0;
    pitch_counter = 0;
    tone_envelope = 0.0;
    noise_clock_phase = 0.0;
    noise_hold_phase = 0.0;
    // The feedback bit is inverted, so all ones is the state the register could never leave; the
    // seed has to be anything else.
    noise_lfsr = 1;
    noise_output = -1.0;
    noise_held = -1.0;
    hit_envelope = 0.0;
    hit_lowpass = 0.0;
    hit_bandpass = 0.0;
    fire_control = 0.0;
    fire_voltage = 0.0;
    fire_charging = 1;
    fire_envelope = 0.0;
    fire_coupling = 0.0;
    dc_level = 0.0;
}

void galaxian_discrete_sound_synth::write(unsigned int address, unsigned int value)
{
    const uint8_t bit = value & 1;
    if (address == 0x90) {
        pitch = static_cast<uint8_t>(value);
    } else if (address >= 0x80 && address <= 0x87) {
        const unsigned n = address - 0x80;
        // The envelope is raised here as well as in render, so a hit latch set and cleared again
        // between two blocks is still heard.
        if (bit && n == 3) {
            hit_envelope = std::max(1.0, hit_envelope);
            // Needs the old latch value, so it runs before the store below; repeated writes of 1
            // then rumble only once.
            if (latch[3] == 0)
                rumble_feed_audio_peak(0.92f);
        }
        latch[n] = bit;
    } else if (address >= 0xA0 && address <= 0xA3) {
        lfo_bits[address - 0xA0] = bit;
    }
}

// Charges towards 5 V and discharges towards 0 V, and carries on through the rest of the sample
// after each threshold crossing. Without a crossing the result is the phase stored on entry; after
// one it is the phase last switched to.
bool galaxian_discrete_sound_synth::step_astable(double& voltage, uint8_t& charging, double hi, double lo,
                                                 double tau_charge, double tau_discharge)
{
    // V stays the voltage at the start of the sample in every crossing test.
    const double v = voltage;
    bool flag = charging != 0;
    // The thresholds move between samples, so the stored phase alone isn't enough: a voltage now
    // at or above hi discharges, and one at or below lo charges.
    bool charge = (v < hi && charging == 1) || v <= lo;
    double s = v;
    double t = dt;
    for (;;) {
        if (charge) {
            const double end = (5.0 - s) * (1.0 - std::exp(-t / tau_charge)) + s;
            if (end < hi) {
                voltage = end;
                charging = 1;
                return flag;
            }
            // Turns the overshoot into the time left for the opposite phase. With v = 2.4, hi =
            // 2.5 and a 0.32 ms charge constant, end is about 2.564, r about 0.0246 and rest about
            // 8 of the sample's 20.8 microseconds.
            const double r = (end - hi) / (5.0 - v);
            const double rest = 5.0 - v <= 0.0 || end == hi || !(r > 0.0 && r < 1.0)
                                    ? 0.0
                                    : std::max(std::log(1.0 / (1.0 - r)) * tau_charge, 0.0);
            // With no usable time left, the voltage stops on the threshold and the next sample
            // starts in the other phase.
            if (!(rest > 0.0)) {
                voltage = hi;
                charging = 0;
                return false;
            }
            flag = false;
            s = hi;
            t = rest;
            charge = false;
        } else {
            const double end = s - (1.0 - std::exp(-t / tau_discharge)) * s;
            if (end > lo) {
                voltage = end;
                charging = 0;
                return flag;
            }
            const double r = (lo - end) / v;
            const double rest = v <= 0.0 || end == lo || !(r > 0.0 && r < 1.0)
                                    ? 0.0
                                    : std::max(std::log(1.0 / (1.0 - r)) * tau_discharge, 0.0);
            if (!(rest > 0.0)) {
                voltage = lo;
                charging = 1;
                return true;
            }
            flag = true;
            s = lo;
            t = rest;
            charge = true;
        }
    }
}

// Each source is weighted by its conductance and divided by the total. The music level scales tone
// and background, the effects level hit and fire; both touch only the numerator, so a volume
// change never alters the network's loading.
double galaxian_discrete_sound_synth::mix_output(double background, double hit, double fire, double music,
                                                 double effects) const
{
    const bool l6 = latch[6] != 0;
    const bool l7 = latch[7] != 0;
    if (mode == 1) {
        // Maps the table's -1 to 1 onto 0 to 4 V: the entry -0.2 becomes 1.6 V at full envelope.
        const double t = (1.0 + tone_table[16 * (2 * latch[7] + latch[6]) + pitch_counter]) * 0.5 * 4.0 * tone_envelope;
        const double r2 = l6 ? 32000.0 : 22000.0;
        const double r4 = l7 ? 37000.0 : 22000.0;
        // g3 sums the conductances of 33k, r2 and 22k, and g4 is that of r4, so they must change
        // together with the resistors above.
        const double g3 = l6 ? 0.00010700757575757576 : 0.00012121212121212121;
        const double g4 = l7 ? 2.7027027027027027e-05 : 4.545454545454545e-05;
        const double node =
            (t / 33000.0 + t / r2 + t / 22000.0 + t / r4 + background / 5100.0) / (g3 + g4 + 0.000196078431372549);
        return (hit / 1320.0 * effects + node / 5100.0 * music + fire / 2200.0 * effects) / 0.001508199643493761 *
               0.25 * 4.2;
    }
    const double u = 4.0 * tone_envelope;
    double a = 0.0;
    if (pitch_counter & 1)
        a = a + u * 3.0303030303030302e-05;
    const double g6 = l6 ? 0.0001 : 1e-12;
    if (pitch_counter & 4)
        a = (u * g6 + a) + u * 4.545454545454545e-05;
    const double g7 = l7 ? 6.666666666666667e-05 : 1e-12;
    const double w = pitch_counter & 8 ? u * g7 : 0.0;
    // The resistors on the counter bits load the node whether their bit is high or low, so the
    // total depends only on the latches.
    const double gsum = (l6 ? 0.00017575757575757575 : 7.575757675757575e-05) + g7 + 6.666666666666667e-05 +
                        0.0007575757575757576 + 0.00045454545454545455;
    return ((w + a + background * 6.666666666666667e-05) * music +
            (hit * 0.0007575757575757576 + fire * 0.00045454545454545455) * effects) /
           gsum * 0.25 * 4.2;
}

void galaxian_discrete_sound_synth::render(int16_t* samples, int count, int music_level, int effects_level)
{
    if (!samples || count <= 0)
        return;
    const double music = std::min(std::max(music_level, 0), 100) / 100.0;
    const double effects = std::min(std::max(effects_level, 0), 100) / 100.0;

    // The LFO bits only change between blocks, so its target is the same for every sample.
    double lfo_g = 6.96969696969697e-05;
    double lfo_i = 0.0002933333333333334;
    for (int j = 0; j < 4; ++j) {
        lfo_g = lfo_g + 1.0 / lfo_resistors[j];
        if (lfo_bits[j])
            lfo_i = lfo_i + 4.0 / lfo_resistors[j];
    }
    // Set bits raise the target and so shrink the charging current: with all four clear the ramp
    // climbs about 9.4 V/s and takes 0.18 s, with all four set about 1.3 V/s and 1.25 s.
    const double lfo_target = lfo_i / lfo_g + 0.7;
    const double lfo_current = std::max((5.0 - lfo_target) / 100000.0, 0.0);

    for (int n = 0; n < count; ++n) {
        // a) noise clock, b) sample and hold.
        noise_clock_phase += 1.28;
        // The fraction is carried over, so a sample clocks the noise once or twice and averages
        // 1.28.
        const double clocks = std::floor(noise_clock_phase);
        noise_clock_phase -= clocks;
        for (int k = 0; k < static_cast<int>(clocks); ++k) {
            const uint32_t b = ~((noise_lfsr >> 16) ^ (noise_lfsr >> 4)) & 1;
            noise_lfsr = ((noise_lfsr << 1) | b) & 0x1FFFF;
            noise_output = b ? 1.0 : -1.0;
        }
        noise_hold_phase += 0.165;
        const double holds = std::floor(noise_hold_phase);
        noise_hold_phase -= holds;
        if (holds > 0)
            noise_held = noise_output;
        const double h = noise_held;

        // c) LFO ramp, restarting at the lower threshold whenever it passes the upper one.
        double v = std::min(lfo_target, lfo_current * dt / 1e-06 + lfo_voltage);
        if (v >= lfo_high && lfo_current > 0.0) {
            lfo_voltage = lfo_low;
            // Time left after passing the threshold is spent on the new ramp, which keeps the LFO
            // period from being rounded to whole samples.
            double t = (v - lfo_high) * 1e-06 / lfo_current;
            while (t > 0.0) {
                v = std::min(lfo_target, t * lfo_current / 1e-06 + lfo_low);
                if (v < lfo_high) {
                    lfo_voltage = v;
                    break;
                }
                t = (v - lfo_high) * 1e-06 / lfo_current;
            }
            if (!(t > 0.0))
                v = lfo_low;
        } else {
            lfo_voltage = v;
        }
        // Over the LFO's range the control runs from about 1.31 to 3.69 V. A higher threshold
        // takes longer to reach, so the first oscillator slides from about 239 Hz down to 121 Hz
        // on each ramp.
        const double control = std::min(5.0, std::max(0.0, v * 1.4255319148936172 - 1.0638297872340425));

        // d) background oscillators.
        std::array<double, 3> out{};
        const double hi = std::max(0.25, control);
        for (int k = 0; k < 3; ++k) {
            // A silenced oscillator is discharged, so it begins with a full charge from 0 V when
            // its latch is set again.
            if (latch[k] == 0) {
                osc_voltage[k] = 0.0;
                osc_charging[k] = 1;
                continue;
            }
            const double rb = background_resistors[k];
            out[k] = step_astable(osc_voltage[k], osc_charging[k], hi, 0.5 * hi, (100000.0 + rb) * 1e-08, rb * 1e-08)
                         ? 4.5
                         : 0.0;
        }
        const double sum = 0.0 + out[0] / 10000.0 + out[1] / 10000.0 + out[2] / 10000.0;
        background_level = background_level + (sum * 3333.333333333333 - background_level) * coef_background;

        // e) tone counter.
        const double gate = pitch == 255 ? 0.0 : 1.0;
        // Pitch 255 fades the tone instead of cutting it, and the counter logic runs until the
        // envelope is negligible.
        tone_envelope = tone_envelope + (gate - tone_envelope) * coef_tone;
        if (!(tone_envelope < 0.0001)) {
            // This is 32 / (256 - pitch) steps a sample. Pitch 0 gives 1/8, so the 16 states
            // repeat at 375 Hz. Pitch 255 gives 32, two full turns, so the counter holds its value
            // during the fade.
            const double x = 1536000.0 / (256 - pitch) / 48000.0 + pitch_phase;
            const double steps = std::floor(x);
            if (steps > 0) {
                pitch_phase = x - steps;
                pitch_counter = (pitch_counter + static_cast<uint32_t>(steps)) & 15;
            } else {
                pitch_phase = x;
            }
        }

        // f) hit.
        double hit = 0.0;
        if (latch[3] == 1)
            hit_envelope = 1.0;
        else
            hit_envelope = hit_envelope * coef_hit_decay;
        if (!(hit_envelope < 0.0001)) {
            // Subtracting the low-passed noise removes the lows and the second filter smooths the
            // highs, leaving a band of noise.
            const double a = hit_lowpass + (h - hit_lowpass) * coef_hit_low;
            hit_lowpass = a;
            hit_bandpass = hit_bandpass + ((h - a) - hit_bandpass) * coef_hit_band;
            hit = std::min(4.0, std::max(-4.0, hit_bandpass * hit_envelope * 0.1 * 4.0));
        }

        // g) fire oscillator, h) its coupling.
        const double fire_target = latch[5] == 1 ? 0.0 : 4.0;
        fire_control = fire_control + (fire_target - fire_control) * coef_fire_control;
        // Positive noise lifts the threshold by about 0.72 V, which makes the pitch jitter. The
        // 0.25 floor keeps the two thresholds apart once the control has decayed.
        const double fire_hi =
            std::max(0.25, (fire_control / 2200.0 + (h > 0 ? 1.0 : 0.0) * 4.0 / 10000.0) * 1803.27868852459);
        const bool fire_flag = step_astable(fire_voltage, fire_charging, fire_hi, 0.5 * fire_hi, 0.00032, 0.00022);
        const double e = latch[5] == 1 ? 3.3 : 0.0;
        double signal = 0.0;
        if (fire_flag) {
            // The envelope jumps up to 3.3 at once but falls slowly, and only in samples where the
            // oscillator output is high.
            double d = e - fire_envelope;
            if (d < 0)
                d = d * coef_fire_release;
            fire_envelope = fire_envelope + d;
            signal = fire_envelope;
        } else if (e > fire_envelope) {
            fire_envelope = e;
        }
        fire_coupling = fire_coupling + (signal - fire_coupling) * coef_fire_coupling;
        // The coupling tracks the signal quickly, so only the edges pass: a step of 3.3 leaves
        // about 1.04 in the first sample and 0.33 in the next.
        const double fire = signal - fire_coupling;

        // i) mix, j) DC block and conversion.
        const double mix = mix_output(background_level, hit, fire, music, effects);
        dc_level = dc_level + (mix - dc_level) * coef_dc;
        // The limit keeps the sample within 23520 either way, inside the 16-bit range.
        const double y = std::min(0.98, std::max(-0.98, mix - dc_level));
        samples[n] = static_cast<int16_t>(y * 24000.0);
    }
}
