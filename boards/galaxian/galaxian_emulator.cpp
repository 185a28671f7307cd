/*
 * Runs one Phoenix or Galaxian-family game as an emulator session, tying together the board host,
 * the input controller, the audio system and the shared video worker. Initialization identifies
 * the ROM set, then builds these parts and connects them; it must succeed before frames can run.
 * Each frame passes the inputs to the host, runs the board and hands its picture to the worker,
 * while sound writes leave through a hook into the audio queue. Audio is optional: without it the
 * session runs silently.
 */
#include "boards/galaxian/galaxian_emulator.h"

#include "boards/galaxian/phoenix_board.h"
#include "boards/galaxian/phoenix_sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

::board_type galaxian_family_type(::board_type type)
{
    // Runs while the base class's arguments are evaluated, so a wrong type throws before any
    // session exists.
    if (type != ::board_type::phoenix && type != ::board_type::galaxian)
        throw std::invalid_argument("Not a Galaxian-family board type");
    return type;
}

// Ties each board type to its own set numbers, so a ROM of one family is refused by a session
// opened for the other.
bool accepted(::board_type type, galaxian_set_id set)
{
    if (type == ::board_type::phoenix)
        return set == 1;
    return set >= 2 && set <= 5;
}

bool trace_enabled()
{
    // Unset, empty and exactly "0" mean off; any other text, even "00", turns tracing on.
    const char* value = std::getenv("VELK_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace

galaxian_emulator::galaxian_emulator(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                                     std::shared_ptr<arcade_cabinet_state> cabinet)
    : video_emulator_session(std::move(worker), std::move(cabinet), galaxian_family_type(type))
{
}

std::unique_ptr<emulator_session> make_galaxian_session(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                                                        std::shared_ptr<arcade_cabinet_state> cabinet)
{
    return std::make_unique<galaxian_emulator>(type, std::move(worker), std::move(cabinet));
}

galaxian_emulator::~galaxian_emulator()
{
    // Audio stops first and is released before the host. The host's sound hook tests audio_, so a
    // write made while the host is being destroyed is dropped.
    if (audio_)
        audio_->stop();
    if (worker)
        worker->reset_session();
    if (controller_)
        controller_->close();
    controller_.reset();
    audio_.reset();
    host_.reset();
}

// Returns false at the first step that fails and leaves the parts built so far in place; the
// destructor and the per-frame code cope with those that are still null.
bool galaxian_emulator::initialize(const std::string& rom_path, const std::string&,
                                   const emulator_settings& settings)
{
    const galaxian_set_id set = identify_galaxian_set(rom_path);
    if (!accepted(board, set)) {
        std::fprintf(stderr, "Selected ROM is not supported by this Galaxian session: %s\n", rom_path.c_str());
        return false;
    }
    // The discrete-sound boards are not in this build yet.
    if (set != 1)
        return report_board_not_built(board);

    set_ = set;
    controller_ = std::make_unique<input_controller>();
    if (!worker->start(settings))
        return false;
    if (!controller_->open(galaxian_set_name(set)))
        return false;

    std::unique_ptr<galaxian_sound_synth> synth = make_phoenix_sound_synth();
    host_.reset();  // flushes the earlier host's scores before the new board is built
    host_ = galaxian_host::create(make_phoenix_board());
    if (!host_->load_roms(rom_path))
        return false;

    audio_ = std::make_unique<galaxian_audio_system>(std::move(synth));
    if (audio_->initialize()) {
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
        // The hook holds a bare pointer to this session, which owns the host and so outlives it.
        host_->set_sound_hook([this](unsigned int address, unsigned char value) {
            if (audio_)
                audio_->queue_write(address, value);
        });
        audio_->start();
    } else {
        std::fprintf(stderr, "%s audio disabled; video will continue\n", galaxian_set_title(set));
        audio_.reset();
    }
    // Comes after the hook is set, so sound writes made during the reset can reach the queue.
    host_->reset();
    std::printf("%s initialized\n", galaxian_set_title(set));
    return true;
}

void galaxian_emulator::run_frame()
{
    if (!host_ || !controller_)
        return;
    // Set before the update, so that the update already sees whether the overlay is open.
    controller_->input_suppressed = worker->overlay_is_open();
    controller_->update();
    host_->set_inputs(controller_->state);
    host_->run_frame();
    worker->present_rgba_frame(reinterpret_cast<const unsigned char*>(host_->frame_buffer()),
                               static_cast<int>(host_->width()), static_cast<int>(host_->height()), 3, 4);
    ++frame_counter_;
    // Every 600th frame is about ten seconds at 60 Hz; the frame test comes first, so the
    // environment is read only then.
    if (frame_counter_ % 600 != 0 || !trace_enabled())
        return;
    const int peak = audio_ ? audio_->peak_level() : 0;
    if (set_ == 1)
        std::printf("Phoenix frame %llu audio=%d latch=%02x/%02x\n", static_cast<unsigned long long>(frame_counter_),
                    peak, audio_ ? audio_->sound_latch(0) : 0, audio_ ? audio_->sound_latch(1) : 0);
    else
        std::printf("%s frame %llu audio=%d\n", galaxian_set_title(set_),
                    static_cast<unsigned long long>(frame_counter_), peak);
    std::fflush(stdout);
}

void galaxian_emulator::reload_input_bindings()
{
    if (controller_)
        controller_->reload_mappings();
}

double galaxian_emulator::frame_period() const
{
    // Falls back to 60 Hz without a host or a positive rate, which also avoids dividing by zero. A
    // rate of 60.606 gives 16.5 ms.
    return host_ && host_->frame_rate() > 0 ? 1.0 / host_->frame_rate() : 1.0 / 60.0;
}

void galaxian_emulator::apply_settings(const emulator_settings& settings)
{
    // Without audio the new volumes are not kept here; initialize takes them from the settings it
    // is given.
    if (audio_)
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

void galaxian_emulator::set_audio_paused(bool paused)
{
    if (audio_)
        audio_->set_paused(paused);
}
