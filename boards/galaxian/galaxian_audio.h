// The 48 kHz mono sound output the Galaxian-family, Galaga and System 1 sessions share: a generator
// behind galaxian_sound_synth, and galaxian_audio_system, which queues the register writes the
// main thread makes and streams 800-sample blocks through OpenAL from a worker thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "session/openal_device.h"
#include "session/sound_level.h"


// Touched only by the audio worker once it runs (and by initialize before).
class galaxian_sound_synth {
public:
    virtual ~galaxian_sound_synth() = default;
    virtual void reset() = 0;
    virtual void write(unsigned int address, unsigned int value) = 0;
    // count mono samples at 48,000 Hz; nothing for a null array or a count below 1. Levels 0-100.
    virtual void render(int16_t* samples, int count, int music_level, int effects_level) = 0;
    // 0 when idle; diagnostics only.
    virtual int activity() = 0;
};

struct sound_write {
    uint32_t address;
    uint32_t value;
};

class galaxian_audio_system {
public:
    static constexpr int sample_rate = 48000;
    static constexpr int block_samples = 800;
    static constexpr std::size_t buffer_count = 4;  // the fewest queued: more when the device's mixing period needs
    static constexpr std::size_t max_buffer_count = stream_buffers_for_longest_period(sample_rate, block_samples);
    // Past this many unapplied writes the oldest go (a worker that ended would let them pile up).
    static constexpr std::size_t max_pending = 65536;

    explicit galaxian_audio_system(std::unique_ptr<galaxian_sound_synth> synth);
    ~galaxian_audio_system();
    galaxian_audio_system(const galaxian_audio_system&) = delete;
    galaxian_audio_system& operator=(const galaxian_audio_system&) = delete;

    // Main thread. Opens the default device once and resets the generator; false without sound.
    bool initialize();
    // Main thread. Starts the worker once, and only after initialize succeeded.
    void start();
    // Main thread. Ends the worker, drops unapplied writes and releases every OpenAL object.
    void stop();

    // Main thread: one register write for the generator's next block.
    void queue_write(unsigned int address, unsigned int value);
    // Any thread; master 0-200, the levels 0-100, from the next block on.
    void set_volumes(int master, int music, int effects);
    void set_paused(bool paused) { paused_.store(paused); }
    // Main thread: the last value queued for an address whose low three bits are index (0 from 8 up).
    uint8_t sound_latch(unsigned int index) const { return index < 8 ? latch_shadow_[index] : 0; }
    int peak_level() const { return peak_.load(); }

    int master_volume() const { return master_volume_.load(); }
    int music_level() const { return music_level_.load(); }
    int effects_level() const { return effects_level_.load(); }
    bool initialized() const { return initialized_.load(); }
    bool running() const { return running_.load(); }
    bool worker_alive() const { return worker_thread_.joinable(); }
    ALCdevice* device() const { return output_.device(); }

    // Worker thread (or a test with no worker): applies the queued writes, renders one block and
    // levels it; the result stays in block().
    const int16_t* render_block();
    const std::array<int16_t, block_samples>& block() const { return block_; }

private:
    void fill_block(unsigned int buffer);
    void worker();

    std::unique_ptr<galaxian_sound_synth> synth_;
    std::array<uint8_t, 8> latch_shadow_{};
    std::mutex queue_mutex_;
    std::vector<sound_write> pending_;
    std::vector<sound_write> applying_;  // the worker's side of the swap, kept to reuse its capacity
    openal_device output_;
    unsigned int source_ = 0;
    std::array<unsigned int, max_buffer_count> buffers_{};
    std::span<unsigned int> queue_;  // the buffers made, the first of buffers_
    std::atomic<bool> initialized_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> master_volume_{100};
    std::atomic<int> music_level_{100};
    std::atomic<int> effects_level_{100};
    std::atomic<int> peak_{0};
    std::array<int16_t, block_samples> block_{};
    auto_level level_state_{};
    std::thread worker_thread_;
};
