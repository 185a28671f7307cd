#include "boards/namco/galaga_emulator.h"

#include <utility>

galaga_emulator::galaga_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::namco_galaga)
{
}

bool galaga_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void galaga_emulator::run_frame() {}

void galaga_emulator::reload_input_bindings() {}

double galaga_emulator::frame_period() const
{
    return 1.0 / 60.0;
}

std::int32_t galaga_emulator::player_turn() const
{
    return -1; // no machine yet
}
