/*
 * Turns settings and emulator state into the strings, labels and pixels shown over the game
 * picture. Nothing is kept between calls beyond constant tables. The status line is made in two
 * steps: build_status_text joins its parts with a separator, and status_lines later searches for
 * the same separator to break the text, so the two must agree on it. The settings rows share one
 * numbering in the same way: a row's label and its value are looked up separately by the same
 * index.
 */
#include "video/overlay_content.h"

#include <cctype>
#include <algorithm>
#include <cstdio>

namespace {

std::string upper_name(int32_t backend)
{
    std::string name = renderer_name(backend);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

const char* on_off(bool value) { return value ? "ON" : "OFF"; }

} // namespace

std::string build_status_text(const std::string& cabinet_status, bool show_renderer, bool show_fps,
                              int32_t backend, double fps)
{
    std::string text = cabinet_status;
    // The separator goes between parts only: with no cabinet status and no renderer name, a rate
    // of 60 gives "FPS  60.0" with no bar before it.
    const auto add = [&text](const std::string& part) { text = text.empty() ? part : text + "  |  " + part; };
    if (show_renderer)
        add(upper_name(backend));
    if (show_fps) {
        char rate[24];
        // The width of five keeps the text equally long as the rate changes: 60 is padded to "
        // 60.0", 144 gives "144.0".
        std::snprintf(rate, sizeof rate, "FPS %5.1f", fps);
        add(rate);
    }
    return text;
}

std::string status_lines(const std::string& text, int32_t max_width,
                         const std::function<int32_t(const std::string&)>& measure)
{
    static const std::string separator = "  |  ";
    std::string lines, line;
    std::size_t start = 0;
    // The <= gives an empty text one pass with an empty part; start then moves past the end and
    // the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        // The first part is taken unmeasured. At one unit a character and a width of 12, "AAAA  |
        // BBB  |  CC" becomes "AAAA  |  BBB" (12), then "CC" on a new line, since joining it would
        // need 19.
        if (line.empty() && lines.empty()) {
            line = part;
        } else if (measure(line + separator + part) <= max_width) {
            line += separator + part;
        } else {
            lines += line + "\n";
            line = part;
        }
        start = end + separator.size();
    }
    return lines + line;
}

std::string cut_text(const std::string& text, std::size_t keep, std::size_t threshold)
{
    if (text.size() <= threshold)
        return text;
    // Never split a UTF-8 sequence: the font renders nothing for a broken one.
    std::size_t end = std::min(keep, text.size());
    // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte and the whole character goes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "...";
}

const char* pause_item_label(int item)
{
    static const char* const labels[pause_item_count] = {
        "Play / Resume game",         "Operator / DIP settings",  "Emulator settings",
        "Controllers / Keyboard",     "Change game / ROM selector", "Return to arcade selector"};
    return item >= 0 && item < pause_item_count ? labels[item] : "";
}

const char* settings_row_label(int row)
{
    static const char* const labels[settings_row_count] = {
        "Master volume",   "Music",          "Effects / speech", "Fullscreen",         "Window size",
        "VSync",           "Integer scaling", "Filtering",       "Output backend",     "Show renderer",
        "Show FPS",        "Screen output",  "Play / Resume game", "Change game / ROM selector",
        "Operator / DIP settings"};
    return row >= 0 && row < settings_row_count ? labels[row] : "";
}

std::string settings_row_value(int row, const emulator_settings& s, bool single_screen_only, bool paused)
{
    // The cases follow the order of settings_row_label; rows 13 and 14 have no value and reach the
    // default.
    switch (row) {
    case 0: return std::to_string(s.master_volume) + "%";
    case 1: return std::to_string(s.music_volume) + "%";
    case 2: return std::to_string(s.effects_volume) + "%";
    case 3: return on_off(s.fullscreen);
    case 4: return std::to_string(s.window_width) + " x " + std::to_string(s.window_width * 3 / 4);
    case 5: return on_off(s.vsync);
    case 6: return on_off(s.integer_scaling);
    case 7: return s.linear_filtering ? "LINEAR" : "PIXEL SHARP";
    case 8: return upper_name(s.renderer);
    case 9: return on_off(s.show_renderer);
    case 10: return on_off(s.show_fps);
    case 11:
        if (single_screen_only)
            return "SINGLE (GAME)";
        return s.output == 1 ? "DUAL SCREEN" : "SINGLE";
    case 12: return paused ? "PAUSED" : "RUNNING";
    default: return {};
    }
}

int stick_direction(int32_t value)
{
    if (value < -stick_dead_zone)
        return -1;
    return value > stick_dead_zone ? 1 : 0;
}

int32_t step_backend(int32_t renderer, int direction)
{
    const int32_t current = renderer >= 0 && renderer <= 2 ? renderer : 0;
    // Adding 2 modulo 3 steps back without a negative value: 0 becomes 2.
    return direction < 0 ? (current + 2) % 3 : (current + 1) % 3;
}

std::vector<uint8_t> crosshair_pixels(uint8_t slot)
{
    constexpr int n = crosshair_size;
    std::vector<uint8_t> image(static_cast<std::size_t>(n) * n * 4, 0);
    const uint8_t colour[3] = {static_cast<uint8_t>(slot ? 255 : 32), static_cast<uint8_t>(slot ? 48 : 224),
                               static_cast<uint8_t>(slot ? 112 : 255)};
    const uint8_t black[3] = {0, 0, 0};
    const auto put = [&image](int x, int y, const uint8_t* rgb) {
        uint8_t* p = &image[(static_cast<std::size_t>(y) * n + x) * 4];
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 255;
    };
    // Clips at the right and bottom edges only, so x and y must not be negative.
    const auto fill = [&](int x, int y, int width, int height, const uint8_t* rgb) {
        for (int row = y; row < y + height && row < n; ++row)
            for (int column = x; column < x + width && column < n; ++column)
                put(column, row, rgb);
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Squared distance from (22, 22): 12 pixels out is 144, in the coloured ring; 11 (121)
            // and 15 (225) fall in its black outline.
            const int d = (x - 22) * (x - 22) + (y - 22) * (y - 22);
            if (d >= 139 && d <= 210)
                put(x, y, colour);
            else if (d >= 108 && d <= 240)
                put(x, y, black);
        }
    // The black bars come first, so the narrower coloured ones drawn over them keep a dark edge.
    fill(1, 19, 8, 7, black);
    fill(36, 19, 7, 7, black);
    fill(19, 1, 7, 8, black);
    fill(19, 36, 7, 7, black);
    fill(2, 21, 7, 3, colour);
    fill(36, 21, 6, 3, colour);
    fill(21, 2, 3, 7, colour);
    fill(21, 36, 3, 6, colour);
    fill(20, 20, 5, 5, black);
    fill(21, 21, 3, 3, colour);
    return image;
}
