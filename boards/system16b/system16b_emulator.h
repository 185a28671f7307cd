#pragma once
// The Sega System 16B session. Not built yet: it constructs, but initialize reports the board missing.
#include "session/emulator_session.h"

class system16b_emulator : public video_emulator_session {
public:
    system16b_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
};
