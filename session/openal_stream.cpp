#include "session/openal_stream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

void sleep_2ms()
{
    // sleep_for resumes after a signal on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void unqueue_all(unsigned int source, std::vector<unsigned int>& into)
{
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        into.push_back(buffer);
    }
}

}  // namespace

void finish_openal_source(unsigned int source)
{
    alSourceStop(source);
    std::vector<unsigned int> unqueued;
    unqueue_all(source, unqueued);
    alcMakeContextCurrent(nullptr);
}

void stream_openal_source(unsigned int source, std::span<unsigned int> buffers, const std::function<bool()>& running,
                          const std::function<bool()>& paused, const std::function<void(unsigned int)>& fill)
{
    for (unsigned int buffer : buffers)
        fill(buffer);
    alSourceQueueBuffers(source, static_cast<ALsizei>(buffers.size()), buffers.data());
    alSourcePlay(source);
    std::vector<unsigned int> spare;
    spare.reserve(buffers.size());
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
            spare.push_back(buffer);
        }
        while (!spare.empty()) {
            const ALuint buffer = spare.back();
            spare.pop_back();
            fill(buffer);
            // A source that ran dry while the block was made has played its whole queue, and play starts again
            // from the queue's head: those blocks come off first, or the listener would hear them twice.
            ALint state = AL_STOPPED;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            const bool dry = state == AL_STOPPED;
            if (dry)
                unqueue_all(source, spare);
            alSourceQueueBuffers(source, 1, &buffer);
            if (dry)
                alSourcePlay(source);
        }
        sleep_2ms();
    }
}
