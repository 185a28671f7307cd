#include "boards/model2/model2_emulator.h"

#include <utility>

model2_emulator::model2_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::model2)
{
}

bool model2_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void model2_emulator::run_frame() {}

void model2_emulator::reload_input_bindings() {}

double model2_emulator::frame_period() const
{
    return 1.0 / 60.0;
}
