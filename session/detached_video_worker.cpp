/*
 * Answers each call at once with a fixed result and keeps no state between calls. The take
 * functions return false without writing their out parameter, so a caller may read it only after
 * true.
 */
#include "session/detached_video_worker.h"

bool detached_video_worker::start(const emulator_settings&)
{
    // The settings are ignored, so calling start again cannot change the answer.
    return false;
}

std::uint8_t detached_video_worker::host_stop_code()
{
    return 2;
}

bool detached_video_worker::take_operator_menu_edit(operator_menu_edit&)
{
    return false;
}

void detached_video_worker::set_operator_menu(operator_menu_definition) {}

void detached_video_worker::set_rom_choices(std::vector<rom_choice>) {}

bool detached_video_worker::take_rom_switch_request(std::string&)
{
    return false;
}

bool detached_video_worker::take_controls_request()
{
    return false;
}

bool detached_video_worker::take_change_game_request()
{
    return false;
}

bool detached_video_worker::take_settings_change(emulator_settings&)
{
    return false;
}

void detached_video_worker::refresh_output() {}

void detached_video_worker::reset_session() {}

bool detached_video_worker::overlay_is_open() const
{
    return false;
}

bool detached_video_worker::is_paused() const
{
    return false;
}
