#pragma once
// The session of a native game plugin (board type 12): cabinet controls become the plugin's seats,
// its picture goes to the video worker and its sound events play as cues.
#include <memory>
#include <string>

#include "input/input_controller.h"
#include "session/emulator_session.h"
#include "session/plugin_audio.h"
#include "session/plugin_library.h"

class plugin_session : public video_emulator_session {
public:
    plugin_session(std::shared_ptr<arcade_video_worker> worker, std::shared_ptr<arcade_cabinet_state> cabinet);
    ~plugin_session() override;

    // rom_path is the game's listing path or short name; bios_path is not used.
    bool initialize(const std::string& rom_path, const std::string& bios_path,
                    const emulator_settings& settings) override;
    void run_frame() override;
    void reload_input_bindings() override;
    double frame_period() const override;
    void set_audio_paused(bool paused) override;

    // What the game's cues were built from; none while it runs silent.
    const plugin_audio* audio_cues() const { return audio.get(); }

    // The seat record of one controls frame, as the plugin receives it.
    static plugin_seat_input seat_from(const cabinet_input_state& state);

private:
    std::string short_name, title, publisher, module_path, library_path, bundle_folder;
    std::uint32_t seats = 1;
    bool flag = false;
    double refresh_hz = 60.0;
    std::unique_ptr<plugin_library> library;
    void* instance = nullptr;
    std::unique_ptr<input_controller> input;
    std::unique_ptr<plugin_audio> audio;
};
