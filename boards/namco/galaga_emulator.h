#pragma once
// The Namco Galaga session (board type 8). Not built yet: it constructs, but initialize reports
// the board missing.
#include "session/emulator_session.h"

class galaga_emulator : public video_emulator_session {
public:
    galaga_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    // The machine's current player; -1 while there is no machine.
    std::int32_t player_turn() const override;
};
