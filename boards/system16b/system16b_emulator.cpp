/*
 * Runs one System 16B game inside the cabinet. initialize builds the machine, the controls and the
 * sound system, and ties the sound system to the machine through hooks; run_frame then samples the
 * controls, runs the machine for one frame and hands its frame buffer to the video worker. The
 * hooks capture this session, so it must outlive the machine. The operator menu edits the
 * cabinet's DIP word, which is copied to the board's two switch bytes at the start and after each
 * change.
 */
#include "boards/system16b/system16b_emulator.h"

#include "input/rumble.h"
#include "session/dip_menus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Unset, empty and exactly "0" mean off; other text, "00" included, turns the trace on.
bool trace_enabled()
{
    const char* value = std::getenv("VELK_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

system16b_emulator::system16b_emulator(std::shared_ptr<arcade_video_worker> worker,
                                       std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), ::board_type::system16b)
{
}

// The sound stops before the machine that feeds it goes. The hooks test audio_, so they do nothing
// once it is reset.
system16b_emulator::~system16b_emulator()
{
    if (audio_)
        audio_->stop();
    if (worker)
        worker->reset_session();
    if (input_)
        input_->close();
    input_.reset();
    audio_.reset();
    machine_.reset();  // saves the high scores first
}

// A non-zero write to port 0x80 gives the rumble the same 0.65 peak whatever its value, and does
// so without a sound system too.
void system16b_emulator::sound_port_write(uint8_t port, uint8_t value)
{
    if (audio_)
        audio_->write_chip(port, value);
    if (port == 0x80 && value != 0)
        rumble_feed_audio_peak(0.65f);
}

bool system16b_emulator::initialize(const std::string& rom_path, const std::string&, const emulator_settings& settings)
{
    machine_.reset();  // flushes the earlier machine's scores first
    machine_ = std::make_unique<system16b::machine>();
    if (input_)
        input_->close();
    input_ = std::make_unique<input_controller>();
    if (!worker->start(settings))
        return false;
    if (!input_->open(system16b_set_name(identify_system16b_set(rom_path))))
        return false;
    if (!machine_->initialize(rom_path))
        return false;

    if (audio_)
        audio_->stop();
    audio_.reset();
    audio_ = std::make_unique<system16b_audio_system>(std::make_unique<system16b_chips>());
    if (audio_->initialize()) {
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
        // The hooks find the sound system through the session each time: it may be gone.
        machine_->set_sound_port_writer([this](uint8_t port, uint8_t value) { sound_port_write(port, value); });
        machine_->board->ym_status_reader = [this] { return audio_ ? audio_->read_status() : uint8_t{0}; };
        machine_->set_sound_clock([this](uint32_t clocks) {
            if (audio_)
                audio_->advance_timers(clocks);
        });
        audio_->start();
    } else {
        std::fprintf(stderr, "Shinobi audio disabled; video will continue\n");
        audio_.reset();
    }
    machine_->start();
    // start resets the board, so the switches are written after it. The low byte is switch 1 and
    // the next one switch 2: 0xFDFE gives 0xFE and 0xFD.
    machine_->board->dip_switch_1 = static_cast<uint8_t>(cabinet->system16b_dips);
    machine_->board->dip_switch_2 = static_cast<uint8_t>(cabinet->system16b_dips >> 8);
    std::printf("Shinobi (Sega System 16B) initialized\n");
    std::fflush(stdout);
    return true;
}

void system16b_emulator::run_frame()
{
    if (!machine_ || !input_)
        return;
    // The machine keeps running under an open overlay and only the controls are suppressed. The
    // flag is set before update so that it counts for this frame.
    input_->input_suppressed = worker->overlay_is_open();
    input_->update();
    machine_->apply_inputs(input_->state);
    machine_->run_frame();
    worker->present_rgba_frame(reinterpret_cast<const unsigned char*>(machine_->board->frame_buffer.data()),
                               system16b::screen_width, system16b::screen_height, 4, 3);
    ++frame_count_;
    // Every 600th frame is ten seconds at 60 Hz; the environment is read on those frames only.
    if (frame_count_ % 600 != 0 || !trace_enabled())
        return;
    std::printf("Shinobi frame %llu audio=%d\n", static_cast<unsigned long long>(frame_count_),
                audio_ ? audio_->last_level() : 0);
    std::fflush(stdout);
}

void system16b_emulator::reload_input_bindings()
{
    if (input_)
        input_->reload_mappings();
}

double system16b_emulator::frame_period() const
{
    return 1.0 / 60.0;
}

void system16b_emulator::apply_settings(const emulator_settings& settings)
{
    if (audio_)
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

void system16b_emulator::set_audio_paused(bool paused)
{
    if (audio_)
        audio_->set_paused(paused);
}

operator_menu_definition system16b_emulator::build_operator_menu()
{
    return make_system16b_dip_menu(cabinet->system16b_dips);
}

void system16b_emulator::apply_operator_change(const operator_menu_edit& edit)
{
    system16b_apply_dip_setting(cabinet->system16b_dips, edit);
    if (!machine_)
        return;
    machine_->board->dip_switch_1 = static_cast<uint8_t>(cabinet->system16b_dips);
    machine_->board->dip_switch_2 = static_cast<uint8_t>(cabinet->system16b_dips >> 8);
}
