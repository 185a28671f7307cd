// The Model 1 sound board: the sound 68000 on the 680x0 interpreter, a YM3438, two MultiPCMs and,
// when the set carries it, the digital sound board, mixed to 48 kHz and streamed through OpenAL by a
// worker thread of its own. The main board's command bytes reach the 68000's UART through a
// lock-free ring of time-stamped bytes, each delivered once the sound side's clock reaches its stamp.
// One chunk of 800 output frames stands for one main-board frame of 278,144 V60 cycles.
#pragma once

#include "boards/model1/model1_roms.h"
#include "boards/model1/sound/model1_dsb.h"
#include "boards/model1/sound/multipcm.h"
#include "cpu/m68k/m68k_core.h"
#include "session/openal_device.h"
#include "session/sound_level.h"
#include "sound/fm/fm_interface.h"
#include "sound/fm/opn_chips.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// The YM3438's board side: time in YM clocks kept by the host, two countdown timers that call the
// engine when they run out, and the busy window after a write. Its interrupt output is not wired.
class model1_ym_bus : public fm::fm_interface {
public:
    void set_timer(uint32_t timer, int32_t duration) override;
    void set_busy_end(uint32_t clocks) override;
    bool is_busy() override;

    // Advances by that many 10 MHz 68000 cycles (four YM clocks for every five, the fifths carried).
    // A timer that runs out stops until the engine starts it again.
    void advance_cpu_cycles(uint32_t cycles);

    uint64_t clock = 0;
    uint64_t busy_end = 0;
    int64_t timer[2] = {-1, -1};
    uint32_t cycle_remainder = 0;  // 0..4
};

// 32.32 linear interpolation from a source rate to 48 kHz.
struct linear_resampler {
    uint64_t phase = 0;
    uint64_t step = 0;
    int32_t prev[2] = {};
    int32_t cur[2] = {};
    bool primed = false;

    // Input frames one chunk of outputs takes.
    uint32_t frames_needed(uint32_t outputs) const;
    // Adds outputs frames of input (gain in percent) to the accumulator; fewer than two input frames add nothing.
    void mix(const int32_t* input, uint32_t input_frames, uint32_t* accumulator, uint32_t outputs, int32_t gain);
};

// Threads: the session's thread calls initialize, set_volumes, write_uart, end_frame, start, stop and
// stop_worker and writes paused; the worker runs the 68000, the chips and OpenAL. The bus operations run
// on whichever thread runs the 68000. Counters and flags may be read from any thread.
class model1_audio_system : public m68k_memory {
public:
    static constexpr uint32_t chunk_frames = 800;
    static constexpr uint32_t chunk_samples = 2 * chunk_frames;
    static constexpr int output_rate = 48000;
    static constexpr uint64_t main_cycles_per_chunk = 278144;
    static constexpr int32_t cpu_cycles_per_chunk = 173840;
    static constexpr uint32_t dsb_cycles_per_chunk = 69536;
    static constexpr int32_t cpu_slice = 64;
    static constexpr uint32_t command_ring_size = 1024;  // one entry stays free
    static constexpr uint32_t fifo_size = 64;
    static constexpr uint32_t ym_ring_size = 8192;
    static constexpr uint32_t buffer_count = 4;  // the fewest queued: more when the device's mixing period needs
    static constexpr uint32_t max_buffer_count =
        static_cast<uint32_t>(stream_buffers_for_longest_period(output_rate, chunk_frames));
    static constexpr uint32_t max_pending_frames = 8;

    model1_audio_system();
    ~model1_audio_system() override;
    model1_audio_system(const model1_audio_system&) = delete;
    model1_audio_system& operator=(const model1_audio_system&) = delete;

    // Session thread. Copies the sound program and sample ROMs, builds the chips, resets the 68000 and
    // opens OpenAL; false with the reason on standard error. True at once when already initialized.
    bool initialize(const model1_rom_images& images);
    // Any thread: master 0..200, music and effects 0..100.
    void set_volumes(int master, int music, int effects);
    // Session thread: one command byte stamped with the main board's cycle count; false when the ring is full.
    bool write_uart(uint8_t value, uint64_t time_stamp);
    // Session thread.
    void start();
    void stop();
    void stop_worker();
    // Session thread, after each emulated frame. With wait it blocks while 8 frames are pending.
    void end_frame(bool wait);

    // One chunk on the calling thread, this object its 68000 bus meanwhile, into 1,600 samples; no
    // upload. For tests and benchmarks; never while the worker runs.
    void render_chunk(int16_t* out);

    bool dsb_ready() const;
    uint64_t dsb_trigger_count() const;
    bool is_initialized() const { return initialized_.load(); }
    bool is_running() const { return running_.load(); }

