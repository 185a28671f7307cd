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

// The buffers `count_of` counts (AL_BUFFERS_QUEUED: all; AL_BUFFERS_PROCESSED: those played), in queue order.
void unqueue(unsigned int source, ALenum count_of, std::vector<unsigned int>& into)
{
    ALint count = 0;
    alGetSourcei(source, count_of, &count);
    for (ALint i = 0; i < count; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        if (buffer != 0)
            into.push_back(buffer);
    }
}

// Every queued buffer, in queue order; a stopped source counts them all processed.
void unqueue_all(unsigned int source, std::vector<unsigned int>& into) { unqueue(source, AL_BUFFERS_QUEUED, into); }

bool stopped(unsigned int source)
{
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED;
}

// A source that waits for its queue to fill before it plays, as at the start; one restarted on a single
// block would run dry again at the next block that comes at the rate it plays.
struct stream_state {
    unsigned int source;
    std::vector<unsigned int> spare;
    bool filling = true;

    // The state is read after the block is queued: a source still playing then plays it. One that ran dry
    // before it came counts it processed unheard, and play would start it from the head of its queue of played
    // blocks: those come off, the new block stays, and the source fills up again (a gap, never a repeat).
    void queue_block(unsigned int buffer)
    {
        alSourceQueueBuffers(source, 1, &buffer);
        if (filling || !stopped(source))
            return;
        unqueue_all(source, spare);
        const auto taken = std::find(spare.begin(), spare.end(), buffer);
        if (taken != spare.end()) {
            spare.erase(taken);
            alSourceQueueBuffers(source, 1, &buffer);
        }
        filling = true;
    }

    // Once every buffer holds a block.
    void play_when_full()
    {
        if (!filling || !spare.empty())
            return;
        alSourcePlay(source);
        filling = false;
    }
};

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
    stream_state stream{source, std::vector<unsigned int>(buffers.rbegin(), buffers.rend())};
    std::vector<unsigned int>& spare = stream.spare;
    bool held = false;
    for (;;) {
        if (!running()) {
            finish_openal_source(source);
            return;
        }
        if (paused()) {
            if (!held && !stream.filling)
                alSourcePause(source);
            held = true;
            sleep_2ms();
            continue;
        }
        if (held) {
            held = false;
            // A source that ran dry before the pause took no notice of it, and play would start it again from
            // the head of its queue of played blocks: they come off, and it fills up again. One still filling
            // was never paused.
            if (!stream.filling && stopped(source)) {
                unqueue_all(source, spare);
                stream.filling = true;
            } else if (!stream.filling) {
                alSourcePlay(source);
            }
        }
        // A filling source is not playing: what it holds is still to be heard.
        if (!stream.filling)
            unqueue(source, AL_BUFFERS_PROCESSED, spare);
        while (!spare.empty()) {
            const ALuint buffer = spare.back();
            spare.pop_back();
            fill(buffer);
            // A fill that waited on its owner may return because the owner stopped: nothing is queued then.
            if (!running()) {
                finish_openal_source(source);
                return;
            }
            stream.queue_block(buffer);
        }
        stream.play_when_full();
        sleep_2ms();
    }
}
