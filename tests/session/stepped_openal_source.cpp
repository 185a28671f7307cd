/*
 * Replaces the OpenAL source calls, through the linker's wrap option, with a small model that
 * moves only when a test steps it. Each wrapper passes its call to the real library until a
 * stepped_play arms the model. From then on the worker's calls and the test's steps change one
 * shared model under one mutex, and signal each change through one condition variable. The worker
 * blocks in alBufferData until the test allows another upload, and the test blocks in wait_settled
 * until the worker has nothing left to do. Source ids are not told apart, so the model serves one
 * source.
 */
#include "tests/session/stepped_openal_source.h"

#include <AL/al.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// OpenAL Soft's rules for a streaming source: a stopped one counts all it holds processed, one not yet
// played none, and only processed buffers come off.
struct source_model {
    std::deque<ALuint> queue;
    // Number of buffers at the front of the queue that have been played but not yet taken off; it
    // never exceeds the queue's size.
    std::size_t played = 0;
    ALint state = AL_INITIAL;
    bool started = false;
    uint64_t silence = 0;
    bool gated = false;
    // A running total compared with counts.uploads, not a number of uploads left.
    uint64_t allowed = 0;
    // The worker waits for its next upload, or has found nothing processed since its last call that
    // changed the source: it does nothing more until the next step or upload.
    bool idle = false;
    stepped_source::tally counts;

    std::size_t processed() const
    {
        if (state == AL_STOPPED)
            return queue.size();
        return state == AL_INITIAL ? 0 : played;
    }
};

// Atomic because the wrappers read it before they take the mutex.
std::atomic<bool> armed{false};
std::mutex mutex;
// Worker and test wait here for different conditions, so changes are signalled with notify_all;
// waking just one thread could pick the wrong one.
std::condition_variable changed;
source_model model;

}  // namespace

extern "C" {

void __real_alSourcePlay(ALuint source);
void __real_alSourcePause(ALuint source);
void __real_alSourceStop(ALuint source);
void __real_alSourceQueueBuffers(ALuint source, ALsizei count, const ALuint* buffers);
void __real_alSourceUnqueueBuffers(ALuint source, ALsizei count, ALuint* buffers);
void __real_alGetSourcei(ALuint source, ALenum param, ALint* value);
void __real_alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency);

void __wrap_alSourcePlay(ALuint source)
{
    if (!armed)
        return __real_alSourcePlay(source);
    std::lock_guard lock(mutex);
    ++model.counts.plays;
    model.started = true;
    // Resuming from pause keeps the position; any other play starts again at the front of the
    // queue.
    if (model.state != AL_PAUSED)
        model.played = 0;
    // With nothing queued, a play ends at once in the stopped state.
    model.state = model.queue.empty() ? AL_STOPPED : AL_PLAYING;
    model.idle = false;
    changed.notify_all();
}

void __wrap_alSourcePause(ALuint source)
{
    if (!armed)
        return __real_alSourcePause(source);
    std::lock_guard lock(mutex);
    if (model.state == AL_PLAYING)
        model.state = AL_PAUSED;
    model.idle = false;
    changed.notify_all();
}

void __wrap_alSourceStop(ALuint source)
{
    if (!armed)
        return __real_alSourceStop(source);
    std::lock_guard lock(mutex);
    // A source never played stays in its initial state, so its queued buffers do not suddenly
    // count as processed.
    if (model.state != AL_INITIAL)
        model.state = AL_STOPPED;
    model.idle = false;
    changed.notify_all();
}

void __wrap_alSourceQueueBuffers(ALuint source, ALsizei count, const ALuint* buffers)
{
    if (!armed)
        return __real_alSourceQueueBuffers(source, count, buffers);
    std::lock_guard lock(mutex);
    for (ALsizei i = 0; i < count; ++i)
        model.queue.push_back(buffers[i]);
    model.idle = false;
    changed.notify_all();
}

