/*
 * Turns the player's settings into key=value text and back, and hands that text to the background
 * saver. Loading picks one source, feeds its lines through apply_setting over a default-built
 * struct, then clamps the numbers. Saving lays the struct out in settings_text, and the waiting
 * and the background form both pass on those same bytes and failure lines. No state is kept here:
 * the path and the saver's queue link a save to the next load. A key has to be known to both
 * apply_setting and settings_text, or its value is lost between runs.
 */
#include "config/settings.h"

#include "config/paths.h"
#include "platform/atomic_file.h"
#include "platform/background_saver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace {

// A value outside these two lists is ignored on load, so the field keeps what it had, normally its
// default. Saving does not consult them.
constexpr std::array<std::string_view, 10> artwork_categories = {
    "box2d", "box3d", "titles", "images", "marquee", "thumbnails", "fanarts", "boxback", "cartridges", "coverflow"};
constexpr std::array<std::string_view, 4> browse_groups = {"none", "board", "letter", "publisher"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view value)
{
    return std::find(names.begin(), names.end(), value) != names.end();
}

// Read only when nothing is queued and settings_path() cannot be opened. Saves go to
// settings_path(), so once that file exists this one is no longer consulted.
std::filesystem::path legacy_settings_path()
{
    std::filesystem::path config = config_directory();
    if (config.empty()) return "tarnwick_settings.ini";
    return config / "tarnwick_emulator" / "settings.ini";
}

// Keys and values match exactly, with no trimming: "vsync =1" is an unknown key and is ignored.
// When a key appears twice the later usable value wins. Numbers are stored unclamped, since
// load_settings limits them at the end. An unknown renderer or output word selects 0 instead of
// keeping the field.
void apply_setting(emulator_settings& s, std::string_view key, std::string_view value)
{
    if (key == "master_volume") parse_setting_int(value, s.master_volume);
    else if (key == "music_volume") parse_setting_int(value, s.music_volume);
    else if (key == "effects_volume") parse_setting_int(value, s.effects_volume);
    else if (key == "window_width") parse_setting_int(value, s.window_width);
    else if (key == "window_scale") {
        // An alternative way to give the width, in steps of 640: 3 gives 1920. It is read but
        // never written back, and whichever of window_scale and window_width comes later in the
        // file wins. Unlike the plain number keys, text after the digits rejects the value. The
        // product is taken in 64 bits because a large scale would overflow 32.
        int32_t scale = 0;
        if (parse_setting_int(value, scale)) {
            int64_t width = int64_t{scale} * 640;
            s.window_width = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
        }
    }
    else if (key == "fullscreen") parse_setting_bool(value, s.fullscreen);
    else if (key == "vsync") parse_setting_bool(value, s.vsync);
    else if (key == "integer_scaling") parse_setting_bool(value, s.integer_scaling);
    else if (key == "linear_filtering") parse_setting_bool(value, s.linear_filtering);
    else if (key == "show_fps") parse_setting_bool(value, s.show_fps);
    else if (key == "show_renderer") parse_setting_bool(value, s.show_renderer);
    else if (key == "network_play") parse_setting_bool(value, s.network_play);
    else if (key == "library_setup_complete") parse_setting_bool(value, s.library_setup_complete);
    else if (key == "renderer") s.renderer = value == "vulkan" ? 1 : value == "software" ? 2 : 0;
    else if (key == "output") s.output = value == "dual" ? 1 : 0;
    else if (key == "rom_directory") s.rom_directory = value;
    else if (key == "chd_directory") s.chd_directory = value;
    else if (key == "media_directory") s.media_directory = value;
    else if (key == "browse_group") {
        if (one_of(browse_groups, value)) s.browse_group = value;
    }
    else if (key == "media_artwork_category") {
        if (one_of(artwork_categories, value)) s.media_artwork_category = value;
    }
}

bool holds_line_break(const std::string& text) { return text.find('\n') != std::string::npos; }

} // namespace

std::filesystem::path settings_path()
{
    std::filesystem::path config = config_directory();
    if (config.empty()) return "VELK-settings.ini";
    return config / "VELK" / "settings.ini";
}

// u8string gives UTF-8 whatever the platform's native path encoding; its char8_t units are copied
// into a plain string for the messages.
std::string settings_path_text()
{
    std::u8string text = settings_path().u8string();
    return std::string(text.begin(), text.end());
}

// Only an optional minus and decimal digits are read, so a leading space or plus sign fails. On
// "", "-" or a number out of range the field is left alone.
bool parse_setting_int(std::string_view text, int32_t& field)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    size_t first_digit = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // One past INT32_MAX is let through so that "-2147483648" can be read; the range test
        // below rejects it without the minus. Stopping here also keeps a long run of digits from
        // overflowing the 64-bit value.
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    if (i == first_digit) return false;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    // Stored before the whole-text test: "1280px" sets 1280 and still returns false.
    field = static_cast<int32_t>(value);
    return i == text.size();
}

void parse_setting_bool(std::string_view text, bool& field)
{
    if (text == "1" || text == "true") field = true;
    else if (text == "0" || text == "false") field = false;
}

// These words go into the file and are matched by apply_setting, so both must change together. A
// number outside 0..2 is written as "opengl" and loads as 0.
const char* renderer_name(int32_t renderer)
{
    if (renderer == 1) return "vulkan";
    if (renderer == 2) return "software";
    return "opengl";
}

