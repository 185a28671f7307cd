#include "boards/system16b/system16b_emulator.h"

#include <utility>

system16b_emulator::system16b_emulator(std::shared_ptr<arcade_video_worker> worker,
                                       std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::system16b)
{
}

bool system16b_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void system16b_emulator::run_frame() {}

void system16b_emulator::reload_input_bindings() {}

double system16b_emulator::frame_period() const
{
    return 1.0 / 60.0;
}
