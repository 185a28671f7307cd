/*
 * Brings audio samples to the wanted loudness and fits them into 16 bits. A sample passes through
 * an optional gain, then two percentage volumes, then a soft knee that bends loud values instead
 * of cutting them off. The automatic path first measures a block's power, moves a slowly adapting
 * gain towards a target level and applies it, while a burst detector turns sudden sounds into
 * rumble strength. Gain and detector share one state object, which has to be carried from block to
 * block of the same stream.
 */
#include "session/sound_level.h"

#include "input/rumble.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Relaxed access is enough because no other data is published through this flag; a change just
// takes effect at the next read.
std::atomic<bool> global_mute{false};

constexpr std::int64_t knee_start = 24576;
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// The mute flag is read once per block by the block functions, once per call by scale_sample.
[[gnu::always_inline]] inline std::int64_t scale(std::int64_t sample, int volume, int master, bool muted)
{
    // Both volumes are percentages applied one after the other: sample 1000 at volume 50 and
    // master 200 becomes 500, then 1000. Volume is capped at 200 and master at 6400.
    if (muted || volume <= 0)
        return 0;
    const std::int64_t v = std::min(volume, 200);
    const std::int64_t m = std::clamp(master, 0, 6400);
    std::int64_t product;
    // A product beyond 64 bits saturates towards the sample's own sign instead of wrapping.
    if (__builtin_mul_overflow(sample, v, &product))
        return sample < 0 ? int64_min : int64_max;
    const std::int64_t x = product / 100;
    if (m == 0)
        return 0;
    // The bounds match the points where multiplying by 100 would overflow, so this shortcut
    // saturates just as the general path does.
    if (m == 100)  // x * 100 / 100 is x whenever the product fits
        return x > int64_max / 100 ? int64_max : x < int64_min / 100 ? int64_min : x;
    if (__builtin_mul_overflow(x, m, &product))
        return x < 0 ? int64_min : int64_max;
    return product / 100;
}

std::uint64_t magnitude(std::int64_t value)
{
    // Negating in unsigned arithmetic also handles the lowest 64-bit value, whose positive
    // counterpart does not fit in a signed one.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Rounded gain product (half away from zero), kept inside the 64-bit range. Done by hand: llround
// is a library call, and this runs on every sample.
[[gnu::always_inline]] inline std::int64_t gained(double gain, double sample)
{
    const double g = gain * sample;
    // Written as a negated comparison so NaN lands here too and becomes 0. Values outside the
    // range must be caught before the cast, which would be undefined for them.
    if (!(g < 9.2233720368547748e18))
        return g != g ? 0 : int64_max;
    if (g <= -9.2233720368547748e18)
        return int64_min;
    std::int64_t whole = static_cast<std::int64_t>(g);
    // The cast truncates towards zero, so the fraction carries the sign of g: 2.5 becomes 3 and
    // -2.5 becomes -3.
    const double fraction = g - static_cast<double>(whole);
    whole += (fraction >= 0.5) - (fraction <= -0.5);
    return whole;
}

// Up to 24576 the value passes unchanged. Above it, an excess e adds e * 8191 / (e + 8191), which
// starts with slope 1 and approaches 8191, so the result nears 32767 without a jump. An input of
// 32767 has an excess of 8191, which adds 4095 and gives 28671.
[[gnu::always_inline]] inline std::int16_t knee(std::int64_t value)
{
    const std::uint64_t size = magnitude(value);
    if (size <= static_cast<std::uint64_t>(knee_start))
        return static_cast<std::int16_t>(value);
    // This limit stands when the product overflows, since so large an excess has reached it
    // anyway.
    std::uint64_t bent = 32767;
    std::uint64_t product;
    if (!__builtin_mul_overflow(size - knee_start, std::uint64_t{8191}, &product))
        bent = std::min<std::uint64_t>(product / (size - 16385) + knee_start, 32767);
    const auto result = static_cast<std::int16_t>(bent);
    return value < 0 ? static_cast<std::int16_t>(-result) : result;
}

float approach(float from, float to, float weight) { return from + (to - from) * weight; }

// Gives the share of the remaining gap to close in this time. Being exponential, two 10 ms steps
// towards a fixed target move as far as one of 20 ms, so block size does not change the speed.
double smoothing(double seconds, double tau) { return 1.0 - std::exp(-seconds / tau); }

// Four running sums so the additions do not wait on each other.
template <class Sample>
double mean_square(const Sample* samples, std::size_t count)
{
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const double value = static_cast<double>(samples[i + lane]);
            sums[lane] += value * value;
        }
    // Takes the last one to three samples when the count is not a multiple of four. The count must
    // not be 0, which callers rule out before the division.
    for (; i < count; ++i) {
        const double value = static_cast<double>(samples[i]);
        sums[0] += value * value;
    }
    return (sums[0] + sums[1] + sums[2] + sums[3]) / static_cast<double>(count);
}

