// The board test kit's sound capture: OpenAL Soft told to write its mix to a WAV file instead
// of a device, the file read back, and the simplest pitch measure of it.
#pragma once

#include "tests/boards/board_test_kit.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace board_kit {

// An alsoft.conf in folder that selects the wave writer with the given file; pass its path as
// ALSOFT_CONF (run_options::alsoft_conf, or the environment before the first OpenAL call).
struct wave_output {
    std::filesystem::path conf;
    std::filesystem::path wav;

    explicit wave_output(const std::filesystem::path& folder, int rate = 48000)
        : conf(folder / "alsoft.conf"), wav(folder / "capture.wav")
    {
        test_env::write_file(conf, "[general]\ndrivers = wave\nfrequency = " + std::to_string(rate) +
                                       "\n\n[wave]\nfile = " + wav.string() + "\n");
    }
    wav_capture read() const { return read_wav(wav); }
};

// Sign changes per second over the samples (a pure tone crosses zero twice a period).
inline double zero_crossing_rate(const std::vector<int16_t>& samples, double rate)
{
    if (samples.size() < 2 || rate <= 0)
        return 0.0;
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return crossings * rate / static_cast<double>(samples.size() - 1);
}

// Where the signal changes sign, a change counted only once it passes +-threshold on the other
// side, so dither and ripple around a step count nothing.
inline std::vector<std::size_t> hysteresis_crossings(const std::vector<int16_t>& samples, int threshold)
{
    std::vector<std::size_t> at;
    int sign = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int now = samples[i] > threshold ? 1 : samples[i] < -threshold ? -1 : 0;
        if (now == 0 || now == sign)
            continue;
        if (sign != 0)
            at.push_back(i);
        sign = now;
    }
    return at;
}

// Median length in samples of the runs between sign changes: half the period of a tone, unmoved
// by the silent gaps of a stream that ran dry.
inline double median_half_period(const std::vector<int16_t>& samples, int threshold)
{
    const std::vector<std::size_t> at = hysteresis_crossings(samples, threshold);
    if (at.size() < 2)
        return 0.0;
    std::vector<std::size_t> runs;
    for (std::size_t i = 1; i < at.size(); ++i)
        runs.push_back(at[i] - at[i - 1]);
    std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
    return static_cast<double>(runs[runs.size() / 2]);
}

// Crossings a second while the tone plays, to a fraction of a sample: the mean spacing of the
// crossings, leaving out spacings more than a quarter away from the median (a gap where the
// output ran dry, or the tone's start and end).
inline double steady_zero_crossing_rate(const std::vector<int16_t>& samples, double rate, int threshold)
{
    const double median = median_half_period(samples, threshold);
    const std::vector<std::size_t> at = hysteresis_crossings(samples, threshold);
    double sum = 0;
    std::size_t kept = 0;
    for (std::size_t i = 1; i < at.size(); ++i) {
        const double d = static_cast<double>(at[i] - at[i - 1]);
        if (d > 0.75 * median && d < 1.25 * median) {
            sum += d;
            ++kept;
        }
    }
    return kept ? rate * static_cast<double>(kept) / sum : 0.0;
}

}  // namespace board_kit
