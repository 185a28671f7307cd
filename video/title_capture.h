#pragma once
// Title captures: one 24-bit BMP per game, written once a while after the game starts.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// $XDG_DATA_HOME, else $HOME/.local/share, else ./.local/share; then "/VELK/titles".
std::string title_capture_dir();
std::string title_capture_path(const std::string& short_name);
// Pixels are R, G, B, A, rows packed. Through the atomic writer, so a failed write leaves no partial
// capture that would block the next one; a failure is told once.
bool write_title_capture(const std::string& short_name, const unsigned char* pixels, int width, int height,
                         bool top_row_first);
// One log line for every 60 presents an armed capture still waits, so a slow renderer's progress shows in the log.
void log_title_capture_countdown(const std::string& short_name, int presents_left);
// The board colour the screen's pass gives a picture (System 22's): its fade, unless the super flag is set, then
// a gamma table for each channel (256 entries each, red first). `apply` false: the picture as it is.
struct title_colour {
    bool apply = false;
    std::array<uint32_t, 3> fade{0x100, 0x100, 0x100};
    bool super_system22 = false;
    std::array<uint8_t, 768> gamma{};
};
// The screen's board colour pass over RGBA pixels, in place, as the shader does it (alpha left as it is).
void apply_title_colour(std::vector<uint8_t>& pixels, const title_colour& colour);
// The render thread's form: the picture as read from the screen's texture is handed to the background saver,
// whose thread gives it the board colour, writes it with write_title_capture and logs "title captured for
// <name>" once the file is in place; the render thread draws nothing for it. False when there is no picture.
bool save_title_capture(const std::string& short_name, std::vector<uint8_t> pixels, int width, int height,
                        bool top_row_first, const title_colour& colour);