// 16-bit squares add up exactly in 64 bits.
template <>
double mean_square(const std::int16_t* samples, std::size_t count)
{
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<std::int32_t>(samples[i]) * samples[i];
    return static_cast<double>(sum) / static_cast<double>(count);
}

// The volume stage and knee over a block, with the stats the caller keeps.
template <class Sample>
void gain_block(audio_block_stats& stats, const Sample* input, std::int16_t* output, std::size_t count,
                double gain, int volume, int master, bool apply_gain)
{
    // One read for the whole block keeps a mute change from splitting it.
    const bool muted = is_globally_muted();
    std::int32_t peak = 0;
    std::int64_t bent = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Each input is read before its output is written, so both may be the same buffer.
        const std::int64_t g = apply_gain ? gained(gain, static_cast<double>(input[i])) : input[i];
        const std::int64_t t = scale(g, volume, master, muted);
        // Counts samples that enter the bent range, measured before bending; the peak below is
        // taken after it.
        bent += magnitude(t) > static_cast<std::uint64_t>(knee_start);
        const std::int16_t out = knee(t);
        output[i] = out;
        peak = std::max<std::int32_t>(peak, out < 0 ? -out : out);
    }
    stats.peak = peak;
    stats.knee_samples = bent;
}

template <class Sample>
void level_any(audio_block_stats& stats, const Sample* input, std::int16_t* output, std::size_t count, int volume,
               int master)
{
    // Zeroed before the checks, so an empty or null block reports zeros instead of old figures.
    stats = {};
    if (!input || !output || count == 0)
        return;
    // Measured before the volume stage, which may overwrite the input.
    stats.rms = std::sqrt(mean_square(input, count));
    gain_block(stats, input, output, count, 1.0, volume, master, false);
}

} // namespace

void set_global_mute(bool muted) { global_mute.store(muted, std::memory_order_relaxed); }

bool is_globally_muted() { return global_mute.load(std::memory_order_relaxed); }

std::int64_t scale_sample(std::int64_t sample, int volume, int master)
{
    return scale(sample, volume, master, is_globally_muted());
}

std::int16_t soft_knee(std::int64_t value) { return knee(value); }

std::int16_t scale_sample_with_knee(std::int64_t sample, int volume, int master, bool* clipped)
{
    const std::int64_t t = scale_sample(sample, volume, master);
    // Reports entry into the knee, not the 16-bit limit: a scaled value of 25000 already sets it.
    if (clipped)
        *clipped = magnitude(t) > static_cast<std::uint64_t>(knee_start);
    return soft_knee(t);
}

void level_block(audio_block_stats& stats, std::int16_t* samples, std::size_t count, int volume, int master)
{
    level_any(stats, samples, samples, count, volume, master);
}

void level_block(audio_block_stats& stats, const std::int32_t* input, std::int16_t* output, std::size_t count,
                 int volume, int master)
{
    level_any(stats, input, output, count, volume, master);
}

