// The Taito Z sound: the YM2610 (FM, SSG and both ADPCM units) on a bus that keeps its two
// timers, resampled from 55,555 Hz to 48 kHz, and played through OpenAL by a worker thread of its
// own. The Z80 runs in the machine on the main thread and reaches the chip only through the four
// locked operations here, so the chip mutex is the one meeting point of the two threads.
#pragma once

#include "session/openal_device.h"
#include "session/sound_level.h"
#include "sound/fm/fm_interface.h"
#include "sound/fm/opn_chips.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

// The chip's bus: sample memories (not owned), the two timer countdowns, the IRQ line, busy time.
class taitoz_fm_interface : public fm::fm_interface {
public:
    void set_timer(uint32_t timer, int32_t duration) override;
    void set_busy_end(uint32_t clocks) override { busy = clocks; }
    bool is_busy() override { return busy > 0; }
    // Called by the chip, always under the chip mutex; the mirror lets the Z80 ask without it.
    void update_irq(bool asserted) override
    {
        irq = asserted;
        irq_mirror.store(asserted, std::memory_order_release);
    }
    uint8_t external_read(fm::external_space space, uint32_t offset) override;

    const uint8_t* adpcm_a = nullptr;
    std::size_t adpcm_a_size = 0;
    const uint8_t* adpcm_b = nullptr;
    std::size_t adpcm_b_size = 0;
    std::array<bool, 2> timer_enabled{};
    std::array<int64_t, 2> remaining{};
    bool irq = false;
    std::atomic<bool> irq_mirror{false};
    int64_t busy = 0;
};

struct taitoz_sound_board {
    static constexpr uint32_t chip_rate = 55555;  // 8 MHz / 144
    static constexpr uint32_t output_rate = 48000;

    taitoz_sound_board();

    // The session's regions, which outlive the board.
    void set_adpcm_a_rom(const uint8_t* data, std::size_t size);
    void set_adpcm_b_rom(const uint8_t* data, std::size_t size);
    // Stereo frames at 48 kHz, interleaved left and right; the last chip sample repeats between two.
    void render(int16_t* frames, std::size_t count);

    taitoz_fm_interface bus;
    fm::ym2610 chip{bus, 0x36};
    uint64_t accumulator = 0;
    int32_t last_left = 0, last_right = 0, last_ssg = 0;
    uint64_t chip_samples = 0;  // since construction, for diagnostics
};

class taitoz_audio_system {
public:
    static constexpr int block_frames = 800;
    static constexpr std::size_t buffer_count = 4;  // the fewest queued: more when the device's mixing period needs
    static constexpr std::size_t max_buffer_count =
        stream_buffers_for_longest_period(taitoz_sound_board::output_rate, block_frames);

    static std::unique_ptr<taitoz_sound_board> create_sound_board();

    explicit taitoz_audio_system(std::unique_ptr<taitoz_sound_board> board);
    ~taitoz_audio_system();
    taitoz_audio_system(const taitoz_audio_system&) = delete;
    taitoz_audio_system& operator=(const taitoz_audio_system&) = delete;

    // Main thread. Opens the default device; false (holding nothing) without one.
    bool initialize();
    void start();
    void stop();
    void shutdown();

    // Any thread. Master 0-200, the levels 0-100 (level 2 is kept but not mixed on this board).
    void set_volumes(int master, int level_1, int level_2);
    void set_paused(bool paused) { paused_.store(paused); }

    // Main thread (the Z80's callbacks), each under the chip mutex but the IRQ line: the Z80 asks
    // for it every tick, so it reads the mirror the chip writes under the mutex.
    void write_ym(unsigned offset, uint8_t data);
    uint8_t read_ym_status(unsigned offset);
    void advance_timers(unsigned clocks);
    bool read_irq_line() const { return board_->bus.irq_mirror.load(std::memory_order_acquire); }
    // The line read under the mutex, as the mirror's benchmark baseline.
    bool read_irq_line_locked();

    // The worker's: one 800-frame block into block(). Tests call it only while no worker runs.
    void render_buffer();
    const std::array<int16_t, block_frames * 2>& block() const { return block_; }

    bool ready() const { return ready_.load(); }
    bool running() const { return running_.load(); }
    int peak() const { return peak_.load(); }
    int master_volume() const { return master_.load(); }
    int level_1() const { return level_1_.load(); }
    int level_2() const { return level_2_.load(); }
    // Tests only, while no worker runs.
    taitoz_sound_board& board() { return *board_; }

private:
    void run();

    std::unique_ptr<taitoz_sound_board> board_;
    std::mutex chip_mutex_;
    openal_device output_;
    unsigned int source_ = 0;
    std::array<unsigned int, max_buffer_count> buffers_{};
    std::span<unsigned int> queue_;  // the buffers made, the first of buffers_
    std::atomic<bool> ready_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> master_{100};
    std::atomic<int> level_1_{100};
    std::atomic<int> level_2_{100};
    std::atomic<int> peak_{0};
    std::array<int16_t, block_frames * 2> block_{};
    auto_level level_{};
    std::thread worker_;
};
