/*
 * Works out from the environment where settings, data and logs live, finds fonts for the
 * interface, and keeps the one log of the process. The log paths build on the data directory.
 * Whichever open call succeeds first installs its stream for the rest of the run; later ones are
 * refused, and log_line writes to that stream or does nothing while there is none. The font search
 * serves both the list of candidates and the message explaining why none worked.
 */
#include "config/paths.h"
#include "platform/last_line.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <system_error>

namespace {

// A variable set to an empty string counts as unset. The pointer refers to the environment itself,
// so callers copy the text or use it at once.
const char* env_value(const char* name)
{
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

// The first variable with a value wins. Only HOME has home_parts appended: HOME=/home/u with
// ".local" and "share" gives /home/u/.local/share, while the other two are taken as they are. With
// none set the path is empty, which log_directory checks for.
std::filesystem::path base_directory(const char* xdg_name, std::initializer_list<const char*> home_parts)
{
    if (const char* xdg = env_value(xdg_name)) return std::filesystem::path(xdg);
    if (const char* local = env_value("LOCALAPPDATA")) return std::filesystem::path(local);
    if (const char* home = env_value("HOME")) {
        std::filesystem::path path(home);
        for (const char* part : home_parts) path /= part;
        return path;
    }
    return {};
}

// Published with release so a reader on another thread sees a fully opened stream.
std::atomic<std::FILE*> log_sink{nullptr};

// Opens the file and installs it unless another opener won first; writes the first line on success.
bool install_log(const std::string& path, const std::string& first_line)
{
    // Comes before the open because mode "w" empties an existing file; a second call must not get
    // that far once a log is in use.
    if (log_sink.load(std::memory_order_acquire)) return false;
    std::error_code ignored;  // a folder that cannot be made shows as a failed open
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Close-on-exec: wall columns and hyprctl must not inherit this process's log.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) return false;
    std::FILE* expected = nullptr;
    // Two threads can both pass the check at the top; the exchange lets one install its stream and
    // the other closes its own. The installed stream is not replaced or closed afterwards, which
    // lets log_line use the pointer without a lock.
    if (!log_sink.compare_exchange_strong(expected, file, std::memory_order_acq_rel)) {
        std::fclose(file);
        return false;
    }
    std::fputs(first_line.c_str(), file);
    std::fflush(file);
    // A bounded end writes its last line here directly, with no stream of its own.
    platform::keep_log_descriptor(::fileno(file));
    return true;
}

} // namespace

std::filesystem::path config_directory() { return base_directory("XDG_CONFIG_HOME", {".config"}); }

std::filesystem::path data_directory() { return base_directory("XDG_DATA_HOME", {".local", "share"}); }

// With VELK_CABINET_NODE set to "3", the stem "settings" becomes "settings-cab3"; unset or without
// leading digits, the stem comes back unchanged.
std::string cabinet_file_suffix(std::string stem)
{
    const char* text = env_value("VELK_CABINET_NODE");
    if (!text) return stem;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    long node = 0;
    int digits = 0;
    // Only leading digits count ("2x" is 2); stop early so long runs cannot overflow.
    while (std::isdigit(static_cast<unsigned char>(*text)) && node < 100) {
        node = node * 10 + (*text++ - '0');
        ++digits;
    }
    // Node 1 keeps the plain name, and so does a number above 8: "12" reads as 12, and "1000"
    // stops at 100, so neither adds a suffix.
    if (digits > 0 && node >= 2 && node <= 8) stem += "-cab" + std::to_string(node);
    return stem;
}

namespace {

constexpr const char* dejavu_fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                        "/usr/share/fonts/TTF/DejaVuSans.ttf"};

// The candidates, and when asked, each place looked in as a player can read it.
std::vector<std::filesystem::path> look_for_ui_fonts(std::vector<std::string>* places)
{
    std::vector<std::filesystem::path> fonts;
    // These two are listed without checking that they exist, so a caller has to be ready for a
    // candidate that does not open.
    if (const char* windir = env_value("WINDIR")) {
        fonts.push_back(std::filesystem::path(windir) / "Fonts" / "segoeui.ttf");
        fonts.push_back(std::filesystem::path(windir) / "Fonts" / "arial.ttf");
        if (places)
            for (const auto& font : fonts) places->push_back(font.string());
    }
    // fontconfig's best sans face when it is a TrueType file, then DejaVu at its usual places.
    std::string offered = "its configuration did not load";
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        offered = "it offered no file";
        if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:style=Regular"))) {
            // Both substitutions must come before FcFontMatch: they apply the configuration's
            // rules and fill in the defaults that matching relies on.
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                    // The string belongs to the match pattern, so it is copied into a path before
                    // that pattern is destroyed.
                    const std::filesystem::path path(reinterpret_cast<const char*>(file));
                    offered = "it offered " + path.string();
                    std::string extension = path.extension().string();
                    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    // Other formats such as .otf are not added, but offered already names the
                    // file, so the failure message can still show what fontconfig chose.
                    if (extension == ".ttf") fonts.push_back(path);
                }
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        FcConfigDestroy(config);
    }
    // By now offered tells how far fontconfig got: no configuration, no file, or the file it
    // named.
    if (places) places->push_back("fontconfig's sans-serif face as a .ttf file (" + offered + ")");
    for (const char* dejavu : dejavu_fonts) {
        if (places) places->push_back(dejavu);
        // The search in fonts keeps a DejaVu file that fontconfig already offered from being
        // listed, and tried, twice.
        if (std::filesystem::exists(dejavu) &&
            std::find(fonts.begin(), fonts.end(), std::filesystem::path(dejavu)) == fonts.end())
            fonts.emplace_back(dejavu);
    }
    return fonts;
}

} // namespace

