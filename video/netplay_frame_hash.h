#pragma once
// The picture check two lockstep machines compare: every 97th byte of every 60th netplay frame.
#include <cstdint>

// The three netplay queries the worker makes. The defaults are the netplay exchange's own;
// tests replace them while no frame is being presented.
struct netplay_frame_hooks {
    bool (*enabled)() = nullptr;
    uint32_t (*frame)() = nullptr;
    void (*record_frame_hash)(uint32_t frame, uint64_t hash) = nullptr;
};

netplay_frame_hooks& netplay_hooks();
void restore_default_netplay_hooks();

uint64_t netplay_picture_hash(const unsigned char* pixels, uint64_t size);

// Hashes and records the frame when netplay is on and its frame number is a non-zero multiple
// of 60; VELK_NETPLAY_TRACE=1 adds a trace line on standard error.
void record_netplay_picture(const unsigned char* pixels, uint64_t size, int width, int height,
                            int display_width, int display_height);
