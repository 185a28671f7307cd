#pragma once
// The Taito Z session (board type 10), Continental Circus: it reads the set, owns the machine, the
// YM2610 sound system and the controls, and hands one 320x224 picture a frame to the video
// worker. Sound is optional: without a device the game runs silent. Main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/taitoz/taitoz_audio.h"
#include "boards/taitoz/taitoz_machine.h"
#include "boards/taitoz/taitoz_sets.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

class taitoz_emulator : public video_emulator_session {
public:
    taitoz_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~taitoz_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;

    // For tests and diagnostics; null until initialize builds them (audio: also without sound).
    taitoz::taitoz_machine* machine() { return machine_.get(); }
    const taitoz_audio_system* audio() const { return audio_.get(); }
    uint64_t frame_counter() const { return frame_counter_; }

private:
    std::unique_ptr<taitoz::taitoz_machine> machine_;
    std::unique_ptr<taitoz_audio_system> audio_;
    taitoz_rom_set rom_;  // its id, nine regions and error; the sound board reads the samples in place
    std::unique_ptr<input_controller> controller_;
    uint8_t identified_id_ = 0;
    uint64_t frame_counter_ = 0;
};
