#include "session/plugin_session.h"

#include <utility>

plugin_session::plugin_session(std::shared_ptr<arcade_video_worker> worker,
                               std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::games)
{
}

bool plugin_session::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void plugin_session::run_frame() {}

void plugin_session::reload_input_bindings() {}

double plugin_session::frame_period() const
{
    return refresh_hz > 0.0 ? 1.0 / refresh_hz : 1.0 / 60.0;
}

void plugin_session::set_audio_paused(bool) {}
