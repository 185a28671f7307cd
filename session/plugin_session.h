#pragma once
// The session of a native game plugin (board type 12).
#include "session/emulator_session.h"

class plugin_session : public video_emulator_session {
public:
    plugin_session(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void set_audio_paused(bool paused) override;

private:
    double refresh_hz = 60.0;
};
