#include "boards/wolfunit/wolfunit_session.h"

#include <utility>

wolfunit_session::wolfunit_session(std::shared_ptr<arcade_video_worker> worker,
                                   std::shared_ptr<arcade_cabinet_state> cabinet)
    : worker(std::move(worker)), cabinet(std::move(cabinet))
{
}

::board_type wolfunit_session::board_type() const
{
    return ::board_type::midway;
}

bool wolfunit_session::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(::board_type::midway);
}

void wolfunit_session::run_frame() {}

std::uint8_t wolfunit_session::poll_host_requests()
{
    return 0;
}

void wolfunit_session::set_rom_choices(const std::vector<rom_choice>&) {}

bool wolfunit_session::take_rom_switch_request(std::string&)
{
    return false;
}

bool wolfunit_session::host_action_pending()
{
    return false;
}

bool wolfunit_session::take_controls_request()
{
    return false;
}

void wolfunit_session::run_host_action() {}

void wolfunit_session::reload_input_bindings() {}

bool wolfunit_session::take_settings_change(emulator_settings&)
{
    return false;
}

bool wolfunit_session::is_paused() const
{
    return false;
}

void wolfunit_session::set_paused(bool) {}

void wolfunit_session::refresh_output() {}

double wolfunit_session::frame_period() const
{
    return 1.0 / 60.0;
}

std::unique_ptr<emulator_session> make_midway_session(std::shared_ptr<arcade_video_worker> worker,
                                                      std::shared_ptr<arcade_cabinet_state> cabinet)
{
    return std::make_unique<wolfunit_session>(std::move(worker), std::move(cabinet));
}
