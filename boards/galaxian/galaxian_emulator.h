#pragma once
// The session of the Galaxian family: Phoenix (board type 4) and Galaxian / Moon Cresta (type 5).
// Not built yet: it constructs, but initialize reports the board missing.
#include "session/emulator_session.h"

class galaxian_emulator : public video_emulator_session {
public:
    // Throws std::invalid_argument "Not a Galaxian-family board type" for types other than 4 and 5.
    galaxian_emulator(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                      std::shared_ptr<arcade_cabinet_state> cabinet);

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
};