emulator_settings load_settings()
{
    emulator_settings settings;
    // The newest settings handed to the saver win over the disk: a change saved later is not lost meanwhile.
    std::unique_ptr<std::istream> source;
    if (const auto waiting = platform::bytes_not_yet_written(settings_path()))
        source = std::make_unique<std::istringstream>(std::string(waiting->begin(), waiting->end()));
    else if (auto file = std::make_unique<std::ifstream>(settings_path()); *file)
        source = std::move(file);
    else
        source = std::make_unique<std::ifstream>(legacy_settings_path());
    // The last source is not tested for being open: if it failed, the loop below does not run and
    // the defaults stand.
    std::istream& file = *source;
    std::string line;
    while (file && std::getline(file, line)) {
        // Files edited on Windows end their lines with CR LF; every trailing CR goes, since a value
        // ending in one could not be saved back as it was read.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // Splitting at the first '=' keeps later ones in the value: "rom_directory=/a=b" gives
        // "/a=b". Lines without one are skipped.
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string_view view(line);
        apply_setting(settings, view.substr(0, equals), view.substr(equals + 1));
    }
    // Done after the last line, so a width from either key meets the same limits: a scale of 20
    // gives 12800 and ends as 7680.
    settings.master_volume = std::clamp(settings.master_volume, 0, 200);
    settings.music_volume = std::clamp(settings.music_volume, 0, 100);
    settings.effects_volume = std::clamp(settings.effects_volume, 0, 100);
    settings.window_width = std::clamp(settings.window_width, 320, 7680);
    return settings;
}

namespace {

// The file's nineteen lines; nothing when a text holds a line break.
std::optional<std::string> settings_text(const emulator_settings& s)
{
    // These are the text fields that reach the file; a new one belongs in this list, because a
    // line break in it would be read back as a separate setting.
    for (const std::string* text : {&s.rom_directory, &s.chd_directory, &s.media_directory, &s.browse_group,
                                    &s.media_artwork_category}) {
        if (holds_line_break(*text)) return std::nullopt;
    }
    auto flag = [](bool value) { return value ? "1" : "0"; };
    std::ostringstream text;
    text << "master_volume=" << s.master_volume << '\n'
         << "music_volume=" << s.music_volume << '\n'
         << "effects_volume=" << s.effects_volume << '\n'
         << "window_width=" << s.window_width << '\n'
         << "fullscreen=" << flag(s.fullscreen) << '\n'
         << "vsync=" << flag(s.vsync) << '\n'
         << "integer_scaling=" << flag(s.integer_scaling) << '\n'
         << "linear_filtering=" << flag(s.linear_filtering) << '\n'
         << "show_fps=" << flag(s.show_fps) << '\n'
         << "show_renderer=" << flag(s.show_renderer) << '\n'
         << "network_play=" << flag(s.network_play) << '\n'
         << "renderer=" << renderer_name(s.renderer) << '\n'
         << "output=" << (s.output == 1 ? "dual" : "single") << '\n'
         << "rom_directory=" << s.rom_directory << '\n'
         << "chd_directory=" << s.chd_directory << '\n'
         << "media_directory=" << s.media_directory << '\n'
         << "browse_group=" << s.browse_group << '\n'
         << "media_artwork_category=" << s.media_artwork_category << '\n'
         << "library_setup_complete=" << flag(s.library_setup_complete) << '\n';
    return text.str();
}

// A player's settings.ini kept as a link into a folder of their own stays a link.
constexpr platform::atomic_write_options settings_file_options{.keep_link = true};

std::string save_failed_line() { return "Could not save settings to " + settings_path_text(); }

// A failed write leaves the settings queued: this says so, and the exit says `save_failed_line` if they still
// cannot be written then.
std::string kept_for_later_line()
{
    return "Settings kept but not saved yet: they will be saved to " + settings_path_text() +
           " once its folder can be written";
}

} // namespace

// Refused settings never reach the saver, so the file and anything already queued for it stay as
// they were.
settings_save save_settings_result(const emulator_settings& s)
{
    const std::optional<std::string> text = settings_text(s);
    if (!text) {
        std::fprintf(stderr, "%s\n", save_failed_line().c_str());
        return settings_save::refused;
    }
    // Through the saver that writes the in-game saves too, after any of them still waiting: a game's older
    // settings never land over these. A crash or full disk mid-write never leaves a truncated file behind.
    const bool saved = platform::save_in_place(settings_path(), std::vector<uint8_t>(text->begin(), text->end()),
                                               kept_for_later_line(), settings_file_options, save_failed_line());
    // False from the saver means the bytes are still queued, and load_settings will read them from
    // there.
    return saved ? settings_save::saved : settings_save::kept;
}

// False covers both kept and refused, so it does not by itself mean the settings are lost.
bool save_settings(const emulator_settings& s) { return save_settings_result(s) == settings_save::saved; }

// True means handed to the saver, not yet written; only text that cannot be stored gives false.
bool save_settings_in_background(const emulator_settings& s)
{
    const std::optional<std::string> text = settings_text(s);
    if (!text) {
        std::fprintf(stderr, "%s\n", save_failed_line().c_str());
        return false;
    }
    platform::save_in_background(settings_path(), std::vector<uint8_t>(text->begin(), text->end()),
                                 kept_for_later_line(), settings_file_options, {}, save_failed_line());
    return true;
}
