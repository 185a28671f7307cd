#pragma once
// The sound stage every board's sound thread shares: percentage volume, automatic level, a soft knee
// instead of hard clipping, the process-wide mute and the burst detector that drives rumble. Nothing
// here allocates; each auto_level belongs to one sound thread.
#include <cstddef>
#include <cstdint>

// Written by the main thread, read by every sound thread.
void set_global_mute(bool muted);
bool is_globally_muted();

// sample * volume% * master%, volume capped at 200 and master at 0..6400; 0 while muted. Overflow
// saturates toward the sign of the sample.
std::int64_t scale_sample(std::int64_t sample, int volume, int master);
// Values above 24576 in magnitude bend toward 32767; the output never reaches -32768.
std::int16_t soft_knee(std::int64_t value);
std::int16_t scale_sample_with_knee(std::int64_t sample, int volume, int master, bool* clipped = nullptr);

struct audio_block_stats {
    std::int32_t peak = 0;          // largest absolute output sample
    std::int64_t knee_samples = 0;  // samples bent by the knee or saturated
    double rms = 0.0;               // of the input, before gain and volume
    double gain = 1.0;              // automatic gain used for the block
};

// count: samples of all channels, interleaved.
void level_block(audio_block_stats& stats, std::int16_t* samples, std::size_t count, int volume, int master);
void level_block(audio_block_stats& stats, const std::int32_t* input, std::int16_t* output, std::size_t count,
                 int volume, int master);

struct auto_level {
    bool has_level = false;
    double smoothed_power = 0.0;
    double gain = 1.0;
    // Burst detector, on mono values in -1..1 over windows of 256 frames.
    float previous_value = 0.0f;
    float window_power = 0.0f;
    float window_change = 0.0f;
    float window_peak = 0.0f;
    float baseline_level = 0.0f;
    float baseline_change = 0.0f;
    std::int64_t window_frames = 0;
    std::uint32_t baseline_windows = 0;
    std::uint32_t cooldown = 0;

    void reset();
    // level: the percentage the board already scaled its mix by; it only normalises the measurement.
    void update(double mean_square, double seconds, int level);
    double level() const;
    std::int16_t apply(std::int64_t sample, int volume, bool* clipped = nullptr) const;
};

// Runs the detector over whole frames and returns the largest burst intensity (0 when none fired).
float detect_bursts(auto_level& state, const std::int16_t* samples, std::size_t frames, int channels);

// Full processing: loudness, detector, automatic gain, volume and knee; feeds the rumble once per block.
void process_audio_block(audio_block_stats& stats, auto_level& state, std::int16_t* samples, std::size_t count,
                         int channels, int sample_rate, int volume, int level);
void process_audio_block(audio_block_stats& stats, auto_level& state, const std::int32_t* input,
                         std::int16_t* output, std::size_t count, int channels, int sample_rate, int volume,
                         int level);
