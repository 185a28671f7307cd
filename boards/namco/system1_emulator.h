#pragma once
// The Namco System 1 session (board type 9). Not built yet: it constructs and takes DIP edits, but
// initialize reports the board missing.
#include "session/emulator_session.h"

class system1_emulator : public video_emulator_session {
public:
    system1_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    // Id 100 turns every switch OFF; ids 0-7 set one switch (non-zero value = ON); others are ignored.
    void apply_operator_change(const operator_menu_edit& edit) override;
};
