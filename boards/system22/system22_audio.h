// The System 22 sound output: the C352, a lock-free ring that carries the C74's register writes from
// the emulation thread to a sound thread of its own, the MCU-visible register shadow, and OpenAL
// streaming of 512-frame stereo blocks at 85333 Hz through one source and at least sixteen buffers (96 ms),
// more where two of the device's mixing periods need more.
#pragma once

#include "boards/system22/c352_core.h"
#include "session/openal_device.h"
#include "session/sound_level.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

class audio_system {
public:
    static constexpr int sample_rate = 85333;
    static constexpr int block_frames = 512;
    // The fewest queued: 96 ms, the 48 ms of two mixing periods at OpenAL Soft's default (1024 frames at 48 kHz)
    // and 48 ms to ride a late turn of the sound thread or of the device's mixer on busy cores (beside four
    // other programs on two cores eight blocks fell to one, and twelve ran dry once in 3 minutes). It is the
    // sound's latency: 48 ms more.
    static constexpr std::size_t buffer_count = 16;
    static constexpr std::size_t max_buffer_count = stream_buffers_for_longest_period(sample_rate, block_frames);
    static constexpr std::size_t ring_size = 2048;  // holds ring_size - 1 writes
    static constexpr std::size_t shadow_words = 2048;
    static constexpr std::size_t trace_limit = 512;

    audio_system();
    ~audio_system();
    audio_system(const audio_system&) = delete;
    audio_system& operator=(const audio_system&) = delete;

    // Main thread. Opens the default device, a context, one source and its buffers; false, with the
    // reason on standard error, when there is no usable output (the board then runs silent).
    bool initialize();
    // Main thread. Joins the sound thread and releases every OpenAL object.
    void shutdown();
    // Main thread. Starts the sound thread once initialized; a second call while running does nothing.
    void start();
    void stop();

    // Refused while the sound thread runs; null or size 0 empties the ROM.
    void set_sample_rom(const uint8_t* data, std::size_t size);
    // Any thread. Clamped to 0-200, 0-100 (looping voices), 0-100 (one-shot voices).
    void set_volumes(int master, int music, int effects);

    // Emulation thread only. Updates the shadow and queues the write; false (counted) when the ring is full.
    bool write_c352(uint16_t index, uint16_t value);
    // Emulation thread only. The shadow word; 0 at 2048 and above.
    uint16_t read_c352(uint16_t index) const;

    // The sound thread's work. Tests call them while no thread runs.
    void drain_register_writes();
    // Drains, mixes and levels one block into output_block().
    void render_block();

    const c352_core& chip() const { return chip_; }
    const std::array<int16_t, 2 * block_frames>& output_block() const { return output_; }
    uint64_t dropped_writes() const { return dropped_writes_.load(std::memory_order_relaxed); }
    int block_peak() const { return block_peak_.load(std::memory_order_relaxed); }
    int busy_voices() const { return busy_voices_.load(std::memory_order_relaxed); }
    int master_volume() const { return master_volume_.load(std::memory_order_relaxed); }
    int music_volume() const { return music_volume_.load(std::memory_order_relaxed); }
    int effects_volume() const { return effects_volume_.load(std::memory_order_relaxed); }
    bool openal_ready() const { return openal_ready_; }
    bool running() const { return running_.load(); }
    // Main thread: whether a sound thread was started and not yet joined.
    bool has_thread() const { return thread_.joinable(); }

    std::atomic<bool> paused{false};  // written by the session
    bool feedback_enabled = false;    // set by the session before start: key-ons feed rumble

private:
    struct ring_entry {
        uint16_t index;
        uint16_t value;
        uint16_t count;  // the shadow's write count after this write
    };

    void fill_buffer(unsigned int buffer);
    void run();
    void refresh_shadow(std::size_t index, uint16_t value);
    void refresh_flag_words();
    void predict_key_command();

    c352_core chip_;
    openal_device device_;
    unsigned int source_ = 0;
    std::array<unsigned int, max_buffer_count> buffers_{};
    std::span<unsigned int> queue_;  // the buffers made, the first of buffers_
    bool openal_ready_ = false;
    std::atomic<bool> running_{false};
    std::thread thread_;

    std::array<int16_t, 2 * block_frames> output_{};
    std::array<int32_t, 2 * block_frames> mix_{};
    auto_level level_{};

    std::array<ring_entry, ring_size> ring_{};
    alignas(64) std::atomic<std::size_t> write_index_{0};
    alignas(64) std::atomic<std::size_t> read_index_{0};
    alignas(64) std::atomic<uint64_t> dropped_writes_{0};
    // Write count in the high half, value in the low: a refresh only lands while no newer write is queued.
    std::array<std::atomic<uint32_t>, shadow_words> shadow_{};
    std::array<uint16_t, shadow_words> applied_count_{};  // sound thread: count of the last write applied

    std::atomic<int> block_peak_{0};
    std::atomic<int> busy_voices_{0};
    std::atomic<int> master_volume_{100};
    std::atomic<int> music_volume_{100};
    std::atomic<int> effects_volume_{100};
    bool trace_writes_ = false;
    uint32_t trace_count_ = 0;
};
