#pragma once
// Stand-in for app/settings.h and app/paths.h until the shell lands; same names and fields.
#include <cstdint>
#include <string>

struct emulator_settings {
    int32_t master_volume = 100;
    int32_t music_volume = 100;
    int32_t effects_volume = 100;
    int32_t window_width = 1280;
    bool fullscreen = false;
    bool vsync = true;
    bool integer_scaling = true;
    bool linear_filtering = false;
    bool show_fps = false;
    bool show_renderer = true;
    int32_t renderer = 0;
    int32_t output = 0;
    std::string rom_directory;
    std::string chd_directory;
    std::string media_directory;
    std::string media_artwork_category = "box2d";
    std::string browse_group = "publisher";
    bool library_setup_complete = false;
    bool network_play = false;
    int32_t display_index = -1;
    bool dual_output_displays = false;
    bool twin_one_screen = false;
    int32_t wall_slot = 0;
    int32_t wall_count = 0;
};

// No log file exists before the shell: lines are dropped.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
