#pragma once
// The Wolf unit's picture: the displayed 15-bit frame-buffer page of main RAM as 320x240 RGBA, or,
// while the page is all zero, a diagnostic picture of where the CPU runs.
#include <cstdint>
#include <vector>

#include "boards/wolfunit/wolfunit_sets.h"

constexpr int wolfunit_width = 320;
constexpr int wolfunit_height = 240;

// rgba holds 320 x 240 x 4 bytes. True when the diagnostic picture was drawn.
bool wolfunit_picture(const uint8_t* main_ram, uint32_t display_control, wolfunit_set_id set_id,
                      uint32_t frames_presented, uint32_t current_pc, const std::vector<uint32_t>& pc_samples,
                      uint8_t* rgba);
