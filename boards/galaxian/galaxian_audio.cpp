/*
 * Turns register writes queued by the main thread into sound, one block at a time, on a worker
 * thread. The writes cross over in a vector guarded by queue_mutex_, while volumes, pause and run
 * flags cross as atomics. initialize must succeed before start does anything, and stop undoes
 * both, after which initialize can open the output again.
 */
#include "boards/galaxian/galaxian_audio.h"

#include "session/openal_stream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdio>

galaxian_audio_system::galaxian_audio_system(std::unique_ptr<galaxian_sound_synth> synth) : synth_(std::move(synth))
{
}

galaxian_audio_system::~galaxian_audio_system()
{
    if (initialized_.load() || worker_thread_.joinable())
        stop();
}

bool galaxian_audio_system::initialize()
{
    if (initialized_.load())
        return true;
    {
        std::lock_guard lock(queue_mutex_);
        pending_.clear();
    }
    level_state_.reset();
    if (output_.open() != openal_open::opened)
        return false;
    queue_ = output_.stream_queue(buffers_, sample_rate, block_samples, buffer_count);
    // stop also serves a half-made output: no worker exists yet, so it just clears up and closes
    // the stream.
    if (!output_.make_stream(source_, queue_)) {
        stop();
        return false;
    }
    if (synth_)
        synth_->reset();
    initialized_.store(true);
    std::printf("Galaxian audio: 48 kHz mono via OpenAL streaming worker\n");
    return true;
}

void galaxian_audio_system::start()
{
    if (!initialized_.load())
        return;
    // The exchange makes a second start harmless while running_ is set. The join further down is
    // needed because assigning to a std::thread that is still joinable ends the program.
    if (running_.exchange(true))
        return;
    if (worker_thread_.joinable())
        worker_thread_.join();  // a worker that ended on its own
    worker_thread_ = std::thread([this] { worker(); });
}

void galaxian_audio_system::stop()
{
    running_.store(false);
    // The worker must be finished before the stream is closed, since it uses source_ and queue_
    // without a lock.
    if (worker_thread_.joinable())
        worker_thread_.join();
    {
        std::lock_guard lock(queue_mutex_);
        pending_.clear();
    }
    output_.close_stream(source_, queue_);
    initialized_.store(false);
}

void galaxian_audio_system::queue_write(unsigned int address, unsigned int value)
{
    // Address 0x6805 lands in entry 5, and so does any other address with the same low three bits.
    // The queue keeps the full address.
    latch_shadow_[address & 7] = static_cast<uint8_t>(value);
    std::lock_guard lock(queue_mutex_);
    if (pending_.size() >= max_pending)
        pending_.erase(pending_.begin());
    pending_.push_back({address, value & 0xFF});
}

void galaxian_audio_system::set_volumes(int master, int music, int effects)
{
    master_volume_.store(std::clamp(master, 0, 200));
    music_level_.store(std::clamp(music, 0, 100));
    effects_level_.store(std::clamp(effects, 0, 100));
}

const int16_t* galaxian_audio_system::render_block()
{
    {
        // The lock covers only the swap, so the main thread never waits for a render.
        std::lock_guard lock(queue_mutex_);
        applying_.swap(pending_);
    }
    if (synth_)
        for (const sound_write& entry : applying_)
            synth_->write(entry.address, entry.value);
    // Emptied but not freed, so the next swap hands the main thread an empty vector.
    applying_.clear();
    const int music = music_level_.load();
    const int effects = effects_level_.load();
    if (synth_)
        synth_->render(block_.data(), block_samples, music, effects);
    // The levelling gets the mean of the two levels: music 100 and effects 50 give 75.
    audio_block_stats stats;
    process_audio_block(stats, level_state_, block_.data(), block_.size(), 1, sample_rate, master_volume_.load(),
                        (music + effects) / 2);
    peak_.store(stats.peak);
    return block_.data();
}

void galaxian_audio_system::fill_block(unsigned int buffer)
{
    render_block();
    // alBufferData copies the samples, so block_ can be reused at once. A block is 800 two-byte
    // samples, 1600 bytes or 1/60 second.
    alBufferData(buffer, AL_FORMAT_MONO16, block_.data(), static_cast<ALsizei>(block_.size() * sizeof(int16_t)),
                 sample_rate);
}

void galaxian_audio_system::worker()
{
    // Clearing running_ on failure lets a later start join this thread and try again.
    if (!output_.make_current()) {
        running_.store(false);
        return;
    }
    stream_openal_source(
        source_, queue_, [this] { return running_.load(); }, [this] { return paused_.load(); },
        [this](unsigned int buffer) {
            if (synth_)
                fill_block(buffer);
        });
}
