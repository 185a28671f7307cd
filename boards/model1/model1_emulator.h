#pragma once
// The Sega Model 1 session (board type 2): it builds the machine, then the sound board it owns itself
// (the machine only offers its sound command port), and the controls; each frame it feeds the inputs,
// runs the machine, lets the sound board pace it and presents the picture. Main thread only.
#include "boards/model1/model1_machine.h"
#include "boards/model1/sound/model1_audio.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

#include <chrono>
#include <cstdint>
#include <memory>

class model1_emulator : public video_emulator_session {
public:
    model1_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~model1_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    // Once a frame has failed: 1, back to the launcher.
    std::uint8_t poll_host_requests() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;
    operator_menu_definition build_operator_menu() override;
    void apply_operator_change(const operator_menu_edit& edit) override;

    // For tests and benchmarks; null until initialize builds them (audio stays null without sound).
    model1_machine* machine() const { return machine_.get(); }
    model1_audio_system* audio() const { return audio_.get(); }
    std::uint64_t frame_count() const { return frame_count_; }

private:
    void print_status();

    std::unique_ptr<model1_machine> machine_;
    std::unique_ptr<model1_audio_system> audio_;
    std::unique_ptr<input_controller> input_;
    std::uint64_t frame_count_ = 0;
    std::uint64_t status_frames_ = 0;
    std::uint64_t status_rendered_ = 0;
    std::uint64_t status_changed_ = 0;
    std::chrono::steady_clock::time_point status_time_{};
    bool failed_ = false;
};
