#pragma once
// The Midway Wolf unit session (Killer Instinct, board type 11). One MIPS CPU reaches its memories,
// ports and IDE disk through the bus; a frame is 2,000,000 cycles and one 320x240 picture. It reads
// the keyboard itself and keeps the disk sectors the game writes in an NVRAM file of its own.
// Everything runs on the main thread except the SDL event watch, which only sets atomics.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "boards/wolfunit/wolfunit_bus.h"
#include "platform/background_saver.h"
#include "session/emulator_session.h"

union SDL_Event;

// Reads KI_BOOT_LOG once; the program calls it at start-up, before any session exists.
void ki_boot_log_init();
// Frames run by every Wolf unit session of the process so far.
uint32_t ki_frames_run();

// HOME/.local/share/VELK/nvram/<name>.nvram, or nvram/<name>.nvram without HOME.
std::filesystem::path wolfunit_nvram_path(const std::string& name);

class wolfunit_session : public emulator_session {
public:
    wolfunit_session(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~wolfunit_session() override;

    ::board_type board_type() const override;
    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    std::uint8_t poll_host_requests() override;
    void set_rom_choices(const std::vector<rom_choice>& choices) override;
    bool take_rom_switch_request(std::string& out_path) override;
    bool host_action_pending() override;
    bool take_controls_request() override;
    void run_host_action() override;
    void reload_input_bindings() override;
    bool take_settings_change(emulator_settings& out) override;
    bool is_paused() const override;
    void set_paused(bool paused) override;
    void refresh_output() override;
    double frame_period() const override;

    void save_nvram();
    // The written sectors back from the NVRAM file of board().set_id (initialize calls it).
    void load_nvram();
    // Records the host keys; called by SDL for every event it queues.
    bool event_watch(const SDL_Event& event);

    wolfunit_board& board() { return board_; }
    const std::vector<uint8_t>& frame_rgba() const { return rgba; }
    mips_cpu* cpu() const { return board_.cpu; }
    uint32_t frames_presented() const { return presented; }

private:
    bool open_disc();
    void read_player_keys();
    void remove_event_watch();

    std::shared_ptr<arcade_video_worker> worker;
    std::shared_ptr<arcade_cabinet_state> cabinet;
    std::string rom_path;
    bool initialized = false;
    bool paused = false;
    bool nvram_writable = true;  // false when a refused file could not be moved out of the way
    // Written off the game's thread; it skips an image the file already holds, and tells a failure once.
    std::unique_ptr<platform::background_file> nvram_saver;
    wolfunit_board board_;
    uint32_t presented = 0;
    bool vblank_asserted = false;
    std::vector<uint32_t> pc_samples;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(320 * 240 * 4);

    // Host keys as the event watch saw them, on whichever thread pumped SDL's queue.
    bool watch_installed = false;
    std::atomic<bool> escape_seen{false};
    std::atomic<bool> quit_seen{false};
    std::atomic<bool> f2_down{false};
    std::atomic<uint32_t> f3_downs{0};
};

std::unique_ptr<emulator_session> make_midway_session(std::shared_ptr<arcade_video_worker> worker,
                                                      std::shared_ptr<arcade_cabinet_state> cabinet);
