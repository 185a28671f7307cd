/*
 * Forwards teardown, pause, volume and key-mapping calls to the sound output and the controls,
 * skipping whichever is null, and reads on/off switches from the environment.
 */
#include "boards/namco/namco_session.h"

#include "video/arcade_video_worker.h"

#include <cstdlib>
#include <cstring>

void namco_session::release_sound_and_controls()
{
    if (audio_)
        audio_->stop();
    if (worker)
        worker->reset_session();
    if (input_)
        input_->close();
    input_.reset();
    audio_.reset();
}

void namco_session::reload_input_bindings()
{
    if (input_)
        input_->reload_mappings();
}

double namco_session::frame_period() const
{
    return 1.0 / 60.606;
}

void namco_session::apply_settings(const emulator_settings& settings)
{
    if (audio_)
        audio_->set_volumes(settings.master_volume, settings.music_volume, settings.effects_volume);
}

void namco_session::set_audio_paused(bool paused)
{
    if (audio_)
        audio_->set_paused(paused);
}

bool namco_switch_on(const char* name)
{
    const char* value = std::getenv(name);
    // getenv returns null for an unset name, so that test comes first; "00" and "false" both count
    // as on.
    return value && *value && std::strcmp(value, "0") != 0;
}
