#pragma once
// The netplay input link as the frame loop sees it.
#include <cstddef>
#include <cstdint>
#include <functional>

// Runs the frame check of the registered netplay input link; nothing while none is registered.
void netplay_end_frame();

// Until the lockstep exchange is built the link is off: no peer, nothing buffered, no desync.
bool netplay_enabled();
bool netplay_peer_connected();
bool netplay_stalled();
bool netplay_peer_lost();
uint32_t netplay_desync_frame();
uint32_t netplay_frames_buffered();
void netplay_set_active_player(int player);
int netplay_active_player();
void netplay_say_goodbye();
// Frame 0 carries the saved-data fingerprint.
void netplay_record_frame_hash(uint32_t frame, uint64_t hash);

using netplay_channel = std::function<int(const void* bytes, std::size_t length)>;
// An empty channel removes it.
void netplay_set_channel(netplay_channel channel);
// A lobby data payload for the exchange.
void netplay_queue_packet(const void* bytes, std::size_t length);
