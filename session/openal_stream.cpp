#include "session/openal_stream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <thread>

namespace {

void sleep_2ms()
{
    // sleep_for resumes after a signal on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

void finish_openal_source(unsigned int source)
{
    alSourceStop(source);
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
    }
    alcMakeContextCurrent(nullptr);
}

void stream_openal_source(unsigned int source, std::span<unsigned int> buffers, const std::function<bool()>& running,
                          const std::function<bool()>& paused, const std::function<void(unsigned int)>& fill)
{
    for (unsigned int buffer : buffers)
        fill(buffer);
    alSourceQueueBuffers(source, static_cast<ALsizei>(buffers.size()), buffers.data());
    alSourcePlay(source);
    bool held = false;
    for (;;) {
        if (!running()) {
            finish_openal_source(source);
            return;
        }
        if (paused()) {
            if (!held)
                alSourcePause(source);
            held = true;
            sleep_2ms();
            continue;
        }
        if (held) {
            held = false;
            alSourcePlay(source);
        }
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            fill(buffer);
            alSourceQueueBuffers(source, 1, &buffer);
        }
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            alSourcePlay(source);
        sleep_2ms();
    }
}
