#pragma once
// The Model 2 SCSP sound board: the sound 68000 (the process-wide 680x0 interpreter) on this board's
// memory map, the SCSP, the command ring from the main board, reply bytes paced back to it, and a
// worker thread of its own streaming 48 kHz stereo through OpenAL in 800-frame blocks.
// Threads: initialize, start, stop, set_volumes and paused belong to the session's main thread;
// midi_in to the session's worker (the ring's only producer); everything else to the board's worker,
// or to the caller of render_block while no worker runs.
#include "boards/model2/model2_sets.h"
#include "cpu/m68k/m68k_core.h"
#include "session/openal_device.h"
#include "session/sound_level.h"
#include "sound/scsp/scsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <thread>
#include <vector>

class model2_audio_system : public m68k_memory {
public:
    static constexpr uint32_t block_frames = 800;
    static constexpr uint32_t chunk_frames = 32;
    static constexpr uint32_t sample_rate = 48000;
    static constexpr uint32_t cycles_per_block = 188160;  // 11,289,600 Hz / 60
    static constexpr uint32_t sound_ram_bytes = 524288;
    static constexpr uint32_t ring_bytes = 1024;  // holds ring_bytes - 1
    static constexpr std::size_t buffer_count = 4;  // the fewest queued: more when the device's mixing period needs
    static constexpr std::size_t max_buffer_count = stream_buffers_for_longest_period(sample_rate, block_frames);

    model2_audio_system();
    ~model2_audio_system() override;
    model2_audio_system(const model2_audio_system&) = delete;
    model2_audio_system& operator=(const model2_audio_system&) = delete;

    // Copies both ROMs (the program already in the 68000's byte order), resets the 68000 and the
    // SCSP and opens OpenAL. False without a message when a ROM is empty; false after a message
    // when OpenAL fails. Already initialized: true, nothing changes.
    bool initialize(std::span<const uint8_t> sound_program, std::span<const uint8_t> sample_rom);
    // The sound program (region 8) and the sample ROM (region 9) of a game's image set.
    bool initialize(const model2_rom_images& images)
    {
        return initialize(images.sound_program_rom, images.scsp_sample_rom);
    }
    void start();
    // Joins the worker, completes the wave capture and releases OpenAL.
    void stop();
    void set_volumes(int master, int level1, int level2);
    // Session worker: one command byte into the ring; false when it is full.
    bool midi_in(uint8_t byte);

    // One block of 800 frames into the caller's buffers (1,600 values each, interleaved stereo):
    // the 68000 and the SCSP in 32-frame chunks, then levelling; silence while paused.
    void render_block(int32_t* mix, int16_t* output);
    // The 68000 cycles due by the end of frame `frame` of a block: frame x 188,160 / 800.
    static uint32_t cycles_due(uint32_t frame) { return static_cast<uint32_t>(uint64_t{frame} * cycles_per_block / block_frames); }

    // The 68000's bus (24-bit addresses).
    uint32_t read8(uint32_t address) override;
    uint32_t read16(uint32_t address) override;
    uint32_t read32(uint32_t address) override;
    void write8(uint32_t address, uint32_t value) override;
    void write16(uint32_t address, uint32_t value) override;
    void write32(uint32_t address, uint32_t value) override;

    std::atomic<bool> paused{false};
    float output_gain = 1.0f;                   // set before start
    std::function<void(uint8_t)> reply;         // set before start; runs on the board's worker

    // Status, any thread.
    bool initialized() const { return initialized_.load(); }
    bool running() const { return running_.load(); }
    int master_volume() const { return master_.load(); }
    int level1() const { return level1_.load(); }
    int level2() const { return level2_.load(); }
    uint32_t program_counter() const { return pc_.load(std::memory_order_relaxed); }
    uint64_t cpu_cycles() const { return cycles_.load(std::memory_order_relaxed); }
    uint64_t commands_queued() const { return commands_.load(std::memory_order_relaxed); }
    uint64_t register_writes() const { return register_writes_.load(std::memory_order_relaxed); }
    int voices() const { return voices_.load(std::memory_order_relaxed); }
    int peak() const { return peak_.load(std::memory_order_relaxed); }
    const openal_device& device() const { return device_; }
    // Board worker (or render_block's caller) only.
    scsp::scsp_chip& chip() { return chip_; }
    uint16_t sample_bank() const { return bank_; }

private:
    uint8_t sample_byte(uint32_t address);
    void move_commands();
    uint32_t run_cpu(uint32_t cycles);
    void send_replies(uint32_t ticks);
    void trace_voices(const int16_t* output);
    void append_wave(const int16_t* output);
    void finish_wave();
    void worker();

    std::vector<uint8_t> program_;
    std::vector<uint8_t> samples_;
    std::vector<uint8_t> ram_;
    scsp::scsp_chip chip_;
    uint16_t bank_ = 0x20;

    std::array<uint8_t, ring_bytes> ring_{};
    alignas(64) std::atomic<uint32_t> ring_write_{0};
    alignas(64) std::atomic<uint32_t> ring_read_{0};
    double reply_credit_ = 0.0;

    openal_device device_;
    unsigned int source_ = 0;
    std::array<unsigned int, max_buffer_count> buffers_{};
    std::span<unsigned int> queue_;  // the buffers made, the first of buffers_
    std::array<int32_t, 2 * block_frames> mix_{};
    std::array<int16_t, 2 * block_frames> output_{};

    std::FILE* wave_ = nullptr;
    uint32_t wave_bytes_ = 0;

    std::atomic<bool> initialized_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;

    auto_level level_{};
    audio_block_stats stats_{};
    std::atomic<int> master_{100};
    std::atomic<int> level1_{100};
    std::atomic<int> level2_{100};

    std::atomic<uint32_t> pc_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> commands_{0};
    std::atomic<uint64_t> register_writes_{0};
    std::atomic<int> voices_{0};
    std::atomic<int> peak_{0};
    uint64_t trace_blocks_ = 0;
    uint64_t sample_reads_ = 0;
    uint32_t cycle_lead_ = 0;  // cycles the last instruction of a block ran past its end

    bool audio_trace_ = false;
    bool voice_trace_ = false;
    bool sample_trace_ = false;
};
