#pragma once
// What a session needs of the video worker. The worker owns the render thread; sessions reach it
// only through these calls, all made on the session thread and none waiting for the render thread
// except reset_session.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/rom_choice.h"
#include "session/emulator_settings_fwd.h"
#include "session/operator_menu.h"

class video_worker_port {
public:
    virtual ~video_worker_port() = default;

    // Starts the render thread; true once the renderer is ready (also when already running).
    virtual bool start(const emulator_settings& settings) = 0;
    // 0 run on, 1 the player asked to leave the game, 2 the output is gone or never came up.
    virtual std::uint8_t host_stop_code() = 0;
    // Oldest pending edit first; false when none is pending.
    virtual bool take_operator_menu_edit(operator_menu_edit& out) = 0;
    virtual void set_operator_menu(operator_menu_definition menu) = 0;
    virtual void set_rom_choices(std::vector<rom_choice> choices) = 0;
    virtual bool take_rom_switch_request(std::string& out_path) = 0;
    virtual bool take_controls_request() = 0;
    virtual bool take_change_game_request() = 0;
    virtual bool take_settings_change(emulator_settings& out) = 0;
    // Presents the last frame again.
    virtual void refresh_output() = 0;
    // Discards queued work and waits at most 2 seconds for the renderer to reset.
    virtual void reset_session() = 0;
    virtual bool overlay_is_open() const = 0;
    virtual bool is_paused() const = 0;
};
