/*
 * Exchanges video frames through one-slot mailboxes under a mutex: role 1 submits, replacing any
 * frame still waiting, and role 2 takes.
 */
#include "video/network_video_link.h"

#include <cstdlib>
#include <utility>

namespace {

// Unset or non-numeric text gives 0; trailing characters are ignored, so "12ab" gives 12.
long env_number(const char* name)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text ? value : 0;
}

} // namespace

network_video_link::network_video_link()
{
    const long role = env_number("VELK_VIDEO_ROLE");
    const long port = env_number("VELK_VIDEO_PORT");
    link_role = role == 1 || role == 2 ? static_cast<int32_t>(role) : 0;
    link_port = port >= 1025 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
    // Port 80 is out of range, so even role 1 becomes 0 and submit_frame returns early.
    if (link_port == 0)
        link_role = 0;
}

void network_video_link::submit_frame(video_link_frame&& frame)
{
    if (link_role != 1 || frame.rgba.empty())
        return;
    // Outlives the lock, so the displaced frame is destroyed after the mutex is released.
    video_link_frame replaced;
    {
        std::lock_guard lock(mutex);
        replaced = std::exchange(outgoing, std::move(frame));
        outgoing_pending = true;
    }
    frame = video_link_frame{};
}

bool network_video_link::take_frame(video_link_frame& frame)
{
    if (link_role != 2)
        return false;
    std::lock_guard lock(mutex);
    if (!received_ready)
        return false;
    frame = std::exchange(received, video_link_frame{});
    received_ready = false;
    return true;
}
