#include "boards/namco/system1_emulator.h"

#include <utility>

system1_emulator::system1_emulator(std::shared_ptr<arcade_video_worker> worker,
                                   std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::namco_system1)
{
}

bool system1_emulator::initialize(const std::string&, const std::string&, const emulator_settings&)
{
    return report_board_not_built(board);
}

void system1_emulator::run_frame() {}

void system1_emulator::reload_input_bindings() {}

double system1_emulator::frame_period() const
{
    return 1.0 / 60.0;
}

void system1_emulator::apply_operator_change(const operator_menu_edit& edit)
{
    if (edit.id == 100) {
        cabinet->system1_dips = 0xFF;
        return;
    }
    if (edit.id < 0 || edit.id > 7)
        return;
    // Active low: a switch turned ON clears its bit.
    const auto bit = static_cast<std::uint8_t>(1u << edit.id);
    if (edit.value != 0)
        cabinet->system1_dips = static_cast<std::uint8_t>(cabinet->system1_dips & ~bit);
    else
        cabinet->system1_dips = static_cast<std::uint8_t>(cabinet->system1_dips | bit);
}
