#pragma once
// What the Galaga and Namco System 1 sessions share: the sound output and the controls they own,
// and the four operations that only touch those. Main thread only.
#include <memory>

#include "boards/galaxian/galaxian_audio.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

class namco_session : public video_emulator_session {
public:
    void reload_input_bindings() override;
    // 1 / 60.606 s for both boards.
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;

    // Null without sound.
    const galaxian_audio_system* audio() const { return audio_.get(); }

protected:
    using video_emulator_session::video_emulator_session;
    // The first steps of either session's teardown: the sound worker stopped, the video worker's
    // session reset, the controls closed and freed, then the sound output freed. The machine goes
    // after.
    void release_sound_and_controls();

    std::unique_ptr<galaxian_audio_system> audio_;
    std::unique_ptr<input_controller> input_;
};

// An environment switch: set, not empty and not exactly "0".
bool namco_switch_on(const char* name);
