#pragma once
// The Capcom Ghosts'n Goblins session (board type 7): it loads the set, owns the machine, the sound
// board's output and the controls, and offers the DIP switches as its operator page. Main thread.
#include <array>
#include <cstdint>
#include <memory>

#include "boards/gng/gng_audio.h"
#include "boards/gng/gng_machine.h"
#include "input/cabinet_input_state.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

namespace gng {
// System, player 1, player 2, DIP switch 1 and 2, all active low.
std::array<uint8_t, 5> input_bytes(const cabinet_input_state& state, uint16_t dips);
}  // namespace gng

class gng_emulator : public video_emulator_session {
public:
    gng_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~gng_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;
    operator_menu_definition build_operator_menu() override;
    void apply_operator_change(const operator_menu_edit& edit) override;

    // For tests and diagnostics; null until initialize builds them (audio: also without sound).
    const gng::machine* machine() const { return machine_.get(); }
    const gng::audio_system* audio() const { return audio_.get(); }
    uint64_t frame_counter() const { return frame_counter_; }

private:
    std::unique_ptr<gng::machine> machine_;
    std::unique_ptr<gng::audio_system> audio_;
    std::unique_ptr<input_controller> controller_;
    uint64_t frame_counter_ = 0;
};
