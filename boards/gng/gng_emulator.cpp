#include "boards/gng/gng_emulator.h"

#include <utility>

gng_emulator::gng_emulator(std::shared_ptr<arcade_video_worker> worker,
                           std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::capcom_gng)
{
}

bool gng_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void gng_emulator::run_frame() {}

void gng_emulator::reload_input_bindings() {}

double gng_emulator::frame_period() const
{
    return 1.0 / 60.0;
}
