#include "session/openal_stream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

void sleep_2ms()
{
    // sleep_for resumes after a signal on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Every queued buffer, in queue order; a stopped source counts them all processed.
void unqueue_all(unsigned int source, std::vector<unsigned int>& into)
{
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        if (buffer != 0)
            into.push_back(buffer);
    }
}

bool stopped(unsigned int source)
{
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED;
}

// The state is read after the block is queued: a source still playing then plays it. One that ran dry before it
// came counts it processed unheard, and play would start it from the head of its queue of played blocks: those
// come off, and it starts again on the new block alone (a gap, never a repeat).
void queue_block(unsigned int source, unsigned int buffer, std::vector<unsigned int>& spare)
{
    alSourceQueueBuffers(source, 1, &buffer);
    if (!stopped(source))
        return;
    unqueue_all(source, spare);
    const auto taken = std::find(spare.begin(), spare.end(), buffer);
    if (taken != spare.end()) {
        spare.erase(taken);
        alSourceQueueBuffers(source, 1, &buffer);
    }
    alSourcePlay(source);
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
    std::vector<unsigned int> spare;
    spare.reserve(buffers.size());
    for (unsigned int buffer : buffers) {
        fill(buffer);
        if (!running()) {
            finish_openal_source(source);
            return;
        }
    }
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
            // A source that ran dry before the pause took no notice of it, and play would start it again from
            // the head of its queue of played blocks: they come off, and the new blocks start it.
            if (stopped(source))
                unqueue_all(source, spare);
            else
                alSourcePlay(source);
        }
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            if (buffer != 0)
                spare.push_back(buffer);
        }
        while (!spare.empty()) {
            const ALuint buffer = spare.back();
            spare.pop_back();
            fill(buffer);
            // A fill that waited on its owner may return because the owner stopped: nothing is queued then.
            if (!running()) {
                finish_openal_source(source);
                return;
            }
            queue_block(source, buffer, spare);
        }
        sleep_2ms();
    }
}
