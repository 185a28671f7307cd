/*
 * Ties one game session together: it finds the ROM set, builds the machine and its sound, and
 * moves inputs in and pictures out once a frame. The machine reaches the sound system through
 * callbacks that hold a plain pointer, and the sound board reads samples straight from the ROM set
 * kept here. Those two borrowings decide the order in which things are built, replaced and
 * destroyed. When the audio device fails to open, no callbacks are set and the game goes on
 * without sound.
 */
#include "boards/taitoz/taitoz_emulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

bool trace_enabled()
{
    // Unset, empty and exactly "0" all mean off; any other text turns tracing on.
    const char* value = std::getenv("VELK_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

taitoz_emulator::taitoz_emulator(std::shared_ptr<arcade_video_worker> worker,
                                 std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::taito_z)
{
}

taitoz_emulator::~taitoz_emulator()
{
    // The audio worker is stopped first, while the board and the samples it reads still exist.
    if (audio_)
        audio_->shutdown();
    if (worker)
        worker->reset_session();
    if (controller_) {
        controller_->close();
        controller_.reset();
    }
    // The sound board reads the sample regions until it is gone: free them after it.
    audio_.reset();
    rom_ = taitoz_rom_set{};
    machine_.reset();
}

bool taitoz_emulator::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    // An id of 0 means the path was not recognised, and nothing has been changed yet at that
    // point.
    const uint8_t id = taitoz::looks_like_rom_set(rom_path);
    if (id == 0) {
        std::fprintf(stderr, "Selected ROM is not a supported Taito Z set: %s\n", rom_path.c_str());
        return false;
    }
    identified_id_ = id;
    controller_.reset();
    controller_ = std::make_unique<input_controller>();
    if (!worker->start(settings))
        return false;
    if (!controller_->open(taitoz_set_name(id)))
        return false;
    // The old machine goes before the old sound system, because its callbacks point into that
    // system.
    machine_.reset();
    machine_ = std::make_unique<taitoz::taitoz_machine>();

    // An earlier sound system still reads the sample regions about to be replaced.
    if (audio_)
        audio_->shutdown();
    audio_.reset();
    rom_ = taitoz::find_rom_set(rom_path);
    if (!rom_.error.empty() || !rom_.is_complete()) {
        std::fprintf(stderr, "Taito Z ROM error: %s\n", rom_.error.c_str());
        return false;
    }

    std::unique_ptr<taitoz_sound_board> board = taitoz_audio_system::create_sound_board();
    // The board keeps these pointers without copying, so rom_ must not be reassigned or resized
    // while audio_ lives.
    board->set_adpcm_a_rom(rom_.adpcm_a.data(), rom_.adpcm_a.size());
    board->set_adpcm_b_rom(rom_.adpcm_b.data(), rom_.adpcm_b.size());
    audio_ = std::make_unique<taitoz_audio_system>(std::move(board));
    if (audio_->initialize()) {
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
        // The callbacks capture the object itself, not audio_; replacing audio_ later means
        // replacing the machine or its callbacks as well.
        taitoz_audio_system* sound = audio_.get();
        machine_->set_sound_callbacks([sound](unsigned offset, uint8_t data) { sound->write_ym(offset, data); },
                                      [sound](unsigned offset) { return sound->read_ym_status(offset); },
                                      [sound](unsigned clocks) { sound->advance_timers(clocks); },
                                      [sound] { return sound->read_irq_line(); });
        audio_->start();
    } else {
        std::fprintf(stderr, "Taito Z audio disabled; video will continue\n");
        audio_.reset();
    }

    // The machine looks the set up again and moves the program and graphics regions into its own
    // board, so rom_ stays intact for the samples.
    if (!machine_->load(rom_path))
        return false;
    machine_->reset();
    std::printf("%s initialized\n", taitoz_set_title(id));
    std::fflush(stdout);
    return true;
}

void taitoz_emulator::run_frame()
{
    if (!machine_ || !controller_)
        return;
    // Set before update, so the controller already knows about an open overlay when it reads this
    // frame's input.
    controller_->input_suppressed = worker->overlay_is_open();
    controller_->update();
    machine_->set_inputs(controller_->state);
    machine_->run_frame();
    worker->present_rgba_frame(machine_->frame_buffer(), taitoz::screen_width, taitoz::screen_height, 4, 3);
    ++frame_counter_;
    // One trace line every 600 frames, which is ten seconds at 60 frames a second.
    if (frame_counter_ % 600 != 0 || !trace_enabled())
        return;
    std::printf("Taito Z frame %llu pc=%06x/%06x audio=%d\n", static_cast<unsigned long long>(frame_counter_),
                machine_->cpu_a().pc(), machine_->cpu_b().pc(), audio_ ? audio_->peak() : 0);
    std::fflush(stdout);
}

void taitoz_emulator::reload_input_bindings()
{
    if (controller_)
        controller_->reload_mappings();
}

double taitoz_emulator::frame_period() const
{
    return 1.0 / 60.0;
}

void taitoz_emulator::apply_settings(const emulator_settings& settings)
{
    if (audio_)
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

void taitoz_emulator::set_audio_paused(bool paused)
{
    if (audio_)
        audio_->set_paused(paused);
}
