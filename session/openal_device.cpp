#include "session/openal_device.h"

#include <AL/al.h>

#include <algorithm>

openal_open openal_device::open()
{
    if (context_)
        return openal_open::opened;
    device_ = alcOpenDevice(nullptr);
    if (!device_)
        return openal_open::no_device;
    context_ = alcCreateContext(device_, nullptr);
    if (!context_ || !alcMakeContextCurrent(context_)) {
        if (context_)
            alcDestroyContext(context_);
        alcCloseDevice(device_);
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
    alcDestroyContext(context_);
    alcCloseDevice(device_);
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
