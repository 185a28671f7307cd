#include "session/openal_device.h"

#include <AL/al.h>

#include <algorithm>

std::size_t stream_blocks(int refresh, int rate, int block_frames, std::size_t least, std::size_t most)
{
    std::size_t blocks = least;
    if (refresh > 0 && rate > 0 && block_frames > 0) {
        // ALC_REFRESH is rounded down, so the period it gives is never short of the device's.
        const long long frames = (2LL * rate + refresh - 1) / refresh;
        blocks = std::max(least, static_cast<std::size_t>((frames + block_frames - 1) / block_frames));
    }
    return std::min(blocks, most);
}

namespace {

// The library's device and context are made and ended one call down, so that the stacks a thread sanitizer keeps
// of the library's own threads and memory hold a frame of openal_device: a function that calls an uninstrumented
// library directly leaves no frame of its own there, and the suppressions match on that name.
[[gnu::noinline]] ALCdevice* open_default_device() { return alcOpenDevice(nullptr); }
[[gnu::noinline]] ALCcontext* create_context(ALCdevice* device) { return alcCreateContext(device, nullptr); }
[[gnu::noinline]] void end_device(ALCdevice* device, ALCcontext* context)
{
    if (context)
        alcDestroyContext(context);
    alcCloseDevice(device);
}

}  // namespace

openal_open openal_device::open()
{
    if (context_)
        return openal_open::opened;
    device_ = open_default_device();
    if (!device_)
        return openal_open::no_device;
    context_ = create_context(device_);
    if (!context_ || !alcMakeContextCurrent(context_)) {
        end_device(device_, context_);
        context_ = nullptr;
        device_ = nullptr;
        return openal_open::no_context;
    }
    return openal_open::opened;
}

bool openal_device::make_current() const
{
    return context_ && alcMakeContextCurrent(context_);
}

void openal_device::close(const std::function<void()>& release)
{
    if (!context_)
        return;
    alcMakeContextCurrent(context_);
    if (release)
        release();
    alcMakeContextCurrent(nullptr);
    end_device(device_, context_);
    context_ = nullptr;
    device_ = nullptr;
}

bool openal_device::make_stream(unsigned int& source, std::span<unsigned int> buffers)
{
    alGetError();
    alGenSources(1, &source);
    alGenBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    const bool made = alGetError() == AL_NO_ERROR;
    alcMakeContextCurrent(nullptr);
    return made;
}

std::span<unsigned int> openal_device::stream_queue(std::span<unsigned int> buffers, int rate, int block_frames,
                                                   std::size_t least) const
{
    ALCint refresh = 0;
    if (device_)
        alcGetIntegerv(device_, ALC_REFRESH, 1, &refresh);
    return buffers.first(stream_blocks(refresh, rate, block_frames, least, buffers.size()));
}

void openal_device::close_stream(unsigned int& source, std::span<unsigned int> buffers)
{
    close([&] {
        if (source != 0)
            alDeleteSources(1, &source);
        if (!buffers.empty() && buffers[0] != 0)
            alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
    });
    source = 0;
    std::fill(buffers.begin(), buffers.end(), 0u);
}
