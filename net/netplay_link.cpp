#include "net/netplay_link.h"

#include <array>
#include <mutex>
#include <utility>

namespace {

struct netplay_stand_in {
    std::mutex lock;
    netplay_channel channel;
    std::array<uint64_t, 256> frame_hashes{};
    int active_player = 0;
};

netplay_stand_in& state()
{
    static netplay_stand_in instance;
    return instance;
}

} // namespace

void netplay_end_frame()
{
    // No input link can be registered yet, so there is nothing to check.
}

bool netplay_enabled() { return false; }
bool netplay_peer_connected() { return false; }
bool netplay_stalled() { return false; }
bool netplay_peer_lost() { return false; }
uint32_t netplay_desync_frame() { return 0; }
uint32_t netplay_frames_buffered() { return 0; }

void netplay_set_active_player(int player)
{
    std::lock_guard guard(state().lock);
    state().active_player = (player == 1 || player == 2) ? player : 0;
}

int netplay_active_player()
{
    std::lock_guard guard(state().lock);
    return state().active_player;
}

void netplay_say_goodbye()
{
    // No exchange runs yet, so no peer is waiting for the leaving packet.
}

void netplay_record_frame_hash(uint32_t frame, uint64_t hash)
{
    std::lock_guard guard(state().lock);
    state().frame_hashes[frame % state().frame_hashes.size()] = hash;
}

void netplay_set_channel(netplay_channel channel)
{
    std::lock_guard guard(state().lock);
    state().channel = std::move(channel);
}

void netplay_queue_packet(const void*, std::size_t)
{
    // No exchange reads packets yet.
}
