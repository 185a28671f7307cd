#pragma once
// The interface the shell drives every game through, and its refinement for boards that present
// through the shared video worker. The shell calls every operation on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "romset/board_registry.h"
#include "romset/rom_choice.h"
#include "session/arcade_cabinet_state.h"
#include "video/operator_menu.h"
#include "video/arcade_video_worker.h"

class emulator_session {
public:
    emulator_session() = default;
    emulator_session(const emulator_session&) = delete;
    emulator_session& operator=(const emulator_session&) = delete;
    virtual ~emulator_session() = default;

    virtual ::board_type board_type() const = 0;
    // Loads the board and starts the video worker; false (after a message on standard error) when
    // the game cannot run. Only the destructor follows a failed call.
    virtual bool initialize(const std::string& rom_path, const std::string& bios_path,
                            const emulator_settings& settings) = 0;
    virtual void run_frame() = 0;
    // Stop code: 0 keep running, 1 back to the launcher, 2 quit the program.
    virtual std::uint8_t poll_host_requests() = 0;
    virtual bool hides_host_window() const { return false; }
    virtual void set_rom_choices(const std::vector<rom_choice>& choices) = 0;
    virtual bool take_rom_switch_request(std::string& out_path) = 0;
    virtual bool host_action_pending() = 0;
    virtual bool take_controls_request() = 0;
    virtual bool take_switch_game_request() { return false; }
    virtual void run_host_action() = 0;
    virtual void reload_input_bindings() = 0;
    // True once after settings were edited in the output window; they are already applied.
    virtual bool take_settings_change(emulator_settings& out) = 0;
    virtual bool is_paused() const = 0;
    virtual void set_paused(bool paused) = 0;
    virtual void refresh_output() = 0;
    virtual void netplay_keepalive() {}
    // Seconds per emulated frame; the shell never runs faster than 60 frames a second.
    virtual double frame_period() const = 0;
    // 1 or 2: that player's turn; anything else: no turn information.
    virtual std::int32_t player_turn() const { return -1; }
    virtual bool skip_frame_pacing() const { return false; }
};

class video_emulator_session : public emulator_session {
public:
    ::board_type board_type() const override;
    std::uint8_t poll_host_requests() override;
    void set_rom_choices(const std::vector<rom_choice>& choices) override;
    bool take_rom_switch_request(std::string& out_path) override;
    bool host_action_pending() override;
    bool take_controls_request() override;
    bool take_switch_game_request() override;
    void run_host_action() override;
    bool take_settings_change(emulator_settings& out) override;
    bool is_paused() const override;
    void set_paused(bool paused) override;
    void refresh_output() override;
    void netplay_keepalive() override;

    virtual void apply_settings(const emulator_settings& settings);
    // Handed to the board's sound thread.
    virtual void set_audio_paused(bool paused);
    virtual operator_menu_definition build_operator_menu();
    virtual void apply_operator_change(const operator_menu_edit& edit);

    const arcade_cabinet_state& cabinet_state() const { return *cabinet; }

protected:
    video_emulator_session(std::shared_ptr<arcade_video_worker> worker,
                           std::shared_ptr<arcade_cabinet_state> cabinet, ::board_type board);

    // Declaration order makes destruction release the cabinet before the worker.
    std::shared_ptr<arcade_video_worker> worker; // never empty: the factory refuses an empty one
    std::shared_ptr<arcade_cabinet_state> cabinet;
    ::board_type board;
};

// The line a board that is not in this build reports from initialize; always false.
bool report_board_not_built(::board_type board);
