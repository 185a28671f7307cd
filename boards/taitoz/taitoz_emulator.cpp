#include "boards/taitoz/taitoz_emulator.h"

#include <utility>

taitoz_emulator::taitoz_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::taito_z)
{
}

bool taitoz_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void taitoz_emulator::run_frame() {}

void taitoz_emulator::reload_input_bindings() {}

double taitoz_emulator::frame_period() const
{
    return 1.0 / 60.0;
}
