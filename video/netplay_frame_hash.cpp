/*
 * Hashes the picture for the lockstep comparison through a replaceable hook table, which gates the
 * work, numbers the frame and takes the result.
 */
#include "video/netplay_frame_hash.h"

#include "net/games_hash.h"
#include "net/netplay_link.h"

#include <cstdio>
#include <cstdlib>

namespace {

netplay_frame_hooks default_hooks() { return {::netplay_enabled, ::netplay_frame, ::netplay_record_frame_hash}; }

netplay_frame_hooks hooks = default_hooks();

} // namespace

netplay_frame_hooks& netplay_hooks() { return hooks; }

void restore_default_netplay_hooks() { hooks = default_hooks(); }

uint64_t netplay_picture_hash(const unsigned char* pixels, uint64_t size)
{
    return games_hash(pixels, static_cast<std::size_t>(size), 97);
}

void record_netplay_picture(const unsigned char* pixels, uint64_t size, int width, int height,
                            int display_width, int display_height)
{
    // With netplay off, neither the frame number nor the pixels are read.
    if (!hooks.enabled())
        return;
    const uint32_t frame = hooks.frame();
    // Frames 60 and 120 pass; 0, 59 and 61 return before hashing.
    if (frame == 0 || frame % 60 != 0)
        return;
    const uint64_t hash = netplay_picture_hash(pixels, size);
    // 0 means "no hash" in the exchange's table.
    hooks.record_frame_hash(frame, hash == 0 ? 1 : hash);
    // The trace prints the raw hash, so a zero hash shows as sixteen zeros although 1 was
    // recorded.
    const char* trace = std::getenv("VELK_NETPLAY_TRACE");
    if (trace && trace[0] == '1')
        std::fprintf(stderr, "[trace] frame %u raster %dx%d display %dx%d hash %016llx\n", frame, width,
                     height, display_width, display_height, static_cast<unsigned long long>(hash));
}
