#pragma once
// The Midway Wolf unit session (Killer Instinct, board type 11). It drives its own window and
// input, so it implements the session interface directly. Not built yet: it constructs, but
// initialize reports the board missing.
#include <memory>

#include "session/emulator_session.h"

class wolfunit_session : public emulator_session {
public:
    wolfunit_session(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);

    ::board_type board_type() const override;
    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    std::uint8_t poll_host_requests() override;
    void set_rom_choices(const std::vector<rom_choice>& choices) override;
    bool take_rom_switch_request(std::string& out_path) override;
    bool host_action_pending() override;
    bool take_controls_request() override;
    void run_host_action() override;
    void reload_input_bindings() override;
    bool take_settings_change(emulator_settings& out) override;
    bool is_paused() const override;
    void set_paused(bool paused) override;
    void refresh_output() override;
    double frame_period() const override;

private:
    std::shared_ptr<arcade_video_worker> worker;
    std::shared_ptr<arcade_cabinet_state> cabinet;
};

std::unique_ptr<emulator_session> make_midway_session(std::shared_ptr<arcade_video_worker> worker,
                                                      std::shared_ptr<arcade_cabinet_state> cabinet);
