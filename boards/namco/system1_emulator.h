#pragma once
// The Namco System 1 session (board type 9): Pac-Mania and Galaga '88 on the System 1 machine, its
// YM2151 through the Galaxian-family sound output, rumble pulses from Pac-Mania's game events and
// the board's DIP page, one machine frame per run_frame. The shell calls everything on the main
// thread; only the sound output has a thread of its own.
#include <cstdint>

#include "boards/namco/namco_session.h"
#include "boards/namco/system1_machine.h"

class system1_emulator : public namco_session {
public:
    system1_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~system1_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    operator_menu_definition build_operator_menu() override;
    // Id 100 turns every switch OFF; ids 0-7 set one switch (non-zero value = ON); others are ignored.
    void apply_operator_change(const operator_menu_edit& edit) override;

    // For tests and diagnostics; null before initialize builds it.
    const system1_machine* machine() const { return machine_.get(); }
    uint64_t frame_count() const { return frame_count_; }

private:
    system1_machine_ptr machine_;
    uint64_t frame_count_ = 0;
    uint8_t last_coin_ = 0;
    uint8_t last_start_ = 0;
};
