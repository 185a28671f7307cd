#include "boards/model1/model1_emulator.h"

#include <utility>

model1_emulator::model1_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::model1)
{
}

bool model1_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void model1_emulator::run_frame() {}

void model1_emulator::reload_input_bindings() {}

double model1_emulator::frame_period() const
{
    return 1.0 / 60.0;
}
