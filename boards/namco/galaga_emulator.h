#pragma once
// The Namco Galaga session (board type 8): the "galaga" parent set on the Galaga machine, its
// controls and its waveform sound, one machine frame per run_frame at 60.606 frames a second.
// In two-machine link play the first cabinet puts in the coins and presses start 2 itself, so the
// two players take turns, each at their own machine. Main thread only.
#include <cstdint>
#include <memory>

#include "boards/namco/galaga_machine.h"
#include "boards/namco/namco_session.h"

class galaga_emulator : public namco_session {
public:
    galaga_emulator(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~galaga_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    // The machine's current player; -1 while there is no machine.
    std::int32_t player_turn() const override;

    // The link automation's input for one frame (first cabinet only), from the sampled controls.
    cabinet_input_state link_inputs(cabinet_input_state sampled);

    // For tests and diagnostics; null before initialize builds it.
    const namco::galaga_machine* machine() const { return machine_.get(); }
    namco::galaga_machine* machine() { return machine_.get(); }
    uint64_t frame_number() const { return frame_number_; }
    bool input_link() const { return input_link_; }
    bool link_master() const { return link_master_; }
    bool link_armed() const { return link_armed_; }
    bool link_confirmed() const { return link_confirmed_; }
    uint32_t link_frames() const { return link_frames_; }

private:
    namco::galaga_machine_ptr machine_;
    uint64_t frame_number_ = 0;
    uint32_t link_frames_ = 0;
    uint32_t frames_since_armed_ = 0;
    uint8_t start_countdown_ = 0;
    bool input_link_ = false;
    bool link_master_ = false;
    bool link_confirmed_ = false;
    bool link_armed_ = false;
};
