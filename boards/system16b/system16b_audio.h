// The System 16B sound output: a YM2151 at 4 MHz (62,500 samples a second, resampled to 48 kHz) and the
// silent PCM chip at half level, rendered in 800-frame stereo blocks on a worker thread into OpenAL.
// The frame thread writes the chips, reads the status and advances the timers; every chip access on
// either thread holds the one mutex.
#pragma once

#include "boards/system16b/system16b_pcm.h"
#include "session/openal_device.h"
#include "session/sound_level.h"
#include "sound/fm/fm_interface.h"
#include "sound/fm/ym2151.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

// The YM2151's bus: its two timer countdowns in chip clocks (-1 stopped); the interrupt line is not wired.
class opm_bus : public fm::fm_interface {
public:
    opm_bus();
    void set_timer(uint32_t timer, int32_t duration) override;
    void external_write(fm::external_space, uint32_t, uint8_t) override {}

    std::array<int64_t, 2> timers{-1, -1};
    fm::ym2151 ym{*this};
    system16b_pcm pcm;
    double position = 0.0;  // in YM2151 samples
};

// Owns the chips for the sound system.
struct system16b_chips {
    opm_bus bus;
};

class system16b_audio_system {
public:
    static constexpr int sample_rate = 48000;
    static constexpr int block_frames = 800;
    static constexpr std::size_t buffer_count = 4;  // the fewest queued: more when the device's mixing period needs
    static constexpr std::size_t max_buffer_count = stream_buffers_for_longest_period(sample_rate, block_frames);

    explicit system16b_audio_system(std::unique_ptr<system16b_chips> chips);
    ~system16b_audio_system();
    system16b_audio_system(const system16b_audio_system&) = delete;
    system16b_audio_system& operator=(const system16b_audio_system&) = delete;

    // Main thread, never while the worker runs. A second call returns true and opens nothing.
    bool initialize();
    void start();
    void stop();

    // Any thread.
    void set_volumes(int master, int music, int effects);
    void set_paused(bool paused) { paused_.store(paused); }
    int last_level() const { return last_level_.load(); }
    int master_volume() const { return master_.load(); }
    int music_volume() const { return music_.load(); }
    int effects_volume() const { return effects_.load(); }
    bool initialized() const { return initialized_.load(); }
    uint64_t blocks_filled() const { return blocks_.load(); }
    // The level stage's figures for the last filled block; the worker's, or a test's with no worker.
    const audio_block_stats& last_stats() const { return stats_; }

    // Frame thread, under the lock.
    void write_chip(uint32_t port, uint8_t value);
    uint8_t read_status();
    void advance_timers(uint32_t clocks);

    // n frames (at most block_frames) of the chips into the block, under the lock.
    void render_block(int frames);
    // A whole buffer's block: render, the music/effects mix, then the level stage. The worker's; tests
    // call it while no worker runs.
    void fill_block();
    const std::array<int16_t, 2 * block_frames>& block() const { return block_; }
    system16b_chips* chips() { return chips_.get(); }

private:
    void worker();

    std::unique_ptr<system16b_chips> chips_;
    std::mutex mutex_;
    openal_device output_;
    unsigned int source_ = 0;
    std::array<unsigned int, max_buffer_count> buffers_{};
    std::span<unsigned int> queue_;  // the buffers made, the first of buffers_
    std::atomic<bool> initialized_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> master_{100};
    std::atomic<int> music_{100};
    std::atomic<int> effects_{100};
    std::atomic<int> last_level_{0};
    std::atomic<uint64_t> blocks_{0};
    std::array<int16_t, 2 * block_frames> block_{};
    std::array<fm::ym2151::output_data, 1100> ym_samples_{};
    std::array<int16_t, block_frames> pcm_left_{}, pcm_right_{};
    auto_level level_{};
    audio_block_stats stats_{};
    std::thread thread_;
};
