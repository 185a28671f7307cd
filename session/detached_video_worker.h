#pragma once
// A video worker whose render thread is never started: every operation takes its not-accepting
// form (work dropped, nothing pending, stop code 2).
#include "session/video_worker_port.h"

class detached_video_worker : public video_worker_port {
public:
    bool start(const emulator_settings& settings) override;
    std::uint8_t host_stop_code() override;
    bool take_operator_menu_edit(operator_menu_edit& out) override;
    void set_operator_menu(operator_menu_definition menu) override;
    void set_rom_choices(std::vector<rom_choice> choices) override;
    bool take_rom_switch_request(std::string& out_path) override;
    bool take_controls_request() override;
    bool take_change_game_request() override;
    bool take_settings_change(emulator_settings& out) override;
    void refresh_output() override;
    void reset_session() override;
    bool overlay_is_open() const override;
    bool is_paused() const override;
};