// The order is the order of preference: Windows fonts, fontconfig's choice, then DejaVu.
std::vector<std::filesystem::path> find_ui_font() { return look_for_ui_fonts(nullptr); }

// Takes the fonts a caller tried, each with its error text. A single entry a.ttf with an empty
// reason reads "tried a.ttf (no reason given)"; further entries follow after semicolons.
std::string ui_font_failure(const std::vector<std::pair<std::filesystem::path, std::string>>& tried)
{
    std::string text;
    if (tried.empty()) {
        // Nothing was tried, so the search runs again just to collect the places it looks in; the
        // fonts it returns are dropped.
        std::vector<std::string> places;
        look_for_ui_fonts(&places);
        text = "no TrueType font was found; looked for";
        for (std::size_t i = 0; i < places.size(); ++i) text += (i ? ", " : " ") + places[i];
        return text;
    }
    text = "tried";
    for (std::size_t i = 0; i < tried.size(); ++i)
        text += (i ? "; " : " ") + tried[i].first.string() + " (" +
                (tried[i].second.empty() ? "no reason given" : tried[i].second) + ")";
    return text;
}

// The fixed path under /tmp is used when no variable gives a data directory, so the result is
// never empty and the log paths built on it stay absolute in that case.
std::string log_directory()
{
    const std::filesystem::path data = data_directory();
    if (data.empty()) return "/tmp/.local/share/VELK";
    return (data / "VELK").string();
}

std::string wall_column_log_path(int32_t column)
{
    return log_directory() + "/wall-column-" + std::to_string(column) + ".log";
}

std::string cabinet_log_path(uint32_t node)
{
    return log_directory() + "/cabinet-" + std::to_string(node) + ".log";
}

std::string session_log_path() { return log_directory() + "/session.log"; }

void open_cabinet_log(uint32_t node)
{
    // A node outside 1 to 8 opens nothing and reports nothing. The result of the open is dropped
    // as well, so log_is_open is the way to learn whether a log exists.
    if (node < 1 || node > 8) return;
    // The text reads "of 2" whatever the count: readers match on it.
    install_log(cabinet_log_path(node), "cabinet " + std::to_string(node) + " of 2\n");
}

// False means either that the file could not be opened or that this process already has a log, of
// whatever kind.
bool open_wall_column_log(int32_t column, int32_t count)
{
    return install_log(wall_column_log_path(column),
                       "column " + std::to_string(column) + " of " + std::to_string(count) + "\n");
}

bool open_session_log() { return install_log(session_log_path(), "single cabinet\n"); }

bool log_is_open() { return log_sink.load(std::memory_order_acquire) != nullptr; }

// Takes a printf format, whose arguments must match it, and adds the newline itself. Each line is
// flushed, so what was logged before a crash has already left the stream's buffer.
void log_line(const char* format, ...)
{
    std::FILE* file = log_sink.load(std::memory_order_acquire);
    if (!file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fflush(file);
}

// XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/velk-wall-focus; unset or empty, the file
// goes in /tmp. The path is only built here, and nothing is created.
std::string wall_focus_path()
{
    const char* runtime = env_value("XDG_RUNTIME_DIR");
    return std::string(runtime ? runtime : "/tmp") + "/velk-wall-focus";
}
