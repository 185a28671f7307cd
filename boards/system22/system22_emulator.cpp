#include "boards/system22/system22_emulator.h"

#include <utility>

system22_emulator::system22_emulator(std::shared_ptr<arcade_video_worker> worker,
                                     std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::system22)
{
}

bool system22_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void system22_emulator::run_frame() {}

void system22_emulator::reload_input_bindings() {}

double system22_emulator::frame_period() const
{
    return 0.016693359375;
}