    // The bus the sound 68000 sees (addresses decoded on their low 24 bits).
    uint32_t read8(uint32_t address) override;
    uint32_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint32_t value) override;
    void write16(uint32_t address, uint32_t value) override;
    void write32(uint32_t address, uint32_t value) override;

    // Receives every byte the 68000 transmits, after the digital sound board; called on the 68000's thread.
    std::function<void(uint8_t)> uart_transmit;
    // Written by the session: the worker renders silence while set.
    std::atomic<bool> paused{false};

    int master_volume() const { return master_.load(std::memory_order_relaxed); }
    int music_volume() const { return music_.load(std::memory_order_relaxed); }
    int effects_volume() const { return effects_.load(std::memory_order_relaxed); }
    int32_t last_peak() const { return last_peak_.load(std::memory_order_relaxed); }
    uint32_t sound_cpu_pc() const { return sound_cpu_pc_.load(std::memory_order_relaxed); }
    int active_voices() const { return active_voices_.load(std::memory_order_relaxed); }
    uint64_t sound_cpu_cycles() const { return sound_cpu_cycles_.load(std::memory_order_relaxed); }
    uint64_t uart_queued() const { return uart_queued_.load(std::memory_order_relaxed); }
    uint64_t uart_dropped() const { return uart_dropped_.load(std::memory_order_relaxed); }
    uint64_t ym_writes() const { return ym_writes_.load(std::memory_order_relaxed); }
    uint64_t pcm_writes() const { return pcm_writes_.load(std::memory_order_relaxed); }
    // The 68000's thread: the interrupt level last set, and the main-board time of the running slice.
    int interrupt_level() const { return irq_level_; }
    uint64_t slice_time() const { return slice_time_; }

private:
    struct ym_block {
        model1_ym_bus bus;
        fm::ym3438 chip{bus};
    };
    struct command {
        uint8_t value;
        uint64_t time_stamp;
    };

    void worker();
    // Waits for a frame the machine has finished and takes it; false once the worker is told to stop.
    bool take_frame();
    void render(bool upload, unsigned int buffer);
    void run_sound_cpu(int32_t budget);
    void deliver_due(uint64_t now);
    void advance_chips(uint32_t cycles);
    uint8_t read_uart_data();
    uint8_t read_uart_status();
    void transmit(uint8_t value);
    void set_irq(int level);
    void release();

    std::vector<uint8_t> program_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> samples1_;
    std::vector<uint8_t> samples2_;
    multipcm* pcm_[2] = {nullptr, nullptr};
    std::unique_ptr<model1_dsb> dsb_;
    std::unique_ptr<ym_block> ym_;

    std::array<command, command_ring_size> ring_{};
    alignas(64) std::atomic<uint32_t> ring_write_{0};
    alignas(64) std::atomic<uint32_t> ring_read_{0};

    std::array<uint8_t, fifo_size> fifo_{};
    uint32_t fifo_write_ = 0;
    uint32_t fifo_read_ = 0;
    uint32_t fifo_count_ = 0;
    bool overrun_ = false;
    int irq_level_ = 0;

    std::vector<std::array<int32_t, 2>> ym_ring_;
    uint32_t ym_write_ = 0;
    uint32_t ym_read_ = 0;
    uint64_t time_base_ = 0;
    uint64_t slice_time_ = 0;
    uint32_t ym_phase_ = 0;
    linear_resampler ym_resampler_;
    linear_resampler pcm_resampler_[2];
    std::array<std::vector<int32_t>, 3> inputs_;  // YM3438, MultiPCM 1, 2; kept so a chunk seldom allocates
    std::array<uint32_t, chunk_samples> accumulator_{};

    openal_device device_;
    unsigned int source_ = 0;
    std::array<unsigned int, max_buffer_count> buffers_{};
    std::span<unsigned int> queue_;  // the buffers made, the first of buffers_
    std::array<int16_t, chunk_samples> output_{};
    auto_level level_{};

    std::atomic<bool> running_{false};
    std::atomic<bool> initialized_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint32_t pending_frames_ = 0;

    std::atomic<int> master_{100};
    std::atomic<int> music_{100};
    std::atomic<int> effects_{100};
    std::atomic<int32_t> last_peak_{0};
    std::atomic<uint32_t> sound_cpu_pc_{0};
    std::atomic<int> active_voices_{0};
    std::atomic<uint64_t> sound_cpu_cycles_{0};
    std::atomic<uint64_t> uart_queued_{0};
    std::atomic<uint64_t> uart_dropped_{0};
    std::atomic<uint64_t> ym_writes_{0};
    std::atomic<uint64_t> pcm_writes_{0};
    bool trace_ = false;
};
