#pragma once
// The default OpenAL output device and one context on it, opened and closed the same way by every sound output
// (each board's streaming worker and the plugin cues).
// Threads: open() and close() belong to the owner's thread while no sound worker runs; the worker calls
// make_current() once as it starts. OpenAL's current context is process-wide, so whoever made it current
// clears it again (stream_openal_source does so for a worker).
#include <AL/alc.h>

#include <cstddef>
#include <functional>
#include <span>

enum class openal_open { opened, no_device, no_context };

// How many `block_frames`-frame blocks at `rate` a stream queues to hold two mixing periods of a device that
// mixes `refresh` times a second (ALC_REFRESH). The mixer takes a whole period from the source at once: a queue of
// less than a period and a block runs dry at every mix. Never fewer than `least`, never more than `most`; `least`
// when the refresh rate is unknown (0).
std::size_t stream_blocks(int refresh, int rate, int block_frames, std::size_t least, std::size_t most);

// The lowest refresh a stream's queue is sized for: a 4096-frame period at 44100 Hz, the longest mixing period
// a device is set to (and the slowest common rate).
inline constexpr int longest_period_refresh = 44100 / 4096;

// The blocks that hold two mixing periods at longest_period_refresh: a stream's queue cap, so that every period
// up to 4096 frames is covered (stream_blocks with that refresh, unbounded).
constexpr std::size_t stream_buffers_for_longest_period(long long rate, long long block_frames)
{
    const long long frames = (2 * rate + longest_period_refresh - 1) / longest_period_refresh;
    return static_cast<std::size_t>((frames + block_frames - 1) / block_frames);
}

class openal_device {
public:
    openal_device() = default;
    openal_device(const openal_device&) = delete;
    openal_device& operator=(const openal_device&) = delete;
    ~openal_device() { close(); }

    // Opens the default device and a context on it and leaves that context current. On failure nothing is held.
    // Already open: opened, nothing changes.
    openal_open open();
    // The worker's first call: false when nothing is open or the context cannot be made current.
    bool make_current() const;
    // Releases everything; `release` runs first with the context current, to delete the caller's sources and
    // buffers. Nothing open: does nothing.
    void close(const std::function<void()>& release = {});

    // A streaming output's source and buffers: made with the context current just after open(), which is then
    // cleared for the worker; false on an OpenAL error (the caller closes). close_stream() deletes them (zeroed)
    // and closes.
    bool make_stream(unsigned int& source, std::span<unsigned int> buffers);
    // The first of `buffers` that a stream of `block_frames`-frame blocks at `rate` queues on this device: as many
    // as hold two of its mixing periods (stream_blocks). Open first; the caller makes, streams and closes these.
    std::span<unsigned int> stream_queue(std::span<unsigned int> buffers, int rate, int block_frames,
                                         std::size_t least) const;
    void close_stream(unsigned int& source, std::span<unsigned int> buffers);

    bool is_open() const { return context_ != nullptr; }
    ALCdevice* device() const { return device_; }
    ALCcontext* context() const { return context_; }

private:
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
};
