#pragma once
// The Sega Model 2 session (board type 3). The main thread only samples the controls and queues them
// (at most two records wait; further input merges into the newest); a worker thread of its own runs
// the machine one frame per record and moves each finished frame to the video worker. The sound
// board (the SCSP board, or the first sets' MultiPCM board) runs on its own thread and trades bytes
// with the machine's UART.
#include "boards/model1/sound/model1_audio.h"
#include "boards/model2/model2_audio_system.h"
#include "boards/model2/model2_machine.h"
#include "input/cabinet_input_state.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class model2_emulator : public video_emulator_session {
public:
    model2_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~model2_emulator() override;

    // Main thread, all of them.
    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;
    operator_menu_definition build_operator_menu() override;
    void apply_operator_change(const operator_menu_edit& edit) override;

    // The second half of run_frame: the sampled record queued for the worker (at most two wait; a
    // further one replaces the newest and keeps its button presses).
    void queue_record(cabinet_input_state record);

    // For tests and benchmarks: the machine belongs to the worker once initialize returns; read it
    // only while no record waits and the worker has finished the frame it counted.
    model2_machine* machine() const { return machine_.get(); }
    model2_audio_system* scsp_audio() const { return scsp_audio_.get(); }
    model1_audio_system* multipcm_audio() const { return multipcm_audio_.get(); }
    // Frames the worker has finished, everything it prints for them included.
    std::uint64_t frames_run() const { return frames_done_.load(); }
    std::size_t records_waiting();
    int link_type_shown() const { return link_type_shown_.load(); }
    int link_type_requested() const { return link_type_request_.load(); }
    bool service_save_pending() const { return service_save_pending_.load(); }
    const input_controller* input() const { return input_.get(); }

private:
    void initialize_scsp_audio(const emulator_settings& settings);
    void initialize_multipcm_audio(const emulator_settings& settings);
    void worker_main();
    void open_boot_diag();
    void show_link_state(bool linked);
    void print_trace(double run_ms, double layers_ms, double frame_ms);
    void write_audio_line();
    bool sega_rally() const;

    std::unique_ptr<model2_machine> machine_;
    std::unique_ptr<model2_audio_system> scsp_audio_;
    std::unique_ptr<model1_audio_system> multipcm_audio_;
    std::unique_ptr<input_controller> input_;
    std::thread worker_thread_;
    std::mutex queue_mutex_;
    std::condition_variable queue_ready_;
    std::deque<cabinet_input_state> input_queue_;
    std::atomic<bool> running_{false};
    std::atomic<bool> reset_requested_{false};
    std::atomic<int> test_hold_frames_{0};
    std::atomic<bool> service_save_pending_{false};
    std::atomic<int> link_type_shown_{0};
    std::atomic<int> link_type_request_{-1};
    int comm_node_ = 0;
    std::uint8_t last_link_state_ = 0;
    std::uint64_t frame_count_ = 0;  // worker thread
    std::atomic<std::uint64_t> frames_done_{0};

    // Worker thread only.
    std::FILE* diag_ = nullptr;
    std::uint64_t diag_frames_ = 0;
    double run_ms_sum_ = 0, layers_ms_sum_ = 0, frame_ms_sum_ = 0;
    std::uint64_t trace_frame_ = 0;
    std::chrono::steady_clock::time_point trace_time_{};
};

// The cabinet status text of a linked cabinet (node 1..8, MODEL2_COMM_COUNT as read, 0 when unset):
// while starting (no link state yet), then linked or waiting for its peer.
std::string model2_cabinet_status(int node, int count, std::optional<bool> linked);
