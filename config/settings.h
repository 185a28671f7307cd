// The user's persistent settings and settings.ini.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct emulator_settings {
    int32_t master_volume = 100;   // 0..200 after loading
    int32_t music_volume = 100;    // 0..100
    int32_t effects_volume = 100;  // 0..100
    int32_t window_width = 1280;   // 320..7680
    bool fullscreen = false;
    bool vsync = true;
    bool integer_scaling = true;
    bool linear_filtering = false;
    bool show_fps = false;
    bool show_renderer = true;
    int32_t renderer = 0;  // 0 OpenGL, 1 Vulkan, 2 software
    int32_t output = 0;    // 0 single, 1 dual
    std::string rom_directory;
    std::string chd_directory;
    std::string media_directory;
    std::string media_artwork_category = "box2d";
    std::string browse_group = "publisher";
    bool library_setup_complete = false;
    bool network_play = false;
    // Run-time only: never read from or written to the file.
    int32_t display_index = -1;
    bool dual_output_displays = false;
    bool twin_one_screen = false;
    int32_t wall_slot = 0;
    int32_t wall_count = 0;
    // The in-game Fullscreen and Output presses so far: a choice pressed and pressed back before the game took it
    // still reads as the player's.
    uint32_t fullscreen_presses = 0;
    uint32_t output_presses = 0;

    bool operator==(const emulator_settings&) const = default;
};

// <config>/VELK/settings.ini, or "VELK-settings.ini" in the working folder without a config folder.
std::filesystem::path settings_path();
std::string settings_path_text();

// Never fails: a missing file gives the defaults; bad lines and values are skipped. Settings handed to the saver
// and not yet on the disk (waiting for their pace, or kept after a failed write) are read in place of the file.
emulator_settings load_settings();

// How a launcher save went.
enum class settings_save {
    saved,    // settings.ini holds them
    kept,     // not written yet: kept (loads read them) and saved once the file's folder can be written
    refused,  // not kept: a text value holds a line break (it would split into a second line)
};
// Writes a temporary file beside settings.ini and renames it over, through the background saver after any
// in-game save of the file still waiting; waits for the disk but never for the folder's lock: a write that cannot
// be made now leaves the settings queued for the saver. The main thread's form.
settings_save save_settings_result(const emulator_settings& settings);
// The same; true when saved.
bool save_settings(const emulator_settings& settings);
// The in-game form: the file is written by the background saver, so no frame waits for the disk; a failure is
// told by the saver.
bool save_settings_in_background(const emulator_settings& settings);

const char* renderer_name(int32_t renderer);

// Stores the leading number of the text; true when the number was the whole text.
bool parse_setting_int(std::string_view text, int32_t& field);
// "1"/"true" and "0"/"false"; anything else leaves the field.
void parse_setting_bool(std::string_view text, bool& field);
