// The Ghosts'n Goblins sound board and its output: a Z80 at 3 MHz running "gg2.bin" and two YM2203
// at 1.5 MHz, clocked by the samples a worker thread of its own renders into OpenAL. The main CPU
// reaches it only through the sound latch and the reset line, both atomics.
#pragma once

#include "boards/gng/gng_sets.h"
#include "cpu/z80/z80_core.h"
#include "session/openal_device.h"
#include "session/sound_level.h"
#include "sound/fm/fm_interface.h"
#include "sound/fm/opn_chips.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

namespace gng {

// One chip's bus: its time in chip clocks, busy window and the two timer countdowns it runs for it.
class ym_bus : public fm::fm_interface {
public:
    void set_timer(uint32_t timer, int32_t duration) override;
    void set_busy_end(uint32_t clocks) override { busy_end = clock + clocks; }
    bool is_busy() override { return clock < busy_end; }

    void stop();
    // One chip clock: each running countdown that reaches 0 stops and tells the engine.
    void step();

    uint64_t clock = 0;
    uint64_t busy_end = 0;
    std::array<int64_t, 2> timers{-1, -1};
};

struct sound_board {
    static constexpr uint32_t irq_period = 12500;  // Z80 ticks: 240 requests a second

    sound_board();

    std::array<uint8_t, 0x8000> rom{};
    std::array<uint8_t, 0x800> ram{};
    z80_core z80{};
    uint64_t pins = 0;
    ym_bus bus_1;
    ym_bus bus_2;
    fm::ym2203 chip_1{bus_1};
    fm::ym2203 chip_2{bus_2};
    uint32_t irq_counter = 0;
    uint8_t irq_pending = 0;
    uint8_t reset_done = 0;
    uint32_t ym_divider = 0;
    uint32_t z80_phase = 0;
    uint32_t ym_phase = 0;
    int32_t last_mix = 0;
    // Counted since the last reset, for diagnostics.
    uint64_t ticks = 0;
    uint64_t irq_requests = 0;
    uint64_t chip_samples = 0;

    // Power-on state with the ROM kept.
    void reset();
    // One Z80 clock with the latch byte the main CPU last wrote.
    void clock(uint8_t latch);
    // The next output sample: 62 or 63 Z80 ticks, then the chip samples that fall due.
    int16_t render_sample(uint8_t latch);
};

class audio_system {
public:
    static constexpr int sample_rate = 48000;
    static constexpr int block_samples = 800;
    static constexpr std::size_t buffer_count = 4;  // the fewest queued: more when the device's mixing period needs
    static constexpr std::size_t max_buffer_count = stream_buffers_for_longest_period(sample_rate, block_samples);

    audio_system();
    ~audio_system();
    audio_system(const audio_system&) = delete;
    audio_system& operator=(const audio_system&) = delete;

    // Prepares the board from the set, then opens the default device; false without sound (the
    // board stays prepared, so blocks still render).
    bool initialize(const gng_rom_set& set);
    void start();
    void stop();

    // Any thread. Master 0-200, the levels 0-100.
    void set_volumes(int master, int level_1, int level_2);
    void set_sound_latch(uint8_t value) { sound_latch_.store(value); }
    void set_sound_reset(bool held) { sound_reset_.store(held ? 1 : 0); }

    int peak() const { return peak_.load(); }
    int master_volume() const { return master_volume_.load(); }
    int level_1() const { return level_1_.load(); }
    int level_2() const { return level_2_.load(); }
    bool initialized() const { return initialized_.load(); }
    bool running() const { return running_.load(); }
    // Blocks rendered since construction; any thread.
    uint64_t blocks_rendered() const { return blocks_.load(); }

    // The worker's: one 800-sample block into samples(). Tests call it, and read samples() and
    // board(), only while no worker runs.
    void render_block();
    const std::array<int16_t, block_samples>& samples() const { return samples_; }
    const sound_board& board() const { return *board_; }

    std::atomic<uint8_t> paused{0};  // stored by the session

private:
    void fill_buffer(unsigned int buffer);
    void worker();

    std::unique_ptr<sound_board> board_;
    openal_device output_;
    unsigned int source_ = 0;
    std::array<unsigned int, max_buffer_count> buffers_{};
    std::span<unsigned int> queue_;  // the buffers made, the first of buffers_
    std::array<int16_t, block_samples> samples_{};
    auto_level level_{};
    std::thread thread_;
    std::atomic<uint8_t> initialized_{0};
    std::atomic<uint8_t> running_{0};
    std::atomic<uint8_t> sound_reset_{1};
    std::atomic<uint8_t> sound_latch_{0};
    std::atomic<int> master_volume_{100};
    std::atomic<int> level_1_{100};
    std::atomic<int> level_2_{100};
    std::atomic<int> peak_{0};
    std::atomic<uint64_t> blocks_{0};
};

}  // namespace gng