void __wrap_alSourceUnqueueBuffers(ALuint source, ALsizei count, ALuint* buffers)
{
    if (!armed)
        return __real_alSourceUnqueueBuffers(source, count, buffers);
    std::lock_guard lock(mutex);
    if (count < 0 || static_cast<std::size_t>(count) > model.processed())
        return;  // AL_INVALID_VALUE: nothing comes off
    // A stopped source counts its whole queue as processed, so played has no part in it. Otherwise
    // played drops with the queue: with 4 queued and 2 played, taking one off leaves 3 and 1.
    const bool all = model.state == AL_STOPPED;
    for (ALsizei i = 0; i < count; ++i) {
        buffers[i] = model.queue.front();
        model.queue.pop_front();
        if (!all)
            --model.played;
    }
    model.idle = false;
    changed.notify_all();
}

void __wrap_alGetSourcei(ALuint source, ALenum param, ALint* value)
{
    if (!armed)
        return __real_alGetSourcei(source, param, value);
    std::lock_guard lock(mutex);
    if (param == AL_SOURCE_STATE)
        *value = model.state;
    else if (param == AL_BUFFERS_QUEUED)
        *value = static_cast<ALint>(model.queue.size());
    else if (param == AL_BUFFERS_PROCESSED) {
        *value = static_cast<ALint>(model.processed());
        // A poll that finds nothing processed is the sign that the worker is out of work; finding
        // some means it is about to act.
        model.idle = *value == 0;
        changed.notify_all();
    } else
        __real_alGetSourcei(source, param, value);
}

void __wrap_alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
{
    if (armed) {
        std::unique_lock lock(mutex);
        model.idle = true;
        changed.notify_all();
        // The wait releases the mutex, so the test can step and raise the limit meanwhile. With 3
        // allowed and 2 made, the third upload passes and the fourth waits.
        changed.wait(lock, [] { return !model.gated || model.allowed > model.counts.uploads; });
        model.idle = false;
        ++model.counts.uploads;
        changed.notify_all();
    }
    // The data still goes to the real buffer, outside the lock; only the timing is modelled.
    __real_alBufferData(buffer, format, data, size, frequency);
}

}  // extern "C"

namespace stepped_source {

stepped_play::stepped_play()
{
    std::lock_guard lock(mutex);
    model.gated = true;
    armed = true;
}

stepped_play::~stepped_play()
{
    std::lock_guard lock(mutex);
    // Opens the gate but leaves the model armed, so a worker still shutting down keeps talking to
    // the same source.
    model.gated = false;
    changed.notify_all();
}

void allow_uploads(uint64_t total)
{
    std::lock_guard lock(mutex);
    model.allowed = total;
    changed.notify_all();
}

void step()
{
    std::lock_guard lock(mutex);
    // Read before the state moves, so the step that plays the last block counts as dry but not as
    // silent. With one block queued, the first step stops the source and the second is the first
    // silent one.
    const bool silent = model.started && model.state != AL_PLAYING;
    if (model.state == AL_PLAYING) {
        if (model.played < model.queue.size())
            ++model.played;
        if (model.played == model.queue.size()) {
            model.state = AL_STOPPED;
            ++model.counts.dry;
        }
    }
    model.counts.silent_steps += silent ? 1 : 0;
    model.silence = silent ? model.silence + 1 : 0;
    model.counts.longest_silence = std::max(model.counts.longest_silence, model.silence);
    // Makes wait_settled hold out for a fresh poll or upload wait instead of trusting one from
    // before the step.
    model.idle = false;
    changed.notify_all();
}

bool wait_settled(uint64_t blocks)
{
    std::unique_lock lock(mutex);
    // Only a guard against a worker that never gets there.
    return changed.wait_for(lock, std::chrono::minutes(1), [&] {
        // The count must match exactly, so a total already passed is never reached and the wait
        // runs out.
        return model.counts.uploads == blocks && model.idle;
    });
}

tally read()
{
    std::lock_guard lock(mutex);
    return model.counts;
}

}  // namespace stepped_source

namespace stepped_source {

bool hand_over_steadily(uint64_t& handed, int count, const std::function<void()>& hand_over)
{
    for (int i = 0; i < count; ++i) {
        // The new total is both the limit and the count waited for, so handed must equal the
        // uploads made so far on entry.
        allow_uploads(++handed);
        hand_over();
        if (!wait_settled(handed))
            return false;
        step();
    }
    return true;
}

}  // namespace stepped_source
