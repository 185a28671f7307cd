#pragma once
// The session of the Galaxian family: Phoenix (board type 4) and Galaxian / Moon Cresta (type 5).
// It owns the host with its board, the sound output and the controls, and runs on the main
// thread; the discrete-sound boards of type 5 are not in this build yet.
#include <cstdint>
#include <memory>

#include "boards/galaxian/galaxian_audio.h"
#include "boards/galaxian/galaxian_board.h"
#include "boards/galaxian/galaxian_sets.h"
#include "input/input_controller.h"
#include "session/emulator_session.h"

class galaxian_emulator : public video_emulator_session {
public:
    // Throws std::invalid_argument "Not a Galaxian-family board type" for types other than 4 and 5.
    galaxian_emulator(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                      std::shared_ptr<arcade_cabinet_state> cabinet);
    ~galaxian_emulator() override;

    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void apply_settings(const emulator_settings& settings) override;
    void set_audio_paused(bool paused) override;

    // For tests and diagnostics; null before initialize builds them (audio: also without sound).
    const galaxian_host* host() const { return host_.get(); }
    const galaxian_audio_system* audio() const { return audio_.get(); }
    galaxian_set_id set() const { return set_; }
    uint64_t frame_counter() const { return frame_counter_; }

private:
    std::unique_ptr<galaxian_host> host_;
    std::unique_ptr<galaxian_audio_system> audio_;
    std::unique_ptr<input_controller> controller_;
    galaxian_set_id set_ = 0;
    uint64_t frame_counter_ = 0;
};

std::unique_ptr<emulator_session> make_galaxian_session(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                                                        std::shared_ptr<arcade_cabinet_state> cabinet);
