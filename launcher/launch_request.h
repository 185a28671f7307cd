#pragma once
// The launcher's answer to the shell.
#include <cstdint>
#include <string>
#include <vector>

struct launch_request {
    static constexpr uint8_t play = 1;
    static constexpr uint8_t exit = 2;  // any other kind keeps the current archive

    uint8_t kind = 0;
    std::string rom_path;
    uint8_t linked = 0;
    int32_t cabinet_node = 0;
    uint8_t second_display = 0;  // becomes the settings' dual_output_displays
    uint8_t twin_one_screen = 0;
    uint8_t two_player = 0;
    std::vector<std::string> wall_roms;  // two or more start an arcade wall
    int32_t machine_count = 2;           // the shell clamps it to 2..8
    uint8_t no_window = 0;               // an exit because the launcher could not open its window
    std::string no_window_reason;        // then what its start said on stderr
};
