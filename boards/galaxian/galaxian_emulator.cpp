#include "boards/galaxian/galaxian_emulator.h"

#include <stdexcept>
#include <utility>

namespace {

::board_type galaxian_family_type(::board_type type)
{
    if (type != ::board_type::phoenix && type != ::board_type::galaxian)
        throw std::invalid_argument("Not a Galaxian-family board type");
    return type;
}

} // namespace

galaxian_emulator::galaxian_emulator(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                                     std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), galaxian_family_type(type))
{
}

bool galaxian_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void galaxian_emulator::run_frame() {}

void galaxian_emulator::reload_input_bindings() {}

double galaxian_emulator::frame_period() const
{
    return 1.0 / 60.0;
}
