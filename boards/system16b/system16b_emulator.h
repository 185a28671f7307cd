#pragma once
// The Sega System 16B session (board type 6): it owns the machine, its sound output and the controls,
// feeds the cabinet's inputs and DIP word to the board, presents each picture and serves the DIP page.
// Main thread only; the sound system's worker is the one other thread.
#include "boards/system16b/system16b_audio.h"
#include "boards/system16b/system16b_machine.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

#include <cstdint>
#include <memory>

class system16b_emulator : public video_emulator_session {
public:
    system16b_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~system16b_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;
    operator_menu_definition build_operator_menu() override;
    void apply_operator_change(const operator_menu_edit& edit) override;

    // For tests and diagnostics; null until initialize builds them (audio: none when sound failed).
    system16b::machine* machine() { return machine_.get(); }
    system16b_audio_system* audio() { return audio_.get(); }
    uint64_t frame_count() const { return frame_count_; }
    // What the Z80's sound port writes go through: the chips, and port 0x80 also the rumble.
    void sound_port_write(uint8_t port, uint8_t value);

private:
    std::unique_ptr<system16b::machine> machine_;
    std::unique_ptr<system16b_audio_system> audio_;
    std::unique_ptr<input_controller> input_;
    uint64_t frame_count_ = 0;
};
