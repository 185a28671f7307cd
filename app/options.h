// The parsed command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct launch_options {
    int32_t cabinet_node = 0;   // 1..cabinet_count in a linked group; 0 for none
    int32_t cabinet_count = 2;  // 2..8
    int32_t wall_slot = 0;      // 0..wall_count-1
    int32_t wall_count = 0;     // 2..8; 0 for no wall
    uint16_t link_port_base = 35112;
    bool twin_one_screen = false;
    bool two_player = false;
    std::vector<std::string> rom_paths;
};

// Never fails and prints nothing; unknown words become archive paths.
launch_options parse_launch_options(int argc, char** argv);
