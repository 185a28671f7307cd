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

[[gnu::noinline]] void destroy_and_close(ALCdevice* device, ALCcontext* context)
{
    if (context)
        alcDestroyContext(context);
    alcCloseDevice(device);
}

// The library's teardown two calls down, so that a thread sanitizer's stack of the library's own accesses in it
// holds this frame, which its suppressions name (a function that calls an uninstrumented library directly
// leaves no frame of its own in those stacks; the caller's release of its sources runs outside it).
[[gnu::noinline]] void openal_library_teardown(ALCdevice* device, ALCcontext* context)
{
    destroy_and_close(device, context);
}

}  // namespace

openal_open openal_device::open()
{
    if (context_)
        return openal_open::opened;
    device_ = alcOpenDevice(nullptr);
    if (!device_)
        return openal_open::no_device;
    context_ = alcCreateContext(device_, nullptr);
    if (!context_ || !alcMakeContextCurrent(context_)) {
        openal_library_teardown(device_, context_);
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
    openal_library_teardown(device_, context_);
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
