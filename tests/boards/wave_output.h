// The board test kit's sound capture: OpenAL Soft told to write its mix to a WAV file instead
// of a device, the file read back, the simplest pitch measure of it, and a child process to pick a driver in.
#pragma once

#include "tests/boards/board_test_kit.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

struct child_result {
    int status = -1;
    std::string err;
};

// Runs body in a forked child with OpenAL's driver list set (this process never opens OpenAL itself);
// the child exits 0 when body's checks pass, and its standard error comes back.
template <class Body>
inline child_result in_openal_child(const char* drivers, const char* conf, Body body)
{
    test_env::temp_dir folder;
    const std::filesystem::path err = folder.path() / "stderr";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(err.c_str(), "w", stderr);
        setenv("ALSOFT_DRIVERS", drivers, 1);
        if (conf)
            setenv("ALSOFT_CONF", conf, 1);
        else
            unsetenv("ALSOFT_CONF");
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    child_result result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.err = test_env::read_file(err);
    return result;
}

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