// This also clears the burst detector's window, baselines and cooldown, since they live in the
// same object.
void auto_level::reset() { *this = auto_level{}; }

void auto_level::update(double mean_square, double seconds, int level)
{
    // The negated comparisons reject NaN as well as zero and negative values, leaving the gain as
    // it was.
    if (!(mean_square > 0.0) || !(seconds > 0.0) || level <= 0)
        return;
    // Converts the measurement to what it would be at level 100. At level 50 an RMS of 1000 counts
    // as 2000, hence the squared factor on the power; levels above 100 count as 100.
    const double scale_up = 100.0 / std::min(level, 100);
    const double p = mean_square * scale_up * scale_up;
    if (std::sqrt(p) < 64.0)
        return;  // silence does not move the gain
    if (!has_level) {
        has_level = true;
        smoothed_power = p;
    } else {
        // Rising power is followed with a time constant of 0.15 s and falling power with 3 s, so
        // short pauses hardly lower the estimate.
        smoothed_power += (p - smoothed_power) * smoothing(seconds, p > smoothed_power ? 0.15 : 3.0);
    }
    // Aims for an RMS of 6000: 3000 asks for a gain of 2, while 100 would ask for 60 and is held
    // to 8.
    const double target = std::clamp(6000.0 / std::sqrt(std::max(1.0, smoothed_power)), 0.25, 8.0);
    // Starting straight at the target avoids a slow climb or fall at the beginning. Later the gain
    // drops with a time constant of 0.075 s but rises with 2 s, so loud passages are tamed
    // quickly.
    if (gain == 1.0 && smoothed_power == p)
        gain = target;  // the first measurement after a reset
    else
        gain += (target - gain) * smoothing(seconds, gain > target ? 0.075 : 2.0);
}

double auto_level::level() const { return has_level ? std::sqrt(smoothed_power) : 0.0; }

// Uses the current gain without moving it; only update does that.
std::int16_t auto_level::apply(std::int64_t sample, int volume, bool* clipped) const
{
    return scale_sample_with_knee(gained(gain, static_cast<double>(sample)), volume, 100, clipped);
}

