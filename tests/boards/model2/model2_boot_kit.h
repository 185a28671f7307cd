// The Model 2 sets a session test boots: a complete Sega Rally set whose hand-assembled i960 program
// draws a red background with one blue quad over the middle third, counts its vertical blanks in
// backup RAM and sends the sound board one byte, whose own program then plays a square wave. While
// coin 1 is held it marks backup RAM and turns the quad green. The busy set adds work each frame: a
// load/store/ALU loop, 101 polygons and a palette write.
#pragma once

#include "tests/boards/model2/model2_kit.h"

#include <cstdint>
#include <vector>

namespace model2_kit {

// Where the programs keep their words.
constexpr uint32_t backup_ram_address = 0x1D00000;  // word 0: vertical blanks counted
constexpr uint32_t coin_word = backup_ram_address + 4;  // 1 once coin 1 was seen (0xFFFFFFFF before)
constexpr uint32_t switch_port = 0x1C00002;  // input port 1, active low: bit 0 is coin 1
constexpr uint32_t uart_data_address = 0x1C80000;
constexpr uint8_t sound_start_byte = 0x5A;
constexpr int busy_polygons = 101;

// The boot set's quad in its 496 x 384 picture, rows from the top: columns [quad_left, quad_right),
// rows [quad_top, quad_bottom).
constexpr int picture_width = 496, picture_height = 384;
constexpr int quad_left = 165, quad_right = 331, quad_top = 128, quad_bottom = 256;

// Picture pixels three in from each corner of the quad (inside) and three out (outside).
struct corner_probe {
    int x, y;
    bool inside;
};
std::vector<corner_probe> quad_corner_probes();

// The i960 program image (region 0).
bytes boot_program();
bytes busy_program();

// srallyc with the program, the square-wave sound program and its sample ROM.
rom_set boot_set();
rom_set busy_set();

}  // namespace model2_kit
