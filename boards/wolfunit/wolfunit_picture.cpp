/*
 * Turns the frame-buffer page chosen by display_control bit 2 into RGBA and ORs its words together
 * on the way. If that comes out zero the page was blank, and the black picture is painted over
 * with a gradient, a marker for the PC and a strip of PC samples.
 */
#include "boards/wolfunit/wolfunit_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void put(uint8_t* rgba, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* p = rgba + 4 * (y * wolfunit_width + x);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
}

// Five bits to eight, the top bits repeated below.
constexpr uint8_t widen(uint32_t v)
{
    // 31 gives 248 + 7 = 255 and 16 gives 128 + 4 = 132, so full scale stays full.
    return uint8_t(v * 8 + v / 4);
}

void draw_diagnostic(wolfunit_set_id set_id, uint32_t frames_presented, uint32_t pc,
                     const std::vector<uint32_t>& samples, uint8_t* rgba)
{
    for (int y = 0; y < wolfunit_height; ++y)
        for (int x = 0; x < wolfunit_width; ++x)
            put(rgba, x, y, uint8_t(255 * x / wolfunit_width), 0, uint8_t(255 - 255 * y / wolfunit_height));
    // Bits 0 to 11 of the PC scale to columns 0 to 319 and bits 12 to 19 to rows 0 to 239, so the
    // marker's centre is on screen for any PC.
    const int cx = int(((pc & 0xFFF) * 5) >> 6);
    const int cy = int((((pc >> 12) & 0xFF) * 240) >> 8);
    for (int y = std::max(0, cy - 4); y <= std::min(wolfunit_height - 1, cy + 4); ++y)
        for (int x = std::max(0, cx - 4); x <= std::min(wolfunit_width - 1, cx + 4); ++x)
            put(rgba, x, y, 255, 255, 0);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const uint32_t s = samples[k];
        const int x = int((k * 320) >> 8);
        if (x >= wolfunit_width)
            break;
        for (int y = 237; y < 240; ++y)
            put(rgba, x, y, uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s));
    }
    const char* title = set_id == 1 ? "KILLER INSTINCT" : set_id == 2 ? "KILLER INSTINCT 2" : "MIDWAY WOLF UNIT";
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s  FRAME %u  BLITS %u", title, frames_presented, 0u);
    // The text is only measured, not drawn: the bar is six pixels a character, so 33 characters
    // make 198. snprintf returns the untruncated length, hence the inner clamp.
    const int bar = std::min(6 * std::min(length, int(sizeof text) - 1), wolfunit_width);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < bar; ++x)
            put(rgba, x, y, 255, 255, 255);
}

}  // namespace

bool wolfunit_picture(const uint8_t* main_ram, uint32_t display_control, wolfunit_set_id set_id,
                      uint32_t frames_presented, uint32_t current_pc, const std::vector<uint32_t>& pc_samples,
                      uint8_t* rgba)
{
    const uint8_t* page = main_ram + ((display_control & 4) ? 0x58000 : 0x30000);
    uint32_t any = 0;
    for (int i = 0; i < wolfunit_width * wolfunit_height / 2; ++i) {
        const uint8_t* w = page + 4 * i;
        const uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        // Bit 15 counts here too, although no colour uses it.
        any |= word;
        uint8_t* out = rgba + 8 * i;
        for (int half = 0; half < 2; ++half) {
            const uint32_t pixel = word >> (16 * half);
            out[4 * half] = widen(pixel & 31);
            out[4 * half + 1] = widen((pixel >> 5) & 31);
            out[4 * half + 2] = widen((pixel >> 10) & 31);
            out[4 * half + 3] = 255;
        }
    }
    if (any != 0)
        return false;
    draw_diagnostic(set_id, frames_presented, current_pc, pc_samples, rgba);
    return true;
}