// Works in windows of 256 frames whose partial sums stay in the state, so a window may span
// several calls. Returns the strongest burst completed in this call, from 0.2 to 1, or 0 for none.
float detect_bursts(auto_level& state, const std::int16_t* samples, std::size_t frames, int channels)
{
    if (!samples || channels <= 0)
        return 0.0f;
    float strongest = 0.0f;
    const float per_channel = 1.0f / static_cast<float>(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::int16_t* at = samples + frame * static_cast<std::size_t>(channels);
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += static_cast<float>(at[c]) * (1.0f / 32768.0f);
        const float value = sum * per_channel;
        // The step from the previous frame grows with sharp, fast sounds, and its RMS over the
        // window becomes the movement measure.
        const float change = value - state.previous_value;
        state.window_power += value * value;
        state.window_change += change * change;
        state.window_peak = std::max(state.window_peak, std::fabs(value));
        state.previous_value = value;
        if (++state.window_frames < 256)
            continue;

        const float level = std::sqrt(state.window_power / 256.0f);
        const float movement = std::sqrt(state.window_change / 256.0f);
        const float peak = state.window_peak;
        state.window_power = state.window_change = state.window_peak = 0.0f;
        state.window_frames = 0;

        // The first eight windows, 2048 frames, only teach the baselines and cannot report a
        // burst. The first is taken whole and the others by a quarter, as there is nothing yet to
        // blend the first with.
        if (state.baseline_windows < 8) {
            const float weight = state.baseline_windows == 0 ? 1.0f : 0.25f;
            state.baseline_level = approach(state.baseline_level, level, weight);
            state.baseline_change = approach(state.baseline_change, movement, weight);
            ++state.baseline_windows;
            continue;
        }
        // Counted down before the test, so after a burst the next 13 windows are blocked and the
        // 14th may fire, about 75 ms later at 48000 Hz.
        if (state.cooldown > 0)
            --state.cooldown;
        // Ratios of level and movement to their usual values, then of peak to level. The small
        // constants keep near silence from dividing by almost zero.
        const float r = level / (0.015f + state.baseline_level);
        const float s = movement / (state.baseline_change + 0.01f);
        const float p = peak / (level + 0.001f);
        // Three patterns count: louder and sharper with a spike or strong movement, much louder on
        // its own, or about as loud but suddenly far sharper. With a baseline of 0.05, a level of
        // 0.17 gives r = 0.17 / 0.065, about 2.6, and fires by the second.
        const bool burst = state.cooldown == 0 && level > 0.035f &&
                           ((r > 1.5f && s > 1.3f && (p > 1.75f || movement > 0.065f)) ||
                            (r > 2.4f && level > 0.08f) ||
                            (r > 0.9f && r <= 1.5f && level > 0.04f && movement > 0.075f && s > 2.2f));
        if (burst) {
            state.cooldown = 14;
            // During a burst the baselines move by only 0.4 percent towards a capped value,
            // against 1.2 percent otherwise, so a burst barely raises the reference it is judged
            // by.
            state.baseline_level = approach(state.baseline_level,
                                            std::min(1.25f * state.baseline_level + 0.005f, level), 0.004f);
            state.baseline_change = approach(state.baseline_change,
                                             std::min(1.25f * state.baseline_change + 0.005f, movement), 0.004f);
            // For level 0.17, r about 2.6 and s at 1.3, this gives about 0.59.
            const float intensity =
                std::clamp(0.55f * level + 0.28f * (r - 1.5f) + 0.18f + 0.16f * (s - 1.3f), 0.2f, 1.0f);
            strongest = std::max(strongest, intensity);
        } else {
            state.baseline_level = approach(state.baseline_level, level, 0.012f);
            state.baseline_change = approach(state.baseline_change, movement, 0.012f);
        }
    }
    return strongest;
}

void process_audio_block(audio_block_stats& stats, auto_level& state, std::int16_t* samples, std::size_t count,
                         int channels, int sample_rate, int volume, int level)
{
    stats = {};
    if (!samples || count == 0 || channels <= 0 || sample_rate <= 0)
        return;
    // Power and bursts have to be taken before the gain stage, which overwrites these same
    // samples.
    const double power = mean_square(samples, count);
    stats.rms = std::sqrt(power);
    // The detector hears the unmuted input.
    rumble_feed_audio_peak(detect_bursts(state, samples, count / static_cast<std::size_t>(channels), channels));
    // Block length in seconds: 1920 samples in 2 channels at 48000 Hz last 0.02.
    state.update(power, static_cast<double>(count) / (static_cast<double>(channels) * sample_rate), level);
    stats.gain = state.gain;
    // The gain just updated applies evenly to the whole block, with the master volume neutral at
    // 100.
    gain_block(stats, samples, samples, count, state.gain, volume, 100, true);
}

void process_audio_block(audio_block_stats& stats, auto_level& state, const std::int32_t* input,
                         std::int16_t* output, std::size_t count, int channels, int sample_rate, int volume,
                         int level)
{
    stats = {};
    if (!input || !output || count == 0 || channels <= 0 || sample_rate <= 0)
        return;
    const double power = mean_square(input, count);
    stats.rms = std::sqrt(power);
    state.update(power, static_cast<double>(count) / (static_cast<double>(channels) * sample_rate), level);
    stats.gain = state.gain;
    gain_block(stats, input, output, count, state.gain, volume, 100, true);
    // The detector needs 16-bit samples, so here it reads the finished output; gain, volume and
    // mute therefore affect it, unlike in the in-place form.
    rumble_feed_audio_peak(detect_bursts(state, output, count / static_cast<std::size_t>(channels), channels));
}
