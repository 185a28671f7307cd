// Temporary copy of the shell's folder rules so saves/ builds on its own.
#include "saves/user_folders.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

namespace {

// Treats a variable that is set but empty like one that is unset, so the fallbacks still apply.
const char* env_value(const char* name)
{
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

// The first variable found wins. The home parts are appended only to HOME; the other two values
// are used as they are. With none set the path is empty, which or_working_directory replaces.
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

} // namespace

std::filesystem::path config_directory() { return base_directory("XDG_CONFIG_HOME", {".config"}); }
std::filesystem::path data_directory() { return base_directory("XDG_DATA_HOME", {".local", "share"}); }

std::string cabinet_file_suffix(std::string stem)
{
    const char* text = env_value("VELK_CABINET_NODE");
    if (!text) return stem;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    long node = 0;
    int digits = 0;
    // Stopping once node reaches 100 keeps long digit strings from overflowing: "1234" ends at
    // 123, which is out of range anyway.
    while (std::isdigit(static_cast<unsigned char>(*text)) && node < 100) {
        node = node * 10 + (*text++ - '0');
        ++digits;
    }
    // "3" turns "vf" into "vf-cab3"; 1, 9 or text without leading digits leaves the stem
    // unchanged.
    if (digits > 0 && node >= 2 && node <= 8) stem += "-cab" + std::to_string(node);
    return stem;
}
