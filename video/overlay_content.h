#pragma once
// What the output window shows over the picture, as plain values: the status line's text, the
// settings rows, the crosshair image and the record of images handed to an output presenter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"

// Images handed to the output presenter with each frame; RGBA, rows top first. The pixels are
// borrowed from the renderer and stay valid until it next changes that image. An absent image is
// one transparent pixel.
struct overlay_images {
    const uint8_t* status_pixels = nullptr;
    int32_t status_width = 1;
    int32_t status_height = 1;
    const uint8_t* overlay_pixels = nullptr;
    int32_t overlay_width = 1;
    int32_t overlay_height = 1;
    const uint8_t* player1_label_pixels = nullptr;
    const uint8_t* player2_label_pixels = nullptr;
    int32_t player1_label_width = 1;
    int32_t player2_label_width = 1;
    int32_t player1_label_height = 1;
    int32_t player2_label_height = 1;
};

inline constexpr int32_t overlay_width = 560;
inline constexpr int32_t overlay_height = 510;
inline constexpr int settings_row_count = 15;
inline constexpr int pause_item_count = 6;
inline constexpr int32_t stick_dead_zone = 16000;
inline constexpr int crosshair_size = 44;

// Cabinet status, backend name and frame rate joined by "  |  "; empty when none is shown.
std::string build_status_text(const std::string& cabinet_status, bool show_renderer, bool show_fps,
                              int32_t backend, double fps);

// The status text in lines at most max_width wide by `measure`: its "  |  " parts stay whole where they fit,
// as many to a line as fit. A part wider than the line is left for the font to wrap at its spaces.
std::string status_lines(const std::string& text, int32_t max_width,
                         const std::function<int32_t(const std::string&)>& measure);

// Longer than `threshold` bytes: the whole characters within the first `keep` bytes, then "...".
std::string cut_text(const std::string& text, std::size_t keep, std::size_t threshold);

const char* pause_item_label(int item);
const char* settings_row_label(int row);
// The value column of a settings row; empty for rows without one.
std::string settings_row_value(int row, const emulator_settings& settings, bool single_screen_only, bool paused);

// -1, 0 or +1 for a stick axis value.
int stick_direction(int32_t value);

// Backend order of the "Output backend" row: 0, 1, 2 forwards, 0, 2, 1 backwards.
int32_t step_backend(int32_t renderer, int direction);

// The light-gun crosshair of a player slot (0 or 1): 44 x 44 RGBA.
std::vector<uint8_t> crosshair_pixels(uint8_t slot);
