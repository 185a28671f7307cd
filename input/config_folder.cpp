#include "input/config_folder.h"

#include <cstdlib>

namespace {

const char* env_value(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

// Stands in for the shell's config_directory until it is on this branch.
std::filesystem::path input_config_base()
{
    if (const char* xdg = env_value("XDG_CONFIG_HOME"))
        return xdg;
    if (const char* local = env_value("LOCALAPPDATA"))
        return local;
    if (const char* home = env_value("HOME"))
        return std::filesystem::path(home) / ".config";
    return {};
}
